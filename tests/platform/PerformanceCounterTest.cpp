/*
 * Tests the clock behind QueryPerformanceCounter and QueryPerformanceFrequency, and the waits of
 * the manual and steady clocks. TWaiter runs one WaitUntil on its own async thread, with its own
 * mutex, condition variable and stop flag, so a test can start a wait, stop it and learn whether
 * the stop or the deadline ended it. A manual clock is installed with gSetClockForTesting, which
 * returns the clock it replaces, so the test can put that one back. The manual-clock tests call
 * WaitForWaiters before moving time with Advance, then count the waiters left.
 */
#include "platform/win/PerformanceCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// One waiter on a clock, on a thread of its own.
class TWaiter {
public:
    TWaiter(win::TClock& clock, std::int64_t deadline) {
        // The task captures this, so mResult is declared last: members are destroyed in reverse
        // order, so the future's blocking destructor waits for the task while the mutex, condition
        // variable and flag still exist, after ~TWaiter has called Stop.
        mResult = std::async(std::launch::async, [this, &clock, deadline] {
            // The predicate is the stop flag, so the wait ends on Stop or on the deadline, and its
            // result says which.
            return clock.WaitUntil(mMutex, mWake, deadline, [this] { return mbStop.load(); });
        });
    }
    ~TWaiter() { Stop(); }
    void Stop() {
        {
            // The flag is set under the waiter's mutex so that a wait which has just tested the
            // predicate cannot miss the notify that follows.
            std::lock_guard<std::mutex> lock(mMutex);
            mbStop = true;
        }
        mWake.notify_all();
    }
    // True when stopped, false when the deadline came.
    bool Result() { return mResult.get(); }

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    std::atomic<bool> mbStop{false};
    std::future<bool> mResult;
};

TEST(PerformanceCounter, ReadsTheClockInUse) {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER first{};
    LARGE_INTEGER second{};
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    // The clock in use is expected to count 10^9 ticks per second.
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    EXPECT_TRUE(QueryPerformanceCounter(&first));
    EXPECT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_LE(first.QuadPart, second.QuadPart);

    // Starts at tick 42; the manual clock reports 1000 ticks per second.
    win::TManualClock manual(42);
    win::TClock* previous = win::gSetClockForTesting(&manual);
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&first);
    manual.Sleep(8);
    QueryPerformanceCounter(&second);
    // Passing null hands back the manual clock, which proves it was the one installed; the earlier
    // clock is then restored for later tests.
    EXPECT_EQ(win::gSetClockForTesting(nullptr), &manual);
    win::gSetClockForTesting(previous);
    EXPECT_EQ(frequency.QuadPart, 1000);
    EXPECT_EQ(first.QuadPart, 42);
    // Sleep(8) moved the manual clock from 42 to 50 between the two readings.
    EXPECT_EQ(second.QuadPart, 50);
    // 42 fits in the low 32 bits, so the high half of the 64-bit value is 0.
    EXPECT_EQ(first.LowPart, 42u);
    EXPECT_EQ(first.HighPart, 0);
}

TEST(ManualClock, WakesWaitersAsTheirDeadlinesCome) {
    win::TManualClock clock(0);
    TWaiter early(clock, 100);
    TWaiter late(clock, 300);
    // Without this wait, Advance could run before either thread had begun waiting.
    clock.WaitForWaiters(2);
    // At 99 neither deadline is reached; one more tick meets the deadline of 100 and only the
    // early waiter leaves.
    clock.Advance(99);
    EXPECT_EQ(clock.GetWaiterCount(), 2u);
    clock.Advance(1);
    EXPECT_EQ(clock.GetWaiterCount(), 1u);
    EXPECT_FALSE(early.Result());
    // The clock goes from 100 to 600, past the late deadline of 300.
    clock.Advance(500);
    EXPECT_EQ(clock.GetWaiterCount(), 0u);
    EXPECT_FALSE(late.Result());
}

TEST(ManualClock, StopEndsAWaitAndAPassedDeadlineNeverWaits) {
    win::TManualClock clock(1000);
    // The clock never moves past 1000 here, so only Stop can end this wait.
    TWaiter stopped(clock, 5000);
    clock.WaitForWaiters(1);
    stopped.Stop();
    EXPECT_TRUE(stopped.Result());
    EXPECT_EQ(clock.GetWaiterCount(), 0u);

    // A deadline equal to the current tick returns at once, as a deadline that has come.
    TWaiter passed(clock, 1000);
    EXPECT_FALSE(passed.Result());
}

TEST(ManualClock, ManyWaitersAndMovesAtOnce) {
    win::TManualClock clock(0);
    std::vector<std::unique_ptr<TWaiter>> waiters;
    // Deadlines run 10, 20, ... 400; forty steps of 10 reach 400, so each deadline is met exactly
    // once.
    for (int i = 1; i <= 40; ++i)
        waiters.push_back(std::make_unique<TWaiter>(clock, i * 10));
    std::thread mover([&] {
        for (int i = 0; i < 40; ++i)
            clock.Advance(10);
    });
    mover.join();
    for (auto& waiter : waiters)
        EXPECT_FALSE(waiter->Result());
    EXPECT_EQ(clock.GetWaiterCount(), 0u);
}

TEST(ManualClock, StepsWithEveryReading) {
    // Each reading steps the clock by 5 first: 10 becomes 15, then 20, and after Advance(100) 120
    // becomes 125.
    win::TManualClock clock(10, 5);
    EXPECT_EQ(clock.GetTicks(), 15);
    EXPECT_EQ(clock.GetTicks(), 20);
    clock.Advance(100);
    EXPECT_EQ(clock.GetTicks(), 125);
}

TEST(SteadyClock, WaitsEndByStopOrAPassedDeadline) {
    win::TClock& clock = win::gGetClock();
    // A deadline one tick in the past never waits.
    TWaiter passed(clock, clock.GetTicks() - 1);
    EXPECT_FALSE(passed.Result());
    // Would wait an hour unless the stop ended it.
    TWaiter stopped(clock, clock.GetTicks() + 3600 * clock.GetFrequency());
    stopped.Stop();
    EXPECT_TRUE(stopped.Result());
}

} // namespace
