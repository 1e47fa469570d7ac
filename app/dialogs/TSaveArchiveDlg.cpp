/*
 * Lets the user pick a destination folder, a name suffix, date and time stamps and a storage mode
 * for packing a netlist, and shows the resulting archive name as they type. Run stores the choices
 * in the archive profile section. BuildArchiveOptions later reads that section back, not the
 * dialog, to form the simulator options. The constructor loads the stored values and takes the
 * time stamp once, so the shown name keeps the same date and time however long the dialog stays
 * open. gRunTestCasePackager chains them: the dialog, then a packaging run with those options.
 */
#include "app/dialogs/TSaveArchiveDlg.h"

#include "app/Settings.h"
#include "app/dialogs/BrowseForFolder.h"
#include "app/dialogs/QuotedOption.h"
#include "foundation/PathFunctions.h"
#include "platform/mfc/WinApp.h"
#include "app/dialogs/DialogTexts.h"

#include <ctime>

namespace {

constexpr UINT IDC_STORAGE_MODE = 1009;
constexpr UINT IDC_APPEND_DATE = 1018;
constexpr UINT IDC_BROWSE_DESTINATION = 1020;
constexpr UINT IDC_APPEND_TIME = 1295;
constexpr UINT IDC_SUFFIX = 1304;
constexpr UINT IDC_DESTINATION = 1305;
constexpr UINT IDC_FILE_NAME = 1306;

// An entry's index is the stored storage mode and matches the switch in BuildArchiveOptions: 1 is
// all input files, 2 is the files in the input folder, and anything else is one netlist.
constexpr const char* kStorageModes[] = {"Create one consolidated netlist (recommended)",
                                         "Save all input files",
                                         "Save all input files that are in the input folder"};

void RegisterTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    mfc::TDialogTemplate t("Varkon Test Case Packager", 280, 150);
    t.Group(IDC_STATIC, "Destination folder", 7, 7, 266, 30)
        .Edit(IDC_DESTINATION, 14, 19, 230, 12)
        .Button(IDC_BROWSE_DESTINATION, "...", 248, 19, 18, 12)
        .Group(IDC_STATIC, "Destination filename", 7, 41, 266, 48)
        .Edit(IDC_FILE_NAME, 14, 53, 252, 12, ES_AUTOHSCROLL | ES_READONLY)
        .Static(IDC_STATIC, "Suffix", 14, 71, 24, 8)
        .Edit(IDC_SUFFIX, 40, 69, 90, 12)
        .Check(IDC_APPEND_DATE, "Append Date", 140, 70, 60, 10)
        .Check(IDC_APPEND_TIME, "Append Time", 204, 70, 60, 10)
        .Static(IDC_STATIC, "Storage mode:", 7, 97, 50, 8)
        .Combo(IDC_STORAGE_MODE, 60, 95, 213, 14, CBS_DROPDOWN)
        .Button(IDOK, "Run", 167, 129, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 223, 129, 50, 14);
    mfc::gSetDialogTemplate(TSaveArchiveDlg::IDD, t);
}

// A missing entry reads as 0, and as empty text in ReadText.
int ReadInt(const char* entry) {
    return static_cast<int>(AfxGetApp()->GetProfileInt(settings::kArchiveSettings, entry, 0));
}
CString ReadText(const char* entry) {
    return AfxGetApp()->GetProfileString(settings::kArchiveSettings, entry, "");
}

} // namespace

BEGIN_MESSAGE_MAP(TSaveArchiveDlg, CDialog)
ON_BN_CLICKED(IDC_BROWSE_DESTINATION, &TSaveArchiveDlg::OnBrowseDestination)
ON_BN_CLICKED(IDC_APPEND_DATE, &TSaveArchiveDlg::UpdateFileName)
ON_BN_CLICKED(IDC_APPEND_TIME, &TSaveArchiveDlg::UpdateFileName)
ON_EN_CHANGE(IDC_SUFFIX, &TSaveArchiveDlg::UpdateFileName)
END_MESSAGE_MAP()

TSaveArchiveDlg::TSaveArchiveDlg(CWnd* pParent) : CDialog((RegisterTemplate(), IDD), pParent) {
    msDestinationFolder = ReadText(settings::kDestinationFolder);
    msSuffix = ReadText(settings::kAppendText);
    mnAppendDate = ReadInt(settings::kAppendDate);
    mnAppendTime = ReadInt(settings::kAppendTime);
    mnStorageMode = ReadInt(settings::kStorageMode);
    mnTimeStamp = static_cast<std::int64_t>(std::time(nullptr));
}

BOOL TSaveArchiveDlg::OnInitDialog() {
    auto* modes = static_cast<CComboBox*>(GetDlgItem(IDC_STORAGE_MODE));
    for (const char* mode : kStorageModes)
        modes->AddString(mode);
    CDialog::OnInitDialog();
    // An empty destination means the input's own folder to the simulator.
    if (auto* destination = dynamic_cast<CEdit*>(GetDlgItem(IDC_DESTINATION)))
        destination->SetCueBanner(gGetPathDirectory(CStringU(msInput.GetString())).ToAnsi(), TRUE);
    // A stored mode that is not 0 to 2 (for example -1, kept from a typed text that matched no
    // entry) selects nothing and leaves the combo blank.
    modes->SetCurSel(mnStorageMode);
    // The name field is filled at open time, before any click or keystroke calls this again.
    UpdateFileName();
    return TRUE;
}

void TSaveArchiveDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_DESTINATION, msDestinationFolder);
    DDX_Text(pDX, IDC_FILE_NAME, msFileName);
    DDX_Text(pDX, IDC_SUFFIX, msSuffix);
    DDX_Check(pDX, IDC_APPEND_DATE, mnAppendDate);
    DDX_Check(pDX, IDC_APPEND_TIME, mnAppendTime);
}

// Example: input "amp.cir", suffix "_v2", both boxes ticked gives "amp_v2_YYYYMMDD_HHMMSS". With
// neither box ticked it is just "amp_v2".
CString TSaveArchiveDlg::BuildFileName() const {
    CString name = gGetPathFileTitle(CStringU(msInput.GetString())).ToAnsi() + msSuffix;
    const std::time_t stamp = static_cast<std::time_t>(mnTimeStamp);
    std::tm local{};
    localtime_r(&stamp, &local);
    // The 16 bytes hold "_%Y%m%d" (9 characters plus the terminator) for four-digit years; when
    // strftime returns 0 because the text does not fit, that part is left out.
    char text[16];
    if (mnAppendDate && std::strftime(text, sizeof text, "_%Y%m%d", &local)) name += text;
    if (mnAppendTime && std::strftime(text, sizeof text, "_%H%M%S", &local)) name += text;
    return name;
}

void TSaveArchiveDlg::UpdateFileName() {
    // Pulls the suffix and the check boxes into the members, since this runs on every click and
    // keystroke; the read-only name field is pulled too but is overwritten just below.
    UpdateData(TRUE);
    msFileName = BuildFileName();
    // Only the name field is written, so the suffix edit and the check boxes keep what the user
    // left in them.
    GetDlgItem(IDC_FILE_NAME)->SetWindowText(msFileName);
}

void TSaveArchiveDlg::OnBrowseDestination() {
    // Typed values are pulled first so they survive; BrowseForFolder then works on the destination
    // control through its ID.
    UpdateData(TRUE);
    BrowseForFolder(this, IDC_DESTINATION, false,
                    gTranslated("Archive Destination Directory"));
}

void TSaveArchiveDlg::OnOK() {
    // A failed data exchange keeps the dialog open and stores nothing.
    if (!UpdateData(TRUE)) return;
    // A typed text that is none of the entries selects none.
    auto* modes = static_cast<CComboBox*>(GetDlgItem(IDC_STORAGE_MODE));
    CString typed, entry;
    modes->GetWindowText(typed);
    mnStorageMode = modes->GetCurSel();
    if (mnStorageMode >= 0) modes->GetLBText(mnStorageMode, entry);
    // The combo can be typed into, so the typed text counts. Example: entry 0 is selected but
    // "save all input files" is typed, which differs from entry 0, so FindStringExact
    // (case-insensitive) gives 1. A text like "zip" gives -1, which is stored and later means one
    // consolidated netlist.
    if (mnStorageMode < 0 || typed != entry) mnStorageMode = modes->FindStringExact(-1, typed);
    CWinApp* app = AfxGetApp();
    app->WriteProfileString(settings::kArchiveSettings, settings::kDestinationFolder,
                            msDestinationFolder);
    app->WriteProfileString(settings::kArchiveSettings, settings::kAppendText, msSuffix);
    app->WriteProfileInt(settings::kArchiveSettings, settings::kAppendDate, mnAppendDate);
    app->WriteProfileInt(settings::kArchiveSettings, settings::kAppendTime, mnAppendTime);
    app->WriteProfileInt(settings::kArchiveSettings, settings::kStorageMode, mnStorageMode);
    EndDialog(IDOK);
}

void TSaveArchiveDlg::OnCancel() {
    // Pulls the controls into the members only; nothing reaches the profile.
    UpdateData(TRUE);
    EndDialog(IDCANCEL);
}

// Reads the profile, not a dialog, so it reflects the last stored choices, and each option starts
// with a blank. Example: a folder "out", date ticked and mode 1 give " -archive", then
// gQuotedOption's text for archive_folder, then " -archive_append_date
// -archive_include_all_files".
CString BuildArchiveOptions() {
    CString options = " -archive";
    const CString folder = ReadText(settings::kDestinationFolder);
    if (!folder.IsEmpty()) options += gQuotedOption("archive_folder", folder);
    const CString suffix = ReadText(settings::kAppendText);
    if (!suffix.IsEmpty()) options += gQuotedOption("archive_append_text", suffix);
    if (ReadInt(settings::kAppendDate) != 0) options += " -archive_append_date";
    if (ReadInt(settings::kAppendTime) != 0) options += " -archive_append_time";
    switch (ReadInt(settings::kStorageMode)) {
    case 1: options += " -archive_include_all_files"; break;
    case 2: options += " -archive_include_local_files"; break;
    default: break; // one consolidated netlist, the simulator's own default
    }
    return options;
}

bool gRunTestCasePackager(const CString& input, CWnd* pParent,
                          const std::function<bool(const CString& arguments, int kind)>& runActiveDocument) {
    // An empty input shows no dialog and returns false.
    if (input.IsEmpty()) return false;
    TSaveArchiveDlg dialog(pParent);
    dialog.msInput = input;
    if (dialog.DoModal() != IDOK) return false;
    // The options are read back from the profile that OnOK has just written.
    return runActiveDocument(BuildArchiveOptions(), 3);
}
