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
    TCircuitCounts Counts();

private:
    // Distinct hashes, in one table of open addressing that doubles when half full: a node is
    // met on about two lines, and a set told apart as it grows needs neither a node per name nor
    // a sort at the end.
    // Hashes are inserted a batch at a time, each slot fetched ahead of its turn: a large set
    // is mostly out of the processor's caches.
    class THashSet {
    public:
        void Insert(std::uint64_t hash) {
            mBatch.push_back(hash == 0 ? 1 : hash);
            if (mBatch.size() == kBatch) InsertBatch();
        }
        std::size_t Size() {
            InsertBatch();
            return mnSize;
        }

    private:
        static constexpr std::size_t kBatch = 1024;
        void InsertBatch();
        std::vector<std::uint64_t> mSlots; // 0 marks a free slot
        std::vector<std::uint64_t> mBatch;
        std::size_t mnSize = 0;
    };
    // `node` in lower case.
    static void AddNode(std::string_view node, THashSet& nodes);
    void AddNodes(const std::vector<std::string>& words, THashSet& nodes) const;

    bool mbTitle = true;
    std::string msText; // a line split into words, in lower case
    std::string msNode;
    TElementCounts mElements;
    std::unordered_set<std::string> mModels;
    THashSet mNodes;
    std::vector<std::vector<std::string>> mWaiting;
};

// All the lines of a listing at once.
TCircuitCounts gCountCircuit(const std::vector<std::string>& listing);

// "key=value" lines, as the counts frame carries them.
std::string gCountsText(const TCircuitCounts& counts);

} // namespace standin::host
