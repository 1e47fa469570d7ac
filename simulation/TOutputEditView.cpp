#include "TOutputEditView.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Menu.h"
#include "simulation/OutputLineRules.h"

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

void TOutputEditView::OnInitialUpdate() {
    qedit::TEditView::OnInitialUpdate();
    SetReadOnly(TRUE);
}

bool TOutputEditView::GetErrorLocation(CString& file, int& line) {
    const CString text = GetLineChars(GetCursorPos().y);
    return simulation::gGetErrorLocation(std::string_view(text.GetString(), static_cast<std::size_t>(text.GetLength())),
                                         file, line);
}

CMenu* TOutputEditView::CreateContextMenu(bool bForPopup) {
    CMenu* menu = qedit::TEditView::CreateContextMenu(bForPopup);
    if (!menu) return nullptr;
    // Undo, Redo and their separator, then Cut and Paste around Copy.
    for (UINT position : {0u, 0u, 0u, 1u, 1u}) menu->RemoveMenu(position, MF_BYPOSITION);
    menu->InsertMenu(2, MF_BYPOSITION | MF_STRING, ID_FILE_SAVE_AS, "Save &As...");
    menu->InsertMenu(3, MF_BYPOSITION | MF_SEPARATOR);
    return menu;
}
