/*
 * Builds the Encrypt dialog's template when the dialog is constructed, moves the state's members
 * in and out of the controls, and passes OK and Cancel on to TSaveEncryptedFileState. The dialog
 * is the state's port: the state reports errors, asks for the file name and closes the dialog
 * through ShowError, PromptFileName and Close. Each handler first reads the controls with
 * UpdateData(TRUE), so the state always decides on what the user last entered. Close wipes the
 * secrets in the state and in the edits before EndDialog. gSaveEncryptedFileDialog parses the text
 * before any window exists, so a grammar error ends the command without a dialog.
 */
#include "protection/TSaveEncryptedFileDlg.h"

#include "foundation/PathFunctions.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/Translator.h"

namespace {

// The group around the counts, which has no use of its own.
constexpr UINT IDC_BLOCKS_GROUP = 1258;

CString Translate(const char* literal) { return qlang::gTranslate(literal); }

void ShowErrorBox(const CString& text) { AfxMessageBox(text.GetString(), MB_ICONERROR); }

void RegisterTemplate() {
    using Dlg = TSaveEncryptedFileDlg;
    mfc::TDialogTemplate t("Save Encrypted Spice File", 226, 96);
    t.Check(Dlg::IDC_USE_DEFAULT_PASSWORD, "Use &default password", 7, 7, 150, 10)
        .Static(IDC_STATIC, "&Password:", 7, 25, 70, 8)
        .Edit(Dlg::IDC_PASSWORD, 80, 23, 139, 12, ES_PASSWORD | ES_AUTOHSCROLL)
        .Static(IDC_STATIC, "&Confirm password:", 7, 43, 70, 8)
        .Edit(Dlg::IDC_CONFIRM_PASSWORD, 80, 41, 139, 12, ES_PASSWORD | ES_AUTOHSCROLL)
        .Button(IDOK, "Save and close", 115, 75, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 169, 75, 50, 14)
        // The counts travel with the dialog but are never shown.
        .Group(IDC_BLOCKS_GROUP, "Blocks", 7, 100, 212, 30)
        .Edit(Dlg::IDC_ENCRYPTED_COUNT, 12, 112, 40, 12, ES_READONLY)
        .Edit(Dlg::IDC_OWN_PASSWORD_COUNT, 60, 112, 40, 12, ES_READONLY)
        .Edit(Dlg::IDC_NEEDING_PASSWORD_COUNT, 108, 112, 40, 12, ES_READONLY);
    mfc::gSetDialogTemplate(Dlg::IDD, t);
}

} // namespace

// Only the check box click is mapped; OK and Cancel reach OnOK and OnCancel through CDialog's own
// IDOK and IDCANCEL handling.
BEGIN_MESSAGE_MAP(TSaveEncryptedFileDlg, CDialog)
ON_BN_CLICKED(TSaveEncryptedFileDlg::IDC_USE_DEFAULT_PASSWORD,
              &TSaveEncryptedFileDlg::OnUseDefaultPassword)
END_MESSAGE_MAP()

TSaveEncryptedFileDlg::TSaveEncryptedFileDlg(std::vector<TProtectedSegment> segments,
                                             CString documentPath, CWnd* pParentWnd)
    : CDialog((RegisterTemplate(), IDD), pParentWnd ? pParentWnd : AfxGetMainWnd()),
      mState(std::move(segments), std::move(documentPath)) {}

// CDialog::OnInitDialog writes the counts into the hidden read-only edits, and each
// UpdateData(TRUE) reads them back unchanged.
void TSaveEncryptedFileDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_USE_DEFAULT_PASSWORD, mState.mbUseDefaultPassword);
    DDX_Text(pDX, IDC_PASSWORD, mState.msPassword);
    DDX_Text(pDX, IDC_CONFIRM_PASSWORD, mState.msConfirmation);
    DDX_Text(pDX, IDC_ENCRYPTED_COUNT, mState.mCounts.mnEncrypted);
    DDX_Text(pDX, IDC_OWN_PASSWORD_COUNT, mState.mCounts.mnOwnPassword);
    DDX_Text(pDX, IDC_NEEDING_PASSWORD_COUNT, mState.mCounts.mnNeedingPassword);
}

// The button texts and the hiding are set before CDialog::OnInitDialog, which then loads the
// state's members into the controls.
BOOL TSaveEncryptedFileDlg::OnInitDialog() {
    // The command never passes a name, so OK first asks for one.
    if (mState.GetSavePath().IsEmpty()) {
        SetDlgItemText(IDOK, Translate("__$$Translatable$$_Save..."));
        SetDlgItemText(IDCANCEL, Translate("__$$Translatable$$_Close"));
    }
    for (UINT id : {IDC_BLOCKS_GROUP, IDC_ENCRYPTED_COUNT, IDC_OWN_PASSWORD_COUNT,
                    IDC_NEEDING_PASSWORD_COUNT})
        if (CWnd* item = GetDlgItem(static_cast<int>(id))) item->ShowWindow(SW_HIDE);
    CDialog::OnInitDialog();
    // Must follow CDialog::OnInitDialog, because its UpdateData(TRUE) reads controls that only
    // then hold the state's values, including the check box ticked by default.
    OnUseDefaultPassword();
    // Posted rather than called, so that OK runs from the message loop after initialisation has
    // returned.
    if (mState.GoesOnAlone()) PostMessage(WM_COMMAND, IDOK, 0);
    return TRUE;
}

void TSaveEncryptedFileDlg::OnUseDefaultPassword() {
    UpdateData(TRUE);
    const BOOL enable = mState.ArePasswordEditsEnabled() ? TRUE : FALSE;
    for (UINT id : {IDC_PASSWORD, IDC_CONFIRM_PASSWORD})
        if (CWnd* edit = GetDlgItem(static_cast<int>(id))) edit->EnableWindow(enable);
}

void TSaveEncryptedFileDlg::OnOK() {
    // A failed exchange leaves the dialog open, and the state is not called.
    if (!UpdateData(TRUE)) return;
    mState.OnOK(*this);
}

void TSaveEncryptedFileDlg::OnCancel() {
    // The result is ignored because Cancel closes the dialog in any case.
    UpdateData(TRUE);
    mState.OnCancel(*this);
}

void TSaveEncryptedFileDlg::ShowError(const CString& text) { ShowErrorBox(text); }

CString TSaveEncryptedFileDlg::PromptFileName(const CString& documentPath) {
    return PromptEncryptedFileName(documentPath);
}

// The secrets are wiped while the window and its edits still exist, that is, before EndDialog.
void TSaveEncryptedFileDlg::Close(int result) {
    mState.WipeSecrets();
    // The edits held the secrets as well.
    SetDlgItemText(IDC_PASSWORD, "");
    SetDlgItemText(IDC_CONFIRM_PASSWORD, "");
    EndDialog(result);
}

// ParseProtectedText reports a grammar error by throwing a CString message, which is shown after
// the prefix.
void gSaveEncryptedFileDialog(CString text, CString documentPath) {
    std::vector<TProtectedSegment> segments;
    try {
        segments = ParseProtectedText(text);
    } catch (const CString& message) {
        ShowErrorBox(Translate("__$$Translatable$$_Error parsing data: ") + message);
        return;
    }
    TSaveEncryptedFileDlg dialog(std::move(segments), std::move(documentPath));
    dialog.DoModal();
}

CString PromptEncryptedFileName(const CString& documentPath) {
    // Pairs of description and pattern are separated by '|' and end with "||", as the file
    // dialog's filter requires; OFN_OVERWRITEPROMPT makes that dialog confirm before an existing
    // file is replaced.
    const CString filter = Translate("__$$Translatable$$_Varkon Files") +
                           " (*.sp;*.spc;*.cir)|*.sp; *.spc; *.cir|" +
                           Translate("__$$Translatable$$_All Files") + " (*.*)|*.*||";
    // Worked out once, so each repeat of the question opens in the document's folder again.
    const CString folder = gGetPathDirectory(CStringU().FromAnsi(documentPath)).ToAnsi();
    for (;;) {
        TCustomFileDialog dialog(TCustomFileDialog::SaveType, "sp", documentPath.GetString(),
                                 OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filter.GetString(),
                                 AfxGetMainWnd());
        dialog.m_ofn.lpstrInitialDir = folder.GetString();
        if (dialog.DoModal() != IDOK) return CString();
        const CString chosen = dialog.GetPathName();
        // Both matching text, ignoring case, and the same file on the disk count as the document's
        // own file; either one brings the question back.
        if (!IsSameFilePath(documentPath, chosen)) return chosen;
        ShowErrorBox(Translate(
            "__$$Translatable$$_'Save as' file name can not be the same as the original"));
    }
}
