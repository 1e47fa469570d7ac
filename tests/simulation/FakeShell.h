// Fake application and main-window services for the simulation tests: profile values in a map,
// error boxes collected, and a real job manager and engine set when a test wants them.
#pragma once

#include "simulation/ShellServices.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TSimStruct.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Main window for the tests. It has no window, status view, manager bar or current page. The two
// handles are whatever a test sets, and the last taskbar progress call is kept for checking.
struct TFakeMain : simulation::TMainWindowServices {
    HWND GetWindowHandle() override { return nullptr; }
    TSimOutputDlg* GetStatusView() override { return nullptr; }
    HWND GetStatusViewWindow() override { return mhStatusView; }
    HWND GetManagerBarWindow() override { return mhBar; }
    TSimManagerBar* GetManagerBar() override { return nullptr; }
    void SetStatusBarText(int, const CStringU&) override {}
    bool HasTaskbarProgress() override { return mbTaskbar; }
    // Each call overwrites the previous values, so only the most recent state, count and total can
    // be checked.
    void SetTaskbarProgress(simulation::TeTaskbarProgress state, std::uint64_t completed, std::uint64_t total) override {
        lastState = state;
        lastCompleted = completed;
        lastTotal = total;
    }
    void RunCommand(UINT) override {}
    TOutputPage* GetCurrentPage() override { return nullptr; }
    void RemovePage(TOutputPage*) override {}
    // Starting a simulation from the window does nothing and answers false.
    bool StartSimulation(const CStringU&, const CStringU&, const CStringU&, int) override {
        return false;
    }
    void OnCreateBatch() override {}
    void RunEmChecker(TEMcheckerDialog&) override {}
    HWND mhBar = nullptr;
    HWND mhStatusView = nullptr;
    bool mbTaskbar = false;
    simulation::TeTaskbarProgress lastState = simulation::TaskbarNoProgress;
    std::uint64_t lastCompleted = 0;
    std::uint64_t lastTotal = 0;
};

// Application services whose profile is two maps keyed "section/entry". Every access to the maps,
// the engine set and the error list takes mMutex, so calls from other threads are serialized with
// the test's own.
struct TFakeApp : simulation::TAppServices {
    int GetProfileInt(const char* section, const char* entry, int d) override {
        std::lock_guard<std::mutex> guard(mMutex);
        // A missing key answers the caller's default d, and the read adds nothing to the map.
        auto it = ints.find(std::string(section) + "/" + entry);
        return it == ints.end() ? d : it->second;
    }
    CString GetProfileString(const char* section, const char* entry, const char* d) override {
        std::lock_guard<std::mutex> guard(mMutex);
        auto it = strings.find(std::string(section) + "/" + entry);
        return it == strings.end() ? CString(d) : CString(it->second.c_str());
    }
    void WriteProfileInt(const char* section, const char* entry, int value) override {
        std::lock_guard<std::mutex> guard(mMutex);
        ints[std::string(section) + "/" + entry] = value;
    }
    void WriteProfileString(const char* section, const char* entry, const char* value) override {
        std::lock_guard<std::mutex> guard(mMutex);
        strings[std::string(section) + "/" + entry] = value;
    }
    // Null until a test sets jobManager.
    TJobMgr* GetJobManager() override { return jobManager.get(); }
    // Hands out shared ownership, so a set that SetEngines later replaces stays alive for any
    // caller still holding it.
    std::shared_ptr<TEngines> GetEngines() override {
        std::lock_guard<std::mutex> guard(mMutex);
        return engines;
    }
    simulation::TMainWindowServices* GetMainWindow() override { return &main; }
    bool PumpMessage() override { return true; }
    CDocument* OpenDocumentFile(const CStringU&) override { return nullptr; }
    bool DoPromptFileName(CString&, UINT, DWORD, bool, CDocTemplate*) override { return false; }
    CStringU GetWaveformViewerName() override { return CStringU("OndrelViewer64.exe"); }
    CString GetDiffProgram() override { return CString(); }
    // Takes no lock of its own: GetProfileString locks, and locking the non-recursive std::mutex
    // here as well would deadlock. A test sets the value under
    // "SimulationOptions/RemoteWorkingDirectory" in strings.
    CString GetRemoteWorkingDirectory() override {
        return GetProfileString("SimulationOptions", "RemoteWorkingDirectory", "");
    }
    void ShowErrorMessage(const CStringU& text) override {
        std::lock_guard<std::mutex> guard(mMutex);
        errors.push_back(text);
    }
    // Answers a copy made under the lock, so a test can look through it while other threads may
    // still report errors.
    std::vector<CStringU> Errors() {
        std::lock_guard<std::mutex> guard(mMutex);
        return errors;
    }
    void SetEngines(std::shared_ptr<TEngines> set) {
        std::lock_guard<std::mutex> guard(mMutex);
        engines = std::move(set);
    }

    std::mutex mMutex;
    std::map<std::string, int> ints;
    std::map<std::string, std::string> strings;
    std::unique_ptr<TJobMgr> jobManager;
    std::shared_ptr<TEngines> engines;
    TFakeMain main;
    std::vector<CStringU> errors;
};

} // namespace testsupport
