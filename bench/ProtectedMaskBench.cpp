// ngspice's process hides what a netlist's protected blocks define in every line ngspice prints:
// masking the output of a long transient run, under a protected library of 20000 statements,
// against only collecting the same lines into the log's buffer. Masking is on the path of every
// line, so it may cost at most ten times that.
#include "RatioReporter.h"
#include "protection/ProtectedText.h"
#include "protection/TSaveEncryptedFileState.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/host/protection/OutputMask.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStatements = 20000;
constexpr std::size_t kOutputLines = 200000;

constexpr const char* kTag = "benchtag1";

// A netlist with a protected model library, encrypted as the Encrypt command writes it, opened
// and renamed as ngspice's process does.
const standin::host::TProtectedNames& Names() {
    static const standin::host::TProtectedNames names = [] {
        std::mt19937 rng(11);
        std::string text = "library\nX1 in out 0 cell0\n.PROTECT\n";
        for (int i = 0; i < kStatements; ++i) {
            if (i % 50 == 0) text += ".subckt cell" + std::to_string(i / 50) + " a b c\n";
            text += "M" + std::to_string(i) + " a n" + std::to_string(rng() % 100) +
                    " c c nch W=" + std::to_string(rng() % 90 + 10) + "u\n+ L=0." +
                    std::to_string(rng() % 9 + 1) + "u\n";
            if (i % 50 == 49) text += ".ends\n";
        }
        text += ".model nch nmos level=1\n.UNPROTECT\n.tran 1n 1u\n.end\n";
        std::string encrypted;
        for (const TProtectedSegment& s : EncryptProtectedSegments(
                 ParseProtectedText(CString(text.data(), static_cast<int>(text.size()))),
                 CString()))
            encrypted += FormatProtectedSegment(s).GetString();
        std::vector<std::string> lines;
        std::istringstream in(encrypted);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::vector<standin::TOpenedBlock> blocks;
        std::string error;
        if (!standin::gOpenProtectedBlocks("library.sp", lines, blocks, error) || blocks.empty()) {
            std::fprintf(stderr, "bench_protected_mask: %s\n", error.c_str());
            std::abort();
        }
        return standin::host::gHideProtectedNames(lines, blocks, kTag);
    }();
    return names;
}

// What a long run prints: rows of a printed table, now and then a note or a quoted statement.
const std::vector<std::string>& Output() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        char row[160];
        for (std::size_t i = 0; i < kOutputLines; ++i) {
            if (i % 1000 == 0) {
                out.push_back("Error on line 12 : m.x1.mprobe_int_" + std::string(kTag) + "_" +
                              std::to_string(i % kStatements) + " in n3 0 0 nch w=20u l=0.5u");
                out.push_back("Note: No compatibility mode selected!");
                continue;
            }
            std::snprintf(row, sizeof row, "%zu\t%.6e\t%.6e\t%.6e\t", i, i * 1e-9, 0.5 + i * 1e-7,
                          -1e-3 + i * 1e-9);
            out.emplace_back(row);
        }
        return out;
    }();
    return lines;
}

void BM_OutputLines_Masked(benchmark::State& state) {
    standin::host::TOutputMask mask(Names());
    const std::vector<std::string>& lines = Output();
    std::string log;
    for (auto _ : state) {
        log.clear();
        for (const std::string& line : lines) {
            log += mask.Line(line);
            log += '\n';
        }
        benchmark::DoNotOptimize(log.data());
    }
    if (log.find("probe_int_") != std::string::npos) state.SkipWithError("a quoted name stayed");
}
BENCHMARK(BM_OutputLines_Masked)->Unit(benchmark::kMillisecond);

void BM_OutputLines_Collected(benchmark::State& state) {
    const std::vector<std::string>& lines = Output();
    std::string log;
    for (auto _ : state) {
        log.clear();
        for (const std::string& line : lines) {
            log += std::string(line);
            log += '\n';
        }
        benchmark::DoNotOptimize(log.data());
    }
}
BENCHMARK(BM_OutputLines_Collected)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_OutputLines_Masked", "BM_OutputLines_Collected", 10.0}}, 5);
}
