// The run every test program makes of its tests (tests/support/TestMain.cpp): what a test started
// and left running ends with the run, wherever its parent went, and a test that hangs is ended at
// its time limit with what it started and without its folders, and a sanitizer's report of a
// program a test started fails that test. The tests at fault are those of a helper program, run
// as a run of its own.
#include "tests/platform/PeerProcess.h"
#include "tests/support/Patience.h"
#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::WaitUntil;

struct TRun {
    int exit = -1; // -1: still running after the patience, then killed
    std::string output;
    std::string errors;
    pid_t orphan = 0;
};

// Runs one test of the helper as a run of its own (not one started by this test); `extra` holds
// variables that replace the inherited ones of the same name.
TRun RunFaultyTest(const std::string& name, const std::vector<std::string>& extra = {}) {
    const fs::path folder = fs::path(std::getenv("TMPDIR")) / name;
    fs::create_directories(folder);
    const std::string pidFile = (folder / "orphan.pid").string();
    const std::string output = (folder / "output.txt").string();
    const std::string errors = (folder / "errors.txt").string();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string named = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& given) {
            return given.rfind(named, 0) == 0;
        });
        if (entry.rfind("VARKON_TEST_ROOT", 0) != 0 && !replaced) environment.push_back(entry);
    }
    environment.push_back("VARKON_TEST_RUN_PID_FILE=" + pidFile);
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VARKON_TEST_RUN_HELPER;
    std::string filter = "--gtest_filter=FaultyTest." + name;
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    TRun run;
    if (spawned != 0) return run;
    int status = 0;
    if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, testsupport::kPatience)) {
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    run.output = testsupport::ReadWholeFile(output);
    run.errors = testsupport::ReadWholeFile(errors);
    run.orphan = static_cast<pid_t>(std::atol(testsupport::ReadWholeFile(pidFile).c_str()));
    return run;
}

// Whether the process has ended (gone, or a zombie its new parent has not reaped yet).
bool Ended(pid_t pid) {
    const std::string stat = testsupport::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// Ends the orphan when the run did not; true when the run had.
bool EndedByTheRun(pid_t orphan) {
    if (orphan <= 0) return false;
    const bool ended = WaitUntil([&] { return Ended(orphan); }, std::chrono::seconds(10));
    if (!ended) kill(orphan, SIGKILL);
    return ended;
}

// Whether the helper's run removed its folders: only what this test made is in the temporary
// folder.
bool NoRunFolderLeft() {
    bool none = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(std::getenv("TMPDIR"))) {
        if (entry.path().filename().string().rfind("varkon-tests-", 0) != 0) continue;
        ADD_FAILURE() << entry.path() << " is left";
        none = false;
    }
    return none;
}

TEST(TestRun, AProgramATestLeftRunningEndsWithTheRun) {
    const TRun run = RunFaultyTest("LeavesAProgramRunning");
    EXPECT_EQ(run.exit, 0) << run.errors;
    ASSERT_GT(run.orphan, 0) << run.errors;
    EXPECT_TRUE(EndedByTheRun(run.orphan)) << "the orphan still runs";
    // Named as it is found: the shell's copy that becomes sleep, or sleep.
    EXPECT_NE(run.errors.find(" (process " + std::to_string(run.orphan) + ") running; it is ended"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(NoRunFolderLeft());
}

TEST(TestRun, AHangingTestIsEndedAtItsTimeLimitWithWhatItStarted) {
    const TRun run = RunFaultyTest("HangsWithAProgramRunning", {"VARKON_TEST_TIME_LIMIT=2"});
    EXPECT_EQ(run.exit, 1) << run.errors;
    ASSERT_GT(run.orphan, 0) << run.errors;
    EXPECT_TRUE(EndedByTheRun(run.orphan)) << "the orphan still runs";
    EXPECT_NE(run.errors.find(
                  "FaultyTest.HangsWithAProgramRunning did not end within its time limit of 2 s"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(NoRunFolderLeft());
}

// A sanitizer's report is written into the run's folder, not on the program's own standard error,
// and fails the test that started the program, with the report shown.
TEST(TestRun, ASanitizersReportFromAProgramATestStartedFailsThatTest) {
    const TRun run = RunFaultyTest("StartsAProgramThatReportsToItsSanitizer");
    EXPECT_EQ(run.exit, 1) << run.output << run.errors;
    EXPECT_NE(run.output.find("ERROR: AddressSanitizer: heap-use-after-free"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] FaultyTest.StartsAProgramThatReportsToItsSanitizer"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(NoRunFolderLeft());
}

// UBSan's report of a program a test started fails that test with the report, as the other
// sanitizers' reports do, though GCC's UBSan runtime sits beside AddressSanitizer's with a report
// file of its own.
TEST(TestRun, AnUndefinedBehaviourReportFromAProgramATestStartedFailsThatTest) {
    if (testsupport::gLoadedUbsanRuntime().empty()) GTEST_SKIP() << "needs a build with UBSan";
    const TRun run = RunFaultyTest("StartsAProgramWithUndefinedBehaviour");
    EXPECT_EQ(run.exit, 1) << run.output << run.errors;
    EXPECT_NE(run.output.find("runtime error: signed integer overflow"), std::string::npos)
        << run.output << run.errors;
    EXPECT_NE(run.output.find("[  FAILED  ] FaultyTest.StartsAProgramWithUndefinedBehaviour"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(NoRunFolderLeft());
}

// A program that a test runs as root under another account reads the suppression files that the
// sanitizers' options name, though they lie in a folder only the tests' account reads, and its
// report fails the test as any other's does.
TEST(TestRun, AProgramOfAnotherAccountReadsTheSuppressionsAndItsReportFailsTheTest) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program under another account";
    const fs::path own = fs::path(std::getenv("TMPDIR")) / "own";
    fs::create_directories(own);
    fs::permissions(own, fs::perms::owner_all);
    struct TFile {
        const char* variable;
        const char* name;
        const char* text;
    };
    const TFile files[] = {
        {"ASAN_OPTIONS", "asan.supp", "interceptor_via_fun:NoFunctionOfTheTests\n"},
        {"LSAN_OPTIONS", "lsan.supp", "leak:NoFunctionOfTheTests\n"},
    };
    std::vector<std::string> options;
    for (const TFile& file : files) {
        std::ofstream(own / file.name) << file.text;
        const char* given = std::getenv(file.variable);
        options.push_back(std::string(file.variable) + "=" + (given ? given : "") +
                          " suppressions=" + (own / file.name).string());
    }
    // So that the test keeps its point: the account cannot read the files where they lie.
    testsupport::TPeerProcess original("/bin/cat", {(own / "lsan.supp").string()},
                                       (own / "cat.log").string(), {},
                                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_NE(original.Wait(), 0);

    const TRun run = RunFaultyTest("StartsAProgramOfAnotherAccountThatReportsToItsSanitizer", options);
    EXPECT_EQ(run.exit, 1) << run.output << run.errors;
    for (const TFile& file : files)
        EXPECT_NE(run.output.find(file.text), std::string::npos) << run.output << run.errors;
    EXPECT_NE(run.output.find("ERROR: AddressSanitizer: heap-use-after-free"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(
                  "[  FAILED  ] FaultyTest.StartsAProgramOfAnotherAccountThatReportsToItsSanitizer"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(NoRunFolderLeft());
}

} // namespace
