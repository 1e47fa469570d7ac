#include "simulation/ShellServices.h"
#include "tests/simulation/FakeShell.h"
#include "platform/win/LastError.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::TFakeApp;

std::string OwnProgram() {
    char image[4096];
    const ssize_t n = readlink("/proc/self/exe", image, sizeof image - 1);
    return n > 0 ? std::string(image, static_cast<std::size_t>(n)) : std::string();
}

TEST(UserProcesses, FindsRunningProgramsByNameOrPath) {
    const std::string self = OwnProgram();
    ASSERT_FALSE(self.empty());
    const std::string name = self.substr(self.rfind('/') + 1);
    EXPECT_TRUE(gCountUserProcesses(CStringU(name)));
    EXPECT_TRUE(gCountUserProcesses(CStringU(name + ".exe"))); // the Windows name of the same program
    EXPECT_TRUE(gCountUserProcesses(CStringU(self)));
    // A full path names a drive; what follows the drive must end the image path.
    std::string windowsSelf = "Z:" + self;
    std::replace(windowsSelf.begin(), windowsSelf.end(), '/', '\\');
    EXPECT_TRUE(gCountUserProcesses(CStringU(windowsSelf)));
    EXPECT_FALSE(gCountUserProcesses(CStringU("Z:\\elsewhere\\" + name)));
    EXPECT_FALSE(gCountUserProcesses(CStringU("no-such-program-here.exe")));
    EXPECT_FALSE(gCountUserProcesses(CStringU()));
}

void StopSleeper(pid_t child) {
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Starts a copy of sleep, under the account `uid` when given; 0 when it could not start. The
// copy is started from a descriptor opened before the account changes, as the other account may
// not pass through the temporary folder's parents (a private $TMPDIR).
pid_t StartSleeper(const std::string& program, std::optional<uid_t> uid) {
    const int image = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (image < 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(127);
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
        fexecve(image, argv, environ);
        _exit(127);
    }
    close(image);
    if (child < 0) return 0;
    // Running once its image is the copy, not this test program.
    for (int i = 0; i < 1000; ++i) {
        char image[4096];
        const std::string link = "/proc/" + std::to_string(child) + "/exe";
        const ssize_t n = readlink(link.c_str(), image, sizeof image - 1);
        if (n > 0 && std::string(image, static_cast<std::size_t>(n)) == program) return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopSleeper(child);
    return 0;
}

TEST(UserProcesses, ProcessesOfOtherUsersDoNotCount) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to start a process under another account";
    // A program only another account runs: a copy of sleep under a name of its own.
    testsupport::TTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    std::filesystem::permissions(temp.Path(), std::filesystem::perms(0755));
    const std::string name = "vkn-foreign-sleeper";
    const std::string program = temp / name;
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));

    const pid_t foreign = StartSleeper(program, uid_t(65534));
    ASSERT_NE(foreign, 0) << "the copy did not start under the other account";
    EXPECT_FALSE(gCountUserProcesses(CStringU(name.c_str())));
    EXPECT_FALSE(gCountUserProcesses(CStringU(program.c_str())));

    // The same program under this account counts, also while the other account's copy, started
    // first, comes earlier in the walk.
    const pid_t own = StartSleeper(program, std::nullopt);
    ASSERT_NE(own, 0);
    EXPECT_TRUE(gCountUserProcesses(CStringU(name.c_str())));
    StopSleeper(own);
    StopSleeper(foreign);
}

TEST(LastErrorMessage, SystemTextOrEmpty) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    const CStringU text = GetLastErrorMessage();
    EXPECT_TRUE(text.StartsWith("The system cannot find the file specified.")) << text.GetText();
    SetLastError(0x7FFFFFF0);
    EXPECT_TRUE(GetLastErrorMessage().IsEmpty());
}


TEST(RecentFolder, ProfileValueWinsOverTheCurrentFolder) {
    simulation::gSetAppServices(nullptr);
    const CString current = simulation::gGetRecentFolder();
    EXPECT_FALSE(current.IsEmpty());
    TFakeApp app;
    simulation::gSetAppServices(&app);
    EXPECT_EQ(simulation::gGetRecentFolder(), current);
    app.strings["/MRPATH"] = "Z:\\work\\netlists";
    EXPECT_EQ(simulation::gGetRecentFolder(), CString("Z:\\work\\netlists"));
    simulation::gSetAppServices(nullptr);
}

} // namespace
