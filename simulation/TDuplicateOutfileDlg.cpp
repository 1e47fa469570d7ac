/*
 * Builds the duplicate-output dialog's template in memory the first time one is constructed, then
 * hands its id to CDialog.
 */
#include "simulation/TDuplicateOutfileDlg.h"

namespace {
void RegisterTemplate() {
    // A template already registered under the id is kept as it is.
    if (mfc::gFindDialogTemplate(TDuplicateOutfileDlg::IDD)) return;
    mfc::TDialogTemplate t("Duplicate output file", 200, 62);
    // "ouput" is the dialog's own wording.
    t.Static(IDC_STATIC, "The ouput file will overwrite a previous one.", 10, 8, 180, 8)
        .Static(IDC_STATIC, "Is this really what you want?", 10, 20, 180, 8)
        .Button(IDOK, "Yes", 46, 40, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "No", 104, 40, 50, 14);
    mfc::gSetDialogTemplate(TDuplicateOutfileDlg::IDD, t);
}
} // namespace

// The comma operator runs the registration before CDialog receives IDD, so the template exists by
// then.
TDuplicateOutfileDlg::TDuplicateOutfileDlg(CWnd* pParent) : CDialog((RegisterTemplate(), IDD), pParent) {}
