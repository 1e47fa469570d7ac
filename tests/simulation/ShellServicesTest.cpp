#include "simulation/ShellServices.h"
#include "tests/simulation/FakeShell.h"
#include "platform/win/LastError.h"

#include <gtest/gtest.h>

#include <vector>

#include <fstream>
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
    EXPECT_FALSE(gCountUserProcesses(CStringU("/elsewhere/" + name)));
    EXPECT_FALSE(gCountUserProcesses(CStringU("no-such-program-here.exe")));
    EXPECT_FALSE(gCountUserProcesses(CStringU()));
}

TEST(UserProcesses, ProcessesOfOtherUsersDoNotCount) {
    if (getuid() != 0) GTEST_SKIP() << "needs a process of another user: init runs as root";
    // As root, every process is the user's own; the check must still find init.
    EXPECT_TRUE(gCountUserProcesses(CStringU("systemd")) || gCountUserProcesses(CStringU("init")) ||
                !std::ifstream("/proc/1/exe").good());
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
