/*
 * Runs the benchmarks of one program through the benchmark library and then checks chosen pairs of
 * them against a ratio target. RunWithRatios puts default repetition and interleaving flags in
 * front of the command line, hands the arguments to the library, and runs every benchmark through
 * TCollectingReporter. That reporter prints as the console reporter does and also keeps each
 * benchmark's per-repetition real and CPU times, or its first error, keyed by name. After the run
 * the kept errors are printed, then one line for each ratio built from the least times of both
 * sides, and the exit code is 1 when any error was counted.
 */
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace bench {
namespace {

// What the runs of one benchmark gave: their times per iteration, or the first error.
struct TMeasure {
    // One entry per repetition; real and cpu are filled together, so they always have the same
    // length.
    std::vector<double> real;
    std::vector<double> cpu;
    // Set from the run name's time type, which is non-empty for benchmarks registered with
    // UseRealTime, whose names end in "/real_time".
    bool byRealTime = false; // the benchmark measures real time (UseRealTime)
    std::string error;
};

class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    explicit TCollectingReporter(bool color)
        : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only per-repetition runs are kept; the mean, median and deviation rows the library
            // adds would otherwise count as extra runs.
            if (run.run_type != Run::RT_Iteration) continue;
            TMeasure& measure = mMeasures[run.benchmark_name()];
            if (run.error_occurred) {
                // Keeps the first error and uses "error" when the library gave no message, so a
                // failed benchmark never looks error-free.
                if (measure.error.empty())
                    measure.error = run.error_message.empty() ? "error" : run.error_message;
            } else if (run.iterations > 0) {
                measure.real.push_back(run.GetAdjustedRealTime());
                measure.cpu.push_back(run.GetAdjustedCPUTime());
                measure.byRealTime = !run.run_name.time_type.empty();
            }
        }
        // Forwards the runs so the console output is unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, TMeasure> mMeasures;
};

// Needs a non-empty vector; Problem checks that before any ratio calls it.
double Least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Even counts average the middle two: {3, 1, 2, 5} sorts to 1, 2, 3, 5 and gives (2 + 3) / 2 =
    // 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool HasFlag(int argc, char** argv, const char* name) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 &&
            (argv[i][length] == '=' || argv[i][length] == '\0'))
            return true;
    return false;
}

// As the library's own reporter decides: colour on a terminal unless the command line says no.
bool UseColor(int argc, char** argv) {
    bool color = ::isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The last color flag wins; substr(18) skips the 18 characters of "--benchmark_color=",
        // and any value outside the accepted ones, such as "false", turns colour off.
        if (arg.rfind("--benchmark_color=", 0) == 0) {
            const std::string value = arg.substr(18);
            color = value == "true" || value == "yes" || value == "1" ||
                    (value == "auto" && ::isatty(STDOUT_FILENO) != 0);
        }
    }
    return color;
}

bool IsFiltered() {
    const std::string filter = benchmark::GetBenchmarkFilter();
    // An empty filter, "." or "all" selects every benchmark, so only other filters count as
    // filtering.
    return !(filter.empty() || filter == "." || filter == "all");
}

// Why a side gives no time: its error, or that it did not run. Empty when it has times.
std::string Problem(const std::map<std::string, TMeasure>& measures, const std::string& name) {
    const auto it = measures.find(name);
    if (it == measures.end()) return name + " did not run";
    if (!it->second.error.empty()) return name + ": " + it->second.error;
    const TMeasure& m = it->second;
    // Also catches a zero least time, which would give a division by zero or a zero ratio.
    if (m.real.empty() || Least(m.real) <= 0 || Least(m.cpu) <= 0) return name + " gave no time";
    return {};
}

} // namespace

int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios, int repetitions) {
    // Defaults go in front of the given arguments, so that the command line overrides them.
    std::vector<std::string> defaults;
    // The default repetition and interleaving flags are added only when repetitions exceeds 1 and
    // the command line has no repetition flag of its own.
    if (repetitions > 1 && !HasFlag(argc, argv, "--benchmark_repetitions")) {
        defaults.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
        if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
            defaults.push_back("--benchmark_enable_random_interleaving=true");
    }
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (std::string& d : defaults)
        args.push_back(d.data());
    // The user's arguments come after the defaults, so a user flag that is parsed later wins.
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    // The terminating null keeps the array in argv form; count excludes it.
    args.push_back(nullptr);

    // Initialize removes the flags it knows from args, so the colour flag has to be read first.
    const bool color = UseColor(count, args.data()); // before the library takes its flags out
    benchmark::Initialize(&count, args.data());
    // Anything left after Initialize beyond the program name is an argument the library did not
    // know, and the run stops with exit code 1.
    if (count > 1) {
        for (int i = 1; i < count; ++i)
            std::printf("ERROR: unknown argument %s\n", args[i]);
        return 1;
    }
    TCollectingReporter reporter(color);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    int errors = 0;
    for (const auto& [name, measure] : reporter.mMeasures) {
        if (measure.error.empty()) continue;
        std::printf("ERROR %s: %s\n", name.c_str(), measure.error.c_str());
        ++errors;
    }
    const bool filtered = IsFiltered();
    for (const TRatio& r : ratios) {
        const std::string ours = Problem(reporter.mMeasures, r.ours);
        const std::string reference = Problem(reporter.mMeasures, r.reference);
        if (!ours.empty() || !reference.empty()) {
            // When a filter left either side unrun, the ratio is reported as not measured and not
            // counted as an error; without a filter, or when both sides ran but one failed, it
            // counts as an error.
            const bool selected =
                reporter.mMeasures.count(r.ours) && reporter.mMeasures.count(r.reference);
            if (filtered && !selected) {
                std::printf("ratio %s / %s: not measured, filtered out\n", r.ours.c_str(),
                            r.reference.c_str());
                continue;
            }
            std::printf("ratio %s / %s: ERROR (%s)\n", r.ours.c_str(), r.reference.c_str(),
                        (ours.empty() ? reference : ours).c_str());
            ++errors;
            continue;
        }
        const TMeasure& a = reporter.mMeasures.at(r.ours);
        const TMeasure& b = reporter.mMeasures.at(r.reference);
        // Real time when either side asks for it (it waits on the disk or other processes);
        // else CPU time, which the waits for a processor on a loaded machine do not inflate.
        const bool byReal = a.byRealTime || b.byRealTime;
        const std::vector<double>& ta = byReal ? a.real : a.cpu;
        const std::vector<double>& tb = byReal ? b.real : b.cpu;
        const std::vector<double>& oa = byReal ? a.cpu : a.real;
        const std::vector<double>& ob = byReal ? b.cpu : b.real;
        // The least times of both sides give the ratio: least runs of 12 ms and 10 ms give 1.20,
        // met against a target of 1.2; the median ratio and the other clock's ratio are printed
        // only for information.
        const double ratio = Least(ta) / Least(tb);
        std::printf("ratio %s / %s = %.2f by %s time (least of %zu and %zu runs; medians give "
                    "%.2f; %s time gives %.2f; target <= %.2f): %s\n",
                    r.ours.c_str(), r.reference.c_str(), ratio, byReal ? "real" : "CPU", ta.size(),
                    tb.size(), Median(ta) / Median(tb), byReal ? "CPU" : "real",
                    Least(oa) / Least(ob), r.target, ratio <= r.target ? "met" : "not met");
    }
    benchmark::Shutdown();
    // The exit code follows errors only; an unmet ratio target prints "not met" but returns 0.
    return errors == 0 ? 0 : 1;
}

} // namespace bench
