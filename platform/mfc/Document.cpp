/*
 * Keeps a document's path, title, modified flag and list of views, and runs the open, save and
 * close paths that the framework's commands reach through the message map. Views join and leave
 * through AddView and RemoveView. These keep each view's back-pointer in step and call
 * OnChangedViewList. When the last view leaves and m_bAutoDelete is set, that closes and deletes
 * the document. Saving goes from the command handlers or SaveModified through DoFileSave to
 * DoSave, which may prompt for a name and then calls the overridable OnSaveDocument.
 */
#include "platform/mfc/Document.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

// Null or empty input gives an empty string rather than the current folder; otherwise, run in
// /home/u, "a/../b.txt" becomes "/home/u/b.txt".
CString mfc::gFullPath(const char* lpszPath) {
    if (lpszPath == nullptr || *lpszPath == 0) return CString();
    const QString path = gToQString(lpszPath);
    return gFromQString(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

bool mfc::gSamePath(const CString& a, const CString& b) {
    if (a.IsEmpty() || b.IsEmpty()) return false;
    // As the file system sees it: two names of one file (links included) are the same, and
    // names that differ only in letter case are two files.
    const QFileInfo fa(gToQString(a)), fb(gToQString(b));
    struct stat sa {}, sb {};
    // Device and inode decide only when both paths exist; if either stat fails, the cleaned
    // absolute texts are compared instead, case-sensitively.
    if (::stat(QFile::encodeName(fa.filePath()).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(fb.filePath()).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

CString mfc::gFileTitle(const CString& path) {
    // cut ends at the last '/', '\\' or ':', so "C:\\dir/a.txt" gives "a.txt" and "C:name" gives
    // "name". With no separator cut stays -1 and the whole string comes back. A trailing separator
    // gives an empty title.
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') cut = i;
    return path.Mid(cut + 1, path.GetLength());
}

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_CLOSE, &CDocument::OnFileClose)
ON_COMMAND(ID_FILE_SAVE, &CDocument::OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument() {
    // Views that outlive their document forget it.
    for (CView* view : m_viewList)
        view->m_pDocument = nullptr;
    // Detaches from the owning template, if there is one.
    if (m_pDocTemplate != nullptr) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCSTR lpszTitle) {
    m_strTitle = lpszTitle ? lpszTitle : "";
    // Every frame showing one of the views gets its title refreshed after the change.
    UpdateFrameCounts();
}

void CDocument::SetPathName(LPCSTR lpszPathName, BOOL bAddToMRU) {
    // The path is made absolute first, so the title and the recent-file entry both come from the
    // full form; a null or empty name leaves an empty path and an empty title.
    m_strPathName = mfc::gFullPath(lpszPathName);
    SetTitle(mfc::gFileTitle(m_strPathName));
    if (bAddToMRU && AfxGetApp() != nullptr) AfxGetApp()->AddToRecentFileList(m_strPathName);
}

void CDocument::ClearPathName() {
    // Only the path is cleared; the title keeps its value.
    m_strPathName.Empty();
}

POSITION CDocument::GetFirstViewPosition() const {
    // A POSITION here encodes an index into m_viewList; nullptr means there are no views.
    return m_viewList.empty() ? nullptr : mfc::gMakePosition(0);
}

CView* CDocument::GetNextView(POSITION& rPosition) const {
    const std::size_t index = mfc::gPositionIndex(rPosition);
    CView* view = index < m_viewList.size() ? m_viewList[index] : nullptr;
    // With 3 views, position 2 returns the third view and sets nullptr, so a loop while (pos)
    // GetNextView(pos) visits each view once; a position past the end returns nullptr.
    rPosition = index + 1 < m_viewList.size() ? mfc::gMakePosition(index + 1) : nullptr;
    return view;
}

void CDocument::AddView(CView* pView) {
    // Null and already-listed views are ignored, so a view appears at most once and
    // OnChangedViewList runs only for real changes.
    if (pView == nullptr ||
        std::find(m_viewList.begin(), m_viewList.end(), pView) != m_viewList.end())
        return;
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* pView) {
    auto it = std::find(m_viewList.begin(), m_viewList.end(), pView);
    // A view that is not listed is left untouched, its document pointer included.
    if (it == m_viewList.end()) return;
    m_viewList.erase(it);
    pView->m_pDocument = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList() {
    // A document shown nowhere any more goes away, unless it is kept deliberately.
    if (m_viewList.empty() && m_bAutoDelete) {
        // OnCloseDocument may delete this object, so nothing after it may touch members.
        OnCloseDocument();
        return;
    }
    UpdateFrameCounts();
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint) {
    // Iterates over a copy, so a view that adds or removes views inside OnUpdate does not disturb
    // the loop.
    const std::vector<CView*> views = m_viewList;
    for (CView* view : views)
        if (view != pSender) view->OnUpdate(pSender, lHint, pHint);
}

void CDocument::UpdateFrameCounts() {
    // Several views can share one frame; collecting distinct frames first refreshes each frame
    // title once.
    std::vector<CFrameWnd*> frames;
    for (CView* view : m_viewList) {
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    for (CFrameWnd* frame : frames)
        frame->OnUpdateFrameTitle(TRUE);
}

BOOL CDocument::OnNewDocument() {
    // Clears the path but keeps the title.
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR lpszPathName) {
    const QFileInfo info(mfc::gToQString(lpszPathName ? lpszPathName : ""));
    // A missing, non-regular or unreadable file fails before DeleteContents, so the current
    // contents survive a failed open.
    if (!info.isFile() || !info.isReadable()) return FALSE;
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCSTR) {
    return FALSE;
}

void CDocument::OnCloseDocument() {
    // Destroying the frames removes the views; the document must not go away meanwhile.
    const BOOL bAutoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;
    while (!m_viewList.empty()) {
        CView* view = m_viewList.front();
        CFrameWnd* frame = view->EnsureParentFrame();
        if (frame != nullptr) {
            PreCloseFrame(frame);
            frame->DestroyWindow();
        }
        // A view without a frame, or one that survived its frame, is let go.
        auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
        if (it != m_viewList.end()) {
            m_viewList.erase(it);
            view->m_pDocument = nullptr;
        }
    }
    // Restored only after the loop, so removing the last view above ran UpdateFrameCounts instead
    // of re-entering OnCloseDocument through OnChangedViewList.
    m_bAutoDelete = bAutoDelete;
    DeleteContents();
    // With auto-delete on, the caller must not use the object after this returns.
    if (m_bAutoDelete) delete this;
}

BOOL CDocument::CanCloseFrame(CFrameWnd* pFrameArg) {
    // Returns TRUE as soon as any view sits in another frame. Only when every view is in
    // pFrameArg, or there are none, does the user get asked.
    for (CView* view : m_viewList)
        if (view->GetParentFrame() != pFrameArg) return TRUE; // another frame still shows it
    return SaveModified();
}

BOOL CDocument::SaveModified() {
    if (!IsModified()) return TRUE;
    // The prompt names the file part of the path, else the title, else the untitled string from
    // the string table.
    CString name = m_strPathName.IsEmpty() ? m_strTitle : mfc::gFileTitle(m_strPathName);
    if (name.IsEmpty()) name = mfc::gLoadString(AFX_IDS_UNTITLED);
    CString prompt;
    AfxFormatString1(prompt, AFX_IDP_ASK_TO_SAVE, name);
    // Cancel stops the close, and Yes lets it go on only if the save succeeds. No, or any other
    // answer, lets it go on without saving.
    switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONQUESTION, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    default:
        return TRUE;
    }
}

BOOL CDocument::DoSave(LPCSTR lpszPathName, BOOL bReplace) {
    CString newName = lpszPathName ? lpszPathName : "";
    if (newName.IsEmpty()) {
        CDocTemplate* pTemplate = GetDocTemplate();
        newName = m_strPathName;
        if (bReplace && newName.IsEmpty()) {
            // Propose the title, cut before characters a file name should not start with.
            newName = m_strTitle;
            // Example: the title "Report #2" is cut to "Report" before the extension is added.
            for (int i = 0; i < newName.GetLength(); ++i) {
                if (std::string_view(" #%;/\\").find(newName[i]) != std::string_view::npos) {
                    newName.Truncate(i);
                    break;
                }
            }
            CString ext;
            if (pTemplate && pTemplate->GetDocString(ext, CDocTemplate::filterExt) &&
                !ext.IsEmpty()) {
                // Only the first pattern of the extension string is appended: ".txt;.log" adds
                // ".txt".
                int end = 0;
                while (end < ext.GetLength() && ext[end] != ';' && ext[end] != ' ')
                    ++end;
                newName += ext.Left(end);
            }
        }
        // Without an application object, or when the prompt returns FALSE, nothing is saved;
        // bReplace picks the Save or the Save Copy caption.
        if (AfxGetApp() == nullptr ||
            !AfxGetApp()->DoPromptFileName(newName,
                                           bReplace ? AFX_IDS_SAVEFILE : AFX_IDS_SAVEFILECOPY,
                                           OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, FALSE, pTemplate))
            return FALSE;
    }
    BeginWaitCursor();
    const BOOL saved = OnSaveDocument(newName);
    EndWaitCursor();
    // A failed save leaves whatever file was there as it was: documents write through a
    // temporary file, so there is nothing half-written to remove.
    if (!saved) return FALSE;
    // Only a successful replacing save moves the document to the new path, which also updates the
    // title and the recent-file list.
    if (bReplace) SetPathName(newName);
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    const QFileInfo info(mfc::gToQString(m_strPathName));
    // An empty path, or an existing file that is not writable, turns into a Save As prompt; a path
    // whose file does not exist yet is written directly.
    if (m_strPathName.IsEmpty() || (info.exists() && !info.isWritable())) return DoSave(nullptr);
    return DoSave(m_strPathName);
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The document's own message map is tried first, then its template's, so document handlers win
    // over template handlers for the same command.
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocTemplate != nullptr && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CDocument::OnFileClose() {
    // A cancelled or failed save keeps the document open.
    if (!SaveModified()) return;
    OnCloseDocument();
}

void CDocument::OnFileSave() {
    DoFileSave();
}

void CDocument::OnFileSaveAs() {
    DoSave(nullptr);
}
