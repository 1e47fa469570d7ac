/*
 * Runs the Verilog-AMS compile dialog. A report-style list control draws each row from a std::list
 * entry through LVN_GETDISPINFO, and UpdateButtons redraws the four picture buttons after each
 * list change. List files are read and written as comma-separated lines. Inputs may be added
 * before OnInitDialog: they wait in mInputs and get their rows once the control is subclassed. On
 * Submit, gRunCompileVerilogCommand turns the dialog's values into one run through gMakeCompileRun
 * and passes it to the caller's start function.
 */
#include "app/dialogs/TCompileVerilogDlg.h"

#include "app/Settings.h"
#include "app/dialogs/BrowseForFolder.h"
#include "app/dialogs/DialogTexts.h"
#include "app/dialogs/QuotedOption.h"
#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/TTextFile.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/win/ReplacementFile.h"
#include "simulation/ShellServices.h"

#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Control ids in the same order as mPictures and mBitmaps, which UpdateButtons and
// GetButtonPicture index together.
constexpr std::array<UINT, 4> kPictureButtons = {TCompileVerilogDlg::kAdd, TCompileVerilogDlg::kRemove,
                                                 TCompileVerilogDlg::kUp, TCompileVerilogDlg::kDown};

void RegisterTemplate() {
    // Only the first construction registers the template; later dialogs reuse it.
    static bool done = false;
    if (done) return;
    done = true;
    mfc::TDialogTemplate t("Compile Verilog-AMS", 330, 210);
    const DWORD picture = BS_FLAT | BS_BITMAP;
    t.Group(IDC_STATIC, "Verilog-AMS Files", 7, 7, 316, 112)
        .Custom(TCompileVerilogDlg::kList, 14, 19, 278, 94)
        .Button(TCompileVerilogDlg::kAdd, "", 298, 19, 18, 16, picture | WS_TABSTOP)
        .Button(TCompileVerilogDlg::kRemove, "", 298, 39, 18, 16, picture)
        .Button(TCompileVerilogDlg::kUp, "", 298, 59, 18, 16, picture)
        .Button(TCompileVerilogDlg::kDown, "", 298, 79, 18, 16, picture)
        .Static(IDC_STATIC, "Vamscomp Compiler Options:", 7, 126, 120, 8)
        .Edit(TCompileVerilogDlg::kOptions, 7, 136, 316, 12)
        .Static(IDC_STATIC, "Output Database:", 7, 154, 120, 8)
        .Edit(TCompileVerilogDlg::kDatabase, 7, 164, 294, 12)
        .Button(TCompileVerilogDlg::kBrowseDatabase, "...", 305, 164, 18, 12)
        .Button(TCompileVerilogDlg::kLoad, "&Load from file...", 7, 189, 70, 14, BS_DEFPUSHBUTTON)
        .Button(TCompileVerilogDlg::kSave, "&Save to file...", 81, 189, 70, 14)
        .Button(IDOK, "Submit", 209, 189, 55, 14)
        .Button(IDCANCEL, "Cancel", 268, 189, 55, 14);
    mfc::gSetDialogTemplate(TCompileVerilogDlg::IDD, t);
}

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

// Filter in the file dialog's "description|pattern" pairs, ended by a double "|".
CString TextFileFilter() {
    return gTranslated("Text Files") + " (*.txt;*.csv)|*.txt; *.csv|" + gTranslated("All Files") +
           " (*.*)|*.*||";
}

// A list-file path as written: relative to the list's folder when it can be.
CString RelativeToList(const CStringU& listFolder, const CString& path) {
    const CStringU relative = gMakeRelativePath(listFolder, FromAnsi(path));
    // An empty result means no relative form was made, and then the path is written unchanged.
    return relative.IsEmpty() ? path : relative.ToAnsi();
}

// A regular file, not a folder or device: one stat of its host path (a list may name thousands,
// so a path already in the host's form skips the name conversion).
bool IsExistingFile(const CStringU& path) {
    const CString host = gIsUnixStylePath(path) ? path.ToUtf8() : gToUnixPath(path);
    struct stat info {};
    return stat(host.GetString(), &info) == 0 && S_ISREG(info.st_mode);
}

CString Trimmed(CString text) {
    text.Trim();
    return text;
}

// Truncates to the control's buffer: cchTextMax counts the terminator, so at most cchTextMax - 1
// characters are copied. With cchTextMax 5 and "abcdefg", "abcd" and '\0' are written.
// OnGetDispInfo makes sure cchTextMax is positive.
void CopyToBuffer(const CString& text, LVITEM& item) {
    const std::size_t length = std::min(static_cast<std::size_t>(text.GetLength()),
                                        static_cast<std::size_t>(item.cchTextMax - 1));
    std::memcpy(item.pszText, text.GetString(), length);
    item.pszText[length] = '\0';
}

} // namespace

bool IsVerilogFileName(const CString& path) {
    const CString extension = gGetPathExtension(FromAnsi(path)).ToAnsi();
    // The comparison ignores case, so "top.VA" counts as a Verilog file.
    for (const char* known : {"v", "va", "vams", "verilog"})
        if (CStringU::CompareNoCase(extension.GetString(), known) == 0) return true;
    return false;
}

BEGIN_MESSAGE_MAP(TCompileVerilogDlg, CDialog)
ON_BN_CLICKED(TCompileVerilogDlg::kAdd, &TCompileVerilogDlg::OnAdd)
ON_BN_CLICKED(TCompileVerilogDlg::kRemove, &TCompileVerilogDlg::OnRemove)
ON_BN_CLICKED(TCompileVerilogDlg::kUp, &TCompileVerilogDlg::OnUp)
ON_BN_CLICKED(TCompileVerilogDlg::kDown, &TCompileVerilogDlg::OnDown)
ON_BN_CLICKED(TCompileVerilogDlg::kBrowseDatabase, &TCompileVerilogDlg::OnBrowseDatabase)
ON_BN_CLICKED(TCompileVerilogDlg::kLoad, &TCompileVerilogDlg::OnLoad)
ON_BN_CLICKED(TCompileVerilogDlg::kSave, &TCompileVerilogDlg::OnSave)
ON_NOTIFY(LVN_GETDISPINFO, TCompileVerilogDlg::kList, &TCompileVerilogDlg::OnGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, TCompileVerilogDlg::kList, &TCompileVerilogDlg::OnItemChanged)
END_MESSAGE_MAP()

TCompileVerilogDlg::TCompileVerilogDlg(CWnd* pParent) : CDialog((RegisterTemplate(), IDD), pParent) {}

// Frees the last bitmap that UpdateButtons made for each button.
TCompileVerilogDlg::~TCompileVerilogDlg() {
    for (HBITMAP bitmap : mBitmaps)
        DeleteObject(bitmap);
}

int TCompileVerilogDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    const int result = CDialog::OnCreate(lpCreateStruct);
    // Makes the dialog accept dropped files, which then reach OnDropFiles.
    DragAcceptFiles(TRUE);
    return result;
}

BOOL TCompileVerilogDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // If subclassing fails, mbListReady stays false: the list methods skip the control and only
    // mInputs changes.
    if (mList.SubclassDlgItem(kList, this)) {
        // An owner-drawn, single-selection report with no sorting header, so row order stays equal
        // to mInputs order. MoveSelection and OnRemove depend on that by index.
        mList.ModifyStyle(LVS_TYPEMASK, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL |
                                            LVS_SHOWSELALWAYS | LVS_NOSORTHEADER);
        mbListReady = true;
        CRect client;
        mList.GetClientRect(&client);
        mList.InsertColumn(0, gTranslated("Input file"), LVCFMT_LEFT, client.Width());
        // Inputs added before the window existed get their rows now.
        int index = 0;
        for (CString& input : mInputs) {
            LVITEM item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = index++;
            // Text callback: the row keeps no copy, and OnGetDispInfo reads the string its lParam
            // points at. A swapped entry therefore shows its new text after a redraw.
            item.pszText = LPSTR_TEXTCALLBACK;
            item.lParam = reinterpret_cast<LPARAM>(&input);
            mList.InsertItem(&item);
        }
    }
    // Draws the first pictures now that the buttons exist.
    UpdateButtons();
    return TRUE;
}

void TCompileVerilogDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, kOptions, msOptions);
    DDX_Text(pDX, kDatabase, msDatabase);
}

// ---- list

void TCompileVerilogDlg::AddInput(const CString& path) {
    // push_back on a std::list never moves existing entries, so the lParam pointers of earlier
    // rows stay valid.
    mInputs.push_back(path);
    // Before OnInitDialog the entry only waits in mInputs; OnInitDialog gives it its row.
    if (!mbListReady) return;
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = mList.GetItemCount();
    item.pszText = LPSTR_TEXTCALLBACK;
    item.lParam = reinterpret_cast<LPARAM>(&mInputs.back());
    mList.InsertItem(&item);
}

// Returns -1 when the list is not ready or nothing is selected. With single selection, the first
// selected item is the only one.
int TCompileVerilogDlg::GetSelectedItem() const {
    if (!mbListReady) return -1;
    POSITION pos = mList.GetFirstSelectedItemPosition();
    return pos ? mList.GetNextSelectedItem(pos) : -1;
}

void TCompileVerilogDlg::SelectItem(int nItem) {
    if (mbListReady) mList.SetItemState(nItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void TCompileVerilogDlg::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
    *pResult = 0;
    // Ignores requests that have no text buffer; a buffer of zero characters would leave no room
    // even for the terminator.
    if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
    const auto* entry = reinterpret_cast<const CString*>(info->item.lParam);
    CopyToBuffer(entry ? *entry : CString(), info->item);
}

void TCompileVerilogDlg::OnItemChanged(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    UpdateButtons();
}

// Picks each button's picture from the item count and the selection. Remove needs a selection, Up
// needs a selected row after the first, and Down needs one before the last. With 3 items and index
// 2 selected, Up is live and Down is grey.
void TCompileVerilogDlg::UpdateButtons() {
    const int items = static_cast<int>(mInputs.size());
    const int selected = GetSelectedItem();
    const std::array<UINT, 4> pictures = {
        kPictureAdd,
        selected >= 0 ? kPictureRemove : kPictureRemoveGrey,
        items >= 2 && selected >= 1 ? kPictureUp : kPictureUpGrey,
        items >= 2 && selected >= 0 && selected < items - 1 ? kPictureDown : kPictureDownGrey,
    };
    for (std::size_t i = 0; i < kPictureButtons.size(); ++i) {
        auto* button = GetWidget() ? static_cast<CButton*>(GetDlgItem(static_cast<int>(kPictureButtons[i]))) : nullptr;
        // A button whose picture is unchanged and which already has a bitmap is skipped, so
        // bitmaps are made only on change.
        if (button == nullptr || (mPictures[i] == pictures[i] && mBitmaps[i])) continue;
        // The previous picture goes once the button shows the new one.
        const HBITMAP bitmap = mfc::gCreateBitmap(qctrl::gLoadPngResource(pictures[i]));
        button->SetBitmap(bitmap);
        DeleteObject(mBitmaps[i]);
        mBitmaps[i] = bitmap;
    }
    // Stored even for buttons not found, so GetButtonPicture reports the picture each button
    // should show.
    mPictures = pictures;
}

UINT TCompileVerilogDlg::GetButtonPicture(UINT nButtonId) const {
    const auto it = std::find(kPictureButtons.begin(), kPictureButtons.end(), nButtonId);
    // Returns 0 for an id that is not one of the four picture buttons.
    return it == kPictureButtons.end() ? 0 : mPictures[static_cast<std::size_t>(it - kPictureButtons.begin())];
}

void TCompileVerilogDlg::OnRemove() {
    const int selected = GetSelectedItem();
    if (selected < 0 || selected >= static_cast<int>(mInputs.size())) return;
    // The row is deleted before its entry is erased, so the control never keeps an lParam to a
    // freed string.
    mList.DeleteItem(selected);
    mInputs.erase(std::next(mInputs.begin(), selected));
    const int items = static_cast<int>(mInputs.size());
    // Keeps the selection at the same index, or on the new last row when the last one was removed:
    // removing index 4 of 5 items selects index 3.
    if (items > 0) SelectItem(selected < items ? selected : items - 1);
    UpdateButtons();
}

// Swaps the two strings in mInputs, not the rows. Each row's lParam keeps pointing at the same
// node, so both rows now show each other's text. The selected and focused states are swapped too,
// so the highlight follows the moved entry, and both rows are redrawn to fetch their new text.
void TCompileVerilogDlg::MoveSelection(int nOffset) {
    const int selected = GetSelectedItem();
    const int other = selected + nOffset;
    const int items = static_cast<int>(mInputs.size());
    // Moving the first row up or the last row down does nothing.
    if (selected < 0 || other < 0 || other >= items) return;
    std::swap(*std::next(mInputs.begin(), selected), *std::next(mInputs.begin(), other));
    const UINT a = mList.GetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED);
    const UINT b = mList.GetItemState(other, LVIS_SELECTED | LVIS_FOCUSED);
    mList.SetItemState(selected, b, LVIS_SELECTED | LVIS_FOCUSED);
    mList.SetItemState(other, a, LVIS_SELECTED | LVIS_FOCUSED);
    mList.RedrawItems(std::min(selected, other), std::max(selected, other));
    UpdateButtons();
}

void TCompileVerilogDlg::OnUp() { MoveSelection(-1); }
void TCompileVerilogDlg::OnDown() { MoveSelection(1); }

// ---- buttons

void TCompileVerilogDlg::OnAdd() {
    const CString recent = simulation::gGetRecentFolder();
    const CString filter = gTranslated("Verilog-AMS Files") +
                           " (*.v;*.va;*.vams;*.verilog)|*.v; *.va; *.vams; *.verilog|" +
                           gTranslated("All Files") + " (*.*)|*.*||";
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ENABLESIZING | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                       filter, this);
    // recent must outlive DoModal, because lpstrInitialDir keeps only its pointer.
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    dialog.m_ofn.nMaxFile = 9999;
    if (dialog.DoModal() != IDOK) return;
    POSITION pos = dialog.GetStartPosition();
    CString last;
    while (pos) {
        last = dialog.GetNextPathName(pos);
        AddInput(last);
    }
    // Remembers the folder of the last chosen file as the next start folder; a cancelled pick
    // leaves that setting alone.
    if (!last.IsEmpty())
        AfxGetApp()->WriteProfileString("", settings::kRecentPath,
                                        gGetPathDirectory(FromAnsi(last)).ToAnsi());
    UpdateButtons();
}

void TCompileVerilogDlg::OnBrowseDatabase() {
    UpdateData(TRUE);
    BrowseForFolder(this, kDatabase, false, gTranslated("Output Database Directory"));
}

void TCompileVerilogDlg::OnLoad() {
    TCustomFileDialog dialog(TCustomFileDialog::OpenType, "csv", nullptr, OFN_HIDEREADONLY,
                             TextFileFilter(), this);
    const CString recent = simulation::gGetRecentFolder();
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    // A loaded list adds to the current inputs rather than replacing them.
    if (dialog.DoModal() == IDOK) LoadList(dialog.GetPathName());
}

void TCompileVerilogDlg::OnSave() {
    TCustomFileDialog dialog(TCustomFileDialog::SaveType, "csv", nullptr,
                             OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, TextFileFilter(), this);
    const CString recent = simulation::gGetRecentFolder();
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    if (dialog.DoModal() == IDOK) SaveList(dialog.GetPathName());
}

// ---- list files

bool TCompileVerilogDlg::SaveList(const CString& path) {
    // Reads the edits first, so the file holds what is on screen.
    UpdateData(TRUE);
    const CStringU folder = gGetPathDirectory(FromAnsi(path));
    std::string text;
    for (const CString& input : mInputs)
        text += std::string("Input,") + RelativeToList(folder, input).GetString() + "\r\n";
    // Empty options and database are left out, so loading such a file keeps the dialog's current
    // ones.
    if (!msOptions.IsEmpty()) text += std::string("Options,") + msOptions.GetString() + "\r\n";
    if (!msDatabase.IsEmpty())
        text += std::string("Database,") + RelativeToList(folder, msDatabase).GetString() + "\r\n";
    // A list that cannot be written whole leaves the old one as it was.
    win::TReplacementFile file(gToUnixPath(FromAnsi(path)).GetString());
    if (file.IsOpen() && file.Commit(text)) return true;
    // errno is read straight after the failed Commit; GetError holds the reason when the file
    // never opened.
    const int error = file.IsOpen() ? errno : file.GetError();
    mfc::gMessageBox(this,
                     gFormat((gTranslated("Cannot open output text file") + " \"%s\"\n%s").GetString(), path,
                             gFileExceptionText(CFile::CauseFromErrno(error))),
                     nullptr, MB_OK | MB_ICONERROR);
    return false;
}

// Reads the file line by line. Blank lines and lines starting with # or * are skipped, and a line
// with no comma is an input path with an empty key. Options are kept as text, while Database and
// inputs are resolved against the list file's folder. An input that is not a regular file makes
// the dialog ask whether to go on.
bool TCompileVerilogDlg::LoadList(const CString& path) {
    TTextFile file;
    CFileException error;
    if (!file.Open(FromAnsi(path), CFile::modeRead | CFile::shareDenyWrite | CFile::typeText, &error)) {
        mfc::gMessageBox(this,
                         gFormat((gTranslated("Cannot open input text file") + " \"%s\"\n%s").GetString(),
                                 path, gFileExceptionText(error.m_cause)),
                         nullptr, MB_OK | MB_ICONERROR);
        return false;
    }
    const CStringU folder = gGetPathDirectory(FromAnsi(path));
    bool completed = true;
    int number = 0;
    CStringU line;
    while (file.ReadLine(line)) {
        ++number;
        const CString text = Trimmed(line.ToAnsi());
        if (text.IsEmpty() || text[0] == '#' || text[0] == '*') continue;
        const int comma = text.Find(',');
        const CString key = comma < 0 ? CString() : Trimmed(text.Left(comma));
        const CString value = comma < 0 ? text : Trimmed(text.Mid(comma + 1));
        // Keys are compared without case, so "options,-x" also works.
        if (CStringU::CompareNoCase(key.GetString(), "Options") == 0) {
            msOptions = value;
            // The edit is set directly when the window exists, so the UpdateData(TRUE) at the end
            // reads the new value back instead of the old one.
            if (GetWidget()) SetDlgItemText(kOptions, msOptions);
            continue;
        }
        // Any key other than Options or Database falls through to here and is treated as an input,
        // like a line without a comma.
        const CString full = gMakeAbsolutePath(folder, FromAnsi(value)).ToAnsi();
        if (CStringU::CompareNoCase(key.GetString(), "Database") == 0) {
            msDatabase = full;
            if (GetWidget()) SetDlgItemText(kDatabase, msDatabase);
            continue;
        }
        if (IsExistingFile(FromAnsi(full))) {
            AddInput(full);
            continue;
        }
        const CString question = gFormat(
            gTranslated("Error at line %d.\nInput file \"%s\" does not exist.\nContinue reading "
                      "Verilog file list?")
                .GetString(),
            number, full);
        // Answering No stops reading; inputs already added stay in the list.
        if (mfc::gMessageBox(this, question, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            completed = false;
            break;
        }
    }
    // A line longer than the reader takes ends the reading with its reason.
    if (completed && !file.GetErrorText().IsEmpty()) {
        mfc::gMessageBox(this, file.GetErrorText().ToAnsi(), nullptr, MB_OK | MB_ICONERROR);
        completed = false;
    }
    if (GetWidget()) UpdateData(TRUE);
    UpdateButtons();
    return completed;
}

// Each dropped path is handled in one of three ways. A folder is refused with a message, and
// Cancel skips the remaining paths. A Verilog source is added. Anything else is read as a list
// file.
void TCompileVerilogDlg::OnDropFiles(const std::vector<CString>& paths) {
    for (const CString& path : paths) {
        const CStringU full = FromAnsi(path);
        if (gDirectoryExists(full)) {
            const CString text =
                gFormat((gTranslated("You cannot drag and drop a directory into the Verilog file list.") +
                         "\n" + gTranslated("Ignoring") + " %s")
                            .GetString(),
                        path);
            if (mfc::gMessageBox(this, text, nullptr, MB_OKCANCEL | MB_ICONERROR) == IDCANCEL) break;
            continue;
        }
        if (IsVerilogFileName(path)) AddInput(path);
        else LoadList(path);
    }
    UpdateButtons();
}

// ---- the command

TCompileRun gMakeCompileRun(const CString& options, const CString& database,
                            const std::list<CString>& inputs) {
    TCompileRun run;
    // The temporary default is turned into host form, while a typed database is passed on as it
    // stands.
    run.msDatabase = database.IsEmpty()
                         ? gToUnixPath(gMakeAbsolutePath(gGetTempDirectory(), CStringU("CompileVerilogAMS")))
                         : database;
    // Options go as one quoted vasettings argument, and each input as its own verilog_file
    // argument, in list order.
    if (!options.IsEmpty()) run.msArguments += gQuotedOption("vasettings", options);
    for (const CString& input : inputs)
        run.msArguments += gQuotedOption("verilog_file", input);
    // The first input also serves as the netlist; an empty list leaves the netlist empty.
    if (!inputs.empty()) run.msNetlist = inputs.front();
    return run;
}

bool gRunCompileVerilogCommand(CWnd* pParent, const TStartRun& start) {
    TCompileVerilogDlg dialog(pParent);
    if (dialog.DoModal() != IDOK) return false;
    const TCompileRun run = gMakeCompileRun(dialog.msOptions, dialog.msDatabase, dialog.GetInputs());
    gCreateDirectoryTree(FromAnsi(run.msDatabase)); // a failure shows in the run
    return start(run.msNetlist, run.msDatabase, run.msArguments, 2);
}
