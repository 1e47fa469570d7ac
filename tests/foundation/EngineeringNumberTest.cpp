/*
 * Tests the engineering-number helpers. It covers gParseEngineeringNumber on narrow and UTF-16
 * text with the SPICE or SI suffix tables, gParseEngineeringValue, the suffix tables and readers,
 * gFormatEngineeringNumber and its option overloads, and the digit, precision and unit-scale
 * validators. Each parse case checks the value, how many characters were consumed and the message,
 * where an empty message means success. Every case is then run again on a widened copy of its
 * text, which must give the same message, value and end.
 */
#include "foundation/EngineeringNumber.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct TParseCase {
    const char* text;
    // True selects the SI suffix table and false the SPICE one, as PrintTo labels them.
    bool si;
    double value;
    int used;            // characters consumed; -1 when the end is not written
    const char* message; // "" on success
};

// Lets gtest name each parameter case by its text and table instead of dumping raw bytes.
void PrintTo(const TParseCase& c, std::ostream* os) { *os << '"' << c.text << '"' << (c.si ? " SI" : " SPICE"); }

class EngineeringParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(EngineeringParse, ReadsValueEndAndMessage) {
    const TParseCase& c = GetParam();
    // Both outputs start from values the parser would not produce, so a result it failed to write
    // shows up as a mismatch.
    double value = -123.0;
    const char* end = nullptr;
    const CStringU message = gParseEngineeringNumber(c.text, &value, &end, c.si);
    EXPECT_STREQ(message.GetText(), c.message);
    // Overflow cases only check that the result is positive infinity.
    if (std::isinf(c.value)) {
        EXPECT_TRUE(std::isinf(value) && value > 0);
    } else {
        EXPECT_DOUBLE_EQ(value, c.value);
    }
    if (c.used < 0) {
        // A failed parse leaves the end pointer as it was, so it stays null.
        EXPECT_EQ(end, nullptr);
    } else {
        EXPECT_EQ(end - c.text, c.used);
    }

    // The UTF-16 form reads the same way.
    std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    double wideValue = -123.0;
    const char16_t* wideEnd = nullptr;
    const CStringU wideMessage = gParseEngineeringNumber(wide.c_str(), &wideValue, &wideEnd, c.si);
    EXPECT_EQ(wideMessage, message);
    if (!std::isinf(c.value)) {
        EXPECT_DOUBLE_EQ(wideValue, c.value);
    }
    if (c.used >= 0) {
        EXPECT_EQ(wideEnd - wide.c_str(), c.used);
    }
}

// In SPICE, "10x" is 1e7 while M and m both mean milli, "2ft" is 2 times 0.305, which is 0.61, and
// "3.3uF" stops before the F. In SI, M is mega, "1A" takes no suffix and "1e" is exa, while SPICE
// reads "1e" as 1 and stops before the e. "2E3k" is 2e3 times 1e3, which is 2e6. 1e510 and 1e511
// both report overflow. With a zero mantissa the value stays 0, and the message appears from
// exponent 511 upward.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineeringParse,
    ::testing::Values(
        TParseCase{"1.5k", false, 1500, 4, ""}, TParseCase{"10MEG", false, 1e7, 5, ""},
        TParseCase{"10meg", false, 1e7, 5, ""}, TParseCase{"10x", false, 1e7, 3, ""},
        TParseCase{"10M", false, 0.01, 3, ""}, TParseCase{"10m", false, 0.01, 3, ""},
        TParseCase{"10mil", false, 2.54e-4, 4, ""}, TParseCase{"2ft", false, 0.61, 3, ""},
        TParseCase{"5%", false, 0.05, 2, ""}, TParseCase{"3.3uF", false, 3.3e-6, 4, ""},
        TParseCase{"1M", true, 1e6, 2, ""}, TParseCase{"1m", true, 1e-3, 2, ""},
        TParseCase{"1P", true, 1e15, 2, ""}, TParseCase{"1p", true, 1e-12, 2, ""},
        TParseCase{"1a", true, 1e-18, 2, ""}, TParseCase{"1A", true, 1, 1, ""},
        TParseCase{"1e", true, 1e18, 2, ""}, TParseCase{"1k", true, 1000, 2, ""},
        TParseCase{"1K", true, 1000, 2, ""}, TParseCase{"1Meg", true, 1e6, 4, ""},
        TParseCase{"2mil", true, 5.08e-5, 3, ""}, TParseCase{"1e", false, 1, 1, ""},
        TParseCase{"1e+", false, 1, 1, ""}, TParseCase{"2E3k", false, 2e6, 4, ""},
        TParseCase{"", false, 0, -1, "Not a number"}, TParseCase{"abc", false, 0, -1, "Not a number"},
        TParseCase{".", false, 0, -1, "Not a number"}, TParseCase{"e5", false, 0, -1, "Not a number"},
        TParseCase{"  -2.5u", false, -2.5e-6, 7, ""}, TParseCase{"+3", false, 3, 2, ""},
        TParseCase{".5", false, 0.5, 2, ""}, TParseCase{"5.", false, 5, 2, ""},
        TParseCase{"1234567890123456789", false, 1234567890123456780.0, 19, ""},
        TParseCase{"0.0000000000000000001", false, 0, 21, ""},
        TParseCase{"1e600", false, std::numeric_limits<double>::infinity(), 5, "Exponent overflow"},
        TParseCase{"1e-600", false, 0, 6, "Exponent overflow"},
        TParseCase{"1e511", false, std::numeric_limits<double>::infinity(), 5, "Exponent overflow"},
        // A finite text whose value overflows a double fails instead of passing as infinity.
        TParseCase{"1e510", false, std::numeric_limits<double>::infinity(), 5, "Exponent overflow"},
        TParseCase{"2e308", false, std::numeric_limits<double>::infinity(), 5, "Exponent overflow"},
        TParseCase{"1e308", false, 1e308, 5, ""},
        // A zero mantissa stays zero however large its exponent; the message follows the exponent.
        TParseCase{"0e309", false, 0, 5, ""}, TParseCase{"0e400", true, 0, 5, ""},
        TParseCase{"0.000e510k", false, 0, 10, ""}, TParseCase{"0e511", false, 0, 5, "Exponent overflow"},
        TParseCase{"00e99999", false, 0, 8, "Exponent overflow"},
        // A very long exponent must not overflow the exponent counter.
        TParseCase{"1e99999999999999999999999", false, std::numeric_limits<double>::infinity(), 25,
                   "Exponent overflow"},
        TParseCase{"1e-99999999999999999999999", false, 0, 26, "Exponent overflow"}));

// Negative zero must keep its sign bit, including when the mantissa is zero and the exponent is
// huge. Only some overflows set errno: 1e600 sets ERANGE, while 1e511 reports the same message but
// leaves errno at 0.
TEST(EngineeringParse, NegativeZeroAndErrno) {
    double v = 1;
    EXPECT_TRUE(gParseEngineeringNumber("-0", &v, nullptr, false).IsEmpty());
    EXPECT_TRUE(std::signbit(v));
    errno = 0;
    gParseEngineeringNumber("1e600", &v, nullptr, false);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    gParseEngineeringNumber("1e511", &v, nullptr, false);
    EXPECT_EQ(errno, 0);
    for (const char* text : {"-0e309", "-0e511", "-0e-400"}) {
        v = 1;
        gParseEngineeringNumber(text, &v, nullptr, false);
        EXPECT_TRUE(v == 0.0 && std::signbit(v)) << text << " gives " << v;
    }
    EXPECT_EQ(CStringU("0e400").ToDoubleEngineering(true), 0.0);
    // Small results whose power of ten alone overflows still come out right.
    EXPECT_TRUE(gParseEngineeringNumber("1e-320", &v, nullptr, false).IsEmpty());
    EXPECT_GT(v, 0.0);
    EXPECT_NEAR(v / 1e-320, 1.0, 1e-3);
}

// Without the flag the SPICE table is used, so "1M" is milli. With true, the SI table makes it
// mega.
TEST(EngineeringParse, ValueUsesTheSettings) {
    double v = 0;
    EXPECT_TRUE(gParseEngineeringValue(CStringU("1M"), &v).IsEmpty());
    EXPECT_DOUBLE_EQ(v, 1e-3); // SPICE table by default
    EXPECT_TRUE(gParseEngineeringValue(CStringU("1M"), &v, true).IsEmpty());
    EXPECT_DOUBLE_EQ(v, 1e6);
    EXPECT_EQ(gParseEngineeringValue("x", &v), CStringU("Not a number"));
}

// gEngineeringSuffix rounds the power of ten down to a multiple of three: 7 and 8 go to 6, -1 goes
// to -3 ("m") and -22 goes to -24 ("y"). It returns null when the table has no entry there, or for
// the plain engineering scale. gReadSiSuffix returns the exponent and leaves the pointer on the
// last letter it used. When there is no suffix it returns -1 and does not move. Units such as ft
// return 0 and set the factor.
TEST(EngineeringSuffix, Tables) {
    EXPECT_STREQ(gEngineeringSuffix(6, UnitScaleSI), "M");
    EXPECT_STREQ(gEngineeringSuffix(7, UnitScaleSpice), "X");
    EXPECT_STREQ(gEngineeringSuffix(8, UnitScaleHSpice), "MEG");
    EXPECT_STREQ(gEngineeringSuffix(-1, UnitScaleSI), "m"); // floor, also below zero
    EXPECT_STREQ(gEngineeringSuffix(0, UnitScaleSI), " ");
    EXPECT_STREQ(gEngineeringSuffix(-22, UnitScaleSI), "y");
    EXPECT_EQ(gEngineeringSuffix(-21, UnitScaleSpice), nullptr);
    EXPECT_EQ(gEngineeringSuffix(27, UnitScaleSI), nullptr);
    EXPECT_EQ(gEngineeringSuffix(3, UnitScaleEngineering), nullptr);
    EXPECT_EQ(gSiSuffixExponent(u'e'), 18);
    EXPECT_EQ(gSiSuffixExponent(u'A'), -1);
    const char* text = "MEGohm";
    const char* p = text;
    double factor = 0;
    EXPECT_EQ(gReadSiSuffix(&p, &factor), 6);
    EXPECT_EQ(p - text, 2); // on the last letter
    p = text + 3;
    EXPECT_EQ(gReadSiSuffix(&p, &factor), -1); // "o" is no suffix
    EXPECT_EQ(p - text, 3);
    const char16_t* w = u"ft";
    EXPECT_EQ(gReadSiSuffix(&w, &factor), 0);
    EXPECT_DOUBLE_EQ(factor, 0.305);
}

struct TFormatCase {
    double value;
    unsigned digits;
    bool significant;
    bool aligned;
    // The tribool options let indeterminate leave the choice to the formatter.
    boost::logic::tribool trim;
    TeUnitScale scale;
    boost::logic::tribool dropZeroExponent;
    const char* text;
};

// 1234.56 at four significant digits gives 1.235k. 9.996 at two decimal places rounds up to 10.00.
// 1e-21 has no SPICE suffix, and 1.5e30 lies past the SI table, so both are written with a
// three-digit exponent. Trimming turns 0.000 into 0.
TEST(EngineeringFormat, Table) {
    using boost::logic::indeterminate;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const TFormatCase cases[] = {
        {1234.56, 4, true, false, true, UnitScaleSI, indeterminate, "1.235k"},
        {2.2e6, 4, true, false, true, UnitScaleHSpice, indeterminate, "2.2MEG"},
        {2.2e6, 4, true, false, true, UnitScaleSpice, indeterminate, "2.2X"},
        {0.001, 4, true, false, true, UnitScaleEngineering, indeterminate, "1e-003"},
        {12346, 4, true, false, false, UnitScaleScientific, indeterminate, "1.235e004"},
        {5, 4, true, false, true, UnitScaleEngineering, false, "5e000"},
        {5, 4, true, false, true, UnitScaleEngineering, true, "5"},
        {1e-21, 4, true, false, true, UnitScaleSpice, indeterminate, "1e-021"},
        {9.996, 2, false, false, false, UnitScaleSI, indeterminate, "10.00"},
        {99.996, 2, false, false, false, UnitScaleSI, indeterminate, "100.00"},
        // Rounded once at the last place kept, not again after a longer rounding.
        {1.004999999, 2, false, false, false, UnitScaleSI, indeterminate, "1.00"},
        {1.005001, 2, false, false, false, UnitScaleSI, indeterminate, "1.01"},
        {-47e-9, 3, true, false, true, UnitScaleSI, indeterminate, "-47n"},
        {0.0, 4, true, false, false, UnitScaleSI, indeterminate, "0.000"},
        {0.0, 4, true, false, true, UnitScaleSI, indeterminate, "0"},
        {1.5e30, 3, true, false, true, UnitScaleSI, indeterminate, "1.5e030"},
        {1000, 4, true, false, false, UnitScaleSI, indeterminate, "1.000k"},
        // Values without digits are written as the C library writes them.
        {kInf, 4, true, false, true, UnitScaleSI, indeterminate, "inf"},
        {-kInf, 3, false, false, false, UnitScaleEngineering, false, "-inf"},
        {kNaN, 4, true, false, true, UnitScaleSpice, indeterminate, "nan"},
        {-kNaN, 4, true, false, true, UnitScaleScientific, indeterminate, "-nan"},
        {kInf, 4, true, true, true, UnitScaleSI, indeterminate, "inf          "},
    };
    for (const TFormatCase& c : cases)
        EXPECT_STREQ(gFormatEngineeringNumber(c.value, c.digits, c.significant, c.aligned, c.trim, c.scale,
                                              c.dropZeroExponent)
                         .GetText(),
                     c.text)
            << c.value;
}

// Aligned output puts the decimal point at index 4 and pads to at least 13 characters, with the
// sign, or a space for non-negative values, within the first four.
TEST(EngineeringFormat, AlignedColumns) {
    for (double v : {1.0, -1.0, 12.5, -123.456, 0.0015, 4.7e9, 0.0}) {
        const CStringU text = gFormatEngineeringNumber(v, 4, true, true, true, UnitScaleSI, boost::logic::indeterminate);
        const std::string s = text.GetText();
        EXPECT_GE(s.size(), 13u) << s;
        ASSERT_GT(s.size(), 4u);
        EXPECT_EQ(s[4], '.') << s;
        EXPECT_EQ(s.find(v < 0 ? '-' : ' ') <= 3, true) << s;
    }
}

// The full forms write enough digits to show the stored double exactly, so 0.1 becomes
// 100.000000000000006m. The distinct form writes enough digits to tell its two values apart, and
// equal values get the short form. gFormatDoubleFull keeps a trailing point on whole numbers.
TEST(EngineeringFormat, OptionsAndFullForms) {
    EXPECT_STREQ(gFormatEngineeringNumber(2.2e6, 4, EngineeringFormatSpice).GetText(), "2.2X");
    EXPECT_STREQ(gFormatEngineeringNumber(2.2e6, 4, EngineeringFormatSpice, EngineeringFormatHSpice).GetText(), "2.2MEG");
    EXPECT_STREQ(gFormatEngineeringNumber(9.996, 2, EngineeringFormatDecimalPlaces, EngineeringFormatKeepTrailingZeroes).GetText(),
                 "10.00");
    EXPECT_STREQ(gFormatEngineeringNumber(1500.0, EngineeringFormatSI).GetText(), "1.5k");
    EXPECT_STREQ(gFormatEngineeringNumberFull(0.1).GetText(), "100.000000000000006m");
    EXPECT_STREQ(gFormatEngineeringNumberFull(1.5e3).GetText(), "1.5k");
    EXPECT_STREQ(gFormatEngineeringNumberDistinct(1.0001, 1.0002, UnitScaleSI).GetText(), "1.0001");
    EXPECT_STREQ(gFormatEngineeringNumberDistinct(2.0, 2.0, UnitScaleSI).GetText(), "2");
    EXPECT_STREQ(gFormatDoubleFull(0.1).GetText(), "0.100000000000000006");
    EXPECT_STREQ(gFormatDoubleFull(123.0).GetText(), "123.");
    EXPECT_STREQ(gFormatDoubleFull(1e20).GetText(), "1.e+020");
}

// Digit counts default to 4 on empty or malformed text and are clamped to the range 1 to 18.
// Precision defaults to 6, clamps negative values to 0 and falls back to 6 when the text
// overflows. gValidPrecision caps precision at 17. Scales 7 and 9 are not valid. The flag reads
// true once it has been set, and the first call's result depends on earlier tests, so that result
// is ignored.
TEST(EngineeringDigits, ValidatorsAndTexts) {
    EXPECT_EQ(gParseEngineeringDigits(CStringU("7")), 7);
    EXPECT_EQ(gParseEngineeringDigits(CStringU("")), 4);
    EXPECT_EQ(gParseEngineeringDigits(CStringU("7x")), 4);
    EXPECT_EQ(gParseEngineeringDigits(CStringU("99")), 18);
    EXPECT_EQ(gParseEngineeringDigits(CStringU("0")), 1);
    EXPECT_EQ(gParsePrecision(CStringU("")), 6);
    EXPECT_EQ(gParsePrecision(CStringU("-3")), 0);
    EXPECT_EQ(gParsePrecision(CStringU("99999999999999999999")), 6);
    EXPECT_EQ(gValidEngineeringDigits(0), 1);
    EXPECT_EQ(gValidPrecision(18), 17);
    EXPECT_STREQ(gGetUnitScaleKey(UnitScaleHSpice).GetText(), "hspice");
    EXPECT_STREQ(gGetUnitScaleName(static_cast<TeUnitScale>(9)).GetText(), "Undefined");
    EXPECT_EQ(gValidUnitScale(7), UnitScaleUndefined);
    EXPECT_EQ(gUnitScaleOption(UnitScaleSpice), EngineeringFormatSpice);
    EXPECT_EQ(gUnitScaleOption(UnitScaleUndefined), EngineeringFormatNone);
    const bool first = gTestAndSetEngineeringFlag();
    EXPECT_TRUE(gTestAndSetEngineeringFlag());
    (void)first;
}

} // namespace
