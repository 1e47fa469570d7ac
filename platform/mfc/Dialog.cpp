/*
 * Turns registered dialog templates into Qt widgets and gives the framework's dialog, control,
 * data-exchange, property-sheet, form-view and dialog-bar classes their behaviour on top of them.
 * Templates are stored by id in a locked global map; a window's CreateWidget or CreateControls
 * looks one up, and gBuildDialogControls creates, positions and wires one widget per item. Each
 * item's widget gets a control object carrying its id, and its Qt signals are sent back to the
 * owner as WM_COMMAND notifications. Control objects keep no state of their own: every call finds
 * the widget and queries it through qobject_cast. Closing always goes through the owner's message
 * map (OnOK/OnCancel) and ends in EndDialog, which alone stops the Qt event loop.
 */
#include "platform/mfc/Dialog.h"

#include "platform/mfc/GuiThread.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTextBlock>
#include <QVariant>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A function-local static is built on first use, so registering templates from other files' static
// initialisers cannot find the mutex unconstructed.
std::mutex& TemplateLock() {
    static std::mutex lock;
    return lock;
}
// Maps a template id to its own copy of the template. std::map does not move its nodes when others
// are inserted, so a pointer from gFindDialogTemplate still points at its entry after later
// registrations.
std::map<UINT, mfc::TDialogTemplate>& Templates() {
    static std::map<UINT, mfc::TDialogTemplate> templates;
    return templates;
}

// Notification codes carried in the high word of WM_COMMAND's wParam by Notify, and the command id
// the property sheet's Apply button sends.
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT LBN_DBLCLK = 2;
constexpr UINT ID_APPLY_NOW = 0x3021;

// A dialog window whose closing goes through its framework object.
class TQtDialog : public QDialog {
public:
    // mpOwner is not owned; when it is null, Esc, the close box and accept do nothing at all.
    TQtDialog(QWidget* parent, CWnd* pOwner) : QDialog(parent), mpOwner(pOwner) {}
    void reject() override {
        // Esc and the title bar's close come here: the framework decides (OnCancel).
        if (mpOwner) mpOwner->SendMessage(WM_COMMAND, IDCANCEL, 0);
    }
    // Any accept request becomes an IDOK command, so the framework's OnOK can refuse (for instance
    // after a failed validation) and keep the dialog open.
    void accept() override {
        if (mpOwner) mpOwner->SendMessage(WM_COMMAND, IDOK, 0);
    }
    // The only route to QDialog::done, used by EndDialog: it ends exec() with the given result
    // once the framework has agreed to close.
    void Finish(int result) { QDialog::done(result); }
    CWnd* mpOwner;
};

// Builds a control notification as the system does: wParam has the id in its low word and the code
// in its high word, lParam the control's window handle. Example: id 1001 with CBN_EDITCHANGE (5)
// gives wParam 5 * 65536 + 1001 = 328681. A widget without a control object sends a null lParam.
void Notify(CWnd* owner, UINT id, UINT code, QWidget* control) {
    if (owner == nullptr) return;
    CWnd* wnd = CWnd::FromWidget(control);
    owner->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), static_cast<WORD>(code)),
                       reinterpret_cast<LPARAM>(wnd ? wnd->m_hWnd : nullptr));
}


} // namespace

// ---- templates

namespace mfc {

// Each builder appends one item and returns the template so calls chain; a null text is stored as
// empty. Items keep the order they were added in, which gBuildDialogControls relies on for radio
// groups and label mnemonics.
TDialogTemplate& TDialogTemplate::Static(UINT id, const char* text, int x, int y, int cx, int cy,
                                         DWORD style) {
    mItems.push_back({TeControlKind::Static, id, CString(text ? text : ""), x, y, cx, cy, style});
    return *this;
}
TDialogTemplate& TDialogTemplate::Edit(UINT id, int x, int y, int cx, int cy, DWORD style) {
    mItems.push_back({TeControlKind::Edit, id, CString(), x, y, cx, cy, style});
    return *this;
}
TDialogTemplate& TDialogTemplate::Button(UINT id, const char* text, int x, int y, int cx, int cy,
                                         DWORD style) {
    mItems.push_back({TeControlKind::Button, id, CString(text ? text : ""), x, y, cx, cy, style});
    return *this;
}
TDialogTemplate& TDialogTemplate::Check(UINT id, const char* text, int x, int y, int cx, int cy,
                                        DWORD style) {
    mItems.push_back({TeControlKind::CheckBox, id, CString(text ? text : ""), x, y, cx, cy, style});
    return *this;
}
TDialogTemplate& TDialogTemplate::Radio(UINT id, const char* text, int x, int y, int cx, int cy,
                                        DWORD style) {
    mItems.push_back({TeControlKind::Radio, id, CString(text ? text : ""), x, y, cx, cy, style});
    return *this;
}
// A group box takes no style: it is stored as 0.
TDialogTemplate& TDialogTemplate::Group(UINT id, const char* text, int x, int y, int cx, int cy) {
    mItems.push_back({TeControlKind::GroupBox, id, CString(text ? text : ""), x, y, cx, cy, 0});
    return *this;
}
TDialogTemplate& TDialogTemplate::Combo(UINT id, int x, int y, int cx, int cy, DWORD style) {
    mItems.push_back({TeControlKind::ComboBox, id, CString(), x, y, cx, cy, style});
    return *this;
}
TDialogTemplate& TDialogTemplate::List(UINT id, int x, int y, int cx, int cy, DWORD style) {
    mItems.push_back({TeControlKind::ListBox, id, CString(), x, y, cx, cy, style});
    return *this;
}
TDialogTemplate& TDialogTemplate::Frame(UINT id, int x, int y, int cx, int cy, DWORD style) {
    mItems.push_back({TeControlKind::Frame, id, CString(), x, y, cx, cy, style});
    return *this;
}
// A custom item becomes an empty QWidget with no style, for code that places its own widget there.
TDialogTemplate& TDialogTemplate::Custom(UINT id, int x, int y, int cx, int cy) {
    mItems.push_back({TeControlKind::Custom, id, CString(), x, y, cx, cy, 0});
    return *this;
}

// A later call with the same id replaces the earlier template; the template is copied in.
void gSetDialogTemplate(UINT nIDTemplate, const TDialogTemplate& dialogTemplate) {
    std::lock_guard<std::mutex> guard(TemplateLock());
    Templates()[nIDTemplate] = dialogTemplate;
}

// Returns null for an unknown id; callers then build a window without controls and leave its size
// to Qt.
const TDialogTemplate* gFindDialogTemplate(UINT nIDTemplate) {
    std::lock_guard<std::mutex> guard(TemplateLock());
    auto it = Templates().find(nIDTemplate);
    return it == Templates().end() ? nullptr : &it->second;
}

namespace {
// The base width is the average width of the 52 letters, rounded half up: (width / 26 + 1) / 2
// equals width / 52 rounded. Example: an advance of 364 gives 364 / 26 = 14, then (14 + 1) / 2 =
// 7. The base height is the font's line height; both are at least 1, so conversions never multiply
// by zero.
QSize MeasureBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QSize(std::max(1, (width / 26 + 1) / 2), std::max(1, fm.height()));
}

// Shaping the sample text costs far more than a dialog's layout, and every control's every
// side asks for it: kept until the application's font or the screen's resolution changes.
QSize BaseUnits() {
    struct TCache {
        QFont font;
        qreal dpi = 0;
        QSize units;
    };
    // One cache per thread, keyed by font and vertical DPI; empty units force the first
    // measurement. With no primary screen the DPI is 0, which is a key like any other.
    thread_local TCache cache;
    const QFont font = QApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 0;
    if (cache.units.isEmpty() || dpi != cache.dpi || font != cache.font) {
        cache.units = MeasureBaseUnits(font);
        cache.font = font;
        cache.dpi = dpi;
    }
    return cache.units;
}

// Frames are static controls and group boxes buttons, as the system's classes have them.
CWnd* NewControlObject(TeControlKind kind) {
    // Every kind gets a fresh heap object; Custom and any unlisted kind get a plain CWnd.
    switch (kind) {
    case TeControlKind::Static:
    case TeControlKind::Frame:
        return new TControlWnd<CStatic>;
    case TeControlKind::Edit:
        return new TControlWnd<CEdit>;
    case TeControlKind::Button:
    case TeControlKind::CheckBox:
    case TeControlKind::Radio:
    case TeControlKind::GroupBox:
        return new TControlWnd<CButton>;
    case TeControlKind::ComboBox:
        return new TControlWnd<CComboBox>;
    case TeControlKind::ListBox:
        return new TControlWnd<CListBox>;
    case TeControlKind::Custom:
        break;
    }
    return new TControlWnd<CWnd>;
}
} // namespace

// A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
// height; multiplying before dividing keeps the precision. Example: base units 7 x 16 turn x = 100
// into 175 px and y = 14 into 28 px.
int gDluToPixelsX(int dlu) {
    return dlu * BaseUnits().width() / 4;
}
int gDluToPixelsY(int dlu) {
    return dlu * BaseUnits().height() / 8;
}

// Walks the items in order: creates the widget, connects its notifications to pOwner, places it in
// dialog units, settles label mnemonics, then attaches a new control object carrying the item's id
// and style so GetDlgItem can find it. pParent owns every widget and button group created here.
void gBuildDialogControls(const TDialogTemplate& t, QWidget* pParent, CWnd* pOwner) {
    // The exclusive group the current run of radio buttons joins; null means the next radio starts
    // a new one.
    QButtonGroup* radios = nullptr;
    // Labels whose mnemonic goes to the next control that is not a label, as a static's does.
    std::vector<QLabel*> pendingLabels;
    for (const TDialogItem& item : t.mItems) {
        QWidget* w = nullptr;
        const QString text = gToQString(item.text);
        const UINT id = item.id;
        // Any other kind of item, or a radio with WS_GROUP, ends the run. Example: radio, radio,
        // radio|WS_GROUP, radio gives two groups of two; a label between two radios splits them as
        // well.
        if (item.kind != TeControlKind::Radio || (item.style & WS_GROUP)) radios = nullptr;
        switch (item.kind) {
        case TeControlKind::Static: {
            auto* label = new QLabel(text, pParent);
            // Items taller than 12 dialog units wrap; one-line labels keep their text on one line.
            label->setWordWrap(item.cy > 12);
            w = label;
            break;
        }
        case TeControlKind::Edit:
            if (item.style & ES_MULTILINE) {
                auto* edit = new QPlainTextEdit(pParent);
                edit->setReadOnly(item.style & ES_READONLY);
                edit->setTabChangesFocus(true);
                // textChanged fires on changes made from code as well, such as data exchange;
                // requiring the focus keeps those from sending EN_CHANGE, so only the user's
                // typing notifies.
                QObject::connect(edit, &QPlainTextEdit::textChanged, pParent, [pOwner, id, edit]() {
                    if (edit->hasFocus()) Notify(pOwner, id, EN_CHANGE, edit);
                });
                w = edit;
            } else {
                auto* edit = new QLineEdit(pParent);
                edit->setReadOnly(item.style & ES_READONLY);
                if (item.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
                // The validator takes digits only (an empty text included), so signs, spaces and
                // separators cannot be typed.
                if (item.style & ES_NUMBER)
                    edit->setValidator(
                        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
                // textEdited fires only for the user's edits, so no focus check is needed here.
                QObject::connect(
                    edit, &QLineEdit::textEdited, pParent,
                    [pOwner, id, edit](const QString&) { Notify(pOwner, id, EN_CHANGE, edit); });
                w = edit;
            }
            break;
        case TeControlKind::Button: {
            auto* button = new QPushButton(text, pParent);
            // The template's default flag decides the default button; with autoDefault off,
            // focusing another push button does not make it the default.
            button->setDefault(item.style & BS_DEFPUSHBUTTON);
            button->setAutoDefault(false);
            if (item.style & BS_FLAT) button->setFlat(true);
            QObject::connect(button, &QPushButton::clicked, pParent,
                             [pOwner, id, button]() { Notify(pOwner, id, BN_CLICKED, button); });
            w = button;
            break;
        }
        case TeControlKind::CheckBox: {
            auto* check = new QCheckBox(text, pParent);
            QObject::connect(check, &QCheckBox::clicked, pParent,
                             [pOwner, id, check]() { Notify(pOwner, id, BN_CLICKED, check); });
            w = check;
            break;
        }
        case TeControlKind::Radio: {
            auto* radio = new QRadioButton(text, pParent);
            if (radios == nullptr) {
                radios = new QButtonGroup(pParent);
                radios->setExclusive(true);
            }
            // A radio's id in its group is its position in that group, counting from 0 (the third
            // radio gets 2); DDX_Radio exchanges exactly this number.
            radios->addButton(radio, static_cast<int>(radios->buttons().size()));
            QObject::connect(radio, &QRadioButton::clicked, pParent,
                             [pOwner, id, radio]() { Notify(pOwner, id, BN_CLICKED, radio); });
            w = radio;
            break;
        }
        case TeControlKind::GroupBox: {
            auto* group = new QGroupBox(text, pParent);
            w = group;
            break;
        }
        case TeControlKind::ComboBox: {
            auto* combo = new QComboBox(pParent);
            // The low two style bits give the combo type; only the drop-down type gets an editable
            // field, the other types show a fixed list.
            combo->setEditable((item.style & 0x3) == CBS_DROPDOWN);
            // activated fires only on the user's choice, so setting the selection from code sends
            // no CBN_SELCHANGE.
            QObject::connect(
                combo, QOverload<int>::of(&QComboBox::activated), pParent,
                [pOwner, id, combo](int) { Notify(pOwner, id, CBN_SELCHANGE, combo); });
            if (combo->isEditable())
                QObject::connect(combo, &QComboBox::editTextChanged, pParent,
                                 [pOwner, id, combo](const QString&) {
                                     Notify(pOwner, id, CBN_EDITCHANGE, combo);
                                 });
            w = combo;
            break;
        }
        case TeControlKind::ListBox: {
            auto* list = new QListWidget(pParent);
            if (item.style & LBS_EXTENDEDSEL)
                list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            // currentRowChanged follows every change of the current row, whichever way it was
            // made.
            QObject::connect(list, &QListWidget::currentRowChanged, pParent,
                             [pOwner, id, list](int) { Notify(pOwner, id, LBN_SELCHANGE, list); });
            QObject::connect(
                list, &QListWidget::itemDoubleClicked, pParent,
                [pOwner, id, list](QListWidgetItem*) { Notify(pOwner, id, LBN_DBLCLK, list); });
            w = list;
            break;
        }
        case TeControlKind::Frame: {
            auto* frame = new QFrame(pParent);
            frame->setFrameShape(QFrame::Box);
            frame->setFrameShadow(QFrame::Sunken);
            w = frame;
            break;
        }
        case TeControlKind::Custom:
            w = new QWidget(pParent);
            break;
        }
        // A combo box's height in a template is that of its dropped list; the box itself is as
        // high as its font needs.
        const int height = item.kind == TeControlKind::ComboBox ? w->sizeHint().height() : gDluToPixelsY(item.cy);
        // Position, width and (outside combo boxes) height are all converted from dialog units to
        // pixels with the current base units.
        w->setGeometry(gDluToPixelsX(item.x), gDluToPixelsY(item.y), gDluToPixelsX(item.cx), height);
        // The style is also recorded on the control object below; this makes the widget itself
        // honour the disabled flag.
        if (item.style & WS_DISABLED) w->setEnabled(false);
        // Any control but a label or a group box takes every queued label as its buddy, so a label
        // placed before a group box serves the first control inside it.
        if (item.kind != TeControlKind::Static && item.kind != TeControlKind::GroupBox) {
            for (QLabel* label : pendingLabels)
                label->setBuddy(w);
            pendingLabels.clear();
        }
        // Only labels with an ampersand are queued; others have no mnemonic to hand on.
        if (item.kind == TeControlKind::Static && text.contains(u'&'))
            pendingLabels.push_back(static_cast<QLabel*>(w));
        // Attaching binds the control object to the widget; the id set next is what GetDlgItem and
        // the data-exchange functions look up.
        CWnd* wnd = NewControlObject(item.kind);
        wnd->Attach(w);
        wnd->SetDlgCtrlID(static_cast<int>(item.id));
        wnd->ModifyStyle(0, item.style);
        // Children created after their parent is visible stay hidden until shown, so each widget
        // is shown explicitly.
        w->show();
    }
    // No control follows: a label is its own buddy, so that its mnemonic still shows as one
    // and not as an ampersand (it takes no focus, so the key does nothing).
    for (QLabel* label : pendingLabels)
        label->setBuddy(label);
}

} // namespace mfc

CWnd* mfc::gDefaultDialogOwner() {
    // The active window when it is one of ours and showing, else the main window when it shows;
    // a hidden window may be on its way out and would take the dialog with it.
    for (QWidget* w = QApplication::activeWindow(); w != nullptr; w = w->parentWidget())
        if (CWnd* wnd = CWnd::FromWidget(w); wnd && w->isVisible()) return wnd;
    // Returns null when nothing suitable shows, and the dialog then gets no parent.
    CWnd* main = AfxGetMainWnd();
    return main && main->GetWidget() && main->GetWidget()->isVisible() ? main : nullptr;
}

// ---- controls

namespace {
// Null for a null object, an object without a widget, or a widget of another class, so each caller
// falls through to its next case.
template <class T>
T* As(const CWnd* w) {
    return w ? qobject_cast<T*>(w->GetWidget()) : nullptr;
}

// The framework's own calls on a control go through these, not through a cast to the control's
// class: a member object bound to the control (DDX_Control) may be of any window class.
int ButtonCheck(const CWnd* w) {
    // A tri-state check box can report BST_INDETERMINATE; any other button reports 1 or 0, and a
    // non-button reports 0.
    if (auto* c = As<QCheckBox>(w))
        return c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                       : (c->isChecked() ? 1 : 0);
    if (auto* b = As<QAbstractButton>(w)) return b->isChecked() ? 1 : 0;
    return 0;
}

// A check box takes the three states; a plain push button is made checkable first so it keeps the
// state it is given.
void SetButtonCheck(CWnd* w, int nCheck) {
    if (auto* c = As<QCheckBox>(w)) {
        c->setCheckState(nCheck == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                     : (nCheck ? Qt::Checked : Qt::Unchecked));
    } else if (auto* r = As<QRadioButton>(w)) {
        // Checking a radio unchecks the others of its exclusive group by itself.
        if (nCheck)
            r->setChecked(true);
        else if (r->group()) {
            // An exclusive group cannot uncheck its one checked button by itself.
            r->group()->setExclusive(false);
            r->setChecked(false);
            r->group()->setExclusive(true);
        } else {
            r->setChecked(false);
        }
    } else if (auto* b = As<QAbstractButton>(w)) {
        b->setCheckable(true);
        b->setChecked(nCheck != 0);
    }
}

// Qt's -1 for no current item becomes CB_ERR.
int ComboCurSel(const CWnd* w) {
    auto* c = As<QComboBox>(w);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

// An index past the end is refused and nothing changes; a negative index clears the selection yet
// reports CB_ERR. Example with 3 items: 5 gives CB_ERR with the selection kept, -1 gives an empty
// selection and CB_ERR.
int SetComboCurSel(CWnd* w, int nSelect) {
    auto* c = As<QComboBox>(w);
    if (!c || nSelect >= c->count()) return CB_ERR;
    c->setCurrentIndex(nSelect);
    return nSelect < 0 ? CB_ERR : nSelect;
}

// Searches the items circularly, starting after nStartAfter, for a case-insensitive prefix match,
// and selects the first one. Example: with 4 items and nStartAfter 2 the order is 3, 0, 1, 2;
// nStartAfter -1 starts at 0.
int SelectComboString(CWnd* w, int nStartAfter, LPCSTR lpszString) {
    auto* c = As<QComboBox>(w);
    if (!c) return CB_ERR;
    const QString what = mfc::gToQString(lpszString ? lpszString : "");
    for (int k = 0; k < c->count(); ++k) {
        const int i = (nStartAfter + 1 + k) % c->count();
        if (c->itemText(i).startsWith(what, Qt::CaseInsensitive)) {
            c->setCurrentIndex(i);
            return i;
        }
    }
    return CB_ERR;
}

int ListCount(const CWnd* w) {
    auto* l = As<QListWidget>(w);
    return l ? l->count() : LB_ERR;
}

int ListCurSel(const CWnd* w) {
    auto* l = As<QListWidget>(w);
    return l && l->currentRow() >= 0 ? l->currentRow() : LB_ERR;
}

int SetListCurSel(CWnd* w, int nSelect) {
    auto* l = As<QListWidget>(w);
    if (!l || nSelect >= l->count()) return LB_ERR;
    l->setCurrentRow(nSelect);
    return nSelect < 0 ? LB_ERR : nSelect;
}

// Returns the length of the converted text, as CString counts it.
int ListText(const CWnd* w, int nIndex, CString& rString) {
    auto* l = As<QListWidget>(w);
    if (!l || nIndex < 0 || nIndex >= l->count()) return LB_ERR;
    rString = mfc::gFromQString(l->item(nIndex)->text());
    return rString.GetLength();
}

// Only single-line edits take a limit; 0 or a negative count sets Qt's default maximum of 32767.
void LimitEditText(CWnd* w, int nChars) {
    if (auto* e = As<QLineEdit>(w)) e->setMaxLength(nChars > 0 ? nChars : 32767);
}
} // namespace

// In a line edit a negative start removes the selection and a negative end stands for the text's
// end; Qt takes a start and a length. Example: "hello" with (1, -1) gives setSelection(1, 4),
// selecting "ello". The plain editor's character count includes its closing paragraph separator,
// hence the -1, and a negative start is clamped to 0.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL) {
    if (auto* e = As<QLineEdit>(this)) {
        if (nStartChar < 0)
            e->deselect();
        else
            e->setSelection(nStartChar,
                            (nEndChar < 0 ? static_cast<int>(e->text().size()) : nEndChar) -
                                nStartChar);
    } else if (auto* p = As<QPlainTextEdit>(this)) {
        QTextCursor c = p->textCursor();
        c.setPosition(std::max(0, nStartChar));
        c.setPosition(nEndChar < 0 ? p->document()->characterCount() - 1 : nEndChar,
                      QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

// With nothing selected in a line edit, both ends are the cursor position; a widget of another
// class reports 0, 0.
void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    nStartChar = nEndChar = 0;
    if (auto* e = As<QLineEdit>(this)) {
        nStartChar = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        nEndChar = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
    } else if (auto* p = As<QPlainTextEdit>(this)) {
        nStartChar = p->textCursor().selectionStart();
        nEndChar = p->textCursor().selectionEnd();
    }
}

// Both editors insert at the cursor and replace the selection, if there is one.
void CEdit::ReplaceSel(LPCSTR lpszNewText, BOOL) {
    const QString text = mfc::gToQString(lpszNewText ? lpszNewText : "");
    if (auto* e = As<QLineEdit>(this))
        e->insert(text);
    else if (auto* p = As<QPlainTextEdit>(this))
        p->insertPlainText(text);
}

// FALSE only when the control is neither kind of edit.
BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    if (auto* e = As<QLineEdit>(this))
        e->setReadOnly(bReadOnly);
    else if (auto* p = As<QPlainTextEdit>(this))
        p->setReadOnly(bReadOnly);
    else
        return FALSE;
    return TRUE;
}

void CEdit::LimitText(int nChars) {
    LimitEditText(this, nChars);
}

// Only single-line edits show a placeholder; a multi-line edit reports FALSE.
BOOL CEdit::SetCueBanner(LPCSTR lpszText, BOOL) {
    if (auto* e = As<QLineEdit>(this)) {
        e->setPlaceholderText(mfc::gToQString(lpszText ? lpszText : ""));
        return TRUE;
    }
    return FALSE;
}

// Counts paragraphs (blocks separated by line breaks), not wrapped screen lines; a single-line
// edit always has 1 line, a control without a widget 0.
int CEdit::GetLineCount() const {
    if (auto* p = As<QPlainTextEdit>(this)) return p->document()->blockCount();
    return GetWidget() ? 1 : 0;
}

int CButton::GetCheck() const {
    return ButtonCheck(this);
}

void CButton::SetCheck(int nCheck) {
    SetButtonCheck(this, nCheck);
}

// Only the low four bits, the button type, are looked at, and only whether they name the default
// push button.
void CButton::SetButtonStyle(UINT nStyle, BOOL) {
    if (auto* b = As<QPushButton>(this)) b->setDefault((nStyle & 0xF) == BS_DEFPUSHBUTTON);
}

// A bitmap handle owns a copy of its image; it is freed only through DeleteObject.
struct HBITMAP__ {
    QImage image;
};

// A null image gives a null handle rather than an empty bitmap.
HBITMAP mfc::gCreateBitmap(const QImage& image) {
    return image.isNull() ? nullptr : new HBITMAP__{image};
}

QImage mfc::gGetBitmapImage(HBITMAP hBitmap) {
    return hBitmap ? hBitmap->image : QImage();
}

// Reports FALSE for a null handle; deleting null does nothing.
BOOL DeleteObject(HBITMAP hBitmap) {
    delete hBitmap;
    return hBitmap != nullptr;
}

// The handle shown lives in a property of the button's widget: the control objects hold no data.
static const char* const kBitmapProperty = "varkonBitmap";

// Stores the raw handle on the widget and shows a copy of its image as the icon at the image's own
// size. The previous handle is returned, not deleted, so freeing either one stays with the caller.
HBITMAP CButton::SetBitmap(HBITMAP hBitmap) {
    auto* b = As<QPushButton>(this);
    if (!b) return nullptr;
    const HBITMAP previous = GetBitmap();
    b->setProperty(kBitmapProperty, QVariant::fromValue(reinterpret_cast<quintptr>(hBitmap)));
    if (hBitmap) {
        const QPixmap pixmap = QPixmap::fromImage(hBitmap->image);
        b->setIcon(QIcon(pixmap));
        b->setIconSize(pixmap.size());
    } else {
        b->setIcon(QIcon());
    }
    return previous;
}

// Without the property the stored value reads as 0, so a button that never had a bitmap reports
// null.
HBITMAP CButton::GetBitmap() const {
    auto* b = As<QPushButton>(this);
    return b ? reinterpret_cast<HBITMAP>(b->property(kBitmapProperty).value<quintptr>()) : nullptr;
}

// Items are appended, never sorted, so the new index is always the last one.
int CComboBox::AddString(LPCSTR s) {
    auto* c = As<QComboBox>(this);
    if (!c) return CB_ERR;
    c->addItem(mfc::gToQString(s ? s : ""));
    return c->count() - 1;
}
// A negative index appends, as at the end of the list.
int CComboBox::InsertString(int nIndex, LPCSTR s) {
    auto* c = As<QComboBox>(this);
    if (!c) return CB_ERR;
    const int at = nIndex < 0 ? c->count() : nIndex;
    c->insertItem(at, mfc::gToQString(s ? s : ""));
    return at;
}
// Returns the number of items left.
int CComboBox::DeleteString(UINT nIndex) {
    auto* c = As<QComboBox>(this);
    if (!c || static_cast<int>(nIndex) >= c->count()) return CB_ERR;
    c->removeItem(static_cast<int>(nIndex));
    return c->count();
}
void CComboBox::ResetContent() {
    if (auto* c = As<QComboBox>(this)) c->clear();
}
int CComboBox::GetCount() const {
    auto* c = As<QComboBox>(this);
    return c ? c->count() : CB_ERR;
}
int CComboBox::GetCurSel() const {
    return ComboCurSel(this);
}
int CComboBox::SetCurSel(int nSelect) {
    return SetComboCurSel(this, nSelect);
}
// Returns the text's length, or CB_ERR for an index out of range.
int CComboBox::GetLBText(int nIndex, CString& rString) const {
    auto* c = As<QComboBox>(this);
    if (!c || nIndex < 0 || nIndex >= c->count()) return CB_ERR;
    rString = mfc::gFromQString(c->itemText(nIndex));
    return rString.GetLength();
}
// Like SelectString, but the whole text must match (ignoring case) and nothing is selected.
// Example: with 3 items and nIndexStart 0 the order is 1, 2, 0.
int CComboBox::FindStringExact(int nIndexStart, LPCSTR lpszFind) const {
    auto* c = As<QComboBox>(this);
    if (!c) return CB_ERR;
    const QString what = mfc::gToQString(lpszFind ? lpszFind : "");
    for (int k = 0; k < c->count(); ++k) {
        const int i = (nIndexStart + 1 + k) % c->count();
        if (c->itemText(i).compare(what, Qt::CaseInsensitive) == 0) return i;
    }
    return CB_ERR;
}
int CComboBox::SelectString(int nStartAfter, LPCSTR lpszString) {
    return SelectComboString(this, nStartAfter, lpszString);
}
// The value goes into the item's Qt user-data role as a 64-bit number; 0 means success.
int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    auto* c = As<QComboBox>(this);
    if (!c || nIndex < 0 || nIndex >= c->count()) return CB_ERR;
    c->setItemData(nIndex, QVariant::fromValue<qulonglong>(dwItemData));
    return 0;
}
// An index out of range reads as 0, the same as a stored 0.
DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    auto* c = As<QComboBox>(this);
    return c && nIndex >= 0 && nIndex < c->count()
               ? static_cast<DWORD_PTR>(c->itemData(nIndex).toULongLong())
               : 0;
}

int CListBox::AddString(LPCSTR s) {
    auto* l = As<QListWidget>(this);
    if (!l) return LB_ERR;
    l->addItem(mfc::gToQString(s ? s : ""));
    return l->count() - 1;
}
int CListBox::InsertString(int nIndex, LPCSTR s) {
    auto* l = As<QListWidget>(this);
    if (!l) return LB_ERR;
    const int at = nIndex < 0 ? l->count() : nIndex;
    l->insertItem(at, mfc::gToQString(s ? s : ""));
    return at;
}
// takeItem hands the item over to the caller, so it is deleted here; the count left is returned.
int CListBox::DeleteString(UINT nIndex) {
    auto* l = As<QListWidget>(this);
    if (!l || static_cast<int>(nIndex) >= l->count()) return LB_ERR;
    delete l->takeItem(static_cast<int>(nIndex));
    return l->count();
}
void CListBox::ResetContent() {
    if (auto* l = As<QListWidget>(this)) l->clear();
}
int CListBox::GetCount() const {
    return ListCount(this);
}
int CListBox::GetCurSel() const {
    return ListCurSel(this);
}
int CListBox::SetCurSel(int nSelect) {
    return SetListCurSel(this, nSelect);
}
int CListBox::GetText(int nIndex, CString& rString) const {
    return ListText(this, nIndex, rString);
}
// The pointer travels through the same integer slot as SetItemData, so both read the same value.
int CListBox::SetItemDataPtr(int nIndex, void* pData) {
    return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData));
}
void* CListBox::GetItemDataPtr(int nIndex) const {
    return reinterpret_cast<void*>(GetItemData(nIndex));
}
int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    auto* l = As<QListWidget>(this);
    if (!l || nIndex < 0 || nIndex >= l->count()) return LB_ERR;
    l->item(nIndex)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(dwItemData));
    return 0;
}
DWORD_PTR CListBox::GetItemData(int nIndex) const {
    auto* l = As<QListWidget>(this);
    return l && nIndex >= 0 && nIndex < l->count()
               ? static_cast<DWORD_PTR>(l->item(nIndex)->data(Qt::UserRole).toULongLong())
               : 0;
}
// Counts selected rows, which can be more than one only in extended-selection lists.
int CListBox::GetSelCount() const {
    auto* l = As<QListWidget>(this);
    return l ? static_cast<int>(l->selectedItems().size()) : LB_ERR;
}
// 1 or 0; an index out of range reads as not selected.
int CListBox::GetSel(int nIndex) const {
    auto* l = As<QListWidget>(this);
    return l && nIndex >= 0 && nIndex < l->count() && l->item(nIndex)->isSelected() ? 1 : 0;
}

// ---- CDialog

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

// The dialog window sends its close requests to this object. Without a template it has no caption
// and keeps Qt's own size.
QWidget* CDialog::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    auto* dialog = new TQtDialog(pParentWidget, this);
    const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(m_nIDTemplate);
    if (t != nullptr) {
        dialog->setWindowTitle(mfc::gToQString(t->msCaption));
        // Fixed, as a dialog template's size is.
        dialog->setFixedSize(mfc::gDluToPixelsX(t->mnCx), mfc::gDluToPixelsY(t->mnCy));
    }
    return dialog;
}

void CDialog::CreateControls(QWidget* pWidget) {
    if (const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(m_nIDTemplate))
        mfc::gBuildDialogControls(*t, pWidget, this);
}

// The order matters: the window must exist before its controls, and the controls before
// OnInitDialog, whose default data exchange writes into them. mbEnded and the result are reset so
// an EndDialog called from OnInitDialog can be seen by DoModal.
BOOL CDialog::CreateDialogWindow(bool bModal) {
    mbModal = bModal;
    mbEnded = false;
    m_nModalResult = -1;
    // Without an explicit parent the dialog goes on the active or main window, as
    // gDefaultDialogOwner picks it.
    CWnd* parent = m_pParentWnd ? m_pParentWnd : mfc::gDefaultDialogOwner();
    if (!CreateEx(0, nullptr, nullptr, WS_POPUP | WS_CAPTION, CRect(), parent, 0)) return FALSE;
    CreateControls(GetWidget());
    const BOOL focusDefault = OnInitDialog();
    if (focusDefault && GetWidget()) {
        // The first control that takes the focus gets it.
        for (QWidget* child : GetWidget()->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus && child->isEnabled()) {
                child->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return TRUE;
}

// If OnInitDialog already ended the dialog, exec() is skipped and its recorded result is returned;
// a dialog never ended (result still -1) reports IDCANCEL. The window is destroyed before
// returning, so every DoModal builds fresh controls.
INT_PTR CDialog::DoModal() {
    if (!mfc::gCheckModalLoop("CDialog::DoModal") || !CreateDialogWindow(true)) return -1;
    auto* dialog = static_cast<TQtDialog*>(GetWidget());
    if (!mbEnded && dialog != nullptr) {
        dialog->setModal(true);
        dialog->exec();
    }
    const int result = m_nModalResult < 0 ? IDCANCEL : m_nModalResult;
    DestroyWindow();
    return result;
}

// A modeless dialog records its template and parent, runs the same creation as DoModal, then shows
// itself without a local event loop.
BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    if (!mfc::gCheckGuiThread("CDialog::Create") || !CreateDialogWindow(false)) return FALSE;
    if (GetWidget()) GetWidget()->show();
    return TRUE;
}

// The result is stored first; a modal dialog then leaves exec() through Finish, a modeless one
// only hides, and its window lives on until destroyed.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    mbEnded = true;
    if (auto* dialog = dynamic_cast<TQtDialog*>(GetWidget())) {
        if (mbModal)
            dialog->Finish(nResult);
        else
            dialog->hide();
    }
}

// A hidden window or one whose EndDialog has run counts as inactive.
BOOL CDialog::IsActive() const {
    return GetWidget() != nullptr && !mbEnded && GetWidget()->isVisible();
}

// FALSE moves member values into the controls, TRUE reads them back and validates. Once any
// exchange fails, the later ones do nothing, and the result is FALSE.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

// Loads the members into the controls; TRUE asks CreateDialogWindow to focus the first control.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return; // stays open; the failing control has the focus
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Starts from the application's focus widget, wherever it is, and moves to the next one in its
// focus chain.
void CDialog::NextDlgCtrl() {
    if (QWidget* focus = QApplication::focusWidget())
        focus->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    if (pWndCtrl && pWndCtrl->GetWidget()) pWndCtrl->GetWidget()->setFocus(Qt::OtherFocusReason);
}

// An id with no control is ignored.
void CDialog::CheckDlgButton(int nIDButton, UINT nCheck) {
    if (CWnd* w = GetDlgItem(nIDButton)) SetButtonCheck(w, static_cast<int>(nCheck));
}

UINT CDialog::IsDlgButtonChecked(int nIDButton) const {
    CWnd* w = GetDlgItem(nIDButton);
    return w ? static_cast<UINT>(ButtonCheck(w)) : 0;
}

// Every id in the range is set, through the group-aware path. Example: ids 100 to 103 checking 102
// unchecks 100 and 101, checks 102, then unchecks 103 without touching 102 because that path turns
// exclusivity off while it works.
void CDialog::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        CheckDlgButton(id, id == nIDCheckButton ? 1 : 0);
}

// The lowest checked id in the range wins; 0 when none is checked.
int CDialog::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        if (IsDlgButtonChecked(id)) return id;
    return 0;
}

// The trimmed text must parse completely and without overflow; anything else gives 0 and sets
// *lpTrans to FALSE. Example: "  42 " gives 42 and TRUE, "42x" gives 0 and FALSE. A signed value
// comes back in UINT's bits, so -5 returns 4294967291 for the caller to cast back.
UINT CDialog::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
    CString text;
    GetDlgItemText(nID, text);
    text.Trim();
    char* end = nullptr;
    errno = 0;
    const long long v = bSigned ? std::strtoll(text, &end, 10)
                                : static_cast<long long>(std::strtoull(text, &end, 10));
    const bool ok = !text.IsEmpty() && end && *end == 0 && errno == 0;
    if (lpTrans) *lpTrans = ok;
    return ok ? static_cast<UINT>(v) : 0;
}

// With bSigned the bits are printed as an int: 4294967295 shows as "-1".
void CDialog::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
    char buf[32];
    if (bSigned)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(nValue));
    else
        std::snprintf(buf, sizeof buf, "%u", nValue);
    SetDlgItemText(nID, buf);
}

// ---- data exchange

CWnd* CDataExchange::PrepareCtrl(int nIDC) {
    // The id is kept so that Fail can put the focus back on this control.
    m_idLastControl = static_cast<UINT>(nIDC);
    m_bEditLastControl = FALSE;
    return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
}

// Marks the last control as an edit, for exchanges that read or write text.
CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    CWnd* w = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return w;
}

// Records the failure; callers test m_bFailed rather than catching anything. Only when saving does
// it return the focus to the last prepared control and select a line edit's text, so the user can
// retype at once.
void CDataExchange::Fail() {
    m_bFailed = TRUE;
    if (!m_bSaveAndValidate || m_pDlgWnd == nullptr) return;
    if (CWnd* w = m_pDlgWnd->GetDlgItem(static_cast<int>(m_idLastControl))) {
        if (QWidget* widget = w->GetWidget()) {
            widget->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
        }
    }
}

namespace {

// The order of the casts decides which text a widget gives: the edit's text, a combo box's current
// text, a label or button's text, and any other widget's window title.
QString ControlText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return w ? w->windowTitle() : QString();
}

// CRLF pairs are reduced to line feeds so the plain editor does not keep the carriage returns
// inside its lines. A non-editable combo box selects an exactly matching item, or nothing when
// findText finds none.
void SetControlText(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(QString(text).replace("\r\n", "\n"));
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable())
            c->setEditText(text);
        else
            c->setCurrentIndex(c->findText(text));
    } else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (w)
        w->setWindowTitle(text);
}

// Exchanges a number through the edit's text; a text that is no number of the type fails
// with the message of nIDPrompt.
template <class T>
void ExchangeNumber(CDataExchange* pDX, int nIDC, T& value, const char* format, UINT nIDPrompt) {
    // After an earlier failure nothing more is exchanged, so only one message shows.
    if (pDX->m_bFailed) return;
    CWnd* ctrl = pDX->PrepareEditCtrl(nIDC);
    QWidget* w = ctrl ? ctrl->GetWidget() : nullptr;
    if (!pDX->m_bSaveAndValidate) {
        char buf[64];
        std::snprintf(buf, sizeof buf, format, value);
        SetControlText(w, QString::fromLatin1(buf));
        return;
    }
    const std::string text = ControlText(w).trimmed().toStdString();
    char* end = nullptr;
    errno = 0;
    bool ok = !text.empty() && errno == 0;
    if constexpr (std::is_floating_point_v<T>) {
        const double v = std::strtod(text.c_str(), &end);
        // strtod also takes "inf" and "nan"; isfinite turns those down.
        ok = ok && end && *end == 0 && std::isfinite(v);
        if (ok) value = static_cast<T>(v);
    } else if constexpr (std::is_signed_v<T>) {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        ok = ok && end && *end == 0 && errno == 0 && v >= std::numeric_limits<T>::min() &&
             v <= std::numeric_limits<T>::max();
        if (ok) value = static_cast<T>(v);
    } else {
        // strtoull would accept "-1" and wrap it to the type's maximum, so a leading minus is
        // refused first; the short circuit keeps an empty text from being indexed.
        ok = ok && text[0] != '-';
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        ok = ok && end && *end == 0 && errno == 0 && v <= std::numeric_limits<T>::max();
        if (ok) value = static_cast<T>(v);
    }
    if (!ok) {
        AfxMessageBox(nIDPrompt, MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}

} // namespace

// Text goes both ways through ControlText and SetControlText, so any kind of control can be bound;
// a missing control reads as empty text.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    CWnd* ctrl = pDX->PrepareEditCtrl(nIDC);
    QWidget* w = ctrl ? ctrl->GetWidget() : nullptr;
    if (pDX->m_bSaveAndValidate)
        value = mfc::gFromQString(ControlText(w));
    else
        SetControlText(w, mfc::gToQString(value));
}

// Each overload supplies the printf format for its type and the message shown when parsing fails.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    ExchangeNumber(pDX, nIDC, value, "%d", AFX_IDP_PARSE_INT);
}
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    ExchangeNumber(pDX, nIDC, value, "%u", AFX_IDP_PARSE_UINT);
}
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    ExchangeNumber(pDX, nIDC, value, "%ld", AFX_IDP_PARSE_INT);
}
void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    // Fifteen significant digits bring common values back as typed: 0.1 shows as "0.1", not
    // 0.10000000000000001.
    ExchangeNumber(pDX, nIDC, value, "%.15g", AFX_IDP_PARSE_REAL);
}

// A missing control is skipped without failing; the value is 0, 1 or BST_INDETERMINATE.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    CWnd* button = pDX->PrepareCtrl(nIDC);
    if (button == nullptr) return;
    if (pDX->m_bSaveAndValidate)
        value = ButtonCheck(button);
    else
        SetButtonCheck(button, value);
}

// nIDC must be a radio of the group, normally its first; the value is a position in the group as
// gBuildDialogControls numbers it. Saving gives -1 when none is checked; loading -1 or a position
// with no button unchecks them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    CWnd* first = pDX->PrepareCtrl(nIDC);
    auto* radio = first ? qobject_cast<QRadioButton*>(first->GetWidget()) : nullptr;
    QButtonGroup* group = radio ? radio->group() : nullptr;
    if (group == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        value = group->checkedId();
        return;
    }
    if (value >= 0 && group->button(value)) {
        group->button(value)->setChecked(true);
    } else {
        group->setExclusive(false);
        for (QAbstractButton* b : group->buttons())
            b->setChecked(false);
        group->setExclusive(true);
    }
}

// Loading a negative or too large index leaves the selection as SetComboCurSel does.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    CWnd* combo = pDX->PrepareCtrl(nIDC);
    if (combo == nullptr) return;
    if (pDX->m_bSaveAndValidate)
        index = ComboCurSel(combo);
    else
        SetComboCurSel(combo, index);
}

// Saving takes the current text; loading fills an editable field, or otherwise selects the first
// item starting with the value, ignoring case, from the top.
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    CWnd* ctrl = pDX->PrepareCtrl(nIDC);
    auto* combo = ctrl ? qobject_cast<QComboBox*>(ctrl->GetWidget()) : nullptr;
    if (combo == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        value = mfc::gFromQString(combo->currentText());
    } else if (combo->isEditable()) {
        combo->setEditText(mfc::gToQString(value));
    } else {
        SelectComboString(ctrl, -1, value);
    }
}

// A missing control is skipped without failing, as for the other index exchanges.
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    CWnd* list = pDX->PrepareCtrl(nIDC);
    if (list == nullptr) return;
    if (pDX->m_bSaveAndValidate)
        index = ListCurSel(list);
    else
        SetListCurSel(list, index);
}

// Saving an empty selection gives an empty string. Loading selects the first exact, case-sensitive
// match; with no match the selection stays as it was.
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    CWnd* list = pDX->PrepareCtrl(nIDC);
    if (list == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        const int sel = ListCurSel(list);
        if (sel >= 0)
            ListText(list, sel, value);
        else
            value.Empty();
    } else {
        for (int i = 0; i < ListCount(list); ++i) {
            CString text;
            ListText(list, i, text);
            if (text == value) {
                SetListCurSel(list, i);
                break;
            }
        }
    }
}

// Binds the member object only once: later UpdateData calls find a widget already attached and
// return. A dialog without that control fails the exchange.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.GetWidget() != nullptr || pDX->m_pDlgWnd == nullptr) return;
    if (!rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd)) pDX->Fail();
}

// Runs only when saving and only after its value's exchange succeeded; it must follow that DDX
// call, since Fail refocuses the last control the DDX prepared. The message names the range
// through AFX_IDP_PARSE_INT_RANGE.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%d", minVal);
    std::snprintf(b, sizeof b, "%d", maxVal);
    CString prompt;
    AfxFormatString2(prompt, AFX_IDP_PARSE_INT_RANGE, a, b);
    AfxMessageBox(prompt, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

// As DDV_MinMaxInt, with the bounds printed unsigned.
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%u", minVal);
    std::snprintf(b, sizeof b, "%u", maxVal);
    CString prompt;
    AfxFormatString2(prompt, AFX_IDP_PARSE_INT_RANGE, a, b);
    AfxMessageBox(prompt, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

// %g prints six significant digits, so a bound of 1234567 shows as 1.23457e+06 in the message.
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%g", minVal);
    std::snprintf(b, sizeof b, "%g", maxVal);
    CString prompt;
    AfxFormatString2(prompt, AFX_IDP_PARSE_REAL_RANGE, a, b);
    AfxMessageBox(prompt, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

// Loading sets the last prepared control's length limit instead of checking. Saving counts the
// converted text's UTF-16 units: with nChars 10 a twelve-character entry shows the message and
// fails.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bFailed) return;
    if (!pDX->m_bSaveAndValidate) {
        if (CWnd* w = pDX->m_pDlgWnd->GetDlgItem(static_cast<int>(pDX->m_idLastControl)))
            LimitEditText(w, nChars);
        return;
    }
    if (mfc::gToQString(value).size() <= nChars) return;
    char n[32];
    std::snprintf(n, sizeof n, "%d", nChars);
    CString prompt;
    AfxFormatString1(prompt, AFX_IDP_PARSE_STRING_SIZE, n);
    AfxMessageBox(prompt, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

// ---- property pages

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate, nullptr) {
    // A caption id of 0 leaves the caption to the title or the template.
    if (nIDCaption != 0) msCaption = mfc::gLoadString(nIDCaption);
}

CPropertyPage::~CPropertyPage() {
    // Taking the page out of its sheet keeps the sheet from holding a pointer to a destroyed page.
    if (mpSheet != nullptr) mpSheet->RemovePage(this);
}

// The page-sheet title wins, then the caption loaded from the string table, then the template's
// caption, else an empty string.
CString CPropertyPage::GetCaption() const {
    if (m_psp.pszTitle != nullptr) return CString(m_psp.pszTitle);
    if (!msCaption.IsEmpty()) return msCaption;
    const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(m_nIDTemplate);
    return t ? t->msCaption : CString();
}

BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}
// Validates the page's data; FALSE keeps the sheet on this page.
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}
// Clears the modified flag.
void CPropertyPage::OnOK() {
    mbModified = false;
}
void CPropertyPage::OnCancel() {}
// Applying commits as OnOK does and reports success.
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

// ---- property sheets

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_COMMAND(IDOK, &CPropertySheet::OnOK)
ON_COMMAND(IDCANCEL, &CPropertySheet::OnCancel)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() = default;

// iSelectPage is only remembered; DoModal opens that page if it exists.
CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : msCaption(pszCaption ? pszCaption : ""), m_pParentWnd(pParentWnd) {
    m_psh.nStartPage = iSelectPage;
}

// Clears each page's back-pointer so a page destroyed later does not try to remove itself from
// this sheet.
CPropertySheet::~CPropertySheet() {
    for (CPropertyPage* page : mPages)
        page->mpSheet = nullptr;
}

// mPages and mTabs stay parallel: each page gets a slot whose tab container CreateWidget fills in.
// A null page is ignored.
void CPropertySheet::AddPage(CPropertyPage* pPage) {
    if (pPage == nullptr) return;
    pPage->mpSheet = this;
    mPages.push_back(pPage);
    mTabs.push_back(nullptr);
}

// Keeps mnActive on the same page after the removal. Example: active 2, removing page 1 gives 1;
// removing the active page 2 gives 1; removing page 0 while it is active gives -1.
void CPropertySheet::RemovePage(CPropertyPage* pPage) {
    const int index = GetPageIndex(pPage);
    if (index < 0) return;
    mPages.erase(mPages.begin() + index);
    mTabs.erase(mTabs.begin() + index);
    pPage->mpSheet = nullptr;
    if (mnActive >= index) mnActive = std::max(-1, mnActive - 1);
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    return nPage >= 0 && nPage < GetPageCount() ? mPages[static_cast<std::size_t>(nPage)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(mnActive);
}

// Linear search; -1 when the page is not in this sheet.
int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (mPages[static_cast<std::size_t>(i)] == pPage) return i;
    return -1;
}

// Updates the window's title too when the sheet is showing.
void CPropertySheet::SetTitle(LPCSTR lpszText) {
    msCaption = lpszText ? lpszText : "";
    if (GetWidget()) GetWidget()->setWindowTitle(mfc::gToQString(msCaption));
}

// Builds the tab widget (named "tabs", so other methods find it by name) and the button box, whose
// buttons send commands to this object so its message map decides. Each page gets an empty
// container tab; its controls are made on first activation.
QWidget* CPropertySheet::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    auto* dialog = new TQtDialog(pParentWidget, this);
    dialog->setWindowTitle(mfc::gToQString(msCaption));
    auto* layout = new QVBoxLayout(dialog);
    auto* tabs = new QTabWidget(dialog);
    tabs->setObjectName("tabs");
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Without PSH_NOAPPLYNOW an Apply button is added, sending ID_APPLY_NOW as a command.
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) {
        QPushButton* apply = buttons->addButton(QDialogButtonBox::Apply);
        QObject::connect(apply, &QPushButton::clicked, dialog,
                         [this]() { SendMessage(WM_COMMAND, ID_APPLY_NOW, 0); });
    }
    if (m_psh.dwFlags & PSH_HASHELP) buttons->addButton(QDialogButtonBox::Help);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog,
                     [this]() { SendMessage(WM_COMMAND, IDOK, 0); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog,
                     [this]() { SendMessage(WM_COMMAND, IDCANCEL, 0); });
    layout->addWidget(buttons);
    // The tab area is sized for the largest page plus a margin for the tab bar. Example: pages of
    // 200 x 100 and 180 x 120 px give a minimum of 208 x 152.
    int maxW = 0, maxH = 0;
    for (std::size_t i = 0; i < mPages.size(); ++i) {
        auto* container = new QWidget(tabs);
        const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(mPages[i]->GetTemplateId());
        if (t) {
            maxW = std::max(maxW, mfc::gDluToPixelsX(t->mnCx));
            maxH = std::max(maxH, mfc::gDluToPixelsY(t->mnCy));
        }
        mTabs[i] = container;
        tabs->addTab(container, mfc::gToQString(mPages[i]->GetCaption()));
    }
    if (maxW > 0) tabs->setMinimumSize(maxW + 8, maxH + 32);
    // Connected after the tabs are added: adding the first tab already emits currentChanged, which
    // must not activate a page before DoModal picks its start page.
    QObject::connect(tabs, &QTabWidget::currentChanged, dialog,
                     [this](int index) { OnTabChanged(index); });
    return dialog;
}

// A page window is made once per DoModal, on its first activation: a plain widget in its tab,
// attached to the page before its controls are built. OnInitDialog runs last so its data exchange
// finds the controls.
void CPropertySheet::CreatePageWindow(int nPage) {
    CPropertyPage* page = GetPage(nPage);
    if (page == nullptr || page->IsCreated()) return;
    QWidget* container = mTabs[static_cast<std::size_t>(nPage)];
    // A page is a plain child of its tab, made from its template.
    auto* widget = new QWidget(container);
    const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(page->GetTemplateId());
    if (t) widget->setFixedSize(mfc::gDluToPixelsX(t->mnCx), mfc::gDluToPixelsY(t->mnCy));
    page->Attach(widget);
    page->CreateControls(widget);
    widget->show();
    page->OnInitDialog();
}

// Switching first asks the current page to let go; if it refuses, the tab is set back while
// mbSwitching makes the resulting currentChanged return here at once. Otherwise the new page is
// created if needed, becomes active and hears OnSetActive.
void CPropertySheet::OnTabChanged(int nIndex) {
    if (mbSwitching) return;
    auto* tabs = GetWidget() ? GetWidget()->findChild<QTabWidget*>("tabs") : nullptr;
    if (mnActive >= 0 && mnActive != nIndex) {
        CPropertyPage* old = GetPage(mnActive);
        if (old != nullptr && old->IsCreated() && !old->OnKillActive()) {
            // The page refused to be left: back to it.
            mbSwitching = true;
            if (tabs) tabs->setCurrentIndex(mnActive);
            mbSwitching = false;
            return;
        }
    }
    CreatePageWindow(nIndex);
    mnActive = nIndex;
    if (CPropertyPage* page = GetPage(nIndex)) page->OnSetActive();
}

// Before the window exists it only records the start page. When the tab is already current but its
// page was never activated, setCurrentIndex would emit nothing, so OnTabChanged is called
// directly. The result is FALSE when the old page refused to be left.
BOOL CPropertySheet::SetActivePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
    auto* tabs = GetWidget() ? GetWidget()->findChild<QTabWidget*>("tabs") : nullptr;
    if (tabs == nullptr) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    if (tabs->currentIndex() == nPage) {
        if (mnActive != nPage) OnTabChanged(nPage);
    } else {
        tabs->setCurrentIndex(nPage);
    }
    return mnActive == nPage;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
    return SetActivePage(GetPageIndex(pPage));
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}

// Resets the result and active page, creates the window, then opens the start page and runs
// OnInitDialog. If an EndDialog already ran, exec() is skipped. On the way out pages are detached
// from their widgets and the tab slots cleared, since the dialog's destruction takes those widgets
// with it.
INT_PTR CPropertySheet::DoModal() {
    if (!mfc::gCheckModalLoop("CPropertySheet::DoModal")) return -1;
    m_nModalResult = -1;
    mnActive = -1;
    if (!CreateEx(0, nullptr, msCaption, WS_POPUP | WS_CAPTION, CRect(),
                  m_pParentWnd ? m_pParentWnd : mfc::gDefaultDialogOwner(), 0))
        return -1;
    auto* dialog = static_cast<TQtDialog*>(GetWidget());
    // A start page out of range falls back to the first one.
    const int start = m_psh.nStartPage < mPages.size() ? static_cast<int>(m_psh.nStartPage) : 0;
    if (!mPages.empty()) {
        auto* tabs = dialog->findChild<QTabWidget*>("tabs");
        mbSwitching = true;
        // The signal is muted and OnTabChanged called by hand, because selecting tab 0 while it is
        // already current emits nothing; with mnActive at -1 no page is asked to let go.
        tabs->setCurrentIndex(start);
        mbSwitching = false;
        OnTabChanged(start);
    }
    OnInitDialog();
    if (m_nModalResult < 0) {
        dialog->setModal(true);
        dialog->exec();
    }
    const int result = m_nModalResult < 0 ? IDCANCEL : m_nModalResult;
    for (CPropertyPage* page : mPages)
        if (page->GetWidget()) page->Detach(); // the page objects outlive their windows
    DestroyWindow();
    mTabs.assign(mPages.size(), nullptr);
    return result;
}

// The active page must validate first; then every page whose window was ever made commits, and
// pages never opened are left alone.
void CPropertySheet::OnOK() {
    CPropertyPage* active = GetActivePage();
    if (active != nullptr && !active->OnKillActive()) return;
    for (CPropertyPage* page : mPages)
        if (page->IsCreated()) page->OnOK();
    EndDialog(IDOK);
}

// Only pages that were opened hear OnCancel.
void CPropertySheet::OnCancel() {
    for (CPropertyPage* page : mPages)
        if (page->IsCreated()) page->OnCancel();
    EndDialog(IDCANCEL);
}

// A sheet only runs modally here, so ending always finishes exec().
void CPropertySheet::EndDialog(int nEndID) {
    m_nModalResult = nEndID;
    if (auto* dialog = dynamic_cast<TQtDialog*>(GetWidget())) dialog->Finish(nEndID);
}

// ---- CFormView

IMPLEMENT_DYNAMIC(CFormView, CView)

CFormView::CFormView(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

// Unlike CDialog, a form view builds its controls while its widget is created, and its
// notifications go to the view. The template's size is only a minimum, so the view can grow.
QWidget* CFormView::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    auto* form = new QWidget(pParentWidget);
    if (const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(m_nIDTemplate)) {
        form->setMinimumSize(mfc::gDluToPixelsX(t->mnCx), mfc::gDluToPixelsY(t->mnCy));
        mfc::gBuildDialogControls(*t, form, this);
    }
    return form;
}

// Same exchange as CDialog::UpdateData, for controls on the view.
BOOL CFormView::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

// The members are loaded into the controls before the base class's initial update runs.
void CFormView::OnInitialUpdate() {
    UpdateData(FALSE);
    CView::OnInitialUpdate();
}

// ---- CDialogBar

IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

CDialogBar::CDialogBar() = default;

// The bar may shrink to a quarter of its template's size; its full size is reported through
// CalcFixedLayout.
QWidget* CDialogBar::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    auto* bar = new QWidget(pParentWidget);
    if (const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(m_nIDTemplate)) {
        bar->setMinimumSize(mfc::gDluToPixelsX(t->mnCx) / 4, mfc::gDluToPixelsY(t->mnCy) / 4);
        mfc::gBuildDialogControls(*t, bar, this);
    }
    return bar;
}

// Fails without a registered template. The default size is taken from the template before the
// window exists, and a frame parent gets the bar in its layout.
BOOL CDialogBar::Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID) {
    const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(nIDTemplate);
    if (t == nullptr) return FALSE;
    m_nIDTemplate = nIDTemplate;
    m_dwBarStyle = nStyle;
    m_sizeDefault = CSize(mfc::gDluToPixelsX(t->mnCx), mfc::gDluToPixelsY(t->mnCy));
    if (!CWnd::Create(nullptr, t->msCaption, WS_CHILD | WS_VISIBLE, CRect(), pParentWnd, nID))
        return FALSE;
    if (auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd)) frame->AddControlBar(this);
    return TRUE;
}

BOOL CDialogBar::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

// The size is fixed to the template's, whatever the arguments ask for.
CSize CDialogBar::CalcFixedLayout(BOOL, BOOL) {
    return m_sizeDefault;
}
