// Tests at fault, run by the tests of the test programs' own main (TestRunTest): one leaves a
// program running whose parent has gone, as a workbench started through varkonopen is; another
// does the same and then hangs. The program's process id goes to the file that
// $VARKON_TEST_RUN_PID_FILE names. The last three start a program that leaves a sanitizer's
// report where the run's options tell sanitizers to write, and end well themselves: one runs it
// as another account, which puts the suppression files the options name into its report, and one
// starts this program for a test whose undefined behaviour UBSan reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

void LeaveAnOrphan() {
    const char* pidFile = std::getenv("VARKON_TEST_RUN_PID_FILE");
    ASSERT_NE(pidFile, nullptr);
    const std::string script = std::string("sleep 300 & echo $! > '") + pidFile + "'";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t shell = 0;
    ASSERT_EQ(posix_spawn(&shell, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FaultyTest, LeavesAProgramRunning) {
    LeaveAnOrphan();
}

TEST(FaultyTest, HangsWithAProgramRunning) {
    LeaveAnOrphan();
    std::promise<void> never;
    never.get_future().wait();
}

// The value of the option in the sanitizer's options as the run gives it, in quotes; the last
// setting wins, as the sanitizers read them.
std::string RunOption(const char* variable, const std::string& name) {
    const char* options = std::getenv(variable);
    const std::string text = options ? options : "";
    const std::size_t at = text.rfind(name + "='");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    return text.substr(start, text.find('\'', start) - start);
}

void RunToItsEnd(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FaultyTest, StartsAProgramThatReportsToItsSanitizer) {
    const std::string path = RunOption("ASAN_OPTIONS", "log_path");
    ASSERT_FALSE(path.empty()) << std::getenv("ASAN_OPTIONS");
    RunToItsEnd({"/bin/sh", "-c", "echo 'ERROR: AddressSanitizer: heap-use-after-free' > \"$0.$$\"",
                 path});
}

TEST(FaultyTest, StartsAProgramOfAnotherAccountThatReportsToItsSanitizer) {
    const std::string path = RunOption("ASAN_OPTIONS", "log_path");
    ASSERT_FALSE(path.empty()) << std::getenv("ASAN_OPTIONS");
    RunToItsEnd({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                 "{ echo 'ERROR: AddressSanitizer: heap-use-after-free'; cat \"$1\" \"$2\"; } > \"$0.$$\"",
                 path, RunOption("ASAN_OPTIONS", "suppressions"),
                 RunOption("LSAN_OPTIONS", "suppressions")});
}

// Started by the test below, not by a run of its own.
TEST(StartedProgram, OverflowsASignedNumber) {
    volatile int largest = 2147483647;
    volatile int sum = largest + 1;
    std::printf("%d\n", sum);
}

TEST(FaultyTest, StartsAProgramWithUndefinedBehaviour) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    pid_t pid = 0;
    const char* argv[] = {self, "--gtest_filter=StartedProgram.OverflowsASignedNumber", nullptr};
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid); // its end is UBSan's to choose
}

} // namespace
