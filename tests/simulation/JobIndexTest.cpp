/*
 * Tests the index that maps a job's address to its row in the job list. After Rebuild, each listed
 * job is found at its row, and any other address, null included, answers -1. A Rebuild replaces
 * all earlier content, and a job listed twice keeps its first row. Insert adds single jobs until
 * its table refuses, after which a Rebuild makes room again.
 */
#include "simulation/TJobIndex.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using simulation::TJobIndex;

// The index never reads through a job's address, so made-up addresses stand in for jobs. A
// stride of a page gives them the same low bits, as jobs that each own a few kilobytes have.
struct TAddresses {
    TAddresses(std::size_t count, std::size_t stride, std::uintptr_t base = 0x7f3a00000000u) {
        for (std::size_t i = 0; i < count; ++i) jobs.push_back(At(base + i * stride));
    }
    static TSimStruct* At(std::uintptr_t address) { return reinterpret_cast<TSimStruct*>(address); }
    std::vector<TSimStruct*> jobs;
};

TEST(JobIndex, FindsEveryListedJobAtItsRowAndNoOther) {
    struct TCase {
        std::size_t count;
        std::size_t stride;
    };
    // The counts run from an empty list to ten thousand jobs, and the strides from 8 bytes to 64
    // KiB. With the larger strides, every address shares the same low bits.
    const TCase cases[] = {{0, 8}, {1, 8}, {7, 8}, {16, 8}, {1000, 4096}, {10000, 4096}, {10000, 64}, {5000, 1 << 16}};
    for (const TCase& c : cases) {
        TAddresses listed(c.count, c.stride);
        // Strangers start at a far lower base than the listed jobs, so they never overlap. The
        // listed range spans at most 5000 × 64 KiB above its base, and the strangers span 64
        // strides.
        TAddresses strangers(64, c.stride, 0x5500000000u);
        TJobIndex index;
        index.Rebuild(listed.jobs);
        for (std::size_t row = 0; row < c.count; ++row)
            ASSERT_EQ(index.Find(listed.jobs[row]), static_cast<std::ptrdiff_t>(row)) << c.count << "/" << c.stride;
        for (TSimStruct* stranger : strangers.jobs) EXPECT_EQ(index.Find(stranger), -1);
        EXPECT_EQ(index.Find(nullptr), -1);
    }
}

TEST(JobIndex, RebuildForgetsTheOldListAndKeepsTheFirstRowOfAJobListedTwice) {
    TAddresses a(300, 4096);
    TJobIndex index;
    EXPECT_EQ(index.Find(a.jobs[0]), -1) << "nothing built yet";
    index.Rebuild(a.jobs);
    // The same list emptied to a few, then filled with others: nothing of the first list stays.
    const std::vector<TSimStruct*> few = {a.jobs[5], nullptr, a.jobs[9], a.jobs[5]};
    index.Rebuild(few);
    EXPECT_EQ(index.Find(a.jobs[5]), 0);
    EXPECT_EQ(index.Find(a.jobs[9]), 2);
    EXPECT_EQ(index.Find(a.jobs[0]), -1);
    EXPECT_EQ(index.Find(a.jobs[299]), -1);
    index.Clear();
    EXPECT_EQ(index.Find(a.jobs[5]), -1);
}

TEST(JobIndex, InsertAppendsUntilTheTableIsHalfFullThenAsksForARebuild) {
    TAddresses a(200, 4096);
    TJobIndex index;
    // Before any Rebuild there is no table, so even the first Insert is refused.
    EXPECT_FALSE(index.Insert(a.jobs[0], 0)) << "no table yet";
    index.Rebuild({});
    std::size_t inserted = 0;
    while (inserted < a.jobs.size() && index.Insert(a.jobs[inserted], inserted)) ++inserted;
    ASSERT_GT(inserted, 0u);
    ASSERT_LT(inserted, a.jobs.size()) << "a table of fixed size must refuse at some point";
    for (std::size_t row = 0; row < inserted; ++row) EXPECT_EQ(index.Find(a.jobs[row]), static_cast<std::ptrdiff_t>(row));
    EXPECT_EQ(index.Find(a.jobs[inserted]), -1) << "a refused job is not listed";
    index.Rebuild(a.jobs);
    // One byte past an existing job's address: a separate key that differs from it only in the
    // lowest bit.
    TSimStruct* extra = TAddresses::At(reinterpret_cast<std::uintptr_t>(a.jobs[0]) + 1);
    // After a Rebuild of all 200 jobs, the table takes one more, at row 200.
    EXPECT_TRUE(index.Insert(extra, a.jobs.size()));
    EXPECT_EQ(index.Find(extra), static_cast<std::ptrdiff_t>(a.jobs.size()));
    EXPECT_EQ(index.Find(a.jobs[199]), 199);
}

} // namespace
