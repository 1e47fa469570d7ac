// The kinds of a circuit's elements the status view counts, told by an element's first letter;
// shared by the netlist's reading and the count of the circuit ngspice holds.
#pragma once

namespace standin {

struct TElementCounts {
    int mnTotal = 0;
    int mnActive = 0;
    int mnPassive = 0;
    int mnIndependentSources = 0;
    int mnControlledSources = 0;
};

// Counts one element by its name's first letter, in lower case.
inline void gCountElement(char letter, TElementCounts& counts) {
    ++counts.mnTotal;
    switch (letter) {
    case 'r': case 'c': case 'l': case 'k': case 't': case 'o': case 'u': case 'p': case 'y':
        ++counts.mnPassive;
        break;
    case 'v': case 'i':
        ++counts.mnIndependentSources;
        break;
    case 'e': case 'f': case 'g': case 'h': case 'b':
        ++counts.mnControlledSources;
        break;
    case 'd': case 'q': case 'j': case 'm': case 'z': case 's': case 'w': case 'a': case 'n':
        ++counts.mnActive;
        break;
    default: // subcircuit instances and the rest count only in the total
        break;
    }
}

} // namespace standin
