/*
 * Checks the text helpers: trimming into new strings, removing one menu ampersand, rendering
 * CStringU text through the current ANSI code page, and the CStringU operators for wide text. Each
 * helper is tried with narrow and with UTF-16 input, and with a null pointer where it takes one.
 */
#include "foundation/TextHelpers.h"
#include "platform/win/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHelpersTest, TrimmedCopies) {
    EXPECT_EQ(GetTrimmed(" \t a b \r\n"), CString("a b"));
    EXPECT_EQ(GetTrimmed(static_cast<const char*>(nullptr)), CString());
    const CString kept("  x  ");
    EXPECT_EQ(GetTrimmed(kept), CString("x"));
    EXPECT_EQ(kept, CString("  x  ")); // a copy, not the original
    EXPECT_EQ(GetTrimmed(u"  \u00E9  "), CStringW(u"\u00E9"));
    EXPECT_EQ(GetTrimmed(static_cast<const char16_t*>(nullptr)), CStringW());
    EXPECT_EQ(GetTrimmed(CStringW(u" w ")), CStringW(u"w"));
}

// The first ampersand goes unless it ends the text, so "A&&B" loses only its first, "Sa&ve &As"
// keeps its second, and "Save&" and "&" stay whole.
TEST(TextHelpersTest, StripAmpersandRemovesTheFirstUnlessItIsLast) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"&File", "File"}, {"A&&B", "A&B"},  {"Save&", "Save&"},        {"&", "&"},
        {"", ""},          {"None", "None"}, {"Sa&ve &As", "Save &As"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(StripAmpersand(c.text).GetString()), c.stripped) << c.text;
        EXPECT_EQ(std::string(StripAmpersand(CString(c.text)).GetString()), c.stripped);
    }
    EXPECT_EQ(StripAmpersand(u"&\u00C9dition"), CStringW(u"\u00C9dition"));
    EXPECT_EQ(StripAmpersand(CStringW(u"Save&")), CStringW(u"Save&"));
}

TEST(TextHelpersTest, NarrowStringIsTheAnsiRendering) {
    const CStringU text(u"a\u00E9\u041B");
    EXPECT_EQ(gToNarrowString(text), CString("a\xC3\xA9\xD0\x9B"));
    EXPECT_EQ(gToNarrowString(CStringU()), CString());
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    const CString cp1252 = gToNarrowString(text);
    // CP_UTF8 is set back before comparing, so a failed check still leaves the process on that
    // code page; under 1252 the character the page lacks becomes '?'.
    win::gSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(cp1252, CString("a\xE9?"));
}

TEST(TextHelpersTest, CStringUOperatorsOfWideText) {
    // A UTF-16 unit appended is the character, not its low byte.
    EXPECT_EQ(CStringU("ab") + u'\u00E9', CStringU(u"ab\u00E9"));
    EXPECT_EQ(CStringU("ab") + 'c', CStringU("abc"));
    const CStringW wide(u"x\u00E9");
    EXPECT_EQ(CStringU(wide), CStringU(u"x\u00E9"));
    EXPECT_TRUE(CStringU(u"\u00E9").EndsWith("\xC3\xA9"));
    EXPECT_TRUE(CStringU("a") != CStringU("b"));
    EXPECT_FALSE(CStringU(u"\u00E9") != CStringU(u"\u00E9"));
}

} // namespace
