// The counts the status view shows, taken from the circuit ngspice holds: its expanded listing
// (subcircuits flattened), whatever the run saves.
#pragma once

#include "standins/simulator/core/Elements.h"

#include <string>
#include <vector>

namespace standin::host {

struct TCircuitCounts {
    int mnNodes = 0;
    TElementCounts mElements;
};

// From the lines of ngspice's "listing expand" ("    12 : r1 out 0 1k", the first the title);
// ground ("0", "gnd") is not a node.
TCircuitCounts gCountCircuit(const std::vector<std::string>& listing);

// "key=value" lines, as the counts frame carries them.
std::string gCountsText(const TCircuitCounts& counts);

} // namespace standin::host
