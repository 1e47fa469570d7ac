/*
 * Starts external programs hidden through CreateProcessA and gathers what they return.
 * LaunchProcess only starts a program and hands its handles to the caller, who may then pass the
 * process handle to WaitForProcess for the exit code. RunProcess runs the whole cycle itself: it
 * joins the child's standard output and error on an anonymous pipe, drains the pipe while waiting,
 * and closes every handle on return. ReadBlock and ReadWaiting are the pipe readers it uses, one
 * blocking read per signal while the child runs and, once it has ended, just the bytes already in
 * the pipe.
 */
#include "ProcessRunner.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "platform/mfc/AfxRes.h"
#include "platform/win/LastError.h"
#include "platform/win/Pipe.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The all-ones DWORD, returned when no exit code could be read.
constexpr DWORD kNoExitCode = 4294967295u;
// LaunchProcess copies into fixed buffers of this size, so with the terminator the longest
// accepted string is 4095 bytes.
constexpr std::size_t kBufferSize = 4096;
constexpr DWORD kBlockSize = 4096;

// Nulling after the close makes a second call, such as TCleanUp's after an earlier close, do
// nothing.
void CloseIfOpen(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

// Takes a block from the pipe; false once the pipe is at its end.
bool ReadBlock(HANDLE pipe, std::string& bytes) {
    char block[kBlockSize];
    DWORD read = 0;
    // A failed read and a zero-byte read both count as the end, which is how the read loop stops
    // once every writer has closed its end.
    if (!ReadFile(pipe, block, kBlockSize, &read, nullptr) || read == 0) return false;
    bytes.append(block, read);
    return true;
}

// Takes what the ended program left in the pipe, without waiting for more: a program it left
// behind may hold the pipe open, and write to it, for as long as it likes.
void ReadWaiting(HANDLE pipe, std::string& bytes) {
    DWORD available = 0;
    // With nothing waiting the loop does not run; otherwise it stops once the count seen at the
    // peek has been taken, so a writer that keeps adding cannot hold it.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;
    const std::size_t end = bytes.size() + available;
    while (bytes.size() < end && ReadBlock(pipe, bytes)) {
    }
}

} // namespace

bool LaunchProcess(const CStringU& commandLine, const CStringU& workingFolder,
                   PROCESS_INFORMATION& processInformation, CStringU& error,
                   DWORD creationFlags) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;

    const CString command = commandLine.ToAnsi();
    const CString folder = workingFolder.ToAnsi();
    char commandBuffer[kBufferSize];
    char folderBuffer[kBufferSize];
    BOOL started = FALSE;
    // Lengths are checked before the copy; the refusal sets a system error code so that the shared
    // message below names a reason.
    if (static_cast<std::size_t>(command.GetLength()) >= kBufferSize ||
        static_cast<std::size_t>(folder.GetLength()) >= kBufferSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    } else {
        std::memcpy(commandBuffer, command.GetString(), command.GetLength() + 1u);
        std::memcpy(folderBuffer, folder.GetString(), folder.GetLength() + 1u);
        // CreateProcessA takes a non-const command line, hence the writable copy; FALSE keeps our
        // handles out of the child.
        started = CreateProcessA(nullptr, commandBuffer, nullptr, nullptr, FALSE, creationFlags,
                                 nullptr,
                                 folder.IsEmpty() ? nullptr : folderBuffer, &startup,
                                 &processInformation);
    }
    if (started) return true;

    // Only the creation failure reaches here, with the code from the refusal or from
    // CreateProcessA.
    const DWORD code = GetLastError();
    error = "Failed to create process :\n";
    error += commandLine;
    error += "\nSystem error message:\n";
    error += gSystemMessageText(code);
    error += "\n";
    return false;
}

// The exit code is read first, so a process that has already ended returns without waiting.
DWORD WaitForProcess(HANDLE process, DWORD timeoutMilliseconds, CStringU& error) {
    DWORD exitCode = kNoExitCode;
    if (!GetExitCodeProcess(process, &exitCode)) {
        error = gLastErrorText(CStringU());
        return kNoExitCode;
    }
    if (exitCode != STILL_ACTIVE) return exitCode;

    const DWORD wait = WaitForSingleObject(process, timeoutMilliseconds);
    if (wait == WAIT_TIMEOUT) {
        error = gFormatU("timed out after %g seconds waiting for process completion",
                         timeoutMilliseconds / 1000.0);
        return STILL_ACTIVE;
    }
    if (wait == WAIT_OBJECT_0) {
        DWORD code = kNoExitCode;
        if (!GetExitCodeProcess(process, &code)) {
            error = gLastErrorText(CStringU());
            // Here exitCode is STILL_ACTIVE from the first read, so 259 comes back along with the
            // error.
            return exitCode; // the last value read
        }
        return code;
    }
    const CStringU reason = gLastErrorText(CStringU());
    // Any other result, WAIT_FAILED included, gives 259 and the system's last error text.
    error = gFormatU("WaitForSingleObject return code = %zu (%s)", static_cast<std::size_t>(wait),
                     reason);
    return STILL_ACTIVE;
}

bool RunProcess(const CStringU& commandLine, CStringU& output, CStringU& error, DWORD& exitCode,
                DWORD timeoutMilliseconds) {
    // The pipe is created inheritable, then the read end is made non-inheritable so that only the
    // write end reaches the child; if either step fails both ends are closed.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &security, 0) ||
        !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
        CloseIfOpen(readEnd);
        CloseIfOpen(writeEnd);
        error = "CreatePipe() failed";
        return false;
    }

    // The child takes the error mode over; every return puts ours back and closes what is open.
    PROCESS_INFORMATION info{};
    // The members are references, so handles closed and nulled before return are skipped; the
    // error mode stored is the previous one that SetErrorMode returned.
    struct TCleanUp {
        UINT errorMode;
        HANDLE& readEnd;
        HANDLE& writeEnd;
        PROCESS_INFORMATION& info;
        ~TCleanUp() {
            SetErrorMode(errorMode);
            CloseIfOpen(readEnd);
            CloseIfOpen(writeEnd);
            CloseIfOpen(info.hProcess);
            CloseIfOpen(info.hThread);
        }
    } cleanUp{SetErrorMode(SEM_NOGPFAULTERRORBOX), readEnd, writeEnd, info};

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;

    const CString command = commandLine.ToAnsi();
    // The copy includes the terminator and has no length limit, unlike LaunchProcess.
    std::vector<char> line(command.GetString(), command.GetString() + command.GetLength() + 1);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
        error = "CreateProcess() failed";
        return false;
    }
    // The program has its own copy; with ours gone the pipe can end.
    CloseIfOpen(writeEnd);

    using TClock = std::chrono::steady_clock;
    // With INFINITE there is no deadline; otherwise the time left is recomputed each pass and
    // rounded up, so waking for data never extends the total: for 10000 ms, waking at 3000.2 ms
    // leaves 7000 for the next wait.
    const bool forever = timeoutMilliseconds == INFINITE;
    const TClock::time_point deadline =
        TClock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    std::string bytes;
    bool pipeOpen = true;
    DWORD wait = WAIT_FAILED;
    for (;;) {
        DWORD left = INFINITE;
        if (!forever) {
            const auto rest =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
            left = rest > 0 ? static_cast<DWORD>(rest) : 0;
        }
        const HANDLE objects[] = {info.hProcess, readEnd};
        // The process comes first, so it wins when both objects are signalled; once the pipe has
        // ended only the process is waited on.
        wait = WaitForMultipleObjects(pipeOpen ? 2 : 1, objects, FALSE, left);
        if (wait == WAIT_OBJECT_0 + 1) {
            pipeOpen = ReadBlock(readEnd, bytes);
            continue;
        }
        break;
    }
    if (wait == WAIT_OBJECT_0 && pipeOpen) ReadWaiting(readEnd, bytes);
    // Output is filled before the error checks, so a time-out or wait failure still returns what
    // was read.
    output.FromAnsi(bytes.data(), bytes.size());

    if (wait == WAIT_TIMEOUT) {
        error = gFormatU("timed out after waiting %g seconds for process to complete.",
                         timeoutMilliseconds / 1000.0);
        return false;
    }
    if (wait != WAIT_OBJECT_0) {
        const CStringU reason = gLastErrorText(CStringU());
        error = gFormatU("WaitForSingleObject return code = %zu (%s)",
                         static_cast<std::size_t>(wait), reason);
        return false;
    }
    if (!GetExitCodeProcess(info.hProcess, &exitCode)) {
        error = "Could not get process return code.";
        return false;
    }
    return true;
}
