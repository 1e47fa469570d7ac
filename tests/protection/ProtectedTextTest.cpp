/*
 * Checks how netlists with protected blocks are read and written: the classification of .PROTECT
 * and .UNPROTECT lines with their optional local passwords, and the split of a text into plain
 * segments, ready armour and text still to encrypt. It also covers line-numbered grammar errors,
 * writing and counting segments, and recognising armour by its form. Segments are copied into TSeg
 * values of plain strings so whole lists compare and print in gtest. The last test chains parse,
 * EncryptText, FormatProtectedSegment and a second parse, then checks each encrypted block with
 * the separate decryptor from AesDecryptor.h.
 */
#include "protection/ProtectedText.h"
#include "protection/TAesCipher.h"
#include "tests/protection/AesDecryptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// ClassifyProtectLine raises this text alone, and ParseProtectedText puts "Line #N: " before it;
// the tests compare it character for character.
const std::string kInvalidOption = "Invalid option or local password. The correct sytnax is:\n"
                                   "   .PROT[ECT] [[PASSWORD=]xxxx].\n"
                                   "The password can contain alpha-numeric characters only.";

// Armour as this system writes it ("R1 in out 1k\n" under the default password).
const std::string kArmour = "\n11B7850CB225F7C44BB7AAA26A6B4CA258FA41D3934633BF4B47A1F8175A8A52\n";
// The same armour with CR LF line ends, which the parser keeps in the segment text.
const std::string kArmourCrLf =
    "\r\n11B7850CB225F7C44BB7AAA26A6B4CA258FA41D3934633BF4B47A1F8175A8A52\r\n";

std::string Str(const CString& s) {
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}
CString Cs(const std::string& s) {
    return CString(s.data(), static_cast<int>(s.size()));
}

// Kinds in the tables below: 0 plain, 1 encrypted armour, 2 text to encrypt at write time.
struct TSeg {
    std::uint32_t kind;
    std::string key;
    std::string text;
    bool operator==(const TSeg&) const = default;
};

void PrintTo(const TSeg& s, std::ostream* os) {
    *os << "{" << s.kind << ", \"" << s.key << "\", \"" << testing::PrintToString(s.text) << "\"}";
}

std::vector<TSeg> Segments(const std::string& text) {
    std::vector<TSeg> out;
    for (const TProtectedSegment& s : ParseProtectedText(Cs(text)))
        out.push_back({s.mnKind, Str(s.msKey), Str(s.msText)});
    return out;
}

// The message a parse raises; empty when it raises nothing.
std::string ParseError(const std::string& text) {
    try {
        ParseProtectedText(Cs(text));
    } catch (const CString& message) {
        return Str(message);
    }
    return "";
}

// Keywords are case-insensitive, short or long, and must come first on the line after blanks;
// trailing blanks and CR LF are ignored. ".UNPROTECTED" ends a block but ".PROTECTED" is ordinary.
// The key follows KEY= or PASSWORD= or stands bare, with inner blanks removed, and a tab right
// after the keyword makes the line ordinary.
TEST(ClassifyProtectLine, Lines) {
    struct TCase {
        const char* line;
        TeProtectLineKind kind;
        const char* key;
    } cases[] = {
        {".PROTECT", ProtectLineStart, ""},
        {".prot", ProtectLineStart, ""},
        {"  .Protect \t\r\n", ProtectLineStart, ""},
        {".protect key=My_key1", ProtectLineStart, "My_key1"},
        {".PROT PASSWORD = se cret", ProtectLineStart, "secret"},
        {".PROT password=abc", ProtectLineStart, "abc"},
        {".PROT bare42", ProtectLineStart, "bare42"},
        {".PROTECT   KEY   =   x_y", ProtectLineStart, "x_y"},
        {".UNPROTECT", ProtectLineEnd, ""},
        {"  .UnProt  ", ProtectLineEnd, ""},
        {".UNPROTECTED", ProtectLineEnd, ""},
        {".PROTECTED", ProtectLineOrdinary, ""},
        {".PROTX", ProtectLineOrdinary, ""},
        {".PROT\tkey=a", ProtectLineOrdinary, ""},
        {".PRO", ProtectLineOrdinary, ""},
        {".UNPRO", ProtectLineOrdinary, ""},
        {"R1 a b .PROTECT", ProtectLineOrdinary, ""},
        {"* .PROTECT", ProtectLineOrdinary, ""},
        {"", ProtectLineOrdinary, ""},
        {".", ProtectLineOrdinary, ""},
    };
    for (const TCase& c : cases) {
        const TProtectLine line = ClassifyProtectLine(c.line);
        EXPECT_EQ(line.mnKind, c.kind) << c.line;
        EXPECT_EQ(Str(line.msKey), c.key) << c.line;
    }
}

// Each is a start line whose option breaks the password rule: an empty value, a hyphen, a tab or
// non-ASCII byte inside, a second "=", a dot.
TEST(ClassifyProtectLine, InvalidOptionRaisesTheBareMessage) {
    for (const char* line : {".PROT KEY=", ".PROTECT key=a-b", ".PROT PASSWORD=", ".PROT a\tb",
                             ".PROT k\xC3\xA9y", ".PROT KEY=a=b", ".PROT x.y"}) {
        try {
            ClassifyProtectLine(line);
            ADD_FAILURE() << "no error for " << line;
        } catch (const CString& message) {
            EXPECT_EQ(Str(message), kInvalidOption) << line;
        }
    }
}

TEST(IsValidLocalPassword, Rule) {
    struct TCase {
        const char* password;
        bool valid;
    } cases[] = {
        {"", false},          {"abc", true},    {"A_1", true},    {"_", true},
        {"0123456789", true}, {"a b", false},   {"a-b", false},   {"\xC3\xA9t", false},
        {"abc\n", false},     {"tab\t", false}, {"key=x", false},
    };
    // A password must be non-empty and made only of ASCII letters, digits and underscores, so "="
    // alone makes "key=x" fail.
    for (const TCase& c : cases)
        EXPECT_EQ(IsValidLocalPassword(c.password), c.valid) << c.password;
}

// A last line without a line feed gets one ("r2" gives "r2\n"), and an empty text yields no
// segment. Keyword lines are dropped, the key moves to its own field, and carriage returns stay. A
// block is kind 1 only when its body is upper-case armour; blanks or lower-case digits leave it
// kind 2.
TEST(ParseProtectedText, Netlists) {
    const std::string hexLooking = "0123 4567 89ab cdef\n";
    struct TCase {
        const char* name;
        std::string text;
        std::vector<TSeg> segments;
    } cases[] = {
        {"empty text", "", {}},
        {"no block", "R1 a b 1k\nC1 b 0 1p", {{0, "", "R1 a b 1k\nC1 b 0 1p\n"}}},
        {"lone line feed", "\n", {{0, "", "\n"}}},
        {"one block", ".PROTECT\nabc\n.UNPROTECT\n", {{2, "", "abc\n"}}},
        {"short keywords, lower case",
         "r1\n.prot\nx\n.unprot\nr2",
         {{0, "", "r1\n"}, {2, "", "x\n"}, {0, "", "r2\n"}}},
        {"armour stays encrypted",
         "* head\n.PROTECT\n" + kArmour + ".UNPROTECT\ntail",
         {{0, "", "* head\n"}, {1, "", kArmour}, {0, "", "tail\n"}}},
        {"hexadecimal digits and blanks are still plain text",
         ".PROT\n" + hexLooking + ".UNPROT\n",
         {{2, "", hexLooking}}},
        {"lower-case armour is not ours",
         ".PROT\n" +
             std::string("\n11b7850cb225f7c44bb7aaa26a6b4ca258fa41d3934633bf4b47a1f8175a8a52\n") +
             ".UNPROT\n",
         {{2, "", "\n11b7850cb225f7c44bb7aaa26a6b4ca258fa41d3934633bf4b47a1f8175a8a52\n"}}},
        {"keys on start lines",
         ".protect key=My_key1\nx\n.unprotect\n.PROT PASSWORD = se cret\ny\n.UNPROT\n.PROT "
         "bare42\nz\n.UNPROT\n",
         {{2, "My_key1", "x\n"}, {2, "secret", "y\n"}, {2, "bare42", "z\n"}}},
        {"keyword-like lines are text",
         ".PROTECT\n.PROTECTED stuff\n.PROT\tk\n  .UnProtect  \n",
         {{2, "", ".PROTECTED stuff\n.PROT\tk\n"}}},
        {"carriage returns stay",
         "R0\r\n.PROTECT\r\nR1 a b\r\n.UNPROTECT\r\nR2\r\n",
         {{0, "", "R0\r\n"}, {2, "", "R1 a b\r\n"}, {0, "", "R2\r\n"}}},
        {"armour with carriage returns",
         ".PROTECT\n" + kArmourCrLf + ".UNPROTECT\r\n",
         {{1, "", kArmourCrLf}}},
        {"empty block counts as encrypted", ".PROTECT\n.UNPROTECT\n", {{1, "", ""}}},
        {"blocks back to back, no plain between",
         ".PROT\na\n.UNPROT\n.PROT KEY=k\nb\n.UNPROT\n",
         {{2, "", "a\n"}, {2, "k", "b\n"}}},
        {"plain text between blocks",
         ".PROT\na\n.UNPROT\nmid\n\n.PROT\nb\n.UNPROT",
         {{2, "", "a\n"}, {0, "", "mid\n\n"}, {2, "", "b\n"}}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Segments(c.text), c.segments) << c.name;
}

TEST(ParseProtectedText, GrammarErrors) {
    struct TCase {
        std::string text;
        std::string message;
    } cases[] = {
        {".PROTECT\nabc", "Line #3: Missing .UNPROT"},
        {".PROTECT\nabc\n", "Line #3: Missing .UNPROT"},
        {".PROTECT", "Line #2: Missing .UNPROT"},
        {".UNPROTECT", "Line #1: .UNPROTECT without .PROTECT"},
        {"a\nb\n.unprot\n", "Line #3: .UNPROTECT without .PROTECT"},
        {".PROT\na\n.UNPROT\n.UNPROT\n", "Line #4: .UNPROTECT without .PROTECT"},
        {".PROT\na\n.PROTECT\nb\n.UNPROT\n.UNPROT\n", "Line #3: Nested .PROTECT"},
        {"r\n\n.PROT KEY=\nx\n.UNPROT\n", "Line #3: " + kInvalidOption},
        {".PROT\nx\n.UNPROT\n.PROT key=a-b\n", "Line #4: " + kInvalidOption},
        {"\r\n\r\n.PROT\r\n", "Line #4: Missing .UNPROT"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseError(c.text), c.message) << c.text;
}

// Plain text is written as it is, and other segments are wrapped in keyword lines ended by "\n",
// without the key. A body lacking a last line feed gets one, while "x\r\n" keeps its carriage
// return.
TEST(FormatProtectedSegment, Forms) {
    struct TCase {
        TProtectedSegment segment;
        const char* written;
    } cases[] = {
        {{SegmentPlain, "", "R1 a b 1k\n"}, "R1 a b 1k\n"},
        {{SegmentPlain, "", ""}, ""},
        {{SegmentToEncrypt, "secret", "abc\n"}, ".PROTECT\nabc\n.UNPROTECT\n"},
        {{SegmentToEncrypt, "", "abc"}, ".PROTECT\nabc\n.UNPROTECT\n"},
        {{SegmentEncrypted, "", ""}, ".PROTECT\n.UNPROTECT\n"},
        {{SegmentEncrypted, "", "\nAB\n"}, ".PROTECT\n\nAB\n.UNPROTECT\n"},
        {{SegmentEncrypted, "", "x\r\n"}, ".PROTECT\nx\r\n.UNPROTECT\n"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Str(FormatProtectedSegment(c.segment)), c.written) << c.written;
}

// The text holds an armour block and an empty block (the 2 encrypted), one block with KEY=k (own
// password) and two keyless blocks to encrypt, which are the 2 needing a password.
TEST(CountProtectedSegments, ByKindAndKey) {
    const auto segments = ParseProtectedText(Cs("p\n.PROT\n" + kArmour +
                                                ".UNPROT\n.PROT\n.UNPROT\n.PROT KEY=k\na\n.UNPROT\n"
                                                "q\n.PROT\nb\n.UNPROT\n.PROT\nc\n.UNPROT\n"));
    const TSegmentCounts counts = CountProtectedSegments(segments);
    EXPECT_EQ(counts.mnEncrypted, 2);
    EXPECT_EQ(counts.mnOwnPassword, 1);
    EXPECT_EQ(counts.mnNeedingPassword, 2);
    EXPECT_EQ(CountProtectedSegments(ParseProtectedText("only\nplain\n")).mnEncrypted, 0);
}

TEST(IsArmouredText, WhatThisSystemWritesAndNothingElse) {
    std::mt19937 rng(3);
    // The fixed seed makes the lengths reproducible; steps of 1 to 7 cover lengths from 0 up to
    // 199, and each armour must also pass with CR LF line ends.
    for (std::size_t n = 0; n < 200; n += 1 + rng() % 7) {
        const std::string armour = Str(EncryptText(Cs(std::string(n, 'q')), "pw"));
        EXPECT_TRUE(IsArmouredText(armour.data(), armour.size())) << n;
        std::string crlf;
        for (char c : armour)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_TRUE(IsArmouredText(crlf.data(), crlf.size())) << n;
    }
    const std::string a =
        Str(EncryptText("a text long enough for three armour lines of digits...", "pw"));
    ASSERT_EQ(std::count(a.begin(), a.end(), '\n'), 4);
    auto damaged = [&](std::string s) { return !IsArmouredText(s.data(), s.size()); };
    std::string lower = a;
    lower[5] = 'a';
    std::string missingDigit = a;
    missingDigit.erase(5, 1);
    std::string extraDigits = a;
    extraDigits.insert(a.size() - 1, std::string(64, '0'));
    std::string shortMiddleLine = a;
    shortMiddleLine.erase(40, 32);
    EXPECT_TRUE(damaged(lower));
    EXPECT_TRUE(damaged(missingDigit));
    EXPECT_TRUE(damaged(a.substr(1)));                        // no empty first line
    EXPECT_TRUE(damaged(a.substr(0, a.size() - 1)));          // no final line feed
    EXPECT_TRUE(damaged(a + "\n"));                           // empty line at the end
    EXPECT_TRUE(damaged(extraDigits));                        // last line too long
    EXPECT_TRUE(damaged(shortMiddleLine));                    // a short line before the last
    EXPECT_TRUE(damaged("\n" + std::string(32, 'A') + "\n")); // one block only
    EXPECT_TRUE(damaged(""));
    EXPECT_TRUE(damaged("\n"));
    // 64 upper-case digits, two blocks, are accepted whatever they decrypt to, while 32, a single
    // block, are not.
    EXPECT_FALSE(damaged("\n" + std::string(64, 'F') + "\n"));
}

// A netlist goes through parse, encryption of the blocks that need it and writing; the written
// netlist parses again into blocks that are all encrypted and decrypt to the original texts.
TEST(ProtectedText, EncryptedNetlistReadsBack) {
    // The netlist mixes CR LF and LF, long and short keywords, a keyed block, a hex-looking plain
    // block, ready armour and a non-ASCII block, and ends without a line feed.
    const std::string netlist =
        "* amplifier\r\n"
        ".PROTECT KEY=Block_1\r\nM1 d g s b nch\r\n.model nch nmos level=54\r\n.UNPROTECT\r\n"
        "R1 out 0 10k\n"
        ".prot\nDEAD BEEF\n.unprot\n"
        ".PROTECT\n" +
        kArmour +
        ".UNPROTECT\n"
        ".PROT\n\xC3\xA9t\xC3\xA9 model\n.UNPROT\n"
        ".end";
    const auto segments = ParseProtectedText(Cs(netlist));
    ASSERT_EQ(segments.size(), 7u);
    const std::uint32_t kinds[] = {0, 2, 0, 2, 1, 2, 0};
    for (std::size_t i = 0; i < segments.size(); ++i)
        EXPECT_EQ(segments[i].mnKind, kinds[i]) << i;
    CString written;
    for (const TProtectedSegment& s : segments) {
        TProtectedSegment out = s;
        // The key is cleared before writing so that the written netlist carries no password, which
        // the search for "Block_1" checks.
        out.msKey.Empty();
        if (s.mnKind == SegmentToEncrypt)
            out.msText = EncryptText(s.msText, s.msKey.IsEmpty() ? "UserPw" : s.msKey);
        written += FormatProtectedSegment(out);
    }
    EXPECT_EQ(Str(written).find("Block_1"), std::string::npos);

    const auto reread = ParseProtectedText(written);
    ASSERT_EQ(reread.size(), segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const TProtectedSegment& before = segments[i];
        const TProtectedSegment& after = reread[i];
        if (before.mnKind == SegmentToEncrypt) {
            EXPECT_EQ(after.mnKind, SegmentEncrypted) << i;
            // Only one block has its own key, so every keyed block here uses "Block_1"; DeriveKey
            // takes the password as UTF-16 units.
            const std::u16string pw = before.msKey.IsEmpty() ? u"UserPw" : u"Block_1";
            const auto plain =
                testprotection::DecryptArmour(Str(after.msText), testprotection::DeriveKey(pw));
            // An empty error means the check block verified and the text ended in a zero followed
            // by zeros only.
            EXPECT_EQ(plain.error, "") << i;
            EXPECT_EQ(plain.text, Str(before.msText)) << i;
        } else {
            // Plain segments and the ready armour come back unchanged in kind and text.
            EXPECT_EQ(after.mnKind, before.mnKind) << i;
            EXPECT_EQ(Str(after.msText), Str(before.msText)) << i;
        }
    }
}

} // namespace
