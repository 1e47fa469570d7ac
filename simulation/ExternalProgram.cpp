#include "ExternalProgram.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/win/LastError.h"
#include "platform/win/Process.h"

#include <vector>

namespace {

// A fresh name is taken when a log of the chosen name is already there.
constexpr int kLogAttempts = 8;

} // namespace

const CString& MakeTempOutputFile(CString& out, const CStringU* program) {
    const CStringU prefix = program ? gGetPathFileName(*program) : CStringU("vkn");
    const CStringU unique = gGetTempFileName(prefix);
    if (unique.IsEmpty()) {
        out = gChangePathExtension(prefix, CStringU("log")).ToAnsi();
        return out;
    }
    DeleteFileW(unique.ToStdWString().c_str());
    out = gChangePathExtension(unique, CStringU("log")).ToAnsi();
    return out;
}

DWORD RunExternalProgram(const CStringU& program, const CStringU& arguments, WORD show, BOOL wait,
                         CString* outputFile) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show;
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, outputFile ? TRUE : FALSE};

    HANDLE log = INVALID_HANDLE_VALUE;
    if (outputFile) {
        // The log is created anew and exclusively, so that nothing planted under its name is
        // written through.
        CString name;
        for (int attempt = 0; attempt < kLogAttempts && log == INVALID_HANDLE_VALUE; ++attempt) {
            MakeTempOutputFile(name, &program);
            log = CreateFileA(name.GetString(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
            if (log == INVALID_HANDLE_VALUE &&
                GetLastError() != static_cast<DWORD>(ERROR_FILE_EXISTS))
                break;
        }
        if (log != INVALID_HANDLE_VALUE) {
            startup.hStdOutput = log;
            startup.hStdError = log;
            *outputFile = name;
        }
    }
    // A viewer outlives the workbench: on the workbench's own standard handles it would hold
    // whatever reads the workbench's output (a pipe to a script) open for as long as it runs.
    // Any handle not given here, a log that could not be made included, is the null device.
    startup.dwFlags |= STARTF_USESTDHANDLES;

    // Quotes and blanks go first, so that a quoted absolute path stays absolute.
    CStringU path = program;
    path.Replace(CStringU("\""), CStringU());
    path.Trim();
    if (!gIsAbsolutePath(path)) path = gMakeAbsolutePath(gGetModuleDirectory(), path);

    const CString command = gFormatU("\"%s\" %s", path, arguments).ToAnsi();
    std::vector<char> line(command.GetString(), command.GetString() + command.GetLength() + 1);
    PROCESS_INFORMATION info{};
    const BOOL inherit = log != INVALID_HANDLE_VALUE ? TRUE : FALSE;
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr,
                                        nullptr, &startup, &info);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (!started) return 0;

    if (wait) WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(info.hProcess, &exitCode) && exitCode == STILL_ACTIVE)
        WaitForInputIdle(info.hProcess, 20000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}
