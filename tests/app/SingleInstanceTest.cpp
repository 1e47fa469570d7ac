// One workbench per user: a second start (a program of its own, run from a folder of its own)
// hands its command line to the instance that published the drop-target class object; what
// cannot travel, what nobody answers and what another account sends never reaches the callback.
#include "app/SingleInstance.h"

#include "control/handover/DropTarget.h"
#include "platform/win/Bus.h"
#include "platform/win/Com.h"
#include "platform/win/Messages.h"
#include "tests/platform/PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string kClient = VARKON_INSTANCE_CLIENT;

// Pumps this thread's queue until the predicate holds.
bool PumpUntil(const std::function<bool()>& predicate) {
    return testsupport::WaitUntil([&] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        return predicate();
    });
}

// A program run from a folder, its error output in a file: its exit code once it ended, while
// this thread keeps serving.
struct TRun {
    std::string output;
    int nExit = -1;
};
TRun RunFrom(const std::string& folder, std::vector<std::string> argv) {
    TRun start;
    const std::string outputPath = std::string(std::getenv("TMPDIR")) + "/client.out";
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return start;
    int status = -1;
    if (!PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return start;
    }
    start.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    start.output = testsupport::ReadWholeFile(outputPath);
    return start;
}

// A second start: the client program with its arguments, under the prefix's account when given.
TRun RunSecondStart(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(kClient);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunFrom(folder, argv);
}

// A hand-over from this process on another thread, served here meanwhile.
bool HandOverServed(const std::vector<std::string>& argv, std::string& rError) {
    auto taken = std::async(std::launch::async, [&] { return app::gHandOverToRunningInstance(argv, "/", &rError); });
    EXPECT_TRUE(PumpUntil([&] { return taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return taken.get();
}

// The running instance: the drop-target class object published from this thread, and every
// command line handed to it recorded with the thread it arrived on.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoRegisterClassObject(control::kDropTargetClassId, &mFactory, CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &mnCookie),
                  S_OK);
        app::gServeInstanceHandOver([this](const std::vector<std::string>& argv) {
            mReceived.push_back(argv);
            mThreads.push_back(std::this_thread::get_id());
        });
        mFolder = fs::path(std::getenv("TMPDIR")) / "start";
        fs::create_directories(mFolder / "sub");
    }
    void TearDown() override {
        app::gStopInstanceHandOver();
        EXPECT_EQ(CoRevokeClassObject(mnCookie), S_OK);
    }

    control::TSimpleClassFactory mFactory{nullptr};
    DWORD mnCookie = 0;
    fs::path mFolder;
    std::vector<std::vector<std::string>> mReceived;
    std::vector<std::thread::id> mThreads;
};

TEST(SingleInstanceArgumentsTest, RelativeFileNamesJoinTheStartFolder) {
    struct TCase {
        const char* argument;
        const char* expected;
    };
    const TCase cases[] = {
        {"a.sp", "/home/u/work/a.sp"},
        {"./a.sp", "/home/u/work/a.sp"},
        {"sub/../b.sp", "/home/u/work/b.sp"},
        {"../c.sp", "/home/u/c.sp"},
        {"my file.sp", "/home/u/work/my file.sp"},
        {"/home/u/d.sp", "/home/u/d.sp"},  // absolute: as given
        {"/home/u/./d.sp", "/home/u/./d.sp"},
        {"/S", "/S"},                      // flags as given
        {"/pt", "/pt"},
        {"-S", "-S"},
        {"-Srel.sp", "-Srel.sp"},
        {"", ""},
    };
    for (const char* folder : {"/home/u/work", "/home/u/work/", "/home/u//work"}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(folder) + " " + c.argument);
            std::vector<std::string> out;
            ASSERT_TRUE(app::gAbsoluteArguments({"varkon", c.argument}, folder, out));
            EXPECT_EQ(out, (std::vector<std::string>{"varkon", c.expected}));
        }
    }
    // The program path is never touched; without a folder the current one is used.
    std::vector<std::string> out;
    ASSERT_TRUE(app::gAbsoluteArguments({"bin/varkon", "x.sp"}, "", out));
    EXPECT_EQ(out, (std::vector<std::string>{"bin/varkon", (fs::current_path() / "x.sp").string()}));
}

TEST_F(SingleInstanceTest, ASecondStartHandsOverItsArgumentsMadeAbsolute) {
    const TRun second =
        RunSecondStart(mFolder, {"a.sp", "sub/../b.sp", "/S", "-P", "/home/u/c.sp", "-Frel.sp", "with blank.sp"});
    EXPECT_EQ(second.nExit, 0) << second.output;
    const std::string f = mFolder.string();
    ASSERT_EQ(mReceived.size(), 1u);
    EXPECT_EQ(mReceived[0], (std::vector<std::string>{"varkon", f + "/a.sp", f + "/b.sp", "/S", "-P",
                                                      "/home/u/c.sp", "-Frel.sp", f + "/with blank.sp"}));
    EXPECT_EQ(mThreads[0], std::this_thread::get_id()) << "on the thread that published the class";

    // Once the instance stops serving, a second start is declined and starts on its own.
    app::gStopInstanceHandOver();
    const TRun declined = RunSecondStart(mFolder, {"a.sp"});
    EXPECT_EQ(declined.nExit, 1);
    EXPECT_NE(declined.output.find("declined"), std::string::npos) << declined.output;
    EXPECT_EQ(mReceived.size(), 1u);
}

TEST_F(SingleInstanceTest, RecordsOverTheLimitsAreRefusedBeforeTheyTravel) {
    // Absolute names, so that the sizes are what the record carries.
    const std::string program = "varkon"; // 7 bytes with its terminating zero
    struct TCase {
        const char* what;
        std::vector<std::string> argv;
        bool bTaken;
    };
    const TCase cases[] = {
        {"1,000 arguments", std::vector<std::string>(1000, "/d/a.sp"), true},
        {"1,001 arguments", std::vector<std::string>(1001, "/d/a.sp"), false},
        {"64 KiB", {program, "/d/" + std::string(64 * 1024 - 7 - 4, 'x')}, true},
        {"64 KiB and a byte", {program, "/d/" + std::string(64 * 1024 - 7 - 3, 'x')}, false},
        {"a name made too long by its folder", {program, std::string(64 * 1024 - 8, 'x')}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = mReceived.size();
        std::string error;
        EXPECT_EQ(HandOverServed(c.argv, error), c.bTaken) << error;
        EXPECT_EQ(mReceived.size(), before + (c.bTaken ? 1 : 0));
        if (c.bTaken) {
            EXPECT_EQ(mReceived.back().size(), c.argv.size());
        } else {
            EXPECT_NE(error.find("at most"), std::string::npos) << error;
        }
    }
}

// What a second start finds when no instance takes its command line: false, so it starts itself.
TEST(SingleInstanceNobodyTest, NoAnsweringInstanceMeansStartingNormally) {
    const std::string tmp = std::getenv("TMPDIR");
    auto listener = [](const std::string& path) {
        unlink(path.c_str());
        const int fd = win::gBusListen(path);
        EXPECT_GE(fd, 0);
        // The instance below waits for its one connection.
        EXPECT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
        return fd;
    };
    // A socket left behind by an instance that ended.
    const std::string stale = tmp + "/stale.sock";
    close(listener(stale));
    // An instance that takes the record and goes without an answer.
    const std::string mute = tmp + "/mute.sock";
    const int muteFd = listener(mute);
    std::thread muteInstance([muteFd] {
        const int fd = accept(muteFd, nullptr, nullptr);
        char record[256];
        recv(fd, record, sizeof record, 0);
        close(fd);
    });
    struct TCase {
        const char* what;
        std::string endpoint;
    };
    const TCase cases[] = {{"nothing there", tmp + "/none.sock"}, {"stale", stale}, {"no answer", mute}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(app::gHandOverCommandLine(c.endpoint, {"varkon", "/d/a.sp"}, "/", &error));
        EXPECT_EQ(error, "no running workbench answered");
    }
    muteInstance.join();
    close(muteFd);
    // And on the bus, with no class object published.
    std::string error;
    EXPECT_FALSE(app::gHandOverToRunningInstance({"varkon", "a.sp"}, "/d", &error));
    EXPECT_EQ(error, "no running workbench answered");
}

// Two starts at once: the second finds the lock held by one that has published nothing yet, and
// waits for it, but only while the lock is held and the time lasts, and only for a missing
// class object, not for a refusal.
TEST(SingleInstanceStartingTest, ASecondStartWaitsForTheLockHolderToPublish) {
    std::atomic<int> nAsked{0};
    std::string error;
    auto taken = std::async(std::launch::async, [&] {
        return app::gHandOverToStartingInstance({"varkon", "/d/a.sp"}, "/", [&] { return ++nAsked > 0; }, 600000,
                                                &error);
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return nAsked >= 2; })) << "it found nothing, twice";
    control::TSimpleClassFactory factory{nullptr};
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(control::kDropTargetClassId, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    std::vector<std::vector<std::string>> received;
    app::gServeInstanceHandOver([&](const std::vector<std::string>& argv) { received.push_back(argv); });
    ASSERT_TRUE(PumpUntil([&] { return taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(taken.get()) << error;
    EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"varkon", "/d/a.sp"}}));

    // Published but declining: no waiting, the holder has answered.
    app::gStopInstanceHandOver();
    nAsked = 0;
    auto declined = std::async(std::launch::async, [&] {
        return app::gHandOverToStartingInstance({"varkon", "/d/b.sp"}, "/", [&] { return ++nAsked > 0; }, 600000,
                                                &error);
    });
    ASSERT_TRUE(PumpUntil([&] { return declined.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(declined.get());
    EXPECT_EQ(error, "the running workbench declined the command line");
    EXPECT_EQ(nAsked, 0);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);

    // Nothing published: the holder let go, or the time is up.
    struct TCase {
        const char* what;
        bool bHeld;
        int timeoutMs;
    };
    for (const TCase& c : {TCase{"lock let go", false, 600000}, TCase{"time up", true, 0}}) {
        SCOPED_TRACE(c.what);
        nAsked = 0;
        EXPECT_FALSE(app::gHandOverToStartingInstance({"varkon", "/d/c.sp"}, "/",
                                                      [&] { return ++nAsked > 0 && c.bHeld; }, c.timeoutMs, &error));
        EXPECT_EQ(error, "no running workbench answered");
        EXPECT_EQ(nAsked, 1);
    }
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, AnotherAccountIsRefusedEvenThroughOpenedPermissions) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second start under another account";
    const std::string endpoint = win::gClassEndpointPath(control::kDropTargetClassId);
    // Opened after publishing: only the peer's credentials stand in the way now.
    const std::string busFolder = fs::path(endpoint).parent_path().string();
    ASSERT_EQ(chmod(busFolder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(endpoint.c_str(), 0666), 0);
    ASSERT_EQ(chmod(mFolder.c_str(), 0755), 0);
    const testsupport::TInheritedFolder inherited(endpoint);
    ASSERT_TRUE(inherited.Open());
    const std::vector<std::string> account{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> reach = account;
    reach.insert(reach.end(), {"test", "-w", inherited.Path()});
    ASSERT_EQ(RunFrom(mFolder, reach).nExit, 0) << "the other account may connect to the endpoint";
    const TRun foreign =
        RunSecondStart(mFolder, {"--endpoint", inherited.Path(), "foreign.sp"}, account);
    EXPECT_EQ(foreign.nExit, 1) << foreign.output;
    EXPECT_NE(foreign.output.find("no running workbench answered"), std::string::npos) << foreign.output;
    const TRun own = RunSecondStart(mFolder, {"--endpoint", endpoint, "own.sp"});
    EXPECT_EQ(own.nExit, 0) << own.output;
    chmod(busFolder.c_str(), 0700);
    ASSERT_EQ(mReceived.size(), 1u) << "only this user's command line arrived";
    EXPECT_EQ(mReceived[0], (std::vector<std::string>{"varkon", (mFolder / "own.sp").string()}));
}

} // namespace
