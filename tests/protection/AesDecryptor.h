// A reader of encrypted blocks for the tests, written apart from the library: the key is derived
// here from the password's UTF-16 units, and the blocks are decrypted with OpenSSL's AES-256.
// The system itself never decrypts.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testprotection {

using TKey = std::array<std::uint8_t, 32>;
using TBlock = std::array<std::uint8_t, 16>;

// The base pattern that every reader of encrypted netlists must use.
constexpr std::uint8_t kPatternFirst = 0x5C;
constexpr std::uint8_t kPatternStep = 0x3D;

inline TKey DeriveKey(const std::u16string& password) {
    TKey key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(kPatternFirst + i * kPatternStep);
    for (std::size_t k = 0; k < password.size(); ++k)
        key[k % 32] ^= static_cast<std::uint8_t>(password[k] & 0xFF);
    return key;
}

// AES-256 on whole blocks, without padding.
inline std::vector<std::uint8_t> Ecb(const TKey& key, const std::vector<std::uint8_t>& in,
                                     bool encrypt) {
    std::vector<std::uint8_t> out(in.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// The buffer the system must produce for `data` under `key`, built from OpenSSL's cipher.
inline std::vector<std::uint8_t> ReferenceBuffer(const TKey& key, const std::uint8_t* data,
                                                 std::size_t n) {
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c ^= static_cast<std::uint32_t>(data[i]) << (8 * (i % 4));
    std::vector<std::uint8_t> plain(16 + (n + 15) / 16 * 16, 0);
    const std::uint32_t negated = 0u - c;
    for (int i = 0; i < 4; ++i) {
        plain[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
        plain[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(negated >> (8 * i));
    }
    if (n) std::memcpy(plain.data() + 16, data, n);
    std::vector<std::uint8_t> out = Ecb(key, plain, true);
    for (std::size_t i = 16; i < out.size(); ++i)
        out[i] ^= out[i - 16];
    return out;
}

struct TDecrypted {
    std::string error; // empty when the block decrypted and its check block verified
    std::string text;  // the bytes before the terminating zero
};

// Reads armour back: hexadecimal digits in lines, chained cipher blocks, the check block first.
inline TDecrypted DecryptArmour(const std::string& armour, const TKey& key) {
    TDecrypted result;
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char ch : armour) {
        if (ch == '\n' || ch == '\r') continue;
        int v = -1;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        if (v < 0) {
            result.error = "not an upper-case hexadecimal digit";
            return result;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0 || bytes.size() < 32 || bytes.size() % 16 != 0) {
        result.error = "wrong number of digits";
        return result;
    }
    // Undo the output chaining, then decrypt: Pk = D(Ck XOR Ck-1).
    std::vector<std::uint8_t> unchained = bytes;
    for (std::size_t i = 16; i < bytes.size(); ++i)
        unchained[i] = static_cast<std::uint8_t>(bytes[i] ^ bytes[i - 16]);
    const std::vector<std::uint8_t> plain = Ecb(key, unchained, false);

    std::uint32_t c = 0;
    std::uint32_t negated = 0;
    for (int i = 0; i < 4; ++i) {
        c |= static_cast<std::uint32_t>(plain[static_cast<std::size_t>(i)]) << (8 * i);
        negated |= static_cast<std::uint32_t>(plain[static_cast<std::size_t>(8 + i)]) << (8 * i);
    }
    bool zeros = true;
    for (int i : {4, 5, 6, 7, 12, 13, 14, 15})
        zeros = zeros && plain[static_cast<std::size_t>(i)] == 0;
    std::uint32_t data = 0;
    for (std::size_t i = 16; i < plain.size(); ++i)
        data ^= static_cast<std::uint32_t>(plain[i]) << (8 * (i % 4));
    if (!zeros || negated != 0u - c || data != c) {
        result.error = "check block does not verify";
        return result;
    }
    std::size_t end = 16;
    while (end < plain.size() && plain[end] != 0)
        ++end;
    if (end == plain.size()) {
        result.error = "no terminating zero";
        return result;
    }
    for (std::size_t i = end; i < plain.size(); ++i) {
        if (plain[i] != 0) {
            result.error = "bytes after the terminating zero";
            return result;
        }
    }
    result.text.assign(reinterpret_cast<const char*>(plain.data()) + 16, end - 16);
    return result;
}

} // namespace testprotection
