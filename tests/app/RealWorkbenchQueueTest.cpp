// The real program's queue as peers meet it: a job that cannot start fails at once and holds no
// later job, whether its engine could not launch it (its error box still waiting for a person)
// or its request named no netlist it could use.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

constexpr char kDivider[] = "Divider\nV1 in 0 DC 1\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n";

fs::path WriteNetlist(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    return path;
}

// On the local-process engine a netlist whose path holds a backslash names a folder that does
// not exist, so the simulator cannot be launched there: the job fails and its boxes come. The
// next job runs and finishes while they still wait, unanswered.
TEST(RealWorkbenchQueueTest, ALaunchFailuresBoxHoldsNoLaterJob) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path unlaunchable = WriteNetlist(workbench.Work() / "back\\slash.sp", kDivider);
    const std::string failing = workbench.Submit("netlist=" + unlaunchable.string() + "\n");
    ASSERT_FALSE(failing.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(failing), "failed") << workbench.Output();
    ASSERT_TRUE(WaitUntil([&] { return !workbench.VisibleBoxes().empty(); })) << workbench.Output();

    const fs::path good = WriteNetlist(workbench.Work() / "divider.sp", kDivider);
    const std::string next = workbench.Submit("netlist=" + good.string() + "\n");
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(next), "finished") << workbench.Output();
    EXPECT_FALSE(workbench.VisibleBoxes().empty()) << "the boxes still wait";
}

// A request without a netlist line, or whose netlist path holds a double quote or a tab (which
// the request reader refuses), fails as soon as it is started, on the in-process engine too, and
// the job after it finishes.
TEST(RealWorkbenchQueueTest, ARequestWithoutAUsableNetlistFailsAtOnceAndHoldsNothing) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path good = WriteNetlist(workbench.Work() / "divider.sp", kDivider);
    const std::string work = workbench.Work().string();
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        {"no netlist line", "outfile=" + work + "/none.log\n"},
        {"a double quote", "netlist=" + work + "/a\"b.sp\n"},
        {"a tab", "netlist=" + work + "/a\tb.sp\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = workbench.Submit(c.request);
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(workbench.WaitForJobEnd(id), "failed") << workbench.Output();
        EXPECT_EQ(workbench.JobStatus(id).second, "Simulation failed");
        const std::string next = workbench.Submit("netlist=" + good.string() + "\n");
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(workbench.WaitForJobEnd(next), "finished") << workbench.Output();
    }
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
}

} // namespace
