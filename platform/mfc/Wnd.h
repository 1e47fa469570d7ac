// CWnd: a framework window bound to a Qt widget, with a handle of the message layer
// (platform/win/Messages.h), so that PostMessage and SendMessage reach it from any thread. The
// widget's events reach the virtual message handlers (OnCreate, OnSize, OnClose, OnSetFocus,
// OnContextMenu, ...); a handler that calls the base class's version lets the widget do its own
// processing too. Messages sent with SendMessage go through WindowProc: WM_COMMAND to OnCommand and
// the command routing, others to the ON_MESSAGE rows of the message map. PostMessage may be called
// from any thread.
//
// Thread rule: every member except PostMessage (and mfc::gPostMessage) runs on the GUI thread.
#pragma once

#include "platform/mfc/CmdTarget.h"

#include <map>
#include <vector>

class QWidget;
class CFrameWnd;
class CMenu;

namespace mfc {
class TWndHook;
class TWndTarget;
} // namespace mfc

// Window styles (the subset the system uses).
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    HWND m_hWnd = nullptr;

    CWnd();
    ~CWnd() override;

    // ---- binding to Qt
    QWidget* GetWidget() const { return mpWidget; }
    // Binds an existing widget to this object (as subclassing a window does); the widget's
    // events then reach this object's handlers. FALSE when either is already bound.
    BOOL Attach(QWidget* pWidget);
    // Unbinds without destroying the widget.
    QWidget* Detach();
    // Binds the dialog control nID of pParent.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();

    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    static CWnd* FromWidget(const QWidget* pWidget);
    HWND GetSafeHwnd() const { return m_hWnd; }

    // ---- creation and destruction
    virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    // Runs OnDestroy for the window and its child windows, deletes the widget, and lets each
    // object clean up in PostNcDestroy (frames and views delete themselves there). When Create
    // fails, the object itself is left to its creator (only its child windows clean up).
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PostNcDestroy() {}

    // ---- messages
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues the message for the GUI thread; FALSE when the window is gone.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Sends a command or update request to this window's owner frame, or asks the children.
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                                  BOOL bDeep = TRUE);

    // ---- state
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    void SetWindowText(LPCSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* pWndNewParent);
    // The frame that holds this window (for a child view: its MDI child or main frame).
    CFrameWnd* GetParentFrame() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const { return static_cast<int>(mnCtrlId); }
    int SetDlgCtrlID(int nID);
    void SetDlgItemText(int nID, LPCSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    void SetRedraw(BOOL bRedraw = TRUE);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl);
    DWORD GetStyle() const { return mdwStyle; }
    DWORD GetExStyle() const { return mdwExStyle; }
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    void DragAcceptFiles(BOOL bAccept = TRUE);
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    BOOL SetForegroundWindow();
    CMenu* GetMenu() const { return nullptr; }

    // ---- message handlers
    virtual int OnCreate(LPCREATESTRUCT lpCreateStruct);
    virtual void OnDestroy() {}
    virtual void OnClose();
    virtual void OnSize(UINT nType, int cx, int cy);
    virtual void OnSetFocus(CWnd* pOldWnd);
    virtual void OnKillFocus(CWnd* pNewWnd);
    virtual void OnShowWindow(BOOL bShow, UINT nStatus);
    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual void OnContextMenu(CWnd* pWnd, CPoint pos);
    virtual void OnLButtonDown(UINT nFlags, CPoint point);
    virtual void OnLButtonUp(UINT nFlags, CPoint point);
    virtual void OnLButtonDblClk(UINT nFlags, CPoint point);
    virtual void OnMouseMove(UINT nFlags, CPoint point);
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    virtual void OnSysColorChange() {}
    virtual void OnGetMinMaxInfo(MINMAXINFO* lpMMI) {}
    // Files dropped on the window (paths in the ANSI code page).
    virtual void OnDropFiles(const std::vector<CString>& paths);

protected:
    // Makes the widget for Create; the default is a plain QWidget.
    virtual QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs);
    // The default processing of the message being handled: the widget's own processing for
    // widget events, DefWindowProc for messages sent through WindowProc.
    LRESULT Default();

    DWORD mdwStyle = 0;
    DWORD mdwExStyle = 0;
    UINT mnCtrlId = 0;

private:
    friend class mfc::TWndHook;
    void Bind(QWidget* pWidget);
    void Unbind();
    void WidgetDestroyed();
    BOOL DestroyWindowImpl(bool bPostNcDestroySelf);
    mfc::TWndTarget* mpTarget = nullptr; // what the message layer knows the handle by
    void ReleaseTarget();
    mfc::TWndTarget* TakeTarget() {
        mfc::TWndTarget* target = mpTarget;
        mpTarget = nullptr;
        return target;
    }

    QWidget* mpWidget = nullptr;
    mfc::TWndHook* mpHook = nullptr;
    bool mbCallDefault = false;
    bool mbDestroying = false;
    MSG mCurrent; // the message WindowProc is handling
    // Binds with the handle of another object's binding (subclassing keeps the window's handle).
    void BindWithTarget(QWidget* pWidget, mfc::TWndTarget* pTarget, HWND hWnd);
    std::map<int, UINT_PTR> mTimers; // Qt timer id -> event id
};

namespace mfc {
// The message layer's calls (PostMessage, SendMessage, IsWindow), for code that reads better
// with the framework's names; any thread.
BOOL gPostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT gSendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL gIsWindow(HWND hWnd);
} // namespace mfc
