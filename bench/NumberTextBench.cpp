// Reading numbers with scale suffixes against strtod on the same digits, and reading a large
// UTF-8 file line by line with TTextFile against std::getline on an ifstream.
#include "RatioReporter.h"
#include "foundation/EngineeringNumber.h"
#include "foundation/TTextFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each benchmark iteration parses all one million strings.
constexpr std::size_t kNumbers = 1000000;
// 200u << 20 bytes, that is 209715200; the writer stops after the line that reaches it.
constexpr std::size_t kFileBytes = 200u << 20;

struct TNumbers {
    // The two vectors are parallel: index i holds the same number in both forms.
    std::vector<std::string> withSuffix; // "4.7k"
    std::vector<std::string> plain;      // "4.7e3": the same digits for strtod
};

const TNumbers& Numbers() {
    static const TNumbers numbers = [] {
        TNumbers n;
        std::mt19937 rng(3);
        // Suffixes and exponents are paired by index, so s = 0 turns mantissa "4.7" into "4.7k"
        // and "4.7e3", and s = 6 gives the bare mantissa and "4.7e0".
        const char* suffixes[] = {"k", "u", "n", "MEG", "p", "m", "", "f"};
        const int exponents[] = {3, -6, -9, 6, -12, -3, 0, -15};
        for (std::size_t i = 0; i < kNumbers; ++i) {
            // The fixed seeds here and in BigFile give the same inputs on every run, so results
            // compare across runs.
            const int s = static_cast<int>(rng() % 8);
            const std::string mantissa = std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100);
            n.withSuffix.push_back(mantissa + suffixes[s]);
            n.plain.push_back(mantissa + "e" + std::to_string(exponents[s]));
        }
        return n;
    }();
    return numbers;
}

void BM_ParseSuffixed_Engineering(benchmark::State& state) {
    const auto& numbers = Numbers().withSuffix;
    for (auto _ : state) {
        // Summing the values and passing the sum to DoNotOptimize keeps the parse calls from being
        // removed as dead code.
        double sum = 0;
        for (const std::string& text : numbers) {
            double v = 0;
            gParseEngineeringNumber(text.c_str(), &v, nullptr, false);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ParseSuffixed_Engineering)->Unit(benchmark::kMillisecond);

void BM_ParseSuffixed_Strtod(benchmark::State& state) {
    const auto& numbers = Numbers().plain;
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& text : numbers) sum += std::strtod(text.c_str(), nullptr);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ParseSuffixed_Strtod)->Unit(benchmark::kMillisecond);

// Set once the big file exists; main removes it.
std::string gBigFilePath;

const std::string& BigFile() {
    // Built on the first call only; the path carries the process id, so concurrent runs do not
    // share a file.
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("varkon-bench-" + std::to_string(getpid()) + ".sp"))
                            .string();
        // Recorded for main, which removes the file; when filtering skips both line benchmarks the
        // file is never made and the path stays empty.
        gBigFilePath = p;
        std::ofstream out(p, std::ios::binary);
        std::mt19937 rng(5);
        std::size_t written = 0;
        std::string line;
        while (written < kFileBytes) {
            line = "R" + std::to_string(rng() % 100000) + " n" + std::to_string(rng() % 5000) + " n" +
                   std::to_string(rng() % 5000) + " " + std::to_string(rng() % 1000) + "k ; r\xC3\xA9sistance\r\n";
            out << line;
            written += line.size();
        }
        return p;
    }();
    return path;
}

void BM_ReadLines_TTextFile(benchmark::State& state) {
    const CStringU path(BigFile());
    for (auto _ : state) {
        // The file is reopened each iteration, so every pass reads from the start.
        TTextFile file(path, 0u);
        CStringU line;
        std::size_t bytes = 0;
        while (file.ReadLine(line)) bytes += line.GetByteCount();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadLines_TTextFile)->Unit(benchmark::kMillisecond);

void BM_ReadLines_Getline(benchmark::State& state) {
    for (auto _ : state) {
        // Opened in binary mode, so getline splits only on LF and each line keeps its CR, counted
        // in the byte total.
        std::ifstream in(BigFile(), std::ios::binary);
        std::string line;
        std::size_t bytes = 0;
        while (std::getline(in, line)) bytes += line.size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadLines_Getline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const int rc =
        bench::RunWithRatios(argc, argv,
                             {{"BM_ParseSuffixed_Engineering", "BM_ParseSuffixed_Strtod", 2.0},
                              {"BM_ReadLines_TTextFile", "BM_ReadLines_Getline", 1.5}});
    // Only removes the big file when some benchmark built it.
    if (!gBigFilePath.empty()) std::remove(gBigFilePath.c_str());
    return rc;
}
