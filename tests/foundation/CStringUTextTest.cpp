// Blanks, trimming, quoting, case, replacing, inserting and deleting, parts of the text,
// tokens and the small helpers of CStringU. Results are checked as stored bytes, so that the
// kind of each result (plain, UTF-8, marker) is checked with its text.
#include "foundation/CStringU.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using testsupport::FromHex;
using testsupport::StoredHex;

namespace {

// Builds a string from the exact stored bytes written as hex, so a case can set the stored kind
// directly, for instance marked ASCII "80 61 62".
CStringU Raw(const std::string& hex) {
    const std::string bytes = FromHex(hex);
    CStringU s;
    s.SetRaw(bytes.data(), bytes.size());
    return s;
}

CStringU U(const char16_t* text) {
    return CStringU(text);
}

// ---------------------------------------------------------------- blanks and trimming

TEST(CStringUBlank, PlainCountsOnlySpacesAndTabsUtf8TheWholeClass) {
    // A plain string is blank only with spaces and tabs, while UTF-8 text uses the wider class,
    // which holds line feed and U+3000 but not U+00A0; marked ASCII counts as UTF-8, so "80 0A" is
    // blank.
    struct TCase {
        CStringU text;
        bool blank;
    } cases[] = {
        {CStringU(""), true},
        {CStringU(" \t "), true},
        {CStringU("\n"), false}, // plain: a line feed is no blank here
        {CStringU(" a"), false},
        {U(u"\u3000\n"), true},      // UTF-8: the whole class
        {U(u"\u3000\u00A0"), false}, // no-break space is not in the class
        {U(u"\u2003\uFEFF\u205F"), true},
        {Raw("80 0A"), true}, // marked ASCII is a UTF-8 string
        {Raw("80"), true},    // marker only: empty text
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.text.IsBlank(), c.blank) << StoredHex(c.text);
    // The single-character tests: U+201F is in the quote class and U+00BB is not, which the quote
    // table relies on.
    EXPECT_TRUE(CStringU::IsBlankChar(0x3000));
    EXPECT_FALSE(CStringU::IsBlankChar(u'x'));
    EXPECT_TRUE(CStringU::IsQuoteChar(0x201F));
    EXPECT_FALSE(CStringU::IsQuoteChar(0x00BB));
}

// Each lambda wraps one member so the three trims share a table. Plain text loses \v, \f, \r and
// \n as well as spaces and tabs. The kind of a result follows what is left: only ASCII gives plain
// bytes, text starting with non-ASCII gives bare UTF-8, and ASCII followed by non-ASCII keeps the
// 80 marker.
TEST(CStringUTrim, BlanksTable) {
    using TOp = std::function<CStringU(const CStringU&)>;
    const TOp left = [](const CStringU& s) { return s.TrimLeft(); };
    const TOp right = [](const CStringU& s) { return s.TrimRight(); };
    const TOp both = [](const CStringU& s) { return s.Trimmed(); };
    struct TCase {
        const char* name;
        TOp op;
        CStringU in;
        std::string expected;
    } cases[] = {
        {"right all blanks", right, CStringU(" \t "), ""},
        {"right utf8 all blanks", right, U(u"\u3000 \u2003"), ""},
        {"left plain", left, CStringU("  a b  "), "61 20 62 20 20"},
        {"right plain", right, CStringU("  a b  "), "20 20 61 20 62"},
        {"both plain framework", both, CStringU("\v\t a \f\r\n"), "61"},
        {"both utf8 to utf8", both, U(u"\u3000\u00E9\u2003"), "C3 A9"},
        {"both marked to utf8", both, U(u" \u00E9 "), "C3 A9"},
        {"left utf8 to plain", left, U(u"\u3000abc"), "61 62 63"},
        {"right utf8 to plain", right, U(u"a\u3000"), "61"},
        {"left keeps marker", left, U(u" a\u00E9"), "80 61 C3 A9"},
        {"right keeps marker", right, U(u"a\u00E9\u3000"), "80 61 C3 A9"},
        {"nothing to trim unchanged", left, Raw("80 61 62"), "80 61 62"},
        {"nothing to trim both", both, Raw("80 61 62"), "80 61 62"},
        {"empty", both, CStringU(""), ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StoredHex(c.op(c.in)), c.expected) << c.name;
}

// Trims any run of the given characters, in any order, from one end, matching case exactly; an
// empty set trims nothing. Each row also runs the in-place form on a copy, which must return that
// copy and hold the same bytes.
TEST(CStringUTrim, GivenCharactersTable) {
    struct TCase {
        bool fromLeft;
        CStringU in;
        CStringU characters;
        std::string expected;
    } cases[] = {
        {false, CStringU("xxx"), CStringU("x"), ""},
        {false, CStringU("axx"), CStringU("x"), "61"},
        {false, CStringU("axx"), CStringU("X"), "61 78 78"}, // exact: no case folding
        {true, CStringU("xyxa"), CStringU("yx"), "61"},
        {true, CStringU("xxx"), CStringU("x"), ""},
        {true, U(u"\u00E9a\u00E9"), U(u"\u00E9"), "80 61 C3 A9"},
        {false, U(u"\u00E9a\u00E9"), U(u"\u00E9"), "C3 A9 61"},
        {false, U(u"a\u00E9\u00E9"), U(u"\u00E9"), "61"},
        {true, CStringU("abc"), CStringU(""), "61 62 63"},
    };
    for (const TCase& c : cases) {
        const CStringU out =
            c.fromLeft ? c.in.TrimLeft(c.characters) : c.in.TrimRight(c.characters);
        EXPECT_EQ(StoredHex(out), c.expected)
            << StoredHex(c.in) << (c.fromLeft ? " left" : " right");
        CStringU inPlace(c.in);
        CStringU& same = c.fromLeft ? inPlace.TrimLeftInPlace(c.characters)
                                    : inPlace.TrimRightInPlace(c.characters);
        EXPECT_EQ(&same, &inPlace);
        EXPECT_EQ(StoredHex(inPlace), c.expected);
    }
}

// In-place trims rewrite the stored kind: " é " becomes "é " with no marker after the left trim,
// and Trim on a plain string also drops tab and line feed.
TEST(CStringUTrim, InPlaceFormsChangeTheString) {
    CStringU s(u" \u00E9 ");
    s.TrimLeftInPlace();
    EXPECT_EQ(StoredHex(s), "C3 A9 20");
    s.TrimRightInPlace();
    EXPECT_EQ(StoredHex(s), "C3 A9");
    CStringU t(u"\u3000ab\u3000");
    EXPECT_EQ(StoredHex(t.Trim()), "61 62");
    CStringU p("\t x \n");
    EXPECT_EQ(StoredHex(p.Trim()), "78");
}

// ---------------------------------------------------------------- quotes

TEST(CStringUQuote, QuotedAndUnquotedTable) {
    // Quoting wraps the text in ASCII double quotes unless its first and last characters are both
    // in the quote class, which need not match each other (« with «, “ with ‟). A lone quote
    // character is only one end, so it gets wrapped and is never unquoted. An ASCII quote before
    // non-ASCII text brings the marker: "é" quoted is 80 22 C3 A9 22.
    struct TCase {
        CStringU in;
        std::string quoted;
        std::string unquoted;
    } cases[] = {
        {CStringU(""), "22 22", ""},
        {CStringU("\""), "22 22 22", "22"}, // one character is never unquoted
        {CStringU("\"\""), "22 22", ""},
        {CStringU("abc"), "22 61 62 63 22", "61 62 63"},
        {CStringU("\"abc\""), "22 61 62 63 22", "61 62 63"},
        {U(u"\u00ABa\u00AB"), "C2 AB 61 C2 AB", "61"},                      // any two of the class
        {U(u"\u00ABa\u00BB"), "80 22 C2 AB 61 C2 BB 22", "C2 AB 61 C2 BB"}, // U+00BB is no quote
        {U(u"\u201Ca\u201F"), "E2 80 9C 61 E2 80 9F", "61"},
        {U(u"\"\u00E9\""), "80 22 C3 A9 22", "C3 A9"},
        {U(u"\u00E9"), "80 22 C3 A9 22", "C3 A9"},
        {CStringU("\"a"), "22 22 61 22", "22 61"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(StoredHex(c.in.Quoted()), c.quoted) << StoredHex(c.in);
        EXPECT_EQ(StoredHex(c.in.Unquoted()), c.unquoted) << StoredHex(c.in);
        // Quote and Unquote change the string itself and must give the same bytes as the copying
        // forms.
        CStringU q(c.in), u(c.in);
        q.Quote();
        u.Unquote();
        EXPECT_EQ(StoredHex(q), c.quoted);
        EXPECT_EQ(StoredHex(u), c.unquoted);
    }
}

// ---------------------------------------------------------------- case

TEST(CStringUCase, ToLowerAndToUpperTable) {
    // Marked "AB" lowers to plain "ab" but keeps its bytes, marker included, when upper-cased, and
    // a four-byte sequence passes through untouched. U+0130 lowers to ASCII i and so to a plain
    // one-byte result.
    struct TCase {
        CStringU in;
        std::string lower;
        std::string upper;
    } cases[] = {
        {CStringU("ABC"), "61 62 63", "41 42 43"},
        {CStringU("aB1-"), "61 62 31 2D", "41 42 31 2D"},
        {Raw("80 41 C3 89"), "80 61 C3 A9", "80 41 C3 89"}, // A, É
        {Raw("80 41 42"), "61 62", "80 41 42"},             // rebuilt plain; unchanged stays
        {Raw("C3 A9 41"), "C3 A9 61", "C3 89 41"},          // no marker before é
        {U(u"\u0130"), "69", "C4 B0"},                      // İ lowers to ASCII i
        {Raw("80 41 F0 9F 98 80"), "80 61 F0 9F 98 80", "80 41 F0 9F 98 80"}, // 4-byte kept
        {CStringU(""), "", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(StoredHex(c.in.ToLower()), c.lower) << StoredHex(c.in);
        EXPECT_EQ(StoredHex(c.in.ToUpper()), c.upper) << StoredHex(c.in);
    }
}

// Lower-casing text that is already lower returns a string sharing the same character buffer,
// checked by comparing the GetString pointers.
TEST(CStringUCase, UnchangedTextSharesTheBuffer) {
    const CStringU s(u"\u00E9t\u00E9");
    const CStringU lower = s.ToLower();
    EXPECT_EQ(lower.GetString(), s.GetString()); // the copy, never rebuilt
}

// ---------------------------------------------------------------- replacing

TEST(CStringUReplace, OneCharacterTable) {
    // Replace returns how many characters it changed. A zero old or new character, or an old
    // character equal to the new one, changes nothing and returns 0. Putting é into plain "abc"
    // makes it marked UTF-8; taking the only é out of "café" leaves it plain.
    struct TCase {
        CStringU in;
        char16_t oldChar;
        char16_t newChar;
        int count;
        std::string expected;
    } cases[] = {
        {CStringU("abc"), 0, u'x', 0, "61 62 63"},
        {CStringU("abc"), u'a', 0, 0, "61 62 63"},
        {U(u"caf\u00E9"), 0xE9, u'e', 1, "63 61 66 65"}, // stored plain afterwards
        {CStringU("banana"), u'a', u'o', 3, "62 6F 6E 6F 6E 6F"},
        {CStringU("abc"), 0xE9, u'x', 0, "61 62 63"},
        {CStringU("abc"), u'b', 0xE9, 1, "80 61 C3 A9 63"},
        {CStringU("aba"), u'a', 0xE9, 2, "C3 A9 62 C3 A9"},
        {U(u"\u00E9"), u'z', u'y', 0, "C3 A9"},
        {U(u"\u00E9a\u00E9"), 0xE9, 0xE9, 0, "C3 A9 61 C3 A9"},
        {Raw("80 61 F0 9F 98 80 C3 A9"), u'a', u'b', 1, "80 62 F0 9F 98 80 C3 A9"},
        {CStringU("aAa"), u'A', u'b', 1, "61 62 61"}, // exact
    };
    for (const TCase& c : cases) {
        CStringU s(c.in);
        EXPECT_EQ(s.Replace(c.oldChar, c.newChar), c.count) << StoredHex(c.in);
        EXPECT_EQ(StoredHex(s), c.expected) << StoredHex(c.in);
    }
}

TEST(CStringUReplace, OneCharacterNoCaseTable) {
    // The old character matches in either case, whatever case it is given in, and the new one is
    // written as given: both É and é become E, and x and X both become é, leaving "ééé" with no
    // marker.
    struct TCase {
        CStringU in;
        char16_t oldChar;
        char16_t newChar;
        int count;
        std::string expected;
    } cases[] = {
        {CStringU("aXbxc"), u'x', u'y', 2, "61 79 62 79 63"},
        {CStringU("aXbxc"), u'X', u'y', 2, "61 79 62 79 63"},
        {CStringU("abc"), 0xC9, u'y', 0, "61 62 63"},
        {CStringU("abc"), 0, u'y', 0, "61 62 63"},
        {U(u"\u00E9\u00C9e"), 0xC9, u'e', 2, "65 65 65"},
        {U(u"\u00C9\u00E9"), 0xE9, u'E', 2, "45 45"},
        {U(u"x\u00E9X"), u'x', 0xE9, 2, "C3 A9 C3 A9 C3 A9"},
        {U(u"\u00E9"), u'q', u'r', 0, "C3 A9"},
    };
    for (const TCase& c : cases) {
        CStringU s(c.in);
        EXPECT_EQ(s.ReplaceNoCase(c.oldChar, c.newChar), c.count) << StoredHex(c.in);
        EXPECT_EQ(StoredHex(s), c.expected) << StoredHex(c.in);
    }
}

TEST(CStringUReplace, TextTable) {
    // Replaces whole occurrences left to right without overlap, so "aaa" with "aa" becomes "ba".
    // An empty old text replaces nothing. The old text is compared by its characters, not its
    // kind: marked "80 62" still finds b in plain "abc". A case-free replace with empty new text
    // deletes every match.
    struct TCase {
        bool noCase;
        CStringU in;
        CStringU oldText;
        CStringU newText;
        int count;
        std::string expected;
    } cases[] = {
        {false, CStringU("abcab"), CStringU("ab"), CStringU("X"), 2, "58 63 58"},
        {false, CStringU("aaa"), CStringU("aa"), CStringU("b"), 1, "62 61"}, // no overlap
        {false, CStringU("abc"), CStringU(""), CStringU("x"), 0, "61 62 63"},
        {false, CStringU("abc"), CStringU("zz"), CStringU("x"), 0, "61 62 63"},
        {false, U(u"\u00E9a\u00E9"), U(u"\u00E9"), CStringU("e"), 2, "65 61 65"},
        {false, CStringU("abc"), U(u"\u00E9"), CStringU("x"), 0, "61 62 63"},
        {false, CStringU("abc"), Raw("80 62"), CStringU("x"), 1, "61 78 63"}, // marked ASCII
        {false, CStringU("abc"), CStringU("b"), U(u"\u00E9"), 1, "80 61 C3 A9 63"},
        {false, U(u"a\u00C9"), U(u"\u00E9"), CStringU("x"), 0, "80 61 C3 89"},
        {true, CStringU("aXbxc"), CStringU("x"), CStringU("yy"), 2, "61 79 79 62 79 79 63"},
        {true, CStringU("XX"), CStringU("x"), CStringU(""), 2, ""},
        {true, U(u"caf\u00E9\u00C9"), U(u"\u00C9"), CStringU("e"), 2, "63 61 66 65 65"},
        {true, U(u"AbC\u00E9"), CStringU("bc"), U(u"\u00DF"), 1, "80 41 C3 9F C3 A9"},
        {true, Raw("80 61"), CStringU("z"), CStringU("y"), 0, "80 61"}, // untouched
        {true, CStringU("abc"), CStringU(""), CStringU("y"), 0, "61 62 63"},
    };
    for (const TCase& c : cases) {
        CStringU s(c.in);
        const int count =
            c.noCase ? s.ReplaceNoCase(c.oldText, c.newText) : s.Replace(c.oldText, c.newText);
        EXPECT_EQ(count, c.count) << StoredHex(c.in) << " / " << StoredHex(c.oldText);
        EXPECT_EQ(StoredHex(s), c.expected) << StoredHex(c.in) << " / " << StoredHex(c.oldText);
    }
}

TEST(CStringUReplace, WithBackslashesKeepsTheKind) {
    // WithBackslashes returns a copy with each / turned into \, keeping the marker when the text
    // has one, and leaves the original untouched.
    EXPECT_EQ(StoredHex(CStringU("a/b/c").WithBackslashes()), "61 5C 62 5C 63");
    EXPECT_EQ(StoredHex(U(u"a/\u00E9").WithBackslashes()), "80 61 5C C3 A9");
    const CStringU original("x/y");
    (void)original.WithBackslashes();
    EXPECT_EQ(StoredHex(original), "78 2F 79");
}

// ---------------------------------------------------------------- inserting and deleting

TEST(CStringUInsertDelete, InsertTable) {
    // Insert returns the character count afterwards, not bytes: "ab" with é after a is 3
    // characters in 5 stored bytes. The marker appears when the result starts with ASCII and holds
    // non-ASCII, and is absent when it starts with é.
    CStringU s("ab");
    EXPECT_EQ(s.Insert(s.begin() + 1, char16_t(0xE9)), 3u);
    EXPECT_EQ(StoredHex(s), "80 61 C3 A9 62");

    CStringU t(u"\u00E9");
    EXPECT_EQ(t.Insert(t.end(), u'x'), 2u);
    EXPECT_EQ(StoredHex(t), "C3 A9 78");

    CStringU u("ab");
    EXPECT_EQ(u.Insert(u.begin(), U(u"\u00E9")), 3u);
    EXPECT_EQ(StoredHex(u), "C3 A9 61 62");

    CStringU v(u"\u00E9b");
    EXPECT_EQ(v.Insert(v.begin(), CStringU("a")), 3u);
    EXPECT_EQ(StoredHex(v), "80 61 C3 A9 62");

    CStringU w(Raw("80 61 62"));
    EXPECT_EQ(w.Insert(w.begin(), char16_t(0)), 2u); // a zero character inserts nothing
    // An empty string also inserts nothing; both calls still return the length 2.
    EXPECT_EQ(w.Insert(w.begin(), CStringU("")), 2u);
    EXPECT_EQ(StoredHex(w), "80 61 62");
}

TEST(CStringUInsertDelete, DeleteTable) {
    // Delete also returns the characters left. A count past the end stops there ("abc" from 1 with
    // 5 leaves "a"); a zero count or a range whose last is before its first deletes nothing.
    // Removing the only non-ASCII character gives plain bytes, and removing the leading a of
    // "aébü" drops the marker.
    CStringU s("abc");
    EXPECT_EQ(s.Delete(s.begin() + 1, std::size_t{5}), 1u);
    EXPECT_EQ(StoredHex(s), "61");

    CStringU t(u"\u00E9ab");
    EXPECT_EQ(t.Delete(t.begin(), std::size_t{1}), 2u);
    EXPECT_EQ(StoredHex(t), "61 62"); // rebuilt plain

    CStringU u(u"a\u00E9b");
    EXPECT_EQ(u.Delete(u.begin() + 1, u.begin() + 2), 2u);
    EXPECT_EQ(StoredHex(u), "61 62");

    CStringU v(u"a\u00E9b\u00FC");
    EXPECT_EQ(v.Delete(v.begin(), std::size_t{1}), 3u);
    EXPECT_EQ(StoredHex(v), "C3 A9 62 C3 BC");

    CStringU w(Raw("80 61 62"));
    EXPECT_EQ(w.Delete(w.begin(), std::size_t{0}), 2u);
    EXPECT_EQ(w.Delete(w.begin() + 2, w.begin()), 2u); // last before first
    EXPECT_EQ(StoredHex(w), "80 61 62");
}

// ---------------------------------------------------------------- parts of the text

TEST(CStringUParts, PositionalTable) {
    // Positions count characters and each result takes the kind its own text needs: "a" cut from
    // marked "aéc" is plain, "éc" is bare UTF-8. Counts past the end are clipped, a reversed range
    // is empty, and LeftBytes(1) on the marked string gives "a", so the marker byte is not
    // counted. Span rows match case exactly.
    const CStringU marked(u"a\u00E9c"); // 80 61 C3 A9 63
    const CStringU utf8(u"\u00E9ab");   // C3 A9 61 62
    const CStringU plain("abcd");
    struct TCase {
        const char* name;
        CStringU result;
        std::string expected;
    } cases[] = {
        {"left marked", marked.Left(marked.begin() + 1), "61"},
        {"left utf8", utf8.Left(utf8.begin() + 1), "C3 A9"},
        {"left end", marked.Left(marked.end()), "80 61 C3 A9 63"},
        {"left begin", marked.Left(marked.begin()), ""},
        {"mid marked", marked.Mid(marked.begin() + 1), "C3 A9 63"},
        {"mid utf8 to plain", utf8.Mid(utf8.begin() + 1), "61 62"},
        {"mid count", plain.Mid(plain.begin() + 1, 2), "62 63"},
        {"mid count past end", plain.Mid(plain.begin() + 2, 99), "63 64"},
        {"mid count zero", plain.Mid(plain.begin(), 0), ""},
        {"mid range", marked.Mid(marked.begin() + 1, marked.begin() + 2), "C3 A9"},
        {"mid reversed range", marked.Mid(marked.begin() + 2, marked.begin()), ""},
        {"mid plain stays plain", plain.Mid(plain.begin() + 3), "64"},
        {"left bytes", utf8.LeftBytes(2), "C3 A9"},
        {"left bytes ascii part", marked.LeftBytes(1), "61"},
        {"left bytes past end", plain.LeftBytes(99), "61 62 63 64"},
        {"first two utf8", utf8.FirstTwoChars(), "C3 A9 61"},
        {"first two plain", plain.FirstTwoChars(), "61 62"},
        {"first two short", CStringU("a").FirstTwoChars(), "61"},
        {"span including", CStringU("abacd").SpanIncluding(CStringU("ba")), "61 62 61"},
        {"span including none", CStringU("xab").SpanIncluding(CStringU("ab")), ""},
        {"span including utf8", U(u"\u00E9\u00E9x").SpanIncluding(U(u"\u00E9")), "C3 A9 C3 A9"},
        {"span excluding", CStringU("ab;c,d").SpanExcluding(CStringU(",;")), "61 62"},
        {"span excluding all", U(u"a\u00E9").SpanExcluding(CStringU(",")), "80 61 C3 A9"},
        {"span excluding exact", CStringU("abC").SpanExcluding(CStringU("c")), "61 62 43"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StoredHex(c.result), c.expected) << c.name;
}

TEST(CStringUParts, ByteCountsAndLastCharacter) {
    // FirstTwoCharsByteCount adds the UTF-8 sizes of the first two characters: é (2) + a (1) = 3,
    // a (1) + € (3) = 4.
    EXPECT_EQ(CStringU(u"\u00E9ab").FirstTwoCharsByteCount(), 3u);
    EXPECT_EQ(CStringU(u"a\u20AC").FirstTwoCharsByteCount(), 4u);
    EXPECT_EQ(CStringU("abc").FirstTwoCharsByteCount(), 2u);
    // Never more than the text holds.
    EXPECT_EQ(CStringU("a").FirstTwoCharsByteCount(), 1u);
    EXPECT_EQ(CStringU("").FirstTwoCharsByteCount(), 0u);
    // SkipTwoChars does the same on raw bytes: € (3) + é (2) = 5, and null gives 0.
    EXPECT_EQ(CStringU::SkipTwoChars("\xE2\x82\xAC\xC3\xA9x"), 5u);
    EXPECT_EQ(CStringU::SkipTwoChars("x"), 1u);
    EXPECT_EQ(CStringU::SkipTwoChars(nullptr), 0u);
    EXPECT_EQ(CStringU::SkipTwoChars("\xC3"), 1u); // cut short: stops at the terminator

    // GetLastChar returns the code of the final character, and 0 when there is none, including for
    // a marker-only string.
    EXPECT_EQ(CStringU(u"a\u00E9").GetLastChar(), 0xE9);
    EXPECT_EQ(CStringU("xyz").GetLastChar(), u'z');
    EXPECT_EQ(CStringU("").GetLastChar(), 0);
    EXPECT_EQ(Raw("80").GetLastChar(), 0);
}

// ---------------------------------------------------------------- tokens

std::vector<std::string> AllTokens(const CStringU& s, const TCharSet& set,
                                   CStringU::const_iterator* endAt = nullptr) {
    // Collects NextToken results from the start until an empty token, which is kept as the last
    // entry; the guard stops after 20 calls so a NextToken that never returns empty fails the
    // comparison instead of looping, and endAt receives where the position stopped.
    std::vector<std::string> tokens;
    CStringU::const_iterator p = s.begin();
    for (int guard = 0; guard < 20; ++guard) {
        const CStringU token = s.NextToken(set, &p);
        tokens.push_back(StoredHex(token));
        if (token.IsEmpty()) break;
    }
    if (endAt) *endAt = p;
    return tokens;
}

// Runs of delimiters and delimiters at either end give no empty tokens, and an empty set yields
// the whole text as one token. TCharSet with false matches without case but does not fold the set:
// "x" splits aXbxc at X and x, while "X" matches neither.
TEST(CStringUTokens, NextTokenTable) {
    struct TCase {
        CStringU text;
        TCharSet set;
        std::vector<std::string> tokens; // ends with the empty token
    } cases[] = {
        {CStringU(",a,,b,"), TCharSet(CStringU(",")), {"61", "62", ""}},
        {CStringU("a b"), TCharSet(CStringU(" ")), {"61", "62", ""}},
        {CStringU(""), TCharSet(CStringU(",")), {""}},
        {CStringU(",,,"), TCharSet(CStringU(",")), {""}},
        {CStringU("abc"), TCharSet(CStringU("")), {"61 62 63", ""}},
        {CStringU("aXbxc"), TCharSet(CStringU("x"), false), {"61", "62", "63", ""}},
        {CStringU("aXbxc"), TCharSet(CStringU("x")), {"61 58 62", "63", ""}},
        {CStringU("aXbxc"),
         TCharSet(CStringU("X"), false),
         {"61 58 62 78 63", ""}}, // set not folded
        {U(u"\u00E9,\u00FC;x"), TCharSet(CStringU(",;")), {"C3 A9", "C3 BC", "78", ""}},
        {U(u"a\u00B7b"), TCharSet(U(u"\u00B7")), {"61", "62", ""}},
        {U(u"\u00C9a\u00E9b"), TCharSet(U(u"\u00E9"), false), {"61", "62", ""}},
    };
    for (const TCase& c : cases) {
        CStringU::const_iterator endAt;
        EXPECT_EQ(AllTokens(c.text, c.set, &endAt), c.tokens) << StoredHex(c.text);
        // Once the tokens run out the position must sit on end.
        EXPECT_EQ(endAt, c.text.end()) << StoredHex(c.text);
    }
}

TEST(CStringUTokens, WithoutPositionAndByTokenize) {
    // Without a position NextToken starts again at the beginning and skips the leading blanks, so
    // both calls give "first".
    const CStringU s("  first second");
    EXPECT_EQ(StoredHex(s.NextToken(TCharSet(CStringU(" ")), nullptr)),
              StoredHex(CStringU("first")));
    EXPECT_EQ(StoredHex(s.NextToken(TCharSet(CStringU(" ")), nullptr)),
              StoredHex(CStringU("first")));

    const CStringU list(u"a;\u00E9;;c");
    CStringU::const_iterator p = list.begin();
    EXPECT_EQ(StoredHex(list.Tokenize(CStringU(";"), &p)), "61");
    // Tokenize moves the position past the delimiter: after "a;" it is at offset 2.
    EXPECT_EQ(p.GetOffset(), 2u);
    EXPECT_EQ(StoredHex(list.Tokenize(CStringU(";"), &p)), "C3 A9");
    // The empty field between the two semicolons is skipped, so "c" comes next.
    EXPECT_EQ(StoredHex(list.Tokenize(CStringU(";"), &p)), "63");
    EXPECT_EQ(p, list.end());
    // At end further calls give an empty token and leave the position on end.
    EXPECT_EQ(StoredHex(list.Tokenize(CStringU(";"), &p)), "");
    EXPECT_EQ(p, list.end());

    // A position that never saw the string starts at its beginning and is bound to it.
    CStringU::const_iterator fresh;
    EXPECT_EQ(StoredHex(list.Tokenize(CStringU(";"), &fresh)), "61");
    EXPECT_EQ(fresh.GetString(), &list);
}

TEST(CStringUTokens, CharSetContains) {
    // An exact set matches only the cases it was built with; a set built with false matches either
    // case of a character it holds in lower case, so a and é match A and É.
    const TCharSet exact(U(u"a\u00C9"));
    EXPECT_TRUE(exact.Contains(u'a'));
    EXPECT_FALSE(exact.Contains(u'A'));
    EXPECT_TRUE(exact.Contains(0xC9));
    EXPECT_FALSE(exact.Contains(0xE9));
    const TCharSet folded(U(u"a\u00E9"), false);
    EXPECT_TRUE(folded.Contains(u'A'));
    EXPECT_TRUE(folded.Contains(0xC9));
    EXPECT_FALSE(folded.Contains(u'b'));
}

// ---------------------------------------------------------------- small functions

TEST(CStringUSmall, RectToText) {
    // Width and height are right minus left and bottom minus top printed as unsigned 32-bit
    // values, so negative differences wrap: 5 - 10 gives 4294967291, and INT_MAX - INT_MIN gives
    // 4294967295. Every row also checks that the result is plain.
    struct TCase {
        RECT rect;
        const char* text;
    } cases[] = {
        {{1, 2, 11, 22}, "(1, 2, 11, 22 w=10 h=20)"},
        {{0, 0, 0, 0}, "(0, 0, 0, 0 w=0 h=0)"},
        {{10, 10, 5, 0}, "(10, 10, 5, 0 w=4294967291 h=4294967286)"},
        {{INT_MIN, -1, INT_MAX, 0}, "(-2147483648, -1, 2147483647, 0 w=4294967295 h=1)"},
    };
    for (const TCase& c : cases) {
        const CStringU text = RectToText(c.rect);
        EXPECT_STREQ(text.GetString(), c.text);
        EXPECT_TRUE(text.IsPlain());
    }
}

TEST(CStringUSmall, PathCharactersAndDots) {
    // Only the ASCII backslash and slash count as separators.
    EXPECT_TRUE(CStringU::IsPathSeparator(u'\\'));
    EXPECT_TRUE(CStringU::IsPathSeparator(u'/'));
    EXPECT_FALSE(CStringU::IsPathSeparator(u':'));
    EXPECT_FALSE(CStringU::IsPathSeparator(0xFF0F)); // full-width solidus

    // In these rows null, empty, paths starting with a separator and any letter followed by a
    // colon are not relative, while names and dot-prefixed paths are.
    struct TCase {
        const char* path;
        bool relative;
    } cases[] = {
        {nullptr, false},   {"", false},    {"\\x", false},   {"\\\\host\\share", false},
        {"/home/u", false}, {"C:x", false}, {"C:\\x", false}, {"a:", false},
        {"a", true},        {"a\\b", true}, {"..\\a", true},  {"./a", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(gIsRelativePath(c.path), c.relative) << (c.path ? c.path : "(null)");

    // gDotPrefixed puts a dot before the text, keeping the marker before the dot when the text is
    // non-ASCII, and gives a lone dot for empty text.
    EXPECT_EQ(StoredHex(gDotString()), "2E");
    EXPECT_EQ(StoredHex(gDotPrefixed(CStringU("txt"))), "2E 74 78 74");
    EXPECT_EQ(StoredHex(gDotPrefixed(U(u"\u00E9"))), "80 2E C3 A9");
    EXPECT_EQ(StoredHex(gDotPrefixed(CStringU(""))), "2E");
}

} // namespace
