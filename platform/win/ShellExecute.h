// The shell's opener as it behaves under Wine: "open" of a document and "explore" of a folder go
// to the desktop's opener (xdg-open) with the path as its one argument; "open" of a program
// (executable, or named with ".exe") starts it with its parameters split by the Windows rules.
// Nothing passes through a command interpreter.
//
// Thread rule: any thread; the test hook is set while no call runs.
#pragma once

#include "platform/win/WinTypes.h"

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

} // namespace win
