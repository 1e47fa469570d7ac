// The base pattern of every key of protected netlist blocks: key byte k starts as
// kKeyPatternFirst + k * kKeyPatternStep, mod 256, before the password's characters are mixed in.
// Encrypted netlists are read outside the workbench, so both sides include this header: the
// cipher that writes them and every reader (the simulator stand-in). Constants only, so that a
// reader includes it without linking anything; the values never change.
#pragma once

#include <cstdint>

namespace protection {

inline constexpr std::uint8_t kKeyPatternFirst = 0x5C;
inline constexpr std::uint8_t kKeyPatternStep = 0x3D;

} // namespace protection
