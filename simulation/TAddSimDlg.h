// The Add Simulation dialog of the batch queue: an input netlist and an optional header file,
// each of which may be a bare file name in the working directory the dialog keeps, and an
// optional output folder name. OK checks that the files exist and that the output folder is a
// bare name, showing every failure of one press. The header is remembered in the profile
// ("SimulationOptions"/"Header File").
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"

class TAddSimDlg : public CDialog {
public:
    enum { IDD = 142 };
    static constexpr UINT kWorkingDirectory = 1201;
    static constexpr UINT kInput = 1016;
    static constexpr UINT kHeader = 1007;
    static constexpr UINT kOutputFolder = 1017;
    static constexpr UINT kBrowseInput = 1041;
    static constexpr UINT kBrowseHeader = 1025;

    explicit TAddSimDlg(CWnd* pParent = nullptr);
    // Stores the header in the profile.
    ~TAddSimDlg() override;

    void LoadHeaderFile();
    void SaveHeaderFile();
    // An existing entry that is not a folder.
    static bool FileExists(const CString& path);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnBrowseInput();
    void OnBrowseHeader();
    void InitFields();

    CButton mOkButton;
    CString msWorkingDirectory;
    CString msHeaderFolder;
    CString msInput;
    CString msHeader;
    CString msOutputFolder;
    CString msOkText;
    CString msTitle;

protected:
    // Makes the recent folder the working directory when none is set, and the process's current
    // folder.
    void EnsureWorkingDirectory();
    DECLARE_MESSAGE_MAP()
};

// The filter of the netlist dialogs: the translated kind, then the patterns.
CString gNetlistFileFilter(const char* lpszTranslatableKind);
