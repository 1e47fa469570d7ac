// The files a run leaves with its database folder: the simulation file where the simulation
// database library looks for it, the bias point, the waveform columns, the measurements and, on
// request, the chart book.
#include "StandinTestSupport.h"

#include "platform/qsimdb/DistributedSimulationJobs.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace standintest;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A last run's file of 2 MiB, in lines no path or result holds.
const char kEarlierLine[] = "an earlier run's line";
std::string EarlierText() {
    std::string text;
    while (text.size() < (std::size_t{2} << 20))
        text += std::string(kEarlierLine) + "\n";
    return text;
}

class SimulatorResultFilesTest : public StandinTest {};

TEST_F(SimulatorResultFilesTest, AWaveformRunWritesItsSimulationFileColumnsMeasuresAndChartBook) {
    TRecordingServer server;
    const std::string netlist = mFolder / "rc meas.sp";
    std::ofstream(netlist) << "RC with a measurement\n"
                              "*#standin chartbook=1\n"
                              "V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n"
                              ".tran 10n 20u\n"
                              ".meas tran vpeak MAX v(out)\n"
                              ".end\n";
    const std::string database = mFolder / "results/out db";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "5", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(5));

    // Where the library looks for it, for any output inside the database folder.
    const std::string simulationFile =
        qsimdb::gGetSimulationFilePath(CStringU().FromUtf8((database + "/rc meas.bogus").c_str()))
            .ToUtf8()
            .GetString();
    EXPECT_EQ(simulationFile, mFolder / "results/out db.qsim");
    EXPECT_EQ(ReadFile(simulationFile), "QSDB: out db\\\n");

    const std::vector<std::string> columns = Lines(ReadFile(database + "/rc meas.csv"));
    ASSERT_GT(columns.size(), 100u);
    EXPECT_EQ(columns[0].rfind("time,", 0), 0u) << columns[0];
    // The scale once, and what ngspice's batch mode keeps for the measurement.
    EXPECT_EQ(columns[0], "time,out");
    const auto commas = [](const std::string& line) {
        return std::count(line.begin(), line.end(), ',');
    };
    for (const std::string& row : columns)
        ASSERT_EQ(commas(row), commas(columns[0])) << row;
    // The capacitor charges towards 1 V within the pulse's 5 us (time constant 1 us).
    std::smatch match;
    const std::string measures = ReadFile(database + "/rc meas.measure");
    ASSERT_TRUE(std::regex_match(measures, match, std::regex("vpeak = ([-+0-9.e]+)\n")))
        << measures;
    EXPECT_GT(std::stod(match[1]), 0.99);
    EXPECT_LE(std::stod(match[1]), 1.0);

    EXPECT_NE(ReadFile(mFolder / "results/out db.cbk").find(simulationFile), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(database + "/rc meas.op"));
}

// The simulation file and the chart book say the same for every run into a folder: one that
// holds its text already is left as it is, one that holds another is written again.
TEST_F(SimulatorResultFilesTest, ASimulationFileThatHoldsItsTextAlreadyIsLeftAsItIs) {
    const std::string netlist = mFolder / "rc.sp";
    std::ofstream(netlist) << "RC\n*#standin chartbook=1\nV1 in 0 DC 1\nR1 in out 1k\nC1 out 0 1n\n"
                              ".tran 10n 1u\n.end\n";
    const std::string database = mFolder / "db";
    ASSERT_EQ(Run({"-database", database, netlist}), 0);
    const std::string files[] = {mFolder / "db.qsim", mFolder / "db.cbk"};
    std::map<std::string, std::string> texts;
    const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
    for (const std::string& file : files) {
        texts[file] = ReadFile(file);
        ASSERT_FALSE(texts[file].empty()) << file;
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), longAgo, 0), 0) << file;
    }
    // Another text in the simulation file: written again; the chart book is not touched.
    std::ofstream(files[0]) << "QSDB: elsewhere\\\n";
    ASSERT_EQ(utimensat(AT_FDCWD, files[0].c_str(), longAgo, 0), 0);
    ASSERT_EQ(Run({"-database", database, netlist}), 0);
    for (const std::string& file : files) {
        EXPECT_EQ(ReadFile(file), texts[file]) << file;
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_mtim.tv_sec == longAgo[1].tv_sec, file == files[1]) << file;
    }
}

// A run into a folder that holds an earlier run's files: the log and the columns file are the new
// run's alone. An earlier log gives way to a new file with its permissions; one with another
// name, or a link to elsewhere, is written through as before.
TEST_F(SimulatorResultFilesTest, AnEarlierRunsLogAndColumnsGiveWayToTheNewRunsWhole) {
    const std::string netlist = mFolder / "rc.sp";
    WriteFile(netlist, "RC\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n"
                       ".tran 10n 20u\n.end\n");
    const std::string database = mFolder / "db";
    const std::string log = database + "/rc.log";
    const std::string elsewhere = mFolder / "elsewhere.log";
    const std::string earlier = EarlierText();
    enum class TeLog { kFile, kEmptyFile, kSecondName, kLink };
    const struct {
        const char* what;
        TeLog kind;
    } cases[] = {
        {"a large file", TeLog::kFile},
        {"an empty file", TeLog::kEmptyFile},
        {"a file with a second name", TeLog::kSecondName},
        {"a link to a file elsewhere", TeLog::kLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(database);
        std::filesystem::remove(elsewhere);
        std::filesystem::create_directories(database);
        const std::string written = c.kind == TeLog::kLink ? elsewhere : log;
        WriteFile(written, c.kind == TeLog::kEmptyFile ? "" : earlier);
        ASSERT_EQ(chmod(written.c_str(), 0640), 0);
        if (c.kind == TeLog::kSecondName) std::filesystem::create_hard_link(log, elsewhere);
        if (c.kind == TeLog::kLink) std::filesystem::create_symlink(elsewhere, log);
        WriteFile(database + "/rc.csv", earlier);

        ASSERT_EQ(Run({"-database", database, netlist}), 0);
        const std::string text = ReadFile(log);
        EXPECT_EQ(text.rfind("Varkon stand-in simulator over ngspice-", 0), 0u)
            << text.substr(0, 200);
        EXPECT_EQ(text.find(kEarlierLine), std::string::npos);
        EXPECT_NE(text.find("Simulation completed"), std::string::npos);
        struct stat status {};
        ASSERT_EQ(stat(log.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(std::filesystem::is_symlink(log), c.kind == TeLog::kLink);
        if (c.kind == TeLog::kSecondName || c.kind == TeLog::kLink) {
            const std::string other = ReadFile(elsewhere);
            EXPECT_TRUE(other == text) << "the other name holds: " << other.substr(0, 200);
        }
        const std::string columns = ReadFile(database + "/rc.csv");
        EXPECT_EQ(columns.rfind("time,", 0), 0u) << columns.substr(0, 200);
        EXPECT_EQ(columns.find(kEarlierLine), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(database + "/rc.csv.part"));
    }
}

// The columns of the last run that succeeded stay until another one succeeds.
TEST_F(SimulatorResultFilesTest, AFailedRunLeavesTheLastGoodColumnsFileAsItWas) {
    const std::string netlist = mFolder / "rc.sp";
    WriteFile(netlist, "RC\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n"
                       ".tran 10n 20u\n.end\n");
    const std::string database = mFolder / "db";
    ASSERT_EQ(Run({"-database", database, netlist}), 0);
    const std::string good = ReadFile(database + "/rc.csv");
    ASSERT_EQ(good.rfind("time,", 0), 0u);
    // Another waveform, and the run told to fail after ngspice has written its columns.
    WriteFile(netlist, "RC\n*#standin fail=told\nV1 in 0 SIN(0 1 100k)\nR1 in out 1k\nC1 out 0 1n\n"
                       ".tran 10n 20u\n.end\n");
    EXPECT_EQ(Run({"-database", database, netlist}), 1);
    EXPECT_EQ(ReadFile(database + "/rc.csv"), good);
    EXPECT_FALSE(std::filesystem::exists(database + "/rc.csv.part"));
    EXPECT_NE(ReadFile(database + "/rc.log").find("told"), std::string::npos);
}

// The in-process engine lets the earlier log go: nothing of it is held once a run has ended, and
// run after run the workbench's process holds no more descriptors than after its first.
TEST_F(SimulatorResultFilesTest, TheLibraryHoldsNothingOfAnEarlierLogAfterItsRuns) {
    const std::string netlist = Example("rc_transient.sp", "rc.sp");
    const std::string database = mFolder / "db";
    const std::string log = database + "/rc.log";
    const auto descriptors = [&](int& held) {
        int all = 0;
        held = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            ++all;
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
            if (!ec && target.rfind(log, 0) == 0) ++held;
        }
        return all;
    };
    TLibrary library;
    ASSERT_TRUE(library.IsLoaded()) << dlerror();
    int afterFirst = 0;
    for (int run = 0; run < 20; ++run) {
        std::filesystem::create_directories(database);
        WriteFile(log, EarlierText());
        ASSERT_EQ(library.Run("varkon -database \"" + database + "\" \"" + netlist + "\""), 0)
            << "run " << run;
        int held = 0;
        const int all = descriptors(held);
        EXPECT_EQ(held, 0) << "run " << run;
        if (run == 0) afterFirst = all;
        EXPECT_EQ(all, afterFirst) << "run " << run;
        EXPECT_EQ(ReadFile(log).find(kEarlierLine), std::string::npos);
    }
    library.Cleanup();
}

// ngspice joins a statement's continuation lines before it reads the measure's name.
TEST_F(SimulatorResultFilesTest, AMeasureNamedOnAContinuationLineIsInTheMeasuresFile) {
    TRecordingServer server;
    const std::string netlist = mFolder / "split.sp";
    WriteFile(netlist, "RC with split measurements\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\n"
                       "R1 in out 1k\nC1 out 0 1n\n.tran 10n 20u\n"
                       ".meas tran\n+ vmax MAX v(out)\n"
                       ".MEASURE TRAN\n* the lowest\n+ VMin\n+ MIN v(out)\n.end\n");
    const std::string database = mFolder / "split";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "7", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(7));
    const std::string measures = ReadFile(database + "/split.measure");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(measures, match, std::regex("(^|\n)vmax = ([-+0-9.e]+)\n")))
        << measures;
    EXPECT_GT(std::stod(match[2]), 0.99);
    ASSERT_TRUE(std::regex_search(measures, match, std::regex("(^|\n)vmin = ([-+0-9.e]+)\n")))
        << measures;
    EXPECT_LT(std::stod(match[2]), 0.01);
    EXPECT_EQ(Lines(measures).size(), 2u) << measures;
}

// A database folder named relative to where the simulator runs is that folder's, for the columns
// file too, which ngspice's process writes from the netlist's folder; a result file that cannot be
// written fails the run in its log, which never says the run completed.
TEST_F(SimulatorResultFilesTest, ARelativeDatabaseIsTheCallersAndAFailedResultFileIsInTheLog) {
    const std::string netlist = Example("rc_transient.sp", "net/rc.sp");
    const std::string caller = mFolder / "caller";
    std::filesystem::create_directories(caller);
    {
        TSimulatorProcess simulator({"-database", "db", netlist}, mFolder / "stdout.txt", {},
                                    caller);
        ASSERT_EQ(simulator.ExitCode(), 0) << ReadFile(mFolder / "stdout.txt");
    }
    EXPECT_NE(ReadFile(caller + "/db/rc.log").find("Simulation completed"), std::string::npos);
    EXPECT_FALSE(ReadFile(caller + "/db/rc.csv").empty());
    // Where the columns file is to be made stands a folder.
    std::filesystem::create_directories(caller + "/db/rc.csv.part");
    {
        TSimulatorProcess simulator({"-database", "db", netlist}, mFolder / "stdout.txt", {},
                                    caller);
        EXPECT_EQ(simulator.ExitCode(), 1);
    }
    const std::string log = ReadFile(caller + "/db/rc.log");
    EXPECT_NE(log.find("Error: Cannot write the result file \"" + caller + "/db/rc.csv\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Simulation failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Simulation completed"), std::string::npos) << log;
}

// The gathering of the result files says nothing in the run's log: the same deck gives the same
// log with a database folder (the columns file) as without. A vector the columns file cannot hold
// (a Fourier analysis's, of two dimensions, or a control block's own of another length) is left
// out of it, which keeps a row for each point of the transient.
TEST_F(SimulatorResultFilesTest, GatheringTheResultFilesPrintsNothingInTheLog) {
    const std::string netlist = mFolder / "four.sp";
    WriteFile(netlist, "Fourier\nV1 in 0 SIN(0 1 100meg)\nR1 in out 1k\nC1 out 0 1p\n.control\n"
                       "tran 0.1n 50n\nfourier 100meg all\nlet zqone = 1\nwrdata f.txt v(out)\n"
                       ".endc\n.end\n");
    ASSERT_EQ(Run({netlist}), 0);
    ASSERT_EQ(Run({"-database", mFolder / "db", netlist}), 0);
    // Without the lines that tell when and what ran.
    const auto body = [](const std::string& log) {
        std::string kept;
        for (const std::string& line : Lines(log))
            if (line.rfind("Started:", 0) != 0 && line.rfind("Simulation completed:", 0) != 0 &&
                line.rfind("Netlist:", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    const std::string plain = ReadFile(mFolder / "four.log");
    ASSERT_NE(plain.find("Fourier analysis for"), std::string::npos) << plain;
    EXPECT_EQ(body(ReadFile(mFolder / "db/four.log")), body(plain));
    const std::vector<std::string> columns = Lines(ReadFile(mFolder / "db/four.csv"));
    ASSERT_GT(columns.size(), 100u);
    EXPECT_EQ(columns[0], "time,in,out,v1#branch");
}

// Without output lines every vector is kept; a complex one gives a column for each part.
TEST_F(SimulatorResultFilesTest, AnAcRunNamesTheRealAndImaginaryColumnsOfEachVector) {
    TRecordingServer server;
    const std::string netlist = mFolder / "ac.sp";
    WriteFile(netlist,
              "AC\nV1 in 0 DC 0 AC 1\nR1 in out 1k\nC1 out 0 1n\n.ac dec 10 1k 1meg\n.end\n");
    const std::string database = mFolder / "ac";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "4", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(4));
    const std::vector<std::string> columns = Lines(ReadFile(database + "/ac.csv"));
    ASSERT_EQ(columns.size(), 32u);
    EXPECT_EQ(columns[0], "frequency,in.re,in.im,out.re,out.im,v1#branch.re,v1#branch.im");
    EXPECT_EQ(columns[1].rfind("1.00000000e+03,1.00000000e+00,0.00000000e+00,", 0), 0u)
        << columns[1];
    EXPECT_EQ(std::count(columns[31].begin(), columns[31].end(), ','), 6) << columns[31];
    EXPECT_FALSE(std::filesystem::exists(database + "/ac.csv.part"));
}

// A long run's columns are many times what goes out in one write: every row ngspice counted is
// there once, whole, in its order, and each number is one the columns file writes.
TEST_F(SimulatorResultFilesTest, ALongRunsColumnsHoldEveryRowWholeAndInOrder) {
    TRecordingServer server;
    const std::string netlist = mFolder / "long.sp";
    WriteFile(netlist, "long\nV1 in 0 SIN(0 1 1meg)\nR1 in out 1k\nC1 out 0 100p\n"
                       ".tran 1n 30u 0 1n\n.end\n");
    const std::string database = mFolder / "long";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "8", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(8));
    std::smatch match;
    const std::string log = ReadFile(database + "/long.log");
    ASSERT_TRUE(std::regex_search(log, match, std::regex("No. of Data Rows : ([0-9]+)"))) << log;
    const std::size_t counted = std::stoul(match[1]);
    const std::string text = ReadFile(database + "/long.csv");
    ASSERT_GT(text.size(), std::size_t{1} << 20) << "the file spans many writes";
    ASSERT_EQ(text.back(), '\n');
    const std::vector<std::string> rows = Lines(text);
    ASSERT_EQ(rows.size(), counted + 1);
    EXPECT_EQ(rows[0], "time,in,out,v1#branch");
    static const std::regex number(R"(-?[0-9]\.[0-9]{8}e[-+][0-9]{2,3})");
    double last = -1;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> fields;
        std::istringstream in(rows[r]);
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << "row " << r << ": " << rows[r];
        for (const std::string& field : fields)
            ASSERT_TRUE(std::regex_match(field, number)) << "row " << r << ": " << rows[r];
        const double time = std::stod(fields[0]);
        ASSERT_GT(time, last) << "row " << r << ": " << rows[r];
        last = time;
    }
    EXPECT_NEAR(last, 30e-6, 1e-9);
}

TEST_F(SimulatorResultFilesTest, ABiasPointWritesItsValuesAndNoColumns) {
    TRecordingServer server;
    const std::string netlist = Example("operating_point.sp", "operating_point.sp");
    const std::string database = mFolder / "op";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "6", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(6));
    EXPECT_EQ(ReadFile(mFolder / "op.qsim"), "QSDB: op\\\n");
    std::smatch match;
    const std::string bias = ReadFile(database + "/operating_point.op");
    ASSERT_TRUE(std::regex_search(bias, match, std::regex("(^|\n)mid = ([-+0-9.e]+)\n"))) << bias;
    EXPECT_GT(std::stod(match[2]), 0.5);
    EXPECT_LT(std::stod(match[2]), 0.8);
    EXPECT_FALSE(std::filesystem::exists(database + "/operating_point.csv"));
    EXPECT_FALSE(std::filesystem::exists(database + "/operating_point.measure"));
    EXPECT_FALSE(std::filesystem::exists(mFolder / "op.cbk")); // not asked for
}

// The bias point's table as `ngspice -b` prints it, "name = value" a row.
std::string BatchBiasPoint(const std::string& output) {
    static const std::regex header(R"(^\s*(Node\s+Voltage|Source\s+Current)\s*$)");
    static const std::regex row(R"(^\t(\S+)\s+([-+]?[0-9][-+0-9.eE]*)\s*$)");
    std::string values;
    bool inTable = false;
    for (const std::string& line : Lines(output)) {
        std::smatch match;
        if (std::regex_match(line, header))
            inTable = true;
        else if (inTable && std::regex_match(line, match, row))
            values += match[1].str() + " = " + match[2].str() + "\n";
        else if (line.find_first_not_of(" \t-") != std::string::npos)
            inTable = false;
    }
    return values;
}

// The bias point's file holds the values of its tables, as ngspice prints them, and nothing else a
// log says "name = value" of; wherever the analysis comes in the deck, and whatever it saves.
TEST_F(SimulatorResultFilesTest, TheBiasPointFileHoldsItsTablesValuesAlone) {
    const std::string circuit = "bias\nV1 vdd 0 DC 5\nR1 vdd mid 1k\nR2 mid 0 2k\nC1 mid 0 1n\n";
    const struct {
        const char* name;
        std::string deck;
        bool columns; // a waveform analysis leaves its columns too
    } cases[] = {
        {"accounts and a control block's print",
         circuit + ".options acct\n.control\nop\nprint v(mid)\n.endc\n.op\n.end\n", false},
        // The transient prints: ngspice -b runs no analysis its output lines save nothing for.
        {"after a transient", circuit + ".tran 1u 3u\n.print tran v(mid)\n.op\n.end\n", true},
        {"before a transient", circuit + ".op\n.tran 1u 3u\n.print tran v(mid)\n.end\n", true},
        {"the deck's own save", circuit + ".save v(mid)\n.op\n.end\n", false},
    };
    std::uint64_t job = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string netlist = mFolder / "bias.sp";
        const std::string expected = BatchBiasPoint(NgspiceBatchOutput(netlist, c.deck));
        ASSERT_NE(expected.find("mid = 3.333333e+00\n"), std::string::npos) << expected;

        const std::string database = mFolder / ("db" + std::to_string(job));
        TRecordingServer server;
        ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", std::to_string(job),
                       netlist}),
                  0);
        ASSERT_TRUE(server.WaitForSignal(job++));
        EXPECT_EQ(ReadFile(database + "/bias.op"), expected) << ReadFile(database + "/bias.log");
        EXPECT_EQ(std::filesystem::exists(database + "/bias.csv"), c.columns);
    }
}

TEST_F(SimulatorResultFilesTest, WithoutADatabaseNothingIsWrittenBesideTheNetlist) {
    TRecordingServer server;
    const std::string netlist = Example("rc_transient.sp", "nets/rc_transient.sp");
    ASSERT_EQ(Run({"-uri", server.Uri(), "-job_id", "7", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(7));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path()))
        if (entry.path().extension() == ".qsim" || entry.path().extension() == ".csv")
            left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.front();
}

// A full file system (a file that is /dev/full) ends the run failed, saying which file and why,
// and leaves no half-written columns behind.
TEST_F(SimulatorResultFilesTest, AWriteThatFailsEndsTheRunFailedWithTheFileAndTheReason) {
    const struct {
        const char* what;
        std::string example; // the netlist, run as "<title>.sp"
        std::string title;
        std::string full;  // relative to the working folder
        std::string named; // the file the reason names
        bool removed;      // a result file, which is not left behind half-written
    } cases[] = {
        {"output log", "rc_transient.sp", "rc", "db/rc.log", "db/rc.log", false},
        {"columns", "rc_transient.sp", "rc", "db/rc.csv.part", "db/rc.csv", false},
        {"simulation file", "rc_transient.sp", "rc", "db.qsim", "db.qsim", true},
        {"bias point", "operating_point.sp", "op", "db/op.op", "db/op.op", true},
        {"measures", "ngspice/rc_tran_print_meas.sp", "meas", "db/meas.measure", "db/meas.measure",
         true},
    };
    std::uint64_t job = 19;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++job;
        std::filesystem::remove_all(mFolder / "db");
        std::filesystem::remove(mFolder / "db.qsim");
        std::filesystem::create_directories(mFolder / "db");
        std::filesystem::create_symlink("/dev/full", mFolder / c.full);
        const std::string netlist = Example(c.example, c.title + ".sp");
        TRecordingServer server;
        EXPECT_EQ(Run({"-database", mFolder / "db", "-uri", server.Uri(), "-job_id",
                       std::to_string(job), netlist}),
                  1);
        ASSERT_TRUE(server.WaitForSignal(job));
        std::vector<std::string> messages;
        for (const TEvent& e : server.Events())
            if (e.msKind == "message") messages.push_back(e.msText);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(std::string(mFolder / c.named) + "\": No space left on device"),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(server.Last("Stage"), "Simulation failed");
        EXPECT_NE(server.AllLogMessages().find("No space left on device"), std::string::npos)
            << "the log pane says it too";
        // The columns are put in place after the simulation file, and before the measures, whole.
        if (c.title == "rc") {
            EXPECT_FALSE(std::filesystem::exists(mFolder / "db/rc.csv"));
        }
        if (c.removed) {
            EXPECT_FALSE(
                std::filesystem::exists(std::filesystem::symlink_status(mFolder / c.full)));
        }
    }
}

// A file-size limit (ulimit -f) that the output log outgrows: the reason is the failed write's,
// whatever the run's talk with the server and ngspice's process did after it.
TEST_F(SimulatorResultFilesTest, AnOutputLogPastAFileSizeLimitFailsTheRunWithThatReason) {
    const std::string netlist = mFolder / "long.sp";
    std::ofstream(netlist) << "RC with a long printout\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\n"
                              "R1 in out 1k\nC1 out 0 1n\n.tran 10n 40u\n.print tran v(in) v(out)\n"
                              ".end\n";
    TRecordingServer server;
    // The simulator takes the limit over at its start; this process keeps its own.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit limited{64 * 1024, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    TSimulatorProcess simulator({"-uri", server.Uri(), "-job_id", "30", netlist},
                                mFolder / "stdout.txt");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(simulator.ExitCode(), 1);
    ASSERT_TRUE(server.WaitForSignal(30));
    std::vector<std::string> messages;
    for (const TEvent& e : server.Events())
        if (e.msKind == "message") messages.push_back(e.msText);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cannot write the output log \"" + mFolder / "long.log" +
                               "\": " + std::strerror(EFBIG));
}

// ".options EMsetup" leaves the devices for an electro-migration check beside the results (and
// ngspice never sees the option); "-em_checker" checks a ".EMcheck" input against them.
TEST_F(SimulatorResultFilesTest, AnElectromigrationCheckReadsTheDataARunWithEmSetupLeft) {
    TRecordingServer server;
    const std::string netlist = mFolder / "clamp.sp";
    std::ofstream(netlist) << "Clamp\n.OPTIONS  EMsetup\nV1 in 0 5\nR1 in mid 1k\nD1 mid 0 "
                              "dmod\n.model dmod d\n.op\n.end\n";
    const std::string database = mFolder / "clamp";
    ASSERT_EQ(Run({"-database", database, "-uri", server.Uri(), "-job_id", "8", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(8));
    EXPECT_EQ(Lines(ReadFile(database + "/clamp.db")),
              (std::vector<std::string>{"EM data of " + netlist, "V1", "R1", "D1"}));

    struct TCase {
        const char* what;
        std::string input;
        std::string text;
        int exitCode;
        std::string logHas;
    };
    const TCase cases[] = {
        {"the check", database + "/clamp_EM.sp",
         "* input\r\n.EMcheck function=maximum limit=10\r\n", 0,
         "Electro-migration check: .EMcheck function=maximum limit=10"},
        {"no check line", database + "/clamp_EM.sp", "* input\r\n", 1, "no .EMcheck line"},
        {"no data beside it", mFolder / "other/amp_EM.sp", "* input\n.EMcheck function=maximum\n",
         1, "\"" + std::string(mFolder / "other/amp.db") + "\" does not exist"},
    };
    std::uint64_t id = 9;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(std::filesystem::path(c.input).parent_path());
        std::ofstream(c.input, std::ios::binary | std::ios::trunc) << c.text;
        const std::string log = std::filesystem::path(c.input).replace_extension(".log");
        std::filesystem::remove(log);
        EXPECT_EQ(Run({"-database", std::filesystem::path(c.input).parent_path().string(), "-uri",
                       server.Uri(), "-job_id", std::to_string(id), "-em_checker", c.input}),
                  c.exitCode);
        ASSERT_TRUE(server.WaitForSignal(id++));
        EXPECT_NE(ReadFile(log).find(c.logHas), std::string::npos) << ReadFile(log);
    }
}

} // namespace
