// The "Setup Application" sheet: the editor and its styles (the editor library's pages), the
// interface language, the command server and the external programs. OK saves the editor,
// style, server-log and external-program settings; the language page stores a new language the
// moment it is chosen, and the server page starts and stops the command server at once.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/qctrl/Controls.h"
#include "platform/qedit/SettingsPages.h"

#include <functional>
#include <vector>

class TSetupLanguagePage : public CPropertyPage {
public:
    enum { IDD = 1841 };
    TSetupLanguagePage();
    BOOL OnInitDialog() override;
    void OnSelectionChanged();
    // The Windows entry, then the languages of the language folder (with English) in order.
    const std::vector<CString>& GetEntries() const { return mEntries; }
    const CString& GetWindowsEntry() const { return msWindowsEntry; }

    // Called after a language change that changes the texts shown (the main window refreshes).
    static void SetLanguageChangedHandler(std::function<void()> handler);

protected:
    // Lists the languages and selects `selected` (the Windows entry for "" or "Windows").
    void FillLanguages(const CString& selected);

    std::vector<CString> mEntries;
    CString msStartLanguage;
    CString msWindowsEntry;
    DECLARE_MESSAGE_MAP()
};

class THttpServerSetup : public CPropertyPage {
public:
    enum { IDD = 1845 };
    THttpServerSetup();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Creates a missing log file (reporting one that cannot be made, whose name is then
    // dropped) and stores the logging settings.
    void SaveSettings();

    void OnStart();
    void OnStop();
    void OnEnableLogging();
    void OnBrowseLogFile();
    // Shows the state: 1 running, 2 not running.
    void ShowState(int nState);

    UINT mnPort = 0;
    int mnLogging = 0;
    CString msLogFile;
    CString msStatus;

protected:
    DECLARE_MESSAGE_MAP()
};

class TExternalProgramsPage : public CPropertyPage {
public:
    enum { IDD = 213 };
    TExternalProgramsPage();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Valid: empty, or a library file (found without searching the current folder) whose dynamic
    // symbols define the function "GetModelSystem". The library is read, never loaded. An
    // invalid one is reported.
    bool ValidateOpticalSimDll(const CString& path);
    // Where a library name leads: an absolute path is itself; a bare name is looked for in the
    // program's folder, the folders of LD_LIBRARY_PATH and the system's library folders. Empty
    // when it is not found.
    static CString FindLibrary(const CString& path);

    void OnBrowseDiff();
    void OnBrowseDigitalSimulator();
    void OnBrowseOpticalSimulator();

    CString msDiffProgram;
    CString msDigitalSimPath;
    CString msOpticalSimDll;
    CString msOpticalSimArgs;

protected:
    TEditCtrl mDiffEdit{4, 0};
    TEditCtrl mOpticalEdit{4, 0};
    DECLARE_MESSAGE_MAP()
};

class TSetupApplicationDlg : public CPropertySheet {
public:
    TSetupApplicationDlg(LPCSTR pszCaption, qedit::TTextDocumentMgr& documents,
                         CWnd* pParentWnd = nullptr);
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    // The page that was active at the last OK of this process; the next sheet opens on it.
    static int GetRememberedPage();

    qedit::TTextEditorPage mEditorPage;
    qedit::TTextStylePage mStylePage;
    TSetupLanguagePage mLanguagePage;
    THttpServerSetup mServerPage;
    TExternalProgramsPage mProgramsPage;
};
