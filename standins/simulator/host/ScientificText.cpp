#include "standins/simulator/host/ScientificText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace standin::host {

namespace {

// Beyond these decades the slow path serves: the table of powers stays small.
constexpr int kLowestDecade = -290;
constexpr int kHighestDecade = 290;
// How far from a half the scaled value must be for its rounding to be sure. The scaling errs by
// well under 1e-9 in extended precision, under 1e-6 where long double is a double (a debugger's
// emulation): the margin holds for both, and a value this close to a half is rare.
constexpr long double kTieMargin = 1e-5L;

// 10^k for |k| <= 299 as the product of two entries of exact or correctly rounded powers.
long double PowerOfTen(int k) {
    static const long double ones[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                       1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
                                       1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L,
                                       1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L};
    static const long double tens[] = {1e0L,   1e32L,  1e64L,  1e96L,  1e128L,
                                       1e160L, 1e192L, 1e224L, 1e256L, 1e288L};
    static const long double negativeTens[] = {1e0L,    1e-32L,  1e-64L,  1e-96L,  1e-128L,
                                               1e-160L, 1e-192L, 1e-224L, 1e-256L, 1e-288L};
    static const long double negativeOnes[] = {
        1e0L,   1e-1L,  1e-2L,  1e-3L,  1e-4L,  1e-5L,  1e-6L,  1e-7L,  1e-8L,  1e-9L,  1e-10L,
        1e-11L, 1e-12L, 1e-13L, 1e-14L, 1e-15L, 1e-16L, 1e-17L, 1e-18L, 1e-19L, 1e-20L, 1e-21L,
        1e-22L, 1e-23L, 1e-24L, 1e-25L, 1e-26L, 1e-27L, 1e-28L, 1e-29L, 1e-30L, 1e-31L};
    if (k >= 0) return tens[k / 32] * ones[k % 32];
    return negativeTens[-k / 32] * negativeOnes[-k % 32];
}

// "00" to "99", two digits at a time.
constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

char* Pair(unsigned value, char* at) {
    std::memcpy(at, kPairs.data() + 2 * value, 2);
    return at + 2;
}

char* Slow(double value, char* out) {
    return std::to_chars(out, out + kScientificTextSize, value, std::chars_format::scientific, 8)
        .ptr;
}

} // namespace

char* gScientificText(double value, char* out) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7ff);
    // Infinities, not-a-numbers, zeros and subnormals, and the far decades.
    if (binary == 0 || binary == 0x7ff) return Slow(value, out);
    // The decade of 2^(binary - 1023), log10(2) as 78913 / 2^18: the number's decade or one less.
    int decade = ((binary - 1023) * 78913) >> 18;
    if (decade < kLowestDecade || decade > kHighestDecade) return Slow(value, out);
    const long double magnitude = std::fabs(static_cast<long double>(value));
    // The nine digits as an integer of [1e8, 1e9), the decade raised where the estimate fell short.
    long double scaled = magnitude * PowerOfTen(8 - decade);
    if (scaled < 1e8L) {
        --decade;
        scaled = magnitude * PowerOfTen(8 - decade);
    } else if (scaled >= 1e9L) {
        ++decade;
        scaled = magnitude * PowerOfTen(8 - decade);
    }
    if (scaled < 1e8L || scaled >= 1e9L) return Slow(value, out);
    const auto whole = static_cast<std::uint32_t>(scaled);
    const long double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5L) < kTieMargin) return Slow(value, out);
    auto digits = whole + (fraction > 0.5L ? 1u : 0u);
    if (digits == 1000000000u) {
        digits = 100000000u;
        ++decade;
    }
    char* at = out;
    if (value < 0) *at++ = '-';
    *at++ = static_cast<char>('0' + digits / 100000000);
    *at++ = '.';
    const unsigned rest = digits % 100000000;
    at = Pair(rest / 1000000, at);
    at = Pair(rest / 10000 % 100, at);
    at = Pair(rest / 100 % 100, at);
    at = Pair(rest % 100, at);
    *at++ = 'e';
    *at++ = decade < 0 ? '-' : '+';
    const unsigned exponent = static_cast<unsigned>(decade < 0 ? -decade : decade);
    if (exponent >= 100) *at++ = static_cast<char>('0' + exponent / 100);
    return Pair(exponent % 100, at);
}

} // namespace standin::host
