/*
 * Turns the shared editor view into the read-only log pane. Its text buffer comes from the pane's
 * document, its lines are coloured by the output-line rules, and its style is read from the
 * registry on creation and written back on destroy when changed. A double-click on a line that
 * names a source location asks the owning TSimOutputDlg to open it. The context menu is cut down
 * to reading commands plus Save As.
 */
#include "TOutputEditView.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Menu.h"
#include "simulation/OutputLineRules.h"
#include "simulation/ShellServices.h"
#include "simulation/TOutputEditCtrl.h"
#include "simulation/TOutputEditDoc.h"
#include "simulation/TSimOutputDlg.h"

// Every style instance starts from the settings stored in the registry.
TOutputTextStyle::TOutputTextStyle() : qedit::TDocumentStyle(qedit::DocumentTypePlainText, nullptr) {
    GetFromRegistry();
}

TOutputTextStyle::~TOutputTextStyle() = default;

qedit::TDocumentStyle* TOutputTextStyle::NewInstance() { return new TOutputTextStyle; }

// COLORREF keeps red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
void TOutputTextStyle::ApplyPaneColors() {
    SetIgnoreCase(true);
    constexpr COLORREF kBlue = 0xFF0000, kRed = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;
    SetCommentsColor(kBlue, 1, 0);
    SetCommentsColor(kWhite, 0, 0);
    SetCommentsColor(kWhite, 1, 1);
    SetCommentsColor(kBlack, 0, 1);
    SetStringColor(kRed, 1, 0);
    SetStringColor(kWhite, 0, 0);
    SetStringColor(kWhite, 1, 1);
    SetStringColor(kBlack, 0, 1);
}

IMPLEMENT_DYNCREATE(TOutputEditView, qedit::TEditView)

BEGIN_MESSAGE_MAP(TOutputEditView, qedit::TEditView)
ON_COMMAND(ID_EDIT_REPLACE, &TOutputEditView::OnIgnoredCommand)
ON_COMMAND(ID_EDIT_PASTE, &TOutputEditView::OnIgnoredCommand)
ON_COMMAND(ID_EDIT_CUT, &TOutputEditView::OnIgnoredCommand)
ON_COMMAND(ID_EDIT_UNDO, &TOutputEditView::OnIgnoredCommand)
ON_COMMAND(ID_EDIT_REDO, &TOutputEditView::OnIgnoredCommand)
ON_COMMAND_RANGE(qedit::ID_EDIT_DELETE_BACK, qedit::ID_EDIT_UNTAB, &TOutputEditView::OnIgnoredCommandRange)
END_MESSAGE_MAP()

void gMoveCursorToEnd(qedit::TEditView* view) {
    if (!view) return;
    const int last = view->GetLineCount() - 1;
    const CPoint end(last >= 0 ? view->GetLineLength(last) : 0, last >= 0 ? last : 0);
    view->SetCursorPos(end);
    view->EnsureVisible(end);
}

TOutputEditView::TOutputEditView() = default;
TOutputEditView::~TOutputEditView() = default;

DWORD TOutputEditView::ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int, qedit::TEXTBLOCK* pBuf,
                                 int& nActualItems) {
    return simulation::gParseOutputLine(pszChars, nLength, dwCookie, pBuf, nActualItems);
}

// The buffer is initialized empty on first use, so the view gets a usable buffer even before any
// log has been loaded. A document of another class falls back to the editor's own lookup.
qedit::TEditTextBuffer* TOutputEditView::LocateTextBuffer() {
    auto* doc = dynamic_cast<TOutputEditDoc*>(GetDocument());
    if (doc == nullptr) return qedit::TEditView::LocateTextBuffer();
    if (!doc->GetTextBuffer().IsInitialized()) doc->GetTextBuffer().InitNew(0);
    return &doc->GetTextBuffer();
}

// The style is created once and kept in m_pStyle; later calls return the same object.
qedit::TDocumentStyle* TOutputEditView::CreateStyle() {
    if (m_pStyle == nullptr) m_pStyle = new TOutputTextStyle;
    return m_pStyle;
}

int TOutputEditView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (qedit::TEditView::OnCreate(lpCreateStruct) == -1) return -1;
    // The cast skips colouring when m_pStyle holds a style of another class.
    if (auto* style = dynamic_cast<TOutputTextStyle*>(CreateStyle())) style->ApplyPaneColors();
    return 0;
}

void TOutputEditView::OnDestroy() {
    // An unchanged style is not written back. Status-bar pane 1 is then overwritten with spaces.
    if (m_pStyle != nullptr && m_pStyle->IsModified()) m_pStyle->SaveSettings();
    if (simulation::TAppServices* app = simulation::gGetAppServices())
        if (simulation::TMainWindowServices* main = app->GetMainWindow()) main->SetStatusBarText(1, CStringU("             "));
    qedit::TEditView::OnDestroy();
}

void TOutputEditView::OnLButtonDblClk(UINT nFlags, CPoint point) {
    CDocument* doc = GetDocument();
    auto* docTemplate = doc ? dynamic_cast<TDFVDocTemplate*>(doc->GetDocTemplate()) : nullptr;
    CString file;
    int line = 0;
    // Falls through to the editor's own double-click when the template is not a TDFVDocTemplate,
    // the line names no location, the owner is not a TSimOutputDlg, or the owner could not open
    // the file.
    if (docTemplate != nullptr && GetErrorLocation(file, line)) {
        if (auto* owner = dynamic_cast<TSimOutputDlg*>(docTemplate->m_pOwner))
            if (owner->OpenSourceAtLine(file, line)) return;
    }
    qedit::TEditView::OnLButtonDblClk(nFlags, point);
}

void TOutputEditView::OnInitialUpdate() {
    qedit::TEditView::OnInitialUpdate();
    SetReadOnly(TRUE);
}

bool TOutputEditView::GetErrorLocation(CString& file, int& line) {
    // Only the line under the cursor is examined, and it is passed with its explicit length.
    const CString text = GetLineChars(GetCursorPos().y);
    return simulation::gGetErrorLocation(std::string_view(text.GetString(), static_cast<std::size_t>(text.GetLength())),
                                         file, line);
}

CMenu* TOutputEditView::CreateContextMenu(bool bForPopup) {
    CMenu* menu = qedit::TEditView::CreateContextMenu(bForPopup);
    if (!menu) return nullptr;
    // Undo, Redo and their separator, then Cut and Paste around Copy.
    for (UINT position : {0u, 0u, 0u, 1u, 1u}) menu->RemoveMenu(position, MF_BYPOSITION);
    // Positions shift after each removal, so the removal list is applied in order. Save As then
    // goes in at position 2 of the shortened menu, followed by a separator.
    menu->InsertMenu(2, MF_BYPOSITION | MF_STRING, ID_FILE_SAVE_AS, "Save &As...");
    menu->InsertMenu(3, MF_BYPOSITION | MF_SEPARATOR);
    return menu;
}
