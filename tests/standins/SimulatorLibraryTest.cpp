// The simulator library as the in-process engine uses it: loaded, run on a worker thread, cleaned
// up, unloaded and loaded again for the next run.
#include "StandinTestSupport.h"

#include <stdexcept>

namespace {

using namespace standintest;

class SimulatorLibraryTest : public StandinTest {};

TEST_F(SimulatorLibraryTest, RunsAgainAfterCleanupAndReload) {
    TRecordingServer server;
    const std::string rc = Example("rc_transient.sp", "a b/rc_transient.sp");
    const std::string op = Example("operating_point.sp", "a b/operating_point.sp");
    {
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded()) << dlerror();
        EXPECT_EQ(library.Run("varkon -uri \"" + server.Uri() + "\" -job_id 21 \"" + rc + "\""), 0);
        EXPECT_EQ(library.Run("varkon -uri \"" + server.Uri() + "\" -job_id 22 \"" + op + "\""), 0)
            << "a second run without unloading works too";
        library.Cleanup();
    }
    {
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_EQ(library.Run("varkon -uri \"" + server.Uri() + "\" -job_id 23 \"" + op + "\""), 0);
        library.Cleanup();
    }
    for (std::uint64_t job : {21u, 22u, 23u})
        EXPECT_TRUE(server.WaitForSignal(job)) << job;
    EXPECT_TRUE(server.Values("ProcessId").empty())
        << "a run inside the program has no process of its own";
    EXPECT_EQ(server.Values("NodeCount"), (std::vector<std::string>{"2", "2", "2"}));
    EXPECT_NE(ReadFile(mFolder / "a b/operating_point.log").find("\tmid "), std::string::npos);
}

// A current probe's source and a "show" reached through a variable, in the library as in the
// command-line simulator: the tables `ngspice -b` prints, and success.
TEST_F(SimulatorLibraryTest, ProbedDevicesPrintTheBatchProgramsTables) {
    const std::string netlist = mFolder / "probed.cir";
    const std::string reference = NgspiceBatchOutput(
        netlist,
        "probed\nV1 vcc 0 5\nR1 vcc cc 2k\nR2 cc 0 1k\n.probe I(R1)\n.op\n.control\nop\n"
        "set d = all\nshow $d\n.endc\n.end\n",
        true);
    const std::vector<std::string> printed = NgspicePrintedLines(reference);
    ASSERT_NE(std::find(printed.begin(), printed.end(), "r1#branch 1.666667e-03"), printed.end())
        << reference;
    TRecordingServer server;
    TLibrary library;
    ASSERT_TRUE(library.IsLoaded()) << dlerror();
    EXPECT_EQ(library.Run("varkon -uri \"" + server.Uri() + "\" -job_id 24 \"" + netlist + "\""), 0);
    library.Cleanup();
    ASSERT_TRUE(server.WaitForSignal(24));
    const std::string log = ReadFile(mFolder / "probed.log");
    std::string missing;
    for (const std::string& line : MissingLines(printed, log))
        missing += line + "\n";
    EXPECT_EQ(missing, "") << log;
}

// The in-process engine runs every Verilog-AMS compilation, F5 on a source included: the line
// starts with the source after "-v" and ends with the empty netlist.
TEST_F(SimulatorLibraryTest, CompilesTheSourceTheRunCommandNamesByV) {
    TRecordingServer server;
    const std::string source = mFolder / "src dir/amp.va";
    WriteFile(source, "module amp; endmodule\n");
    const std::string netlist = mFolder / "tmp/CompileVerilogAMS.sp";
    WriteFile(netlist, "");
    const std::string database = mFolder / "tmp/CompileVerilogAMS";
    TLibrary library;
    ASSERT_TRUE(library.IsLoaded()) << dlerror();
    EXPECT_EQ(library.Run("varkon  -v \"" + source + "\" -verilog_database " + database +
                          " -uri \"" + server.Uri() + "\" -job_id 31 " + netlist),
              0);
    library.Cleanup();
    ASSERT_TRUE(server.WaitForSignal(31));
    EXPECT_EQ(server.Last("Stage"), "Verilog-AMS compiler completed");
    EXPECT_EQ(ReadFile(database + "/varkon_vams.record"), "source " + source + "\n");
}

TEST_F(SimulatorLibraryTest, ACrashRequestThrowsAndTheNextRunStillWorks) {
    TRecordingServer server;
    WriteFile(mFolder / "crash.sp",
              "Crash\n*#standin crash=1\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n");
    const std::string op = Example("operating_point.sp", "operating_point.sp");
    TLibrary library;
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_THROW(library.Run("varkon -job_id 1 " + mFolder / "crash.sp"), std::runtime_error);
    library.Cleanup();
    EXPECT_EQ(library.Run("varkon -uri " + server.Uri() + " -job_id 2 " + op), 0);
    EXPECT_TRUE(server.WaitForSignal(2));
    library.Cleanup();
}

TEST_F(SimulatorLibraryTest, OneRunAtATimeAndAHangEndsOnStop) {
    TRecordingServer server;
    std::atomic<int> answer{1};
    server.SetStatus([&answer](std::uint64_t) { return answer.load(); });
    WriteFile(mFolder / "hang.sp", "Hang\n*#standin hang=1\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n");
    const std::string op = Example("operating_point.sp", "operating_point.sp");
    TLibrary library;
    ASSERT_TRUE(library.IsLoaded());
    auto hanging = std::async(std::launch::async, [&] {
        return library.Run("varkon -uri " + server.Uri() + " -job_id 11 " + mFolder / "hang.sp");
    });
    // After its last report the hanging run holds the simulator until it is told to stop.
    ASSERT_TRUE(server.WaitForValue("Stage", "Simulation completed"));
    EXPECT_EQ(hanging.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(library.Run("varkon -job_id 12 " + op), 2) << "ngspice exists once per process";
    answer = 3;
    EXPECT_EQ(hanging.get(), 3);
    EXPECT_TRUE(server.WaitForSignal(11));
    library.Cleanup();
}

TEST_F(SimulatorLibraryTest, EachRunFindsTheEngineAsTheFirstRunDid) {
    TRecordingServer server;
    const std::string circuit = "V1 in 0 DC 1\nR1 in out 1k\nR2 out 0 1k\n.op\n";
    // Leaves a variable, a function, an alias and a constant behind, and draws random numbers.
    WriteFile(mFolder / "leave.sp",
              "Leave\n" + circuit +
                  ".control\nrun\nset stale_flag\ndefine stale_fn(x) x*2\nalias stale_alias "
                  "echo\nsetplot const\nlet stale_const = 5\nprint sunif(0)\n.endc\n.end\n");
    // Reports what it finds of them.
    WriteFile(mFolder / "look.sp",
              "Look\n" + circuit +
                  ".control\nrun\necho found flag $?stale_flag\ndefine\nalias\nsetplot "
                  "const\ndisplay\nprint sunif(0)\n.endc\n.end\n");
    // Asks ngspice, while it reads the circuit, to unload itself.
    WriteFile(mFolder / "quit.inc", ".control\nquit\n.endc\n");
    WriteFile(mFolder / "quit.sp", "Quit\n" + circuit + ".include quit.inc\n.end\n");
    const auto run = [&](const std::string& name, std::uint64_t job) {
        // As the in-process engine runs it: a library loaded for the run and unloaded after it.
        TLibrary library;
        EXPECT_TRUE(library.IsLoaded());
        const int code = library.Run("varkon -uri " + server.Uri() + " -job_id " +
                                     std::to_string(job) + " " + mFolder / name);
        library.Cleanup();
        EXPECT_TRUE(server.WaitForSignal(job)) << name;
        return code;
    };
    const std::string randomLine = "sunif(0) = ";
    const auto random = [&](const std::string& log) {
        const std::size_t at = log.find(randomLine);
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    };

    ASSERT_EQ(run("look.sp", 1), 0);
    const std::string first = ReadFile(mFolder / "look.log");
    ASSERT_NE(random(first), "");
    EXPECT_NE(first.find("found flag 0"), std::string::npos) << first;
    ASSERT_EQ(run("leave.sp", 2), 0);
    EXPECT_EQ(random(ReadFile(mFolder / "leave.log")), random(first));
    ASSERT_EQ(run("look.sp", 3), 0);
    const std::string second = ReadFile(mFolder / "look.log");
    for (const char* stale : {"found flag 1", "stale_fn", "stale_alias", "stale_const"})
        EXPECT_EQ(second.find(stale), std::string::npos) << stale << "\n" << second;
    EXPECT_EQ(random(second), random(first)) << "the random numbers start afresh";

    // As the batch mode: "quit" ends the run there, and well.
    EXPECT_EQ(run("quit.sp", 4), 0);
    EXPECT_EQ(run("look.sp", 5), 0);
    EXPECT_EQ(random(ReadFile(mFolder / "look.log")), random(first));
}

} // namespace

namespace {

using namespace standintest;

// A netlist whose control block never ends holds ngspice's process, not the caller's thread: the
// stop answer ends it and the run, in the library as in the program; and the clean-up leaves no
// ngspice process behind, also of a run that a caller abandoned.
class SimulatorEndlessTest : public StandinTest {};

TEST_F(SimulatorEndlessTest, AnEndlessControlLoopEndsOnStopAndNoNgspiceOutlivesTheCleanup) {
    TRecordingServer server;
    std::atomic<int> answer{1};
    server.SetStatus([&answer](std::uint64_t) { return answer.load(); });
    const std::string netlist = mFolder / "endless.sp";
    WriteFile(netlist, "Endless\nV1 a 0 1\nR1 a 0 1k\n.control\nlet i = 0\nwhile 1\nlet i = i + "
                       "1\nend\n.endc\n.end\n");
    // This process's own children: other tests may run simulators at the same time.
    const auto ngspiceProcesses = [] {
        int count = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            long parent = 0;
            if (stat >> pid >> name >> state >> parent && parent == getpid() &&
                name == "(vkn_ngspice)")
                ++count;
        }
        return count;
    };
    {
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded());
        auto run = std::async(std::launch::async, [&] {
            return library.Run("varkon -uri " + server.Uri() + " -job_id 90 " + netlist);
        });
        ASSERT_TRUE(server.WaitForValue("Stage", "Loading circuit"));
        ASSERT_TRUE(server.WaitFor(
            [](const std::vector<TEvent>&, std::size_t queries) { return queries >= 3; }));
        EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout) << "the loop goes on";
        answer = 3;
        EXPECT_EQ(run.get(), 3);
        EXPECT_TRUE(server.WaitForSignal(90));
        EXPECT_EQ(server.Last("Stage"), "Simulation stopped");
        library.Cleanup();
    }
    EXPECT_EQ(ngspiceProcesses(), 0);

    // A run the caller gave up on: the clean-up ends its ngspice, and so the run.
    answer = 1;
    {
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded());
        auto run = std::async(std::launch::async, [&] {
            return library.Run("varkon -uri " + server.Uri() + " -job_id 91 " + netlist);
        });
        ASSERT_TRUE(server.WaitFor([](const std::vector<TEvent>& events, std::size_t) {
            return std::any_of(events.begin(), events.end(), [](const TEvent& e) {
                return e.mnJob == 0 && e.mpReport && e.mpReport->has("JobId") &&
                       e.mpReport->getValue<Poco::UInt64>("JobId") == 91 &&
                       e.mpReport->has("Stage") &&
                       e.mpReport->getValue<std::string>("Stage") == "Loading circuit";
            });
        }));
        library.Cleanup();
        EXPECT_EQ(run.get(), 1) << "the run failed when its ngspice was ended";
        EXPECT_TRUE(server.WaitForSignal(91));
    }
    EXPECT_EQ(ngspiceProcesses(), 0);
}

} // namespace
