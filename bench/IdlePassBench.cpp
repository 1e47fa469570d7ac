// One idle pass of the started workbench, the update of every toolbar and menu command's state
// through the command routing, with 1,000 jobs listed in the manager bar (all selected, so the
// handlers that look at the selection see all of them), against setting the states of 1,000
// QActions directly: once flipping them (each set changes the action and tells its widgets) and
// once setting the states they already have, the cheapest a pass can be. Target: at most 5 times
// either. Timed by the processor's clock: nothing waits.
#include "RatioReporter.h"
#include "StartedShell.h"

#include "simulation/StoredJobList.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimStruct.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 1000;
constexpr int kActions = 1000;

// The stored job list the workbench reads at its start: 1,000 ended jobs.
bool WriteStoredJobs() {
    std::vector<std::unique_ptr<TOutputPage>> pages;
    std::vector<std::unique_ptr<TSimStruct>> jobs;
    std::vector<TSimStruct*> list;
    for (int i = 0; i < kJobs; ++i) {
        pages.push_back(std::make_unique<TOutputPage>());
        jobs.push_back(std::make_unique<TSimStruct>(pages.back().get()));
        TSimStruct& job = *jobs.back();
        pages.back()->mpJob = &job;
        const std::string folder = "/home/designer/blocks/stage_" + std::to_string(i);
        job.msNetlist = (folder + "/stage.sp").c_str();
        job.msDatabase = (folder + "/stage").c_str();
        job.msOutputFile = (folder + "/stage.log").c_str();
        job.mnSimulationId = static_cast<std::uint64_t>(i + 1);
        job.mnKind = 1;
        job.meState = i % 3 == 0 ? SimStateFailed : SimStateFinished;
        job.mbStarted = true;
        pages.back()->msOutputLog = "line 1\r\nline 2\r\n";
        list.push_back(&job);
    }
    return simulation::gWriteJobList(list, simulation::GetSimListFilePath());
}

// The started workbench with its list, shared by the repetitions.
struct TWorld {
    bench::TStartedShell shell;
    bool started = false;

    TWorld() {
        if (!WriteStoredJobs() || !shell.Start()) return;
        if (CSplashWnd::spInstance) CSplashWnd::spInstance->Hide();
        bench::gFlushDeletes();
        TSimManagerBar& bar = shell.App().GetMainFrame()->GetSimManagerBar();
        if (bar.Queue().Jobs().size() != static_cast<std::size_t>(kJobs)) return;
        for (TSimStruct* job : bar.Queue().Jobs()) bar.SelectJob(job, false);
        started = bar.GetSelectedSimulations().size() == static_cast<std::size_t>(kJobs);
    }
};

std::unique_ptr<TWorld> gpWorld;

void BM_IdlePass_ThousandJobs(benchmark::State& state) {
    if (!gpWorld) gpWorld = std::make_unique<TWorld>();
    if (!gpWorld->started) {
        state.SkipWithError("the workbench did not start with its 1,000 jobs");
        return;
    }
    TVarkonApp& app = gpWorld->shell.App();
    for (auto _ : state) {
        for (LONG count = 0; app.OnIdle(count); ++count) {
        }
    }
    if (bench::gnMessageBoxes.load() != 0) state.SkipWithError("a message box came up");
}
BENCHMARK(BM_IdlePass_ThousandJobs)->Unit(benchmark::kMicrosecond);

// The actions sit in a menu, as commands do.
struct TActions {
    QMenu menu;
    std::vector<QAction*> actions;
    TActions() {
        for (int i = 0; i < kActions; ++i) {
            QAction* action = menu.addAction(QString("Command %1").arg(i));
            action->setCheckable(true);
            actions.push_back(action);
        }
    }
};

void BM_QActionStates_Flipped(benchmark::State& state) {
    TActions actions;
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (QAction* action : actions.actions) {
            action->setEnabled(on);
            action->setChecked(!on);
        }
    }
}
BENCHMARK(BM_QActionStates_Flipped)->Unit(benchmark::kMicrosecond);

void BM_QActionStates_Unchanged(benchmark::State& state) {
    TActions actions;
    for (auto _ : state) {
        for (QAction* action : actions.actions) {
            action->setEnabled(true);
            action->setChecked(false);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QActionStates_Unchanged)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    bench::gPrepareShellEnvironment();
    QApplication qtApp(argc, argv);
    bench::gPointShellAtTheBuild();
    const int rc = bench::RunWithRatios(argc, argv,
                                        {{"BM_IdlePass_ThousandJobs", "BM_QActionStates_Flipped", 5.0},
                                         {"BM_IdlePass_ThousandJobs", "BM_QActionStates_Unchanged", 5.0}},
                                        5);
    gpWorld.reset();
    return rc;
}
