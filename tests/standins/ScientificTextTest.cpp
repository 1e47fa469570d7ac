// The columns file's text of a number is std::to_chars's scientific form with eight decimals,
// whatever the number: the fast path must round as it does, at the edges of decades, at halves
// and beyond the decades it handles itself.
#include "standins/simulator/host/ScientificText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using standin::host::gScientificText;
using standin::host::kScientificTextSize;

std::string Expected(double value) {
    char text[kScientificTextSize];
    return std::string(text, std::to_chars(text, text + sizeof text, value,
                                           std::chars_format::scientific, 8)
                                 .ptr);
}

std::string Ours(double value) {
    char text[kScientificTextSize];
    return std::string(text, gScientificText(value, text));
}

TEST(ScientificTextTest, EdgesOfTheFormAsToCharsWritesThem) {
    const double edges[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.1,
                            1e-5,
                            // halves of the ninth digit, exactly and nearly
                            1000000005.0,
                            1000000015.0,
                            1.000000005,
                            1.0000000049999999,
                            1.0000000050000001,
                            // ninth digits that carry into the next decade
                            9.999999995,
                            9.9999999949,
                            999999999.5,
                            999999999.49,
                            99999999.5,
                            // the decades the fast path leaves and where it starts
                            1e-290,
                            9.99e-291,
                            1e290,
                            1.1e291,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double value : edges)
        EXPECT_EQ(Ours(value), Expected(value)) << Expected(value);
    for (int k = -300; k <= 300; ++k) {
        const double power = std::pow(10.0, k);
        for (const double value : {power, std::nextafter(power, 0.0),
                                   std::nextafter(power, std::numeric_limits<double>::infinity()),
                                   -power})
            EXPECT_EQ(Ours(value), Expected(value)) << k;
    }
}

// Any bit pattern, and numbers as a simulation makes them: near the decades it solves in and with
// few digits.
TEST(ScientificTextTest, RandomNumbersAsToCharsWritesThem) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> decade(-20, 20);
    std::uniform_int_distribution<std::int64_t> integer(-2000000000, 2000000000);
    int failures = 0;
    for (int i = 0; i < 1000000 && failures < 10; ++i) {
        std::uint64_t bits = random();
        double pattern;
        std::memcpy(&pattern, &bits, sizeof pattern);
        const double values[] = {pattern, mantissa(random) * std::pow(10.0, decade(random)),
                                 static_cast<double>(integer(random)),
                                 static_cast<double>(integer(random)) * 1e-9};
        for (const double value : values) {
            const std::string expected = Expected(value);
            if (Ours(value) == expected) continue;
            ++failures;
            ADD_FAILURE() << expected << " written " << Ours(value);
        }
    }
}

} // namespace
