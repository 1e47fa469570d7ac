/*
 * Saves the pane's log buffer. DoSave settles the file name, prompting through the application's
 * services when none is given, and OnSaveDocument writes the buffer and reports failures through
 * those services. Only a successful write clears the modified flag, and only a replacing save
 * renames the document.
 */
#include "TOutputEditDoc.h"

#include "foundation/CStringU.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "simulation/ShellServices.h"

#include <cstring>
#include <string>

IMPLEMENT_DYNCREATE(TOutputEditDoc, CDocument)

BEGIN_MESSAGE_MAP(TOutputEditDoc, CDocument)
END_MESSAGE_MAP()

TOutputEditDoc::TOutputEditDoc() = default;
TOutputEditDoc::~TOutputEditDoc() = default; // the buffer frees its lines itself

// Scans up to the first stop character: "Run 3" gives "Run", "a;b" gives "a", and a title without
// any stop character is kept whole.
CString TOutputEditDoc::SuggestedName(const CString& title) {
    int cut = 0;
    while (cut < title.GetLength() && std::strchr(" #%;/\\", title[cut]) == nullptr) ++cut;
    return title.Left(cut);
}

// A null or empty path fails without a message. A failed write shows "Cannot save <path>: <error>"
// when application services exist, and the modified flag stays set.
BOOL TOutputEditDoc::OnSaveDocument(LPCSTR lpszPathName) {
    if (lpszPathName == nullptr || *lpszPathName == '\0') return FALSE;
    BeginWaitCursor();
    std::string error;
    const bool ok = m_xTextBuffer.SaveLog(CString(lpszPathName), &error);
    EndWaitCursor();
    if (!ok) {
        CString text("Cannot save ");
        text += lpszPathName;
        text += ": ";
        text += error.c_str();
        if (simulation::TAppServices* app = simulation::gGetAppServices())
            app->ShowErrorMessage(CStringU().FromAnsi(text));
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

// A given path skips the prompt entirely. Without one, the current path is offered, or the
// suggested name for a replacing save of an unnamed document. A save-copy keeps the document's own
// path.
BOOL TOutputEditDoc::DoSave(LPCSTR lpszPathName, BOOL bReplace) {
    CString name = lpszPathName ? CString(lpszPathName) : CString();
    if (name.IsEmpty()) {
        name = GetPathName();
        if (name.IsEmpty() && bReplace) name = SuggestedName(GetTitle());
        // Save As: the user chooses the file.
        simulation::TAppServices* app = simulation::gGetAppServices();
        if (app == nullptr ||
            !app->DoPromptFileName(name, bReplace ? AFX_IDS_SAVEFILE : AFX_IDS_SAVEFILECOPY,
                                   OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, false, GetDocTemplate()))
            return FALSE;
    }
    // A failed write leaves the chosen file as it was; there is nothing to delete.
    if (!OnSaveDocument(name)) return FALSE;
    if (bReplace) SetPathName(name, TRUE);
    return TRUE;
}
