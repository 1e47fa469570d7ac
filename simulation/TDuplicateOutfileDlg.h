// Asks whether an output folder that a queued simulation already uses may be used again:
// "Yes" ends with IDOK, "No" with IDCANCEL.
#pragma once

#include "platform/mfc/Dialog.h"

class TDuplicateOutfileDlg : public CDialog {
public:
    enum { IDD = 191 };
    explicit TDuplicateOutfileDlg(CWnd* pParent = nullptr);
};
