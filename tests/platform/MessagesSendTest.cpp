// Sending: on the same thread, across threads while the target pumps, nested between two
// threads, and its cancellation at shut-down.
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using THandler = std::function<LRESULT(UINT, WPARAM, LPARAM)>;

// Wraps a callable as a window target so each test can write its handler inline. The handler runs
// on whatever thread the message code calls WindowProc from, and what it returns becomes the
// answer to a send.
class TFunctionWindow : public win::TWindowTarget {
public:
    explicit TFunctionWindow(THandler handler) : mHandler(std::move(handler)) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return mHandler(message, wParam, lParam);
    }

private:
    THandler mHandler;
};

// A thread that owns one window and pumps its queue until it is told to quit.
class TPumpingThread {
public:
    // The constructor blocks on the future until the new thread has registered its window. Wnd()
    // and ThreadId() are therefore valid as soon as it returns. The window is registered on the
    // pumping thread itself, so that thread owns it, and the window lives on that thread's stack
    // until the loop ends.
    explicit TPumpingThread(THandler handler) {
        std::promise<std::pair<HWND, DWORD>> ready;
        auto future = ready.get_future();
        mThread = std::thread([handler = std::move(handler), ready = std::move(ready)]() mutable {
            TFunctionWindow window(std::move(handler));
            ready.set_value({win::gRegisterWindow(&window), GetCurrentThreadId()});
            while (win::gPumpMessage()) {
            }
            // The queue is closed on the owning thread, after the pump stops and before the window
            // on the stack goes away.
            win::gCloseMessageQueue();
        });
        std::tie(mWnd, mThreadId) = future.get();
    }
    // WM_QUIT goes to the thread rather than to the window, and it ends the pump loop. Objects of
    // this class are declared after the locals their handlers capture, so they are destroyed
    // first, and a handler never runs against locals that are already gone.
    ~TPumpingThread() {
        PostThreadMessage(mThreadId, WM_QUIT, 0, 0);
        mThread.join();
    }
    HWND Wnd() const { return mWnd; }
    DWORD ThreadId() const { return mThreadId; }

private:
    std::thread mThread;
    HWND mWnd = nullptr;
    DWORD mThreadId = 0;
};

// A gate one thread waits at until another opens it.
class TGate {
public:
    // The flag is set under the lock and the notification is sent after it. A gate once opened
    // stays open, so a Wait that starts after Open returns true at once and no wake-up is lost.
    void Open() {
        {
            std::lock_guard lock(mMutex);
            mbOpen = true;
        }
        mCv.notify_all();
    }
    // Returns false when the timeout passes first. The predicate also covers spurious wake-ups.
    bool Wait(std::chrono::milliseconds timeout = testsupport::kPatience) {
        std::unique_lock lock(mMutex);
        return mCv.wait_for(lock, timeout, [&] { return mbOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mbOpen = false;
};

class MessagesSendTest : public ::testing::Test {
protected:
    // Closing this thread's queue before and after each test keeps the windows and messages of one
    // test from reaching the next.
    void SetUp() override { win::gCloseMessageQueue(); }
    void TearDown() override {
        // Undoes any gCancelSentMessages made by a test or by a deadlock guard, so sends work
        // again in later tests.
        win::gResumeSentMessages();
        win::gCloseMessageQueue();
    }
};

// Ends a wait that went wrong instead of letting the test hang: after the time-out it cancels
// every sent message and reports that it had to.
class TDeadlockGuard {
public:
    // The watchdog starts at construction. If it is not dismissed within kPatience, it records
    // that it fired and cancels all sent messages. As the shut-down test shows, a cancelled send
    // returns 0, so a hung send becomes a failed expectation instead of a hanging test.
    TDeadlockGuard()
        : mThread([this] {
              if (!mDone.Wait(testsupport::kPatience)) {
                  mbFired = true;
                  win::gCancelSentMessages();
              }
          }) {}
    ~TDeadlockGuard() { Dismiss(); }
    // Opens the gate so the watchdog ends early, joins it, and returns true only if it never
    // fired. A second call, such as the one from the destructor, finds the thread already joined
    // and only reports again.
    bool Dismiss() {
        mDone.Open();
        if (mThread.joinable()) mThread.join();
        return !mbFired;
    }

private:
    TGate mDone;
    std::atomic<bool> mbFired{false};
    // Declared last because members are built in declaration order: the gate and the flag must
    // exist before the thread starts using them.
    std::thread mThread;
};

// The send calls the procedure at once on this thread, passing over the posted WM_USER + 1, which
// stays queued. So 41 comes back as 42, and only the sent message is seen.
TEST_F(MessagesSendTest, OnTheSameThreadTheProcedureRunsAtOnce) {
    std::vector<UINT> seen;
    TFunctionWindow window([&](UINT message, WPARAM wParam, LPARAM) {
        seen.push_back(message);
        return static_cast<LRESULT>(wParam + 1);
    });
    const HWND hWnd = win::gRegisterWindow(&window);
    PostMessage(hWnd, WM_USER + 1, 0, 0);
    EXPECT_EQ(SendMessage(hWnd, WM_APP + 5, 41, 0), 42);
    ASSERT_EQ(seen.size(), 1u) << "the posted message still waits";
    EXPECT_EQ(seen[0], WM_APP + 5);

    // Clearing the error first makes sure the check sees the error set by this send and not one
    // left over.
    SetLastError(0);
    // An arbitrary handle value. The test expects a send to it to return 0 and set
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7777)), WM_APP, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessagesSendTest, AcrossThreadsTheSenderWaitsForTheTargetsAnswer) {
    std::atomic<DWORD> handlerThread{0};
    TPumpingThread target([&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        handlerThread = GetCurrentThreadId();
        if (message == WM_APP + 1) {
            // The sender's own data, used only during the call.
            reinterpret_cast<std::vector<int>*>(lParam)->push_back(static_cast<int>(wParam));
            return 7;
        }
        if (message == WM_APP + 5) return static_cast<LRESULT>(wParam * 2);
        return 0;
    });
    // Created before the first send, so a send that never gets an answer is cancelled after
    // kPatience.
    TDeadlockGuard guard;
    std::vector<int> records;
    EXPECT_EQ(SendMessage(target.Wnd(), WM_APP + 1, 3, reinterpret_cast<LPARAM>(&records)), 7);
    EXPECT_EQ(records, std::vector<int>{3});
    EXPECT_EQ(handlerThread, target.ThreadId());

    // Four senders send 200 messages each, and every wParam is distinct. For example, sender 2
    // with i = 5 sends 2005 and expects 4010. Any mismatch counts as wrong, which would catch an
    // answer delivered to the wrong sender.
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 4; ++sender)
        senders.emplace_back([&, sender] {
            for (int i = 0; i < 200; ++i) {
                const WPARAM w = static_cast<WPARAM>(sender * 1000 + i);
                if (SendMessage(target.Wnd(), WM_APP + 5, w, 0) != static_cast<LRESULT>(w * 2))
                    ++wrong;
            }
        });
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(guard.Dismiss());
}

// The window belongs to the main thread, which never dispatches. The sent message must be handled
// inside PeekMessage on this thread, and no peek may report it as a message.
TEST_F(MessagesSendTest, SentMessagesAreHandledInsidePeekAndNeverReturnedByIt) {
    std::vector<DWORD> threads;
    TFunctionWindow window([&](UINT, WPARAM, LPARAM) -> LRESULT {
        threads.push_back(GetCurrentThreadId());
        return 5;
    });
    const HWND hWnd = win::gRegisterWindow(&window);
    TDeadlockGuard guard;
    auto answer =
        std::async(std::launch::async, [&] { return SendMessage(hWnd, WM_APP + 2, 0, 0); });
    MSG msg;
    bool returned = false;
    // Polls every millisecond. Each PeekMessage gives the queue a chance to run the pending sent
    // message, and the loop ends once the sender has its answer.
    while (answer.wait_for(1ms) != std::future_status::ready)
        returned |= PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
    EXPECT_EQ(answer.get(), 5);
    EXPECT_FALSE(returned);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], GetCurrentThreadId());
    EXPECT_TRUE(guard.Dismiss());
}

// Window a belongs to the main thread. Its handler can run only while the main thread is inside a
// send or a peek.
TEST_F(MessagesSendTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    std::atomic<DWORD> aThread{0};
    TFunctionWindow a([&](UINT, WPARAM wParam, LPARAM) -> LRESULT {
        aThread = GetCurrentThreadId();
        return static_cast<LRESULT>(100 + wParam);
    });
    const HWND hA = win::gRegisterWindow(&a);
    std::atomic<bool> mainSending{false};
    std::atomic<LRESULT> bGotFromA{0};
    TPumpingThread b([&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        // Traced: 5 goes to A, A answers 100 + 5 = 105, and B adds 1, giving 106.
        if (message == WM_APP + 2) return SendMessage(hA, WM_APP + 3, wParam, 0) + 1; // back to A
        if (message == WM_USER + 9) {
            // Sends to A while A is itself waiting in a send to this thread.
            while (!mainSending)
                std::this_thread::yield();
            std::this_thread::sleep_for(10ms);
            // A answers 100 + 20 = 120.
            bGotFromA = SendMessage(hA, WM_APP + 3, 20, 0);
        }
        if (message == WM_APP + 4) return 44;
        return 0;
    });
    TDeadlockGuard guard;

    // A sends to B, whose handler sends back to A while A waits.
    EXPECT_EQ(SendMessage(b.Wnd(), WM_APP + 2, 5, 0), 106);
    EXPECT_EQ(aThread, GetCurrentThreadId());

    // Both send at the same time, each waiting for the other.
    ASSERT_TRUE(PostMessage(b.Wnd(), WM_USER + 9, 0, 0));
    mainSending = true;
    EXPECT_EQ(SendMessage(b.Wnd(), WM_APP + 4, 0, 0), 44);
    // A's answer may come back before B's send to A was handled: keep handling until it was.
    MSG msg;
    const auto giveUp = std::chrono::steady_clock::now() + testsupport::kPatience;
    while (bGotFromA == 0 && std::chrono::steady_clock::now() < giveUp) {
        // Peeking gives B's pending send to A a chance to be handled on this thread.
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(bGotFromA, 120);
    EXPECT_TRUE(guard.Dismiss());
}

TEST_F(MessagesSendTest, ShutDownCancelsWaitingAndLaterSends) {
    int handled = 0;
    TFunctionWindow window([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    const HWND hWnd = win::gRegisterWindow(&window);

    // This thread never pumps, so the sender waits until the shut-down.
    auto waiting =
        std::async(std::launch::async, [&] { return SendMessage(hWnd, WM_APP + 1, 0, 0); });
    // The 50 ms timeout shows that the sender is blocked, because no thread handles the window's
    // messages.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    // Cancelling releases the waiting sender, which gets 0.
    win::gCancelSentMessages();
    ASSERT_EQ(waiting.wait_for(testsupport::kPatience), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);

    // A send made after the cancellation is expected to return 0 without waiting.
    auto later =
        std::async(std::launch::async, [&] { return SendMessage(hWnd, WM_APP + 1, 0, 0); });
    ASSERT_EQ(later.wait_for(testsupport::kPatience), std::future_status::ready);
    EXPECT_EQ(later.get(), 0);
    MSG msg;
    // Removing with PeekMessage would handle any sent message still pending. Handled staying at 0
    // shows that the cancelled sends were dropped.
    PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(handled, 0) << "cancelled messages are never handled";

    // Once resumed, sends are answered again, as the new target's 9 shows.
    win::gResumeSentMessages();
    TPumpingThread target([](UINT, WPARAM, LPARAM) -> LRESULT { return 9; });
    EXPECT_EQ(SendMessage(target.Wnd(), WM_APP + 1, 0, 0), 9);
}

// A handler that has already started when the cancellation comes must finish before its sender is
// released, and the sender then gets the real answer, 55.
TEST_F(MessagesSendTest, ShutDownWaitsForAHandlingThatBegan) {
    TGate started, release;
    TPumpingThread target([&](UINT, WPARAM, LPARAM) -> LRESULT {
        started.Open();
        // The handler blocks here, holding the sender, until the test opens the release gate.
        release.Wait();
        return 55;
    });
    auto answer =
        std::async(std::launch::async, [&] { return SendMessage(target.Wnd(), WM_APP + 1, 0, 0); });
    ASSERT_TRUE(started.Wait());
    win::gCancelSentMessages();
    // The handler may still read the sender's data: the sender must not leave yet.
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    release.Open();
    ASSERT_EQ(answer.wait_for(testsupport::kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 55);
}

// The same check runs twice: once when the owner unregisters the window and once when it closes
// its whole queue.
TEST_F(MessagesSendTest, SendEndsWithZeroWhenTheWindowOrItsQueueGoes) {
    for (const bool closeQueue : {false, true}) {
        SCOPED_TRACE(closeQueue ? "queue closed" : "window unregistered");
        TGate registered, finish;
        std::atomic<int> handled{0};
        // Written by the owner thread before it opens the registered gate and read here only after
        // Wait. The gate's mutex orders the two.
        HWND hWnd = nullptr;
        std::thread owner([&] {
            TFunctionWindow window([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
            hWnd = win::gRegisterWindow(&window);
            registered.Open();
            // The owner never pumps, so the send below stays blocked until the owner unregisters
            // the window or closes its queue.
            finish.Wait();
            if (closeQueue)
                win::gCloseMessageQueue();
            else
                win::gUnregisterWindow(hWnd);
        });
        ASSERT_TRUE(registered.Wait());
        auto answer =
            std::async(std::launch::async, [&] { return SendMessage(hWnd, WM_APP, 0, 0); });
        EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
        finish.Open();
        ASSERT_EQ(answer.wait_for(testsupport::kPatience), std::future_status::ready);
        EXPECT_EQ(answer.get(), 0);
        // Joined before handled is checked, so the owner has finished with the window.
        owner.join();
        EXPECT_EQ(handled, 0);
        // A send to the handle that is now gone returns 0 at once.
        EXPECT_EQ(SendMessage(hWnd, WM_APP, 0, 0), 0);
    }
}

// The exception leaves through PeekMessage on the main thread, and the sender is still expected to
// get 0 instead of waiting for ever.
TEST_F(MessagesSendTest, AHandlerThatThrowsStillReleasesItsSender) {
    TFunctionWindow window(
        [](UINT, WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("handler failed"); });
    const HWND hWnd = win::gRegisterWindow(&window);
    auto answer = std::async(std::launch::async, [&] { return SendMessage(hWnd, WM_APP, 0, 0); });
    MSG msg;
    bool thrown = false;
    // The loop stops on the first throw, or if the sender already has its answer.
    while (!thrown && answer.wait_for(1ms) != std::future_status::ready) {
        try {
            PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
    ASSERT_EQ(answer.wait_for(testsupport::kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
}

} // namespace
