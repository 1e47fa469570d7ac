/*
 * MDI child frame for the status view. It saves its placement when destroyed and turns a
 * system-menu close into a command posted to the main window. It keeps itself at least as large as
 * OnGetMinMaxInfo says. ApplyMinimumTrackSize runs after the initial update, when the active view
 * exists to report its minimum.
 */
#include "COutputChildFrame.h"

#include "platform/mfc/WinApp.h"
#include "platform/qctrl/Controls.h"
#include "simulation/ShellServices.h"
#include "simulation/TSimOutputDlg.h"

#include <QMdiSubWindow>

IMPLEMENT_DYNCREATE(COutputChildFrame, CMDIChildWnd)

COutputChildFrame::COutputChildFrame() = default;
COutputChildFrame::~COutputChildFrame() = default;

BOOL COutputChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_CLIPCHILDREN;
    return CMDIChildWnd::PreCreateWindow(cs);
}

void COutputChildFrame::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
    CMDIChildWnd::InitialUpdateFrame(pDoc, bMakeVisible);
    ApplyMinimumTrackSize();
}

void COutputChildFrame::OnDestroy() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // The placement is written only when it could be read.
    if (GetWindowPlacement(&placement)) gWriteWindowPlacement(&placement, kPlacementName);
    CMDIChildWnd::OnDestroy();
}

void COutputChildFrame::OnSysCommand(UINT nID, LPARAM lParam) {
    if (nID != SC_CLOSE) {
        CMDIChildWnd::OnSysCommand(nID, lParam);
        return;
    }
    // The main window's "Simulation Status" command hides the window; nothing is destroyed.
    HWND main = nullptr;
    // The main window is taken from the app services, falling back to AfxGetMainWnd. If neither is
    // found, the close does nothing. Posting lets the command run after this handler returns.
    if (simulation::TAppServices* app = simulation::gGetAppServices())
        if (simulation::TMainWindowServices* window = app->GetMainWindow()) main = window->GetWindowHandle();
    if (main == nullptr)
        if (CWnd* wnd = AfxGetMainWnd()) main = wnd->m_hWnd;
    if (main != nullptr) ::PostMessage(main, WM_COMMAND, simulation::kCommandSimulationStatus, 0);
}

void COutputChildFrame::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    lpMMI->ptMinTrackSize.x = kDefaultMinWidth;
    lpMMI->ptMinTrackSize.y = kDefaultMinHeight;
    // Only a TSimOutputDlg view replaces the defaults, and its size replaces both of them, even
    // when smaller.
    if (auto* view = dynamic_cast<TSimOutputDlg*>(GetActiveView())) {
        const CSize size = view->GetMinimumFrameSize();
        lpMMI->ptMinTrackSize.x = size.cx;
        lpMMI->ptMinTrackSize.y = size.cy;
    }
}

void COutputChildFrame::ApplyMinimumTrackSize() {
    QWidget* widget = GetWidget();
    if (widget == nullptr) return;
    MINMAXINFO info{};
    // The zeroed MINMAXINFO is filled by the same handler, so both paths give the same minimum.
    OnGetMinMaxInfo(&info);
    widget->setMinimumSize(info.ptMinTrackSize.x, info.ptMinTrackSize.y);
}
