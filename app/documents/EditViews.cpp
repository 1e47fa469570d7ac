/*
 * Implements the shell's editor views on top of the editor library. A shared template adds three
 * things to every view: the caret position in the status bar, saving of changed style settings on
 * close, and a check for changed files when the view is activated. The Verilog, plain-text and C
 * views create their syntax style lazily and pass each line's parsing through it, and the netlist
 * and plain-text views route wizard text and commands. Macro-built message maps send the common
 * search, go-to and bookmark commands to the library's handlers. gShowSourceLine lets the status
 * view jump to a line once gInstallSourceLineHook has registered it.
 */
#include "app/documents/EditViews.h"

#include "app/documents/DocumentShell.h"
#include "app/documents/SyntaxStyles.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "simulation/ShellServices.h"
#include "simulation/TEngine.h"

#include <cstdio>

namespace documents {

// Asks each of the three engines in turn. A missing service, engine set or engine counts as not
// running, so the views then go on to reload changed files.
bool gIsAnySimulationRunning() {
    simulation::TAppServices* app = simulation::gGetAppServices();
    const std::shared_ptr<TEngines> engines = app ? app->GetEngines() : nullptr;
    if (!engines) return false;
    for (const std::shared_ptr<TEngine>& engine :
         {engines->mpEngineDll, engines->mpEngineExe, engines->mpEngineRemote})
        if (engine && engine->IsRunning()) return true;
    return false;
}

// Settings are saved only when the style reports a change. Pane 1 is blanked so the status bar
// does not keep a position for a view that no longer exists.
template <class T>
TShellEditView<T>::~TShellEditView() {
    if (qedit::TDocumentStyle* style = this->GetStyle(); style && style->IsModified())
        style->SaveSettings(nullptr);
    if (TDocumentShell* shell = gGetDocumentShell())
        shell->SetStatusPaneText(1, mfc::gLoadString(IDS_INDICATOR_POSITION_BLANK));
}

// Only the view gaining activation acts; deactivation and activation of other views end here
// before any reload check.
template <class T>
void TShellEditView<T>::OnActivateView(BOOL bActivate, CView* pActivateView, CView*) {
    // The library's own activation is replaced: a running simulation may be writing the files, so
    // they are not looked at until it ends.
    if (!bActivate || pActivateView != this || gIsAnySimulationRunning()) return;
    if (TDocumentShell* shell = gGetDocumentShell()) shell->ReloadModifiedDocuments(true);
}

template <class T>
void TShellEditView<T>::OnSetFocus(CWnd* pOldWnd) {
    // Refresh from the document first: another view of it may have changed the text.
    this->OnUpdate(this, 0, nullptr);
    T::OnSetFocus(pOldWnd);
}

template <class T>
void TShellEditView<T>::OnUpdateIndicatorPosition(CCmdUI* pCmdUI) {
    // The caret's row and the library's column for it are zero-based, hence the +1 on both: the
    // caret on the first row at the fifth column shows "Ln 1, Col 5".
    const CPoint pos = this->GetCursorPos();
    char text[64];
    std::snprintf(text, sizeof text, "Ln %d, Col %d", pos.y + 1, this->GetColumnPos(pos) + 1);
    // The pane is enabled explicitly; otherwise the text would be shown greyed out.
    pCmdUI->Enable(TRUE);
    pCmdUI->SetText(text);
}

// The member definitions exist only in this file. These explicit instantiations, paired with the
// header's extern declarations, are the only bases the shell views can link against.
template class TShellEditView<qedit::TSpiceEditView>;
template class TShellEditView<qedit::TEditView>;

} // namespace documents

using namespace qedit;

// Runtime creation lets the document templates build each view from its class.
IMPLEMENT_DYNCREATE(VknGuiSpiceView, TSpiceEditView)
IMPLEMENT_DYNCREATE(TVerilogEditView, TEditView)
IMPLEMENT_DYNCREATE(TPlainTextView, TEditView)
IMPLEMENT_DYNCREATE(TCCodeView, TEditView)

// The rows every view holds; both bookmark jumps share the previous-bookmark update and both
// search repeats the repeat update.
#define VARKON_EDITOR_VIEW_ROWS(theClass)                                                          \
    ON_COMMAND(ID_EDIT_DESELECT_ALL, &theClass::OnEditDeselectAll)                                 \
    ON_UPDATE_COMMAND_UI(ID_EDIT_DESELECT_ALL, &theClass::OnUpdateEditDeselectAll)                 \
    ON_COMMAND(ID_EDIT_FIND_NEXT, &theClass::OnEditRepeat)                                         \
    ON_UPDATE_COMMAND_UI(ID_EDIT_FIND_NEXT, &theClass::OnUpdateEditRepeat)                         \
    ON_COMMAND(ID_EDIT_FIND_PREVIOUS, &theClass::OnEditFindPrevious)                               \
    ON_UPDATE_COMMAND_UI(ID_EDIT_FIND_PREVIOUS, &theClass::OnUpdateEditRepeat)                     \
    ON_COMMAND(ID_EDIT_GOTO, &theClass::OnEditGoto)                                                \
    ON_UPDATE_COMMAND_UI(ID_EDIT_GOTO, &theClass::OnUpdateGoto)                                    \
    ON_COMMAND(ID_EDIT_TOGGLE_BOOKMARK, &theClass::OnToggleBookmark)                               \
    ON_UPDATE_COMMAND_UI(ID_EDIT_TOGGLE_BOOKMARK, &theClass::OnUpdateToggleBookmark)               \
    ON_COMMAND(ID_EDIT_CLEAR_ALL_BOOKMARKS, &theClass::OnClearAllBookmarks)                        \
    ON_UPDATE_COMMAND_UI(ID_EDIT_CLEAR_ALL_BOOKMARKS, &theClass::OnUpdateClearAllBookmarks)        \
    ON_COMMAND(ID_EDIT_GOTO_NEXT_BOOKMARK, &theClass::OnNextBookmark)                              \
    ON_UPDATE_COMMAND_UI(ID_EDIT_GOTO_NEXT_BOOKMARK, &theClass::OnUpdatePrevBookmark)              \
    ON_COMMAND(ID_EDIT_GOTO_PREV_BOOKMARK, &theClass::OnPrevBookmark)                              \
    ON_UPDATE_COMMAND_UI(ID_EDIT_GOTO_PREV_BOOKMARK, &theClass::OnUpdatePrevBookmark)              \
    ON_COMMAND(ID_EDIT_FIND_NEXT_SELECTED, &theClass::OnFindNextInplace)                           \
    ON_COMMAND(ID_EDIT_FIND_PREVIOUS_SELECTED, &theClass::OnFindpreviousInplace)                   \
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_POSITION, &theClass::OnUpdateIndicatorPosition)

BEGIN_MESSAGE_MAP(VknGuiSpiceView, TSpiceEditView)
VARKON_EDITOR_VIEW_ROWS(VknGuiSpiceView)
ON_COMMAND(documents::ID_INSERT_COMMAND, &VknGuiSpiceView::OnInsertCommand)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TVerilogEditView, TEditView)
VARKON_EDITOR_VIEW_ROWS(TVerilogEditView)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TPlainTextView, TEditView)
VARKON_EDITOR_VIEW_ROWS(TPlainTextView)
ON_COMMAND(documents::ID_INSERT_COMMAND, &TPlainTextView::OnInsertCommand)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TCCodeView, TEditView)
VARKON_EDITOR_VIEW_ROWS(TCCodeView)
END_MESSAGE_MAP()

namespace documents {

// Only the document's first view is examined, and only a netlist or plain-text view qualifies. A
// null document, no view or any other view type returns false without moving anything.
bool gShowSourceLine(CDocument* document, int line) {
    if (document == nullptr) return false;
    POSITION pos = document->GetFirstViewPosition();
    CView* first = pos ? document->GetNextView(pos) : nullptr;
    TEditView* view = dynamic_cast<VknGuiSpiceView*>(first);
    if (view == nullptr) view = dynamic_cast<TPlainTextView*>(first);
    if (view == nullptr) return false;
    // Clearing first leaves exactly one bookmark. It is set on the caret's row after GotoLine has
    // moved the caret there.
    view->ClearBookmarks();
    view->GotoLine(line);
    view->ToggleBookmarkAt(view->GetCursorPos().y);
    return true;
}

// Until this runs, the simulation side holds no pointer to gShowSourceLine.
void gInstallSourceLineHook() {
    simulation::gSetSourceLineHook(&gShowSourceLine);
}

} // namespace documents

// ---- SPICE

void VknGuiSpiceView::HandleF5Command() {
    // SendMessage runs the main window's run command synchronously, as if it were chosen from its
    // menu. Without a main window, F5 does nothing.
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_COMMAND, documents::ID_SIMULATION_RUN, 0);
}

// Only F5 is claimed, so every other key keeps the library's handling.
BOOL VknGuiSpiceView::IsImplemented(UINT nKey) {
    return nKey == VK_F5;
}

void VknGuiSpiceView::InsertCommandText(CString text) {
    InsertText(text.GetString(), TRUE);
}

// The view is passed in both roles the wizard call takes. The chosen text comes back through
// InsertCommandText.
void VknGuiSpiceView::OnInsertCommand() {
    vknwiz::gInvokeSpiceCommandWizard(this, this);
}

// ---- Verilog-A/MS

DWORD TVerilogEditView::ParseLine(const char* pszChars, int nLength, DWORD dwCookie,
                                  int nLineIndex, TEXTBLOCK* pBuf, int& nActualItems) {
    // The first parsed line builds the style, and every later line is coloured by the same cached
    // TVerilogAStyle.
    return CreateStyle()->ParseLine(pszChars, nLength, dwCookie, nLineIndex, pBuf, nActualItems);
}

TDocumentStyle* TVerilogEditView::CreateStyle() {
    // Created once per view and kept in m_pStyle; later calls return that same object.
    if (m_pStyle == nullptr) m_pStyle = new TVerilogAStyle;
    return m_pStyle;
}

// ---- plain text

DWORD TPlainTextView::ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                                TEXTBLOCK* pBuf, int& nActualItems) {
    // Same lazy path as the Verilog view, but with the plain-text style.
    return CreateStyle()->ParseLine(pszChars, nLength, dwCookie, nLineIndex, pBuf, nActualItems);
}

TDocumentStyle* TPlainTextView::CreateStyle() {
    if (m_pStyle == nullptr) m_pStyle = new TTxtStyle;
    return m_pStyle;
}

void TPlainTextView::InsertCommandText(CString text) {
    InsertText(text.GetString(), TRUE);
}

// As in the netlist view, the wizard's result arrives through InsertCommandText and goes in at the
// caret.
void TPlainTextView::OnInsertCommand() {
    vknwiz::gInvokeSpiceCommandWizard(this, this);
}

// ---- C and C++

DWORD TCCodeView::ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                            TEXTBLOCK* pBuf, int& nActualItems) {
    // Same lazy path, with the C/C++ style.
    return CreateStyle()->ParseLine(pszChars, nLength, dwCookie, nLineIndex, pBuf, nActualItems);
}

TDocumentStyle* TCCodeView::CreateStyle() {
    if (m_pStyle == nullptr) m_pStyle = new TCCodeStyle;
    return m_pStyle;
}
