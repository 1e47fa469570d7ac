// Framework threads beyond the application's own: creation by run-time class, the thread's exit
// code, and thread-message rows for a thread's message map. The class itself is CWinThread in
// WinApp.h, which the application object derives from.
#pragma once

#include "platform/mfc/WinApp.h"
#include "platform/win/Process.h" // CREATE_SUSPENDED, STILL_ACTIVE
#include "platform/win/ProcessHandles.h"

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

// Makes an object of the class (a CWinThread that supports dynamic creation) and starts it. Null
// when the class cannot be made or the thread cannot start; the object is deleted then.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           SECURITY_ATTRIBUTES* lpSecurityAttrs = nullptr);

// The framework thread running the calling code: a started CWinThread on its own thread, else
// the application object.
CWinThread* AfxGetThread();

// STILL_ACTIVE while the thread runs, then the value its InitInstance/Run/ExitInstance path
// returned. FALSE (ERROR_INVALID_HANDLE) for a handle that is not a framework thread's.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);

// A thread message (posted with PostThreadMessage) handled by a member void (WPARAM, LPARAM) of
// the thread class.
#define ON_THREAD_MESSAGE(message, memberFxn)                                                      \
    {static_cast<UINT>(message),                                                                   \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     nullptr,                                                                                      \
     TeMsgKind::Message,                                                                           \
     [](CCmdTarget* t, UINT, WPARAM w, LPARAM l, void*) -> LRESULT {                               \
         (static_cast<ThisClass*>(t)->*(memberFxn))(w, l);                                         \
         return 0;                                                                                 \
     }},
