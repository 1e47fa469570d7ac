// Frame windows: the main frame (CFrameWnd on a QMainWindow), the MDI frame (CMDIFrameWnd with a
// QMdiArea as its client) and MDI child frames (CMDIChildWnd on a QMdiSubWindow); the control
// bars that dock at a frame; accelerator tables.
//
// Command routing (OnCmdMsg): an MDI frame asks its active child frame first, which asks its
// active view (and the view its document and the document its template), then itself, then the
// application. A derived frame may put other targets in front.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"

#include <string>
#include <vector>

class CDocument;
class CView;
class CDocTemplate;
class CFrameWnd;
class CMDIChildWnd;
class CControlBar;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;

namespace mfc {
class TFrameMenuBar;
// The size of a top-level frame made without one (the system's default size).
inline constexpr int kDefaultFrameWidth = 800;
inline constexpr int kDefaultFrameHeight = 600;
} // namespace mfc

// What a frame needs to make its view: the view class, the document, the template.
struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// ---- accelerators

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

namespace mfc {
// Registers an accelerator table resource.
void gSetAcceleratorTable(UINT nID, const std::vector<ACCEL>& table);
HACCEL gLoadAccelerators(UINT nID);
// The command of the key with these modifiers (FSHIFT | FCONTROL | FALT), or 0.
WORD gFindAccelerator(HACCEL hAccel, UINT vk, BYTE modifiers);
} // namespace mfc

// Sends WM_COMMAND (high word 1) for a WM_KEYDOWN/WM_SYSKEYDOWN that the table holds; the key's
// modifiers travel in the message's lParam as FSHIFT | FCONTROL | FALT (our message source sets
// them). TRUE when translated.
BOOL TranslateAccelerator(HWND hWnd, HACCEL hAccTable, MSG* pMsg);

// ---- icons

namespace mfc {
// Registers the image file of an icon resource: a frame loaded from that resource id carries it
// (a document template's id is its icon's).
void gSetIconResource(UINT nID, const std::string& imagePath);
// The image file of the icon resource, or an empty text.
std::string gFindIconResource(UINT nID);
} // namespace mfc

// ---- control bars

// Bar styles.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0040;
constexpr DWORD CBRS_SIZE_FIXED = 0x0080;
constexpr DWORD CBRS_FLOATING = 0x0001;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

constexpr DWORD LM_STRETCH = 0x01;
constexpr DWORD LM_HORZ = 0x02;
constexpr DWORD LM_MRUWIDTH = 0x04;
constexpr DWORD LM_HORZDOCK = 0x08;
constexpr DWORD LM_VERTDOCK = 0x10;
constexpr DWORD LM_LENGTHY = 0x20;
constexpr DWORD LM_COMMIT = 0x40;

// A bar that a frame holds at one of its edges: a dock (QDockWidget) around the bar's own
// widget. Toolbars and status bars derive from it too.
class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    CControlBar();
    ~CControlBar() override;

    // Refreshes the bar's elements from the update handlers that pTarget routes to.
    virtual void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {}
    // Shows a text in the bar's message pane, for bars that have one.
    virtual void SetBarMessageText(LPCSTR lpszText) {}
    virtual CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz);
    virtual CSize CalcDynamicLayout(int nLength, DWORD nMode);

    void EnableDocking(DWORD dwDockStyle);
    DWORD GetBarStyle() const { return m_dwBarStyle; }
    void SetBarStyle(DWORD dwStyle) { m_dwBarStyle = dwStyle; }
    BOOL IsFloating() const;
    BOOL IsVisible() const;
    // The dock bar id of the side it is docked at (AFX_IDW_DOCKBAR_TOP ...), 0 when floating.
    UINT GetDockBarID() const;
    CFrameWnd* GetDockingFrame() const { return m_pDockSite; }

    CFrameWnd* m_pDockSite = nullptr;
    DWORD m_dwBarStyle = 0;
    DWORD m_dwDockStyle = 0;
    CSize m_sizeDefault;

protected:
    friend class CFrameWnd;
    // The Qt widget the frame places: the dock for docking bars, the bar itself otherwise.
    virtual QWidget* GetPlacementWidget() const;
    QWidget* mpDock = nullptr; // the QDockWidget around a docking bar
};

// ---- frames

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the window, loads the menu, accelerator table and title of the resource id, and
    // makes the view of the context. FALSE when creation fails.
    virtual BOOL LoadFrame(UINT nIDResource,
                           DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
    virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    virtual void ActivateFrame(int nCmdShow = -1);
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
    virtual void RecalcLayout(BOOL bNotify = TRUE) {}
    virtual CFrameWnd* GetActiveFrame() { return this; }
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
    virtual CDocument* GetActiveDocument();
    BOOL IsFrameWnd() const { return TRUE; }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnClose() override;
    void OnDestroy() override;
    void PostNcDestroy() override;

    // Menus: the default menu of the frame's resource; what the menu bar shows.
    CMenu* GetDefaultMenu() {
        return m_hMenuDefault.GetMenuItemCount() ? &m_hMenuDefault : nullptr;
    }
    virtual CMenu* GetShownMenu();
    // Rebuilds the menu bar from the shown menu when it changed.
    void RefreshMenuBar();
    // The popup is about to open: update its items (handlers on, items without a handler
    // disabled when m_bAutoMenuEnable).
    virtual void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    virtual void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu);
    BOOL m_bAutoMenuEnable = TRUE;

    // The message pane of the status bar.
    virtual void SetMessageText(LPCSTR lpszText);
    void SetMessageText(UINT nID);
    CWnd* GetMessageBar();
    // Updates every control bar from the update handlers (the idle pass).
    virtual void OnIdleUpdateCmdUI();

    // Control bars.
    void EnableDocking(DWORD dwDockStyle);
    void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, LPCRECT lpRect = nullptr);
    void FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle = CBRS_ALIGN_TOP);
    void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
    void AddControlBar(CControlBar* pBar);
    void RemoveControlBar(CControlBar* pBar);
    const std::vector<CControlBar*>& GetControlBars() const { return m_listControlBars; }
    CControlBar* GetControlBar(UINT nID);
    // The View menu's bar items (the status bar's): show or hide the bar of that id, ticked
    // while it shows; FALSE when there is no such bar.
    BOOL OnBarCheck(UINT nID);
    void OnUpdateControlBarMenu(CCmdUI* pCmdUI);
    // Stores and restores the bars' visibility and places under the profile section prefix.
    void SaveBarState(LPCSTR lpszProfileName) const;
    void LoadBarState(LPCSTR lpszProfileName);
    DWORD m_dwDockStyle = 0;

    HACCEL m_hAccelTable = nullptr;
    BOOL LoadAccelTable(UINT nIDResource);
    UINT m_nIDHelp = 0;
    CString m_strTitle;

    QMainWindow* GetMainWindowWidget() const;

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    // Puts the view's widget where the frame shows its client.
    virtual void SetClientWidget(QWidget* pWidget);
    void UpdateFrameTitleForDocument(LPCSTR lpszDocName);

    CView* m_pViewActive = nullptr;
    CMenu m_hMenuDefault;
    UINT m_nIDResource = 0;
    std::vector<CControlBar*> m_listControlBars;
    mfc::TFrameMenuBar* mpMenuBar = nullptr;
    friend class mfc::TFrameMenuBar;
};

constexpr UINT MDITILE_VERTICAL = 0x0000;
constexpr UINT MDITILE_HORIZONTAL = 0x0001;

class CMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIFrameWnd)
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // The MDI client window (the QMdiArea); a system class may subclass it.
    HWND m_hWndMDIClient = nullptr;
    QMdiArea* GetMdiArea() const { return mpMdiArea; }

    // The active child frame; hidden children are never active. pbMaximized receives whether
    // it is maximized.
    CMDIChildWnd* MDIGetActive(BOOL* pbMaximized = nullptr) const;
    void MDIActivate(CWnd* pWndActivate);
    void MDICascade();
    void MDITile(int nType = MDITILE_HORIZONTAL);
    void MDINext();
    void MDIPrev();
    void MDIMaximize(CWnd* pWnd);
    // Child frames in creation order (hidden ones included).
    std::vector<CMDIChildWnd*> GetChildFrames() const;

    CFrameWnd* GetActiveFrame() override;
    CMenu* GetShownMenu() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;

protected:
    void OnWindowCascade();
    void OnWindowTileHorz();
    void OnWindowTileVert();
    void OnWindowChild(UINT nID);
    void OnUpdateWindowCommand(CCmdUI* pCmdUI);

    QMdiArea* mpMdiArea = nullptr;
    CWnd* mpClientWnd = nullptr; // the object standing for the client until subclassed
    friend class CMDIChildWnd;

    DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIChildWnd)
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    BOOL LoadFrame(UINT nIDResource,
                   DWORD dwDefaultStyle = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW |
                                          FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const { return m_pMDIFrame; }
    // Destroying a child goes through the MDI client (WM_MDIDESTROY), whose default handling
    // destroys the window.
    BOOL DestroyWindow() override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;
    void MDIDestroy();
    void MDIActivate();
    void MDIMaximize();
    void MDIRestore();
    void ActivateFrame(int nCmdShow = -1) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    // The menu shown while this child is active (its template's menu), or null.
    CMenu* GetSharedMenu() const { return m_pMenuShared; }
    void SetSharedMenu(CMenu* pMenu) { m_pMenuShared = pMenu; }
    // Called when the child becomes (or stops being) the active one.
    virtual void OnMDIActivate(BOOL bActivate, CWnd* pActivateWnd, CWnd* pDeactivateWnd);
    QMdiSubWindow* GetSubWindow() const;

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    void SetClientWidget(QWidget* pWidget) override;

    CMDIFrameWnd* m_pMDIFrame = nullptr;
    CMenu* m_pMenuShared = nullptr;
};
