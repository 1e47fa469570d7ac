// The MDI child frame of the "Simulation Status" view. Closing it from its system menu asks the
// main window to hide it (command 32777) instead of destroying it; its placement is written
// under "Simulation Status" when it goes; it is never smaller than the view's form allows.
//
// Thread rule: the GUI thread only.
#pragma once

#include "platform/mfc/Frame.h"

class COutputChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(COutputChildFrame)
public:
    static constexpr const char* kPlacementName = "Simulation Status";
    static constexpr int kDefaultMinWidth = 580;
    static constexpr int kDefaultMinHeight = 260;

    COutputChildFrame();
    ~COutputChildFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) override;
    void OnDestroy() override;
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    // 580 by 260, or the status view's own minimum when it is the frame's view.
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI) override;
    // Puts the minimum tracking size on the frame's window (the layer asks no handler for it).
    void ApplyMinimumTrackSize();
};
