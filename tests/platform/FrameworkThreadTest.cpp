// Framework threads: start, thread messages handled on the thread in order, the quit code as the
// thread's exit code, suspension, creation held suspended, and self-deletion.
#include "platform/mfc/WinThread.h"
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Thread message ids from WM_APP upward lie in the range kept for the application's own messages.
constexpr UINT kWork = WM_APP + 1;
constexpr UINT kQuitFromHandler = WM_APP + 2;
using testsupport::kPatience;
using testsupport::kPatienceMs;

// A thread that records the thread messages it handles and where it handled them.
class TRecordingThread : public CWinThread {
    // Dynamic creation is what lets AfxBeginThread build this class from its RUNTIME_CLASS.
    DECLARE_DYNCREATE(TRecordingThread)
public:
    // Static counters are shared by every instance across tests, so tests compare them with the
    // value they saw before rather than with absolute numbers.
    static inline std::atomic<int> sInitCount{0};
    static inline std::atomic<int> sDestroyed{0};

    ~TRecordingThread() override { ++sDestroyed; }

    // Runs on the new thread before its message loop; returning FALSE skips the loop, and the
    // thread ends with ExitInstance's code.
    BOOL InitInstance() override {
        ++sInitCount;
        std::lock_guard<std::mutex> lock(mMutex);
        mnInitThread = GetCurrentThreadId();
        mpSeenAsCurrent = AfxGetThread();
        // Registering the window on the new thread ties the window to that thread, so messages
        // posted to it are dispatched there.
        if (mbRegisterWindow) mhWnd = win::gRegisterWindow(&mWindow);
        return mbInitResult;
    }
    int ExitInstance() override {
        mbExited = true;
        // The base result becomes the thread's exit code.
        return CWinThread::ExitInstance();
    }
    void OnWork(WPARAM wParam, LPARAM) {
        // The worker appends under the lock while the test thread reads through Received and
        // WaitForCount.
        std::lock_guard<std::mutex> lock(mMutex);
        mReceived.push_back(static_cast<int>(wParam));
        mThreads.push_back(GetCurrentThreadId());
        mCondition.notify_all();
    }
    // The handler's wParam becomes the quit code, and so the thread's exit code.
    void OnQuitFromHandler(WPARAM wParam, LPARAM) { PostQuitMessage(static_cast<int>(wParam)); }

    // Waits until n messages were handled.
    bool WaitForCount(std::size_t n) {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate guards against spurious wakeups; the call returns false if kPatience
        // passes before n messages have arrived.
        return mCondition.wait_for(lock, kPatience, [&] { return mReceived.size() >= n; });
    }
    std::vector<int> Received() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReceived;
    }

    // A window of the thread: what reaches it goes through DispatchMessage.
    class TWindow : public win::TWindowTarget {
    public:
        TRecordingThread* mpOwner = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            // Adding 1000 tells window deliveries apart from thread messages: a window message
            // with wParam 5 is recorded as 1005.
            if (message == kWork) mpOwner->OnWork(wParam + 1000, lParam);
            return 0;
        }
    };

    BOOL mbInitResult = TRUE;
    bool mbRegisterWindow = false;
    // Atomic because ExitInstance sets it on the worker while the test thread reads it.
    std::atomic<bool> mbExited{false};
    DWORD mnInitThread = 0;
    CWinThread* mpSeenAsCurrent = nullptr;
    HWND mhWnd = nullptr;
    TWindow mWindow;
    std::vector<DWORD> mThreads;

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<int> mReceived;

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TRecordingThread, CWinThread)

BEGIN_MESSAGE_MAP(TRecordingThread, CWinThread)
ON_THREAD_MESSAGE(kWork, &TRecordingThread::OnWork)
ON_THREAD_MESSAGE(kQuitFromHandler, &TRecordingThread::OnQuitFromHandler)
END_MESSAGE_MAP()

std::vector<int> gRange(int from, int to) {
    // The range is half-open: gRange(0, 3) gives 0, 1, 2.
    std::vector<int> values;
    for (int i = from; i < to; ++i)
        values.push_back(i);
    return values;
}

DWORD gExitCode(HANDLE handle) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    return code;
}

TEST(FrameworkThreadTest, HandlesThreadMessagesInOrderOnItsThreadUntilQuit) {
    TRecordingThread thread;
    // The object lives on the stack, so it must not delete itself when the thread ends.
    thread.m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_NE(thread.m_nThreadID, 0u);
    ASSERT_NE(thread.m_nThreadID, GetCurrentThreadId());
    EXPECT_FALSE(thread.CreateThread()) << "a thread object starts once";

    // Two hundred posts check that the queue delivers them in order, with none lost.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(thread.PostThreadMessage(kWork, i, 0));
    ASSERT_TRUE(thread.WaitForCount(200));
    // STILL_ACTIVE is the code reported while the thread runs.
    EXPECT_EQ(gExitCode(thread.m_hThread), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.m_hThread, 0), WAIT_TIMEOUT);

    // A raw WM_QUIT with wParam 7 ends the loop, and 7 becomes the exit code.
    ASSERT_TRUE(PostThreadMessage(thread.m_nThreadID, WM_QUIT, 7, 0));
    ASSERT_EQ(WaitForSingleObject(thread.m_hThread, kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(gExitCode(thread.m_hThread), 7u);
    EXPECT_TRUE(thread.mbExited);
    EXPECT_EQ(thread.Received(), gRange(0, 200));
    EXPECT_EQ(thread.mnInitThread, thread.m_nThreadID);
    EXPECT_EQ(thread.mpSeenAsCurrent, &thread);
    // Every handled message was handled on the worker thread.
    for (DWORD id : thread.mThreads)
        ASSERT_EQ(id, thread.m_nThreadID);

    // The ended thread's queue is gone: a post fails rather than vanishing.
    EXPECT_FALSE(thread.PostThreadMessage(kWork, 1, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(FrameworkThreadTest, ExitCodeComesFromQuitOrFromAFailedStart) {
    {
        // PostQuitMessage in a handler: messages already queued behind it still come first.
        TRecordingThread thread;
        thread.m_bAutoDelete = FALSE;
        // Starting suspended lets both messages be queued before the loop runs; the quit posted by
        // the first handler queues behind kWork 1, so 1 is still handled and the exit code is 3.
        ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
        ASSERT_TRUE(thread.PostThreadMessage(kQuitFromHandler, 3, 0));
        ASSERT_TRUE(thread.PostThreadMessage(kWork, 1, 0));
        thread.ResumeThread();
        ASSERT_EQ(WaitForSingleObject(thread.m_hThread, kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(gExitCode(thread.m_hThread), 3u);
        EXPECT_EQ(thread.Received(), std::vector<int>{1});
    }
    {
        // A failed InitInstance skips the loop and ends with ExitInstance's code.
        TRecordingThread thread;
        thread.m_bAutoDelete = FALSE;
        // InitInstance fails, so the loop never runs, and the base ExitInstance gives 0.
        thread.mbInitResult = FALSE;
        ASSERT_TRUE(thread.CreateThread());
        ASSERT_EQ(WaitForSingleObject(thread.m_hThread, kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(gExitCode(thread.m_hThread), 0u);
        EXPECT_TRUE(thread.mbExited);
    }
}

TEST(FrameworkThreadTest, WindowsOfTheThreadReceiveTheirMessagesThere) {
    TRecordingThread thread;
    thread.m_bAutoDelete = FALSE;
    thread.mbRegisterWindow = true;
    thread.mWindow.mpOwner = &thread;
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    thread.ResumeThread();
    // Wait for InitInstance through a thread message that comes after it.
    ASSERT_TRUE(thread.PostThreadMessage(kWork, 0, 0));
    ASSERT_TRUE(thread.WaitForCount(1));
    ASSERT_NE(thread.mhWnd, nullptr);
    ASSERT_TRUE(PostMessage(thread.mhWnd, kWork, 5, 0));
    ASSERT_TRUE(thread.WaitForCount(2));
    // 0 came as a thread message, 1005 through the window with wParam 5.
    EXPECT_EQ(thread.Received(), (std::vector<int>{0, 1005}));
    EXPECT_EQ(thread.mThreads.back(), thread.m_nThreadID);
    thread.PostThreadMessage(WM_QUIT, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread.m_hThread, kPatienceMs), WAIT_OBJECT_0);
    EXPECT_FALSE(PostMessage(thread.mhWnd, kWork, 6, 0)) << "the thread's windows end with it";
}

TEST(FrameworkThreadTest, CreatedSuspendedItRunsNothingUntilResumed) {
    const int initsBefore = TRecordingThread::sInitCount;
    auto* thread = static_cast<TRecordingThread*>(AfxBeginThread(
        RUNTIME_CLASS(TRecordingThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    ASSERT_NE(thread, nullptr);
    // Auto-deletion is turned off before the resume, so the object outlives the thread and is
    // deleted by the test.
    thread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread->PostThreadMessage(kWork, 1, 0)) << "the queue exists before the start";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(TRecordingThread::sInitCount, initsBefore);
    EXPECT_TRUE(thread->Received().empty());

    // ResumeThread returns the previous suspend count: 1 for a thread created suspended, 0 for one
    // already running.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    ASSERT_TRUE(thread->WaitForCount(1));
    EXPECT_EQ(TRecordingThread::sInitCount, initsBefore + 1);
    EXPECT_EQ(thread->ResumeThread(), 0u) << "resuming a running thread changes nothing";

    thread->PostThreadMessage(WM_QUIT, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, kPatienceMs), WAIT_OBJECT_0);
    delete thread;

    // Neither a class that is not a thread nor one without dynamic creation makes a thread.
    EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CCmdTarget)), nullptr);
    EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CWinThread)), nullptr);
}

TEST(FrameworkThreadTest, ASuspendedThreadTakesNoMessageUntilResumed) {
    TRecordingThread thread;
    thread.m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_TRUE(thread.PostThreadMessage(kWork, 0, 0));
    // Waiting for the first message leaves the thread idle with an empty queue before it is
    // suspended.
    ASSERT_TRUE(thread.WaitForCount(1)); // idle now, its queue empty

    // SuspendThread returns the previous count, so two calls give 0 and then 1.
    EXPECT_EQ(thread.SuspendThread(), 0u);
    EXPECT_EQ(thread.SuspendThread(), 1u);
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(thread.PostThreadMessage(kWork, i, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(thread.Received(), std::vector<int>{0});

    // Resuming once drops the count from 2 to 1, which keeps the thread suspended.
    EXPECT_EQ(thread.ResumeThread(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(thread.Received(), std::vector<int>{0}) << "still suspended once";
    EXPECT_EQ(thread.ResumeThread(), 1u);
    ASSERT_TRUE(thread.WaitForCount(6));
    EXPECT_EQ(thread.Received(), gRange(0, 6));

    // A quit posted while suspended waits for the resume too.
    thread.SuspendThread();
    thread.PostThreadMessage(WM_QUIT, 9, 0);
    // A 100 ms wait times out because the quit sits in the queue of a suspended thread.
    EXPECT_EQ(WaitForSingleObject(thread.m_hThread, 100), WAIT_TIMEOUT);
    thread.ResumeThread();
    ASSERT_EQ(WaitForSingleObject(thread.m_hThread, kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(gExitCode(thread.m_hThread), 9u);
    // On an ended thread SuspendThread returns -1 as a DWORD.
    EXPECT_EQ(thread.SuspendThread(), static_cast<DWORD>(-1)) << "an ended thread";
}

TEST(FrameworkThreadTest, AnAutoDeletingThreadDeletesItselfAndLeavesNoHandle) {
    // The handle count taken before the thread exists must be the same once it has deleted itself.
    const std::size_t handlesBefore = win::gCountHandles();
    const int destroyedBefore = TRecordingThread::sDestroyed;
    auto* thread = new TRecordingThread;
    ASSERT_TRUE(thread->CreateThread());
    // The handle's object is looked up now, because the thread object and its handle member may be
    // gone after the quit.
    auto object = win::gFindHandle(thread->m_hThread);
    ASSERT_NE(object, nullptr);
    thread->PostThreadMessage(WM_QUIT, 0, 0); // the object may be gone from here on
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Polls every millisecond until the handle is signalled or kPatience runs out.
    while (!object->IsSignalled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(object->IsSignalled());
    EXPECT_EQ(TRecordingThread::sDestroyed, destroyedBefore + 1);
    EXPECT_EQ(win::gCountHandles(), handlesBefore);
}

TEST(FrameworkThreadTest, DeletingAThreadHeldSuspendedEndsItWithoutRunningIt) {
    const int initsBefore = TRecordingThread::sInitCount;
    auto* thread = new TRecordingThread;
    thread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
    auto object = win::gFindHandle(thread->m_hThread);
    // Deleting the object while its thread is still suspended ends the thread without InitInstance
    // ever running.
    delete thread;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!object->IsSignalled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(object->IsSignalled());
    EXPECT_EQ(TRecordingThread::sInitCount, initsBefore);
}

TEST(FrameworkThreadTest, HandlesThatAreNotThreadsGiveNoExitCode) {
    DWORD code = 0;
    // A null handle is no thread: the call fails and sets ERROR_INVALID_HANDLE.
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
