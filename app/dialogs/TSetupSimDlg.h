// The "Simulation Settings" sheet: the simulation values of the settings store on five pages
// (options, remote simulations, Verilog-AMS, results output, waveform display). The values are
// read when the sheet is made and written by SaveSettings, which the caller runs only after OK;
// the sound "Configure..." button is the one thing that writes at once (the sound scheme keys).
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"

class TSimOptionsPage : public CPropertyPage {
public:
    enum { IDD = 211 };
    TSimOptionsPage();
    void DoDataExchange(CDataExchange* pDX) override;

    CString msCommandLineArgs;
    CString msIncludePath;
    CString msAddlSpice;

protected:
    void OnBrowseIncludePath();
    DECLARE_MESSAGE_MAP()
};

class TRemoteSimulationsPage : public CPropertyPage {
public:
    enum { IDD = 231 };
    TRemoteSimulationsPage();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CString msComputer;
    CString msUsername;
    CString msWorkingDirectory;
    int mnKeepLog = 1;
    int mnKeepMeasurements = 1;
    int mnKeepQSimdb = 1;
    int mnKeepOthers = 1;
};

class TSimVerilogPage : public CPropertyPage {
public:
    enum { IDD = 1848 };
    TSimVerilogPage();
    void DoDataExchange(CDataExchange* pDX) override;

    CString msIncludePath;
    int mnDigitalGui = 0;
    CString msSettings;
    // The options the Verilog-AMS compiler accepts, one a line (CR LF); shown read-only.
    CString msSupportedSettings;

protected:
    void OnBrowseIncludePath();
    DECLARE_MESSAGE_MAP()
};

class TSimOutputPage : public CPropertyPage {
public:
    enum { IDD = 210 };
    TSimOutputPage();
    BOOL OnInitDialog() override;
    // Reads the controls and checks the results folder (offering to create a missing one);
    // FALSE keeps the user on the page.
    BOOL OnKillActive() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Registers the two completion sounds in the user's sound scheme (only where missing) and
    // opens the sound settings.
    void OnConfigureSound();

    CString msOutputFolder;
    int mnKeepAll = 0;
    int mnOverwrite = 1;
    int mnSendEmail = 0;
    CString msEmailAddr;
    int mnPlaySound = 0;
    int mnEmptyList = 0;
    CString msLimit;

protected:
    void UpdateControls();
    void OnCheckBoxClicked();
    void OnBrowseOutputFolder();
    void OnConfigureEmail();
    DECLARE_MESSAGE_MAP()
};

class TSimOndrelPage : public CPropertyPage {
public:
    enum { IDD = 212 };
    TSimOndrelPage();
    void DoDataExchange(CDataExchange* pDX) override;

    int mnWaveformOption = 0; // 0 during the simulation, 1 after it, 2 not shown
};

class TSetupSimDlg : public CPropertySheet {
public:
    explicit TSetupSimDlg(LPCSTR pszCaption, CWnd* pParentWnd = nullptr);

    // Reads the 22 values into the pages and adds the pages (Remote Simulations only outside
    // Wine).
    void LoadSettings();
    // Writes the 22 values back, in the order they were read.
    void SaveSettings();

    // The store's accessors (app/Settings.h), as the sheet's members.
    static CString GetCommandLineArgs();
    static CString GetIncludePath();
    static CString GetAddlSpice();
    static CString GetIncludePathVerilogA();
    static CString GetVerilogSettings();
    static CString GetRemoteWorkingDirectory();
    static CString GetServerLogFilename();
    static CString GetDiffProgram();

    TSimOptionsPage mOptionsPage;
    TRemoteSimulationsPage mRemotePage;
    TSimVerilogPage mVerilogPage;
    TSimOutputPage mOutputPage;
    TSimOndrelPage mOndrelPage;
};

// Runs the sheet modally with the caption and saves its settings on OK; true then. The shell
// hands it to the simulation code (the batch dialog's "Simulation Settings" button).
bool gRunSimulationSettings(CWnd* pParent, const CString& caption);
