#include "foundation/UndefinedNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(UndefinedNumberTest, ItIsOneNanKnownByItsBits) {
    const double undefined = gGetUndefinedDouble();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(undefined), 0x7FFEEDFEEDEDAEDAull);
    EXPECT_TRUE(std::isnan(undefined));
    EXPECT_FALSE(undefined == undefined);
    EXPECT_TRUE(gIsUndefinedDouble(undefined));
    // Any other NaN is a value like others, not the undefined one.
    EXPECT_FALSE(gIsUndefinedDouble(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(gIsUndefinedDouble(0.0));
}

TEST(UndefinedNumberTest, SetWritesThePatternAndAnswersThePointer) {
    double value = 27.0;
    EXPECT_EQ(gSetUndefinedDouble(&value), &value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), 0x7FFEEDFEEDEDAEDAull);
    // A copy keeps the pattern.
    const double copy = value;
    EXPECT_TRUE(gIsUndefinedDouble(copy));
}

} // namespace
