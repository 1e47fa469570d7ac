// A deck's "show" in the form ngspice's shared library can run, and its tables put back into the
// order one "show" prints them in.
#include "standins/simulator/core/ShowCommand.h"
#include "standins/simulator/core/HostProtocol.h"
#include "standins/simulator/host/ShowTables.h"

#include <gtest/gtest.h>

namespace {

using standin::gSafeShowLines;
using standin::host::TShowLine;

// Each expected command sits between an echo of the host's begin marker and an echo of its end
// marker, which `Shown` puts around every command.
const std::string kBegin = "echo " + std::string(standin::host::kShowBegin);
const std::string kEnd = "echo " + std::string(standin::host::kShowEnd);
// The parameters a current source is asked for. `kSourceI` adds the "i : " prefix, so every
// current source prints this list.
const std::string kParametersI =
    "dc m acmag pulse sin exp pwl sffm am trnoise trrandom v p current";
const std::string kSourceI = "i : " + kParametersI;
// Every device letter except "i", "v" and "x", asked with no parameter list so that each prints
// its default table. The sources are asked for separately, and first, through `kSourceI` and
// `kSourceV`.
const std::string kOthers = "a b c d e f g h j k l m n o p q r s t u w y z";
const std::string kSourceV =
    "v : dc acmag pulse sin exp pwl sffm am trnoise trrandom portnum z0 pwr freq phase i p";
const std::string kParametersV =
    "dc acmag pulse sin exp pwl sffm am trnoise trrandom portnum z0 pwr freq phase i p";
// The list "v1 : all" expands to. It is longer than `kParametersV`: it also holds acphase, the
// node and function parameters and acreal and acimag.
const std::string kAllParametersV =
    "dc acmag acphase pulse sin exp pwl sffm am trnoise trrandom portnum z0 pwr freq phase "
    "pos_node neg_node function order coeffs acreal acimag i p";

// Builds the lines `gSafeShowLines` should produce: three lines per command (begin echo, command,
// end echo). An empty command list gives an empty vector, as the "show v1 : external" case
// expects.
std::vector<std::string> Shown(const std::vector<std::string>& commands) {
    std::vector<std::string> lines;
    for (const std::string& command : commands) {
        lines.push_back(kBegin);
        lines.push_back(command);
        lines.push_back(kEnd);
    }
    return lines;
}

// Each case gives a deck line and the commands it must become. For example, "show r1,v1" becomes
// one command with v1's group first, carrying the voltage-source parameters, and r1 after it with
// no parameters.
TEST(ShowCommandTest, SourcesAreAskedOnlyForWhatTheBatchProgramPrints) {
    const struct {
        const char* line;
        std::vector<std::string> commands; // each between the markers
    } cases[] = {
        {"show all", {"show " + kSourceI + " , " + kSourceV + " , " + kOthers}},
        {"  SHOW *  ; every device", {"show " + kSourceI + " , " + kSourceV + " , " + kOthers}},
        // Without devices, the kinds ngspice shows by default.
        {"show", {"show " + kSourceI + " , " + kSourceV + " , b d e f g h j m n q z"}},
        {"show v1", {"show v1 : " + kParametersV}},
        {"show v1 $ the supply", {"show v1 : " + kParametersV}},
        {"show r1 v1 i1", {"show i1 : " + kParametersI + " , v1 : " + kParametersV + " , r1"}},
        {"show r1,v1", {"show v1 : " + kParametersV + " , r1"}},
        {"show v1 : all", {"show v1 : " + kAllParametersV}},
        // A group that ends in "all" comes last: ngspice would read the next one as its
        // parameters.
        {"show v1 r1 : all", {"show v1 : " + kAllParametersV + " , r1 : all"}},
        {"show v1 : + dc", {"show v1 : " + kParametersV + " dc"}},
        {"show v1 r1 : external resistance", {"show v1 : resistance , r1 : external resistance"}},
        // A device without its kind's letter may be a source.
        {"show #dm",
         {"show i#dm : " + kParametersI + " , v#dm : " + kParametersV +
          " , a#dm b#dm c#dm d#dm e#dm f#dm g#dm h#dm j#dm k#dm l#dm m#dm n#dm o#dm p#dm q#dm "
          "r#dm s#dm t#dm u#dm w#dm y#dm z#dm"}},
        // Each group on its own, so that each keeps its order.
        {"show v1 , r1 : resistance", {"show v1 : " + kParametersV, "show r1 : resistance"}},
        // Nothing a source could print is left.
        {"show v1 : external", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The seed "untouched" can never appear in `Shown`'s output. The equality check below
        // therefore proves the function replaces the vector's contents rather than appending to
        // them.
        std::vector<std::string> lines{"untouched"};
        // A true result means the line was rewritten into the safe form. Even the empty result of
        // the last case counts as rewritten.
        ASSERT_TRUE(gSafeShowLines(c.line, lines));
        EXPECT_EQ(lines, Shown(c.commands));
    }
}

// For each of these lines the function returns false and must not touch the vector, so the deck
// line is used as written.
TEST(ShowCommandTest, WhatAsksNoSourceForEverythingIsLeftAsItIs) {
    for (const char* line :
         {"show r : resistance", "show r1 d1", "show v1 : dc i", "show v2 : dc , r1", "showmod all",
          "showmod v1", "print v(1)", "echo show all", "show $dev", "show r1 > tables.txt",
          "show -v v1", "show 'v1"}) {
        SCOPED_TRACE(line);
        std::vector<std::string> lines{"untouched"};
        EXPECT_FALSE(gSafeShowLines(line, lines));
        EXPECT_EQ(lines, std::vector<std::string>{"untouched"});
    }
}

// Sent to a file, the safe form's groups all go there, the first as the line asked, each after it
// added to the file; no markers, since the host sees none of it.
TEST(ShowCommandTest, ASafeShowSentToAFileSendsEachGroupThere) {
    // The first group keeps the line's own redirect, which may be ">" or ">>". Every later group
    // uses ">>", so it appends to the file rather than overwriting what the first group wrote.
    for (const auto& [line, first] : {std::pair<const char*, const char*>{"show all > t.txt", " > t.txt"},
                                      {"SHOW v1 >> t.txt", " >> t.txt"}}) {
        SCOPED_TRACE(line);
        std::vector<std::string> lines;
        ASSERT_TRUE(gSafeShowLines(line, lines));
        ASSERT_FALSE(lines.empty());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // `rfind` with position 0 is a prefix test: every line is a bare show command, with no
            // echo marker lines.
            EXPECT_EQ(lines[i].rfind("show ", 0), 0u) << lines[i];
            const std::string redirect = i == 0 ? first : " >> t.txt";
            // A suffix test: the line ends with the redirect expected for its position.
            EXPECT_EQ(lines[i].substr(lines[i].size() - redirect.size()), redirect) << lines[i];
            // None of the expanded groups may carry the "external" parameter.
            EXPECT_EQ(lines[i].find("external"), std::string::npos) << lines[i];
        }
    }
}

// `gDeviceKinds` turns devhelp output into (name, description) pairs in printed order. It drops
// the heading and the blank line, splits each entry at ":\t", trims the padding after the name and
// trims the trailing blank of "Arbitrary Source ".
TEST(ShowTablesTest, TheDeviceKindsInNgspicesOrder) {
    const std::vector<std::string> devhelp = {
        "Devices available in the simulator",
        "",
        "URC                  :\tUniform R.C. line",
        "ASRC                 :\tArbitrary Source ",
        "Isource              :\tIndependent current source",
        "spice2poly           :\t2G6 compatible polynomial controlled source",
    };
    EXPECT_EQ(standin::host::gDeviceKinds(devhelp),
              (std::vector<std::pair<std::string, std::string>>{
                  {"URC", "Uniform R.C. line"},
                  {"ASRC", "Arbitrary Source"},
                  {"Isource", "Independent current source"},
                  {"spice2poly", "2G6 compatible polynomial controlled source"}}));
}

// Wraps printed texts as `TShowLine` values and flags a line as an error exactly when it starts
// with "Error".
std::vector<TShowLine> Printed(const std::vector<std::string>& texts) {
    std::vector<TShowLine> lines;
    for (const std::string& text : texts)
        lines.push_back({text, text.rfind("Error", 0) == 0});
    return lines;
}

std::vector<std::string> Texts(const std::vector<TShowLine>& lines) {
    std::vector<std::string> texts;
    for (const TShowLine& line : lines)
        texts.push_back(line.msText);
    return texts;
}

// `gOrderShowTables` moves each table to the place of its kind in `kinds`. Two tables of the same
// kind keep their printed order, as the two Resistor tables show. The source rows of only dashes
// are dropped, while the resistor's dashed "i" row stays. Model tables are reordered the same way.
// A leading error line stays first, and text without tables is left as it is.
TEST(ShowTablesTest, EachTableMovesToItsKindsPlace) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"Diode", "Junction Diode model"},
        {"Isource", "Independent current source"},
        {"Resistor", "Simple linear resistor"},
        {"Vsource", "Independent voltage source"},
    };
    const struct {
        const char* name;
        std::vector<std::string> printed;
        std::vector<std::string> ordered;
    } cases[] = {
        {"the sources after the others",
         {" Diode: Junction Diode model", "device d1", " Resistor: Simple linear resistor",
          "device r3 r2", "i 0.1 0.2", " Resistor: Simple linear resistor", "device r1", "i 0.3",
          " Isource: Independent current source", "device i1", "dc 0.001",
          " Vsource: Independent voltage source", "device v1", "dc 5"},
         {" Diode: Junction Diode model", "device d1", " Isource: Independent current source",
          "device i1", "dc 0.001", " Resistor: Simple linear resistor", "device r3 r2", "i 0.1 0.2",
          " Resistor: Simple linear resistor", "device r1", "i 0.3",
          " Vsource: Independent voltage source", "device v1", "dc 5"}},
        // Before an analysis a source's currents and powers have no rows.
        {"before an analysis",
         {"Resistor: Simple linear resistor", "device r1", "i --------- ",
          "Vsource: Independent voltage source", "device v2 v1", "dc 0 5", "i --------- ---------",
          "p --------- ---------"},
         {"Resistor: Simple linear resistor", "device r1", "i --------- ",
          "Vsource: Independent voltage source", "device v2 v1", "dc 0 5"}},
        {"models",
         {"Resistor models (Simple linear resistor)", "model R",
          "Diode models (Junction Diode model)", "model dm"},
         {"Diode models (Junction Diode model)", "model dm",
          "Resistor models (Simple linear resistor)", "model R"}},
        {"no tables", {"No matching instances or models"}, {"No matching instances or models"}},
        {"an error first",
         {"Error: no circuit loaded", "Vsource: Independent voltage source", "device v1",
          "Diode: Junction Diode model", "device d1"},
         {"Error: no circuit loaded", "Diode: Junction Diode model", "device d1",
          "Vsource: Independent voltage source", "device v1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TShowLine> ordered =
            standin::host::gOrderShowTables(Printed(c.printed), kinds);
        EXPECT_EQ(Texts(ordered), c.ordered);
        // Reordering must carry each line's error flag with its text.
        for (const TShowLine& line : ordered)
            EXPECT_EQ(line.mbError, line.msText.rfind("Error", 0) == 0) << line.msText;
    }
}

} // namespace
