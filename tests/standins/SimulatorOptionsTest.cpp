// The simulator's command line: splitting by the Windows rules and reading the options.
#include "standins/simulator/core/SimulatorOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using standin::gParseSimulatorOptions;
using standin::gSplitCommandLine;
using standin::TSimulatorOptions;
using TArgs = std::vector<std::string>;

// Each case splits a whole line with true as the second argument, and the expected vectors pin the
// Windows rules. Quotes join blanks into one argument. Backslashes count only just before a quote:
// 2n give n backslashes and the quote toggles quoting, 2n+1 give n and a literal quote. A run of
// spaces or tabs parts arguments, and a trailing blank adds no empty one.
TEST(SimulatorOptionsTest, SplitsByTheWindowsRules) {
    struct TCase {
        const char* line;
        TArgs expected;
    };
    const TCase cases[] = {
        {"varkon -uri \"http://127.0.0.1:5/t\" -job_id 7 \"/a b/c.sp\"",
         {"varkon", "-uri", "http://127.0.0.1:5/t", "-job_id", "7", "/a b/c.sp"}},
        {"\"C:\\Program Files\\vkn64.exe\" -x", {"C:\\Program Files\\vkn64.exe", "-x"}},
        {"p a\\\\\"b c\" d", {"p", "a\\b c", "d"}},      // 2n backslashes and a quote
        {"p a\\\"b", {"p", "a\"b"}},                     // 2n+1 backslashes and a quote
        {"p C:\\dir\\\\file", {"p", "C:\\dir\\\\file"}}, // backslashes without a quote stay
        {"p \"a\"\"b\" \"\"", {"p", "a\"b", ""}},        // "" inside quotes; an empty argument
        {"p\t a\t\tb  ", {"p", "a", "b"}},
        {"varkon ", {"varkon"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(gSplitCommandLine(c.line, true), c.expected) << c.line;
    // With false, the backslash before the last quote makes it a literal quote. The quoting never
    // closes, so the space and the x stay in one argument.
    EXPECT_EQ(gSplitCommandLine("\"C:\\a b\\\" x", false), (TArgs{"C:\\a b\" x"}));
}

// The parse fills one TSimulatorOptions. A job id of 4294967296 is one past the 32-bit range, so
// mnJobId must hold it whole. The Windows path given to -header_file comes back as a Unix path
// with forward slashes.
TEST(SimulatorOptionsTest, ReadsTheOptionsTheEnginesCompose) {
    TSimulatorOptions o;
    std::string error;
    ASSERT_TRUE(gParseSimulatorOptions(
        {"-x", "-threadhint", "2", "-database", "/d b", "-header_file", "Z:\\h\\header.sp",
         "-plexar_messages", "-probe_target", "3", "-param_mode", "-uri", "http://127.0.0.1:9/ab",
         "-job_id", "4294967296", "/n/amp.sp"},
        o, error))
        << error;
    EXPECT_EQ(o.msNetlist, "/n/amp.sp");
    EXPECT_EQ(o.msDatabase, "/d b");
    EXPECT_FALSE(o.mbVerilogDatabase);
    EXPECT_EQ(o.msHeaderFile, "/h/header.sp"); // Z: is the Unix root
    EXPECT_EQ(o.msUri, "http://127.0.0.1:9/ab");
    EXPECT_EQ(o.mnJobId, 4294967296u);
    EXPECT_EQ(o.mnProbeTarget, 3u);
    EXPECT_EQ(o.mnThreadHint, 2);
    EXPECT_TRUE(o.mbPlexarMessages);
    EXPECT_TRUE(o.mbParamMode);
    EXPECT_EQ(o.mIgnored, TArgs{"-x"});

    // The same object o is parsed into again without a reset. mIgnored no longer holds "-x", so
    // each parse replaces the lists rather than adding to them. The "x" after -digital_gui ends up
    // in mIgnored, not taken as the netlist.
    ASSERT_TRUE(
        gParseSimulatorOptions({"-verilog_database", "/db", "-v", "/src/a.va", "--ams",
                                "-digital_gui", "x", "--ams_end", "/tmp/CompileVerilogAMS.sp"},
                               o, error));
    EXPECT_TRUE(o.mbVerilogDatabase);
    EXPECT_EQ(o.msDatabase, "/db");
    EXPECT_EQ(o.msNetlist, "/tmp/CompileVerilogAMS.sp") << "the netlist is the last plain argument";
    EXPECT_EQ(o.mVerilogFiles, TArgs{"/src/a.va"}) << "the Run command's source to compile";
    EXPECT_EQ(o.mIgnored, (TArgs{"--ams", "-digital_gui", "x", "--ams_end"}));

    ASSERT_TRUE(gParseSimulatorOptions(
        {"-archive", "-archive_include_all_files", "-output_folder", "/o", "/n.sp"}, o, error));
    EXPECT_TRUE(o.mbArchive && o.mbArchiveAllFiles);
    EXPECT_EQ(o.msOutputFolder, "/o");
    ASSERT_TRUE(
        gParseSimulatorOptions({"-remote", "-working_folder", "<temporary>", "/n.zip"}, o, error));
    EXPECT_TRUE(o.mbRemote);
    EXPECT_EQ(o.msWorkingFolder, "<temporary>");
    // These two flags succeed alone, while the refusals below show that other lines without a
    // netlist fail.
    EXPECT_TRUE(gParseSimulatorOptions({"--initialize"}, o, error) && o.mbInitialize);
    EXPECT_TRUE(gParseSimulatorOptions({"-version"}, o, error) && o.mbVersion);
}

// Each line lacks something: any argument at all, a flag's value, or the netlist. Others give a
// job id that is not a number, is negative, or is 2^64, one past the largest 64-bit value. Each
// refusal must also leave a non-empty error.
TEST(SimulatorOptionsTest, RefusesIncompleteCommandLines) {
    const std::vector<TArgs> bad = {
        {},
        {"-uri"},
        {"-job_id", "seven", "/n.sp"},
        {"-job_id", "-1", "/n.sp"},
        {"-job_id", "18446744073709551616", "/n.sp"},
        {"-probe_target", "x", "/n.sp"},
        {"-database", "/db"},
        {"-uri", "http://127.0.0.1:9/ab", "-job_id", "3"},
    };
    for (const TArgs& args : bad) {
        TSimulatorOptions o;
        std::string error;
        // The message names only the first argument, or nothing for the empty line.
        EXPECT_FALSE(gParseSimulatorOptions(args, o, error)) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
