// Runs the registered benchmarks and prints, for each pair, the time of our code against the
// reference run measured in the same process, with the target ratio.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TRatio {
    std::string ours;      // benchmark name of the system's code
    std::string reference; // benchmark name of the reference
    double target;         // ours / reference must stay at or below this
};

// Returns the process exit code: 0 even when a target is missed (the line says so).
int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios);

} // namespace bench
