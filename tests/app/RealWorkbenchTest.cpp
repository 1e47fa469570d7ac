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
