// The Run command on a 50 MB netlist: StartSimulation making the output folder, the read-only
// copy and a header file and queueing the job, against std::filesystem::copy_file of the same
// netlist. The copy is the run's one large piece of work; the rest must stay small beside it.
#include "RatioReporter.h"

#include "app/NetlistRun.h"
#include "app/Settings.h"
#include "platform/mfc/WinApp.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/win/Registry.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Highest allowed ratio of the Run command's real time to copy_file's on the same netlist; main
// passes it with both names suffixed "/real_time".
constexpr double kRunTarget = 1.2;
// 50u << 20 is 52428800 bytes; the generator stops only after the line pair that reaches it, so
// the netlist ends slightly larger, plus its two closing lines.
constexpr std::uintmax_t kNetlistBytes = 50u << 20;
constexpr int kRepetitions = 9;

// mkdtemp replaces the trailing X's in the buffer in place and creates that directory; the process
// aborts on failure because every later path lives under it.
std::string MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "varkon-run-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// A function-local static, so the folder is made once, on first use, and shared by the netlist,
// the registry, the run's output and the reference copy until main removes it.
const std::string& Folder() {
    static const std::string folder = MakeFolder();
    return folder;
}

const std::string& Netlist() {
    static const std::string path = [] {
        const std::string netlist = Folder() + "/amp.sp";
        std::ofstream out(netlist, std::ios::binary);
        out << "* generated amplifier ladder\n";
        char line[128];
        std::uintmax_t size = 0;
        // Writes resistor and capacitor line pairs until the byte count reaches the target; for i
        // = 0 the pair is "R0 n0 n1 1.5k" and "C0 n1 0 1p", because i % 97 + 1 and i % 13 + 1 are
        // both 1.
        for (int i = 0; size < kNetlistBytes; ++i) {
            const int n = std::snprintf(line, sizeof line, "R%d n%d n%d %d.5k\nC%d n%d 0 %dp\n", i, i, i + 1,
                                        i % 97 + 1, i, i + 1, i % 13 + 1);
            out.write(line, n);
            size += static_cast<std::uintmax_t>(n);
        }
        out << ".tran 1n 1u\n.end\n";
        return netlist;
    }();
    return path;
}

// Answers every query with nothing and only counts AddSimulation calls.
struct TCountingHost : app::TNetlistRunHost {
    qedit::TEditDocument* GetActiveEditDocument() override { return nullptr; }
    TOutputPage* GetActiveStatusPage() override { return nullptr; }
    std::vector<CDocument*> GetOpenDocuments() override { return {}; }
    bool IsFileUsedBySimulation(const CString&) override { return false; }
    void AddSimulation(const TSimulationsData&) override { ++queued; }
    int queued = 0;
};

void SetUpApp() {
    static CWinApp* app = [] {
        // The registry folder is pointed into the bench folder before the app is made and its
        // profile string written; the static makes this happen once for all iterations.
        win::gSetRegistryFolder(Folder() + "/registry");
        auto* made = new CWinApp("Varkon");
        made->SetRegistryKey("Quorin EDA");
        made->WriteProfileString(settings::kSimulationOptions, settings::kIncludePath, "/lib/models");
        qedit::SetRegistrySaveOptions(0);
        return made;
    }();
    (void)app;
}

void BM_StartSimulation(benchmark::State& state) {
    SetUpApp();
    const CStringU netlist(Netlist().c_str());
    const std::string copy = Folder() + "/amp/amp.sp";
    TCountingHost host;
    app::TNetlistRun run(host);
    for (auto _ : state) {
        // A false return stops the loop with an error rather than timing a run that did nothing.
        if (!run.StartSimulation(netlist, CStringU(), CStringU(), app::RunKindSimulation)) {
            state.SkipWithError("the run queued nothing");
            break;
        }
    }
    std::error_code ec;
    // file_size with an error code yields the all-ones value on failure, so a missing copy also
    // fails the size comparison.
    if (fs::file_size(copy, ec) != fs::file_size(Netlist()) || !fs::exists(Folder() + "/amp/header.sp"))
        state.SkipWithError("the run left no whole copy and header");
}
BENCHMARK(BM_StartSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyFileReference(benchmark::State& state) {
    const fs::path to = Folder() + "/reference.sp";
    for (auto _ : state) {
        std::error_code ec;
        // Overwrites the same target each iteration, so each pass is a full copy of the netlist.
        if (!fs::copy_file(Netlist(), to, fs::copy_options::overwrite_existing, ec)) {
            state.SkipWithError("copy_file failed");
            break;
        }
    }
}
BENCHMARK(BM_CopyFileReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const int rc = bench::RunWithRatios(
        argc, argv, {{"BM_StartSimulation/real_time", "BM_CopyFileReference/real_time", kRunTarget}}, kRepetitions);
    std::error_code ec;
    // Removes the netlist, the registry, the run's output and the reference copy together; the
    // error code keeps a failed removal from throwing.
    fs::remove_all(Folder(), ec);
    return rc;
}
