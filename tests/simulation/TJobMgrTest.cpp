/*
 * Tests for the job manager, which numbers jobs from an id kept in the application profile, finds
 * them by id, and applies simulator reports (JSON text), end signals and failure messages to a
 * job's status record and its engine. Each test installs a fake application and a window that
 * stands for both the manager bar and the status view. Drain() then delivers the messages the code
 * under test posted, and the window records them. A fake engine records the jobs it finalizes and
 * the failures it reports. Subclasses of the fake engine hold up or complete a run.
 */
#include "simulation/ShellServices.h"
#include "tests/simulation/FakeShell.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"
#include "platform/win/CodePage.h"
#include "platform/win/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <atomic>
#include <thread>
#include <future>
#include <memory>
#include <vector>

namespace {

using testsupport::TFakeApp;

// Stands in for both the bar and the status view, and records what reaches them in the order Drain
// delivers it.
struct TViewWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kStatusMessage) {
            // A status message is heap-allocated by its sender and owned by the receiver, so it is
            // deleted here once its code is read.
            std::unique_ptr<TStatusMessage> m(reinterpret_cast<TStatusMessage*>(lParam));
            codes.push_back(m->mnCode);
        } else if (message == WM_USER + 3) {
            // Only the pointer is kept: the job belongs to the test, not to the message.
            viewerRequests.push_back(reinterpret_cast<TSimStruct*>(lParam));
        }
        return 0;
    }
    std::vector<std::uint32_t> codes;
    std::vector<TSimStruct*> viewerRequests;
};

// An engine that starts nothing and lists what the manager and the common failure report ask of
// it.
struct TFakeEngine : TEngine {
    TFakeEngine() : TEngine("EngineDll") {}
    bool Run(TSimStruct*) override { return true; }
    bool IsRunning() override { return false; }
    void Kill(TSimStruct*) override {}
    void Finalize(TSimStruct* job) override { finalized.push_back(job); }
    void ReportFailure(TSimStruct* job, const CStringU& message) override {
        failures.push_back(message);
        // The base report is still called so that its effects on the page (stage, log line,
        // finalize) can be checked.
        TEngine::ReportFailure(job, message); // the common report, which finalizes
    }
    std::vector<TSimStruct*> finalized;
    std::vector<CStringU> failures;
};



class JobMgr : public ::testing::Test {
protected:
    void SetUp() override {
        // Both handles name the one window, so messages meant for either end up in mWindow.
        mApp.main.mhBar = mApp.main.mhStatusView = win::gRegisterWindow(&mWindow);
        mEngine = std::make_shared<TFakeEngine>();
        // One fake fills all three engine slots, so whichever engine a job's type picks, its calls
        // are recorded.
        mApp.engines = std::make_shared<TEngines>(mEngine, mEngine, mEngine);
        simulation::gSetAppServices(&mApp);
    }
    void TearDown() override {
        // Services are cleared before the window goes, so nothing is left holding a handle that no
        // longer exists.
        simulation::gSetAppServices(nullptr);
        win::gUnregisterWindow(mApp.main.mhBar);
    }
    // Posted messages sit in a queue until this runs, so counts of codes are checked only after a
    // Drain.
    void Drain() { win::gDispatchPending(); }
    // A job with its status record, as the bar makes them.
    struct TJob {
        // Declared before job so that the page exists when the job takes its address. The
        // constructor then points the page back at the job.
        TOutputPage page;
        TSimStruct job{&page};
        TJob() { page.mpJob = &job; }
    };
    TFakeApp mApp;
    TViewWindow mWindow;
    std::shared_ptr<TFakeEngine> mEngine;
};

// Each manager is destroyed before the profile is read, so the value checked is the one it left
// there.
TEST_F(JobMgr, IdsSurviveRestartsThroughTheProfile) {
    TJob a, b, c;
    {
        TJobMgr manager;
        EXPECT_EQ(manager.AddJob(&a.job), 2u); // a fresh profile holds 1
        EXPECT_EQ(manager.AddJob(&b.job), 3u);
        EXPECT_EQ(manager.AddJob(&c.job), 4u);
    }
    // After three jobs the profile holds the last id given out, 4, and the next manager carries on
    // from it.
    EXPECT_EQ(mApp.ints["SimulationOptions/JobId"], 4);
    // The largest signed 32-bit value. The next id, 2147483648, does not fit the profile's int.
    mApp.ints["SimulationOptions/JobId"] = 2147483647;
    {
        TJobMgr manager;
        EXPECT_EQ(manager.AddJob(&a.job), 2147483648u);
    }
    // The profile entry is read back through a 32-bit cast, so 2147483648 compares as its bit
    // pattern in the signed entry.
    EXPECT_EQ(static_cast<std::uint32_t>(mApp.ints["SimulationOptions/JobId"]), 2147483648u);
}

TEST_F(JobMgr, FindJobAndStatusAnswers) {
    TJobMgr manager;
    // With no jobs at all, FindJob gives null and GetJobStatus gives 0.
    EXPECT_EQ(manager.FindJob(99), nullptr);
    EXPECT_EQ(manager.GetJobStatus(99), 0);
    TJob two, three, four, five;
    EXPECT_EQ(manager.AddJob(&two.job), 2u);
    EXPECT_EQ(manager.AddJob(&three.job), 3u);
    manager.AddJob(&four.job);
    EXPECT_EQ(manager.AddJob(&five.job), 5u);
    // Removing two and four leaves ids 3 and 5. Unknown ids then resolve to 5, the highest left.
    manager.RemoveJob(&two.job);
    manager.RemoveJob(&four.job);
    EXPECT_EQ(manager.FindJob(99), &five.job); // the highest id answers for an unknown one
    EXPECT_EQ(manager.FindJob(3), &three.job);
    struct TCase {
        TeSimState state;
        int answer;
    } cases[] = {{SimStatePaused, 2},   {SimStateStopping, 3}, {SimStateStopped, 3}, {SimStateRemoving, 3},
                 {SimStateQueued, 1},   {SimStateStarting, 1}, {SimStateRunning, 1}, {SimStateFinished, 1},
                 {SimStateFailed, 1}};
    // Each state maps to a status answer: paused gives 2, the stopping and removed states give 3,
    // and the rest give 1.
    for (const TCase& c : cases) {
        three.job.meState = c.state;
        EXPECT_EQ(manager.GetJobStatus(3), c.answer) << c.state;
    }
    manager.RemoveJob(&five.job);
    // With five gone, the highest id left is 3, so job three answers for the missing 5.
    EXPECT_EQ(manager.FindJob(5), &three.job);
}

// Keys are applied in byte order of their names, whatever order the report lists them in, so the
// posted codes follow that order.
TEST_F(JobMgr, ReportsApplyKeysInByteOrder) {
    TJobMgr manager;
    TJob job;
    const std::uint64_t id = manager.AddJob(&job.job);
    manager.PutJobDataCallback(CStringU(("{\"Stage\":\"Transient\",\"JobId\":" + std::to_string(id) +
                                         ",\"NodeCount\":12,\"Temperature\":27,\"PercentComplete\":42.5,"
                                         "\"ProcessId\":\"4711\",\"User\":\"u\",\"LogMessage\":\"line\\n\"}")
                                            .c_str()));
    // The report is applied at once, but its status messages arrive only when the queue is
    // drained.
    Drain();
    EXPECT_TRUE(mApp.errors.empty());
    // LogMessage, NodeCount, PercentComplete (no message), ProcessId, Stage, Temperature, User
    EXPECT_EQ(mWindow.codes, (std::vector<std::uint32_t>{19, 9, 16, 15}));
    EXPECT_EQ(job.page.mnNodeCount, 12u);
    EXPECT_EQ(job.page.msStage, "Transient");
    // The whole number 27 is shown with one decimal, after a label followed by two spaces.
    EXPECT_EQ(job.page.msTemperature, "Temperature:  27.0");
    // 42.5 rounds half up to 43.
    EXPECT_EQ(job.job.GetPercent(), 43u);
    // The process id comes as text and is converted to a number.
    EXPECT_EQ(job.job.mProcessInfo.dwProcessId, 4711u);
    // The log stores the line with a CRLF ending.
    EXPECT_EQ(job.page.msOutputLog, "line\r\n");
}

// Keys are applied one by one. A value that fails to convert stops the report, and the keys before
// it keep their effect.
TEST_F(JobMgr, ConversionErrorsKeepEarlierKeysAndAreReported) {
    TJobMgr manager;
    TJob job;
    const std::uint64_t id = manager.AddJob(&job.job);
    manager.PutJobDataCallback(CStringU(("{\"JobId\":" + std::to_string(id) +
                                         ",\"ActiveDeviceCount\":\"7\",\"NodeCount\":\"many\",\"Stage\":\"x\"}")
                                            .c_str()));
    // ActiveDeviceCount sorts before NodeCount, so it is applied before "many" fails.
    EXPECT_EQ(job.page.mnActiveDeviceCount, 7u); // a text holding a number converts
    EXPECT_TRUE(job.page.msStage.IsEmpty());     // after the failing key nothing is applied
    ASSERT_EQ(mApp.errors.size(), 1u);
    EXPECT_TRUE(mApp.errors[0].StartsWith("Caught Exception in PutJobDataCallback()\nmessage = {")) << mApp.errors[0].GetText();
    // Text that is not JSON, a JSON array, and an object with no JobId are each reported once.
    // With the first failure that makes four errors.
    manager.PutJobDataCallback(CStringU("not json"));
    manager.PutJobDataCallback(CStringU("[1, 2]"));
    manager.PutJobDataCallback(CStringU("{\"Stage\":\"no id\"}"));
    EXPECT_EQ(mApp.errors.size(), 4u);
    // None of the four failing reports changed the job's state.
    EXPECT_EQ(job.job.meState, SimStateNone);
}

// FindJob resolves an unknown id to the highest job, but reports, signals and messages must not do
// that. An id of 99 leaves the only job untouched.
TEST_F(JobMgr, ReportsForUnknownJobsAreNeverAppliedToAnother) {
    TJobMgr manager;
    TJob job;
    manager.AddJob(&job.job);
    manager.PutJobDataCallback(CStringU("{\"JobId\":99,\"NodeCount\":5}"));
    manager.SignalJob(99, 4);
    manager.JobMessage(99, CStringU("elsewhere"));
    EXPECT_EQ(job.page.mnNodeCount, 0u);
    EXPECT_TRUE(mEngine->finalized.empty());
    EXPECT_TRUE(mEngine->failures.empty());
    EXPECT_TRUE(mApp.errors.empty());
}

// User given as a number, the ignored file and log keys, and a key no one knows produce no message
// and no error.
TEST_F(JobMgr, UnknownKeysAndIgnoredKeysChangeNothing) {
    TJobMgr manager;
    TJob job;
    const std::uint64_t id = manager.AddJob(&job.job);
    manager.PutJobDataCallback(CStringU(("{\"JobId\":" + std::to_string(id) +
                                         ",\"User\":1,\"InputFile\":\"a\",\"OutputFolder\":\"b\",\"OutputLog\":\"c\","
                                         "\"OutputFile\":\"d\",\"Unheard\":\"e\"}")
                                            .c_str()));
    Drain();
    EXPECT_TRUE(mWindow.codes.empty());
    EXPECT_TRUE(mApp.errors.empty());
}

// The reports here are UTF-16 text. Whether the stage survives depends on the ANSI code page in
// force when the report is handled.
TEST_F(JobMgr, NonAsciiReportsRetryFromTheirOwnBytes) {
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    TJobMgr manager;
    TJob job;
    const std::uint64_t id = manager.AddJob(&job.job);
    // The ANSI form of a text beyond the page gets "?" and stays valid JSON; the characters of
    // code page 1252 come through either road.
    const std::string idText = std::to_string(id);
    // é is within code page 1252, so in the 1252 form it stays the single byte E9.
    manager.PutJobDataCallback(CStringU(u"{\"JobId\":" + std::u16string(idText.begin(), idText.end()) +
                                        u",\"Stage\":\"\u00E9tape\"}"));
    // The page is switched only after the report was handled, so the stage checked below is the
    // one converted under 1252.
    win::gSetAnsiCodePage(65001);
    EXPECT_TRUE(mApp.errors.empty()) << (mApp.errors.empty() ? "" : mApp.errors[0].GetText());
    EXPECT_EQ(job.page.msStage, "\xE9tape"); // the stage in the ANSI code page of the time, 1252
}

// Signal 3 leaves the job alone and signal 4 finalizes it. A message makes the engine report a
// failure, and that report finalizes the job once more.
TEST_F(JobMgr, SignalsAndMessagesReachTheEngine) {
    TJobMgr manager;
    TJob job;
    job.job.msNetlist = "rc.sp";
    const std::uint64_t id = manager.AddJob(&job.job);
    manager.SignalJob(id, 3);
    EXPECT_TRUE(mEngine->finalized.empty());
    manager.SignalJob(id, 4);
    ASSERT_EQ(mEngine->finalized.size(), 1u);
    EXPECT_EQ(mEngine->finalized[0], &job.job);
    manager.JobMessage(id, CStringU("singular matrix"));
    ASSERT_EQ(mEngine->failures.size(), 1u);
    EXPECT_EQ(job.page.msStage, "Simulation failed");
    EXPECT_EQ(job.page.msOutputLog, "Error : singular matrix\r\n");
    // One finalize from signal 4 and one from the failure report.
    EXPECT_EQ(mEngine->finalized.size(), 2u);
}

// The end of a run is what its engine posted: a report, signal or failure that is applied after
// that changes nothing, while what the simulator said before its end signal stays.
TEST_F(JobMgr, NothingChangesARunAfterItsCompletionWasPosted) {
    // Finalizes with exit code 0 and posts the completion, as an engine ends a run.
    struct TCompletingEngine : TFakeEngine {
        void Finalize(TSimStruct* job) override {
            TFakeEngine::Finalize(job);
            job->mnExitCode = 0;
            PostCompletion(job);
        }
    };
    // Replaces the engines SetUp installed before the manager and the job are made.
    auto engine = std::make_shared<TCompletingEngine>();
    mApp.engines = std::make_shared<TEngines>(engine, engine, engine);
    TJobMgr manager;
    TJob job;
    const auto report = [&](std::uint64_t jobId, const std::string& keys) {
        manager.PutJobDataCallback(CStringU(("{\"JobId\":" + std::to_string(jobId) + "," + keys + "}").c_str()));
    };
    const std::uint64_t id = manager.AddJob(&job.job);
    // The completed stage and 100 percent are what the later checks expect to survive.
    report(id, "\"Stage\":\"Simulation completed\",\"PercentComplete\":100,\"LogMessage\":\"done\\n\"");
    manager.SignalJob(id, 4);
    ASSERT_EQ(engine->finalized.size(), 1u);

    // Every key here would change the page or ask for a viewer if the run were still open.
    report(id, "\"Stage\":\"Reading netlist\",\"NodeCount\":5,\"PercentComplete\":3,"
               "\"Progress\":\"tran: 3%\",\"LogMessage\":\"late\\n\",\"StartWaveformViewer\":1");
    manager.SignalJob(id, 4);
    manager.JobMessage(id, CStringU("late failure"));
    // Called directly, as an engine would on its own. The completed run ignores this call too.
    engine->ReportFailure(&job.job, CStringU("late failure")); // as an engine would
    EXPECT_EQ(job.page.msStage, "Simulation completed");
    EXPECT_EQ(job.job.msStatusText, "Simulation completed");
    EXPECT_EQ(job.job.GetPercent(), 100u);
    EXPECT_EQ(job.page.mnNodeCount, 0u);
    EXPECT_TRUE(job.page.msProgressText.IsEmpty());
    EXPECT_EQ(job.page.msOutputLog, "done\r\n");
    EXPECT_EQ(job.job.mnViewerRequested, 0u);
    EXPECT_EQ(engine->finalized.size(), 1u);
    EXPECT_TRUE(mApp.errors.empty());

    // Run again, the job takes reports for its new run only.
    const std::uint64_t next = manager.AddJob(&job.job);
    // id is the earlier run's id. Its report and signal must not reach the job's new run, which
    // only next answers to.
    report(id, "\"Stage\":\"an earlier run\"");
    manager.SignalJob(id, 4);
    EXPECT_EQ(job.page.msStage, "Simulation completed");
    EXPECT_EQ(engine->finalized.size(), 1u);
    report(next, "\"Stage\":\"Reading netlist\"");
    EXPECT_EQ(job.page.msStage, "Reading netlist");
}

// The first StartWaveformViewer report posts a viewer request. Later requests for the same job
// only count.
TEST_F(JobMgr, ViewerRequestIsPostedOncePerJob) {
    TJobMgr manager;
    TJob job;
    job.job.mnWaveformOption = 0;
    job.job.meEngineType = EngineTypeLocalProcess;
    const std::uint64_t id = manager.AddJob(&job.job);
    const CStringU report(("{\"JobId\":" + std::to_string(id) + ",\"StartWaveformViewer\":1}").c_str());
    manager.PutJobDataCallback(report);
    manager.PutJobDataCallback(report);
    Drain();
    // Two identical reports, but the job counts one request and one post.
    EXPECT_EQ(job.job.mnViewerRequested, 1u);
    EXPECT_EQ(mWindow.viewerRequests, (std::vector<TSimStruct*>{&job.job}));
    TJob remote;
    remote.job.mnWaveformOption = 0;
    remote.job.meEngineType = EngineTypeRemote;
    // A remote job counts the request but posts nothing, since remote jobs do not show waveforms
    // during a run.
    gRequestWaveformViewer(&remote.job);
    Drain();
    EXPECT_EQ(remote.job.mnViewerRequested, 1u);
    EXPECT_EQ(remote.job.mnViewerPosted, 0u);

    // Requests racing on several threads still post once.
    TJob raced;
    raced.job.mnWaveformOption = 0;
    raced.job.meEngineType = EngineTypeLocalProcess;
    std::vector<std::thread> threads;
    // Eight threads ask at once. The single post shows the check and the mark are made as one
    // step.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { gRequestWaveformViewer(&raced.job); });
    for (std::thread& t : threads) t.join();
    Drain();
    EXPECT_EQ(std::count(mWindow.viewerRequests.begin(), mWindow.viewerRequests.end(), &raced.job), 1);
}

// A job that the bar removes while its end signal is being handled is deleted only afterwards.
TEST_F(JobMgr, RemovingAJobWaitsForTheSignalBeingHandled) {
    // Finalize announces it has begun and then waits for the test's release, which keeps the
    // signal "being handled" as long as the test needs.
    struct TBlockingEngine : TFakeEngine {
        void Finalize(TSimStruct* job) override {
            // Each promise is set once, so only one Finalize per engine can run here.
            entered.set_value();
            released.get_future().wait();
            TFakeEngine::Finalize(job);
        }
        std::promise<void> entered;
        std::promise<void> released;
    };
    auto engine = std::make_shared<TBlockingEngine>();
    mApp.engines = std::make_shared<TEngines>(engine, engine, engine);
    TJobMgr manager;
    TJob job;
    const std::uint64_t id = manager.AddJob(&job.job);
    // Signal 4 reaches Finalize on this thread and blocks there.
    std::thread server([&] { manager.SignalJob(id, 4); });
    // Waiting here makes sure RemoveJob is called only once the signal is inside Finalize.
    engine->entered.get_future().wait();
    std::atomic<bool> removed{false};
    std::thread bar([&] {
        manager.RemoveJob(&job.job);
        removed = true;
    });
    // If RemoveJob has not returned within 100 ms, it is taken as waiting on the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(removed.load()) << "the job was let go while its signal was still handled";
    engine->released.set_value();
    bar.join();
    server.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(manager.FindJob(id), nullptr);
}

// Key names map to codes case-sensitively. JobId is not a data key, so it maps to 0 like any
// unknown name.
TEST(JobDataKeys, Table) {
    EXPECT_EQ(gJobDataKeyCode("User"), 2);
    EXPECT_EQ(gJobDataKeyCode("StartWaveformViewer"), 20);
    EXPECT_EQ(gJobDataKeyCode("nodecount"), 0); // case-sensitive
    EXPECT_EQ(gJobDataKeyCode("JobId"), 0);
}

} // namespace
