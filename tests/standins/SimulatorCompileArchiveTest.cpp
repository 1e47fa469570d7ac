// The simulator's Verilog-AMS compilation and the place and name of a packed test case: a
// compilation reports its run, ends its log with the compiler's status line and leaves its record
// in the database folder; a missing source, a source that asks to fail or an unknown setting
// fails it; an archive goes to its folder under the netlist's title, suffix, date and time.
#include "StandinTestSupport.h"

#include "standins/simulator/core/SimulatorOptions.h"
#include "standins/simulator/core/VerilogCompile.h"

#include <regex>

namespace {

using namespace standintest;
namespace fs = std::filesystem;

class SimulatorCompileArchiveTest : public StandinTest {};

// Drops trailing CR and LF characters, then returns what follows the last newline. For example,
// "a\nb\r\n" gives "b". Text without a newline comes back whole, once trimmed.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    const std::size_t end = trimmed.rfind('\n');
    return end == std::string::npos ? trimmed : trimmed.substr(end + 1);
}

// The -vasettings string is split into settings, and the quotes around W=1 are removed. The record
// lists the sources in argument order, then each setting with its argument. The log takes its name
// from the netlist, so a.va gives a.log.
TEST_F(SimulatorCompileArchiveTest, CompilationEndsWithItsStatusLineAndLeavesItsRecord) {
    TRecordingServer server;
    const std::string a = mFolder / "src/a.va";
    const std::string b = mFolder / "src/with blank.vams";
    WriteFile(a, "module a; endmodule\n");
    WriteFile(b, "module b; endmodule\n");
    const std::string database = mFolder / "db";
    ASSERT_EQ(Run({"-vasettings", "-top tb -define \"W=1\" -incdir /x;/y -digital_gui", "-verilog_file", a,
                   "-verilog_file", b, "-verilog_database", database, "-uri", server.Uri(), "-job_id",
                   "5", a}),
              0);
    ASSERT_TRUE(server.WaitForSignal(5));
    EXPECT_EQ(server.Last("Stage"), "Verilog-AMS compiler completed");
    EXPECT_EQ(std::stod(server.Last("PercentComplete")), 100.0);
    EXPECT_EQ(LastLine(ReadFile(database + "/a.log")), "Verilog-AMS compiler completed");
    EXPECT_EQ(ReadFile(database + "/" + standin::kCompileRecordName),
              "source " + a + "\nsource " + b +
                  "\nsetting -top tb\nsetting -define W=1\nsetting -incdir /x;/y\nsetting -digital_gui\n");
}

// Every case must exit with 1, name its reason in the log and write no compile record.
TEST_F(SimulatorCompileArchiveTest, CompilationFailsForWhatItCannotCompile) {
    WriteFile(mFolder / "good.va", "module g; endmodule\n");
    WriteFile(mFolder / "bad.va", "module b;\n  //#standin fail\nendmodule\n");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {"missing", {"-verilog_file", mFolder / "none.va"}, "does not exist"},
        {"steered", {"-verilog_file", mFolder / "good.va", "-verilog_file", mFolder / "bad.va"},
         "asks the compiler to fail"},
        {"unknown setting", {"-vasettings", "-frobnicate", "-verilog_file", mFolder / "good.va"},
         "Unknown Verilog-AMS setting \"-frobnicate\""},
        {"setting without argument", {"-vasettings", "-top", "-verilog_file", mFolder / "good.va"},
         "needs an argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own database folder, so a log or record left by one case cannot
        // satisfy the checks of the next.
        const std::string database = mFolder / (std::string("db-") + c.name);
        std::vector<std::string> arguments = c.arguments;
        // good.va goes last, as the netlist, so each case's log is good.log.
        arguments.insert(arguments.end(), {"-verilog_database", database, mFolder / "good.va"});
        EXPECT_EQ(Run(arguments), 1);
        const std::string log = ReadFile(database + "/good.log");
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(database + "/" + standin::kCompileRecordName));
    }
}

// F5 on a source: an empty netlist with the source after "-v"; the job ends with the compiler's
// result, in its words when it fails.
TEST_F(SimulatorCompileArchiveTest, ASourceGivenByVIsCompiledBesideAnEmptyNetlist) {
    TRecordingServer server;
    // The netlist is empty, so the job's result comes from compiling the source given after "-v".
    // The folder names contain blanks to exercise paths with spaces.
    const std::string netlist = mFolder / "tmp/CompileVerilogAMS.sp";
    WriteFile(netlist, "");
    const std::string good = mFolder / "src dir/good.va";
    const std::string bad = mFolder / "src dir/bad.va";
    WriteFile(good, "module g; endmodule\n");
    WriteFile(bad, "module b;\n//#standin fail\nendmodule\n");
    const std::string database = mFolder / "tmp/CompileVerilogAMS";
    ASSERT_EQ(Run({"-v", good, "-verilog_database", database, "-uri", server.Uri(), "-job_id", "3", netlist}), 0);
    ASSERT_TRUE(server.WaitForSignal(3));
    EXPECT_EQ(server.Last("Stage"), "Verilog-AMS compiler completed");
    // The record holds only the source given by "-v".
    EXPECT_EQ(ReadFile(database + "/" + standin::kCompileRecordName), "source " + good + "\n");

    EXPECT_EQ(Run({"-v", bad, "-verilog_database", database, "-uri", server.Uri(), "-job_id", "4", netlist}), 1);
    ASSERT_TRUE(server.WaitForSignal(4));
    std::vector<std::string> messages;
    for (const TEvent& e : server.Events())
        if (e.msKind == "message" && e.mnJob == 4) messages.push_back(e.msText);
    // A failing compile reaches the server as a single message: the compiler's reason, quoting the
    // source's path.
    EXPECT_EQ(messages, std::vector<std::string>{"The Verilog-AMS source \"" + bad + "\" asks the compiler to fail"});
}

// The archive's name is the netlist's stem, then the appended text, then an underscore and the
// date. That gives amp_v2_ followed by eight digits starting with 20. It lands in the given folder
// even though that folder's name has a blank and quotes, and nothing is written beside the
// netlist.
TEST_F(SimulatorCompileArchiveTest, ArchiveGoesToItsFolderUnderItsName) {
    WriteFile(mFolder / "proj/amp.sp", "Amp\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n");
    const std::string netlist = mFolder / "proj/amp.sp";
    const std::string folder = mFolder / "cases \"q\"";
    ASSERT_EQ(Run({"-archive", "-archive_folder", folder, "-archive_append_text", "_v2",
                   "-archive_append_date", "-archive_include_local_files", netlist}),
              0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("amp_v2_20[0-9]{6}\\.zip"))) << names[0];
    EXPECT_FALSE(fs::exists(mFolder / "proj/amp.zip"));

    standin::TSimulatorOptions options;
    std::string error;
    // With no archive folder and only the time appended, the path sits beside the netlist as amp_
    // followed by six digits.
    ASSERT_TRUE(standin::gParseSimulatorOptions({"-archive", "-archive_append_time", netlist}, options, error));
    EXPECT_TRUE(std::regex_match(standin::gArchivePathFor(options, netlist),
                                 std::regex(std::string(mFolder / "proj") + "/amp_[0-9]{6}\\.zip")));
}

} // namespace
