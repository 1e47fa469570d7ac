// The small dialog shown while the main window waits for stopped simulations to end; its Cancel
// ends the wait at once.
#pragma once

#include "platform/mfc/Dialog.h"

class TSimManagerBar;

class TWaitSimDlg : public CDialog {
public:
    static constexpr UINT IDD = 184;

    TWaitSimDlg() : CDialog(IDD) {}

    // Cancel and Escape: the posted IDCANCEL is what the bar's wait loop looks for.
    void OnCancel() override;
};

// Registers the dialog's template; the start-up calls it once.
void gRegisterWaitSimTemplate();

// Shows the dialog modeless, centred on the main window, while the bar waits for its jobs to
// end; 1 when they ended or the user cancelled, 0 when waiting for a message failed.
int gWaitForSimulations(TSimManagerBar& bar, CWnd* pMainWnd);
