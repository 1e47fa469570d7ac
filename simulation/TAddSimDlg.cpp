/*
 * Implements the Add Simulation dialog. It builds its template in code, lets the user pick an
 * input netlist and an optional header relative to a working directory, and checks all fields on
 * OK. The header path is read from the profile when the dialog is made and written back when it is
 * destroyed. Cancel reloads it first, so an unconfirmed header is not kept. Both browse handlers
 * store the chosen folder as "MRPATH", which gGetRecentFolder reads when a later dialog opens.
 */
#include "simulation/TAddSimDlg.h"

#include "foundation/CStringU.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"

#include "platform/mfc/FileDialog.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/StringTable.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/FileSystem.h"

#include "simulation/BatchFile.h"
#include "simulation/ShellServices.h"

namespace {

constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_PATHELLIPSIS = 0x8000;
// This is the message shown by CheckFile. Its "%1" is filled with the path that was not found.
constexpr UINT kDoesNotExist = 1040;

// The constructor calls this through a comma expression in its base initializer, so the template
// exists before CDialog takes IDD. The early return registers the template only once. The
// coordinates are dialog units.
void RegisterTemplate() {
    if (mfc::gFindDialogTemplate(TAddSimDlg::IDD)) return;
    mfc::TDialogTemplate t("Add Simulation", 300, 132);
    t.Static(IDC_STATIC, "Working dir&ectory:", 7, 9, 70, 8)
        .Static(TAddSimDlg::kWorkingDirectory, "", 80, 9, 213, 8, SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS)
        .Static(IDC_STATIC, "&Input filename:", 7, 26, 70, 8)
        .Edit(TAddSimDlg::kInput, 80, 24, 160, 12, WS_BORDER | ES_AUTOHSCROLL)
        .Button(TAddSimDlg::kBrowseInput, "Browse...", 245, 23, 48, 14)
        .Static(IDC_STATIC, "&Header filename:", 7, 46, 70, 8)
        .Edit(TAddSimDlg::kHeader, 80, 44, 160, 12, WS_BORDER | ES_AUTOHSCROLL)
        .Button(TAddSimDlg::kBrowseHeader, "Browse...", 245, 43, 48, 14)
        .Static(IDC_STATIC, "&Output folder:", 7, 66, 70, 8)
        .Edit(TAddSimDlg::kOutputFolder, 80, 64, 160, 12, WS_BORDER | ES_AUTOHSCROLL)
        .Button(IDOK, "OK", 150, 108, 80, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 236, 108, 57, 14);
    mfc::gSetDialogTemplate(TAddSimDlg::IDD, t);
    if (mfc::gLoadString(kDoesNotExist).IsEmpty()) mfc::gSetString(kDoesNotExist, "\"%1\" does not exist!");
}

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

CString UnixPath(const CString& path) { return gGetUnixPath(FromAnsi(path)).ToAnsi(); }

bool IsBareName(const CString& path) { return path.Find('\\') < 0 && path.Find('/') < 0; }

// Without app services, reads give back the default and writes are dropped.
CString ProfileString(const char* section, const char* entry, const char* defaultValue) {
    simulation::TAppServices* app = simulation::gGetAppServices();
    return app ? app->GetProfileString(section, entry, defaultValue) : CString(defaultValue);
}

void WriteProfile(const char* section, const char* entry, const CString& value) {
    if (simulation::TAppServices* app = simulation::gGetAppServices()) app->WriteProfileString(section, entry, value);
}

void MakeCurrentDirectory(const CString& folder) {
    const CStringW wide = FromAnsi(folder).ToUtf16();
    SetCurrentDirectoryW(wide.GetString());
}

// The field shows only the file name when the file lies in the working directory itself.
CString FieldText(const CString& path, const CString& workingDirectory) {
    // With a working directory of "/home/u/run", the path "/home/u/run/a.sp" shows as "a.sp". The
    // comparison is an exact string match, so a trailing separator on either side shows the full
    // path instead.
    const CStringU full = FromAnsi(path);
    if (!workingDirectory.IsEmpty() && gGetUnixPath(gGetPathDirectory(full)).ToAnsi() == workingDirectory)
        return gGetPathFileName(full).ToAnsi();
    return gGetUnixPath(full).ToAnsi();
}

// A bare name is taken in the working directory; anything else is tested as typed.
void CheckFile(CString& path, const CString& workingDirectory, bool& failed) {
    // The path is replaced by its absolute form even when the check fails, so the message names
    // the full path. `failed` is only ever set, never cleared, so several checks each show their
    // own box.
    if (IsBareName(path)) path = gMakeAbsolutePath(FromAnsi(workingDirectory), FromAnsi(path)).ToAnsi();
    if (!TAddSimDlg::FileExists(path)) {
        CString text;
        AfxFormatString1(text, kDoesNotExist, path);
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        failed = true;
    }
}

} // namespace

// Pairs of label and pattern are separated by '|', and the list ends with "||" as CFileDialog
// expects.
CString gNetlistFileFilter(const char* lpszTranslatableKind) {
    CString filter = qlang::gTranslate(lpszTranslatableKind);
    filter += " (*.sp;*.spc;*.cir)|*.sp; *.spc; *.cir|";
    filter += qlang::gTranslate("__$$Translatable$$_All Files");
    filter += " (*.*)|*.*||";
    return filter;
}

BEGIN_MESSAGE_MAP(TAddSimDlg, CDialog)
    ON_COMMAND(TAddSimDlg::kBrowseInput, &TAddSimDlg::OnBrowseInput)
    ON_COMMAND(TAddSimDlg::kBrowseHeader, &TAddSimDlg::OnBrowseHeader)
END_MESSAGE_MAP()

TAddSimDlg::TAddSimDlg(CWnd* pParent) : CDialog((RegisterTemplate(), IDD), pParent) {
    // The texts are kept and applied in OnInitDialog, since the window does not exist yet.
    // LoadHeaderFile uses the current msHeader as the default when the profile has no entry.
    msOkText = qlang::gTranslate("__$$Translatable$$_Add &Simulation");
    msTitle = qlang::gTranslate("__$$Translatable$$_Add Simulation");
    LoadHeaderFile();
}

// This writes whatever msHeader holds at destruction: the value from a confirmed OK, or the
// profile's own value restored by OnCancel.
TAddSimDlg::~TAddSimDlg() {
    SaveHeaderFile();
}

void TAddSimDlg::LoadHeaderFile() {
    msHeader = ProfileString("SimulationOptions", "Header File", msHeader);
}

void TAddSimDlg::SaveHeaderFile() {
    WriteProfile("SimulationOptions", "Header File", msHeader);
}

bool TAddSimDlg::FileExists(const CString& path) {
    return simulation::gIsExistingFile(path);
}

// UpdateData(TRUE) in OnOK reads all four fields into the members. The input and header may then
// be bare names, as InitFields shows them.
void TAddSimDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDOK, mOkButton);
    DDX_Text(pDX, kWorkingDirectory, msWorkingDirectory);
    DDX_Text(pDX, kInput, msInput);
    DDX_Text(pDX, kHeader, msHeader);
    DDX_Text(pDX, kOutputFolder, msOutputFolder);
}

BOOL TAddSimDlg::OnInitDialog() {
    // CDialog::OnInitDialog copies the members into the controls first. The SetDlgItemText calls
    // that follow replace them with the display forms.
    CDialog::OnInitDialog();
    SetWindowText(msTitle);
    mOkButton.SetWindowText(msOkText);
    const CString recent = simulation::gGetRecentFolder();
    if (msWorkingDirectory.IsEmpty()) msWorkingDirectory = UnixPath(recent);
    SetDlgItemText(kWorkingDirectory, msWorkingDirectory);
    InitFields();
    return TRUE;
}

// The input and header show as bare names when they lie in the working directory. CheckFile turns
// those names back into full paths on OK.
void TAddSimDlg::InitFields() {
    if (!msInput.IsEmpty()) SetDlgItemText(kInput, FieldText(msInput, msWorkingDirectory));
    if (!msHeader.IsEmpty()) SetDlgItemText(kHeader, FieldText(msHeader, msWorkingDirectory));
    SetDlgItemText(kOutputFolder, UnixPath(msOutputFolder));
}

void TAddSimDlg::EnsureWorkingDirectory() {
    // Unlike OnInitDialog, the fallback here is used without conversion to a Unix path. The folder
    // becomes the current one, so relative names resolve against it.
    if (msWorkingDirectory.IsEmpty()) msWorkingDirectory = simulation::gGetRecentFolder();
    MakeCurrentDirectory(msWorkingDirectory);
}

void TAddSimDlg::OnBrowseInput() {
    EnsureWorkingDirectory();
    SetDlgItemText(kWorkingDirectory, msWorkingDirectory);
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ENABLESIZING | OFN_HIDEREADONLY,
                       gNetlistFileFilter("__$$Translatable$$_Varkon Files"), this);
    dialog.m_ofn.Flags |= OFN_EXPLORER;
    // The pointer refers to msWorkingDirectory's buffer, which does not change until DoModal
    // returns.
    dialog.m_ofn.lpstrInitialDir = msWorkingDirectory.GetString();
    if (dialog.DoModal() != IDOK) return;
    msInput = dialog.GetPathName();
    // The working directory follows the chosen file, so the input field can show just its name.
    msWorkingDirectory = gGetUnixPath(gGetPathDirectory(FromAnsi(msInput))).ToAnsi();
    WriteProfile("", "MRPATH", msWorkingDirectory);
    SetDlgItemText(kWorkingDirectory, msWorkingDirectory);
    SetDlgItemText(kInput, gGetPathFileName(FromAnsi(msInput)).ToAnsi());
}

void TAddSimDlg::OnBrowseHeader() {
    EnsureWorkingDirectory();
    CFileDialog dialog(FALSE, nullptr, nullptr, OFN_ENABLESIZING | OFN_HIDEREADONLY,
                       gNetlistFileFilter("__$$Translatable$$_Varkon Header Files"), this);
    // The folder is kept in a member so that the pointer given to the dialog below refers to a
    // string that lasts through DoModal.
    msHeaderFolder = gGetPathDirectory(FromAnsi(msHeader)).ToAnsi();
    dialog.m_ofn.lpstrInitialDir = (msHeader.IsEmpty() ? msWorkingDirectory : msHeaderFolder).GetString();
    if (dialog.DoModal() != IDOK) return;
    const CString chosen = dialog.GetPathName();
    // Unlike the input, the header is kept as a full Unix path. The folder saved as MRPATH comes
    // from the chosen path before conversion.
    msHeader = UnixPath(chosen);
    SetDlgItemText(kHeader, msHeader);
    WriteProfile("", "MRPATH", gGetPathDirectory(FromAnsi(chosen)).ToAnsi());
}

// Every check runs and shows its own message before the method returns, so the user sees all
// problems at once. An empty output folder is accepted.
void TAddSimDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    msInput.Trim();
    msHeader.Trim();
    msOutputFolder.Trim();
    bool failed = false;
    if (msInput.IsEmpty()) {
        AfxMessageBox(qlang::gTranslate("__$$Translatable$$_Specify input file name."), MB_OK | MB_ICONEXCLAMATION);
        failed = true;
    } else {
        CheckFile(msInput, msWorkingDirectory, failed);
    }
    if (!msHeader.IsEmpty()) CheckFile(msHeader, msWorkingDirectory, failed);
    // For example, "runs/a" is refused: the output folder must be a single name.
    if (msOutputFolder.Find('\\') >= 0 || msOutputFolder.Find('/') >= 0) {
        const CStringU format = FromAnsi(qlang::gTranslate(
            "__$$Translatable$$_Output folder \"%s\" is not a valid name.\nIt should not be a path, just the final folder name that\n"
            "will be in the Simulation Results directory for this simulation."));
        AfxMessageBox(gFormatA(format, FromAnsi(msOutputFolder)), MB_OK | MB_ICONERROR);
        failed = true;
    }
    if (failed) return;
    // This puts the trimmed and resolved paths back into the controls. The members keep them for
    // the caller.
    UpdateData(FALSE);
    EndDialog(IDOK);
}

void TAddSimDlg::OnCancel() {
    // This drops a header picked by browsing, or read in by an OK that failed, so the destructor
    // writes back the profile's value.
    LoadHeaderFile();
    CDialog::OnCancel();
}
