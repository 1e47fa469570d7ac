// The real program at the edges of its life: a start whose command line names a FIFO, and the
// start that clears what saves cut short by `kill -9` left.
#include "tests/support/RealWorkbench.h"

#include "platform/win/ReplacementFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

// A netlist the stand-in simulator runs at once, with its steering lines.
fs::path WriteNetlist(const fs::path& path, const std::string& steering = {}) {
    std::ofstream(path) << "Resistive divider\n" << steering << "V1 vdd 0 DC 5\nR1 vdd mid 1k\nR2 mid 0 2k\n.op\n.end\n";
    return path;
}

std::vector<std::string> SaveTemporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (win::gIsSaveTemporaryName(entry.path().filename().string())) names.push_back(entry.path().filename());
    return names;
}

// A start with a FIFO in place of a file: the program must neither wait for a writer nor take it
// as a file, but show what it shows for a missing file, on each road that opens a named file.
TEST(RealWorkbenchEndTest, AFifoOnTheCommandLineIsRefusedLikeAMissingFile) {
    for (const char* option : {"-S", "-F", "/S"}) {
        std::vector<std::u16string> boxes[2];
        for (const bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(option) + (fifo ? " FIFO" : " missing file"));
            TRealWorkbench workbench;
            const fs::path input = workbench.Work() / "in.sp";
            if (fifo) {
                ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
            }
            ASSERT_TRUE(workbench.Start({option, input.string()}, false));
            ASSERT_TRUE(WaitUntil([&] { return !workbench.VisibleBoxes().empty() || workbench.Ended(); }))
                << "the start still waits\n"
                << workbench.Output();
            EXPECT_FALSE(workbench.Ended()) << "exit " << workbench.Wait() << "\n" << workbench.Output();
            boxes[fifo] = workbench.VisibleBoxes();
        }
        EXPECT_FALSE(boxes[0].empty()) << option;
        EXPECT_EQ(boxes[1], boxes[0]) << option;
    }
}

// What saves cut short by `kill -9` left beside the job list, the settings and a recent
// document goes at the next start; a file being written by a running process, one of another
// form and one of another user stay.
TEST(RealWorkbenchEndTest, AStartRemovesWhatKilledSavesLeftAndNothingElse) {
    TRealWorkbench workbench;
    const fs::path data = workbench.DataHome() / "Quorin_EDA";
    const fs::path documents = workbench.Work() / "documents";
    fs::create_directories(data);
    fs::create_directories(documents);
    const fs::path document = documents / "amp.sp";
    WriteNetlist(document);
    workbench.SetProfileString("Recent File List", "File1", document.string());
    const std::vector<std::string> stems = {(data / "VarkonSim64.dat").string(),
                                            (workbench.RegistryFolder() / "user.reg").string(),
                                            (documents / ".vk").string(), document.string()};
    // Writers that die in the middle of their saves.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (const std::string& stem : stems) {
            auto* killed = new win::TSaveTemporary(stem, 0600);
            if (!killed->IsOpen() || ::write(killed->Fd(), "half", 4) != 4) ::_exit(1);
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<fs::path> stale;
    for (const fs::path& folder : {data, workbench.RegistryFolder(), documents})
        for (const std::string& name : SaveTemporariesIn(folder)) stale.push_back(folder / name);
    ASSERT_EQ(stale.size(), stems.size());

    // A save of this process that is still under way, a file of another form, another user's.
    const win::TSaveTemporary running(document.string(), 0600);
    ASSERT_TRUE(running.IsOpen());
    std::vector<fs::path> kept = {running.Name(), documents / ".vk0123456789ab.tmp"};
    std::ofstream(kept[1]) << "not a save of this form";
    if (geteuid() == 0) {
        kept.push_back(stems[0] + ".~" + std::to_string(writer) + "-0123456789ab.tmp");
        std::ofstream(kept.back()) << "another user's";
        ASSERT_EQ(chown(kept.back().c_str(), 4242, 4242), 0);
    }

    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    EXPECT_TRUE(WaitUntil([&] {
        return std::none_of(stale.begin(), stale.end(), [](const fs::path& file) { return fs::exists(file); });
    })) << "left: " << testing::PrintToString(stale);
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

} // namespace
