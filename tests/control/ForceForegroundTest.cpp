// The foreground switch: the environment value's reading, each method's call sequence with Alt up
// and down, and the framework window raised and activated offscreen.
#include "control/desktop/ForceForeground.h"
#include "platform/mfc/Wnd.h"
#include "tests/platform/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// A test double for desktop input. Each call with an effect is logged in order as a short string,
// while the queries return the fields each case sets. The current thread is fixed at 3, so a
// foreground thread of 3 stands for the program's own thread. The lock timeout reads as 200000, so
// its restore shows in the log.
class TRecordingInput final : public TDesktopInput {
public:
    bool bWindow = true;
    bool bAlt = false;
    bool bStateReadable = true;
    DWORD foregroundThread = 7;
    std::vector<std::string> calls;

    bool IsWindow(HWND) override { return bWindow; }
    bool IsAltHeld() override { return bAlt; }
    bool ReadKeyboardState(bool& bAltDown) override {
        calls.push_back("state");
        bAltDown = bAlt;
        return bStateReadable;
    }
    void InjectAlt(bool bDown, bool bExtended) override {
        calls.push_back(std::string(bDown ? "alt-down" : "alt-up") + (bExtended ? "-ext" : ""));
    }
    void Sleep(DWORD ms) override { calls.push_back("sleep " + std::to_string(ms)); }
    void SetForeground(HWND) override { calls.push_back("foreground"); }
    void FlashConsole() override { calls.push_back("console"); }
    DWORD GetForegroundThread() override { return foregroundThread; }
    DWORD GetCurrentThread() override { return 3; }
    void AttachInput(DWORD, DWORD other, bool bAttach) override {
        calls.push_back((bAttach ? "attach " : "detach ") + std::to_string(other));
    }
    DWORD GetLockTimeout() override { return 200000; }
    void SetLockTimeout(DWORD ms) override { calls.push_back("timeout " + std::to_string(ms)); }
    void AllowAnyForeground() override { calls.push_back("allow-any"); }
};

TEST(ForceForegroundTest, TheEnvironmentValueNamesTheMethod) {
    struct TCase {
        const char* value;
        int method;
    };
    // An unset value gives 3, the default method. Text that is not a number gives 0. A leading
    // blank and trailing letters are accepted, so " 4x" gives 4. Values outside the int range give
    // 0: 2147483647 is kept, while 2147483648 and -2147483649 give 0.
    const TCase cases[] = {{nullptr, 3}, {"1", 1}, {"2", 2}, {"4", 4}, {"7", 7}, {"word", 0}, {"-5", -5},
                           {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483649", 0}, {" 4x", 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        EXPECT_EQ(gParseForegroundMethod(c.value), c.method);
    }
    // Seventy-nine ones overflow int, so the result is 0.
    EXPECT_EQ(gParseForegroundMethod(std::string(79, '1').c_str()), 0) << "out of range";
    // Length alone also limits the reading: 78 zeros followed by "2" (79 characters) parse as 2,
    // but 79 zeros followed by "2" (80 characters) give 0 although the value is small.
    EXPECT_EQ(gParseForegroundMethod((std::string(78, '0') + "2").c_str()), 2) << "79 characters fit";
    EXPECT_EQ(gParseForegroundMethod((std::string(79, '0') + "2").c_str()), 0) << "80 do not";
}

TEST(ForceForegroundTest, EachMethodMakesItsCalls) {
    // Method 3 presses and releases the extended Alt key, with 10 ms sleeps in between, once
    // before and once after the foreground call.
    const std::vector<std::string> injected3 = {"alt-down-ext", "sleep 10", "alt-up-ext", "sleep 10", "foreground",
                                                "alt-down-ext", "sleep 10", "alt-up-ext"};
    struct TCase {
        const char* what;
        int method;
        bool bAlt;
        DWORD foregroundThread;
        bool bStateReadable;
        std::vector<std::string> calls;
    };
    // Per these cases, methods 0, 5 and -1 all read the keyboard state before and after the
    // foreground call. A held Alt suppresses every injection in method 3 and in the keyboard-state
    // method, but not in method 2. Method 4 attaches only when another thread is in front: it sets
    // the timeout to 0 and then restores the 200000 it read.
    const TCase cases[] = {
        {"console", 1, false, 7, true, {"console", "foreground"}},
        {"Alt around", 2, false, 7, true, {"alt-down", "sleep 100", "foreground", "alt-up"}},
        {"Alt around, held", 2, true, 7, true, {"alt-down", "sleep 100", "foreground", "alt-up"}},
        {"the default", 3, false, 7, true, injected3},
        {"the default with Alt held", 3, true, 7, true, {}},
        {"attached", 4, false, 7, true,
         {"attach 7", "timeout 0", "allow-any", "foreground", "timeout 200000", "detach 7"}},
        {"own thread in front", 4, false, 3, true, {"foreground"}},
        {"keyboard state", 0, false, 7, true, {"state", "alt-down-ext", "foreground", "state", "alt-up-ext"}},
        {"keyboard state, Alt held", 5, true, 7, true, {"state", "foreground", "state"}},
        {"keyboard state unreadable", -1, false, 7, false, {"state", "foreground", "state"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TRecordingInput input;
        input.bAlt = c.bAlt;
        input.foregroundThread = c.foregroundThread;
        input.bStateReadable = c.bStateReadable;
        // The double answers IsWindow from bWindow and ignores the handle, so any handle value
        // serves here.
        gForceForegroundWindowBy(c.method, reinterpret_cast<HWND>(0x20004), input);
        EXPECT_EQ(input.calls, c.calls);
    }
    // When the target is not a window, nothing is logged at all, not even the keyboard-state read.
    TRecordingInput gone;
    gone.bWindow = false;
    gForceForegroundWindowBy(3, reinterpret_cast<HWND>(0x20004), gone);
    EXPECT_TRUE(gone.calls.empty()) << "no window, nothing at all";
}

// This case drives the real framework path. Two windows are shown, the second is made active, and
// forcing the first to the front must make its Qt window the active one. processEvents after each
// step lets the activation take effect, and gFlushDeletes runs the deferred deletions left by
// DestroyWindow.
TEST(ForceForegroundTest, TheFrameworkWindowBecomesActive) {
    test::gEnsureQtApplication();
    CWnd first, second;
    ASSERT_TRUE(first.Create(nullptr, "First", WS_OVERLAPPEDWINDOW, RECT{10, 10, 300, 200}, nullptr, 0));
    ASSERT_TRUE(second.Create(nullptr, "Second", WS_OVERLAPPEDWINDOW, RECT{50, 50, 300, 200}, nullptr, 0));
    first.ShowWindow(SW_SHOW);
    second.ShowWindow(SW_SHOW);
    second.GetWidget()->window()->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), second.GetWidget()->window());
    gForceForegroundWindow(first.GetSafeHwnd());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), first.GetWidget()->window());
    first.DestroyWindow();
    second.DestroyWindow();
    test::gFlushDeletes();
}

} // namespace
