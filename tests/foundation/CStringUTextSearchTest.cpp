// Searching in CStringU: positions on strings, byte offsets and character indexes on raw text,
// exactly and without case.
#include "foundation/CStringU.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Byte-offset searches return this when nothing is found, and reverse searches take it as the
// start to mean the whole text: ReverseFindChar(kText, 'b', npos) scans back from the end and
// finds b at byte 2.
constexpr std::size_t npos = CStringU::npos;

// "ÀbcàBC": À at bytes 0-1, b 2, c 3, à 4-5, B 6, C 7; characters À0 b1 c2 à3 B4 C5.
const char* const kText = "\xC3\x80"
                          "bc"
                          "\xC3\xA0"
                          "BC";

// Each case runs one static search on raw UTF-8 text and expects the byte offset of the first byte
// of the match, or npos. Folding goes both ways: FindCharNoCase for à (0xE0) stops at À on byte 0
// before it reaches à on byte 4. A reverse search includes its start byte (c from 3 gives 3, from
// 2 gives npos), and a start inside a two-byte character still finds that character: à from byte 5
// reports 4.
TEST(CStringUSearchRaw, ByteOffsetTable) {
    // Each call is wrapped in std::function so overloads taking char or char16_t needles and sets
    // can share one table; the calls run only in the loop below.
    struct TCase {
        const char* name;
        // The set rows show two treatments of case: FindOneOfFolded and ReverseFindOneOfNoCase
        // fold only the text, so a set given in capitals (À, B) finds nothing, while
        // FindOneOfNoCase folds the set as well and finds À at 0.
        std::function<std::size_t()> call;
        // FindTextPrefixNoCase(kText, "àbz", 2) compares only "àb", which matches "Àb" at 0; with
        // 3 on the two-character needle "àZ" the whole needle is compared and nothing matches.
        std::size_t expected;
    } cases[] = {
        {"FindChar ascii", [] { return CStringU::FindChar(kText, u'c'); }, 3},
        {"FindChar utf8", [] { return CStringU::FindChar(kText, 0xE0); }, 4},
        {"FindChar missing", [] { return CStringU::FindChar(kText, u'z'); }, npos},
        {"FindChar zero", [] { return CStringU::FindChar(kText, 0); }, npos},
        {"FindChar null text", [] { return CStringU::FindChar(nullptr, u'a'); }, npos},
        {"FindChar empty text", [] { return CStringU::FindChar("", u'a'); }, npos},
        {"FindCharNoCase utf8", [] { return CStringU::FindCharNoCase(kText, 0xE0); }, 0},
        {"FindCharNoCase ascii", [] { return CStringU::FindCharNoCase(kText, u'C'); }, 3},
        {"FindCharNoCase missing", [] { return CStringU::FindCharNoCase(kText, u'z'); }, npos},
        {"ReverseFindChar from end", [] { return CStringU::ReverseFindChar(kText, u'b', npos); },
         2},
        {"ReverseFindChar from inside", [] { return CStringU::ReverseFindChar(kText, u'c', 5); },
         3},
        {"ReverseFindChar from included", [] { return CStringU::ReverseFindChar(kText, u'c', 3); },
         3},
        {"ReverseFindChar before", [] { return CStringU::ReverseFindChar(kText, u'c', 2); }, npos},
        {"ReverseFindChar utf8", [] { return CStringU::ReverseFindChar(kText, 0xE0, npos); }, 4},
        {"ReverseFindChar utf8 before", [] { return CStringU::ReverseFindChar(kText, 0xE0, 3); },
         npos},
        {"ReverseFindCharNoCase", [] { return CStringU::ReverseFindCharNoCase(kText, u'b', npos); },
         6},
        {"ReverseFindCharNoCase utf8",
         [] { return CStringU::ReverseFindCharNoCase(kText, 0xC0, 3); }, 0},
        {"ReverseFindCharNoCase mid char",
         [] { return CStringU::ReverseFindCharNoCase(kText, 0xE0, 5); }, 4},
        {"FindText", [] { return CStringU::FindText(kText, "bc"); }, 2},
        {"FindText utf16", [] { return CStringU::FindText(kText, u"\u00E0B"); }, 4},
        {"FindText case differs", [] { return CStringU::FindText(kText, "bC"); }, npos},
        {"FindText empty needle", [] { return CStringU::FindText(kText, ""); }, 0},
        {"FindText null needle",
         [] { return CStringU::FindText(kText, static_cast<const char*>(nullptr)); }, npos},
        {"ReverseFindText", [] { return CStringU::ReverseFindText(kText, "BC", npos); }, 6},
        {"ReverseFindText utf16", [] { return CStringU::ReverseFindText(kText, u"bc", npos); }, 2},
        {"ReverseFindText before", [] { return CStringU::ReverseFindText(kText, "bc", 1); }, npos},
        {"ReverseFindText from included", [] { return CStringU::ReverseFindText(kText, "bc", 2); },
         2},
        {"FindTextNoCase", [] { return CStringU::FindTextNoCase(kText, "BC"); }, 2},
        {"FindTextNoCase utf16", [] { return CStringU::FindTextNoCase(kText, u"\u00C0B"); }, 0},
        {"FindTextNoCase cafe", [] { return CStringU::FindTextNoCase("caf\xC3\xA9!", "\xC3\x89"); },
         3},
        {"FindTextNoCase missing", [] { return CStringU::FindTextNoCase(kText, "cb"); }, npos},
        {"FindTextNoCase longer than text", [] { return CStringU::FindTextNoCase("ab", "abc"); },
         npos},
        {"ReverseFindTextNoCase", [] { return CStringU::ReverseFindTextNoCase(kText, "bc", npos); },
         6},
        {"ReverseFindTextNoCase from",
         [] { return CStringU::ReverseFindTextNoCase(kText, u"bc", 5); }, 2},
        {"ReverseFindTextNoCase utf8",
         [] { return CStringU::ReverseFindTextNoCase(kText, "\xC3\x80", npos); }, 4},
        {"FindTextPrefixNoCase",
         [] { return CStringU::FindTextPrefixNoCase(kText, u"\u00E0bz", 2); }, 0},
        {"FindTextPrefixNoCase all",
         [] { return CStringU::FindTextPrefixNoCase(kText, "\xC3\xA0Z", 3); }, npos},
        {"FindOneOf utf16", [] { return CStringU::FindOneOf(kText, u"cB"); }, 3},
        {"FindOneOf utf8 set", [] { return CStringU::FindOneOf(kText, "B\xC3\xA0"); }, 4},
        {"FindOneOf none", [] { return CStringU::FindOneOf(kText, u"xyz"); }, npos},
        {"FindOneOf empty set", [] { return CStringU::FindOneOf(kText, u""); }, npos},
        {"ReverseFindOneOf", [] { return CStringU::ReverseFindOneOf(kText, u"bc", npos); }, 3},
        {"ReverseFindOneOf utf8 set",
         [] { return CStringU::ReverseFindOneOf(kText, "\xC3\x80", npos); }, 0},
        {"ReverseFindOneOf before", [] { return CStringU::ReverseFindOneOf(kText, u"B", 5); },
         npos},
        {"FindOneOfFolded", [] { return CStringU::FindOneOfFolded(kText, u"\u00E0"); }, 0},
        {"FindOneOfFolded set unfolded", [] { return CStringU::FindOneOfFolded(kText, u"\u00C0"); },
         npos},
        {"FindOneOfNoCase folds the set",
         [] { return CStringU::FindOneOfNoCase(kText, u"\u00C0"); }, 0},
        {"FindOneOfNoCase utf8 set", [] { return CStringU::FindOneOfNoCase(kText, "C"); }, 3},
        {"ReverseFindOneOfNoCase",
         [] { return CStringU::ReverseFindOneOfNoCase(kText, u"b", npos); }, 6},
        {"ReverseFindOneOfNoCase set unfolded",
         [] { return CStringU::ReverseFindOneOfNoCase(kText, u"B", npos); }, npos},
        {"ReverseFindOneOfNoCase utf8 set",
         [] { return CStringU::ReverseFindOneOfNoCase(kText, "\xC3\xA0", 3); }, 0},
    };
    // The case name goes into the failure message, since every row runs in this one loop.
    for (const TCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
}

// Same text, but results are character indexes with -1 for no match: B on byte 6 is character 4,
// FindCharIndexNoCase for B stops earlier at b, character 1, and FindTextIndexNoCase for "CÀ"
// finds c and à from index 2.
TEST(CStringUSearchRaw, CharacterIndexTable) {
    struct TCase {
        const char* name;
        std::function<std::ptrdiff_t()> call;
        // FindTextPrefix compares only the first n characters of the needle: "BCxyz" with 2 is
        // "BC" at index 4, with 3 "BCx" is missing, n 10 on the two-character u"BC" still finds 4,
        // and n 0 matches at 0.
        std::ptrdiff_t expected;
    } cases[] = {
        {"FindCharIndex", [] { return CStringU::FindCharIndex(kText, u'B'); }, 4},
        {"FindCharIndex missing", [] { return CStringU::FindCharIndex(kText, u'z'); }, -1},
        {"FindCharIndexNoCase", [] { return CStringU::FindCharIndexNoCase(kText, u'B'); }, 1},
        {"FindCharIndexNoCase utf8", [] { return CStringU::FindCharIndexNoCase(kText, 0xC0); }, 0},
        {"FindTextIndex", [] { return CStringU::FindTextIndex(kText, "BC"); }, 4},
        {"FindTextIndex utf16", [] { return CStringU::FindTextIndex(kText, u"\u00E0B"); }, 3},
        {"FindTextIndex empty needle", [] { return CStringU::FindTextIndex(kText, ""); }, 0},
        {"FindTextIndex missing", [] { return CStringU::FindTextIndex(kText, "CB"); }, -1},
        {"FindTextIndex empty text", [] { return CStringU::FindTextIndex("", "a"); }, -1},
        {"FindTextIndexNoCase",
         [] {
             // The literal is split because a hex escape takes every following hex digit: "\xA0bC"
             // would read b and C into the escape, so the needle is à followed by "bC".
             return CStringU::FindTextIndexNoCase(kText, "\xC3\xA0"
                                                         "bC");
         },
         0},
        {"FindTextIndexNoCase later",
         [] { return CStringU::FindTextIndexNoCase(kText, u"C\u00C0"); }, 2},
        {"FindTextPrefix", [] { return CStringU::FindTextPrefix(kText, "BCxyz", 2); }, 4},
        {"FindTextPrefix too long", [] { return CStringU::FindTextPrefix(kText, "BCxyz", 3); }, -1},
        {"FindTextPrefix n past needle", [] { return CStringU::FindTextPrefix(kText, u"BC", 10); },
         4},
        {"FindTextPrefix zero", [] { return CStringU::FindTextPrefix(kText, "zz", 0); }, 0},
        {"FindTextPrefixIndexNoCase",
         [] { return CStringU::FindTextPrefixIndexNoCase(kText, "Bcq", 2); }, 1},
        {"FindTextPrefixIndexNoCase utf16",
         [] { return CStringU::FindTextPrefixIndexNoCase(kText, u"C\u00C0B", 2); }, 2},
        {"FindOneOfIndex", [] { return CStringU::FindOneOfIndex(kText, u"C"); }, 5},
        {"FindOneOfIndex none", [] { return CStringU::FindOneOfIndex(kText, u"x"); }, -1},
        {"FindOneOfIndexNoCase", [] { return CStringU::FindOneOfIndexNoCase(kText, u"Cz"); }, 2},
        {"FindOneOfIndexNoCase null set",
         [] { return CStringU::FindOneOfIndexNoCase(kText, nullptr); }, -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
}

// The text is 300 é (600 bytes) and then x on byte 600; the needle of 150 é and x can only match
// from character 150, which is byte 300.
TEST(CStringUSearchRaw, LongUtf16NeedleGoesThroughTheHeap) {
    // 300 é and an x; the needle's UTF-8 form (301 bytes) is too long for the stack buffer.
    std::u16string text(300, u'\u00E9');
    text += u'x';
    const CStringU s(text);
    std::u16string needle(150, u'\u00E9');
    needle += u'x';
    EXPECT_EQ(CStringU::FindText(s.GetText(), needle.c_str()), 300u);
    EXPECT_EQ(CStringU::FindTextIndex(s.GetText(), needle.c_str()), 150);
    // With the needle's first character made É, the exact search fails while both case-free
    // searches, forward and from the end, find the one match on byte 300.
    needle[0] = u'\u00C9';
    EXPECT_EQ(CStringU::FindText(s.GetText(), needle.c_str()), npos);
    EXPECT_EQ(CStringU::FindTextNoCase(s.GetText(), needle.c_str()), 300u);
    EXPECT_EQ(CStringU::ReverseFindTextNoCase(s.GetText(), needle.c_str(), npos), 300u);
}

// "xÉaé.b.": x 0, É 1-2, a 3, é 4-5, . 6, b 7, . 8; end 9.
TEST(CStringUSearchPositions, FindAndReverseFind) {
    // The stored text is 9 bytes as laid out above; every expected value is a byte offset, and a
    // miss is the end offset 9, not npos.
    const CStringU s(u"x\u00C9a\u00E9.b.");
    // Stop here if the layout differs, since every offset in the table depends on it.
    ASSERT_EQ(s.end().GetOffset(), 9u);
    // Builds a position in s at any byte offset; the "Find from past end" row uses 40 and still
    // ends at 9.
    const auto at = [&s](std::uint64_t offset) { return CStringU::const_iterator(&s, offset); };
    // All results are computed while the array is built, each from the same const s.
    struct TCase {
        const char* name;
        CStringU::const_iterator result;
        // FindNoCase for é finds É at 1, and from offset 3 it skips that to é at 4; ReverseFind
        // includes its start (dot at 6 from 6) and from 7 steps back to 6; a reverse miss returns
        // end, not begin; gFindLastDot with no dot returns end, offset 3 for é and x.
        std::uint64_t expected;
    } cases[] = {
        {"Find", s.Find(u'\u00E9'), 4},
        {"FindNoCase", s.FindNoCase(u'\u00E9'), 1},
        {"FindNoCase from", s.FindNoCase(u'\u00C9', at(3)), 4},
        {"Find from included", s.Find(u'a', at(3)), 3},
        {"Find missing", s.Find(u'z'), 9},
        {"Find zero", s.Find(char16_t(0)), 9},
        {"Find from end", s.Find(u'x', s.end()), 9},
        {"Find from past end", s.Find(u'x', at(40)), 9},
        {"ReverseFind from end", s.ReverseFind(u'.', s.end()), 8},
        {"ReverseFind from included", s.ReverseFind(u'.', at(6)), 6},
        {"ReverseFind from inside", s.ReverseFind(u'.', at(7)), 6},
        {"ReverseFind to begin", s.ReverseFind(u'x', at(8)), 0},
        {"ReverseFind missing", s.ReverseFind(u'z', s.end()), 9},
        {"ReverseFindNoCase", s.ReverseFindNoCase(u'\u00E9', at(3)), 1},
        {"ReverseFindNoCase nearest", s.ReverseFindNoCase(u'\u00C9', s.end()), 4},
        {"FindNoCase text", s.FindNoCase(CString("A\xC3\x89")), 3},
        {"FindNoCase marked CStringU", s.FindNoCase(CStringU(u"a\u00C9")), 3},
        {"FindNoCase text missing", s.FindNoCase(CString("ab")), 9},
        {"FindNoCase empty text", s.FindNoCase(CString("")), 0},
        {"gFindLastDot", gFindLastDot(s), 8},
        {"gFindLastDot none", gFindLastDot(CStringU(u"\u00E9x")), 3},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.result.GetOffset(), c.expected) << c.name;
    // A found position keeps a pointer to the string it was searched in.
    EXPECT_EQ(s.Find(u'b').GetString(), &s);
}

// On an empty string every miss is end, and an empty needle matches at begin, which is the same
// place.
TEST(CStringUSearchPositions, EmptyAndMarkerOnlyStrings) {
    const CStringU empty;
    EXPECT_EQ(empty.Find(u'a'), empty.end());
    EXPECT_EQ(empty.ReverseFind(u'a', empty.end()), empty.end());
    EXPECT_EQ(empty.FindNoCase(CString("")), empty.begin());
    EXPECT_EQ(gFindLastDot(empty), empty.end());
    // WithMarker on empty text gives a string whose GetLength is 1, yet a search in it still
    // misses and returns end.
    const CStringU marked = CStringU::WithMarker(CStringU(""));
    ASSERT_EQ(marked.GetLength(), 1);
    EXPECT_EQ(marked.FindNoCase(u'a'), marked.end());
}

} // namespace
