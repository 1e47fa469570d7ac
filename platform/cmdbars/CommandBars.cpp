/*
 * Puts command bars, toolbars, combo-box and button controls and a status bar with MFC-style
 * interfaces on top of Qt widgets. Each control of a toolbar is backed by a QAction, a
 * QWidgetAction holding a QComboBox for combo boxes, and the command bars object owns the toolbars
 * of one MDI frame, its site. Toolbar button lists come from a process-wide table filled by
 * gSetToolBarResource and read by LoadToolBar. Clicks reach the site frame as a posted WM_COMMAND
 * or, for combo boxes, a sent WM_NOTIFY. Update handlers reach controls and panes through CCmdUI
 * subclasses in OnUpdateCmdUI. The frame's InitCommandBars must run before Add, which needs a site
 * with a main window.
 */
#include "platform/cmdbars/CommandBars.h"

#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QWidgetAction>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// The image of the entry at the index in a strip of square images, with its disabled form when
// that strip has it; none past the strip's end.
QIcon StripIcon(const QImage& normal, const QImage& disabled, int index) {
    // Images are squares as high as the strip. A strip 16 high and 80 wide holds indices 0 to 4,
    // and index 5 would need 96 pixels, so it gets a null icon.
    const int size = normal.height();
    if (size <= 0 || (index + 1) * size > normal.width()) return QIcon();
    QIcon icon(QPixmap::fromImage(normal.copy(index * size, 0, size, size)));
    // The disabled form is added only when its strip has the same height and reaches this index.
    if (!disabled.isNull() && disabled.height() == size && (index + 1) * size <= disabled.width())
        icon.addPixmap(QPixmap::fromImage(disabled.copy(index * size, 0, size, size)), QIcon::Disabled);
    return icon;
}

// Function-local statics exist from their first use, and the mutex guards every access to the
// table.
std::mutex& ResourceLock() {
    static std::mutex lock;
    return lock;
}
std::map<UINT, std::vector<UINT>>& ToolBarResources() {
    static std::map<UINT, std::vector<UINT>> resources;
    return resources;
}

// Carries a toolbar's context-menu events to its command bars.
class TToolBarMenuFilter : public QObject {
public:
    // The toolbar's window owns the filter, so that it goes with the window.
    TToolBarMenuFilter(CXTPToolBar* pBar, QObject* pBarWindow) : QObject(pBarWindow), mpBar(pBar) {}
    // Only context-menu events on a bar that belongs to command bars are taken. Returning true
    // keeps the toolbar from handling them itself, and every other event passes on.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu || mpBar->GetCommandBars() == nullptr)
            return false;
        const QPoint global = static_cast<QContextMenuEvent*>(event)->globalPos();
        mpBar->GetCommandBars()->ContextMenu(mpBar, CPoint(global.x(), global.y()));
        return true;
    }
    CXTPToolBar* mpBar;
};

// Shows an update handler's answer on a toolbar control.
class TControlCmdUI : public CCmdUI {
public:
    // The id is the control's, so DoUpdate looks up the update handler of that command.
    explicit TControlCmdUI(CXTPControl* pControl) : mpControl(pControl) {
        m_nID = pControl->GetID();
    }
    // Setting m_bEnableChanged here tells DoUpdate that a handler answered, so it does not apply
    // its own disabling for a missing handler.
    void Enable(BOOL bOn) override {
        mpControl->SetEnabled(bOn);
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int nCheck) override { mpControl->SetChecked(nCheck != 0); }
    void SetText(LPCSTR lpszText) override { mpControl->SetCaption(lpszText); }
    CXTPControl* mpControl;
};

} // namespace

// Replaces any earlier list registered under the same id.
void cmdbars::gSetToolBarResource(UINT nID, const std::vector<UINT>& buttons) {
    std::lock_guard<std::mutex> guard(ResourceLock());
    ToolBarResources()[nID] = buttons;
}

// The pointer leads into the table's entry and is used after the lock is released. Setting the
// same id again changes the vector's contents, so LoadToolBar works on a copy.
const std::vector<UINT>* cmdbars::gFindToolBarResource(UINT nID) {
    std::lock_guard<std::mutex> guard(ResourceLock());
    auto it = ToolBarResources().find(nID);
    return it == ToolBarResources().end() ? nullptr : &it->second;
}

// ---- controls

void CXTPControl::SetEnabled(BOOL bEnabled) {
    // The flag is kept even before an action exists; the action is only changed when its state
    // differs.
    mbEnabled = bEnabled;
    if (mpAction && mpAction->isEnabled() != (bEnabled != FALSE)) mpAction->setEnabled(bEnabled);
}

void CXTPControl::SetChecked(BOOL bChecked) {
    mbChecked = bChecked;
    if (mpAction == nullptr) return;
    // An action becomes checkable on its first check, and unchecking never makes it uncheckable
    // again.
    if (bChecked && !mpAction->isCheckable()) mpAction->setCheckable(true);
    if (mpAction->isChecked() != (bChecked != FALSE)) mpAction->setChecked(bChecked);
}

void CXTPControl::SetCaption(LPCSTR lpszCaption) {
    // A null caption is stored as empty.
    msCaption = lpszCaption ? lpszCaption : "";
    if (mpAction) mpAction->setText(mfc::gToQString(msCaption));
}

void CXTPControl::SetTooltip(LPCSTR lpszTooltip) {
    msTooltip = lpszTooltip ? lpszTooltip : "";
    if (mpAction) mpAction->setToolTip(mfc::gToQString(msTooltip));
    // A widget in a bar shows its own tooltip, not its action's.
    if (auto* combo = dynamic_cast<CXTPControlComboBox*>(this); combo && combo->GetComboBox())
        combo->GetComboBox()->setToolTip(mfc::gToQString(msTooltip));
}

void CXTPControl::SetVisible(BOOL bVisible) {
    mbVisible = bVisible;
    if (mpAction) mpAction->setVisible(bVisible);
}

// Until AddControl creates the box, items wait in mPending and the returned index counts them;
// AddControl then moves them into the box.
int CXTPControlComboBox::AddString(LPCSTR lpszString) {
    if (mpCombo == nullptr) {
        mPending.emplace_back(lpszString ? lpszString : "");
        return static_cast<int>(mPending.size()) - 1;
    }
    mpCombo->addItem(mfc::gToQString(lpszString ? lpszString : ""));
    // The fixed width may grow to fit the new item.
    FitWidth();
    return mpCombo->count() - 1;
}

int CXTPControlComboBox::GetCount() const {
    return mpCombo ? mpCombo->count() : static_cast<int>(mPending.size());
}

// Before the box exists, the selection is the one SetCurSel stored.
int CXTPControlComboBox::GetCurSel() const {
    return mpCombo ? mpCombo->currentIndex() : mnPendingSel;
}

void CXTPControlComboBox::SetCurSel(int nIndex) {
    if (mpCombo == nullptr) {
        mnPendingSel = nIndex;
        return;
    }
    const QSignalBlocker block(mpCombo); // a program's choice is no user's execute
    mpCombo->setCurrentIndex(nIndex);
}

CString CXTPControlComboBox::GetListBoxText(int nIndex) const {
    if (mpCombo == nullptr)
        return nIndex >= 0 && nIndex < static_cast<int>(mPending.size())
                   ? mPending[static_cast<std::size_t>(nIndex)]
                   : CString();
    return mfc::gFromQString(mpCombo->itemText(nIndex));
}

// Both the pending items and the box's items are removed; a pending selection is kept.
void CXTPControlComboBox::ResetContent() {
    mPending.clear();
    if (mpCombo) {
        mpCombo->clear();
        FitWidth();
    }
}

void CXTPControlComboBox::SetWidth(int nWidth) {
    mnWidth = nWidth;
    FitWidth();
}

// The set width is a minimum: the box is fixed to the larger of it and the box's size hint, so 80
// against a hint of 120 gives 120. A width of 0 or less leaves the box to size itself.
void CXTPControlComboBox::FitWidth() {
    if (mpCombo == nullptr || mnWidth <= 0) return;
    mpCombo->setFixedWidth(std::max(mnWidth, mpCombo->sizeHint().width()));
}

// Stored for AddControl when there is no box yet.
void CXTPControlComboBox::SetDropDownListStyle(BOOL bEditable) {
    mbEditable = bEditable != FALSE;
    if (mpCombo) mpCombo->setEditable(mbEditable);
}

// Empty until the box exists.
CString CXTPControlComboBox::GetEditText() const {
    return mpCombo ? mfc::gFromQString(mpCombo->currentText()) : CString();
}

// The box gets the state as well as its action.
void CXTPControlComboBox::SetEnabled(BOOL bEnabled) {
    CXTPControl::SetEnabled(bEnabled);
    if (mpCombo && mpCombo->isEnabled() != (bEnabled != FALSE)) mpCombo->setEnabled(bEnabled);
}

// ---- toolbars

IMPLEMENT_DYNAMIC(CXTPToolBar, CControlBar)

CXTPToolBar::CXTPToolBar() = default;

// Clear removes and deletes the controls' actions while the QToolBar can still be reached.
CXTPToolBar::~CXTPToolBar() {
    Clear();
}

// Null when the attached window is not a QToolBar or no window is attached.
QToolBar* CXTPToolBar::GetQToolBar() const {
    return qobject_cast<QToolBar*>(GetWidget());
}

void CXTPToolBar::SetTitle(LPCSTR lpszTitle) {
    msTitle = lpszTitle ? lpszTitle : "";
    if (QToolBar* bar = GetQToolBar()) bar->setWindowTitle(mfc::gToQString(msTitle));
}

// Actions are deleted only while a QToolBar is attached. The final clear also drops the
// separators, which have no control.
void CXTPToolBar::Clear() {
    for (auto& control : mControls) {
        if (control->mpAction != nullptr && GetQToolBar() != nullptr) {
            GetQToolBar()->removeAction(control->mpAction);
            delete control->mpAction;
        }
    }
    mControls.clear();
    if (GetQToolBar()) GetQToolBar()->clear();
}

// Takes ownership of the control. Precondition: a QToolBar is attached, since the new Qt objects
// are parented to it and added to it.
void CXTPToolBar::AddControl(std::unique_ptr<CXTPControl> control) {
    QToolBar* bar = GetQToolBar();
    control->mpParent = this;
    CXTPControl* raw = control.get();
    if (auto* combo = dynamic_cast<CXTPControlComboBox*>(raw)) {
        auto* box = new QComboBox(bar);
        // Its size hint follows the items, so that the width can follow the widest.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The editing mode, items and selection stored before the box existed move into it, and a
        // negative pending selection is not applied.
        box->setEditable(combo->mbEditable);
        for (const CString& s : combo->mPending)
            box->addItem(mfc::gToQString(s));
        combo->mPending.clear();
        if (combo->mnPendingSel >= 0) box->setCurrentIndex(combo->mnPendingSel);
        box->setToolTip(mfc::gToQString(combo->msTooltip));
        combo->mpCombo = box;
        combo->FitWidth();
        // Complete before the bar takes it, as a button's action is.
        auto* action = new QWidgetAction(bar);
        action->setDefaultWidget(box);
        action->setEnabled(combo->mbEnabled);
        combo->mpAction = action;
        bar->addAction(action);
        // Only a user's choice of an item executes the control, and the connection goes with the
        // box.
        QObject::connect(box, QOverload<int>::of(&QComboBox::activated), box,
                         [this, raw](int) { Execute(raw); });
    } else {
        // The action is complete before the bar takes it: every change after that is sent to
        // its button, which lays itself out again.
        auto* action = new QAction(mfc::gToQString(raw->msCaption), bar);
        // The command id travels in the action's data.
        action->setData(QVariant::fromValue<uint>(raw->mnID));
        raw->mpAction = action;
        // The prompt of the command is its tooltip ("status prompt\ntooltip").
        CString prompt;
        // A string "Open a file\nOpen" gives the tooltip "Open", and a string without a newline is
        // used whole. The tooltip also becomes the text when the control has no caption.
        if (AfxLoadString(raw->mnID, prompt)) {
            const int nl = prompt.Find('\n');
            const CString tip = nl >= 0 ? prompt.Mid(nl + 1, prompt.GetLength()) : prompt;
            action->setToolTip(mfc::gToQString(tip));
            if (raw->msCaption.IsEmpty()) action->setText(mfc::gToQString(tip));
        }
        // The strips are only held during the image form of LoadToolBar. The icon index is the
        // count of controls before this one, so separators, which add no control, take no image.
        if (mpLoadingNormal != nullptr) {
            const QIcon icon = StripIcon(*mpLoadingNormal, *mpLoadingDisabled, GetControlCount());
            if (!icon.isNull()) action->setIcon(icon);
        }
        // The action is the connection's context, so the connection ends when Clear deletes the
        // action.
        QObject::connect(action, &QAction::triggered, action, [this, raw]() { Execute(raw); });
        bar->addAction(action);
    }
    mControls.push_back(std::move(control));
}

// Nothing happens without a site frame.
void CXTPToolBar::Execute(CXTPControl* pControl) {
    CFrameWnd* site = mpCommandBars ? mpCommandBars->GetSite() : nullptr;
    if (site == nullptr) return;
    // A combo box's choice is sent at once as WM_NOTIFY with CBN_XTP_EXECUTE. The notification
    // lives on this stack, so it has to be handled while SendMessage waits.
    if (pControl->GetType() == ControlTypeComboBox) {
        TControlNotify nm{};
        nm.hdr.hwndFrom = m_hWnd;
        nm.hdr.idFrom = pControl->GetID();
        nm.hdr.code = CBN_XTP_EXECUTE;
        nm.pControl = pControl;
        site->SendMessage(WM_NOTIFY, pControl->GetID(), reinterpret_cast<LPARAM>(&nm));
        return;
    }
    // After the button has finished its click, as a posted command arrives.
    mfc::gPostMessage(site->m_hWnd, WM_COMMAND, pControl->GetID(), 0);
}

// Rebuilds the bar from the ids: ID_SEPARATOR adds a separator, and every other id adds a control.
// The site may supply that control through WM_XTP_CREATECONTROL, otherwise a plain button is made.
// The result is FALSE only when no QToolBar is attached.
BOOL CXTPToolBar::SetButtons(const UINT* pButtons, int nCount) {
    if (GetQToolBar() == nullptr) return FALSE;
    Clear();
    mButtons.assign(pButtons, pButtons + nCount);
    CFrameWnd* site = mpCommandBars ? mpCommandBars->GetSite() : nullptr;
    for (UINT id : mButtons) {
        if (id == ID_SEPARATOR) {
            GetQToolBar()->addSeparator();
            continue;
        }
        CREATECONTROLSTRUCT cs;
        cs.nID = id;
        cs.pCommandBar = this;
        cs.bToolBar = TRUE;
        if (site != nullptr)
            site->SendMessage(WM_XTP_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&cs));
        // A control handed back in cs.pControl is taken over, and its id is set to the button's.
        std::unique_ptr<CXTPControl> control(cs.pControl ? cs.pControl : new CXTPControl(id));
        control->SetID(id);
        AddControl(std::move(control));
    }
    return TRUE;
}

// Returns FALSE for an id that was never registered. The bar id, the dialog id and an object name
// built from the id are set before the buttons, and restoreState in LoadCommandBars matches bars
// by that object name.
BOOL CXTPToolBar::LoadToolBar(UINT nIDResource) {
    const std::vector<UINT>* buttons = cmdbars::gFindToolBarResource(nIDResource);
    if (buttons == nullptr) return FALSE;
    mnBarID = nIDResource;
    SetDlgCtrlID(static_cast<int>(nIDResource));
    if (QToolBar* bar = GetQToolBar()) bar->setObjectName(QString("CommandBar%1").arg(nIDResource));
    const std::vector<UINT> copy = *buttons;
    return SetButtons(copy.data(), static_cast<int>(copy.size()));
}

CXTPControl* CXTPToolBar::GetControl(int nIndex) const {
    return nIndex >= 0 && nIndex < GetControlCount()
               ? mControls[static_cast<std::size_t>(nIndex)].get()
               : nullptr;
}

CXTPControl* CXTPToolBar::FindControl(UINT nID) const {
    for (const auto& c : mControls)
        if (c->GetID() == nID) return c.get();
    return nullptr;
}

// Icons follow each control's position, as in AddControl, and the icon size becomes the strip's
// height. Controls past the strip's end keep their icons.
BOOL CXTPToolBar::SetImages(const QImage& normal, const QImage& disabled) {
    QToolBar* bar = GetQToolBar();
    if (bar == nullptr || normal.isNull() || normal.height() <= 0) return FALSE;
    for (int i = 0; i < GetControlCount(); ++i) {
        CXTPControl* control = mControls[static_cast<std::size_t>(i)].get();
        if (control->mpAction == nullptr) continue;
        const QIcon icon = StripIcon(normal, disabled, i);
        if (!icon.isNull()) control->mpAction->setIcon(icon);
    }
    ApplyImageSize(normal.height());
    return TRUE;
}

// The strips are held only through pointers to the caller's images and are cleared after the load
// whatever its result. Without a usable strip the buttons load without icons.
BOOL CXTPToolBar::LoadToolBar(UINT nIDResource, const QImage& normal, const QImage& disabled) {
    const bool bImages = GetQToolBar() != nullptr && !normal.isNull() && normal.height() > 0;
    if (bImages) {
        ApplyImageSize(normal.height());
        mpLoadingNormal = &normal;
        mpLoadingDisabled = &disabled;
    }
    const BOOL loaded = LoadToolBar(nIDResource);
    mpLoadingNormal = nullptr;
    mpLoadingDisabled = nullptr;
    return loaded;
}

// Precondition: a QToolBar is attached. The bar is switched to showing icons only.
void CXTPToolBar::ApplyImageSize(int size) {
    QToolBar* bar = GetQToolBar();
    bar->setIconSize(QSize(size, size));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mnImageSize = size;
}

void CXTPToolBar::SetVisible(BOOL bVisible) {
    if (QToolBar* bar = GetQToolBar()) bar->setVisible(bVisible);
}

// The test is whether the bar is hidden rather than visible, so a bar counts as shown before its
// window is on screen.
BOOL CXTPToolBar::IsVisible() const {
    QToolBar* bar = GetQToolBar();
    return bar != nullptr && !bar->isHidden();
}

BOOL CXTPToolBar::IsFloating() const {
    QToolBar* bar = GetQToolBar();
    return bar != nullptr && bar->isFloating();
}

// Floating takes precedence over the dock id, and an unknown dock id gives BarPositionNone.
TeBarPosition CXTPToolBar::GetPosition() const {
    if (IsFloating()) return BarPositionFloating;
    switch (GetDockBarID()) {
    case AFX_IDW_DOCKBAR_TOP:
        return BarPositionTop;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return BarPositionBottom;
    case AFX_IDW_DOCKBAR_LEFT:
        return BarPositionLeft;
    case AFX_IDW_DOCKBAR_RIGHT:
        return BarPositionRight;
    default:
        return BarPositionNone;
    }
}

void CXTPToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    for (auto& control : mControls) {
        // A control with id 0 gets no update.
        if (control->GetID() == 0) continue;
        // Each control gets its own state object, which shows the handler's answer on that control
        // at once.
        TControlCmdUI state(control.get());
        state.m_pOther = this;
        // A combo box reaches the frame by its execute notification, which no command handler
        // stands for: only an update handler of its own may change its state.
        const bool bNotifies = control->GetType() == ControlTypeComboBox;
        state.DoUpdate(pTarget, bNotifies ? FALSE : bDisableIfNoHndler);
    }
}

// ---- command bars

IMPLEMENT_DYNCREATE(CXTPCommandBars, CCmdTarget)

CXTPCommandBars::CXTPCommandBars() = default;

// The command bars own their toolbars.
CXTPCommandBars::~CXTPCommandBars() {
    for (CXTPToolBar* bar : mToolBars)
        delete bar;
}

// Returns null without a site that has a main window. The new QToolBar is parented to the site's
// widget, and its object name counts the bars made so far: the third bar gets CommandBarNew2 until
// LoadToolBar renames it.
CXTPToolBar* CXTPCommandBars::Add(LPCSTR lpszName, TeBarPosition barPosition) {
    if (mpSite == nullptr || mpSite->GetMainWindowWidget() == nullptr) return nullptr;
    auto* bar = new CXTPToolBar;
    bar->mpCommandBars = this;
    // The toolbar's window: a QToolBar in the site.
    auto* qbar = new QToolBar(mfc::gToQString(lpszName ? lpszName : ""), mpSite->GetWidget());
    qbar->setObjectName(QString("CommandBarNew%1").arg(mToolBars.size()));
    qbar->installEventFilter(new TToolBarMenuFilter(bar, qbar));
    bar->Attach(qbar);
    bar->msTitle = lpszName ? lpszName : "";
    bar->m_dwBarStyle = barPosition == BarPositionBottom ? CBRS_ALIGN_BOTTOM : CBRS_ALIGN_TOP;
    mpSite->AddControlBar(bar);
    // Only the bottom, left and right positions add the bar to a main-window area here; a top
    // position adds nothing.
    if (barPosition == BarPositionBottom)
        mpSite->GetMainWindowWidget()->addToolBar(Qt::BottomToolBarArea, qbar);
    else if (barPosition == BarPositionLeft)
        mpSite->GetMainWindowWidget()->addToolBar(Qt::LeftToolBarArea, qbar);
    else if (barPosition == BarPositionRight)
        mpSite->GetMainWindowWidget()->addToolBar(Qt::RightToolBarArea, qbar);
    mToolBars.push_back(bar);
    return bar;
}

CXTPToolBar* CXTPCommandBars::GetAt(int nIndex) const {
    return nIndex >= 0 && nIndex < GetCount() ? mToolBars[static_cast<std::size_t>(nIndex)]
                                              : nullptr;
}

CXTPToolBar* CXTPCommandBars::GetToolBar(UINT nBarID) const {
    for (CXTPToolBar* bar : mToolBars)
        if (bar->GetBarID() == nBarID) return bar;
    return nullptr;
}

// Puts pBar in the area of pLeftOf. Removing the break before pBar lets it share a row instead of
// starting a new one.
void CXTPCommandBars::DockRightOf(CXTPToolBar* pBar, CXTPToolBar* pLeftOf) {
    QMainWindow* window = mpSite ? mpSite->GetMainWindowWidget() : nullptr;
    if (window == nullptr || pBar == nullptr || pLeftOf == nullptr) return;
    const Qt::ToolBarArea area = window->toolBarArea(pLeftOf->GetQToolBar());
    window->removeToolBarBreak(pBar->GetQToolBar());
    window->addToolBar(area, pBar->GetQToolBar());
}

// The bar becomes a frameless tool window, moved to the point and shown.
void CXTPCommandBars::FloatToolBar(CXTPToolBar* pBar, CPoint point) {
    QToolBar* bar = pBar ? pBar->GetQToolBar() : nullptr;
    if (bar == nullptr) return;
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    bar->move(point.x, point.y);
    bar->show();
}

void CXTPCommandBars::ToggleVisible(int nIndex) {
    if (CXTPToolBar* bar = GetAt(nIndex)) bar->SetVisible(!bar->IsVisible());
}

// The caller owns the menu. Item i has the id ID_TOOLBAR_POPUP_FIRST + i and is checked while bar
// i is shown, so the second bar's item is ID_TOOLBAR_POPUP_FIRST + 1, which OnCmdMsg maps back to
// index 1.
CMenu* CXTPCommandBars::GetToolbarsPopup() {
    auto* popup = new CMenu;
    popup->CreatePopupMenu();
    for (int i = 0; i < GetCount(); ++i) {
        CXTPToolBar* bar = GetAt(i);
        popup->AppendMenu(MF_STRING | (bar->IsVisible() ? MF_CHECKED : 0),
                          ID_TOOLBAR_POPUP_FIRST + static_cast<UINT>(i), bar->GetTitle());
    }
    return popup;
}

// With TPM_RETURNCMD the chosen id is returned, 0 when none, rather than sent.
UINT CXTPCommandBars::TrackPopup(CMenu* pPopup, CPoint point) {
    return static_cast<UINT>(
        pPopup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, mpSite));
}

// Customize mode shows no menu. The site may change the menu through WM_TOOLBAR_CONTEXTMENU, and
// an empty menu is not shown. The menu is kept in mpLastContextMenu until the next one, and a
// chosen command is sent to the site after the menu closes.
void CXTPCommandBars::ContextMenu(CXTPToolBar* pToolBar, CPoint point) {
    if (IsCustomizeMode()) return;
    std::unique_ptr<CMenu> popup(GetToolbarsPopup());
    if (mpSite != nullptr)
        mpSite->SendMessage(WM_TOOLBAR_CONTEXTMENU, reinterpret_cast<WPARAM>(pToolBar),
                            reinterpret_cast<LPARAM>(popup.get()));
    const UINT chosen = popup->GetMenuItemCount() ? TrackPopup(popup.get(), point) : 0;
    mpLastContextMenu = std::move(popup);
    if (chosen != 0 && mpSite != nullptr) mpSite->SendMessage(WM_COMMAND, chosen, 0);
}

BOOL CXTPCommandBars::OnCmdMsg(UINT nID, int nCode, void* pExtra,
                               AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The toolbar-menu ids are handled here. A handler query names this object, a command toggles
    // the bar, and an update sets its check. Ids at or past the current bar count go to the base.
    if (nID >= ID_TOOLBAR_POPUP_FIRST && nID < ID_TOOLBAR_POPUP_FIRST + static_cast<UINT>(GetCount())) {
        const int index = static_cast<int>(nID - ID_TOOLBAR_POPUP_FIRST);
        if (pHandlerInfo != nullptr) {
            pHandlerInfo->pTarget = this;
            return TRUE;
        }
        if (nCode == CN_COMMAND)
            ToggleVisible(index);
        else if (nCode == CN_UPDATE_COMMAND_UI)
            static_cast<CCmdUI*>(pExtra)->SetCheck(GetAt(index)->IsVisible());
        return TRUE;
    }
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Saves the main window's state under version 1 as hex text in Layout, then one Visible entry per
// bar: Visible200 holds 1 or 0 for the bar with id 200.
void CXTPCommandBars::SaveCommandBars(LPCSTR lpszProfileName) {
    QMainWindow* window = mpSite ? mpSite->GetMainWindowWidget() : nullptr;
    CWinApp* app = AfxGetApp();
    if (window == nullptr || app == nullptr || lpszProfileName == nullptr) return;
    const QByteArray state = window->saveState(1).toHex();
    app->WriteProfileString(lpszProfileName, "Layout",
                            CString(state.constData(), static_cast<int>(state.size())));
    for (CXTPToolBar* bar : mToolBars) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Visible%u", bar->GetBarID());
        app->WriteProfileInt(lpszProfileName, entry, bar->IsVisible() ? 1 : 0);
    }
}

// The version 1 must match the one SaveCommandBars uses, and an empty layout restores nothing. A
// default of -1 marks a missing Visible entry, which leaves that bar as it is.
void CXTPCommandBars::LoadCommandBars(LPCSTR lpszProfileName) {
    QMainWindow* window = mpSite ? mpSite->GetMainWindowWidget() : nullptr;
    CWinApp* app = AfxGetApp();
    if (window == nullptr || app == nullptr || lpszProfileName == nullptr) return;
    const CString layout = app->GetProfileString(lpszProfileName, "Layout", "");
    if (!layout.IsEmpty())
        window->restoreState(
            QByteArray::fromHex(QByteArray(layout.GetString(), layout.GetLength())), 1);
    for (CXTPToolBar* bar : mToolBars) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Visible%u", bar->GetBarID());
        const UINT visible = app->GetProfileInt(lpszProfileName, entry, -1);
        if (visible != static_cast<UINT>(-1)) bar->SetVisible(visible != 0);
    }
}

// ---- status bar

IMPLEMENT_DYNAMIC(CXTPStatusBar, CControlBar)

CXTPStatusBar::CXTPStatusBar() = default;
CXTPStatusBar::~CXTPStatusBar() = default;

QWidget* CXTPStatusBar::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    return new QStatusBar(pParentWidget);
}

// The bar registers itself with the parent only when the parent is a frame.
BOOL CXTPStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, CRect(), pParentWnd, nID)) return FALSE;
    if (auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd)) frame->AddControlBar(this);
    return TRUE;
}

// Replaces all panes. ID_SEPARATOR gives a stretching pane without text. Any other id loads its
// string as the indicator and gets a permanent pane at least that text's width plus 8 pixels wide.
BOOL CXTPStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    auto* bar = qobject_cast<QStatusBar*>(GetWidget());
    if (bar == nullptr) return FALSE;
    for (TPane& pane : mPanes) {
        bar->removeWidget(pane.label);
        delete pane.label;
    }
    mPanes.clear();
    for (int i = 0; i < nIDCount; ++i) {
        TPane pane;
        pane.id = lpIDArray[i];
        pane.label = new QLabel(bar);
        if (pane.id == ID_SEPARATOR) {
            bar->addWidget(pane.label, 1);
        } else {
            AfxLoadString(pane.id, pane.indicator);
            pane.label->setText(mfc::gToQString(pane.indicator));
            pane.label->setAlignment(Qt::AlignCenter);
            // The indicator's text sizes the pane.
            const QFontMetrics fm(pane.label->font());
            pane.label->setMinimumWidth(fm.horizontalAdvance(mfc::gToQString(pane.indicator)) + 8);
            bar->addPermanentWidget(pane.label);
        }
        mPanes.push_back(pane);
    }
    return TRUE;
}

UINT CXTPStatusBar::GetItemID(int nIndex) const {
    return nIndex >= 0 && nIndex < GetPaneCount() ? mPanes[static_cast<std::size_t>(nIndex)].id : 0;
}

int CXTPStatusBar::CommandToIndex(UINT nIDFind) const {
    for (int i = 0; i < GetPaneCount(); ++i)
        if (mPanes[static_cast<std::size_t>(i)].id == nIDFind) return i;
    return -1;
}

// The third argument is ignored, and the label is set only when its text changes.
BOOL CXTPStatusBar::SetPaneText(int nIndex, LPCSTR lpszNewText, BOOL) {
    if (nIndex < 0 || nIndex >= GetPaneCount()) return FALSE;
    QLabel* label = mPanes[static_cast<std::size_t>(nIndex)].label;
    const QString text = mfc::gToQString(lpszNewText ? lpszNewText : "");
    if (label->text() != text) label->setText(text);
    return TRUE;
}

CString CXTPStatusBar::GetPaneText(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetPaneCount()) return CString();
    return mfc::gFromQString(mPanes[static_cast<std::size_t>(nIndex)].label->text());
}

// Messages go to the first separator pane, or to pane 0 when there is none; with no panes,
// SetPaneText refuses.
void CXTPStatusBar::SetBarMessageText(LPCSTR lpszText) {
    const int index = CommandToIndex(ID_SEPARATOR);
    SetPaneText(index < 0 ? 0 : index, lpszText);
}

namespace {
// An update handler's answer on a pane: disabled panes show nothing.
class TPaneCmdUI : public CCmdUI {
public:
    TPaneCmdUI(CXTPStatusBar* pBar, int nIndex, const CString& indicator)
        : mpBar(pBar), msIndicator(indicator) {
        m_nIndex = static_cast<UINT>(nIndex);
        m_nID = pBar->GetItemID(nIndex);
    }
    void Enable(BOOL bOn) override {
        m_bEnableChanged = TRUE;
        mbEnabled = bOn != FALSE;
    }
    void SetText(LPCSTR lpszText) override {
        msText = lpszText ? lpszText : "";
        mbText = true;
    }
    void SetCheck(int) override {}
    // Disabling clears the pane. Otherwise text from a handler wins, and an Enable without text
    // restores the indicator. With no answer at all, nothing changes.
    void Apply() {
        if (!mbEnabled)
            mpBar->SetPaneText(static_cast<int>(m_nIndex), "");
        else if (mbText)
            mpBar->SetPaneText(static_cast<int>(m_nIndex), msText);
        else if (m_bEnableChanged)
            mpBar->SetPaneText(static_cast<int>(m_nIndex), msIndicator);
    }
    CXTPStatusBar* mpBar;
    CString msIndicator;
    CString msText;
    bool mbText = false;
    bool mbEnabled = true;
};
} // namespace

// Separator panes get no update, and every other pane's answer is applied right after its
// DoUpdate.
void CXTPStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    for (int i = 0; i < GetPaneCount(); ++i) {
        const TPane& pane = mPanes[static_cast<std::size_t>(i)];
        if (pane.id == ID_SEPARATOR) continue;
        TPaneCmdUI state(this, i, pane.indicator);
        state.m_pOther = this;
        state.DoUpdate(pTarget, bDisableIfNoHndler);
        state.Apply();
    }
}

// ---- the site frame

IMPLEMENT_DYNCREATE(CXTPMDIFrameWnd, CMDIFrameWnd)

CXTPMDIFrameWnd::CXTPMDIFrameWnd() = default;

// The frame owns its command bars.
CXTPMDIFrameWnd::~CXTPMDIFrameWnd() {
    delete mpCommandBars;
}

// A second call keeps the existing object. The class must derive from CXTPCommandBars; otherwise
// the created object is deleted and FALSE returned. The main window's own context menu is turned
// off.
BOOL CXTPMDIFrameWnd::InitCommandBars(CRuntimeClass* pCommandBarsClass) {
    if (mpCommandBars != nullptr) return TRUE;
    CRuntimeClass* cls = pCommandBarsClass ? pCommandBarsClass : RUNTIME_CLASS(CXTPCommandBars);
    CObject* object = cls->CreateObject();
    mpCommandBars = dynamic_cast<CXTPCommandBars*>(object);
    if (mpCommandBars == nullptr) {
        delete object;
        return FALSE;
    }
    mpCommandBars->SetSite(this);
    if (QMainWindow* window = GetMainWindowWidget())
        window->setContextMenuPolicy(Qt::NoContextMenu);
    return TRUE;
}

void CXTPMDIFrameWnd::SaveCommandBars(LPCSTR lpszProfileName) {
    if (mpCommandBars) mpCommandBars->SaveCommandBars(lpszProfileName);
}

void CXTPMDIFrameWnd::LoadCommandBars(LPCSTR lpszProfileName) {
    if (mpCommandBars) mpCommandBars->LoadCommandBars(lpszProfileName);
}

// The frame's own handlers come first, and the command bars see only what the frame did not
// handle, such as the toolbar-menu ids.
BOOL CXTPMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra,
                               AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CMDIFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return mpCommandBars != nullptr && mpCommandBars->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CXTPMDIFrameWnd::OnDestroy() {
    CMDIFrameWnd::OnDestroy();
}
