// Tests at fault, run by the tests of the test programs' own main (TestRunTest): one leaves a
// program running whose parent has gone, as a workbench started through varkonopen is; the other
// does the same and then hangs. The program's process id goes to the file that
// $VARKON_TEST_RUN_PID_FILE names.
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

} // namespace
