/*
 * Maps each job pointer to its row in a hash table with linear probing and a power-of-two size.
 * Rebuild sizes the table and places every row. Insert adds one row only while the table stays at
 * most half full, and returns false otherwise so the caller can Rebuild. Find follows the same
 * probe path as Place.
 */
#include "simulation/TJobIndex.h"

#include <algorithm>
#include <bit>

namespace simulation {

std::size_t TJobIndex::Home(const TSimStruct* job) const {
    // Heap addresses share their low bits; a multiplicative hash spreads the high ones over the table.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(job));
    // Masking by size minus one picks a slot only because the size is a power of two.
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (mSlots.size() - 1);
}

void TJobIndex::Rebuild(const std::vector<TSimStruct*>& jobs) {
    // For example, 10 jobs give max(16, 20) = 20, which rounds up to 32 slots.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, jobs.size() * 2));
    // Keep the block when it fits: a list emptied and filled again reuses it.
    if (mSlots.size() < size || mSlots.size() > size * 4) {
        std::vector<TSlot>(size).swap(mSlots);
    } else {
        std::fill(mSlots.begin(), mSlots.end(), TSlot{});
    }
    mnUsed = 0;
    for (std::size_t row = 0; row < jobs.size(); ++row) Place(jobs[row], row);
}

void TJobIndex::Place(const TSimStruct* job, std::size_t row) {
    if (job == nullptr) return;
    const std::size_t mask = mSlots.size() - 1;
    // There is always an empty slot to stop the loop, because the table is never more than half
    // full.
    for (std::size_t at = Home(job);; at = (at + 1) & mask) {
        // If a pointer appears twice, the first row placed is kept.
        if (mSlots[at].mpJob == job) return;
        if (mSlots[at].mpJob == nullptr) {
            mSlots[at] = {job, row};
            ++mnUsed;
            return;
        }
    }
}

bool TJobIndex::Insert(const TSimStruct* job, std::size_t row) {
    // With 16 slots and 8 used, 9 × 2 = 18 > 16, so the insert is refused.
    if ((mnUsed + 1) * 2 > mSlots.size()) return false;
    Place(job, row);
    return true;
}

void TJobIndex::Clear() {
    std::fill(mSlots.begin(), mSlots.end(), TSlot{});
    mnUsed = 0;
}

std::ptrdiff_t TJobIndex::Find(const TSimStruct* job) const {
    if (job == nullptr || mSlots.empty()) return -1;
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t at = Home(job);; at = (at + 1) & mask) {
        if (mSlots[at].mpJob == job) return static_cast<std::ptrdiff_t>(mSlots[at].mnRow);
        if (mSlots[at].mpJob == nullptr) return -1;
    }
}

} // namespace simulation
