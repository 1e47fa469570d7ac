/*
 * Runs a CWinThread on a detached std::thread and keeps what its handle, the object and the
 * running thread share in a TThreadObject held by shared_ptr. CreateThread makes that state,
 * registers it as a handle and starts the thread. It then waits until the thread has a message
 * queue and a thread id, and only then lets it run. The thread calls InitInstance, then Run or
 * ExitInstance, closes its queue and may delete its object. Last it records the exit code and
 * makes its eventfd readable. Suspend counts live in the state: the thread waits on them before
 * running, and RunThreadLoop waits on them between messages.
 */
#include "platform/mfc/WinThread.h"

#include "platform/win/LastError.h"
#include "platform/win/Messages.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Set only while InitInstance, Run and ExitInstance execute on that thread, so AfxGetThread falls
// back to the application object elsewhere.
thread_local CWinThread* tpCurrentThread = nullptr;
} // namespace

namespace mfc {

// What the handle, the thread object and the running thread share: the suspend count, the end
// and the exit code. It outlives the thread object of a thread that deletes itself.
class TThreadObject : public win::TKernelObject {
public:
    // Counter starts at 0 and is non-blocking; a failed eventfd leaves a negative descriptor,
    // which IsValid reports and CreateThread turns into ERROR_NOT_ENOUGH_MEMORY.
    TThreadObject() : mnEventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TThreadObject() override {
        if (mnEventFd >= 0) close(mnEventFd);
    }
    TThreadObject(const TThreadObject&) = delete;
    TThreadObject& operator=(const TThreadObject&) = delete;

    bool IsValid() const { return mnEventFd >= 0; }
    bool IsSignalled() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mbEnded;
    }
    // Stays readable once the thread has ended: nobody reads the counter.
    int GetWaitDescriptor() const override { return mnEventFd; }

    DWORD GetExitCode() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mbEnded ? mnExitCode : STILL_ACTIVE;
    }
    // Returns the count before the increment: on a running thread the first call returns 0 and
    // leaves 1. Once ended, -1.
    DWORD Suspend() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mbEnded) return static_cast<DWORD>(-1);
        return mnSuspendCount++;
    }
    // Returns the previous count and never drops below zero. A CREATE_SUSPENDED thread starts at
    // 1, so one Resume returns 1, makes it 0 and wakes the waits in Entry and WaitWhileSuspended.
    DWORD Resume() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mbEnded) return static_cast<DWORD>(-1);
        const DWORD previous = mnSuspendCount;
        if (mnSuspendCount > 0 && --mnSuspendCount == 0) mCondition.notify_all();
        return previous;
    }
    // Blocks the thread itself while it is suspended. False when its object went meanwhile.
    bool WaitWhileSuspended() {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return mnSuspendCount == 0 || mbAbandoned; });
        return !mbAbandoned;
    }
    // The thread object is going before its thread ran any of its code (held suspended).
    void Abandon() {
        // Has no effect once Entry has set mbRunning, since the object's code may already be
        // running.
        std::lock_guard<std::mutex> lock(mMutex);
        if (mbRunning) return;
        mbAbandoned = true;
        mCondition.notify_all();
    }

    // The shared_ptr copy keeps the state alive after the CWinThread is deleted, so the code below
    // can still record the end.
    static void Entry(std::shared_ptr<TThreadObject> self, CWinThread* pThread, DWORD dwSuspend) {
        // The queue exists before CreateThread returns, so the creator can post at once.
        MSG msg;
        ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        {
            // Published under the lock before mbStarted, so Start's waiter sees the suspend count
            // and m_nThreadID once it returns.
            std::lock_guard<std::mutex> lock(self->mMutex);
            self->mnSuspendCount = dwSuspend;
            pThread->m_nThreadID = ::GetCurrentThreadId();
            self->mbStarted = true;
        }
        self->mCondition.notify_all();
        int result = 0;
        bool ran = false;
        {
            std::unique_lock<std::mutex> lock(self->mMutex);
            // mbCreatorDone keeps the thread from running while CreateThread still writes to the
            // object. A suspended thread then waits here until it is resumed or abandoned.
            self->mCondition.wait(lock, [&] {
                return self->mbCreatorDone && (self->mnSuspendCount == 0 || self->mbAbandoned);
            });
            ran = !self->mbAbandoned;
            // Set under the same lock as the check, so a later Abandon sees it and leaves the flag
            // alone.
            self->mbRunning = ran;
        }
        if (ran) {
            tpCurrentThread = pThread;
            result = pThread->InitInstance() ? pThread->Run() : pThread->ExitInstance();
            tpCurrentThread = nullptr;
        }
        // Posts after the end fail instead of landing in a queue nobody reads.
        win::gCloseMessageQueue();
        // Skipped when abandoned, because Abandon is reached from the CWinThread destructor and
        // the object must not be touched again.
        if (ran) pThread->Delete();
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            // The int result is cast to DWORD, so -1 is reported as 0xFFFFFFFF.
            self->mnExitCode = static_cast<DWORD>(result);
            self->mbEnded = true;
        }
        self->mCondition.notify_all();
        const uint64_t one = 1;
        // Adds 1 to the eventfd counter; nothing reads it back, so waiters on the descriptor see
        // it readable from then on.
        [[maybe_unused]] const ssize_t written = write(self->mnEventFd, &one, sizeof one);
    }

    bool Start(CWinThread* pThread, DWORD dwSuspend, const std::shared_ptr<TThreadObject>& self) {
        try {
            // A failure to start a thread is thrown as std::system_error and reported as false.
            std::thread(Entry, self, pThread, dwSuspend).detach();
        } catch (const std::system_error&) {
            return false;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        // On return the thread id and message queue exist, though the thread still waits for
        // ReleaseToThread.
        mCondition.wait(lock, [this] { return mbStarted; });
        return true;
    }
    // The creator has stopped touching the thread object; the thread may run (and delete it).
    void ReleaseToThread() {
        std::lock_guard<std::mutex> lock(mMutex);
        mbCreatorDone = true;
        mCondition.notify_all();
    }

private:
    // Negative when eventfd failed.
    int mnEventFd;
    std::mutex mMutex;
    std::condition_variable mCondition;
    DWORD mnSuspendCount = 0;
    DWORD mnExitCode = STILL_ACTIVE;
    bool mbStarted = false;
    // Set by ReleaseToThread; Entry does not run the object's code before this is set.
    bool mbCreatorDone = false;
    bool mbRunning = false;
    // Makes Entry skip InitInstance and Delete for a thread that was never resumed.
    bool mbAbandoned = false;
    bool mbEnded = false;
};

} // namespace mfc

CWinThread::CWinThread() = default;

// Abandon releases a thread still held suspended so it ends without using this object. The state
// outlives the handle through the thread's shared_ptr.
CWinThread::~CWinThread() {
    if (mpThread != nullptr) mpThread->Abandon();
    if (m_hThread != nullptr) ::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT, SECURITY_ATTRIBUTES*) {
    // A second CreateThread on the same object is refused.
    if (mpThread != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto state = std::make_shared<mfc::TThreadObject>();
    if (!state->IsValid()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HANDLE handle = win::gInsertHandle(state, false);
    if (handle == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    m_hThread = handle;
    mpThread = state;
    // CREATE_SUSPENDED becomes a starting count of 1, otherwise 0.
    if (!state->Start(this, (dwCreateFlags & CREATE_SUSPENDED) ? 1 : 0, state)) {
        mpThread.reset();
        m_hThread = nullptr;
        ::CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Must come last: after it the thread may run and, with m_bAutoDelete, delete this object.
    state->ReleaseToThread();
    return TRUE;
}

int CWinThread::ExitInstance() {
    // Passes on the WM_QUIT exit value when the loop ended on WM_QUIT, else 0.
    return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

DWORD CWinThread::SuspendThread() {
    if (mpThread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return mpThread->Suspend();
}

DWORD CWinThread::ResumeThread() {
    if (mpThread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return mpThread->Resume();
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Zero until Entry has stored the id, which Start waits for.
    if (m_nThreadID == 0) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return ::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

BOOL CWinThread::SetThreadPriority(int nPriority) {
    // Only stored; the thread's scheduling is not changed.
    mnPriority = nPriority;
    return TRUE;
}

int CWinThread::RunThreadLoop() {
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        MSG peek;
        // OnIdle is called with a rising count while the queue is empty, until it returns false;
        // the loop then blocks in WaitMessage until a message arrives.
        while (idle && !::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        ::WaitMessage();
        // Suspension is honoured between messages: a message is taken only while not suspended.
        mpThread->WaitWhileSuspended();
        // A failed take just restarts the loop.
        if (!::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_REMOVE)) continue;
        if (m_msgCur.message == WM_QUIT) return ExitInstance();
        if (!PreTranslateMessage(&m_msgCur)) {
            // Messages without a window are thread messages and go through this object's message
            // map, where ON_THREAD_MESSAGE rows handle them.
            if (m_msgCur.hwnd == nullptr) {
                LRESULT result = 0;
                DispatchMapMessage(m_msgCur.message, m_msgCur.wParam, m_msgCur.lParam, &result);
            } else {
                ::DispatchMessage(&m_msgCur);
            }
        }
        // Each handled message re-enables idle processing from count 0.
        idle = true;
        idleCount = 0;
    }
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, SECURITY_ATTRIBUTES* lpSecurityAttrs) {
    // IsDerivedFrom is what makes the static_cast below valid.
    if (pThreadClass == nullptr || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = static_cast<CWinThread*>(pThreadClass->CreateObject());
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Set before the thread starts; only stored.
    thread->SetThreadPriority(nPriority);
    if (!thread->CreateThread(dwCreateFlags, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

CWinThread* AfxGetThread() {
    return tpCurrentThread != nullptr ? tpCurrentThread : AfxGetApp();
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
    // Null for a handle that is not a thread's, which becomes ERROR_INVALID_HANDLE.
    auto object = win::gFindHandleAs<mfc::TThreadObject>(hThread);
    if (object == nullptr || lpExitCode == nullptr) {
        SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = object->GetExitCode();
    return TRUE;
}
