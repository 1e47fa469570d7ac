// The crash reporter: an exception that nothing handles, or a fatal signal, writes a crash
// record into the crash folder (named after the product, the time and the process) and ends the
// process with a non-zero exit code: 255 after an exception, 128 plus the signal's number after
// a signal.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <exception>

// What a crash carries: the exception, or the signal and the faulting address.
struct EXCEPTION_POINTERS {
    std::exception_ptr exception;
    int nSignal = 0;
    void* pAddress = nullptr;
};

constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;

using TCrashReportCallback = void (*)(const char* lpszRecordPath);

// Runs the framework's application (start, message loop, exit) with the crash handlers in
// place, and returns its exit code.
int gCrashReportAfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                           int nCmdShow);
// Writes a crash record for the exception under the product name, with two texts; the callback
// receives the record's path. Returns EXCEPTION_EXECUTE_HANDLER.
LONG gRecordExceptionInfo(EXCEPTION_POINTERS* pPointers, const char* lpszName,
                          const char* lpszText1, const char* lpszText2,
                          TCrashReportCallback pCallback);
// The same without exception data, as under Wine.
LONG gWineRecordExceptionInfo(const char* lpszName);

namespace qctrl {
// The folder of crash records (default: $XDG_DATA_HOME/Quorin_EDA, else
// ~/.local/share/Quorin_EDA, else Quorin_EDA in the user's own folder of the temporary folder;
// empty, and no records, when that folder is not safely the user's).
void gSetCrashReportFolder(const char* lpszFolder);
CString gGetCrashReportFolder();
// Installs the handlers of fatal signals and of exceptions that nothing catches, recording
// under the product name. Idempotent; the name of the last call counts.
void gInstallCrashHandlers(const char* lpszProductName);
// The path of the last record written by this process, empty when none.
CString gGetLastCrashRecord();
} // namespace qctrl
