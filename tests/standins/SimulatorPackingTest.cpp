// The command-line simulator's other duties: version lines, initialization, packing a netlist and
// running a packed job as a remote computer does.
#include "StandinTestSupport.h"

#include "platform/vknlib/UnZip.h"
#include "tests/support/ProtectedDeck.h"

#include <regex>

namespace {

using namespace standintest;
namespace fs = std::filesystem;

// Turns a UTF-8 std::string into the CStringU that gUnZipTo takes for its paths.
CStringU U(const std::string& text) {
    return CStringU().FromUtf8(text.c_str());
}

class SimulatorPackingTest : public StandinTest {
protected:
    // A netlist that includes a model file from a sub-folder, with a header file in its output
    // folder and an unrelated file beside it.
    std::string MakeProject() {
        WriteFile(mFolder / "proj/models/diode.inc", ".model dclamp D(IS=1e-14 N=1)\n");
        WriteFile(mFolder / "proj/amp/header.sp", "* header\n");
        WriteFile(mFolder / "proj/notes.txt", "notes\n");
        // The include path is relative to the netlist's folder, so an archive must keep the
        // models/ sub-path for it to resolve after unpacking.
        const std::string netlist = mFolder / "proj/amp.sp";
        WriteFile(
            netlist,
            "Clamp\n.include models/diode.inc\nV1 a 0 DC 5\nR1 a b 1k\nD1 b 0 dclamp\n.op\n.end\n");
        return netlist;
    }
};

// Run writes the child's standard output to stdout.txt, and the regexes want each line at the
// start of the text or after a line feed.
TEST_F(SimulatorPackingTest, VersionLinesAndInitialization) {
    EXPECT_EQ(Run({"-version"}), 0);
    const std::string out = ReadFile(mFolder / "stdout.txt");
    EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)Version \\S+")));
    EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)Product Release \\S+")));

    EXPECT_EQ(Run({"--initialize"}), 0);
    // The test expects the models file under mFolder/data, non-empty. It checks only that the file
    // exists, not what it holds.
    const std::string models = mFolder / "data/Quorin_EDA/VarkonModels_v2019.264.params";
    ASSERT_TRUE(fs::is_regular_file(models));
    EXPECT_GT(fs::file_size(models), 0u);
}

// A per-user data folder whose path is longer than the system allows is no folder: the models
// file is not written as a bare name into the folder the simulator runs in.
TEST_F(SimulatorPackingTest, InitializationWithoutADataFolderFailsWithTheReason) {
    // Appends a 35-character segment until the path is at least 300 characters long. Starting from
    // mFolder/data, a handful of segments get there.
    std::string deep = mFolder / "data";
    while (deep.size() < 300)
        deep += "/a-folder-deep-below-the-user-s-own";
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    fs::create_directories(mFolder / "here");
    // The last argument makes mFolder/here the child's working folder. The check at the end finds
    // it empty, so no bare-name models file fell back there.
    TSimulatorProcess process({"--initialize"}, mFolder / "output.txt", {}, mFolder / "here");
    ASSERT_TRUE(process.Started());
    EXPECT_EQ(process.ExitCode(), 1);
    const std::string output = ReadFile(mFolder / "output.txt");
    EXPECT_NE(output.find("Cannot write the models file: The per-user data folder cannot be found: "
                          "The filename or extension is too long."),
              std::string::npos)
        << output;
    EXPECT_TRUE(fs::is_empty(mFolder / "here"));
}

TEST_F(SimulatorPackingTest, ArchivePacksTheNetlistWithWhatItNeeds) {
    const std::string netlist = MakeProject();
    // The output folder proj/amp holds the header file, yet the archive is expected beside the
    // netlist as proj/amp.zip.
    ASSERT_EQ(Run({"-archive", "-output_folder", mFolder / "proj/amp", "-header_file",
                   mFolder / "proj/amp/header.sp", netlist}),
              0);
    const std::string archive = mFolder / "proj/amp.zip";
    CStringU error;
    ASSERT_TRUE(vknlib::gUnZipTo(U(archive), U(mFolder / "unpacked"), &error)) << error.GetText();
    // The netlist is packed unchanged at the root, and the include keeps its models/ path. The
    // header comes in under amp/, relative to the netlist's folder, while notes.txt, which nothing
    // names, stays out.
    EXPECT_EQ(ReadFile(mFolder / "unpacked/amp.sp"), ReadFile(netlist));
    EXPECT_EQ(ReadFile(mFolder / "unpacked/models/diode.inc"), ".model dclamp D(IS=1e-14 N=1)\n");
    EXPECT_TRUE(fs::exists(mFolder / "unpacked/amp/header.sp"));
    EXPECT_FALSE(fs::exists(mFolder / "unpacked/notes.txt"));

    // This second archive overwrites amp.zip and adds every file in the netlist's folder. The
    // previous amp.zip lies in that folder but is not packed.
    ASSERT_EQ(Run({"-archive", "-archive_include_all_files", netlist}), 0);
    ASSERT_TRUE(vknlib::gUnZipTo(U(archive), U(mFolder / "all"), &error));
    EXPECT_TRUE(fs::exists(mFolder / "all/notes.txt"));
    EXPECT_FALSE(fs::exists(mFolder / "all/amp.zip")) << "the archive does not pack itself";
}

// What an encrypted block includes, which only the block names, travels with the netlist too.
TEST_F(SimulatorPackingTest, ArchivePacksWhatAProtectedBlockIncludes) {
    WriteFile(mFolder / "proj/models/diode.inc", ".model dclamp D(IS=1e-14 N=1)\n");
    WriteFile(mFolder / "proj/models/inner.inc", ".model dinner D(IS=2e-14)\n");
    WriteFile(mFolder / "proj/models/outer.inc", ".include inner.inc\n");
    const std::string netlist = mFolder / "proj/amp.sp";
    // The two includes are named only inside the protected block. outer.inc in turn includes
    // inner.inc relative to its own folder, so the packer has to decrypt the block and follow
    // includes transitively, quoted form included.
    WriteFile(netlist, testsupport::EncryptedCopy(
                           "Clamp\nV1 a 0 DC 5\nR1 a b 1k\nD1 b 0 dclamp\n.PROTECT\n"
                           ".include models/diode.inc\n.include 'models/outer.inc'\n.UNPROTECT\n"
                           ".op\n.end\n"));
    // Guards the test's premise: a plain text search of the file cannot find the include names.
    ASSERT_EQ(ReadFile(netlist).find("diode.inc"), std::string::npos) << "the block is encrypted";
    ASSERT_EQ(Run({"-archive", netlist}), 0) << ReadFile(mFolder / "proj/amp.log");
    CStringU error;
    ASSERT_TRUE(vknlib::gUnZipTo(U(mFolder / "proj/amp.zip"), U(mFolder / "unpacked"), &error))
        << error.GetText();
    EXPECT_EQ(ReadFile(mFolder / "unpacked/amp.sp"), ReadFile(netlist));
    EXPECT_TRUE(fs::exists(mFolder / "unpacked/models/diode.inc"));
    EXPECT_TRUE(fs::exists(mFolder / "unpacked/models/outer.inc"));
    EXPECT_TRUE(fs::exists(mFolder / "unpacked/models/inner.inc"));
}

TEST_F(SimulatorPackingTest, ArchiveFailsOnAMissingIncludeAndSaysSoInTheLog) {
    WriteFile(mFolder / "p/bad.sp", "Bad\n.include nowhere.inc\nR1 a 0 1k\n.op\n.end\n");
    // The failure exits with 1 and leaves no zip. The log still goes to the output folder, named
    // after the netlist's stem, and names the missing file.
    EXPECT_EQ(Run({"-archive", "-output_folder", mFolder / "p/out", mFolder / "p/bad.sp"}), 1);
    EXPECT_FALSE(fs::exists(mFolder / "p/bad.zip"));
    EXPECT_NE(ReadFile(mFolder / "p/out/bad.log").find("nowhere.inc"), std::string::npos);
}

TEST_F(SimulatorPackingTest, RemoteRunUnpacksSimulatesAndReturnsItsResults) {
    const std::string netlist = MakeProject();
    ASSERT_EQ(Run({"-archive", netlist}), 0);
    TRecordingServer server;
    const std::string database = mFolder / "results";
    // The remote run unpacks the zip into its working folder, simulates there, and packs the
    // results into database/amp.results.zip. It reports that path to the server as ResultsZipFile,
    // and the end signal is the last event.
    EXPECT_EQ(Run({"-remote", "-working_folder", mFolder / "remote", "-database", database, "-uri",
                   server.Uri(), "-job_id", "77", mFolder / "proj/amp.zip"}),
              0);
    ASSERT_TRUE(server.WaitForSignal(77));
    EXPECT_EQ(server.Events().back().msKind, "signal");
    const std::string results = database + "/amp.results.zip";
    EXPECT_EQ(server.Last("ResultsZipFile"), results);
    CStringU error;
    ASSERT_TRUE(vknlib::gUnZipTo(U(results), U(mFolder / "back"), &error)) << error.GetText();
    EXPECT_NE(ReadFile(mFolder / "back/amp.log").find("Simulation completed"), std::string::npos);
    EXPECT_TRUE(fs::exists(mFolder / "remote/models/diode.inc"))
        << "the job ran in its working folder";
}

TEST_F(SimulatorPackingTest, ARemoteRunInATemporaryFolderTakesItAway) {
    const std::string netlist = MakeProject();
    ASSERT_EQ(Run({"-archive", netlist}), 0);
    const std::string temp = mFolder / "tmp";
    fs::create_directories(temp);
    // TMPDIR is restored right after Run so later tests see the old value. An empty value and an
    // unset one are treated alike here, so an empty TMPDIR comes back unset.
    const std::string savedTemp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", temp.c_str(), 1); // the simulator inherits it
    TRecordingServer server;
    const int code = Run({"-remote", "-working_folder", "<temporary>", "-database",
                          mFolder / "results", "-uri", server.Uri(), "-job_id", "78",
                          mFolder / "proj/amp.zip"});
    if (savedTemp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedTemp.c_str(), 1);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(server.WaitForSignal(78));
    EXPECT_EQ(server.Last("ResultsZipFile"), mFolder / "results/amp.results.zip");
    // The temporary working folder was made under TMPDIR. The results went to mFolder/results, so
    // an empty tmp shows the folder was taken away after the run.
    EXPECT_TRUE(fs::is_empty(temp)) << "the results are packed elsewhere; nothing stays behind";
}

} // namespace
