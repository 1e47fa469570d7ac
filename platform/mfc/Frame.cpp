/*
 * Puts the framework's frame windows onto Qt: a plain frame is a QMainWindow, an MDI frame holds a
 * QMdiArea as its client, and each MDI child is a QMdiSubWindow in that area. Process-wide tables
 * keyed by resource ID hold accelerator tables and icon image paths; LoadFrame reads both, and
 * PreTranslateMessage matches key presses against the accelerators. Each frame owns a
 * TFrameMenuBar that mirrors the menu the frame shows into the window's QMenuBar. It is refreshed
 * at creation, at idle and on MDI activation, and fills each popup only as it opens. Control bars
 * register with their frame, which places status bars, toolbars and dock-wrapped bars and saves or
 * restores their layout through the application's profile. Commands from menus and accelerators
 * arrive as WM_COMMAND and are routed through the active view, the frame and, for a top-level
 * frame, the application.
 */
#include "platform/mfc/Frame.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"

#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

// ---- accelerators

namespace {

// The object an HACCEL points at: a handle is this table's address, so a table keeps its handle
// for as long as it stays in AccelTables.
struct TAccelTable {
    std::vector<ACCEL> entries;
};

// Function-local statics are built on first use, so the lock and the tables exist before any
// caller needs them, whatever the order of static initialization.
std::mutex& AccelLock() {
    static std::mutex lock;
    return lock;
}
// Keyed by resource ID. Nothing in this file erases an entry, so a handle returned by
// gLoadAccelerators keeps pointing at a live table.
std::map<UINT, std::unique_ptr<TAccelTable>>& AccelTables() {
    static std::map<UINT, std::unique_ptr<TAccelTable>> tables;
    return tables;
}

// Maps a dock bar ID to a Qt area. For any other ID, such as the 0 AddControlBar passes, the bar's
// alignment style decides, checked top, bottom, left, right in that order: a bar aligned both top
// and left goes to the top, and a bar with no alignment bit goes to the bottom.
Qt::DockWidgetArea AreaOfDockBar(UINT nDockBarID, DWORD barStyle) {
    switch (nDockBarID) {
    case AFX_IDW_DOCKBAR_TOP:
        return Qt::TopDockWidgetArea;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return Qt::BottomDockWidgetArea;
    case AFX_IDW_DOCKBAR_LEFT:
        return Qt::LeftDockWidgetArea;
    case AFX_IDW_DOCKBAR_RIGHT:
        return Qt::RightDockWidgetArea;
    default:
        break;
    }
    if (barStyle & CBRS_ALIGN_TOP) return Qt::TopDockWidgetArea;
    if (barStyle & CBRS_ALIGN_BOTTOM) return Qt::BottomDockWidgetArea;
    if (barStyle & CBRS_ALIGN_LEFT) return Qt::LeftDockWidgetArea;
    if (barStyle & CBRS_ALIGN_RIGHT) return Qt::RightDockWidgetArea;
    return Qt::BottomDockWidgetArea;
}

// Turns the CBRS_ALIGN bits into the set of areas a bar may dock in; a style with none of them
// gives an empty set, which allows no area at all.
Qt::DockWidgetAreas AreasOfStyle(DWORD style) {
    Qt::DockWidgetAreas areas;
    if (style & CBRS_ALIGN_TOP) areas |= Qt::TopDockWidgetArea;
    if (style & CBRS_ALIGN_BOTTOM) areas |= Qt::BottomDockWidgetArea;
    if (style & CBRS_ALIGN_LEFT) areas |= Qt::LeftDockWidgetArea;
    if (style & CBRS_ALIGN_RIGHT) areas |= Qt::RightDockWidgetArea;
    return areas;
}

} // namespace

// Creates the table on the first call for an ID and later only replaces its entries, so a frame
// that already loaded this ID sees the new keys through the handle it holds.
void mfc::gSetAcceleratorTable(UINT nID, const std::vector<ACCEL>& table) {
    std::lock_guard<std::mutex> guard(AccelLock());
    auto& slot = AccelTables()[nID];
    if (!slot) slot = std::make_unique<TAccelTable>();
    slot->entries = table; // the handle (the table object) stays the same
}

// Returns null for an ID that was never set, which makes LoadAccelTable report FALSE.
HACCEL mfc::gLoadAccelerators(UINT nID) {
    std::lock_guard<std::mutex> guard(AccelLock());
    auto it = AccelTables().find(nID);
    return it == AccelTables().end() ? nullptr : reinterpret_cast<HACCEL>(it->second.get());
}

// Walks the entries in order and returns the first match's command, or 0 when nothing matches or
// the handle is null. A virtual-key entry needs exactly the same Shift, Control and Alt bits: an
// entry for Control+S does not fire on Control+Shift+S, because FCONTROL differs from
// FCONTROL|FSHIFT after masking.
WORD mfc::gFindAccelerator(HACCEL hAccel, UINT vk, BYTE modifiers) {
    if (hAccel == nullptr) return 0;
    std::lock_guard<std::mutex> guard(AccelLock());
    const auto* table = reinterpret_cast<const TAccelTable*>(hAccel);
    const BYTE mask = FSHIFT | FCONTROL | FALT;
    for (const ACCEL& a : table->entries) {
        // A character entry still matches only while neither Control nor Alt is held; Shift is not
        // looked at.
        if (!(a.fVirt & FVIRTKEY)) {
            // A character accelerator: the key is the character, modifiers do not count.
            if (!(modifiers & (FCONTROL | FALT)) && a.key == vk) return a.cmd;
            continue;
        }
        if (a.key == vk && (a.fVirt & mask) == (modifiers & mask)) return a.cmd;
    }
    return 0;
}

// Only key-down messages are looked up, with the modifier bits taken from the message's lPrivate
// and cut to a byte. A match is sent, not posted, to the window's permanent object as WM_COMMAND,
// with high word 1 marking an accelerator. A handle with no permanent object, or no match, gives
// FALSE, and PreTranslateMessage then passes the key on.
BOOL TranslateAccelerator(HWND hWnd, HACCEL hAccTable, MSG* pMsg) {
    if (pMsg == nullptr || (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN))
        return FALSE;
    const WORD cmd = mfc::gFindAccelerator(hAccTable, static_cast<UINT>(pMsg->wParam),
                                           static_cast<BYTE>(pMsg->lPrivate));
    if (cmd == 0) return FALSE;
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (wnd == nullptr) return FALSE;
    wnd->SendMessage(WM_COMMAND, MAKELONG(cmd, 1), 0);
    return TRUE;
}

// ---- icons

namespace {
// The same on-first-use pattern as the accelerator tables, here for icon image paths.
std::mutex& IconLock() {
    static std::mutex lock;
    return lock;
}
std::map<UINT, std::string>& IconFiles() {
    static std::map<UINT, std::string> files;
    return files;
}
} // namespace

// A later call for the same ID replaces the path.
void mfc::gSetIconResource(UINT nID, const std::string& imagePath) {
    std::lock_guard<std::mutex> guard(IconLock());
    IconFiles()[nID] = imagePath;
}

// Returns a copy, or an empty string when the ID has no path; LoadFrame sets no icon in that case.
std::string mfc::gFindIconResource(UINT nID) {
    std::lock_guard<std::mutex> guard(IconLock());
    auto it = IconFiles().find(nID);
    return it == IconFiles().end() ? std::string() : it->second;
}

// ---- the menu bar of a frame

namespace mfc {

// Mirrors the frame's shown CMenu into its QMainWindow's menu bar. Refresh changes the bar's
// titles only when the shown menu or its revision has changed, and it keeps the titles that still
// match. Each popup is filled from the CMenu only when it is about to open, after the frame's
// update handlers have run. A chosen item comes back to the frame as a queued WM_COMMAND.
class TFrameMenuBar : public QObject {
public:
    explicit TFrameMenuBar(CFrameWnd* pFrame) : mpFrame(pFrame) {}

    // Cheap enough to call at every idle, because the pointer and revision of the last menu built
    // from are compared first. mbBuilt makes the first call build even when no menu is shown,
    // since the cached pointer and revision then equal their start values.
    void Refresh() {
        QMainWindow* window = mpFrame->GetMainWindowWidget();
        if (window == nullptr) return;
        CMenu* shown = mpFrame->GetShownMenu();
        const unsigned revision = shown ? shown->Revision() : 0;
        if (shown == mpShown && revision == mnRevision && mbBuilt) return;
        mpShown = shown;
        mnRevision = revision;
        mbBuilt = true;
        // A frame that shows no menu and has no bar yet (an MDI child, a pane's frame) gets none.
        QMenuBar* bar = shown == nullptr ? qobject_cast<QMenuBar*>(window->menuWidget()) : window->menuBar();
        if (bar == nullptr) return;
        if (shown == nullptr) {
            bar->setVisible(false);
            bar->clear();
            // Clearing the bar leaves its menus alive as its children: they go, with their items.
            DropMenus(bar);
            return;
        }
        // The titles to show, and the ones the bar shows: the titles both have, in the same order,
        // stay with their menus (a popup takes its items from the shown menu as it opens).
        std::vector<TTitle> wanted;
        // Separators get no title but still advance i, so each title's index is the item's
        // position in the shown menu, which PopupAt later uses as the path to a popup.
        for (UINT i = 0; i < shown->GetMenuItemCount(); ++i) {
            const CMenu::TItem& item = shown->Items()[i];
            if (item.pPopup)
                wanted.push_back({gMenuTextToQt(item.text), 0, true, i});
            else if (!(item.nFlags & MF_SEPARATOR))
                wanted.push_back({gMenuTextToQt(item.text), item.nID, false, i});
        }
        const QList<QAction*> current = bar->actions();
        // For example, a bar showing File, Edit, View and a wanted list of File, View, Window give
        // kept [0, 2, -1]: Edit is taken off and Window is added.
        const std::vector<int> kept = KeptTitles(current, wanted);
        // Each title not kept is either a removal from the bar or an insertion into it, and each
        // kept pair appears once on each side, hence twice the kept count is subtracted. In the
        // example, 3 + 3 - 2*2 = 2, so the bar stays visible while it changes.
        const int changes = static_cast<int>(current.size() + wanted.size()) -
                            2 * static_cast<int>(std::count_if(kept.begin(), kept.end(), [](int k) { return k >= 0; }));
        // A shown bar measures all its titles again for every one added or removed: beyond a
        // change or two it is rebuilt hidden, and shown again before anything is painted.
        const bool hide = bar->isVisible() && changes > 2;
        if (hide) bar->setVisible(false);
        // Marks which of the bar's actions are kept, so the loop below takes off only the others.
        std::vector<bool> stays(static_cast<std::size_t>(current.size()), false);
        for (int k : kept)
            if (k >= 0) stays[static_cast<std::size_t>(k)] = true;
        for (qsizetype k = 0; k < current.size(); ++k) {
            if (stays[static_cast<std::size_t>(k)]) continue;
            QAction* action = current[k];
            bar->removeAction(action);
            // A removed popup title's action belongs to its menu. That menu is unmarked, so a
            // later DropMenus or KeptTitles ignores it, and then deleted later together with its
            // action. A command action is deleted only when the bar owns it; any other action is
            // only taken off.
            if (QMenu* menu = action->menu(); menu != nullptr && menu->property(kMadeHere).toBool()) {
                menu->setProperty(kMadeHere, false);
                menu->deleteLater();
            } else if (action->parent() == bar) {
                action->deleteLater();
            }
        }
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            const TTitle& title = wanted[w];
            if (kept[w] >= 0) {
                // A kept popup may have moved within the shown menu, so its stored index is
                // updated and opening it still finds the right submenu.
                if (QMenu* menu = current[kept[w]]->menu()) menu->setProperty(kIndex, title.index);
                continue;
            }
            // Before the next title that stays, else at the end.
            QAction* before = nullptr;
            // A null 'before' makes insertMenu and insertAction append, so new titles after the
            // last kept one go to the end in their order.
            for (std::size_t later = w + 1; later < wanted.size() && before == nullptr; ++later)
                if (kept[later] >= 0) before = current[kept[later]];
            if (title.popup) {
                auto* menu = new QMenu(title.text, bar);
                menu->setProperty(kMadeHere, true);
                menu->setProperty(kIndex, title.index);
                bar->insertMenu(before, menu);
                // An empty path tells Hook that the menu is a bar title. Its position is read from
                // kIndex on each opening, because later refreshes can change it.
                Hook(menu, {});
            } else {
                auto* action = new QAction(title.text, bar);
                action->setData(QVariant::fromValue<uint>(title.id));
                const UINT id = title.id;
                connect(action, &QAction::triggered, this, [this, id]() { Execute(id); });
                bar->insertAction(before, action);
            }
        }
        // Shows the bar again if this call hid it, or if it was hidden earlier while no menu was
        // shown.
        if (hide || !bar->isVisible()) bar->setVisible(true);
    }

private:
    // Follows the path of submenu positions down from the last shown menu. Returns null when no
    // menu is shown or when a position holds no submenu.
    CMenu* PopupAt(const std::vector<UINT>& path) {
        CMenu* menu = mpShown;
        for (UINT index : path) {
            if (menu == nullptr) return nullptr;
            menu = menu->GetSubMenu(static_cast<int>(index));
        }
        return menu;
    }

    // A popup takes its items when it opens (its handlers update them first), not before: a
    // change of the shown menu would otherwise make every item of every popup for nothing.
    // No path stands for a title of the bar, whose place the menu keeps (kIndex).
    void Hook(QMenu* qmenu, std::vector<UINT> path) {
        // Runs the frame's update handlers on the CMenu before building the Qt items, then looks
        // the popup up again, because a handler may have changed the menu. at.back() is the
        // popup's position in its parent and is passed as the index.
        connect(qmenu, &QMenu::aboutToShow, this, [this, qmenu, path]() {
            const std::vector<UINT> at = path.empty() ? std::vector<UINT>{qmenu->property(kIndex).toUInt()} : path;
            CMenu* popup = PopupAt(at);
            if (popup == nullptr) return;
            mpFrame->OnInitMenuPopup(popup, at.back(), FALSE);
            Fill(qmenu, PopupAt(at), at);
        });
        // Hovering an item shows its prompt through OnMenuSelect; actions whose command ID is 0
        // are skipped.
        connect(qmenu, &QMenu::hovered, this, [this](QAction* action) {
            const UINT id = gActionCommandId(action);
            if (id != 0) mpFrame->OnMenuSelect(id, 0, nullptr);
        });
    }

    // Menus of the bar and submenus of popups are marked as made here: the bar keeps a menu of
    // its own for the titles that do not fit.
    static constexpr const char* kMadeHere = "mfcFrameMenu";
    // A title's menu: its place in the shown menu, which may change while the menu stays.
    static constexpr const char* kIndex = "mfcFrameMenuIndex";

    // One title the bar should show, in the shown menu's order.
    struct TTitle {
        QString text;
        UINT id; // a command's, 0 for a popup
        bool popup;
        UINT index; // in the shown menu
    };

    // For each wanted title, the bar's action that stays for it (-1: a new one): the longest run
    // of titles that both have in the same order, a popup standing only for a popup of the same
    // text made here, a command for the same text and command.
    static std::vector<int> KeptTitles(const QList<QAction*>& current, const std::vector<TTitle>& wanted) {
        // run[k][w] is the length of the longest common run of current[k..] and wanted[w..],
        // filled from the ends backwards; row n and column m stay 0.
        const std::size_t n = static_cast<std::size_t>(current.size()), m = wanted.size();
        auto same = [&](std::size_t k, std::size_t w) {
            const QAction* action = current[static_cast<qsizetype>(k)];
            if (action->text() != wanted[w].text) return false;
            if (wanted[w].popup) return action->menu() != nullptr && action->menu()->property(kMadeHere).toBool();
            return action->menu() == nullptr && gActionCommandId(action) == wanted[w].id;
        };
        std::vector<std::vector<int>> run(n + 1, std::vector<int>(m + 1, 0));
        for (std::size_t k = n; k-- > 0;)
            for (std::size_t w = m; w-- > 0;)
                run[k][w] = same(k, w) ? run[k + 1][w + 1] + 1 : std::max(run[k + 1][w], run[k][w + 1]);
        std::vector<int> kept(m, -1);
        // Walks from the front, taking each match and otherwise stepping past whichever side keeps
        // the longer run; this recovers one longest run.
        for (std::size_t k = 0, w = 0; k < n && w < m;) {
            if (same(k, w)) {
                kept[w] = static_cast<int>(k);
                ++k;
                ++w;
            } else if (run[k + 1][w] >= run[k][w + 1]) {
                ++k;
            } else {
                ++w;
            }
        }
        return kept;
    }

    // Marked so that DropMenus deletes it when the popup is filled again.
    static QMenu* AddMenu(QMenu* owner, const CString& text) {
        QMenu* menu = owner->addMenu(gMenuTextToQt(text));
        menu->setProperty(kMadeHere, true);
        return menu;
    }

    // The menus made here for a bar or a popup, once taken off it. Later, not at once: one of
    // them may be the menu whose signal is being handled.
    static void DropMenus(QWidget* owner) {
        // Only direct children are visited, because their own submenus are their children and go
        // with them. Unmarking first means a menu still waiting for deletion is not picked up by a
        // second drop.
        for (QMenu* menu : owner->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
            if (!menu->property(kMadeHere).toBool()) continue;
            menu->setProperty(kMadeHere, false);
            menu->deleteLater();
        }
    }

    // Rebuilds the popup from scratch on every opening: old actions are cleared and old submenus
    // dropped. Hidden items are left out but still count in i, so a submenu's path holds its real
    // position in the CMenu. Only a checked item is made checkable; an unchecked item stays
    // uncheckable.
    void Fill(QMenu* qmenu, CMenu* popup, const std::vector<UINT>& path) {
        qmenu->clear();
        DropMenus(qmenu);
        if (popup == nullptr) return;
        for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
            const CMenu::TItem& item = popup->Items()[i];
            if (item.bHidden) continue;
            if (item.nFlags & MF_SEPARATOR) {
                qmenu->addSeparator();
            } else if (item.pPopup) {
                QMenu* sub = AddMenu(qmenu, item.text);
                std::vector<UINT> subPath = path;
                subPath.push_back(i);
                Hook(sub, subPath);
            } else {
                QAction* action = qmenu->addAction(gMenuTextToQt(item.text));
                action->setData(QVariant::fromValue<uint>(item.nID));
                action->setEnabled(!(item.nFlags & (MF_GRAYED | MF_DISABLED)));
                if (item.nFlags & MF_CHECKED) {
                    action->setCheckable(true);
                    action->setChecked(true);
                }
                const UINT id = item.nID;
                connect(action, &QAction::triggered, this, [this, id]() { Execute(id); });
            }
        }
    }

    // The call is queued so the command runs after the menu has closed. The QPointer drops it if
    // the menu bar was deleted in the meantime, and a null m_hWnd drops it if the frame's window
    // is gone. An lParam of 0 and a high word of 0 mark a menu command.
    void Execute(UINT id) {
        // After the menu has closed, as a command message arrives after the menu loop.
        QPointer<TFrameMenuBar> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, id]() {
                if (self && self->mpFrame->m_hWnd) self->mpFrame->SendMessage(WM_COMMAND, id, 0);
            },
            Qt::QueuedConnection);
    }

    // The frame this object belongs to; the frame's destructor deletes this object.
    CFrameWnd* mpFrame;
    // The menu the bar was last built from, compared by address only.
    CMenu* mpShown = nullptr;
    // The shown menu's revision at the last build, so a change inside the same menu object still
    // causes a rebuild.
    unsigned mnRevision = 0;
    bool mbBuilt = false;
};

} // namespace mfc

// ---- CControlBar

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

CControlBar::CControlBar() = default;

// Takes the bar off its frame's list so the frame never keeps a pointer to a destroyed bar. The
// frame's destructor clears m_pDockSite first, so a bar that outlives its frame does not call into
// it.
CControlBar::~CControlBar() {
    if (m_pDockSite != nullptr) m_pDockSite->RemoveControlBar(this);
}

// Both flags are ignored: the size is the widget's size hint, or zero when there is no widget.
CSize CControlBar::CalcFixedLayout(BOOL, BOOL) {
    if (GetWidget() == nullptr) return CSize();
    const QSize hint = GetWidget()->sizeHint();
    return CSize(hint.width(), hint.height());
}

// Only LM_STRETCH and LM_HORZ are passed on; the requested length is ignored.
CSize CControlBar::CalcDynamicLayout(int, DWORD nMode) {
    return CalcFixedLayout((nMode & LM_STRETCH) != 0, (nMode & LM_HORZ) != 0);
}

// Stores the style, which AddControlBar reads later when it wraps the bar in a dock, and restricts
// a dock or toolbar that is already placed. The cast to tool bar areas relies on Qt giving the
// left, right, top and bottom dock and tool bar areas the same bit values.
void CControlBar::EnableDocking(DWORD dwDockStyle) {
    m_dwDockStyle = dwDockStyle;
    if (auto* dock = qobject_cast<QDockWidget*>(mpDock))
        dock->setAllowedAreas(AreasOfStyle(dwDockStyle));
    if (auto* bar = qobject_cast<QToolBar*>(GetWidget()))
        bar->setAllowedAreas(Qt::ToolBarAreas(static_cast<int>(AreasOfStyle(dwDockStyle))));
}

BOOL CControlBar::IsFloating() const {
    if (auto* dock = qobject_cast<QDockWidget*>(mpDock)) return dock->isFloating();
    if (auto* bar = qobject_cast<QToolBar*>(GetWidget())) return bar->isFloating();
    return FALSE;
}

// Uses isHidden, not isVisible, so a bar counts as visible before its frame is first shown unless
// the bar itself was hidden.
BOOL CControlBar::IsVisible() const {
    QWidget* w = GetPlacementWidget();
    return w != nullptr && !w->isHidden();
}

// Returns 0 when the bar has no frame, floats, or sits in no area. Otherwise it maps the Qt area
// of the bar's dock, or of its toolbar, back to the dock bar ID.
UINT CControlBar::GetDockBarID() const {
    if (m_pDockSite == nullptr || IsFloating()) return 0;
    QMainWindow* window = m_pDockSite->GetMainWindowWidget();
    if (window == nullptr) return 0;
    if (auto* dock = qobject_cast<QDockWidget*>(mpDock)) {
        switch (window->dockWidgetArea(dock)) {
        case Qt::TopDockWidgetArea:
            return AFX_IDW_DOCKBAR_TOP;
        case Qt::BottomDockWidgetArea:
            return AFX_IDW_DOCKBAR_BOTTOM;
        case Qt::LeftDockWidgetArea:
            return AFX_IDW_DOCKBAR_LEFT;
        case Qt::RightDockWidgetArea:
            return AFX_IDW_DOCKBAR_RIGHT;
        default:
            return 0;
        }
    }
    if (auto* bar = qobject_cast<QToolBar*>(GetWidget())) {
        switch (window->toolBarArea(bar)) {
        case Qt::TopToolBarArea:
            return AFX_IDW_DOCKBAR_TOP;
        case Qt::BottomToolBarArea:
            return AFX_IDW_DOCKBAR_BOTTOM;
        case Qt::LeftToolBarArea:
            return AFX_IDW_DOCKBAR_LEFT;
        case Qt::RightToolBarArea:
            return AFX_IDW_DOCKBAR_RIGHT;
        default:
            return 0;
        }
    }
    return 0;
}

// The widget that is shown, hidden and placed: the dock wrapper when AddControlBar made one, else
// the bar's own widget.
QWidget* CControlBar::GetPlacementWidget() const {
    return mpDock ? mpDock : GetWidget();
}

// ---- CFrameWnd

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

CFrameWnd::CFrameWnd() = default;

// Bars may outlive the frame, so their back pointers are cleared first. Deleting the menu bar here
// also makes any command it queued in Execute drop through its QPointer.
CFrameWnd::~CFrameWnd() {
    for (CControlBar* bar : m_listControlBars)
        bar->m_pDockSite = nullptr;
    delete mpMenuBar;
    if (AfxGetApp() && AfxGetApp()->m_pMainWnd == this) AfxGetApp()->m_pMainWnd = nullptr;
}

QMainWindow* CFrameWnd::GetMainWindowWidget() const {
    return qobject_cast<QMainWindow*>(GetWidget());
}

QWidget* CFrameWnd::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) {
    if ((cs.style & WS_CHILD) && pParentWidget != nullptr) {
        // QMainWindow makes itself a window whatever flags it is given: a child frame becomes a
        // child here, or it would be a top-level window that other programs list.
        auto* frame = new QMainWindow(pParentWidget);
        frame->setWindowFlags(Qt::Widget);
        return frame;
    }
    // A top-level frame given no positive width and height starts at the default size.
    auto* window = new QMainWindow(pParentWidget);
    if (cs.cx <= 0 || cs.cy <= 0) window->resize(mfc::kDefaultFrameWidth, mfc::kDefaultFrameHeight);
    return window;
}

// The resource ID, the title, the default menu and the accelerators are all set before the window
// is created, so creation and OnCreate's menu bar build already have them.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                          CCreateContext* pContext) {
    m_nIDHelp = nIDResource;
    m_nIDResource = nIDResource;
    CString strings;
    if (AfxLoadString(nIDResource, strings)) {
        // Only the text before the first newline is the title: "Editor", a newline, then "Text"
        // gives "Editor". A string with no newline is taken whole.
        const int nl = strings.Find('\n');
        m_strTitle = nl < 0 ? strings : strings.Left(nl);
    }
    m_hMenuDefault.LoadMenu(nIDResource);
    LoadAccelTable(nIDResource);
    // A frame that fails to load is still its creator's (Create leaves it alive).
    if (!CreateEx(0, nullptr, m_strTitle, dwDefaultStyle & ~WS_VISIBLE, CRect(), pParentWnd, 0,
                  pContext))
        return FALSE;
    // Without one, the toolkit's own logo would stand for the window.
    if (const std::string icon = mfc::gFindIconResource(nIDResource); !icon.empty() && GetWidget() != nullptr)
        GetWidget()->setWindowIcon(QIcon(QString::fromStdString(icon)));
    // With a context, InitialUpdateFrame sends WM_INITIALUPDATE when it makes the frame visible;
    // without one, the views get it here.
    if (pContext == nullptr) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    return TRUE;
}

// FALSE when no table was set for this ID; the frame then translates no accelerators.
BOOL CFrameWnd::LoadAccelTable(UINT nIDResource) {
    m_hAccelTable = mfc::gLoadAccelerators(nIDResource);
    return m_hAccelTable != nullptr;
}

// The client (a view or the MDI area) is made first. The menu bar object is made only if there is
// none yet, and it is built at once so the window shows its menu from the start.
int CFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    if (!OnCreateClient(lpCreateStruct, context)) return -1;
    if (mpMenuBar == nullptr) mpMenuBar = new mfc::TFrameMenuBar(this);
    RefreshMenuBar();
    return 0;
}

// With no view class in the context there is no client to make, and that still counts as success.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    if (pContext != nullptr && pContext->m_pNewViewClass != nullptr) {
        if (CreateView(pContext, AFX_IDW_PANE_FIRST) == nullptr) return FALSE;
    }
    return TRUE;
}

// The object built from the runtime class must be a CWnd; otherwise it is deleted and null is
// returned. A view whose window fails is deleted too, so a null result leaves nothing behind. The
// view's widget becomes the client through the virtual SetClientWidget, which an MDI child
// overrides.
CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    if (pContext == nullptr || pContext->m_pNewViewClass == nullptr) return nullptr;
    CObject* object = pContext->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    if (view == nullptr) {
        delete object;
        return nullptr;
    }
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(), this, nID,
                      pContext)) {
        delete view;
        return nullptr;
    }
    SetClientWidget(view->GetWidget());
    return view;
}

void CFrameWnd::SetClientWidget(QWidget* pWidget) {
    if (QMainWindow* window = GetMainWindowWidget()) window->setCentralWidget(pWidget);
}

// Only a frame with no active view adopts its first pane, and it does so without notifications.
// When the frame is made visible, every descendant first gets its initial update. The adopted view
// gets OnActivateFrame before the frame is activated and OnActivateView after.
void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
    CView* view = nullptr;
    if (GetActiveView() == nullptr) {
        CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
        if (pane != nullptr && pane->IsKindOf(RUNTIME_CLASS(CView))) {
            view = static_cast<CView*>(pane);
            SetActiveView(view, FALSE);
        }
    }
    if (bMakeVisible) {
        SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
        if (view != nullptr) view->OnActivateFrame(WA_INACTIVE, this);
        ActivateFrame(-1);
        if (view != nullptr) view->OnActivateView(TRUE, view, view);
    }
    if (pDoc != nullptr) pDoc->UpdateFrameCounts();
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
    if (GetWidget() == nullptr) return;
    // -1 asks the frame to choose: a hidden frame is shown normally, a minimized one is restored,
    // and a visible, normal one is only raised and activated.
    if (nCmdShow == -1) {
        if (!IsWindowVisible())
            nCmdShow = SW_SHOWNORMAL;
        else if (IsIconic())
            nCmdShow = SW_RESTORE;
    }
    if (nCmdShow != -1) ShowWindow(nCmdShow);
    GetWidget()->raise();
    GetWidget()->activateWindow();
}

// With the title Editor and the document a.txt the result is Editor - a.txt, or a.txt - Editor
// with the prefix style. With an empty frame title it is a.txt alone, and with a null or empty
// name it is Editor alone.
void CFrameWnd::UpdateFrameTitleForDocument(LPCSTR lpszDocName) {
    // The frame's own title leads unless the style asks for the document first: other programs
    // find the window by the text before " - ".
    constexpr DWORD kPrefixTitle = 0x00004000;
    CString title = m_strTitle;
    if (lpszDocName != nullptr && *lpszDocName) {
        if (m_strTitle.IsEmpty())
            title = lpszDocName;
        else if (GetStyle() & kPrefixTitle)
            title = CString(lpszDocName) + " - " + m_strTitle;
        else
            title = m_strTitle + " - " + lpszDocName;
    }
    SetWindowText(title);
}

// The document's title is added only when asked, when the style has FWS_ADDTOTITLE and a view with
// a document is active; otherwise the frame's own title is restored.
void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = GetActiveDocument();
    if (bAddToTitle && (GetStyle() & FWS_ADDTOTITLE) && doc != nullptr)
        UpdateFrameTitleForDocument(doc->GetTitle());
    else
        UpdateFrameTitleForDocument(nullptr);
}

// Setting the same view again does nothing. With notification, the old view hears of its
// deactivation before the new view hears of its activation.
void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
    CView* old = m_pViewActive;
    if (pViewNew == old) return;
    m_pViewActive = pViewNew;
    if (bNotify) {
        if (old != nullptr) old->OnActivateView(FALSE, pViewNew, old);
        if (pViewNew != nullptr) pViewNew->OnActivateView(TRUE, pViewNew, old);
    }
}

CDocument* CFrameWnd::GetActiveDocument() {
    return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr;
}

// Routing order is the active view, then the frame's own handlers, then the application.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // A child frame leaves the application to the frame that asked it.
    if (GetParentFrame() != nullptr) return FALSE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Accelerators are tried before the base class; a matched key returns TRUE and is not passed to
// CWnd.
BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) {
        if (m_hAccelTable != nullptr && TranslateAccelerator(m_hWnd, m_hAccelTable, pMsg))
            return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

// The active document is asked first and may refuse. A main window with no document asks the
// application to save everything, and the main window then closes all documents. If that already
// destroyed the main window, only the quit message is left to post, and this object is not touched
// again, as PostNcDestroy may already have deleted it.
void CFrameWnd::OnClose() {
    CDocument* doc = GetActiveDocument();
    if (doc != nullptr && !doc->CanCloseFrame(this)) return;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
        if (doc == nullptr && !app->SaveAllModified()) return;
        app->CloseAllDocuments(FALSE);
        if (app->m_pMainWnd == nullptr) {
            AfxPostQuitMessage(0);
            return;
        }
    }
    // Only an auto-deleting document decides here. If every one of its views belongs to this
    // frame, the document is closed instead of the window being destroyed; otherwise the document
    // is told this frame is closing, and then the window is destroyed.
    if (doc != nullptr && doc->m_bAutoDelete) {
        // The last frame of a document closes the document instead.
        bool otherFrame = false;
        for (POSITION pos = doc->GetFirstViewPosition(); pos != nullptr;) {
            CView* view = doc->GetNextView(pos);
            if (view->GetParentFrame() != this) {
                otherFrame = true;
                break;
            }
        }
        if (!otherFrame) {
            doc->OnCloseDocument();
            return;
        }
        doc->PreCloseFrame(this);
    }
    DestroyWindow();
}

// Destroying the main window ends the message loop even when OnClose did not run, for example when
// DestroyWindow is called directly.
void CFrameWnd::OnDestroy() {
    CWnd::OnDestroy();
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        AfxPostQuitMessage(0);
    }
}

void CFrameWnd::PostNcDestroy() {
    // Frames belong to their windows.
    delete this;
}

// A plain frame always shows its default menu; the MDI frame overrides this to show the active
// child's menu.
CMenu* CFrameWnd::GetShownMenu() {
    return GetDefaultMenu();
}

void CFrameWnd::RefreshMenuBar() {
    if (mpMenuBar != nullptr) mpMenuBar->Refresh();
}

// Runs the update handler of each command item of a popup before the popup is filled. Separators
// (ID 0) and submenus (ID -1) are skipped. Automatic disabling applies only to IDs below 0xF000,
// where the system commands start.
void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu) {
    if (bSysMenu || pPopupMenu == nullptr) return;
    CCmdUI state;
    state.m_pMenu = pPopupMenu;
    state.m_nIndexMax = pPopupMenu->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = pPopupMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        if (state.m_nID == 0) continue; // separator
        if (state.m_nID == static_cast<UINT>(-1)) {
            // A popup: it updates itself when it opens.
            continue;
        }
        state.m_pSubMenu = nullptr;
        state.DoUpdate(this, m_bAutoMenuEnable && state.m_nID < 0xF000);
        // The handler may have changed the menu (the recent-file list does).
        state.m_nIndexMax = pPopupMenu->GetMenuItemCount();
    }
}

// 0 and -1 (no item or a submenu) show the idle text. Otherwise the string resource with the same
// ID gives the prompt up to its first newline: "Opens a file", a newline, then "Open" shows "Opens
// a file". An ID with no string shows the idle text too.
void CFrameWnd::OnMenuSelect(UINT nItemID, UINT, HMENU) {
    if (nItemID == 0 || nItemID == static_cast<UINT>(-1)) {
        SetMessageText(AFX_IDS_IDLEMESSAGE);
        return;
    }
    CString prompt;
    if (AfxLoadString(nItemID, prompt)) {
        const int nl = prompt.Find('\n');
        if (nl >= 0) prompt.Truncate(nl);
        SetMessageText(prompt);
    } else {
        SetMessageText(AFX_IDS_IDLEMESSAGE);
    }
}

// The status bar is the registered bar whose control ID is AFX_IDW_STATUS_BAR; when there is none,
// SetMessageText does nothing.
CWnd* CFrameWnd::GetMessageBar() {
    for (CControlBar* bar : m_listControlBars)
        if (bar->GetDlgCtrlID() == static_cast<int>(AFX_IDW_STATUS_BAR)) return bar;
    return nullptr;
}

void CFrameWnd::SetMessageText(LPCSTR lpszText) {
    if (CWnd* bar = GetMessageBar()) static_cast<CControlBar*>(bar)->SetBarMessageText(lpszText);
}

void CFrameWnd::SetMessageText(UINT nID) {
    SetMessageText(mfc::gLoadString(nID));
}

void CFrameWnd::OnIdleUpdateCmdUI() {
    // Iterates over a copy, because an update handler may add or remove bars, and skips hidden
    // bars. The menu bar refresh afterwards costs only a comparison when the menu has not changed.
    const std::vector<CControlBar*> bars = m_listControlBars;
    for (CControlBar* bar : bars)
        if (bar->IsVisible()) bar->OnUpdateCmdUI(this, TRUE);
    RefreshMenuBar();
}

// Only allows animated and tabbed docking on the window; the stored style is not applied to any
// bar here.
void CFrameWnd::EnableDocking(DWORD dwDockStyle) {
    m_dwDockStyle = dwDockStyle;
    if (QMainWindow* window = GetMainWindowWidget())
        window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
}

// A null or already registered bar is ignored. A bar joins the list and learns its frame even when
// the window or its own widget does not exist yet, and in that case it is not placed. The object
// name "bar" plus the ID lets QMainWindow::saveState tell toolbars and docks apart: a bar with ID
// 5 is named bar5.
void CFrameWnd::AddControlBar(CControlBar* pBar) {
    if (pBar == nullptr || std::find(m_listControlBars.begin(), m_listControlBars.end(), pBar) !=
                               m_listControlBars.end())
        return;
    m_listControlBars.push_back(pBar);
    pBar->m_pDockSite = this;
    QMainWindow* window = GetMainWindowWidget();
    QWidget* widget = pBar->GetWidget();
    if (window == nullptr || widget == nullptr) return;
    const QString name = QString("bar%1").arg(pBar->GetDlgCtrlID());
    if (auto* status = qobject_cast<QStatusBar*>(widget)) {
        window->setStatusBar(status);
    } else if (auto* toolbar = qobject_cast<QToolBar*>(widget)) {
        if (toolbar->objectName().isEmpty()) toolbar->setObjectName(name);
        window->addToolBar(Qt::TopToolBarArea, toolbar);
    } else {
        // Any other widget goes into a dock that can move and float but has no close button,
        // titled with the bar's text. Without a dock style it may dock anywhere, and its first
        // area comes from the bar's alignment style.
        auto* dock = new QDockWidget(window);
        dock->setObjectName(name);
        dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        dock->setWidget(widget);
        CString title;
        pBar->GetWindowText(title);
        dock->setWindowTitle(mfc::gToQString(title));
        dock->setAllowedAreas(pBar->m_dwDockStyle ? AreasOfStyle(pBar->m_dwDockStyle)
                                                  : Qt::AllDockWidgetAreas);
        pBar->mpDock = dock;
        window->addDockWidget(AreaOfDockBar(0, pBar->m_dwBarStyle), dock);
        widget->show();
    }
}

// Removes every occurrence of the bar; a bar that is not registered leaves the list unchanged.
void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
    m_listControlBars.erase(std::remove(m_listControlBars.begin(), m_listControlBars.end(), pBar),
                            m_listControlBars.end());
}

// Returns the first registered bar with the ID, or null.
CControlBar* CFrameWnd::GetControlBar(UINT nID) {
    for (CControlBar* bar : m_listControlBars)
        if (bar->GetDlgCtrlID() == static_cast<int>(nID)) return bar;
    return nullptr;
}

// Registers the bar first if needed. A dock is docked again in the area for nDockBarID, or in the
// area of the bar style's alignment when the ID names no dock bar. A toolbar moves the same way to
// the matching tool bar area. The rectangle is ignored.
void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, LPCRECT) {
    AddControlBar(pBar);
    QMainWindow* window = GetMainWindowWidget();
    if (window == nullptr) return;
    if (auto* dock = qobject_cast<QDockWidget*>(pBar->mpDock)) {
        dock->setFloating(false);
        window->addDockWidget(AreaOfDockBar(nDockBarID, pBar->m_dwBarStyle), dock);
    } else if (auto* toolbar = qobject_cast<QToolBar*>(pBar->GetWidget())) {
        window->addToolBar(static_cast<Qt::ToolBarArea>(
                               static_cast<int>(AreaOfDockBar(nDockBarID, pBar->m_dwBarStyle))),
                           toolbar);
    }
}

// Only a bar wrapped in a dock floats, and it is moved to the point. A toolbar or status bar is
// registered but left where it is.
void CFrameWnd::FloatControlBar(CControlBar* pBar, CPoint point, DWORD) {
    AddControlBar(pBar);
    if (auto* dock = qobject_cast<QDockWidget*>(pBar->mpDock)) {
        dock->setFloating(true);
        dock->move(point.x, point.y);
    }
}

// Shows or hides the dock when there is one, so its title and frame go with the bar.
void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL) {
    if (pBar == nullptr) return;
    if (QWidget* w = pBar->GetPlacementWidget()) w->setVisible(bShow != FALSE);
}

// Toggles the bar whose ID is the command's ID. TRUE ends the routing of the command; with no such
// bar, FALSE lets other handlers have it.
BOOL CFrameWnd::OnBarCheck(UINT nID) {
    CControlBar* bar = GetControlBar(nID);
    if (bar == nullptr) return FALSE;
    ShowControlBar(bar, !bar->IsVisible(), FALSE);
    return TRUE;
}

// Disabled when the frame has no bar with the command's ID, and checked while that bar is visible.
void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
    CControlBar* bar = GetControlBar(pCmdUI->m_nID);
    pCmdUI->Enable(bar != nullptr);
    pCmdUI->SetCheck(bar != nullptr && bar->IsVisible());
}

// Writes to the section named after the profile plus -Summary. The window's layout goes under
// Layout as hex text, since the profile holds strings, and each bar gets a Visible key ending in
// its ID, holding 1 or 0. With the profile Bars and a bar of ID 5, that key is Visible5 in
// Bars-Summary.
void CFrameWnd::SaveBarState(LPCSTR lpszProfileName) const {
    QMainWindow* window = GetMainWindowWidget();
    CWinApp* app = AfxGetApp();
    if (window == nullptr || app == nullptr || lpszProfileName == nullptr) return;
    const QByteArray state = window->saveState().toHex();
    CString section(lpszProfileName);
    section += "-Summary";
    app->WriteProfileString(section, "Layout",
                            CString(state.constData(), static_cast<int>(state.size())));
    for (CControlBar* bar : m_listControlBars) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Visible%d", bar->GetDlgCtrlID());
        app->WriteProfileInt(section, entry, bar->IsVisible() ? 1 : 0);
    }
}

// Reverses SaveBarState. The bars must already be registered, so that the names bar plus ID and
// the Visible keys match. An empty Layout leaves the layout alone, and a missing Visible key reads
// as the default -1, which leaves that bar as it is.
void CFrameWnd::LoadBarState(LPCSTR lpszProfileName) {
    QMainWindow* window = GetMainWindowWidget();
    CWinApp* app = AfxGetApp();
    if (window == nullptr || app == nullptr || lpszProfileName == nullptr) return;
    CString section(lpszProfileName);
    section += "-Summary";
    const CString layout = app->GetProfileString(section, "Layout", "");
    if (!layout.IsEmpty())
        window->restoreState(
            QByteArray::fromHex(QByteArray(layout.GetString(), layout.GetLength())));
    for (CControlBar* bar : m_listControlBars) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Visible%d", bar->GetDlgCtrlID());
        const UINT visible = app->GetProfileInt(section, entry, -1);
        if (visible != static_cast<UINT>(-1)) ShowControlBar(bar, visible != 0, FALSE);
    }
}

// ---- CMDIFrameWnd

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
ON_COMMAND(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnWindowCascade)
ON_COMMAND(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnWindowTileHorz)
ON_COMMAND(ID_WINDOW_TILE_VERT, &CMDIFrameWnd::OnWindowTileVert)
ON_UPDATE_COMMAND_UI(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnUpdateWindowCommand)
ON_UPDATE_COMMAND_UI(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnUpdateWindowCommand)
ON_UPDATE_COMMAND_UI(ID_WINDOW_TILE_VERT, &CMDIFrameWnd::OnUpdateWindowCommand)
ON_COMMAND_EX(ID_VIEW_STATUS_BAR, &CMDIFrameWnd::OnBarCheck)
ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CMDIFrameWnd::OnUpdateControlBarMenu)
ON_COMMAND_RANGE(AFX_IDM_FIRST_MDICHILD, AFX_IDM_FIRST_MDICHILD + 0xFF,
                 &CMDIFrameWnd::OnWindowChild)
END_MESSAGE_MAP()

CMDIFrameWnd::CMDIFrameWnd() = default;

// The client wrapper is detached before it is deleted, leaving the MDI area to the main window,
// which is its parent.
CMDIFrameWnd::~CMDIFrameWnd() {
    if (mpClientWnd != nullptr) {
        mpClientWnd->Detach();
        delete mpClientWnd;
    }
}

// Makes the MDI area the central widget and wraps it in a CWnd so it has a handle, which
// MDIDestroy sends WM_MDIDESTROY to. The creation context is ignored, so no view is made for the
// MDI frame itself.
BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
    QMainWindow* window = GetMainWindowWidget();
    if (window == nullptr) return FALSE;
    mpMdiArea = new QMdiArea(window);
    mpMdiArea->setObjectName("MDIClient");
    window->setCentralWidget(mpMdiArea);
    mpClientWnd = new CWnd;
    mpClientWnd->Attach(mpMdiArea);
    m_hWndMDIClient = mpClientWnd->m_hWnd;
    QObject::connect(
        mpMdiArea, &QMdiArea::subWindowActivated, mpMdiArea, [this](QMdiSubWindow* sub) {
            // Guards against reentry: if an activation handler activates another child, that
            // nested activation is skipped, not queued.
            static thread_local bool inside = false;
            if (inside) return;
            inside = true;
            CMDIChildWnd* activated = nullptr;
            // A hidden subwindow that becomes current counts as no activation, so a hidden child
            // never becomes the active frame.
            if (sub != nullptr && sub->isVisible())
                activated = dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub));
            // The last child that was told it is active. The QPointer becomes null if that
            // subwindow is destroyed, so no deactivation goes to a child that is gone.
            static QPointer<QMdiSubWindow> previous;
            CMDIChildWnd* deactivated =
                previous ? dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(previous.data())) : nullptr;
            // The old child hears of its deactivation before the new child hears of its
            // activation, and nothing is sent when the same child is activated again.
            if (deactivated != activated) {
                if (deactivated) deactivated->OnMDIActivate(FALSE, activated, deactivated);
                if (activated) activated->OnMDIActivate(TRUE, activated, deactivated);
            }
            previous = activated ? sub : nullptr;
            // The shown menu and the title both depend on the active child, so both are updated on
            // each change.
            RefreshMenuBar();
            OnUpdateFrameTitle(TRUE);
            inside = false;
        });
    return TRUE;
}

// Returns children in creation order, skipping subwindows that hold no child frame.
// OnInitMenuPopup and OnWindowChild both number the visible children in this order, so the menu
// entries and the command IDs agree.
std::vector<CMDIChildWnd*> CMDIFrameWnd::GetChildFrames() const {
    std::vector<CMDIChildWnd*> children;
    if (mpMdiArea == nullptr) return children;
    for (QMdiSubWindow* sub : mpMdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub)))
            children.push_back(child);
    return children;
}

// A hidden current subwindow counts as no active child, as in the activation handler. *pbMaximized
// is set to FALSE first so it is valid on every return.
CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* pbMaximized) const {
    if (pbMaximized) *pbMaximized = FALSE;
    if (mpMdiArea == nullptr) return nullptr;
    QMdiSubWindow* sub = mpMdiArea->currentSubWindow();
    if (sub == nullptr || sub->isHidden()) return nullptr;
    if (pbMaximized) *pbMaximized = sub->isMaximized();
    return dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub));
}

// Does nothing unless the window is an MDI child that has a subwindow.
void CMDIFrameWnd::MDIActivate(CWnd* pWndActivate) {
    auto* child = dynamic_cast<CMDIChildWnd*>(pWndActivate);
    if (mpMdiArea == nullptr || child == nullptr || child->GetSubWindow() == nullptr) return;
    mpMdiArea->setActiveSubWindow(child->GetSubWindow());
}

void CMDIFrameWnd::MDICascade() {
    if (mpMdiArea) mpMdiArea->cascadeSubWindows();
}

// Hidden and minimized children are left out, and each placed child is first restored from
// maximized so that its geometry takes effect.
void CMDIFrameWnd::MDITile(int nType) {
    if (mpMdiArea == nullptr) return;
    // Horizontal tiling stacks the windows one above the other, vertical side by side.
    std::vector<QMdiSubWindow*> visible;
    for (QMdiSubWindow* sub : mpMdiArea->subWindowList(QMdiArea::CreationOrder))
        if (!sub->isHidden() && !sub->isMinimized()) visible.push_back(sub);
    if (visible.empty()) return;
    const QRect area = mpMdiArea->viewport()->rect();
    const int n = static_cast<int>(visible.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = visible[static_cast<std::size_t>(i)];
        sub->showNormal();
        if (nType & MDITILE_HORIZONTAL) {
            // With three windows in an area 100 pixels high, h is 33: the windows are placed at 0,
            // 33 and 66, and the last one is 34 high so the rounding remainder fills the bottom.
            const int h = area.height() / n;
            sub->setGeometry(0, i * h, area.width(), i == n - 1 ? area.height() - i * h : h);
        } else {
            const int w = area.width() / n;
            sub->setGeometry(i * w, 0, i == n - 1 ? area.width() - i * w : w, area.height());
        }
    }
}

void CMDIFrameWnd::MDINext() {
    if (mpMdiArea) mpMdiArea->activateNextSubWindow();
}

void CMDIFrameWnd::MDIPrev() {
    if (mpMdiArea) mpMdiArea->activatePreviousSubWindow();
}

void CMDIFrameWnd::MDIMaximize(CWnd* pWnd) {
    if (auto* child = dynamic_cast<CMDIChildWnd*>(pWnd)) child->MDIMaximize();
}

// Returns the active child, or this frame itself when no visible child is active.
CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
    CMDIChildWnd* child = MDIGetActive();
    return child != nullptr ? static_cast<CFrameWnd*>(child) : this;
}

// The active child's shared menu replaces the frame's own; a child with no shared menu, or no
// active child, shows the default menu.
CMenu* CMDIFrameWnd::GetShownMenu() {
    if (CMDIChildWnd* child = MDIGetActive())
        if (CMenu* menu = child->GetSharedMenu()) return menu;
    return GetDefaultMenu();
}

// The active child gets the command before the frame, and then, through CFrameWnd, the frame's
// view, its own handlers and the application.
BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    CMDIChildWnd* child = MDIGetActive();
    if (child != nullptr && child->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Recognizes the window menu by its cascade item. Old child entries are removed from the end
// backwards, and the separator before them goes only once it has become the last item. Each
// visible child then gets an entry, the first one after a new separator. The first nine get a
// mnemonic digit, &1 to &9, the tenth appears as 10 with none, and the active child is checked.
// The base update then runs over the rebuilt popup.
void CMDIFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
    if (!bSysMenu && pPopupMenu != nullptr &&
        pPopupMenu->GetMenuState(ID_WINDOW_CASCADE, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
        // The window menu lists the visible child windows after its own items.
        for (int i = static_cast<int>(pPopupMenu->GetMenuItemCount()) - 1; i >= 0; --i) {
            const UINT id = pPopupMenu->GetMenuItemID(i);
            if (id >= AFX_IDM_FIRST_MDICHILD && id <= AFX_IDM_FIRST_MDICHILD + 0xFF) {
                pPopupMenu->RemoveMenu(static_cast<UINT>(i), MF_BYPOSITION);
                // and the separator in front of the list
                if (i > 0 && pPopupMenu->GetMenuItemID(i - 1) == 0 &&
                    (i - 1 == static_cast<int>(pPopupMenu->GetMenuItemCount()) - 1))
                    pPopupMenu->RemoveMenu(static_cast<UINT>(i - 1), MF_BYPOSITION);
            }
        }
        int number = 0;
        CMDIChildWnd* active = MDIGetActive();
        for (CMDIChildWnd* child : GetChildFrames()) {
            if (!child->IsWindowVisible()) continue;
            if (number == 0) pPopupMenu->AppendMenu(MF_SEPARATOR);
            CString title;
            child->GetWindowText(title);
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, number < 9 ? "&%d " : "%d ", number + 1);
            pPopupMenu->AppendMenu(child == active ? MF_CHECKED : MF_STRING,
                                   AFX_IDM_FIRST_MDICHILD + static_cast<UINT>(number),
                                   CString(prefix) + title);
            ++number;
        }
    }
    CFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
}

// Takes the document from the active child, not from the frame's own active view.
void CMDIFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = nullptr;
    if (CMDIChildWnd* child = MDIGetActive()) doc = child->GetActiveDocument();
    if (bAddToTitle && (GetStyle() & FWS_ADDTOTITLE) && doc != nullptr)
        UpdateFrameTitleForDocument(doc->GetTitle());
    else
        UpdateFrameTitleForDocument(nullptr);
}

void CMDIFrameWnd::OnWindowCascade() {
    MDICascade();
}
void CMDIFrameWnd::OnWindowTileHorz() {
    MDITile(MDITILE_HORIZONTAL);
}
void CMDIFrameWnd::OnWindowTileVert() {
    MDITile(MDITILE_VERTICAL);
}

// The window commands are disabled while no visible child is active.
void CMDIFrameWnd::OnUpdateWindowCommand(CCmdUI* pCmdUI) {
    pCmdUI->Enable(MDIGetActive() != nullptr);
}

// Finds the child by counting visible children in creation order, the same numbering
// OnInitMenuPopup gave the menu; an ID past the last visible child does nothing.
void CMDIFrameWnd::OnWindowChild(UINT nID) {
    int number = 0;
    for (CMDIChildWnd* child : GetChildFrames()) {
        if (!child->IsWindowVisible()) continue;
        if (AFX_IDM_FIRST_MDICHILD + static_cast<UINT>(number) == nID) {
            child->MDIActivate();
            return;
        }
        ++number;
    }
}

// ---- CMDIChildWnd

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

CMDIChildWnd::CMDIChildWnd() = default;
CMDIChildWnd::~CMDIChildWnd() = default;

// Null until CreateWidget has made the subwindow, or when the widget is something else.
QMdiSubWindow* CMDIChildWnd::GetSubWindow() const {
    return qobject_cast<QMdiSubWindow*>(GetWidget());
}

// The parent, or the main window when none is given, must be an MDI frame with an area; otherwise
// FALSE is returned before anything is created. The template's shared menu becomes the menu shown
// while this child is active. The frame is created as a child of the MDI frame whatever style is
// passed.
BOOL CMDIChildWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                             CCreateContext* pContext) {
    CWnd* parent = pParentWnd ? pParentWnd : AfxGetMainWnd();
    m_pMDIFrame = dynamic_cast<CMDIFrameWnd*>(parent);
    if (m_pMDIFrame == nullptr || m_pMDIFrame->GetMdiArea() == nullptr) return FALSE;
    if (pContext != nullptr && pContext->m_pNewDocTemplate != nullptr)
        m_pMenuShared = pContext->m_pNewDocTemplate->GetSharedMenu();
    return CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle | WS_CHILD, m_pMDIFrame, pContext);
}

namespace {

// A child that asks for no size gets the client area less a margin of a few title bars, cascaded
// by one title bar per child already there and back to the corner once the margin is used up, as
// the system's MDI client places it. Left alone it would keep the size of an empty subwindow: a
// title bar with no room for its view.
void PlaceNewChild(QMdiArea& area, QMdiSubWindow& sub, int childrenBefore) {
    const QSize client = area.viewport()->size();
    // An area that is not laid out yet has no size to place against, so the child keeps its own
    // size.
    if (client.width() <= 0 || client.height() <= 0) return;
    const int step = std::max(1, sub.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &sub));
    // With an 800 by 600 client and a title bar 20 pixels high, steps is 600 / 60 = 10 and the
    // margin is 200, so the child is 600 by 400. Its corner moves 0, 20, ... 200 for the first
    // eleven children, and the twelfth starts at 0 again because 11 % 11 is 0.
    const int steps = std::max(1, client.height() / (3 * step));
    const int margin = step * steps;
    const int offset = step * (childrenBefore % (steps + 1));
    // The halves keep a child at least half the client in each direction when the margin would
    // leave less.
    sub.setGeometry(offset, offset, std::max(client.width() - margin, client.width() / 2),
                    std::max(client.height() - margin, client.height() / 2));
}

} // namespace

// Returns null, which fails creation, when the child has no MDI frame to go in. WA_DeleteOnClose
// is cleared so that closing the subwindow does not delete the widget this CWnd holds. The number
// of children is counted before the subwindow is added, so the first child sits in the corner.
QWidget* CMDIChildWnd::CreateWidget(QWidget*, const CREATESTRUCT& cs) {
    if (m_pMDIFrame == nullptr || m_pMDIFrame->GetMdiArea() == nullptr) return nullptr;
    QMdiArea* area = m_pMDIFrame->GetMdiArea();
    // Made in the area's viewport: made a window and then moved in, it would be set up twice.
    auto* sub = new QMdiSubWindow(area->viewport());
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    const int childrenBefore = static_cast<int>(area->subWindowList().size());
    area->addSubWindow(sub);
    if (cs.cx <= 0 || cs.cy <= 0) PlaceNewChild(*area, *sub, childrenBefore);
    sub->hide(); // shown by ActivateFrame
    return sub;
}

// The view goes inside the subwindow instead of becoming a central widget.
void CMDIChildWnd::SetClientWidget(QWidget* pWidget) {
    if (QMdiSubWindow* sub = GetSubWindow()) sub->setWidget(pWidget);
}

// SW_HIDE only hides. Otherwise the child is maximized, minimized, or shown if hidden, and a
// visible child asked with -1 keeps its state. Every case except hiding ends by making the child
// active.
void CMDIChildWnd::ActivateFrame(int nCmdShow) {
    QMdiSubWindow* sub = GetSubWindow();
    if (sub == nullptr) return;
    if (nCmdShow == SW_HIDE) {
        ShowWindow(SW_HIDE);
        return;
    }
    if (nCmdShow == SW_SHOWMAXIMIZED)
        sub->showMaximized();
    else if (nCmdShow == SW_SHOWMINIMIZED || nCmdShow == SW_MINIMIZE)
        sub->showMinimized();
    else if (sub->isHidden() || nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL)
        sub->show();
    MDIActivate();
}

// Setting the current subwindow again does not raise the area's activation signal, so in that case
// the child is told directly.
void CMDIChildWnd::MDIActivate() {
    if (m_pMDIFrame == nullptr || GetSubWindow() == nullptr) return;
    QMdiArea* area = m_pMDIFrame->GetMdiArea();
    if (area->currentSubWindow() == GetSubWindow()) {
        // Already current (perhaps while hidden): tell it again so that it takes the focus.
        OnMDIActivate(TRUE, this, nullptr);
        return;
    }
    area->setActiveSubWindow(GetSubWindow());
}

void CMDIChildWnd::MDIMaximize() {
    if (QMdiSubWindow* sub = GetSubWindow()) sub->showMaximized();
}

void CMDIChildWnd::MDIRestore() {
    if (QMdiSubWindow* sub = GetSubWindow()) sub->showNormal();
}

// Goes through MDIDestroy instead of destroying the window directly; returns FALSE when there is
// no widget.
BOOL CMDIChildWnd::DestroyWindow() {
    if (GetWidget() == nullptr) return FALSE;
    MDIDestroy();
    return TRUE;
}

// Only hiding matters here, and only for the current child.
void CMDIChildWnd::OnShowWindow(BOOL bShow, UINT nStatus) {
    CFrameWnd::OnShowWindow(bShow, nStatus);
    if (bShow || m_pMDIFrame == nullptr || m_pMDIFrame->GetMdiArea() == nullptr) return;
    // A hidden child is never the active one: the most recent visible child takes over.
    QMdiArea* area = m_pMDIFrame->GetMdiArea();
    if (area->currentSubWindow() != GetSubWindow()) return;
    // ActivationHistoryOrder lists the most recently active subwindow last, so the reverse walk
    // finds the latest other visible child. With none, this child is told of its deactivation and
    // the area is left with no active subwindow.
    const QList<QMdiSubWindow*> order = area->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (*it != GetSubWindow() && !(*it)->isHidden()) {
            area->setActiveSubWindow(*it);
            return;
        }
    }
    OnMDIActivate(FALSE, nullptr, this);
    area->setActiveSubWindow(nullptr);
}

// Prefers the MDI client: WM_MDIDESTROY goes to its permanent object with this window's handle.
// Only when there is no client object is the window destroyed directly.
void CMDIChildWnd::MDIDestroy() {
    if (m_pMDIFrame != nullptr && m_pMDIFrame->m_hWndMDIClient != nullptr) {
        if (CWnd* client = CWnd::FromHandlePermanent(m_pMDIFrame->m_hWndMDIClient)) {
            client->SendMessage(WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
            return;
        }
    }
    CWnd::DestroyWindow();
}

// The child's caption is its document's title when asked and a document is active, else its own
// title. The MDI frame's title is then updated, always asking for the document.
void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = GetActiveDocument();
    if (bAddToTitle && doc != nullptr)
        SetWindowText(doc->GetTitle());
    else
        SetWindowText(m_strTitle);
    if (m_pMDIFrame != nullptr) m_pMDIFrame->OnUpdateFrameTitle(TRUE);
}

// Passes activation to the active view, naming it as both the activated and the deactivated view;
// without a view nothing happens.
void CMDIChildWnd::OnMDIActivate(BOOL bActivate, CWnd*, CWnd*) {
    CView* view = GetActiveView();
    if (view != nullptr) view->OnActivateView(bActivate, view, view);
}
