// The controls library's smaller services: window placements kept under a name, the recent-file
// list, the check-list dialog, the file dialogs that remember their folder, the path edit, the
// about box, the examples and e-mail set-up, and the installed documents.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/WinApp.h"

#include <functional>
#include <vector>

// ---- window placements: profile section "WindowPlacements", one text value per name
// Reads the placement stored under the name; non-zero when there is one.
int gReadWindowPlacement(WINDOWPLACEMENT* pPlacement, const char* lpszName);
// Stores the placement under the name; non-zero on success.
int gWriteWindowPlacement(const WINDOWPLACEMENT* pPlacement, const char* lpszName);

class TRecentFileList : public CRecentFileList {
public:
    TRecentFileList(UINT nStart, LPCSTR lpszSection, LPCSTR lpszEntryFormat, int nSize,
                    int nMaxDispLen = 128)
        : CRecentFileList(nStart, lpszSection, lpszEntryFormat, nSize, nMaxDispLen) {}
};

// A list of texts with a tick each (bit 0 of an entry's flags; bit 1 shows the entry in
// colour). On OK the ticks are read back and the callback is called for every entry.
class TCheckListDialog {
public:
    using TCallback = void (*)(int nDialogType, const char* lpszText, DWORD dwFlags);
    TCheckListDialog(int nType, const char* lpszTitle, const char* lpszNote, TCallback pCallback);
    virtual ~TCheckListDialog() = default;

    int AddString(const char* lpszText, DWORD dwFlags = 1);
    int GetCount() const { return static_cast<int>(mEntries.size()); }
    BOOL GetString(int nIndex, CString& rText, DWORD& rFlags) const;
    void SetFlags(int nIndex, DWORD dwFlags);
    int GetType() const { return mnType; }
    const CString& GetTitle() const { return msTitle; }
    const CString& GetNote() const { return msNote; }
    virtual INT_PTR DoModal();

private:
    struct TEntry {
        CString text;
        DWORD flags;
    };
    int mnType;
    CString msTitle;
    CString msNote;
    TCallback mpCallback;
    std::vector<TEntry> mEntries;
};

namespace qctrl {
// Answers check lists in place of the user (tests): may change the flags; returns IDOK or
// IDCANCEL.
using TCheckListHook = std::function<INT_PTR(TCheckListDialog& dialog)>;
TCheckListHook gSetCheckListHook(TCheckListHook hook);
} // namespace qctrl

// A file dialog of a type (0 open, 1 save) that starts in the process's current folder.
class TCustomFileDialog : public CFileDialog {
public:
    enum { OpenType = 0, SaveType = 1 };
    TCustomFileDialog(int nType, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
                      LPCSTR lpszFilter, CWnd* pParentWnd);
    INT_PTR DoModal() override;
};

// A file dialog that starts in the folder kept in a profile value at the profile root and
// writes the chosen folder back there.
class TFileDialog : public CFileDialog {
public:
    TFileDialog(LPCSTR lpszRecentValueName, BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr,
                LPCSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    INT_PTR DoModal() override;

private:
    CString msValueName;
};

// An edit control for paths: a file dropped on it puts its path in.
class TEditCtrl : public CEdit {
public:
    TEditCtrl(int nKind = 0, int nOptions = 0) : mnKind(nKind), mnOptions(nOptions) {}
    int GetKind() const { return mnKind; }
    int GetOptions() const { return mnOptions; }
    void OnDropFiles(const std::vector<CString>& paths) override;

private:
    int mnKind;
    int mnOptions;
};

// The about box with the version texts.
void gAboutVarkon(const char* lpszVersion, const char* lpszBuild, const char* lpszText,
                  bool bModeless);
// Tells where the examples can be set up; true when they are there.
bool gSetupExamplesDialog(bool bAsk);
// The e-mail notice settings (profile section "Email": "Server", "Port", "Sender").
void gConfigureEmailDialog();
// Whether an installed document exists, with its path (documents live in "docs" beside the
// program).
bool gIsTutorialInstalled(int nKind, CString& rPath);
bool gIsExamplesGuideInstalled(CString& rPath);

namespace qctrl {
// The folder of the installed documents (default: "docs" beside the program).
void gSetDocumentsFolder(const char* lpszFolder);
CString gGetDocumentsFolder();
} // namespace qctrl
