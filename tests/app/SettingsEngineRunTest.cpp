// The compile list's and the packager's runs through the in-process engine, as the simulation
// manager runs jobs of kinds 2 and 3: the compilation ends with exit code 0, its stage and log
// end with the compiler's status line and its record lies in the database folder; the packaging
// run leaves the archive in the chosen folder under the netlist's name and suffix.
#include "SettingsTestSupport.h"

#include "tests/simulation/FakeShell.h"

#include "app/Settings.h"
#include "app/dialogs/TCompileVerilogDlg.h"
#include "app/dialogs/TSaveArchiveDlg.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "simulation/TEngine.h"
#include "simulation/TOutputPage.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Collects the lParam job pointer of each WM_USER + 1 message with wParam 1025. RunToCompletion
// waits for these.
struct TBarWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 1 && wParam == 1025) completed.push_back(reinterpret_cast<TSimStruct*>(lParam));
        return 0;
    }
    std::vector<TSimStruct*> completed;
};

class SettingsEngineRunTest : public test::TSettingsFixture {
protected:
    // The bar window is registered before the app services that expose it. TearDown undoes these
    // steps in reverse order.
    void SetUp() override {
        test::TSettingsFixture::SetUp();
        ASSERT_TRUE(mWork.isValid());
        mDir = mWork.path().toStdString();
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        mShell.main.mhBar = win::gRegisterWindow(&mBar);
        simulation::gSetAppServices(&mShell);
        mShell.jobManager = std::make_unique<TJobMgr>();
        mEngines = std::make_shared<TEngines>();
        mShell.SetEngines(mEngines);
    }
    void TearDown() override {
        mShell.SetEngines(nullptr);
        mEngines.reset();
        mShell.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        win::gUnregisterWindow(mShell.main.mhBar);
        test::TSettingsFixture::TearDown();
    }
    // Runs the job in the in-process engine until its completion is posted to the bar; the
    // limit is only for a test that fails.
    bool RunToCompletion(TSimStruct& job) {
        if (!mEngines->Run(&job)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Completion arrives as a posted message, so pending messages must be dispatched
            // before mBar can see it.
            win::gDispatchPending();
            // The test waits for both the posted completion and no engine running, so the engine
            // is done with the job before the TJob is destroyed.
            if (std::count(mBar.completed.begin(), mBar.completed.end(), &job) > 0 && !mEngines->IsAnyRunning())
                return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QTemporaryDir mWork;
    std::string mDir;
    testsupport::TFakeApp mShell;
    TBarWindow mBar;
    std::shared_ptr<TEngines> mEngines;
};

// page is declared first, so it exists before job takes its address. The constructor then links
// the page back to the job.
struct TJob {
    TOutputPage page;
    TSimStruct job{&page};
    TJob() { page.mpJob = &job; }
    // Removes the job from the manager if one is still set, so the manager keeps no pointer to a
    // destroyed job.
    ~TJob() {
        if (simulation::TAppServices* app = simulation::gGetAppServices())
            if (TJobMgr* manager = app->GetJobManager()) manager->RemoveJob(&job);
    }
};

TEST_F(SettingsEngineRunTest, CompilationRunEndsWithTheCompilersStatusLine) {
    for (const char* name : {"a.va", "b.vams"})
        std::ofstream(mDir + "/" + name) << "module m; endmodule\n";
    const std::string database = mDir + "/db";
    const TCompileRun run = gMakeCompileRun("-top tb", database.c_str(),
                                            {(mDir + "/a.va").c_str(), (mDir + "/b.vams").c_str()});
    TJob job;
    job.job.msNetlist = run.msNetlist;
    job.job.msDatabase = run.msDatabase;
    job.job.msUserArguments = run.msArguments;
    job.job.mnKind = 2;
    ASSERT_TRUE(RunToCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    {
        // msStage may be written from the engine's side, so it is read under the status lock.
        std::lock_guard<win::TCriticalSection> status(gStatusLock());
        EXPECT_EQ(std::string(job.page.msStage.GetString()), "Verilog-AMS compiler completed");
    }
    std::string log = test::ReadFile(database + "/a.log");
    while (!log.empty() && log.back() == '\n') log.pop_back();
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), "Verilog-AMS compiler completed");
    EXPECT_EQ(test::ReadFile(database + "/varkon_vams.record"),
              "source " + mDir + "/a.va\nsource " + mDir + "/b.vams\nsetting -top tb\n");
    EXPECT_TRUE(mShell.Errors().empty());
}

TEST_F(SettingsEngineRunTest, PackagingRunLeavesTheArchiveInTheChosenFolder) {
    std::ofstream(mDir + "/amp.sp") << "Amp\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n";
    using namespace settings;
    App().WriteProfileString(kArchiveSettings, kDestinationFolder, (mDir + "/cases").c_str());
    App().WriteProfileString(kArchiveSettings, kAppendText, "_v2");
    TJob job;
    job.job.msNetlist = (mDir + "/amp.sp").c_str();
    // No date or time switch is stored, so the archive is named from the netlist and suffix only:
    // amp_v2.zip.
    job.job.msUserArguments = BuildArchiveOptions();
    job.job.mnKind = 3;
    ASSERT_TRUE(RunToCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    EXPECT_TRUE(fs::is_regular_file(mDir + "/cases/amp_v2.zip"));
    // The archive goes only to the chosen folder, never beside the netlist.
    EXPECT_FALSE(fs::exists(mDir + "/amp.zip"));
}

} // namespace
