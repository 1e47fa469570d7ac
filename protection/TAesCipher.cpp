/*
 * Encrypts text under a key built from a password and writes the result as lines of upper-case
 * hexadecimal digits. The constructor starts the key at the shared base pattern, mixes in the
 * password's characters and expands it into round keys. EncryptBuffer then fills a heap buffer it
 * owns with an encrypted check block, followed by the data's 16-byte pieces, each XOR-chained to
 * the previous output block. EncryptToHex turns that buffer into armour. The work is done by the
 * best engine the CPU supports unless SetEngineLimit caps it, and EncryptText wraps all of this
 * for ANSI text.
 */
#include "protection/TAesCipher.h"

#include "platform/win/CodePage.h"
#include "protection/KeyPattern.h"
#include "protection/ProtectionSettings.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined only for x86-64 builds; elsewhere only the portable engine and hex writer are compiled,
// and BestEngine answers EnginePortable.
#define VARKON_AES_HARDWARE 1
#endif

namespace {

// FIPS-197, figure 7.
const std::uint8_t kSBox[256] = {
    0x63, 0x7C, 0x77, 0x7B, 0xF2, 0x6B, 0x6F, 0xC5, 0x30, 0x01, 0x67, 0x2B, 0xFE, 0xD7, 0xAB, 0x76,
    0xCA, 0x82, 0xC9, 0x7D, 0xFA, 0x59, 0x47, 0xF0, 0xAD, 0xD4, 0xA2, 0xAF, 0x9C, 0xA4, 0x72, 0xC0,
    0xB7, 0xFD, 0x93, 0x26, 0x36, 0x3F, 0xF7, 0xCC, 0x34, 0xA5, 0xE5, 0xF1, 0x71, 0xD8, 0x31, 0x15,
    0x04, 0xC7, 0x23, 0xC3, 0x18, 0x96, 0x05, 0x9A, 0x07, 0x12, 0x80, 0xE2, 0xEB, 0x27, 0xB2, 0x75,
    0x09, 0x83, 0x2C, 0x1A, 0x1B, 0x6E, 0x5A, 0xA0, 0x52, 0x3B, 0xD6, 0xB3, 0x29, 0xE3, 0x2F, 0x84,
    0x53, 0xD1, 0x00, 0xED, 0x20, 0xFC, 0xB1, 0x5B, 0x6A, 0xCB, 0xBE, 0x39, 0x4A, 0x4C, 0x58, 0xCF,
    0xD0, 0xEF, 0xAA, 0xFB, 0x43, 0x4D, 0x33, 0x85, 0x45, 0xF9, 0x02, 0x7F, 0x50, 0x3C, 0x9F, 0xA8,
    0x51, 0xA3, 0x40, 0x8F, 0x92, 0x9D, 0x38, 0xF5, 0xBC, 0xB6, 0xDA, 0x21, 0x10, 0xFF, 0xF3, 0xD2,
    0xCD, 0x0C, 0x13, 0xEC, 0x5F, 0x97, 0x44, 0x17, 0xC4, 0xA7, 0x7E, 0x3D, 0x64, 0x5D, 0x19, 0x73,
    0x60, 0x81, 0x4F, 0xDC, 0x22, 0x2A, 0x90, 0x88, 0x46, 0xEE, 0xB8, 0x14, 0xDE, 0x5E, 0x0B, 0xDB,
    0xE0, 0x32, 0x3A, 0x0A, 0x49, 0x06, 0x24, 0x5C, 0xC2, 0xD3, 0xAC, 0x62, 0x91, 0x95, 0xE4, 0x79,
    0xE7, 0xC8, 0x37, 0x6D, 0x8D, 0xD5, 0x4E, 0xA9, 0x6C, 0x56, 0xF4, 0xEA, 0x65, 0x7A, 0xAE, 0x08,
    0xBA, 0x78, 0x25, 0x2E, 0x1C, 0xA6, 0xB4, 0xC6, 0xE8, 0xDD, 0x74, 0x1F, 0x4B, 0xBD, 0x8B, 0x8A,
    0x70, 0x3E, 0xB5, 0x66, 0x48, 0x03, 0xF6, 0x0E, 0x61, 0x35, 0x57, 0xB9, 0x86, 0xC1, 0x1D, 0x9E,
    0xE1, 0xF8, 0x98, 0x11, 0x69, 0xD9, 0x8E, 0x94, 0x9B, 0x1E, 0x87, 0xE9, 0xCE, 0x55, 0x28, 0xDF,
    0x8C, 0xA1, 0x89, 0x0D, 0xBF, 0xE6, 0x42, 0x68, 0x41, 0x99, 0x2D, 0x0F, 0xB0, 0x54, 0xBB, 0x16};

// Round constants by i / 8; index 0 is never used.
const std::uint8_t kRcon[8] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// "000102...FF": the two upper-case digits of every byte value.
struct THexPairs {
    // The two digits of byte v sit at offsets 2v and 2v+1, with no terminator; e.g. 0xA7 (167)
    // puts 'A' at 334 and '7' at 335.
    char mText[512];
    THexPairs() {
        const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            mText[2 * i] = digits[i >> 4];
            mText[2 * i + 1] = digits[i & 0x0F];
        }
    }
};

// Starts at the widest engine, so nothing is capped until SetEngineLimit lowers it; GetEngine
// compares it as an integer with BestEngine's answer and takes the smaller.
std::atomic<int> gEngineLimit{TAesCipher::EngineWideAesInstructions};

// Doubles x in the AES field: shift left and, when the top bit falls out, XOR with 0x1B; e.g. 0x57
// gives 0xAE and 0x80 gives 0x1B.
inline std::uint8_t XTime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// The XOR of the data read as little-endian 32-bit words, the last one padded with zeros.
std::uint32_t CheckWord(const std::uint8_t* data, std::size_t length) {
    // Folding the two halves of the 64-bit XOR gives the XOR of 32-bit words in host order,
    // little-endian on a little-endian host. The 8-byte loop stops on a multiple of 8, so the
    // tail's i%4 stays aligned: for length 13, bytes 8 and 12 both go in at shift 0.
    std::uint64_t wide = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        wide ^= w;
    }
    std::uint32_t c = static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
    for (; i < length; ++i)
        c ^= static_cast<std::uint32_t>(data[i]) << (8 * (i % 4));
    return c;
}

void PutLittleEndian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Decided once, on the first call. The 128-bit engine needs AES and SSSE3 (for the hex writer's
// byte shuffle); the wide engine also needs VAES and AVX-512F.
TAesCipher::TeEngine BestEngine() {
#ifdef VARKON_AES_HARDWARE
    static const TAesCipher::TeEngine best = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("aes") || !__builtin_cpu_supports("ssse3"))
            return TAesCipher::EnginePortable;
        if (__builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx512f"))
            return TAesCipher::EngineWideAesInstructions;
        return TAesCipher::EngineAesInstructions;
    }();
    return best;
#else
    return TAesCipher::EnginePortable;
#endif
}

void WriteHexPortable(const std::uint8_t* b, std::size_t n, char* p) {
    static const THexPairs pairs;
    for (std::size_t j = 0; j < n; ++j, p += 2)
        std::memcpy(p, pairs.mText + 2 * b[j], 2);
}

#ifdef VARKON_AES_HARDWARE

// These attributes let single functions use the instructions while the rest of the file keeps the
// base instruction set; the functions are called only when GetEngine has chosen a hardware engine.
#define VARKON_TARGET_AES __attribute__((target("aes,sse2,ssse3")))
#define VARKON_TARGET_WIDE __attribute__((target("vaes,avx512f,aes,sse2,ssse3")))

// Requires 16*i < length. A full piece is loaded straight from the data; a short last piece is
// copied into a zeroed buffer, giving the same zero padding as the portable path.
VARKON_TARGET_AES inline __m128i LoadPiece(const std::uint8_t* data, std::size_t length,
                                           std::size_t i) {
    if (16 * i + 16 <= length)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
    alignas(16) std::uint8_t last[16] = {};
    std::memcpy(last, data + 16 * i, length - 16 * i);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(last));
}

// AES-256 with 15 round keys: XOR with k[0], rounds 1 to 13, then a final round without column
// mixing.
VARKON_TARGET_AES inline __m128i EncryptOne(const __m128i* k, __m128i b) {
    b = _mm_xor_si128(b, k[0]);
    for (int r = 1; r < 14; ++r)
        b = _mm_aesenc_si128(b, k[r]);
    return _mm_aesenclast_si128(b, k[14]);
}

VARKON_TARGET_AES void LoadRoundKeys(const std::uint8_t* roundKeys, __m128i* k) {
    for (int r = 0; r < 15; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r));
}

VARKON_TARGET_AES void EncryptBlockAes(const std::uint8_t* roundKeys, const std::uint8_t* in,
                                       std::uint8_t* out) {
    __m128i k[15];
    LoadRoundKeys(roundKeys, k);
    const __m128i b = EncryptOne(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
}

// Ck = E(Pk) XOR Ck-1 from piece `i` on. The encryptions do not depend on each other, so
// eight run interleaved; only the chaining is sequential. `out` is where C1 goes, C0 lies
// right before it.
VARKON_TARGET_AES void EncryptPiecesAes(const std::uint8_t* roundKeys, const std::uint8_t* data,
                                        std::size_t length, std::uint8_t* out, std::size_t i) {
    __m128i k[15];
    LoadRoundKeys(roundKeys, k);
    // For i = 0 this reads C0, the check block; when the wide engine hands over, it reads the last
    // piece that engine stored.
    __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 16 * i - 16));
    const std::size_t whole = length / 16;
    // This loop takes only groups of eight whole pieces; a short last piece is left to the loop
    // below.
    for (; i + 8 <= whole; i += 8) {
        const __m128i* in = reinterpret_cast<const __m128i*>(data + 16 * i);
        __m128i b[8];
        for (int j = 0; j < 8; ++j)
            b[j] = _mm_xor_si128(_mm_loadu_si128(in + j), k[0]);
        for (int r = 1; r < 14; ++r)
            for (int j = 0; j < 8; ++j)
                b[j] = _mm_aesenc_si128(b[j], k[r]);
        __m128i* dst = reinterpret_cast<__m128i*>(out + 16 * i);
        for (int j = 0; j < 8; ++j) {
            previous = _mm_xor_si128(_mm_aesenclast_si128(b[j], k[14]), previous);
            _mm_storeu_si128(dst + j, previous);
        }
    }
    // Counts a short last piece as well: length 40 gives whole 2 and pieces 3, so piece 2 (bytes
    // 32 to 39, zero-padded) is done below.
    const std::size_t pieces = (length + 15) / 16;
    for (; i < pieces; ++i) {
        previous = _mm_xor_si128(EncryptOne(k, LoadPiece(data, length, i)), previous);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), previous);
    }
}

// The same with four blocks in each instruction, sixteen at a time; the chaining is a running
// XOR over the lanes.
VARKON_TARGET_WIDE void EncryptPiecesWide(const std::uint8_t* roundKeys, const std::uint8_t* data,
                                          std::size_t length, std::uint8_t* out) {
    // Each round key is copied into all four 128-bit lanes, so one instruction applies it to four
    // pieces.
    __m512i k[15];
    for (int r = 0; r < 15; ++r)
        k[r] = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r)));
    const __m512i zero = _mm512_setzero_si512();
    __m512i previous = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out - 16)));
    const std::size_t whole = length / 16;
    std::size_t i = 0;
    // Sixteen whole pieces, 256 bytes, per pass; whatever remains goes to EncryptPiecesAes from
    // piece i.
    for (; i + 16 <= whole; i += 16) {
        __m512i b[4];
        for (int j = 0; j < 4; ++j)
            b[j] = _mm512_xor_si512(_mm512_loadu_si512(data + 16 * i + 64 * j), k[0]);
        for (int r = 1; r < 14; ++r)
            for (int j = 0; j < 4; ++j)
                b[j] = _mm512_aesenc_epi128(b[j], k[r]);
        for (int j = 0; j < 4; ++j) {
            __m512i x = _mm512_aesenclast_epi128(b[j], k[14]);
            // With lanes E0..E3, the two shifts give E0, E0^E1, E0^E1^E2 and E0^E1^E2^E3; XORing
            // in `previous` then yields each Ck, because XOR chaining unrolls to this running sum.
            x = _mm512_xor_si512(x,
                                 _mm512_maskz_alignr_epi64(0xFF, x, zero, 6)); // lane i ^= lane i-1
            x = _mm512_xor_si512(x,
                                 _mm512_maskz_alignr_epi64(0xFF, x, zero, 4)); // lane i ^= lane i-2
            x = _mm512_xor_si512(x, previous);
            _mm512_storeu_si512(out + 16 * i + 64 * j, x);
            previous = _mm512_maskz_shuffle_i64x2(0xFF, x, x, 0xFF); // the last lane everywhere
        }
    }
    // Also called when nothing is left: with i equal to the piece count, its loops write nothing.
    EncryptPiecesAes(roundKeys, data, length, out, i);
}

// Sixteen bytes as 32 upper-case digits.
VARKON_TARGET_AES inline void WriteHex16(const std::uint8_t* b, char* p) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    // The 16-bit shift moves bits across byte borders, but the 0x0F mask keeps each byte's own
    // high nibble; the shuffle then looks up every nibble in `digits`.
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), mask));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, mask));
    // Interleaving the high digit before the low one writes each byte's digits in order: 0xA7
    // becomes "A7".
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(high, low));
}

VARKON_TARGET_AES void WriteHexVector(const std::uint8_t* b, std::size_t n, char* p) {
    std::size_t j = 0;
    for (; j + 16 <= n; j += 16)
        WriteHex16(b + j, p + 2 * j);
    WriteHexPortable(b + j, n - j, p + 2 * j);
}

#endif

} // namespace

TAesCipher::TAesCipher(const CStringU& password) {
    // Key byte k starts at first + k*step mod 256; with an empty password this is the whole key.
    std::uint8_t b = protection::kKeyPatternFirst;
    for (std::uint8_t& k : mKey) {
        k = b;
        b = static_cast<std::uint8_t>(b + protection::kKeyPatternStep);
    }
    // One character is a lead byte and the continuation bytes after it; its code point's low
    // byte goes into the key, round and round for long passwords.
    const char* text = password.GetText();
    const std::size_t length = password.GetByteCount();
    std::size_t i = 0;
    std::size_t k = 0;
    // Each pass takes one lead byte and skips the bytes 0x80 to 0xBF that follow it. The decoded
    // value's low byte is XORed into key byte k mod KeyBytes, so "ab" changes bytes 0 and 1 by
    // 0x61 and 0x62.
    while (i < length) {
        std::size_t next = 0;
        const char16_t c = CStringU::DecodeCodePoint(text, &next, i);
        mKey[k % KeyBytes] ^= static_cast<std::uint8_t>(c & 0xFF);
        ++k;
        ++i;
        while (i < length && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    ExpandKey();
}

TAesCipher::~TAesCipher() {
    FreeBuffer();
}

// `key` must hold KeyBytes bytes. It replaces the password-derived key, and the round keys are
// rebuilt from it.
void TAesCipher::SetKey(const std::uint8_t* key) {
    std::memcpy(mKey, key, KeyBytes);
    ExpandKey();
}

// The AES-256 schedule grows eight key words to 60 words, 15 round keys. Every eighth word is
// rotated, substituted and XORed with kRcon[i/8], which is 1 to 7 for i from 8 to 56. A word four
// past that is only substituted. Each word then XORs with the word eight back.
void TAesCipher::ExpandKey() {
    mnKeyWords = 8;
    mnRounds = 14;
    std::memcpy(mRoundKeys, mKey, KeyBytes);
    const int words = 4 * (mnRounds + 1);
    for (int i = mnKeyWords; i < words; ++i) {
        std::uint8_t t[4];
        std::memcpy(t, mRoundKeys + 4 * (i - 1), 4);
        if (i % mnKeyWords == 0) {
            const std::uint8_t first = t[0];
            t[0] = static_cast<std::uint8_t>(kSBox[t[1]] ^ kRcon[i / mnKeyWords]);
            t[1] = kSBox[t[2]];
            t[2] = kSBox[t[3]];
            t[3] = kSBox[first];
        } else if (i % mnKeyWords == 4) {
            for (std::uint8_t& x : t)
                x = kSBox[x];
        }
        for (int j = 0; j < 4; ++j)
            mRoundKeys[4 * i + j] =
                static_cast<std::uint8_t>(mRoundKeys[4 * (i - mnKeyWords) + j] ^ t[j]);
    }
}

// Encrypts mIn into mOut through mState, which stores the bytes by columns: input byte r + 4c is
// row r, column c. The number of rounds comes from mnRounds, which ExpandKey sets.
void TAesCipher::EncryptBlock() {
    auto addRoundKey = [this](int round) {
        const std::uint8_t* key = mRoundKeys + 16 * round;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                mState[r][c] ^= key[4 * c + r];
    };
    auto subBytes = [this] {
        for (auto& row : mState)
            for (std::uint8_t& x : row)
                x = kSBox[x];
    };
    auto shiftRows = [this] {
        for (int r = 1; r < 4; ++r) {
            std::uint8_t row[4];
            for (int c = 0; c < 4; ++c)
                row[c] = mState[r][(c + r) % 4];
            std::memcpy(mState[r], row, 4);
        }
    };
    auto mixColumns = [this] {
        for (int c = 0; c < 4; ++c) {
            const std::uint8_t a0 = mState[0][c], a1 = mState[1][c], a2 = mState[2][c],
                               a3 = mState[3][c];
            // With all = a0^a1^a2^a3, a0 ^ all ^ 2(a0^a1) equals 2a0 ^ 3a1 ^ a2 ^ a3, the first
            // row of the column mixing; the other three rows rotate it.
            const std::uint8_t all = static_cast<std::uint8_t>(a0 ^ a1 ^ a2 ^ a3);
            mState[0][c] =
                static_cast<std::uint8_t>(a0 ^ all ^ XTime(static_cast<std::uint8_t>(a0 ^ a1)));
            mState[1][c] =
                static_cast<std::uint8_t>(a1 ^ all ^ XTime(static_cast<std::uint8_t>(a1 ^ a2)));
            mState[2][c] =
                static_cast<std::uint8_t>(a2 ^ all ^ XTime(static_cast<std::uint8_t>(a2 ^ a3)));
            mState[3][c] =
                static_cast<std::uint8_t>(a3 ^ all ^ XTime(static_cast<std::uint8_t>(a3 ^ a0)));
        }
    };

    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            mState[r][c] = mIn[r + 4 * c];
    addRoundKey(0);
    for (int round = 1; round < mnRounds; ++round) {
        subBytes();
        shiftRows();
        mixColumns();
        addRoundKey(round);
    }
    subBytes();
    shiftRows();
    addRoundKey(mnRounds);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            mOut[r + 4 * c] = mState[r][c];
}

// `out` must follow a block that is already written: piece 0 chains with the C0 in front of it,
// and every later piece with the previous output. A short last piece is zero-padded and still
// writes 16 bytes, so `out` must be rounded up to whole blocks.
void TAesCipher::EncryptPiecesPortable(const std::uint8_t* data, std::size_t length,
                                       std::uint8_t* out) {
    for (std::size_t offset = 0; offset < length; offset += BlockBytes) {
        const std::size_t n = length - offset < BlockBytes ? length - offset : BlockBytes;
        std::memset(mIn, 0, BlockBytes);
        std::memcpy(mIn, data + offset, n);
        EncryptBlock();
        std::uint8_t* block = out + offset;
        for (int j = 0; j < BlockBytes; ++j)
            block[j] = static_cast<std::uint8_t>(mOut[j] ^ block[j - BlockBytes]);
    }
}

bool TAesCipher::EncryptBuffer(const std::uint8_t* data, std::size_t length) {
    FreeBuffer();
    // Keeps the round-up and the extra block below from wrapping; the old buffer is already freed,
    // so a failure leaves no buffer.
    if (length > SIZE_MAX - 2 * BlockBytes) return false;
    // Rounded up to 16 bytes, plus the check block: 21 bytes give 32 + 16 = 48.
    const std::size_t size = ((length + 15) & ~static_cast<std::size_t>(15)) + BlockBytes;
    mpBuffer = static_cast<std::uint8_t*>(std::malloc(size));
    if (!mpBuffer) return false;
    mnBufferSize = size;

    // The check block holds c in bytes 0 to 3 and its negation in bytes 8 to 11, with zeros
    // elsewhere; c = 1 gives 01 00 00 00, four zeros, FF FF FF FF, four zeros.
    const std::uint32_t c = CheckWord(data, length);
    std::memset(mIn, 0, BlockBytes);
    PutLittleEndian(mIn, c);
    PutLittleEndian(mIn + 8, 0u - c);
    std::uint8_t* pieces = mpBuffer + BlockBytes;
    switch (GetEngine()) {
#ifdef VARKON_AES_HARDWARE
    case EngineWideAesInstructions:
        // C0 is written to the buffer's first block before the pieces, because the piece
        // encryptors read it as their first chaining value.
        EncryptBlockAes(mRoundKeys, mIn, mpBuffer);
        EncryptPiecesWide(mRoundKeys, data, length, pieces);
        return true;
    case EngineAesInstructions:
        EncryptBlockAes(mRoundKeys, mIn, mpBuffer);
        EncryptPiecesAes(mRoundKeys, data, length, pieces, 0);
        return true;
#endif
    default:
        // The portable path encrypts mIn through EncryptBlock, then copies mOut to the buffer as
        // C0.
        EncryptBlock();
        std::memcpy(mpBuffer, mOut, BlockBytes);
        EncryptPiecesPortable(data, length, pieces);
        return true;
    }
}

void TAesCipher::FreeBuffer() {
    std::free(mpBuffer);
    mpBuffer = nullptr;
    mnBufferSize = 0;
}

CStringU TAesCipher::EncryptToHex(const CStringU& text) {
    // The terminating zero byte is part of the data.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.GetText());
    // The zero byte makes the length at least 1: "abc" becomes 4 bytes and a 32-byte buffer.
    if (!EncryptBuffer(data, text.GetByteCount() + 1)) return CStringU();

    const std::uint64_t size = mnBufferSize;
    // Each line gets a leading feed and the text one closing feed; e.g. 48 bytes over two lines
    // take 96 digits + 2 + 1 = 99 characters.
    const std::uint64_t lines = (size + ArmourLineBytes - 1) / ArmourLineBytes;
    const std::uint64_t total = 2 * size + lines + 1;
    if (total > static_cast<std::uint64_t>(INT_MAX)) return CStringU();
    CStringU hex;
    char* p = nullptr;
    try {
        p = hex.GetBuffer(static_cast<int>(total));
    } catch (const std::bad_alloc&) {
        return CStringU();
    }
    auto writeHex = WriteHexPortable;
#ifdef VARKON_AES_HARDWARE
    // The vector writer is used only with a hardware engine, for which BestEngine has checked
    // SSSE3.
    if (GetEngine() != EnginePortable) writeHex = WriteHexVector;
#endif
    const std::uint8_t* b = mpBuffer;
    for (std::uint64_t left = size; left > 0;) {
        *p++ = '\n';
        const std::size_t n =
            left < ArmourLineBytes ? static_cast<std::size_t>(left) : ArmourLineBytes;
        writeHex(b, n, p);
        p += 2 * n;
        b += n;
        left -= n;
    }
    *p = '\n';
    hex.ReleaseBuffer(static_cast<int>(total));
    return hex;
}

void TAesCipher::SetEngineLimit(TeEngine limit) {
    gEngineLimit.store(limit, std::memory_order_relaxed);
}

TAesCipher::TeEngine TAesCipher::GetEngine() {
    const int limit = gEngineLimit.load(std::memory_order_relaxed);
    const TeEngine best = BestEngine();
    // A limit above the CPU's best engine has no effect.
    return limit < best ? static_cast<TeEngine>(limit) : best;
}

namespace {

// Narrow ANSI text as CStringU: 7-bit text as it is (sharing its buffer), other text through
// UTF-16, so that the encrypted bytes are UTF-8 whatever the code page.
CStringU AnsiToStringU(const CString& text) {
    const char* p = text.GetString();
    const std::size_t n = static_cast<std::size_t>(text.GetLength());
    // Eight bytes at a time: blocks can be megabytes long.
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        bits |= w;
    }
    for (; i < n; ++i)
        bits |= static_cast<unsigned char>(p[i]);
    // Any byte with its top bit set makes the text non-ASCII; OR-ing whole words keeps those bits
    // in place.
    const bool ascii = (bits & 0x8080808080808080ull) == 0;
    CStringU result;
    if (ascii)
        static_cast<CString&>(result) = text;
    else
        result.FromCodePage(p, GetACP(), n);
    return result;
}

} // namespace

CString EncryptText(CString text, CString password) {
    // An empty password falls back to the default setting, which is empty unless changed, and an
    // empty password's key is the base pattern.
    const CStringU key =
        password.IsEmpty() ? gGetDefaultProtectionPassword() : AnsiToStringU(password);
    TAesCipher cipher(key);
    CStringU hex;
    try {
        // The text conversion runs inside the try as well, so a failed allocation there also
        // returns an empty string.
        hex = cipher.EncryptToHex(AnsiToStringU(text));
    } catch (const std::bad_alloc&) {
        return CString(); // the text could not be converted
    }
    // Frees the ciphertext buffer before ToCodePage allocates the result; the hex and the feeds
    // are all ASCII.
    cipher.FreeBuffer();
    return hex.ToCodePage(GetACP());
}
