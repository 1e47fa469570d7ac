// What ngspice's process does with an opened protected block before ngspice reads it (the names
// only the block defines are renamed out of every saved vector's reach) and with what ngspice
// prints afterwards (what the block defines is hidden again), checked against the real ngspice.
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/host/FileMask.h"
#include "standins/simulator/host/OutputMask.h"
#include "standins/simulator/host/ProtectedDeck.h"

#include <map>

namespace {

using namespace protectedtest;
using namespace standintest;
using standin::TOpenedBlock;
using standin::host::gHideProtectedNames;
using standin::host::gMaskedFileContent;
using standin::host::TOutputMask;
using standin::host::TProtectedNames;

// A deck as ngspice's process has it once its blocks are opened: each ".prot" ... ".unprot" a
// decrypted block, or a plain one when `decrypted` is false.
struct TDeck {
    std::vector<std::string> mLines;
    std::vector<TOpenedBlock> mBlocks;
};

TDeck Opened(const std::string& text, bool decrypted = true) {
    TDeck deck;
    deck.mLines = Lines(text);
    for (std::size_t i = 0; i < deck.mLines.size(); ++i) {
        if (deck.mLines[i] == ".prot") deck.mBlocks.push_back({i + 1, i + 1, decrypted});
        if (deck.mLines[i] == ".unprot") deck.mBlocks.back().mnEnd = i;
    }
    return deck;
}

TProtectedNames Hide(TDeck& deck, const std::string& tag = "tag") {
    return gHideProtectedNames(deck.mLines, deck.mBlocks, tag);
}

// The renaming, to the letter: what only the block names gets a "probe_int_<tag>_<n>" name (an
// element keeps its letter), in every place that names it, and nothing else changes.
TEST(ProtectedDeckTest, RenamesWhatOnlyTheBlockNamesWhereverTheBlockNamesIt) {
    const struct {
        const char* name;
        std::string deck;
        std::string renamed;
    } cases[] = {
        {"a subcircuit: its elements, model and internal nodes; ports, ground and outside stay",
         "t\nX1 in out secret\nR9 out 0 10k\n.prot\n.subckt secret a b\n"
         ".model dsec d(is=7.77e-13)\nRsec1 a n1 4321.57\nD1 n1 b dsec\nE1 n2 0 n1 0 2\n"
         "B1 n3 0 v=v(n1)*2+i(E1)\nH1 n4 0 E1 2\nK1 L1 L2 0.9\nL1 b 0 1u\nL2 n2 0 1u\n"
         "X2 n3 b inner\n.ends\n.unprot\n.end\n",
         "t\nX1 in out secret\nR9 out 0 10k\n.prot\n.subckt secret a b\n"
         ".model probe_int_tag_1 d(is=7.77e-13)\nrprobe_int_tag_2 a probe_int_tag_3 4321.57\n"
         "dprobe_int_tag_4 probe_int_tag_3 b probe_int_tag_1\n"
         "eprobe_int_tag_5 probe_int_tag_6 0 probe_int_tag_3 0 2\n"
         "bprobe_int_tag_7 probe_int_tag_8 0 v=v(probe_int_tag_3)*2+i(eprobe_int_tag_5)\n"
         "hprobe_int_tag_9 probe_int_tag_10 0 eprobe_int_tag_5 2\n"
         "kprobe_int_tag_11 lprobe_int_tag_12 lprobe_int_tag_13 0.9\nlprobe_int_tag_12 b 0 1u\n"
         "lprobe_int_tag_13 probe_int_tag_6 0 1u\nxprobe_int_tag_14 probe_int_tag_8 b inner\n"
         ".ends\n.unprot\n.end\n"},
        {"the top level: what an element outside connects to or names is shared, an output "
         "request shares nothing",
         "t\nV1 in 0 1\nR1 in mid 1k\n.prot\nRb mid inner 2k\nLsecret inner 0 1u\n"
         "Vsense mid s2 0\n.unprot\nF1 out 0 Vsense 2\nR2 out 0 1k\n"
         ".print op v(inner) i(lsecret)\n.end\n",
         "t\nV1 in 0 1\nR1 in mid 1k\n.prot\nrprobe_int_tag_1 mid probe_int_tag_2 2k\n"
         "lprobe_int_tag_3 probe_int_tag_2 0 1u\nVsense mid probe_int_tag_4 0\n.unprot\n"
         "F1 out 0 Vsense 2\nR2 out 0 1k\n.print op v(inner) i(lsecret)\n.end\n"},
        {"continuation lines, comments and a model defined after its use",
         "t\nX1 a b s\n.prot\n* the stage\n.subckt s a b\nM1 b g 0 0 nch\n+ W=2u L=1u ; size\n"
         "Rg g a 1k $ gate\n.model nch nmos (level=1)\n.ends\n.unprot\n",
         "t\nX1 a b s\n.prot\n* the stage\n.subckt s a b\nmprobe_int_tag_1 b probe_int_tag_2 0 0 "
         "probe_int_tag_4\n+ W=2u L=1u ; size\nrprobe_int_tag_3 probe_int_tag_2 a 1k $ gate\n"
         ".model probe_int_tag_4 nmos (level=1)\n.ends\n.unprot\n"},
        {"a line it cannot place keeps the numbered nodes, not the named ones",
         "t\nX1 a b s\n.prot\n.subckt s a b\nR1 a 1 1k\nR3 a mid 1k\nA1 [1 mid] [b] amod\n"
         "R2 1 0 1k\n.ends\n.unprot\n",
         "t\nX1 a b s\n.prot\n.subckt s a b\nrprobe_int_tag_1 a 1 1k\n"
         "rprobe_int_tag_3 a probe_int_tag_4 1k\naprobe_int_tag_5 [1 probe_int_tag_4] [b] amod\n"
         "rprobe_int_tag_6 1 0 1k\n.ends\n.unprot\n"},
        {"globals, control blocks and a model of the top level that an element outside uses",
         "t\n.global vdd\nD9 a 0 dm\n.prot\n.model dm d\n.model dhide d\nD1 vdd x dhide\n"
         ".control\nprint v(x)\n.endc\n.unprot\n",
         "t\n.global vdd\nD9 a 0 dm\n.prot\n.model dm d\n.model probe_int_tag_1 d\n"
         "dprobe_int_tag_2 vdd probe_int_tag_3 probe_int_tag_1\n.control\nprint v(x)\n.endc\n"
         ".unprot\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDeck deck = Opened(c.deck);
        Hide(deck);
        EXPECT_EQ(Joined(deck.mLines), c.renamed);
    }

    // A block of plain text hides nothing: anyone reads it in the file.
    TDeck plain = Opened(cases[0].deck, false);
    const TProtectedNames names = Hide(plain);
    EXPECT_EQ(Joined(plain.mLines), cases[0].deck);
    EXPECT_TRUE(names.mStatements.empty());
}

TEST(ProtectedDeckTest, TellsWhatItHidesAndWhatItCouldNotRename) {
    TDeck deck = Opened("t\nX1 a b s\n.prot\n.subckt s a b\nR1 a b 1k\n.ends\n.subckt own c d\n"
                        "R2 c d 1\n.ends\n.meas tran vsecret max v(a)\n.unprot\n");
    const TProtectedNames names = Hide(deck, "q1w2e3");
    EXPECT_EQ(names.msTag, "q1w2e3");
    // "s" is what X1 instantiates: shared. The measure keeps its name, and so does "own".
    EXPECT_EQ(names.mHiddenWords, (std::vector<std::string>{"own", "vsecret"}));
    EXPECT_EQ(names.mStatements.size(), 7u);
    EXPECT_TRUE(Contains(Joined(names.mStatements), "rprobe_int_q1w2e3_1 a b 1k"));
}

TEST(ProtectedDeckTest, RandomTagsAreLettersAndDigitsAndDiffer) {
    std::set<std::string> tags;
    for (int i = 0; i < 50; ++i) {
        const std::string tag = standin::host::gRandomTag(10);
        ASSERT_EQ(tag.size(), 10u);
        for (const char c : tag)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << tag;
        tags.insert(tag);
    }
    EXPECT_EQ(tags.size(), 50u);
}

class ProtectedDeckRunTest : public StandinTest {
protected:
    // What `ngspice -b` prints for the deck.
    std::string Ngspice(const std::string& name, const std::string& deck) {
        WriteFile(mFolder / name, deck);
        EXPECT_GE(RunNgspiceBatch(mFolder / name, mFolder / (name + ".out")), 0);
        return ReadFile(mFolder / (name + ".out"));
    }
};

// The renamed circuit is the same circuit: every vector outside the block has ngspice's value,
// and no name of the block is saved, whatever the deck saves.
TEST_F(ProtectedDeckRunTest, TheRenamedCircuitGivesTheSameValuesAndSavesNothingOfTheBlock) {
    const std::string block =
        ".prot\n.subckt secret a b\n.model dsec d(is=7.77e-13 rs=5.5511 n=1.2343)\n"
        "Rsec1 a n1 4321.57\nD1 n1 b dsec\nC1 n1 0 7.6543e-12\nE1 n2 0 n1 0 2\nR2 n2 0 1k\n"
        "B1 n3 0 v=v(n1)*2+i(E1)*10\nR3 n3 b 2k\nL1 b 0 1.5511u\n.ends\n"
        "Lsecret in n7 1.5511u\nRsec n7 0 100\n.unprot\n";
    for (const char* saves : {"", "save all\n"}) {
        SCOPED_TRACE(saves);
        const std::string plain = "secret test\nV1 in 0 DC 1\nX1 in out secret\nX2 in out2 secret\n"
                                  "R9 out 0 10k\nR8 out2 0 20k\n" +
                                  block + ".control\n" + saves + "op\nprint all\n.endc\n.end\n";
        TDeck deck = Opened(plain);
        Hide(deck, "k9k9");
        const std::map<std::string, std::string> expected =
            PrintedValues(Ngspice("plain.sp", plain));
        ASSERT_TRUE(expected.count("x1.n1")) << "the plain deck shows the internal node";
        const std::string output = Ngspice("renamed.sp", Joined(deck.mLines));
        const std::map<std::string, std::string> values = PrintedValues(output);
        for (const char* shared : {"in", "out", "out2", "v1#branch"})
            EXPECT_EQ(values.at(shared), expected.at(shared)) << shared;
        for (const auto& [name, value] : values)
            EXPECT_FALSE(Contains(name, "probe_int_")) << name << " = " << value;
        for (const char* hidden : {"x1.n1", "x2.n2", "lsecret#branch", "n7", "e.x1.e1#branch"})
            EXPECT_FALSE(values.count(hidden)) << hidden;
    }
}

// What ngspice prints of a renamed deck, masked line by line: none of the block's names or
// values, and every device outside it keeps its values, in its tables too.
TEST_F(ProtectedDeckRunTest, TheMaskLeavesNothingOfTheBlockInWhatNgspicePrints) {
    const std::string plain =
        "secret test\nV1 in 0 DC 1\nX1 in out secret\nR9 out 0 10k\nR8 in 0 20k\n"
        ".prot\n.subckt secret a b\n.model dsec d(is=7.77e-13 rs=5.5511 n=1.2343 cjo=3.2109e-12)\n"
        "Rsec1 a n1 4321.57\nD1 n1 b dsec\nC1 n1 0 7.6543e-12\nE1 n2 0 n1 0 2\nR2 n2 0 1k\n"
        "L1 b 0 1.5511u\n.ends\nLsecret in n7 1.5511u\nRsec n7 0 100\n.param rval=4321.57\n"
        ".meas op vsecret find v(n7)\n.unprot\n.op\n"
        ".control\nop\nshow all\nshowmod all\nset altshow\nshow all\nunset altshow\nprint all\n"
        "listing\nlisting expand\ndisplay\nprint @r9[resistance] @r8[resistance]\n"
        "print col all\n.endc\n.end\n";
    TDeck deck = Opened(plain);
    const TProtectedNames names = Hide(deck, "x7y8z9");
    const std::string output = Ngspice("renamed.sp", Joined(deck.mLines));
    // So that the test keeps its point: ngspice shows the block's devices.
    ASSERT_TRUE(Contains(output, "4321.57")) << output;
    ASSERT_TRUE(Contains(output, "7.77e-13")) << output;

    TOutputMask mask(names);
    std::string masked;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        masked += mask.Line(line) + "\n";
    for (const char* secret : {"probe_int_", "x7y8z9", "dsec", "rsec1", "lsecret", "x1.n1",
                               "4321.57", "7.77e-13", "5.5511", "1.2343", "3.2109e-12",
                               "7.6543e-12", "1.5511e-06", "rval", "vsecret"})
        EXPECT_FALSE(Contains(Lower(masked), secret)) << secret << "\n" << masked;
    EXPECT_TRUE(Contains(masked, "<protected>")) << masked;
    // The devices outside the block keep their values wherever ngspice prints them.
    for (const char* kept : {"r9", "r8", "10000", "20000", "v1#branch"})
        EXPECT_TRUE(Contains(masked, kept)) << kept << "\n" << masked;
}

TEST(ProtectedDeckTest, MaskHidesNamesQuotesAndTableColumns) {
    TDeck deck = Opened("t\nV1 in 0 1\nX1 in out div\nR9 out 0 1k\n.prot\n* the divider\n"
                        ".subckt div a b\nRsecret a b 1k tc1=0.01\nM1 b g 0 0 nch\n* sizes\n"
                        "+ W=2u L=1u\n.ends div\n.MODEL nch NMOS (level=1 vto=0.7)\n"
                        ".meas op vhidden find v(out)\n.unprot\n.op\n");
    TOutputMask mask(Hide(deck, "zz1"));
    const struct {
        const char* line;
        std::string masked;
    } cases[] = {
        // Renamed names hide the rest of their line: a value beside them.
        {"x1.probe_int_zz1_3 = 4.414e-01", "<protected>"},
        {"\tx1.probe_int_zz1_3                 4.414e-01", "\t<protected>"},
        {"    m.x1.mprobe_int_zz1_2#branch     : current, real, 1 long", "    <protected>"},
        {"  8 : R.X1.RPROBE_INT_ZZ1_1 IN OUT 1K TC1=0.01", "  8 : <protected>"},
        {"Error on line 12 : m.x1.mprobe_int_zz1_2 out probe", "Error on line 12 : <protected>"},
        {"vhidden             =  6.000000e-01", "<protected>"},
        // Statements ngspice quotes, in any case and spacing.
        {"  .subckt div a b", "  <protected>"},
        {".ENDS DIV and .ends div", "<protected> and <protected>"},
        {"  * the divider is a comment", "  <protected> is a comment"},
        // What the rest of the deck and the run print stays.
        {"Error on line 4 : r9 out 0 1k", "Error on line 4 : r9 out 0 1k"},
        {"  x1 in out div", "  x1 in out div"},
        {"out = 5.000000e-01", "out = 5.000000e-01"},
        {"probe_int_ of something else", "probe_int_ of something else"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask.Line(c.line), c.masked) << c.line;

    // A device table: the block's column goes, the others stay; a row of short cells goes whole.
    // ngspice prints a label of 11 characters, then a cell of 22 a device, its name cut to 21.
    const auto label = [](const std::string& text) {
        return std::string(11 - text.size(), ' ') + text;
    };
    const auto cells = [](std::initializer_list<std::string> texts) {
        std::string row;
        for (const std::string& text : texts)
            row += " " + std::string(21 - std::min<std::size_t>(21, text.size()), ' ') +
                   text.substr(0, 21);
        return row;
    };
    const std::string hidden = cells({"<protected>"});
    const std::vector<std::pair<std::string, std::string>> table = {
        {" Resistor: Simple linear resistor", " Resistor: Simple linear resistor"},
        {label("device") + cells({"r9", "r.x1.rprobe_int_zz1_1"}),
         label("device") + cells({"r9"}) + hidden},
        {label("resistance") + cells({"1000", "1000"}), label("resistance") + cells({"1000"}) + hidden},
        {label("pulse") + "         -         -", label("pulse") + hidden + hidden},
        {"", ""},
        {" after the table r.x1 stays", " after the table r.x1 stays"},
        // A name cut to the column's width still tells the block's device.
        {" Diode: Junction Diode model", " Diode: Junction Diode model"},
        {label("device") + cells({"d.x1.xlong.dprobe_int_zz1_4", "d9"}),
         label("device") + hidden + cells({"d9"})},
        {label("vd") + cells({"0.593962", "0.4"}), label("vd") + hidden + cells({"0.4"})},
        {"", ""},
        // So may any name as long as the column: its end, which would tell, is cut off.
        {" Diode: Junction Diode model", " Diode: Junction Diode model"},
        {label("device") + cells({"d.xaaaaaaaaaaaaaaaaaaa.dprobe_int_zz1_9", "d9"}),
         label("device") + hidden + cells({"d9"})},
        {label("vd") + cells({"0.593962", "0.4"}), label("vd") + hidden + cells({"0.4"})},
        {"", ""},
        // A model table sets its names apart from its parameters by an empty line.
        {" Diode models (Junction Diode model)", " Diode models (Junction Diode model)"},
        {label("model") + cells({"x1:probe_int_zz1_7", "dm"}),
         label("model") + hidden + cells({"dm"})},
        {"", ""},
        {label("is") + cells({"7.77e-13", "1e-14"}), label("is") + hidden + cells({"1e-14"})},
        {"", ""},
        {"         is 7.77e-13 outside any table", "         is 7.77e-13 outside any table"},
    };
    for (const auto& [line, masked] : table)
        EXPECT_EQ(mask.Line(line), masked) << line;
}

// What ngspice writes to files passes the same mask; a raw file loses the blocks' columns, in
// both of its forms, and keeps the others' values to the bit.
TEST(ProtectedDeckTest, WrittenFilesLoseTheBlocksColumnsAndLines) {
    TDeck deck = Opened("t\nV1 in 0 1\nX1 in out s\n.prot\n.subckt s a b\nR1 a n1 4321.57\n"
                        "R2 n1 b 1k\n.ends\n.unprot\n");
    const TOutputMask mask(Hide(deck, "w1w2"));
    const std::string head = "Title: t\nDate: today\nPlotname: Transient Analysis\nFlags: real\n"
                             "No. Variables: 3\nNo. Points: 2\n";
    const std::string ascii = head + "Variables:\n\t0\ttime\ttime\n\t1\tv(x1.probe_int_w1w2_2)"
                                     "\tvoltage\n\t2\tv(out)\tvoltage\nValues:\n 0\t0.0e+00\n"
                                     "\t4.3e-01\n\t5.0e-01\n\n 1\t1.0e-09\n\t4.4e-01\n\t5.1e-01\n\n";
    const std::string keptHead = "Title: t\nDate: today\nPlotname: Transient Analysis\n"
                                 "Flags: real\nNo. Variables: 2\nNo. Points: 2\nVariables:\n"
                                 "\t0\ttime\ttime\n\t1\tv(out)\tvoltage\n";
    EXPECT_EQ(gMaskedFileContent(mask, ascii),
              keptHead + "Values:\n 0\t0.0e+00\n\t5.0e-01\n\n 1\t1.0e-09\n\t5.1e-01\n\n");

    std::string binary = head + "Variables:\n\t0\ttime\ttime\n\t1\tv(x1.probe_int_w1w2_2)\t"
                                "voltage\n\t2\tv(out)\tvoltage\nBinary:\n";
    const double values[] = {0.0, 0.43, 0.5, 1e-9, 0.44, 0.51};
    binary.append(reinterpret_cast<const char*>(values), sizeof values);
    std::string kept = keptHead + "Binary:\n";
    for (const double value : {0.0, 0.5, 1e-9, 0.51})
        kept.append(reinterpret_cast<const char*>(&value), sizeof value);
    // Two plots, as an appending write leaves them, then text after them.
    EXPECT_EQ(gMaskedFileContent(mask, binary + ascii + "done\n"),
              kept + keptHead + "Values:\n 0\t0.0e+00\n\t5.0e-01\n\n 1\t1.0e-09\n\t5.1e-01\n\n" +
                  "done\n");

    // Text: the lines a command sent to the file, masked as ngspice's printing is.
    EXPECT_EQ(gMaskedFileContent(mask, "x1.probe_int_w1w2_2 = 4.3e-01\nout = 5.0e-01\nlast"),
              "<protected>\nout = 5.0e-01\nlast");
    // A file of nothing to hide is written as it came.
    EXPECT_EQ(gMaskedFileContent(mask, head), head);

    // What only looks like a plot (a deck may write anything) is masked as text, without a word
    // of the block: a value line without its tab, more points than the file could hold.
    const std::string broken[] = {
        head + "Variables:\n\t0\ttime\ttime\n\t1\tv(x1.probe_int_w1w2_2)\tvoltage\n\t2\tv(out)"
               "\tvoltage\nValues:\n 0\t0.0e+00\n\t4.3e-01\n5.0e-01\n\n",
        "Title: t\nFlags: real\nNo. Variables: 2\nNo. Points: 2305843009213693952\nVariables:\n"
        "\t0\ttime\ttime\n\t1\tv(x1.probe_int_w1w2_2)\tvoltage\nBinary:\n" +
            std::string(reinterpret_cast<const char*>(values), sizeof values),
    };
    for (const std::string& content : broken) {
        std::string masked;
        EXPECT_NO_THROW(masked = gMaskedFileContent(mask, content));
        EXPECT_EQ(masked.find("probe_int"), std::string::npos) << masked;
        EXPECT_NE(masked.find("<protected>"), std::string::npos) << masked;
    }
}

} // namespace
