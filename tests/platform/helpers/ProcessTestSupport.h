// Starting the test helper program and collecting what it writes.
#pragma once

#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Pipe.h"
#include "platform/win/Process.h"

#include <string>
#include <vector>

namespace testsupport {

// Converts in two calls: the first, with no output buffer, returns the number of UTF-16 units, and
// the second fills a string of that size. Empty input returns early because the conversion does
// not accept a zero length.
inline std::u16string Wide(const std::string& utf8) {
    if (utf8.empty()) return std::u16string();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

inline std::string Utf8(const std::u16string& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The helper's host path and its Windows form ("Z:\...").
inline std::string HelperHostPath() {
    return VARKON_PROCESS_HELPER;
}
inline std::u16string HelperWindowsPath() {
    return win::gWindowsPath(HelperHostPath());
}

// A command line that runs the helper with these commands.
inline std::u16string HelperLine(const std::vector<std::u16string>& commands) {
    // The helper's own path goes first so it becomes argument zero, which the helper's "args"
    // command writes out first.
    std::vector<std::u16string> arguments{HelperWindowsPath()};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return win::TCommandLine::FromArguments(arguments).GetText();
}

// Closes what a start handed back.
class TStarted {
public:
    TStarted() = default;
    ~TStarted() { Close(); }
    TStarted(const TStarted&) = delete;
    TStarted& operator=(const TStarted&) = delete;
    // Close zeroes the structure afterwards, so a second call or the destructor closes nothing
    // twice.
    void Close() {
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
        info = PROCESS_INFORMATION{};
    }
    PROCESS_INFORMATION info{};
};

// Owns one handle. Out exposes its address for calls such as CreatePipe that write a handle, and
// Reset treats both null and INVALID_HANDLE_VALUE as empty.
class THandle {
public:
    explicit THandle(HANDLE h = nullptr) : mHandle(h) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return mHandle; }
    HANDLE* Out() { return &mHandle; }
    void Reset() {
        if (mHandle && mHandle != INVALID_HANDLE_VALUE) CloseHandle(mHandle);
        mHandle = nullptr;
    }

private:
    HANDLE mHandle;
};

// Everything until the writers are gone.
inline std::string ReadAll(HANDLE readEnd) {
    std::string data;
    char buffer[4096];
    DWORD n = 0;
    // On an anonymous pipe ReadFile fails once every write handle is closed, which ends the loop;
    // while any writer stays open, the read blocks here.
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
        data.append(buffer, n);
    return data;
}

// The texts of a dump of zero-ended texts.
inline std::vector<std::string> SplitZeros(const std::string& dump) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    // Text after the last zero is dropped: "a\0b" gives {"a"}, and "a\0\0" gives {"a", ""}.
    for (std::size_t i = 0; i < dump.size(); ++i) {
        if (dump[i] != '\0') continue;
        texts.push_back(dump.substr(start, i - start));
        start = i + 1;
    }
    return texts;
}

// Runs the helper with its standard output and error on one pipe, reads everything while it
// runs, and gives back the output and the exit code.
inline bool RunHelper(const std::u16string& commandLine, std::string* output, DWORD* exitCode,
                      const char16_t* folder = nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    THandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0)) return false;
    // Both ends are created inheritable; the read end is then made private so only the write end
    // reaches the child as its output and error.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    std::u16string line = commandLine;
    TStarted started;
    // Inheritance must be on for the pipe to reach the child, and a null folder runs it in this
    // process's current directory.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                        &started.info))
        return false;
    // The parent's copy of the write end is closed before reading, otherwise ReadAll would never
    // see the end of the pipe. Reading before waiting keeps a child that writes more than the pipe
    // holds from blocking forever.
    writeEnd.Reset();
    *output = ReadAll(readEnd.Get());
    if (WaitForSingleObject(started.info.hProcess, INFINITE) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(started.info.hProcess, exitCode) != FALSE;
}

} // namespace testsupport
