/*
 * Checks the printf-style formatters gFormatU, gFormatA, gFormat and gFormatW, the
 * CStringU::Format member and gAppendNewLine against exact expected bytes. Most tests build a
 * table of TCase rows whose result is the formatted string copied out with Stored, then pass the
 * table to Check. Check compares hex dumps, so leading 0x80 bytes, zero bytes and non-ASCII bytes
 * stay visible when a row fails. Tests that depend on the ANSI code page switch it to 1252 with
 * TCodePageGuard for their scope. The floating-point digits test uses snprintf as its reference
 * instead of fixed strings.
 */
#include "foundation/Format.h"
#include "platform/win/CodePage.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>

using testsupport::StoredHex;

namespace {

// Restores the process code page after a test that changes it.
struct TCodePageGuard {
    // Setting the page is expected to succeed; EXPECT_TRUE does not stop the test, so a failure is
    // reported and the test goes on under whatever page is in force.
    explicit TCodePageGuard(UINT cp) { EXPECT_TRUE(win::gSetAnsiCodePage(cp)); }
    // Sets 65001 back, not the page that was in force before the guard, so every test after a
    // guarded scope runs under 65001; the unguarded rows of FormatA.ResultInTheAnsiCodePage expect
    // UTF-8 output under that page.
    ~TCodePageGuard() { win::gSetAnsiCodePage(65001); }
};

// Copies exactly GetLength() units from GetString(), so embedded zero bytes and a leading 0x80
// byte are kept rather than cut at the first zero; it works for any of the returned string types
// that have those two members.
template <typename S>
std::string Stored(const S& s) {
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// One row of a table: the label printed on failure, the formatted bytes, and the bytes they must
// equal.
struct TCase {
    const char* name;
    std::string result; // stored bytes
    // Adjacent literals such as "\x80" "caf\xC3\xA9" are split on purpose: written as one literal,
    // the hex escape would swallow the following c, a and f, since those are hex digits too.
    std::string expected;
};

// Compares each row as a hex dump so that a mismatch in an invisible byte is readable, and adds
// the row's name and its raw result to the message; every row is checked even after one fails.
void Check(const TCase* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(testsupport::Hex(cases[i].result.data(), cases[i].result.size()),
                  testsupport::Hex(cases[i].expected.data(), cases[i].expected.size()))
            << cases[i].name << ": \"" << cases[i].result << "\"";
}

// Takes the table as a reference to an array, so the row count N comes from its type and cannot
// drift from the number of rows.
template <std::size_t N>
void Check(const TCase (&cases)[N]) {
    Check(cases, N);
}

// An unscoped enum with a short underlying type and a scoped enum with a 64-bit one test
// enumerations at two widths and both signs; -3 must print as -3, not as a large unsigned value.
enum TeColour : short { Red = 3 };
enum class TeSigned : std::int64_t { Low = -3 };

// The printed value follows the argument's own width, not the length letter: %d of 5000000000
// prints all ten digits and %I32d of 2^40 prints 1099511627776. Only h and hh narrow: 70000 under
// %hd keeps its low 16 bits, 70000 - 65536 = 4464, and 200 under %hhd becomes 200 - 256 = -56. A
// negative 32-bit int under %zu gives 4294967295, so it is widened as unsigned 32 bits, not
// sign-extended to 64.
TEST(FormatU, IntegersByTheirRealWidth) {
    // Above INT_MAX, so it only fits in 64 bits.
    const std::int64_t big = 5000000000LL;
    const TCase cases[] = {
        {"int", Stored(gFormatU("%d", 42)), "42"},
        {"int min", Stored(gFormatU("%i", INT_MIN)), "-2147483648"},
        {"negative int unsigned", Stored(gFormatU("%u", -1)), "4294967295"},
        {"I64d of int64 min", Stored(gFormatU("%I64d", INT64_MIN)), "-9223372036854775808"},
        {"I64u of uint64 max", Stored(gFormatU("%I64u", UINT64_MAX)), "18446744073709551615"},
        {"I64d of a 32-bit value", Stored(gFormatU("%I64d", -5)), "-5"},
        {"I64u of a 32-bit value", Stored(gFormatU("%I64u", 7u)), "7"},
        {"d of a 64-bit value", Stored(gFormatU("%d", big)), "5000000000"},
        {"d of a negative 64-bit value", Stored(gFormatU("%d", -big)), "-5000000000"},
        {"I32d of a 64-bit value", Stored(gFormatU("%I32d", std::int64_t(1) << 40)),
         "1099511627776"},
        {"ld of a 64-bit value", Stored(gFormatU("%ld", big)), "5000000000"},
        {"lu of a 32-bit value", Stored(gFormatU("%lu", 4000000000u)), "4000000000"},
        {"lld", Stored(gFormatU("%lld", std::int64_t(-7))), "-7"},
        {"Iu pointer-sized", Stored(gFormatU("%Iu", std::size_t(123))), "123"},
        {"zu of size max", Stored(gFormatU("%zu", SIZE_MAX)), "18446744073709551615"},
        {"zu of a negative 32-bit value", Stored(gFormatU("%zu", -1)), "4294967295"},
        {"jd", Stored(gFormatU("%jd", std::int64_t(-1))), "-1"},
        {"td", Stored(gFormatU("%td", std::ptrdiff_t(-2))), "-2"},
        {"hd narrows", Stored(gFormatU("%hd", 70000)), "4464"},
        {"hu narrows", Stored(gFormatU("%hu", -1)), "65535"},
        {"hhd narrows", Stored(gFormatU("%hhd", 200)), "-56"},
        {"hhu narrows", Stored(gFormatU("%hhu", -1)), "255"},
        {"x of negative int", Stored(gFormatU("%x", -1)), "ffffffff"},
        {"X of negative int64", Stored(gFormatU("%X", std::int64_t(-1))), "FFFFFFFFFFFFFFFF"},
        {"I64x", Stored(gFormatU("%I64x", std::uint64_t(0xABCDEF0123ULL))), "abcdef0123"},
        {"alt x", Stored(gFormatU("%#x", 255)), "0xff"},
        {"alt X", Stored(gFormatU("%#X", 255)), "0XFF"},
        {"alt x of zero", Stored(gFormatU("%#x", 0)), "0"},
        {"octal", Stored(gFormatU("%o", 8)), "10"},
        {"alt octal", Stored(gFormatU("%#o", 8)), "010"},
        {"alt octal of zero", Stored(gFormatU("%#o", 0)), "0"},
        {"bool", Stored(gFormatU("%d %d", true, false)), "1 0"},
        {"char as number", Stored(gFormatU("%d", static_cast<char>(-1))), "-1"},
        {"unsigned char", Stored(gFormatU("%d", static_cast<unsigned char>(255))), "255"},
        {"short unsigned", Stored(gFormatU("%u", static_cast<short>(-2))), "4294967294"},
        {"unsigned short", Stored(gFormatU("%d", static_cast<unsigned short>(65535))), "65535"},
        {"enum", Stored(gFormatU("%d", Red)), "3"},
        {"64-bit enum", Stored(gFormatU("%d", TeSigned::Low)), "-3"},
        {"pointer", Stored(gFormatU("%p", reinterpret_cast<const void*>(0x1234))),
         "0000000000001234"},
        {"null pointer", Stored(gFormatU("[%p]", nullptr)), "[0000000000000000]"},
    };
    Check(cases);
}

// The flag rules match the C runtime: a precision or the minus flag turns off zero padding, zeros
// go after the sign or the 0x prefix, a negative width from the arguments means left alignment, a
// negative precision means none, and precision 0 of the value 0 prints no digits.
TEST(FormatU, FlagsWidthAndPrecision) {
    const TCase cases[] = {
        {"plus", Stored(gFormatU("%+d", 5)), "+5"},
        {"space", Stored(gFormatU("% d", 5)), " 5"},
        {"plus is for signed only", Stored(gFormatU("%+u", 5)), "5"},
        {"left", Stored(gFormatU("%-5d|", 42)), "42   |"},
        {"right", Stored(gFormatU("%5d", -42)), "  -42"},
        {"zeros after the sign", Stored(gFormatU("%05d", -42)), "-0042"},
        {"zeros after the prefix", Stored(gFormatU("%#06x", 255)), "0x00ff"},
        {"precision beats zeros", Stored(gFormatU("%08.3d", 5)), "     005"},
        {"left beats zeros", Stored(gFormatU("%-05d|", 5)), "5    |"},
        {"precision 0 of 0", Stored(gFormatU("[%.0d]", 0)), "[]"},
        {"precision on a negative", Stored(gFormatU("%.4d", -7)), "-0007"},
        {"width from argument", Stored(gFormatU("%*d", 5, 42)), "   42"},
        {"negative width from argument", Stored(gFormatU("%*d|", -5, 42)), "42   |"},
        {"64-bit width from argument", Stored(gFormatU("%*d", std::int64_t(4), 1)), "   1"},
        {"precision from argument", Stored(gFormatU("%.*d", 4, 7)), "0007"},
        {"negative precision is none", Stored(gFormatU("%.*d", -1, 7)), "7"},
        {"both from arguments", Stored(gFormatU("%*.*f", 8, 2, 3.14159)), "    3.14"},
        {"text width", Stored(gFormatU("[%6s]", "ab")), "[    ab]"},
        {"text left", Stored(gFormatU("[%-6s]", "ab")), "[ab    ]"},
        {"text zero-padded as the platform does", Stored(gFormatU("%05s", "ab")), "000ab"},
        {"text precision", Stored(gFormatU("%.2s", "abcdef")), "ab"},
        {"char in width", Stored(gFormatU("[%3c]", 'x')), "[  x]"},
        {"percent", Stored(gFormatU("100%%")), "100%"},
        {"percent in a field", Stored(gFormatU("[%3%]")), "[  %]"},
    };
    Check(cases);
}

// A width or precision that reaches INT_MAX or does not fit in an int makes the whole result
// empty, including the literal text before it, so no huge buffer is requested. A text precision is
// only an upper bound on the characters taken, so a huge one just lets all of "ab" through.
TEST(FormatU, HugeWidthsGiveAnEmptyResultWithoutAllocating) {
    const TCase cases[] = {
        {"width int max", Stored(gFormatU("a%*d", INT_MAX, 1)), ""},
        {"width int min", Stored(gFormatU("a%*d", INT_MIN, 1)), ""},
        {"64-bit width", Stored(gFormatU("a%*d", std::int64_t(1) << 40, 1)), ""},
        {"literal width beyond int", Stored(gFormatU("a%99999999999d", 1)), ""},
        {"precision int max", Stored(gFormatU("a%.2147483647d", 1)), ""},
        {"float precision beyond int", Stored(gFormatU("a%.99999999999f", 1.0)), ""},
        {"text precision beyond int only limits", Stored(gFormatU("%.99999999999s", "ab")), "ab"},
    };
    Check(cases);
}

// %Lf reads the plain double that is passed here. The last row mixes CStringU text, %g and a
// size_t under %Iu in a single call.
TEST(FormatU, FloatingConversions) {
    const TCase cases[] = {
        {"f of float", Stored(gFormatU("%f", 1.5f)), "1.500000"},
        {"status line", Stored(gFormatU("%.1f%%", 12.34)), "12.3%"},
        {"e", Stored(gFormatU("%e", 12345.678)), "1.234568e+04"},
        {"E", Stored(gFormatU("%E", 0.5)), "5.000000E-01"},
        {"g small", Stored(gFormatU("%g", 0.0001)), "0.0001"},
        {"g exponent", Stored(gFormatU("%g", 1e-5)), "1e-05"},
        {"twelve digits", Stored(gFormatU("%.12g", 1.0 / 3)), "0.333333333333"},
        {"G", Stored(gFormatU("%G", 1e20)), "1E+20"},
        {"hex float", Stored(gFormatU("%.3a", 1.0)), "0x1.000p+0"},
        {"sign and zeros", Stored(gFormatU("%+08.2f", -3.14159)), "-0003.14"},
        {"left", Stored(gFormatU("%-8.2f|", 3.14159)), "3.14    |"},
        {"alt keeps the point", Stored(gFormatU("%#.0f", 3.0)), "3."},
        {"space", Stored(gFormatU("% .1f", 2.0)), " 2.0"},
        {"Lf is a double", Stored(gFormatU("%Lf", 0.25)), "0.250000"},
        {"timer line",
         Stored(gFormatU("%s: %s%g %s%Iu", CStringU("t"), CStringU("after "), 2.5, CStringU("s #"),
                         std::size_t(3))),
         "t: after 2.5 s #3"},
    };
    Check(cases);
}

// The digits of every floating conversion agree with the C runtime's in the "C" locale, for the
// values where rounding, exponents and signs are hard.
TEST(FormatU, FloatingDigitsAgreeWithTheCRuntime) {
    // The values are chosen where the digits are hard. They include signed zero, halfway cases
    // such as 0.5, 2.5 and 0.125, the subnormal 1e-320 and the largest magnitudes. Also covered
    // are values that round up to a new leading digit, such as 9.9999995 and 0.99999, and the
    // switch between fixed and exponent form near 1e15 and 1e16.
    const double values[] = {0.0,     -0.0,    0.5,   1.5,      2.5,         0.125,     -0.375,
                             1e-5,    1e-320,  1e300, -1.7e308, 123456789.0, 9.9999995, 0.99999,
                             1.0 / 3, 2.0 / 3, 100.0, 1e15,     1e16,        -42.0};
    // Covers each floating conversion letter with flags, widths and precisions; %.40f and %.41f
    // print far more digits than a double holds.
    const char* formats[] = {"%f",    "%.0f",    "%.1f",     "%.2f",     "%.17f", "%e",    "%.0e",
                             "%.3E",  "%g",      "%.0g",     "%.1g",     "%.12g", "%G",    "%+.3f",
                             "% .2e", "%010.3f", "%-12.4g|", "%+015.6e", "%#g",   "%#.0e", "%.40f",
                             "%.41f", "%20F",    "%a",       "%.3A"};
    for (const char* format : formats) {
        for (double value : values) {
            char expected[512];
            // The reference is snprintf on the same format. The 512-byte buffer holds the longest
            // case, %.41f of -1.7e308: a sign, 309 integer digits, a point and 41 decimals make
            // 352 bytes.
            std::snprintf(expected, sizeof expected, format, value);
            EXPECT_EQ(Stored(gFormatU(format, value)), expected) << format << " of " << value;
        }
    }
    // Infinity and NaN go through a smaller set of formats, including zero padding and left
    // alignment. Their spelling and padding must again match snprintf's, and 64 bytes is ample for
    // them.
    const double special[] = {std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const char* format : {"%f", "%e", "%08.2f", "%-6g|", "%G"}) {
        for (double value : special) {
            char expected[64];
            std::snprintf(expected, sizeof expected, format, value);
            EXPECT_EQ(Stored(gFormatU(format, value)), expected) << format << " of " << value;
        }
    }
}

// When the argument's kind does not match the letter, the value is printed anyway. Numbers under
// %f become doubles, and doubles under %d are truncated toward zero: 3.99 gives 3 and -2.5 gives
// -2. 1e300 under %I64d saturates at INT64_MAX. Text under a numeric letter prints as text within
// the field's width.
TEST(FormatU, MismatchedKindsPrintTheValue) {
    const TCase cases[] = {
        {"int under f", Stored(gFormatU("%f", 3)), "3.000000"},
        {"unsigned under f", Stored(gFormatU("%.0f", 4294967295u)), "4294967295"},
        {"int64 under e", Stored(gFormatU("%.2e", std::int64_t(-1) << 40)), "-1.10e+12"},
        {"double under d", Stored(gFormatU("%d", 3.99)), "3"},
        {"negative double under d", Stored(gFormatU("%d", -2.5)), "-2"},
        {"huge double under I64d", Stored(gFormatU("%I64d", 1e300)), "9223372036854775807"},
        {"int under s", Stored(gFormatU("[%s]", 42)), "[42]"},
        {"int under s in a width", Stored(gFormatU("[%5s]", -7)), "[   -7]"},
        {"unsigned under hs", Stored(gFormatU("%hs", 70000u)), "70000"},
        {"double under s", Stored(gFormatU("%s", 2.5)), "2.5"},
        {"text under d", Stored(gFormatU("%d", "abc")), "abc"},
        {"text under f", Stored(gFormatU("%5f", CStringU("x"))), "    x"},
        {"text under c", Stored(gFormatU("%c", "yes")), "yes"},
    };
    Check(cases);
}

// A conversion without an argument prints 0 for numbers and nothing for text; a missing %c ends
// the result at that point, as a zero character does.
TEST(FormatU, MissingArgumentsPrintZeroOrNothing) {
    // %n must neither write through its pointer nor print anything; the value is checked to still
    // be 77 after the table.
    int untouched = 77;
    const TCase cases[] = {
        {"no arguments at all", Stored(gFormatU("%d|%s|%f|%x")), "0||0.000000|0"},
        {"second one missing", Stored(gFormatU("%d and %d", 1)), "1 and 0"},
        {"missing text after text", Stored(gFormatU("%s-%s", "a")), "a-"},
        {"missing width", Stored(gFormatU("[%*d]")), "[0]"},
        {"missing char ends the text", Stored(gFormatU("a%cb")), "a"},
        {"missing pointer", Stored(gFormatU("%p")), "0000000000000000"},
        {"n writes nothing and takes its argument", Stored(gFormatU("ab%nc%d", &untouched, 5)),
         "abc5"},
        {"n without an argument", Stored(gFormatU("x%ny")), "xy"},
    };
    Check(cases);
    EXPECT_EQ(untouched, 77);
}

// Anything that does not parse as a full conversion is copied out unchanged. This includes the
// positional %1$d form, a lone trailing percent and the prefix I6, which is none of I, I32 or I64.
TEST(FormatU, WhatIsNoConversionStandsAsWritten) {
    const TCase cases[] = {
        {"unknown letter", Stored(gFormatU("%y|%d", 3)), "%y|3"},
        {"unknown after width", Stored(gFormatU("%5k")), "%5k"},
        {"positional form", Stored(gFormatU("%1$d", 1)), "%1$d"},
        {"trailing percent", Stored(gFormatU("100%")), "100%"},
        {"trailing flags", Stored(gFormatU("a%-5")), "a%-5"},
        {"I without digits is pointer size", Stored(gFormatU("%Id", std::int64_t(-1))), "-1"},
        {"I6 is no size", Stored(gFormatU("%I6d", 1)), "%I6d"},
    };
    Check(cases);
}

// Every text kind becomes UTF-8. In these rows a leading 0x80 byte appears when the result holds
// bytes beyond ASCII but starts with an ASCII byte, so "[é]" gets it and "é" alone does not. Null
// pointers print as empty text.
TEST(FormatU, EveryTextKindComesOutAsUtf8) {
    const char ansiE[] = "\xC3\xA9"; // é in the UTF-8 ANSI code page
    const char* nullText = nullptr;
    const char16_t* nullWide = nullptr;
    char buffer[8] = "hi";
    // The zero after é ends the text, so the trailing 'x' is never printed.
    const char16_t wideBuffer[4] = {u'h', u'\u00E9', 0, u'x'};
    // Has no terminating zero; the expected "abc!" shows that the array's length bounds the read.
    const char unterminated[3] = {'a', 'b', 'c'};
    // A character beyond U+FFFF given as a surrogate pair is encoded half by half, three bytes
    // each, six in all, not as one four-byte sequence.
    const TCase cases[] = {
        {"plain CStringU", Stored(gFormatU("[%s]", CStringU("abc"))), "[abc]"},
        {"CStringU with marker leaves it behind",
         Stored(gFormatU("[%s]", CStringU().FromUtf8("abc"))), "[abc]"},
        {"UTF-8 CStringU", Stored(gFormatU("[%s]", CStringU(u"\u00E9"))), "\x80[\xC3\xA9]"},
        {"CStringIU", Stored(gFormatU("%s", CStringIU("Key"))), "Key"},
        {"char pointer", Stored(gFormatU("%s", ansiE)), "\xC3\xA9"},
        {"char array", Stored(gFormatU("%s!", buffer)), "hi!"},
        {"char array without a zero", Stored(gFormatU("%s!", unterminated)), "abc!"},
        {"null char pointer", Stored(gFormatU("[%s]", nullText)), "[]"},
        {"std::string", Stored(gFormatU("%s", std::string("x\xC3\xA9"))), "\x80x\xC3\xA9"},
        {"CString", Stored(gFormatU("%s", CString("plain"))), "plain"},
        {"char16_t pointer", Stored(gFormatU("%s", u"\u20AC")), "\xE2\x82\xAC"},
        {"char16_t array stops at its zero", Stored(gFormatU("%s", wideBuffer)), "\x80h\xC3\xA9"},
        {"null char16_t pointer", Stored(gFormatU("[%s]", nullWide)), "[]"},
        {"std::u16string", Stored(gFormatU("%s", std::u16string(u"\u00E9a"))),
         "\xC3\xA9"
         "a"},
        {"CStringW", Stored(gFormatU("%ls", CStringW(u"w"))), "w"},
        {"S names the same text", Stored(gFormatU("%S", CStringU(u"\u00E9"))), "\xC3\xA9"},
        {"a surrogate pair stays two sequences", Stored(gFormatU("%s", u"\U0001F600")),
         "\xED\xA0\xBD\xED\xB8\x80"},
    };
    Check(cases);
}

// Under code page 1252, narrow text and the format itself are converted from the page into UTF-8,
// while text already held as UTF-8 in a CStringU is left as it is.
TEST(FormatU, AnsiTextIsConvertedFromTheCodePage) {
    TCodePageGuard guard(1252);
    const char* cafe = "caf\xE9";
    const TCase cases[] = {
        {"CString", Stored(gFormatU("%s", CString("caf\xE9"))),
         "\x80"
         "caf\xC3\xA9"},
        {"char pointer starting non-ASCII", Stored(gFormatU("%s", "\xE9t\xE9")),
         "\xC3\xA9t\xC3\xA9"},
        {"std::string", Stored(gFormatU("<%s>", std::string("\xE9"))), "\x80<\xC3\xA9>"},
        {"ASCII passes as it is", Stored(gFormatU("%s", "abc")), "abc"},
        {"char pointer variable", Stored(gFormatU("%s", cafe)),
         "\x80"
         "caf\xC3\xA9"},
        {"ANSI format", Stored(gFormatU("\xE9%d", 5)),
         "\xC3\xA9"
         "5"},
        {"euro sign of the code page", Stored(gFormatU("%s", "\x80")), "\xE2\x82\xAC"},
        {"UTF-8 CStringU is not touched", Stored(gFormatU("%s", CStringU(u"\u00E9"))), "\xC3\xA9"},
    };
    Check(cases);
}

// A format marked with FromUtf8 gives an unmarked result when the output is all ASCII, and a zero
// character of either width under %c ends the result. A text precision counts bytes but never
// splits a character: é takes two bytes, so %.1s of it gives nothing and %.3s of éé gives one é.
TEST(FormatU, ResultEncoding) {
    const TCase cases[] = {
        {"format behind the marker", Stored(gFormatU(CStringU().FromUtf8("n=%d"), 5)), "n=5"},
        {"UTF-8 format", Stored(gFormatU(CStringU(u"\u00E9 %d"), 5)), "\xC3\xA9 5"},
        {"ASCII result is plain",
         Stored(gFormatU("%s %d %s", CStringU().FromUtf8("a"), 1, std::u16string(u"b"))), "a 1 b"},
        {"result starting non-ASCII has no marker", Stored(gFormatU("%s!", u"\u00E9")),
         "\xC3\xA9!"},
        {"result starting ASCII has the marker", Stored(gFormatU("!%s", u"\u00E9")),
         "\x80!\xC3\xA9"},
        {"no arguments reduces percent", Stored(gFormatU(CStringU("a%%b"))), "a%b"},
        {"zero char ends the text", Stored(gFormatU("ab%cde", 0)), "ab"},
        {"zero char16_t ends the text", Stored(gFormatU("ab%cde", u'\0')), "ab"},
        {"char16_t under c", Stored(gFormatU("%c", u'\u00E9')), "\xC3\xA9"},
        {"char16_t under d", Stored(gFormatU("%d", u'\u00E9')), "233"},
        {"lc", Stored(gFormatU("%lc", 0x20AC)), "\xE2\x82\xAC"},
        {"C", Stored(gFormatU("%C", 0x20AC)), "\xE2\x82\xAC"},
        {"wc", Stored(gFormatU("%wc", 0xE9)), "\xC3\xA9"},
        {"precision keeps whole characters", Stored(gFormatU("[%.1s]", CStringU(u"\u00E9"))), "[]"},
        {"precision after a character", Stored(gFormatU("%.3s", CStringU(u"\u00E9\u00E9"))),
         "\xC3\xA9"},
        {"empty format", Stored(gFormatU("")), ""},
        {"null format", Stored(gFormatU(static_cast<const char*>(nullptr), 1)), ""},
    };
    Check(cases);
}

// Twelve arguments are consumed in order by one call.
TEST(FormatU, TwelveArguments) {
    EXPECT_EQ(Stored(gFormatU("%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2)),
              "123456789012");
    // Extra arguments are ignored, as the C runtime ignores them.
    EXPECT_EQ(Stored(gFormatU("%d", 1, 2, 3)), "1");
}

TEST(FormatU, LongResultsGrowBeyondTheFirstBuffer) {
    // Two copies of 5000 characters plus four punctuation bytes make a 10003-byte result.
    const std::string longText(5000, 'x');
    const CStringU result = gFormatU("<%s|%s>", longText, CStringU(longText.c_str()));
    EXPECT_EQ(Stored(result), "<" + longText + "|" + longText + ">");
    // A width of 3000 pads the single digit with 2999 spaces.
    EXPECT_EQ(Stored(gFormatU("%3000d", 1)), std::string(2999, ' ') + "1");
}

// gFormatA gives its result in the current ANSI page. Under the default page UTF-8 passes through.
// Under 1252 a character outside the page becomes '?', and the leading 0x80 of a marked result is
// dropped.
TEST(FormatA, ResultInTheAnsiCodePage) {
    TCase cases[] = {
        {"ini line", Stored(gFormatA("%s = %d", "key", 5)), "key = 5"},
        {"rect line", Stored(gFormatA("%s = RECT(%d,%d,%d,%d)", "r", 1, -2, 3, 4)),
         "r = RECT(1,-2,3,4)"},
        {"UTF-8 in the UTF-8 page", Stored(gFormatA("%s", u"\u00E9")), "\xC3\xA9"},
        {"CStringU format", Stored(gFormatA(CStringU("Version %d.%d"), 6, 2)), "Version 6.2"},
    };
    Check(cases);
    {
        // Scoped so that only the second table runs under 1252; the guard's destructor restores
        // 65001 before the test ends.
        TCodePageGuard guard(1252);
        const TCase western[] = {
            {"euro", Stored(gFormatA("%s", CStringU(u"\u20AC"))), "\x80"},
            {"outside the page", Stored(gFormatA("[%s]", CStringU(u"\u65E5"))), "[?]"},
            {"ANSI round trip", Stored(gFormatA("%s", "caf\xE9")), "caf\xE9"},
            {"marked result loses the marker", Stored(gFormatA("[%s]", CStringU(u"a\u00E9"))),
             "[a\xE9]"},
            {"plain result unchanged", Stored(gFormatA("%s = %f", "x", 0.5)), "x = 0.500000"},
        };
        Check(western);
    }
}

// Format replaces the old content rather than appending to it. The rows where the string is its
// own format or argument show that the old content is read first: "<%s>" formatted with itself
// gives "<<%s>>".
TEST(FormatInto, ReplacesTheContent) {
    CStringU a("old text");
    a.Format("%d-%d", 1, 2);
    CStringU b("x");
    b.Format("%s!", CStringU(u"\u00E9"));
    CStringU c;
    c.Format("a%s", u"\u00E9");
    CStringU d("keep");
    d.Format(CStringU().FromUtf8("%s"), "new");
    CStringU e("<%s>");
    e.Format(e, e); // the string is format and argument at once
    CStringU f("v=%d");
    f.Format(f, 5);
    CStringU g("%s%s");
    // "%s%s" filled with itself twice gives four %s.
    g.Format(g, g, g);
    CStringU h("text");
    h.Format("%s and %s", h, h);
    const TCase cases[] = {
        {"numbers", Stored(a), "1-2"},
        {"UTF-8 without marker", Stored(b), "\xC3\xA9!"},
        {"UTF-8 with marker", Stored(c),
         "\x80"
         "a\xC3\xA9"},
        {"format behind marker", Stored(d), "new"},
        {"itself as format and argument", Stored(e), "<<%s>>"},
        {"itself as format", Stored(f), "v=5"},
        {"itself twice", Stored(g), "%s%s%s%s"},
        {"itself as arguments", Stored(h), "text and text"},
    };
    Check(cases);
}

// gFormat keeps narrow bytes unchanged and turns wide text into the ANSI page. Under 1252, é and €
// become the single bytes E9 and 80, and anything outside the page becomes '?'. Unlike gFormatU,
// it keeps a zero character from %c inside the result.
TEST(FormatNarrow, NoConversionOfNarrowText) {
    const TCase cases[] = {
        {"numbers and text", Stored(gFormat("%s|%d|%I64u", "abc", 5, UINT64_MAX)),
         "abc|5|18446744073709551615"},
        {"CStringU passes its text", Stored(gFormat("%s", CStringU(u"a\u00E9"))), "a\xC3\xA9"},
        {"zero char is kept as the framework keeps it", Stored(gFormat("a%cb", 0)),
         std::string("a\0b", 3)},
        {"wide format", Stored(gFormat(u"%s=%d", "k", 3)), "k=3"},
        {"null text", Stored(gFormat("[%s]", static_cast<const char*>(nullptr))), "[]"},
        {"float", Stored(gFormat("%.2f", 2.0 / 3)), "0.67"},
    };
    Check(cases);
    // The guard lasts to the end of the test, so only the second table runs under 1252.
    TCodePageGuard guard(1252);
    const TCase western[] = {
        {"ANSI bytes unchanged", Stored(gFormat("%s", "caf\xE9")), "caf\xE9"},
        {"UTF-16 text becomes ANSI", Stored(gFormat("%S", u"\u00E9\u20AC")), "\xE9\x80"},
        {"UTF-16 outside the page", Stored(gFormat("%ls", u"\u65E5")), "?"},
        {"wide char becomes ANSI", Stored(gFormat("%C", u'\u00E9')), "\xE9"},
        {"wide format becomes ANSI first", Stored(gFormat(u"\u00E9%d", 1)),
         "\xE9"
         "1"},
    };
    Check(western);
}

// gFormatW produces UTF-16 from every text kind, with %S, %hs and %C reading narrow text through
// the ANSI page.
TEST(FormatWide, WideFormatsAndEveryTextKind) {
    struct TWideCase {
        const char* name;
        CStringW result;
        std::u16string expected;
    };
    // Compares UTF-16 units up to GetLength, not up to the first zero.
    auto check = [](const TWideCase* cases, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(std::u16string(cases[i].result.GetString(),
                                     static_cast<std::size_t>(cases[i].result.GetLength())),
                      cases[i].expected)
                << cases[i].name;
    };
    const TWideCase cases[] = {
        {"wide text and number", gFormatW(u"%s|%d", u"abc", 5), u"abc|5"},
        {"64-bit", gFormatW(u"%I64d", INT64_MIN), u"-9223372036854775808"},
        {"32-bit conversion of a 64-bit value", gFormatW(u"%u", std::uint64_t(1) << 32),
         u"4294967296"},
        {"CStringU", gFormatW(u"%s", CStringU(u"\u20AC")), u"\u20AC"},
        {"CStringU with marker", gFormatW(u"%s", CStringU(u"a\u00E9")), u"a\u00E9"},
        {"wide char", gFormatW(u"%c", u'\u00E9'), u"\u00E9"},
        {"narrow char by h", gFormatW(u"%hc", 'A'), u"A"},
        {"float", gFormatW(u"%5.1f", 2.5), u"  2.5"},
        {"precision", gFormatW(u"%.2s", u"abcd"), u"ab"},
        {"missing", gFormatW(u"%d|%s"), u"0|"},
        {"unknown", gFormatW(u"%y"), u"%y"},
        {"null wide text", gFormatW(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[]"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    TCodePageGuard guard(1252);
    const TWideCase western[] = {
        {"ANSI text", gFormatW(u"%S", "caf\xE9"), u"caf\u00E9"},
        {"CString", gFormatW(u"%hs", CString("\x80")), u"\u20AC"},
        {"narrow char from the page", gFormatW(u"%C", static_cast<char>(0xE9)), u"\u00E9"},
    };
    check(western, sizeof western / sizeof western[0]);
}

// gAppendNewLine appends a line feed and returns the very string it was given. The UTF-8 result
// starts with a non-ASCII byte, so no 0x80 byte is added and the bytes are C3 A9 0A.
TEST(Format, AppendNewLine) {
    CStringU s("line");
    CStringU& same = gAppendNewLine(s);
    EXPECT_EQ(&same, &s);
    EXPECT_EQ(Stored(s), "line\n");
    CStringU u(u"\u00E9");
    EXPECT_EQ(StoredHex(gAppendNewLine(u)), "C3 A9 0A");
}

} // namespace
