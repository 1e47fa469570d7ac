// How included files are found: as ngspice finds them, by every reader of a deck (the simulator's
// own reading, which decides whether a run holds protected blocks and which output lines it has,
// and ngspice's process, which opens the blocks), whatever folder the reading process runs in.
#include "ProtectedRunFixture.h"

#include "standins/simulator/core/IncludedFiles.h"
#include "standins/simulator/core/Netlist.h"

#include <unistd.h>

namespace {

using namespace protectedtest;
using standin::TIncludedFiles;
using standin::TIncludePlace;

// The run's folder and home are what the finder is given, never the process's own: the
// simulator's reading runs inside the workbench on the in-process engine.
TEST(IncludedFilesTest, FindsAsNgspiceDoesFromTheFoldersItIsGiven) {
    testsupport::TTempFolder folder;
    for (const char* file : {"run/in_run.inc", "run/both.inc", "run/sub/both.inc",
                             "run/sub/beside.inc", "home/models/lib.lib", "real/lib.lib"})
        WriteFile(folder / file, "*\n");
    std::filesystem::create_symlink(folder / "real/lib.lib", folder / "run/sub/link.lib");
    const TIncludedFiles files(folder / "run", folder / "home");
    const TIncludePlace deck = files.Deck(folder / "run/deck.sp");
    const TIncludePlace sub{folder / "run/sub", folder / "run"};
    const struct {
        const char* name;
        std::string written;
        bool library;
        TIncludePlace at;
        std::string found; // "" when ngspice finds none
        std::string insideFolder;
        std::string insideLibraryFolder;
    } cases[] = {
        {"absolute", folder / "run/in_run.inc", false, sub, folder / "run/in_run.inc",
         folder / "run", folder / "run"},
        {"absolute, missing", folder / "run/none.inc", false, sub, "", "", ""},
        {"home", "~/models/lib.lib", false, deck, folder / "home/models/lib.lib",
         folder / "home/models", folder / "run"},
        {"home only: not in the run's folder", "~/in_run.inc", false, deck, "", "", ""},
        {"the run's folder before the includer's", "both.inc", false, sub, folder / "run/both.inc",
         folder / "run", folder / "run"},
        {"beside the includer", "beside.inc", false, sub, folder / "run/sub/beside.inc",
         folder / "run/sub", folder / "run"},
        {"a library is not looked for beside an included file", "beside.inc", true, sub, "", "",
         ""},
        {"a library's own lines look beside its real file", "sub/link.lib", true, deck,
         folder / "run/sub/link.lib", folder / "real", folder / "real"},
    };
    // Wherever the process runs.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder / "real");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        TIncludePlace inside;
        const bool found = files.Find(c.written, c.library, c.at, path, inside);
        EXPECT_EQ(found, !c.found.empty());
        EXPECT_EQ(std::filesystem::path(path).lexically_normal().string(), c.found);
        if (!found) continue;
        EXPECT_EQ(inside.msFolder, c.insideFolder);
        EXPECT_EQ(inside.msLibraryFolder, c.insideLibraryFolder);
    }
    // Without a home folder, "~/" finds nothing.
    std::string path;
    TIncludePlace inside;
    EXPECT_FALSE(TIncludedFiles(folder / "run", std::nullopt)
                     .Find("~/models/lib.lib", false, deck, path, inside));
    std::filesystem::current_path(before);
}

// A divider subcircuit in a library, v(out) = 0.75 of v(in) with "tt", 0.5 with "ff".
std::string Divider(const char* r2) {
    return std::string(".PROTECT\n.subckt zqdiv in out\nR1 in out 1k\nR2 out 0 ") + r2 +
           "\n.ends\n.UNPROTECT\n";
}

std::string Plain(std::string text) {
    for (const char* keyword : {".PROTECT\n", ".UNPROTECT\n"})
        for (std::size_t at; (at = text.find(keyword)) != std::string::npos;)
            text.erase(at, std::string(keyword).size());
    return text;
}

class IncludedFilesRunTest : public TProtectedRunFixture {
protected:
    // Writes the files below `root` ("~/" below the home folder), encrypted or in plain text.
    static void WriteTree(const std::string& root,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          bool encrypted) {
        for (const auto& [name, text] : files) {
            const std::string path = name.compare(0, 2, "~/") == 0
                                         ? std::string(std::getenv("HOME")) + name.substr(1)
                                         : root + "/" + name;
            const bool blocks = text.find(".PROTECT") != std::string::npos;
            WriteFile(path, !blocks     ? text
                            : encrypted ? testsupport::EncryptedCopy(text)
                                        : Plain(text));
        }
    }
};

// Each form of include runs an encrypted library as `ngspice -b` runs its plain text: the same
// value at the deck's node, in both forms of the simulator, from the plain text and from the
// encrypted one.
TEST_F(IncludedFilesRunTest, EveryFormOfIncludeRunsAnEncryptedLibraryAsNgspiceRunsItsPlainText) {
    const std::string library = "* a divider\n" + Divider("3k");
    const std::string corners = "* corners\n.lib ff\n" + Divider("1k") + ".endl ff\n.lib tt\n" +
                                Divider("3k") + ".endl tt\n";
    const std::string home = std::getenv("HOME");
    const struct {
        const char* name;
        std::string include;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        {"absolute",
         ".include " + (mFolder / "cases/models/lib.lib"),
         {{"models/lib.lib", library}}},
        {"the home folder", ".include ~/zqhome/lib.lib", {{"~/zqhome/lib.lib", library}}},
        {"as written from the netlist's folder",
         ".include models/lib.lib",
         {{"models/lib.lib", library}}},
        {"beside the including file",
         ".include sub/wrap.inc",
         {{"sub/wrap.inc", "* wrap\n.include lib.lib\n"}, {"sub/lib.lib", library}}},
        {"nested, named from the netlist's folder",
         ".include models/wrap.inc",
         {{"models/wrap.inc", "* wrap\n.include models/lib.lib\n"}, {"models/lib.lib", library}}},
        {"nested two deep, each beside the one before",
         ".include a/wrap.inc",
         {{"a/wrap.inc", "* wrap\n.include inner.inc\n"},
          {"a/inner.inc", "* inner\n.include ../models/lib.lib\n"},
          {"models/lib.lib", library}}},
        {"a library section", ".lib models/corners.lib tt", {{"models/corners.lib", corners}}},
        {"a library through a link, whose section includes beside its real file",
         ".lib models/link.lib tt",
         {{"real/corners.lib", "* corners\n.lib tt\n.include cell.inc\n.endl tt\n"},
          {"real/cell.inc", library},
          {"models/cell.inc", "* not this one\n" + Divider("1k")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deck = "forms of include\nV1 in 0 1\nX1 in out zqdiv\n" + c.include +
                                 "\n.control\nop\nprint v(out)\n.endc\n.end\n";
        std::filesystem::remove_all(mFolder / "cases");
        std::filesystem::remove_all(home + "/zqhome");
        WriteTree(mFolder / "cases", c.files, false);
        WriteFile(mFolder / "cases/deck.sp", deck);
        if (std::string(c.name).find("link") != std::string::npos)
            std::filesystem::create_symlink("../real/corners.lib",
                                            mFolder / "cases/models/link.lib");
        // Without output lines `ngspice -b` ends with 1 after its control block.
        ASSERT_GE(RunNgspiceBatch(mFolder / "cases/deck.sp", mFolder / "ngspice.out"), 0);
        const std::map<std::string, std::string> plain =
            PrintedValues(ReadFile(mFolder / "ngspice.out"));
        ASSERT_TRUE(plain.count("v(out)")) << ReadFile(mFolder / "ngspice.out");
        EXPECT_EQ(plain.at("v(out)"), "7.500000e-01") << "ngspice -b reads the tt divider";
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(encrypted ? "encrypted" : "plain");
            WriteTree(mFolder / "cases", c.files, encrypted);
            for (const std::string& log : RunBothForms(mFolder / "cases/deck.sp")) {
                const std::map<std::string, std::string> values = PrintedValues(log);
                EXPECT_EQ(values.count("v(out)") ? values.at("v(out)") : "<none>",
                          plain.at("v(out)"))
                    << log;
            }
        }
    }
    std::filesystem::remove_all(home + "/zqhome");
}

// A plain deck whose nested include names a file that lies both in the netlist's folder and
// beside the including file takes its output lines and measures from the one ngspice reads.
TEST_F(IncludedFilesRunTest, ANestedIncludeTakesItsOutputLinesFromTheFileNgspiceReads) {
    WriteFile(mFolder / "deck.sp", "nested\nV1 in 0 1\nR1 in out 1k\nR2 out 0 3k\n"
                                   ".include sub/wrap.inc\n.tran 1u 4u\n.end\n");
    WriteFile(mFolder / "sub/wrap.inc", "* wrap\n.include requests.inc\n");
    WriteFile(mFolder / "requests.inc",
              "* read\n.print tran v(out)\n.meas tran zqread find v(out) at=2u\n");
    WriteFile(mFolder / "sub/requests.inc",
              "* not read\n.print tran v(in)\n.meas tran zqbeside find v(in) at=2u\n");
    standin::TNetlist netlist;
    std::string error;
    ASSERT_TRUE(netlist.Read(mFolder / "deck.sp", error)) << error;
    EXPECT_EQ(
        netlist.mOutputLines,
        (std::vector<std::string>{".print tran v(out)", ".meas tran zqread find v(out) at=2u"}));
    EXPECT_EQ(netlist.mMeasureNames, (std::set<std::string>{"zqread"}));
    // And the run prints the table `ngspice -b` prints.
    ASSERT_EQ(RunNgspiceBatch(mFolder / "deck.sp", mFolder / "ngspice.out"), 0);
    const std::string batch = ReadFile(mFolder / "ngspice.out");
    ASSERT_TRUE(Contains(batch, "v(out)")) << batch;
    for (const std::string& log : RunBothForms(mFolder / "deck.sp")) {
        EXPECT_TRUE(MissingLines(NgspicePrintedLines(batch), log).empty()) << log;
        EXPECT_FALSE(Contains(log, "zqbeside")) << log;
    }
}

// A library that ngspice finds only through a "sourcepath" of its own (here one a control block
// sets before it sources a deck that includes the library) is no file the run prepared: in a run
// with protected blocks it is refused when ngspice opens it, never read as plain text.
TEST_F(IncludedFilesRunTest, ALibraryFoundOnlyThroughASourcepathIsRefused) {
    WriteFile(mFolder / "elsewhere/lib.lib",
              testsupport::EncryptedCopy("* a divider\n" + Divider("3k")));
    WriteFile(mFolder / "second.cir",
              "second\nV1 in 0 1\nX1 in out zqdiv\n.include lib.lib\n.end\n");
    WriteFile(mFolder / "deck.sp",
              testsupport::EncryptedCopy(
                  "sourcepath\nV1 in 0 1\n.PROTECT\nRzqown in 0 1k\n"
                  ".UNPROTECT\n.op\n.control\n"
                  // ngspice lowers the case of the line.
                  "set sourcepath = ( elsewhere )\nsource second.cir\n.endc\n.end\n"));
    for (const std::string& log : RunBothForms(mFolder / "deck.sp", -1)) {
        EXPECT_TRUE(Contains(log, "lib.lib\" is not read: it holds a protected block, which "
                                  "this run did not open"))
            << log;
        ExpectNone(Lower(log), {"zqdiv", "probe_int"}, "the log");
    }
}

} // namespace
