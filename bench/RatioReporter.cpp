#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace bench {
namespace {

class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> mTimes;
};

} // namespace

int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    TCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TRatio& r : ratios) {
        auto a = reporter.mTimes.find(r.ours);
        auto b = reporter.mTimes.find(r.reference);
        if (a == reporter.mTimes.end() || b == reporter.mTimes.end() || b->second <= 0) continue;
        const double ratio = a->second / b->second;
        std::printf("ratio %s / %s = %.2f (target <= %.2f): %s\n", r.ours.c_str(), r.reference.c_str(),
                    ratio, r.target, ratio <= r.target ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
