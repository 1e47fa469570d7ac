// The command-line simulator run as the local-process engine starts it, reporting to a real
// job-data server: the example netlists, a failing netlist, steering, pause and stop.
#include "StandinTestSupport.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <regex>

namespace {

using namespace standintest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The stages in the order reported, without repeats.
std::vector<std::string> Stages(TRecordingServer& server) {
    std::vector<std::string> stages;
    for (const std::string& s : server.Values("Stage"))
        if (stages.empty() || stages.back() != s) stages.push_back(s);
    return stages;
}

// Every report names the job, and the end signal is the very last thing the run said.
void ExpectWellFormedRun(TRecordingServer& server, std::uint64_t job) {
    const std::vector<TEvent> events = server.Events();
    ASSERT_FALSE(events.empty());
    for (const TEvent& e : events) {
        if (e.mpReport) {
            EXPECT_EQ(e.mpReport->getValue<Poco::UInt64>("JobId"), job) << e.msText;
        }
    }
    EXPECT_EQ(events.back().msKind, "signal");
    EXPECT_EQ(events.back().mnJob, job);
    EXPECT_EQ(events.back().mnCode, 4);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const TEvent& e) { return e.msKind == "signal"; }),
              1);
}

class SimulatorRunTest : public StandinTest {};

TEST_F(SimulatorRunTest, RcTransientReportsItsProgressAndWritesTheLogIntoTheDatabase) {
    TRecordingServer server;
    const std::string netlist = Example("rc_transient.sp", "in dir/rc_transient.sp");
    const std::string database = mFolder / "out db";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "12", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(12));
    ExpectWellFormedRun(server, 12);

    EXPECT_EQ(server.Last("ProcessId"), std::to_string(mnLastPid));
    EXPECT_EQ(server.Last("InputFile"), netlist);
    EXPECT_EQ(server.Last("OutputLog"), database + "/rc_transient.log");
    EXPECT_EQ(server.Last("NodeCount"), "2");
    EXPECT_EQ(server.Last("TotalDeviceCount"), "3");
    EXPECT_EQ(server.Last("PassiveDeviceCount"), "2");
    EXPECT_EQ(server.Last("IndependentSourceCount"), "1");
    EXPECT_EQ(server.Last("ActiveDeviceCount"), "0");
    EXPECT_EQ(server.Last("ControlledSourceCount"), "0");
    EXPECT_EQ(std::stod(server.Last("Temperature")), 27.0);
    EXPECT_EQ(std::stod(server.Last("PercentComplete")), 100.0);
    EXPECT_EQ(server.Values("StartWaveformViewer").size(), 1u);
    const std::vector<std::string> stages = Stages(server);
    const std::vector<std::string> expected = {"Reading netlist", "Parsing netlist",
                                               "Loading circuit", "Transient analysis",
                                               "Simulation completed"};
    EXPECT_EQ(stages, expected);
    EXPECT_TRUE(Contains(server.AllLogMessages(), "Circuit: rc low-pass filter driven by a pulse"));

    const std::string log = ReadFile(database + "/rc_transient.log");
    EXPECT_TRUE(Contains(log, "Netlist: " + netlist));
    EXPECT_TRUE(Contains(log, "Circuit: rc low-pass filter driven by a pulse"));
    EXPECT_TRUE(std::regex_search(log, std::regex("No\\. of Data Rows : \\d{3,}")));
    EXPECT_TRUE(Contains(log, "Simulation completed"));
    EXPECT_FALSE(std::filesystem::exists(mFolder / "in dir/rc_transient.log"))
        << "the log goes to the database";
}

TEST_F(SimulatorRunTest, OperatingPointLogsTheBiasPointBesideTheNetlist) {
    TRecordingServer server;
    const std::string netlist = Example("operating_point.sp", "operating_point.sp");
    ASSERT_EQ(Run({"-uri", server.Uri(), "-job_id", "3", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(3));
    ExpectWellFormedRun(server, 3);

    EXPECT_EQ(std::stod(server.Last("Temperature")), 50.0) << ".temp 50 reaches the report";
    EXPECT_EQ(server.Last("NodeCount"), "2");
    EXPECT_EQ(server.Last("TotalDeviceCount"), "4");
    EXPECT_EQ(server.Last("ActiveDeviceCount"), "1");
    EXPECT_EQ(server.Last("PassiveDeviceCount"), "2");
    EXPECT_EQ(server.Last("IndependentSourceCount"), "1");
    EXPECT_TRUE(server.Values("StartWaveformViewer").empty()) << "a bias point has no waveforms";
    EXPECT_TRUE(Contains(Stages(server)[3], "Operating point"));
    for (const TEvent& e : server.Events())
        EXPECT_NE(e.msKind, "message");

    const std::string log = ReadFile(mFolder / "operating_point.log");
    std::smatch match;
    // As the batch mode prints a bias point: the node table.
    ASSERT_TRUE(std::regex_search(log, match, std::regex("\n\tmid +([-+0-9.e]+)\n"))) << log;
    const double mid = std::stod(match[1]);
    EXPECT_GT(mid, 0.5) << "the diode clamps the 3.33 V divider near its forward voltage";
    EXPECT_LT(mid, 0.8);
}

TEST_F(SimulatorRunTest, TheHeaderFileComesBeforeTheNetlist) {
    TRecordingServer server;
    const std::string netlist = mFolder / "divider.sp";
    WriteFile(netlist, "Divider\nV1 a 0 DC 1\nR1 a b {rtop}\nR2 b 0 1k\n.op\n.end\n");
    WriteFile(mFolder / "out/header.sp", ".param rtop=3k\n.temp 75\n");
    EXPECT_EQ(Run({"-database", mFolder / "out", "-header_file", mFolder / "out/header.sp", "-uri",
                   server.Uri(), "-job_id", "4", netlist}),
              0);
    ASSERT_TRUE(server.WaitForSignal(4));
    EXPECT_EQ(std::stod(server.Last("Temperature")), 75.0);
    EXPECT_TRUE(
        std::regex_search(ReadFile(mFolder / "out/divider.log"), std::regex("\n\tb +2\\.50*e-01")))
        << "rtop came from the header";

    // A header whose path holds quotes of either kind, which an include line cannot name.
    WriteFile(mFolder / "q\"uote's/header.sp", ".param rtop=1k\n");
    EXPECT_EQ(Run({"-database", mFolder / "out2", "-header_file", mFolder / "q\"uote's/header.sp",
                   "-uri", server.Uri(), "-job_id", "6", netlist}),
              0);
    ASSERT_TRUE(server.WaitForSignal(6));
    EXPECT_TRUE(
        std::regex_search(ReadFile(mFolder / "out2/divider.log"), std::regex("\n\tb +5\\.0*e-01")))
        << ReadFile(mFolder / "out2/divider.log");

    // Two headers (the window's own and a batch entry's): both are read, the earlier first.
    WriteFile(mFolder / "window/header.sp", ".temp 60\n");
    WriteFile(mFolder / "entry/header.sp", ".param rtop=3k\n");
    EXPECT_EQ(Run({"-database", mFolder / "out3", "-header_file", mFolder / "window/header.sp",
                   "-header_file", mFolder / "entry/header.sp", "-uri", server.Uri(), "-job_id",
                   "7", netlist}),
              0);
    ASSERT_TRUE(server.WaitForSignal(7));
    EXPECT_TRUE(
        std::regex_search(ReadFile(mFolder / "out3/divider.log"), std::regex("\n\tb +2\\.50*e-01")))
        << "rtop came from the second header";
    EXPECT_EQ(std::stod(server.Last("Temperature")), 60.0)
        << "the temperature came from the first header";

    EXPECT_EQ(
        Run({"-header_file", mFolder / "none.sp", "-uri", server.Uri(), "-job_id", "5", netlist}),
        1);
    ASSERT_TRUE(server.WaitForSignal(5));
}

// The message carries ngspice's reason, also where ngspice gives it on the lines after its error
// line; the status view is left at the failure, not at the stage the run failed in.
TEST_F(SimulatorRunTest, AFailingNetlistIsReportedAsAMessageWithItsReasonBeforeTheEnd) {
    const struct {
        const char* name;
        std::string deck;
        std::vector<std::string> reasons;
    } cases[] = {
        {"no model",
         "Broken\nV1 in 0 DC 5\nR1 in out 1k\nQ1 a b\n.op\n.end\n",
         {"Error", "modelname"}},
        {"unknown parameter",
         "Broken\nR1 a 0 1k sweep=2\nV1 a 0 1\n.op\n.end\n",
         {"Error on line 2", "unknown parameter (sweep)"}},
    };
    std::uint64_t job = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingServer server;
        const std::string netlist = mFolder / "broken.sp";
        WriteFile(netlist, c.deck);
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), 1);
        ASSERT_TRUE(server.WaitForSignal(job));
        ExpectWellFormedRun(server, job);
        const std::vector<TEvent> events = server.Events();
        const auto message = std::find_if(events.begin(), events.end(),
                                          [](const TEvent& e) { return e.msKind == "message"; });
        ASSERT_NE(message, events.end());
        EXPECT_EQ(message->mnJob, job);
        for (const std::string& reason : c.reasons)
            EXPECT_TRUE(Contains(message->msText, reason)) << message->msText;
        EXPECT_EQ(server.Last("Stage"), "Simulation failed");
        EXPECT_EQ(server.Last("Progress"), "");
        const std::string log = ReadFile(mFolder / "broken.log");
        EXPECT_TRUE(Contains(log, "Error: "));
        EXPECT_TRUE(Contains(log, "Simulation failed"));
        ++job;
    }
}

TEST_F(SimulatorRunTest, SteeringCommentsFailOrSetTheExitCode) {
    struct TCase {
        std::string steering;
        int exitCode;
        std::string message; // empty: none
    };
    const std::vector<TCase> cases = {
        {"*#standin fail=Convergence lost at 1us\n", 1, "Convergence lost at 1us"},
        {"*#standin fail=Timestep too small\n*#standin exit=7\n", 7, "Timestep too small"},
        {"*#standin exit=5\n", 5, ""},
    };
    std::uint64_t job = 40;
    for (const TCase& c : cases) {
        TRecordingServer server;
        const std::string netlist = mFolder / ("steered" + std::to_string(job) + ".sp");
        WriteFile(netlist, "Steered divider\n" + c.steering +
                               "V1 a 0 DC 1\nR1 a b 1k\nR2 b 0 1k\n.op\n.end\n");
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), c.exitCode)
            << c.steering;
        ASSERT_TRUE(server.WaitForSignal(job));
        ExpectWellFormedRun(server, job);
        std::vector<std::string> messages;
        for (const TEvent& e : server.Events())
            if (e.msKind == "message") messages.push_back(e.msText);
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>()
                                              : std::vector<std::string>{c.message});
        EXPECT_FALSE(Contains(server.AllLogMessages(), "standin"))
            << "ngspice never sees the steering lines";
        ++job;
    }
}

TEST_F(SimulatorRunTest, AStopAnswerEndsTheRunAndAPauseHoldsItUntilRun) {
    const std::string netlist = mFolder / "slow.sp";
    // A delay far beyond the run's time limit: only the stop can end the run in time.
    WriteFile(
        netlist,
        "Slow divider\n*#standin delay=600000\nV1 a 0 DC 1\nR1 a b 1k\nR2 b 0 1k\n.op\n.end\n");
    {
        TRecordingServer server;
        server.SetStatus([](std::uint64_t) { return 3; });
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", "8", netlist}), 3);
        ASSERT_TRUE(server.WaitForSignal(8));
        ExpectWellFormedRun(server, 8);
        EXPECT_EQ(server.Last("Stage"), "Simulation stopped");
        EXPECT_TRUE(server.Values("NodeCount").empty()) << "no analysis ran";
    }
    {
        TRecordingServer server;
        std::atomic<int> answer{2};
        server.SetStatus([&answer](std::uint64_t) { return answer.load(); });
        WriteFile(
            netlist,
            "Slow divider\n*#standin delay=300\nV1 a 0 DC 1\nR1 a b 1k\nR2 b 0 1k\n.op\n.end\n");
        TSimulatorProcess process({"-uri", server.Uri(), "-job_id", "9", netlist},
                                  mFolder / "stdout.txt");
        // The paused run reports its pause and keeps asking; it does not end meanwhile.
        ASSERT_TRUE(server.WaitForValue("Stage", "Paused"));
        const std::size_t asked = server.StatusQueries();
        ASSERT_TRUE(server.WaitFor([asked](const std::vector<TEvent>&, std::size_t queries) {
            return queries >= asked + 3;
        }));
        EXPECT_FALSE(process.Wait(0ms)) << "a paused run does not end";
        EXPECT_TRUE(server.Values("NodeCount").empty()) << "nor does it go on to the analysis";
        answer = 1;
        EXPECT_EQ(process.ExitCode(), 0);
        ASSERT_TRUE(server.WaitForSignal(9));
        ExpectWellFormedRun(server, 9);
        const std::vector<std::string> stages = Stages(server);
        EXPECT_NE(std::find(stages.begin(), stages.end(), "Paused"), stages.end());
        EXPECT_EQ(stages.back(), "Simulation completed");
        const std::string log = ReadFile(mFolder / "slow.log");
        EXPECT_LT(log.find("Simulation paused"), log.find("Simulation resumed"));
    }
}

TEST_F(SimulatorRunTest, PauseAndStopReachARunningAnalysis) {
    // The analysis is the netlist's own or one that its control block runs: a second or more of
    // it, several status intervals, so that the run asks for its status while it analyses.
    const std::string circuit = "V1 in 0 SIN(0 1 100k)\nR1 in out 1k\nC1 out 0 1n\n";
    const std::vector<std::function<std::string(const std::string&)>> forms = {
        [&](const std::string& tran) {
            return "Long RC transient\n" + circuit + ".tran " + tran + "\n.end\n";
        },
        [&](const std::string& tran) {
            return "Long RC transient\n" + circuit + ".control\ntran " + tran + "\n.endc\n.end\n";
        },
    };
    std::uint64_t job = 14;
    for (const auto& form : forms) {
        const std::string netlist = mFolder / "long.sp";
        const std::string text = form("10n 4m");
        WriteFile(netlist, text);
        {
            TRecordingServer server;
            // Paused from the analysis's first status query until the test lets it go on.
            std::atomic<bool> released{false};
            server.SetStatus([&](std::uint64_t) {
                const std::vector<std::string> stages = server.Values("Stage");
                const bool analysing =
                    std::find(stages.begin(), stages.end(), "Transient analysis") != stages.end();
                return analysing && !released ? 2 : 1;
            });
            TSimulatorProcess process(
                {"-uri", server.Uri(), "-job_id", std::to_string(job), netlist},
                mFolder / "stdout.txt");
            ASSERT_TRUE(server.WaitForValue("Stage", "Paused")) << text;
            const std::size_t asked = server.StatusQueries();
            ASSERT_TRUE(server.WaitFor([asked](const std::vector<TEvent>&, std::size_t queries) {
                return queries >= asked + 3;
            }));
            released = true;
            EXPECT_EQ(process.ExitCode(), 0) << text;
            ASSERT_TRUE(server.WaitForSignal(job));
            ExpectWellFormedRun(server, job);
            const std::vector<std::string> stages = Stages(server);
            const std::vector<std::string> expected = {
                "Reading netlist",     "Parsing netlist", "Loading circuit",
                "Transient analysis",  "Paused",          "Transient analysis",
                "Simulation completed"};
            EXPECT_EQ(stages, expected) << text;
            std::vector<double> percents;
            for (const std::string& p : server.Values("PercentComplete"))
                percents.push_back(std::stod(p));
            EXPECT_TRUE(std::any_of(percents.begin(), percents.end(),
                                    [](double p) { return p > 0 && p < 100; }));
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()))
                << "progress never goes back";
            EXPECT_TRUE(
                std::regex_match(server.Values("Progress").front(), std::regex("tran: +[0-9.]+%")));
            const std::string log = ReadFile(mFolder / "long.log");
            EXPECT_LT(log.find("Simulation paused"), log.find("Simulation resumed"));
            EXPECT_EQ(Count(log, "No. of Data Rows : 400008"), 1)
                << "halting and resuming lost no step, and the analysis ran once\n"
                << text;
            EXPECT_EQ(Count(log, "Reference value"), 0) << "where the analysis got to is progress";
            ++job;
        }
        {
            // Minutes of analysis: only the stop ends it within the run's time limit.
            const std::string endless = form("10n 400m");
            WriteFile(netlist, endless);
            TRecordingServer server;
            server.SetStatus(
                [&](std::uint64_t) { return server.Values("Progress").empty() ? 1 : 3; });
            EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), 3);
            ASSERT_TRUE(server.WaitForSignal(job));
            ExpectWellFormedRun(server, job);
            EXPECT_EQ(server.Last("Stage"), "Simulation stopped");
            EXPECT_LT(std::stod(server.Last("PercentComplete")), 100.0);
            EXPECT_EQ(Count(ReadFile(mFolder / "long.log"), "No. of Data Rows"), 0) << endless;
            ++job;
        }
    }
}

TEST_F(SimulatorRunTest, AControlBlockRunsOnceAndItsAnalysisIsNotRepeated) {
    struct TCase {
        std::string name;
        std::string deck; // lines after the title and the circuit
        std::string stage;
        std::vector<std::string> logged; // lines the log must hold
    };
    const std::string circuit = "V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n";
    WriteFile(mFolder / "control.inc", ".control\nrun\necho included block ran\n.endc\n");
    const std::vector<TCase> cases = {
        {"run",
         ".tran 10n 20u\n.control\nrun\nprint mean(v(out))\n.endc\n",
         "Transient analysis",
         {"mean(v(out)) = 4.98"}},
        {"analysis command",
         ".control\nset width=120\ntran 10n 20u\n.endc\n",
         "Transient analysis",
         {}},
        {"no analysis",
         ".tran 10n 20u\n.control\nset marker=7\necho marker $marker\n.endc\n",
         "Transient analysis",
         {"marker 7"}},
        {"quit",
         ".tran 10n 20u\n.control\nrun\nquit\necho never\n.endc\n",
         "Transient analysis",
         {}},
        {"pre_ command",
         ".tran 10n 20u\n.control\npre_set early=5\nrun\necho early $early\n.endc\n",
         "Transient analysis",
         {"early 5"}},
        {"included block",
         ".tran 10n 20u\n.include control.inc\n",
         "Transient analysis",
         {"included block ran"}},
        {"loop",
         ".control\nlet i = 0\nwhile i < 2\ntran 10n 20u\nlet i = i + 1\nend\n.endc\n",
         "Transient analysis",
         {}},
    };
    std::uint64_t job = 60;
    for (const TCase& c : cases) {
        TRecordingServer server;
        const std::string netlist = mFolder / "control.sp";
        WriteFile(netlist, "RC with a control block\n" + circuit + c.deck + ".end\n");
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), 0)
            << c.name;
        ASSERT_TRUE(server.WaitForSignal(job)) << c.name;
        ExpectWellFormedRun(server, job);
        const std::string log = ReadFile(mFolder / "control.log");
        EXPECT_EQ(Count(log, "No. of Data Rows : "), c.name == "loop" ? 2 : 1) << c.name << log;
        for (const std::string& line : c.logged)
            EXPECT_TRUE(Contains(log, line)) << c.name << ": " << line << "\n" << log;
        EXPECT_FALSE(Contains(log, "never")) << c.name;
        EXPECT_FALSE(Contains(log, "Background thread")) << c.name;
        EXPECT_EQ(Stages(server)[3], c.stage) << c.name;
        EXPECT_EQ(server.Values("StartWaveformViewer").size(), 1u) << c.name;
        EXPECT_EQ(std::stod(server.Last("PercentComplete")), 100.0) << c.name;
        ++job;
    }
}

// The counts come from the circuit ngspice holds, subcircuits expanded, whatever the run saves; a
// finished run shows its end, not the last progress of its analysis.
TEST_F(SimulatorRunTest, TheCountsAreTheCircuitsWhateverIsSaved) {
    TRecordingServer server;
    const std::string netlist = mFolder / "ladder.sp";
    WriteFile(
        netlist,
        "Ladder\nV1 1 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 1 2 1k\nR2 2 3 1k\nX1 3 4 half\nC1 4 0 1n\n"
        "R3 4 5 1k\nC2 5 0 1n\n.subckt half a b\nR1 a m 500\nR2 m b 500\n.ends\n"
        ".tran 10n 20u\n.print tran v(3)\n.end\n");
    ASSERT_EQ(Run({"-uri", server.Uri(), "-job_id", "70", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(70));
    // 1 to 5 and the subcircuit's own node; its two resistors count in place of the instance.
    EXPECT_EQ(server.Last("NodeCount"), "6");
    EXPECT_EQ(server.Last("TotalDeviceCount"), "8");
    EXPECT_EQ(server.Last("PassiveDeviceCount"), "7");
    EXPECT_EQ(server.Last("IndependentSourceCount"), "1");
    EXPECT_EQ(server.Last("Progress"), "");
    EXPECT_EQ(std::stod(server.Last("PercentComplete")), 100.0);
    EXPECT_EQ(server.Last("Stage"), "Simulation completed");
}

// A deck whose path is as long as a word that fills ngspice's buffer for words of a command line
// exactly (64, 128, 256, ... bytes, which it copies with a byte past the buffer) runs, its
// includes found beside it: ngspice is given the path in another form. Meant for the asan preset,
// which reports that read; whichever of those lengths the temporary folder leaves room for, below
// the 1,023 bytes to which ngspice's library cuts a command.
TEST_F(SimulatorRunTest, ADeckWhosePathFillsNgspicesWordBufferRuns) {
    int runs = 0;
    for (std::size_t length = 64; length <= 512; length *= 2) {
        const std::string folder = mFolder / std::to_string(length);
        if (folder.size() + 8 > length) continue;
        // Folders of at most 200 bytes each, then the deck's name.
        std::string path = folder;
        while (length - path.size() > 210)
            path += "/" + std::string(200, 'd');
        path += "/" + std::string(length - path.size() - 4, 'n') + ".sp";
        ASSERT_EQ(path.size(), length);
        WriteFile(std::filesystem::path(path).parent_path() / "load.inc", "R2 b 0 3k\n");
        WriteFile(path, "Divider\nV1 a 0 DC 4\nR1 a b 1k\n.include load.inc\n.op\n"
                        ".print op v(b)\n.end\n");
        const std::string log = path.substr(0, path.size() - 3) + ".log";
        ASSERT_EQ(Run({path}), 0) << ReadFile(log);
        // The divider with the included load: 4 V * 3k / 4k.
        EXPECT_TRUE(Contains(ReadFile(log), "\n0\t3.000000e+00")) << ReadFile(log);
        ++runs;
    }
    EXPECT_GE(runs, 1);
}

// A reason longer than the simulator's cut (a long netlist line that ngspice quotes) reaches the
// server cut, with the run's end; the log has all of it. The line is twice the cut and no longer:
// ngspice reads a line into a buffer it grows 256 bytes at a time, which under the address
// sanitizer's allocator copies the line each time, so a line of megabytes takes a minute there.
TEST_F(SimulatorRunTest, AFailureOfAnyLengthReachesTheServer) {
    TRecordingServer server;
    const std::string netlist = mFolder / "long.sp";
    const std::string value(16 * 1024, 'x');
    WriteFile(netlist, "Long line\nV1 1 0 1\nRbad 1 0 " + value + "\n.op\n.end\n");
    EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", "71", netlist}), 1);
    ASSERT_TRUE(server.WaitForSignal(71));
    const std::vector<TEvent> events = server.Events();
    const auto message = std::find_if(events.begin(), events.end(),
                                      [](const TEvent& e) { return e.msKind == "message"; });
    ASSERT_NE(message, events.end());
    EXPECT_EQ(message->msText.rfind("Error on line 3", 0), 0u) << message->msText.substr(0, 200);
    EXPECT_LT(message->msText.size(), 64u * 1024);
    EXPECT_NE(message->msText.find("more bytes in the output log]"), std::string::npos);
    EXPECT_EQ(server.Last("Stage"), "Simulation failed");
    EXPECT_NE(ReadFile(mFolder / "long.log").find("\nError: Error on line 3 or its substitute:\nrbad 1 0 " + value + "\n"),
              std::string::npos);
}

TEST_F(SimulatorRunTest, WrongCommandLinesAndMissingNetlists) {
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"-job_id", "x", mFolder / "a.sp"}), 2);
    EXPECT_EQ(Run({"-uri", "ftp://127.0.0.1:1/x", "-job_id", "1", mFolder / "a.sp"}), 2);

    TRecordingServer server;
    EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", "6", mFolder / "missing.sp"}), 1);
    ASSERT_TRUE(server.WaitForSignal(6));
    ExpectWellFormedRun(server, 6);
    bool told = false;
    for (const TEvent& e : server.Events())
        told = told || (e.msKind == "message" && Contains(e.msText, "missing.sp"));
    EXPECT_TRUE(told);
}

TEST_F(SimulatorRunTest, ARunWithoutAServerStillSimulates) {
    const std::string netlist = Example("operating_point.sp", "alone/operating_point.sp");
    EXPECT_EQ(Run({netlist}), 0);
    EXPECT_TRUE(Contains(ReadFile(mFolder / "alone/operating_point.log"), "Simulation completed"));
    // A server that has gone away is noted in the log; the run still ends normally.
    std::string uri;
    {
        TRecordingServer gone;
        uri = gone.Uri();
    }
    EXPECT_EQ(Run({"-uri", uri, "-job_id", "2", netlist}), 0);
    EXPECT_TRUE(Contains(ReadFile(mFolder / "alone/operating_point.log"), "Warning: "));
}

TEST_F(SimulatorRunTest, CrashAndHangSteeringForTheWatchdog) {
    TRecordingServer server;
    const struct {
        std::string value;
        int signal;
    } crashes[] = {{"1", SIGABRT}, {"segv", SIGSEGV}};
    std::uint64_t job = 30;
    for (const auto& c : crashes) {
        const std::string crash = mFolder / ("crash_" + c.value + ".sp");
        WriteFile(crash,
                  "Crash\n*#standin crash=" + c.value + "\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n");
        TSimulatorProcess crashing({"-uri", server.Uri(), "-job_id", std::to_string(job++), crash},
                                   mFolder / "stdout.txt");
        const auto status = crashing.Wait(60000ms);
        ASSERT_TRUE(status.has_value()) << c.value;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.value;
    }
    // Each reported up to its crash; the reports are applied after the process is gone.
    ASSERT_TRUE(server.WaitFor([](const std::vector<TEvent>& events, std::size_t) {
        return std::count_if(events.begin(), events.end(), [](const TEvent& e) {
                   return e.mpReport && e.mpReport->has("Stage");
               }) == 2;
    }));
    EXPECT_EQ(server.Values("Stage"), std::vector<std::string>(2, "Reading netlist"));

    const std::string hang = mFolder / "hang.sp";
    WriteFile(hang, "Hang\n*#standin hang=1\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n");
    TSimulatorProcess hanging({"-uri", server.Uri(), "-job_id", "32", hang},
                              mFolder / "stdout.txt");
    // Its last report says the simulation completed; after it the run neither signals nor ends.
    ASSERT_TRUE(server.WaitForValue("Stage", "Simulation completed"));
    EXPECT_FALSE(hanging.Wait(0ms).has_value());
    for (const TEvent& e : server.Events())
        EXPECT_NE(e.msKind, "signal") << "no run signalled its end";
}

} // namespace
