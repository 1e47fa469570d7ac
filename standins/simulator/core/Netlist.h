// A netlist as the stand-in reads it before ngspice does: the steering comments meant for the
// stand-in, the files it includes (each checked before ngspice opens it), its output lines, its
// element counts and its first analysis. ngspice reads the netlist itself, as its batch mode does;
// only a netlist that must be changed first (steering lines, header files, electro-migration
// lines) is handed to it as lines. Protected blocks are handed on as
// they stand in the file: only ngspice's own process opens them (core/ProtectedBlocks.h).
//
// The files are read a line at a time and their lines are not kept: reading a netlist of any size
// costs about its longest line. A changed deck is read again, a line at a time, as it is handed
// over. The netlist with
// everything it includes is bounded as a whole (how many files it includes and how many bytes
// they hold), so that an include tree that grows at each level fails at once with its reason.
//
// Steering comments, one setting a line, for tests:
//   *#standin exit=N        the run ends with exit code N (after a successful analysis)
//   *#standin fail=TEXT     the run reports the failure TEXT after the analysis and fails
//   *#standin delay=MS      the run waits MS milliseconds before the analysis, asking its status
//   *#standin hang=1        after the analysis the run neither reports nor ends
//   *#standin crash=1       the simulator dies before the analysis (an abort)
//   *#standin crash=segv    ngspice's process dies of a segmentation fault, as on a fault of its
//   own
//   *#standin viewer=0|1    whether the run asks for the waveform viewer at its end
//   *#standin archive=hang  the packing of the netlist never ends
// ngspice never sees them: "*#" lines are commands to it.
#pragma once

#include "standins/simulator/core/Elements.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Stands among a netlist's output lines for those of a protected block, followed by a blank and
// the block's number (0 for the file's first).
inline constexpr const char* kProtectedBlockOutput = ".protect";

struct TNetlist {
    std::string msPath;
    // Whether ngspice must be given the deck's lines (ForEachDeckLine) instead of reading the file.
    bool mbChanged = false;
    // The ".width", ".four", ".plot", ".print", ".op", ".meas" and ".tf" lines outside control
    // blocks, included files' too, in the deck's order and as ngspice reads them (continuation
    // lines joined, end-of-line comments gone, in lower case): what the batch mode acts on after
    // the deck has run. A protected block's place among them is kProtectedBlockOutput.
    std::vector<std::string> mOutputLines;
    std::map<std::string, std::string> mSteering;
    // Included files as host paths, each once, in the order first met (nested ones too).
    std::vector<std::string> mIncludes;
    // The deck's own elements, outside subcircuits; the run reports the circuit's when ngspice has
    // read it.
    TElementCounts mCounts;
    // "tran", "op", "ac", "dc", ... or empty; from the control blocks when the deck has none.
    std::string msFirstAnalysis;
    // ".options EMsetup": the run leaves the data an electro-migration check reads. ngspice does
    // not know the option, so it is taken out of the line it sees.
    bool mbEmSetup = false;
    // The first ".EMcheck" line, as written; ngspice never sees it.
    std::string msEmCheck;
    // The names of the deck's ".meas" and ".measure" lines, in lower case; those of its protected
    // blocks are the blocks' own.
    std::set<std::string> mMeasureNames;
    // How many protected blocks the netlist has.
    std::size_t mnProtectedBlocks = 0;
    // Whether a file it includes has a protected block: the run is protected then too.
    bool mbIncludesProtectedBlocks = false;
    // The header files read before the netlist's own lines, as absolute paths.
    std::vector<std::string> mHeaderFiles;

    // Reads the file and checks every file it includes, with the header files read first, under
    // the title, in the order given. False with a reason when a file cannot be read, the netlist
    // is empty, files include each other in a circle, or the netlist with what it includes goes
    // beyond its bounds. `proceed`, when given, is asked between files and every few thousand
    // lines whether to go on: false from it ends the reading (false, with a reason).
    bool Read(const std::string& path, std::string& error,
              const std::vector<std::string>& headerFiles = std::vector<std::string>(),
              const std::function<bool()>& proceed = std::function<bool()>());
    // The deck's lines as ngspice is to read them, one at a time, to `line` (false from it ends
    // the walk): the netlist's file (and the header files given as lines) read again with the
    // changes made. False with a reason when a file cannot be read again, a
    // line is longer than `maxLength` (naming where it is), or `line` refused one (`error` is then
    // left as it is).
    bool ForEachDeckLine(std::size_t maxLength, const std::function<bool(std::string_view)>& line,
                         std::string& error) const;
    // The steering value of `key`, or `fallback`.
    std::string Steering(const std::string& key, const std::string& fallback = std::string()) const;
};

// A netlist line as ngspice reads it outside control blocks: without its end-of-line comment
// (";", "//", or "$" after a blank or comma), trailing blanks gone; a line that is only a comment
// becomes "*".
std::string gStripLineComment(const std::string& line);

// The output lines (as in TNetlist::mOutputLines) of lines [first, end), outside control blocks;
// what they include is not read.
std::vector<std::string> gOutputLinesOf(const std::vector<std::string>& lines, std::size_t first,
                                         std::size_t end);

// The file an include line names (without its quotes) and, for ".lib FILE SECTION", the section
// in lower case; false for any other line.
bool gParseIncludeLine(std::string_view line, std::string& file, std::string& section);

// The files that lines [first, end) of the netlist `path` include, with what they include in
// turn, added to `includes` (each once); false with a reason as TNetlist::Read gives one.
bool gIncludesOf(const std::string& path, const std::vector<std::string>& lines, std::size_t first,
                 std::size_t end, std::vector<std::string>& includes, std::string& error);

// The folder part of a host path ("." for a bare name) and the file name without its extension.
std::string gFolderOf(const std::string& path);
std::string gTitleOf(const std::string& path);
// The path with its extension (the text after the last dot of the file name) replaced.
std::string gWithExtension(const std::string& path, const std::string& extension);

} // namespace standin
