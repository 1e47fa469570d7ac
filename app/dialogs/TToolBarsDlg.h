// The Toolbars dialog: a check box for the command toolbar and one for the simulation toolbar;
// a click shows or hides that toolbar at once. Nothing is read back when it closes.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"

class CXTPCommandBars;

class TToolBarsDlg : public CDialog {
public:
    enum { IDD = 186 };
    static constexpr UINT IDC_COMMAND_TOOLBAR = 1118;
    static constexpr UINT IDC_SIMULATION_TOOLBAR = 1119;
    // The command toolbar's id in the command bars.
    static constexpr UINT kCommandToolBarId = 1;

    // The main window's command bars (null: the boxes change nothing) and the id of the
    // simulation toolbar it shows.
    TToolBarsDlg(CXTPCommandBars* pCommandBars, UINT nSimulationToolBarId, CWnd* pParent = nullptr);
    ~TToolBarsDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCommandToolbar();
    void OnSimulationToolbar();

    BOOL mbCommandToolbar = FALSE;
    BOOL mbSimulationToolbar = FALSE;

private:
    bool IsVisible(UINT nBarId) const;
    void Toggle(UINT nBarId);

    CXTPCommandBars* mpCommandBars;
    UINT mnSimulationToolBarId;

    DECLARE_MESSAGE_MAP()
};
