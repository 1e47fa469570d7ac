// The real program driven as its peers drive it, over the command server and the bus: a failing
// simulation ends as its engine says without taking the workbench down, its error box comes on
// the GUI thread, and no request of a peer waits while a box waits for a person.
#include "tests/support/RealWorkbench.h"
#include "tests/support/IncludeTree.h"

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
// the GUI thread when it comes while the run goes on, which then ends by the simulator's end
// signal; the local-process engine ends the job from the process without a box. Either way the
// job fails with its failed stage, the workbench lives on and answers, and nothing touched a
// widget off the GUI thread.
TEST_P(RealWorkbenchEngineTest, APeersEmptyNetlistFailsItsJobAndTheWorkbenchGoesOn) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", static_cast<unsigned>(GetParam()));
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path netlist = workbench.Work() / "empty.sp";
    std::ofstream(netlist).close();

    const std::string id = workbench.Submit("netlist=" + netlist.string() + "\n");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(id), "failed") << workbench.Output();
    EXPECT_EQ(workbench.JobStatus(id).second, "Simulation failed")
        << "not the simulator's last stage";
    ASSERT_FALSE(workbench.Ended()) << "exit " << workbench.Wait() << "\n" << workbench.Output();
    EXPECT_EQ(workbench.Get("?status").status, 202);
    EXPECT_FALSE(TouchedWidgetsOffTheGuiThread(workbench.Output())) << workbench.Output();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A fault of ngspice's own is then its sanitizer's to report, and a report fails the test.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Netlists that end ngspice or would read without end: a sensitivity analysis that crashes
// ngspice's shared library (as it does the batch program), a netlist that includes itself and one
// that includes a device. Each fails its own job with the reason in its log, on the engine that
// runs inside the workbench too, and the workbench lives on to run the next.
TEST_P(RealWorkbenchEngineTest, NetlistsThatEndNgspiceFailTheirJobAndTheWorkbenchGoesOn) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", static_cast<unsigned>(GetParam()));
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const struct {
        const char* file;
        std::string deck;
        std::string reason;
        bool faultOfNgspice = false;
    } cases[] = {
        {"sens.sp",
         "differential pair sensitivity\nvcc vcc 0 12\nvee vee 0 -12\nvin in 0 dc 0 ac 1\nq1 c1 in "
         "e qn\n"
         "q2 c2 0 e qn\nrc1 vcc c1 10k\nrc2 vcc c2 10k\nre e vee 20k\n.model qn npn(bf=100)\n.sens "
         "v(c2)\n.end\n",
         "The simulation engine ended abnormally (Segmentation fault)", true},
        {"self.sp", "self\n.include self.sp\nr1 1 0 1k\n.op\n.end\n",
         "The netlist includes itself: "},
        {"zero.sp", "zero\n.include /dev/zero\nr1 1 0 1k\n.op\n.end\n",
         "Cannot read the included file \"/dev/zero\": it is a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.faultOfNgspice && kSanitized) continue;
        const fs::path netlist = workbench.Work() / c.file;
        std::ofstream(netlist) << c.deck;
        const std::string id = workbench.Submit("netlist=" + netlist.string() + "\n");
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(workbench.WaitForJobEnd(id), "failed") << workbench.Output();
        EXPECT_EQ(workbench.JobStatus(id).second, "Simulation failed");
        std::ifstream in(fs::path(netlist).replace_extension("log"));
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        EXPECT_NE(log.find("Error: " + c.reason), std::string::npos) << log;
        ASSERT_FALSE(workbench.Ended()) << "exit " << workbench.Wait() << "\n"
                                        << workbench.Output();
    }
    // And it still simulates.
    const fs::path good = workbench.Work() / "good.sp";
    std::ofstream(good) << "good\nv1 1 0 1\nr1 1 0 1k\n.op\n.end\n";
    const std::string id = workbench.Submit("netlist=" + good.string() + "\n");
    EXPECT_EQ(workbench.WaitForJobEnd(id), "finished") << workbench.Output();
    EXPECT_FALSE(TouchedWidgetsOffTheGuiThread(workbench.Output())) << workbench.Output();
}

INSTANTIATE_TEST_SUITE_P(Engines, RealWorkbenchEngineTest, ::testing::Values(0, 1));

std::string ReadLog(const fs::path& netlist) {
    std::ifstream in(fs::path(netlist).replace_extension("log"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr char kGood[] = "good\nv1 1 0 1\nr1 1 2 1k\nc1 2 0 1n\n.tran 10n 1u\n.end\n";

class RealWorkbenchBoundsTest : public ::testing::TestWithParam<int> {};

// An include tree that doubles at each of 30 levels, without a circle and under the depth limit,
// fails its job at the bound of the expanded netlist with the reason in its log, on every engine,
// and the workbench runs the next job on it.
TEST_P(RealWorkbenchBoundsTest, AnIncludeTreeThatDoublesFailsItsJobAndTheNextRuns) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", static_cast<unsigned>(GetParam()));
    // The remote launchers run the simulator on this computer.
    workbench.SetProfileString("SimulationOptions", "RemoteComputer", "localhost");
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path tree = testsupport::gWriteDoublingTree(workbench.Work(), 30);
    const std::string id = workbench.Submit("netlist=" + tree.string() + "\n");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(id), "failed") << workbench.Output();
    EXPECT_NE(ReadLog(tree).find("Error: The netlist includes too many files: more than 100000"),
              std::string::npos)
        << ReadLog(tree);

    const fs::path good = workbench.Work() / "good.sp";
    std::ofstream(good) << kGood;
    const std::string next = workbench.Submit("netlist=" + good.string() + "\n");
    EXPECT_EQ(workbench.WaitForJobEnd(next), "finished") << workbench.Output();
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
}

INSTANTIATE_TEST_SUITE_P(Engines, RealWorkbenchBoundsTest, ::testing::Values(0, 1, 2));

// A stop of an in-process run while its netlist is expanded ends the job (stopped, or failed if
// the bound came first), and the next in-process run finishes.
TEST(RealWorkbenchBoundsStopTest, AnInProcessRunStoppedWhileExpandingEndsAndTheNextRuns) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", 0);
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path tree = testsupport::gWriteDoublingTree(workbench.Work(), 30);
    const std::string id = workbench.Submit("netlist=" + tree.string() + "\n");
    ASSERT_FALSE(id.empty());
    // The stop goes out as soon as the job runs, unless its bound has ended it already.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const std::string state = workbench.JobStatus(id).first;
        return state == "running" || state == "failed";
    })) << workbench.Output();
    workbench.Get("?stop&id=" + id);
    const std::string end = workbench.WaitForJobEnd(id);
    EXPECT_TRUE(end == "stopped" || end == "failed") << end << "\n" << workbench.Output();

    const fs::path good = workbench.Work() / "good.sp";
    std::ofstream(good) << kGood;
    const std::string next = workbench.Submit("netlist=" + good.string() + "\n");
    EXPECT_EQ(workbench.WaitForJobEnd(next), "finished") << workbench.Output();
}

// A show request naming a file that cannot be opened gets its answer at once, and its box waits
// on the GUI thread for a person while every kind of request is still answered.
TEST(RealWorkbenchTest, EveryRequestIsAnsweredWhileAShowRequestsBoxWaitsForAPerson) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path missing = workbench.Work() / "missing.sp";
    EXPECT_EQ(workbench.Post("?show", "file=" + missing.string() + "\n").status, 202);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !workbench.VisibleBoxes().empty(); }))
        << workbench.Output();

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
