// The undefined number: the one NaN that marks a numeric value as not set. A NaN never equals
// anything as a double, so a value is recognised by its 64 bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr std::uint64_t kUndefinedDoubleBits = 0x7FFEEDFEEDEDAEDAull;
inline constexpr double gUndefinedDouble = std::bit_cast<double>(kUndefinedDoubleBits);

inline double gGetUndefinedDouble() {
    return gUndefinedDouble;
}

// Writes the pattern through memory, so no floating-point register can quieten or alter it.
inline double* gSetUndefinedDouble(double* value) {
    std::memcpy(value, &kUndefinedDoubleBits, sizeof kUndefinedDoubleBits);
    return value;
}

inline bool gIsUndefinedDouble(double value) {
    return std::bit_cast<std::uint64_t>(value) == kUndefinedDoubleBits;
}
