// The real program driven as its peers drive it, over the command server and the bus: a failing
// simulation ends as its engine says without taking the workbench down, its error box comes on
// the GUI thread, and no request of a peer waits while a box waits for a person.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;

// What the framework prints when a window or box is asked for off the GUI thread, and what Qt
// prints when a widget is made there.
bool TouchedWidgetsOffTheGuiThread(const std::string& output) {
    return output.find("off the GUI thread") != std::string::npos ||
           output.find("different thread") != std::string::npos;
}

class RealWorkbenchEngineTest : public ::testing::TestWithParam<int> {};

// A peer submits an empty netlist. The in-process engine shows the simulator's error in a box on
// the GUI thread and the run ends by the simulator's end signal; the local-process engine ends
// the job from the process without a box. Either way the job fails, the workbench lives on and
// answers, and nothing touched a widget off the GUI thread.
TEST_P(RealWorkbenchEngineTest, APeersEmptyNetlistFailsItsJobAndTheWorkbenchGoesOn) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", static_cast<unsigned>(GetParam()));
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path netlist = workbench.Work() / "empty.sp";
    std::ofstream(netlist).close();

    const std::string id = workbench.Submit("netlist=" + netlist.string() + "\n");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(id), "failed") << workbench.Output();
    ASSERT_FALSE(workbench.Ended()) << "exit " << workbench.Wait() << "\n" << workbench.Output();
    if (GetParam() == 0) {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !workbench.VisibleBoxes().empty(); }))
            << "the simulator's error is shown";
    }
    EXPECT_EQ(workbench.Get("?status").status, 202);
    EXPECT_FALSE(TouchedWidgetsOffTheGuiThread(workbench.Output())) << workbench.Output();
}

INSTANTIATE_TEST_SUITE_P(Engines, RealWorkbenchEngineTest, ::testing::Values(0, 1));

// A show request naming a file that cannot be opened gets its answer at once, and its box waits
// on the GUI thread for a person while every kind of request is still answered.
TEST(RealWorkbenchTest, EveryRequestIsAnsweredWhileAShowRequestsBoxWaitsForAPerson) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path missing = workbench.Work() / "missing.sp";
    EXPECT_EQ(workbench.Post("?show", "file=" + missing.string() + "\n").status, 202);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !workbench.VisibleBoxes().empty(); })) << workbench.Output();

    const struct {
        const char* method;
        const char* query;
        const char* body;
        int status;
    } requests[] = {
        {"GET", "?status", "", 202},
        {"GET", "?status&id=0", "", 200},
        {"GET", "?help", "", 200},
        {"GET", "?pid", "", 202},
        {"GET", "?start&id=77", "", 404},
        {"GET", "?stop&id=77", "", 404},
        {"GET", "?pause&id=77", "", 404},
        {"POST", "?prepare", "", 200},
        {"POST", "?prepare&id=78", "netlist=/nowhere/x.sp\n", 202},
        {"POST", "?start&id=79", "", 202},
        {"POST", "?show", "file=/nowhere/again.sp\n", 202},
    };
    // Only a guard: each answer comes at once, and without the mend none ever comes.
    const std::chrono::seconds guard(20);
    for (const auto& r : requests) {
        SCOPED_TRACE(std::string(r.method) + " " + r.query);
        const auto answer = std::string(r.method) == "GET" ? workbench.Get(r.query, guard)
                                                           : workbench.Post(r.query, r.body, guard);
        EXPECT_EQ(answer.status, r.status);
    }
    EXPECT_FALSE(workbench.VisibleBoxes().empty()) << "the first box still waits";
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
    EXPECT_FALSE(TouchedWidgetsOffTheGuiThread(workbench.Output())) << workbench.Output();
}

} // namespace
