/*
 * Checks the orderings CStringU offers. Equality and operator< look at the stored bytes, so a
 * leading 0x80 marker changes their results, while Compare, CompareNoCase and the code-point forms
 * look only at the text. The key order shared by operator<, std::set and gCompareStrings is
 * checked against a hand-built table and a large random sort. Natural ordering treats digit runs
 * as numbers, and CStringIU and TStringLessNoCase give maps that ignore case.
 */
#include "foundation/CStringU.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using testsupport::FromHex;

namespace {

// Builds a string from hex bytes through SetRaw with no conversion, so a test can place a marker
// or malformed bytes directly.
CStringU Raw(const std::string& hex) {
    const std::string bytes = FromHex(hex);
    CStringU s;
    s.SetRaw(bytes.data(), bytes.size());
    return s;
}

// Reduces a comparison result to -1, 0 or 1 for cases where only the direction is fixed.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The same text "abc" is stored with and without the 0x80 marker: the two are unequal as keys but
// equal as text.
TEST(CStringUEquality, MarkerMakesADifferentString) {
    const CStringU marked = Raw("80 61 62 63");
    const CStringU plain("abc");
    EXPECT_FALSE(marked == plain);
    EXPECT_TRUE(marked != plain);
    EXPECT_TRUE(plain < marked); // shorter stored length
    EXPECT_EQ(marked.Compare(plain), 0);
    EXPECT_EQ(marked.CompareNoCase(plain), 0);
    EXPECT_TRUE(CStringU("abc") == plain);
}

// Keys in key order: stored length, then text length, then the little-endian tail, then the head.
TEST(CStringUKeyOrder, SortedTableOfTrickyKeys) {
    // Built from the rules directly so that each step is visible.
    struct TPair {
        CStringU first;
        CStringU second;
    } pairs[] = {
        {CStringU("b"), CStringU("aa")},                 // fewer bytes first
        {CStringU("bbcc"), CStringU("abcd")},            // last byte is the most significant
        {CStringU("baaaaaaaa"), CStringU("aaaaaaaab")},  // tail of eight bytes decides
        {CStringU("ab"), CStringU("ba")},                // under four bytes: front to back
        {CStringU("B"), CStringU("a")},                  // no case folding
        {CStringU("xaaaaaaaa"), CStringU("yaaaaaaaa")},  // equal tails: the head decides
        {CStringU("x1234"), CStringU("y1234")},          // four-byte tail equal, head decides
        {Raw("80 61 62 63"), CStringU("abcd")},          // same stored length: shorter text first
        {CStringU("abc"), Raw("80 61 62 63")},           // shorter stored length first
        {CStringU("zzzz"), CStringU(u"\u00E9\u00E9")},   // 7A7A7A7A < A9C3A9C3
        {CStringU(""), CStringU("\x01")},
    };
    // Each pair is checked in both directions, so a pair that came out "less" both ways would
    // fail.
    for (const TPair& p : pairs) {
        EXPECT_TRUE(p.first < p.second) << p.first.GetText() << " < " << p.second.GetText();
        EXPECT_FALSE(p.second < p.first) << p.first.GetText();
        EXPECT_EQ(gCompareStrings(p.first, p.second), -1) << p.first.GetText();
        EXPECT_EQ(gCompareStrings(p.second, p.first), 1) << p.first.GetText();
    }
    EXPECT_EQ(gCompareStrings(CStringU("same"), CStringU("same")), 0);
    EXPECT_EQ(gCompareStrings(CStringU("a"), CStringU("bb")), -1);
}

// The random keys are up to 11 bytes, drawn one byte at a time, so the two bytes of é may appear
// split or alone. About a quarter go through FromUtf8, which keeps the marker, so the same text
// can appear both marked and unmarked.
TEST(CStringUKeyOrder, IsAStrictWeakOrderConsistentWithEquality) {
    std::mt19937 rng(7);
    std::vector<CStringU> keys;
    const char alphabet[] = "aAbZ09\xC3\xA9 ";
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) s += alphabet[rng() % (sizeof(alphabet) - 1)];
        CStringU key;
        if (rng() % 4 == 0) key.FromUtf8(s.c_str());
        else key.FromUtf8IfNeeded(s.c_str());
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    // After sorting, neighbours where neither is less must be ==, and gCompareStrings must agree;
    // this is what a strict weak order consistent with equality requires.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        ASSERT_FALSE(keys[i] < keys[i - 1]);
        const bool equivalent = !(keys[i - 1] < keys[i]);
        ASSERT_EQ(equivalent, keys[i - 1] == keys[i]);
        ASSERT_EQ(gCompareStrings(keys[i - 1], keys[i]), equivalent ? 0 : -1);
    }
    // std::set walks in the same order.
    std::set<CStringU> set(keys.begin(), keys.end());
    EXPECT_TRUE(std::is_sorted(set.begin(), set.end()));
}

// Compare works on unsigned bytes after the marker, so é (C3 A9) sorts after "a" and equals the
// same bytes given as a CString or as raw UTF-8.
TEST(CStringUCompare, ByteAndCodePointForms) {
    EXPECT_EQ(CStringU("abc").Compare(CStringU("abd")), -1);
    EXPECT_EQ(CStringU("b").Compare("a"), 1);
    EXPECT_EQ(CStringU(u"\u00E9").Compare(CString("\xC3\xA9")), 0);
    EXPECT_EQ(CStringU(u"\u00E9").CompareBytes("\xC3\xA9"), 0);
    EXPECT_EQ(CStringU("a").Compare(CStringU(u"\u00E9")), -1); // unsigned bytes
    // Code points: the difference of the first differing ones.
    EXPECT_EQ(CStringU::CompareCodePoints("ab", "ac"), -1);
    EXPECT_EQ(CStringU::CompareCodePoints("a\xC3\xA9", "a\xC3\xAA"), 0xE9 - 0xEA);
    // "ab" against "abc" gives 0 - 'c' because the shorter text's end counts as zero; UTF-8 and
    // UTF-16 arguments mix freely, and a count of 2 stops before X and Y differ.
    EXPECT_EQ(CStringU::CompareCodePoints("ab", "abc"), -'c');
    EXPECT_EQ(CStringU::CompareCodePoints("\xE2\x82\xAC", u"\u20AC"), 0);
    EXPECT_EQ(CStringU::CompareCodePoints("\xE2\x82\xAC", u"\u20AD"), -1);
    EXPECT_EQ(CStringU::CompareCodePoints("abX", "abY", 2), 0);
    EXPECT_EQ(CStringU::CompareCodePoints("abX", u"abY", 3), 'X' - 'Y');
}

// Folding goes to lower case, which is why "[" sorts before "a"; folding to upper case would have
// put it after 'A' (0x41). É and é also fold together.
TEST(CStringUCompare, NoCase) {
    struct TCase {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"ABC", "abc", 0},   {"abc", "abd", -1}, {"ab", "abc", -1},        {"a", "B", -1},
        {"Zeta", "zeta", 0}, {"", "", 0},        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},
        {"[", "a", -1}, // "[" 0x5B against "a" 0x61 after folding
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Sign(CStringU::CompareNoCase(c.a, c.b)), c.sign) << c.a << " ~ " << c.b;
        EXPECT_EQ(Sign(CStringU(c.a).CompareNoCase(c.b)), c.sign) << c.a << " ~ " << c.b;
    }
    EXPECT_EQ(CStringU::CompareNoCase("a", "B"), -1);
    EXPECT_EQ(CStringU::CompareNoCase("ab", "abc"), -'c');
    EXPECT_EQ(CStringU::CompareNoCase("\xC3\x89", u"\u00E9"), 0);
    EXPECT_EQ(CStringU::CompareNoCase("ABx", "aby", 2), 0);
    EXPECT_EQ(CStringU::CompareNoCase("ABx", u"aby", 3), 'x' - 'y');
}

// An empty prefix or suffix always matches, a longer one never does, and the checks are case-exact
// unless a NoCase form is used.
TEST(CStringUPrefixSuffix, Table) {
    const CStringU text(u"Ab\u00E9c");
    EXPECT_TRUE(text.StartsWith(CStringU()));
    EXPECT_TRUE(text.StartsWith("Ab"));
    EXPECT_TRUE(text.StartsWith(CStringU(u"Ab\u00E9")));
    EXPECT_FALSE(text.StartsWith(CStringU(u"Ab\u00EA"))); // shares the lead byte only
    EXPECT_FALSE(CStringU("ab").StartsWith("abc"));
    EXPECT_FALSE(text.StartsWith("x"));
    EXPECT_TRUE(text.StartsWithUtf8("Ab\xC3\xA9"));
    EXPECT_TRUE(text.StartsWithNoCase("aB\xC3\x89"));
    EXPECT_FALSE(text.StartsWithNoCase("abx"));
    EXPECT_FALSE(CStringU("ab").StartsWithNoCase("ABC"));
    EXPECT_TRUE(CStringU("abc").EndsWith("abc"));
    EXPECT_FALSE(CStringU("abc").EndsWith("xabc"));
    EXPECT_TRUE(CStringU("abc").EndsWith(""));
    EXPECT_TRUE(text.EndsWith(CStringU(u"\u00E9c")));
    EXPECT_FALSE(text.EndsWith(CStringU(u"\u00C9c")));
    EXPECT_TRUE(text.EndsWithNoCase(CStringU(u"\u00C9C")));
    EXPECT_TRUE(CStringU("file.SP").EndsWithNoCase(CStringU(".sp")));
    EXPECT_FALSE(CStringU("").EndsWith("a"));
}

// Where exactValue is set the result is a count: extra leading zeros make the longer spelling
// greater by their number ("a007" against "a7" gives 2, "file01" against "file1" gives 1). Case
// and digit script are ignored, so "A2" equals "a2" and '9' equals U+0669.
TEST(CStringUNatural, Table) {
    struct TCase {
        const char16_t* a;
        const char16_t* b;
        int result; // exact where the rule gives a count, else the sign
        bool exactValue;
    } cases[] = {
        {u"img9", u"img10", -1, false},    {u"img010", u"img10", 1, true},
        {u"ver1.10", u"ver1.9", 1, false}, {u"a", u"a0", -1, false},
        {u"a2", u"a10", -1, false},        {u"A2", u"a2", 0, true},
        {u"x1y2", u"x1y10", -1, false},    {u"file01", u"file1", 1, true},
        {u"a007", u"a7", 2, true},         {u"9", u"\u0669", 0, true},
        {u"abc", u"ABD", -1, false},       {u"a00", u"a0", 1, true},
        {u"a10b", u"a10c", -1, false},     {u"", u"", 0, true},
        {u"x\uFF11\uFF12", u"x9", 1, false}, // full-width 12 is a two-digit number
    };
    for (const TCase& c : cases) {
        const int r = CStringU::NaturalCompare(CStringU(c.a), CStringU(c.b));
        if (c.exactValue) EXPECT_EQ(r, c.result) << CStringU(c.a).GetText() << " ~ " << CStringU(c.b).GetText();
        else EXPECT_EQ(Sign(r), c.result) << CStringU(c.a).GetText() << " ~ " << CStringU(c.b).GetText();
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(Sign(CStringU::NaturalCompare(CStringU(c.b), CStringU(c.a))), -Sign(c.result));
    }
}

// With the flag set, longer digit runs come first ("a9" after "a10") and the leading-zero count is
// reversed (-2). NaturalCompareExact also breaks the case tie that NaturalCompare leaves at 0,
// putting 'A' first.
TEST(CStringUNatural, ExactAndLongerNumbersFirst) {
    EXPECT_EQ(CStringU::NaturalCompareExact(CStringU("a9"), CStringU("a10"), true), 1);
    EXPECT_EQ(CStringU::NaturalCompareExact(CStringU("a3"), CStringU("a5"), true), -1);
    EXPECT_EQ(CStringU::NaturalCompareExact(CStringU("a9"), CStringU("a10"), false), -1);
    EXPECT_EQ(CStringU::NaturalCompareExact(CStringU("a007"), CStringU("a7"), true), -2);
    EXPECT_EQ(Sign(CStringU::NaturalCompareExact(CStringU("A"), CStringU("a"))), -1);
    EXPECT_EQ(CStringU::NaturalCompare(CStringU("A"), CStringU("a")), 0);
}

// A name with no number comes first, then names order by value; "Run2" sorts ahead of "run02" only
// through the leading-zero rule, since case is ignored.
TEST(CStringUNatural, SortsFileNames) {
    std::vector<CStringU> names = {CStringU("run10.sp"), CStringU("Run2.sp"), CStringU("run1.sp"),
                                   CStringU("run02.sp"), CStringU("run.sp")};
    std::sort(names.begin(), names.end(), TStringLessNatural());
    std::vector<std::string> got;
    for (const auto& n : names) got.push_back(n.GetText());
    EXPECT_EQ(got, (std::vector<std::string>{"run.sp", "run1.sp", "Run2.sp", "run02.sp", "run10.sp"}));
}

// Keys fold case for lookup, so "ENGLISH" reuses the existing slot and the size stays three; the
// first key is DEUTSCH because d sorts before e and é.
TEST(CStringIU, MapKeyIgnoresCase) {
    std::map<CStringIU, int> languages;
    languages[CStringIU("English")] = 1;
    languages[CStringIU("DEUTSCH")] = 2;
    languages[CStringIU(u"\u00C9sperant")] = 3;
    EXPECT_EQ(languages.count(CStringIU("english")), 1u);
    EXPECT_EQ(languages[CStringIU("Deutsch")], 2);
    EXPECT_EQ(languages[CStringIU(u"\u00E9SPERANT")], 3);
    languages[CStringIU("ENGLISH")] = 4;
    EXPECT_EQ(languages.size(), 3u);
    EXPECT_EQ(languages.begin()->first.GetText(), std::string("DEUTSCH"));

    std::map<CStringU, int, TStringLessNoCase> byName;
    byName[CStringU("Netlist")] = 1;
    EXPECT_EQ(byName.count(CStringU("NETLIST")), 1u);
}

} // namespace
