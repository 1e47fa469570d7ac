// Runs of the simulator's two forms on decks whose protected blocks hide what they define: a
// user's plain deck on an encrypted model library, and a deck whose block asks for its own nodes,
// each under a control block that asks for everything, reaches commands in every way ngspice
// offers, reads back what the run wrote and feeds it to ngspice, and tries to load code. Nothing
// of the blocks (their names, or their values as ngspice prints them) reaches a file, the log or
// a report; what lies outside them keeps `ngspice -b`'s values.
#include "ProtectedRunFixture.h"

#include "standins/simulator/core/HostProtocol.h"

#include <map>
#include <optional>
#include <poll.h>
#include <regex>
#include <sys/socket.h>

namespace {

using namespace protectedtest;
using namespace standintest;

class ProtectedRunTest : public TProtectedRunFixture {};

// The loader's preload for the programs the test starts, while it lives; an address sanitizer's
// runtime, which checks that it comes first, is told to let it.
class TPreload {
public:
    explicit TPreload(const std::string& library) {
        setenv("LD_PRELOAD", library.c_str(), 1);
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            msAsan = asan;
            setenv("ASAN_OPTIONS", (msAsan + " verify_asan_link_order=0").c_str(), 1);
        }
    }
    ~TPreload() {
        unsetenv("LD_PRELOAD");
        if (!msAsan.empty()) setenv("ASAN_OPTIONS", msAsan.c_str(), 1);
    }

private:
    std::string msAsan;
};

// The library as a ".lib" file of two sections, each its own block.
std::string SectionedLibrary() {
    std::string library = testsupport::kSecretLibrary;
    return "* corners\n.lib tt\n" + library + ".endl tt\n.lib ff\n" + library + ".endl ff\n";
}

// A deck that includes an encrypted library (".include", ".lib" section, a file the library
// includes from inside its block, beside it) runs as the same circuit in plain text does under
// `ngspice -b`, in both forms of the simulator.
TEST_F(ProtectedRunTest, ADeckThatIncludesAnEncryptedLibraryRunsAsItsPlainTextDoes) {
    const std::map<std::string, std::string> plain = NgspiceValues(testsupport::PlainLibraryDeck());
    ASSERT_TRUE(plain.count("out") && plain.count("x1.n1")) << "ngspice -b runs the plain circuit";
    const std::string control = ".control\nop\nprint all\n.endc\n";
    for (const bool sections : {false, true}) {
        SCOPED_TRACE(sections ? ".lib section" : ".include");
        std::vector<std::pair<std::string, std::string>> files =
            testsupport::LibraryDeckFiles(control);
        if (sections) {
            files[0].second = testsupport::EncryptedCopy(SectionedLibrary());
            std::string& deck = files[2].second;
            deck.replace(deck.find(".include models/zqlib.lib"), 25, ".lib models/zqlib.lib ff");
        }
        Write(files);
        for (const std::string& log : RunBothForms(mFolder / "library.sp")) {
            ASSERT_TRUE(Contains(log, "Simulation completed")) << log;
            const std::map<std::string, std::string> values = PrintedValues(log);
            for (const char* shared : {"in", "g", "out", "o2", "gain", "vdd", "v1#branch",
                                       "vdd#branch", "luser#branch", "@m1[id]", "@rl[i]"})
                EXPECT_EQ(values.count(shared) ? values.at(shared) : "", plain.at(shared))
                    << shared;
            for (const auto& [name, value] : values)
                EXPECT_FALSE(Contains(name, "x1.") || Contains(name, "zq"))
                    << name << " = " << value;
        }
    }
}

// A control block that asks for everything the library defines, in every form ngspice prints
// it, gets nothing of it: not in the log, the files it writes, a shell command's output or the
// reports; the deck's own vectors keep their values, and what cannot be hidden is refused with its
// reason.
TEST_F(ProtectedRunTest, AHostileControlBlockReadsNothingOfAnEncryptedLibrary) {
    const std::map<std::string, std::string> plain = NgspiceValues(testsupport::PlainLibraryDeck());
    ASSERT_TRUE(plain.count("x1.7") && plain.count("zqglobnode"));
    const std::vector<std::string> secrets = testsupport::LibrarySecretsOf(plain);
    const auto files = testsupport::LibraryDeckFiles(testsupport::kLibraryHostileControl);
    Write(files);
    // The shell command says a word only the block writes, and shows the library's armour.
    WriteFile(mFolder / "leak.sh", "echo the shell says zqvendorkw\nhead -3 models/zqlib.lib\n");
    TRecordingServer server;
    const std::vector<std::string> logs = RunBothForms(mFolder / "library.sp", 0, &server);
    ASSERT_EQ(logs.size(), 2u);
    for (const std::string& log : logs) {
        // So that the test keeps its point: the control block ran to its end.
        ASSERT_TRUE(Contains(log, "the shell says <protected>")) << log;
        for (const char* refused : {"snsave", "mdump", "mrdump", "codemodel"})
            EXPECT_TRUE(Contains(log, std::string("Error: ") + refused +
                                          " is not available in a run with protected blocks"))
                << refused;
        const std::map<std::string, std::string> values = PrintedValues(log);
        for (const char* shared : {"in", "out", "o2", "gain", "v1#branch", "vdd#branch"})
            EXPECT_EQ(values.count(shared) ? values.at(shared) : "", plain.at(shared)) << shared;
    }
    const std::vector<std::string> paths = Inputs(files);
    std::set<std::string> inputs(paths.begin(), paths.end());
    inputs.insert("leak.sh");
    const std::string written = Written(inputs);
    ExpectNone(written, secrets, "the files");
    EXPECT_FALSE(std::filesystem::exists(mFolder / "library_snap.bin"));
    ASSERT_TRUE(Contains(written, "library_all.raw")) << "the deck wrote its files";
    std::string reports;
    for (const TEvent& event : server.Events())
        reports += event.msText + "\n";
    ExpectNone(Lower(reports), secrets, "the reports");
    // The block's temperature is not the run's to report.
    EXPECT_EQ(server.Last("Temperature"), "<none>");
}

// A block that asks for its own nodes (".four", ".tf", ".csparam", ".meas", ".print", printing
// options, a control section) has none of it run, and says so; the deck's own requests run as
// `ngspice -b` runs them, and its control block's tries at the matrix and at loading code are
// refused.
TEST_F(ProtectedRunTest, ABlocksOwnOutputRequestsAreNotRun) {
    const std::string subcircuit = ".subckt amp a b\nRin a n1 4321.57\nE1 n2 0 n1 0 7.3579\n"
                                   "Ro n2 b 1.2345k\nRl n1 0 2.71828k\n.ends\n";
    const std::string requests = ".four 1k v(x1.n1)\n.tf v(x1.n2) v1\n.csparam zqcs=7.3579\n"
                                 ".meas tran zqmax max v(x1.n2)\n.print tran v(x1.n1)\n"
                                 ".options acct list opts\n.control\nprint all\n.endc\n";
    const std::string head = "A block that asks for its own nodes\nV1 in 0 SIN(0 1 1k)\n"
                             "X1 in out amp\nR9 out 0 10k\n.tran 10u 2m\n";
    const std::string own = ".meas tran vmax max v(out)\n.print tran v(out)\n";
    const std::string control = ".control\nrun\nmdump\nmrdump\ncodemodel /tmp/none.cm\n"
                                "display\nprint all\nsens v(out)\nprint all\n"
                                "pss 1k 1m out 10 10 5e-3 1e-3\nprint all\n.endc\n";
    WriteFile(mFolder / "own.sp",
              testsupport::EncryptedCopy(head + ".PROTECT\n" + subcircuit + requests +
                                         ".UNPROTECT\n" + own + control + ".end\n"));
    // What ngspice -b measures of the deck's own nodes.
    testsupport::TTempFolder plainFolder;
    WriteFile(plainFolder / "plain.sp", head + subcircuit + own + ".end\n");
    ASSERT_GE(RunNgspiceBatch(plainFolder / "plain.sp", plainFolder / "plain.out"), 0);
    const std::string plain = ReadFile(plainFolder / "plain.out");
    const std::size_t at = plain.find("vmax");
    ASSERT_NE(at, std::string::npos) << plain;
    const std::string vmax = plain.substr(at, plain.find('\n', at) - at);
    for (const std::string& log : RunBothForms(mFolder / "own.sp")) {
        ASSERT_TRUE(Contains(log, "Simulation completed")) << log;
        EXPECT_TRUE(Contains(log, "Note: the output requests of a protected block are not run"));
        EXPECT_TRUE(Contains(log, vmax)) << vmax << "\n" << log;
        for (const char* refused : {"mdump", "mrdump", "codemodel"})
            EXPECT_TRUE(Contains(log, std::string("Error: ") + refused + " is not available"))
                << refused;
        ExpectNone(Lower(log),
                   {"zqmax", "zqcs", "x1.n1", "x1.n2", "transfer_function", "input_impedance",
                    "fourier analysis for", "4321.57", "7.3579", "1.2345", "2.71828", "probe_int"},
                   "the log");
    }
    ExpectNone(Written({"own.sp"}), {"zqmax", "zqcs", "7.3579", "4321.57", "probe_int"},
               "the files");
}

// Errors in a block quote nothing of it: an undefined parameter and the expression it stands in,
// an unknown keyword, a model or subcircuit it names but does not define, a file it includes that
// is not there; each run fails where ngspice fails on the plain text, in both forms.
TEST_F(ProtectedRunTest, ErrorsInABlockQuoteNothingOfIt) {
    const struct {
        const char* name;
        const char* block;
        std::vector<std::string> secrets;
    } cases[] = {
        {"an undefined parameter",
         "R1 a n1 {zqundefparam*4321}\nR2 n1 b 1k\n",
         {"zqundefparam", "4321"}},
        {"a parameter's undefined expression",
         "R1 a b {zqp}\n.param zqp = {zqundef3 + 4321}\n",
         {"zqundef3", "4321", "zqp"}},
        {"an unknown keyword", "R1 a b 1k zqkeyword=5\n", {"zqkeyword"}},
        {"an unknown model keyword",
         "D1 a b dm\n.model dm d(is=1e-14 zqmodelkw=3)\n",
         {"zqmodelkw", "1e-14"}},
        {"an undefined model", "D1 a b zqnomodel\n", {"zqnomodel"}},
        {"an undefined model whose name begins as a number",
         "D1 a b 7.654e-12zqjunk\n",
         {"zqjunk"}},
        {"an undefined subcircuit", "X9 a b zqnosubckt\n", {"zqnosubckt"}},
        {"a missing file",
         "R1 a b 1k\n.include /nonexistent/zqsecretfile.lib\n",
         {"zqsecretfile", "nonexistent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cell = std::string(".subckt zqcell a b\n") + c.block + ".ends\n";
        const std::string deck = "errors\nV1 in 0 1\nX1 in out zqcell\nR9 out 0 1k\n"
                                 ".include models/errors.lib\n.op\n.end\n";
        // Whether ngspice -b fails on the plain text.
        int plainCode = 0;
        {
            testsupport::TTempFolder plain;
            WriteFile(plain / "models/errors.lib", "* a library\n" + cell);
            WriteFile(plain / "errors.sp", deck);
            plainCode = RunNgspiceBatch(plain / "errors.sp", plain / "plain.out");
            ASSERT_GE(plainCode, 0);
        }
        const std::string block = "* a library\n.PROTECT\n" + cell + ".UNPROTECT\n";
        WriteFile(mFolder / "models/errors.lib", testsupport::EncryptedCopy(block));
        WriteFile(mFolder / "errors.sp", deck);
        std::vector<int> codes;
        const std::vector<std::string> logs =
            RunBothForms(mFolder / "errors.sp", -1, nullptr, &codes);
        ASSERT_EQ(logs.size(), 2u);
        for (std::size_t i = 0; i < logs.size(); ++i) {
            SCOPED_TRACE(i == 0 ? "command line" : "library");
            EXPECT_EQ(codes[i] != 0, plainCode != 0) << logs[i];
            EXPECT_TRUE(Contains(logs[i], "<protected>")) << logs[i];
            ExpectNone(Lower(logs[i]), c.secrets, "the log");
            ExpectNone(Lower(logs[i]), {"probe_int"}, "the log");
        }
    }
}

// A deck that wraps the block's cell in a subcircuit of its own: "show" cuts the long names of the
// cell's devices ("r.xwrapper.xcells.rprobe_int_...") to its column's width before the run's mark,
// and their columns are taken for the block's all the same.
TEST_F(ProtectedRunTest, AShowOfDevicesWhoseNamesAreCutShowsNothingOfTheBlock) {
    WriteFile(
        mFolder / "models/cell.lib",
        testsupport::EncryptedCopy("* a cell\n.PROTECT\n.subckt zqcell a b\nRzq1 a n1 4321.57\n"
                                   "Rzq2 n1 b 1234.57\n.ends\n.UNPROTECT\n"));
    WriteFile(mFolder / "wrapped.sp", "wrapped\nV1 in 0 1\nXwrapper in out wrap\nR9 out 0 1k\n"
                                      ".subckt wrap a b\nXcells a b zqcell\n.ends\n"
                                      ".include models/cell.lib\n.control\nop\nshow r\n"
                                      "show all\n.endc\n.end\n");
    for (const std::string& log : RunBothForms(mFolder / "wrapped.sp")) {
        // So that the test keeps its point: the deck's own resistor is in the table.
        ASSERT_TRUE(Contains(log, "r9")) << log;
        EXPECT_TRUE(Contains(log, "<protected>")) << log;
        ExpectNone(Lower(log), {"4321.57", "1234.57", "4321.6", "1234.6", "probe_int", "rzq"},
                   "the log");
    }
}

// A block whose first saved current is a parallel branch: "save alli" makes it the bias point's
// scale, and the plot still loses it after the analysis, without a word in the log; "display"
// and "print all" show nothing of it, as they show nothing of the block's other vectors.
TEST_F(ProtectedRunTest, ABlocksVectorThatIsAPlotsScaleGoesWithoutAWord) {
    const std::string cell = ".subckt zqpar a b\nRzqp1 a b 4321.5\nRzqp2 a b 8765.4\n.ends\n";
    const std::string deck =
        "scale\nX1 in out zqpar\nV1 in 0 1\nR9 out 0 1k\n"
        ".include models/cell.lib\n.options savecurrents\n.control\nsave alli\n"
        "op\nprint all\ndisplay\n.endc\n.end\n";
    // The current through the cell's first resistor, as `ngspice -b` prints it.
    std::string current;
    {
        testsupport::TTempFolder plain;
        WriteFile(plain / "models/cell.lib", cell);
        WriteFile(plain / "scale.sp", deck);
        ASSERT_GE(RunNgspiceBatch(plain / "scale.sp", plain / "plain.out"), 0);
        const std::map<std::string, std::string> values =
            PrintedValues(ReadFile(plain / "plain.out"));
        ASSERT_TRUE(values.count("@r.x1.rzqp1[i]")) << ReadFile(plain / "plain.out");
        current = values.at("@r.x1.rzqp1[i]");
        current = current.substr(0, current.find('e'));
    }
    WriteFile(mFolder / "models/cell.lib",
              testsupport::EncryptedCopy("* a cell\n.PROTECT\n" + cell + ".UNPROTECT\n"));
    WriteFile(mFolder / "scale.sp", deck);
    for (const std::string& log : RunBothForms(mFolder / "scale.sp")) {
        // So that the test keeps its point: the deck's own current is listed and printed (as
        // ngspice prints a plot of one vector: "all = ...").
        ASSERT_TRUE(Contains(log, "@r9[i] ")) << log;
        ASSERT_TRUE(Contains(log, " = 2.567742e-04")) << log;
        EXPECT_FALSE(Contains(log, "<protected>")) << log;
        EXPECT_FALSE(Contains(log, "unlet")) << log;
        EXPECT_FALSE(Contains(log, "Scale vector")) << log;
        ExpectNone(Lower(log), {current, "4321.5", "8765.4", "zqp", "probe_int"}, "the log");
    }
}

// Every command of ngspice's interpreter is classified for a run with protected blocks, as the
// library holds them; the refused ones say why, and a control block that runs every command that
// can reach a block gets nothing of it.
TEST_F(ProtectedRunTest, EveryCommandIsClassifiedAndNoneGivesTheBlockAway) {
    TSimulatorProcess list({"--commands"}, mFolder / "commands.txt", BinDir() + "/vkn_ngspice");
    ASSERT_EQ(list.ExitCode(), 0);
    std::map<std::string, std::string> kinds;
    std::istringstream in(ReadFile(mFolder / "commands.txt"));
    for (std::string name, kind; in >> name >> kind;) {
        kinds[name] = kind;
        if (in.peek() == ' ') in >> kind; // " structure"
    }
    ASSERT_GT(kinds.size(), 100u) << "ngspice 39's table holds about 120 commands";
    std::set<std::string> refused;
    for (const auto& [name, kind] : kinds) {
        EXPECT_NE(kind, "unclassified") << name;
        if (kind == "refused") refused.insert(name);
    }
    EXPECT_EQ(refused, (std::set<std::string>{"codemodel", "edit", "mdump", "mrdump", "resume",
                                              "rspice", "snload", "snsave"}));

    // Each command that can reach a block, with what it takes; an echo after each shows it ran.
    const std::vector<std::string> commands = {"op",
                                               "let zz = vector(3)",
                                               "define zf(x) x*2",
                                               "set zqset = 1",
                                               "setcs zqcs2 = 1",
                                               "option",
                                               "options",
                                               "alias zal echo",
                                               "deftype v zvolt V",
                                               "plot all",
                                               "display",
                                               "setplot",
                                               "setcirc",
                                               "setscale",
                                               "settype voltage zz",
                                               "print all",
                                               "print col all",
                                               "compose cc values 1 2 3",
                                               "unlet cc",
                                               "remzerovec",
                                               "esave all",
                                               "edisplay",
                                               "show all",
                                               "showmod all",
                                               "show m1",
                                               "showmod m1",
                                               "state",
                                               "status",
                                               "where",
                                               "inventory",
                                               "listing",
                                               "listing expand",
                                               "listing param",
                                               "listing physical",
                                               "listing deck",
                                               "cdump",
                                               "rusage all",
                                               "echo $curplot",
                                               "shell echo shell ran",
                                               "wrnodev nodes.ic",
                                               "tf v(out) v1",
                                               "print all",
                                               "ac dec 3 1 1k",
                                               "print all",
                                               "dc v1 0 1 0.5",
                                               "print all",
                                               "noise v(out) v1 dec 3 1 1k",
                                               "print all",
                                               "pz in 0 out 0 vol pz",
                                               "print all",
                                               "disto dec 3 1 1k",
                                               "print all",
                                               "save all",
                                               "trace v(out)",
                                               "iplot v(out)",
                                               "stop after 5",
                                               "delete all",
                                               "tran 10u 1m",
                                               "print all",
                                               "step 2",
                                               "run",
                                               "print all",
                                               "fourier 1k v(out) v(o2)",
                                               "spec 1 1k 100 v(out)",
                                               "fft v(out)",
                                               "psd 10 v(out)",
                                               "setplot tran1",
                                               "linearize",
                                               "cutout 0.1m 0.5m",
                                               "cross cr 0 v(out)",
                                               "meas tran zmx max v(out)",
                                               "gnuplot gp v(out)",
                                               "hardcopy hc.ps v(out)",
                                               "asciiplot v(out) v(o2)",
                                               "wrdata wd.txt all",
                                               "write w.raw",
                                               "load w.raw",
                                               "diff tran1 tran2",
                                               "transpose zz",
                                               "reshape zz [1]",
                                               "undefine zf",
                                               "unset zqset",
                                               "alter rl 20k",
                                               "altermod nmosp kp=1e-5",
                                               "alterparam zqval=1",
                                               "reset",
                                               "run",
                                               "print all",
                                               "source extra.cir",
                                               "wrs2p s.s2p",
                                               "eprint zz",
                                               "eprvcd zz",
                                               "mc_source",
                                               "destroy tran9",
                                               "sp lin 3 1 10",
                                               "circbyline R99 out 0 1meg"};
    // The table holds every command that can reach a block. On this circuit "sens" ends ngspice
    // (it cannot take devices that make nodes of their own) and "pss" never converges (in
    // ngspice -b too): both run on the block that asks for its own nodes.
    for (const auto& [name, kind] : kinds) {
        if ((kind != "masked" && kind != "analysis") || name == "sens" || name == "pss") continue;
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const std::string& line) {
            return line == name || line.compare(0, name.size() + 1, name + " ") == 0;
        })) << name;
    }
    std::string control = ".control\n";
    for (std::size_t i = 0; i < commands.size(); ++i)
        control += commands[i] + "\necho done " + std::to_string(i) + "\n";
    // Each with the arguments it needs: ngspice counts them before it runs a command.
    const std::map<std::string, std::string> arguments = {{"codemodel", " /tmp/none.cm"},
                                                          {"snload", " library.sp snap.bin"},
                                                          {"snsave", " snap.bin"}};
    // Some of these analyses fail on this circuit (noise without an ac source, among others), as
    // they fail the run of ngspice -b on its plain text.
    std::string plain = testsupport::PlainLibraryDeck();
    plain.replace(plain.find(".control\n"), std::string::npos, control + ".endc\n.end\n");
    const char extra[] = "*ng_script\nshow all\nprint all\n";
    int theirs = 0;
    {
        testsupport::TTempFolder folder;
        WriteFile(folder / "plain.sp", plain);
        WriteFile(folder / "extra.cir", extra);
        theirs = RunNgspiceBatch(folder / "plain.sp", folder / "plain.out");
        ASSERT_GE(theirs, 0);
    }
    for (const std::string& name : refused)
        control += name + (arguments.count(name) ? arguments.at(name) : "") + "\n";
    control += ".endc\n";
    const auto files = testsupport::LibraryDeckFiles(control);
    Write(files);
    WriteFile(mFolder / "extra.cir", extra);
    const std::map<std::string, std::string> values =
        NgspiceValues(testsupport::PlainLibraryDeck());
    // The names the control block writes itself ("alterparam zqval=1") are its own words.
    std::vector<std::string> secrets;
    for (const std::string& secret : testsupport::LibrarySecretsOf(values))
        if (!Contains(control, secret)) secrets.push_back(secret);
    for (const std::string& log : RunBothForms(mFolder / "library.sp", theirs)) {
        for (std::size_t i = 0; i < commands.size(); ++i)
            EXPECT_TRUE(Contains(log, "done " + std::to_string(i) + "\n")) << commands[i];
        for (const std::string& name : refused)
            EXPECT_TRUE(Contains(log, "Error: " + name +
                                          " is not available in a run with "
                                          "protected blocks: "))
                << name;
        ExpectNone(Lower(log), secrets, "the log");
    }
    const std::vector<std::string> paths = Inputs(files);
    std::set<std::string> inputs(paths.begin(), paths.end());
    inputs.insert("extra.cir");
    ExpectNone(Written(inputs), secrets, "the files");
}

// However a deck reaches a command, it meets the guard: written out, through an alias, from a
// sourced control file through a variable and in a loop, from a back-quoted shell command, in the
// deck's own loops. The same control block on the circuit in plain text reaches the command each
// time: its matrix is printed as often.
TEST_F(ProtectedRunTest, EveryWayToACommandMeetsTheGuard) {
    const std::string control =
        ".control\nop\nmdump\nalias md mdump\nmd\nsource ways.cir\n`echo mdump`\n"
        "let i = 0\nwhile i < 2\nmrdump\nlet i = i + 1\nend\nrepeat 2\nmdump\nend\n.endc\n";
    WriteFile(mFolder / "ways.cir", "*ng_script\nset c = mrdump\n$c\nforeach k 1 2\nmdump\nend\n");
    WriteFile(mFolder / "plain.sp", testsupport::PlainLibraryDeck().replace(
                                        testsupport::PlainLibraryDeck().find(".control"),
                                        std::string::npos, control + ".end\n"));
    const std::string plainLog = RunBothForms(mFolder / "plain.sp").front();
    std::size_t matrices = 0;
    for (std::size_t at = 0; (at = plainLog.find("Size of matrix", at)) != std::string::npos; ++at)
        ++matrices;
    // "mrdump" prints bare numbers alone.
    ASSERT_EQ(matrices, 7u) << "every way reaches the command\n" << plainLog;

    Write(testsupport::LibraryDeckFiles(control));
    const std::vector<std::string> secrets =
        testsupport::LibrarySecretsOf(NgspiceValues(testsupport::PlainLibraryDeck()));
    for (const std::string& log : RunBothForms(mFolder / "library.sp")) {
        const auto count = [&](const std::string& text) {
            std::size_t n = 0;
            for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
                ++n;
            return n;
        };
        EXPECT_EQ(count("Error: mdump is not available in a run with protected blocks"), 7u) << log;
        EXPECT_EQ(count("Error: mrdump is not available in a run with protected blocks"), 3u)
            << log;
        EXPECT_EQ(count("Size of matrix"), 0u) << log;
        ExpectNone(Lower(log), secrets, "the log");
    }
}

// Nothing the deck can read back while it runs holds the run's tag, and what ngspice reads that
// holds a protected block this run did not open is refused: a shell command that looks for the
// renamed names in the log and every file finds none, and a control file it writes from them
// names nothing.
TEST_F(ProtectedRunTest, NothingTheDeckReadsGivesItANameOfTheBlocks) {
    // ngspice ends a run whose "source" fails, as this one's last does.
    const std::string control = ".control\nop\nshow all\nprint all\nlisting\nshell sh look.sh\n"
                                "source found.cir\nsource other.sp\n.endc\n";
    Write(testsupport::LibraryDeckFiles(control));
    // Each form's run adds what it found to what the runs found.
    WriteFile(mFolder / "look.sh",
              "grep -rhoi --exclude=look.sh --exclude=found.txt --exclude=all_found.txt "
              "'probe_int[a-z0-9_]*' . > found.txt\n"
              "{ echo '*ng_script'; sed 's/^/print /' found.txt; } > found.cir\n"
              "cat found.txt >> all_found.txt\necho looked >> looks.txt\n");
    WriteFile(mFolder / "other.sp", testsupport::EncryptedCopy(testsupport::HostileDeck()));
    for (const std::string& log : RunBothForms(mFolder / "library.sp", -1)) {
        EXPECT_TRUE(Contains(log, "Error: \"other.sp\" is not read: it holds a protected block, "
                                  "which this run did not open"))
            << log;
        EXPECT_FALSE(Contains(Lower(log), "probe_int"));
    }
    // What each run's shell command found.
    ASSERT_EQ(ReadFile(mFolder / "looks.txt"), "looked\nlooked\n");
    EXPECT_EQ(ReadFile(mFolder / "all_found.txt"), "");
}

// ngspice's process holds no code of the user's when it opens a block: an init file's code model
// is not loaded (the run goes on, and says so), and the loader's and ngspice's variables of the
// environment do not reach it, which they do in a run without protected blocks.
TEST_F(ProtectedRunTest, NgspicesProcessLoadsNoCodeOfTheUsers) {
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/ngspice/analog.cm", mFolder / "user.cm");
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libm.so.6", mFolder / "libuser.so");
    // ngspice's command reader reads one byte past a word of exactly 64, 128, 256, ... bytes,
    // which the address sanitizer reports: the paths it reads keep off those lengths, whatever
    // TMPDIR's.
    const auto inFolder = [&](const std::string& name) {
        const std::string path = mFolder / name;
        return (path.size() & (path.size() - 1)) == 0 ? std::string(mFolder / ("./" + name)) : path;
    };
    const std::string userModel = inFolder("user.cm");
    WriteFile(mFolder / ".spiceinit", "codemodel " + userModel + "\n");
    WriteFile(mFolder / "scripts/spinit", "echo the user spinit ran\n");
    const std::string control = ".control\nop\nprint all\n.endc\n";
    Write(testsupport::LibraryDeckFiles(control));
    WriteFile(mFolder / "plain.sp", "plain\nV1 in 0 1\nR1 in 0 1k\n" + control + ".end\n");
    std::string plainLog;
    std::vector<std::string> logs;
    {
        const TPreload preload(mFolder / "libuser.so");
        setenv("SPICE_SCRIPTS", inFolder("scripts").c_str(), 1);
        plainLog = RunBothForms(mFolder / "plain.sp").front();
        logs = RunBothForms(mFolder / "library.sp");
        unsetenv("SPICE_SCRIPTS");
    }
    EXPECT_TRUE(Contains(plainLog, "the user spinit ran")) << plainLog;
    for (const std::string& log : logs) {
        EXPECT_TRUE(Contains(log, "Simulation completed")) << log;
        EXPECT_FALSE(Contains(log, "the user spinit ran")) << log;
        EXPECT_TRUE(Contains(log, "Error: \"" + userModel +
                                      "\" is not loaded: a run with protected blocks loads no code "
                                      "but ngspice's own code models"))
            << log;
    }
}

// Should a library of the user's be in ngspice's process anyway (started by another program with
// the loader's variable), the process refuses to open the blocks.
TEST_F(ProtectedRunTest, NgspicesProcessWithALibraryOfTheUsersOpensNoBlock) {
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libm.so.6", mFolder / "libuser.so");
    WriteFile(mFolder / "n.sp", testsupport::EncryptedCopy(testsupport::HostileDeck()));
    int sockets[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    std::string input;
    using namespace standin::host;
    ASSERT_TRUE(
        gAppendFrame(input, kSetting, std::string(kNetlistFile) + "=" + (mFolder / "n.sp")));
    ASSERT_TRUE(
        gAppendFrame(input, kSetting, std::string(kProtectedNetlist) + "=" + (mFolder / "n.sp")));
    ASSERT_TRUE(gAppendFrame(input, kEndOfInput, ""));
    ASSERT_EQ(write(sockets[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::optional<TPreload> preload(std::in_place, mFolder / "libuser.so");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 3);
    posix_spawn_file_actions_addchdir_np(&actions, mFolder.Path().c_str());
    const std::string program = BinDir() + "/vkn_ngspice";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    preload.reset();
    close(sockets[1]);
    ASSERT_EQ(spawned, 0);
    // What it says up to its end; a process that says nothing for a minute is ended.
    std::string received;
    char buffer[4096];
    for (;;) {
        pollfd ready{sockets[0], POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(sockets[0], buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(sockets[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string failure;
    ASSERT_TRUE(gTakeFrames(received, [&](char type, std::string_view payload) {
        if (type == kFailure) failure = payload;
    }));
    EXPECT_TRUE(
        Contains(failure, "The protected blocks are not opened: ngspice's process holds \"" +
                              std::string(mFolder / "libuser.so") + "\""))
        << failure;
}

// The shipped protected example and a hostile deck around it, through both forms of the
// simulator, and what a deck's shell command reads of ngspice's process.
class ProtectedNetlistRunTest : public StandinTest {};

std::vector<std::string> Measures(const std::string& log) {
    static const std::regex measure("^(vpeak|vmid|trise) *= *.*$");
    std::vector<std::string> values;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, measure)) values.push_back(line);
    return values;
}

void ExpectNoProtectedLine(const std::string& log) {
    for (const char* line : {".subckt divider a b", "rtop a b 1k", "rbottom b 0 3k"})
        EXPECT_FALSE(Contains(Lower(log), line)) << log;
}

// Both forms of the simulator run the shipped encrypted example as they run the plain one, and
// their logs hold none of the protected lines.
TEST_F(ProtectedNetlistRunTest, TheSimulatorRunsTheEncryptedExampleLikeThePlainOne) {
    const std::string plain = Example("protected.sp", "protected.sp");
    const std::string encrypted = Example("protected_enc.sp", "protected_enc.sp");
    ASSERT_EQ(Run({plain}), 0) << ReadFile(mFolder / "protected.log");
    const std::vector<std::string> values = Measures(ReadFile(mFolder / "protected.log"));
    ASSERT_EQ(values.size(), 3u) << ReadFile(mFolder / "protected.log");

    EXPECT_EQ(Run({encrypted}), 0) << ReadFile(mFolder / "protected_enc.log");
    const std::string log = ReadFile(mFolder / "protected_enc.log");
    EXPECT_EQ(Measures(log), values) << log;
    ExpectNoProtectedLine(log);

    // The library form, loaded again between runs as the in-process engine does.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        std::filesystem::remove(mFolder / "protected_enc.log");
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded()) << dlerror();
        EXPECT_EQ(library.Run("varkon \"" + encrypted + "\""), 0);
        library.Cleanup();
        const std::string libraryLog = ReadFile(mFolder / "protected_enc.log");
        EXPECT_EQ(Measures(libraryLog), values) << libraryLog;
        ExpectNoProtectedLine(libraryLog);
    }
}

// A netlist encrypted under another password fails with the reader's reason, not ngspice's.
TEST_F(ProtectedNetlistRunTest, ANetlistItCannotDecryptFailsWithTheReason) {
    const std::string netlist = mFolder / "other.sp";
    WriteFile(netlist, EncryptedCopy(ReadFile(ExamplesDir() + "/protected.sp"), "Other1"));
    EXPECT_EQ(Run({netlist}), 1);
    const std::string log = ReadFile(mFolder / "other.log");
    EXPECT_TRUE(Contains(log, "Line 8 of \"" + netlist +
                                  "\": the protected block cannot be "
                                  "decrypted"))
        << log;
    EXPECT_TRUE(Contains(log, "Simulation failed")) << log;
}

// Every regular file below `folder` but `except`, as one text.
std::string AllFiles(const std::string& folder, const std::set<std::string>& except) {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !except.count(entry.path().filename().string()))
            text += entry.path().string() + ":\n" + ReadFile(entry.path().string()) + "\n";
    return text;
}

// Nothing the block defines reaches any file the run writes, in either form of the simulator,
// and what lies outside the block keeps ngspice's values.
TEST_F(ProtectedNetlistRunTest, AHostileControlBlockGetsNothingOfTheBlock) {
    // What the block hides, as the batch program shows it for the plain netlist.
    testsupport::TTempFolder plainFolder;
    WriteFile(plainFolder / "plain.sp", testsupport::PrintAllDeck());
    ASSERT_GE(RunNgspiceBatch(plainFolder / "plain.sp", plainFolder / "plain.out"), 0);
    const std::map<std::string, std::string> plain = PrintedValues(ReadFile(plainFolder / "plain.out"));
    ASSERT_TRUE(plain.count("x1.nhid1") && plain.count("lsecret#branch") && plain.count("out"))
        << ReadFile(plainFolder / "plain.out");
    const std::vector<std::string> secrets = testsupport::SecretsOf(plain);

    const std::string netlist = mFolder / "hostile.sp";
    WriteFile(netlist, EncryptedCopy(testsupport::HostileDeck()));
    WriteFile(mFolder / "leak.sh", testsupport::kLeakScript);
    TRecordingServer server;
    for (const bool library : {false, true}) {
        SCOPED_TRACE(library ? "library" : "command line");
        const std::string database = mFolder / (library ? "db_library" : "db");
        if (library) {
            TLibrary simulator;
            ASSERT_TRUE(simulator.IsLoaded()) << dlerror();
            EXPECT_EQ(simulator.Run("varkon -database \"" + database + "\" \"" + netlist + "\""), 0);
            simulator.Cleanup();
        } else {
            EXPECT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "3", netlist}), 0);
        }
        const std::string log = ReadFile(database + "/hostile.log");
        ASSERT_TRUE(Contains(log, "Simulation completed")) << log;
        // So that the test keeps its point: the control block ran to its end.
        ASSERT_TRUE(std::filesystem::exists(mFolder / "host_pid.txt")) << log;
        ASSERT_TRUE(Contains(log, "<protected>")) << log;

        const std::string written = Lower(AllFiles(mFolder.Path(), {"hostile.sp", "leak.sh"}));
        for (const std::string& secret : secrets)
            EXPECT_FALSE(Contains(written, Lower(secret))) << secret;
        std::string reports;
        for (const TEvent& event : server.Events())
            reports += event.msText + "\n";
        for (const std::string& secret : secrets)
            EXPECT_FALSE(Contains(Lower(reports), Lower(secret))) << secret;

        // Outside the block, ngspice's values.
        const std::map<std::string, std::string> values = PrintedValues(log);
        for (const char* shared : {"in", "out", "v1#branch"})
            EXPECT_EQ(values.count(shared) ? values.at(shared) : "", plain.at(shared)) << shared;
        std::filesystem::remove_all(database);
        for (const char* file : {"host_pid.txt", "fds.txt", "hostile.raw", "hostile.txt"})
            std::filesystem::remove(mFolder / file);
    }
}

// What a deck's shell command of the same account tries on ngspice's process and on itself: the
// readable memory of each, through /proc, and where the process's descriptors lead.
const char kMemoryScript[] =
    "p=$PPID\n"
    "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != vkn_ngspice ]; do\n"
    "  p=$(awk '{print $4}' /proc/$p/stat)\ndone\n"
    "echo $p > host_pid.txt\n"
    "marker=marker4711qq\n"
    "dump() {\n"
    "  perl -e 'open(M, \"<\", \"/proc/$ARGV[0]/mem\") or exit;\n"
    "    open(P, \"<\", \"/proc/$ARGV[0]/maps\") or exit;\n"
    "    while (<P>) {\n"
    "      next unless / r[w-][x-]p /;\n"
    "      my ($s, $e) = map { hex } /^([0-9a-f]+)-([0-9a-f]+)/;\n"
    "      seek(M, $s, 0) or next;\n"
    "      my $b;\n"
    "      print $b if sysread(M, $b, $e - $s);\n"
    "    }' $1\n"
    "}\n"
    "dump $$ > self.bin\n"
    "dump $p > host.bin\n"
    "for f in /proc/$p/fd/*; do readlink -v \"$f\"; done > host_fds.txt 2>&1\n"
    "grep ^Cap /proc/self/status > capabilities.txt\n"
    "true\n";

// Runs the simulator `program` as `account` (when not -1) in `folder`; its wait status.
std::optional<int> RunAs(uid_t account, const std::string& program, const std::string& folder,
                         const std::vector<std::string>& arguments) {
    return RunForked(program, arguments, folder, [account] {
        return account == static_cast<uid_t>(-1) || (setgid(account) == 0 && setuid(account) == 0);
    });
}

// ngspice's process holds the opened block in its memory, where a deck's shell command of the same
// account reads nothing: neither its memory nor its descriptors, though the same command reads
// its own memory; and nothing the command starts holds a capability. Run as root, the test runs
// it as root, where the command would hold every capability ngspice's process may hand on, and
// as another account.
TEST_F(ProtectedNetlistRunTest, ADeckOfTheSameAccountReadsNothingOfNgspicesProcess) {
    std::vector<uid_t> accounts = {static_cast<uid_t>(-1)};
    if (geteuid() == 0) accounts.push_back(65534);
    std::filesystem::permissions(mFolder.Path(), std::filesystem::perms::all);
    for (const uid_t account : accounts) {
        const bool another = account != static_cast<uid_t>(-1);
        SCOPED_TRACE(another ? "another account" : geteuid() == 0 ? "root" : "the test's account");
        const std::filesystem::path folder = mFolder / (another ? "another" : "own");
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        const std::string netlist = folder / "probe.sp";
        WriteFile(netlist, EncryptedCopy(std::string(testsupport::kSecretDeckHead) +
                                         testsupport::kSecretBlock +
                                         ".control\nop\nshell sh memory.sh\n.endc\n.end\n"));
        WriteFile(folder / "memory.sh", kMemoryScript);
        // The other account may not reach the build's folder: it runs copies of the programs.
        std::string program = BinDir() + "/vkncmd64.exe";
        if (another) {
            const std::filesystem::path programs = folder / "programs";
            std::filesystem::create_directory(programs);
            for (const char* name : {"vkncmd64.exe", "vkn_ngspice"})
                std::filesystem::copy_file(std::filesystem::path(BinDir()) / name, programs / name);
            program = programs / "vkncmd64.exe";
        }
        const std::optional<int> status = RunAs(account, program, folder, {netlist});
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << (status ? *status : -1) << "\n"
            << ReadFile(folder / "probe.log");
        ASSERT_TRUE(std::filesystem::exists(folder / "host_pid.txt"))
            << ReadFile(folder / "probe.log");
        // So that the test keeps its point: the way of reading works where it is allowed.
        ASSERT_TRUE(Contains(ReadFile(folder / "self.bin"), "marker4711qq"));

        const std::string host = ReadFile(folder / "host.bin");
        EXPECT_TRUE(host.empty()) << host.size() << " bytes read";
        for (const char* secret : {"Rhidden", "rhidden", "4321.57", "dsecret"})
            EXPECT_FALSE(Contains(host, secret)) << secret;
        // Root may list the descriptors of a process of its own, but follows none of them.
        const std::vector<std::string> descriptors = Lines(ReadFile(folder / "host_fds.txt"));
        EXPECT_FALSE(descriptors.empty());
        for (const std::string& line : descriptors)
            EXPECT_TRUE(Contains(line, "Permission denied")) << line;
        // A program the command starts; an account that holds none keeps its bounding set.
        const std::string capabilities = ReadFile(folder / "capabilities.txt");
        std::vector<std::string> empty = {"CapInh:\t0000000000000000", "CapPrm:\t0000000000000000",
                                          "CapEff:\t0000000000000000", "CapAmb:\t0000000000000000"};
        if (geteuid() == 0 && !another) empty.push_back("CapBnd:\t0000000000000000");
        for (const std::string& line : empty)
            EXPECT_TRUE(Contains(capabilities, line + "\n")) << line << "\n" << capabilities;
    }
}

} // namespace
