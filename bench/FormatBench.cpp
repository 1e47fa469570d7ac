// Typed formatting of status-record log lines against snprintf into a std::string.
#include "RatioReporter.h"
#include "foundation/Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each iteration formats a million lines, and the item count reported is the iterations multiplied
// by this.
constexpr int kLines = 1000000;

// The stages the status records name, mostly ASCII with one UTF-8 name.
const std::vector<CStringU>& StagesU() {
    // The four stages are picked by i & 3, which cycles 0 to 3.
    static const std::vector<CStringU> stages = {
        CStringU("Transient analysis"), CStringU("DC operating point"), CStringU("AC sweep"),
        CStringU(u"Monte Carlo r\u00E9sum\u00E9")};
    return stages;
}

const std::vector<std::string>& Stages() {
    // The same stages are converted to std::string through GetText, so both benchmarks format the
    // same text.
    static const std::vector<std::string> stages = [] {
        std::vector<std::string> out;
        for (const CStringU& s : StagesU())
            out.emplace_back(s.GetText());
        return out;
    }();
    return stages;
}

void BM_StatusLines_FormatU(benchmark::State& state) {
    const std::vector<CStringU>& stages = StagesU();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            // For example, i = 500000 picks stage 0 (500000 & 3 = 0) and gives "Transient
            // analysis: 500000 of 1000000, 50.0%".
            const CStringU line =
                gFormatU("%s: %d of %d, %.1f%%", stages[i & 3], i, kLines, 100.0 * i / kLines);
            benchmark::DoNotOptimize(line.GetString());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StatusLines_FormatU)->Unit(benchmark::kMillisecond);

void BM_StatusLines_Snprintf(benchmark::State& state) {
    const std::vector<std::string>& stages = Stages();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const char* stage = stages[i & 3].c_str();
            const double percent = 100.0 * i / kLines;
            char buffer[256];
            int n = std::snprintf(buffer, sizeof buffer, "%s: %d of %d, %.1f%%", stage, i, kLines,
                                  percent);
            std::string line;
            // Output that fits in the 256-byte buffer is copied. Longer output is formatted again
            // straight into the string, with size + 1 leaving room for the null. A negative n
            // leaves the line empty.
            if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) {
                line.assign(buffer, static_cast<std::size_t>(n));
            } else if (n >= 0) {
                line.resize(static_cast<std::size_t>(n));
                std::snprintf(line.data(), line.size() + 1, "%s: %d of %d, %.1f%%", stage, i,
                              kLines, percent);
            }
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StatusLines_Snprintf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The typed formatter is allowed up to twice the snprintf time.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_StatusLines_FormatU", "BM_StatusLines_Snprintf", 2.0}});
}
