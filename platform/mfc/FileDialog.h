// The open and save file dialogs. Filters use the framework's form, pairs of display name and
// pattern list: "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||" (or NUL-separated in
// m_ofn.lpstrFilter). Tests install a hook that answers in place of the user.
#pragma once

#include "platform/mfc/Wnd.h"

#include <functional>
#include <string>
#include <vector>

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// The part of the dialog's settings the framework keeps in the Windows form.
struct OPENFILENAME {
    DWORD Flags = 0;
    std::string lpstrFilter; // NUL-separated pairs, ending with an empty name
    DWORD nFilterIndex = 1;  // 1-based
    std::string lpstrDefExt; // without the dot
    std::string lpstrInitialDir;
    std::string lpstrTitle;
    std::string lpstrFile; // in: the initial name; out: the chosen path
    DWORD nMaxFile = 260;
};

class CFileDialog : public CWnd {
    DECLARE_DYNAMIC(CFileDialog)
public:
    CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    ~CFileDialog() override;

    virtual INT_PTR DoModal();
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFolderPath() const;
    // The chosen files of a multiple selection, in the order the dialog reports them.
    const std::vector<CString>& GetPathNames() const { return mPaths; }
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;
    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
    // The filter pairs (display name, patterns) of m_ofn.lpstrFilter.
    std::vector<std::pair<CString, CString>> GetFilterPairs() const;
    void SetFilterText(const char* lpszFilter); // "|"-separated form

    OPENFILENAME m_ofn;

protected:
    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    std::vector<CString> mPaths;
};

namespace mfc {
// Answers the dialog in place of the user: fills the chosen paths (and may change the filter
// index) and returns IDOK or IDCANCEL.
using TFileDialogHook = std::function<INT_PTR(CFileDialog& dialog, std::vector<CString>& paths)>;
TFileDialogHook gSetFileDialogHook(TFileDialogHook hook);
} // namespace mfc
