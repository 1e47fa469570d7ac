// A netlist as the stand-in reads it before ngspice does: the steering comments meant for the
// stand-in, the files it includes (each checked before ngspice opens it), its output lines, its
// element counts and its first analysis. ngspice reads the netlist itself, as its batch mode does;
// only a netlist that must be changed first (steering lines, header files, protected blocks,
// electro-migration lines) is handed to it as lines.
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
// ngspice never sees them: "*#" lines are commands to it.
#pragma once

#include "standins/simulator/core/Elements.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// Stands among a netlist's output lines for those of a protected block, followed by a blank and
// the block's number (0 for the file's first).
inline constexpr const char* kProtectedBlockOutput = ".protect";

struct TNetlist {
    std::string msPath;
    // The deck: the file's lines, with steering lines blanked to "*", the header files' include
    // lines under the title and ".EMcheck" and "EMsetup" taken out.
    std::vector<std::string> mLines;
    // Whether ngspice must be given mLines instead of reading the file.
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
    // The protected blocks among mLines, as they stand in the file: the indices of each block's
    // start and end lines. Only ngspice's process opens them.
    std::vector<std::pair<std::size_t, std::size_t>> mBlocks;

    // Reads the file and checks every file it includes, with the header files read first, under
    // the title, in the order given. False with a reason when a file cannot be read, the netlist
    // is empty, or files include each other in a circle.
    bool Read(const std::string& path, std::string& error,
              const std::vector<std::string>& headerFiles = std::vector<std::string>());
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

// The folder part of a host path ("." for a bare name) and the file name without its extension.
std::string gFolderOf(const std::string& path);
std::string gTitleOf(const std::string& path);
// The path with its extension (the text after the last dot of the file name) replaced.
std::string gWithExtension(const std::string& path, const std::string& extension);

} // namespace standin
