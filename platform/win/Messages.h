// Window messages inside the process. A window handle is an id into a table of window objects
// (win::TWindowTarget), each bound to the queue of the thread that registered it; every thread
// gets its queue on its first message call.
//
// Thread rules:
// - Any thread: PostMessage, PostThreadMessage, SendMessage, win::gPostMessageOwned, IsWindow,
//   GetWindowThreadProcessId, RegisterWindowMessageA/W, win::gCancelSentMessages and the setters
//   of the hooks.
// - The calling thread's own queue and windows only: PeekMessage, GetMessage, WaitMessage,
//   DispatchMessage, PostQuitMessage, SetTimer, KillTimer, win::gUnregisterWindow,
//   win::gDispatchPending, win::gPumpMessage, win::gCloseMessageQueue.
// - Window procedures, timer procedures, drop callbacks and hooks are never called while the
//   layer holds its lock, so they may post, send and register freely.
// - A message sent from another thread is handled by the target's thread whenever that thread is
//   in PeekMessage, GetMessage, WaitMessage, SendMessage, gDispatchPending or gPumpMessage.
//
// The GUI thread's queue is drained by the framework's event loop: the wake hook tells it, from
// any thread, that a queue has work; on its own thread it then calls win::gDispatchPending and
// arms a timer for win::gNextTimerDelay. Threads without an event loop drain by hand.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>
#include <string>

// Messages the layer itself or its callers across threads use.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// PeekMessage options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// Timer periods are clamped to this range.
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Every top-level window of the process and, through the remote poster, of other processes.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xFFFF));

// A message as the message loop sees it.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{0, 0};
    // The framework's addition for key and mouse messages: the modifier keys held with them.
    DWORD lPrivate = 0;
};

using TIMERPROC = void (*)(HWND hWnd, UINT message, UINT_PTR idEvent, DWORD time);

// The id by which PostThreadMessage reaches the calling thread's queue; unique in the process and
// never reused.
DWORD GetCurrentThreadId();

// Queues the message for the window's thread. FALSE (last error ERROR_INVALID_WINDOW_HANDLE) when
// the handle names no live window here and the remote poster does not take it; the caller then
// still owns whatever lParam points to. A null handle posts a thread message to the calling
// thread; HWND_BROADCAST goes to every top-level window.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a thread message (null window). FALSE (ERROR_INVALID_THREAD_ID) when no queue has that
// id: a thread has one from its first message call (PeekMessage with PM_NOREMOVE makes it) until
// it ends. Posting to the calling thread itself always works.
BOOL PostThreadMessage(DWORD idThread, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure on the window's thread and returns its result. From another thread
// the caller blocks until that thread has handled the message, handling the messages sent to
// itself meanwhile; 0 when the window is gone, its queue closes or win::gCancelSentMessages runs
// before the handling began. A handling that has begun is always waited for: its lParam may point
// into the caller's frame.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE while the calling thread handles a message that another thread sent and waits on.
BOOL InSendMessage();

// Looks at the calling thread's queue after handling the messages sent to it: posted messages in
// order, then WM_QUIT from PostQuitMessage, then due timers. hWnd null: any message of the
// thread; (HWND)-1: thread messages only; else that window's messages. A range of 0..0 admits
// every message. FALSE when nothing matches or the window filter names no window of this thread.
BOOL PeekMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits for and removes the next matching message: 0 for WM_QUIT, -1 (ERROR_INVALID_WINDOW_HANDLE)
// for a window filter that names no window of this thread, else nonzero.
BOOL GetMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Waits until a posted message, WM_QUIT or a due timer is in the calling thread's queue, handling
// sent messages meanwhile. Returns at once when one is already there, and also when the GUI
// thread's drain took such a message while it waited (the queue may then be empty).
BOOL WaitMessage();
// Hands a message taken from the queue to its window procedure (or a WM_TIMER to its timer
// procedure) and returns the result; 0 for thread messages and windows that are gone or belong
// to another thread.
LRESULT DispatchMessage(const MSG* pMsg);
// Makes the calling thread's loop end: WM_QUIT with the code comes after the posted messages.
void PostQuitMessage(int nExitCode);

// Starts or restarts a timer of a window of the calling thread (or, with a null window, a thread
// timer whose new id is returned). WM_TIMER (wParam the id, lParam the procedure) is made when
// the queue is looked at and the period has passed; at most one waits at a time. 0 on failure.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

BOOL IsWindow(HWND hWnd);
// The id of the window's thread (0 for an unknown handle) and, when asked, this process's id.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId);

// Message numbers by name, 0xC000 to 0xFFFF: the same name (without regard to case) gives the
// same number in the process. 0 (ERROR_INVALID_PARAMETER) for a null, empty or over-long name.
UINT RegisterWindowMessageA(LPCSTR lpString);
UINT RegisterWindowMessageW(LPCWSTR lpString);

namespace win {

// A window as the message layer sees it.
class TWindowTarget {
public:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~TWindowTarget() = default;
};

// Gives the target a handle bound to the calling thread's queue. Top-level windows receive
// broadcasts. The target must outlive its registration.
HWND gRegisterWindow(TWindowTarget* pTarget, bool bTopLevel = false);
// Ends the handle on the window's own thread: later posts fail, queued messages are dropped
// (their drop callbacks run), its timers end and senders still waiting get 0. FALSE for an
// unknown handle (ERROR_INVALID_WINDOW_HANDLE) or from another thread (ERROR_ACCESS_DENIED).
BOOL gUnregisterWindow(HWND hWnd);
// The target of a live handle, else null. Only its own thread may call it.
TWindowTarget* gFindWindowTarget(HWND hWnd);

// Frees the heap object an owned message carries when the message is not delivered.
using TDropPayload = void (*)(LPARAM lParam);

// Posts a message whose lParam is owned by the message: the window procedure that receives it
// owns it from then on; when the message cannot be delivered (the post fails, the window is
// destroyed or its queue closes before it is handled) the layer calls pfnDrop once. FALSE when
// the post failed; pfnDrop has run by then. Only windows of this process take owned messages.
BOOL gPostMessageOwned(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, TDropPayload pfnDrop);

template <class T>
BOOL gPostMessageOwned(HWND hWnd, UINT message, WPARAM wParam, std::unique_ptr<T> pPayload) {
    return gPostMessageOwned(hWnd, message, wParam, reinterpret_cast<LPARAM>(pPayload.release()),
                             [](LPARAM lParam) { delete reinterpret_cast<T*>(lParam); });
}

// Takes the calling thread's next posted message when it is `message` for `hWnd` and nothing
// comes before it (no sent message waiting, no earlier posted message): a window that handles a
// run of its own messages in one go. Its wParam and lParam are copied out and the caller owns an
// owned message's payload from then on. FALSE, leaving the queue as it was, for anything else.
BOOL gTakeNextPosted(HWND hWnd, UINT message, WPARAM* pwParam, LPARAM* plParam);

// Shut-down: every cross-thread SendMessage still waiting to be handled, and every later one,
// returns 0. gResumeSentMessages lifts that (for a restart and for tests).
void gCancelSentMessages();
void gResumeSentMessages();

// Closes the calling thread's queue as its end does: its windows are unregistered, queued
// messages dropped, timers ended, waiting senders get 0. The thread's next message call opens a
// new, empty queue.
void gCloseMessageQueue();

// The framework's message filter: TRUE when it handled the message itself.
using TPreTranslate = BOOL (*)(MSG* pMsg);

// Drains the calling thread's queue without waiting: sent messages, the posted messages that
// were there when it began, WM_QUIT, and each due timer once; what handlers post meanwhile waits
// for the next drain. FALSE when it took WM_QUIT (its code in *pExitCode), which ends the
// draining.
BOOL gDispatchPending(TPreTranslate pfnPreTranslate = nullptr, int* pExitCode = nullptr);
// The framework's one-message pump: waits for a message, lets the filter see it and dispatches
// it. FALSE when it took WM_QUIT. The message taken is copied to *pMsgCur.
BOOL gPumpMessage(TPreTranslate pfnPreTranslate = nullptr, MSG* pMsgCur = nullptr);

// Milliseconds until the calling thread's next timer is due (0 when one is due), or kNoTimerDue.
constexpr DWORD kNoTimerDue = 0xFFFFFFFF;
DWORD gNextTimerDelay();

// Called from any thread, after the layer released its lock, when a message lands in the queue of
// thread idThread or that thread's timers change.
using TWakeHook = void (*)(DWORD idThread);
void gSetWakeHook(TWakeHook pfnWake);

// How the calling thread waits in GetMessage and WaitMessage instead of blocking: the hook runs
// the thread's own event loop until the wake hook has been called for the thread since the hook
// began, or the time-out (milliseconds, kNoTimerDue for none) has passed; it may return early.
// A thread blocked in SendMessage does not use it. Null restores blocking.
using TWaitHook = void (*)(DWORD timeoutMs);
void gSetThreadWaitHook(TWaitHook pfnWait);

// The calling thread's own wake: called, beside the wake hook, from the thread that posts, sends
// or changes a timer for this thread, after the layer released its lock. A thread whose wait hook
// runs another event loop (sockets) uses it to interrupt that loop. The callback must not call
// this layer. Once gSetThreadWakeCallback returns, no call of the previous callback is running or
// will start, so its context may go. The thread's end clears it. Null removes it.
using TThreadWake = void (*)(void* pContext);
void gSetThreadWakeCallback(TThreadWake pfnWake, void* pContext);

// The clock of the timers, in milliseconds; null restores the steady clock. After moving a test
// clock, gNotifyClockChanged wakes the waiting threads so that they look at their timers.
using TMessageClock = ULONGLONG (*)();
void gSetMessageClock(TMessageClock pfnClock);
void gNotifyClockChanged();

// The seam for the cross-process bus: asked by PostMessage for a handle that names no window here
// and for HWND_BROADCAST; TRUE when it took the message.
using TRemotePoster = BOOL (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void gSetRemotePoster(TRemotePoster pfnPost);

// The seams for the cross-process bus: where top-level windows get their handles (a null claim
// keeps the process's own counter) and what ends a handle's endpoint when its window goes; asked
// by IsWindow for a handle that names no window here. SendMessage to such a handle posts through
// the remote poster and returns 0 at once.
using TTopLevelClaim = HWND (*)();
using TTopLevelRelease = void (*)(HWND hWnd);
void gSetTopLevelHandles(TTopLevelClaim pfnClaim, TTopLevelRelease pfnRelease);
using TRemoteWindowTest = BOOL (*)(HWND hWnd);
void gSetRemoteWindowTest(TRemoteWindowTest pfnTest);

// The name a registered message number was first registered under; empty for other numbers.
std::u16string gRegisteredMessageName(UINT message);

} // namespace win
