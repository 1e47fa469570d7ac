/*
 * Checks how CStringU turns its text into values: ToBool against a default, ParseInteger through
 * an iterator whose byte offset shows where reading stopped, the fixed-width integer readers, and
 * the double readers with and without engineering suffixes. The table cases pair an input with the
 * expected value and, for the iterator forms, the byte offset of the first character left unread.
 */
#include "foundation/CStringU.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

// Per the table, the listed false words and an empty text give false whatever the default. "1",
// blank text and text with a leading space all give back the default, so {u"1", false} yields
// false.
TEST(CStringUValue, ToBool) {
    struct TCase {
        const char16_t* text;
        bool defaultValue;
        bool result;
    } cases[] = {{u"FALSE", true, false}, {u"No", true, false},   {u"nil", true, false},
                 {u"0", true, false},     {u"", true, false},     {u"TRUE", false, true},
                 {u"T", false, true},     {u"yes", false, true},  {u"1", false, false},
                 {u"1", true, true},      {u"on", true, true},    {u"  ", false, false},
                 {u" yes", false, false}, {u"  ", true, true}};
    for (const TCase& c : cases) EXPECT_EQ(CStringU(c.text).ToBool(c.defaultValue), c.result) << CStringU(c.text).GetText();
}

struct TIntCase {
    const char16_t* text;
    std::int64_t value;
    std::int64_t stopOffset; // byte offset where the reader stops; -1: at the end
};

// Offsets count bytes, not characters, so cases with full-width or Arabic-Indic digits still stop
// at the byte count. "  -42abc" stops at byte 5, on the 'a'. "9223372036854775808" stops at byte
// 18 with 922337203685477580: the last digit would pass INT64_MAX (9223372036854775807), so it is
// left unread.
TEST(CStringUValue, ParseIntegerTable) {
    const TIntCase cases[] = {
        {u"  -42abc", -42, 5},
        {u"+-5", 0, 1},
        {u"- 5", 0, 1},
        {u"0x1F", 31, -1},
        {u"#ff", 255, -1},
        {u"x10", 16, -1},
        {u"\uFF10\uFF58\uFF11\uFF26", 31, -1},
        {u"12x5", 12, 2},
        {u"0x", 0, -1},
        {u"00X1F", 31, -1},
        {u"+0x10", 16, -1},
        {u"\u0664\u0662", 42, -1},
        {u"\u0967\u0966", 10, -1},
        {u"9223372036854775807", std::numeric_limits<std::int64_t>::max(), -1},
        {u"9223372036854775808", 922337203685477580, 18},
        {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -1},
        {u"\u22127", -7, -1},
        {u"\uFF0B7", 7, -1},
        {u"abc", 0, 0},
        {u"", 0, -1},
        {u"\u3000 12", 12, -1},
    };
    for (const TIntCase& c : cases) {
        const CStringU s(c.text);
        CStringU::const_iterator p = s.begin();
        EXPECT_EQ(CStringU::ParseInteger(p), c.value) << s.GetText();
        // A stop of -1 means the whole text was read, so the expected offset is the total byte
        // count.
        const std::uint64_t expected = c.stopOffset < 0 ? s.GetByteCount() : static_cast<std::uint64_t>(c.stopOffset);
        EXPECT_EQ(p.GetOffset(), expected) << s.GetText();
    }
}

TEST(CStringUValue, OtherWidths) {
    CStringU::const_iterator end;
    // Reading the final 8 would exceed INT32_MAX (2147483647), so reading stops before it, at
    // offset 9, with 214748364.
    EXPECT_EQ(CStringU("2147483648").ToInt32(&end), 214748364);
    EXPECT_EQ(end.GetOffset(), 9u);
    EXPECT_EQ(CStringU("-2147483648").ToInt32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(CStringU("4294967295").ToUInt32(), 4294967295u);
    EXPECT_EQ(CStringU("4294967296").ToUInt32(), 429496729u);
    const CStringU minus("-1");
    // An unsigned read refuses the minus sign, so it returns 0 and consumes nothing.
    EXPECT_EQ(minus.ToUInt32(&end), 0u);
    EXPECT_EQ(end.GetOffset(), 0u);
    EXPECT_EQ(CStringU("18446744073709551615").ToUInt64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(CStringU("0xFFFFFFFFFFFFFFFF").ToUInt64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(CStringU(" 77 ").ToInt64(), 77);
}

TEST(CStringUValue, Doubles) {
    const CStringU s("2.5e3V");
    CStringU::const_iterator end = s.begin();
    EXPECT_DOUBLE_EQ(s.ToDouble(&end), 2500.0);
    EXPECT_EQ(end.GetOffset(), 5u);
    EXPECT_DOUBLE_EQ(CStringU("x").ToDouble(), 0.0);
    // The reading does not follow the user's locale.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(CStringU("1.5").ToDouble(), 1.5);
    if (old) std::setlocale(LC_NUMERIC, "C");
    const CStringU e(u"4.7k\u03A9");
    end = e.begin();
    // The suffix k scales 4.7 to 4700, and reading stops before the omega at byte 4.
    EXPECT_DOUBLE_EQ(e.ToDoubleEngineering(true, &end), 4700.0);
    EXPECT_EQ(end.GetOffset(), 4u);
    // With true the reader treats M as milli, giving 1e-3. With false it treats M as mega, giving
    // 1e6.
    EXPECT_DOUBLE_EQ(CStringU("1M").ToDoubleEngineering(true), 1e-3);
    EXPECT_DOUBLE_EQ(CStringU("1M").ToDoubleEngineering(false), 1e6);
    EXPECT_DOUBLE_EQ(CStringU("volts").ToDoubleEngineering(true), 0.0);
}

} // namespace
