// What a protected block defines, kept out of every vector and every name a run can print.
//
// ngspice saves every node and branch of a circuit (so `print all`, `write`, `wrdata`, the
// bias point's table and the columns file would show a block's internal nodes and its sources'
// currents), and a deck can ask for any of them by name (`v(x1.n1)`, `@d.x1.d1[id]`). So before
// ngspice reads the deck, every name that only the blocks can know is renamed to one that holds
// a random tag and begins with ngspice's mark of a probe's internal node ("probe_int_"), which
// ngspice leaves out when it saves all: the block's elements, its models, the internal nodes of
// its subcircuits and the nodes only it connects to. Subcircuit expansion carries the new names
// into every expanded name ("d.x1.dprobe_int_<tag>3", "x1.probe_int_<tag>7#branch"), which no
// deck can guess and every output mask can tell. A name the rest of the deck shares (a port, a
// node an instance connects to, a model or element that an element outside names) keeps its name,
// as do the deck's own output requests, which are no sharing.
//
// Thread rule: none; a value.
#pragma once

#include "standins/simulator/core/ProtectedBlocks.h"

#include <string>
#include <vector>

namespace standin::host {

struct TProtectedNames {
    // In every name that was renamed; letters and digits.
    std::string msTag;
    // Names the blocks define that keep their name, lower case: their measures and the
    // subcircuits only they use.
    std::vector<std::string> mHiddenWords;
    // The blocks' lines as ngspice reads them (renamed), whose quotes are hidden too.
    std::vector<std::string> mStatements;
};

// The prefix ngspice's "save all" passes over.
inline constexpr std::string_view kUnsavedPrefix = "probe_int_";

// Renames, in the lines of the opened blocks (`blocks`, see gOpenProtectedBlocks), what only the
// blocks define; `lines` is the whole deck, the rest of which is read for what it shares. `tag`:
// letters and digits. Lines ngspice would not read as circuit (control blocks, comments) stay.
TProtectedNames gHideProtectedNames(std::vector<std::string>& lines,
                                    const std::vector<TOpenedBlock>& blocks,
                                    const std::string& tag);

// A fresh tag of `length` lower-case letters and digits from the system's random source.
std::string gRandomTag(std::size_t length);

} // namespace standin::host
