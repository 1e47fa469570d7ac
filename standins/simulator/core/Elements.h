// The elements of a netlist, told by the first letter of their names: how the status view counts
// them, the device class of one without a model card, and where a netlist line's nodes, model and
// the other elements it depends on stand. One table for every reader of netlists in the
// simulator: the netlist's reading, the count of the circuit ngspice holds, the params file and
// the hiding of protected blocks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class TeElementKind {
    kPassive,
    kActive,
    kIndependentSource,
    kControlledSource,
    kOther, // subcircuit instances and the rest count only in the total
};

struct TElementCounts {
    int mnTotal = 0;
    int mnActive = 0;
    int mnPassive = 0;
    int mnIndependentSources = 0;
    int mnControlledSources = 0;
};

// By the element name's first letter, in lower case.
TeElementKind gElementKind(char letter);
void gCountElement(char letter, TElementCounts& counts);

// The device class of an element without a model card ("resistor", "bjt", "mos1"), empty for the
// letters that have none; and how many nodes such an element has (0 for those letters).
std::string_view gElementClass(char letter);
std::size_t gElementClassNodes(char letter);

// Where the parts of one element's statement stand, as indices into its words.
struct TElementLine {
    // Whether its nodes are where this table says; false for the letters whose lines it does not
    // read (code models, numerical devices, coupled lines) and for lines too short.
    bool mbKnown = false;
    std::vector<std::size_t> mNodes;
    // Its model, or for a subcircuit instance the subcircuit; 0 when it names none.
    std::size_t mnModel = 0;
    // The elements it depends on by name: a controlling voltage source, coupled inductors.
    std::vector<std::size_t> mElements;
};

// `words`: the statement split at blanks and tabs (continuation lines joined, comments gone), the
// element's name first, in lower case; `isModel` tells whether a word names a model the netlist
// defines (where the number of nodes depends on it).
TElementLine gElementLine(const std::vector<std::string>& words,
                          const std::function<bool(const std::string&)>& isModel);

// The node names of an element of ngspice's expanded listing: gElementLine's nodes, and a code
// model's ports without their kinds ("%vd") and brackets.
std::vector<std::string> gElementNodeNames(const std::vector<std::string>& words,
                                           const std::function<bool(const std::string&)>& isModel);

} // namespace standin
