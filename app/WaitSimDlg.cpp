/*
 * Shows a modeless wait dialog while the simulation manager bar waits for its jobs, and hands the
 * bar that dialog's window so that a Cancel press can end the wait.
 */
#include "app/WaitSimDlg.h"

#include "platform/mfc/AfxRes.h"
#include "simulation/TSimManagerBar.h"

void TWaitSimDlg::OnCancel() {
    PostMessage(WM_COMMAND, IDCANCEL, 0);
    CDialog::OnCancel();
}

void gRegisterWaitSimTemplate() {
    mfc::TDialogTemplate t("Simulation Manager", 186, 58);
    t.Static(static_cast<UINT>(-1), "Waiting for all simulations to finish . . .", 14, 12, 160, 10)
        .Button(IDCANCEL, "&Cancel", 68, 34, 50, 14, BS_DEFPUSHBUTTON);
    mfc::gSetDialogTemplate(TWaitSimDlg::IDD, t);
}

int gWaitForSimulations(TSimManagerBar& bar, CWnd* pMainWnd) {
    TWaitSimDlg dialog;
    // If the dialog cannot be created, the bar still waits, but with no window to watch.
    if (!dialog.Create(TWaitSimDlg::IDD, pMainWnd)) return bar.WaitForSimulations(nullptr) ? 1 : 0;
    dialog.CenterWindow(pMainWnd);
    const BOOL ended = bar.WaitForSimulations(dialog.GetSafeHwnd());
    dialog.DestroyWindow();
    return ended ? 1 : 0;
}
