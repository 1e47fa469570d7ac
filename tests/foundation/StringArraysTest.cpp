/*
 * Tests the quoted-list join and split, the exact and case-blind lookups, the two sorts and the
 * ANSI case-blind comparison of the string array helpers. Each case is written as plain byte
 * strings and converted to and from CStringArray by the two helpers below, so tables stay readable
 * and the compare shows every byte. Most tests loop over a case table and stream the input text
 * into the failure message. The code-page test changes a process-wide setting and puts UTF-8 back
 * before it asserts.
 */
#include "foundation/StringArrays.h"
#include "platform/win/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes each length explicitly, so the copy keeps every byte and does not stop at an embedded
// zero.
CStringArray Array(const std::vector<std::string>& items) {
    CStringArray a;
    for (const std::string& s : items)
        a.Add(CString(s.data(), static_cast<int>(s.size())));
    return a;
}

// Copies each element with its length, so EXPECT_EQ on the vectors compares all bytes.
std::vector<std::string> Items(const CStringArray& a) {
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        out.emplace_back(a[i].GetString(), a[i].GetLength());
    return out;
}

TEST(StringArraysTest, JoinEscapesOnlyQuotesAndBackslashes) {
    struct Case {
        std::vector<std::string> items;
        const char* text;
    };
    // Only quotes and backslashes gain a backslash; commas and spaces inside an item stay as they
    // are. An empty list joins to an empty text, while one empty item joins to two quotes.
    const Case cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b\"c", "d\\e"}, "\"a\",\"b\\\"c\",\"d\\\\e\""},
        {{"x, y", " z "}, "\"x, y\",\" z \""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(JoinQuotedList(Array(c.items)).GetString()), c.text);
        // Starting from a non-empty array shows that SplitQuotedList clears its output before
        // filling it.
        CStringArray back = Array({"stale"});
        EXPECT_EQ(SplitQuotedList(CString(c.text), back), static_cast<int>(c.items.size()));
        EXPECT_EQ(Items(back), c.items) << c.text;
    }
}

TEST(StringArraysTest, SplitPassesOverWhatLiesBetweenItemsAndDropsAnOpenOne) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // Text outside quotes, including stray letters between items, is skipped. An item that lacks
    // its closing quote, or ends on a pending backslash, is dropped while earlier items stay.
    const Case cases[] = {
        {"", {}},
        {"no quotes at all", {}},
        {"  \"a\" ;; \"b\"x\"c\"", {"a", "b", "c"}},
        {"\"a\",\"b", {"a"}},           // the last item lacks its closing quote
        {"\"a\",\"b\\", {"a"}},         // ends inside an escape
        {"\"\\q\\\\\"", {"q\\"}},       // an escape keeps any byte
        {"\"\xC3\xA9\"", {"\xC3\xA9"}}, // bytes above 0x7F pass unchanged
    };
    for (const Case& c : cases) {
        CStringArray items = Array({"stale"});
        EXPECT_EQ(SplitQuotedList(CString(c.text), items), static_cast<int>(c.items.size()));
        EXPECT_EQ(Items(items), c.items) << c.text;
    }
}

TEST(StringArraysTest, FindWithAndWithoutCase) {
    // "abc" and "ABC" differ only in case: the exact find returns 2 for "ABC", while the
    // case-blind find returns the first match, 0, for "abc".
    const CStringArray items = Array({"abc", "Def", "ABC", "\xC3\x89t\xC3\xA9"}); // "Été"
    EXPECT_EQ(FindInStringArray(items, "ABC"), 2);
    EXPECT_EQ(FindInStringArray(items, "def"), -1);
    EXPECT_EQ(FindInStringArray(items, "absent"), -1);
    EXPECT_EQ(FindInStringArrayNoCase(items, "abc"), 0);
    EXPECT_EQ(FindInStringArrayNoCase(items, "DEF"), 1);
    EXPECT_EQ(FindInStringArrayNoCase(items, "\xC3\xA9T\xC3\x89"), 3);
    EXPECT_EQ(FindInStringArrayNoCase(items, "absent"), -1);
    EXPECT_EQ(FindInStringArrayNoCase(CStringArray(), "abc"), -1);
}

TEST(StringArraysTest, SortByByteOrderOrWithoutCase) {
    CStringArray items = Array({"b", "_x", "B", "a", "A", "\xC3\xA9", "c"});
    // Byte order puts uppercase letters before "_" (0x5F), then lowercase, and the two-byte
    // sequence starting with 0xC3 last.
    SortStringArray(items);
    EXPECT_EQ(Items(items), (std::vector<std::string>{"A", "B", "_x", "a", "b", "c", "\xC3\xA9"}));

    items = Array({"b", "_x", "C", "a", "\xC3\x89", "D"});
    SortStringArrayNoCase(items);
    // Without case the letters compare lowered, so "_" sorts before them.
    EXPECT_EQ(Items(items), (std::vector<std::string>{"_x", "a", "b", "C", "D", "\xC3\x89"}));

    CStringArray empty;
    SortStringArrayNoCase(empty);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(StringArraysTest, NoCaseComparisonReadsTheAnsiCodePage) {
    EXPECT_EQ(gCompareAnsiNoCase("ABC", "abc"), 0);
    EXPECT_LT(gCompareAnsiNoCase("abc", "ABD"), 0);
    EXPECT_GT(gCompareAnsiNoCase("b", "A"), 0);
    // A null pointer compares equal to an empty string.
    EXPECT_EQ(gCompareAnsiNoCase(nullptr, ""), 0);
    // 0xC9 and 0xE9 are "É" and "é" in code page 1252.
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    const int cp1252 = gCompareAnsiNoCase("\xC9", "\xE9");
    // The result is saved and UTF-8 restored before the expectation, so later tests see the usual
    // code page even when the comparison fails.
    win::gSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(cp1252, 0);
}

} // namespace
