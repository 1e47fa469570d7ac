// What the simulation manager and its engines need of the application shell and of the probe
// layer, as interfaces of their own: the simulation code never includes the shell (app/) or the
// external-control code (control/). The shell registers its implementations at start-up; tests
// register fakes.
//
// Thread rule: the services are set on the GUI thread before any job exists and cleared after
// the last one is gone; their members run on the GUI thread unless a member says otherwise.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>

class TJobMgr;
class TEngines;
class TSimOutputDlg;
class TOutputPage;
class TSimManagerBar;
class CDocument;
class CDocTemplate;
class CWnd;
class TEMcheckerDialog;

namespace simulation {

// The taskbar button's progress states.
enum TeTaskbarProgress : int { TaskbarNoProgress = 0, TaskbarIndeterminate = 1, TaskbarNormal = 2, TaskbarError = 4, TaskbarPaused = 8 };

// The commands of the main window that the bar and the status view send.
constexpr UINT kCommandSimulationStatus = 32777;
constexpr UINT kCommandStopSimulation = 32781;
constexpr UINT kCommandPauseSimulation = 32782;

// The main window, as the bar, the engines and the status records use it.
class TMainWindowServices {
public:
    virtual ~TMainWindowServices() = default;

    virtual HWND GetWindowHandle() = 0;
    // Null until the status window exists.
    virtual TSimOutputDlg* GetStatusView() = 0;
    // The status view's window; 0 while there is none. Status records take it at construction.
    virtual HWND GetStatusViewWindow() = 0;
    // The bar's window receives WM_USER+1 and WM_USER+3 from any thread (any thread may call).
    virtual HWND GetManagerBarWindow() = 0;
    virtual TSimManagerBar* GetManagerBar() = 0;
    // Pane 0 of the status bar ("Simulation %s %s").
    virtual void SetStatusBarText(int pane, const CStringU& text) = 0;
    // Whether the window has a taskbar button with a progress display.
    virtual bool HasTaskbarProgress() = 0;
    // Any thread may call; the status records call it under the status lock.
    virtual void SetTaskbarProgress(TeTaskbarProgress state, std::uint64_t completed, std::uint64_t total) = 0;
    // Runs one of the commands above as if the user had chosen it.
    virtual void RunCommand(UINT commandId) = 0;
    // The main window's own copies of the status view's current-page query and page removal;
    // both take the status lock.
    virtual TOutputPage* GetCurrentPage() = 0;
    virtual void RemovePage(TOutputPage* page) = 0;
    // Runs a netlist as the run command does; false when the user refused to save or nothing
    // was queued.
    virtual bool StartSimulation(const CStringU& netlist, const CStringU& outputFile, const CStringU& extraArguments,
                                 int kind) = 0;
    virtual void OnCreateBatch() = 0;
    virtual void RunEmChecker(TEMcheckerDialog& dialog) = 0;
};

// The application object, as the simulation code uses it.
class TAppServices {
public:
    virtual ~TAppServices() = default;

    virtual int GetProfileInt(const char* section, const char* entry, int defaultValue) = 0;
    virtual CString GetProfileString(const char* section, const char* entry, const char* defaultValue) = 0;
    virtual void WriteProfileInt(const char* section, const char* entry, int value) = 0;
    virtual void WriteProfileString(const char* section, const char* entry, const char* value) = 0;
    virtual TJobMgr* GetJobManager() = 0;
    virtual std::shared_ptr<TEngines> GetEngines() = 0;
    virtual TMainWindowServices* GetMainWindow() = 0;
    // One message of the GUI thread's pump; false when it took the quit message.
    virtual bool PumpMessage() = 0;
    // Opens or activates the document of a file; null when it could not.
    virtual CDocument* OpenDocumentFile(const CStringU& path) = 0;
    // The application's file prompt; true when the user chose a file, `fileName` then holding it.
    virtual bool DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, bool openFileDialog,
                                  CDocTemplate* docTemplate) = 0;
    // "OndrelViewer64.exe".
    virtual CStringU GetWaveformViewerName() = 0;
    // "Settings"/"Diff" and "SimulationOptions"/"RemoteWorkingDirectory" of the settings sheet.
    virtual CString GetDiffProgram() = 0;
    virtual CString GetRemoteWorkingDirectory() = 0;
    // An error message box. Any thread may call: the box is shown on the GUI thread and the
    // caller does not wait for it (windows cannot be made on other threads).
    virtual void ShowErrorMessage(const CStringU& text) = 0;
};

// One cross-probe request, as the waveform launch sends it.
class TProbeRequest {
public:
    virtual ~TProbeRequest() = default;
    virtual void SetTarget(int target) = 0;
    // A non-empty text goes into a new unique temporary file that becomes the argument.
    virtual void SetArgumentText(const CStringU& text) = 0;
    // True when the request reached a target; `knownTarget` then names it.
    virtual bool Send(HWND sender, bool waitUntilReady, HWND* knownTarget) = 0;
};

class TProbeServices {
public:
    virtual ~TProbeServices() = default;
    virtual std::unique_ptr<TProbeRequest> CreateProbe() = 0;
};

// What the status view does with a source file it opened from a log line: when the document's
// first view is a netlist or plain-text view, clear its bookmarks, go to the line and set a
// bookmark there, answering true; any other document answers false. The shell's documents set it.
using TSourceLineHook = bool (*)(CDocument* document, int line);
TSourceLineHook gGetSourceLineHook();
void gSetSourceLineHook(TSourceLineHook hook);

// Runs the simulation settings sheet modally with the caption and saves its settings when the
// user confirms; true then. The shell sets it once the sheet exists; until then nothing runs.
using TSimulationSettingsHook = bool (*)(CWnd* parent, const CString& caption);
TSimulationSettingsHook gGetSimulationSettingsHook();
void gSetSimulationSettingsHook(TSimulationSettingsHook hook);

// Registration; null until the shell (or a test) sets them.
TAppServices* gGetAppServices();
void gSetAppServices(TAppServices* services);
TProbeServices* gGetProbeServices();
void gSetProbeServices(TProbeServices* services);

// The folder where file dialogs start: the process's current folder, replaced by the profile
// value "MRPATH" at the profile root when one is set.
CString gGetRecentFolder();

} // namespace simulation

// Whether a process of the current user runs the program, given by its file name or by a full
// path with a drive (then its image path must end with the path after the drive).
bool gCountUserProcesses(const CStringU& executable);
// The system's message for the calling thread's last error; empty when there is none.
CStringU GetLastErrorMessage();
