/*
 * Binds CWnd objects to Qt widgets and carries traffic both ways between Qt events and MFC-style
 * messages. Each bound CWnd registers a TWndTarget under its HWND, so messages sent or posted to
 * the handle reach WindowProc, then OnWndMsg, the message map or DefWindowProc. A TWndHook event
 * filter on the widget, and on a scroll area's viewport, turns Qt events into On* handler calls
 * and delivers timers. A GUI-thread map from widget to CWnd serves FromWidget, parent, child and
 * focus lookups. DestroyWindow runs OnDestroy for the window and its bound descendants, unbinds
 * them, defers the widget's deletion and calls PostNcDestroy. A widget Qt deletes on its own is
 * caught through its destroyed signal.
 */
#include "platform/mfc/Wnd.h"

#include "platform/mfc/Dialog.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Bus.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace mfc {

// Carries a widget's events to its CWnd. Owned by the CWnd, never by the widget.
class TWndHook : public QObject {
public:
    // mpWnd is repointed by BindWithTarget whenever the hook is rebound.
    explicit TWndHook(CWnd* pWnd) : mpWnd(pWnd) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    CWnd* mpWnd;
    // Set by DragAcceptFiles; drag-enter and drop are taken only while it is true and the data
    // carries URLs.
    bool mbAcceptFiles = false;
};

} // namespace mfc

namespace mfc {

// The message layer's view of a window: it forwards to the object bound to the widget now.
class TWndTarget final : public win::TWindowTarget {
public:
    // BindWithTarget rewrites mpWnd, so a target handed to another object by subclassing forwards
    // to that object. A null mpWnd answers 0.
    explicit TWndTarget(CWnd* pWnd) : mpWnd(pWnd) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return mpWnd ? mpWnd->WindowProc(message, wParam, lParam) : 0;
    }
    CWnd* mpWnd;
};

} // namespace mfc

namespace {

// GUI thread only.
std::unordered_map<const QWidget*, CWnd*>& WidgetMap() {
    // Entries are added in BindWithTarget and removed in Unbind and WidgetDestroyed.
    static std::unordered_map<const QWidget*, CWnd*> map;
    return map;
}

// Buttons and modifiers are or-ed together: left button with Shift held gives 0x0005.
UINT MouseFlags(const QMouseEvent* e) {
    UINT flags = 0;
    if (e->buttons() & Qt::LeftButton) flags |= 0x0001;
    if (e->buttons() & Qt::RightButton) flags |= 0x0002;
    if (e->modifiers() & Qt::ShiftModifier) flags |= 0x0004;
    if (e->modifiers() & Qt::ControlModifier) flags |= 0x0008;
    if (e->buttons() & Qt::MiddleButton) flags |= 0x0010;
    return flags;
}

CPoint ToPoint(const QPointF& p) {
    // The casts truncate toward zero: 12.7 becomes 12 and -0.5 becomes 0.
    return CPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

} // namespace

// Other processes find a top-level window by its record: class, title, visible, enabled.
static void PublishWindowRecord(CWnd* w) {
    const QWidget* widget = w->GetWidget();
    // Only top-level widgets with a handle are published.
    if (widget == nullptr || !widget->isWindow() || w->GetSafeHwnd() == nullptr) return;
    const CRuntimeClass* runtime = w->GetRuntimeClass();
    const char* className = runtime && runtime->m_lpszClassName ? runtime->m_lpszClassName : "";
    // Each byte of the class name is widened to one UTF-16 unit; a class without a name gives an
    // empty string.
    win::gSetWindowRecord(w->GetSafeHwnd(), std::u16string(className, className + std::strlen(className)),
                          widget->windowTitle().toStdU16String(), widget->isVisible(), widget->isEnabled());
}

bool mfc::TWndHook::eventFilter(QObject* watched, QEvent* event) {
    CWnd* w = mpWnd;
    if (w == nullptr) return false;
    // Title, visibility and enabled changes of the widget itself refresh the published record,
    // then fall through to the translation below.
    if (watched == w->GetWidget()) {
        switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            PublishWindowRecord(w);
            break;
        default:
            break;
        }
    }
    // Events for any other watched object are left to Qt.
    if (watched != w->GetWidget()) {
        // A scroll area's viewport takes its mouse and context-menu events.
        auto* area = qobject_cast<QAbstractScrollArea*>(w->GetWidget());
        if (area == nullptr || watched != area->viewport()) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
    }
    // A handler may destroy the window and its object; the hook goes with the object.
    QPointer<QObject> alive(this);
    // An event counts as handled unless the handler called Default, which lets Qt's own processing
    // run. If the handler destroyed the object, the hook is gone and the event is swallowed.
    auto consumed = [&]() { return alive ? !w->mbCallDefault : true; };
    w->mbCallDefault = false;
    const MSG savedMessage = w->mCurrent;
    // With no current message, Default inside these handlers finds WM_NULL and returns 0 without
    // calling DefWindowProc.
    w->mCurrent = MSG{};
    // Puts back the message of any enclosing WindowProc on every return path, unless the object is
    // gone.
    struct TRestore {
        QPointer<QObject>& alive;
        CWnd* w;
        MSG saved;
        ~TRestore() {
            if (alive) w->mCurrent = saved;
        }
    } restore{alive, w, savedMessage};
    switch (event->type()) {
    case QEvent::Close:
        // The window's close button is the system command SC_CLOSE, whose default sends
        // WM_CLOSE; OnClose decides, and its default destroys the window.
        event->ignore();
        w->OnSysCommand(SC_CLOSE, 0);
        return true;
    case QEvent::Resize: {
        auto* e = static_cast<QResizeEvent*>(event);
        const QWidget* widget = w->GetWidget();
        // Minimized overrides maximized. Returning false leaves layout to Qt.
        UINT type = widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        if (widget->isMinimized()) type = SIZE_MINIMIZED;
        w->OnSize(type, e->size().width(), e->size().height());
        return false;
    }
    case QEvent::WindowStateChange: {
        const QWidget* widget = w->GetWidget();
        // Only minimizing is reported here; restore and maximize arrive as Resize.
        if (widget->isMinimized()) w->OnSize(SIZE_MINIMIZED, widget->width(), widget->height());
        return false;
    }
    case QEvent::FocusIn:
        w->OnSetFocus(nullptr);
        return consumed();
    case QEvent::FocusOut:
        w->OnKillFocus(nullptr);
        return consumed();
    case QEvent::Show:
        w->OnShowWindow(TRUE, 0);
        return false;
    case QEvent::Hide:
        w->OnShowWindow(FALSE, 0);
        return false;
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(event);
        w->OnContextMenu(w, CPoint(e->globalPos().x(), e->globalPos().y()));
        return consumed();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only the left button is mapped; other buttons stay with Qt.
        if (e->button() != Qt::LeftButton) return false;
        const CPoint point = ToPoint(e->position());
        if (event->type() == QEvent::MouseButtonPress)
            w->OnLButtonDown(MouseFlags(e), point);
        else if (event->type() == QEvent::MouseButtonRelease)
            w->OnLButtonUp(MouseFlags(e), point);
        else
            w->OnLButtonDblClk(MouseFlags(e), point);
        return consumed();
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        w->OnMouseMove(MouseFlags(e), ToPoint(e->position()));
        return consumed();
    }
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (mbAcceptFiles && e->mimeData()->hasUrls()) {
            e->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!mbAcceptFiles || !e->mimeData()->hasUrls()) return false;
        std::vector<CString> paths;
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile()) paths.push_back(mfc::gFromQString(url.toLocalFile()));
        e->acceptProposedAction();
        w->OnDropFiles(paths);
        return true;
    }
    default:
        return false;
    }
}

void mfc::TWndHook::timerEvent(QTimerEvent* event) {
    if (mpWnd == nullptr) return;
    // Maps the Qt timer id back to the caller's event id; ids already killed are ignored.
    auto it = mpWnd->mTimers.find(event->timerId());
    if (it != mpWnd->mTimers.end()) mpWnd->OnTimer(it->second);
}

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Without a widget only the target remains to release. With one, the object unbinds before the
    // widget is hidden and its deletion deferred.
    if (mpWidget == nullptr) ReleaseTarget();
    if (mpWidget != nullptr) {
        QWidget* widget = mpWidget;
        Unbind();
        // The object goes before its window: the window goes with it.
        widget->hide();
        widget->deleteLater();
    }
    // Deleting the hook clears every QPointer taken on it, which is how eventFilter and WindowProc
    // notice that this object is gone.
    delete mpHook;
}

void CWnd::Bind(QWidget* pWidget) {
    auto* target = new mfc::TWndTarget(this);
    // A new target is registered for every bind; whether the widget is top-level is passed to the
    // registration.
    BindWithTarget(pWidget, target, win::gRegisterWindow(target, pWidget->isWindow()));
}

// Shared by Bind and the subclassing calls, which pass a target and handle taken from another
// object.
void CWnd::BindWithTarget(QWidget* pWidget, mfc::TWndTarget* pTarget, HWND hWnd) {
    mpWidget = pWidget;
    mpTarget = pTarget;
    mpTarget->mpWnd = this;
    // One hook per object, reused across binds.
    if (mpHook == nullptr) mpHook = new mfc::TWndHook(this);
    mpHook->mpWnd = this;
    pWidget->installEventFilter(mpHook);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(pWidget))
        area->viewport()->installEventFilter(mpHook);
    // The hook is the connection's context, so the connection ends when the hook is deleted.
    QObject::connect(pWidget, &QObject::destroyed, mpHook, [this](QObject*) { WidgetDestroyed(); });
    m_hWnd = hWnd;
    WidgetMap()[pWidget] = this;
    // Runs after m_hWnd is stored, since a record needs the handle.
    PublishWindowRecord(this);
}

void CWnd::Unbind() {
    if (mpWidget == nullptr) return;
    // Undoes BindWithTarget. The widget itself is left alive.
    mpWidget->removeEventFilter(mpHook);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(mpWidget))
        area->viewport()->removeEventFilter(mpHook);
    QObject::disconnect(mpWidget, nullptr, mpHook, nullptr);
    // The hook owns the Qt timers, so they are killed rather than left to fire for another widget.
    for (auto& timer : mTimers)
        mpHook->killTimer(timer.first);
    mTimers.clear();
    WidgetMap().erase(mpWidget);
    // Before m_hWnd is cleared, because unregistering uses it.
    ReleaseTarget();
    mpWidget = nullptr;
    m_hWnd = nullptr;
}

void CWnd::ReleaseTarget() {
    if (mpTarget == nullptr) return;
    // Messages still queued for the window are dropped with its handle.
    win::gUnregisterWindow(m_hWnd);
    delete mpTarget;
    mpTarget = nullptr;
}

void CWnd::WidgetDestroyed() {
    // The widget went without DestroyWindow (its parent widget was deleted).
    if (mpWidget == nullptr || mbDestroying) return;
    WidgetMap().erase(mpWidget);
    ReleaseTarget();
    mpWidget = nullptr;
    m_hWnd = nullptr;
    mTimers.clear();
    OnDestroy();
    // Last, since PostNcDestroy may delete the object.
    PostNcDestroy();
}

BOOL CWnd::Attach(QWidget* pWidget) {
    // Refuses a null widget, an object already bound, or a widget another CWnd holds.
    if (pWidget == nullptr || mpWidget != nullptr || FromWidget(pWidget) != nullptr) return FALSE;
    Bind(pWidget);
    return TRUE;
}

QWidget* CWnd::Detach() {
    // Returns null for an unbound object; the widget is left alive and unowned by any CWnd.
    QWidget* widget = mpWidget;
    Unbind();
    return widget;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (pParent == nullptr) return FALSE;
    CWnd* item = pParent->GetDlgItem(static_cast<int>(nID));
    // Already holding the control counts as success; a missing control is failure.
    if (item == nullptr || item == this) return item == this;
    // Only the temporary object that stood for the control gives way; a control another
    // object has taken over stays with it.
    if (dynamic_cast<mfc::TTemporaryControl*>(item) == nullptr || mpWidget != nullptr)
        return FALSE;
    // Style, handle and target move to this object, so the control keeps its HWND and messages to
    // it now reach this object.
    const DWORD style = item->mdwStyle;
    const HWND handle = item->m_hWnd;
    mfc::TWndTarget* target = item->TakeTarget();
    QWidget* widget = item->Detach();
    delete item;
    BindWithTarget(widget, target, handle);
    mnCtrlId = nID;
    mdwStyle = style;
    return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    // Unlike SubclassDlgItem, the previous object is only detached, not deleted.
    CWnd* other = FromHandlePermanent(hWnd);
    if (other == nullptr || mpWidget != nullptr) return FALSE;
    if (other == this) return TRUE;
    QWidget* widget = other->GetWidget();
    const UINT id = other->mnCtrlId;
    const DWORD style = other->mdwStyle;
    mfc::TWndTarget* target = other->TakeTarget();
    other->Detach();
    BindWithTarget(widget, target, hWnd); // the window keeps its handle
    mnCtrlId = id;
    mdwStyle = style;
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    // The widget stays alive; the handle is returned before Detach clears it.
    HWND h = m_hWnd;
    Detach();
    return h;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    // Handles whose target is not a TWndTarget give null.
    auto* target = dynamic_cast<mfc::TWndTarget*>(win::gFindWindowTarget(hWnd));
    return target ? target->mpWnd : nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    // No temporary object is made: unbound handles give null.
    return FromHandlePermanent(hWnd);
}

CWnd* CWnd::FromWidget(const QWidget* pWidget) {
    if (pWidget == nullptr) return nullptr;
    auto it = WidgetMap().find(pWidget);
    return it == WidgetMap().end() ? nullptr : it->second;
}

QWidget* CWnd::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    // The default makes a plain QWidget and ignores the create parameters.
    return new QWidget(pParentWidget);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void* pContext) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, void* pContext) {
    // Refused off the GUI thread or when already bound.
    if (!mfc::gCheckGuiThread("CWnd::CreateEx") || mpWidget != nullptr) return FALSE;
    CREATESTRUCT cs;
    cs.lpCreateParams = pContext;
    cs.hwndParent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    cs.x = rect.left;
    cs.y = rect.top;
    // Right-exclusive sizes: a rect of (10, 20, 110, 70) gives cx 100 and cy 50.
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpszWindowName;
    cs.lpszClass = lpszClassName;
    cs.dwExStyle = dwExStyle;
    // The control id travels in hMenu, as in CREATESTRUCT.
    cs.hMenu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID));
    if (!PreCreateWindow(cs)) return FALSE;
    QWidget* widget = CreateWidget(pParentWnd ? pParentWnd->GetWidget() : nullptr, cs);
    if (widget == nullptr) return FALSE;
    // Read after PreCreateWindow, whose changes to cs take effect.
    mdwStyle = static_cast<DWORD>(cs.style);
    mdwExStyle = cs.dwExStyle;
    mnCtrlId = nID;
    Bind(widget);
    // Title and geometry come after Bind, so the event filter already sees these changes.
    if (cs.lpszName) widget->setWindowTitle(mfc::gToQString(cs.lpszName));
    // A zero or negative size leaves Qt's default geometry.
    if (cs.cx > 0 && cs.cy > 0) widget->setGeometry(cs.x, cs.y, cs.cx, cs.cy);
    if (mdwExStyle & WS_EX_ACCEPTFILES) DragAcceptFiles(TRUE);
    if (OnCreate(&cs) == -1) {
        DestroyWindowImpl(false); // the object stays its creator's
        return FALSE;
    }
    // Shown only after OnCreate succeeds. The result is checked against mpWidget because OnCreate
    // may have destroyed the window.
    if (mpWidget != nullptr && (mdwStyle & WS_VISIBLE)) mpWidget->show();
    return mpWidget != nullptr;
}

BOOL CWnd::DestroyWindow() {
    return DestroyWindowImpl(true);
}

BOOL CWnd::DestroyWindowImpl(bool bPostNcDestroySelf) {
    // mbDestroying stops re-entry from handlers that destroy the window again.
    if (mpWidget == nullptr || mbDestroying || !mfc::gCheckGuiThread("CWnd::DestroyWindow")) return FALSE;
    mbDestroying = true;
    // Parents learn first, children clean up first, as window destruction goes.
    std::vector<CWnd*> family{this};
    // Only bound descendants take part; plain widgets go with their parent.
    for (QWidget* child : mpWidget->findChildren<QWidget*>())
        if (CWnd* w = FromWidget(child)) family.push_back(w);
    for (CWnd* w : family) {
        w->mbDestroying = true;
        w->OnDestroy();
    }
    QWidget* widget = mpWidget;
    for (CWnd* w : family)
        w->Unbind();
    widget->hide();
    // Unparenting takes the widget out of its parent at once, ahead of the deferred deletion; the
    // descendants go with it.
    widget->setParent(nullptr);
    widget->deleteLater();
    for (auto it = family.rbegin(); it != family.rend(); ++it) {
        (*it)->mbDestroying = false;
        // Skipped for this object when CreateEx failed, so its creator keeps it.
        if (*it != this || bPostNcDestroySelf) (*it)->PostNcDestroy(); // may delete the object
    }
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const MSG saved = mCurrent;
    // Saved and restored, so a nested send leaves the outer message current for Default.
    mCurrent = MSG{m_hWnd, message, wParam, lParam};
    LRESULT result = 0;
    QPointer<QObject> alive(mpHook);
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    // The hook pointer tells whether a handler deleted this object.
    if (alive) mCurrent = saved;
    return result;
}

LRESULT CWnd::Default() {
    // The flag tells eventFilter to let Qt proceed and tells the WM_CLOSE path to destroy.
    mbCallDefault = true;
    // Handlers reached from Qt events have no current message, so Default returns 0 there.
    if (mCurrent.message == WM_NULL) return 0;
    return DefWindowProc(mCurrent.message, mCurrent.wParam, mCurrent.lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r)) {
            *pResult = r;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_CLOSE) {
        // Default OnClose calls Default, which sets the flag and destroys the window; an override
        // that does not call Default keeps it open.
        mbCallDefault = false;
        QPointer<QObject> alive(mpHook); // closing may delete this object
        OnClose();
        if (alive && mbCallDefault) DestroyWindow();
        return TRUE;
    }
    // Handled here rather than through the map, so an OnSysCommand override always sees it.
    if (message == WM_SYSCOMMAND) {
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return TRUE;
    }
    if (message == WM_SYSCOLORCHANGE) {
        OnSysColorChange();
        return TRUE;
    }
    return DispatchMapMessage(message, wParam, lParam, pResult);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT nID = LOWORD(wParam);
    // wParam 0x00010064 gives id 100 and code 1; with lParam 0 that is a command, otherwise a
    // notification with code 1.
    const int nCode = HIWORD(wParam);
    // Code 1 means an accelerator only without a control: with one it is a combo or list box's
    // selection change, which goes to its notification handler.
    if (nCode == CN_COMMAND || (nCode == 1 && lParam == 0)) {
        // Commands are routed only when their update handler leaves them enabled.
        mfc::TCmdUIState state(nID);
        state.DoUpdate(this, FALSE);
        // A command its update handler disabled is swallowed but reported handled.
        if (state.m_bEnableChanged && !state.mbEnabled) return TRUE;
        return OnCmdMsg(nID, CN_COMMAND, nullptr, nullptr);
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    // A null header is not handled.
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr == nullptr) return FALSE;
    AFX_NOTIFY notify{pResult, hdr};
    // The code's low word and WM_NOTIFY are packed together, so notify rows match both the code
    // and the message.
    return OnCmdMsg(static_cast<UINT>(hdr->idFrom),
                    static_cast<int>(MAKELONG(static_cast<WORD>(hdr->code), WM_NOTIFY)), &notify,
                    nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    // All messages return 0; only WM_MDIDESTROY acts. The qualified call skips any DestroyWindow
    // override on the child.
    if (message == WM_MDIDESTROY) {
        // The MDI client's own handling: the child window goes.
        if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(wParam)))
            child->CWnd::DestroyWindow();
    }
    return 0;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls WindowProc directly on the calling thread, without the message layer.
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // After Unbind m_hWnd is null, so the post goes to a null handle.
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
    if (mpWidget == nullptr) return;
    const auto option = bDeep ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly;
    // Gathered first as QPointers because a handler may destroy widgets; each is checked again
    // before its send.
    std::vector<QPointer<QWidget>> children;
    for (QWidget* child : mpWidget->findChildren<QWidget*>(QString(), option))
        if (FromWidget(child)) children.emplace_back(child);
    for (const QPointer<QWidget>& child : children)
        if (CWnd* w = child ? FromWidget(child.data()) : nullptr)
            w->SendMessage(message, wParam, lParam);
}

BOOL mfc::gPostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(hWnd, message, wParam, lParam);
}

LRESULT mfc::gSendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(hWnd, message, wParam, lParam);
}

BOOL mfc::gIsWindow(HWND hWnd) {
    return ::IsWindow(hWnd);
}

// ---- state

BOOL CWnd::ShowWindow(int nCmdShow) {
    // Returns the previous visibility. Unknown commands show the widget.
    if (mpWidget == nullptr || !mfc::gCheckGuiThread("CWnd::ShowWindow")) return FALSE;
    const BOOL wasVisible = mpWidget->isVisible();
    switch (nCmdShow) {
    case SW_HIDE:
        mpWidget->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        mpWidget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        mpWidget->showMaximized();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        mpWidget->showNormal();
        break;
    default:
        mpWidget->show();
        break;
    }
    // WS_VISIBLE is kept in step so styles read back match.
    if (nCmdShow == SW_HIDE)
        mdwStyle &= ~WS_VISIBLE;
    else
        mdwStyle |= WS_VISIBLE;
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return mpWidget != nullptr && mpWidget->isVisible();
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (mpWidget == nullptr || !mfc::gCheckGuiThread("CWnd::EnableWindow")) return FALSE;
    // Returns whether the widget was disabled before.
    const BOOL wasDisabled = !mpWidget->isEnabled();
    mpWidget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return mpWidget != nullptr && mpWidget->isEnabled();
}
BOOL CWnd::IsIconic() const {
    return mpWidget != nullptr && mpWidget->isMinimized();
}
BOOL CWnd::IsZoomed() const {
    return mpWidget != nullptr && mpWidget->isMaximized();
}

void CWnd::SetWindowText(LPCSTR lpszString) {
    if (mpWidget == nullptr || !mfc::gCheckGuiThread("CWnd::SetWindowText")) return;
    // A control's text is what it shows; a window's is its title.
    const QString text = mfc::gToQString(lpszString ? lpszString : "");
    // A non-editable combo falls through to the window title.
    if (auto* label = qobject_cast<QLabel*>(mpWidget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(mpWidget))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(mpWidget))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(mpWidget))
        plain->setPlainText(QString(text).replace("\r\n", "\n"));
    else if (auto* group = qobject_cast<QGroupBox*>(mpWidget))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(mpWidget); combo && combo->isEditable())
        combo->setEditText(text);
    else
        mpWidget->setWindowTitle(text);
}

void CWnd::GetWindowText(CString& rString) const {
    if (mpWidget == nullptr) {
        rString.Empty();
        return;
    }
    QString text;
    // Reverses SetWindowText, but a combo gives its current text whether editable or not.
    if (auto* label = qobject_cast<QLabel*>(mpWidget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(mpWidget))
        text = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(mpWidget))
        text = edit->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(mpWidget))
        text = plain->toPlainText().replace("\n", "\r\n");
    else if (auto* group = qobject_cast<QGroupBox*>(mpWidget))
        text = group->title();
    else if (auto* combo = qobject_cast<QComboBox*>(mpWidget))
        text = combo->currentText();
    else
        text = mpWidget->windowTitle();
    rString = mfc::gFromQString(text);
}

int CWnd::GetWindowTextLength() const {
    CString s;
    // Fetches the whole text to measure it.
    GetWindowText(s);
    return s.GetLength();
}

CWnd* CWnd::GetParent() const {
    if (mpWidget == nullptr) return nullptr;
    // Widgets without a CWnd are passed over to reach the nearest bound ancestor.
    for (QWidget* p = mpWidget->parentWidget(); p != nullptr; p = p->parentWidget())
        if (CWnd* w = FromWidget(p)) return w;
    return nullptr;
}

CWnd* CWnd::SetParent(CWnd* pWndNewParent) {
    CWnd* old = GetParent();
    if (mpWidget) {
        const bool visible = mpWidget->isVisible();
        mpWidget->setParent(pWndNewParent ? pWndNewParent->GetWidget() : nullptr);
        // Qt hides a widget when it is reparented, so a visible one is shown again.
        if (visible) mpWidget->show();
    }
    return old;
}

CFrameWnd* CWnd::GetParentFrame() const {
    for (CWnd* p = GetParent(); p != nullptr; p = p->GetParent())
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(p);
    return nullptr;
}

CWnd* CWnd::GetTopLevelParent() const {
    CWnd* top = const_cast<CWnd*>(this);
    // Returns this object when it has no bound parent.
    for (CWnd* p = GetParent(); p != nullptr; p = p->GetParent())
        top = p;
    return top;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    if (mpWidget == nullptr) return nullptr;
    // Searches all bound descendants at every depth, returning the first match; id 0 never
    // matches.
    for (QWidget* child : mpWidget->findChildren<QWidget*>()) {
        CWnd* w = FromWidget(child);
        if (w != nullptr && w->mnCtrlId == static_cast<UINT>(nID) && nID != 0) return w;
    }
    return nullptr;
}

int CWnd::SetDlgCtrlID(int nID) {
    const int old = static_cast<int>(mnCtrlId);
    // Only stored.
    mnCtrlId = static_cast<UINT>(nID);
    return old;
}

void CWnd::SetDlgItemText(int nID, LPCSTR lpszString) {
    if (CWnd* w = GetDlgItem(nID)) w->SetWindowText(lpszString);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
    rString.Empty();
    if (CWnd* w = GetDlgItem(nID)) w->GetWindowText(rString);
    return rString.GetLength();
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    if (mpWidget == nullptr) {
        *lpRect = CRect();
        return;
    }
    // A top-level window reports its frame at its frame position; a child reports its own size at
    // its global top-left.
    const QRect frame = mpWidget->isWindow() ? mpWidget->frameGeometry() : mpWidget->geometry();
    const QPoint topLeft =
        mpWidget->isWindow() ? frame.topLeft() : mpWidget->mapToGlobal(QPoint(0, 0));
    *lpRect =
        CRect(topLeft.x(), topLeft.y(), topLeft.x() + frame.width(), topLeft.y() + frame.height());
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    *lpRect = mpWidget ? CRect(0, 0, mpWidget->width(), mpWidget->height()) : CRect();
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    if (mpWidget == nullptr || !mfc::gCheckGuiThread("CWnd::MoveWindow")) return;
    mpWidget->setGeometry(x, y, nWidth, nHeight);
    if (bRepaint) mpWidget->update();
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    // Converted to a size: (10, 20, 110, 70) moves to 10, 20 with size 100 by 50.
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
               lpRect->bottom - lpRect->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT nFlags) {
    if (mpWidget == nullptr || !mfc::gCheckGuiThread("CWnd::SetWindowPos")) return FALSE;
    if (!(nFlags & SWP_NOMOVE)) mpWidget->move(x, y);
    if (!(nFlags & SWP_NOSIZE)) mpWidget->resize(cx, cy);
    // Show is applied before hide, so passing both flags leaves the window hidden.
    if (nFlags & SWP_SHOWWINDOW) mpWidget->show();
    if (nFlags & SWP_HIDEWINDOW) mpWidget->hide();
    return TRUE;
}

void CWnd::ScreenToClient(LPPOINT p) const {
    // Leaves the point unchanged when unbound.
    if (!mpWidget) return;
    const QPoint q = mpWidget->mapFromGlobal(QPoint(p->x, p->y));
    p->x = q.x();
    p->y = q.y();
}

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::ClientToScreen(LPPOINT p) const {
    if (!mpWidget) return;
    const QPoint q = mpWidget->mapToGlobal(QPoint(p->x, p->y));
    p->x = q.x();
    p->y = q.y();
}

void CWnd::ClientToScreen(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    if (mpWidget == nullptr) return;
    // Centres on the given owner's frame, else on the parent for a child, else on the screen's
    // free area.
    QRect area;
    if (pAlternateOwner && pAlternateOwner->GetWidget())
        area = pAlternateOwner->GetWidget()->frameGeometry();
    else if (mpWidget->parentWidget() && !mpWidget->isWindow())
        area = mpWidget->parentWidget()->rect();
    else if (QScreen* screen = mpWidget->screen())
        area = screen->availableGeometry();
    if (area.isEmpty()) return;
    const QSize size = mpWidget->frameGeometry().size();
    // Area centre (400, 300) and size 200 by 100 move the frame to (300, 250).
    mpWidget->move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
}

void CWnd::Invalidate(BOOL) {
    // The erase flag is ignored; repainting is queued.
    if (mpWidget) mpWidget->update();
}

void CWnd::UpdateWindow() {
    // Paints at once instead of queuing.
    if (mpWidget) mpWidget->repaint();
}

void CWnd::SetRedraw(BOOL bRedraw) {
    if (mpWidget) mpWidget->setUpdatesEnabled(bRedraw != FALSE);
}

CWnd* CWnd::SetFocus() {
    CWnd* old = GetFocus();
    if (mpWidget) mpWidget->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus() {
    // Walks up from the focus widget to the nearest bound one.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget())
        if (CWnd* wnd = FromWidget(w)) return wnd;
    return nullptr;
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const {
    if (mpWidget == nullptr || lpwndpl == nullptr) return FALSE;
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    lpwndpl->flags = 0;
    if (!mpWidget->isVisible())
        lpwndpl->showCmd = SW_HIDE;
    else if (mpWidget->isMinimized())
        lpwndpl->showCmd = SW_SHOWMINIMIZED;
    else if (mpWidget->isMaximized())
        lpwndpl->showCmd = SW_SHOWMAXIMIZED;
    else
        lpwndpl->showCmd = SW_SHOWNORMAL;
    // Minimized and maximized positions are not tracked.
    lpwndpl->ptMinPosition = POINT{-1, -1};
    lpwndpl->ptMaxPosition = POINT{-1, -1};
    // Qt's normal geometry for top-level windows, falling back to the current one when it is
    // invalid.
    const QRect normal = mpWidget->isWindow() ? mpWidget->normalGeometry() : mpWidget->geometry();
    const QRect r = normal.isValid() ? normal : mpWidget->geometry();
    lpwndpl->rcNormalPosition = mfc::gFromQRect(r);
    return TRUE;
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) {
    if (mpWidget == nullptr || lpwndpl == nullptr) return FALSE;
    // Geometry first, then the show state, through ShowWindow.
    mpWidget->setGeometry(mfc::gToQRect(lpwndpl->rcNormalPosition));
    ShowWindow(static_cast<int>(lpwndpl->showCmd));
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) {
    const DWORD old = mdwStyle;
    // Only the stored bits change, not the widget. Removing and adding the same bit leaves it set.
    mdwStyle = (mdwStyle & ~dwRemove) | dwAdd;
    return old != mdwStyle;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT) {
    const DWORD old = mdwExStyle;
    mdwExStyle = (mdwExStyle & ~dwRemove) | dwAdd;
    // Toggles drag-and-drop only when the accept-files bit actually changed.
    if ((old ^ mdwExStyle) & WS_EX_ACCEPTFILES)
        DragAcceptFiles((mdwExStyle & WS_EX_ACCEPTFILES) != 0);
    return old != mdwExStyle;
}

void CWnd::DragAcceptFiles(BOOL bAccept) {
    // Unbound objects are left as they are, style bit included.
    if (mpWidget == nullptr || mpHook == nullptr) return;
    mpHook->mbAcceptFiles = bAccept != FALSE;
    mpWidget->setAcceptDrops(bAccept != FALSE);
    if (bAccept)
        mdwExStyle |= WS_EX_ACCEPTFILES;
    else
        mdwExStyle &= ~WS_EX_ACCEPTFILES;
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType) {
    return mfc::gMessageBox(this, CString(lpszText ? lpszText : ""), lpszCaption, nType);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    if (mpWidget == nullptr || mpHook == nullptr) return 0;
    // Reusing an event id replaces its previous timer.
    KillTimer(nIDEvent);
    const int id = mpHook->startTimer(static_cast<int>(nElapse));
    // Qt returns 0 when it cannot start a timer, and so does this call.
    if (id == 0) return 0;
    mTimers[id] = nIDEvent;
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    // Removes the first timer with that event id; FALSE when none has it.
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it) {
        if (it->second == nIDEvent) {
            mpHook->killTimer(it->first);
            mTimers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CWnd::SetForegroundWindow() {
    if (mpWidget == nullptr) return FALSE;
    // Acts on the top-level window that holds the widget.
    QWidget* top = mpWidget->window();
    top->raise();
    top->activateWindow();
    return TRUE;
}

// ---- default handlers

int CWnd::OnCreate(LPCREATESTRUCT) {
    // 0 lets CreateEx go on; -1 makes it fail.
    return 0;
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
// Empty: timers need an override to do anything.
void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnSysCommand(UINT nID, LPARAM) {
    // Only SC_CLOSE acts, by sending WM_CLOSE through WindowProc.
    if (nID == SC_CLOSE) SendMessage(WM_CLOSE);
}
void CWnd::OnDropFiles(const std::vector<CString>&) {}
