// The shell's opener as it behaves under Wine: "open" of a document and "explore" of a folder go
// to the desktop's opener (xdg-open) with the path as its one argument, and so does "open" of an
// http or https address; "open" of a program (executable, or named with ".exe") starts it with
// its parameters split by the Windows rules. Nothing passes through a command interpreter.
//
// The opener's exit status tells whether a program took the path: an opener that ends with an
// error within the patience (no program for the type, none that starts) is answered as
// SE_ERR_NOASSOC. Within a desktop session xdg-open ends as soon as the program is launched;
// without one it runs the program in its own foreground, so an opener still running at the end
// of the patience has found its program and counts as success.
//
// Thread rule: any thread; the test hook, the report and the patience are set while no call runs.
#pragma once

#include "platform/win/WinTypes.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace win {

// The answers below 33 are the shell's errors.
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;
constexpr INT_PTR kShellExecuteSuccess = 42;

// Texts in the ANSI code page; null verb is "open". An answer above 32 is success.
HINSTANCE ShellExecuteA(HWND hwnd, const char* verb, const char* file, const char* parameters,
                        const char* directory, int showCommand);

// What a call would start: the argument vector (program first) and the folder it starts in.
struct TShellExecuteCall {
    std::string verb;
    std::vector<std::string> arguments;
    std::string directory;
    int showCommand = 0;
};
// Tests see each call instead of a started program; the hook's answer is the call's.
using TShellExecuteHook = std::function<INT_PTR(const TShellExecuteCall&)>;
void gSetShellExecuteHook(TShellExecuteHook hook);

// Receives a line on each opener that failed (its path and exit status), for the activity log;
// none by default. Called on the calling thread.
using TShellExecuteReport = std::function<void(const std::string&)>;
void gSetShellExecuteReport(TShellExecuteReport report);

// How long a call waits for the opener's end; the default is kOpenerPatience.
constexpr std::chrono::milliseconds kOpenerPatience{2000};
void gSetOpenerPatience(std::chrono::milliseconds patience);

} // namespace win
