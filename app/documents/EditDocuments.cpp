/*
 * Holds the document shell pointer and the two editor documents that use it. Opening a SPICE or
 * Verilog document stores its folder under MRPATH, where the open dialog starts. Closing a changed
 * SPICE document whose file a simulation uses goes through the shell's save-as dialog instead of
 * the usual prompt.
 */
#include "app/documents/EditDocuments.h"

#include "app/documents/DocumentShell.h"
#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"

IMPLEMENT_DYNCREATE(TSpiceEditDoc, qedit::TSpiceDoc)
IMPLEMENT_DYNCREATE(TVerilogEditDoc, qedit::TEditDocument)

namespace documents {

namespace {
TDocumentShell* gShell = nullptr;
} // namespace

TDocumentShell* gGetDocumentShell() {
    return gShell;
}

// The shell is not owned here; the caller keeps it alive and can put the returned one back.
TDocumentShell* gSetDocumentShell(TDocumentShell* shell) {
    TDocumentShell* previous = gShell;
    gShell = shell;
    return previous;
}

void gRememberFolderOf(LPCSTR lpszPathName) {
    CWinApp* app = AfxGetApp();
    if (lpszPathName == nullptr || app == nullptr) return;
    const CStringU folder = gGetPathDirectory(CStringU().FromAnsi(lpszPathName));
    app->WriteProfileString("", "MRPATH", folder.ToAnsi());
}

} // namespace documents

BOOL TSpiceEditDoc::OnOpenDocument(LPCSTR lpszPathName) {
    const BOOL opened = qedit::TSpiceDoc::OnOpenDocument(lpszPathName);
    if (opened) documents::gRememberFolderOf(lpszPathName);
    return opened;
}

BOOL TSpiceEditDoc::SaveModified() {
    documents::TDocumentShell* shell = documents::gGetDocumentShell();
    // Without a shell, a path or changes, or when no job uses the file, the normal save prompt
    // runs.
    if (!IsModified() || GetPathName().IsEmpty() || shell == nullptr ||
        !shell->IsFileUsedBySimulation(GetPathName()))
        return CDocument::SaveModified();
    CString newName;
    const INT_PTR answer = shell->SaveUsedFileAs(GetPathName(), this, newName);
    if (answer == IDOK) {
        const CStringU current = CStringU().FromAnsi(GetPathName());
        // The new name is made absolute against the current file's folder, and DoSave with TRUE
        // makes that the document's path.
        const CStringU newPath =
            gMakeAbsolutePath(gGetPathDirectory(current), CStringU().FromAnsi(newName));
        return DoSave(newPath.ToAnsi(), TRUE);
    }
    // IDNO lets the close go on with the changes dropped; any other answer cancels it.
    return answer == IDNO;
}

BOOL TVerilogEditDoc::OnOpenDocument(LPCSTR lpszPathName) {
    const BOOL opened = qedit::TEditDocument::OnOpenDocument(lpszPathName);
    if (opened) documents::gRememberFolderOf(lpszPathName);
    return opened;
}
