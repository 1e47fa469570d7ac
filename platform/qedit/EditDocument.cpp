/*
 * Implements the editor document around its text buffer. Reading and writing go through one
 * process-wide pair of load and save functions, which by default call the buffer's own file
 * routines with automatic line-end handling; the application can replace either function. Each
 * successful open or save records the file's existence, modification time and size, and clears the
 * modified flag of both the framework document and the buffer. IsFileChangedOnDisk compares that
 * record with the file as it is now, and ReloadFromDisk reads the file again and refreshes every
 * view.
 */
#include "platform/qedit/EditDocument.h"

#include "platform/mfc/MessageBox.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/View.h"

#include <QFileInfo>

namespace qedit {

namespace {

// A function-local static, so the default pair is built on first use. gSetTextFileIO overwrites
// its members in place, and every later open and save sees the change.
TTextFileIO& IO() {
    static TTextFileIO io{[](TEditTextBuffer& buffer, const char* path, std::string& error) {
                              return buffer.LoadFromFile(path, CRLF_STYLE_AUTOMATIC, &error);
                          },
                          [](TEditTextBuffer& buffer, const char* path, std::string& error) {
                              return buffer.SaveToFile(path, CRLF_STYLE_AUTOMATIC, true, &error);
                          }};
    return io;
}

} // namespace

// An empty function in io leaves the current one in place, so a caller can replace only load or
// only save.
void gSetTextFileIO(const TTextFileIO& io) {
    if (io.load) IO().load = io.load;
    if (io.save) IO().save = io.save;
}

const TTextFileIO& gGetTextFileIO() {
    return IO();
}

IMPLEMENT_DYNCREATE(TEditDocument, CDocument)
IMPLEMENT_DYNCREATE(TSpiceDoc, TEditDocument)

TEditDocument::TEditDocument() = default;
TEditDocument::~TEditDocument() = default;

BOOL TEditDocument::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return FALSE;
    // Until a file is opened or saved there is no stamp, so IsFileChangedOnDisk reports no change
    // for a new document.
    m_xTextBuffer.InitNew();
    mbStamped = false;
    return TRUE;
}

namespace {

void ShowFileError(const char* what, LPCSTR path, const std::string& error) {
    CString message(what);
    // The message is the prefix, then the path (empty when null), then the error text on its own
    // line when there is one.
    message += path ? path : "";
    if (!error.empty()) {
        message += "\n";
        message += error.c_str();
    }
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
}

} // namespace

BOOL TEditDocument::OnOpenDocument(LPCSTR lpszPathName) {
    std::string error;
    // The buffer keeps its old text when reading fails.
    if (!IO().load(m_xTextBuffer, lpszPathName, error)) {
        ShowFileError("Cannot open file\n", lpszPathName, error);
        return FALSE;
    }
    // The stamp is taken after the read, so the file as just read becomes the baseline for
    // IsFileChangedOnDisk.
    RememberFileStamp(lpszPathName);
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL TEditDocument::OnSaveDocument(LPCSTR lpszPathName) {
    std::string error;
    if (!IO().save(m_xTextBuffer, lpszPathName, error)) {
        ShowFileError("Cannot save file\n", lpszPathName, error);
        return FALSE;
    }
    RememberFileStamp(lpszPathName);
    SetModifiedFlag(FALSE);
    return TRUE;
}

void TEditDocument::DeleteContents() {
    // The buffer stays initialised: views keep showing it until new text arrives.
    CDocument::DeleteContents();
}

// The buffer's own flag decides, so edits made directly in the buffer count as changes even
// without SetModifiedFlag.
BOOL TEditDocument::IsModified() {
    return m_xTextBuffer.IsModified() ? TRUE : FALSE;
}

void TEditDocument::SetModifiedFlag(BOOL bModified) {
    // The framework flag and the buffer flag are both set, so IsModified and the framework agree
    // after an open, a save or an explicit reset.
    CDocument::SetModifiedFlag(bModified);
    m_xTextBuffer.SetModified(bModified != FALSE);
}

CString TEditDocument::GetText() const {
    return mfc::gFromQString(m_xTextBuffer.GetAllText());
}

CView* TEditDocument::GetFirstView() const {
    POSITION pos = GetFirstViewPosition();
    return pos ? GetNextView(pos) : nullptr;
}

void TEditDocument::RememberFileStamp(LPCSTR lpszPathName) {
    const QFileInfo info(mfc::gToQString(lpszPathName ? lpszPathName : ""));
    mbStamped = true;
    mbFileExisted = info.exists();
    // A missing file is stamped with time and size zero; from then on only its appearance counts
    // as a change.
    mnFileTime = mbFileExisted ? info.lastModified().toMSecsSinceEpoch() : 0;
    mnFileSize = mbFileExisted ? info.size() : 0;
}

BOOL TEditDocument::IsFileChangedOnDisk() const {
    if (!mbStamped || GetPathName().IsEmpty()) return FALSE;
    QFileInfo info(mfc::gToQString(GetPathName()));
    // With caching off, exists, lastModified and size below are read from the disk each time
    // rather than from a cached result.
    info.setCaching(false);
    // A change in existence counts either way: a file that was deleted, or one that appeared after
    // a save to a missing path.
    if (info.exists() != mbFileExisted) return TRUE;
    if (!info.exists()) return FALSE;
    return info.lastModified().toMSecsSinceEpoch() != mnFileTime || info.size() != mnFileSize;
}

BOOL TEditDocument::ReloadFromDisk() {
    if (GetPathName().IsEmpty()) return FALSE;
    const CString path = GetPathName();
    if (!OnOpenDocument(path)) {
        // Do not ask again for a file that cannot be read now.
        RememberFileStamp(path);
        return FALSE;
    }
    // A null sender with hint 0 makes each TEditView's OnUpdate check the disk; the stamp just
    // taken makes that check find no change, so the views only repaint.
    UpdateAllViews(nullptr, 0, nullptr);
    return TRUE;
}

} // namespace qedit
