// The command-bars kit: toolbars whose buttons carry command ids (with images from PNG strips),
// combo boxes in toolbars, the status bar with its panes, the toolbar context menu, and the
// layout of the bars saved under a profile name. Buttons and panes show the state that the
// update handlers give on the frame's idle pass; clicking a button sends its command to the
// frame, choosing in a combo box sends the execute notification (code 100) to the frame.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Frame.h"

#include <memory>
#include <vector>

class QAction;
class QImage;
class QComboBox;
class QToolBar;
class QStatusBar;
class QLabel;
class QMenu;
class CXTPToolBar;
class CXTPCommandBars;

// Messages and notifications of the kit.
// Values of this layer's own, clear of the application's WM_APP messages.
constexpr UINT WM_TOOLBAR_CONTEXTMENU = WM_APP + 0x3F0;
constexpr UINT WM_XTP_CREATECONTROL = WM_APP + 0x3F1;
constexpr UINT CBN_XTP_EXECUTE = 100;
constexpr UINT ID_TOOLBAR_POPUP_FIRST = 0xEE00; // the toolbars' items of the toolbar popup

enum TeControlType {
    ControlTypeError,
    ControlTypeButton,
    ControlTypePopup,
    ControlTypeComboBox,
    ControlTypeEdit,
    ControlTypeLabel
};
enum TeBarPosition {
    BarPositionTop,
    BarPositionBottom,
    BarPositionLeft,
    BarPositionRight,
    BarPositionFloating,
    BarPositionPopup,
    BarPositionNone
};

class CXTPControl {
public:
    explicit CXTPControl(UINT nID = 0) : mnID(nID) {}
    virtual ~CXTPControl() = default;
    UINT GetID() const { return mnID; }
    void SetID(UINT nID) { mnID = nID; }
    virtual TeControlType GetType() const { return ControlTypeButton; }
    virtual void SetEnabled(BOOL bEnabled);
    BOOL GetEnabled() const { return mbEnabled; }
    virtual void SetChecked(BOOL bChecked);
    BOOL GetChecked() const { return mbChecked; }
    virtual void SetCaption(LPCSTR lpszCaption);
    CString GetCaption() const { return msCaption; }
    void SetTooltip(LPCSTR lpszTooltip);
    void SetVisible(BOOL bVisible);
    BOOL IsVisible() const { return mbVisible; }
    CXTPToolBar* GetParent() const { return mpParent; }
    QAction* GetAction() const { return mpAction; }

protected:
    friend class CXTPToolBar;
    UINT mnID;
    BOOL mbEnabled = TRUE;
    BOOL mbChecked = FALSE;
    BOOL mbVisible = TRUE;
    CString msCaption;
    CString msTooltip;
    CXTPToolBar* mpParent = nullptr;
    QAction* mpAction = nullptr;
};

class CXTPControlComboBox : public CXTPControl {
public:
    explicit CXTPControlComboBox(UINT nID = 0) : CXTPControl(nID) {}
    TeControlType GetType() const override { return ControlTypeComboBox; }
    int AddString(LPCSTR lpszString);
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int nIndex);
    CString GetListBoxText(int nIndex) const;
    void ResetContent();
    // The least width: the box is wider only as far as its widest item needs in its font.
    void SetWidth(int nWidth);
    void SetDropDownListStyle(BOOL bEditable = FALSE);
    CString GetEditText() const;
    void SetEnabled(BOOL bEnabled) override;
    QComboBox* GetComboBox() const { return mpCombo; }

protected:
    friend class CXTPToolBar;
    void FitWidth();
    QComboBox* mpCombo = nullptr;
    std::vector<CString> mPending; // strings added before the box exists
    int mnPendingSel = -1;
    int mnWidth = 0;
    bool mbEditable = false;
};

// What the frame is asked when the kit makes a toolbar's control (WM_XTP_CREATECONTROL): it may
// put its own control (a combo box) in pControl.
struct CREATECONTROLSTRUCT {
    UINT nID = 0;
    CXTPToolBar* pCommandBar = nullptr;
    BOOL bToolBar = TRUE;
    TeControlType controlType = ControlTypeButton;
    CXTPControl* pControl = nullptr;
};
using LPCREATECONTROLSTRUCT = CREATECONTROLSTRUCT*;

// The execute notification of a control.
struct TControlNotify {
    NMHDR hdr;
    CXTPControl* pControl;
};

// A frame's handler of WM_XTP_CREATECONTROL: int OnCreateControl(LPCREATECONTROLSTRUCT);
// non-zero when it made the control.
#define ON_BAR_CREATECONTROL()                                                                     \
    {WM_XTP_CREATECONTROL,                                                                         \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     nullptr,                                                                                      \
     TeMsgKind::Message,                                                                           \
     [](CCmdTarget* t, UINT, WPARAM, LPARAM l, void*) -> LRESULT {                                 \
         return static_cast<LRESULT>(static_cast<ThisClass*>(t)->OnCreateControl(                  \
             reinterpret_cast<LPCREATECONTROLSTRUCT>(l)));                                         \
     }},
#define ON_BAR_EXECUTE(id, memberFxn) ON_NOTIFY(CBN_XTP_EXECUTE, id, memberFxn)

namespace cmdbars {
// Registers a toolbar resource: its button ids in order, 0 for a separator.
void gSetToolBarResource(UINT nID, const std::vector<UINT>& buttons);
const std::vector<UINT>* gFindToolBarResource(UINT nID);
} // namespace cmdbars

class CXTPToolBar : public CControlBar {
    DECLARE_DYNAMIC(CXTPToolBar)
public:
    CXTPToolBar();
    ~CXTPToolBar() override;

    // Makes the toolbar's controls from the resource (asking the site for special controls);
    // FALSE when there is no such resource.
    BOOL LoadToolBar(UINT nIDResource);
    // The same, each button made with its images from the strips (see SetImages) at once.
    BOOL LoadToolBar(UINT nIDResource, const QImage& normal, const QImage& disabled);
    BOOL SetButtons(const UINT* pButtons, int nCount);
    UINT GetBarID() const { return mnBarID; }
    CString GetTitle() const { return msTitle; }
    void SetTitle(LPCSTR lpszTitle);
    int GetControlCount() const { return static_cast<int>(mControls.size()); }
    CXTPControl* GetControl(int nIndex) const;
    CXTPControl* FindControl(UINT nID) const;
    // The toolbar's entries in order (0 for separators), as loaded.
    const std::vector<UINT>& GetButtonIds() const { return mButtons; }
    // Images of the controls from two strips of square images (normal and disabled); one
    // image per entry that is not a separator.
    BOOL SetImages(const QImage& normal, const QImage& disabled);
    int GetImageSize() const { return mnImageSize; }
    void SetVisible(BOOL bVisible);
    BOOL IsVisible() const;
    BOOL IsFloating() const;
    TeBarPosition GetPosition() const;
    void SetFlags(DWORD dwFlagsAdd, DWORD dwFlagsRemove = 0) {
        mdwFlags = (mdwFlags & ~dwFlagsRemove) | dwFlagsAdd;
    }
    DWORD GetFlags() const { return mdwFlags; }
    BOOL m_bCloseable = TRUE;
    CXTPCommandBars* GetCommandBars() const { return mpCommandBars; }
    QToolBar* GetQToolBar() const;

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

protected:
    friend class CXTPCommandBars;
    void AddControl(std::unique_ptr<CXTPControl> control);
    void Execute(CXTPControl* pControl);
    void Clear();
    void ApplyImageSize(int size);

    CXTPCommandBars* mpCommandBars = nullptr;
    UINT mnBarID = 0;
    CString msTitle;
    DWORD mdwFlags = 0;
    int mnImageSize = 0;
    // The strips the buttons being made take their images from, while LoadToolBar makes them.
    const QImage* mpLoadingNormal = nullptr;
    const QImage* mpLoadingDisabled = nullptr;
    std::vector<UINT> mButtons;
    std::vector<std::unique_ptr<CXTPControl>> mControls;
};

class CXTPImageManager {
public:
    void SetMaskColor(COLORREF clrMask) { mclrMask = clrMask; }
    COLORREF GetMaskColor() const { return mclrMask; }

private:
    COLORREF mclrMask = RGB(192, 192, 192);
};

class CXTPCommandBars : public CCmdTarget {
    DECLARE_DYNCREATE(CXTPCommandBars)
public:
    CXTPCommandBars();
    ~CXTPCommandBars() override;

    // Adds a toolbar (its window made at once) to the site frame.
    CXTPToolBar* Add(LPCSTR lpszName, TeBarPosition barPosition = BarPositionTop);
    int GetCount() const { return static_cast<int>(mToolBars.size()); }
    CXTPToolBar* GetAt(int nIndex) const;
    CXTPToolBar* GetToolBar(UINT nBarID) const;
    CFrameWnd* GetSite() const { return mpSite; }
    void SetSite(CFrameWnd* pSite) { mpSite = pSite; }
    CXTPImageManager* GetImageManager() { return &mImageManager; }
    BOOL IsCustomizeMode() const { return mbCustomizeMode; }
    void SetCustomizeMode(BOOL bMode) { mbCustomizeMode = bMode; }
    // Puts the toolbar on the same row, right of the other one.
    void DockRightOf(CXTPToolBar* pBar, CXTPToolBar* pLeftOf);
    void FloatToolBar(CXTPToolBar* pBar, CPoint point);
    void ToggleVisible(int nIndex);

    // The popup of the toolbars: one checked item per toolbar (ID_TOOLBAR_POPUP_FIRST + index).
    // The caller owns it.
    virtual CMenu* GetToolbarsPopup();
    // The context menu of a toolbar (null: of the bars' area) at a screen point.
    virtual void ContextMenu(CXTPToolBar* pToolBar, CPoint point);
    // The menu last shown by ContextMenu (for tests and for handlers of the site message).
    const CMenu* GetLastContextMenu() const { return mpLastContextMenu.get(); }
    // Shows a popup and returns the command chosen (0 for none); tests replace it.
    virtual UINT TrackPopup(CMenu* pPopup, CPoint point);

    // The bars' layout (places, visibility) under the profile name.
    void SaveCommandBars(LPCSTR lpszProfileName);
    void LoadCommandBars(LPCSTR lpszProfileName);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    friend class CXTPToolBar;
    CFrameWnd* mpSite = nullptr;
    std::vector<CXTPToolBar*> mToolBars; // owned
    CXTPImageManager mImageManager;
    BOOL mbCustomizeMode = FALSE;
    std::unique_ptr<CMenu> mpLastContextMenu;
};

class CXTPStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CXTPStatusBar)
public:
    CXTPStatusBar();
    ~CXTPStatusBar() override;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT nID = AFX_IDW_STATUS_BAR);
    // The panes: ID_SEPARATOR for the message pane, else a string id whose text sizes the
    // pane (and is its text while enabled).
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int GetPaneCount() const { return static_cast<int>(mPanes.size()); }
    UINT GetItemID(int nIndex) const;
    int CommandToIndex(UINT nIDFind) const;
    BOOL SetPaneText(int nIndex, LPCSTR lpszNewText, BOOL bUpdate = TRUE);
    CString GetPaneText(int nIndex) const;
    void SetBarMessageText(LPCSTR lpszText) override;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    struct TPane {
        UINT id;
        CString indicator; // the string of the id
        QLabel* label;
    };
    std::vector<TPane> mPanes;
};

// A frame that is a command-bars site.
class CXTPMDIFrameWnd : public CMDIFrameWnd {
    DECLARE_DYNCREATE(CXTPMDIFrameWnd)
public:
    CXTPMDIFrameWnd();
    ~CXTPMDIFrameWnd() override;
    // Makes the command bars (of the given class, derived from CXTPCommandBars).
    BOOL InitCommandBars(CRuntimeClass* pCommandBarsClass = nullptr);
    CXTPCommandBars* GetCommandBars() const { return mpCommandBars; }
    void SaveCommandBars(LPCSTR lpszProfileName);
    void LoadCommandBars(LPCSTR lpszProfileName);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void OnDestroy() override;

protected:
    CXTPCommandBars* mpCommandBars = nullptr;
};
