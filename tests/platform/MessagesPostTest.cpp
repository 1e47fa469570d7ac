// Posting: order and thread of delivery, dead windows, owned payloads, the remote seam, the wake
// hook and draining by hand.
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A window that records what it handles, on which thread.
class TRecorder : public win::TWindowTarget {
public:
    // One handled message together with the thread it ran on, so tests can check both the order of
    // delivery and the thread of delivery.
    struct TCall {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DWORD thread;
    };
    std::vector<TCall> calls;
    // Optional per-test handler; when it is empty, WindowProc answers 0.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        calls.push_back({message, wParam, lParam, GetCurrentThreadId()});
        return onMessage ? onMessage(message, wParam, lParam) : 0;
    }
};

// Counts how many payloads live and how many were destroyed.
struct TPayload {
    // The counters are atomic because payloads can be destroyed on threads other than the test's.
    // They are static, so SetUp resets them before each test.
    static inline std::atomic<int> sLive{0};
    static inline std::atomic<int> sDestroyed{0};
    int value;
    explicit TPayload(int v) : value(v) { ++sLive; }
    ~TPayload() {
        --sLive;
        ++sDestroyed;
    }
};

// Pumps the calling thread's messages until the condition holds; false when it still does not
// after the time-out or the loop was told to quit.
bool PumpUntil(const std::function<bool()>& done, UINT timeoutMs = testsupport::kPatienceMs) {
    // A thread timer with no window. Its WM_TIMER is recognised below by a null hwnd and a wParam
    // equal to this id, and at that point the condition is checked one last time.
    const UINT_PTR watchdog = SetTimer(nullptr, 0, timeoutMs, nullptr);
    bool ok = true;
    while (!done()) {
        MSG msg;
        // GetMessage returns 0 on WM_QUIT and -1 on error; either one ends the pump with false.
        if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
            ok = false;
            break;
        }
        if (!msg.hwnd && msg.message == WM_TIMER && msg.wParam == watchdog) {
            ok = done();
            break;
        }
        DispatchMessage(&msg);
    }
    // The timer is killed so it cannot fire into later pumping on this thread.
    KillTimer(nullptr, watchdog);
    return ok;
}

class MessagesPostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The calling thread's queue is closed first, so each test starts without messages or
        // windows left over from the one before.
        win::gCloseMessageQueue();
        TPayload::sLive = 0;
        TPayload::sDestroyed = 0;
    }
    void TearDown() override {
        // The hooks are cleared before the queue is closed, so no hook that points at this test's
        // statics stays installed for the next test.
        win::gSetWakeHook(nullptr);
        win::gSetRemotePoster(nullptr);
        win::gCloseMessageQueue();
    }
};

TEST_F(MessagesPostTest, PostsFromManyThreadsArriveInOrderPerSenderOnTheOwnerThread) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 500;
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    ASSERT_NE(hWnd, nullptr);
    const DWORD owner = GetCurrentThreadId();

    // The sender threads run concurrently, so failed posts are counted atomically.
    std::atomic<int> failedPosts{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenders; ++sender)
        senders.emplace_back([&, sender] {
            for (int i = 0; i < kPerSender; ++i)
                if (!PostMessage(hWnd, WM_USER + 1, static_cast<WPARAM>(sender), i)) ++failedPosts;
        });
    // The owner thread pumps while the senders are still posting, until all 4 × 500 = 2000 calls
    // have been handled.
    const bool all = PumpUntil([&] { return window.calls.size() >= kSenders * kPerSender; });
    for (auto& t : senders)
        t.join();

    ASSERT_TRUE(all) << window.calls.size() << " handled";
    EXPECT_EQ(failedPosts, 0);
    // next[s] is the lParam expected next from sender s. Each call must carry exactly that value,
    // so a loss or reorder within one sender is counted, while interleaving between senders is
    // allowed. At the end every entry must be 500.
    std::vector<LPARAM> next(kSenders, 0);
    int outOfOrder = 0, wrongThread = 0;
    for (const auto& call : window.calls) {
        ASSERT_EQ(call.message, WM_USER + 1);
        if (call.lParam != next[call.wParam]) ++outOfOrder;
        next[call.wParam] = call.lParam + 1;
        if (call.thread != owner) ++wrongThread;
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(wrongThread, 0);
    for (LPARAM n : next)
        EXPECT_EQ(n, kPerSender);
}

TEST_F(MessagesPostTest, PostToAnUnregisteredWindowFailsAndQueuedPayloadsAreFreedOnce) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            win::gPostMessageOwned(hWnd, WM_USER + 2, 0x402, std::make_unique<TPayload>(i)));
    ASSERT_TRUE(PostMessage(hWnd, WM_USER + 5, 0, 0));
    // Only the three owned posts hold payloads; the plain post carries none.
    EXPECT_EQ(TPayload::sLive, 3);

    // Unregistering drops the window's queued messages and destroys each owned payload once: 3
    // destroyed, 0 live.
    ASSERT_TRUE(win::gUnregisterWindow(hWnd));
    EXPECT_EQ(TPayload::sDestroyed, 3);
    EXPECT_EQ(TPayload::sLive, 0);
    EXPECT_FALSE(IsWindow(hWnd));

    SetLastError(0);
    EXPECT_FALSE(PostMessage(hWnd, WM_USER + 5, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // The failed owned post frees its payload itself.
    EXPECT_FALSE(win::gPostMessageOwned(hWnd, WM_USER + 2, 0x402, std::make_unique<TPayload>(9)));
    // Four are destroyed: the three from unregistering plus the payload of the refused post.
    EXPECT_EQ(TPayload::sDestroyed, 4);
    EXPECT_FALSE(win::gUnregisterWindow(hWnd));

    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "the dead window's messages went";
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(MessagesPostTest, DeliveredPayloadsBelongToTheReceiver) {
    TRecorder window;
    // The receiver takes ownership of lParam by wrapping it in unique_ptr, so each payload is
    // destroyed when its handler returns.
    window.onMessage = [](UINT, WPARAM, LPARAM lParam) {
        std::unique_ptr<TPayload> payload(reinterpret_cast<TPayload*>(lParam));
        return static_cast<LRESULT>(payload->value);
    };
    const HWND hWnd = win::gRegisterWindow(&window);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            win::gPostMessageOwned(hWnd, WM_USER + 2, 0x402, std::make_unique<TPayload>(i)));
    // All five queued messages are drained and handled, and every handler frees its own payload.
    EXPECT_TRUE(win::gDispatchPending());
    EXPECT_EQ(window.calls.size(), 5u);
    EXPECT_EQ(TPayload::sDestroyed, 5);
    // Nothing is left for the layer to free a second time.
    ASSERT_TRUE(win::gUnregisterWindow(hWnd));
    win::gCloseMessageQueue();
    // Unregistering and closing the queue leave the count at 5, which shows that delivered
    // payloads are not freed a second time by the layer.
    EXPECT_EQ(TPayload::sDestroyed, 5);
    EXPECT_EQ(TPayload::sLive, 0);
}

TEST_F(MessagesPostTest, PayloadTakenOutBeforeItsWindowWentIsFreedByDispatch) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    ASSERT_TRUE(win::gPostMessageOwned(hWnd, WM_USER + 2, 0x402, std::make_unique<TPayload>(1)));
    MSG msg;
    // Removing the message takes its payload out of the queue before the window goes, so
    // unregistering has nothing of it to drop.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(win::gUnregisterWindow(hWnd));
    EXPECT_EQ(TPayload::sLive, 1) << "taken out: not dropped with the window";
    // Dispatching a message for the dead window calls no procedure and returns 0, yet it still
    // destroys the owned payload that came with it.
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_EQ(TPayload::sDestroyed, 1);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(MessagesPostTest, TakingTheNextPostedMessageTakesOnlyTheHeadAndHandsOverItsPayload) {
    TRecorder window, other;
    const HWND hWnd = win::gRegisterWindow(&window);
    const HWND hOther = win::gRegisterWindow(&other);
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    EXPECT_FALSE(win::gTakeNextPosted(hWnd, WM_USER + 2, &wParam, &lParam)) << "nothing queued";

    // The queue now holds, in order: payload 1 for hWnd, a plain message for hOther, and payload 2
    // for hWnd.
    ASSERT_TRUE(win::gPostMessageOwned(hWnd, WM_USER + 2, 0x402, std::make_unique<TPayload>(1)));
    ASSERT_TRUE(PostMessage(hOther, WM_USER + 2, 7, 0));
    ASSERT_TRUE(win::gPostMessageOwned(hWnd, WM_USER + 2, 0x402, std::make_unique<TPayload>(2)));
    struct TCase {
        HWND hWnd;
        UINT message;
    };
    // Neither another message at the head nor one for another window.
    for (const TCase& c : {TCase{hWnd, WM_USER + 3}, TCase{hOther, WM_USER + 2}, TCase{nullptr, WM_USER + 2}})
        EXPECT_FALSE(win::gTakeNextPosted(c.hWnd, c.message, &wParam, &lParam));
    // The head matches both window and message, so it is taken out: wParam comes back as posted
    // and lParam as the raw payload pointer, which the caller now owns.
    ASSERT_TRUE(win::gTakeNextPosted(hWnd, WM_USER + 2, &wParam, &lParam));
    EXPECT_EQ(wParam, 0x402u);
    std::unique_ptr<TPayload> first(reinterpret_cast<TPayload*>(lParam));
    EXPECT_EQ(first->value, 1);
    // The second waits behind the other window's message.
    EXPECT_FALSE(win::gTakeNextPosted(hWnd, WM_USER + 2, &wParam, &lParam));
    // Draining delivers the other window's message and then payload 2, whose raw pointer the
    // recorder keeps; the test wraps it itself below.
    EXPECT_TRUE(win::gDispatchPending());
    ASSERT_EQ(other.calls.size(), 1u);
    ASSERT_EQ(window.calls.size(), 1u);
    std::unique_ptr<TPayload> second(reinterpret_cast<TPayload*>(window.calls[0].lParam));
    EXPECT_EQ(second->value, 2);
    first.reset();
    second.reset();
    // The taken payload is the caller's: the window's end frees nothing twice.
    ASSERT_TRUE(win::gUnregisterWindow(hWnd));
    ASSERT_TRUE(win::gUnregisterWindow(hOther));
    // Exactly the two payloads freed by the test were destroyed; unregistering added none.
    EXPECT_EQ(TPayload::sDestroyed, 2);
    EXPECT_EQ(TPayload::sLive, 0);
}

TEST_F(MessagesPostTest, ThreadEndClosesItsQueueAndFreesWhatWaitedThere) {
    HWND hWnd = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool registered = false, posted = false;
    // The owner thread registers its window, signals, and then waits until both posts are in
    // before it ends.
    std::thread owner([&] {
        TRecorder window;
        {
            std::lock_guard lock(m);
            hWnd = win::gRegisterWindow(&window);
            registered = true;
        }
        cv.notify_all();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return posted; });
        // Ends without looking at its queue.
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return registered; });
    }
    // These posts come from the main thread into the queue of the window that the other thread
    // owns.
    EXPECT_TRUE(win::gPostMessageOwned(hWnd, WM_USER + 2, 0, std::make_unique<TPayload>(1)));
    EXPECT_TRUE(win::gPostMessageOwned(hWnd, WM_USER + 2, 0, std::make_unique<TPayload>(2)));
    {
        std::lock_guard lock(m);
        posted = true;
    }
    cv.notify_all();
    owner.join();
    // When the owner thread ends, its queue is closed, both waiting payloads are destroyed, and
    // its window no longer accepts posts.
    EXPECT_EQ(TPayload::sDestroyed, 2);
    EXPECT_EQ(TPayload::sLive, 0);
    EXPECT_FALSE(PostMessage(hWnd, WM_USER, 0, 0));
}

TEST_F(MessagesPostTest, OnlyTheOwnerThreadUnregistersItsWindow) {
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    BOOL fromOther = TRUE;
    DWORD error = 0;
    std::thread([&] {
        // A thread that does not own the window can neither unregister it, getting
        // ERROR_ACCESS_DENIED, nor look up its target.
        fromOther = win::gUnregisterWindow(hWnd);
        error = GetLastError();
        EXPECT_EQ(win::gFindWindowTarget(hWnd), nullptr) << "another thread gets no target";
    }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_EQ(win::gFindWindowTarget(hWnd), &window);
    DWORD pid = 0;
    // The result is the owner's thread id, and the process id is filled in as nonzero.
    EXPECT_EQ(GetWindowThreadProcessId(hWnd, &pid), GetCurrentThreadId());
    EXPECT_NE(pid, 0u);
}

TEST_F(MessagesPostTest, ThreadMessagesReachTheirQueueAndUnknownThreadsFail) {
    const DWORD self = GetCurrentThreadId();
    EXPECT_TRUE(PostThreadMessage(self, WM_USER + 7, 1, 2));
    EXPECT_TRUE(PostMessage(nullptr, WM_USER + 8, 3, 4)) << "a null window posts to this thread";
    MSG msg;
    // Messages come out in posting order, whether they were posted with PostThreadMessage or with
    // PostMessage on a null window.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, WM_USER + 7u);
    EXPECT_EQ(msg.lParam, 2);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 8u);

    DWORD ended = 0;
    std::thread([&] {
        ended = GetCurrentThreadId();
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE); // makes its queue
    }).join();
    EXPECT_NE(ended, self);
    SetLastError(0);
    // The thread has ended, so its queue is gone and posting to its id fails with
    // ERROR_INVALID_THREAD_ID.
    EXPECT_FALSE(PostThreadMessage(ended, WM_QUIT, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

// A remote poster that records every call it gets and answers sAnswer, so tests can check both
// what reached it and that PostMessage passes its answer back.
struct TRemoteLog {
    static inline std::vector<MSG> sPosts;
    static inline BOOL sAnswer = TRUE;
    static BOOL Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        MSG msg;
        msg.hwnd = hWnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        sPosts.push_back(msg);
        return sAnswer;
    }
};

TEST_F(MessagesPostTest, UnknownHandlesAndBroadcastsGoThroughTheRemotePoster) {
    TRemoteLog::sPosts.clear();
    // This handle is not registered in this process, so PostMessage cannot deliver it locally.
    const HWND remote = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7000'0010));
    EXPECT_FALSE(PostMessage(remote, WM_USER, 0, 0)) << "without a remote poster";

    win::gSetRemotePoster(&TRemoteLog::Post);
    TRemoteLog::sAnswer = TRUE;
    EXPECT_TRUE(PostMessage(remote, 0xC001, 0x1106, 42));
    TRemoteLog::sAnswer = FALSE;
    // The poster's FALSE becomes PostMessage's result, even though the call was still logged.
    EXPECT_FALSE(PostMessage(remote, 0xC001, 0x1106, 43));
    ASSERT_EQ(TRemoteLog::sPosts.size(), 2u);
    EXPECT_EQ(TRemoteLog::sPosts[0].hwnd, remote);
    EXPECT_EQ(TRemoteLog::sPosts[0].wParam, 0x1106u);
    EXPECT_EQ(TRemoteLog::sPosts[0].lParam, 42);

    // A heap payload cannot leave the process: never handed to the remote poster.
    EXPECT_FALSE(win::gPostMessageOwned(remote, WM_USER, 0, std::make_unique<TPayload>(1)));
    // The refused owned post never reached the poster, and its payload was destroyed at once.
    EXPECT_EQ(TRemoteLog::sPosts.size(), 2u);
    EXPECT_EQ(TPayload::sDestroyed, 1);

    TRecorder top, child;
    // Only the window registered with true receives the broadcast; the one registered with false
    // gets nothing.
    win::gRegisterWindow(&top, true);
    win::gRegisterWindow(&child, false);
    // A broadcast is queued for the local windows that take it and is also handed to the remote
    // poster with HWND_BROADCAST.
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, 0xC002, 7, 8));
    win::gDispatchPending();
    ASSERT_EQ(top.calls.size(), 1u);
    EXPECT_EQ(top.calls[0].message, 0xC002u);
    EXPECT_TRUE(child.calls.empty());
    ASSERT_EQ(TRemoteLog::sPosts.size(), 3u);
    EXPECT_EQ(TRemoteLog::sPosts[2].hwnd, HWND_BROADCAST);
}

struct TWakeLog {
    // The mutex is needed because the wake hook is called from posting threads while the test
    // thread reads the log.
    static inline std::mutex sMutex;
    static inline std::vector<DWORD> sThreads;
    static void Wake(DWORD thread) {
        std::lock_guard lock(sMutex);
        sThreads.push_back(thread);
    }
    static std::size_t Count(DWORD thread) {
        std::lock_guard lock(sMutex);
        return std::count(sThreads.begin(), sThreads.end(), thread);
    }
};

TEST_F(MessagesPostTest, WakeHookTellsTheOwnerThreadWhichDrainsByHand) {
    {
        std::lock_guard lock(TWakeLog::sMutex);
        TWakeLog::sThreads.clear();
    }
    win::gSetWakeHook(&TWakeLog::Wake);
    TRecorder window;
    const HWND hWnd = win::gRegisterWindow(&window);
    const DWORD owner = GetCurrentThreadId();

    // A post from another thread calls the wake hook once with the owner's thread id. The handler
    // does not run until the owner drains.
    std::thread([&] { PostMessage(hWnd, WM_USER + 1, 0, 0); }).join();
    EXPECT_EQ(TWakeLog::Count(owner), 1u);
    EXPECT_TRUE(window.calls.empty()) << "nothing runs before the owner drains";
    EXPECT_TRUE(win::gDispatchPending());
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0].thread, owner);

    // Timer changes wake the owner too, so that its event loop re-arms.
    ASSERT_NE(SetTimer(hWnd, 3, 1000, nullptr), 0u);
    // Setting the timer counts as the second wake for the owner.
    EXPECT_EQ(TWakeLog::Count(owner), 2u);
}

TEST_F(MessagesPostTest, DrainingHandlesOnlyWhatWasThereWhenItBegan) {
    TRecorder window;
    HWND hWnd = nullptr;
    // Every handled message posts a new one, so draining would never finish if it took in messages
    // that arrive during the drain.
    window.onMessage = [&](UINT, WPARAM, LPARAM) {
        PostMessage(hWnd, WM_USER + 1, 0, 0); // a handler that always posts again
        return 0;
    };
    hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    // Only the two messages queued at the start are handled; the two posts made by the handlers
    // stay queued.
    EXPECT_TRUE(win::gDispatchPending());
    EXPECT_EQ(window.calls.size(), 2u);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, hWnd, 0, 0, PM_NOREMOVE)) << "the new posts wait for next time";
}

} // namespace
