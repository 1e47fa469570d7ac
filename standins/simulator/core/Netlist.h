// A netlist as the stand-in reads it before ngspice does: its lines, the steering comments meant
// for the stand-in, the files it includes, its element counts and its first analysis.
//
// Steering comments, one setting a line, for tests:
//   *#standin exit=N        the run ends with exit code N (after a successful analysis)
//   *#standin fail=TEXT     the run reports the failure TEXT after the analysis and fails
//   *#standin delay=MS      the run waits MS milliseconds before the analysis, asking its status
//   *#standin hang=1        after the analysis the run neither reports nor ends
//   *#standin crash=1       the run dies before the analysis
//   *#standin crash=segv    the run dies of a segmentation fault before the analysis (in the
//                           library form too, taking the program with it)
//   *#standin viewer=0|1    whether the run asks for the waveform viewer at its end
// ngspice never sees them: "*#" lines are commands to it.
#pragma once

#include "standins/simulator/core/ProtectedNetlist.h"

#include <map>
#include <string>
#include <vector>

namespace standin {

struct TElementCounts {
    int mnTotal = 0;
    int mnActive = 0;
    int mnPassive = 0;
    int mnIndependentSources = 0;
    int mnControlledSources = 0;
};

struct TNetlist {
    std::string msPath;
    // The deck for ngspice: steering lines blanked to "*", relative include paths made absolute,
    // the commands of ".control" blocks blanked to "*" but for "pre_" commands, which ngspice
    // runs while it reads the circuit.
    std::vector<std::string> mLines;
    // The commands of the ".control" blocks, in order and folded as ngspice folds them: the run
    // gives them to ngspice one by one, on its background thread, once the circuit is read.
    std::vector<std::string> mControl;
    // The ".four", ".print" and ".plot" lines, in lower case: ngspice prints what they ask for
    // only in its batch mode, so the run has them printed after its analyses.
    std::vector<std::string> mOutputRequests;
    std::map<std::string, std::string> mSteering;
    // Included files as host paths, each once, in the order first met (nested ones too).
    std::vector<std::string> mIncludes;
    TElementCounts mCounts;
    // "tran", "op", "ac", "dc", ... or empty; from the control commands when the deck has none.
    std::string msFirstAnalysis;
    // ".options EMsetup": the run leaves the data an electro-migration check reads. ngspice does
    // not know the option, so it is taken out of the line it sees.
    bool mbEmSetup = false;
    // The first ".EMcheck" line, as written; ngspice never sees it.
    std::string msEmCheck;
    // The netlist's protected blocks, decrypted into mLines: what hides their text again in
    // what ngspice prints.
    TProtectedNetlist mProtected;

    // Reads the file; false with a reason when it cannot be read or is empty.
    bool Read(const std::string& path, std::string& error);
    // What ngspice's batch mode keeps of the netlist's own analyses: the vectors its ".print",
    // ".plot", ".four" and ".meas" lines need ("v(out)", "i(v1)", "@m1[id]"). False when it keeps
    // every vector: no such line, a bias point or transfer function, or a line whose needs are
    // not plain to see.
    bool GetOutputVectors(std::vector<std::string>& vectors) const;
    // The steering value of `key`, or `fallback`.
    std::string Steering(const std::string& key, const std::string& fallback = std::string()) const;
};

// A control line as ngspice reads it from a netlist file: in lower case, unless it begins with one
// of the commands whose words ngspice keeps as written (echo, file names, shell commands). Quoted
// text is folded too, as ngspice does.
std::string gFoldControlLine(const std::string& line);

// The folder part of a host path ("." for a bare name) and the file name without its extension.
std::string gFolderOf(const std::string& path);
std::string gTitleOf(const std::string& path);
// The path with its extension (the text after the last dot of the file name) replaced.
std::string gWithExtension(const std::string& path, const std::string& extension);

} // namespace standin
