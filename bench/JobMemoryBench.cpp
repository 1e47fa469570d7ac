// The memory of finished jobs once they are removed: 40 runs whose logs are about 185 KB each go
// through the manager bar, its scheduler and the local-process engine to the stand-in simulator,
// as in the program (the logs grow on the job-data server's thread, report by report, and the
// status view shows each running job's log as it comes); then Empty List. The resident memory still
// held after the list is emptied is measured against what the finished list held. Target: at most
// 0.10, that is the memory is back near where it started.
#include "RatioReporter.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Messages.h"
#include "simulation/COutputChildFrame.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimOutputDlg.h"
#include "tests/simulation/FakeShell.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kJobs = 40;
constexpr double kKeptTarget = 0.10;
constexpr auto kPatience = std::chrono::minutes(10);

// A transient whose printout makes a log of about 185 KB.
const char kLongLogNetlist[] = "RC with a long printout\n"
                               "V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\n"
                               "R1 in out 1k\n"
                               "C1 out 0 1n\n"
                               ".tran 10n 38u\n"
                               ".print tran v(in) v(out)\n"
                               ".end\n";

// Anonymous resident memory in KB (the heap and thread stacks, not the mapped program files).
long AnonymousKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
    return 0;
}

struct TMeasure {
    bool ran = false;
    std::string error; // empty once every run finished and the list was emptied
    double heldKb = 0; // by the finished list
    double keptKb = 0; // after it was emptied
} gMeasure;

// The shell's document of the status view holds nothing of its own.
class TStatusDocument : public CDocument {
    DECLARE_DYNCREATE(TStatusDocument)
};
IMPLEMENT_DYNCREATE(TStatusDocument, CDocument)

// The application's pump, which the status view runs after each append.
struct TApp : testsupport::TFakeApp {
    bool PumpMessage() override { return win::gPumpMessage() != FALSE; }
};

// The manager bar and the status view in a main frame, with the real engines and job manager, as
// the shell has them: the status view shows the running job and receives its records' messages.
struct TWorld {
    TApp app;
    fs::path folder;
    std::unique_ptr<CWinApp> winApp;
    CMDIFrameWnd* frame = nullptr;
    TSimOutputDlg* view = nullptr;
    std::unique_ptr<simulation::TPageListOf<TSimOutputDlg>> pages;
    TSimManagerBar bar;

    TWorld() {
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        simulation::gSetAppServices(&app);
        app.jobManager = std::make_unique<TJobMgr>();
        app.SetEngines(std::make_shared<TEngines>());
        app.ints["SimulationOptions/EngineType"] = 1;
        app.ints["SimulationOptions/Concurrency"] = 4;
        folder =
            fs::temp_directory_path() / ("varkon-bench-job-memory-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        winApp = std::make_unique<CWinApp>("JobMemoryBench");
        frame = new CMDIFrameWnd;
        frame->LoadFrame(0);
        winApp->m_pMainWnd = frame;
        frame->EnableDocking(CBRS_ALIGN_ANY);
        frame->ShowWindow(SW_SHOW);
        auto* statusTemplate =
            new CMultiDocTemplate(10, RUNTIME_CLASS(TStatusDocument),
                                  RUNTIME_CLASS(COutputChildFrame), RUNTIME_CLASS(TSimOutputDlg));
        winApp->AddDocTemplate(statusTemplate);
        CDocument* document = statusTemplate->OpenDocumentFile(nullptr);
        POSITION position = document ? document->GetFirstViewPosition() : nullptr;
        view = position ? dynamic_cast<TSimOutputDlg*>(document->GetNextView(position)) : nullptr;
        if (view) {
            pages = std::make_unique<simulation::TPageListOf<TSimOutputDlg>>(*view);
            app.main.mhStatusView = view->m_hWnd;
        }
        bar.Create(frame);
        bar.SetPageList(pages.get());
        bar.SetHooks({});
        app.main.mhBar = bar.GetSafeHwnd();
    }
    ~TWorld() {
        bar.KillUnfinishedSimulations();
        bar.DeleteAllJobs();
        bar.DestroyWindow();
        winApp->CloseAllDocuments(TRUE);
        winApp->m_pMainWnd = nullptr;
        frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        winApp.reset();
        app.SetEngines(nullptr);
        app.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    TWorld(const TWorld&) = delete;
    TWorld& operator=(const TWorld&) = delete;

    // Runs `count` jobs to their end through the scheduler; false when one did not finish.
    bool RunJobs(int count) {
        std::vector<TSimStruct*> jobs;
        for (int i = 0; i < count; ++i) {
            const fs::path netlist = folder / ("long" + std::to_string(i) + ".sp");
            std::ofstream(netlist) << kLongLogNetlist;
            jobs.push_back(bar.AddSimulation(netlist.string().c_str(), 0, 1, 2, "", false, false,
                                             "", "", "", ""));
            if (!jobs.back()) return false;
        }
        // Only a guard against a run that hangs.
        const auto patience = std::chrono::steady_clock::now() + kPatience;
        while (!bar.Queue().AreAllFinished()) {
            if (std::chrono::steady_clock::now() > patience) return false;
            // The scheduler's timer wakes this at least every 100 ms.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        for (const TSimStruct* job : jobs)
            if (job->meState != SimStateFinished) return false;
        return true;
    }
};

void EmptiedListMemory(benchmark::State& state) {
    gMeasure.ran = true;
    TWorld world;
    if (!world.view) gMeasure.error = "the status view could not be made";
    // What a first run sets up for good (the job-data server's buffers, the engine's threads)
    // is not the list's.
    if (gMeasure.error.empty() && !world.RunJobs(1))
        gMeasure.error = "the first run did not finish";
    world.bar.EmptyJobList();
    for (auto _ : state) {
        if (!gMeasure.error.empty()) break;
        // Where it starts: the memory in use, none of it free and held.
        malloc_trim(0);
        const long start = AnonymousKb();
        if (!world.RunJobs(kJobs)) {
            gMeasure.error = "a run did not finish";
            break;
        }
        const long held = AnonymousKb();
        world.bar.EmptyJobList();
        const long end = AnonymousKb();
        if (world.bar.Queue().Jobs().size() != 0) {
            gMeasure.error = "the list was not emptied";
            break;
        }
        gMeasure.heldKb = static_cast<double>(held - start);
        gMeasure.keptKb = static_cast<double>(end - start);
        state.counters["held_KB"] = gMeasure.heldKb;
        state.counters["kept_KB"] = gMeasure.keptKb;
    }
    if (!gMeasure.error.empty()) state.SkipWithError(gMeasure.error.c_str());
}

BENCHMARK(EmptiedListMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    // The layer's messages (timers, the engines' completions) go through Qt's event loop.
    mfc::gInstallMessagePump();
    // No time is compared; this runs the benchmark and reports its errors as the others do.
    const int code = bench::RunWithRatios(argc, argv, {});
    const char* const name = "memory kept after Empty List / memory the finished list held";
    if (!gMeasure.ran) {
        std::printf("ratio %s: not measured, filtered out\n", name);
        return code;
    }
    if (!gMeasure.error.empty() || gMeasure.heldKb <= 0) {
        std::printf("ratio %s: ERROR (%s)\n", name,
                    gMeasure.error.empty() ? "the list held no memory" : gMeasure.error.c_str());
        return 1;
    }
    const double ratio = gMeasure.keptKb / gMeasure.heldKb;
    std::printf("ratio %s = %.3f (%.0f KB / %.0f KB; target <= %.2f): %s\n", name, ratio,
                gMeasure.keptKb, gMeasure.heldKb, kKeptTarget,
                ratio <= kKeptTarget ? "met" : "not met");
    return code;
}
