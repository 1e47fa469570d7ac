// Timers on a test clock: when WM_TIMER comes, how often, after what, and how they end.
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Test time in milliseconds, reset at every SetUp. It is atomic because the wake-up test reads it
// through the clock on another thread while the test advances it.
std::atomic<ULONGLONG> sNow{1'000'000};
ULONGLONG TestClock() {
    return sNow.load();
}

class TRecorder : public win::TWindowTarget {
public:
    std::vector<WPARAM> timers;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_TIMER) timers.push_back(wParam);
        return 0;
    }
};

class MessagesTimerTest : public ::testing::Test {
protected:
    // Installs the test clock, so timers become due only when a test calls Advance.
    void SetUp() override {
        win::gCloseMessageQueue();
        sNow = 1'000'000;
        win::gSetMessageClock(&TestClock);
    }
    void TearDown() override {
        win::gCloseMessageQueue();
        // Passing nullptr puts back the queue's own clock.
        win::gSetMessageClock(nullptr);
    }
    static void Advance(ULONGLONG ms) { sNow += ms; }
    // The WM_TIMER that waits now for the filter, if any: its id, else 0.
    static WPARAM DueTimer(HWND hWnd, UINT remove = PM_REMOVE) {
        MSG msg;
        if (!PeekMessage(&msg, hWnd, WM_TIMER, WM_TIMER, remove)) return 0;
        EXPECT_EQ(msg.message, WM_TIMER);
        return msg.wParam;
    }
};

// A 100 ms timer set at time T: at T + 99 the delay is 1 and nothing is due, and at T + 100 the
// delay is 0. Peeking without removing leaves the timer due.
TEST_F(MessagesTimerTest, ComesWhenThePeriodHasPassedAndNeverPilesUp) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    ASSERT_EQ(SetTimer(hWnd, 5, 100, nullptr), 5u);
    EXPECT_EQ(win::gNextTimerDelay(), 100u);
    EXPECT_EQ(DueTimer(hWnd), 0u);
    Advance(99);
    EXPECT_EQ(DueTimer(hWnd), 0u);
    EXPECT_EQ(win::gNextTimerDelay(), 1u);
    Advance(1);
    EXPECT_EQ(win::gNextTimerDelay(), 0u);
    EXPECT_EQ(DueTimer(hWnd, PM_NOREMOVE), 5u);
    EXPECT_EQ(DueTimer(hWnd, PM_NOREMOVE), 5u) << "not removed: still due";
    EXPECT_EQ(DueTimer(hWnd), 5u);
    EXPECT_EQ(DueTimer(hWnd), 0u) << "one at a time";

    // Ten periods late: still one message, and the next a full period after it was taken.
    Advance(1000);
    // One WM_TIMER, even though about ten periods passed, and the next delay is a full 100 ms
    // counted from when it was taken.
    EXPECT_EQ(DueTimer(hWnd), 5u);
    EXPECT_EQ(DueTimer(hWnd), 0u);
    EXPECT_EQ(win::gNextTimerDelay(), 100u);
    Advance(100);
    ASSERT_TRUE(win::gDispatchPending());
    // The earlier timers were only peeked, never dispatched, so only this one reached WindowProc.
    EXPECT_EQ(window.timers, std::vector<WPARAM>{5});
}

// With a due timer for A and a posted message for B, the posted message is returned first.
TEST_F(MessagesTimerTest, PostedMessagesGoFirstAndFiltersApply) {
    TRecorder a, b;
    const HWND hA = win::gRegisterWindow(&a);
    const HWND hB = win::gRegisterWindow(&b);
    SetTimer(hA, 1, 50, nullptr);
    Advance(50);
    PostMessage(hB, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(DueTimer(hB), 0u) << "A's timer is not B's";
    // WM_TIMER lies below WM_USER, so this range excludes it.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER, WM_APP, PM_REMOVE)) << "out of range";
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, hA);
    EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(MessagesTimerTest, PeriodsAreClampedAndRestartingResetsTheClock) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    // A period of 0 acts as 10 ms: nothing at 9 ms, and the timer is due at 10 ms.
    SetTimer(hWnd, 1, 0, nullptr); // below the minimum of 10 ms
    Advance(9);
    EXPECT_EQ(DueTimer(hWnd), 0u);
    Advance(1);
    EXPECT_EQ(DueTimer(hWnd), 1u);
    ASSERT_TRUE(KillTimer(hWnd, 1));

    SetTimer(hWnd, 2, 100, nullptr);
    Advance(60);
    // Restarting at 60 ms moves the due time to 160 ms. So at 120 ms nothing is due, and at 160 ms
    // the timer is.
    SetTimer(hWnd, 2, 100, nullptr); // same id: replaced, counted from now
    Advance(60);
    EXPECT_EQ(DueTimer(hWnd), 0u);
    Advance(40);
    EXPECT_EQ(DueTimer(hWnd), 2u);
}

TEST_F(MessagesTimerTest, KilledTimersAndTimersOfGoneWindowsStop) {
    TRecorder window;
    HWND hWnd = win::gRegisterWindow(&window);
    SetTimer(hWnd, 1, 10, nullptr);
    SetTimer(hWnd, 2, 10, nullptr);
    Advance(10);
    EXPECT_TRUE(KillTimer(hWnd, 1));
    // A second kill of the same id fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(KillTimer(hWnd, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DueTimer(hWnd), 2u);
    EXPECT_EQ(DueTimer(hWnd), 0u);

    // Unregistering drops the window's remaining timer. Nothing comes later, and no timer is due
    // at all.
    win::gUnregisterWindow(hWnd);
    Advance(1000);
    EXPECT_EQ(DueTimer(nullptr), 0u);
    EXPECT_EQ(win::gNextTimerDelay(), win::kNoTimerDue);
    EXPECT_EQ(SetTimer(hWnd, 1, 10, nullptr), 0u) << "a gone window takes no timer";
}

TEST_F(MessagesTimerTest, ThreadTimersCallTheirProcedure) {
    // Static because a captureless lambda is needed to convert to TIMERPROC.
    static std::vector<UINT_PTR> sCalls;
    sCalls.clear();
    const TIMERPROC proc = [](HWND hWnd, UINT message, UINT_PTR id, DWORD) {
        EXPECT_EQ(hWnd, nullptr);
        EXPECT_EQ(message, WM_TIMER);
        sCalls.push_back(id);
    };
    // With no window and id 0, the call returns a new nonzero id.
    const UINT_PTR id = SetTimer(nullptr, 0, 20, proc);
    ASSERT_NE(id, 0u);
    const UINT_PTR other = SetTimer(nullptr, 0, 20, proc);
    EXPECT_NE(other, id) << "each thread timer gets its own id";
    // Killed before the period passes, so only the first procedure call happens.
    KillTimer(nullptr, other);
    Advance(20);
    EXPECT_TRUE(win::gDispatchPending());
    EXPECT_EQ(sCalls, std::vector<UINT_PTR>{id});
}

TEST_F(MessagesTimerTest, OnlyTheOwnerThreadSetsItsWindowsTimers) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    // Starts at 1, so reading 0 proves the other thread's call failed.
    UINT_PTR fromOther = 1;
    std::thread([&] { fromOther = SetTimer(hWnd, 1, 10, nullptr); }).join();
    EXPECT_EQ(fromOther, 0u);
    Advance(100);
    EXPECT_EQ(DueTimer(hWnd), 0u);
}

TEST_F(MessagesTimerTest, AWaitingThreadWakesWhenTheClockMoves) {
    std::promise<void> armed;
    auto armedFuture = armed.get_future();
    auto result = std::async(std::launch::async, [&armed] {
        TRecorder window;
        const HWND hWnd = win::gRegisterWindow(&window);
        SetTimer(hWnd, 8, 100, nullptr);
        armed.set_value();
        MSG msg;
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        win::gCloseMessageQueue();
        return got == TRUE && msg.message == WM_TIMER ? msg.wParam : 0;
    });
    armedFuture.wait();
    // The test clock has not moved, so no timer is due and the other thread stays blocked in
    // GetMessage.
    EXPECT_EQ(result.wait_for(30ms), std::future_status::timeout) << "the test clock stands still";
    Advance(100);
    // Advances, then notifies, expecting the waiting thread to find timer 8 due.
    win::gNotifyClockChanged();
    ASSERT_EQ(result.wait_for(testsupport::kPatience), std::future_status::ready);
    EXPECT_EQ(result.get(), 8u);
}

// Whole milliseconds of the steady clock, the clock the queue reads when no test clock is set.
ULONGLONG SteadyMs() {
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

TEST_F(MessagesTimerTest, RealClockTimerEndsAWait) {
    win::gSetMessageClock(nullptr);
    // Read in the queue's own whole milliseconds: a finer clock could see the period as a
    // fraction of a millisecond short.
    const ULONGLONG start = SteadyMs();
    const UINT_PTR id = SetTimer(nullptr, 0, 30, nullptr);
    MSG msg;
    // Blocks until the 30 ms timer becomes due on the real clock.
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, id);
    EXPECT_GE(SteadyMs() - start, 30u) << "not before its period";
}

} // namespace
