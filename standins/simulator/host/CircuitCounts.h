// The counts the status view shows, taken from the circuit ngspice holds: its expanded listing
// (subcircuits flattened), whatever the run saves.
#pragma once

#include "standins/simulator/core/Elements.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace standin::host {

struct TCircuitCounts {
    int mnNodes = 0;
    TElementCounts mElements;
};

// Counts the lines of ngspice's "listing expand" ("    12 : r1 out 0 1k", the first the title) as
// they come: a listing of millions of lines is not kept. Only the elements whose nodes depend on
// which words name models wait for the listing's end. Ground ("0", "gnd") is not a node. Nodes are
// told apart by a 64-bit hash of their names: two of a few million names share one about once in
// a trillion circuits, and the count is the status view's.
class TCircuitCounter {
public:
    void Line(std::string_view line);
    TCircuitCounts Counts() const;

private:
    void AddNode(std::string_view node, std::vector<std::uint64_t>& nodes) const;
    void AddNodes(const std::vector<std::string>& words, std::vector<std::uint64_t>& nodes) const;

    bool mbTitle = true;
    std::string msText; // the line being counted, in lower case
    TElementCounts mElements;
    std::unordered_set<std::string> mModels;
    std::vector<std::uint64_t> mNodes; // their hashes, each as often as it is met
    std::vector<std::vector<std::string>> mWaiting;
};

// All the lines of a listing at once.
TCircuitCounts gCountCircuit(const std::vector<std::string>& listing);

// "key=value" lines, as the counts frame carries them.
std::string gCountsText(const TCircuitCounts& counts);

} // namespace standin::host
