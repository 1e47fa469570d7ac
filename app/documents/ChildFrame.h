// The MDI child frame of the editor documents: clips its children, nothing else of its own.
#pragma once

#include "platform/mfc/Frame.h"

class CChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(CChildFrame)
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};
