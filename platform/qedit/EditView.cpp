/*
 * A framework view that wraps a TTextEditWidget. It builds the widget in CreateWidget, connects it
 * to the document's text buffer and to itself as the line colorizer on create and initial update,
 * and disconnects it on destroy and in the destructor. Menu commands and the key chords caught in
 * PreTranslateMessage are forwarded to the widget, and find, replace and go-to-line ask their
 * questions in Qt dialogs. To colour a line, the widget calls ParseLineOf, which converts the line
 * to the ANSI code page when needed, runs the style's tokenizer and maps the block offsets back to
 * UTF-8. The style is created lazily by CreateStyle and owned by the view.
 */
#include "platform/qedit/EditView.h"

#include "platform/mfc/Frame.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/qedit/IncrementalSearch.h"
#include "platform/qedit/TextEditWidget.h"
#include "platform/win/CodePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace qedit {

IMPLEMENT_DYNCREATE(TEditView, CView)

namespace {

// A key chord the view turns into a command before the widget sees the key. The modifiers must
// match exactly, so F2 with Alt does not match the plain F2 entry.
struct TViewKey {
    UINT vk;
    BYTE modifiers; // FSHIFT | FCONTROL | FALT, exactly
    UINT command;
};

// PreTranslateMessage checks the entries in order. A chord that is not listed, such as plain F3,
// passes on to CView::PreTranslateMessage.
constexpr TViewKey kViewKeys[] = {
    {VK_F3, FSHIFT, ID_EDIT_FIND_PREVIOUS},
    {VK_F3, FCONTROL, ID_EDIT_FIND_NEXT_SELECTED},
    {VK_F3, FCONTROL | FSHIFT, ID_EDIT_FIND_PREVIOUS_SELECTED},
    {VK_F2, 0, ID_EDIT_GOTO_NEXT_BOOKMARK},
    {VK_F2, FSHIFT, ID_EDIT_GOTO_PREV_BOOKMARK},
    {VK_F2, FCONTROL, ID_EDIT_TOGGLE_BOOKMARK},
    {VK_F2, FCONTROL | FSHIFT, ID_EDIT_CLEAR_ALL_BOOKMARKS},
    {'A', FALT, ID_EDIT_DESELECT_ALL},
};

} // namespace
IMPLEMENT_DYNCREATE(TSpiceEditView, TEditView)

BEGIN_MESSAGE_MAP(TEditView, CView)
ON_COMMAND(ID_EDIT_COPY, &TEditView::OnEditCopy)
ON_COMMAND(ID_EDIT_CUT, &TEditView::OnEditCut)
ON_COMMAND(ID_EDIT_PASTE, &TEditView::OnEditPaste)
ON_COMMAND(ID_EDIT_UNDO, &TEditView::OnEditUndo)
ON_COMMAND(ID_EDIT_REDO, &TEditView::OnEditRedo)
ON_COMMAND(ID_EDIT_SELECT_ALL, &TEditView::OnEditSelectAll)
ON_COMMAND(ID_EDIT_DESELECT_ALL, &TEditView::OnEditDeselectAll)
ON_COMMAND(ID_EDIT_FIND, &TEditView::OnEditFind)
ON_COMMAND(ID_EDIT_REPLACE, &TEditView::OnEditReplace)
ON_COMMAND(ID_EDIT_REPEAT, &TEditView::OnEditRepeat)
ON_COMMAND(ID_EDIT_FIND_NEXT, &TEditView::OnEditRepeat)
ON_COMMAND(ID_EDIT_FIND_PREVIOUS, &TEditView::OnEditFindPrevious)
ON_COMMAND(ID_EDIT_GOTO, &TEditView::OnEditGoto)
ON_COMMAND(ID_EDIT_GOTO_LINE, &TEditView::OnEditGoto)
ON_COMMAND(ID_EDIT_TOGGLE_BOOKMARK, &TEditView::OnToggleBookmark)
ON_COMMAND(ID_EDIT_CLEAR_ALL_BOOKMARKS, &TEditView::OnClearAllBookmarks)
ON_COMMAND(ID_EDIT_GOTO_NEXT_BOOKMARK, &TEditView::OnNextBookmark)
ON_COMMAND(ID_EDIT_GOTO_PREV_BOOKMARK, &TEditView::OnPrevBookmark)
ON_COMMAND(ID_EDIT_FIND_NEXT_SELECTED, &TEditView::OnFindNextInplace)
ON_COMMAND(ID_EDIT_FIND_PREVIOUS_SELECTED, &TEditView::OnFindpreviousInplace)
ON_COMMAND(ID_EDIT_INCREMENTAL_SEARCH, &TEditView::OnEditIncrementalSearch)
ON_COMMAND(ID_EDIT_DELETE_BACK, &TEditView::OnEditDeleteBack)
ON_COMMAND(ID_EDIT_DELETE_BACK_SHIFT, &TEditView::OnEditDeleteBack)
ON_COMMAND(ID_EDIT_DELETE_WORD_BACK, &TEditView::OnEditDeleteWordBack)
ON_COMMAND(ID_EDIT_DELETE, &TEditView::OnEditDelete)
ON_COMMAND(ID_EDIT_TAB, &TEditView::OnEditTab)
ON_COMMAND(ID_EDIT_UNTAB, &TEditView::OnEditUntab)
ON_COMMAND(ID_EDIT_CANCEL, &TEditView::OnEditCancel)
ON_COMMAND(ID_FILE_PRINT_SETUP, &TEditView::OnFilePrintSetup)
ON_COMMAND(ID_FILE_PRINT, &TEditView::OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, &TEditView::OnFilePrintDirect)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, &TEditView::OnFilePrintPreview)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &TEditView::OnUpdateEditCopy)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, &TEditView::OnUpdateEditCut)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &TEditView::OnUpdateEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &TEditView::OnUpdateEditUndo)
ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, &TEditView::OnUpdateEditRedo)
ON_UPDATE_COMMAND_UI(ID_EDIT_SELECT_ALL, &TEditView::OnUpdateEditSelectAll)
ON_UPDATE_COMMAND_UI(ID_EDIT_DESELECT_ALL, &TEditView::OnUpdateEditDeselectAll)
ON_UPDATE_COMMAND_UI(ID_EDIT_FIND, &TEditView::OnUpdateEditFind)
ON_UPDATE_COMMAND_UI(ID_EDIT_REPLACE, &TEditView::OnUpdateEditCut)
ON_UPDATE_COMMAND_UI(ID_EDIT_REPEAT, &TEditView::OnUpdateEditRepeat)
ON_UPDATE_COMMAND_UI(ID_EDIT_FIND_NEXT, &TEditView::OnUpdateEditRepeat)
ON_UPDATE_COMMAND_UI(ID_EDIT_FIND_PREVIOUS, &TEditView::OnUpdateEditRepeat)
ON_UPDATE_COMMAND_UI(ID_EDIT_GOTO, &TEditView::OnUpdateGoto)
ON_UPDATE_COMMAND_UI(ID_EDIT_TOGGLE_BOOKMARK, &TEditView::OnUpdateToggleBookmark)
ON_UPDATE_COMMAND_UI(ID_EDIT_CLEAR_ALL_BOOKMARKS, &TEditView::OnUpdateClearAllBookmarks)
ON_UPDATE_COMMAND_UI(ID_EDIT_GOTO_NEXT_BOOKMARK, &TEditView::OnUpdateNextBookmark)
ON_UPDATE_COMMAND_UI(ID_EDIT_GOTO_PREV_BOOKMARK, &TEditView::OnUpdatePrevBookmark)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_OVR, &TEditView::OnUpdateIndicatorOvr)
END_MESSAGE_MAP()

TEditView::TEditView() = default;

TEditView::~TEditView() {
    // The colorizer and buffer are cleared before m_pStyle is deleted, so a widget that outlives
    // the view does not call back into it or into its style.
    if (TTextEditWidget* w = GetEditWidget()) {
        w->SetColorizer(nullptr);
        w->SetBuffer(nullptr);
    }
    delete m_pStyle;
}

TTextEditWidget* TEditView::GetEditWidget() const {
    // The cast yields null when there is no widget or it is of another class; every caller below
    // checks for null.
    return qobject_cast<TTextEditWidget*>(GetWidget());
}

QWidget* TEditView::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    auto* widget = new TTextEditWidget(pParentWidget);
    widget->SetTabSize(GetRegistryTabSize());
    widget->SetShowLineNumbers(GetRegistryShowLineNumbers());
    // While an incremental search is active, it gets each key first and returns true for the keys
    // it consumes. An unmodified F5 then runs HandleF5Command, but only when IsImplemented(VK_F5)
    // is true. Returning false lets the widget handle the key as usual.
    widget->mKeyHook = [this](QKeyEvent* e) {
        if (mpIncrementalSearch && mpIncrementalSearch->HandleKey(e)) return true;
        if (e->key() == Qt::Key_F5 && e->modifiers() == Qt::NoModifier && IsImplemented(VK_F5)) {
            HandleF5Command();
            return true;
        }
        return false;
    };
    return widget;
}

TEditTextBuffer* TEditView::LocateTextBuffer() {
    auto* doc = dynamic_cast<TEditDocument*>(GetDocument());
    return doc ? &doc->GetTextBuffer() : nullptr;
}

TDocumentStyle* TEditView::CreateStyle() {
    // The style is built once and kept in m_pStyle, which the destructor deletes. The saved
    // colours are read over the defaults; the false result of GetFromRegistry is ignored, so the
    // defaults stand when nothing was saved.
    if (m_pStyle == nullptr) {
        m_pStyle = new TDocumentStyle(GetDocumentType(), nullptr);
        m_pStyle->GetFromRegistry();
    }
    return m_pStyle;
}

TDocumentStyle* TSpiceEditView::CreateStyle() {
    // Unlike the base class, no GetFromRegistry call follows here.
    if (m_pStyle == nullptr) m_pStyle = new TSpiceStyle;
    return m_pStyle;
}

DWORD TEditView::ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                           TEXTBLOCK* pBuf, int& nActualItems) {
    TDocumentStyle* style = CreateStyle();
    // If a derived CreateStyle yields null, the line gets no blocks and the next line gets cookie
    // 0.
    if (style == nullptr) {
        nActualItems = 0;
        return 0;
    }
    return style->ParseLine(pszChars, nLength, dwCookie, nLineIndex, pBuf, nActualItems);
}

DWORD TEditView::ParseLineOf(int nLine, DWORD dwCookie, std::vector<TEXTBLOCK>& blocks) {
    // Without a widget or buffer, no blocks are filled and cookie 0 is returned.
    TEditTextBuffer* buffer = GetEditWidget() ? GetEditWidget()->GetBuffer() : nullptr;
    if (buffer == nullptr) return 0;
    std::string_view utf8 = buffer->GetLineUtf8(nLine);
    CString ansi;
    const char* text = utf8.data();
    int length = static_cast<int>(utf8.size());
    // Under the UTF-8 code page the line is tokenized as it is, and block positions are already
    // UTF-8 byte offsets.
    if (GetACP() != CP_UTF8) {
        // The colouring works on ANSI text; positions are then those of the ANSI form.
        ansi =
            mfc::gFromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        text = ansi.GetString();
        length = ansi.GetLength();
    }
    blocks.resize(static_cast<std::size_t>(length) + 4);
    int count = 0;
    const DWORD next = ParseLine(text, length, dwCookie, nLine, blocks.data(), count);
    // The count is clamped to the vector's size, so a bad count can neither grow the vector past
    // what was allocated nor go below zero.
    blocks.resize(static_cast<std::size_t>(std::clamp(count, 0, length + 4)));
    if (GetACP() != CP_UTF8) {
        // Each ANSI byte offset is mapped to a UTF-8 byte offset by re-encoding the ANSI prefix
        // before it. For example, with the ANSI line "éa" in a single-byte code page, a block at 1
        // has prefix "é", whose UTF-8 form is 2 bytes, so the block moves to 2. A position past
        // the end is cut to the whole line.
        for (TEXTBLOCK& b : blocks) {
            const QString prefix = mfc::gToQString(text, std::min(b.m_nCharPos, length));
            const QByteArray back = prefix.toUtf8();
            b.m_nCharPos = static_cast<int>(back.size());
        }
    }
    return next;
}

bool TEditView::CarriesLineState() {
    TDocumentStyle* style = CreateStyle();
    return style != nullptr && style->CarriesLineState();
}

// With no style, indexes 16 to 31 (the background indexes) get the window colour and all others
// the window text colour; a selected block swaps the two.
COLORREF TEditView::GetColorOf(int nColorIndex, bool bSelected) {
    TDocumentStyle* style = CreateStyle();
    if (style != nullptr) return style->GetColor(nColorIndex, bSelected);
    if (nColorIndex >= 16 && nColorIndex < 32)
        return bSelected ? TDocumentStyle::WindowTextColor() : TDocumentStyle::WindowColor();
    return bSelected ? TDocumentStyle::WindowColor() : TDocumentStyle::WindowTextColor();
}

void TEditView::AttachBuffer() {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    // The buffer is null when the document is not a TEditDocument. The colorizer is set after the
    // buffer, so the first colouring reads the new buffer.
    w->SetBuffer(LocateTextBuffer());
    w->SetColorizer(this);
}

int TEditView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CView::OnCreate(lpCreateStruct) == -1) return -1;
    // OnInitialUpdate and OnUpdate repeat AttachBuffer, so a buffer that cannot be found yet is
    // picked up later.
    AttachBuffer();
    return 0;
}

void TEditView::OnDestroy() {
    if (TTextEditWidget* w = GetEditWidget()) {
        w->SetColorizer(nullptr);
        w->SetBuffer(nullptr);
    }
    CView::OnDestroy();
}

BOOL TEditView::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) {
        // The modifier bits are taken from lPrivate and masked to the three flags the table uses,
        // so other bits cannot spoil the exact match.
        const BYTE modifiers = static_cast<BYTE>(pMsg->lPrivate) & (FSHIFT | FCONTROL | FALT);
        for (const TViewKey& key : kViewKeys) {
            if (key.vk != pMsg->wParam || key.modifiers != modifiers) continue;
            CFrameWnd* frame = GetParentFrame();
            // The command goes to the topmost frame, so it follows the main frame's routing.
            // MAKELONG(command, 1) marks the WM_COMMAND as coming from an accelerator.
            while (frame != nullptr && frame->GetParentFrame() != nullptr)
                frame = frame->GetParentFrame();
            if (frame != nullptr)
                frame->SendMessage(WM_COMMAND, MAKELONG(key.command, 1), 0);
            else
                OnCmdMsg(key.command, CN_COMMAND, nullptr, nullptr);
            // TRUE consumes the message, so the widget never sees a key that has been turned into
            // a command.
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(pMsg);
}

void TEditView::OnSetFocus(CWnd* pOldWnd) {
    CView::OnSetFocus(pOldWnd);
}

void TEditView::OnInitialUpdate() {
    AttachBuffer();
    CView::OnInitialUpdate();
}

void TEditView::OnUpdate(CView* pSender, LPARAM lHint, CObject*) {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    // The widget is reattached when it holds no buffer or a different one from the document's.
    if (w->GetBuffer() != LocateTextBuffer()) AttachBuffer();
    if (pSender == nullptr && lHint == 0) {
        // Asked by no view: the file may have changed on disk. Unsaved changes are never
        // dropped this way.
        auto* doc = dynamic_cast<TEditDocument*>(GetDocument());
        if (doc != nullptr && !doc->IsModified() && doc->IsFileChangedOnDisk()) {
            doc->ReloadFromDisk();
            // The early return skips the repaint: ReloadFromDisk calls UpdateAllViews, which comes
            // back here with a fresh stamp and so reaches the update below.
            return;
        }
    }
    // update() schedules a repaint instead of painting at once.
    w->viewport()->update();
}

// ---- text and caret

int TEditView::GetLineCount() {
    TEditTextBuffer* b = GetEditWidget() ? GetEditWidget()->GetBuffer() : nullptr;
    return b ? b->GetLineCount() : 0;
}

int TEditView::GetLineLength(int nLineIndex) {
    TEditTextBuffer* b = GetEditWidget() ? GetEditWidget()->GetBuffer() : nullptr;
    return b ? b->GetLineLength(nLineIndex) : 0;
}

CString TEditView::GetLineChars(int nLineIndex) {
    TEditTextBuffer* b = GetEditWidget() ? GetEditWidget()->GetBuffer() : nullptr;
    // The line's text is returned in the ANSI code page; with no buffer the result is empty.
    return b ? mfc::gFromQString(b->GetLineText(nLineIndex)) : CString();
}

CPoint TEditView::GetCursorPos() const {
    return GetEditWidget() ? GetEditWidget()->GetCursorPos() : CPoint();
}

void TEditView::SetCursorPos(CPoint pos) {
    if (TTextEditWidget* w = GetEditWidget()) w->SetCursorPos(pos);
}

int TEditView::GetColumnPos(CPoint pos) const {
    // Without a widget the column is x itself, with no tab expansion.
    return GetEditWidget() ? GetEditWidget()->GetColumnPos(pos) : pos.x;
}

void TEditView::EnsureVisible(CPoint pos) {
    if (TTextEditWidget* w = GetEditWidget()) w->EnsureVisible(pos);
}

void TEditView::SetSelection(CPoint start, CPoint end) {
    if (TTextEditWidget* w = GetEditWidget()) w->SetSelection(start, end);
}

void TEditView::GetSelection(CPoint& start, CPoint& end) const {
    if (TTextEditWidget* w = GetEditWidget()) w->GetSelection(start, end);
}

void TEditView::InsertText(const char* lpszText, BOOL bReplaceSelection) {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr || lpszText == nullptr) return;
    // When the selection is not to be replaced, it is dropped first, so the insertion does not
    // take the selected text's place.
    if (!bReplaceSelection) w->DeselectAll();
    w->InsertText(mfc::gToQString(lpszText));
}

void TEditView::AppendText(const char* lpszText, BOOL bRefresh) {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr || w->GetBuffer() == nullptr || lpszText == nullptr) return;
    // The text goes to the buffer directly, not through the widget's editing; OnChar uses this for
    // Enter in a read-only widget. repaint() paints at once when asked.
    w->GetBuffer()->AppendText(lpszText);
    if (bRefresh) w->viewport()->repaint();
}

void TEditView::AppendTextAndScroll(const char* lpszText, BOOL bRefresh, BOOL) {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr || w->GetBuffer() == nullptr || lpszText == nullptr) return;
    w->GetBuffer()->AppendText(lpszText);
    TEditTextBuffer* b = w->GetBuffer();
    // The caret goes to the end of the last line: with 3 lines, the last being "ok", it lands at
    // (2, 2). The third argument is not used.
    const int last = b->GetLineCount() - 1;
    w->SetCursorPos(CPoint(b->GetLineLength(last), last));
    w->ScrollToEnd();
    if (bRefresh) w->viewport()->repaint();
}

void TEditView::GotoLine(int nLine) {
    if (TTextEditWidget* w = GetEditWidget()) w->GotoLine(std::max(1, nLine) - 1);
}

void TEditView::UpdateView(CView*, void*, DWORD, int nLine) {
    if (TTextEditWidget* w = GetEditWidget()) {
        // A negative line is passed to InvalidateColors as 0.
        w->InvalidateColors(nLine < 0 ? 0 : nLine);
        w->viewport()->update();
    }
}

void TEditView::OnChar(UINT nChar, UINT nRepCnt, UINT) {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    // A repeat count of 0 still inserts once. Control characters other than 13 (Enter) and 8
    // (Backspace) are ignored, and each other character goes in as one UTF-16 unit.
    const int repeat = std::max<UINT>(1, nRepCnt);
    for (int i = 0; i < repeat; ++i) {
        if (nChar == 13) {
            // In a read-only widget, Enter appends a newline at the end of the buffer instead of
            // splitting the line.
            if (w->IsReadOnly())
                AppendText("\n");
            else
                w->NewLine();
        } else if (nChar == 8) {
            w->Backspace();
        } else if (nChar >= 32) {
            w->InsertText(QString(QChar(static_cast<char16_t>(nChar))));
        }
    }
}

BOOL TEditView::CheckTimestamp() {
    auto* doc = dynamic_cast<TEditDocument*>(GetDocument());
    return doc != nullptr && doc->IsFileChangedOnDisk();
}

void TEditView::SetReadOnly(BOOL bReadOnly) {
    if (TTextEditWidget* w = GetEditWidget()) w->SetReadOnly(bReadOnly != FALSE);
}

BOOL TEditView::IsReadOnly() const {
    return GetEditWidget() && GetEditWidget()->IsReadOnly();
}

void TEditView::ToggleBookmarkAt(int nLine) {
    if (TTextEditWidget* w = GetEditWidget()) w->ToggleBookmark(nLine);
}

void TEditView::ClearBookmarks() {
    if (TTextEditWidget* w = GetEditWidget()) w->ClearAllBookmarks();
}

// ---- context menu

CMenu* TEditView::CreateContextMenu(bool) {
    // The caller owns the menu; OnContextMenu frees it through unique_ptr. The ids 1221 to 1225
    // are the ID_EDIT_ goto and bookmark commands of EditCommands.h, and the bool argument is not
    // used.
    auto* menu = new CMenu;
    mfc::gParseMenuScript(R"(
        MENUITEM "&Undo", 57643
        MENUITEM "&Redo", 57644
        MENUITEM SEPARATOR
        MENUITEM "&Copy", 57634
        MENUITEM "Cu&t", 57635
        MENUITEM "&Paste", 57637
        MENUITEM SEPARATOR
        MENUITEM "Select &All", 57642
        MENUITEM "&Find...", 57636
        MENUITEM "&Go To Line...", 1221
        MENUITEM SEPARATOR
        MENUITEM "Toggle &Bookmark", 1222
        MENUITEM "&Next Bookmark", 1224
        MENUITEM "Pre&vious Bookmark", 1225
        MENUITEM "C&lear All Bookmarks", 1223
    )",
                          *menu);
    return menu;
}

void TEditView::OnContextMenu(CWnd*, CPoint pos) {
    std::unique_ptr<CMenu> menu(CreateContextMenu(true));
    if (menu == nullptr) return;
    CCmdUI state;
    state.m_pMenu = menu.get();
    state.m_nIndexMax = menu->GetMenuItemCount();
    // Each item runs through DoUpdate, so the view's update handlers enable or disable it before
    // the menu shows. Id 0 (separators) and -1 (submenus) are skipped, and TRUE disables items
    // that have no handler.
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = menu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
        state.DoUpdate(this, TRUE);
    }
    menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pos.x, pos.y, this);
}

// ---- dialogs

bool TEditView::PromptFind(TFindRequest& request) {
    // If the modal check refuses, no dialog opens and the command does nothing.
    if (!mfc::gCheckModalLoop("find dialog")) return false;
    QDialog dialog(GetWidget());
    dialog.setWindowTitle(request.replace ? "Replace" : "Find");
    auto* form = new QFormLayout;
    auto* what = new QLineEdit(request.what);
    auto* with = new QLineEdit(request.with);
    form->addRow("Find what:", what);
    if (request.replace) form->addRow("Replace with:", with);
    auto* matchCase = new QCheckBox("Match &case");
    matchCase->setChecked(request.flags & FIND_MATCH_CASE);
    auto* wholeWord = new QCheckBox("Match &whole word only");
    wholeWord->setChecked(request.flags & FIND_WHOLE_WORD);
    auto* up = new QRadioButton("&Up");
    auto* down = new QRadioButton("&Down");
    (request.flags & FIND_DIRECTION_UP ? up : down)->setChecked(true);
    auto* buttons = new QDialogButtonBox;
    QPushButton* find = buttons->addButton(request.replace ? "&Replace" : "&Find Next",
                                           QDialogButtonBox::AcceptRole);
    QPushButton* all = request.replace
                           ? buttons->addButton("Replace &All", QDialogButtonBox::AcceptRole)
                           : nullptr;
    buttons->addButton(QDialogButtonBox::Cancel);
    find->setDefault(true);
    bool replaceAll = false;
    // The clicked signal comes before accepted. Both the find and the Replace All buttons accept
    // the dialog, so this flag is what tells them apart; in find mode all is null and never
    // matches.
    QObject::connect(buttons, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* b) {
        if (b == all) replaceAll = true;
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(matchCase);
    layout->addWidget(wholeWord);
    if (!request.replace) {
        layout->addWidget(up);
        layout->addWidget(down);
    }
    layout->addWidget(buttons);
    // Cancel, or an empty search text, returns false and leaves request unchanged.
    if (dialog.exec() != QDialog::Accepted || what->text().isEmpty()) return false;
    request.what = what->text();
    request.with = with->text();
    request.flags = (matchCase->isChecked() ? FIND_MATCH_CASE : 0) |
                    (wholeWord->isChecked() ? FIND_WHOLE_WORD : 0) |
                    (up->isChecked() && !request.replace ? FIND_DIRECTION_UP : 0);
    request.replaceAll = replaceAll;
    return true;
}

bool TEditView::PromptGotoLine(int& nLine) {
    if (!mfc::gCheckModalLoop("go-to-line dialog")) return false;
    bool ok = false;
    const int count = std::max(1, GetLineCount());
    const int line =
        QInputDialog::getInt(GetWidget(), "Go To Line", QString("Line number (1 - %1):").arg(count),
                             std::clamp(nLine, 1, count), 1, count, 1, &ok);
    if (ok) nLine = line;
    return ok;
}

// ---- commands

void TEditView::OnEditCopy() {
    if (TTextEditWidget* w = GetEditWidget()) w->Copy();
}
void TEditView::OnEditCut() {
    if (TTextEditWidget* w = GetEditWidget()) w->Cut();
}
void TEditView::OnEditPaste() {
    if (TTextEditWidget* w = GetEditWidget()) w->Paste();
}
void TEditView::OnEditUndo() {
    if (TTextEditWidget* w = GetEditWidget()) w->Undo();
}
void TEditView::OnEditRedo() {
    if (TTextEditWidget* w = GetEditWidget()) w->Redo();
}
void TEditView::OnEditSelectAll() {
    if (TTextEditWidget* w = GetEditWidget()) w->SelectAll();
}
void TEditView::OnEditDeselectAll() {
    if (TTextEditWidget* w = GetEditWidget()) w->DeselectAll();
}

void TEditView::OnEditFind() {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    TFindRequest request;
    // The search text is the first line of the selection, otherwise the last search text,
    // otherwise the word at the caret.
    request.what =
        w->IsSelection() ? w->GetSelectedText().section('\n', 0, 0) : w->GetLastSearchText();
    if (request.what.isEmpty()) request.what = w->GetWordAt(w->GetCursorPos());
    request.flags = w->GetLastSearchFlags();
    if (!PromptFind(request)) return;
    if (!w->Find(request.what, request.flags)) QApplication::beep();
}

void TEditView::OnEditReplace() {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr || w->IsReadOnly()) return;
    TFindRequest request;
    request.replace = true;
    request.what =
        w->IsSelection() ? w->GetSelectedText().section('\n', 0, 0) : w->GetLastSearchText();
    request.flags = w->GetLastSearchFlags();
    if (!PromptFind(request)) return;
    if (request.replaceAll)
        w->ReplaceAll(request.what, request.with, request.flags);
    else if (!w->Replace(request.what, request.with, request.flags))
        QApplication::beep();
}

void TEditView::OnEditRepeat() {
    TTextEditWidget* w = GetEditWidget();
    if (w && !w->FindAgain(false)) QApplication::beep();
}

void TEditView::OnEditFindPrevious() {
    TTextEditWidget* w = GetEditWidget();
    if (w && !w->FindAgain(true)) QApplication::beep();
}

void TEditView::OnEditGoto() {
    // The caret line counts from 0 and the dialog from 1, hence the + 1.
    int line = GetCursorPos().y + 1;
    if (PromptGotoLine(line)) GotoLine(line);
}

void TEditView::OnToggleBookmark() {
    if (TTextEditWidget* w = GetEditWidget()) w->ToggleBookmark(w->GetCursorPos().y);
}
void TEditView::OnClearAllBookmarks() {
    if (TTextEditWidget* w = GetEditWidget()) w->ClearAllBookmarks();
}
void TEditView::OnNextBookmark() {
    if (TTextEditWidget* w = GetEditWidget()) w->GoToNextBookmark(true);
}
void TEditView::OnPrevBookmark() {
    if (TTextEditWidget* w = GetEditWidget()) w->GoToNextBookmark(false);
}

void TEditView::OnFindNextInplace() {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    QString what = w->IsSelection() ? w->GetSelectedText().section('\n', 0, 0)
                                    : w->GetWordAt(w->GetCursorPos());
    // The search direction is forced and the other last-search flags are kept: next clears
    // FIND_DIRECTION_UP, and previous (below) sets it. Without a selection or a word, it beeps.
    if (what.isEmpty() || !w->Find(what, w->GetLastSearchFlags() & ~FIND_DIRECTION_UP))
        QApplication::beep();
}

void TEditView::OnFindpreviousInplace() {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    QString what = w->IsSelection() ? w->GetSelectedText().section('\n', 0, 0)
                                    : w->GetWordAt(w->GetCursorPos());
    if (what.isEmpty() || !w->Find(what, w->GetLastSearchFlags() | FIND_DIRECTION_UP))
        QApplication::beep();
}

void TEditView::OnEditDeleteBack() {
    if (TTextEditWidget* w = GetEditWidget()) w->Backspace();
}
void TEditView::OnEditDeleteWordBack() {
    if (TTextEditWidget* w = GetEditWidget()) w->DeleteWordBack();
}
void TEditView::OnEditDelete() {
    if (TTextEditWidget* w = GetEditWidget()) w->DeleteChar();
}
void TEditView::OnEditTab() {
    if (TTextEditWidget* w = GetEditWidget()) w->Tab();
}
void TEditView::OnEditUntab() {
    if (TTextEditWidget* w = GetEditWidget()) w->Untab();
}
void TEditView::OnEditCancel() {
    if (TTextEditWidget* w = GetEditWidget()) w->DeselectAll();
}

void TEditView::OnUpdateEditCopy(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetEditWidget() && GetEditWidget()->IsSelection());
}
void TEditView::OnUpdateEditCut(CCmdUI* pCmdUI) {
    TTextEditWidget* w = GetEditWidget();
    // Replace needs only a writable widget; Cut also needs a selection.
    pCmdUI->Enable(w && !w->IsReadOnly() && (pCmdUI->m_nID == ID_EDIT_REPLACE || w->IsSelection()));
}
void TEditView::OnUpdateEditPaste(CCmdUI* pCmdUI) {
    TTextEditWidget* w = GetEditWidget();
    const QClipboard* clipboard = QApplication::clipboard();
    // Paste is offered only when the clipboard holds non-empty text.
    pCmdUI->Enable(w && !w->IsReadOnly() && clipboard && !clipboard->text().isEmpty());
}
void TEditView::OnUpdateEditUndo(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetEditWidget() && GetEditWidget()->CanUndo());
}
void TEditView::OnUpdateEditRedo(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetEditWidget() && GetEditWidget()->CanRedo());
}
void TEditView::OnUpdateEditSelectAll(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetLineCount() > 0);
}
void TEditView::OnUpdateEditDeselectAll(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetEditWidget() && GetEditWidget()->IsSelection());
}
void TEditView::OnUpdateEditFind(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetLineCount() > 0);
}
void TEditView::OnUpdateEditRepeat(CCmdUI* pCmdUI) {
    TTextEditWidget* w = GetEditWidget();
    // Find again is offered after an earlier search or while there is a selection.
    pCmdUI->Enable(w && (!w->GetLastSearchText().isEmpty() || w->IsSelection()));
}
void TEditView::OnUpdateGoto(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetLineCount() > 0);
}
void TEditView::OnUpdateToggleBookmark(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetEditWidget() != nullptr);
}
void TEditView::OnUpdateClearAllBookmarks(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetEditWidget() && GetEditWidget()->HasBookmarks());
}
void TEditView::OnUpdateNextBookmark(CCmdUI* pCmdUI) {
    // Next and previous bookmark are enabled only when there is a bookmark to go to.
    OnUpdateClearAllBookmarks(pCmdUI);
}
void TEditView::OnUpdatePrevBookmark(CCmdUI* pCmdUI) {
    OnUpdateClearAllBookmarks(pCmdUI);
}
void TEditView::OnUpdateIndicatorOvr(CCmdUI* pCmdUI) {
    // The overwrite indicator shows only while the widget is in overwrite mode.
    pCmdUI->Enable(GetEditWidget() && GetEditWidget()->GetOverwriteMode());
}

} // namespace qedit

namespace qedit {

void TEditView::OnEditIncrementalSearch() {
    TTextEditWidget* w = GetEditWidget();
    if (w == nullptr) return;
    if (!mpIncrementalSearch) {
        // The search object is built once per view, on first use. Its callback shows each prompt
        // in the main frame's message pane, and an empty prompt restores the idle message there.
        mpIncrementalSearch = std::make_unique<TIncrementalSearch>(*w, [](const QString& prompt) {
            // The prompt stands in the main window's message pane; the idle text comes back after.
            auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
            if (frame == nullptr) return;
            frame->SetMessageText(prompt.isEmpty() ? mfc::gLoadString(AFX_IDS_IDLEMESSAGE)
                                                   : mfc::gFromQString(prompt));
        });
    }
    // The widget takes focus, so its key hook hands the following keys to the search.
    w->setFocus();
    mpIncrementalSearch->Start();
}

} // namespace qedit
