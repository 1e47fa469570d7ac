// Bringing a window to the foreground by the method "QUORIN_ALT" names (read once per process:
// unset gives 3; a value that is not a number, outside the 32-bit signed range or of 80 or more
// characters gives 0). Each method is a fixed sequence of calls on the desktop's input; on Linux
// setting the foreground raises and activates the framework's window, the Alt state comes from
// Qt, and key injection, the console, input attachment and the lock time-out do nothing.
#pragma once

#include "platform/win/WinTypes.h"

class TDesktopInput {
public:
    virtual ~TDesktopInput() = default;
    virtual bool IsWindow(HWND hWnd) = 0;
    virtual bool IsAltHeld() = 0; // the asynchronous key state
    // This thread's keyboard state: false when it cannot be read.
    virtual bool ReadKeyboardState(bool& bAltDown) = 0;
    virtual void InjectAlt(bool bDown, bool bExtended) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    virtual void SetForeground(HWND hWnd) = 0;
    // Method 1: a console made, moved to 0, 0 at size 0 by 0 without activation, and released.
    virtual void FlashConsole() = 0;
    virtual DWORD GetForegroundThread() = 0;
    virtual DWORD GetCurrentThread() = 0;
    virtual void AttachInput(DWORD thisThread, DWORD otherThread, bool bAttach) = 0;
    virtual DWORD GetLockTimeout() = 0;
    virtual void SetLockTimeout(DWORD milliseconds) = 0;
    virtual void AllowAnyForeground() = 0;
};

// The method in use: read from the environment at the first call.
int gForegroundMethod();
// For tests: parses a value as the first call does (null: not set).
int gParseForegroundMethod(const char* value);
// With the desktop's own input when none is given.
void gForceForegroundWindow(HWND hWnd, TDesktopInput* pInput = nullptr);
// The same by a given method.
void gForceForegroundWindowBy(int method, HWND hWnd, TDesktopInput& input);
