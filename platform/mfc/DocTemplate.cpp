/*
 * Builds documents, their frames and views from runtime classes, and picks which template opens a
 * file. CDocTemplate reads newline-separated document strings and a shared menu from one resource
 * id, and MatchDocType rates a path as already open, native by filter extension, or foreign.
 * CMultiDocTemplate keeps a list and makes a new document and frame on every open, while
 * CSingleDocTemplate keeps one document and reuses it and its frame. CDocManager owns the
 * templates, takes the highest rating for a path and either activates the open document or passes
 * the path to that template. Positions for iteration are built from indexes with
 * mfc::gMakePosition, and the walk ends when a position is null.
 */
#include "platform/mfc/DocTemplate.h"

#include "platform/mfc/Document.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// The extension of a path, from its last "." after the last separator; empty when none.
CString PathExtension(const char* path) {
    // base moves past each '/' or '\\', so a dot in a directory is never taken: "a.b/file" gives
    // an empty extension, and "dir/x.tar.gz" gives ".gz" through strrchr.
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    return dot ? CString(dot) : CString();
}

// The pieces of a filter-extension field (".sp; *.spc"), each as ".ext".
std::vector<CString> FilterExtensions(const CString& field) {
    std::vector<CString> pieces;
    CString piece;
    // flush trims the collected piece and strips any leading '*', so "*.spc" becomes ".spc"; empty
    // pieces, as from "; " runs, are dropped.
    auto flush = [&]() {
        piece.Trim();
        while (!piece.IsEmpty() && piece[0] == '*')
            piece = piece.Mid(1, piece.GetLength());
        if (!piece.IsEmpty()) pieces.push_back(piece);
        piece.Empty();
    };
    // Both ';' and space end a piece, so ".sp; *.spc" yields ".sp" and ".spc".
    for (int i = 0; i < field.GetLength(); ++i) {
        if (field[i] == ';' || field[i] == ' ')
            flush();
        else
            piece += field[i];
    }
    // The last piece has no separator after it, so it is flushed after the loop.
    flush();
    return pieces;
}

} // namespace

// ---- CDocTemplate

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass),
      m_nIDResource(nIDResource) {
    // Strings and menu are read here already; LoadTemplate skips each part that is filled, so the
    // later call from AddDocTemplate does not read them twice.
    LoadTemplate();
}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::LoadTemplate() {
    if (m_strDocStrings.IsEmpty()) AfxLoadString(m_nIDResource, m_strDocStrings);
    if (m_menuShared.GetMenuItemCount() == 0) m_menuShared.LoadMenu(m_nIDResource);
}

// Loading into a local first leaves m_menuShared unchanged when LoadMenu fails.
BOOL CDocTemplate::ReloadSharedMenu() {
    CMenu fresh;
    if (!fresh.LoadMenu(m_nIDResource)) return FALSE;
    m_menuShared = fresh;
    return TRUE;
}

// Fields are split at '\n' and counted from 0 in DocStringIndex order, and i runs up to n so that
// the last field, which has no trailing newline, still ends. For "App\nDoc\n\nDoc Files\n.doc",
// filterExt (4) gives ".doc" and fileNewName (2) gives an empty string with TRUE. An index past
// the last field returns FALSE with rString empty.
BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const {
    rString.Empty();
    int field = 0;
    int start = 0;
    const int n = m_strDocStrings.GetLength();
    for (int i = 0; i <= n; ++i) {
        if (i == n || m_strDocStrings[i] == '\n') {
            if (field == index) {
                rString = m_strDocStrings.Mid(start, i - start);
                return TRUE;
            }
            ++field;
            start = i + 1;
        }
    }
    return FALSE;
}

// The base only links the document back to this template; the subclasses also record it in their
// list or slot.
void CDocTemplate::AddDocument(CDocument* pDoc) {
    pDoc->m_pDocTemplate = this;
}

// The link is cleared only when it points here, so removing a document from another template
// leaves its own link intact.
void CDocTemplate::RemoveDocument(CDocument* pDoc) {
    if (pDoc->m_pDocTemplate == this) pDoc->m_pDocTemplate = nullptr;
}

// The runtime class must yield a CDocument; any other object is deleted and null is returned.
// Registration goes through the virtual AddDocument, so the subclass's list sees the new document.
CDocument* CDocTemplate::CreateNewDocument() {
    if (m_pDocClass == nullptr) return nullptr;
    CObject* object = m_pDocClass->CreateObject();
    auto* doc = dynamic_cast<CDocument*>(object);
    if (doc == nullptr) {
        delete object;
        return nullptr;
    }
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
    if (m_pFrameClass == nullptr) return nullptr;
    // The context hands the document, the view class and this template to LoadFrame.
    CCreateContext context;
    context.m_pCurrentFrame = pOther;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (frame == nullptr) {
        delete object;
        return nullptr;
    }
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        // LoadFrame failed, so the frame is deleted here and null is returned.
        delete frame; // a frame that failed to load is still its creator's
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

BOOL CDocTemplate::SaveAllModified() {
    for (POSITION pos = GetFirstDocPosition(); pos != nullptr;) {
        CDocument* doc = GetNextDoc(pos);
        if (!doc->SaveModified()) return FALSE;
    }
    return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    // Positions are indexes into the live list, so every document is copied out before any is
    // closed.
    std::vector<CDocument*> docs;
    for (POSITION pos = GetFirstDocPosition(); pos != nullptr;)
        docs.push_back(GetNextDoc(pos));
    for (CDocument* doc : docs)
        doc->OnCloseDocument();
}

CDocument* CDocTemplate::OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible) {
    // The two-argument form always passes TRUE for bAddToMRU.
    return OpenDocumentFile(lpszPathName, TRUE, bMakeVisible);
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) {
    // A null path is treated as empty. Open documents are checked first with gSamePath. After that
    // the extension is compared case-insensitively with each filter extension: "Data.SPC" against
    // ".sp; *.spc" gives yesAttemptNative. A path with no extension, or a template with no
    // filterExt field, gets yesAttemptForeign.
    rpDocMatch = nullptr;
    const CString path(lpszPathName ? lpszPathName : "");
    for (POSITION pos = GetFirstDocPosition(); pos != nullptr;) {
        CDocument* doc = GetNextDoc(pos);
        if (mfc::gSamePath(doc->GetPathName(), path)) {
            rpDocMatch = doc;
            return yesAlreadyOpen;
        }
    }
    CString field;
    if (GetDocString(field, filterExt) && !field.IsEmpty()) {
        const CString ext = PathExtension(path);
        if (!ext.IsEmpty()) {
            for (const CString& piece : FilterExtensions(field))
                if (strcasecmp(piece.GetString(), ext.GetString()) == 0) return yesAttemptNative;
        }
    }
    return yesAttemptForeign;
}

// ---- CMultiDocTemplate

IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CMultiDocTemplate::CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass,
                                     CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CMultiDocTemplate::~CMultiDocTemplate() {
    // Documents still open lose their template but stay owned by their views.
    for (CDocument* doc : m_docList)
        CDocTemplate::RemoveDocument(doc);
}

POSITION CMultiDocTemplate::GetFirstDocPosition() const {
    return m_docList.empty() ? nullptr : mfc::gMakePosition(0);
}

// Returns the document at rPos and advances rPos, which becomes null after the last element so
// loops stop; an index out of range returns null.
CDocument* CMultiDocTemplate::GetNextDoc(POSITION& rPos) const {
    const std::size_t index = mfc::gPositionIndex(rPos);
    CDocument* doc = index < m_docList.size() ? m_docList[index] : nullptr;
    rPos = index + 1 < m_docList.size() ? mfc::gMakePosition(index + 1) : nullptr;
    return doc;
}

void CMultiDocTemplate::AddDocument(CDocument* pDoc) {
    CDocTemplate::AddDocument(pDoc);
    // A repeated add sets the back link again but never adds a second list entry.
    if (std::find(m_docList.begin(), m_docList.end(), pDoc) == m_docList.end())
        m_docList.push_back(pDoc);
}

void CMultiDocTemplate::RemoveDocument(CDocument* pDoc) {
    CDocTemplate::RemoveDocument(pDoc);
    // Erase-remove drops every copy of the pointer.
    m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), pDoc), m_docList.end());
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* pDocument) {
    CString title;
    // Falls back to the untitled string and then appends the next number: with fileNewName "Sheet"
    // and a count of 2, the title is "Sheet3".
    if (!GetDocString(title, fileNewName) || title.IsEmpty())
        title = mfc::gLoadString(AFX_IDS_UNTITLED);
    char number[16];
    std::snprintf(number, sizeof number, "%u", m_nUntitledCount + 1);
    title += number;
    pDocument->SetTitle(title);
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCSTR lpszPathName, BOOL bAddToMRU,
                                               BOOL bMakeVisible) {
    CDocument* doc = CreateNewDocument();
    if (doc == nullptr) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
        return nullptr;
    }
    const BOOL bAutoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE; // a failed frame must not take the document with it
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    // The flag is restored at once, so later closing follows the document's own setting.
    doc->m_bAutoDelete = bAutoDelete;
    if (frame == nullptr) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
        // No frame was made, so no view holds the document, and it is deleted here.
        delete doc;
        return nullptr;
    }
    if (lpszPathName == nullptr) {
        SetDefaultTitle(doc);
        if (!bMakeVisible) doc->m_bEmbedded = TRUE;
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow(); // takes the document with its view
            return nullptr;
        }
        // The counter rises only after OnNewDocument succeeds, so a failed new document does not
        // use up a number.
        ++m_nUntitledCount;
    } else {
        // The wait cursor is ended before the result is checked, so it ends on failure too.
        doc->BeginWaitCursor();
        const BOOL opened = doc->OnOpenDocument(lpszPathName);
        doc->EndWaitCursor();
        if (!opened) {
            frame->DestroyWindow();
            return nullptr;
        }
        // The path is set only after a successful open.
        doc->SetPathName(lpszPathName, bAddToMRU);
    }
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}

// ---- CSingleDocTemplate

IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass,
                                       CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    if (m_pOnlyDoc) CDocTemplate::RemoveDocument(m_pOnlyDoc);
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const {
    return m_pOnlyDoc ? mfc::gMakePosition(0) : nullptr;
}

CDocument* CSingleDocTemplate::GetNextDoc(POSITION& rPos) const {
    // There is only position 0: any non-null position yields the one document, and the walk then
    // ends.
    CDocument* doc = rPos != nullptr ? m_pOnlyDoc : nullptr;
    rPos = nullptr;
    return doc;
}

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
    CDocTemplate::AddDocument(pDoc);
    m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc) {
    CDocTemplate::RemoveDocument(pDoc);
    if (m_pOnlyDoc == pDoc) m_pOnlyDoc = nullptr;
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* pDocument) {
    CString title;
    if (!GetDocString(title, fileNewName) || title.IsEmpty())
        title = mfc::gLoadString(AFX_IDS_UNTITLED);
    // No number is added, because the one document is reused.
    pDocument->SetTitle(title);
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR lpszPathName, BOOL bAddToMRU,
                                                BOOL bMakeVisible) {
    // An existing document is reused and asked to save first; a refusal returns null without a
    // message.
    CDocument* doc = m_pOnlyDoc;
    bool created = false;
    if (doc != nullptr) {
        if (!doc->SaveModified()) return nullptr;
    } else {
        doc = CreateNewDocument();
        created = true;
    }
    if (doc == nullptr) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
        return nullptr;
    }
    // The frame is taken from the document's views, so only a frame created here is destroyed on
    // failure, and a reused one stays.
    CFrameWnd* frame = GetReusedFrame(doc);
    bool createdFrame = false;
    if (frame == nullptr) {
        const BOOL bAutoDelete = doc->m_bAutoDelete;
        doc->m_bAutoDelete = FALSE;
        frame = CreateNewFrame(doc, nullptr);
        doc->m_bAutoDelete = bAutoDelete;
        if (frame == nullptr) {
            AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
            // Only a document created by this call is deleted; an existing one stays with its
            // views.
            if (created) delete doc;
            return nullptr;
        }
        createdFrame = true;
    }
    if (lpszPathName == nullptr) {
        SetDefaultTitle(doc);
        if (!bMakeVisible) doc->m_bEmbedded = TRUE;
        if (!doc->OnNewDocument()) {
            if (createdFrame) frame->DestroyWindow();
            return nullptr;
        }
    } else {
        // The flag is cleared before loading. If the load fails in a reused frame and the document
        // is still unmodified, the old flag is put back. If the document was changed, it is reset
        // to a new untitled document instead.
        const BOOL wasModified = doc->IsModified();
        doc->SetModifiedFlag(FALSE);
        if (!doc->OnOpenDocument(lpszPathName)) {
            if (createdFrame) {
                frame->DestroyWindow();
            } else if (!doc->IsModified()) {
                doc->SetModifiedFlag(wasModified);
            } else {
                SetDefaultTitle(doc);
                doc->OnNewDocument();
            }
            return nullptr;
        }
        doc->SetPathName(lpszPathName, bAddToMRU);
    }
    // The first frame created becomes the main window when the application has none.
    if (createdFrame && AfxGetApp() && AfxGetApp()->m_pMainWnd == nullptr)
        AfxGetApp()->m_pMainWnd = frame;
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}

CFrameWnd* CSingleDocTemplate::GetReusedFrame(CDocument* pDoc) {
    POSITION pos = pDoc->GetFirstViewPosition();
    // Null when the document has no view, which makes the caller create a frame.
    return pos != nullptr ? pDoc->GetNextView(pos)->GetParentFrame() : nullptr;
}

// ---- CDocManager

IMPLEMENT_DYNAMIC(CDocManager, CObject)

CDocManager::CDocManager() = default;

CDocManager::~CDocManager() {
    // Deleting each template also unlinks its remaining documents.
    for (CDocTemplate* t : m_templateList)
        delete t;
}

void CDocManager::AddDocTemplate(CDocTemplate* pTemplate) {
    // Null and duplicates are ignored, so the destructor never deletes a template twice.
    if (pTemplate == nullptr) return;
    if (std::find(m_templateList.begin(), m_templateList.end(), pTemplate) != m_templateList.end())
        return;
    pTemplate->LoadTemplate();
    m_templateList.push_back(pTemplate);
}

POSITION CDocManager::GetFirstDocTemplatePosition() const {
    return m_templateList.empty() ? nullptr : mfc::gMakePosition(0);
}

CDocTemplate* CDocManager::GetNextDocTemplate(POSITION& pos) const {
    const std::size_t index = mfc::gPositionIndex(pos);
    CDocTemplate* t = index < m_templateList.size() ? m_templateList[index] : nullptr;
    pos = index + 1 < m_templateList.size() ? mfc::gMakePosition(index + 1) : nullptr;
    return t;
}

CDocument* CDocManager::OpenDocumentFile(LPCSTR lpszFileName, BOOL bAddToMRU) {
    if (lpszFileName == nullptr || *lpszFileName == 0) return nullptr;
    // The path is made full first, so the same-path and extension checks see one form.
    const CString path = mfc::gFullPath(lpszFileName);
    CDocTemplate::Confidence best = CDocTemplate::noAttempt;
    CDocTemplate* bestTemplate = nullptr;
    CDocument* openDoc = nullptr;
    for (CDocTemplate* t : m_templateList) {
        CDocument* match = nullptr;
        const CDocTemplate::Confidence c = t->MatchDocType(path, match);
        if (c > best) { // at equal confidence the earlier template wins
            best = c;
            bestTemplate = t;
        }
        // An already-open match stops the search; no other rating ranks higher.
        if (c == CDocTemplate::yesAlreadyOpen) {
            openDoc = match;
            break;
        }
    }
    if (openDoc != nullptr) {
        POSITION pos = openDoc->GetFirstViewPosition();
        if (pos != nullptr) {
            CView* view = openDoc->GetNextView(pos);
            // Brings the document's frame forward, then the main frame as well when it is a
            // different CFrameWnd.
            if (CFrameWnd* frame = view->GetParentFrame()) {
                frame->ActivateFrame();
                CWnd* mainWnd = AfxGetMainWnd();
                if (frame != mainWnd && mainWnd && mainWnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
                    static_cast<CFrameWnd*>(mainWnd)->ActivateFrame();
            }
        }
        return openDoc;
    }
    // Null only when there are no templates or every one rated noAttempt; the base MatchDocType
    // never rates below yesAttemptForeign.
    if (bestTemplate == nullptr) {
        AfxMessageBox(AFX_IDP_FAILED_TO_OPEN_DOC);
        return nullptr;
    }
    return bestTemplate->OpenDocumentFile(path, bAddToMRU, TRUE);
}

BOOL CDocManager::SaveAllModified() {
    for (CDocTemplate* t : m_templateList)
        if (!t->SaveAllModified()) return FALSE;
    return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL bEndSession) {
    for (CDocTemplate* t : m_templateList)
        t->CloseAllDocuments(bEndSession);
}

int CDocManager::GetOpenDocumentCount() {
    int count = 0;
    // GetNextDoc in the loop step advances pos, so the count is one per position.
    for (CDocTemplate* t : m_templateList)
        for (POSITION pos = t->GetFirstDocPosition(); pos != nullptr; t->GetNextDoc(pos))
            ++count;
    return count;
}

BOOL CDocManager::DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags,
                                   BOOL bOpenFileDialog, CDocTemplate* pTemplate) {
    CFileDialog dialog(bOpenFileDialog, nullptr, nullptr,
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | lFlags);
    dialog.m_ofn.lpstrTitle = mfc::gLoadString(nIDSTitle).GetString();
    if (!fileName.IsEmpty()) dialog.m_ofn.lpstrFile = fileName.GetString();
    std::string filter;
    // Each template adds the pair "name\0*ext\0", where the stored ext field gets a '*' in front:
    // ".sp; *.spc" becomes "*.sp; *.spc". A template missing either string adds nothing. Only the
    // given template, or the first in the list, sets the default extension, taken from its first
    // piece without the dot, e.g. "sp".
    auto append = [&](CDocTemplate* t, bool setDefault) {
        CString name, ext;
        if (!t->GetDocString(name, CDocTemplate::filterName) || name.IsEmpty()) return;
        if (!t->GetDocString(ext, CDocTemplate::filterExt) || ext.IsEmpty()) return;
        if (setDefault) {
            std::vector<CString> pieces = FilterExtensions(ext);
            if (!pieces.empty()) dialog.m_ofn.lpstrDefExt = pieces.front().Mid(1, 64).GetString();
        }
        filter.append(name.GetString());
        filter.push_back('\0');
        filter.append("*");
        filter.append(ext.GetString());
        filter.push_back('\0');
    };
    if (pTemplate != nullptr) {
        append(pTemplate, true);
    } else {
        bool first = true;
        for (CDocTemplate* t : m_templateList) {
            append(t, first);
            first = false;
        }
    }
    // The list always ends with an all-files pair using "*.*".
    filter.append(mfc::gLoadString(AFX_IDS_ALLFILTER).GetString());
    filter.push_back('\0');
    filter.append("*.*");
    filter.push_back('\0');
    dialog.m_ofn.lpstrFilter = filter;
    const INT_PTR result = dialog.DoModal();
    // fileName changes only when the dialog returns IDOK.
    if (result == IDOK) fileName = dialog.GetPathName();
    return result == IDOK;
}

void CDocManager::OnFileNew() {
    // A new file always uses the first template that was registered.
    if (m_templateList.empty()) return;
    m_templateList.front()->OpenDocumentFile(nullptr, TRUE);
}

void CDocManager::OnFileOpen() {
    CString name;
    if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, TRUE,
                          nullptr))
        return;
    // The path goes through the application when there is one, and straight to this manager
    // otherwise.
    if (AfxGetApp())
        AfxGetApp()->OpenDocumentFile(name);
    else
        OpenDocumentFile(name);
}
