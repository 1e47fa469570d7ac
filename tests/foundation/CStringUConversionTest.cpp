/*
 * Checks how CStringU builds its stored form from each kind of input and reads it back out. The
 * stored form, checked as hex, is plain bytes for ASCII text and UTF-8 otherwise. UTF-8 that
 * starts with an ASCII byte gets a leading 0x80 marker, because a first byte under 0x80 otherwise
 * means plain text. Further tests cover code pages (some under a changed process page), lengths,
 * appending, character positions, the low-level UTF-8 primitives, character classes and the hash.
 */
#include "foundation/CStringU.h"
#include "platform/win/CodePage.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

using testsupport::FromHex;
using testsupport::StoredHex;

namespace {

// Builds a string straight from hex bytes, bypassing conversion, to test pre-marked or odd stored
// forms.
CStringU Raw(const std::string& hex) {
    const std::string bytes = FromHex(hex);
    CStringU s;
    s.SetRaw(bytes.data(), bytes.size());
    return s;
}

// Restores the process code page after a test that changes it.
struct TCodePageGuard {
    // The destructor always sets 65001 rather than the page in force before, so the other tests
    // rely on the process running on the UTF-8 page.
    explicit TCodePageGuard(UINT cp) { EXPECT_TRUE(win::gSetAnsiCodePage(cp)); }
    ~TCodePageGuard() { win::gSetAnsiCodePage(65001); }
};

// All-ASCII text from any source except FromUtf8 stays plain. UTF-8 that begins with an ASCII byte
// gets the marker, while UTF-8 that begins with a high byte does not. A character beyond 16 bits
// is stored as two three-byte sequences, one per surrogate, whether it came as UTF-16 or as
// four-byte ANSI UTF-8. An out-of-range selector, a null pointer and character zero all give an
// empty string.
TEST(CStringUStorage, CanonicalFormFromEverySource) {
    struct TCase {
        const char* name;
        CStringU value;
        const char* stored;
    } cases[] = {
        {"utf16 abc", CStringU(u"abc"), "61 62 63"},
        {"ansi abc", CStringU("abc"), "61 62 63"},
        {"utf8-if-needed abc", CStringU("abc", StringEncodingUtf8IfNeeded), "61 62 63"},
        {"utf8 abc keeps a marker", CStringU().FromUtf8("abc"), "80 61 62 63"},
        {"e acute", CStringU(u"\u00E9"), "C3 A9"},
        {"a then e acute", CStringU(u"a\u00E9"), "80 61 C3 A9"},
        {"e acute then a", CStringU(u"\u00E9a"), "C3 A9 61"},
        {"euro one", CStringU(u"\u20AC1"), "E2 82 AC 31"},
        {"surrogate pair as two sequences", CStringU(u"\U0001F600"), "ED A0 BD ED B8 80"},
        {"utf8 text starting non-ASCII", CStringU().FromUtf8("\xC3\xA9"), "C3 A9"},
        {"utf8 if needed with high byte", CStringU("a\xC3\xA9", StringEncodingUtf8IfNeeded), "80 61 C3 A9"},
        {"raw keeps bytes", CStringU("\x80\x61", StringEncodingRaw), "80 61"},
        {"ansi through UTF-8 page", CStringU("a\xC3\xA9"), "80 61 C3 A9"},
        {"four-byte UTF-8 from ANSI becomes a pair", CStringU("\xF0\x9F\x98\x80"), "ED A0 BD ED B8 80"},
        {"selector 7 builds nothing", CStringU("abc", static_cast<TeStringEncoding>(7)), ""},
        {"length limits the bytes", CStringU("abcdef", StringEncodingRaw, 3), "61 62 63"},
        {"big endian", CStringU().FromUtf16BigEndian(u"\x6100\xE900"), "80 61 C3 A9"},
        {"char zero", CStringU().FromChar(0), ""},
        {"char ASCII", CStringU().FromChar(u'x'), "78"},
        {"char three bytes", CStringU().FromChar(u'\u20AC'), "E2 82 AC"},
        {"null wide text", CStringU(static_cast<const char16_t*>(nullptr)), ""},
        {"count limits units", CStringU().FromUtf16(u"a\u00E9bc", 2), "80 61 C3 A9"},
        {"from std::string", CStringU(std::string("x\xC3\xA9")), "80 78 C3 A9"},
    };
    for (const TCase& c : cases) EXPECT_EQ(StoredHex(c.value), c.stored) << c.name;
}

// An out-of-range selector keeps the earlier content rather than clearing it.
TEST(CStringUStorage, SetWithEncodingOutsideRangeKeepsContent) {
    CStringU s("keep");
    s.SetWithEncoding("other", static_cast<TeStringEncoding>(7));
    EXPECT_EQ(StoredHex(s), "6B 65 65 70");
    s.SetWithEncoding(CString("\xC3\xA9"), StringEncodingUtf8);
    EXPECT_EQ(StoredHex(s), "C3 A9");
}

// Both calls read from the string's own buffer while replacing it. FromUtf8 takes "cdef" and adds
// the marker, then SetRaw takes the first two text bytes after that marker.
TEST(CStringUStorage, ConvertingFromOwnBufferIsSafe) {
    CStringU s("abcdef");
    s.FromUtf8(s.GetString() + 2);
    EXPECT_EQ(StoredHex(s), "80 63 64 65 66");
    s.SetRaw(s.GetText(), 2);
    EXPECT_EQ(StoredHex(s), "63 64");
}

// Each sample must survive UTF-16 to stored form and back, including a surrogate pair and the
// units on either side of the two- and three-byte boundaries.
TEST(CStringUReadOut, Utf16RoundTrips) {
    const std::u16string samples[] = {u"", u"abc", u"a\u00E9", u"\u00E9a", u"\U0001F600 x",
                                      u"\u65E5\u672C\u8A9E", u"\uFFFF\u0800\u07FF\u0080"};
    for (const auto& w : samples) {
        const CStringU s(w);
        EXPECT_EQ(s.ToStdWString(), w);
        EXPECT_EQ(std::u16string(s.ToUtf16().GetString()), w);
    }
    // Big-endian output swaps each unit's bytes, so 'a' (0x0061) becomes 0x6100.
    CStringW big = CStringU(u"a\u00E9").ToUtf16BigEndian();
    ASSERT_EQ(big.GetLength(), 2);
    EXPECT_EQ(big[0], char16_t(0x6100));
    EXPECT_EQ(big[1], char16_t(0xE900));
}

TEST(CStringUReadOut, PlainTextWidensBytesAsSigned) {
    // A plain string never holds high bytes in canonical form, but raw bytes may.
    const CStringW w = Raw("61 7F").ToUtf16();
    EXPECT_EQ(w[1], char16_t(0x7F));
    EXPECT_EQ(Raw("41").ToUtf16()[0], u'A');
    const CStringU odd = Raw("41 FF"); // plain by its first byte
    EXPECT_EQ(odd.ToUtf16()[1], char16_t(0xFFFF));
    const std::string longPlain(150, 'q');
    EXPECT_EQ(CStringU(longPlain).ToUtf16().GetLength(), 150);
}

// ToUtf8 returns only the text bytes, and ToCodePage on a marked ASCII string likewise drops the
// marker.
TEST(CStringUReadOut, Utf8DropsTheMarker) {
    EXPECT_EQ(StoredHex(CStringU().FromUtf8("abc").ToUtf8()), "61 62 63");
    EXPECT_EQ(StoredHex(CStringU("abc").ToUtf8()), "61 62 63");
    EXPECT_EQ(StoredHex(CStringU(u"a\u00E9").ToUtf8()), "61 C3 A9");
    EXPECT_EQ(StoredHex(Raw("80 61 62 63").ToCodePage(1252)), "61 62 63");
}

// A code page, the UTF-16 text, and the bytes that text must convert to; PrintTo names each
// instance by its page and bytes.
struct TPageCase {
    UINT cp;
    std::u16string text;
    const char* bytes;
};

void PrintTo(const TPageCase& c, std::ostream* os) { *os << "cp" << c.cp << " " << c.bytes; }

class CStringUCodePage : public ::testing::TestWithParam<TPageCase> {};

TEST_P(CStringUCodePage, ToAndFromCodePage) {
    const TPageCase& c = GetParam();
    const CStringU s(c.text.c_str());
    EXPECT_EQ(StoredHex(s.ToCodePage(c.cp)), c.bytes);
    const std::string bytes = FromHex(c.bytes);
    CStringU back;
    back.FromCodePage(bytes.c_str(), c.cp);
    // Expected bytes that contain 3F hold a '?' substitution for a character the page lacks, so
    // converting back cannot restore the text and the round trip is skipped.
    if (std::string(c.bytes).find("3F") == std::string::npos) {
        EXPECT_EQ(back, s);
    }
    CStringU ifNeeded;
    ifNeeded.FromCodePageIfNeeded(bytes.c_str(), c.cp);
    // FromCodePageIfNeeded must reach the same stored form as FromCodePage on every page,
    // ASCII-only text included.
    EXPECT_EQ(ifNeeded, back);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CStringUCodePage,
    ::testing::Values(TPageCase{65001, u"a\u00E9", "61 C3 A9"},
                      TPageCase{65001, u"\U0001F600", "F0 9F 98 80"}, // ANSI consumers get real UTF-8
                      TPageCase{1252, u"caf\u00E9 \u20AC", "63 61 66 E9 20 80"},
                      TPageCase{1252, u"\u03B1\u00E9", "3F E9"},
                      TPageCase{1251, u"\u041F", "CF"},
                      TPageCase{932, u"\u65E5\u672Ca", "93 FA 96 7B 61"},
                      TPageCase{932, u"\u00E9", "3F"},
                      TPageCase{1252, u"plain", "70 6C 61 69 6E"}));

// Under page 1252 the ANSI constructor turns E9 into C3 A9 and adds the marker, because the text
// starts with 'c'; ToAnsi and ToStdString convert back. Under 932 two bytes become one three-byte
// sequence. Once the guard restores the UTF-8 page, ANSI text is taken as UTF-8.
TEST(CStringUAnsi, FollowsTheProcessCodePage) {
    {
        TCodePageGuard guard(1252);
        const CStringU s("caf\xE9");
        EXPECT_EQ(StoredHex(s), "80 63 61 66 C3 A9");
        EXPECT_EQ(StoredHex(s.ToAnsi()), "63 61 66 E9");
        EXPECT_EQ(s.ToStdString(), "caf\xE9");
        EXPECT_EQ(StoredHex(gAnsiToUtf8(CString("\xE9"))), "C3 A9");
        // ConvertFromAnsi converts even ASCII, with the same result.
        EXPECT_EQ(StoredHex(CStringU("abc", StringEncodingAnsi)), "61 62 63");
    }
    {
        TCodePageGuard guard(932);
        EXPECT_EQ(StoredHex(CStringU("\x93\xFA")), "E6 97 A5");
    }
    EXPECT_EQ(StoredHex(CStringU("caf\xC3\xA9")), "80 63 61 66 C3 A9");
}

// For the marker, 'a' and C3 A9 this gives two characters and three text bytes. The length of four
// counts the marker, five bytes are stored, and the header adds eight more. GetText starts after
// the marker.
TEST(CStringULengths, CountsBytesAndCharacters) {
    const CStringU s = Raw("80 61 C3 A9");
    EXPECT_EQ(s.GetCharCount(), 2u);
    EXPECT_EQ(s.GetByteCount(), 3u);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.GetStoredSize(), 5u);
    EXPECT_EQ(s.GetStoredSizeWithHeader(), 13u);
    EXPECT_TRUE(CStringU().IsPlain());
    EXPECT_FALSE(s.IsPlain());
    EXPECT_STREQ(s.GetText(), "a\xC3\xA9");
    EXPECT_EQ(s.GetTextEnd() - s.GetText(), 3);
    EXPECT_EQ(CStringU("abc").GetCharCount(), 3u);
}

// Appending works out the marker afresh. Adding high-byte UTF-8 to plain "ab" inserts the marker,
// a string that starts with a high byte never needs one, and an empty left side takes the right
// side's form unchanged.
TEST(CStringUAppend, KeepsCanonicalForm) {
    struct TCase {
        CStringU left;
        CStringU right;
        const char* stored;
    } cases[] = {
        {CStringU("ab"), Raw("C3 A9"), "80 61 62 C3 A9"},
        {Raw("C3 A9"), CStringU("x"), "C3 A9 78"},
        {CStringU(), Raw("80 61 C3 A9"), "80 61 C3 A9"},
        {CStringU(), Raw("C3 A9"), "C3 A9"},
        {Raw("80 61 C3 A9"), CStringU("b"), "80 61 C3 A9 62"},
        {CStringU("ab"), CStringU(), "61 62"},
    };
    for (const TCase& c : cases) {
        CStringU s = c.left;
        s += c.right;
        EXPECT_EQ(StoredHex(s), c.stored);
        EXPECT_EQ(StoredHex(c.left + c.right), c.stored);
    }
    // Appending a string to itself must read the source correctly while it grows, and the marker
    // appears only once.
    CStringU self(u"a\u00E9");
    self += self;
    EXPECT_EQ(StoredHex(self), "80 61 C3 A9 61 C3 A9");
}

// Appending character zero adds nothing, and a non-ASCII character after plain text adds the
// marker. Narrow char* and CString operands are read as ANSI, which is UTF-8 on the default page.
TEST(CStringUAppend, CharactersAndAnsiText) {
    CStringU s("a");
    s += char16_t(0);
    EXPECT_EQ(StoredHex(s), "61");
    s += u'b';
    EXPECT_EQ(StoredHex(s), "61 62");
    s += u'\u00E9';
    EXPECT_EQ(StoredHex(s), "80 61 62 C3 A9");
    CStringU e;
    e += u'\u00E9';
    EXPECT_EQ(StoredHex(e), "C3 A9");
    e += 'z';
    EXPECT_EQ(StoredHex(e), "C3 A9 7A");
    CStringU t("x");
    t += "\xC3\xA9"; // ANSI text is UTF-8 here
    EXPECT_EQ(StoredHex(t), "80 78 C3 A9");
    EXPECT_EQ(StoredHex("y" + CStringU(u"\u00E9")), "80 79 C3 A9");
    EXPECT_EQ(StoredHex(CString("y") + CStringU("z")), "79 7A");
    EXPECT_EQ(StoredHex(CStringU("z") + CString("\xC3\xA9")), "80 7A C3 A9");
    EXPECT_EQ(StoredHex(CStringW(u"\u00E9") + CStringU("q")), "C3 A9 71");
    EXPECT_EQ(StoredHex(CStringU("q") + '!'), "71 21");
    // WithMarker forces the marker onto plain ASCII text.
    EXPECT_EQ(StoredHex(CStringU::WithMarker(CStringU("ab"))), "80 61 62");
}

// In these six bytes characters start at offsets 0, 2 and 3. Subtracting positions gives bytes
// (6), while adding a count moves by characters (begin + 2 lands on offset 3). Distance counts
// characters and is positive when its first argument is later. Advance stops at the end and
// ignores negative counts.
TEST(CStringUPositions, StepsOverCharacters) {
    const CStringU s = Raw("C3 A9 61 E2 82 AC");
    std::vector<std::uint64_t> back;
    for (auto p = s.end(); p != s.begin();) back.push_back((--p).GetOffset());
    EXPECT_EQ(back, (std::vector<std::uint64_t>{3, 2, 0}));
    std::u16string forward;
    for (auto p = s.begin(); p != s.end(); ++p) forward += *p;
    EXPECT_EQ(forward, u"\u00E9a\u20AC");
    EXPECT_EQ(*s.end(), 0);
    EXPECT_EQ(s.end() - s.begin(), 6);
    EXPECT_EQ((s.begin() + 2).GetOffset(), 3u);
    EXPECT_EQ((s.end() - 2).GetOffset(), 2u);
    EXPECT_EQ(CStringU::Distance(s.end(), s.begin()), 3);
    EXPECT_EQ(CStringU::Distance(s.begin(), s.end()), -3);
    auto p = s.begin();
    CStringU::Advance(p, std::int32_t(10));
    EXPECT_EQ(p, s.end());
    p = s.begin();
    CStringU::Advance(p, std::uint64_t(1));
    EXPECT_EQ(p.GetOffset(), 2u);
    CStringU::Advance(p, std::int64_t(-4)); // a negative count makes no step
    EXPECT_EQ(p.GetOffset(), 2u);
    EXPECT_TRUE(CStringU::IsAtEnd(s.end()));
    EXPECT_FALSE(CStringU::IsAtEnd(s.begin()));
}

// Offsets count from the first text byte, so the marker is not part of them.
TEST(CStringUPositions, MarkerIsSkipped) {
    const CStringU s = Raw("80 61 C3 A9");
    EXPECT_EQ(*s.begin(), u'a');
    EXPECT_EQ(s.end().GetOffset(), 3u);
}

// Stepping back searches for a lead byte but stops at offset 0, even when the byte there is a
// continuation byte.
TEST(CStringUPositions, StepsBackNeverBeforeTheStart) {
    const CStringU s = Raw("A9 61"); // starts with a stray continuation byte
    auto p = s.begin() + 1;
    --p;
    EXPECT_EQ(p.GetOffset(), 0u);
    --p;
    EXPECT_EQ(p.GetOffset(), 0u);
}

TEST(CStringUPositions, MismatchStopsOnACharacterStart) {
    const CStringU a(u"ab\u00E9x");
    const CStringU b(u"ab\u00EAx");
    auto pa = a.begin(), pb = b.begin();
    // Both positions move together and end on the start of the first character that differs.
    CStringU::Mismatch(pa, pb);
    EXPECT_EQ(pa.GetOffset(), 2u); // back from the differing continuation byte to C3
    EXPECT_EQ(pb.GetOffset(), 2u);
    const CStringU c("xy"), d("zy");
    auto pc = c.begin(), pd = d.begin();
    CStringU::Mismatch(pc, pd);
    EXPECT_EQ(pc.GetOffset(), 0u);
}

// Four-byte sequences yield only the low 16 bits (U+1F600 gives 0xF600). F8 and FF give '?' and
// consume one byte, and a cut-short sequence gives 0xFFFD and consumes the bytes present. A9 read
// as a three-byte lead takes its low four bits, 9, then six bits from 41 and from 42 (1 and 2):
// 0x9000 + 0x40 + 2 = 0x9042.
TEST(CStringUPrimitives, Decoding) {
    struct TCase {
        const char* hex;
        char16_t cp;
        std::size_t next;
    } cases[] = {
        {"41", u'A', 1},           {"C3 A9", 0x00E9, 2}, {"E2 82 AC", 0x20AC, 3},
        {"F0 9F 98 80", 0xF600, 4}, {"F8", u'?', 1},     {"FF 41", u'?', 1},
        {"A9 41 42", 0x9042, 3}, // a stray continuation byte reads as a lead
        {"C3", 0xFFFD, 1},         {"E2 82", 0xFFFD, 2}, {"F0 9F 98", 0xFFFD, 3},
        {"", 0, 1},
    };
    for (const TCase& c : cases) {
        const std::string bytes = FromHex(c.hex);
        std::size_t next = 99;
        // next is preset to 99, so each case must write the index just past the bytes it decoded.
        const char16_t cp = CStringU::DecodeCodePoint(bytes.c_str(), &next, 0);
        EXPECT_EQ(cp, c.cp) << c.hex;
        EXPECT_EQ(next, c.next) << c.hex;
    }
}

// The converters' counts include the terminator: 'a', é and € take 1 + 2 + 3 bytes plus one,
// giving 7. A null output only measures, and the ascii flag reports whether every unit converted
// was under 0x80. IsAscii is true when the count stops before the high byte.
TEST(CStringUPrimitives, CountingAndScanning) {
    bool ascii = false;
    EXPECT_EQ(CStringU::Utf16ToUtf8(u"a\u00E9\u20AC", nullptr, &ascii), 7u);
    EXPECT_FALSE(ascii);
    EXPECT_EQ(CStringU::Utf16ToUtf8(u"abc", nullptr, 2, &ascii), 3u);
    EXPECT_TRUE(ascii);
    char out[8];
    EXPECT_EQ(CStringU::Utf16ToUtf8(u"\u00E9", out, nullptr), 3u);
    EXPECT_STREQ(out, "\xC3\xA9");
    char16_t wide[8];
    EXPECT_EQ(CStringU::Utf8ToUtf16("a\xC3\xA9", wide, &ascii), 3u);
    EXPECT_FALSE(ascii);
    EXPECT_EQ(wide[1], u'\u00E9');
    EXPECT_EQ(CStringU::CountCodePoints("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(CStringU::CountCodePoints("\xE2"), 1u); // never past the terminator
    EXPECT_TRUE(CStringU::IsAscii(nullptr));
    EXPECT_TRUE(CStringU::IsAscii("\xC3", 0));
    EXPECT_TRUE(CStringU::IsAscii("ab\xC3", 2));
    EXPECT_FALSE(CStringU::IsAscii("ab\xC3"));
    EXPECT_TRUE(CStringU::IsLeadByte('a'));
    EXPECT_TRUE(CStringU::IsLeadByte('\xC3'));
    EXPECT_FALSE(CStringU::IsLeadByte('\xA9'));
    // EncodeUnit returns the byte length of one unit: 0x7FF is the largest two-byte value, and a
    // null output only measures.
    char enc[3];
    EXPECT_EQ(CStringU::EncodeUnit(0x7FF, enc), 2u);
    EXPECT_EQ(CStringU::EncodeUnit(0x800, nullptr), 3u);
}

// Each string is the marker, 'a' and a cut-off sequence; decoding must end with U+FFFD and the
// position walk must finish, with the 10-step cap keeping the test from looping.
TEST(CStringUTruncated, NeverReadsPastTheText) {
    // Cut-short sequences at the end of the stored bytes.
    const char* tails[] = {"C3", "E2", "E2 82", "F0", "F0 9F", "F0 9F 98"};
    for (const char* hex : tails) {
        const CStringU s = Raw(std::string("80 61 ") + hex);
        const std::u16string w = s.ToStdWString();
        ASSERT_FALSE(w.empty()) << hex;
        EXPECT_EQ(w[0], u'a') << hex;
        EXPECT_EQ(w.back(), char16_t(0xFFFD)) << hex;
        EXPECT_GE(s.GetCharCount(), 2u) << hex;
        std::size_t steps = 0;
        for (auto p = s.begin(); p != s.end() && steps < 10; ++p) ++steps;
        EXPECT_LE(steps, 4u) << hex;
    }
}

// Digit checks span several scripts and report the digit's value, and full-width Latin letters map
// to ASCII. Fold lowers case including É, ToAsciiLower leaves non-ASCII alone, and TCharMatch with
// exact set requires the same case.
TEST(CStringUClasses, Table) {
    EXPECT_TRUE(CStringU::IsBlank(u'\t'));
    EXPECT_TRUE(CStringU::IsBlank(u'\u3000'));
    EXPECT_TRUE(CStringU::IsBlank(u'\uFEFF'));
    EXPECT_FALSE(CStringU::IsBlank(u'\u00A0'));
    EXPECT_TRUE(CStringU::IsQuote(u'\u201C'));
    EXPECT_FALSE(CStringU::IsQuote(u'\u201D'));
    int v = -1;
    EXPECT_TRUE(CStringU::IsDecimalDigit(u'7', &v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(CStringU::IsDecimalDigit(u'\u0669', &v));
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(CStringU::IsDecimalDigit(u'\uFF10', &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(CStringU::IsDecimalDigit(u'\u0E59', &v));
    EXPECT_EQ(v, 9);
    EXPECT_FALSE(CStringU::IsDecimalDigit(u'\u066A'));
    EXPECT_FALSE(CStringU::IsDecimalDigit(u'\u065F'));
    EXPECT_FALSE(CStringU::IsDecimalDigit(u'\uFF1A'));
    char16_t a = 0;
    EXPECT_TRUE(CStringU::IsLatinLetter(u'\uFF21', &a));
    EXPECT_EQ(a, u'A');
    EXPECT_TRUE(CStringU::IsLatinLetter(u'\uFF5A', &a));
    EXPECT_EQ(a, u'z');
    EXPECT_FALSE(CStringU::IsLatinLetter(u'\u00E9'));
    EXPECT_TRUE(CStringU::IsMinusSign(u'\u2212'));
    EXPECT_TRUE(CStringU::IsMinusSign(u'\u2012'));
    EXPECT_FALSE(CStringU::IsMinusSign(u'\u2015'));
    EXPECT_TRUE(CStringU::IsPlusSign(u'\uFF0B'));
    EXPECT_TRUE(CStringU::IsWideChar(u'\u65E5'));
    EXPECT_FALSE(CStringU::IsWideChar(u'\u00E9'));
    EXPECT_EQ(CStringU::Fold(u'Q'), u'q');
    EXPECT_EQ(CStringU::Fold(u'\u00C9'), u'\u00E9');
    EXPECT_EQ(CStringU::Fold(u'['), u'[');
    EXPECT_EQ(CStringU::ToUpperChar(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(CStringU::ToAsciiLower(u'\u00C9'), u'\u00C9');
    const TCharMatch loose(u'\u00C9', false);
    EXPECT_TRUE(loose.Matches(u'\u00E9'));
    const TCharMatch exact(u'\u00C9', true);
    EXPECT_FALSE(exact.Matches(u'\u00E9'));
    EXPECT_TRUE(exact.Matches(u'\u00C9'));
}

TEST(CStringUHash, FollowsTheStoredBytes) {
    // Reference values computed by hand from the mixing rule.
    auto mix = [](std::uint64_t h, std::uint64_t x) {
        return (h >> 13) + 987654321u + ((h + 4 * x) << 5) + (x >> 25);
    };
    // For "abc" the three bytes are mixed one by one into a seed that depends on the count 3; that
    // result is then mixed into 654321 and 1010101 is added.
    const std::uint64_t h1 = 654321u;
    std::uint64_t h2 = 3 * 12435u + 654321u;
    for (unsigned char b : std::string("abc")) h2 = mix(h2, b);
    EXPECT_EQ(CStringU("abc").GetHash(), mix(h1, h2) + 1010101u);
    // High bytes are sign-extended, and the marker takes part.
    std::uint64_t g2 = 2 * 12435u + 654321u;
    // C3 and A9 read as signed chars widen with all upper bits set, so é's two bytes mix in as
    // these 64-bit values.
    g2 = mix(g2, 0xFFFFFFFFFFFFFFC3ull);
    g2 = mix(g2, 0xFFFFFFFFFFFFFFA9ull);
    EXPECT_EQ(CStringU(u"\u00E9").GetHash(), mix(654321u, g2) + 1010101u);
    EXPECT_NE(CStringU().FromUtf8("abc").GetHash(), CStringU("abc").GetHash());
    // For nine bytes the first eight are packed little-endian into one word ('a' lowest) and mixed
    // separately from the ninth, then the two results are mixed together.
    const CStringU nine("abcdefghi");
    std::uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>("abcdefgh"[k]);
    const std::uint64_t n1 = mix(1 * 12435u + 654321u, w);
    const std::uint64_t n2 = mix(1 * 12435u + 654321u, 'i');
    EXPECT_EQ(nine.GetHash(), mix(n1, n2) + 1010101u);
    // std::hash must give the same value, narrowed to size_t.
    EXPECT_EQ(std::hash<CStringU>()(nine), static_cast<std::size_t>(nine.GetHash()));
}

} // namespace
