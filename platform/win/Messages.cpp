#include "platform/win/Messages.h"

#include "platform/win/LastError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using win::TDropPayload;

// A posted message; pfnDrop frees an owned lParam that is never delivered.
struct TPosted {
    MSG msg;
    TDropPayload pfnDrop = nullptr;
    ULONGLONG seq = 0; // order of arrival in its queue
};

struct TQueue;

// A message sent from another thread; shared by the sender and the target's queue, since a
// cancelled sender may leave before the target looks at it.
struct TSent {
    enum class TeState { Pending, Running, Done };
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    TeState eState = TeState::Pending;
    LRESULT result = 0;
    std::shared_ptr<TQueue> pSender;
};

struct TTimer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC pfnProc;
    ULONGLONG due;
};

// A thread's queue. Every member is guarded by the state lock; only the owner thread takes
// messages out of it.
struct TQueue : std::enable_shared_from_this<TQueue> {
    explicit TQueue(DWORD id) : threadId(id) {}
    const DWORD threadId;
    bool bClosed = false;
    std::deque<TPosted> posted;
    ULONGLONG nextSeq = 0;
    std::deque<std::shared_ptr<TSent>> sent;
    bool bQuit = false;
    int quitCode = 0;
    std::vector<TTimer> timers;
    // Counts the messages a drain (gDispatchPending) handed out: a wait that a drain served
    // while it waited has seen its message come, although the queue is empty again.
    std::uint64_t drained = 0;
    // Owned messages taken out but not yet dispatched, newest last: DispatchMessage frees the
    // payload when the window went in between.
    std::vector<TPosted> taken;
    // Signalled when a message lands here and when a message this thread sent is done.
    std::condition_variable cv;
    // The thread's own wake, under its own lock (held while it runs, so that clearing it waits
    // for a call in progress), never under the state lock.
    std::mutex wakeMutex;
    win::TThreadWake pfnWake = nullptr;
    void* pWakeContext = nullptr;
};

struct TWindowEntry {
    win::TWindowTarget* pTarget;
    std::shared_ptr<TQueue> pQueue;
    bool bTopLevel;
};

// Everything threads share, under one lock. Never destroyed, so that a thread still running while
// the process exits finds it intact.
struct TState {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<TQueue>> queues;
    std::unordered_map<UINT_PTR, TWindowEntry> windows;
    // Handles are never reused, so a stale one cannot reach a newer window.
    UINT_PTR nextHandle = 0x20000;
    UINT_PTR nextThreadTimer = 1;
    bool bSendsCancelled = false;
};

TState& State() {
    static TState* const pState = new TState;
    return *pState;
}

using TLock = std::unique_lock<std::mutex>;

std::atomic<DWORD> sNextThreadId{1};
std::atomic<win::TWakeHook> sWakeHook{nullptr};
std::atomic<win::TMessageClock> sClock{nullptr};
std::atomic<win::TRemotePoster> sRemotePoster{nullptr};
std::atomic<win::TTopLevelClaim> sTopLevelClaim{nullptr};
std::atomic<win::TTopLevelRelease> sTopLevelRelease{nullptr};
std::atomic<win::TRemoteWindowTest> sRemoteWindowTest{nullptr};

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
constexpr std::size_t kMaxTaken = 64;

// Trivially destructible, so that they may be read at any point of a thread's end.
thread_local DWORD tThreadId = 0;
thread_local TQueue* tpQueue = nullptr; // owned by State().queues while open
thread_local win::TWaitHook tpfnWait = nullptr;
thread_local int tCloserState = 0; // 0 not made, 1 alive, 2 destroyed

// Closes the thread's queue when the thread ends.
struct TQueueCloser {
    bool bArmed = false;
    ~TQueueCloser() {
        tCloserState = 2;
        win::gCloseMessageQueue();
    }
};
thread_local TQueueCloser tCloser;

DWORD CurrentThreadId() {
    if (!tThreadId) tThreadId = sNextThreadId.fetch_add(1);
    return tThreadId;
}

ULONGLONG Now() {
    if (win::TMessageClock pfnClock = sClock.load()) return pfnClock();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

UINT_PTR Key(HWND hWnd) {
    return reinterpret_cast<UINT_PTR>(hWnd);
}

MSG MakeMsg(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, ULONGLONG now) {
    MSG msg;
    msg.hwnd = hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(now);
    return msg;
}

// The calling thread's queue, opened on first use. With the state lock held.
std::shared_ptr<TQueue> CurrentQueue(TState& s) {
    if (tpQueue) return tpQueue->shared_from_this();
    auto pQueue = std::make_shared<TQueue>(CurrentThreadId());
    s.queues[pQueue->threadId] = pQueue;
    tpQueue = pQueue.get();
    if (tCloserState == 0) {
        tCloserState = 1;
        tCloser.bArmed = true;
    }
    return pQueue;
}

void Enqueue(TQueue& queue, TPosted posted) {
    posted.seq = queue.nextSeq++;
    queue.posted.push_back(posted);
}

// The live window of the handle, else null. With the state lock held.
TWindowEntry* FindEntry(TState& s, HWND hWnd) {
    auto it = s.windows.find(Key(hWnd));
    return it == s.windows.end() ? nullptr : &it->second;
}

// After the lock is released: lets the queue's thread know that it has work.
void Wake(const std::shared_ptr<TQueue>& pQueue) {
    pQueue->cv.notify_all();
    {
        std::lock_guard wakeLock(pQueue->wakeMutex);
        if (pQueue->pfnWake) pQueue->pfnWake(pQueue->pWakeContext);
    }
    if (win::TWakeHook pfnWake = sWakeHook.load()) pfnWake(pQueue->threadId);
}

void SetWakeCallback(TQueue& queue, win::TThreadWake pfnWake, void* pContext) {
    std::lock_guard wakeLock(queue.wakeMutex);
    queue.pfnWake = pfnWake;
    queue.pWakeContext = pContext;
}

void RunDrops(const std::vector<TPosted>& dropped) {
    for (const TPosted& p : dropped)
        p.pfnDrop(p.msg.lParam);
}

bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (first <= message && message <= last);
}

bool WindowMatches(HWND hWnd, HWND filter) {
    if (!filter) return true;
    if (filter == kThreadMessagesOnly) return hWnd == nullptr;
    return hWnd == filter;
}

bool FilterValid(TState& s, const TQueue* pQueue, HWND filter) {
    if (!filter || filter == kThreadMessagesOnly) return true;
    const TWindowEntry* pEntry = FindEntry(s, filter);
    return pEntry && pEntry->pQueue.get() == pQueue;
}

void FinishSent(TSent& sent, LRESULT result) {
    sent.result = result;
    sent.eState = TSent::TeState::Done;
    sent.pSender->cv.notify_all();
}

// Takes every message of the queue's window out (with the lock held) and answers the owned ones,
// whose payloads the caller frees after releasing the lock.
std::vector<TPosted> RemoveWindowMessages(TQueue& queue, HWND hWnd) {
    std::vector<TPosted> dropped;
    std::erase_if(queue.posted, [&](TPosted& p) {
        if (p.msg.hwnd != hWnd) return false;
        if (p.pfnDrop) dropped.push_back(p);
        return true;
    });
    std::erase_if(queue.timers, [&](const TTimer& t) { return t.hwnd == hWnd; });
    std::erase_if(queue.sent, [&](const std::shared_ptr<TSent>& p) {
        if (p->hwnd != hWnd) return false;
        FinishSent(*p, 0);
        return true;
    });
    return dropped;
}

// How many messages sent from other threads this thread is handling, nested.
thread_local int tnServingSent = 0;

// Handles the first message sent to the queue; the lock is released while the window
// procedure runs.
void HandleOneSent(TLock& lock, TState& s, TQueue& queue) {
    std::shared_ptr<TSent> pSent = std::move(queue.sent.front());
    queue.sent.pop_front();
    const TWindowEntry* pEntry = FindEntry(s, pSent->hwnd);
    if (s.bSendsCancelled || !pEntry || pEntry->pQueue.get() != &queue) {
        FinishSent(*pSent, 0);
        return;
    }
    win::TWindowTarget* pTarget = pEntry->pTarget;
    pSent->eState = TSent::TeState::Running;
    lock.unlock();
    LRESULT result = 0;
    ++tnServingSent; // only other threads queue sent messages
    try {
        result = pTarget->WindowProc(pSent->message, pSent->wParam, pSent->lParam);
        --tnServingSent;
    } catch (...) {
        --tnServingSent;
        lock.lock();
        FinishSent(*pSent, 0); // the sender must not wait for ever
        throw;
    }
    lock.lock();
    FinishSent(*pSent, result);
}

// Milliseconds until the first timer that the filter admits is due; kNoTimerDue without one.
DWORD TimerDelay(const TQueue& queue, HWND filter, UINT first, UINT last) {
    if (queue.timers.empty() || !InRange(WM_TIMER, first, last)) return win::kNoTimerDue;
    const ULONGLONG now = Now();
    bool bAny = false;
    ULONGLONG delay = win::kNoTimerDue - 1;
    for (const TTimer& t : queue.timers) {
        if (!WindowMatches(t.hwnd, filter)) continue;
        bAny = true;
        delay = std::min<ULONGLONG>(delay, t.due <= now ? 0 : t.due - now);
    }
    return bAny ? static_cast<DWORD>(delay) : win::kNoTimerDue;
}

// What a drain may take: posted messages that arrived before a point, and timers or not.
struct TDrainLimit {
    ULONGLONG postedBefore = ~0ULL;
    bool bTimers = true;
};

enum class TeTaken { Nothing, Posted, Quit, Timer };

// Looks for the next message of the calling thread, after handling the sent ones. With the lock
// held; it is released while sent messages are handled.
TeTaken TakeMessage(TLock& lock, TState& s, TQueue& queue, HWND filter, UINT first, UINT last,
                    bool bRemove, MSG* pMsg, TDrainLimit limit = {}) {
    while (!queue.sent.empty())
        HandleOneSent(lock, s, queue);
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (it->seq >= limit.postedBefore) break;
        if (!WindowMatches(it->msg.hwnd, filter) || !InRange(it->msg.message, first, last))
            continue;
        *pMsg = it->msg;
        if (bRemove) {
            if (it->pfnDrop) {
                if (queue.taken.size() == kMaxTaken) queue.taken.erase(queue.taken.begin());
                queue.taken.push_back(*it);
            }
            queue.posted.erase(it);
        }
        return TeTaken::Posted;
    }
    if (queue.bQuit && (!filter || filter == kThreadMessagesOnly) &&
        InRange(WM_QUIT, first, last)) {
        *pMsg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, Now());
        if (bRemove) queue.bQuit = false;
        return TeTaken::Quit;
    }
    if (!limit.bTimers || queue.timers.empty() || !InRange(WM_TIMER, first, last))
        return TeTaken::Nothing;
    const ULONGLONG now = Now();
    TTimer* pDue = nullptr;
    for (TTimer& t : queue.timers)
        if (t.due <= now && WindowMatches(t.hwnd, filter) && (!pDue || t.due < pDue->due))
            pDue = &t;
    if (!pDue) return TeTaken::Nothing;
    *pMsg = MakeMsg(pDue->hwnd, WM_TIMER, pDue->id, reinterpret_cast<LPARAM>(pDue->pfnProc), now);
    // The next one is a full period after this one was taken, however late that was.
    if (bRemove) pDue->due = now + pDue->elapse;
    return TeTaken::Timer;
}

// Waits until the queue may have something new; may return early.
void WaitForWork(TLock& lock, TQueue& queue, DWORD delay) {
    if (win::TWaitHook pfnWait = tpfnWait) {
        lock.unlock();
        pfnWait(delay);
        lock.lock();
    } else if (delay == win::kNoTimerDue) {
        queue.cv.wait(lock);
    } else {
        queue.cv.wait_for(lock, std::chrono::milliseconds(delay));
    }
}

// Queues a message for a window of this process; false when the handle names none.
bool PostToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, TDropPayload pfnDrop) {
    TState& s = State();
    std::shared_ptr<TQueue> pQueue;
    {
        std::lock_guard lock(s.mutex);
        TWindowEntry* pEntry = FindEntry(s, hWnd);
        if (!pEntry) return false;
        pQueue = pEntry->pQueue;
        Enqueue(*pQueue, TPosted{MakeMsg(hWnd, message, wParam, lParam, Now()), pfnDrop});
    }
    Wake(pQueue);
    return true;
}

BOOL Broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
    TState& s = State();
    std::vector<std::shared_ptr<TQueue>> woken;
    {
        std::lock_guard lock(s.mutex);
        const ULONGLONG now = Now();
        for (auto& [key, entry] : s.windows) {
            if (!entry.bTopLevel) continue;
            Enqueue(*entry.pQueue,
                    TPosted{MakeMsg(reinterpret_cast<HWND>(key), message, wParam, lParam, now)});
            if (std::find(woken.begin(), woken.end(), entry.pQueue) == woken.end())
                woken.push_back(entry.pQueue);
        }
    }
    for (const auto& pQueue : woken)
        Wake(pQueue);
    if (win::TRemotePoster pfnPost = sRemotePoster.load())
        pfnPost(HWND_BROADCAST, message, wParam, lParam);
    return TRUE;
}

} // namespace

DWORD GetCurrentThreadId() {
    return CurrentThreadId();
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) {
        TState& s = State();
        std::shared_ptr<TQueue> pQueue;
        {
            std::lock_guard lock(s.mutex);
            pQueue = CurrentQueue(s);
            Enqueue(*pQueue, TPosted{MakeMsg(nullptr, message, wParam, lParam, Now())});
        }
        Wake(pQueue);
        return TRUE;
    }
    if (hWnd == HWND_BROADCAST) return Broadcast(message, wParam, lParam);
    if (PostToWindow(hWnd, message, wParam, lParam, nullptr)) return TRUE;
    if (win::TRemotePoster pfnPost = sRemotePoster.load())
        if (pfnPost(hWnd, message, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL PostThreadMessage(DWORD idThread, UINT message, WPARAM wParam, LPARAM lParam) {
    TState& s = State();
    std::shared_ptr<TQueue> pQueue;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.queues.find(idThread);
        if (idThread == CurrentThreadId()) {
            pQueue = CurrentQueue(s);
            Enqueue(*pQueue, TPosted{MakeMsg(nullptr, message, wParam, lParam, Now())});
        } else if (it != s.queues.end()) {
            pQueue = it->second;
            Enqueue(*pQueue, TPosted{MakeMsg(nullptr, message, wParam, lParam, Now())});
        }
    }
    if (!pQueue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    Wake(pQueue);
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TState& s = State();
    TLock lock(s.mutex);
    TWindowEntry* pEntry = FindEntry(s, hWnd);
    if (!pEntry) {
        lock.unlock();
        // Across processes a send is only ever a post.
        if (win::TRemotePoster pfnPost = sRemotePoster.load())
            if (hWnd && hWnd != HWND_BROADCAST && pfnPost(hWnd, message, wParam, lParam)) return 0;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::shared_ptr<TQueue> pTargetQueue = pEntry->pQueue;
    std::shared_ptr<TQueue> pSelf = CurrentQueue(s);
    if (pTargetQueue == pSelf) {
        win::TWindowTarget* pTarget = pEntry->pTarget;
        lock.unlock();
        return pTarget->WindowProc(message, wParam, lParam);
    }
    if (s.bSendsCancelled) return 0;

    auto pSent = std::make_shared<TSent>();
    pSent->hwnd = hWnd;
    pSent->message = message;
    pSent->wParam = wParam;
    pSent->lParam = lParam;
    pSent->pSender = pSelf;
    pTargetQueue->sent.push_back(pSent);
    lock.unlock();
    Wake(pTargetQueue);
    lock.lock();
    // Messages sent to this thread meanwhile are handled here, so that two threads sending to
    // each other do not wait for ever.
    while (pSent->eState != TSent::TeState::Done) {
        if (pSent->eState == TSent::TeState::Pending &&
            (s.bSendsCancelled || pTargetQueue->bClosed)) {
            std::erase(pTargetQueue->sent, pSent);
            pSent->eState = TSent::TeState::Done;
            pSent->result = 0;
            break;
        }
        if (!pSelf->sent.empty()) {
            HandleOneSent(lock, s, *pSelf);
            continue;
        }
        pSelf->cv.wait(lock);
    }
    return pSent->result;
}

BOOL InSendMessage() {
    return tnServingSent > 0 ? TRUE : FALSE;
}

BOOL PeekMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!pMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TState& s = State();
    TLock lock(s.mutex);
    std::shared_ptr<TQueue> pQueue = CurrentQueue(s);
    if (!FilterValid(s, pQueue.get(), hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TakeMessage(lock, s, *pQueue, hWnd, wMsgFilterMin, wMsgFilterMax,
                       (wRemoveMsg & PM_REMOVE) != 0, pMsg) != TeTaken::Nothing
               ? TRUE
               : FALSE;
}

BOOL GetMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!pMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    TState& s = State();
    TLock lock(s.mutex);
    for (;;) {
        std::shared_ptr<TQueue> pQueue = CurrentQueue(s);
        if (!FilterValid(s, pQueue.get(), hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        if (TakeMessage(lock, s, *pQueue, hWnd, wMsgFilterMin, wMsgFilterMax, true, pMsg) !=
            TeTaken::Nothing)
            return pMsg->message == WM_QUIT ? FALSE : TRUE;
        WaitForWork(lock, *pQueue, TimerDelay(*pQueue, hWnd, wMsgFilterMin, wMsgFilterMax));
    }
}

BOOL WaitMessage() {
    TState& s = State();
    TLock lock(s.mutex);
    for (;;) {
        std::shared_ptr<TQueue> pQueue = CurrentQueue(s);
        MSG msg;
        if (TakeMessage(lock, s, *pQueue, nullptr, 0, 0, false, &msg) != TeTaken::Nothing)
            return TRUE;
        const std::uint64_t drained = pQueue->drained;
        WaitForWork(lock, *pQueue, TimerDelay(*pQueue, nullptr, 0, 0));
        if (pQueue->drained != drained) return TRUE;
    }
}

LRESULT DispatchMessage(const MSG* pMsg) {
    if (!pMsg) return 0;
    TState& s = State();
    TLock lock(s.mutex);
    std::shared_ptr<TQueue> pQueue = CurrentQueue(s);
    TDropPayload pfnDrop = nullptr;
    for (auto it = pQueue->taken.rbegin(); it != pQueue->taken.rend(); ++it) {
        const MSG& m = it->msg;
        if (m.hwnd == pMsg->hwnd && m.message == pMsg->message && m.wParam == pMsg->wParam &&
            m.lParam == pMsg->lParam) {
            pfnDrop = it->pfnDrop;
            pQueue->taken.erase(std::next(it).base());
            break;
        }
    }
    if (pMsg->message == WM_TIMER && pMsg->lParam) {
        // Only the procedure of a live timer is called, never an address that a poster chose.
        auto pfnProc = reinterpret_cast<TIMERPROC>(pMsg->lParam);
        const bool bLive = std::any_of(pQueue->timers.begin(), pQueue->timers.end(), [&](auto& t) {
            return t.hwnd == pMsg->hwnd && t.id == pMsg->wParam && t.pfnProc == pfnProc;
        });
        lock.unlock();
        if (bLive) pfnProc(pMsg->hwnd, WM_TIMER, pMsg->wParam, static_cast<DWORD>(Now()));
        return 0;
    }
    win::TWindowTarget* pTarget = nullptr;
    if (const TWindowEntry* pEntry = FindEntry(s, pMsg->hwnd))
        if (pEntry->pQueue == pQueue) pTarget = pEntry->pTarget;
    lock.unlock();
    if (!pTarget) {
        if (pfnDrop) pfnDrop(pMsg->lParam);
        return 0;
    }
    return pTarget->WindowProc(pMsg->message, pMsg->wParam, pMsg->lParam);
}

void PostQuitMessage(int nExitCode) {
    TState& s = State();
    std::shared_ptr<TQueue> pQueue;
    {
        std::lock_guard lock(s.mutex);
        pQueue = CurrentQueue(s);
        pQueue->bQuit = true;
        pQueue->quitCode = nExitCode;
    }
    Wake(pQueue);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    TState& s = State();
    std::shared_ptr<TQueue> pQueue;
    UINT_PTR result = 0;
    {
        std::lock_guard lock(s.mutex);
        pQueue = CurrentQueue(s);
        if (hWnd) {
            const TWindowEntry* pEntry = FindEntry(s, hWnd);
            if (!pEntry || pEntry->pQueue != pQueue) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
        }
        const UINT elapse = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        auto it = std::find_if(pQueue->timers.begin(), pQueue->timers.end(),
                               [&](auto& t) { return t.hwnd == hWnd && t.id == nIDEvent; });
        if (it == pQueue->timers.end()) {
            if (!hWnd) nIDEvent = s.nextThreadTimer++;
            pQueue->timers.push_back(TTimer{hWnd, nIDEvent, elapse, lpTimerFunc, Now() + elapse});
        } else {
            it->elapse = elapse;
            it->pfnProc = lpTimerFunc;
            it->due = Now() + elapse;
        }
        result = nIDEvent ? nIDEvent : 1;
    }
    Wake(pQueue); // the event loop re-arms its timer
    return result;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    TState& s = State();
    std::shared_ptr<TQueue> pQueue;
    {
        std::lock_guard lock(s.mutex);
        pQueue = CurrentQueue(s);
        if (!std::erase_if(pQueue->timers,
                           [&](auto& t) { return t.hwnd == hWnd && t.id == uIDEvent; })) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    Wake(pQueue);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    TState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (FindEntry(s, hWnd)) return TRUE;
    }
    win::TRemoteWindowTest pfnTest = sRemoteWindowTest.load();
    return hWnd && pfnTest && pfnTest(hWnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
    TState& s = State();
    DWORD threadId = 0;
    {
        std::lock_guard lock(s.mutex);
        if (const TWindowEntry* pEntry = FindEntry(s, hWnd)) threadId = pEntry->pQueue->threadId;
    }
    if (!threadId) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
    return threadId;
}

namespace win {

HWND gRegisterWindow(TWindowTarget* pTarget, bool bTopLevel) {
    if (!pTarget) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND claimed = nullptr;
    if (bTopLevel)
        if (TTopLevelClaim pfnClaim = sTopLevelClaim.load()) claimed = pfnClaim();
    TState& s = State();
    std::lock_guard lock(s.mutex);
    UINT_PTR key = reinterpret_cast<UINT_PTR>(claimed);
    if (!key) {
        key = s.nextHandle;
        s.nextHandle += 4;
    }
    s.windows.emplace(key, TWindowEntry{pTarget, CurrentQueue(s), bTopLevel});
    return reinterpret_cast<HWND>(key);
}

BOOL gUnregisterWindow(HWND hWnd) {
    TState& s = State();
    std::vector<TPosted> dropped;
    bool bTopLevel = false;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.windows.find(Key(hWnd));
        if (it == s.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        std::shared_ptr<TQueue> pQueue = it->second.pQueue;
        if (pQueue.get() != tpQueue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        bTopLevel = it->second.bTopLevel;
        s.windows.erase(it);
        dropped = RemoveWindowMessages(*pQueue, hWnd);
    }
    RunDrops(dropped);
    if (bTopLevel)
        if (TTopLevelRelease pfnRelease = sTopLevelRelease.load()) pfnRelease(hWnd);
    return TRUE;
}

TWindowTarget* gFindWindowTarget(HWND hWnd) {
    TState& s = State();
    std::lock_guard lock(s.mutex);
    const TWindowEntry* pEntry = FindEntry(s, hWnd);
    return pEntry && pEntry->pQueue.get() == tpQueue ? pEntry->pTarget : nullptr;
}

BOOL gPostMessageOwned(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                       TDropPayload pfnDrop) {
    if (hWnd && hWnd != HWND_BROADCAST && PostToWindow(hWnd, message, wParam, lParam, pfnDrop))
        return TRUE;
    if (pfnDrop) pfnDrop(lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL gTakeNextPosted(HWND hWnd, UINT message, WPARAM* pwParam, LPARAM* plParam) {
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TQueue* pQueue = tpQueue;
    if (!hWnd || !pQueue || !pQueue->sent.empty() || pQueue->posted.empty()) return FALSE;
    const MSG& head = pQueue->posted.front().msg;
    if (head.hwnd != hWnd || head.message != message) return FALSE;
    if (pwParam) *pwParam = head.wParam;
    if (plParam) *plParam = head.lParam;
    pQueue->posted.pop_front();
    ++pQueue->drained;
    return TRUE;
}

void gCancelSentMessages() {
    TState& s = State();
    std::vector<std::shared_ptr<TQueue>> queues;
    {
        std::lock_guard lock(s.mutex);
        s.bSendsCancelled = true;
        for (auto& [id, pQueue] : s.queues) {
            for (auto& pSent : pQueue->sent)
                FinishSent(*pSent, 0);
            pQueue->sent.clear();
            queues.push_back(pQueue);
        }
    }
    for (const auto& pQueue : queues)
        pQueue->cv.notify_all();
}

void gResumeSentMessages() {
    TState& s = State();
    std::lock_guard lock(s.mutex);
    s.bSendsCancelled = false;
}

void gCloseMessageQueue() {
    TState& s = State();
    std::vector<TPosted> dropped;
    std::vector<HWND> topLevel;
    std::shared_ptr<TQueue> pClosed;
    {
        std::lock_guard lock(s.mutex);
        if (!tpQueue) return;
        std::shared_ptr<TQueue> pQueue = tpQueue->shared_from_this();
        tpQueue = nullptr;
        pQueue->bClosed = true;
        s.queues.erase(pQueue->threadId);
        std::erase_if(s.windows, [&](auto& item) {
            if (item.second.pQueue != pQueue) return false;
            if (item.second.bTopLevel) topLevel.push_back(reinterpret_cast<HWND>(item.first));
            return true;
        });
        for (TPosted& p : pQueue->posted)
            if (p.pfnDrop) dropped.push_back(p);
        pQueue->posted.clear();
        pQueue->taken.clear(); // taken out by this thread: its own
        pQueue->timers.clear();
        for (auto& pSent : pQueue->sent)
            FinishSent(*pSent, 0);
        pQueue->sent.clear();
        pQueue->bQuit = false;
        pClosed = pQueue;
    }
    SetWakeCallback(*pClosed, nullptr, nullptr);
    RunDrops(dropped);
    if (TTopLevelRelease pfnRelease = sTopLevelRelease.load())
        for (HWND hWnd : topLevel)
            pfnRelease(hWnd);
}

BOOL gDispatchPending(TPreTranslate pfnPreTranslate, int* pExitCode) {
    TState& s = State();
    TLock lock(s.mutex);
    std::shared_ptr<TQueue> pQueue = CurrentQueue(s);
    // Messages posted by the handlers wait for the next drain, and each timer comes at most once,
    // so that a drain always ends.
    TDrainLimit limit{pQueue->nextSeq, true};
    std::size_t timerBudget = pQueue->timers.size();
    // Ends early when a handler closed the queue.
    while (pQueue.get() == tpQueue) {
        limit.bTimers = timerBudget > 0;
        MSG msg;
        const TeTaken taken = TakeMessage(lock, s, *pQueue, nullptr, 0, 0, true, &msg, limit);
        if (taken == TeTaken::Nothing) break;
        lock.unlock();
        if (taken == TeTaken::Quit || msg.message == WM_QUIT) {
            if (pExitCode) *pExitCode = static_cast<int>(msg.wParam);
            return FALSE;
        }
        if (taken == TeTaken::Timer) --timerBudget;
        ++pQueue->drained;
        if (!pfnPreTranslate || !pfnPreTranslate(&msg)) DispatchMessage(&msg);
        lock.lock();
    }
    return TRUE;
}

BOOL gPumpMessage(TPreTranslate pfnPreTranslate, MSG* pMsgCur) {
    MSG msg;
    const BOOL result = GetMessage(&msg, nullptr, 0, 0);
    if (pMsgCur) *pMsgCur = msg;
    if (result == FALSE) return FALSE;
    if (result > 0 && (!pfnPreTranslate || !pfnPreTranslate(&msg))) DispatchMessage(&msg);
    return TRUE;
}

DWORD gNextTimerDelay() {
    TState& s = State();
    std::lock_guard lock(s.mutex);
    return TimerDelay(*CurrentQueue(s), nullptr, 0, 0);
}

void gSetWakeHook(TWakeHook pfnWake) {
    sWakeHook.store(pfnWake);
}

void gSetThreadWaitHook(TWaitHook pfnWait) {
    tpfnWait = pfnWait;
}

void gSetThreadWakeCallback(TThreadWake pfnWake, void* pContext) {
    TState& s = State();
    std::shared_ptr<TQueue> pQueue;
    {
        std::lock_guard lock(s.mutex);
        pQueue = CurrentQueue(s);
    }
    SetWakeCallback(*pQueue, pfnWake, pContext);
}

void gSetMessageClock(TMessageClock pfnClock) {
    sClock.store(pfnClock);
}

void gNotifyClockChanged() {
    TState& s = State();
    std::vector<std::shared_ptr<TQueue>> queues;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [id, pQueue] : s.queues)
            queues.push_back(pQueue);
    }
    for (const auto& pQueue : queues)
        Wake(pQueue);
}

void gSetRemotePoster(TRemotePoster pfnPost) {
    sRemotePoster.store(pfnPost);
}

void gSetTopLevelHandles(TTopLevelClaim pfnClaim, TTopLevelRelease pfnRelease) {
    sTopLevelClaim.store(pfnClaim);
    sTopLevelRelease.store(pfnRelease);
}

void gSetRemoteWindowTest(TRemoteWindowTest pfnTest) {
    sRemoteWindowTest.store(pfnTest);
}

} // namespace win
