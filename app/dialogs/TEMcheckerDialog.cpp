/*
 * Runs the electro-migration checker dialog. Its values are loaded from the application profile in
 * the constructor and exchanged with the controls by DDX; they are saved back only through Save
 * Settings. Run checks that the database is an existing .qsim file with its EM data file beside
 * it, then validates the numeric fields with gCheckEmValue before closing with IDOK.
 * BuildEmCheckCommand turns the values into a .EMcheck netlist line.
 */
#include "app/dialogs/TEMcheckerDialog.h"

#include "app/Settings.h"
#include "app/dialogs/DialogTexts.h"
#include "foundation/EngineeringNumber.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/qctrl/Controls.h"
#include "platform/win/FileSystem.h"
#include "simulation/BatchFile.h"
#include "simulation/ShellServices.h"

#include <array>

namespace {

// String-table id of the "does not exist" message; RegisterTemplate fills it in only when no
// string is loaded for it.
constexpr UINT kDoesNotExist = 1040;
// Indexed by mnFunction, and the combo box is filled in this order, so the stored index and the
// combo selection name the same function.
constexpr std::array<const char*, 3> kFunctionNames = {"maximum", "average", "moving average"};

// The settings' value names.
constexpr const char kDatabaseValue[] = "Database";
constexpr const char kFunctionValue[] = "Function";
constexpr const char kWindowValue[] = "Window";
constexpr const char kThresholdValue[] = "Threshold";
constexpr const char kLimitValue[] = "Limit";
constexpr const char kBeginTimeValue[] = "BeginTime";
constexpr const char kEndTimeValue[] = "EndTime";
constexpr const char kGravlinValue[] = "GenerateGravlinReport";
constexpr const char kLogValue[] = "GenerateLogReport";

void RegisterTemplate() {
    // Registers only when no template for IDD exists yet, so every construction after the first
    // skips the rest.
    if (mfc::gFindDialogTemplate(TEMcheckerDialog::IDD)) return;
    mfc::TDialogTemplate t("Electro-Migration Checker", 280, 226);
    t.Static(1275, "Database:", 7, 9, 40, 8)
        .Edit(TEMcheckerDialog::kDatabase, 50, 7, 202, 12)
        .Button(TEMcheckerDialog::kBrowseDatabase, "...", 255, 7, 18, 12)
        .Group(1290, "Analysis Settings", 7, 26, 266, 118)
        .Static(1277, "Current density function:", 14, 40, 110, 8)
        .Combo(TEMcheckerDialog::kFunction, 130, 38, 136, 60, CBS_DROPDOWNLIST)
        .Static(1001, "Moving average window:", 14, 57, 110, 8)
        .Edit(TEMcheckerDialog::kWindow, 130, 55, 136, 12)
        .Static(1278, "Current density threshold:", 14, 74, 110, 8)
        .Edit(TEMcheckerDialog::kThreshold, 130, 72, 136, 12)
        .Static(1279, "Device count limit:", 14, 91, 110, 8)
        .Edit(TEMcheckerDialog::kLimit, 130, 89, 136, 12, ES_AUTOHSCROLL | ES_NUMBER)
        .Static(1280, "Transient begin time:", 14, 108, 110, 8)
        .Edit(TEMcheckerDialog::kBeginTime, 130, 106, 136, 12)
        .Static(1281, "Transient end time:", 14, 125, 110, 8)
        .Edit(TEMcheckerDialog::kEndTime, 130, 123, 136, 12)
        .Group(IDC_STATIC, "Output display", 7, 150, 266, 46)
        .Check(TEMcheckerDialog::kGravlinReport, "Send results to Gravlin", 14, 163, 250, 10)
        .Check(TEMcheckerDialog::kLogReport, "Generate text file report (*_EM.log)", 14, 178, 250, 10)
        .Button(IDOK, "Run", 107, 205, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 162, 205, 50, 14)
        .Button(TEMcheckerDialog::kSaveSettings, "Save Settings", 217, 205, 56, 14);
    mfc::gSetDialogTemplate(TEMcheckerDialog::IDD, t);
    // AfxFormatString1 replaces %1 with the path.
    if (mfc::gLoadString(kDoesNotExist).IsEmpty()) mfc::gSetString(kDoesNotExist, "\"%1\" does not exist!");
}

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

CString DoesNotExist(const CString& path) {
    CString text;
    AfxFormatString1(text, kDoesNotExist, path.GetString());
    return text;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

// Returns an empty string for a valid or empty value, and the reason otherwise. A number must
// start the text, and only ASCII letters may follow it as a unit, so "10/2" is refused at the
// slash.
CStringU gCheckEmValue(const CString& value) {
    if (value.IsEmpty()) return CStringU();
    // The value goes into the netlist line as typed: a leading blank would leave its key empty.
    if (value[0] == ' ' || value[0] == '\t') return CStringU("Not a number");
    const bool si = qcore::gGetEngineeringFormatSettings().GetValidEngineeringFormatUseSiSuffixInsteadOfSpice(
        boost::logic::indeterminate);
    const char* end = nullptr;
    double number = 0.0;
    const CStringU error = gParseEngineeringNumber(value.GetString(), &number, &end, si);
    if (!error.IsEmpty()) return error;
    // A unit may follow; anything else would add words of its own to the line.
    for (const char* p = end; p != nullptr && *p != '\0'; ++p)
        if (!IsAsciiLetter(*p)) return CStringU("Not a number");
    return CStringU();
}

IMPLEMENT_DYNAMIC(TEMcheckerDialog, CDialog)

BEGIN_MESSAGE_MAP(TEMcheckerDialog, CDialog)
ON_CBN_SELCHANGE(TEMcheckerDialog::kFunction, &TEMcheckerDialog::OnFunctionChanged)
ON_BN_CLICKED(TEMcheckerDialog::kBrowseDatabase, &TEMcheckerDialog::OnBrowseDatabase)
ON_BN_CLICKED(TEMcheckerDialog::kSaveSettings, &TEMcheckerDialog::OnSaveSettings)
END_MESSAGE_MAP()

TEMcheckerDialog::TEMcheckerDialog(const CString& database, CWnd* pParent)
    : CDialog((RegisterTemplate(), IDD), pParent), msDatabase(database) {
    LoadSettings();
}

// Runs in the constructor, before any window exists; a database passed in by the caller is kept
// instead of the stored one.
void TEMcheckerDialog::LoadSettings() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return;
    const char* section = settings::kEMchecker;
    if (msDatabase.IsEmpty()) msDatabase = app->GetProfileString(section, kDatabaseValue, "");
    mnFunction = static_cast<int>(app->GetProfileInt(section, kFunctionValue, kMaximum));
    // A value written by hand or by another version must not select past the list.
    if (mnFunction < kMaximum || mnFunction > kMovingAverage) mnFunction = kMaximum;
    msFunction = kFunctionNames[static_cast<std::size_t>(mnFunction)];
    msWindow = app->GetProfileString(section, kWindowValue, "");
    msThreshold = app->GetProfileString(section, kThresholdValue, "");
    // The device limit defaults to "10"; the other texts default to empty, and BuildEmCheckCommand
    // leaves empty values out.
    msLimit = app->GetProfileString(section, kLimitValue, "10");
    msBeginTime = app->GetProfileString(section, kBeginTimeValue, "");
    msEndTime = app->GetProfileString(section, kEndTimeValue, "");
    mbGravlinReport = app->GetProfileInt(section, kGravlinValue, 0) != 0;
    mbLogReport = app->GetProfileInt(section, kLogValue, 0) != 0;
}

// Writes every field, including the window when the chosen function does not use it.
void TEMcheckerDialog::SaveSettings() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return;
    const char* section = settings::kEMchecker;
    app->WriteProfileString(section, kDatabaseValue, msDatabase);
    app->WriteProfileInt(section, kFunctionValue, mnFunction);
    app->WriteProfileString(section, kWindowValue, msWindow);
    app->WriteProfileString(section, kThresholdValue, msThreshold);
    app->WriteProfileString(section, kLimitValue, msLimit);
    app->WriteProfileString(section, kBeginTimeValue, msBeginTime);
    app->WriteProfileString(section, kEndTimeValue, msEndTime);
    app->WriteProfileInt(section, kGravlinValue, mbGravlinReport ? 1 : 0);
    app->WriteProfileInt(section, kLogValue, mbLogReport ? 1 : 0);
}

// Fixes the absolute path when Run is pressed, relative to the recent folder, so GetDatabasePath
// returns it afterwards even if the recent folder changes.
void TEMcheckerDialog::ResolveDatabase() {
    msDatabasePath = gMakeAbsolutePath(FromAnsi(simulation::gGetRecentFolder()), FromAnsi(msDatabase)).ToAnsi();
}

CString TEMcheckerDialog::GetDatabasePath() const {
    // Before ResolveDatabase, each call resolves the path again from the current recent folder.
    if (!msDatabasePath.IsEmpty()) return msDatabasePath;
    return gMakeAbsolutePath(FromAnsi(simulation::gGetRecentFolder()), FromAnsi(msDatabase)).ToAnsi();
}

// The EM data file sits in a folder named after the database's title, next to the database: a
// database at /w/top.qsim gives /w/top/top.db.
CString TEMcheckerDialog::GetEmDataPath() const {
    const CStringU database = FromAnsi(GetDatabasePath());
    const CStringU title = gGetPathFileTitle(database);
    const CStringU folder = gMakeAbsolutePath(gGetPathDirectory(database), title);
    return gMakeAbsolutePath(folder, gEnsurePathExtension(title, CStringU("db"))).ToAnsi();
}

// Builds the netlist line, quoting a function name that contains a blank. With moving average,
// window 5n, limit 10 and only the log report, it gives .EMcheck function='moving average'
// window=5n limit=10 GenerateLogReport.
CString TEMcheckerDialog::BuildEmCheckCommand() const {
    CString command = ".EMcheck";
    if (msFunction.Find(' ') >= 0) command += " function='" + msFunction + "'";
    else command += " function=" + msFunction;
    // The window is written only for the moving average, though it is kept for the other
    // functions.
    if (mnFunction == kMovingAverage && !msWindow.IsEmpty()) command += " window=" + msWindow;
    if (!msThreshold.IsEmpty()) command += " threshold=" + msThreshold;
    if (!msLimit.IsEmpty()) command += " limit=" + msLimit;
    if (!msBeginTime.IsEmpty()) command += " begin=" + msBeginTime;
    if (!msEndTime.IsEmpty()) command += " end=" + msEndTime;
    if (mbGravlinReport) command += " GenerateGravlinReport";
    if (mbLogReport) command += " GenerateLogReport";
    return command;
}

// Returns true when a message was shown, so false means the values are good. Only the first bad
// field is reported, but the report-type check still runs after it, so two messages can appear.
bool TEMcheckerDialog::ValidateValues() {
    struct TField {
        const CString& value;
        const char* label;
    };
    // The window is checked even when the function does not use it: it is stored all the same.
    const std::array<TField, 5> fields = {{{msWindow, "Moving average window"},
                                           {msThreshold, "Current density threshold"},
                                           {msLimit, "Device count limit"},
                                           {msBeginTime, "Begin time"},
                                           {msEndTime, "End time"}}};
    bool shown = false;
    for (const TField& field : fields) {
        const CStringU error = gCheckEmValue(field.value);
        if (error.IsEmpty()) continue;
        mfc::gMessageBox(this, gFormat("Invalid \"%s\" value.\n", field.label) + error.ToAnsi(), nullptr, MB_OK);
        shown = true;
        break;
    }
    if (!mbGravlinReport && !mbLogReport) {
        mfc::gMessageBox(this, gTranslated("You must select at least one type of output report (Gravlin or file).\n"),
                         nullptr, MB_OK);
        shown = true;
    }
    return shown;
}

BOOL TEMcheckerDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // Fills the combo only once; CDialog::OnInitDialog has already bound mFunctionCombo through
    // DDX_Control.
    if (mFunctionCombo.GetCount() == 0)
        for (const char* name : kFunctionNames)
            mFunctionCombo.AddString(name);
    mFunctionCombo.SetCurSel(mnFunction);
    // msFunction is read from the combo so that it matches the name shown.
    mFunctionCombo.GetLBText(mnFunction, msFunction);
    EnableWindowEdit();
    return TRUE;
}

void TEMcheckerDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kDatabase, msDatabase);
    DDX_Control(pDX, kFunction, mFunctionCombo);
    DDX_Text(pDX, kWindow, msWindow);
    DDX_Text(pDX, kThreshold, msThreshold);
    DDX_Text(pDX, kLimit, msLimit);
    DDX_Text(pDX, kBeginTime, msBeginTime);
    DDX_Text(pDX, kEndTime, msEndTime);
    DDX_Check(pDX, kGravlinReport, mbGravlinReport);
    DDX_Check(pDX, kLogReport, mbLogReport);
}

// The window edit is enabled only for the moving average, the one function that uses it.
void TEMcheckerDialog::EnableWindowEdit() {
    if (CWnd* edit = GetDlgItem(kWindow)) edit->EnableWindow(mnFunction == kMovingAverage);
}

void TEMcheckerDialog::OnFunctionChanged() {
    const int selected = mFunctionCombo.GetCurSel();
    // With no selection, GetCurSel gives CB_ERR, which the range check refuses.
    if (selected < kMaximum || selected > kMovingAverage) return;
    mnFunction = selected;
    mFunctionCombo.GetLBText(mnFunction, msFunction);
    EnableWindowEdit();
}

void TEMcheckerDialog::OnBrowseDatabase() {
    const CString recent = simulation::gGetRecentFolder();
    SetCurrentDirectoryW(FromAnsi(recent).ToUtf16().GetString());
    TCustomFileDialog dialog(TCustomFileDialog::OpenType, "qsim", nullptr, OFN_HIDEREADONLY,
                             gTranslated("Simulation Files (*.qsim)|*.qsim"), this);
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    if (dialog.DoModal() != IDOK) return;
    msDatabase = dialog.GetPathName();
    UpdateData(FALSE);
}

void TEMcheckerDialog::OnSaveSettings() {
    if (!UpdateData(TRUE)) return;
    // Saves only when ValidateValues showed no message.
    if (!ValidateValues()) SaveSettings();
}

// Run checks these in order: a database is given, it ends in .qsim, it exists once resolved, its
// EM data file exists, and the fields are valid. The first failure shows a message and keeps the
// dialog open.
void TEMcheckerDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    auto fail = [this](const CString& text) { mfc::gMessageBox(this, text, nullptr, MB_OK); };
    if (msDatabase.IsEmpty()) return fail(gTranslated("Database name (*.qsim) is required."));
    if (gGetPathExtension(FromAnsi(msDatabase)).CompareNoCase(CStringU("qsim")) != 0)
        return fail(gTranslated("Database must be a Varkon qsim database (*.qsim)."));
    // Resolving here fixes the path that GetEmDataPath and the caller use afterwards.
    ResolveDatabase();
    if (!simulation::gIsExistingFile(msDatabasePath)) return fail(DoesNotExist(msDatabasePath));
    const CString data = GetEmDataPath();
    if (!simulation::gIsExistingFile(data))
        return fail(DoesNotExist(data) + gTranslated("\nVarkon must be run with \".options EMsetup\"\nprior to "
                                                     "performing Electro-migration analysis"));
    if (ValidateValues()) return;
    EndDialog(IDOK);
}
