// What ngspice's batch mode saves for each analysis of a deck, by its output lines, and what it
// refuses or warns about for want of them.
#include "standins/simulator/host/BatchSaves.h"

#include <gtest/gtest.h>

namespace {

using standin::host::gAnalysisOf;
using standin::host::gAnalysisOfDescription;
using standin::host::gStatusSaves;
using standin::host::TBatchSave;
using standin::host::TBatchSaves;

// Joins each save's msName with single spaces and no leading space, so saves named "out" and "in"
// give "out in" and an empty vector gives "", which is what the cases that expect nothing compare
// against.
std::string Names(const std::vector<TBatchSave>& saves) {
    std::string text;
    for (const TBatchSave& save : saves)
        text += (text.empty() ? "" : " ") + save.msName;
    return text;
}

// Does the same for plain names, so the lists from Lost and Unparsed can be checked against one
// string per case.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// Each case builds a TBatchSaves from the deck's own saves and its output lines, then asks about
// one analysis in four ways: the saves it gets, whether it keeps everything, whether it is
// refused, and what its own lines named but lost.
TEST(BatchSavesTest, EachAnalysisGetsItsOwnLinesAndWhatTheDeckSavedItself) {
    const struct {
        const char* name;
        std::vector<std::string> own;
        std::vector<std::string> lines;
        // The analysis being asked about, written as the case gives it: "OP" for the bias point
        // but "tran" and "ac" in lower case.
        const char* analysis;
        const char* saved; // the names that apply to the analysis
        bool all;          // it keeps everything
        bool nothing;      // it is refused for want of saves
        const char* lost;  // what its own lines name that it does not get
    } cases[] = {
        {"a bias point keeps everything, a transient nothing",
         {},
         {".op"},
         "tran",
         "",
         false,
         true,
         ""},
        {"a bias point keeps everything", {}, {".op"}, "OP", "all", true, false, ""},
        {"a transfer function after a bias point gets nothing: \"all\" is saved once",
         {},
         {".op", ".tf v(2) v1"},
         "tf",
         "",
         false,
         true,
         "all"},
        {"a node printed for two analyses is the first's",
         {},
         {".print dc v(out)", ".print tran v(out)"},
         "tran",
         "",
         false,
         true,
         "out"},
        {"what is left to the second analysis",
         {},
         {".print dc v(3) v(5)", ".print tran v(3) v(5)", ".plot tran v(3) v(5) v(1)"},
         "tran",
         "1",
         false,
         false,
         "3 5"},
        {"the deck's own saves apply to every analysis",
         {"out", "v1#branch"},
         {".print tran v(a)"},
         "ac",
         "out v1#branch",
         false,
         false,
         ""},
        {"an analysis is named regardless of case",
         {},
         {".print TRAN v(1) i(vin)"},
         "tran",
         "1 vin#branch",
         false,
         false,
         ""},
        {"a plot's scales are no vectors",
         {},
         {".plot tran v(1) linear xlog"},
         "tran",
         "1",
         false,
         false,
         ""},
        {"a fourier analysis is the transient's",
         {},
         {".four 1k v(out) v(in)"},
         "tran",
         "out in",
         false,
         false,
         ""},
        {"a measure without an analysis is the transient's",
         {},
         {".meas ac bw when vdb(out)=-3", ".meas x max v(a)"},
         "tran",
         "a",
         false,
         false,
         ""},
        // As ngspice reads a measured vector: of "vdb(out)" it takes "vd".
        {"a measure is its analysis's",
         {},
         {".meas ac bw when vdb(out)=-3", ".meas x max v(a)"},
         "ac",
         "vd",
         false,
         false,
         ""},
        {"nothing saved at all refuses nothing",
         {},
         {".width out=80"},
         "tran",
         "",
         false,
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new TBatchSaves is built for every case, so no case sees another's lines.
        const TBatchSaves saves(c.own, c.lines);
        EXPECT_EQ(Names(saves.For(c.analysis)), c.saved);
        EXPECT_EQ(saves.SavesAll(c.analysis), c.all);
        EXPECT_EQ(saves.SavesNothing(c.analysis), c.nothing);
        EXPECT_EQ(Joined(saves.Lost(c.analysis)), c.lost);
    }
}

// The deck's own saves come first, then each output line's names in the order they are met. A name
// that is already saved is not added again: "out" from the tran print is dropped, and "in" is kept
// only once although both prints name it. The ".op" card adds "all". Added() lists only what
// follows the deck's own saves.
TEST(BatchSavesTest, TheOutputLinesSavesFollowTheDecksOwnOnce) {
    const TBatchSaves saves({"out"}, {".print tran v(out) v(in)", ".print ac v(in) v(b)", ".op"});
    EXPECT_EQ(Names(saves.All()), "out in b all");
    EXPECT_EQ(Names(saves.Added()), "in b all");
    // The deck's own save belongs to no analysis, so its msAnalysis is empty. The saves from
    // ".print tran" carry "tran", and the one from ".op" carries "OP".
    EXPECT_EQ(saves.All()[0].msAnalysis, "");
    EXPECT_EQ(saves.All()[1].msAnalysis, "tran");
    EXPECT_EQ(saves.All()[3].msAnalysis, "OP");
}

// The names the batch mode cannot find as a plot begins: those of the output lines that the plot
// does not hold and that name no device's parameter; saving everything, it looks for none of its
// own names but the scale.
TEST(BatchSavesTest, NamesTheBatchModeCannotParseAsAPlotBegins) {
    // For each case, `vectors` lists the vectors the beginning plot holds and `scale` names its
    // scale vector, or "" when it has none. `unparsed` is the space-joined result expected from
    // Unparsed.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* analysis;
        std::vector<std::string> vectors;
        const char* scale;
        const char* unparsed;
    } cases[] = {
        {"a bias point's print, everything saved",
         {".op", ".print op v(1) i(v1)"},
         "op",
         {"V(1)", "v1#branch"},
         "",
         "1 v1#branch"},
        {"the integrated noise holds no spectrum",
         {".print noise inoise_spectrum"},
         "noise",
         {"inoise_total", "onoise_total"},
         "",
         "inoise_spectrum"},
        {"the spectrum does",
         {".print noise inoise_spectrum"},
         "noise",
         {"frequency", "inoise_spectrum", "onoise_spectrum"},
         "frequency",
         ""},
        {"a node named by a number, and the scale",
         {".print tran time v(2)"},
         "tran",
         {"time", "V(2)"},
         "time",
         ""},
        {"a node the circuit lacks",
         {".print tran v(2) v(nine)"},
         "tran",
         {"time", "V(2)"},
         "time",
         "nine"},
        {"device parameters, a malformed one aside",
         {".print tran @m1[id] @q1[ic] @m2[id"},
         "tran",
         {"time"},
         "time",
         "@m2[id"},
        {"another analysis's lines", {".print ac v(9)"}, "tran", {"time"}, "time", ""},
        {"a refused analysis holds nothing",
         {".print dc v(2)", ".print tran v(2) v(3)"},
         "tran",
         {},
         "",
         "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The deck has no saves of its own here, so every name comes from the output lines.
        const TBatchSaves saves({}, c.lines);
        EXPECT_EQ(Joined(saves.Unparsed(c.analysis, c.vectors, c.scale)), c.unparsed);
    }
}

// gAnalysisOf turns a card or a plot name into its analysis, whatever its case, with or without a
// leading dot and trailing digits: "tran12" gives "tran" and ".OP" gives "op". Words that name no
// analysis, such as ".options" or "const", give "".
TEST(BatchSavesTest, AnalysesByTheirCardsPlotsAndDescriptions) {
    const struct {
        const char* word;
        const char* analysis;
    } words[] = {{".tran", "tran"},   {"tran12", "tran"}, {".OP", "op"},  {"op1", "op"},
                 {"noise2", "noise"}, {".options", ""},   {".probe", ""}, {"const", ""}};
    for (const auto& w : words)
        EXPECT_EQ(gAnalysisOf(w.word), w.analysis) << w.word;
    // gAnalysisOfDescription depends on the exact wording: "Transient analysis" gives "tran", but
    // "Transient Analysis" with a capital A gives "".
    EXPECT_EQ(gAnalysisOfDescription("Transient analysis"), "tran");
    EXPECT_EQ(gAnalysisOfDescription("D.C. Transfer curve analysis"), "dc");
    EXPECT_EQ(gAnalysisOfDescription("transfer function analysis"), "tf");
    EXPECT_EQ(gAnalysisOfDescription("Transient Analysis"), "");
}

TEST(BatchSavesTest, TheSavesOfNgspicesStatusListing) {
    // Only lines made of a number, "save" and a name count as saves. The stop and trace lines, the
    // "save 9" line without a number and the empty line are dropped, which leaves 3.
    const auto saves =
        gStatusSaves({"1    save 2", "2    save v1#branch", "3    stop when v(1) > 2",
                      "12   save @r1[i]", "4    trace v(3)", "save 9", ""});
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].mnNumber, 1);
    EXPECT_EQ(saves[0].msName, "2");
    EXPECT_EQ(saves[1].msName, "v1#branch");
    // mnNumber is the number the listing gives the line, not its position: the third save kept
    // carries 12.
    EXPECT_EQ(saves[2].mnNumber, 12);
    EXPECT_EQ(saves[2].msName, "@r1[i]");
}

} // namespace
