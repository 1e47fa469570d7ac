/*
 * Builds the New File dialog's layout in code once, lists each document template it was given by
 * its registered file-type name, and keeps the template pointer as that entry's item data. On OK,
 * the selected entry's pointer is handed back in mpChosenTemplate.
 */
#include "app/dialogs/TNewFileDlg.h"

#include "platform/mfc/DocTemplate.h"

namespace {

// Runs on every construction but registers the layout only the first time; the constructor's comma
// expression calls it before CDialog takes IDD.
void RegisterTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    mfc::TDialogTemplate t("New File", 186, 95);
    t.Static(IDC_STATIC, "&File type:", 7, 7, 110, 8)
        .List(TNewFileDlg::IDC_FILE_TYPES, 7, 18, 116, 70)
        .Button(IDOK, "OK", 129, 7, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 129, 24, 50, 14);
    mfc::gSetDialogTemplate(TNewFileDlg::IDD, t);
}

} // namespace

TNewFileDlg::TNewFileDlg(const app::TNewFileTemplates& templates, CWnd* pParent)
    : CDialog((RegisterTemplate(), IDD), pParent), mTemplates(templates) {}

TNewFileDlg::~TNewFileDlg() = default;

void TNewFileDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_TYPES, mFileTypeList);
}

BOOL TNewFileDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The order spice, verilog, text fixes the list; a null template is skipped, so entry 0 is the
    // first one that is present.
    for (CDocTemplate* t : {mTemplates.spice, mTemplates.verilog, mTemplates.text}) {
        if (t == nullptr) continue;
        CString name;
        t->GetDocString(name, CDocTemplate::regFileTypeName);
        const int index = mFileTypeList.AddString(name.GetString());
        mFileTypeList.SetItemDataPtr(index, t);
    }
    mFileTypeList.SetCurSel(0);
    UpdateData(FALSE);
    return TRUE;
}

void TNewFileDlg::OnOK() {
    const int selected = mFileTypeList.GetCurSel();
    // GetCurSel gives LB_ERR when all three templates were null and the list is empty;
    // mpChosenTemplate then stays null, yet the dialog still ends with IDOK.
    if (selected != LB_ERR) mpChosenTemplate = static_cast<CDocTemplate*>(mFileTypeList.GetItemDataPtr(selected));
    CDialog::OnOK();
}
