// Reading a queue: ranges and window filters, removal, the quit rule of the loops and pumps, and
// what DispatchMessage refuses to call.
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records only the message numbers it handles and answers 1 to each.
class TRecorder : public win::TWindowTarget {
public:
    std::vector<UINT> messages;
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        messages.push_back(message);
        return 1;
    }
};

class MessagesQueueTest : public ::testing::Test {
protected:
    // Each test starts with the calling thread's queue closed, and TearDown removes the wait hook
    // before closing it again.
    void SetUp() override { win::gCloseMessageQueue(); }
    void TearDown() override {
        win::gSetThreadWaitHook(nullptr);
        win::gCloseMessageQueue();
    }
    // The next message under the filter, or WM_NULL with hwnd -1 when none.
    static MSG Peek(HWND hWnd, UINT first, UINT last, UINT remove) {
        MSG msg;
        if (!PeekMessage(&msg, hWnd, first, last, remove)) {
            // A hwnd of -1 marks "nothing found", which a real message never carries; a thread
            // message has a null hwnd, so null cannot serve as the mark.
            msg = MSG();
            msg.hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
        }
        return msg;
    }
};

TEST_F(MessagesQueueTest, RangesPickTheFirstMatchAndRemovalIsOptional) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    // wParam is set to the message number, so each message taken later can be matched to its own
    // post.
    for (UINT message : {WM_COMMAND, WM_USER + 2, WM_APP + 1, WM_USER + 3})
        ASSERT_TRUE(PostMessage(hWnd, message, message, 0));

    struct TStep {
        UINT first, last, remove, expected; // expected WM_NULL: nothing
    };
    // WM_COMMAND lies below WM_USER and WM_APP above WM_USER + 0xFF, so the WM_USER steps see only
    // +2 and +3. Once both are removed, that range is empty while the other two messages are still
    // queued.
    const TStep steps[] = {
        {WM_USER, WM_USER + 0xFF, PM_NOREMOVE, WM_USER + 2},
        {WM_USER, WM_USER + 0xFF, PM_NOREMOVE, WM_USER + 2}, // still there
        {WM_USER + 3, WM_USER + 3, PM_NOREMOVE, WM_USER + 3},
        {WM_USER, WM_USER + 0xFF, PM_REMOVE | PM_NOYIELD, WM_USER + 2},
        {WM_USER, WM_USER + 0xFF, PM_REMOVE, WM_USER + 3},
        {WM_USER, WM_USER + 0xFF, PM_REMOVE, WM_NULL},
        {WM_APP, 0xFFFF, PM_NOREMOVE, WM_APP + 1},
        {0, 0, PM_REMOVE, WM_COMMAND}, // 0..0 admits everything, in posting order
        {0, 0, PM_REMOVE, WM_APP + 1},
        {0, 0, PM_REMOVE, WM_NULL},
    };
    int i = 0;
    for (const TStep& step : steps) {
        SCOPED_TRACE(i++);
        // A null window filter admits both window messages and thread messages of this thread.
        const MSG msg = Peek(nullptr, step.first, step.last, step.remove);
        EXPECT_EQ(msg.message, step.expected);
        if (step.expected != WM_NULL) {
            EXPECT_EQ(msg.hwnd, hWnd);
            EXPECT_EQ(msg.wParam, step.expected);
        }
    }
    EXPECT_TRUE(window.messages.empty()) << "peeking dispatches nothing";
}

TEST_F(MessagesQueueTest, WindowFiltersSelectAWindowOrThreadMessages) {
    TRecorder one, two;
    const HWND hOne = win::gRegisterWindow(&one);
    const HWND hTwo = win::gRegisterWindow(&two);
    // A filter of -1 selects only thread messages, which have a null hwnd.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    PostMessage(hOne, WM_USER + 1, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    PostMessage(hTwo, WM_USER + 3, 0, 0);

    // Filtering on hTwo skips the older message for hOne, while a null filter returns the oldest
    // message of all.
    EXPECT_EQ(Peek(hTwo, 0, 0, PM_NOREMOVE).message, WM_USER + 3);
    EXPECT_EQ(Peek(threadOnly, 0, 0, PM_NOREMOVE).message, WM_USER + 2);
    EXPECT_EQ(Peek(nullptr, 0, 0, PM_NOREMOVE).message, WM_USER + 1);
    EXPECT_EQ(Peek(hTwo, 0, 0, PM_REMOVE).message, WM_USER + 3);
    EXPECT_EQ(Peek(hTwo, 0, 0, PM_REMOVE).message, WM_NULL);

    // A filter that names no window of this thread.
    HWND foreign = nullptr;
    // This window is registered on a thread that ends straight away, which closes its queue and
    // leaves the handle dead.
    std::thread([&] {
        TRecorder other;
        foreign = win::gRegisterWindow(&other);
    }).join(); // its thread ended: the handle is dead now
    TRecorder living;
    HWND otherThreads = nullptr;
    std::atomic<bool> release{false};
    std::atomic<bool> ready{false};
    // This window stays alive on another thread until release is set; the atomic flags hand the
    // handle across threads without a lock.
    std::thread owner([&] {
        otherThreads = win::gRegisterWindow(&living);
        ready = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    while (!ready)
        std::this_thread::sleep_for(1ms);
    // For a dead window and for a live window of another thread alike, PeekMessage fails,
    // GetMessage returns -1, and the error is ERROR_INVALID_WINDOW_HANDLE.
    for (HWND bad : {foreign, otherThreads}) {
        MSG msg;
        SetLastError(0);
        EXPECT_FALSE(PeekMessage(&msg, bad, 0, 0, PM_REMOVE));
        EXPECT_EQ(GetMessage(&msg, bad, 0, 0), -1);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
    release = true;
    owner.join();
    EXPECT_EQ(Peek(nullptr, 0, 0, PM_REMOVE).message, WM_USER + 1) << "nothing was taken";
}

TEST_F(MessagesQueueTest, QuitComesAfterThePostedMessagesAndEndsGetMessage) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    // The quit request sits between two ordinary posts.
    PostQuitMessage(7);
    PostMessage(hWnd, WM_USER + 2, 0, 0);

    EXPECT_EQ(Peek(nullptr, WM_USER, WM_USER + 0xFF, PM_NOREMOVE).message, WM_USER + 1);
    EXPECT_EQ(Peek(nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE).message, WM_QUIT)
        << "a range admitting only WM_QUIT sees it at once";
    EXPECT_EQ(Peek(hWnd, WM_QUIT, WM_QUIT, PM_NOREMOVE).message, WM_NULL)
        << "it belongs to no window";

    MSG msg;
    // GetMessage returns the later WM_USER + 2 before the quit, so the quit waits until the posted
    // messages are gone.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // Quit makes GetMessage return FALSE, and the exit code 7 arrives in wParam.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "taken once";

    // A WM_QUIT posted to the thread ends GetMessage the same way.
    PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 3, 0);
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessagesQueueTest, PumpMessageDispatchesOneAndAnswersFalseOnQuit) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    PostMessage(hWnd, WM_USER + 2, 0, 0);
    PostQuitMessage(4);

    MSG current;
    // One message is removed and dispatched, TRUE is returned, and a copy of the message goes to
    // the caller.
    EXPECT_TRUE(win::gPumpMessage(nullptr, &current));
    EXPECT_EQ(current.message, WM_USER + 1);
    EXPECT_EQ(window.messages, std::vector<UINT>{WM_USER + 1});

    // The framework's filter may keep a message from its window.
    static int sFiltered = 0;
    sFiltered = 0;
    // A filter answering TRUE keeps WM_USER + 2 away from the window, so the window's count stays
    // at 1 even though the pump used up the message.
    EXPECT_TRUE(win::gPumpMessage([](MSG*) -> BOOL { return ++sFiltered, TRUE; }));
    EXPECT_EQ(sFiltered, 1);
    EXPECT_EQ(window.messages.size(), 1u);

    // At the quit the pump returns FALSE and reports WM_QUIT with the code 4 in wParam.
    EXPECT_FALSE(win::gPumpMessage(nullptr, &current));
    EXPECT_EQ(current.message, WM_QUIT);
    EXPECT_EQ(current.wParam, 4u);
}

TEST_F(MessagesQueueTest, DrainingStopsAtQuitAndReportsItsCode) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    PostQuitMessage(12);
    int code = -1;
    // Draining dispatches what comes before the quit, then stops there, returns FALSE and stores
    // the exit code.
    EXPECT_FALSE(win::gDispatchPending(nullptr, &code));
    EXPECT_EQ(code, 12);
    EXPECT_EQ(window.messages, std::vector<UINT>{WM_USER + 1});
    // The first drain used up the quit, so the queue is now empty and draining succeeds.
    EXPECT_TRUE(win::gDispatchPending(nullptr, &code)) << "quit was taken";
}

TEST_F(MessagesQueueTest, PeekingThenPumpingLeavesTheStopMessageFirst) {
    // The status view's pumping: handle what waits until the next status message comes up.
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    PostMessage(hWnd, WM_COMMAND, 0, 0);
    PostMessage(hWnd, WM_USER + 2, 0x402, 0);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    MSG msg;
    // Peeking without removal stops as soon as WM_USER + 2 is at the head. Only WM_USER + 1 and
    // WM_COMMAND get pumped, and the later WM_USER + 1 stays queued behind the stop message.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_USER + 2)
        ASSERT_TRUE(win::gPumpMessage());
    EXPECT_EQ(window.messages, (std::vector<UINT>{WM_USER + 1, WM_COMMAND}));
    EXPECT_EQ(Peek(nullptr, 0, 0, PM_REMOVE).message, WM_USER + 2);
}

TEST_F(MessagesQueueTest, DispatchCallsNoProcedureThatIsNotALiveTimers) {
    static std::atomic<int> sCalls{0};
    sCalls = 0;
    // A lambda without captures converts to the plain function pointer that TIMERPROC requires.
    const TIMERPROC proc = [](HWND, UINT, UINT_PTR, DWORD) { ++sCalls; };
    // A WM_TIMER made up by a poster must not make the layer jump to its lParam.
    PostMessage(nullptr, WM_TIMER, 99, reinterpret_cast<LPARAM>(proc));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // The message is a thread WM_TIMER whose lParam is not the procedure of a live timer, so
    // dispatching it returns 0 and calls nothing.
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_EQ(sCalls, 0);

    // Thread messages and unknown windows dispatch to nothing.
    PostMessage(nullptr, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&msg), 0);
    // A handle that was never registered.
    msg.hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x12345678));
    EXPECT_EQ(DispatchMessage(&msg), 0);
    // A null MSG pointer is refused with 0.
    EXPECT_EQ(DispatchMessage(nullptr), 0);
}

TEST_F(MessagesQueueTest, GetMessageWaitsThroughTheThreadsWaitHook) {
    static std::atomic<int> sWaits{0};
    sWaits = 0;
    // Each wait sleeps for at most 2 ms, the smaller of the requested time-out and 2, so
    // GetMessage keeps coming back to check its queue.
    win::gSetThreadWaitHook([](DWORD timeoutMs) {
        ++sWaits;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(timeoutMs, 2)));
    });
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    std::thread poster([&] {
        // Posts once GetMessage waits (or after a long while, should it never use the hook).
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::kPatience;
        // The loop also stops at the patience limit, so the test fails on its own checks instead
        // of hanging.
        while (sWaits == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        PostMessage(hWnd, WM_USER + 4, 0, 0);
    });
    MSG msg;
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(msg.message, WM_USER + 4);
    // GetMessage must have waited through the hook at least once before the post arrived.
    EXPECT_GT(sWaits, 0);
}

// A thread whose wait hook runs a loop of its own, as a socket thread does: only its wake callback
// can end that wait, so a post that does not call it leaves the thread waiting.
struct TOwnLoop {
    // Shared between the waiting thread, the posting thread and the test under this mutex.
    // bWaiting is true while OwnLoopWait blocks, nWakes and wokenBy record the wake calls,
    // bCallbackInside is true while a wake call runs, and bHoldCallback keeps such a call from
    // returning.
    std::mutex mutex;
    std::condition_variable changed;
    bool bWaiting = false;
    int nWakes = 0;
    std::thread::id wokenBy;
    bool bCallbackInside = false;
    bool bHoldCallback = false;
};
// The wait hook receives only a time-out, so it finds its loop through this pointer, which the
// waiting thread sets before it installs the hook.
thread_local TOwnLoop* tpOwnLoop = nullptr;

// Counts the wake and records the calling thread, then stays inside while bHoldCallback is set, so
// a test can hold a call in progress.
void OwnLoopWake(void* pContext) {
    auto* loop = static_cast<TOwnLoop*>(pContext);
    std::unique_lock lock(loop->mutex);
    ++loop->nWakes;
    loop->wokenBy = std::this_thread::get_id();
    loop->bCallbackInside = true;
    loop->changed.notify_all();
    loop->changed.wait(lock, [&] { return !loop->bHoldCallback; });
    loop->bCallbackInside = false;
    loop->changed.notify_all();
}

// Takes a snapshot of nWakes and blocks until that count changes. The time-out is ignored, so only
// a wake call ends the wait.
void OwnLoopWait(DWORD) {
    TOwnLoop& loop = *tpOwnLoop;
    std::unique_lock lock(loop.mutex);
    const int seen = loop.nWakes;
    loop.bWaiting = true;
    loop.changed.notify_all();
    loop.changed.wait(lock, [&] { return loop.nWakes != seen; });
    loop.bWaiting = false;
}

TEST_F(MessagesQueueTest, APostCallsTheThreadsOwnWakeFromThePostingThread) {
    TOwnLoop loop;
    std::atomic<DWORD> threadId{0};
    // -2 cannot come from GetMessage, which returns TRUE, FALSE or -1, so it shows whether the
    // waiter ever set it.
    BOOL got = -2;
    UINT message = 0;
    std::thread waiter([&] {
        tpOwnLoop = &loop;
        win::gSetThreadWakeCallback(OwnLoopWake, &loop);
        win::gSetThreadWaitHook(OwnLoopWait);
        threadId = GetCurrentThreadId();
        MSG msg;
        got = GetMessage(&msg, nullptr, 0, 0);
        message = msg.message;
        win::gSetThreadWaitHook(nullptr);
    });
    {
        std::unique_lock lock(loop.mutex);
        // The post is made only once the waiter is blocked in its own wait, so that only the wake
        // callback can end that wait.
        loop.changed.wait(lock, [&] { return loop.bWaiting; });
    }
    ASSERT_TRUE(PostThreadMessage(threadId, WM_QUIT, 0, 0));
    waiter.join();
    EXPECT_EQ(got, FALSE);
    EXPECT_EQ(message, WM_QUIT);
    EXPECT_EQ(loop.nWakes, 1);
    // The wake ran on the posting thread, which here is the test thread.
    EXPECT_EQ(loop.wokenBy, std::this_thread::get_id());
    EXPECT_FALSE(PostThreadMessage(threadId, WM_USER, 0, 0)) << "the thread's end closed its queue";
    EXPECT_EQ(loop.nWakes, 1);
}

TEST_F(MessagesQueueTest, ClearingTheOwnWakeWaitsForACallInProgressAndEndsTheCalls) {
    TOwnLoop loop;
    win::gSetThreadWakeCallback(OwnLoopWake, &loop);
    const DWORD self = GetCurrentThreadId();
    // The first wake call is held inside the callback until the clearer releases it.
    loop.bHoldCallback = true;
    std::thread poster([&] { PostThreadMessage(self, WM_USER, 0, 0); });
    {
        std::unique_lock lock(loop.mutex);
        // Waits until the poster's wake call is inside the callback.
        loop.changed.wait(lock, [&] { return loop.bCallbackInside; });
    }
    std::atomic<bool> bCleared{false};
    bool bInsideWhenCleared = true;
    // The hold is released on another thread, while clearing below must block until the call in
    // progress has left; so bCallbackInside reads false once clearing returns.
    std::thread clearer([&] {
        {
            std::lock_guard lock(loop.mutex);
            loop.bHoldCallback = false;
            loop.changed.notify_all();
        }
        bCleared = true;
    });
    win::gSetThreadWakeCallback(nullptr, nullptr);
    {
        std::lock_guard lock(loop.mutex);
        bInsideWhenCleared = loop.bCallbackInside;
    }
    clearer.join();
    poster.join();
    EXPECT_FALSE(bInsideWhenCleared);
    EXPECT_TRUE(bCleared);
    // Once the callback is cleared, a post calls no wake, so nWakes stays at 1.
    PostThreadMessage(self, WM_USER + 1, 0, 0);
    EXPECT_EQ(loop.nWakes, 1) << "no call after clearing";
}

TEST_F(MessagesQueueTest, WaitMessageReturnsOnceSomethingWaits) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER, 0, 0);
    // WaitMessage returns at once when a message is already queued.
    EXPECT_TRUE(WaitMessage()) << "already there";
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        PostMessage(hWnd, WM_USER + 1, 0, 0);
    });
    // This WaitMessage blocks until the post arrives about 20 ms later, and it does not remove
    // that message.
    EXPECT_TRUE(WaitMessage());
    poster.join();
    EXPECT_EQ(Peek(nullptr, 0, 0, PM_NOREMOVE).message, WM_USER + 1) << "and leaves it there";
}

} // namespace
