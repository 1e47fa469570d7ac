// How long a test waits for something that is bound to come before it calls it lost. Only a
// guard against hanging: a loaded machine may be slow, so it is generous, and a test never
// passes or fails by it while the code works.
#pragma once

#include <chrono>
#include <cstdint>

namespace testsupport {

inline constexpr std::chrono::seconds kPatience{60};
// The same, for the waits of the Windows layer, which take milliseconds.
inline constexpr std::uint32_t kPatienceMs = 60000;

} // namespace testsupport
