/*
 * Carries out the application-level commands as free functions that take the application object or
 * templates as arguments: new documents, Close All and its enabling check, help documents chosen
 * by interface language, reloading of editor documents changed on disk, the recent-file list and
 * command-line printing. Document walks go template by template, then document, then view, through
 * the framework's POSITION iteration. A file-wide counter raised by live TReloadPause objects
 * makes gReloadModifiedDocuments return at once while it is above zero; gCloseAll holds one across
 * its window destruction.
 */
#include "app/AppCommands.h"

#include "app/dialogs/TNewFileDlg.h"
#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/olh/OnlineHelp.h"
#include "platform/qapp/App.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/Translator.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/qedit/Printing.h"
#include "platform/win/Messages.h"
#include "simulation/TSimOutputDlg.h"

#include <set>
#include <strings.h>
#include <vector>

namespace app {
namespace {

// Every open document with each of its views, in template order.
template <class TVisit>
void ForEachView(CWinApp& app, TVisit visit) {
    for (POSITION tp = app.GetFirstDocTemplatePosition(); tp != nullptr;) {
        CDocTemplate* t = app.GetNextDocTemplate(tp);
        for (POSITION dp = t->GetFirstDocPosition(); dp != nullptr;) {
            CDocument* doc = t->GetNextDoc(dp);
            // A false return from the visitor leaves all three loops at once by returning; a true
            // return moves on to the next view.
            for (POSITION vp = doc->GetFirstViewPosition(); vp != nullptr;)
                if (!visit(doc, doc->GetNextView(vp))) return;
        }
    }
}

// Keeps only documents whose dynamic type is qedit::TEditDocument; the vector is a snapshot of
// pointers, so callers act on it without walking the framework's lists themselves.
std::vector<qedit::TEditDocument*> EditDocuments(CWinApp& app) {
    std::vector<qedit::TEditDocument*> docs;
    for (POSITION tp = app.GetFirstDocTemplatePosition(); tp != nullptr;) {
        CDocTemplate* t = app.GetNextDocTemplate(tp);
        for (POSITION dp = t->GetFirstDocPosition(); dp != nullptr;)
            if (auto* doc = dynamic_cast<qedit::TEditDocument*>(t->GetNextDoc(dp))) docs.push_back(doc);
    }
    return docs;
}

// "x.pdf" -> "x (Japanese).pdf".
CString JapaneseForm(const CString& path) {
    const CString pdf(".pdf");
    // The match is case-sensitive: "x.PDF" and paths shorter than four characters come back
    // unchanged. Example: "/docs/tut.pdf" has length 13, Left(9) gives "/docs/tut", and the result
    // is "/docs/tut (Japanese).pdf".
    if (path.GetLength() < pdf.GetLength() || path.Right(pdf.GetLength()) != pdf) return path;
    return path.Left(path.GetLength() - pdf.GetLength()) + " (Japanese).pdf";
}

void OpenDocument(const CString& name) {
    // The help library looks in its own folder, where the installed documents live too.
    const CString file = gGetPathFileName(CStringU(name.GetString())).ToAnsi();
    // Only the bare file name reaches the help call; a zero result ends here, and any other result
    // is reported in a translated message naming that file name.
    if (OlhHelpCall(file.GetString(), 0, 0) == 0) return;
    const CString text = qlang::gTranslate("__$$Translatable$$_Error opening document") + " " + file;
    AfxMessageBox(text.GetString(), MB_OK);
}

// A null view is not the status view; the MFC runtime-class check also matches classes derived
// from TSimOutputDlg.
bool IsStatusView(CView* view) { return view != nullptr && view->IsKindOf(RUNTIME_CLASS(TSimOutputDlg)); }

} // namespace

void gShowAbout(TApp& app) {
    // The version text is kept in a local so both pointers passed to the about box stay valid for
    // the whole call.
    const CString version = app.GetVersionString();
    gAboutVarkon(version.GetString(), version.GetString(), "", false);
}

CDocument* gNewSpiceDocument(CDocTemplate* spice) {
    // A null path makes the template create a new untitled document; TRUE asks for it to be made
    // visible.
    return spice != nullptr ? spice->OpenDocumentFile(nullptr, TRUE) : nullptr;
}

CDocument* gNewFile(const TNewFileTemplates& templates, CWnd* pParent) {
    TNewFileDlg dlg(templates, pParent);
    // Cancel and an OK with no template chosen both return null without creating anything.
    if (dlg.DoModal() != IDOK || dlg.mpChosenTemplate == nullptr) return nullptr;
    return dlg.mpChosenTemplate->OpenDocumentFile(nullptr, TRUE);
}

void gCloseAll(CWinApp& app) {
    // Frames become active as others are destroyed; the pause keeps those activations from
    // offering reloads until this function returns.
    const TReloadPause pause;
    // Destroying a frame can close its document and change the lists being walked, so each
    // round walks them afresh for the next frame not yet dealt with.
    std::set<CFrameWnd*> handled;
    for (;;) {
        CDocument* doc = nullptr;
        CView* view = nullptr;
        CFrameWnd* frame = nullptr;
        // The visitor takes the first view whose frame is not yet in handled; views without a
        // parent frame are passed over.
        ForEachView(app, [&](CDocument* d, CView* v) {
            CFrameWnd* f = v != nullptr ? v->GetParentFrame() : nullptr;
            if (f == nullptr || handled.count(f) != 0) return true;
            doc = d;
            view = v;
            frame = f;
            return false;
        });
        // No frame is left that has not been tried, so each frame is tried at most once.
        if (frame == nullptr) return;
        // Marked before the close attempt, so a frame whose document refuses (CanCloseFrame false)
        // is skipped in later rounds instead of being asked again.
        handled.insert(frame);
        if (!doc->CanCloseFrame(frame)) continue;
        // The status view's frame is hidden rather than destroyed, so its window goes on existing;
        // handled keeps it from being hidden twice.
        if (IsStatusView(view))
            frame->ShowWindow(SW_HIDE);
        else
            frame->DestroyWindow();
    }
}

bool gCanCloseAll(CWinApp& app) {
    bool any = false;
    // The visitor stops at the first view found; a document with no views does not make the answer
    // true.
    ForEachView(app, [&any](CDocument*, CView*) {
        any = true;
        return false;
    });
    return any;
}

bool gIsJapaneseInterface() {
    CString language = qlang::gGetLanguage();
    // The comparison is a lowercase substring search, so any language name containing "japanese"
    // in any case counts.
    if (language.IsEmpty() || language == "Windows") language = TLanguage::GetWindowsLanguage();
    language.MakeLower();
    return language.Find("japanese") >= 0;
}

void gOpenHelpDocument(UINT nID) {
    const bool japanese = gIsJapaneseInterface();
    // Ids other than the three help ids fall to default and do nothing.
    switch (nID) {
    case ID_HELP_RELEASE_HIGHLIGHTS:
        OpenDocument(japanese ? "quorin_rh_Japanese.pdf" : "quorin_rh.pdf");
        return;
    case ID_HELP_RELEASE_NOTES:
        OpenDocument(japanese ? "quorin_rn_Japanese.pdf" : "quorin_rn.pdf");
        return;
    case ID_HELP_TUTORIAL: {
        CString path;
        // When the tutorial is not installed the examples set-up dialog opens instead and no
        // document is tried; otherwise path holds the tutorial's location.
        if (!gIsTutorialInstalled(4, path)) {
            gSetupExamplesDialog(true);
            return;
        }
        // For a Japanese interface the tutorial's ".pdf" name gains " (Japanese)" before the
        // extension.
        OpenDocument(japanese ? JapaneseForm(path) : path);
        return;
    }
    default:
        return;
    }
}

void gOpenExamplesGuide() {
    CString path;
    if (!gIsExamplesGuideInstalled(path)) {
        gSetupExamplesDialog(true);
        return;
    }
    // Unlike gIsJapaneseInterface, this compares the whole interface language setting, ignoring
    // case, with no fallback to the system language, so an empty or "Windows" setting opens the
    // plain guide.
    const bool japanese = strcasecmp(qlang::gGetLanguage().GetString(), "japanese") == 0;
    OpenDocument(japanese ? JapaneseForm(path) : path);
}

namespace {
// Count of live TReloadPause objects; pauses nest because each constructor adds one and each
// destructor takes it away.
int gnReloadPauses = 0;
} // namespace

TReloadPause::TReloadPause() {
    ++gnReloadPauses;
}
TReloadPause::~TReloadPause() {
    --gnReloadPauses;
}

void gReloadModifiedDocuments(CWinApp& app, BOOL active) {
    // Works only on activation (active true), when the framework has a document manager, and while
    // no pause is held.
    if (!active || app.m_pDocManager == nullptr || gnReloadPauses > 0) return;
    const int setting = qedit::GetRegistryAutoLoad();
    // Setting 0 shows no dialog: each editor document's views get UpdateAllViews with hint 0 and
    // no sender.
    if (setting == 0) {
        for (qedit::TEditDocument* doc : EditDocuments(app))
            doc->UpdateAllViews(nullptr, 0);
        return;
    }
    // Any setting other than 0 and 1 leaves the documents alone.
    if (setting != 1) return;
    // qedit::UpdateDocumentView is handed to the check-list dialog as the callback for its
    // entries.
    TCheckListDialog dialog(0, qlang::gTranslate("__$$Translatable$$_Text Files Modified").GetString(),
                            qlang::gTranslate("__$$Translatable$$_Unchecked document will not be reloaded.\n"
                                              "Color indicates the documents has been modified in text editor "
                                              "and any changes will be lost if reloaded.")
                                .GetString(),
                            qedit::UpdateDocumentView);
    const CString statusTitle = qlang::gTranslate("__$$Translatable$$_Simulation Status");
    for (qedit::TEditDocument* doc : EditDocuments(app)) {
        // The simulation status document is recognised by its translated title and is not offered.
        if (doc->GetTitle() == statusTitle) continue;
        auto* view = dynamic_cast<qedit::TEditView*>(doc->GetFirstView());
        // Documents whose first view is not an edit view, or whose CheckTimestamp answers false,
        // are left out.
        if (view == nullptr || !view->CheckTimestamp()) continue;
        // The callback finds the document again by its path (its title when it has none).
        const CString& name = doc->GetPathName().IsEmpty() ? doc->GetTitle() : doc->GetPathName();
        // Edited documents come unticked and in colour: reloading them loses the edits.
        dialog.AddString(name.GetString(), doc->IsModified() ? 2 : 1);
    }
    // The dialog is shown only when at least one document was added.
    if (dialog.GetCount() > 0) dialog.DoModal();
}

void gAddToRecentFileList(CWinApp& app, LPCSTR lpszPathName) {
    if (lpszPathName == nullptr) return;
    // Temporary files such as the run's "run.tmp" would crowd out the user's own.
    if (gGetPathExtension(CStringU(lpszPathName)) == CStringU("tmp")) return;
    try {
        // The base-class version is called explicitly, so an override of AddToRecentFileList in
        // the application object is not entered again.
        app.CWinApp::AddToRecentFileList(lpszPathName);
    } catch (...) {
        // A list that cannot take the path is no reason to fail the open.
    }
}

CString gGetRecentFilePath(const CWinApp& app, UINT nCommandId) {
    const CRecentFileList* list = app.m_pRecentFileList;
    // An id below the first MRU id would wrap round when subtracted as unsigned, so it is refused
    // first.
    if (list == nullptr || nCommandId < ID_FILE_MRU_FILE1) return CString();
    const UINT index = nCommandId - ID_FILE_MRU_FILE1;
    // Example: the command id ID_FILE_MRU_FILE1 + 2 gives index 2, valid only when the list has at
    // least three slots.
    if (index >= static_cast<UINT>(list->GetSize())) return CString();
    return gGetUnixPath(CStringU((*list)[static_cast<int>(index)].GetString())).ToAnsi();
}

bool gPrintCommandLineFile(CWinApp& app, CCommandLineInfo& info) {
    // The main window is hidden before the file opens, so printing from the shell shows no window.
    app.m_nCmdShow = SW_HIDE;
    if (app.OpenDocumentFile(info.m_strFileName.GetString()) == nullptr) return false;
    if (app.m_pMainWnd == nullptr) return false;
    // m_pCmdInfo points at this command line only for the synchronous SendMessage, so the print
    // handler sees it as the current one and nothing keeps the pointer afterwards.
    const auto print = [&app, &info]() {
        app.m_pCmdInfo = &info;
        app.m_pMainWnd->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT);
        app.m_pCmdInfo = nullptr;
    };
    if (info.m_nShellCommand != CCommandLineInfo::FilePrintTo) {
        print();
        return true;
    }
    // For /pt, gWithPrinter runs the print with the named printer; a false result means that
    // printer could not be used, which is reported.
    if (qedit::gWithPrinter(info.m_strPrinterName.GetString(), print)) return true;
    const CString text =
        qlang::gTranslate("__$$Translatable$$_The printer is not available:") + " " + info.m_strPrinterName;
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

} // namespace app
