/*
 * Implements the file dialogs on top of QFileDialog, keeping settings in the Windows-style m_ofn
 * and the chosen paths in mPaths. DoModal either hands the dialog to a process-wide hook, guarded
 * by a mutex, or builds a QFileDialog from the flags, filters, initial folder and file. It then
 * runs the dialog and copies the selection back. The path getters and the POSITION iteration read
 * mPaths afterwards, falling back to m_ofn.lpstrFile when nothing was chosen.
 */
#include "platform/mfc/FileDialog.h"

#include "platform/mfc/GuiThread.h"
#include "platform/mfc/QtBridge.h"
#include "platform/win/FileSystem.h"

#include <QFileDialog>
#include <QFileInfo>

#include <mutex>
#include <optional>
#include <string>

namespace {

// The lock and the hook are function-local statics, created on first call.
std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}
mfc::TFileDialogHook& Hook() {
    static mfc::TFileDialogHook hook;
    return hook;
}

// A folder or file the caller may give in its Windows form ("Z:\work"), as the file system
// knows it.
QString HostForm(const std::string& ansiPath) {
    // When the file-system layer cannot map the text, it is used as given.
    const std::optional<std::string> host = win::gHostPathOfAnsi(ansiPath.c_str());
    return host ? QString::fromStdString(*host) : mfc::gToQString(ansiPath.c_str());
}

} // namespace

mfc::TFileDialogHook mfc::gSetFileDialogHook(TFileDialogHook hook) {
    std::lock_guard<std::mutex> guard(HookLock());
    // The previous hook is returned so a caller can restore it; the swap happens under the lock,
    // the same one DoModal takes to read it.
    TFileDialogHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

IMPLEMENT_DYNAMIC(CFileDialog, CWnd)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName,
                         DWORD dwFlags, LPCSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd) {
    m_ofn.Flags = dwFlags;
    if (lpszDefExt) m_ofn.lpstrDefExt = lpszDefExt;
    if (lpszFileName) m_ofn.lpstrFile = lpszFileName;
    if (lpszFilter) SetFilterText(lpszFilter);
}

CFileDialog::~CFileDialog() = default;

void CFileDialog::SetFilterText(const char* lpszFilter) {
    std::string filter = lpszFilter ? lpszFilter : "";
    // Example: "Text (*.txt)|*.txt||" becomes "Text (*.txt)\0*.txt\0\0", the form GetFilterPairs
    // reads.
    for (char& c : filter)
        if (c == '|') c = '\0';
    m_ofn.lpstrFilter = filter;
}

std::vector<std::pair<CString, CString>> CFileDialog::GetFilterPairs() const {
    std::vector<std::pair<CString, CString>> pairs;
    const std::string& f = m_ofn.lpstrFilter;
    std::size_t at = 0;
    // For "Text (*.txt)\0*.txt\0\0" the first pass yields ("Text (*.txt)", "*.txt") with at = 19,
    // where an empty name stops parsing. A name with no terminator is dropped, and a last name
    // without one after its patterns takes the rest as patterns.
    while (at < f.size()) {
        const std::size_t nameEnd = f.find('\0', at);
        if (nameEnd == std::string::npos || nameEnd == at) break;
        const std::size_t patEnd = f.find('\0', nameEnd + 1);
        const std::size_t end = patEnd == std::string::npos ? f.size() : patEnd;
        pairs.emplace_back(CString(f.data() + at, static_cast<int>(nameEnd - at)),
                           CString(f.data() + nameEnd + 1, static_cast<int>(end - nameEnd - 1)));
        at = end + 1;
    }
    return pairs;
}

INT_PTR CFileDialog::DoModal() {
    mPaths.clear();
    // Outside a permitted modal loop the dialog returns IDCANCEL at once, with mPaths already
    // cleared.
    if (!mfc::gCheckModalLoop("CFileDialog::DoModal")) return IDCANCEL;
    mfc::TFileDialogHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        // The hook is copied under the lock and called after it is released, so a hook may itself
        // call gSetFileDialogHook.
        hook = Hook();
    }
    INT_PTR result = IDCANCEL;
    if (hook) {
        result = hook(*this, mPaths);
    } else {
        QFileDialog dialog(m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr);
        dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Multiple selection wins over must-exist; an open dialog with neither flag accepts any
        // name.
        if (m_bOpenFileDialog)
            dialog.setFileMode((m_ofn.Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                               : (m_ofn.Flags & OFN_FILEMUSTEXIST)  ? QFileDialog::ExistingFile
                                                                    : QFileDialog::AnyFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
        // QFileDialog confirms overwrites by default, so that is turned off unless
        // OFN_OVERWRITEPROMPT is set.
        if (!(m_ofn.Flags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!m_ofn.lpstrTitle.empty())
            dialog.setWindowTitle(mfc::gToQString(m_ofn.lpstrTitle.c_str()));
        if (!m_ofn.lpstrInitialDir.empty()) dialog.setDirectory(HostForm(m_ofn.lpstrInitialDir));
        if (!m_ofn.lpstrDefExt.empty())
            dialog.setDefaultSuffix(mfc::gToQString(m_ofn.lpstrDefExt.c_str()));
        QStringList filters;
        for (const auto& pair : GetFilterPairs()) {
            QString patterns = mfc::gToQString(pair.second);
            patterns.replace(';', ' ');
            // Each pair becomes a Qt filter such as "Text Files (*.txt *.log)": the name is cut
            // before any " (" it already has, and semicolons between patterns become spaces.
            filters << QString("%1 (%2)").arg(mfc::gToQString(pair.first).section(" (", 0, 0),
                                              patterns.simplified());
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // nFilterIndex is 1-based; 0 or an index past the list leaves Qt's default filter.
            const int index = static_cast<int>(m_ofn.nFilterIndex) - 1;
            if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
        }
        if (!m_ofn.lpstrFile.empty()) dialog.selectFile(HostForm(m_ofn.lpstrFile));
        if (dialog.exec() == QDialog::Accepted) {
            for (const QString& file : dialog.selectedFiles())
                mPaths.push_back(mfc::gFromQString(file));
            // The chosen filter is written back as a 1-based index.
            const int index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
            if (index >= 0) m_ofn.nFilterIndex = static_cast<DWORD>(index + 1);
            // Accepting with no file selected counts as a cancel.
            result = mPaths.empty() ? IDCANCEL : IDOK;
        }
    }
    // For the hook as well as the dialog, the first chosen path is kept in lpstrFile.
    if (result == IDOK && !mPaths.empty()) m_ofn.lpstrFile = mPaths.front().GetString();
    return result;
}

CString CFileDialog::GetPathName() const {
    // One file gives its path; several give the folder of the first; none gives lpstrFile, the
    // initial name or an earlier choice.
    if (mPaths.size() == 1) return mPaths.front();
    if (mPaths.size() > 1) return GetFolderPath();
    return CString(m_ofn.lpstrFile.c_str());
}

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    // Only '/' separates here: "/home/u/a.tar.gz" gives "a.tar.gz", and GetFileExt then gives
    // "gz".
    const int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1, path.GetLength());
}

CString CFileDialog::GetFileExt() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1, name.GetLength());
}

CString CFileDialog::GetFolderPath() const {
    if (mPaths.empty()) return CString();
    return mfc::gFromQString(QFileInfo(mfc::gToQString(mPaths.front())).absolutePath());
}

POSITION CFileDialog::GetStartPosition() const {
    return mPaths.empty() ? nullptr : mfc::gMakePosition(0);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    // Uses the same index-in-POSITION scheme as the document's view list: nullptr follows the last
    // path.
    const std::size_t index = mfc::gPositionIndex(pos);
    CString path = index < mPaths.size() ? mPaths[index] : CString();
    pos = index + 1 < mPaths.size() ? mfc::gMakePosition(index + 1) : nullptr;
    return path;
}
