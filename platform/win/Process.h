// Processes as the system starts and watches them, on POSIX. A program is started from the
// argument vector that its Windows command line splits into (win::TCommandLine), with
// posix_spawn and never through a shell.
//
// The program file:
// - The application name when one is given, else the first argument of the command line. The
//   whole first argument names the file; a line whose program path holds a blank must quote it
//   (the system's own trial of ever longer unquoted prefixes is not repeated here: it starts a
//   program nobody named).
// - Windows paths are mapped to host paths by the file-system layer ("Z:" is the Unix root), and
//   relative ones are taken against the current folder of the caller.
// - A command-line name without a folder is looked for in this program's own folder, then in the
//   folders of PATH (never in the current folder).
// - A name ending in ".exe" is looked for as it is, then without ".exe"; a name without
//   extension with ".exe" added, then as it is. Each form is looked for in every folder before
//   the next form is tried.
//
// Standard handles: with STARTF_USESTDHANDLES the program gets the given handles when handles are
// inherited and each is inheritable, and "/dev/null" for any other; without it, it shares this
// process's standard handles, or gets "/dev/null" with CREATE_NO_WINDOW, CREATE_NEW_CONSOLE or
// DETACHED_PROCESS. No other descriptor reaches it. Signals start at their defaults.
//
// Exit codes are the program's own; a program ended by a signal reports 128 plus the signal's
// number; one ended by TerminateProcess reports the code given there.
//
// Thread rule: every call may run on any thread.
#pragma once

#include "ProcessHandles.h"

#include <optional>
#include <string>

constexpr DWORD STILL_ACTIVE = 259;

// Creation flags. Priority classes are accepted and change nothing; CREATE_NEW_PROCESS_GROUP puts
// the program in a process group of its own, which what it starts joins (see
// win::gTerminateProcessGroup); CREATE_SUSPENDED and debugging are not supported.
constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DEBUG_ONLY_THIS_PROCESS = 0x00000002;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESIZE = 0x00000002;
constexpr DWORD STARTF_USEPOSITION = 0x00000004;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
static_assert(sizeof(STARTUPINFOA) == 104, "the size the system's code puts in cb");

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
static_assert(sizeof(STARTUPINFOW) == 104, "the size the system's code puts in cb");

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// Starts a program (see above). The process and its (main) thread get one handle each, both
// signalled when the process ends; the thread id is the process id. The command line is not
// changed. An environment block ("name=value" texts, an empty one ends it; UTF-16 with
// CREATE_UNICODE_ENVIRONMENT, else ANSI) replaces this process's environment. FALSE with the last
// error set: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (not executable),
// ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY (no such working folder), ERROR_NOT_SUPPORTED.
BOOL CreateProcessW(const char16_t* applicationName, char16_t* commandLine,
                    SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const char16_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
// The same with texts in the ANSI code page.
BOOL CreateProcessA(const char* applicationName, char* commandLine,
                    SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const char* currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);

// STILL_ACTIVE while the process runs, then its exit code.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// Ends the process at once; its exit code becomes `exitCode`. FALSE with ERROR_ACCESS_DENIED
// when it had already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);
DWORD GetCurrentProcessId();
// No program here reports when it waits for input, so a running or ended process counts as idle
// at once: 0, or WAIT_FAILED for a handle that is not a process.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);

// The process's error mode; kept for the callers that set it around a start. No dialog is ever
// shown here, whatever it says.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

namespace win {

// Ends a process started with CREATE_NEW_PROCESS_GROUP together with what is left of its group
// (the programs it started); its exit code becomes `exitCode`. FALSE with ERROR_INVALID_PARAMETER
// for a process started without that flag, and as TerminateProcess when it had already ended and
// been collected.
BOOL gTerminateProcessGroup(HANDLE process, UINT exitCode);

// The host file that a start would run for `program` (the rules above; `search` for a name taken
// from a command line); nothing, with `error` set, when none is found.
std::optional<std::string> gFindProgramFile(const std::u16string& program, bool search,
                                            DWORD* error);

} // namespace win
