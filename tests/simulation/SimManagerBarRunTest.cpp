// The manager bar with the real engines and the stand-in simulator: six copies of an example
// netlist on the local engine with "Concurrency" 3 and an in-process job beside them.
#include "simulation/TSimManagerBar.h"

#include "platform/mfc/WinApp.h"
#include "platform/win/Messages.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/simulation/FakePages.h"
#include "tests/simulation/FakeShell.h"

#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::TPages;

// Each test gets fresh app services with a job manager and an engine set, a scratch folder named
// after the process id, and a main frame holding a manager bar that keeps its output pages in
// mPages. TearDown undoes these in reverse order.
class SimManagerBarRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        simulation::gSetAppServices(&mApp);
        mApp.jobManager = std::make_unique<TJobMgr>();
        mApp.SetEngines(std::make_shared<TEngines>());
        // The process id keeps concurrent test processes apart. Removing the folder first clears
        // whatever an earlier process with the same id left there.
        mFolder = fs::temp_directory_path() / ("varkon bar run " + std::to_string(::getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        mpWinApp = std::make_unique<CWinApp>("SimManagerBarRunTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(0));
        mpWinApp->m_pMainWnd = mpFrame;
        mpFrame->EnableDocking(CBRS_ALIGN_ANY);
        mpBar = std::make_unique<TSimManagerBar>();
        ASSERT_TRUE(mpBar->Create(mpFrame));
        mpBar->SetPageList(&mPages);
        mpBar->SetHooks({});
        // The bar's window handle is handed to the app services once Create has made the window.
        mApp.main.mhBar = mpBar->GetSafeHwnd();
    }
    void TearDown() override {
        // Unfinished simulations are killed and all jobs deleted before the window goes, and the
        // scratch folder is removed only after everything else is undone.
        if (mpBar) {
            mpBar->KillUnfinishedSimulations();
            mpBar->DeleteAllJobs();
            mpBar->DestroyWindow();
            mpBar.reset();
        }
        // The main-window pointer is cleared before the frame is destroyed, and pending deletions
        // are flushed before the application object is reset.
        mpWinApp->m_pMainWnd = nullptr;
        mpFrame->DestroyWindow();
        test::gFlushDeletes();
        mpWinApp.reset();
        mApp.SetEngines(nullptr);
        mApp.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        fs::remove_all(mFolder);
    }
    // A copy of the example with its own steering line after the title.
    fs::path Copy(int index, const std::string& steering) {
        // Only the title line stays ahead of the steering line: for "title\nrest", firstLineEnd is
        // 6 and the steering line goes between the two. With no newline, find gives npos, which
        // plus one wraps to 0, so the steering line comes before the whole text.
        std::ifstream in(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const fs::path path = mFolder / ("rc" + std::to_string(index) + ".sp");
        const std::size_t firstLineEnd = text.find('\n') + 1;
        std::ofstream(path) << text.substr(0, firstLineEnd) << steering << "\n" << text.substr(firstLineEnd);
        return path;
    }
    TSimStruct* Add(const fs::path& netlist) {
        return mpBar->AddSimulation(netlist.string().c_str(), 0, 1, 2, "", false, false, "", "", "", "");
    }
    // Counts the queue's jobs for which IsActive holds at this moment.
    std::size_t Active() const {
        std::size_t n = 0;
        for (const TSimStruct* job : mpBar->Queue().Jobs()) n += job->IsActive() ? 1 : 0;
        return n;
    }

    testsupport::TFakeApp mApp;
    fs::path mFolder;
    std::unique_ptr<CWinApp> mpWinApp;
    CMDIFrameWnd* mpFrame = nullptr;
    std::unique_ptr<TSimManagerBar> mpBar;
    TPages mPages;
};

TEST_F(SimManagerBarRunTest, SixLocalRunsGoThreeAtATimeAndAllFinishWithTheirLogs) {
    // The six copies below are added under engine type 1. The seventh is added after the switch to
    // 0, and the assertion requires it to come out in-process.
    mApp.ints["SimulationOptions/Concurrency"] = 3;
    mApp.ints["SimulationOptions/EngineType"] = 1;
    std::vector<TSimStruct*> jobs;
    // Job i gets delay 1500 + 100 * i, so the first gets 1500 and the sixth 2000, and the runs end
    // at staggered times.
    for (int i = 0; i < 6; ++i) jobs.push_back(Add(Copy(i, "*#standin delay=" + std::to_string(1500 + 100 * i))));
    mApp.ints["SimulationOptions/EngineType"] = 0;
    TSimStruct* inProcess = Add(Copy(6, "*#standin delay=10"));
    ASSERT_EQ(inProcess->meEngineType, EngineTypeInProcess);

    // The first three are held in their pause once they run, so that all three are seen alive.
    std::size_t most = 0;
    // Keeps the highest count of active jobs seen at any poll. Its return value is not used.
    const auto watch = [&] {
        most = std::max(most, Active());
        return true;
    };
    // Each poll pauses whichever of the first three has reached the running state. The wait lasts
    // until all three are paused or 60000 ms pass.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        watch();
        for (int i = 0; i < 3; ++i)
            if (jobs[i]->meState == SimStateRunning) mpBar->SetJobState(jobs[i], SimStatePaused);
        return jobs[0]->meState == SimStatePaused && jobs[1]->meState == SimStatePaused &&
               jobs[2]->meState == SimStatePaused;
    }, 60000));
    for (int i = 0; i < 3; ++i) {
        // Signal 0 sends nothing and only reports whether the process exists, so a result of 0
        // means the paused job's simulator process is still there.
        const DWORD pid = gGetJobProcessId(jobs[i]);
        ASSERT_NE(pid, 0u) << "job " << i;
        EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "simulator of job " << i << " is alive";
    }
    // The third could only start once the in-process run had ended: exactly these three run.
    EXPECT_EQ(Active(), 3u);
    EXPECT_EQ(inProcess->meState, SimStateFinished);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(jobs[i]->meState, SimStateQueued) << "job " << i;
    // Resuming the three lets them finish and free places for jobs 3 to 5.
    for (int i = 0; i < 3; ++i) mpBar->SetJobState(jobs[i], SimStateRunning);

    // Polling keeps sampling the peak until every job in the queue is finished, for up to 120000
    // ms.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        watch();
        return mpBar->Queue().AreAllFinished();
    }, 120000));
    // Together these two checks require the peak to be exactly 3: the limit was never exceeded,
    // and it was reached.
    EXPECT_LE(most, 3u);
    EXPECT_EQ(most, 3u);
    for (TSimStruct* job : jobs) {
        EXPECT_EQ(job->meState, SimStateFinished) << job->msNetlist.GetString();
        // Each run leaves a log beside its netlist copy, with the .sp extension replaced by .log.
        EXPECT_TRUE(fs::exists(fs::path(job->msNetlist.GetString()).replace_extension("log")));
        EXPECT_FALSE(std::string(job->mpOutputPage->msOutputLog.GetString()).empty());
    }
    EXPECT_EQ(inProcess->meState, SimStateFinished);
    EXPECT_TRUE(mApp.Errors().empty());
}

} // namespace
