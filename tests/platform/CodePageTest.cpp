/*
 * Checks the code-page layer through the standard MultiByteToWideChar and WideCharToMultiByte
 * calls, plus the settable ANSI page, the per-thread count of conversion handles and case mapping
 * of single UTF-16 units. The two helpers use the usual two-pass pattern: ask for the length, then
 * convert into a buffer of that size. The parameterized suite drives both helpers over one table
 * of page, bytes and text. The ANSI-page test expects the page to start at 65001 and sets it back
 * at the end, so other tests that convert through CP_ACP see the same page.
 */
#include "platform/win/CharCase.h"
#include "platform/win/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::u16string ToWide(UINT cp, const std::string& bytes) {
    // First pass: a null buffer of size 0 makes the call return the needed number of UTF-16 units
    // without writing anything; three ASCII bytes give 3, and the four UTF-8 bytes of the U+1F600
    // case give 2, a surrogate pair.
    const int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    // The second call is skipped when the length pass gave 0, as it does for empty input or a
    // rejected page, because a size of 0 would make it a length query again; the result is then an
    // empty string.
    if (n) MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

// usedDefault tells whether some character had no mapping and was written as the page's default
// character; only the writing call fills it, so empty input reports false.
std::string ToBytes(UINT cp, const std::u16string& wide, bool* usedDefault = nullptr) {
    BOOL used = FALSE;
    const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n) WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, &used);
    if (usedDefault) *usedDefault = used != FALSE;
    return out;
}

// One round-trip case: a page number, a byte string and the UTF-16 text that both directions must
// turn into each other.
struct TRoundTrip {
    UINT cp;
    std::string bytes;
    std::u16string wide;
};

// gtest calls this to name a failing case; printing only the page and the byte count keeps raw
// non-ASCII bytes out of the log.
void PrintTo(const TRoundTrip& c, std::ostream* os) { *os << "cp" << c.cp << " " << c.bytes.size() << " bytes"; }

class CodePageRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

// Each direction must give exactly the other field, so every table entry has to convert without
// loss both ways; unmappable characters are covered by the separate tests below.
TEST_P(CodePageRoundTrip, ConvertsBothWays) {
    const TRoundTrip& c = GetParam();
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide);
    EXPECT_EQ(ToBytes(c.cp, c.wide), c.bytes);
}

// The entries cover UTF-8, single-byte and double-byte pages. The 1026 entry expects bytes above
// 0x7F for abc, so a converter that passed ASCII bytes through unchanged would fail it.
INSTANTIATE_TEST_SUITE_P(
    Pages, CodePageRoundTrip,
    ::testing::Values(TRoundTrip{65001, "abc", u"abc"},
                      TRoundTrip{65001, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
                      TRoundTrip{65001, "\xF0\x9F\x98\x80", u"\U0001F600"},
                      TRoundTrip{1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
                      TRoundTrip{1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
                      TRoundTrip{932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
                      TRoundTrip{932, "a\xB1", u"a\uFF71"},
                      // ASCII text in a page that keeps it, and in one that does not
                      TRoundTrip{1252, "C:\\Temp\\a.sp", u"C:\\Temp\\a.sp"},
                      TRoundTrip{932, "C:\\a", u"C:\\a"},
                      TRoundTrip{1026, "\x81\x82\x83", u"abc"}));

// Malformed input becomes U+FFFD rather than failing the call or dropping bytes. The counts show
// that each offending byte gets its own replacement here: two for the cut-short pair, two for the
// overlong pair, three for the encoded surrogate.
TEST(CodePage, InvalidUtf8BecomesReplacementCharacters) {
    // The literal is split after \xFF so that b is not read as another hex digit of the escape.
    EXPECT_EQ(ToWide(65001, "a\xFF" "b"), u"a\uFFFD" u"b");
    EXPECT_EQ(ToWide(65001, "\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
    EXPECT_EQ(ToWide(65001, "\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(ToWide(65001, "\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    EXPECT_EQ(ToWide(932, "a\x93"), u"a\uFFFD");             // lead byte without trail
}

// A character that the page lacks is written as '?' and sets usedDefault; it is never swapped for
// a similar letter. U+1F600 is two UTF-16 units but one character, so it gets one '?'.
TEST(CodePage, UnmappableCharactersBecomeQuestionMarksNeverLookAlikes) {
    bool used = false;
    EXPECT_EQ(ToBytes(1252, u"\u03B1x", &used), "?x"); // Greek alpha has no best-fit "a"
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(1252, u"\u0100", &used), "?"); // A with macron is not "A"
    EXPECT_EQ(ToBytes(932, u"\u00E9\u65E5", &used), "?\x93\xFA");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(1252, u"\U0001F600"), "?"); // one character, one default
    // The returned string is ignored; the call only shows that the flag goes back to false when
    // everything maps.
    ToBytes(1252, u"abc", &used);
    EXPECT_FALSE(used);
}

TEST(CodePage, LoneSurrogateHasNoUtf8Form) {
    // An unpaired high surrogate does not fail the conversion; it is replaced, and the a after it
    // still converts.
    EXPECT_EQ(ToBytes(65001, std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
}

TEST(CodePage, CountsAndBufferRules) {
    // -1 converts the terminator too and counts it.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "ab", -1, nullptr, 0), 3);
    char16_t small[1];
    // A one-unit buffer cannot hold the two units, so the call returns 0 instead of writing part
    // of the text.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "ab", 2, small, 1), 0);
    // Empty input with a length of 0 also returns 0, the same value a failure returns, so a 0
    // result alone does not tell the two apart.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "", 0, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(4242, 0, "ab", 2, nullptr, 0), 0); // unknown code page
    char bytes[8];
    // With -1 the terminator is written and counted as well: two letters give 3, and the buffer
    // then holds a C string that EXPECT_STREQ can read.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"xy", -1, bytes, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(bytes, "xy");
}

// GetACP's page is process state that CP_ACP conversions read, so the test restores 65001 at the
// end; a rejected page such as 4242 leaves the current page in place.
TEST(CodePage, AnsiCodePageIsSettable) {
    EXPECT_EQ(GetACP(), 65001u);
    EXPECT_TRUE(win::gSetAnsiCodePage(1252));
    EXPECT_EQ(GetACP(), 1252u);
    // CP_ACP follows the page just set, so the single byte is read as 1252 text.
    EXPECT_EQ(ToWide(CP_ACP, "\xE9"), u"\u00E9");
    EXPECT_FALSE(win::gSetAnsiCodePage(4242));
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_TRUE(win::gSetAnsiCodePage(65001));
}

// Conversion handles belong to the thread that opened them: the worker's handles raise the count,
// and after the thread ends and is joined, the count is back to its starting value.
TEST(CodePage, ThreadClosesItsConversionHandlesWhenItEnds) {
    const long before = win::gOpenCodePageHandles();
    long during = 0;
    std::thread worker([&during]() {
        // Two multi-byte pages, both directions: four handles of this thread's own.
        EXPECT_EQ(ToWide(932, "\x93\xFA"), u"\u65E5");
        EXPECT_EQ(ToBytes(932, u"\u65E5"), "\x93\xFA");
        EXPECT_EQ(ToWide(936, "\xD6\xD0"), u"\u4E2D");
        EXPECT_EQ(ToBytes(936, u"\u4E2D"), "\xD6\xD0");
        // Read inside the worker, before it ends, because its handles close when the thread exits.
        during = win::gOpenCodePageHandles();
    });
    worker.join();
    // The +4 assumes one handle per page and direction, and that no other thread opens or closes
    // handles in the meantime.
    EXPECT_EQ(during, before + 4);
    EXPECT_EQ(win::gOpenCodePageHandles(), before);
}

// Mapping works on one UTF-16 unit at a time; digits, CJK ideographs and a lone surrogate, which
// have no case, come back unchanged.
TEST(CharCase, MapsSingleUnits) {
    struct TCase {
        char16_t in, lower, upper;
    } cases[] = {{u'A', u'a', u'A'},         {u'z', u'z', u'Z'},         {u'1', u'1', u'1'},
                 {u'\u00C9', u'\u00E9', u'\u00C9'}, {u'\u00E9', u'\u00E9', u'\u00C9'},
                 {u'\u0416', u'\u0436', u'\u0416'}, {u'\u65E5', u'\u65E5', u'\u65E5'},
                 {char16_t(0xD800), char16_t(0xD800), char16_t(0xD800)}};
    for (const TCase& c : cases) {
        // The << int(c.in) adds the unit's number to a failure message, since a char16_t would not
        // print readably.
        EXPECT_EQ(win::gCharLowerUnit(c.in), c.lower) << int(c.in);
        EXPECT_EQ(win::gCharUpperUnit(c.in), c.upper) << int(c.in);
    }
}

} // namespace
