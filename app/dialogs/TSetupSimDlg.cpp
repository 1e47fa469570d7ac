/*
 * Builds the five "Simulation Settings" pages in memory and moves the simulation values of the
 * settings store between that store and the pages. Each page constructor first registers every
 * template, so the sheet can create any page from its IDD. TSetupSimDlg's constructor reads the
 * stored values into the page members; DDX copies them to and from the controls;
 * gRunSimulationSettings calls SaveSettings only after OK. The output page checks its results
 * folder before it can be left, and its sound button writes registry keys at once.
 */
#include "app/dialogs/TSetupSimDlg.h"

#include "app/Settings.h"
#include "app/dialogs/BrowseForFolder.h"
#include "app/dialogs/DialogTexts.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/RegistryAccess.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/qcore/Wine.h"
#include "platform/qctrl/Controls.h"
#include "simulation/ExternalProgram.h"

namespace {

// Options page.
constexpr UINT IDC_COMMAND_LINE_ARGS = 1018;
// Control IDs only need to be unique within one template, so 1251 and 1018 are reused on other
// pages without conflict.
constexpr UINT IDC_ADDL_SPICE = 1251;
constexpr UINT IDC_INCLUDE_PATH = 1252;
constexpr UINT IDC_BROWSE_INCLUDE = 1253;
// Remote page.
constexpr UINT IDC_REMOTE_USERNAME = 1298;
constexpr UINT IDC_REMOTE_COMPUTER = 1299;
constexpr UINT IDC_REMOTE_FOLDER = 1301;
constexpr UINT IDC_KEEP_LOG = 1018;
constexpr UINT IDC_KEEP_MEASUREMENTS = 1019;
constexpr UINT IDC_KEEP_QSIMDB = 1020;
constexpr UINT IDC_KEEP_OTHERS = 1021;
// Output page.
constexpr UINT IDC_OUTPUT_FOLDER = 1267;
constexpr UINT IDC_BROWSE_OUTPUT = 1146;
constexpr UINT IDC_KEEP_ALL = 1250;
constexpr UINT IDC_OVERWRITE = 1202;
constexpr UINT IDC_SEND_EMAIL = 1262;
constexpr UINT IDC_EMAIL_ADDR = 1263;
constexpr UINT IDC_CONFIGURE_EMAIL = 1264;
constexpr UINT IDC_PLAY_SOUND = 1260;
constexpr UINT IDC_CONFIGURE_SOUND = 1261;
constexpr UINT IDC_EMPTY_LIST = 1251;
constexpr UINT IDC_LIST_LIMIT = 1269;
// Waveform page.
constexpr UINT IDC_WAVEFORM_NOT = 1140;
constexpr UINT IDC_WAVEFORM_DURING = 1141;
constexpr UINT IDC_WAVEFORM_AFTER = 1142;
// Verilog-AMS page.
constexpr UINT IDC_HDL_PATH = 1270;
constexpr UINT IDC_VERILOG_SETTINGS = 1271;
constexpr UINT IDC_DIGITAL_GUI = 1272;
constexpr UINT IDC_BROWSE_HDL = 1256;
constexpr UINT IDC_SUPPORTED_SETTINGS = 1307;

// In a multi-line edit ES_WANTRETURN makes Enter insert a line break instead of pressing the
// sheet's default button, and ES_AUTOHSCROLL with WS_HSCROLL keeps long lines unwrapped and
// scrollable.
constexpr DWORD kMultiLine = ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | WS_HSCROLL;

// Runs once per process: every page constructor calls it, and the static flag makes the later
// calls return at once, so each template is registered only once.
void RegisterTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    // All five templates share the same size in dialog units, which keeps the sheet from resizing
    // between tabs.
    mfc::TDialogTemplate options("Options", 260, 170);
    options.Group(IDC_STATIC, "Simulation Options", 7, 7, 246, 156)
        .Static(IDC_STATIC, "&Command line arguments:", 14, 20, 120, 8)
        .Edit(IDC_COMMAND_LINE_ARGS, 14, 30, 232, 12)
        .Static(IDC_STATIC, "(e.g.: -M -c -Px=3)", 14, 44, 120, 8)
        .Static(IDC_STATIC, "&Include/Lib search path:", 14, 58, 120, 8)
        .Edit(IDC_INCLUDE_PATH, 14, 68, 212, 12)
        .Button(IDC_BROWSE_INCLUDE, "...", 228, 68, 18, 12)
        .Static(IDC_STATIC, "&Additional SPICE commands:", 14, 86, 120, 8)
        .Edit(IDC_ADDL_SPICE, 14, 96, 232, 60, kMultiLine);
    mfc::gSetDialogTemplate(TSimOptionsPage::IDD, options);

    mfc::TDialogTemplate remote("Remote Simulations", 260, 170);
    remote.Static(IDC_STATIC, "Computer:", 7, 9, 50, 8)
        .Edit(IDC_REMOTE_COMPUTER, 60, 7, 193, 12)
        .Static(IDC_STATIC, "Username:", 7, 25, 50, 8)
        .Edit(IDC_REMOTE_USERNAME, 60, 23, 193, 12)
        .Group(IDC_STATIC, "Remote Folder", 7, 41, 246, 28)
        .Edit(IDC_REMOTE_FOLDER, 14, 52, 232, 12)
        .Group(IDC_STATIC, "Simulation Results Synchronization", 7, 74, 246, 80)
        .Static(IDC_STATIC, "Copy from remote host back to local:", 14, 86, 200, 8)
        .Check(IDC_KEEP_LOG, "Simulation log", 14, 98, 200, 10)
        .Check(IDC_KEEP_MEASUREMENTS, "Measurement results", 14, 110, 200, 10)
        .Check(IDC_KEEP_QSIMDB, "Simulation database (Quorin Ondrel Viewer)", 14, 122, 220, 10)
        .Check(IDC_KEEP_OTHERS, "Other logs (Monte Carlo, Assert, OP, CSV)", 14, 134, 220, 10);
    mfc::gSetDialogTemplate(TRemoteSimulationsPage::IDD, remote);

    mfc::TDialogTemplate output("Output", 260, 170);
    output.Group(IDC_STATIC, "Simulation Results", 7, 7, 246, 56)
        .Static(IDC_STATIC, "&Location:", 14, 20, 40, 8)
        .Edit(IDC_OUTPUT_FOLDER, 56, 18, 170, 12)
        .Button(IDC_BROWSE_OUTPUT, "...", 228, 18, 18, 12)
        .Check(IDC_KEEP_ALL, "&Keep all simulation results", 14, 34, 200, 10)
        .Check(IDC_OVERWRITE, "Always &overwrite Varkon output files without prompting", 14, 47,
               232, 10)
        .Group(IDC_STATIC, "When simulation finishes", 7, 67, 246, 44)
        .Check(IDC_SEND_EMAIL, "Send &email to:", 14, 79, 70, 10)
        .Edit(IDC_EMAIL_ADDR, 86, 78, 110, 12)
        .Button(IDC_CONFIGURE_EMAIL, "Configure...", 198, 78, 48, 12)
        .Check(IDC_PLAY_SOUND, "&Play a sound", 14, 95, 70, 10)
        .Button(IDC_CONFIGURE_SOUND, "Configure...", 198, 94, 48, 12)
        .Group(IDC_STATIC, "When exitting application", 7, 115, 246, 48)
        .Check(IDC_EMPTY_LIST, "Empty simulation manager list", 14, 127, 200, 10)
        .Static(IDC_STATIC, "Keep no more than", 14, 143, 74, 8)
        .Edit(IDC_LIST_LIMIT, 90, 141, 26, 12, ES_NUMBER)
        .Static(IDC_STATIC, "items in the simulation manager list", 120, 143, 130, 8);
    // The list limit accepts only digits (ES_NUMBER) but is exchanged as text, so an empty box is
    // stored as an empty string.
    mfc::gSetDialogTemplate(TSimOutputPage::IDD, output);

    mfc::TDialogTemplate ondrel("Quorin Ondrel Viewer", 260, 170);
    // WS_GROUP on the first button opens the group, so the creation order here, not the ID values,
    // fixes the radio indexes DDX_Radio uses.
    ondrel.Group(IDC_STATIC, "&Waveform Display", 7, 7, 246, 56)
        .Radio(IDC_WAVEFORM_DURING, "Show &during simulation", 14, 20, 200, 10, WS_GROUP)
        .Radio(IDC_WAVEFORM_AFTER, "Show &after simulation completes", 14, 33, 200, 10)
        .Radio(IDC_WAVEFORM_NOT, "Do &not show", 14, 46, 200, 10);
    mfc::gSetDialogTemplate(TSimOndrelPage::IDD, ondrel);

    mfc::TDialogTemplate verilog("Verilog-AMS", 260, 170);
    verilog.Group(IDC_STATIC, "Verilog-A and Verilog-AMS Settings", 7, 7, 246, 156)
        .Static(IDC_STATIC, ".hdl search path:", 14, 20, 120, 8)
        .Edit(IDC_HDL_PATH, 14, 30, 212, 12)
        .Button(IDC_BROWSE_HDL, "...", 228, 30, 18, 12)
        .Check(IDC_DIGITAL_GUI, " Run digital simulator in full GUI mode (-digital_gui setting)",
               14, 46, 232, 10)
        .Static(IDC_STATIC, "Additional Verilog-AMS settings:", 14, 60, 120, 8)
        .Edit(IDC_VERILOG_SETTINGS, 14, 70, 232, 36, kMultiLine | WS_VSCROLL)
        .Static(IDC_STATIC, "Supported Verilog-AMS settings:", 14, 110, 120, 8)
        .Edit(IDC_SUPPORTED_SETTINGS, 14, 120, 232, 36, ES_MULTILINE | ES_READONLY | WS_VSCROLL);
    mfc::gSetDialogTemplate(TSimVerilogPage::IDD, verilog);
}

// GetProfileInt returns UINT; the cast gives the pages the int their DDX_Check and DDX_Radio
// members need.
int ReadInt(const char* entry, int nDefault) {
    return static_cast<int>(AfxGetApp()->GetProfileInt(settings::kSimulationOptions, entry, nDefault));
}
// A missing entry yields lpszDefault, which is "" unless the caller passes one, as the list limit
// does with "20".
CString ReadText(const char* entry, const char* lpszDefault = "") {
    return AfxGetApp()->GetProfileString(settings::kSimulationOptions, entry, lpszDefault);
}
void WriteInt(const char* entry, int value) {
    AfxGetApp()->WriteProfileInt(settings::kSimulationOptions, entry, value);
}
void WriteText(const char* entry, const CString& value) {
    AfxGetApp()->WriteProfileString(settings::kSimulationOptions, entry, value);
}

// Writes a sound scheme key's default value unless it already holds a text.
void EnsureSchemeValue(const char* subKey, const char* value) {
    if (!gRegGetString(HKEY_CURRENT_USER, subKey, "", nullptr))
        gRegSetString(HKEY_CURRENT_USER, subKey, "", value);
}

} // namespace

// ---- options page

BEGIN_MESSAGE_MAP(TSimOptionsPage, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE_INCLUDE, &TSimOptionsPage::OnBrowseIncludePath)
END_MESSAGE_MAP()

TSimOptionsPage::TSimOptionsPage() : CPropertyPage((RegisterTemplates(), IDD)) {}

void TSimOptionsPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_COMMAND_LINE_ARGS, msCommandLineArgs);
    DDX_Text(pDX, IDC_INCLUDE_PATH, msIncludePath);
    DDX_Text(pDX, IDC_ADDL_SPICE, msAddlSpice);
}

void TSimOptionsPage::OnBrowseIncludePath() {
    BrowseForFolder(this, IDC_INCLUDE_PATH, true, gTranslated("Include & Lib Search Directory"));
}

// ---- remote page

TRemoteSimulationsPage::TRemoteSimulationsPage() : CPropertyPage((RegisterTemplates(), IDD)) {}

BOOL TRemoteSimulationsPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Made once and kept, as the edit holds on to the text it shows.
    static const CString cue = gTranslated("<folder in %TEMP% will be deleted at end of simulation>");
    // The cue text shows only while the folder box is empty; TRUE keeps it visible while the box
    // has focus.
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(IDC_REMOTE_FOLDER)))
        edit->SetCueBanner(cue, TRUE);
    return TRUE;
}

void TRemoteSimulationsPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_REMOTE_COMPUTER, msComputer);
    DDX_Text(pDX, IDC_REMOTE_USERNAME, msUsername);
    DDX_Text(pDX, IDC_REMOTE_FOLDER, msWorkingDirectory);
    DDX_Check(pDX, IDC_KEEP_LOG, mnKeepLog);
    DDX_Check(pDX, IDC_KEEP_MEASUREMENTS, mnKeepMeasurements);
    DDX_Check(pDX, IDC_KEEP_QSIMDB, mnKeepQSimdb);
    DDX_Check(pDX, IDC_KEEP_OTHERS, mnKeepOthers);
}

// ---- Verilog-AMS page

BEGIN_MESSAGE_MAP(TSimVerilogPage, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE_HDL, &TSimVerilogPage::OnBrowseIncludePath)
END_MESSAGE_MAP()

TSimVerilogPage::TSimVerilogPage() : CPropertyPage((RegisterTemplates(), IDD)) {
    // Each line is option, tab, description, ended by CR LF, because a multi-line edit control
    // breaks lines only at CR LF.
    msSupportedSettings = "-digital_gui\tRun the digital simulator with its graphical interface\r\n"
                          "-incdir <dirs>\tFolders searched for `include files (\";\"-separated)\r\n"
                          "-define <arg>\tDefine a macro (NAME or NAME=value)\r\n"
                          "-top <arg>\tThe top-level module";
}

void TSimVerilogPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_HDL_PATH, msIncludePath);
    DDX_Check(pDX, IDC_DIGITAL_GUI, mnDigitalGui);
    DDX_Text(pDX, IDC_VERILOG_SETTINGS, msSettings);
    // The box is read-only, so exchanging it just copies this fixed text to the control and back.
    DDX_Text(pDX, IDC_SUPPORTED_SETTINGS, msSupportedSettings);
}

void TSimVerilogPage::OnBrowseIncludePath() {
    BrowseForFolder(this, IDC_HDL_PATH, true, gTranslated(".hdl Search Directory"));
}

// ---- output page

BEGIN_MESSAGE_MAP(TSimOutputPage, CPropertyPage)
ON_BN_CLICKED(IDC_KEEP_ALL, &TSimOutputPage::OnCheckBoxClicked)
ON_BN_CLICKED(IDC_SEND_EMAIL, &TSimOutputPage::OnCheckBoxClicked)
ON_BN_CLICKED(IDC_EMPTY_LIST, &TSimOutputPage::OnCheckBoxClicked)
ON_BN_CLICKED(IDC_BROWSE_OUTPUT, &TSimOutputPage::OnBrowseOutputFolder)
ON_BN_CLICKED(IDC_CONFIGURE_EMAIL, &TSimOutputPage::OnConfigureEmail)
ON_BN_CLICKED(IDC_CONFIGURE_SOUND, &TSimOutputPage::OnConfigureSound)
END_MESSAGE_MAP()

TSimOutputPage::TSimOutputPage() : CPropertyPage((RegisterTemplates(), IDD)) {}

void TSimOutputPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_OUTPUT_FOLDER, msOutputFolder);
    DDX_Check(pDX, IDC_KEEP_ALL, mnKeepAll);
    DDX_Check(pDX, IDC_OVERWRITE, mnOverwrite);
    DDX_Check(pDX, IDC_SEND_EMAIL, mnSendEmail);
    DDX_Text(pDX, IDC_EMAIL_ADDR, msEmailAddr);
    DDX_Check(pDX, IDC_PLAY_SOUND, mnPlaySound);
    DDX_Check(pDX, IDC_EMPTY_LIST, mnEmptyList);
    DDX_Text(pDX, IDC_LIST_LIMIT, msLimit);
}

// CPropertyPage::OnInitDialog has already copied the members into the controls, so UpdateControls
// sees the same state the user sees.
BOOL TSimOutputPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    UpdateControls();
    return TRUE;
}

// Reads the members, not the controls, so callers must run UpdateData(TRUE) first when the check
// boxes may have changed. Example: with "Keep all" checked (mnKeepAll 1) the overwrite box is
// disabled; with "Empty list" checked the limit box is disabled.
void TSimOutputPage::UpdateControls() {
    GetDlgItem(IDC_OVERWRITE)->EnableWindow(mnKeepAll == 0);
    GetDlgItem(IDC_EMAIL_ADDR)->EnableWindow(mnSendEmail != 0);
    GetDlgItem(IDC_LIST_LIMIT)->EnableWindow(mnEmptyList == 0);
}

void TSimOutputPage::OnCheckBoxClicked() {
    // Copies the check boxes into the members so that UpdateControls enables the dependent
    // controls from the new state.
    UpdateData(TRUE);
    UpdateControls();
}

void TSimOutputPage::OnBrowseOutputFolder() {
    UpdateData(TRUE);
    BrowseForFolder(this, IDC_OUTPUT_FOLDER, false, gTranslated("Simulation Results Directory"));
}

void TSimOutputPage::OnConfigureEmail() {
    gConfigureEmailDialog();
}

// The base call runs UpdateData(TRUE), so msOutputFolder holds the edit's current text, and it
// returns FALSE when that exchange fails. An empty folder is accepted; an invalid name or an
// existing folder ends here; a missing one needs the user's Yes and a successful creation.
BOOL TSimOutputPage::OnKillActive() {
    if (!CPropertyPage::OnKillActive()) return FALSE;
    if (msOutputFolder.IsEmpty()) return TRUE;
    if (!gIsValidPath(msOutputFolder)) {
        mfc::gMessageBox(this, gFormat(gTranslated("\"%s\" is not a valid folder name.").GetString(), msOutputFolder),
                         nullptr, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    // The folder functions take CStringU, so the ANSI text is converted once and used for both the
    // check and the creation.
    const CStringU folder(msOutputFolder.GetString());
    if (gDirectoryExists(folder)) return TRUE;
    if (mfc::gMessageBox(this,
                         gFormat(gTranslated("Folder \"%s\" does not exist. Create it?").GetString(),
                                 msOutputFolder),
                         nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;
    CStringU error;
    // On failure the reason is left in error and shown below; returning FALSE keeps the user on
    // the page to correct the path.
    if (gCreateDirectoryTree(folder, &error)) return TRUE;
    mfc::gMessageBox(this, error.ToAnsi(), nullptr, MB_OK | MB_ICONERROR);
    return FALSE;
}

// The three keys are written before the control panel opens so that the program and its two events
// are listed there. EnsureSchemeValue leaves any existing value alone, so a sound the user already
// chose is kept.
void TSimOutputPage::OnConfigureSound() {
    UpdateData(TRUE);
    EnsureSchemeValue("AppEvents\\Schemes\\Apps\\Varkon", "Varkon");
    EnsureSchemeValue("AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Success\\.Current",
                      "DING.WAV");
    EnsureSchemeValue("AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Errors\\.Current",
                      "CHORD.WAV");
    // There is no sound control panel here; a launch that fails is not reported.
    RunExternalProgram(CStringU("control.exe"), CStringU("mmsys.cpl"), SW_SHOWNORMAL, FALSE, nullptr);
}

// ---- waveform page

TSimOndrelPage::TSimOndrelPage() : CPropertyPage((RegisterTemplates(), IDD)) {}

void TSimOndrelPage::DoDataExchange(CDataExchange* pDX) {
    // The buttons' order in the group is "during", "after", "not shown", the values 0, 1, 2.
    DDX_Radio(pDX, IDC_WAVEFORM_DURING, mnWaveformOption);
}

// ---- the sheet

TSetupSimDlg::TSetupSimDlg(LPCSTR pszCaption, CWnd* pParentWnd)
    : CPropertySheet(pszCaption, pParentWnd) {
    // Values are read when the sheet is made, so a sheet shows the store as it stood at
    // construction.
    LoadSettings();
}

void TSetupSimDlg::LoadSettings() {
    using namespace settings;
    // Removing the Apply button means no value can be written before OK; clearing the help flags
    // on the sheet and on every page removes the Help button.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    m_psh.dwFlags &= ~PSH_HASHELP;
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(&mOptionsPage),
                                static_cast<CPropertyPage*>(&mRemotePage),
                                static_cast<CPropertyPage*>(&mVerilogPage),
                                static_cast<CPropertyPage*>(&mOutputPage),
                                static_cast<CPropertyPage*>(&mOndrelPage)})
        page->m_psp.dwFlags &= ~PSP_HASHELP;

    // Pages the user never opens keep these values in their members, and SaveSettings writes them
    // back unchanged.
    mOptionsPage.msCommandLineArgs = ReadText(kCommandLineArgs);
    mOptionsPage.msIncludePath = ReadText(kIncludePath);
    mOptionsPage.msAddlSpice = ReadText(kAddlSpice);
    mRemotePage.msComputer = ReadText(kRemoteComputer);
    mRemotePage.msUsername = ReadText(kRemoteUsername);
    mRemotePage.msWorkingDirectory = ReadText(kRemoteWorkingDirectory);
    // The four copy-back options default to 1 (checked) when never stored, as do the member
    // initializers.
    mRemotePage.mnKeepLog = ReadInt(kRemoteKeepLog, 1);
    mRemotePage.mnKeepMeasurements = ReadInt(kRemoteKeepMeasurements, 1);
    mRemotePage.mnKeepQSimdb = ReadInt(kRemoteKeepQSimdb, 1);
    mRemotePage.mnKeepOthers = ReadInt(kRemoteKeepOthers, 1);
    mOutputPage.msOutputFolder = ReadText(kOutputFolder);
    // The "Keep all" box is stored under kAutoCreateFolders and read back from it in SaveSettings,
    // so the pairing must stay the same in both places.
    mOutputPage.mnKeepAll = ReadInt(kAutoCreateFolders, 0);
    mOutputPage.mnOverwrite = ReadInt(kOverwriteWithoutPrompting, 1);
    mOutputPage.mnPlaySound = ReadInt(kPlaySound, 0);
    mOutputPage.mnSendEmail = ReadInt(kSendEmail, 0);
    mOutputPage.msEmailAddr = ReadText(kEmailAddr);
    mOutputPage.mnEmptyList = ReadInt(kEmptySimulationList, 0);
    // The limit stays text from store to control; "20" is used when nothing is stored.
    mOutputPage.msLimit = ReadText(kLimitSimulationList, "20");
    mOndrelPage.mnWaveformOption = ReadInt(kWaveformOption, 0);
    mVerilogPage.msIncludePath = ReadText(kIncludePathVerilogA);
    mVerilogPage.mnDigitalGui = ReadInt(kDigitalGui, 0);
    mVerilogPage.msSettings = ReadText(kVerilogSettings);

    AddPage(&mOptionsPage);
    // Under Wine the remote page is not added, but its members are still read above and written by
    // SaveSettings, so the stored remote values survive unchanged.
    if (!qcore::gIsWine()) AddPage(&mRemotePage);
    // The tabs follow this AddPage order, which puts Output and the waveform page before
    // Verilog-AMS, unlike the member order.
    AddPage(&mOutputPage);
    AddPage(&mOndrelPage);
    AddPage(&mVerilogPage);
}

// Writes every member straight from the pages; it does no validation of its own, relying on the
// output page's OnKillActive for the folder.
void TSetupSimDlg::SaveSettings() {
    using namespace settings;
    WriteText(kCommandLineArgs, mOptionsPage.msCommandLineArgs);
    WriteText(kIncludePath, mOptionsPage.msIncludePath);
    WriteText(kAddlSpice, mOptionsPage.msAddlSpice);
    WriteText(kRemoteComputer, mRemotePage.msComputer);
    WriteText(kRemoteUsername, mRemotePage.msUsername);
    WriteText(kRemoteWorkingDirectory, mRemotePage.msWorkingDirectory);
    WriteInt(kRemoteKeepLog, mRemotePage.mnKeepLog);
    WriteInt(kRemoteKeepMeasurements, mRemotePage.mnKeepMeasurements);
    WriteInt(kRemoteKeepQSimdb, mRemotePage.mnKeepQSimdb);
    WriteInt(kRemoteKeepOthers, mRemotePage.mnKeepOthers);
    WriteText(kOutputFolder, mOutputPage.msOutputFolder);
    WriteInt(kAutoCreateFolders, mOutputPage.mnKeepAll);
    WriteInt(kOverwriteWithoutPrompting, mOutputPage.mnOverwrite);
    WriteInt(kPlaySound, mOutputPage.mnPlaySound);
    WriteInt(kSendEmail, mOutputPage.mnSendEmail);
    WriteText(kEmailAddr, mOutputPage.msEmailAddr);
    WriteInt(kEmptySimulationList, mOutputPage.mnEmptyList);
    WriteText(kLimitSimulationList, mOutputPage.msLimit);
    WriteInt(kWaveformOption, mOndrelPage.mnWaveformOption);
    WriteText(kIncludePathVerilogA, mVerilogPage.msIncludePath);
    WriteInt(kDigitalGui, mVerilogPage.mnDigitalGui);
    WriteText(kVerilogSettings, mVerilogPage.msSettings);
}

// These forward to the store's accessors, so they return the saved values, not whatever a sheet
// currently shows.
CString TSetupSimDlg::GetCommandLineArgs() { return settings::GetCommandLineArgs(); }
CString TSetupSimDlg::GetIncludePath() { return settings::GetIncludePath(); }
CString TSetupSimDlg::GetAddlSpice() { return settings::GetAddlSpice(); }
CString TSetupSimDlg::GetIncludePathVerilogA() { return settings::GetIncludePathVerilogA(); }
CString TSetupSimDlg::GetVerilogSettings() { return settings::GetVerilogSettings(); }
CString TSetupSimDlg::GetRemoteWorkingDirectory() { return settings::GetRemoteWorkingDirectory(); }
CString TSetupSimDlg::GetServerLogFilename() { return settings::GetServerLogFilename(); }
CString TSetupSimDlg::GetDiffProgram() { return settings::GetDiffProgram(); }

// Returns false on Cancel with nothing written. The save object is built before the writes and
// reports to pParent after all of them.
bool gRunSimulationSettings(CWnd* pParent, const CString& caption) {
    TSetupSimDlg sheet(caption, pParent);
    if (sheet.DoModal() != IDOK) return false;
    const settings::TSettingsSave save;
    sheet.SaveSettings();
    save.Report(pParent);
    return true;
}
