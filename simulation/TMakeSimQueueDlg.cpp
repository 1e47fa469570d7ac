/*
 * Builds a batch queue of simulations for submission. The dialog owns each entry through mQueue,
 * and its list control mirrors them in the same order. Each row keeps a pointer to its entry and
 * asks for its cell texts through OnGetDispInfo, so changing an entry only needs a redraw. Entries
 * arrive from the add dialog, the file picker, dropped files or a CSV batch file, and leave by
 * Remove. Moving up or down swaps texts between entries, and the whole queue can be saved as a
 * batch file. After every change UpdateButtons reloads the pictures of the side buttons from the
 * row count and the selection.
 */
#include "simulation/TMakeSimQueueDlg.h"

#include "foundation/CStringU.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"

#include "platform/mfc/MessageBox.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/qctrl/Translator.h"

#include "simulation/BatchFile.h"
#include "simulation/ShellServices.h"
#include "simulation/TAddSimDlg.h"
#include "simulation/TDuplicateOutfileDlg.h"
#include "simulation/TSimStruct.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// The order here is the slot order shared by mPictures, mBitmaps and the pictures array built in
// UpdateButtons.
constexpr std::array<UINT, 5> kPictureButtons = {TMakeSimQueueDlg::kAddSimulation, TMakeSimQueueDlg::kAddFiles,
                                                 TMakeSimQueueDlg::kRemove, TMakeSimQueueDlg::kMoveUp,
                                                 TMakeSimQueueDlg::kMoveDown};

// Builds the dialog layout in code and registers it under IDD once; later dialogs find it and
// reuse it. The constructor calls this before the CDialog base is built from IDD.
void RegisterTemplate() {
    if (mfc::gFindDialogTemplate(TMakeSimQueueDlg::IDD)) return;
    mfc::TDialogTemplate t("Create Batch", 420, 220);
    const DWORD picture = BS_FLAT | BS_BITMAP;
    t.Group(IDC_STATIC, "Simulation Queue", 7, 7, 406, 172)
        .Custom(TMakeSimQueueDlg::kList, 14, 20, 368, 152)
        .Button(TMakeSimQueueDlg::kAddSimulation, "", 388, 20, 18, 16, picture | WS_TABSTOP)
        .Button(TMakeSimQueueDlg::kAddFiles, "", 388, 40, 18, 16, picture | WS_TABSTOP)
        .Button(TMakeSimQueueDlg::kRemove, "", 388, 60, 18, 16, picture)
        .Button(TMakeSimQueueDlg::kMoveUp, "", 388, 80, 18, 16, picture)
        .Button(TMakeSimQueueDlg::kMoveDown, "", 388, 100, 18, 16, picture)
        .Button(TMakeSimQueueDlg::kLoad, "&Load from file...", 7, 190, 80, 14, BS_DEFPUSHBUTTON)
        .Button(TMakeSimQueueDlg::kSave, "&Save to file...", 93, 190, 80, 14, BS_DEFPUSHBUTTON)
        .Button(TMakeSimQueueDlg::kSettings, "Simulation Settings", 179, 190, 90, 14)
        .Button(IDOK, "Submit", 290, 190, 58, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 355, 190, 58, 14);
    mfc::gSetDialogTemplate(TMakeSimQueueDlg::IDD, t);
}

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

// Round trip through CStringU, because gGetUnixPath takes and returns the wide form.
CString UnixPath(const CString& path) { return gGetUnixPath(FromAnsi(path)).ToAnsi(); }

// Without app services the setting reads as empty.
CString ProfileString(const char* section, const char* entry) {
    simulation::TAppServices* app = simulation::gGetAppServices();
    return app ? app->GetProfileString(section, entry, "") : CString();
}

// An empty root makes the output column show paths relative to the input's folder; the root also
// goes to the batch file reader and writer.
CString OutputRoot() { return ProfileString("SimulationOptions", "OutputFolder"); }

// The filter pairs a label with its patterns, separated by '|' and ended by "||", as CFileDialog
// expects.
CString TextFileFilter() {
    CString filter = qlang::gTranslate("__$$Translatable$$_Text Files");
    filter += " (*.txt;*.csv)|*.txt; *.csv|";
    filter += qlang::gTranslate("__$$Translatable$$_All Files");
    filter += " (*.*)|*.*||";
    return filter;
}

// Gives the slot of the button in kPictureButtons, or the array's size (5) for any other id, which
// GetButtonPicture treats as no picture.
std::size_t PictureSlot(UINT buttonId) {
    return static_cast<std::size_t>(std::find(kPictureButtons.begin(), kPictureButtons.end(), buttonId) - kPictureButtons.begin());
}

} // namespace

// Only the list control's two notifications are routed here besides the commands: display text and
// item changes.
BEGIN_MESSAGE_MAP(TMakeSimQueueDlg, CDialog)
    ON_COMMAND(TMakeSimQueueDlg::kAddSimulation, &TMakeSimQueueDlg::OnAddSimulation)
    ON_COMMAND(TMakeSimQueueDlg::kAddFiles, &TMakeSimQueueDlg::OnAddFiles)
    ON_COMMAND(TMakeSimQueueDlg::kRemove, &TMakeSimQueueDlg::OnRemove)
    ON_COMMAND(TMakeSimQueueDlg::kMoveUp, &TMakeSimQueueDlg::OnMoveUp)
    ON_COMMAND(TMakeSimQueueDlg::kMoveDown, &TMakeSimQueueDlg::OnMoveDown)
    ON_COMMAND(TMakeSimQueueDlg::kLoad, &TMakeSimQueueDlg::OnLoad)
    ON_COMMAND(TMakeSimQueueDlg::kSave, &TMakeSimQueueDlg::OnSave)
    ON_COMMAND(TMakeSimQueueDlg::kSettings, &TMakeSimQueueDlg::OnSettings)
    ON_NOTIFY(LVN_GETDISPINFO, TMakeSimQueueDlg::kList, &TMakeSimQueueDlg::OnGetDispInfo)
    ON_NOTIFY(LVN_ITEMCHANGED, TMakeSimQueueDlg::kList, &TMakeSimQueueDlg::OnItemChanged)
END_MESSAGE_MAP()

TMakeSimQueueDlg::TMakeSimQueueDlg(CWnd* pParent) : CDialog((RegisterTemplate(), IDD), pParent) {
    // Reserves slots for the pointers only; the entries themselves live on the heap, so their
    // addresses held by rows never move when the vector grows.
    mQueue.reserve(10);
}

TMakeSimQueueDlg::~TMakeSimQueueDlg() {
    for (HBITMAP& bitmap : mBitmaps) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
}

// Turns on file drops for the window; OnDropFiles handles what is dropped.
int TMakeSimQueueDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    const int result = CDialog::OnCreate(lpCreateStruct);
    DragAcceptFiles(TRUE);
    return result;
}

BOOL TMakeSimQueueDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // If subclassing fails, mbListReady stays false and the row helpers do nothing, so the queue
    // can still hold entries without rows.
    if (mList.SubclassDlgItem(kList, this)) {
        mList.ModifyStyle(LVS_TYPEMASK, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                            LVS_NOLABELWRAP | LVS_NOSORTHEADER);
        mbListReady = true;
    }
    UpdateButtons();
    CRect client;
    mList.GetClientRect(&client);
    const double width = client.Width();
    // The three columns share the client width 70/15/15; a 500-pixel list gives 350, 75 and 75.
    mList.InsertColumn(0, qlang::gTranslate("__$$Translatable$$_Input file"), LVCFMT_LEFT, static_cast<int>(width * 0.70));
    mList.InsertColumn(1, qlang::gTranslate("__$$Translatable$$_Header file"), LVCFMT_LEFT, static_cast<int>(width * 0.15));
    mList.InsertColumn(2, qlang::gTranslate("__$$Translatable$$_Output folder"), LVCFMT_LEFT, static_cast<int>(width * 0.15));
    return TRUE;
}

// ---- queue and rows

void TMakeSimQueueDlg::AddToQueue(const CString& input, const CString& header, const CString& output) {
    // The entry is queued first, so GetRowCount still counts only the old rows: with 3 rows the
    // index is 2 and InsertRow inserts at 3, the end.
    mQueue.push_back(std::make_unique<TSimStruct>(input, header, output));
    InsertRow(GetRowCount() - 1, mQueue.back().get());
}

void TMakeSimQueueDlg::InsertRow(int nIndex, TSimStruct* pData) {
    if (!mbListReady) return;
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = nIndex + 1;
    // No text is stored in the row; OnGetDispInfo fetches it from the entry in lParam whenever the
    // row is drawn.
    item.pszText = LPSTR_TEXTCALLBACK;
    item.lParam = reinterpret_cast<LPARAM>(pData);
    const int row = mList.InsertItem(&item);
    if (row < 0) return; // the entry stays queued without a row
    mList.SetItemText(row, 1, LPSTR_TEXTCALLBACK);
    mList.SetItemText(row, 2, LPSTR_TEXTCALLBACK);
}

int TMakeSimQueueDlg::GetRowCount() const {
    return mbListReady ? mList.GetItemCount() : 0;
}

void TMakeSimQueueDlg::ClearQueue() {
    // The rows go before the entries, so no row is left pointing at a freed entry.
    if (mbListReady) mList.DeleteAllItems();
    mQueue.clear();
}

// Only the three path texts move; the entries stay at their addresses and other fields stay put.
// Each row therefore keeps its pointer and shows the other entry's paths once it is redrawn.
void TMakeSimQueueDlg::SwapQueueEntries(int i, int j) {
    if (!IsValidQueueIndex(i) || !IsValidQueueIndex(j)) return;
    TSimStruct& a = *mQueue[static_cast<std::size_t>(i)];
    TSimStruct& b = *mQueue[static_cast<std::size_t>(j)];
    std::swap(a.msNetlist, b.msNetlist);
    std::swap(a.msHeaderFile, b.msHeaderFile);
    std::swap(a.msOutputFile, b.msOutputFile);
}

void TMakeSimQueueDlg::SwapRows(int i, int j) {
    if (!IsValidQueueIndex(i) || !IsValidQueueIndex(j) || !IsValidRowIndex(i) || !IsValidRowIndex(j)) return;
    // The cells are callbacks: exchanging the item data exchanges what they show.
    const DWORD_PTR a = mList.GetItemData(i);
    mList.SetItemData(i, mList.GetItemData(j));
    mList.SetItemData(j, a);
    mList.RedrawItems(std::min(i, j), std::max(i, j));
}

// Exchanges the selected and focused states, so the selection follows the texts that moved.
void TMakeSimQueueDlg::SwapSelection(int i, int j) {
    if (!IsValidQueueIndex(i) || !IsValidQueueIndex(j) || !IsValidRowIndex(i) || !IsValidRowIndex(j)) return;
    const UINT a = mList.GetItemState(i, LVIS_SELECTED | LVIS_FOCUSED);
    const UINT b = mList.GetItemState(j, LVIS_SELECTED | LVIS_FOCUSED);
    mList.SetItemState(i, b, LVIS_SELECTED | LVIS_FOCUSED);
    mList.SetItemState(j, a, LVIS_SELECTED | LVIS_FOCUSED);
}

int TMakeSimQueueDlg::GetSelectedRow() const {
    if (!mbListReady) return -1;
    POSITION pos = mList.GetFirstSelectedItemPosition();
    return pos ? mList.GetNextSelectedItem(pos) : -1;
}

BOOL TMakeSimQueueDlg::ConfirmOutputFile(const CString& outputFile) {
    for (const auto& entry : mQueue) {
        // Compared case-insensitively; the first match asks the user and decides, and TRUE means
        // no match or the user accepted.
        if (FromAnsi(entry->msOutputFile).CompareNoCase(FromAnsi(outputFile)) == 0) return AskDuplicateOutput() == IDOK;
    }
    return TRUE;
}

INT_PTR TMakeSimQueueDlg::AskDuplicateOutput() {
    TDuplicateOutfileDlg dialog(this);
    return dialog.DoModal();
}

// ---- pictures

void TMakeSimQueueDlg::UpdateButtons() {
    // With 3 rows and row 2 selected, Remove and Up are lit and Down is grey, since 2 is not below
    // 2; without a selection only the two add buttons are lit.
    const int rows = GetRowCount();
    const int selected = GetSelectedRow();
    const std::array<UINT, 5> pictures = {
        kPictureAddSimulation,
        kPictureAddFiles,
        selected >= 0 ? kPictureRemove : kPictureRemoveGrey,
        rows >= 2 && selected >= 1 ? kPictureUp : kPictureUpGrey,
        rows >= 2 && selected >= 0 && selected < rows - 1 ? kPictureDown : kPictureDownGrey,
    };
    for (std::size_t i = 0; i < kPictureButtons.size(); ++i) {
        auto* button = static_cast<CButton*>(GetDlgItem(static_cast<int>(kPictureButtons[i])));
        if (!button) continue;
        // The PNG is loaded only when the picture changes or no bitmap was made yet.
        if (mPictures[i] == pictures[i] && mBitmaps[i]) continue; // the same picture stays
        const HBITMAP bitmap = mfc::gCreateBitmap(qctrl::gLoadPngResource(pictures[i]));
        button->SetBitmap(bitmap);
        // The old bitmap is freed only after the button holds the new one; the dialog keeps
        // ownership of each bitmap until its destructor.
        DeleteObject(mBitmaps[i]);
        mBitmaps[i] = bitmap;
        mPictures[i] = pictures[i];
    }
}

UINT TMakeSimQueueDlg::GetButtonPicture(UINT nButtonId) const {
    const std::size_t slot = PictureSlot(nButtonId);
    // 0 for any id without a picture slot.
    return slot < mPictures.size() ? mPictures[slot] : 0;
}

void TMakeSimQueueDlg::OnUpdateNeedsSelection(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetSelectedRow() >= 0);
}

// ---- cells

CString TMakeSimQueueDlg::GetCellText(const TSimStruct& entry, int nColumn) const {
    switch (nColumn) {
    case 0:
        return entry.msNetlist;
    case 1:
        return gGetPathFileName(FromAnsi(entry.msHeaderFile)).ToAnsi();
    case 2: {
        // With an output root set the output is shown in full; otherwise it is shown relative to
        // the input file's folder.
        if (!OutputRoot().IsEmpty()) return entry.msOutputFile;
        const CStringU folder = gGetPathDirectory(FromAnsi(entry.msNetlist));
        return gMakeRelativePath(folder, FromAnsi(entry.msOutputFile)).ToAnsi();
    }
    default:
        return CString();
    }
}

void TMakeSimQueueDlg::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
    *pResult = 0;
    // Nothing is written unless text is asked for and there is room for at least the terminator.
    if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
    const auto* entry = reinterpret_cast<const TSimStruct*>(info->item.lParam);
    const CString text = entry ? GetCellText(*entry, info->item.iSubItem) : CString();
    // Cut to the buffer; the list asks again with a larger one, so a long path shows whole.
    const std::size_t length = std::min(static_cast<std::size_t>(text.GetLength()),
                                        static_cast<std::size_t>(info->item.cchTextMax - 1));
    std::memcpy(info->item.pszText, text.GetString(), length);
    info->item.pszText[length] = '\0';
}

// Any change of a row, selection included, refreshes the button pictures.
void TMakeSimQueueDlg::OnItemChanged(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    UpdateButtons();
}

// ---- commands

void TMakeSimQueueDlg::OnAddSimulation() {
    TAddSimDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    // Stored and compared in Unix form, so outputs entered in either form match.
    const CString output = UnixPath(dialog.msOutputFolder);
    // The same output as a queued entry overwrites its results: the user decides.
    if (!output.IsEmpty() && !ConfirmOutputFile(output)) return;
    AddToQueue(UnixPath(dialog.msInput), UnixPath(dialog.msHeader), output);
    UpdateButtons();
}

void TMakeSimQueueDlg::OnAddFiles() {
    const CString recent = simulation::gGetRecentFolder();
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ENABLESIZING | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                       gNetlistFileFilter("__$$Translatable$$_Varkon Files"), this);
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    dialog.m_ofn.nMaxFile = 9999; // the layer's selection has no fixed buffer behind it
    if (dialog.DoModal() != IDOK) return;
    POSITION pos = dialog.GetStartPosition();
    while (pos) AddToQueue(UnixPath(dialog.GetNextPathName(pos)), CString(), CString());
    if (simulation::TAppServices* app = simulation::gGetAppServices())
        app->WriteProfileString("", "MRPATH", UnixPath(dialog.GetPathName()));
    UpdateButtons();
}

void TMakeSimQueueDlg::OnDropFiles(const std::vector<CString>& paths) {
    for (const CString& path : paths) {
        const CStringU full = FromAnsi(path);
        // A directory cannot be queued: OK skips it and goes on, Cancel drops the remaining paths.
        if (gDirectoryExists(full)) {
            const CStringU format = FromAnsi(qlang::gTranslate(
                "__$$Translatable$$_You cannot drag and drop a directory into the batch queue.\nIgnoring %s"));
            if (AfxMessageBox(gFormatA(format, full), MB_OKCANCEL | MB_ICONERROR) == IDCANCEL) break;
            continue;
        }
        // A CSV file is read as a batch of entries; any other path is queued as given, with no
        // Unix conversion.
        if (gGetPathExtension(full).CompareNoCase(CStringU("csv")) == 0) ReadBatchFile(path);
        else AddToQueue(path, CString(), CString());
    }
    UpdateButtons();
}

void TMakeSimQueueDlg::OnRemove() {
    const int selected = GetSelectedRow();
    if (selected < 0) return;
    mList.DeleteItem(selected);
    // Row and entry share the index, so the entry under the deleted row goes too.
    if (IsValidQueueIndex(selected)) mQueue.erase(mQueue.begin() + selected);
    const int rows = GetRowCount();
    if (rows > 0) {
        // The row that took the removed one's place gets the selection, else the new last row:
        // removing row 2 of 3 selects row 1.
        const int next = selected < rows ? selected : rows - 1;
        mList.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    UpdateButtons();
}

void TMakeSimQueueDlg::MoveSelection(int nOffset) {
    const int selected = GetSelectedRow();
    if (selected < 0) return;
    const int other = selected + nOffset;
    // Moving up from row 0 or down from the last row gives an index outside the queue and changes
    // nothing.
    if (!IsValidQueueIndex(other) || !IsValidQueueIndex(selected)) return;
    SwapQueueEntries(selected, other);
    SwapSelection(selected, other);
    // The cells are callbacks, so both rows must be redrawn to show their swapped texts.
    mList.RedrawItems(std::min(selected, other), std::max(selected, other));
    UpdateButtons();
}

void TMakeSimQueueDlg::OnMoveUp() {
    MoveSelection(-1);
}

void TMakeSimQueueDlg::OnMoveDown() {
    MoveSelection(1);
}

void TMakeSimQueueDlg::OnLoad() {
    const CString recent = simulation::gGetRecentFolder();
    TCustomFileDialog dialog(TCustomFileDialog::OpenType, "csv", nullptr, OFN_HIDEREADONLY, TextFileFilter(), this);
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    if (dialog.DoModal() == IDCANCEL) return;
    // Loaded entries are appended after what is already queued.
    ReadBatchFile(dialog.GetPathName());
    UpdateButtons();
}

void TMakeSimQueueDlg::OnSave() {
    const CString recent = simulation::gGetRecentFolder();
    TCustomFileDialog dialog(TCustomFileDialog::SaveType, "csv", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             TextFileFilter(), this);
    dialog.m_ofn.lpstrInitialDir = recent.GetString();
    if (dialog.DoModal() == IDCANCEL) return;
    WriteBatchFile(dialog.GetPathName());
}

void TMakeSimQueueDlg::OnSettings() {
    // Without a registered hook the button does nothing.
    if (simulation::TSimulationSettingsHook hook = simulation::gGetSimulationSettingsHook())
        hook(this, qlang::gTranslate("__$$Translatable$$_Simulation Settings"));
}

// ---- batch files

void TMakeSimQueueDlg::ReadBatchFile(const CString& path) {
    std::vector<simulation::TBatchEntry> entries;
    simulation::gReadBatchFile(path, OutputRoot(), entries);
    // Makes room for all read entries at once; the list's redraw is held off while the rows are
    // inserted one by one.
    mQueue.reserve(mQueue.size() + entries.size());
    if (mbListReady) mList.SetRedraw(FALSE);
    for (const simulation::TBatchEntry& entry : entries) AddToQueue(entry.input, entry.header, entry.output);
    if (mbListReady) mList.SetRedraw(TRUE);
}

void TMakeSimQueueDlg::WriteBatchFile(const CString& path) {
    std::vector<simulation::TBatchEntry> entries;
    entries.reserve(mQueue.size());
    // The entries are written in queue order with their three paths each.
    for (const auto& entry : mQueue) entries.push_back({entry->msNetlist, entry->msHeaderFile, entry->msOutputFile});
    simulation::gWriteBatchFile(path, entries, OutputRoot());
}
