// The "Electro-Migration Checker" dialog: the result database of a finished simulation (D/N.qsim,
// whose run wrote its electromigration data D/N/N.db), the current-density function with its
// window, the threshold, the device-count limit, the transient time window and the reports. Its
// values live in the "EMchecker" section of the settings; Run checks them and ends with OK, and
// the caller then writes the check's input and queues it (gRunEmChecker, app/EmChecker.h).
//
// The database is made absolute against the recent folder once, when Run checks it, and that
// path is the one the data file, the input netlist and the job are formed from.
//
// Thread rule: GUI thread only.
#pragma once

#include "foundation/CStringU.h"
#include "platform/mfc/Dialog.h"

class TEMcheckerDialog : public CDialog {
    DECLARE_DYNAMIC(TEMcheckerDialog)
public:
    enum { IDD = 230 };
    static constexpr UINT kDatabase = 1276;
    static constexpr UINT kFunction = 1282;
    static constexpr UINT kWindow = 1283;
    static constexpr UINT kThreshold = 1284;
    static constexpr UINT kBeginTime = 1285;
    static constexpr UINT kEndTime = 1286;
    static constexpr UINT kLimit = 1287;
    static constexpr UINT kLogReport = 1288;
    static constexpr UINT kGravlinReport = 1289;
    static constexpr UINT kBrowseDatabase = 1291;
    static constexpr UINT kSaveSettings = 1294;
    // The function indices.
    static constexpr int kMaximum = 0;
    static constexpr int kAverage = 1;
    static constexpr int kMovingAverage = 2;

    // An empty database takes the stored one.
    explicit TEMcheckerDialog(const CString& database = CString(), CWnd* pParent = nullptr);

    void LoadSettings();
    void SaveSettings();

    // The database as Run last resolved it; before that, msDatabase resolved now.
    CString GetDatabasePath() const;
    // The electromigration data of GetDatabasePath(): D/N/N.db (N already ending in ".db" keeps it).
    CString GetEmDataPath() const;
    // The ".EMcheck" line without its line end; the values as typed.
    CString BuildEmCheckCommand() const;
    // Shows a message for the first value that is not a number and one when no report is
    // ticked; true when a message was shown.
    bool ValidateValues();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnFunctionChanged();
    void OnBrowseDatabase();
    void OnSaveSettings();

    CString msDatabase;
    CComboBox mFunctionCombo;
    CString msFunction;
    int mnFunction = kMaximum;
    CString msWindow;
    CString msThreshold;
    CString msLimit;
    CString msBeginTime;
    CString msEndTime;
    BOOL mbGravlinReport = FALSE;
    BOOL mbLogReport = FALSE;

protected:
    void EnableWindowEdit();
    // Resolves msDatabase against the recent folder; what Run checks and the run uses.
    void ResolveDatabase();

    CString msDatabasePath;
    DECLARE_MESSAGE_MAP()
};

// Why a value typed into one of the dialog's fields cannot stand in the ".EMcheck" line: the
// engineering-number reader's message, or "Not a number" when anything but letters (a unit, as
// in "10ns") follows the number and its suffix, or the text starts with a blank. Empty when the
// value is good; an empty field is good.
CStringU gCheckEmValue(const CString& value);
