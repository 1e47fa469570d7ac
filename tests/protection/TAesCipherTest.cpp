/*
 * Checks TAesCipher against fixed vectors and against the test helpers DeriveKey, Ecb,
 * ReferenceBuffer and DecryptArmour: single-block encryption and key schedule, the password-to-key
 * derivation, bulk buffer encryption with its sizes and output chaining, the hex armour layout,
 * and EncryptText's round trip, code-page handling and default password. Buffer tests are
 * parameterised over the three engines; the fixture caps the engine, skips when the processor
 * gives a different one, and lifts the cap afterwards. Global state (the ANSI code page and the
 * default protection password) is put back by small guard structs whose destructors run when their
 * scope ends.
 */
#include "protection/TAesCipher.h"
#include "protection/ProtectionSettings.h"
#include "tests/protection/AesDecryptor.h"
#include "tests/support/Bytes.h"

#include "platform/win/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using testprotection::DecryptArmour;
using testprotection::DeriveKey;
using testprotection::TKey;

namespace {

// Renders the 32-byte key as one unbroken hex string: Hex separates bytes with blanks, as the
// expected strings in this file show, and erase-remove drops them so the result compares directly
// with the KnownKeys literals.
std::string KeyHex(const std::uint8_t* key) {
    std::string s = testsupport::Hex(reinterpret_cast<const char*>(key), 32);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// Copies the cipher's whole encrypted buffer into a vector so gtest can compare and print it;
// GetBufferSize bounds the copy.
std::vector<std::uint8_t> BufferOf(const TAesCipher& cipher) {
    return std::vector<std::uint8_t>(cipher.GetBuffer(),
                                     cipher.GetBuffer() + cipher.GetBufferSize());
}

// Copies the 32-byte AES-256 key out of the cipher into a TKey so it can be compared with
// DeriveKey's result.
TKey KeyOf(const TAesCipher& cipher) {
    TKey key;
    std::copy(cipher.GetKey(), cipher.GetKey() + 32, key.begin());
    return key;
}

// Builds the std::string from pointer and GetLength rather than from a terminating zero, so every
// byte of the CString is kept.
std::string Str(const CString& s) {
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// Switches the ANSI code page for one scope; the destructor sets 65001 back even when the switch
// was refused, so later tests all start from the same code page.
struct TCodePageGuard {
    explicit TCodePageGuard(UINT cp) { EXPECT_TRUE(win::gSetAnsiCodePage(cp)); }
    ~TCodePageGuard() { win::gSetAnsiCodePage(65001); }
};

// Clears the default protection password when the scope ends, also when an ASSERT leaves the test
// early, so the setting never leaks into other tests.
struct TDefaultPasswordGuard {
    ~TDefaultPasswordGuard() { gSetDefaultProtectionPassword(CStringU()); }
};

// Bulk encryption runs on the processor's AES instructions where it has them and on the
// portable cipher otherwise; every buffer test runs each way the processor offers.
class TAesBufferTest : public testing::TestWithParam<TAesCipher::TeEngine> {
protected:
    // SetEngineLimit caps the engine; GetEngine then reports what the processor really gives under
    // that cap, and a mismatch means this parameter cannot be exercised on this machine.
    void SetUp() override {
        TAesCipher::SetEngineLimit(GetParam());
        if (TAesCipher::GetEngine() != GetParam()) GTEST_SKIP() << "not offered by this processor";
    }
    // Lifts the cap back to the widest engine so tests outside this suite run with whatever the
    // processor offers.
    void TearDown() override { TAesCipher::SetEngineLimit(TAesCipher::EngineWideAesInstructions); }
};

// Key bytes 00 to 1F with plaintext 00 11 … FF form the standard AES-256 example; both the
// ciphertext and the key schedule are checked against it.
TEST(TAesCipherBlock, Fips197AppendixC3) {
    std::uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<std::uint8_t>(i);
    TAesCipher cipher;
    cipher.SetKey(key);
    const std::string plain =
        testsupport::FromHex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    std::memcpy(cipher.GetInputBlock(), plain.data(), 16);
    cipher.EncryptBlock();
    // AES-256 keeps 15 round keys of 16 bytes; the last one starts at byte 14 × 16 = 224, which is
    // the offset checked next.
    EXPECT_EQ(testsupport::Hex(reinterpret_cast<const char*>(cipher.GetOutputBlock()), 16),
              "8E A2 B7 CA 51 67 45 BF EA FC 49 90 4B 49 60 89");
    // The last round key of the appendix's key expansion (words 56 to 59).
    EXPECT_EQ(testsupport::Hex(reinterpret_cast<const char*>(cipher.GetRoundKeys()) + 224, 16),
              "24 FC 79 CC BF 09 79 E9 37 1A C2 3C 6D 68 DE 36");
}

// A fixed seed makes the 200 random keys and blocks repeatable; reusing one cipher also shows that
// SetKey fully replaces the previous key schedule, and ASSERT stops at the first mismatching
// round.
TEST(TAesCipherBlock, RandomKeysAndBlocksMatchOpenSsl) {
    std::mt19937 rng(7);
    TAesCipher cipher;
    for (int round = 0; round < 200; ++round) {
        TKey key;
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> block(16);
        for (auto& b : block)
            b = static_cast<std::uint8_t>(rng());
        cipher.SetKey(key.data());
        std::memcpy(cipher.GetInputBlock(), block.data(), 16);
        cipher.EncryptBlock();
        const std::vector<std::uint8_t> expected = testprotection::Ecb(key, block, true);
        ASSERT_EQ(std::vector<std::uint8_t>(cipher.GetOutputBlock(), cipher.GetOutputBlock() + 16),
                  expected)
            << "round " << round;
    }
}

// Every encrypted netlist depends on these keys: the base pattern (first byte 0x5C, step 0x3D)
// and the password's characters XORed into it.
TEST(TAesCipherKey, KnownKeys) {
    // Worked examples: the base pattern runs 0x5C, 0x99, 0xD6, … adding 0x3D each byte modulo 256;
    // 'S' 0x53 XOR 0x5C gives 0x0F; é 0xE9 XOR 0x5C gives 0xB5 and the euro's low byte 0xAC XOR
    // 0x99 gives 0x35; in the wrap case byte 0 is 'a' 0x61 XOR 0x5C = 0x3D, then '6' 0x36 XOR 0x3D
    // = 0x0B.
    struct TCase {
        const char* name;
        CStringU password;
        const char* key;
    } cases[] = {
        {"empty password is the base pattern", CStringU(),
         "5C99D613508DCA074481BEFB3875B2EF2C69A6E3205D9AD714518ECB084582BF"},
        {"ASCII password", CStringU("Secret_42"),
         "0FFCB56135F995337681BEFB3875B2EF2C69A6E3205D9AD714518ECB084582BF"},
        {"other case, other key", CStringU("SECRET_42"),
         "0FDC954115D995337681BEFB3875B2EF2C69A6E3205D9AD714518ECB084582BF"},
        {"e acute and euro give their code points' low bytes", CStringU(u"\u00E9\u20AC"),
         "B535D613508DCA074481BEFB3875B2EF2C69A6E3205D9AD714518ECB084582BF"},
        {"marker is no character", CStringU().FromUtf8("ab"),
         "3DFBD613508DCA074481BEFB3875B2EF2C69A6E3205D9AD714518ECB084582BF"},
        {"33rd character wraps to byte 0", CStringU("abcdefghijklmnopqrstuvwxyz0123456"),
         "0BFBB57735EBAD6F2DEBD597551BDD9F5D1BD597552BEDAF6D2BBEFA3A76B68A"},
    };
    // Each password is checked twice: against the literal key and against DeriveKey on the same
    // UTF-16 text, so the helper and the cipher must agree.
    for (const TCase& c : cases) {
        TAesCipher cipher(c.password);
        EXPECT_EQ(KeyHex(cipher.GetKey()), c.key) << c.name;
        EXPECT_EQ(KeyOf(cipher), DeriveKey(std::u16string(c.password.ToStdWString()))) << c.name;
    }
}

TEST(TAesCipherKey, SurrogateHalvesAreCharactersOfTheirOwn) {
    // U+1F600 is stored as two three-byte sequences: the halves D83D and DE00.
    TAesCipher cipher(CStringU(u"\U0001F600x"));
    // Starts from the empty password's key, the bare base pattern, and XORs in the low byte of
    // each UTF-16 unit: 0x3D from D83D, 0x00 from DE00 (no change, but it still takes byte 1), so
    // 'x' lands on byte 2.
    TKey expected = DeriveKey(u"");
    expected[0] ^= 0x3D;
    expected[1] ^= 0x00;
    expected[2] ^= 'x';
    EXPECT_EQ(KeyOf(cipher), expected);
}

// The buffer is the length rounded up to 16 plus one more block: 17 rounds to 32 and gives 48,
// 1000 rounds to 1008 and gives 1024, and even 0 bytes give one block.
TEST_P(TAesBufferTest, SizesFollowTheDataLength) {
    struct TCase {
        std::size_t length;
        std::uint64_t size;
    } cases[] = {{0, 16}, {1, 32}, {15, 32}, {16, 32}, {17, 48}, {32, 48}, {33, 64}, {1000, 1024}};
    // One cipher serves every case, so each EncryptBuffer must set the size afresh.
    TAesCipher cipher;
    for (const TCase& c : cases) {
        const std::vector<std::uint8_t> data(c.length, 0x41);
        ASSERT_TRUE(cipher.EncryptBuffer(data.data(), data.size()));
        EXPECT_EQ(cipher.GetBufferSize(), c.size) << c.length;
    }
}

// Every length from 0 to 300 covers every tail size many times; each length gets a fresh random
// password of 0 to 39 characters from '0' to 'z', so passwords past 32 characters also exercise
// the key wrap.
TEST_P(TAesBufferTest, RandomDataMatchesTheReferenceBuiltOnOpenSsl) {
    std::mt19937 rng(11);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    lengths.push_back(4096 + 7);             // many interleaved groups and a short tail
    lengths.push_back(16 * 16 * 3 + 16 * 9); // whole wide groups, then eight and one narrow
    for (std::size_t n : lengths) {
        CStringU password;
        for (int i = static_cast<int>(rng() % 40); i > 0; --i)
            password += static_cast<char>('0' + rng() % 75);
        std::vector<std::uint8_t> data(n);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        TAesCipher cipher(password);
        ASSERT_TRUE(cipher.EncryptBuffer(data.data(), data.size()));
        ASSERT_EQ(BufferOf(cipher), testprotection::ReferenceBuffer(
                                        DeriveKey(password.ToStdWString()), data.data(), n))
            << "length " << n;
    }
}

// Two equal 16-byte plaintext pieces must not give equal ciphertext blocks; 32 bytes give a
// 48-byte buffer read as C0, C1, C2.
TEST_P(TAesBufferTest, EqualPiecesGiveDifferentBlocks) {
    const std::string text(32, 'A');
    TAesCipher cipher(CStringU("k"));
    ASSERT_TRUE(
        cipher.EncryptBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const std::vector<std::uint8_t> b = BufferOf(cipher);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_FALSE(std::equal(b.begin() + 16, b.begin() + 32, b.begin() + 32));
    // Output chaining: C1 ^ C0 and C2 ^ C1 are both E("AAAA..."), mixed after encryption.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[16 + i] ^ b[i], b[32 + i] ^ b[16 + i]) << i;
}

// 100 bytes round up to 112 and give 128; a later 1-byte encryption gives 32, so the old buffer is
// replaced, not extended; FreeBuffer leaves a null pointer and size 0.
TEST_P(TAesBufferTest, NewEncryptionReplacesTheBuffer) {
    TAesCipher cipher;
    const std::string a(100, 'a');
    ASSERT_TRUE(cipher.EncryptBuffer(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()));
    EXPECT_EQ(cipher.GetBufferSize(), 128u);
    ASSERT_TRUE(cipher.EncryptBuffer(reinterpret_cast<const std::uint8_t*>("b"), 1));
    EXPECT_EQ(cipher.GetBufferSize(), 32u);
    cipher.FreeBuffer();
    EXPECT_EQ(cipher.GetBuffer(), nullptr);
    EXPECT_EQ(cipher.GetBufferSize(), 0u);
}

// A length near SIZE_MAX has no representable rounded-up size and SIZE_MAX / 2 cannot be
// allocated; both must return false and leave no buffer behind.
TEST_P(TAesBufferTest, UnallocatableBufferFails) {
    TAesCipher cipher;
    const std::uint8_t byte = 0;
    EXPECT_FALSE(cipher.EncryptBuffer(&byte, SIZE_MAX - 8));
    EXPECT_FALSE(cipher.EncryptBuffer(&byte, SIZE_MAX / 2));
    EXPECT_EQ(cipher.GetBuffer(), nullptr);
    EXPECT_EQ(cipher.GetBufferSize(), 0u);
}

// 0 to 15 text bytes give one 64-digit line (32 bytes); each further whole 16 bytes adds 32
// digits, and lines hold at most 72 digits, so 64 bytes give 64 + 4 × 32 = 192 digits, split 72,
// 72, 48.
TEST_P(TAesBufferTest, ArmourShape) {
    struct TCase {
        std::size_t textBytes;
        std::vector<std::size_t> lineDigits;
    } cases[] = {
        {0, {64}}, {15, {64}}, {16, {72, 24}}, {31, {72, 24}}, {32, {72, 56}}, {64, {72, 72, 48}},
    };
    for (const TCase& c : cases) {
        TAesCipher cipher(CStringU("pw"));
        const CStringU hex = cipher.EncryptToHex(CStringU(std::string(c.textBytes, 'x')));
        const std::string s = Str(hex);
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s.front(), '\n');
        EXPECT_EQ(s.back(), '\n');
        std::vector<std::size_t> lines;
        // Parsing starts at 1, past the leading newline; each find yields one line's length, and
        // the final newline ends the loop.
        std::size_t at = 1;
        while (at < s.size()) {
            const std::size_t end = s.find('\n', at);
            lines.push_back(end - at);
            at = end + 1;
        }
        EXPECT_EQ(lines, c.lineDigits) << c.textBytes;
        EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF\n"), std::string::npos);
    }
}

// Lengths sit on both sides of the 16-byte block and the 36-byte (72-digit) line boundaries; the
// right key must decrypt to the exact text with no error.
TEST_P(TAesBufferTest, EveryArmourDecryptsToItsText) {
    std::mt19937 rng(5);
    for (std::size_t n : {0, 1, 15, 16, 17, 35, 36, 37, 200, 5000}) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += static_cast<char>(' ' + rng() % 95);
        const CStringU password("Key_1");
        TAesCipher cipher(password);
        const CStringU hex = cipher.EncryptToHex(CStringU(text));
        const auto result = DecryptArmour(Str(hex), DeriveKey(u"Key_1"));
        EXPECT_EQ(result.error, "") << n;
        EXPECT_EQ(result.text, text) << n;
        // Another key finds no valid check block.
        EXPECT_NE(DecryptArmour(Str(hex), DeriveKey(u"Key_2")).error, "") << n;
    }
}

// Indexes the names by the enum value, so the array must list them in the order of the enum's
// values.
std::string EngineName(const testing::TestParamInfo<TAesCipher::TeEngine>& info) {
    const char* names[] = {"Portable", "AesInstructions", "WideAesInstructions"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Engines, TAesBufferTest,
                         testing::Values(TAesCipher::EnginePortable,
                                         TAesCipher::EngineAesInstructions,
                                         TAesCipher::EngineWideAesInstructions),
                         EngineName);

// Computed with the openssl command line from the same constants; pins the whole format.
TEST(EncryptText, KnownAnswers) {
    struct TCase {
        const char* text;
        const char* password;
        const char* armour;
    } cases[] = {
        {"", "", "\n22A0A54FD0F235E3877E9A9246C6C79400000000000000000000000000000000\n"},
        {"R1 in out 1k\n", "",
         "\n11B7850CB225F7C44BB7AAA26A6B4CA258FA41D3934633BF4B47A1F8175A8A52\n"},
        {"M1 d g s b nch W=1u L=0.1u\n.model nch nmos level=54\n", "Secret_42",
         "\n9353071C3F9D423536EB20D65F234913CAAA0301B0FB016078B009EA1C8F5454B07F17F6"
         "\nEC806491DE4063A9088762C4A2F432A79AD04EE41E18C9BA3DF678493801311C8FA3E677"
         "\nF2561FBCD80C655F\n"},
    };
    // The armours are compared as exact strings, so any change to the output format fails here.
    for (const TCase& c : cases)
        EXPECT_EQ(Str(EncryptText(c.text, c.password)), c.armour) << c.text;
}

// Under code page 1252 the byte E9 is é, so both calls must convert text and password to the same
// UTF-8 before encrypting and yield identical armour.
TEST(EncryptText, TextIsEncryptedAsUtf8WhateverTheCodePage) {
    const CString utf8 = EncryptText("* R\xC3\xA9sistance\n", "p\xC3\xA9");
    std::string in1252;
    {
        // The guard's scope ends before the comparison, so the code page is back before anything
        // else runs.
        TCodePageGuard guard(1252);
        in1252 = Str(EncryptText("* R\xE9sistance\n", "p\xE9"));
    }
    EXPECT_EQ(Str(utf8), in1252);
    TKey key = DeriveKey(u"p\u00E9");
    const auto result = DecryptArmour(Str(utf8), key);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.text, "* R\xC3\xA9sistance\n");
}

TEST(EncryptText, EmptyPasswordSelectsTheDefaultPasswordSetting) {
    TDefaultPasswordGuard guard;
    const CString text = "X1 a b sub\n";
    // The setting starts empty, so an empty password encrypts under the base-pattern key.
    EXPECT_EQ(gGetDefaultProtectionPassword(), CStringU());
    EXPECT_EQ(DecryptArmour(Str(EncryptText(text, "")), DeriveKey(u"")).text, Str(text));

    gSetDefaultProtectionPassword(CStringU("SiteWide7"));
    const std::string armour = Str(EncryptText(text, ""));
    EXPECT_EQ(DecryptArmour(armour, DeriveKey(u"SiteWide7")).text, Str(text));
    // Once a default is set, the empty key must no longer decrypt.
    EXPECT_NE(DecryptArmour(armour, DeriveKey(u"")).error, "");
    // A block's own password is used as it is.
    EXPECT_EQ(DecryptArmour(Str(EncryptText(text, "own")), DeriveKey(u"own")).text, Str(text));
}

} // namespace
