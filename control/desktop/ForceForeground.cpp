/*
 * Reads the method number once per process and runs it through gForceForegroundWindowBy, which
 * turns each method (1 to 4, with any other number taking the default branch) into a fixed order
 * of calls on a TDesktopInput. Callers may pass their own input; without one, a process-wide
 * Qt-backed input is used. In that input only the window check, the Alt query and raising the
 * window have any effect, so on this desktop methods 2 and 3 and the default come down to setting
 * the foreground, and method 3 is skipped while Alt is held.
 */
#include "control/desktop/ForceForeground.h"

#include "platform/mfc/Wnd.h"
#include "platform/win/Messages.h"

#include <QGuiApplication>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultMethod = 3;
constexpr std::size_t kValueBuffer = 80;

// The Linux desktop: only setting the foreground and the Alt state mean anything here.
class TQtDesktopInput final : public TDesktopInput {
public:
    bool IsWindow(HWND hWnd) override { return ::IsWindow(hWnd) != FALSE; }
    bool IsAltHeld() override {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
    }
    bool ReadKeyboardState(bool& bAltDown) override {
        bAltDown = IsAltHeld();
        return true;
    }
    void InjectAlt(bool, bool) override {}
    // The pauses let injected keys settle; nothing is injected here, so they would only delay
    // every start.
    void Sleep(DWORD) override {}
    // Only handles with a permanent CWnd mapping reach a widget; any other handle is ignored.
    // Raise and activate go to the widget's top-level window, not to the child itself.
    void SetForeground(HWND hWnd) override {
        CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
        QWidget* pWidget = pWnd ? pWnd->GetWidget() : nullptr;
        if (!pWidget) return;
        QWidget* pWindow = pWidget->window();
        pWindow->raise();
        pWindow->activateWindow();
    }
    void FlashConsole() override {}
    // Because this returns 0 while GetCurrentThread returns the real id, method 4 always sees two
    // different threads and takes its attach branch, whose calls all do nothing here.
    DWORD GetForegroundThread() override { return 0; }
    DWORD GetCurrentThread() override { return GetCurrentThreadId(); }
    void AttachInput(DWORD, DWORD, bool) override {}
    DWORD GetLockTimeout() override { return 0; }
    void SetLockTimeout(DWORD) override {}
    void AllowAnyForeground() override {}
};

} // namespace

int gParseForegroundMethod(const char* value) {
    if (!value) return kDefaultMethod;
    // Values of 80 characters or more give 0. A value that is not a number also gives 0, because
    // strtol returns 0 when it parses nothing; leading digits count, so "2x" gives 2.
    if (std::strlen(value) >= kValueBuffer) return 0;
    // errno is cleared first so that ERANGE can only come from this strtol call.
    errno = 0;
    const long method = std::strtol(value, nullptr, 10);
    if (errno == ERANGE || method < INT_MIN || method > INT_MAX) return 0;
    return static_cast<int>(method);
}

int gForegroundMethod() {
    // The static is set at the first call, so later changes to the environment have no effect.
    static const int method = gParseForegroundMethod(std::getenv("QUORIN_ALT"));
    return method;
}

void gForceForegroundWindow(HWND hWnd, TDesktopInput* pInput) {
    static TQtDesktopInput desktop;
    gForceForegroundWindowBy(gForegroundMethod(), hWnd, pInput ? *pInput : desktop);
}

void gForceForegroundWindowBy(int method, HWND hWnd, TDesktopInput& in) {
    if (!in.IsWindow(hWnd)) return;
    switch (method) {
    case 1:
        in.FlashConsole();
        in.SetForeground(hWnd);
        break;
    case 2:
        in.InjectAlt(true, false);
        in.Sleep(100);
        in.SetForeground(hWnd);
        in.InjectAlt(false, false);
        break;
    case 3:
        // Alt is already down, so the press and release around the foreground call are skipped and
        // nothing is done at all.
        if (in.IsAltHeld()) return;
        in.InjectAlt(true, true);
        in.Sleep(10);
        in.InjectAlt(false, true);
        in.Sleep(10);
        in.SetForeground(hWnd);
        in.InjectAlt(true, true);
        in.Sleep(10);
        in.InjectAlt(false, true);
        break;
    case 4: {
        const DWORD self = in.GetCurrentThread();
        const DWORD other = in.GetForegroundThread();
        // Attaching happens only when the threads differ. Afterwards the lock time-out is restored
        // and the input detached, in the reverse order of setting them up.
        const bool bAttached = other != self;
        DWORD saved = 0;
        if (bAttached) {
            in.AttachInput(self, other, true);
            saved = in.GetLockTimeout();
            in.SetLockTimeout(0);
            in.AllowAnyForeground();
        }
        in.SetForeground(hWnd);
        if (bAttached) {
            in.SetLockTimeout(saved);
            in.AttachInput(self, other, false);
        }
        break;
    }
    // Covers 0 and any unknown number. Each Alt injection happens only if the state could be read
    // and Alt is not down; the state is read again after the foreground call.
    default: {
        bool bAlt = false;
        if (in.ReadKeyboardState(bAlt) && !bAlt) in.InjectAlt(true, true);
        in.SetForeground(hWnd);
        if (in.ReadKeyboardState(bAlt) && !bAlt) in.InjectAlt(false, true);
        break;
    }
    }
}
