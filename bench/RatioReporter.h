// Runs the registered benchmarks and prints, for each pair, the time of our code against the
// reference run measured in the same process, with the target ratio.
//
// How a ratio is taken: by real time when either benchmark of the pair measures real time
// (UseRealTime: it waits on the disk or on other processes), else by CPU time, which the waits
// for a processor on a loaded machine do not inflate. Each side's time is the least over its
// repetitions, since load only ever adds time; the median ratio and the ratio by the other
// clock are printed beside it to show the spread. With more than one repetition the
// repetitions of all benchmarks are interleaved at random, so that a burst of load falls on
// both sides alike.
//
// What the exit code says:
// - a ratio above its target prints "not met". That is a finding about our code, not a failure
//   of the measure: the exit code stays 0;
// - a benchmark that reports an error (SkipWithError), a ratio whose side errored, a ratio whose
//   benchmark never ran although nothing was filtered out (a misspelt name), or an unknown
//   command-line argument prints "ERROR" and makes the exit code 1. A measure that failed says
//   nothing about our code, so it must not pass for one.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TRatio {
    std::string ours;      // benchmark name of the system's code
    std::string reference; // benchmark name of the reference
    double target;         // ours / reference must stay at or below this
};

// `repetitions` applies to every benchmark that sets none of its own, unless the command line
// gives --benchmark_repetitions. Returns the exit code described above.
int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios, int repetitions = 1);

} // namespace bench
