// The main window: an MDI frame with the menus of its menu resources, the Standard and Simulation
// toolbars, the status bar and the docked simulation manager bar. It is the first receiver of
// every user command and routes commands to the status view and the manager bar before its own
// handlers; it refuses to close silently while simulations are unfinished, and stores the job
// list, the bars' layout and its own placement when it closes.
//
// The simulation code reaches it through simulation::TMainWindowServices.
//
// Thread rule: GUI thread only. Other threads reach it by SendMessage or PostMessage.
#pragma once

#include "platform/cmdbars/CommandBars.h"
#include "simulation/ShellServices.h"
#include "simulation/TSimManagerBar.h"

#include <functional>
#include <memory>
#include <vector>

class TSimOutputDlg;
class CDocument;
class TSimStruct;
class CChildFrame;

namespace qedit {
class TEditDocument;
}

namespace app {
class TJobMessages;
class TNetlistRun;
class TMainFrameParts;
} // namespace app

// The command bars of the main window: their context menu gains the "Button Size" submenu.
class TGravlinCommandBars : public CXTPCommandBars {
    DECLARE_DYNCREATE(TGravlinCommandBars)
public:
    void ContextMenu(CXTPToolBar* pToolBar, CPoint point) override;
};

// The frame's MDI client: a child being destroyed is hidden first, so the next child's
// activation does not show it once more.
class CMDIClientWnd : public CWnd {
public:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class TMainFrame : public CXTPMDIFrameWnd, public simulation::TMainWindowServices {
    DECLARE_DYNAMIC(TMainFrame)
public:
    // Command ids of the main window.
    enum : UINT {
        ID_SIMULATION_STATUS = 32777,
        ID_SIMULATION_RUN = 32780,
        ID_SIMULATION_STOP = 32781,
        ID_SIMULATION_PAUSE = 32782,
        ID_EVALUATE_MODELS = 32783,
        ID_SIMULATION_MANAGER = 32789,
        ID_ERRORS_SENT = 32802,
        ID_WAVEFORM_VIEWER = 32803,
        ID_COMPILE_VERILOG = 32813,
        ID_HELP_USER_MANUAL = 32814,
        ID_HELP_MANUALS = 32815,
        ID_HELP_VIEWER_GUIDE = 32816,
        ID_NOTHING = 32818,
        ID_BATCH = 32827,
        ID_SETUP_APPLICATION = 32834,
        ID_SETUP_EXAMPLES = 32836,
        ID_SIMULATION_SETTINGS = 32839,
        ID_OPEN_FOLDER = 32841,
        ID_HELP_VERILOG_A = 32846,
        ID_WEB_SUPPORT = 32847,
        ID_WEB_HOME = 32848,
        ID_MODELS_SUPPORTED = 32849,
        ID_LIBRARY_MODELS = 32850,
        ID_DEVICE_PARAMETERS = 32851,
        ID_ENCRYPT = 32861,
        ID_EM_CHECKER = 32867,
        ID_ERRORS_NOT_SENT = 32869,
        ID_PACKAGER = 32870,
        ID_TOOLBARS_DIALOG = 59392,
        ID_BUTTON_SIZE_AUTO = 3100,
        ID_BUTTON_SIZE_FIRST = 3101,
        IDS_CLOSE_UNFINISHED = 1042,
    };

    TMainFrame();
    ~TMainFrame() override;

    TSimManagerBar& GetSimManagerBar() { return mSimManagerBar; }
    CXTPStatusBar& GetStatusBar() { return mStatusBar; }
    void SetStatusView(TSimOutputDlg* pView);
    UINT GetSimToolBarId() const { return mnSimToolBarId; }
    bool IsSendingErrorsToPlexar() const { return mbSendErrorsToPlexar; }

    // Rebuilds and translates every menu after the interface language changed.
    void RetranslateMenus();
    // Restores a minimized window and makes it the foreground window.
    void BringToFront();
    // The edit document of the active child frame, or null.
    qedit::TEditDocument* GetActiveEditDocument() const;
    // Whether the active child's active view is the status view.
    bool IsStatusViewActive() const;
    // The active edit document's path, else the output file of the status view's current job.
    CString GetActiveFile() const;
    // The job of the status view's current record, or null.
    TSimStruct* GetStatusViewJob() const;

    // ---- running (the Run command, batch, compile list, packager, a listed job run again)
    void RunActiveDocument(const CStringU& extraArguments, std::uint32_t kind);

    // ---- simulation::TMainWindowServices
    HWND GetWindowHandle() override { return m_hWnd; }
    TSimOutputDlg* GetStatusView() override { return mpStatusView; }
    HWND GetStatusViewWindow() override;
    HWND GetManagerBarWindow() override { return mSimManagerBar.m_hWnd; }
    TSimManagerBar* GetManagerBar() override { return &mSimManagerBar; }
    void SetStatusBarText(int pane, const CStringU& text) override;
    bool HasTaskbarProgress() override { return false; }
    void SetTaskbarProgress(simulation::TeTaskbarProgress, std::uint64_t, std::uint64_t) override {}
    void RunCommand(UINT commandId) override;
    TOutputPage* GetCurrentPage() override;
    void RemovePage(TOutputPage* page) override;
    bool StartSimulation(const CStringU& netlist, const CStringU& folderName, const CStringU& extraArguments,
                         int kind) override;
    void OnCreateBatch() override;
    void RunEmChecker(TEMcheckerDialog& dialog) override;

    // ---- framework
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnClose() override;
    void OnDestroy() override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnSysColorChange() override;
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) override;
    void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu) override;
    void OnActivateApp(BOOL bActive, DWORD dwThreadID);
    // The close without its questions, for an end the user does not watch (a logout, a kill):
    // queued jobs leave the list, running and paused ones are asked to stop and killed when they
    // have not ended within seconds, and the job list, the bars and the placement are saved. The
    // caller then ends the program; modified documents are not saved.
    void EndSession();

    // ---- commands of the window
    void OnRunSimulation();
    void OnUpdateRunSimulation(CCmdUI* pCmdUI);
    void OnPauseSimulation();
    void OnUpdatePauseSimulation(CCmdUI* pCmdUI);
    void OnStopSimulation();
    void OnUpdateStopSimulation(CCmdUI* pCmdUI);
    void OnSimulationStatus();
    void OnUpdateSimulationStatus(CCmdUI* pCmdUI);
    void OnSimulationManager();
    void OnUpdateSimulationManager(CCmdUI* pCmdUI);
    void OnSimulationSettings();
    void OnWaveformViewer();
    void OnToolbarsDialog();
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);
    void OnHelpManuals();
    void OnHelpUserManual();
    void OnHelpViewerGuide();
    void OnHelpVerilogA();
    void OnNothing() {}
    void OnWebSupport();
    void OnWebHome();
    void OnBatch();
    void OnToggleErrorsToPlexar();
    void OnUpdateToggleErrorsToPlexar(CCmdUI* pCmdUI);
    void OnOpenFolder();
    void OnPackager();
    void OnUpdatePackager(CCmdUI* pCmdUI);
    void OnEncrypt();
    void OnUpdateEncrypt(CCmdUI* pCmdUI);
    void OnCompileVerilog();
    void OnSetupApplication();
    void OnSetupExamples();
    void OnEvaluateModels();
    void OnUpdateEvaluateModels(CCmdUI* pCmdUI);
    void OnLibraryModels();
    void OnUpdateLibraryModels(CCmdUI* pCmdUI);
    void OnDeviceParameters();
    void OnUpdateDeviceParameters(CCmdUI* pCmdUI);
    void OnModelsSupported();
    void OnEmChecker();

    // ---- toolbar controls and button sizes
    int OnCreateControl(LPCREATECONTROLSTRUCT lpCreateControl);
    void OnEngineTypeChanged(NMHDR* pNMHDR, LRESULT* pResult);
    void OnConcurrencyChanged(NMHDR* pNMHDR, LRESULT* pResult);
    void OnButtonSize(UINT nID);
    void OnUpdateButtonSize(CCmdUI* pCmdUI);

    // ---- messages of other threads and programs: the job, DDE, drop and peer messages go to
    // the window's job messages first (app/JobMessages.h).
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT OnTaskbarButtonCreated(WPARAM wParam, LPARAM lParam);
    LRESULT OnProbe(WPARAM wParam, LPARAM lParam);
    // The save of an editor document whose file a queued or running job reads goes to a new
    // name; true when it was such a document (saved or not).
    bool InterceptSave(CDocument& document);
    app::TMainFrameParts& Parts() { return *mpParts; }

    // Tests: the window's rule for the engine-type combo's items.
    static std::vector<CString> EngineTypeItems(bool bWine);

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool HasUnfinishedJobs();
    // The jobs' part of the close once its question was answered Yes; the waiting dialog shows
    // only when asked for, else the wait ends after a few seconds.
    void EndUnfinishedJobs(bool bShowWaiting);
    void SaveStateOnClose();
    void ShowStatusWindow(bool bShow);
    void ReloadToolBarImages();
    void OpenHelpDocument(const char* name);
    void OpenWebPage(const char* international, const char* japanese);
    CChildFrame* GetActiveChildFrame() const;
    CFrameWnd* GetStatusFrame() const;
    CXTPToolBar* FindSimulationToolBar() const;

    UINT mnSimToolBarId = 0;
    TSimManagerBar mSimManagerBar;
    TSimOutputDlg* mpStatusView = nullptr;
    CMDIClientWnd mMDIClient;
    bool mbSendErrorsToPlexar = false;
    bool mbBarHiddenByMinimize = false;
    CXTPStatusBar mStatusBar;
    std::unique_ptr<simulation::TJobPageList> mpPageList;
    std::unique_ptr<app::TMainFrameParts> mpParts;
    // The command being routed to the bar: the bar's Pause and Stop buttons send their command
    // back to the window, which then takes it itself.
    UINT mnBarRoutingId = 0;
};

// The application's main window taken as the main frame; null when it is none.
TMainFrame* gGetMainFrame();

// Whether a queued or running job of the window's manager bar has the file as its netlist; both
// paths are normalised and compared without case, so "\home\u\a.sp" matches "/home/u/a.sp".
bool gIsFileUsedBySimulation(TMainFrame* pFrame, const CString& path);

// The PNG strips of a toolbar at the current image size; non-zero on success.
BOOL gLoadToolBarImages(CXTPToolBar* pToolBar, UINT nIDToolBar);
// Decodes ahead, on a thread of its own, the strips the window's toolbars take when it is made:
// the size that suits the screen, the simulation toolbar the profile asks for. The thread then
// runs the jobs `after` (see qctrl::gPrefetchPngResources).
void gPrefetchToolBarImages(std::vector<std::function<void()>> after = {});
