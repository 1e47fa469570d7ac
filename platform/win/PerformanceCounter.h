// The performance counter and the clock behind it. The system's timers read ticks of a monotonic
// clock and wait with time-outs on it; both go through one clock object, so tests replace the
// machine's clock by a manual one and drive time-outs without sleeping.
//
// Thread rule: the clock may be read and waited on from any thread. A test swaps the clock only
// while no timer or time-out is alive.
#pragma once

#include "WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

// The current tick count and the ticks per second of the clock in use; always TRUE.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace win {

class TClock {
public:
    virtual ~TClock() = default;
    virtual std::int64_t GetTicks() = 0;
    virtual std::int64_t GetFrequency() const = 0;
    // Blocks the calling thread for `milliseconds` of this clock.
    virtual void Sleep(DWORD milliseconds) = 0;
    // Waits until the clock reaches `deadline` ticks or `stop` answers true. `stop` is tested with
    // `mutex` held, first and after every wake-up; whoever makes it true takes `mutex` and
    // notifies `wake`. The caller does not hold `mutex`; both outlive the call. True when `stop`
    // ended the wait.
    virtual bool WaitUntil(std::mutex& mutex, std::condition_variable& wake, std::int64_t deadline,
                           const std::function<bool()>& stop) = 0;
};

// The clock in use: the machine's steady clock in nanoseconds unless a test set another.
TClock& gGetClock();
// For tests: the clock to use from now on (null: the machine's again); answers the previous one.
TClock* gSetClockForTesting(TClock* clock);

// A clock that only moves when told to, in milliseconds (frequency 1000). Waiters are woken
// whenever it moves; `Advance` returns once every waiter has looked at the new time: those whose
// deadline has come are no longer counted as waiting, the others are waiting again. With a step,
// every reading of the ticks moves the clock by that many ticks first (for code that loops until
// time has passed); waiters are not woken by those readings.
class TManualClock : public TClock {
public:
    explicit TManualClock(std::int64_t ticks = 0, std::int64_t stepPerReading = 0)
        : mnTicks(ticks), mnStep(stepPerReading) {}
    TManualClock(const TManualClock&) = delete;
    TManualClock& operator=(const TManualClock&) = delete;

    std::int64_t GetTicks() override;
    std::int64_t GetFrequency() const override { return 1000; }
    // Moves the clock, as the sleeping thread's time passes.
    void Sleep(DWORD milliseconds) override { Advance(milliseconds); }
    bool WaitUntil(std::mutex& mutex, std::condition_variable& wake, std::int64_t deadline,
                   const std::function<bool()>& stop) override;

    void Advance(std::int64_t ticks);
    // How many threads wait on this clock now.
    std::size_t GetWaiterCount();
    // Blocks until at least `count` threads wait on this clock.
    void WaitForWaiters(std::size_t count);

private:
    struct TWaiter {
        std::mutex* mpMutex;
        std::condition_variable* mpWake;
        std::uint64_t mnSeen; // the last generation this waiter compared with its deadline
    };

    std::mutex mMutex; // guards everything below; never taken while holding a waiter's mutex
    std::condition_variable mChanged;
    std::int64_t mnTicks;
    std::int64_t mnStep;
    std::atomic<std::uint64_t> mnGeneration{0}; // also read under a waiter's own lock
    std::vector<TWaiter*> mWaiters;
};

} // namespace win
