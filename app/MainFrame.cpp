/*
 * Implements the main MDI frame: it creates the command bars, the two toolbars, the status bar and
 * the docked simulation manager bar in OnCreate, then routes commands and window messages to them.
 * Most work is handed to the TMainFrameParts helper built in the constructor, which gets every
 * window message first through OnWndMsg and also serves saves, probes and dialogs. Job commands
 * act on the manager bar's selected job through SetJobState, and closing or ending the session
 * stops unfinished jobs before the bar and window state are saved. The status view and its page
 * list are shared with the manager bar, which must be cleared before the list goes. Toolbar button
 * size lives in CToolBarPng's size index, and every size change reloads all toolbar images.
 */
#include "app/MainFrame.h"

#include "app/MainFrameParts.h"
#include "app/AppCommands.h"
#include "app/EmChecker.h"
#include "app/MainFrameResources.h"
#include "app/ParamCommands.h"
#include "app/SaveUsedFileDlg.h"
#include "app/Settings.h"
#include "app/VarkonApp.h"
#include "app/WaitSimDlg.h"
#include "app/documents/ChildFrame.h"
#include "control/server/RegisteredMessages.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/View.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/qctrl/Translator.h"
#include "platform/qedit/EditDocument.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimOutputDlg.h"
#include "simulation/TSimStruct.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <utility>
#include <vector>

IMPLEMENT_DYNCREATE(TGravlinCommandBars, CXTPCommandBars)
IMPLEMENT_DYNAMIC(TMainFrame, CXTPMDIFrameWnd)

namespace {

constexpr UINT kMainMenu = 1;
constexpr const char kToolbarsSection[] = "Toolbars";
constexpr const char kPlacementName[] = "Main Window";
// How long the end of a session waits for stopped jobs before it kills them: a logout leaves a
// program seconds.
constexpr DWORD kSessionEndWaitMs = 5000;

// A length in pixels at 96 dpi, at the screen's resolution.
int ScaleFrom96(int pixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return static_cast<int>(pixels * dpi / 96.0);
}

// Falls back to defaultValue when there is no application object, so these reads still work before
// or after it exists.
int ProfileInt(const char* section, const char* entry, int defaultValue) {
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(section, entry, defaultValue)) : defaultValue;
}

// Picks the simulation toolbar's resource id from the error-sending setting; the two ids name
// different image sets for the same bar.
UINT SimulationToolBarId(bool bSendErrorsToPlexar) {
    return bSendErrorsToPlexar ? app::kSimulationToolBarErrors : app::kSimulationToolBar;
}

void WriteProfileInt(const char* section, const char* entry, int value) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(section, entry, value);
}

// Compares the path's extension with each candidate, ignoring case; an empty list never matches.
bool HasExtension(const CString& path, std::initializer_list<const char*> extensions) {
    const CStringU extension = gGetPathExtension(CStringU(path.GetString()));
    for (const char* candidate : extensions)
        if (extension.CompareNoCase(CStringU(candidate)) == 0) return true;
    return false;
}

} // namespace

// ---- command bars

void TGravlinCommandBars::ContextMenu(CXTPToolBar* pToolBar, CPoint point) {
    // In customize mode no menu is shown, and a floating toolbar gets the base class's menu
    // instead of the one built below.
    if (IsCustomizeMode()) return;
    if (pToolBar != nullptr && pToolBar->IsFloating()) {
        CXTPCommandBars::ContextMenu(pToolBar, point);
        return;
    }
    std::unique_ptr<CMenu> popup(GetToolbarsPopup());
    if (!popup) return;
    // The button size submenu lists "Auto" and then one entry per size, with command ids
    // ID_BUTTON_SIZE_FIRST + index, which OnButtonSize maps back to a size index.
    CMenu sizes;
    sizes.CreatePopupMenu();
    sizes.AppendMenu(MF_STRING, TMainFrame::ID_BUTTON_SIZE_AUTO, "Auto");
    for (int i = 0; i < CToolBarPng::GetSizeCount(); ++i) {
        const CSize size = CToolBarPng::GetSize(i);
        const CString caption = gFormat("%d x %d", size.cx, size.cx);
        sizes.AppendMenu(MF_STRING, TMainFrame::ID_BUTTON_SIZE_FIRST + i, caption);
    }
    popup->AppendMenu(MF_SEPARATOR);
    popup->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&sizes), app::gTr("Button Size"));
    // The site may add items of its own through WM_TOOLBAR_CONTEXTMENU before the menu is shown.
    if (CFrameWnd* site = GetSite())
        site->SendMessage(WM_TOOLBAR_CONTEXTMENU, reinterpret_cast<WPARAM>(pToolBar),
                          reinterpret_cast<LPARAM>(popup.get()));
    // An empty popup is never tracked. The chosen command goes to the site as WM_COMMAND; 0 means
    // the menu was dismissed.
    if (popup->GetMenuItemCount() > 0) {
        mpLastContextMenu = std::make_unique<CMenu>(*popup);
        const UINT command = TrackPopup(popup.get(), point);
        if (command != 0 && GetSite() != nullptr) GetSite()->SendMessage(WM_COMMAND, command, 0);
    }
}

LRESULT CMDIClientWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Before the default MDI destruction runs, the child window named by wParam is hidden, if MFC
    // has a permanent object for it.
    if (message == WM_MDIDESTROY)
        if (CWnd* child = CWnd::FromHandlePermanent(reinterpret_cast<HWND>(wParam))) child->ShowWindow(SW_HIDE);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// ---- images

void gPrefetchToolBarImages(std::vector<std::function<void()>> after) {
    // Asks for four strips at the auto-size height: the standard and simulation toolbars, each
    // enabled and disabled. The simulation variant follows the saved error-sending setting,
    // default 1, as OnCreate does.
    const int height = CToolBarPng::GetSize(CToolBarPng::GetAutoSizeIndex()).cy;
    const UINT simulation = SimulationToolBarId(
        ProfileInt(settings::kSimulationOptions, settings::kSendErrorsToPlexar, 1) != 0);
    std::vector<UINT> strips;
    for (UINT toolBar : {app::kStandardToolBar, simulation})
        for (bool disabled : {false, true})
            strips.push_back(app::gToolBarStrip(toolBar, height, disabled));
    qctrl::gPrefetchPngResources(strips, std::move(after));
}

BOOL gLoadToolBarImages(CXTPToolBar* pToolBar, UINT nIDToolBar) {
    // Loads the normal and disabled strips at the height CToolBarPng::GetSize gives for -1.
    const int height = CToolBarPng::GetSize(-1).cy;
    return CToolBarPng::LoadToolBar_Png(pToolBar, nIDToolBar, app::gToolBarStrip(nIDToolBar, height, false),
                                               app::gToolBarStrip(nIDToolBar, height, true), false);
}

// Null when there is no main window or it is not a TMainFrame.
TMainFrame* gGetMainFrame() {
    return dynamic_cast<TMainFrame*>(AfxGetMainWnd());
}

bool gIsFileUsedBySimulation(TMainFrame* pFrame, const CString& path) {
    // Only queued and running jobs count; paused and other states do not. Both paths are
    // normalized and compared without case, so differently spelled forms of one file match.
    if (pFrame == nullptr || path.IsEmpty()) return false;
    const CStringU wanted = gNormalizePath(CStringU(path.GetString()));
    for (const TSimStruct* job : pFrame->GetSimManagerBar().Queue().Jobs()) {
        const TeSimState state = job->meState;
        if (state != SimStateQueued && state != SimStateRunning) continue;
        if (gNormalizePath(CStringU(job->msNetlist.GetString())).CompareNoCase(wanted) == 0) return true;
    }
    return false;
}

// ---- the frame

BEGIN_MESSAGE_MAP(TMainFrame, CXTPMDIFrameWnd)
ON_BAR_CREATECONTROL()
ON_BAR_EXECUTE(app::kEngineTypeCombo, &TMainFrame::OnEngineTypeChanged)
ON_BAR_EXECUTE(app::kConcurrencyCombo, &TMainFrame::OnConcurrencyChanged)
ON_COMMAND(ID_SIMULATION_PAUSE, &TMainFrame::OnPauseSimulation)
ON_UPDATE_COMMAND_UI(ID_SIMULATION_PAUSE, &TMainFrame::OnUpdatePauseSimulation)
ON_COMMAND(ID_SIMULATION_SETTINGS, &TMainFrame::OnSimulationSettings)
ON_COMMAND(ID_SIMULATION_RUN, &TMainFrame::OnRunSimulation)
ON_UPDATE_COMMAND_UI(ID_SIMULATION_RUN, &TMainFrame::OnUpdateRunSimulation)
ON_COMMAND(ID_SIMULATION_STOP, &TMainFrame::OnStopSimulation)
ON_UPDATE_COMMAND_UI(ID_SIMULATION_STOP, &TMainFrame::OnUpdateStopSimulation)
ON_COMMAND(ID_SIMULATION_STATUS, &TMainFrame::OnSimulationStatus)
ON_UPDATE_COMMAND_UI(ID_SIMULATION_STATUS, &TMainFrame::OnUpdateSimulationStatus)
ON_COMMAND(ID_SIMULATION_MANAGER, &TMainFrame::OnSimulationManager)
ON_UPDATE_COMMAND_UI(ID_SIMULATION_MANAGER, &TMainFrame::OnUpdateSimulationManager)
ON_COMMAND(ID_WAVEFORM_VIEWER, &TMainFrame::OnWaveformViewer)
ON_UPDATE_COMMAND_UI(ID_TOOLBARS_DIALOG, &TMainFrame::OnUpdateAlwaysEnabled)
ON_COMMAND(ID_TOOLBARS_DIALOG, &TMainFrame::OnToolbarsDialog)
ON_COMMAND(ID_HELP_USER_MANUAL, &TMainFrame::OnHelpUserManual)
ON_COMMAND(ID_HELP_MANUALS, &TMainFrame::OnHelpManuals)
ON_COMMAND(ID_HELP_VIEWER_GUIDE, &TMainFrame::OnHelpViewerGuide)
ON_COMMAND(ID_HELP_VERILOG_A, &TMainFrame::OnHelpVerilogA)
ON_COMMAND(ID_NOTHING, &TMainFrame::OnNothing)
ON_COMMAND(ID_SETUP_EXAMPLES, &TMainFrame::OnSetupExamples)
ON_COMMAND(ID_WEB_SUPPORT, &TMainFrame::OnWebSupport)
ON_COMMAND(ID_WEB_HOME, &TMainFrame::OnWebHome)
ON_COMMAND(ID_BATCH, &TMainFrame::OnBatch)
ON_COMMAND(ID_ERRORS_NOT_SENT, &TMainFrame::OnToggleErrorsToPlexar)
ON_UPDATE_COMMAND_UI(ID_ERRORS_NOT_SENT, &TMainFrame::OnUpdateToggleErrorsToPlexar)
ON_COMMAND(ID_ERRORS_SENT, &TMainFrame::OnToggleErrorsToPlexar)
ON_UPDATE_COMMAND_UI(ID_ERRORS_SENT, &TMainFrame::OnUpdateToggleErrorsToPlexar)
ON_COMMAND(ID_SETUP_APPLICATION, &TMainFrame::OnSetupApplication)
ON_UPDATE_COMMAND_UI(ID_SETUP_APPLICATION, &TMainFrame::OnUpdateAlwaysEnabled)
ON_COMMAND(ID_OPEN_FOLDER, &TMainFrame::OnOpenFolder)
ON_COMMAND(ID_PACKAGER, &TMainFrame::OnPackager)
ON_UPDATE_COMMAND_UI(ID_PACKAGER, &TMainFrame::OnUpdatePackager)
ON_COMMAND(ID_ENCRYPT, &TMainFrame::OnEncrypt)
ON_UPDATE_COMMAND_UI(ID_ENCRYPT, &TMainFrame::OnUpdateEncrypt)
ON_COMMAND(ID_COMPILE_VERILOG, &TMainFrame::OnCompileVerilog)
ON_COMMAND(ID_EVALUATE_MODELS, &TMainFrame::OnEvaluateModels)
ON_UPDATE_COMMAND_UI(ID_EVALUATE_MODELS, &TMainFrame::OnUpdateEvaluateModels)
ON_COMMAND(ID_LIBRARY_MODELS, &TMainFrame::OnLibraryModels)
ON_UPDATE_COMMAND_UI(ID_LIBRARY_MODELS, &TMainFrame::OnUpdateLibraryModels)
ON_COMMAND(ID_DEVICE_PARAMETERS, &TMainFrame::OnDeviceParameters)
ON_UPDATE_COMMAND_UI(ID_DEVICE_PARAMETERS, &TMainFrame::OnUpdateDeviceParameters)
ON_COMMAND(ID_MODELS_SUPPORTED, &TMainFrame::OnModelsSupported)
ON_COMMAND(ID_EM_CHECKER, &TMainFrame::OnEmChecker)
ON_REGISTERED_MESSAGE(control::gnTaskbarButtonCreatedMessage, &TMainFrame::OnTaskbarButtonCreated)
ON_REGISTERED_MESSAGE(control::gnProbeMessage, &TMainFrame::OnProbe)
ON_COMMAND_RANGE(ID_BUTTON_SIZE_AUTO, ID_BUTTON_SIZE_AUTO, &TMainFrame::OnButtonSize)
ON_COMMAND_RANGE(ID_BUTTON_SIZE_FIRST, ID_BUTTON_SIZE_FIRST + 15, &TMainFrame::OnButtonSize)
ON_UPDATE_COMMAND_UI_RANGE(ID_BUTTON_SIZE_FIRST, ID_BUTTON_SIZE_FIRST + 15, &TMainFrame::OnUpdateButtonSize)
END_MESSAGE_MAP()

TMainFrame::TMainFrame() : mpParts(std::make_unique<app::TMainFrameParts>(*this)) {}

// The manager bar holds a raw pointer into mpPageList, so it is cleared before the members are
// destroyed.
TMainFrame::~TMainFrame() {
    mSimManagerBar.SetPageList(nullptr);
}

void TMainFrame::SetStatusView(TSimOutputDlg* pView) {
    mpStatusView = pView;
    if (pView != nullptr) {
        // The page list wraps the new view and the bar gets a pointer to it. On null the bar is
        // cleared first, then the list freed, so the bar never holds a freed list.
        mpPageList = std::make_unique<simulation::TPageListOf<TSimOutputDlg>>(*pView);
        mSimManagerBar.SetPageList(mpPageList.get());
    } else {
        mSimManagerBar.SetPageList(nullptr);
        mpPageList.reset();
    }
}

int TMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CXTPMDIFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
    // The MDI client is subclassed so that CMDIClientWnd::DefWindowProc sees WM_MDIDESTROY.
    if (!mMDIClient.SubclassWindow(m_hWndMDIClient)) return -1;
    if (!InitCommandBars(RUNTIME_CLASS(TGravlinCommandBars))) return -1;
    CXTPCommandBars* bars = GetCommandBars();
    bars->GetImageManager()->SetMaskColor(0xC0C0C0);

    // Setting index 0 before OnButtonSize(ID_BUTTON_SIZE_AUTO) selects the auto size before any
    // toolbar images are loaded. OnButtonSize returns early when the auto index is already 0.
    CToolBarPng::SetSizeIndex(0);
    OnButtonSize(ID_BUTTON_SIZE_AUTO);

    CXTPToolBar* standard = bars->Add(app::gTr("Standard Toolbar"), BarPositionTop);
    if (standard == nullptr || !gLoadToolBarImages(standard, app::kStandardToolBar)) return -1;
    standard->m_bCloseable = FALSE;
    standard->SetFlags(1);

    // The simulation toolbar's image set depends on this setting, default on, and
    // OnToggleErrorsToPlexar keeps mnSimToolBarId in step with it later.
    mbSendErrorsToPlexar = ProfileInt(settings::kSimulationOptions, settings::kSendErrorsToPlexar, 1) != 0;
    mnSimToolBarId = SimulationToolBarId(mbSendErrorsToPlexar);
    CXTPToolBar* simulation = bars->Add(app::gTr("Simulation Toolbar"), BarPositionTop);
    if (simulation == nullptr || !gLoadToolBarImages(simulation, mnSimToolBarId)) return -1;

    // The layout is recalculated before docking so that DockRightOf places the simulation bar
    // beside the standard bar; saved command bar positions loaded next then override this default.
    RecalcLayout();
    bars->DockRightOf(simulation, standard);
    LoadCommandBars(settings::kCommandBars);

    if (!mStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           AFX_IDW_STATUS_BAR) ||
        !mStatusBar.SetIndicators(app::kStatusIndicators, 6))
        return -1;

    // Creation failure of the manager bar fails the whole window creation (-1), as the other bars
    // do. Its hooks come from mpParts, which acts on the bar's behalf.
    if (!mSimManagerBar.Create(this)) return -1;
    mSimManagerBar.SetWindowText(app::gTr("Simulation Manager"));
    mSimManagerBar.SetHooks(mpParts->ManagerBarHooks());
    mSimManagerBar.EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
    EnableDocking(CBRS_ALIGN_ANY);
    RecalcLayout();
    DockControlBar(&mSimManagerBar, AFX_IDW_DOCKBAR_BOTTOM);

    // Saved docking state is applied only after the bar has been docked at the bottom, so the
    // default holds when nothing is saved.
    LoadBarState(kToolbarsSection);
    CenterWindow();
    mpParts->WatchApplicationActivation();
    return 0;
}

void TMainFrame::OnDestroy() {
    // The parts stop watching before the base class tears the window down, the reverse of
    // OnCreate's last step.
    mpParts->StopWatching();
    CXTPMDIFrameWnd::OnDestroy();
}

// ---- services

HWND TMainFrame::GetStatusViewWindow() {
    return mpStatusView ? mpStatusView->m_hWnd : nullptr;
}

void TMainFrame::SetStatusBarText(int pane, const CStringU& text) {
    if (mStatusBar.m_hWnd == nullptr) return;
    // Ignored until the status bar exists; the text is converted to the ANSI form the status bar
    // takes.
    mStatusBar.SetPaneText(pane, CString(text.ToAnsi()));
}

void TMainFrame::RunCommand(UINT commandId) {
    SendMessage(WM_COMMAND, commandId, 0);
}

TOutputPage* TMainFrame::GetCurrentPage() {
    return mpStatusView ? mpStatusView->GetCurrentPage() : nullptr;
}

void TMainFrame::RemovePage(TOutputPage* page) {
    if (mpStatusView) mpStatusView->RemovePage(page);
}

bool TMainFrame::StartSimulation(const CStringU& netlist, const CStringU& folderName,
                                 const CStringU& extraArguments, int kind) {
    return mpParts->StartSimulation(netlist, folderName, extraArguments, static_cast<std::uint32_t>(kind));
}

void TMainFrame::RunActiveDocument(const CStringU& extraArguments, std::uint32_t kind) {
    mpParts->RunActiveDocument(extraArguments, kind);
}

void TMainFrame::RunEmChecker(TEMcheckerDialog& dialog) {
    mpParts->RunEmChecker(dialog);
}

// ---- what is active

CChildFrame* TMainFrame::GetActiveChildFrame() const {
    return dynamic_cast<CChildFrame*>(MDIGetActive());
}

qedit::TEditDocument* TMainFrame::GetActiveEditDocument() const {
    CChildFrame* child = GetActiveChildFrame();
    return child ? dynamic_cast<qedit::TEditDocument*>(child->GetActiveDocument()) : nullptr;
}

bool TMainFrame::IsStatusViewActive() const {
    if (mpStatusView == nullptr) return false;
    CMDIChildWnd* child = MDIGetActive();
    return child != nullptr && child->GetActiveView() == mpStatusView;
}

CFrameWnd* TMainFrame::GetStatusFrame() const {
    return mpStatusView ? mpStatusView->GetParentFrame() : nullptr;
}

TSimStruct* TMainFrame::GetStatusViewJob() const {
    if (mpStatusView == nullptr) return nullptr;
    // The current page and its job are read under the status lock; the pointer returned is used
    // after the lock is released.
    win::TCriticalSectionLock lock(gStatusLock());
    TOutputPage* page = mpStatusView->GetCurrentPage();
    return page ? page->mpJob : nullptr;
}

CString TMainFrame::GetActiveFile() const {
    // An active editor's path wins; otherwise the output file of the status view's current job,
    // read under the status lock, or empty.
    if (qedit::TEditDocument* document = GetActiveEditDocument()) return document->GetPathName();
    if (mpStatusView == nullptr) return CString();
    win::TCriticalSectionLock lock(gStatusLock());
    TOutputPage* page = mpStatusView->GetCurrentPage();
    return page && page->mpJob ? page->mpJob->msOutputFile : CString();
}

// ---- routing

BOOL TMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // An active status view with a status document gets first look at every command.
    if (IsStatusViewActive() && app::gHasStatusDocument() &&
        mpStatusView->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // mnBarRoutingId holds the id now being routed through the manager bar. If the bar routes the
    // same id back to the frame, it is not given to the bar again, which would recurse without
    // end. The outer id is restored so nested routing of other ids still reaches the bar.
    if (mSimManagerBar.m_hWnd != nullptr && mnBarRoutingId != nID) {
        const UINT outer = mnBarRoutingId;
        mnBarRoutingId = nID;
        const BOOL taken = mSimManagerBar.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
        mnBarRoutingId = outer;
        if (taken) return TRUE;
    }
    return CXTPMDIFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL TMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only File Save on an editor document is intercepted; a true answer from InterceptSave means
    // the command is done and the base class never sees it.
    if (LOWORD(wParam) == ID_FILE_SAVE) {
        CMDIChildWnd* child = MDIGetActive();
        CView* view = child ? child->GetActiveView() : nullptr;
        auto* document = view ? dynamic_cast<qedit::TEditDocument*>(view->GetDocument()) : nullptr;
        // The file in use is never written, whatever the answer.
        if (document != nullptr && InterceptSave(*document)) return TRUE;
    }
    return CXTPMDIFrameWnd::OnCommand(wParam, lParam);
}

// ---- closing

bool TMainFrame::HasUnfinishedJobs() {
    // True when any listed job reports IsUnfinished.
    for (const TSimStruct* job : mSimManagerBar.Queue().Jobs())
        if (job->IsUnfinished()) return true;
    return false;
}

void TMainFrame::EndUnfinishedJobs(bool bShowWaiting) {
    // The job list is copied because RemoveSimulation changes the queue while it is walked. Queued
    // jobs are removed from the back and deleted here, so the bar no longer owns them.
    const std::vector<TSimStruct*> jobs(mSimManagerBar.Queue().Jobs().begin(),
                                        mSimManagerBar.Queue().Jobs().end());
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        if ((*it)->meState == SimStateQueued) {
            mSimManagerBar.RemoveSimulation(*it);
            delete *it;
        }
    }
    bool asked = false;
    // Running and paused jobs are asked to stop; asked records whether there is anything to wait
    // for.
    for (TSimStruct* job : std::vector<TSimStruct*>(mSimManagerBar.Queue().Jobs().begin(),
                                                    mSimManagerBar.Queue().Jobs().end())) {
        const TeSimState state = job->meState;
        if (state == SimStateRunning || state == SimStatePaused) {
            mSimManagerBar.SetJobState(job, SimStateStopped);
            asked = true;
        }
    }
    if (asked) {
        // On close a waiting dialog is shown; at session end the bar waits at most
        // kSessionEndWaitMs with no window. Any job still unfinished after either wait is killed.
        if (bShowWaiting)
            gWaitForSimulations(mSimManagerBar, this);
        else
            mSimManagerBar.WaitForSimulations(nullptr, kSessionEndWaitMs);
    }
    if (HasUnfinishedJobs()) mSimManagerBar.KillUnfinishedSimulations();
}

void TMainFrame::SaveStateOnClose() {
    // Saves the job list, the bar and command bar layout, and the window placement under
    // kPlacementName; placement is skipped when it cannot be read.
    mSimManagerBar.SaveSimulationList();
    SaveBarState(kToolbarsSection);
    SaveCommandBars(settings::kCommandBars);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(&placement)) gWriteWindowPlacement(&placement, kPlacementName);
}

void TMainFrame::OnClose() {
    // With unfinished jobs the user must answer Yes, or the window stays open and nothing is
    // saved.
    if (HasUnfinishedJobs()) {
        if (AfxMessageBox(IDS_CLOSE_UNFINISHED, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        EndUnfinishedJobs(true);
    }
    SaveStateOnClose();
    // Each editor that becomes active as another closes is about to close as well.
    const app::TReloadPause pause;
    CXTPMDIFrameWnd::OnClose();
}

void TMainFrame::EndSession() {
    // No question is asked and no waiting dialog shown at session end; state is saved as on close.
    EndUnfinishedJobs(false);
    SaveStateOnClose();
}

// ---- small window messages

void TMainFrame::OnSize(UINT nType, int cx, int cy) {
    CXTPMDIFrameWnd::OnSize(nType, cx, cy);
    // A minimize sets the flag; the next restore or maximize shows the manager bar again once and
    // clears it.
    if (nType == SIZE_MINIMIZED) {
        mbBarHiddenByMinimize = true;
    } else if ((nType == SIZE_RESTORED || nType == SIZE_MAXIMIZED) && mbBarHiddenByMinimize) {
        ShowControlBar(&mSimManagerBar, TRUE, FALSE);
        mbBarHiddenByMinimize = false;
    }
}

void TMainFrame::OnSysColorChange() {
    CXTPMDIFrameWnd::OnSysColorChange();
    // Setting a different index first makes OnButtonSize reload the images even though the size is
    // the same: with index 0 it is set to 1, then OnButtonSize(FIRST + 0) finds 0 ≠ 1 and reloads
    // at index 0.
    const int current = CToolBarPng::GetSizeIndex();
    CToolBarPng::SetSizeIndex(current < 1 ? 1 : current - 1);
    OnButtonSize(ID_BUTTON_SIZE_FIRST + current);
}

void TMainFrame::OnActivateApp(BOOL bActive, DWORD) {
    // Modified documents are reloaded according to whether the application became active.
    app::gReloadModifiedDocuments(bActive != FALSE);
}

void TMainFrame::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
    // The file menu is recognized by ID_FILE_NEW as its first item.
    if (pPopupMenu != nullptr && pPopupMenu->GetMenuItemCount() > 0 &&
        pPopupMenu->GetMenuItemID(0) == ID_FILE_NEW) {
        const CString file = GetActiveFile();
        // Hidden for this popup only: the menu is shared, and the item comes back once a file
        // is active.
        pPopupMenu->SetItemHidden(ID_OPEN_FOLDER, file.IsEmpty());
        // The item's text names the active file, for example "Open Folder Containing a.sp...".
        if (!file.IsEmpty()) {
            const CStringU name = gGetPathFileName(CStringU(file.GetString()));
            const CString text = gFormat(app::gTr("Open &Folder Containing %s...").GetString(), name.ToAnsi());
            pPopupMenu->ModifyMenu(ID_OPEN_FOLDER, MF_BYCOMMAND | MF_STRING, ID_OPEN_FOLDER, text);
        }
    }
    CXTPMDIFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
}

void TMainFrame::OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu) {
    CXTPMDIFrameWnd::OnMenuSelect(nItemID, nFlags, hSysMenu);
    // When the highlighted item is a recent file entry, its full path goes to the status bar.
    const CString path = app::gGetRecentFilePath(nItemID);
    if (!path.IsEmpty()) SetMessageText(path);
}

LRESULT TMainFrame::OnTaskbarButtonCreated(WPARAM, LPARAM) {
    // No taskbar-button progress here: the interface stays absent, as when the shell's object
    // cannot be made.
    return 0;
}

BOOL TMainFrame::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The parts see every message first; anything they handle never reaches the base class or the
    // message map.
    if (mpParts->HandleMessage(message, wParam, lParam, pResult)) return TRUE;
    return CXTPMDIFrameWnd::OnWndMsg(message, wParam, lParam, pResult);
}

bool TMainFrame::InterceptSave(CDocument& document) {
    return mpParts->InterceptSave(document);
}

LRESULT TMainFrame::OnProbe(WPARAM wParam, LPARAM lParam) {
    return mpParts->ReceiveProbe(wParam, lParam);
}

void TMainFrame::BringToFront() {
    // A minimized window is restored before it is made the foreground window.
    if (IsIconic()) ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
}

// ---- menus

void TMainFrame::RetranslateMenus() {
    app::gRegisterMainFrameResources();
    // Each own template with a menu resource has its shared menu reloaded and translated; a failed
    // reload leaves that menu as it was.
    for (CDocTemplate* docTemplate : app::gOwnTemplates()) {
        if (docTemplate == nullptr || docTemplate->m_nIDResource == 0) continue;
        if (!docTemplate->ReloadSharedMenu()) continue;
        qlang::gTranslateMenuClassic(docTemplate->GetSharedMenu());
    }
    // The default menu is rebuilt the same way, then the menu bar and layout refreshed. OnIdle(0)
    // runs command UI updates at once, so the new texts show their enabled states.
    m_hMenuDefault.DestroyMenu();
    m_hMenuDefault.LoadMenu(kMainMenu);
    qlang::gTranslateMenuClassic(&m_hMenuDefault);
    RefreshMenuBar();
    RecalcLayout();
    if (CWinApp* app = AfxGetApp()) app->OnIdle(0);
    UpdateWindow();
}

// ---- job commands

void TMainFrame::OnPauseSimulation() {
    // Pause toggles: running becomes paused, paused becomes running, other states are left.
    TSimStruct* job = mSimManagerBar.GetSelectedSimulation();
    if (job == nullptr) return;
    if (job->meState == SimStateRunning)
        mSimManagerBar.SetJobState(job, SimStatePaused);
    else if (job->meState == SimStatePaused)
        mSimManagerBar.SetJobState(job, SimStateRunning);
}

void TMainFrame::OnUpdatePauseSimulation(CCmdUI* pCmdUI) {
    // Until the bar window exists no job is read and the command is disabled. The same item
    // becomes "Resume", checked, for a paused job.
    const TSimStruct* job = mSimManagerBar.m_hWnd ? mSimManagerBar.GetSelectedSimulation() : nullptr;
    const TeSimState state = job ? job->meState.load() : SimStateNone;
    pCmdUI->Enable(state == SimStateRunning || state == SimStatePaused);
    pCmdUI->SetCheck(state == SimStatePaused ? 1 : 0);
    pCmdUI->SetText(app::gTr(state == SimStatePaused ? "R&esume" : "&Pause"));
}

void TMainFrame::OnStopSimulation() {
    TSimStruct* job = mSimManagerBar.GetSelectedSimulation();
    // Only running or paused jobs are stopped; queued ones are left to the manager bar.
    if (job != nullptr && (job->meState == SimStateRunning || job->meState == SimStatePaused))
        mSimManagerBar.SetJobState(job, SimStateStopped);
}

void TMainFrame::OnUpdateStopSimulation(CCmdUI* pCmdUI) {
    const TSimStruct* job = mSimManagerBar.m_hWnd ? mSimManagerBar.GetSelectedSimulation() : nullptr;
    const TeSimState state = job ? job->meState.load() : SimStateNone;
    pCmdUI->Enable(state == SimStateRunning || state == SimStatePaused);
}

void TMainFrame::OnRunSimulation() {
    // Runs the active document with no extra arguments and kind 0; enabled only when an editor or
    // the status view is active.
    RunActiveDocument(CStringU(), 0);
}

void TMainFrame::OnUpdateRunSimulation(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetActiveEditDocument() != nullptr || IsStatusViewActive());
}

// ---- windows and bars

void TMainFrame::ShowStatusWindow(bool bShow) {
    // Showing activates the status frame; hiding moves activation to the next MDI child. Nothing
    // happens without a status view.
    CFrameWnd* frame = GetStatusFrame();
    if (frame == nullptr) return;
    if (bShow) {
        frame->ShowWindow(SW_SHOW);
        MDIActivate(frame);
    } else {
        frame->ShowWindow(SW_HIDE);
        MDINext();
    }
    RefreshMenuBar();
}

void TMainFrame::OnSimulationStatus() {
    CFrameWnd* frame = GetStatusFrame();
    if (frame != nullptr) ShowStatusWindow(!frame->IsWindowVisible());
}

void TMainFrame::OnUpdateSimulationStatus(CCmdUI* pCmdUI) {
    CFrameWnd* frame = GetStatusFrame();
    pCmdUI->SetCheck(frame != nullptr && frame->IsWindowVisible() ? 1 : 0);
}

void TMainFrame::OnSimulationManager() {
    // Toggles the manager bar's visibility without delaying the layout.
    ShowControlBar(&mSimManagerBar, mSimManagerBar.IsVisible() ? FALSE : TRUE, FALSE);
}

void TMainFrame::OnUpdateSimulationManager(CCmdUI* pCmdUI) {
    pCmdUI->SetCheck(mSimManagerBar.m_hWnd && mSimManagerBar.IsVisible() ? 1 : 0);
}

void TMainFrame::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) {
    pCmdUI->Enable(TRUE);
}

void TMainFrame::OnSimulationSettings() {
    app::gRunSimulationSettingsSheet(this);
}

void TMainFrame::OnWaveformViewer() {
    BeginWaitCursor();
    // The wait cursor covers opening the waveform viewer for the selected job.
    mSimManagerBar.ShowWaveformViewer(mSimManagerBar.GetSelectedSimulation(), false);
    EndWaitCursor();
}

void TMainFrame::OnToolbarsDialog() {
    mpParts->ShowToolbarsDialog();
}

// ---- help and web

void TMainFrame::OpenHelpDocument(const char* name) {
    mpParts->OpenHelpDocument(name);
}

void TMainFrame::OnHelpManuals() {
    mpParts->OpenHelpPortal();
}
void TMainFrame::OnHelpUserManual() {
    OpenHelpDocument("varkon_useref.pdf");
}
void TMainFrame::OnHelpViewerGuide() {
    OpenHelpDocument("ov_useref.pdf");
}
void TMainFrame::OnHelpVerilogA() {
    OpenHelpDocument("VerilogA_Reference.pdf");
}

void TMainFrame::OpenWebPage(const char* international, const char* japanese) {
    mpParts->OpenWebPage(international, japanese);
}

void TMainFrame::OnWebSupport() {
    OpenWebPage("https://www.quorin-eda.com/support/", "https://www.quorin-eda.com/ja/support/login/");
}

void TMainFrame::OnWebHome() {
    OpenWebPage("https://www.quorin-eda.com/", "https://www.quorin-eda.com/ja/");
}

// ---- batch, errors toggle, folder, packager, encrypt, compile list

void TMainFrame::OnBatch() {
    mpParts->RunBatchDialog();
}

void TMainFrame::OnCreateBatch() {
    OnBatch();
}

CXTPToolBar* TMainFrame::FindSimulationToolBar() const {
    CXTPCommandBars* bars = GetCommandBars();
    return bars ? bars->GetToolBar(mnSimToolBarId) : nullptr;
}

void TMainFrame::OnToggleErrorsToPlexar() {
    // The flipped setting is saved at once. The simulation toolbar's id and images change only
    // when the bar is found, so mnSimToolBarId can lag the setting until the bar exists.
    mbSendErrorsToPlexar = !mbSendErrorsToPlexar;
    WriteProfileInt(settings::kSimulationOptions, settings::kSendErrorsToPlexar, mbSendErrorsToPlexar ? 1 : 0);
    if (CXTPToolBar* bar = FindSimulationToolBar()) {
        mnSimToolBarId = SimulationToolBarId(mbSendErrorsToPlexar);
        gLoadToolBarImages(bar, mnSimToolBarId);
    }
}

void TMainFrame::OnUpdateToggleErrorsToPlexar(CCmdUI* pCmdUI) {
    // Both error-sending items stay enabled and unchecked; the toolbar's image set shows the state
    // instead.
    pCmdUI->Enable(TRUE);
    pCmdUI->SetCheck(0);
}

void TMainFrame::OnOpenFolder() {
    const CString file = GetActiveFile();
    if (file.IsEmpty()) return;
    mpParts->OpenFolder(file);
}

void TMainFrame::OnUpdatePackager(CCmdUI* pCmdUI) {
    // With an editor active, only netlist extensions (sp, spc, cir, ckt) enable the packager;
    // otherwise the active status view does.
    if (GetActiveChildFrame() != nullptr && GetActiveEditDocument() != nullptr) {
        pCmdUI->Enable(HasExtension(GetActiveEditDocument()->GetPathName(), {"sp", "spc", "cir", "ckt"}));
        return;
    }
    pCmdUI->Enable(IsStatusViewActive());
}

void TMainFrame::OnPackager() {
    // The netlist is the active editor's path, or the status view job's netlist; nothing runs when
    // neither gives one.
    CString netlist;
    if (qedit::TEditDocument* document = GetActiveEditDocument()) {
        netlist = document->GetPathName();
    } else if (IsStatusViewActive()) {
        if (TSimStruct* job = GetStatusViewJob()) netlist = job->msNetlist;
    }
    if (netlist.IsEmpty()) return;
    mpParts->RunPackager(netlist);
}

namespace {
bool IsEncryptable(const CString& path) {
    return HasExtension(path, {"sp", "spc", "cir", "ckt", "l", "lib", "md", "mod", "v", "va", "vams", "verilog"});
}
bool IsVerilog(const CString& path) {
    return HasExtension(path, {"v", "va", "vams", "verilog"});
}
} // namespace

void TMainFrame::OnUpdateEncrypt(CCmdUI* pCmdUI) {
    qedit::TEditDocument* document = GetActiveEditDocument();
    pCmdUI->Enable(document != nullptr && IsEncryptable(document->GetPathName()));
}

void TMainFrame::OnEncrypt() {
    qedit::TEditDocument* document = GetActiveEditDocument();
    if (document == nullptr || !IsEncryptable(document->GetPathName())) return;
    // Verilog sources are encrypted by path; other encryptable files by the editor's current text,
    // so unsaved changes are included.
    if (IsVerilog(document->GetPathName()))
        mpParts->EncryptVerilog(document->GetPathName());
    else
        mpParts->EncryptText(document->GetText(), document->GetPathName());
}

void TMainFrame::OnCompileVerilog() {
    mpParts->RunCompileList();
}

void TMainFrame::OnSetupApplication() {
    mpParts->RunApplicationSettings();
}

void TMainFrame::OnSetupExamples() {
    gSetupExamplesDialog(true);
}

// ---- parameter browsers and the electromigration checker

void TMainFrame::OnEvaluateModels() {
    app::gOnEvaluateModels(mpParts->ParamContext());
}
void TMainFrame::OnUpdateEvaluateModels(CCmdUI* pCmdUI) {
    app::gOnUpdateEvaluateModels(mpParts->ParamContext(), pCmdUI);
}
void TMainFrame::OnLibraryModels() {
    app::gOnLibraryModels(mpParts->ParamContext());
}
void TMainFrame::OnUpdateLibraryModels(CCmdUI* pCmdUI) {
    app::gOnUpdateLibraryModels(mpParts->ParamContext(), pCmdUI);
}
void TMainFrame::OnDeviceParameters() {
    app::gOnDeviceParameters(mpParts->ParamContext());
}
void TMainFrame::OnUpdateDeviceParameters(CCmdUI* pCmdUI) {
    app::gOnUpdateDeviceParameters(mpParts->ParamContext(), pCmdUI);
}
void TMainFrame::OnModelsSupported() {
    app::gOnModelsSupported(mpParts->ParamContext());
}
void TMainFrame::OnEmChecker() {
    gRunEmCheckerCommand(this, *this);
}

// ---- toolbar controls

std::vector<CString> TMainFrame::EngineTypeItems(bool bWine) {
    // The order fixes the combo indices stored as the engine type: 0 sequential, 1 concurrent, 2
    // remote. The remote entry is left out when gIsWineForCombo returns true.
    std::vector<CString> items{app::gTr("Sequential"), app::gTr("Concurrent")};
    if (!bWine) items.push_back(app::gTr("Remote"));
    return items;
}

int TMainFrame::OnCreateControl(LPCREATECONTROLSTRUCT lpCreateControl) {
    if (lpCreateControl == nullptr || !lpCreateControl->bToolBar) return 0;
    const UINT id = lpCreateControl->nID;
    // Asked for every button of every toolbar: only the two combo boxes read the profile.
    if (id != app::kEngineTypeCombo && id != app::kConcurrencyCombo) return 0;
    // Engine type 0 disables the concurrency combo created below.
    const int engineType = ProfileInt(settings::kSimulationOptions, settings::kEngineType, 0);
    if (id == app::kEngineTypeCombo) {
        auto* combo = new CXTPControlComboBox(app::kEngineTypeCombo);
        for (const CString& item : EngineTypeItems(app::gIsWineForCombo())) combo->AddString(item);
        combo->SetWidth(ScaleFrom96(88));
        // A stored value without a matching item, such as 2 when the remote entry is absent, is
        // passed to SetCurSel as it is.
        combo->SetCurSel(engineType);
        combo->SetTooltip("Simulator Type");
        combo->SetDropDownListStyle(FALSE);
        lpCreateControl->pControl = combo;
        return 1;
    }
    if (id == app::kConcurrencyCombo) {
        auto* combo = new CXTPControlComboBox(app::kConcurrencyCombo);
        // One item per hardware thread, at least one; item i shows i threads.
        const int threads = std::max(1, app::gHardwareThreads());
        for (int i = 1; i <= threads; ++i) {
            const CString item = gFormat(" %d", i);
            combo->AddString(item);
        }
        combo->SetWidth(ScaleFrom96(50));
        const int concurrency = ProfileInt(settings::kSimulationOptions, settings::kConcurrency, 1);
        // The stored count is clamped to the list: 8 with 4 threads selects index 3 (" 4"), 0 or
        // less selects index 0.
        combo->SetCurSel(std::max(0, std::min(concurrency - 1, threads - 1)));
        combo->SetTooltip("Concurrent simulations");
        combo->SetEnabled(engineType != 0);
        combo->SetDropDownListStyle(FALSE);
        lpCreateControl->pControl = combo;
        return 1;
    }
    return 0;
}

void TMainFrame::OnEngineTypeChanged(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<TControlNotify*>(pNMHDR);
    auto* combo = notify ? dynamic_cast<CXTPControlComboBox*>(notify->pControl) : nullptr;
    // The notification is always reported as handled, even when the control is unknown.
    if (pResult) *pResult = 1;
    if (combo == nullptr) return;
    const int item = combo->GetCurSel();
    const int stored = ProfileInt(settings::kSimulationOptions, settings::kEngineType, 0);
    // Choosing remote (index 2) needs a valid remote configuration; otherwise the combo goes back
    // to the stored choice and nothing is written.
    if (item == 2 && !app::gVerifyRemoteConfiguration()) {
        combo->SetCurSel(stored);
        return;
    }
    // An unchanged or empty selection writes nothing. Otherwise the concurrency combo on the same
    // bar follows the new type before the choice is saved.
    if (item == stored || item < 0) return;
    if (CXTPToolBar* bar = combo->GetParent())
        if (CXTPControl* concurrency = bar->FindControl(app::kConcurrencyCombo)) concurrency->SetEnabled(item != 0);
    WriteProfileInt(settings::kSimulationOptions, settings::kEngineType, item);
}

void TMainFrame::OnConcurrencyChanged(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<TControlNotify*>(pNMHDR);
    auto* combo = notify ? dynamic_cast<CXTPControlComboBox*>(notify->pControl) : nullptr;
    if (pResult) *pResult = 1;
    if (combo == nullptr || combo->GetCurSel() < 0) return;
    // Selection index 0 stands for one concurrent simulation, so the stored value is the index
    // plus one; it is written only when it differs.
    const int value = combo->GetCurSel() + 1;
    if (value != ProfileInt(settings::kSimulationOptions, settings::kConcurrency, 1))
        WriteProfileInt(settings::kSimulationOptions, settings::kConcurrency, value);
}

void TMainFrame::OnButtonSize(UINT nID) {
    int index = -1;
    // Auto maps to the auto-size index; a size id maps to its offset from ID_BUTTON_SIZE_FIRST
    // when within GetSizeCount, and any other id is ignored.
    if (nID == ID_BUTTON_SIZE_AUTO)
        index = CToolBarPng::GetAutoSizeIndex();
    else if (nID >= ID_BUTTON_SIZE_FIRST &&
             static_cast<int>(nID - ID_BUTTON_SIZE_FIRST) < CToolBarPng::GetSizeCount())
        index = static_cast<int>(nID - ID_BUTTON_SIZE_FIRST);
    else
        return;
    // No reload when the size is unchanged or the auto index is negative.
    if (index < 0 || index == CToolBarPng::GetSizeIndex()) return;
    CToolBarPng::SetSizeIndex(index);
    ReloadToolBarImages();
}

void TMainFrame::ReloadToolBarImages() {
    CXTPCommandBars* bars = GetCommandBars();
    if (bars == nullptr) return;
    // Every command bar reloads its images for its own bar id at the new size.
    for (int i = 0; i < bars->GetCount(); ++i)
        if (CXTPToolBar* bar = bars->GetAt(i)) gLoadToolBarImages(bar, bar->GetBarID());
}

void TMainFrame::OnUpdateButtonSize(CCmdUI* pCmdUI) {
    // Only the fixed-size items are checked, by the current index; the Auto item has no update
    // handler here.
    pCmdUI->SetCheck(pCmdUI->m_nID == ID_BUTTON_SIZE_FIRST + static_cast<UINT>(CToolBarPng::GetSizeIndex()));
}
