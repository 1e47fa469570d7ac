/*
 * Serves probe delivery with Win32, MFC and the standard library. Each ListWindows reads the bus
 * windows once and keeps each window's usability, title and class name in mSeen. IsUsable,
 * GetTitle and GetClassName then answer from that snapshot, and only windows missing from it are
 * queried live. Starting a program waits, polling, until it owns a bus window, ends or times out.
 */
#include "control/probe/ChooseTargetDlg.h"
#include "control/probe/ProbeDesktop.h"

#include "foundation/ErrorText.h"
#include "foundation/PathFunctions.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "platform/win/Process.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The polling step of the readiness wait in StartProgram.
constexpr DWORD kIdleCheckMs = 20;

} // namespace

TSystemProbeDesktop::TSystemProbeDesktop(const CStringU& programFolder) : msProgramFolder(programFolder) {}

std::vector<HWND> TSystemProbeDesktop::ListWindows() {
    std::vector<HWND> windows;
    // Cleared on each listing, so a window that has gone from the bus is asked about live rather
    // than from old data.
    mSeen.clear();
    for (const win::TBusWindow& w : win::gBusWindows()) {
        windows.push_back(w.hWnd);
        // The class name as GetClassNameA reads it: at most 255 characters.
        mSeen[w.hWnd] = TSeen{w.bVisible && w.bEnabled, CStringU(w.title).ToAnsi(),
                              CStringU(w.className.substr(0, 255)).ToAnsi()};
    }
    return windows;
}

bool TSystemProbeDesktop::IsUsable(HWND hWnd) {
    if (auto it = mSeen.find(hWnd); it != mSeen.end()) return it->second.bUsable;
    return IsWindow(hWnd) && IsWindowEnabled(hWnd) && IsWindowVisible(hWnd);
}

CString TSystemProbeDesktop::GetTitle(HWND hWnd) {
    if (auto it = mSeen.find(hWnd); it != mSeen.end()) return it->second.title;
    // A live title is cut at 1023 characters, and a failed or empty read gives an empty text.
    char text[1024];
    return GetWindowTextA(hWnd, text, sizeof text) > 0 ? CString(text) : CString();
}

CString TSystemProbeDesktop::GetClassName(HWND hWnd) {
    if (auto it = mSeen.find(hWnd); it != mSeen.end()) return it->second.className;
    char text[256];
    return GetClassNameA(hWnd, text, sizeof text) > 0 ? CString(text) : CString();
}

BOOL TSystemProbeDesktop::Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(hWnd, message, wParam, lParam);
}

ULONGLONG TSystemProbeDesktop::GetTicks() {
    // The steady clock is monotonic, so Send's retry window is not disturbed by changes to the
    // wall clock.
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

void TSystemProbeDesktop::Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CStringU TSystemProbeDesktop::GetProgramFolder() {
    // A non-empty folder given at construction wins over the module's own folder.
    return msProgramFolder.IsEmpty() ? gGetModuleDirectory() : msProgramFolder;
}

bool TSystemProbeDesktop::FileExists(const CStringU& path) {
    return gFileExists(path);
}

int TSystemProbeDesktop::AskOkCancel(const CStringU& text) {
    return AfxMessageBox(text.ToAnsi(), MB_OKCANCEL | MB_ICONQUESTION);
}

void TSystemProbeDesktop::ShowError(const CStringU& text) {
    AfxMessageBox(text.ToAnsi(), MB_OK | MB_ICONERROR);
}

bool TSystemProbeDesktop::StartProgram(const CString& application, const CString& commandLine,
                                       DWORD timeoutMs, CStringU& error) {
    STARTUPINFOA startup;
    // Zeroing leaves the three standard handles null, which the flag below then applies.
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // The target outlives the workbench: on the workbench's standard handles it would hold
    // whatever reads the workbench's output open for as long as it runs. None given: the null
    // device for each.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info{};
    CString line = commandLine;
    // CreateProcessA may write into the command line, so it gets a writable copy. FALSE keeps
    // handles from being inherited.
    if (!CreateProcessA(application.GetString(), line.GetBuffer(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
        error = gLastErrorText(CStringU("CreateProcess failed: "));
        return false;
    }
    line.ReleaseBuffer();
    // Ready for input: the program owns a window on the bus, or it ended.
    const ULONGLONG end = GetTicks() + timeoutMs;
    while (!win::gBusProcessHasWindow(info.dwProcessId) &&
           WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0 && GetTicks() < end)
        Sleep(kIdleCheckMs);
    // Only the handles are closed; the started program runs on by itself.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return true;
}

HWND TSystemProbeDesktop::ChooseWindow(const std::set<HWND>& candidates) {
    CChooseTargetDlg dialog(candidates);
    // Cancel or any other result than IDOK gives null.
    return dialog.DoModal() == IDOK ? dialog.GetChosen() : nullptr;
}
