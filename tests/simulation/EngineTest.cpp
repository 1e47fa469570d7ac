#include "platform/win/StatusLock.h"
#include "tests/simulation/FakeShell.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/TempFolder.h"

#include "foundation/PathFunctions.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Messages.h"
#include "platform/win/ProcessHandles.h"
#include "simulation/EnginePrefetch.h"
#include "simulation/TEngineDll.h"
#include "simulation/TEngineExe.h"
#include "simulation/TEngineRemote.h"
#include "simulation/TOutputPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct TBarWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 1 && wParam == 1025)
            completed.push_back(reinterpret_cast<TSimStruct*>(lParam));
        return 0;
    }
    std::vector<TSimStruct*> completed;
};

struct TJob {
    TOutputPage page;
    TSimStruct job{&page};
    TJob(const fs::path& netlist, TeEngineType type) {
        page.mpJob = &job;
        job.msNetlist = CString(netlist.string().c_str());
        job.meEngineType = type;
    }
    // As the manager bar does before it deletes a job: no late report or status query reaches it.
    ~TJob() {
        if (simulation::TAppServices* app = simulation::gGetAppServices())
            if (TJobMgr* manager = app->GetJobManager()) manager->RemoveJob(&job);
    }
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;
};

class Engines : public ::testing::Test {
protected:
    void SetUp() override {
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        mApp.main.mhBar = win::gRegisterWindow(&mBar);
        simulation::gSetAppServices(&mApp);
        mApp.jobManager = std::make_unique<TJobMgr>();
        mFolder = fs::temp_directory_path() /
                  ("engine test " + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override {
        mApp.SetEngines(nullptr);
        mApp.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        win::gUnregisterWindow(mApp.main.mhBar);
        fs::remove_all(mFolder);
    }
    fs::path Example(const char* name, const std::string& steering = std::string()) {
        std::ifstream in(fs::path(VARKON_EXAMPLES_DIR) / name);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path path = mFolder / (std::to_string(mnNetlists++) + "_" + name);
        std::ofstream out(path);
        const std::size_t firstLineEnd = text.find('\n') + 1; // the title line stays first
        out << text.substr(0, firstLineEnd) << steering << text.substr(firstLineEnd);
        return path;
    }
    // Pumps the bar's messages until the condition holds; the limit is only for a test that
    // fails, never part of what is tested.
    bool WaitFor(const std::function<bool()>& condition, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            win::gDispatchPending();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::size_t Completions(const TSimStruct& job) {
        return static_cast<std::size_t>(std::count(mBar.completed.begin(), mBar.completed.end(), &job));
    }
    bool WaitForCompletion(const TSimStruct& job) {
        return WaitFor([&] { return Completions(job) > 0; });
    }
    // An engine posts a run's completion just before it forgets the run.
    bool WaitUntilIdle(TEngines& engines) {
        return WaitFor([&] { return !engines.IsAnyRunning(); });
    }
    // The record as the status view reads it: late reports may still reach it.
    static std::string Stage(const TJob& job) {
        std::lock_guard<win::TCriticalSection> statusLock(gStatusLock());
        return job.page.msStage.GetString();
    }
    static std::string Output(const TJob& job) {
        std::lock_guard<win::TCriticalSection> statusLock(gStatusLock());
        return job.page.msOutputLog.GetString();
    }
    bool WaitForStage(const TJob& job, const std::string& stage) {
        return WaitFor([&] { return Stage(job) == stage; });
    }
    std::shared_ptr<TEngines> MakeEngines() {
        auto engines = std::make_shared<TEngines>();
        mApp.SetEngines(engines);
        return engines;
    }

    testsupport::TFakeApp mApp;
    TBarWindow mBar;
    fs::path mFolder;
    int mnNetlists = 0;
};

TEST(EngineCommandLine, QuotePathIfNeeded) {
    const struct {
        const char* path;
        const char* quoted;
    } cases[] = {{"/a b/c.sp", "\"/a b/c.sp\""},
                 {"/a\tb", "\"/a\tb\""},
                 {"/a/b.sp", "/a/b.sp"},
                 {"", ""},
                 // A quote in a host name must not end the text and let the rest pass as options.
                 {"/a\" -archive \"b.sp", R"("/a\" -archive \"b.sp")"},
                 {"/q\"x.sp", R"("/q\"x.sp")"},
                 {R"(C:\a\"b\)", R"("C:\a\\\"b\\")"}};
    for (const auto& c : cases) {
        const CStringU quoted = QuotePathIfNeeded(CStringU(c.path));
        EXPECT_EQ(quoted, c.quoted) << c.path;
        // Whatever its form, the simulator's command line gives the path back as one argument.
        const std::vector<std::u16string> arguments =
            win::TCommandLine::Split(u"vkncmd64.exe " + quoted.ToStdWString() + u" -uri x");
        if (!c.path[0]) continue;
        ASSERT_EQ(arguments.size(), 4u) << c.path;
        EXPECT_EQ(CStringU(arguments[1]), c.path);
    }
}

TEST_F(Engines, CommandLineOptionsFollowTheJob) {
    mApp.ints["SimulationOptions/Concurrency"] = 2;
    TEngineExe engine;
    const CStringU uri = mApp.jobManager->GetUri();
    TJob local("/w/a b.sp", EngineTypeLocalProcess);
    local.job.mnEngineJobId = 12;
    EXPECT_EQ(engine.BuildCommandLine(&local.job),
              CStringU(" -threadhint 2 -uri ") + uri + " -job_id 12 \"/w/a b.sp\"");

    TJob inProcess("/w/a.sp", EngineTypeInProcess);
    inProcess.job.msUserArguments = "-x 1";
    inProcess.job.mnKind = 2;
    inProcess.job.msDatabase = "/w/db";
    inProcess.job.msHeaderFile = "/w/h.inc";
    inProcess.job.mnOrigin = 1;
    inProcess.job.mbParameterMode = true;
    EXPECT_EQ(engine.BuildCommandLine(&inProcess.job),
              CStringU("-x 1 -verilog_database /w/db -header_file /w/h.inc -plexar_messages "
                       "-param_mode -uri ") +
                  uri + " /w/a.sp");
    inProcess.job.mnProbeTarget = 77;
    inProcess.job.mnKind = 0;
    EXPECT_TRUE(std::string(engine.BuildCommandLine(&inProcess.job).GetText())
                    .find(" -database /w/db -header_file /w/h.inc -plexar_messages -probe_target "
                          "77 -param_mode") != std::string::npos);
}

TEST_F(Engines, RemoteCommandLineUsesTheArchiveAndNoLocalOptions) {
    TEngineRemote engine;
    TJob job("/w/amp.sp", EngineTypeRemote);
    job.job.msDatabase = "/w/db";
    job.job.msHeaderFile = "/w/h.inc";
    job.job.mbParameterMode = true;
    job.job.mnEngineJobId = 12;
    EXPECT_EQ(engine.BuildRemoteCommandLine(&job.job), CStringU(" -database /w/db -uri ") +
                                                           mApp.jobManager->GetUri() +
                                                           " -job_id 12 /w/amp.zip");
}

TEST_F(Engines, EngineSetPicksByEngineType) {
    auto engines = MakeEngines();
    TJob job("/w/a.sp", static_cast<TeEngineType>(7));
    EXPECT_EQ(engines->GetEngine(&job.job), engines->mpEngineDll);
    job.job.meEngineType = EngineTypeLocalProcess;
    EXPECT_EQ(engines->GetEngine(&job.job), engines->mpEngineExe);
    job.job.meEngineType = EngineTypeRemote;
    EXPECT_EQ(engines->GetEngine(&job.job), engines->mpEngineRemote);
    EXPECT_FALSE(engines->IsAnyRunning());
}

TEST_F(Engines, LocalProcessRunEndsWithItsLogAndExitCode) {
    auto engines = MakeEngines();
    TJob job(Example("rc_transient.sp"), EngineTypeLocalProcess);
    ASSERT_TRUE(engines->Run(&job.job));
    EXPECT_NE(job.job.mnEngineJobId, 0u);
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    EXPECT_TRUE(WaitUntilIdle(*engines));
    EXPECT_TRUE(fs::exists(fs::path(job.job.msNetlist.GetString()).replace_extension("log")));
    EXPECT_TRUE(mApp.Errors().empty());
}

TEST_F(Engines, NamesWithQuotesAndBlanksReachTheSimulatorWhole) {
    auto engines = MakeEngines();
    for (const TeEngineType type : {EngineTypeLocalProcess, EngineTypeInProcess}) {
        SCOPED_TRACE(type);
        // Would it split, the rest of the name would reach the simulator as an option.
        const fs::path netlist = mFolder / ("say \"" + std::to_string(type) + " -archive\" .sp");
        fs::rename(Example("rc_transient.sp"), netlist);
        const fs::path results = mFolder / ("out \"" + std::to_string(type) + "\"");
        TJob job(netlist, type);
        job.job.msDatabase = results.string().c_str();
        mBar.completed.clear();
        ASSERT_TRUE(engines->Run(&job.job));
        ASSERT_TRUE(WaitForCompletion(job.job));
        EXPECT_EQ(job.job.mnExitCode, 0u) << Output(job);
        EXPECT_TRUE(WaitUntilIdle(*engines));
        EXPECT_TRUE(fs::is_regular_file(results / (netlist.stem().string() + ".log"))) << Output(job);
    }
    EXPECT_TRUE(mApp.Errors().empty());
}

TEST_F(Engines, LocalProcessFailingNetlistEndsFailed) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp", "*#standin fail=broken model\n"),
             EngineTypeLocalProcess);
    ASSERT_TRUE(engines->Run(&job.job));
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_NE(job.job.mnExitCode, 0u);
    EXPECT_NE(job.job.mnExitCode, kNoExitCode);
    EXPECT_TRUE(WaitUntilIdle(*engines));
}

TEST_F(Engines, LocalProcessKillThenFinalizeGivesTheTerminationCode) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp"), EngineTypeLocalProcess);
    job.job.meState = SimStatePaused; // the simulator waits in its pause until it is killed
    ASSERT_TRUE(engines->Run(&job.job));
    EXPECT_TRUE(engines->IsAnyRunning());
    engines->Kill(&job.job);
    engines->Finalize(&job.job);
    EXPECT_EQ(job.job.mnExitCode, 1u);
    EXPECT_FALSE(engines->IsAnyRunning());
    engines->Kill(&job.job); // already ended: only the log line
    EXPECT_EQ(job.job.mnExitCode, 1u);
    // The watcher saw the killed process too, after the finalization: nothing more is posted.
    engines.reset();
    mApp.SetEngines(nullptr); // joins the watchers
    win::gDispatchPending();
    EXPECT_EQ(Completions(job.job), 1u);
    EXPECT_EQ(job.job.mnExitCode, 1u);
}

TEST_F(Engines, TwoLocalRunsAtOnce) {
    auto engines = MakeEngines();
    // The slow run waits in a pause until the fast one has ended.
    TJob slow(Example("operating_point.sp"), EngineTypeLocalProcess);
    slow.job.meState = SimStatePaused;
    TJob fast(Example("rc_transient.sp"), EngineTypeLocalProcess);
    ASSERT_TRUE(engines->Run(&slow.job));
    ASSERT_TRUE(engines->Run(&fast.job));
    EXPECT_EQ(fast.job.mnEngineJobId, slow.job.mnEngineJobId + 1);
    ASSERT_TRUE(WaitForCompletion(fast.job));
    EXPECT_TRUE(engines->mpEngineExe->IsRunning()); // the slow one is still in the table
    EXPECT_EQ(Completions(slow.job), 0u);
    slow.job.meState = SimStateRunning;
    ASSERT_TRUE(WaitForCompletion(slow.job));
    EXPECT_EQ(slow.job.mnExitCode, 0u);
    EXPECT_EQ(fast.job.mnExitCode, 0u);
    EXPECT_TRUE(WaitUntilIdle(*engines));
}

// A simulator that dies sends no end signal: its process is seen to end, and the job ends
// failed with the output it had reported, whatever the exit code.
TEST_F(Engines, LocalSimulatorThatDiesEndsItsJobFailed) {
    const fs::path silent = mFolder / "silent";
    fs::create_directories(silent);
    std::ofstream(silent / "vkncmd64.exe") << "#!/bin/sh\nexit 0\n";
    fs::permissions(silent / "vkncmd64.exe", fs::perms::owner_all);
    const struct {
        const char* name;
        const char* steering;
        bool killed; // killed from outside while it waits in a pause
        const char* folder; // another simulator
        std::uint32_t exitCode;
        const char* how;
        bool reported; // the simulator's own output came before it died
    } cases[] = {
        {"segmentation fault", "*#standin crash=segv\n", false, nullptr, 139, "exit code 139, signal 11", true},
        {"abort", "*#standin crash=1\n", false, nullptr, 134, "exit code 134, signal 6", true},
        {"killed", "", true, nullptr, 137, "exit code 137, signal 9", true},
        {"exit 0 without a word", "", false, "silent", 1, "exit code 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simulation::gSetSimulatorFolder(
            CStringU(c.folder ? (mFolder / c.folder).string().c_str() : VARKON_BIN_DIR));
        auto engines = MakeEngines();
        TJob job(Example("operating_point.sp", c.steering), EngineTypeLocalProcess);
        if (c.killed) job.job.meState = SimStatePaused;
        mBar.completed.clear();
        ASSERT_TRUE(engines->Run(&job.job));
        if (c.killed) {
            ASSERT_TRUE(WaitForStage(job, "Paused"));
            ASSERT_EQ(::kill(static_cast<pid_t>(job.job.mProcessInfo.dwProcessId), SIGKILL), 0);
        }
        ASSERT_TRUE(WaitForCompletion(job.job));
        EXPECT_EQ(job.job.mnExitCode, c.exitCode);
        EXPECT_EQ(Stage(job), "Simulation failed");
        const std::string output = Output(job);
        EXPECT_NE(output.find(std::string("Error : The simulator ended without signalling the end "
                                          "of its run (") + c.how + ")"),
                  std::string::npos)
            << output;
        if (c.reported) {
            EXPECT_LT(output.find("Netlist: "), output.find("Error : ")) << output;
        }
        EXPECT_TRUE(WaitUntilIdle(*engines));
        engines.reset();
        mApp.SetEngines(nullptr);
        win::gDispatchPending();
        EXPECT_EQ(Completions(job.job), 1u);
    }
}

TEST_F(Engines, LocalProcessLaunchFailureIsReported) {
    auto engines = MakeEngines();
    simulation::gSetSimulatorFolder(CStringU(mFolder.string().c_str())); // no simulator there
    TJob job(Example("operating_point.sp"), EngineTypeLocalProcess);
    EXPECT_FALSE(engines->Run(&job.job));
    EXPECT_EQ(job.page.msStage, "Simulation failed");
    EXPECT_EQ(mApp.Errors().size(), 1u);
    EXPECT_FALSE(engines->IsAnyRunning());
}

TEST_F(Engines, InProcessRunsTwiceWithAFreshLibrary) {
    auto engines = MakeEngines();
    auto* dll = static_cast<TEngineDll*>(engines->mpEngineDll.get());
    ASSERT_TRUE(dll->IsLoaded());
    for (const char* name : {"rc_transient.sp", "operating_point.sp"}) {
        TJob job(Example(name), EngineTypeInProcess);
        mBar.completed.clear(); // the second job may reuse the first one's address
        ASSERT_TRUE(engines->Run(&job.job)) << name;
        ASSERT_TRUE(WaitForCompletion(job.job)) << name;
        EXPECT_EQ(job.job.mnExitCode, 0u) << name;
        EXPECT_FALSE(engines->IsAnyRunning());
        EXPECT_TRUE(dll->IsLoaded());
        // A late second finalization leaves the result alone and posts nothing more.
        const std::size_t posted = mBar.completed.size();
        engines->Finalize(&job.job);
        win::gDispatchPending();
        EXPECT_EQ(mBar.completed.size(), posted);
        EXPECT_EQ(job.job.mnExitCode, 0u);
    }
    EXPECT_TRUE(mApp.Errors().empty());
}

// The library loaded ahead while the window is built: the engine takes it over, and nothing of
// the early load outlives the engine; a start that ends before its engines drops it itself.
TEST_F(Engines, ALibraryLoadedAheadGoesWithTheEngine) {
    const std::string path = simulation::gEngineLibraryPath();
    auto loaded = [&path] {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module != nullptr) dlclose(module);
        return module != nullptr;
    };
    ASSERT_FALSE(loaded());
    simulation::gStartEnginePrefetch();
    simulation::gWaitEnginePrefetch();
    EXPECT_TRUE(loaded());
    {
        auto engines = MakeEngines();
        ASSERT_TRUE(static_cast<TEngineDll*>(engines->mpEngineDll.get())->IsLoaded());
        TJob job(Example("operating_point.sp"), EngineTypeInProcess);
        ASSERT_TRUE(engines->Run(&job.job));
        ASSERT_TRUE(WaitForCompletion(job.job));
        EXPECT_EQ(job.job.mnExitCode, 0u);
        mApp.SetEngines(nullptr);
    }
    EXPECT_FALSE(loaded()) << "the engine's unload leaves the library loaded";

    simulation::gStartEnginePrefetch();
    simulation::gEndEnginePrefetch();
    EXPECT_FALSE(loaded());

    // The load as a job, run on a thread of the caller's; one dropped unrun loads nothing.
    std::function<void()> job = simulation::gEnginePrefetchJob();
    ASSERT_TRUE(job);
    EXPECT_FALSE(simulation::gEnginePrefetchJob()) << "one load at a time";
    std::thread(job).join();
    simulation::gWaitEnginePrefetch();
    EXPECT_TRUE(loaded());
    simulation::gEndEnginePrefetch();
    EXPECT_FALSE(loaded());
    job = simulation::gEnginePrefetchJob();
    ASSERT_TRUE(job);
    job = nullptr;
    simulation::gWaitEnginePrefetch();
    EXPECT_FALSE(loaded());

    // Nothing to load ahead: the engine reports the missing library as it always did.
    simulation::gSetSimulatorFolder(CStringU(mFolder.string().c_str()));
    simulation::gStartEnginePrefetch();
    auto engines = MakeEngines();
    EXPECT_FALSE(static_cast<TEngineDll*>(engines->mpEngineDll.get())->IsLoaded());
    EXPECT_EQ(mApp.Errors().size(), 1u);
}

TEST_F(Engines, InProcessFailureDuringTheRunLeavesItGoing) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp"), EngineTypeInProcess);
    job.job.meState = SimStatePaused; // the run is under way until it is let go
    ASSERT_TRUE(engines->Run(&job.job));
    engines->ReportFailure(&job.job, CStringU("broken model"));
    EXPECT_EQ(mApp.Errors(), std::vector<CStringU>{CStringU("broken model")});
    EXPECT_TRUE(engines->IsAnyRunning());
    job.job.meState = SimStateRunning;
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u); // the run went on to its own end
    EXPECT_EQ(Completions(job.job), 1u);
}

TEST_F(Engines, InProcessFailingNetlistEndsFailed) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp", "*#standin fail=broken model\n"), EngineTypeInProcess);
    ASSERT_TRUE(engines->Run(&job.job));
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 1u);
    EXPECT_FALSE(engines->IsAnyRunning());
    EXPECT_NE(Output(job).find("broken model"), std::string::npos) << Output(job);
    // Whether the failure came while the worker ran or after, the run ended once.
    engines->Finalize(&job.job);
    win::gDispatchPending();
    EXPECT_EQ(Completions(job.job), 1u);
    EXPECT_EQ(job.job.mnExitCode, 1u);
}

TEST_F(Engines, InProcessSimulatorExceptionEndsTheRunFailed) {
    auto engines = MakeEngines();
    auto* dll = static_cast<TEngineDll*>(engines->mpEngineDll.get());
    for (const bool lateFinalize : {true, false}) {
        TJob job(Example("operating_point.sp", "*#standin crash=1\n"), EngineTypeInProcess);
        mBar.completed.clear();
        ASSERT_TRUE(engines->Run(&job.job));
        // No end signal comes after the exception: the run must end all the same, after what the
        // simulator reported before it threw, and nothing it reported changes the end.
        ASSERT_TRUE(WaitForCompletion(job.job));
        EXPECT_EQ(job.job.mnExitCode, 1u);
        EXPECT_EQ(Stage(job), "Simulation failed");
        const std::string output = Output(job);
        EXPECT_LT(output.find("Netlist: "),
                  output.find("Fatal Error : the netlist asked the simulator to crash"))
            << output;
        EXPECT_NE(output.find("Fatal Error : the netlist asked the simulator to crash"),
                  std::string::npos);
        EXPECT_FALSE(engines->IsAnyRunning());
        if (lateFinalize) {
            // The watchdog's finalization comes too late: nothing more is posted or changed.
            engines->Finalize(&job.job);
            win::gDispatchPending();
            EXPECT_EQ(mBar.completed.size(), 1u);
            EXPECT_EQ(job.job.mnExitCode, 1u);
        }
        // The next run gets the engine and a fresh library, whether or not a late finalization
        // came between.
        TJob next(Example("rc_transient.sp"), EngineTypeInProcess);
        ASSERT_TRUE(engines->Run(&next.job)) << lateFinalize;
        ASSERT_TRUE(WaitForCompletion(next.job)) << lateFinalize;
        EXPECT_EQ(next.job.mnExitCode, 0u) << lateFinalize << Output(next);
        EXPECT_TRUE(dll->IsLoaded());
    }
}

// Whether no run is inside the simulator library: a run of its own is refused while another is.
bool SimulatorLibraryIsFree() {
    void* library = dlopen((std::string(VARKON_BIN_DIR) + "/vkn64.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto* entry = reinterpret_cast<int (*)(char*)>(dlsym(library, "_varkon_main"));
    char versionOnly[] = "varkon -version";
    const bool free = entry && entry(versionOnly) == 0;
    dlclose(library);
    return free;
}

TEST_F(Engines, InProcessEngineDestroyedWhileItsRunGoesOn) {
    TJob job(Example("rc_transient.sp"), EngineTypeInProcess);
    job.job.meState = SimStatePaused; // the run cannot end before it is let go
    auto engine = std::make_unique<TEngineDll>();
    ASSERT_TRUE(engine->Run(&job.job));
    ASSERT_TRUE(WaitForStage(job, "Paused"));
    engine.reset(); // returns while the worker waits inside the simulator
    EXPECT_EQ(Stage(job), "Paused");
    EXPECT_EQ(Completions(job.job), 0u);

    // The simulator finishes after the engine is gone and its worker must find nothing freed.
    // Its end signal reaches the engine set's new in-process engine, which has no run of that
    // job and ends it as unreadable.
    auto engines = MakeEngines();
    job.job.meState = SimStateRunning;
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 4294967295u);
    EXPECT_TRUE(fs::exists(fs::path(job.job.msNetlist.GetString()).replace_extension("log")));
    // The departed worker leaves the library just after its end signal.
    ASSERT_TRUE(WaitFor(SimulatorLibraryIsFree));

    TJob next(Example("operating_point.sp"), EngineTypeInProcess);
    ASSERT_TRUE(engines->Run(&next.job));
    ASSERT_TRUE(WaitForCompletion(next.job));
    EXPECT_EQ(next.job.mnExitCode, 0u);
}

class RemoteEngine : public Engines {
protected:
    void SetUp() override {
        Engines::SetUp();
        gResetPsExecLookupForTesting(); // PAExec from the simulator folder
    }
};

TEST_F(RemoteEngine, RunThroughPaExecEndsFinished) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    job.job.msDatabase = CString(mFolder.string().c_str());
    job.job.mnRemoteFolderMode = 0;
    ASSERT_FALSE(IsPsExecOnPath());
    // The simulator starts in moments: held in its pause, its run cannot end before it is looked at.
    job.job.meState = SimStatePaused;
    ASSERT_TRUE(engines->Run(&job.job))
        << (mApp.Errors().empty() ? "" : mApp.Errors()[0].GetText());
    EXPECT_TRUE(fs::exists(fs::path(job.job.msNetlist.GetString()).replace_extension("zip")));
    EXPECT_TRUE(engines->IsAnyRunning());
    job.job.meState = SimStateRunning;
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    EXPECT_TRUE(WaitUntilIdle(*engines));
}

// A remote engine whose tool can be made to return only after something has happened (the
// simulator's end signal, as a launcher slow to exit lets it), or to fail without starting.
class TSeamedRemoteEngine final : public TEngineRemote {
public:
    std::function<void()> mAfterLaunch;
    bool mbLauncherFails = false;
    std::atomic<bool> mbFinalized{false};
    void Finalize(TSimStruct* job) override {
        TEngineRemote::Finalize(job);
        mbFinalized = true;
    }

protected:
    bool RunLauncher(const CStringU& command, CStringU& output, CStringU& error, DWORD& exitCode) override {
        if (mbLauncherFails) {
            error = "the tool could not be started";
            return false;
        }
        const bool ran = TEngineRemote::RunLauncher(command, output, error, exitCode);
        if (mAfterLaunch) mAfterLaunch();
        return ran;
    }
};

TEST_F(RemoteEngine, AnEndSignalBeforeTheLauncherReturnsStillEndsTheRun) {
    auto remote = std::make_shared<TSeamedRemoteEngine>();
    mApp.SetEngines(std::make_shared<TEngines>(nullptr, nullptr, remote));
    TJob job(Example("operating_point.sp"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    job.job.msDatabase = CString(mFolder.string().c_str());
    bool bEndedFirst = false;
    remote->mAfterLaunch = [&] { bEndedFirst = WaitFor([&] { return remote->mbFinalized.load(); }); };
    ASSERT_TRUE(remote->Run(&job.job)) << (mApp.Errors().empty() ? "" : mApp.Errors()[0].GetText());
    ASSERT_TRUE(bEndedFirst) << "the end signal came before the launcher returned";
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    EXPECT_FALSE(remote->IsRunning()) << "an ended run is forgotten";
}

TEST_F(RemoteEngine, AStartThatFailsLeavesNoRunBehind) {
    auto remote = std::make_shared<TSeamedRemoteEngine>();
    mApp.SetEngines(std::make_shared<TEngines>(nullptr, nullptr, remote));
    remote->mbLauncherFails = true;
    TJob job(Example("operating_point.sp"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    EXPECT_FALSE(remote->Run(&job.job));
    EXPECT_FALSE(remote->IsRunning());
    EXPECT_EQ(Stage(job), "Simulation failed");
}

TEST_F(RemoteEngine, RemoteFailureEndsFailed) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp", "*#standin fail=broken model\n"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    job.job.msDatabase = CString(mFolder.string().c_str());
    ASSERT_TRUE(engines->Run(&job.job));
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_NE(job.job.mnExitCode, 0u);
    EXPECT_EQ(Stage(job), "Simulation failed");
}

TEST_F(RemoteEngine, FailedPackingFailsTheRun) {
    auto engines = MakeEngines();
    TJob job(mFolder / "missing.sp", EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    EXPECT_FALSE(engines->Run(&job.job));
    EXPECT_NE(job.job.mnExitCode, 0u);
    EXPECT_NE(job.job.mnExitCode, kNoExitCode);
    EXPECT_EQ(job.page.msStage, "Simulation failed");
    EXPECT_FALSE(engines->IsAnyRunning());
    TJob next(Example("operating_point.sp"), EngineTypeLocalProcess);
    ASSERT_TRUE(engines->Run(&next.job));
    EXPECT_EQ(next.job.mnEngineJobId,
              job.job.mnEngineJobId + 1); // the failed packing used up an id
    ASSERT_TRUE(WaitForCompletion(next.job));
}

// A packing that outlasts its wait (shortened here from 300 s) is ended, with what it started:
// it ran in a process group of its own, not the program's, and nothing of it runs on.
TEST_F(RemoteEngine, APackingPastItsWaitLeavesNoProcess) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp", "*#standin archive=hang\n"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    const std::string netlist = job.job.msNetlist.GetString();
    // The wait holds this thread: the packing's processes are watched from another.
    std::atomic<bool> waiting{true};
    std::mutex seenLock;
    std::map<pid_t, pid_t> seen; // process, its group
    std::thread watcher([&] {
        while (waiting) {
            for (const pid_t pid : testsupport::gProcessesRunning(netlist)) {
                const pid_t group = getpgid(pid);
                std::lock_guard<std::mutex> guard(seenLock);
                if (group > 0) seen.emplace(pid, group);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    gSetPackingTimeoutForTesting(3000);
    engines->Run(&job.job);
    gSetPackingTimeoutForTesting(0);
    waiting = false;
    watcher.join();
    EXPECT_EQ(job.job.mnExitCode, 259u);
    EXPECT_EQ(Stage(job), "Simulation failed");
    ASSERT_FALSE(seen.empty()) << "the packing ran";
    for (const auto& [pid, group] : seen)
        EXPECT_NE(group, getpgrp()) << pid << " is in the program's process group";
    EXPECT_TRUE(WaitFor([&] { return testsupport::gProcessesRunning(netlist).empty(); }, 15));
}

// Each process handle holds a descriptor: every way a run ends closes the handles of the
// processes it started, once its end has read their exit codes, so that a long day of runs does
// not use up the descriptors. A remote run keeps its packing's handles until its finalization,
// which takes the packing's exit code.
TEST_F(RemoteEngine, EveryEndOfARunClosesItsProcessHandles) {
    auto remote = std::make_shared<TSeamedRemoteEngine>();
    auto engines = std::make_shared<TEngines>(nullptr, std::make_shared<TEngineExe>(), remote);
    mApp.SetEngines(engines);
    const struct {
        const char* name;
        TeEngineType type;
        const char* steering;
        bool missing;       // the netlist is not there: the packing fails
        bool launcherFails; // the remote tool does not start
        bool killed;        // the watchdog kills and finalizes the run, held in its pause
        bool started;       // Run answers true
    } cases[] = {
        {"local run that finishes", EngineTypeLocalProcess, "", false, false, false, true},
        {"local run that fails", EngineTypeLocalProcess, "*#standin fail=broken model\n", false,
         false, false, true},
        {"local simulator that crashes", EngineTypeLocalProcess, "*#standin crash=1\n", false,
         false, false, true},
        {"local run the watchdog ends", EngineTypeLocalProcess, "", false, false, true, true},
        {"remote run that finishes", EngineTypeRemote, "", false, false, false, true},
        {"remote run that fails", EngineTypeRemote, "*#standin fail=broken model\n", false, false,
         false, true},
        {"remote packing that fails", EngineTypeRemote, "", true, false, false, false},
        {"remote tool that does not start", EngineTypeRemote, "", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t handles = win::gCountHandles();
        TJob job(c.missing ? mFolder / "missing.sp" : Example("operating_point.sp", c.steering),
                 c.type);
        job.job.msRemoteComputer = "localhost";
        job.job.msDatabase = CString(mFolder.string().c_str());
        // A remote run that starts is held in its pause until its packing's handle is looked at:
        // the simulator may otherwise end the run before Run returns.
        const bool heldRemote = c.started && c.type == EngineTypeRemote;
        if (c.killed || heldRemote) job.job.meState = SimStatePaused;
        remote->mbLauncherFails = c.launcherFails;
        mBar.completed.clear();
        ASSERT_EQ(engines->Run(&job.job), c.started);
        if (heldRemote) {
            EXPECT_NE(gGetJobProcessHandle(&job.job), nullptr)
                << "the packing's exit code is read at the end";
            job.job.meState = SimStateRunning;
        }
        if (c.killed) {
            engines->Kill(&job.job);
            engines->Finalize(&job.job);
        }
        if (c.started) {
            ASSERT_TRUE(WaitForCompletion(job.job));
        }
        EXPECT_TRUE(WaitUntilIdle(*engines));
        EXPECT_EQ(gGetJobProcessHandle(&job.job), nullptr);
        EXPECT_EQ(win::gCountHandles(), handles);
    }
}

// PsExec is found on the search path; so is "taskkill".
class RemoteEngineThroughPsExec : public RemoteEngine {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        msOldPath = path ? path : "";
        ::setenv("PATH", (std::string(VARKON_BIN_DIR) + ":" + msOldPath).c_str(), 1);
        RemoteEngine::SetUp();
    }
    void TearDown() override {
        ::setenv("PATH", msOldPath.c_str(), 1);
        gResetPsExecLookupForTesting();
        RemoteEngine::TearDown();
    }
    std::string msOldPath;
};

// The command line of a live process, "" when there is none (or only its zombie).
std::string ProcessCommandLine(DWORD pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    // A process that ends while it is read fails the read: the stream's own reads take that as
    // the end, where its iterator would throw.
    std::string text;
    for (std::string piece; std::getline(in, piece, '\0');)
        text += piece + '\0';
    return text;
}

TEST_F(RemoteEngineThroughPsExec, RunEndsFinished) {
    ASSERT_TRUE(IsPsExecOnPath());
    EXPECT_EQ(GetRemoteExecutor(), "psexec.exe");
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    job.job.msDatabase = CString(mFolder.string().c_str());
    job.job.meState = SimStatePaused; // the run cannot end before it is looked at
    ASSERT_TRUE(engines->Run(&job.job))
        << (mApp.Errors().empty() ? "" : mApp.Errors()[0].GetText());
    EXPECT_TRUE(engines->IsAnyRunning());
    job.job.meState = SimStateRunning;
    ASSERT_TRUE(WaitForCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    EXPECT_TRUE(WaitUntilIdle(*engines));
    EXPECT_TRUE(fs::exists(fs::path(job.job.msNetlist.GetString()).replace_extension("log")));
}

TEST_F(RemoteEngineThroughPsExec, KillEndsTheRemoteSimulator) {
    auto engines = MakeEngines();
    TJob job(Example("operating_point.sp", "*#standin delay=30000\n"), EngineTypeRemote);
    job.job.msRemoteComputer = "localhost";
    job.job.msDatabase = CString(mFolder.string().c_str());
    ASSERT_TRUE(engines->Run(&job.job));
    // Until the job data name the remote simulator, there is no process id to kill: never the
    // packing's, which has ended and may be reused.
    const DWORD early = gGetJobProcessId(&job.job);
    EXPECT_TRUE(early == 0 || ProcessCommandLine(early).find("-remote") != std::string::npos)
        << early;

    // The remote simulator's process id arrives with its job data.
    DWORD pid = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pid = gGetJobProcessId(&job.job);
        if (ProcessCommandLine(pid).find("-remote") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(ProcessCommandLine(pid).find("-remote"), std::string::npos);

    engines->Kill(&job.job);
    const auto killed = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessCommandLine(pid).empty() && std::chrono::steady_clock::now() < killed)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ProcessCommandLine(pid), "");

    // The watchdog finalizes: the exit code is the packing's.
    engines->Finalize(&job.job);
    EXPECT_EQ(job.job.mnExitCode, 0u);
    EXPECT_FALSE(engines->IsAnyRunning());
}

TEST_F(Engines, InitializeSimulatorWritesTheModelsFile) {
    const fs::path data = mFolder / "data";
    fs::create_directories(data);
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string oldData = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.string().c_str(), 1);
    auto engines = MakeEngines();

    EXPECT_TRUE(engines->mpEngineExe->InitializeSimulator());
    bool written = false;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        written = written || entry.path().filename() == "VarkonModels_v2019.264.params";
    EXPECT_TRUE(written);
    EXPECT_TRUE(mApp.Errors().empty());

    // A data folder that cannot be written: the simulator fails and the failure is shown.
    fs::remove_all(data);
    std::ofstream(data.string()) << "a file, not a folder";
    EXPECT_FALSE(engines->mpEngineExe->InitializeSimulator());
    EXPECT_EQ(mApp.Errors().size(), 1u);

    // No simulator at all.
    simulation::gSetSimulatorFolder(CStringU(mFolder.string().c_str()));
    EXPECT_FALSE(engines->mpEngineExe->InitializeSimulator());
    EXPECT_EQ(mApp.Errors().size(), 2u);
    if (old)
        ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace

// A program folder copied or installed elsewhere keeps working: the simulator and its library
// start ngspice's process from beside them, not from the tree they were built in.
TEST(SimulatorFolder, AMovedFolderRunsItsOwnNgspiceProcess) {
    testsupport::TTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (const char* name : {"vkn64.dll", "vkncmd64.exe"})
        fs::copy_file(std::string(VARKON_BIN_DIR) + "/" + name, folder / name);
    std::ofstream(folder / "divider.sp") << "Divider\nV1 a 0 1\nR1 a b 1k\nR2 b 0 1k\n.op\n.end\n";
    const auto run = [&] {
        std::string command = "'" + (folder / "vkncmd64.exe") + "' '" + (folder / "divider.sp") + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        char buffer[512];
        while (pipe && fgets(buffer, sizeof buffer, pipe)) {
        }
        return pipe ? WEXITSTATUS(pclose(pipe)) : -1;
    };
    // Without its own ngspice process the copy fails, naming where it looked.
    EXPECT_EQ(run(), 1);
    std::ifstream failed(folder / "divider.log");
    const std::string log((std::istreambuf_iterator<char>(failed)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("cannot start \"" + (folder / "vkn_ngspice") + "\""), std::string::npos) << log;
    fs::copy_file(std::string(VARKON_BIN_DIR) + "/vkn_ngspice", folder / "vkn_ngspice");
    EXPECT_EQ(run(), 0);
}
