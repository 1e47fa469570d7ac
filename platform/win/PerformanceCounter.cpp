#include "PerformanceCounter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class TSteadyClock : public win::TClock {
public:
    std::int64_t GetTicks() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t GetFrequency() const override { return 1000000000; }
    void Sleep(DWORD milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool WaitUntil(std::mutex& mutex, std::condition_variable& wake, std::int64_t deadline,
                   const std::function<bool()>& stop) override {
        const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_until(lock, until, stop);
    }
};

TSteadyClock sSteadyClock;
std::atomic<win::TClock*> sClock{&sSteadyClock};

} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count) count->QuadPart = win::gGetClock().GetTicks();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency) frequency->QuadPart = win::gGetClock().GetFrequency();
    return TRUE;
}

namespace win {

TClock& gGetClock() {
    return *sClock.load(std::memory_order_acquire);
}

TClock* gSetClockForTesting(TClock* clock) {
    return sClock.exchange(clock ? clock : &sSteadyClock, std::memory_order_acq_rel);
}

std::int64_t TManualClock::GetTicks() {
    std::lock_guard<std::mutex> lock(mMutex);
    mnTicks += mnStep;
    return mnTicks;
}

// A waiter looks at the clock under the clock's lock but sleeps under its own, and never holds
// both; `Advance` holds the clock's lock and takes each waiter's lock to wake it. The generation
// tells a waiter, under its own lock, that the clock moved after its last look, so a move that
// fell between the look and the sleep is not missed.
bool TManualClock::WaitUntil(std::mutex& mutex, std::condition_variable& wake,
                             std::int64_t deadline, const std::function<bool()>& stop) {
    TWaiter self{&mutex, &wake, 0};
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mWaiters.push_back(&self);
        mChanged.notify_all();
    }
    // Leaves the list under the same lock that saw the reason, so that a waiter that `Advance`
    // still finds there has not seen its deadline pass.
    auto leave = [&] {
        mWaiters.erase(std::find(mWaiters.begin(), mWaiters.end(), &self));
        mChanged.notify_all();
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> own(mutex);
            if (stop()) break;
        }
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mnTicks >= deadline) {
                leave();
                return false;
            }
            seen = self.mnSeen = mnGeneration.load();
            mChanged.notify_all();
        }
        std::unique_lock<std::mutex> own(mutex);
        if (stop()) break;
        if (mnGeneration.load() != seen) continue;
        wake.wait(own);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    leave();
    return true;
}

void TManualClock::Advance(std::int64_t ticks) {
    std::unique_lock<std::mutex> lock(mMutex);
    mnTicks += ticks;
    const std::uint64_t generation = mnGeneration.fetch_add(1) + 1;
    for (TWaiter* waiter : mWaiters) {
        std::lock_guard<std::mutex> own(*waiter->mpMutex);
        waiter->mpWake->notify_all();
    }
    mChanged.wait(lock, [&] {
        return std::all_of(mWaiters.begin(), mWaiters.end(),
                           [&](const TWaiter* w) { return w->mnSeen == generation; });
    });
}

std::size_t TManualClock::GetWaiterCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaiters.size();
}

void TManualClock::WaitForWaiters(std::size_t count) {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return mWaiters.size() >= count; });
}

} // namespace win
