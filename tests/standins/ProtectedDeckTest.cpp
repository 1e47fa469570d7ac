// What ngspice's process does with an opened protected block before ngspice reads it (the names
// only the block defines are renamed out of every saved vector's reach) and with what ngspice
// prints afterwards (what the block defines is hidden again), checked against the real ngspice.
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/host/protection/FileMask.h"
#include "standins/simulator/host/protection/OutputMask.h"
#include "standins/simulator/host/protection/ProtectedDeck.h"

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

// The renaming, to the letter: everything a block defines gets a "probe_int_<tag>_<n>" name (an
// element keeps its letter, a binned model its bin), in every circuit statement that names it,
// inside the blocks or not; what the user names (ports, nodes an element outside connects to) and
// the deck's own output requests stay.
TEST(ProtectedDeckTest, RenamesEverythingTheBlocksDefineAndEveryReferenceToIt) {
    const struct {
        const char* name;
        std::string deck;
        std::string renamed;
    } cases[] = {
        {"a subcircuit the deck instantiates: its name, elements, model and internal nodes",
         "t\nX1 in out secret\nR9 out 0 10k\n.prot\n.subckt secret a b\n"
         ".model dsec d(is=7.77e-13)\nRsec1 a n1 4321.57\nD1 n1 b dsec\nE1 n2 0 n1 0 2\n"
         "B1 n3 0 v=v(n1)*2+i(E1)\nH1 n4 0 E1 2\nK1 L1 L2 0.9\nL1 b 0 1u\nL2 n2 0 1u\n"
         "X2 n3 b inner\n.ends\n.unprot\n.end\n",
         "t\nX1 in out probe_int_tag_1\nR9 out 0 10k\n.prot\n"
         ".subckt probe_int_tag_1 probe_int_tag_12 probe_int_tag_14\n"
         ".model probe_int_tag_2 d(is=7.77e-13)\n"
         "rprobe_int_tag_3 probe_int_tag_12 probe_int_tag_13 4321.57\n"
         "dprobe_int_tag_4 probe_int_tag_13 probe_int_tag_14 probe_int_tag_2\n"
         "eprobe_int_tag_5 probe_int_tag_15 0 probe_int_tag_13 0 2\n"
         "bprobe_int_tag_6 probe_int_tag_16 0 v=v(probe_int_tag_13)*2+i(eprobe_int_tag_5)\n"
         "hprobe_int_tag_7 probe_int_tag_17 0 eprobe_int_tag_5 2\n"
         "kprobe_int_tag_8 lprobe_int_tag_9 lprobe_int_tag_10 0.9\n"
         "lprobe_int_tag_9 probe_int_tag_14 0 1u\nlprobe_int_tag_10 probe_int_tag_15 0 1u\n"
         "xprobe_int_tag_11 probe_int_tag_16 probe_int_tag_14 inner\n.ends\n.unprot\n.end\n"},
        {"the top level: a node an element outside connects to stays, a source an element outside "
         "names does not; an output request is never rewritten",
         "t\nV1 in 0 1\nR1 in mid 1k\n.prot\nRb mid inner 2k\nLsecret inner 0 1u\n"
         "Vsense mid s2 0\n.unprot\nF1 out 0 Vsense 2\nR2 out 0 1k\n"
         ".print op v(inner) i(lsecret)\n.end\n",
         "t\nV1 in 0 1\nR1 in mid 1k\n.prot\nrprobe_int_tag_1 mid probe_int_tag_4 2k\n"
         "lprobe_int_tag_2 probe_int_tag_4 0 1u\nvprobe_int_tag_3 mid probe_int_tag_5 0\n.unprot\n"
         "F1 out 0 vprobe_int_tag_3 2\nR2 out 0 1k\n.print op v(inner) i(lsecret)\n.end\n"},
        {"a statement of continuation lines is one line; comments, at the end of a line too, go; "
         "a model defined after its "
         "use",
         "t\nX1 a b s\n.prot\n* the stage\n.subckt s a b\nM1 b g 0 0 nch\n+ W=2u L=1u ; size\n"
         "Rg g a 1k $ gate\n.model nch nmos (level=1)\n.ends\n.unprot\n",
         "t\nX1 a b probe_int_tag_1\n.prot\n*\n"
         ".subckt probe_int_tag_1 probe_int_tag_7 probe_int_tag_5\n"
         "mprobe_int_tag_2 probe_int_tag_5 probe_int_tag_6 0 0 probe_int_tag_4  W=2u L=1u\n*\n"
         "rprobe_int_tag_3 probe_int_tag_6 probe_int_tag_7 1k\n"
         ".model probe_int_tag_4 nmos (level=1)\n.ends\n.unprot\n"},
        {"a code model's ports, numbered nodes, a controlling source and inverted ports",
         "t\nX1 a b s\n.prot\n.subckt s a b\nR1 a 1 1k\nR3 a mid 1k\nA1 [1 mid] %vd(b 0) ~c amod\n"
         "A2 %vnam v9 out2 imod\nV9 c 0 1\n.model amod d_and\nR2 1 0 1k\n.ends\n.unprot\n",
         "t\nX1 a b probe_int_tag_1\n.prot\n"
         ".subckt probe_int_tag_1 probe_int_tag_9 probe_int_tag_12\n"
         "rprobe_int_tag_2 probe_int_tag_9 probe_int_tag_10 1k\n"
         "rprobe_int_tag_3 probe_int_tag_9 probe_int_tag_11 1k\n"
         "aprobe_int_tag_4 [probe_int_tag_10 probe_int_tag_11] %vd(probe_int_tag_12 0) "
         "~probe_int_tag_13 probe_int_tag_7\n"
         "aprobe_int_tag_5 %vnam vprobe_int_tag_6 probe_int_tag_14 imod\n"
         "vprobe_int_tag_6 probe_int_tag_13 0 1\n.model probe_int_tag_7 d_and\n"
         "rprobe_int_tag_8 probe_int_tag_10 0 1k\n.ends\n.unprot\n"},
        {"globals the block declares (one a deck's element connects to stays), not the deck's, "
         "models the deck uses, a control section of the block",
         "t\n.global vdd\nD9 a 0 dm\nRshared gnd9 0 1\n.prot\n.model dm d\n.model dhide d\n"
         ".global gnd9 zqg\nD1 vdd x dhide\nR1 zqg gnd9 1\n.control\nprint v(x)\n.endc\n.unprot\n",
         "t\n.global vdd\nD9 a 0 probe_int_tag_1\nRshared gnd9 0 1\n.prot\n"
         ".model probe_int_tag_1 d\n.model probe_int_tag_2 d\n.global gnd9 probe_int_tag_5\n"
         "dprobe_int_tag_3 probe_int_tag_6 probe_int_tag_7 probe_int_tag_2\n"
         "rprobe_int_tag_4 probe_int_tag_5 gnd9 1\n*\n*\n*\n.unprot\n"},
        {"parameters, a subcircuit's parameters, functions and binned models, where the deck uses "
         "them",
         "t\nX1 in out secret gg=5\nRx o5 0 {zqval*2}\nM1 o5 in 0 0 nmosp W=1u\n.prot\n"
         ".subckt secret a b params: gg=2 zz={zqval}\nRs a b {zz*gg+zqf(1)}\n.ends\n"
         ".model nmosp.1 nmos (level=1 vto=0.7 lmin=0 lmax=1u)\n"
         ".model nmosp.2 nmos (level=1 vto=0.8 lmin=1u lmax=2u)\n"
         ".param zqval=4321.5 zqb={zqval/2}\n.func zqf(x) {x*zqval}\n.unprot\n",
         "t\nX1 in out probe_int_tag_1 probe_int_tag_2=5\nRx o5 0 {probe_int_tag_6*2}\n"
         "M1 o5 in 0 0 probe_int_tag_5 W=1u\n.prot\n"
         ".subckt probe_int_tag_1 probe_int_tag_9 probe_int_tag_10 params: probe_int_tag_2=2 "
         "probe_int_tag_3={probe_int_tag_6}\n"
         "rprobe_int_tag_4 probe_int_tag_9 probe_int_tag_10 "
         "{probe_int_tag_3*probe_int_tag_2+probe_int_tag_8(1)}\n"
         ".ends\n.model probe_int_tag_5.1 nmos (level=1 vto=0.7 lmin=0 lmax=1u)\n"
         ".model probe_int_tag_5.2 nmos (level=1 vto=0.8 lmin=1u lmax=2u)\n"
         ".param probe_int_tag_6=4321.5 probe_int_tag_7={probe_int_tag_6/2}\n"
         ".func probe_int_tag_8(x) {x*probe_int_tag_6}\n.unprot\n"},
        {"every output request a block can hold and its printing options are left out; its other "
         "options and its temperature stay",
         "t\nR1 a 0 1k\n.prot\n.options gmin=1e-12 list acct\n.options nomod\n.temp 43\n"
         ".print op v(a)\n+ v(b)\n.plot tran v(a)\n.four 1k v(a)\n.fourier 1k v(a)\n.probe v(a)\n"
         ".save all\n.meas op vm find v(a)\n.measure op vn find v(a)\n.width out=80\n.tf v(a) v1\n"
         ".sens v(a)\n.noise v(a) v1 dec 3 1 1k\n.pz a 0 a 0 vol pz\n.disto dec 3 1 1k\n"
         ".csparam zq=1\n.op\n.unprot\n.print op v(a)\n.end\n",
         "t\nR1 a 0 1k\n.prot\n.options gmin=1e-12  \n*\n.temp 43\n" +
             [] {
                 std::string blanked;
                 for (int i = 0; i < 17; ++i)
                     blanked += "*\n";
                 return blanked;
             }() +
             ".unprot\n.print op v(a)\n.end\n"},
        {"elements of every letter, with their nodes and models",
         "t\nX1 in out cells\n.prot\n.subckt cells a b\nC1 a n1 1p\nG1 n2 0 n1 0 1m\nI1 n3 0 1m\n"
         "J1 n4 a n5 jm\nQ1 n6 a n7 qm\nS1 n8 0 a 0 sm\nW1 n9 0 V2 wm\nV2 n10 0 0\n"
         "T1 a 0 n11 0 z0=50 td=1n\nO1 a 0 n12 0 om\nU1 a n13 0 um l=1u\nY1 a 0 n14 0 ym\n"
         "P1 a n15 0 n16 n17 0 pm\nZ1 n18 a n19 zm\nN1 a n20 nm\n.model jm njf\n.model qm npn\n"
         ".model sm sw\n.model wm csw\n.model om ltra\n.model um urc\n.model ym txl\n"
         ".model pm cpl\n.model zm nmf\n.ends\n.unprot\n",
         "t\nX1 in out probe_int_tag_1\n.prot\n"
         ".subckt probe_int_tag_1 probe_int_tag_26 probe_int_tag_47\n"
         "cprobe_int_tag_2 probe_int_tag_26 probe_int_tag_27 1p\n"
         "gprobe_int_tag_3 probe_int_tag_28 0 probe_int_tag_27 0 1m\n"
         "iprobe_int_tag_4 probe_int_tag_29 0 1m\n"
         "jprobe_int_tag_5 probe_int_tag_30 probe_int_tag_26 probe_int_tag_31 probe_int_tag_17\n"
         "qprobe_int_tag_6 probe_int_tag_32 probe_int_tag_26 probe_int_tag_33 probe_int_tag_18\n"
         "sprobe_int_tag_7 probe_int_tag_34 0 probe_int_tag_26 0 probe_int_tag_19\n"
         "wprobe_int_tag_8 probe_int_tag_35 0 vprobe_int_tag_9 probe_int_tag_20\n"
         "vprobe_int_tag_9 probe_int_tag_36 0 0\n"
         "tprobe_int_tag_10 probe_int_tag_26 0 probe_int_tag_37 0 z0=50 td=1n\n"
         "oprobe_int_tag_11 probe_int_tag_26 0 probe_int_tag_38 0 probe_int_tag_21\n"
         "uprobe_int_tag_12 probe_int_tag_26 probe_int_tag_39 0 probe_int_tag_22 l=1u\n"
         "yprobe_int_tag_13 probe_int_tag_26 0 probe_int_tag_40 0 probe_int_tag_23\n"
         "pprobe_int_tag_14 probe_int_tag_26 probe_int_tag_41 0 probe_int_tag_42 probe_int_tag_43 "
         "0 probe_int_tag_24\n"
         "zprobe_int_tag_15 probe_int_tag_44 probe_int_tag_26 probe_int_tag_45 probe_int_tag_25\n"
         "nprobe_int_tag_16 probe_int_tag_26 probe_int_tag_46 nm\n.model probe_int_tag_17 njf\n"
         ".model probe_int_tag_18 npn\n.model probe_int_tag_19 sw\n.model probe_int_tag_20 csw\n"
         ".model probe_int_tag_21 ltra\n.model probe_int_tag_22 urc\n.model probe_int_tag_23 txl\n"
         ".model probe_int_tag_24 cpl\n.model probe_int_tag_25 nmf\n.ends\n.unprot\n"},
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

// A deck of several files: a model library included by the deck, whose blocks define what the
// deck's own lines use, and a file the library includes from inside a block, which is the block's.
TEST(ProtectedDeckTest, RenamesAcrossTheFilesTheDeckIncludes) {
    std::vector<standin::host::TDeckFile> files(3);
    files[0].mLines = Lines("t\n.include lib.lib\nM1 d g 0 0 nch\nX1 d 0 cell\n.end\n");
    files[1].mLines = Lines("* library\n.prot\n.model nch nmos (level=1 vto=0.7)\n"
                            ".include cell.inc\n.unprot\n");
    files[1].mBlocks = {{2, 4, true}};
    files[2].mLines =
        Lines(".prot\n.subckt cell a b\nR1 a n1 4321.57\nR2 n1 b 1k\n.ends\n.unprot\n");
    files[2].mBlocks = {{1, 5, true}};
    files[1].mnUnit = 1;
    files[2].mnUnit = 1;
    // ngspice's order: the deck's lines, each file where it is included.
    const std::vector<standin::host::TDeckLine> order = {
        {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1},
        {2, 2}, {2, 3}, {2, 4}, {2, 5}, {1, 4}, {0, 2}, {0, 3}, {0, 4}};
    const TProtectedNames names = gHideProtectedNames(files, order, "tag");
    EXPECT_EQ(Joined(files[0].mLines),
              "t\n.include lib.lib\nM1 d g 0 0 probe_int_tag_1\nX1 d 0 probe_int_tag_2\n.end\n");
    EXPECT_EQ(Joined(files[1].mLines),
              "* library\n.prot\n.model probe_int_tag_1 nmos (level=1 vto=0.7)\n.include cell.inc\n"
              ".unprot\n");
    EXPECT_EQ(Joined(files[2].mLines),
              ".prot\n.subckt probe_int_tag_2 probe_int_tag_5 probe_int_tag_7\n"
              "rprobe_int_tag_3 probe_int_tag_5 probe_int_tag_6 4321.57\n"
              "rprobe_int_tag_4 probe_int_tag_6 probe_int_tag_7 1k\n.ends\n.unprot\n");
    // The file a block includes is the block's, where ngspice quotes it.
    EXPECT_EQ(names.mStatements, (std::vector<std::string>{".include cell.inc"}));
}

// A deck's globals reach no node of a block, its ports and a numbered node beside a line this
// reader cannot place included; the block's own globals stay the block's, and one the deck drives
// stays its name. Ground is ground everywhere.
TEST(ProtectedDeckTest, ADecksGlobalsReachNoNodeOfABlock) {
    TDeck deck = Opened("t\n.global 5 zq a vdd\nX1 in out s\nVdd vdd 0 1\n.prot\n.global vdd\n"
                        ".subckt s a b\nR1 a 5 1k\nR2 5 zq 1k\nR3 zq vdd 1k\nR4 zq 0 1k\n"
                        "Qzq 5 b\n.ends\n.unprot\n");
    const TProtectedNames names = Hide(deck);
    const std::string renamed = Joined(deck.mLines);
    EXPECT_EQ(renamed,
              "t\n.global 5 zq a vdd\nX1 in out probe_int_tag_1\nVdd vdd 0 1\n.prot\n.global vdd\n"
              ".subckt probe_int_tag_1 probe_int_tag_7 probe_int_tag_10\n"
              "rprobe_int_tag_2 probe_int_tag_7 probe_int_tag_8 1k\n"
              "rprobe_int_tag_3 probe_int_tag_8 probe_int_tag_9 1k\n"
              "rprobe_int_tag_4 probe_int_tag_9 vdd 1k\nrprobe_int_tag_5 probe_int_tag_9 0 1k\n"
              "qprobe_int_tag_6 probe_int_tag_8 probe_int_tag_10\n.ends\n.unprot\n");
    EXPECT_TRUE(names.mbDeckGlobal);
}

// What the deck defines under a name a block defines too is the deck's: it keeps its name, and
// the deck's lines that use it reach it, whichever comes first; the block's lines reach the
// block's.
TEST(ProtectedDeckTest, ADecksDefinitionUnderABlocksNameIsTheDecksOwn) {
    const std::string blockText =
        ".prot\n.param zq=3k\n.func zqf(x) {x*2}\n.model zqd D(is=1e-14)\n"
        ".subckt zqh p n\nR1 p n {zq}\n.ends zqh\n"
        ".subckt s a b\nR1 a b {zqf(zq)}\nD1 a b zqd\nX2 a b zqh\n.ends\n"
        ".unprot\n";
    const std::string deckText = ".param zq=1\n.func zqf(x) {x/2}\n.model zqd D(is=1e-3)\n"
                                 ".subckt zqh p n\nR1 p n 1\n.ends zqh\n"
                                 "R7 in 0 {zqf(zq)}\nD7 in 0 zqd\nX7 in 0 zqh\n";
    const std::string renamedBlock =
        ".prot\n.param probe_int_tag_1=3k\n.func probe_int_tag_2(x) {x*2}\n"
        ".model probe_int_tag_3 D(is=1e-14)\n"
        ".subckt probe_int_tag_4 probe_int_tag_10 probe_int_tag_11\n"
        "rprobe_int_tag_5 probe_int_tag_10 probe_int_tag_11 {probe_int_tag_1}\n.ends "
        "probe_int_tag_4\n"
        ".subckt probe_int_tag_6 probe_int_tag_12 probe_int_tag_13\n"
        "rprobe_int_tag_7 probe_int_tag_12 probe_int_tag_13 {probe_int_tag_2(probe_int_tag_1)}\n"
        "dprobe_int_tag_8 probe_int_tag_12 probe_int_tag_13 probe_int_tag_3\n"
        "xprobe_int_tag_9 probe_int_tag_12 probe_int_tag_13 probe_int_tag_4\n.ends\n.unprot\n";
    for (const bool deckFirst : {false, true}) {
        SCOPED_TRACE(deckFirst ? "the deck's lines first" : "the block first");
        const std::string head = "t\nX1 in out s\n";
        TDeck deck = Opened(head + (deckFirst ? deckText + blockText : blockText + deckText));
        const TProtectedNames names = Hide(deck);
        EXPECT_EQ(names.msRefusal, "");
        EXPECT_EQ(Joined(deck.mLines),
                  "t\nX1 in out probe_int_tag_6\n" +
                      (deckFirst ? deckText + renamedBlock : renamedBlock + deckText));
    }
}

// A deck's function under the name of one of ngspice's own refuses the run where a block calls
// that one (a source's form too); the block's own function of that name, or a function of the
// deck's that is not ngspice's own, binds as it is written.
TEST(ProtectedDeckTest, ADecksFunctionInThePlaceOfNgspicesOwnInABlockIsRefused) {
    const struct {
        const char* name;
        const char* deck;
        const char* refusal; // "" when it runs
    } cases[] = {
        {"ngspice's max", ".func max(x,y) {y}\n.prot\nR1 a b {max(1k,2k)}\n.unprot\n",
         "The deck's function \"max\" would take the place of ngspice's own \"max\""},
        {"a source's form", ".func sin(a,b,c) {a}\n.prot\nV1 a 0 SIN(0 1 1k)\n.unprot\n",
         "The deck's function \"sin\""},
        {"the block's own max",
         ".func max(x,y) {y}\n.prot\n.func max(x,y) {x}\nR1 a b {max(1k,2k)}\n.unprot\n", ""},
        {"a function of the deck's", ".func dbl(x) {2*x}\n.prot\nR1 a b {dbl(1k)}\n.unprot\n", ""},
        {"ngspice's max, not called", ".func max(x,y) {y}\n.prot\nR1 a b 1k\n.unprot\n", ""},
        {"past the deck's .end", ".prot\nR1 a b {max(1k,2k)}\n.unprot\n.end\n.func max(x,y) {y}\n",
         "The deck's function \"max\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDeck deck = Opened(std::string("t\nR9 a 0 1k\n") + c.deck);
        const TProtectedNames names = Hide(deck);
        if (*c.refusal) {
            EXPECT_TRUE(Contains(names.msRefusal, c.refusal)) << names.msRefusal;
            EXPECT_TRUE(names.msTag.empty());
        } else {
            EXPECT_EQ(names.msRefusal, "");
            EXPECT_EQ(names.msTag, "tag");
        }
    }
}

// What the masks cannot find by the tag, as the blocks give it: their statements that name
// nothing renamed, the options they set, the words only they write.
TEST(ProtectedDeckTest, TellsTheMasksWhatHoldsNoTag) {
    TDeck deck = Opened("t\nX1 a b s\nR9 b gain 1k\n.prot\n.subckt s a b\nR1 a b {zqundef*2}\n"
                        "D1 a b zqnomodel\n.ends\n.options reltol=1e-4 acct\n.temp 43.2\n"
                        ".meas op gain find v(a)\n.unprot\n.control\nprint v(gain)\n.endc\n");
    const TProtectedNames names = Hide(deck, "q1w2e3");
    EXPECT_EQ(names.msTag, "q1w2e3");
    EXPECT_EQ(names.mStatements, (std::vector<std::string>{".options reltol=1e-4 ", ".temp 43.2"}));
    EXPECT_EQ(names.mOptions, (std::vector<std::string>{"reltol", "temp"}));
    // "gain" is a name the deck writes itself: the measure of that name is left out, and nothing
    // hides the deck's node.
    EXPECT_EQ(names.mBlockWords, (std::vector<std::string>{"reltol", "zqnomodel", "zqundef"}));
    EXPECT_TRUE(names.mbOutputLeftOut);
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
// and no name of the block is saved, whatever the deck saves; with elements of every kind ngspice
// solves at a bias point.
TEST_F(ProtectedDeckRunTest, TheRenamedCircuitGivesTheSameValuesAndSavesNothingOfTheBlock) {
    const std::string divider =
        ".prot\n.subckt secret a b\n.model dsec d(is=7.77e-13 rs=5.5511 n=1.2343)\n"
        "Rsec1 a n1 4321.57\nD1 n1 b dsec\nC1 n1 0 7.6543e-12\nE1 n2 0 n1 0 2\nR2 n2 0 1k\n"
        "B1 n3 0 v=v(n1)*2+i(E1)*10\nR3 n3 b 2k\nL1 b 0 1.5511u\n.ends\n"
        "Lsecret in n7 1.5511u\nRsec n7 0 100\n.unprot\n";
    const std::string letters =
        ".prot\n.subckt secret a b\nC1 a n1 1p\nR1 a n1 1k\nG1 n2 0 n1 0 1m\nR2 n2 0 1k\n"
        "I1 n3 0 1m\nR3 n3 0 1k\nJ1 n4 a n5 jm\nR4 n4 0 1k\nR5 n5 0 1k\nQ1 n6 a n7 qm\n"
        "R6 n6 a 1k\nR7 n7 0 1k\nS1 n8 0 a 0 sm\nR8 n8 a 1k\nW1 n9 0 V2 wm\nV2 n10 0 0\n"
        "R10 n10 a 1k\nR11 n9 a 1k\nT1 a 0 n11 0 z0=50 td=1n\nR12 n11 0 50\nO1 a 0 n12 0 om\n"
        "R13 n12 b 50\nZ1 n18 a n19 zm\nR15 n18 a 1k\nR16 n19 b 1k\n.model jm njf\n"
        ".model qm npn\n.model sm sw vt=0.5\n.model wm csw it=1m\n"
        ".model om ltra r=0.1 l=1e-9 c=1e-12 len=1\n.model zm nmf\n.ends\n.unprot\n";
    for (const std::string* block : {&divider, &letters}) {
        for (const char* saves : {"", "save all\n"}) {
            SCOPED_TRACE(saves);
            const std::string plain =
                "secret test\nV1 in 0 DC 1\nX1 in out secret\nX2 in out2 secret\n"
                "R9 out 0 10k\nR8 out2 0 20k\n" +
                *block + ".control\n" + saves + "op\nprint all\n.endc\n.end\n";
            TDeck deck = Opened(plain);
            Hide(deck, "k9k9");
            const std::map<std::string, std::string> expected =
                PrintedValues(Ngspice("plain.sp", plain));
            ASSERT_TRUE(expected.count("x1.n1")) << "the plain deck shows the internal node";
            const std::string output = Ngspice("renamed.sp", Joined(deck.mLines));
            const std::map<std::string, std::string> values = PrintedValues(output);
            for (const char* shared : {"in", "out", "out2", "v1#branch"})
                EXPECT_EQ(values.count(shared) ? values.at(shared) : "", expected.at(shared))
                    << shared << "\n"
                    << output;
            for (const auto& [name, value] : values)
                EXPECT_FALSE(Contains(name, "probe_int_")) << name << " = " << value;
            for (const char* hidden : {"x1.n1", "x2.n2", "lsecret#branch", "n7", "e.x1.e1#branch"})
                EXPECT_FALSE(values.count(hidden)) << hidden;
        }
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
    for (const char* secret :
         {"probe_int_", "x7y8z9", "dsec", "rsec1", "lsecret", "x1.n1", "4321.57", "7.77e-13",
          "5.5511", "1.2343", "3.2109e-12", "7.6543e-12", "1.5511e-06", "rval", "vsecret"})
        EXPECT_FALSE(Contains(Lower(masked), secret)) << secret << "\n" << masked;
    EXPECT_TRUE(Contains(masked, "<protected>")) << masked;
    // The devices outside the block keep their values wherever ngspice prints them.
    for (const char* kept : {"r9", "r8", "10000", "20000", "v1#branch"})
        EXPECT_TRUE(Contains(masked, kept)) << kept << "\n" << masked;
}

TEST(ProtectedDeckTest, MaskHidesNamesQuotesAndOptions) {
    TDeck deck = Opened("t\nV1 in 0 1\nX1 in out div\nR9 out gain 1k\n.prot\n.subckt div a b\n"
                        "Rsecret a b {zqundef*2} tc1=0.01\nM1 b g 0 0 nch W=2u L=1u\n"
                        "D1 b 0 7.654e-12zqjunk\n.ends div\n"
                        ".MODEL nch NMOS (level=1 vto=0.7)\n.options reltol=1.3e-3\n.temp 43.2\n"
                        ".meas op gain find v(out)\n.unprot\n.op\n.options abstol=1e-12\n"
                        "* the deck's own reltol\n");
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
        {"---> x1.probe_int_zz1_5 = 2", "---> <protected>"},
        // A name cut short by a column still tells its mark and the start of the tag.
        {"model x1:probe_int_zz", "model <protected>"},
        // Words only the blocks write, in ngspice's quotes of them.
        {"Undefined parameter [zqundef]", "Undefined parameter <protected>"},
        {" Expression err: zqundef*2+4321", " Expression err: <protected>"},
        // One that begins as a number; a number the deck or the run prints stays.
        {"warning, can't find model '7.654e-12zqjunk'", "warning, can't find model '<protected>"},
        {"7.654e-12 is a value", "7.654e-12 is a value"},
        // The blocks' statements that hold no renamed name, where ngspice quotes them.
        {"    12 : .options reltol=1.3e-3", "    12 : <protected>"},
        {"    13 : .temp 43.2", "    13 : <protected>"},
        // The values of the blocks' options where ngspice prints them; the deck's own stay.
        {"reltol      (current) = 0.0013", "reltol      (current) = <protected>"},
        {"+ reltol\t0.0013", "+ reltol\t<protected>"},
        {"temp = 316.350000", "temp = <protected>"},
        {"Doing analysis at TEMP = 43.200000 and TNOM = 27.000000",
         "Doing analysis at TEMP = <protected> and TNOM = 27.000000"},
        {"abstol      (current) = 1e-12", "abstol      (current) = 1e-12"},
        {"reltol is a word of the deck's own", "reltol is a word of the deck's own"},
        {"    15 : .options abstol=1e-12", "    15 : .options abstol=1e-12"},
        // What the rest of the deck and the run print stays, a node named like the block's
        // measure too.
        {"Error on line 4 : r9 out gain 1k", "Error on line 4 : r9 out gain 1k"},
        {"  x1 in out div", "  x1 in out div"},
        {"gain = 5.000000e-01", "gain = 5.000000e-01"},
        {"probe_int_abc of something else", "probe_int_abc of something else"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask.Line(c.line), c.masked) << c.line;
}

// ngspice's tables as the sink gives them (each line whole, blank lines that end tables) and as
// its callbacks give them (the blanks in front and the blank lines gone): the blocks' columns go,
// the others stay, and a table ends where it ends, whatever kind it is.
TEST(ProtectedDeckTest, MaskFollowsTablesToTheirEnds) {
    TDeck deck = Opened("t\nV1 in 0 1\nX1 in out div\nR9 out 0 1k\n.prot\n.subckt div a b\n"
                        "R1 a n1 1k\nD1 n1 b dm\n.model dm d\n.ends\n.unprot\n");
    TOutputMask plainMask(Hide(deck, "zz1"));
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
        {label("resistance") + cells({"1000", "1000"}),
         label("resistance") + cells({"1000"}) + hidden},
        {label("pulse") + "         -         -", label("pulse") + hidden + hidden},
        {"", ""},
        {" after the table r.x1 stays", " after the table r.x1 stays"},
        // A name cut to the column's width may be the blocks': its end, which would tell, is cut.
        {" Diode: Junction Diode model", " Diode: Junction Diode model"},
        {label("device") + cells({"d.xaaaaaaaaaaaaaaaaaaa.d1", "d9"}),
         label("device") + hidden + cells({"d9"})},
        // A device's model is the blocks': its name goes, the device's values stay.
        {label("model") + cells({"x1:probe_int_zz1_7", "dm"}),
         label("model") + hidden + cells({"dm"})},
        {label("vd") + cells({"0.593962", "0.4"}), label("vd") + hidden + cells({"0.4"})},
        {"", ""},
        // A model table sets its names apart from its parameters by an empty line.
        {" Diode models (Junction Diode model)", " Diode models (Junction Diode model)"},
        {label("model") + cells({"x1:probe_int_zz1_7", "dm"}),
         label("model") + hidden + cells({"dm"})},
        {"", ""},
        {label("is") + cells({"7.77e-13", "1e-14"}), label("is") + hidden + cells({"1e-14"})},
        // A vector's further values: no label, the first value where it would stand.
        {std::string(11, ' ') + cells({"2e-09", "3e-09"}), hidden + hidden},
        {"", ""},
        {"         is 7.77e-13 outside any table", "         is 7.77e-13 outside any table"},
    };
    for (const auto& [line, masked] : table)
        EXPECT_EQ(plainMask.Line(line), masked) << line;

    // The callbacks' form: no blank lines; a new head, a message or a value line ends a table.
    TOutputMask mask(Hide(deck, "zz2"));
    const auto stripped = [](const std::string& line) {
        return line.substr(std::min(line.size(), line.find_first_not_of(' ')));
    };
    const std::vector<std::pair<std::string, std::string>> callbacks = {
        {"gain models (A simple gain block)", "gain models (A simple gain block)"},
        {stripped(label("model") + cells({"x1:probe_int_zz2_9"})), "model" + hidden},
        {stripped(label("gain") + cells({"1.2345"})), "gain" + hidden},
        {stripped(std::string(11, ' ') + cells({"2.5"})), hidden},
        {"@r9[resistance] = 1.000000e+03", "@r9[resistance] = 1.000000e+03"},
        {"out = 5.000000e-01", "out = 5.000000e-01"},
        {"Resistor models (Simple linear resistor)", "Resistor models (Simple linear resistor)"},
        {stripped(label("model") + cells({"R"})), stripped(label("model") + cells({"R"}))},
        {stripped(label("rsh") + cells({"0"})), stripped(label("rsh") + cells({"0"}))},
        {"Diode: Junction Diode model", "Diode: Junction Diode model"},
        {stripped(label("device") + cells({"d.x1.dprobe_int_zz2_3"})), "device" + hidden},
        {stripped(label("vd") + cells({"0.593962"})), "vd" + hidden},
        {"Warning: something else", "Warning: something else"},
        {"vd 0.7 of the deck's own", "vd 0.7 of the deck's own"},
        // "print": its columns, their names cut to 15 (16 a column, "Index" 8), and its rows.
        {"Index   time            @r.x1.rprobe_in out             ",
         "Index   time            <protected>     out             "},
        {"--------------------------------------------------------------------------------",
         "--------------------------------------------------------------------------------"},
        {"0\t0.000000e+00\t4.100875e-08\t5.000000e-01\t",
         "0\t0.000000e+00\t<protected>\t5.000000e-01\t"},
        {"1\t1.000000e-07\t\t\t5.000000e-01\t", "1\t<protected>"},
        {"Index   time            out             ", "Index   time            out             "},
        {"2\t2.000000e-07\t5.000000e-01\t", "2\t2.000000e-07\t5.000000e-01\t"},
        // "fourier": a hidden vector's summary and harmonics.
        {"Fourier analysis for @r.x1.rprobe_int_zz2_1[i]:", "Fourier analysis for <protected>:"},
        {"No. Harmonics: 10, THD: 3.17012e-06 %, Gridsize: 200, Interpolation Degree: 1",
         "<protected>"},
        {"Harmonic Frequency   Magnitude   Phase       Norm. Mag   Norm. Phase", "<protected>"},
        {"-------- ---------   ---------   -----       ---------   -----------", "<protected>"},
        {"1       1000        6.52434e-05 -9.3974e-06 1           0", "<protected>"},
        {"Fourier analysis for out:", "Fourier analysis for out:"},
        {"1       1000        0.652434    -9.3974e-06 1           0",
         "1       1000        0.652434    -9.3974e-06 1           0"},
    };
    for (const auto& [line, masked] : callbacks)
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
    const std::string ascii = head +
                              "Variables:\n\t0\ttime\ttime\n\t1\tv(x1.probe_int_w1w2_2)"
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
