// Tests at fault, run by the tests of the test programs' own main (TestRunTest): one leaves a
// program running whose parent has gone, as a workbench started through varkonopen is; another
// does the same and then hangs. The program's process id goes to the file that
// $VARKON_TEST_RUN_PID_FILE names. The last starts a program that leaves a sanitizer's report
// where the run's options tell sanitizers to write, and ends well itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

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

TEST(FaultyTest, StartsAProgramThatReportsToItsSanitizer) {
    const char* options = std::getenv("ASAN_OPTIONS");
    ASSERT_NE(options, nullptr);
    // The last setting wins, as the sanitizers read them.
    const std::string text = options;
    const std::size_t at = text.rfind("log_path='");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t start = at + std::string("log_path='").size();
    const std::string path = text.substr(start, text.find('\'', start) - start);
    const std::string script = "echo 'ERROR: AddressSanitizer: heap-use-after-free' > \"$0.$$\"";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), path.c_str(), nullptr};
    pid_t shell = 0;
    ASSERT_EQ(posix_spawn(&shell, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
