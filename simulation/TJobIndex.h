// Positions of the listed jobs by address, for the job queue. One open-addressing table in one
// block: rebuilding it for thousands of jobs allocates nothing per job, and a lookup touches one
// or two neighbouring slots instead of a node per job scattered over the heap.
//
// Thread rule: as its owner's (GUI thread only). A lookup never reads through the pointer, so
// pointers to jobs deleted long ago are fine to ask about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TSimStruct;

namespace simulation {

class TJobIndex {
public:
    // The jobs at their positions; a job listed twice keeps its first position.
    void Rebuild(const std::vector<TSimStruct*>& jobs);
    // Adds one job at the end of the list; false when the table is too full for it (rebuild then).
    bool Insert(const TSimStruct* job, std::size_t row);
    void Clear();
    // The position of the job; -1 when it is not listed (or null).
    std::ptrdiff_t Find(const TSimStruct* job) const;

private:
    struct TSlot {
        const TSimStruct* mpJob = nullptr; // null: empty
        std::size_t mnRow = 0;
    };
    std::size_t Home(const TSimStruct* job) const;
    void Place(const TSimStruct* job, std::size_t row);

    std::vector<TSlot> mSlots; // size a power of two, at most half full
    std::size_t mnUsed = 0;
};

} // namespace simulation
