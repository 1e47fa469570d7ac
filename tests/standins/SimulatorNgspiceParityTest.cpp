// The stand-in against `ngspice -b` on the same netlists: what ngspice prints for a run (its
// control blocks' output, printed tables, measures) reaches the stand-in's log.
#include "StandinTestSupport.h"

namespace {

using namespace standintest;

class SimulatorNgspiceParityTest : public StandinTest {};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(SimulatorNgspiceParityTest, ExamplesPrintWhatNgspicePrints) {
    const struct {
        const char* example;
        std::vector<std::string> expected; // lines ngspice's output must hold, to keep it honest
    } cases[] = {
        {"rc_ac_control.sp",
         {"f3db = 1.587800e+05", "Kept As Written", "corner found at 158780 Hz"}},
        {"rc_tran_print_meas.sp",
         {"Index time v(out) v1#branch", "vpeak = 9.933375e-01 at= 1.500100e-05"}},
        {"rc_print_after_control.sp",
         {"Index frequency vdb(out) vp(out)", "15 1.000000e+06 -1.60722e+01 -1.41297e+00"}},
        {"rc_fourier_plot.sp", {"Fourier analysis for v(out):", "Legend: + = v(out)"}},
        {"xspice_gain.sp", {"vmax = 2.599613e+00 at= 2.528000e-04"}},
        {"rc_print_difference.sp",
         {"Index time v(in)-v(out) v1#branch", "Legend: + = v(in)-v(out)",
          "Fourier analysis for v(in,out):"}},
    };
    std::uint64_t job = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const std::string netlist = Example(std::string("ngspice/") + c.example, c.example);
        // Its exit code says whether the netlist's own analyses ran after the control block.
        ASSERT_GE(RunNgspiceBatch(netlist, mFolder / "ngspice.txt"), 0);
        const std::vector<std::string> reference =
            NgspicePrintedLines(ReadFile(mFolder / "ngspice.txt"));
        EXPECT_TRUE(MissingLines(c.expected, Joined(reference)).empty()) << Joined(reference);

        TRecordingServer server;
        EXPECT_EQ(Run({"-database", mFolder / "db", "-uri", server.Uri(), "-job_id",
                       std::to_string(job), netlist}),
                  0);
        ASSERT_TRUE(server.WaitForSignal(job++));
        const std::string log =
            ReadFile(mFolder / ("db/" + std::filesystem::path(c.example).stem().string() + ".log"));
        EXPECT_EQ(Joined(MissingLines(reference, log)), "") << log;
        EXPECT_EQ(log.find("initialization file"), std::string::npos)
            << "ngspice's standard initialisation ran";
    }
}

// The numbers a text holds: what a comparison of the values two programs printed looks at.
std::set<std::string> Values(const std::string& text) {
    static const std::regex number(R"([-+]?(\d+\.\d*|\.\d+|\d+)([eE][-+]?\d+)?)");
    std::set<std::string> values;
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        values.insert(it->str());
    return values;
}

// One small netlist for each way the stand-in once parted from `ngspice -b`: each value ngspice
// prints (its accounts aside) is in the stand-in's log, and the run succeeds, whatever the batch
// program's exit code (it fails a deck that only has a control block).
TEST_F(SimulatorNgspiceParityTest, EachFormerDifferencePrintsWhatNgspicePrints) {
    const struct {
        const char* name;
        const char* deck;
        std::vector<std::string> expected; // lines ngspice's output must hold, to keep it honest
    } cases[] = {
        {"loops, alter and a quit inside a branch",
         "self check\nv1 in 0 dc 1\nr1 in out 1k\nr2 out 0 1k\n.control\nlet total = 0\nlet k = 1\n"
         "while k <= 3\n  let total = total + k\n  let k = k + 1\nend\nrepeat 2\n  echo repeat "
         "pass\nend\n"
         "dowhile total < 10\n  let total = total + 1\nend\nforeach r 1k 2k\n  alter r2 = $r\n  "
         "op\n"
         "  print v(out)\nend\necho total is $&total\nif total eq 10\n  echo verdict PASS\n  quit "
         "0\nelse\n"
         "  echo verdict FAIL\nend\necho never printed\n.endc\n.end\n",
         {"v(out) = 6.666667e-01", "total is 10", "verdict PASS"}},
        {"a control block without an analysis",
         "vectors\nr1 1 0 1\n.control\nlet a = vector(5)\nlet b = a * 2.5\nprint b\necho "
         "done\n.endc\n.end\n",
         {"4 1.000000e+01", "done"}},
        {"bare plot lines",
         "plots\nv1 in 0 pulse(0 1 0 1n 1n 5u 10u)\nr1 in out 1k\nc1 out 0 1n\n.control\ntran 10n "
         "20u\nplot\n"
         "plot loglog v(out)\nmeas tran vmax max v(out)\n.endc\n.end\n",
         {"vmax = 9.933108e-01 at= 1.500100e-05", "plot: too few args."}},
        {"continuation lines, blanks around = and comments in a control block",
         "clean-up\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n.control\nac dec 10 1k\n+ 10meg\n"
         "meas ac f3db when vdb(out) = -3  $ the corner\nmeas ac x find vdb(out)\n+ AT = 10k\n"
         "print x  $ and a comment\n.endc\n.end\n",
         {"f3db = 1.587800e+05", "x = -1.71115e-02"}},
        {"a file that ends at .endc",
         "ends at endc\nv1 a 0 2\nr1 a b 1k\nr2 b 0 3k\n.control\nop\nprint v(b)\n.endc\n",
         {"v(b) = 1.500000e+00"}},
        {"a bias point first: its tables",
         "op first\nv1 1 0 dc 1\nr1 1 2 1k\nd1 2 0 dm\n.model dm d(is=1e-14)\n.op\n.tran 1u 3u\n"
         ".print tran v(2)\n.end\n",
         {"V(2) 6.294408e-01", "Diode models (Junction Diode model)",
          "Vsource: Independent voltage source"}},
        {"a noise analysis's print",
         "noise\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1n\n.noise v(out) v1 dec 5 1k 100k\n"
         ".print noise inoise_spectrum onoise_spectrum\n.end\n",
         {"Index frequency inoise_spectrum onoise_spectrum"}},
        {"a measurement that fails is no failure of the run",
         "bad meas\nv1 1 0 dc 1\nr1 1 2 1k\nr2 2 0 1k\n.tran 1u 3u\n.meas tran bad find v(99) "
         "at=1u\n"
         ".meas tran good find v(2) at=1u\n.print tran v(2)\n.end\n",
         {"good = 5.000000e-01"}},
        // The batch mode keeps every vector for a bias point and a transfer function, whatever the
        // deck's own ".save" keeps.
        {"the deck's own save and a bias point",
         "save op\nv1 1 0 dc 1\nr1 1 2 1k\nr2 2 0 1k\n.save v(1)\n.op\n.end\n",
         {"V(2) 5.000000e-01", "v1#branch -5.00000e-04"}},
        {"the deck's own save and a transfer function",
         "save tf\nv1 1 0 dc 1\nr1 1 2 1k\nr2 2 0 1k\n.save v(1)\n.tf v(2) v1\n.end\n",
         {"transfer_function = 5.000000e-01", "output_impedance_at_v(2) = 5.000000e+02"}},
        {"the deck's own save, a bias point and a transient print",
         "save print\nv1 1 0 pulse(0 1 0 1u 1u 5u 10u)\nr1 1 2 1k\nc1 2 0 1n\n.save v(1)\n.op\n"
         ".tran 1u 3u\n.print tran v(2)\n.end\n",
         {"Index time v(2)", "61 3.000000e-06 9.144860e-01"}},
        // The batch mode saves a bias point's print for the bias point alone, and says it cannot
        // find the name among what it saves anyway.
        {"a print of the bias point",
         "op print\nv1 1 0 dc 1\nr1 1 2 1k\nr2 2 0 1k\n.op\n.print op v(2)\n.end\n",
         {"Warning: can't parse '2': ignored", "V(2) 5.000000e-01"}},
        {"a circuit without devices",
         "empty\n.control\nop\ntran 0.1m 1m\nac lin 3 1kHz 2kHz\necho TEST: done\nquit "
         "0\n.endc\n.end\n",
         {"TEST: done"}},
    };
    std::uint64_t job = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string netlist = mFolder / "deck.cir";
        const std::vector<std::string> reference =
            NgspicePrintedLines(NgspiceBatchOutput(netlist, c.deck));
        EXPECT_TRUE(MissingLines(c.expected, Joined(reference)).empty()) << Joined(reference);

        TRecordingServer server;
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), 0);
        // A run that never signals its end fails its case; the other cases still run.
        if (!server.WaitForSignal(job++)) {
            ADD_FAILURE() << "no end signal";
            continue;
        }
        const std::string log = ReadFile(mFolder / "deck.log");
        EXPECT_TRUE(MissingLines(c.expected, log).empty()) << log;
        const std::set<std::string> have = Values(log);
        std::string missing;
        for (const std::string& value : Values(Joined(reference)))
            if (!have.count(value)) missing += value + " ";
        EXPECT_EQ(missing, "") << log;
    }
}

// The device tables of a bias point and of a deck's own "show", for every common kind of device,
// the sources too, and the sources ngspice adds by itself for a current probe: the shared
// library's sources have a parameter the batch program lacks, which they never set. Each table is
// what ngspice -b prints, in its order, and the run ends as the batch program ends.
TEST_F(SimulatorNgspiceParityTest, DeviceTablesPrintWhatNgspicePrintsInItsOrder) {
    const std::string circuit =
        "every kind\nv1 in 0 dc 5 ac 1\nv2 vb 0 pulse(0 1 0 1n 1n 5u 10u)\ni1 0 ib dc 1m\n"
        "r1 in a 1k\nr2 a 0 2k\nc1 a 0 1n\nl1 a b 1u\nl2 b 0 1u\nk1 l1 l2 0.5\nd1 a 0 dm\n"
        "q1 a ib 0 qm\nm1 a vb 0 0 mm\nm2 a vb 0 0 m4 w=1u l=1u\nj1 a vb 0 jm\ne1 e 0 a 0 2\n"
        "f1 f 0 v1 1\ng1 g 0 a 0 1m\nh1 h 0 v1 10\nb1 bb 0 v=v(a)*2\ns1 a sw vb 0 swm\n"
        "rs sw 0 1k\nre e 0 1k\nrf f 0 1k\nrg g 0 1k\nrh h 0 1k\nrbb bb 0 1k\nrib ib 0 1k\n"
        ".model dm d(is=1e-14)\n.model qm npn(bf=100)\n.model mm nmos(level=1 vto=0.7 kp=1e-4)\n"
        ".model m4 nmos(level=54)\n.model jm njf(vto=-2)\n.model swm sw(vt=0.5)\n";
    const std::string divider = "probed\nV1 vcc 0 5\nR1 vcc cc 2k\nR2 cc 0 1k\n";
    // The ways a deck reaches "show" besides writing it out: a variable, an alias, a control file
    // it sources, and a "show" of the kind whose name a probe's source takes.
    const std::string showPaths =
        divider + "I1 0 cc 1m\n.probe I(R1)\n.op\n.control\nop\necho ==variable\nset d = all\n"
                  "show $d\necho ==alias\nalias sa show all\nsa\necho ==sourced\n"
                  "source showall.cir\necho ==kind\nshow r\necho ==named\nshow v1 i1 : external\n"
                  "echo ==vector\nprint @v1[external] @i1[external]\necho ==end\n.endc\n.end\n";
    const struct {
        const char* name;
        std::string deck;
        std::string from;  // the printed lines compared, from the first of these
        std::string to;    // up to the first that begins so, or to the end
        std::string holds; // a line ngspice's output must hold, to keep it honest
    } cases[] = {
        {"a bias point", circuit + ".op\n.end\n", "Node Voltage", "Simulation completed",
         "Vsource: Independent voltage source"},
        {"a bias point with a current probe", divider + ".probe I(R1)\n.op\n.end\n", "Node Voltage",
         "Simulation completed", "r1#branch 1.666667e-03"},
        {"a bias point with every current probed", circuit + ".probe alli\n.op\n.end\n",
         "Node Voltage", "Simulation completed", "Vsource: Independent voltage source"},
        // ngspice's own "show" of a device's every parameter prints values it never set (a
        // resistor's or a diode's sensitivities): only the sources are shown so.
        {"a deck's own show",
         circuit + ".control\necho ==show all before\nshow all\necho ==show\n"
                   "show\necho ==show v1 before\nshow v1\nop\necho ==show all\n"
                   "show all\necho ==show v1\nshow v1\n"
                   "echo ==show r : resistance\nshow r : resistance\n"
                   "echo ==show v1 i1 : all\nshow v1 i1 : all\n"
                   "echo ==show v1 r1 i1\nshow v1 r1 i1\n"
                   "echo ==showmod all\nshowmod all\necho ==end\n.endc\n.op\n.end\n",
         "==show all before", "==end", "Vsource: Independent voltage source"},
        {"show however the deck reaches it", showPaths, "==variable", "==vector",
         "Vsource: Independent voltage source"},
        {"nothing to show",
         "resistors\nr1 1 0 1k\n.control\necho ==show\nshow\necho ==show v1\nshow v1\necho "
         "==end\n.endc\n.op\n.end\n",
         "==show", "==end", "No matching instances or models"},
    };
    const auto part = [](const std::vector<std::string>& lines, const std::string& from,
                         const std::string& to) {
        const auto begin = std::find(lines.begin(), lines.end(), from);
        const auto end = std::find_if(
            begin, lines.end(), [&](const std::string& line) { return line.rfind(to, 0) == 0; });
        return Joined(std::vector<std::string>(begin, end));
    };
    WriteFile(mFolder / "showall.cir", "*ng_script\n.control\nshow all\n.endc\n");
    std::uint64_t job = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string netlist = mFolder / "kinds.cir";
        WriteFile(netlist, c.deck);
        // Its own standard output alone: its notes on the standard error come at other places.
        const int exitCode =
            RunNgspiceBatch(netlist, mFolder / "ngspice.txt", mFolder / "errors.txt");
        const std::string reference =
            part(NgspicePrintedLines(ReadFile(mFolder / "ngspice.txt")), c.from, c.to);
        ASSERT_NE(reference.find(c.holds), std::string::npos) << reference;
        ASSERT_EQ(exitCode, 0) << ReadFile(mFolder / "errors.txt");

        TRecordingServer server;
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), exitCode);
        ASSERT_TRUE(server.WaitForSignal(job++));
        const std::string log = ReadFile(mFolder / "kinds.log");
        EXPECT_EQ(part(NgspicePrintedLines(log), c.from, c.to), reference) << log;
        // Its errors come at other places in its output, but come all the same.
        EXPECT_EQ(Joined(MissingLines(NgspicePrintedLines(ReadFile(mFolder / "errors.txt")), log)),
                  "")
            << log;
    }
}

// Each way ngspice -b fails a deck that the simulator once completed: the run fails too, on
// either engine, with ngspice's reason in the failure message and the log.
TEST_F(SimulatorNgspiceParityTest, EachFailureOfTheBatchModeFailsTheRunWithItsReason) {
    const std::string divider = "v1 1 0 pulse(0 1 0 1u 1u 5u 10u)\nr1 1 2 1k\nr2 2 0 1k\n";
    const struct {
        const char* name;
        std::string deck;
        int ngspice; // its exit code; -1: it ends on a signal
        std::string reason;
    } cases[] = {
        {"a missing included file leaves no circuit",
         "missing\n.include nowhere.lib\n" + divider + ".op\n.end\n", 1,
         "Could not find include file nowhere.lib"},
        {"a script loads no circuit", "*ng_script\n.control\necho scripted\n.endc\n", 1,
         "holds no circuit"},
        {"a bias point saves nothing for a transient",
         "op and tran\n" + divider + ".op\n.tran 1u 10u\n.end\n", 1,
         "no data saved for Transient analysis; analysis not run"},
        {"a node printed for two analyses is saved for the first alone",
         "twice printed\n" + divider +
             ".dc v1 0 1 0.5\n.tran 1u 10u\n.print dc v(2)\n"
             ".print tran v(2)\n.end\n",
         1, "no data saved for Transient analysis; analysis not run"},
        {"a bias point's \"all\" leaves a transfer function nothing",
         "op and tf\n" + divider + ".op\n.tf v(2) v1\n.end\n", 1,
         "no data saved for transfer function analysis"},
        {"a control block's analysis fails in a deck without output lines",
         "failing control\n" + divider + ".control\ndc v1 0 1 0.5 v9 0 1 0.5\n.endc\n.end\n", 1,
         "dc simulation(s) aborted"},
        {"a current no device gives at the bias point",
         "no current\nvd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 0 t mm l=1u w=10u\nrt t 0 1k\n"
         ".model mm nsoi level=60 tof=20n tob=400n tb=100n nsub=1e15 vto=0.5 kp=1e-4\n"
         ".options savecurrents\n.op\n.end\n",
         -1, "\"@m1[ib]\" has no value"},
    };
    std::uint64_t job = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string netlist = mFolder / "failing.cir";
        WriteFile(netlist, c.deck);
        // Keeps the deck honest: ngspice -b fails it.
        ASSERT_EQ(RunNgspiceBatch(netlist, mFolder / "ngspice.txt"), c.ngspice)
            << ReadFile(mFolder / "ngspice.txt");

        // Every case runs, whatever an earlier one found.
        TRecordingServer server;
        EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), 1);
        const std::string log = ReadFile(mFolder / "failing.log");
        EXPECT_NE(log.find("Simulation failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("Simulation completed"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;

        TLibrary library;
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_EQ(library.Run("varkon -uri " + server.Uri() + " -job_id " +
                              std::to_string(job + 1) + " " + netlist),
                  1);
        library.Cleanup();
        EXPECT_TRUE(server.WaitForSignal(job) && server.WaitForSignal(job + 1));
        std::vector<std::string> messages;
        for (const TEvent& e : server.Events())
            if (e.msKind == "message")
                messages.push_back(std::to_string(e.mnJob) + ": " + e.msText);
        EXPECT_EQ(messages.size(), 2u);
        for (const std::string& message : messages)
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        job += 2;
    }
}

// Where ngspice's shared library itself parts from its batch program, pinned: once it no longer
// does, the README's note goes.
TEST_F(SimulatorNgspiceParityTest, TheSharedLibrarysOwnDifferencesStand) {
    // A print call that goes on after a line feed without ending its line loses that part: the
    // head of a measure's complaint.
    const std::string netlist = mFolder / "library.cir";
    WriteFile(netlist, "lost head\nv1 1 0 pulse(0 1 0 1u 1u 5u 10u)\nr1 1 0 1k\n"
                       ".tran 1u 10u\n.meas tran bad trig v(1 val=0.5 rise=1 targ v(1) val=0.5 "
                       "fall=1\n.print tran v(1)\n.end\n");
    ASSERT_EQ(RunNgspiceBatch(netlist, mFolder / "ngspice.txt"), 0);
    const std::string reference = ReadFile(mFolder / "ngspice.txt");
    ASSERT_NE(reference.find("Error: measure  bad  trig(TRIG) : no such vector as 'v(1'"),
              std::string::npos)
        << reference;
    EXPECT_EQ(Run({netlist}), 0);
    std::string log = ReadFile(mFolder / "library.log");
    EXPECT_NE(log.find("\nno such vector as 'v(1'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error: measure  bad  trig(TRIG)"), std::string::npos) << log;

    // A transient of event-driven devices whose analog part rejects time steps: the library redoes
    // a step in another order than the batch program and takes other points.
    WriteFile(netlist,
              "events\nv1 1 0 0.0 pulse(0 1 1e-4 1e-6)\nabridge1 [1] [enable] atod\n"
              ".model atod adc_bridge\nanand [enable clk] clk nand\n"
              ".model nand d_nand(rise_delay=10u fall_delay=10u)\nar enable enable r real\n"
              ".model real d_to_real(zero=-1 one=1)\naz r clk rd zm\n.model zm real_delay\n"
              "av rd a tov\n.model tov real_to_v\nr1 a m 10k\nalim %vd(0 m) o lim\n"
              ".model lim limit(out_lower_limit=-12 out_upper_limit=12 gain=300e3)\n"
              "c1 o m 0.01u\n.tran 1e-5 1e-3\n.print tran v(a)\n.end\n");
    ASSERT_EQ(RunNgspiceBatch(netlist, mFolder / "ngspice.txt"), 0);
    const std::regex rows("No\\. of Data Rows : ([0-9]+)");
    std::smatch theirs;
    const std::string batch = ReadFile(mFolder / "ngspice.txt");
    ASSERT_TRUE(std::regex_search(batch, theirs, rows)) << batch;
    EXPECT_EQ(Run({netlist}), 0);
    log = ReadFile(mFolder / "library.log");
    std::smatch ours;
    ASSERT_TRUE(std::regex_search(log, ours, rows)) << log;
    EXPECT_NE(ours[1].str(), theirs[1].str());

    // A control block that asks the library to hold its rest until a background run ends.
    WriteFile(netlist, "held\nv1 1 0 1\nr1 1 0 1k\n.control\nset controlswait\necho held back\n"
                       ".endc\n.op\n.end\n");
    ASSERT_EQ(RunNgspiceBatch(netlist, mFolder / "ngspice.txt"), 0);
    ASSERT_NE(ReadFile(mFolder / "ngspice.txt").find("held back"), std::string::npos);
    EXPECT_EQ(Run({netlist}), 0);
    log = ReadFile(mFolder / "library.log");
    EXPECT_EQ(log.find("held back"), std::string::npos) << log;
    EXPECT_NE(log.find("Simulation completed"), std::string::npos) << log;
}

} // namespace
