// The processes of a run and what they hold: ngspice's process and the utilities get nothing of
// their caller but what they need, end with the simulator that started them and with the
// library's clean-up, and hold nothing of a run past its end; a run whose job-data server is gone
// ends; a caller without standard descriptors still runs a netlist; a start that fails says
// which of its steps failed; ngspice's process without its socket says so.
#include "StandinTestSupport.h"

#include "standins/simulator/core/ChildProcess.h"
#include "tests/support/ProcessTable.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace standintest;
using testsupport::gChildrenOf;
using testsupport::gIsAlive;
using testsupport::gProcessesRunning;
namespace fs = std::filesystem;

// A deck that never ends by itself: only a stop, a kill or a clean-up ends its run.
// A deck that runs at once, with a bias point that is not printed (the printing is tested
// elsewhere).
constexpr char kQuickDeck[] = "Divider\nV1 a 0 DC 1\nR1 a b 1k\nR2 b 0 1k\n.tran 1u 10u\n.end\n";
constexpr char kEndlessDeck[] = "Endless\nV1 a 0 1\nR1 a 0 1k\n.control\nlet i = 0\nwhile 1\n"
                                "let i = i + 1\nend\n.endc\n.end\n";

// Waits, within the limit, until the condition holds; the limit is only for a test that fails.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool AllGone(const std::vector<pid_t>& pids) {
    return std::none_of(pids.begin(), pids.end(), gIsAlive);
}

class SimulatorProcessesTest : public StandinTest {};

// A deck's command in the background (as `ngspice -b` runs it, it outlives ngspice) holds nothing
// of the run: the run ends when ngspice's process does, the deck's shell output is in the log, and
// what the deck left running ends with the run.
TEST_F(SimulatorProcessesTest, ABackgroundShellCommandOfTheDeckDoesNotHoldTheRun) {
    TRecordingServer server;
    // Ten minutes, under a name of this test alone; the run's limit is far shorter.
    const std::string sleep = "599." + std::to_string(getpid());
    const std::string netlist = mFolder / "background.sp";
    WriteFile(netlist, "Background\nV1 a 0 DC 1\nR1 a 0 1k\n.tran 1u 10u\n.control\nshell echo "
                       "from-the-shell\nshell sleep " +
                           sleep + " &\n.endc\n.end\n");
    ASSERT_EQ(Run({"-uri", server.Uri(), "-job_id", "3", netlist}, 60000ms), 0);
    ASSERT_TRUE(server.WaitForSignal(3));
    const std::string log = ReadFile(mFolder / "background.log");
    EXPECT_NE(log.find("\nfrom-the-shell\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Simulation completed"), std::string::npos) << log;
    EXPECT_TRUE(WaitUntil([&] { return gProcessesRunning(std::string("sleep\0", 6) + sleep).empty(); }))
        << "the deck's background command ends with the run";
}

// What a deck's shell command starts holds no socket: not the simulator's channel to ngspice's
// process, which would keep the run from seeing ngspice's end while the command runs on.
TEST_F(SimulatorProcessesTest, ADecksShellCommandHoldsNoSocket) {
    const std::string netlist = mFolder / "descriptors.sp";
    WriteFile(netlist, "Descriptors\nV1 a 0 DC 1\nR1 a 0 1k\n.control\nshell echo fds-begin\n"
                       "shell ls -l /proc/self/fd\nshell echo fds-end\n.endc\n.end\n");
    EXPECT_EQ(Run({netlist}), 0);
    const std::string log = ReadFile(mFolder / "descriptors.log");
    const std::size_t begin = log.find("\nfds-begin\n");
    const std::size_t end = log.find("\nfds-end\n");
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos && begin < end) << log;
    const std::string listing = log.substr(begin, end - begin);
    EXPECT_NE(listing.find(" 1 -> "), std::string::npos) << "the command's own output: " << listing;
    EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
}

// ngspice's process started without the simulator's socket ends at once and says why, before it
// reads anything.
TEST_F(SimulatorProcessesTest, NgspicesProcessWithoutItsSocketEndsSayingWhy) {
    const std::string output = mFolder / "host.txt";
    const pid_t pid = StartHostProcess(output);
    ASSERT_NE(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(ReadFile(output),
              "vkn_ngspice: cannot keep the simulator's socket from what a deck starts: " +
                  std::string(std::strerror(EBADF)) + "\n");
}

// ngspice's process gets the C library's tunable for huge pages beside a caller's own tunables,
// and a caller's own word on huge pages stands. The deck's shell prints the variable on a line of
// its own: ngspice's lines reach the log by another way and may come between the shell's.
TEST_F(SimulatorProcessesTest, NgspicesProcessAsksForHugePagesAndKeepsTheCallersTunables) {
    const std::string netlist = mFolder / "tunables.sp";
    WriteFile(netlist, "Tunables\nV1 a 0 DC 1\nR1 a 0 1k\n.control\n"
                       "shell env | grep ^GLIBC_TUNABLES=\n.endc\n.end\n");
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string kept = before ? before : "";
    const auto told = [&](const char* given) {
        if (given)
            setenv("GLIBC_TUNABLES", given, 1);
        else
            unsetenv("GLIBC_TUNABLES");
        const int code = Run({netlist});
        if (before)
            setenv("GLIBC_TUNABLES", kept.c_str(), 1);
        else
            unsetenv("GLIBC_TUNABLES");
        EXPECT_EQ(code, 0);
        const std::string log = ReadFile(mFolder / "tunables.log");
        const std::string key = "\nGLIBC_TUNABLES=";
        const std::size_t at = log.find(key);
        if (at == std::string::npos) return "(not in the log)\n" + log;
        return log.substr(at + key.size(), log.find('\n', at + 1) - at - key.size());
    };
    const struct {
        const char* given;
        const char* child;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(told(c.given), c.child) << (c.given ? c.given : "(none)");
}

// The channels to ngspice's process are made on the lowest free descriptors: with 0 to 2 closed,
// those. A caller started so, and the library in such a caller, still run a netlist.
TEST_F(SimulatorProcessesTest, ACallerWithoutStandardDescriptorsRunsANetlist) {
    const std::string netlist = mFolder / "divider.sp";
    WriteFile(netlist, kQuickDeck);
    const std::string log = mFolder / "divider.log";
    {
        const std::string program = BinDir() + "/vkncmd64.exe";
        std::vector<char*> argv{const_cast<char*>(program.c_str()),
                                const_cast<char*>(netlist.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addclose(&actions, fd);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(ReadFile(log).find("No. of Data Rows"), std::string::npos) << ReadFile(log);
    }
    fs::remove(log);
    {
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded());
        // The test's own standard descriptors are put aside for the run, and back after it.
        int saved[3];
        for (int fd = 0; fd < 3; ++fd)
            saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        for (int fd = 0; fd < 3; ++fd)
            close(fd);
        const int code = library.Run("varkon " + netlist);
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved[fd], fd);
            close(saved[fd]);
        }
        library.Cleanup();
        EXPECT_EQ(code, 0);
        EXPECT_NE(ReadFile(log).find("No. of Data Rows"), std::string::npos) << ReadFile(log);
    }
}

// A run whose workbench is gone has nobody to report to or to stop it. Gone is: connections
// refused (the server closed), or closed unanswered (a server there that does not know the
// run's token), again and again for a few seconds. Such a run ends, stopped, saying why in its
// log; a run started without a server is not touched.
TEST_F(SimulatorProcessesTest, ARunWhoseServerIsGoneEndsAndOneWithoutAServerRunsOn) {
    std::string closedUri;
    {
        TRecordingServer closed;
        closedUri = closed.Uri();
    }
    TRecordingServer other;
    std::string unknownToken = other.Uri();
    unknownToken.replace(unknownToken.size() - 8, 8, "00000000");
    const struct {
        const char* name;
        std::string uri;
    } cases[] = {{"refused", closedUri}, {"unknown token", unknownToken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = mFolder / c.name;
        WriteFile(folder + "/endless.sp", kEndlessDeck);
        WriteFile(folder + "/alone/endless.sp", kEndlessDeck);
        TSimulatorProcess alone({folder + "/alone/endless.sp"}, mFolder / "alone.txt");
        TSimulatorProcess orphan({"-uri", c.uri, "-job_id", "7", folder + "/endless.sp"},
                                 mFolder / "orphan.txt");
        ASSERT_TRUE(alone.Started() && orphan.Started());
        EXPECT_EQ(orphan.ExitCode(), 3);
        const std::string log = ReadFile(folder + "/endless.log");
        EXPECT_NE(log.find("Simulation stopped: the job-data server is gone ("), std::string::npos)
            << log;
        EXPECT_FALSE(alone.Wait(0ms).has_value()) << "the run without a server goes on";
        EXPECT_TRUE(WaitUntil([&] { return gChildrenOf(alone.Pid(), "vkn_ngspice").size() == 1; }));
    }
    EXPECT_TRUE(other.Events().empty()) << "nothing of the run reached the other server";
}

// A remote run: the command-line simulator hands it to the utilities, which start ngspice. The
// launcher's kill of the simulator ends all three, though the server still answers.
TEST_F(SimulatorProcessesTest, KillingARemoteRunsSimulatorEndsItsUtilitiesAndNgspice) {
    const std::string netlist = mFolder / "proj/endless.sp";
    WriteFile(netlist, kEndlessDeck);
    ASSERT_EQ(Run({"-archive", netlist}), 0);
    TRecordingServer server;
    TSimulatorProcess simulator({"-remote", "-working_folder", mFolder / "remote", "-uri",
                                 server.Uri(), "-job_id", "8", mFolder / "proj/endless.zip"},
                                mFolder / "stdout.txt");
    ASSERT_TRUE(server.WaitForValue("Stage", "Loading circuit"));
    std::vector<pid_t> utilities;
    std::vector<pid_t> ngspice;
    ASSERT_TRUE(WaitUntil([&] {
        utilities = gChildrenOf(simulator.Pid(), "vknutil");
        ngspice = utilities.size() == 1 ? gChildrenOf(utilities[0], "vkn_ngspice")
                                        : std::vector<pid_t>();
        return ngspice.size() == 1;
    }));
    kill(simulator.Pid(), SIGKILL);
    ASSERT_TRUE(simulator.Wait(60000ms).has_value());
    EXPECT_TRUE(WaitUntil([&] { return AllGone(utilities) && AllGone(ngspice); }, 15000ms))
        << "utilities " << gIsAlive(utilities[0]) << ", ngspice " << gIsAlive(ngspice[0]);
}

// The library hands a remote run to the utilities. They get none of the caller's files and
// none of its ignored or blocked signals, and the library's clean-up ends them, their ngspice
// with them. Their error text reaches the run's failure message.
TEST_F(SimulatorProcessesTest, TheUtilitiesKeepNothingOfTheCallerAndEndWithTheCleanup) {
    const std::string netlist = mFolder / "proj/endless.sp";
    WriteFile(netlist, kEndlessDeck);
    ASSERT_EQ(Run({"-archive", netlist}), 0);
    TRecordingServer server;
    // Open in the caller and inheritable, as a workbench's files may be.
    const std::string held = mFolder / "held.txt";
    WriteFile(held, "the caller's\n");
    const int heldFd = open(held.c_str(), O_RDONLY);
    ASSERT_GE(heldFd, 0);
    // Set before the run's thread starts, which takes them over.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldHangUp {};
    sigaction(SIGHUP, &ignore, &oldHangUp);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

    {
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded());
        auto run = std::async(std::launch::async, [&] {
            return library.Run("varkon -remote -working_folder \"" + mFolder / "remote" +
                               "\" -uri " + server.Uri() + " -job_id 9 \"" +
                               mFolder / "proj/endless.zip\"");
        });
        // A test that fails still ends the run before the library goes, whatever the clean-up
        // does.
        struct TCleanupAtEnd {
            TLibrary& library;
            ~TCleanupAtEnd() {
                library.Cleanup();
                for (const pid_t utilities : gChildrenOf(getpid(), "vknutil"))
                    kill(utilities, SIGKILL);
            }
        } cleanupAtEnd{library};
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        ASSERT_TRUE(server.WaitForValue("Stage", "Loading circuit"));
        std::vector<pid_t> utilities;
        std::vector<pid_t> ngspice;
        ASSERT_TRUE(WaitUntil([&] {
            utilities = gChildrenOf(getpid(), "vknutil");
            ngspice = utilities.size() == 1 ? gChildrenOf(utilities[0], "vkn_ngspice")
                                            : std::vector<pid_t>();
            return ngspice.size() == 1;
        }));
        sigaction(SIGHUP, &oldHangUp, nullptr);
        const std::string fds = "/proc/" + std::to_string(utilities[0]) + "/fd";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fds, ec))
            EXPECT_NE(fs::read_symlink(entry.path(), ec), held) << entry.path();
        const std::string status = ReadFile("/proc/" + std::to_string(utilities[0]) + "/status");
        std::smatch mask;
        ASSERT_TRUE(std::regex_search(status, mask, std::regex("\nSigBlk:\t([0-9a-f]+)")));
        EXPECT_EQ(std::stoull(mask[1], nullptr, 16) & (1ull << (SIGUSR1 - 1)), 0u)
            << "the caller's blocked signal is not theirs";
        ASSERT_TRUE(std::regex_search(status, mask, std::regex("\nSigIgn:\t([0-9a-f]+)")));
        EXPECT_EQ(std::stoull(mask[1], nullptr, 16) & (1ull << (SIGHUP - 1)), 0u)
            << "the caller's ignored hang-up is not theirs";

        library.Cleanup();
        ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "the clean-up ends the run";
        EXPECT_NE(run.get(), 0);
        EXPECT_TRUE(WaitUntil([&] { return AllGone(utilities) && AllGone(ngspice); }));
    }
    close(heldFd);

    // A params file that cannot be written (a folder stands in its place): the utilities'
    // reason is the failure's.
    const std::string divider = mFolder / "params/divider.sp";
    WriteFile(divider, kQuickDeck);
    fs::create_directories(mFolder / "params/divider.qparams");
    EXPECT_EQ(Run({"-param_mode", "-uri", server.Uri(), "-job_id", "10", divider}), 1);
    ASSERT_TRUE(server.WaitForSignal(10));
    std::string message;
    for (const TEvent& e : server.Events())
        if (e.msKind == "message" && e.mnJob == 10) message = e.msText;
    EXPECT_NE(message.find("Cannot write the params file \"" + mFolder / "params/divider.qparams"),
              std::string::npos)
        << message;
}

// A process in ngspice's place that takes none of its input: the run does not wait on it for
// ever, but fails saying why, and leaves nothing running.
TEST_F(SimulatorProcessesTest, AnEngineProcessThatTakesNoInputFailsTheRun) {
    const fs::path programs = mFolder / "programs";
    fs::create_directories(programs);
    for (const char* name : {"vkncmd64.exe", "vknutil"})
        fs::copy_file(BinDir() + "/" + name, programs / name);
    // Under a name of this test alone, to be found again.
    const std::string sleep = "598." + std::to_string(getpid());
    WriteFile(programs / "vkn_ngspice", "#!/bin/sh\nexec sleep " + sleep + "\n");
    fs::permissions(programs / "vkn_ngspice", fs::perms::owner_all);
    // More output lines than a socket holds: the input is sent while the process reads it.
    std::string deck = "Divider\nV1 a 0 DC 1\nR1 a b 1k\nR2 b 0 1k\n.tran 1u 10u\n";
    for (int i = 0; i < 40000; ++i)
        deck += ".print tran v(a) v(b)\n";
    WriteFile(mFolder / "many.sp", deck + ".end\n");

    TRecordingServer server;
    TSimulatorProcess simulator({"-uri", server.Uri(), "-job_id", "11", mFolder / "many.sp"},
                                mFolder / "stdout.txt", programs / "vkncmd64.exe");
    EXPECT_EQ(simulator.ExitCode(), 1);
    ASSERT_TRUE(server.WaitForSignal(11));
    std::string message;
    for (const TEvent& e : server.Events())
        if (e.msKind == "message") message = e.msText;
    EXPECT_EQ(message.rfind("Cannot hand the netlist to the simulation engine: its process took "
                            "nothing of the input for ",
                            0),
              0u)
        << message;
    EXPECT_TRUE(WaitUntil([&] { return gProcessesRunning(std::string("sleep\0", 6) + sleep).empty(); }));
}

// A start that fails names what failed, with its path and reason: the program, or the folder it
// was to start in, rather than the program for every step of the start.
TEST_F(SimulatorProcessesTest, AFailedStartNamesWhatFailed) {
    const std::string folder = mFolder / "folder";
    const std::string plain = mFolder / "plain";
    const std::string locked = mFolder / "locked";
    fs::create_directories(folder);
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(plain, "#!/bin/sh\n");
    const std::string program = "/bin/true";
    const struct {
        std::string program;
        std::string folder;
        std::string error;
        bool rootPasses = false; // root enters any folder
    } cases[] = {
        {program, mFolder / "gone",
         "cannot change into the netlist's folder \"" + mFolder / "gone" +
             "\": No such file or directory"},
        {program, mFolder / "gone/deeper",
         "cannot change into the netlist's folder \"" + mFolder / "gone/deeper" +
             "\": No such file or directory"},
        {program, plain,
         "cannot change into the netlist's folder \"" + plain + "\": Not a directory"},
        {program, locked,
         "cannot change into the netlist's folder \"" + locked + "\": Permission denied", true},
        {mFolder / "none", folder,
         "cannot start \"" + mFolder / "none" + "\": No such file or directory"},
        {plain, folder, "cannot start \"" + plain + "\": Permission denied"},
        {folder, folder, "cannot start \"" + folder + "\": Permission denied"},
        // The program is named first when both would fail.
        {mFolder / "none", mFolder / "gone",
         "cannot start \"" + mFolder / "none" + "\": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.folder);
        if (c.rootPasses && geteuid() == 0) continue;
        standin::TChildStart start;
        start.msProgram = c.program;
        start.msFolder = c.folder;
        pid_t pid = 0;
        std::string error;
        const bool started = standin::gStartChild(start, standin::gChildCleanups(), pid, error);
        if (started) standin::gEndChild(pid, true);
        EXPECT_FALSE(started);
        EXPECT_EQ(error, c.error);
    }
    fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
