/*
 * Emulates ShellExecuteA by turning a verb and a path into a single process start. ShellExecuteA
 * sorts each call into one of three cases: a web address, a program, or a document or folder. It
 * then builds a Windows-style command line, records the argument vector in a TShellExecuteCall,
 * and hands both to Start. Start either gives the call to the test hook or starts the process,
 * waits only for the opener, and maps the outcome onto the shell's answer codes. The hook, the
 * report callback and the opener patience are shared state behind one mutex, and they are copied
 * out of it before any process starts.
 */
#include "platform/win/ShellExecute.h"

#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "platform/win/Process.h"
#include "platform/win/ProcessHandles.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace win {

namespace {

// Guards sHook, sReport and sOpenerPatience; Start copies them out, so the lock is never held
// during a process start, a wait or a report.
std::mutex sHookMutex;
TShellExecuteHook sHook;
TShellExecuteReport sReport;
std::chrono::milliseconds sOpenerPatience = kOpenerPatience;

// The first call counts the characters including the terminator, so an n of 1 means an empty text,
// and the final resize drops the terminator that the second call writes.
std::u16string Wide(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return {};
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The length is passed explicitly, so no terminator is counted and no resize is needed; a failed
// count of 0 or below yields an empty string.
std::string Utf8(const std::u16string& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(std::max(n, 0)), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Compares the last four characters with ASCII letters folded to lower case, so "SETUP.EXE" counts
// and "exe" alone does not.
bool EndsWithExe(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string tail = name.substr(name.size() - 4);
    for (char16_t& c : tail)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return tail == u".exe";
}

// A bare name the search path holds as a program, as the shell finds "meld" or "diff".
bool IsProgramOnPath(const std::string& name) {
    // Names holding either kind of slash are not looked up. Empty PATH entries are skipped rather
    // than read as the current folder, and a hit must be a regular file with execute permission.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The shell returns its status as an HINSTANCE-typed integer; this keeps the value unchanged.
HINSTANCE Answer(INT_PTR code) {
    return reinterpret_cast<HINSTANCE>(code);
}

// What xdg-open's exit status says, for the report.
const char* OpenerFailure(DWORD code) {
    switch (code) {
    case 2: return "the file was not found";
    case 3: return "no program opens this type";
    case 4: return "the program for this type failed";
    default: return "the opener failed";
    }
}

// Starts the line's program; the answer as the shell gives it. The opener is waited for within the
// patience, a program not at all.
INT_PTR Start(const TShellExecuteCall& call, const std::u16string& line, const std::u16string& directory,
              bool opener) {
    std::chrono::milliseconds patience;
    TShellExecuteReport report;
    {
        // When a hook is set it answers the call and nothing is started; otherwise patience and
        // report are copied, so later changes to them cannot race this call.
        std::lock_guard<std::mutex> lock(sHookMutex);
        if (sHook) return sHook(call);
        patience = sOpenerPatience;
        report = sReport;
    }
    // CreateProcessW takes a writable command-line buffer, so the const line is copied.
    std::u16string text = line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        if (opener && report) report("The desktop's opener (xdg-open) could not be started.");
        // Only access-denied is told apart; every other start failure answers as file not found.
        return error == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
    }
    CloseHandle(process.hThread);
    DWORD code = 0;
    bool failed = false;
    // A timed-out wait leaves failed false, so an opener still running after the patience counts
    // as success, and a program (opener false) is never waited for. Example: with a patience of
    // 2000 ms, xdg-open exiting with 3 after 50 ms makes failed true, and the answer is
    // SE_ERR_NOASSOC.
    if (opener && WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count())) == WAIT_OBJECT_0)
        failed = GetExitCodeProcess(process.hProcess, &code) && code != 0;
    CloseHandle(process.hProcess); // one still running is reaped when it ends
    if (!failed) return kShellExecuteSuccess;
    // The last argument is the path or address that was given to xdg-open.
    if (report)
        report("xdg-open " + call.arguments.back() + " ended with exit status " + std::to_string(code) + ": " +
               OpenerFailure(code) + ".");
    return SE_ERR_NOASSOC;
}

bool IsWebAddress(const std::string& text) {
    const auto starts = [&](const char* scheme) { return strncasecmp(text.c_str(), scheme, std::strlen(scheme)) == 0; };
    return (starts("http://") || starts("https://")) && text.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace

void gSetShellExecuteHook(TShellExecuteHook hook) {
    std::lock_guard<std::mutex> lock(sHookMutex);
    sHook = std::move(hook);
}

void gSetShellExecuteReport(TShellExecuteReport report) {
    std::lock_guard<std::mutex> lock(sHookMutex);
    sReport = std::move(report);
}

void gSetOpenerPatience(std::chrono::milliseconds patience) {
    std::lock_guard<std::mutex> lock(sHookMutex);
    sOpenerPatience = patience;
}

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char* parameters, const char* directory,
                        int showCommand) {
    const std::string action = verb == nullptr || *verb == '\0' ? "open" : verb;
    const std::u16string name = Wide(file);
    // A null or empty file, or one that converts to nothing, fails before the hook sees anything.
    if (name.empty()) return Answer(SE_ERR_FNF);
    TShellExecuteCall call;
    call.verb = action;
    call.showCommand = showCommand;
    call.directory = directory ? directory : "";
    // A web address goes to the opener as it is, which hands it to the browser.
    if (action == "open" && IsWebAddress(Utf8(name))) {
        call.arguments = {"xdg-open", Utf8(name)};
        return Answer(Start(call, TCommandLine::FromArguments({u"xdg-open", name}).GetText(), Wide(directory), true));
    }
    // host is empty when the name has no host path; exists then stays false and status stays
    // zeroed.
    const std::optional<std::string> host = gHostPath(name);
    struct stat status {};
    const bool exists = host && stat(host->c_str(), &status) == 0;
    // "explore" needs an existing folder and then goes to the opener below, since program is only
    // set for "open"; any verb other than "open" and "explore" has no association.
    if (action == "explore") {
        if (!exists || !S_ISDIR(status.st_mode)) return Answer(SE_ERR_FNF);
    } else if (action != "open") {
        return Answer(SE_ERR_NOASSOC);
    }
    // A name ending in ".exe" is a program even if it does not exist, and its start then answers
    // SE_ERR_FNF. An existing file must be a regular executable, and a name with no host file is a
    // program only when it is found on PATH.
    const bool program = action == "open" && (EndsWithExe(name) ||
                                              (exists ? S_ISREG(status.st_mode) && access(host->c_str(), X_OK) == 0
                                                      : IsProgramOnPath(Utf8(name))));
    std::u16string line;
    if (program) {
        line = TCommandLine::QuoteProgram(name);
        // Parameters are appended unquoted, so the started program splits them by the Windows
        // rules.
        const std::u16string arguments = Wide(parameters);
        if (!arguments.empty()) line += u" " + arguments;
    } else {
        // A document or folder must exist on the host before the opener is started.
        if (!exists) return Answer(SE_ERR_FNF);
        // The opener gets the host path alone: a path is never read as options or a command.
        line = TCommandLine::FromArguments({u"xdg-open", FromUtf8(*host)}).GetText();
    }
    // The hook's argument vector comes from re-splitting the exact line that would be started, so
    // tests see what the program would receive.
    for (const std::u16string& argument : TCommandLine::Split(line)) call.arguments.push_back(Utf8(argument));
    return Answer(Start(call, line, Wide(directory), !program));
}

} // namespace win
