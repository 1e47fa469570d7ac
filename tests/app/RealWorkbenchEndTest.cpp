// The real program at the edges of its life: a start whose command line names a FIFO.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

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

} // namespace
