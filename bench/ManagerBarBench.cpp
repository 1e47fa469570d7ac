// The simulation manager bar at size: a stored list of 10,000 finished jobs with 50 log lines
// each loaded into the bar shown offscreen, against reading the same file with the archive
// alone; and Empty List of 10,000 jobs against ten times Empty List of 1,000.
#include "RatioReporter.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/CRuntime.h"
#include "simulation/StoredJobList.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TStatusPresenter.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 10000;
// kJobs / kSmallJobs gives the 10 rounds of BM_EmptyList_10x1000, so both Empty List benchmarks
// remove 10,000 jobs per iteration; the division must stay exact.
constexpr int kSmallJobs = 1000;
constexpr int kLogLines = 50;

// The status view's page list as the real view keeps it, without widgets.
struct TNoSink : simulation::TStatusViewSink {
    // Every call is a no-op, so the presenter keeps its page list without any widget cost.
    void ShowInputName(const CString&) override {}
    void ShowOutputName(const CString&) override {}
    void ShowStage(const CString&) override {}
    void ShowProgressText(const CString&) override {}
    void ShowStatistics(const simulation::TStatusCounts&) override {}
    void ClearStatistics() override {}
    void LoadLog(const CString*) override {}
    void AppendLog(const CString&) override {}
};

struct TWorld {
    fs::path folder;
    std::string large, small;
    TNoSink sink;
    simulation::TThreadMessagePump pump;
    // presenter is built from sink and pump, and pages from presenter; members initialize in
    // declaration order, so these must stay below what they use.
    simulation::TStatusPresenter presenter{sink, pump};
    simulation::TPageListOf<simulation::TStatusPresenter> pages{presenter};
    std::unique_ptr<CWinApp> app;
    CMDIFrameWnd* frame = nullptr;
    TSimManagerBar bar;

    TWorld() {
        // A folder per process id, so concurrent runs do not write over each other's lists.
        folder = fs::temp_directory_path() / ("varkon-bench-bar-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        large = (folder / "large.dat").string();
        small = (folder / "small.dat").string();
        // Both lists are written before the bar exists, so writing them stays outside every
        // timing.
        WriteList(large, kJobs);
        WriteList(small, kSmallJobs);
        app = std::make_unique<CWinApp>("ManagerBarBench");
        frame = new CMDIFrameWnd;
        frame->LoadFrame(0);
        app->m_pMainWnd = frame;
        frame->EnableDocking(CBRS_ALIGN_ANY);
        bar.Create(frame);
        bar.SetPageList(&pages);
        bar.SetHooks({});
        frame->ShowWindow(SW_SHOW);
    }
    ~TWorld() {
        bar.DeleteAllJobs();
        bar.DestroyWindow();
        app->m_pMainWnd = nullptr;
        frame->DestroyWindow();
        app.reset();
        // remove_all without an error code throws if the folder cannot be removed.
        fs::remove_all(folder);
    }
    static void WriteList(const std::string& path, int count) {
        // One log of 50 CR LF lines, shared by every job in the file.
        std::string log;
        for (int line = 0; line < kLogLines; ++line)
            log += "Transient step " + std::to_string(line) + ": time 1.25e-06, 3 iterations, converged\r\n";
        std::vector<std::unique_ptr<TOutputPage>> pages;
        std::vector<std::unique_ptr<TSimStruct>> jobs;
        std::vector<TSimStruct*> list;
        // Each job gets its own TOutputPage, since TSimStruct is built on one; the vectors own
        // both and free them when WriteList returns, after the file is written.
        for (int i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<TOutputPage>());
            jobs.push_back(std::make_unique<TSimStruct>(pages.back().get()));
            TSimStruct& job = *jobs.back();
            job.msNetlist = ("/home/designer/blocks/stage_" + std::to_string(i) + "/stage.sp").c_str();
            job.msDatabase = ("/home/designer/blocks/stage_" + std::to_string(i) + "/results").c_str();
            job.meState = SimStateFinished;
            job.mnExitCode = 0;
            pages.back()->msOutputLog = log.c_str();
            list.push_back(&job);
        }
        simulation::gWriteJobList(list, CStringU(path.c_str()));
    }
    // Jobs in the bar again, the file read as at start-up (numbering is the counter's).
    void Load(const std::string& path) { bar.LoadSimulationList(CStringU(path.c_str())); }
};

std::unique_ptr<TWorld> gpWorld;
TWorld& World() {
    if (!gpWorld) gpWorld = std::make_unique<TWorld>();
    return *gpWorld;
}

// Only the load is timed; the list is emptied with the timer paused, so each iteration loads into
// an empty bar, and the item count check confirms all 10,000 rows.
void BM_LoadList_Bar(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state) {
        w.Load(w.large);
        if (w.bar.List().GetItemCount() != kJobs) {
            state.SkipWithError("the bar did not list every job");
            return;
        }
        state.PauseTiming();
        w.bar.EmptyJobList();
        state.ResumeTiming();
    }
}

// The same file read with the archive alone: a 32-bit count, then one TOutputPage and one
// TSimStruct per job filled by Serialize, with no list rows or bar state.
void BM_LoadList_Archive(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state) {
        CFile file;
        if (!file.Open(w.large.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
            state.SkipWithError("the list cannot be opened");
            return;
        }
        std::vector<std::unique_ptr<TOutputPage>> pages;
        std::vector<std::unique_ptr<TSimStruct>> jobs;
        {
            // The archive lives in its own block, so it is destroyed before the jobs are freed and
            // before the file it reads from closes.
            CArchive ar(&file, CArchive::load, 4096);
            std::uint32_t count = 0;
            ar >> count;
            for (std::uint32_t i = 0; i < count; ++i) {
                pages.push_back(std::make_unique<TOutputPage>());
                jobs.push_back(std::make_unique<TSimStruct>(pages.back().get()));
                jobs.back()->Serialize(ar);
            }
        }
        benchmark::DoNotOptimize(jobs.data());
        state.PauseTiming();
        jobs.clear();
        pages.clear();
        // The bar's Empty List gives the freed memory back to the system, so its next load takes
        // fresh pages; this side starts from the same.
        _heapmin();
        state.ResumeTiming();
    }
}

// Loading is paused, and only Empty List of 10,000 jobs is timed.
void BM_EmptyList_10000(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state) {
        state.PauseTiming();
        w.Load(w.large);
        state.ResumeTiming();
        w.bar.EmptyJobList();
        if (w.bar.List().GetItemCount() != 0) {
            state.SkipWithError("the list was not emptied");
            return;
        }
    }
}

void BM_EmptyList_10x1000(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state) {
        // Ten rounds of load and then empty; only the empties are timed, so the total compares
        // with one empty of 10,000.
        for (int round = 0; round < kJobs / kSmallJobs; ++round) {
            state.PauseTiming();
            w.Load(w.small);
            state.ResumeTiming();
            w.bar.EmptyJobList();
        }
        if (w.bar.List().GetItemCount() != 0) {
            state.SkipWithError("the list was not emptied");
            return;
        }
    }
}

// Iterations(5) fixes the count and appends /iterations:5 to each name, which main's ratio pairs
// must match.
BENCHMARK(BM_LoadList_Bar)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadList_Archive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EmptyList_10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EmptyList_10x1000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Targets: loading through the bar takes at most twice the archive alone, and one Empty List
    // of 10,000 takes at most 1.5 times ten of 1,000, so emptying grows close to linearly with the
    // list.
    const int rc = bench::RunWithRatios(argc, argv,
                                        {{"BM_LoadList_Bar/iterations:5", "BM_LoadList_Archive/iterations:5", 2.0},
                                         {"BM_EmptyList_10000/iterations:5", "BM_EmptyList_10x1000/iterations:5", 1.5}});
    // Reset before QApplication goes out of scope, so the bar and the frame are destroyed while Qt
    // is still running.
    gpWorld.reset();
    return rc;
}
