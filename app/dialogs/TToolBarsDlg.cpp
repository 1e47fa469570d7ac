/*
 * Registers the Toolbars dialog template on first use, then mirrors two toolbars in two check
 * boxes. OnInitDialog reads each bar's visibility into the BOOL members and pushes them to the
 * boxes. Each click flips the matching bar at once, and the data exchange does not read the boxes
 * back.
 */
#include "app/dialogs/TToolBarsDlg.h"

#include "platform/cmdbars/CommandBars.h"

namespace {

void RegisterTemplate() {
    // The static flag makes only the first construction build the template; later dialogs reuse
    // the stored one.
    static bool done = false;
    if (done) return;
    done = true;
    // Sizes are in dialog units: the two boxes sit 14 apart above Close, whose IDOK lets the
    // framework end the dialog.
    mfc::TDialogTemplate t("Toolbars", 160, 62);
    t.Check(TToolBarsDlg::IDC_COMMAND_TOOLBAR, "&Command toolbar", 10, 10, 140, 10)
        .Check(TToolBarsDlg::IDC_SIMULATION_TOOLBAR, "&Simulation toolbar", 10, 24, 140, 10)
        .Button(IDOK, "Close", 103, 41, 50, 14, BS_DEFPUSHBUTTON);
    mfc::gSetDialogTemplate(TToolBarsDlg::IDD, t);
}

} // namespace

BEGIN_MESSAGE_MAP(TToolBarsDlg, CDialog)
ON_BN_CLICKED(TToolBarsDlg::IDC_COMMAND_TOOLBAR, &TToolBarsDlg::OnCommandToolbar)
ON_BN_CLICKED(TToolBarsDlg::IDC_SIMULATION_TOOLBAR, &TToolBarsDlg::OnSimulationToolbar)
END_MESSAGE_MAP()

TToolBarsDlg::TToolBarsDlg(CXTPCommandBars* pCommandBars, UINT nSimulationToolBarId, CWnd* pParent)
    : CDialog((RegisterTemplate(), IDD), pParent), mpCommandBars(pCommandBars),
      mnSimulationToolBarId(nSimulationToolBarId) {}

TToolBarsDlg::~TToolBarsDlg() = default;

void TToolBarsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_COMMAND_TOOLBAR, mbCommandToolbar);
    DDX_Check(pDX, IDC_SIMULATION_TOOLBAR, mbSimulationToolbar);
}

BOOL TToolBarsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The members are read before UpdateData(FALSE), so the boxes start from the bars' real state.
    // A missing bar or null command bars reads as unchecked.
    mbCommandToolbar = IsVisible(kCommandToolBarId);
    mbSimulationToolbar = IsVisible(mnSimulationToolBarId);
    UpdateData(FALSE);
    return TRUE;
}

void TToolBarsDlg::OnCommandToolbar() { Toggle(kCommandToolBarId); }

void TToolBarsDlg::OnSimulationToolbar() { Toggle(mnSimulationToolBarId); }

bool TToolBarsDlg::IsVisible(UINT nBarId) const {
    const CXTPToolBar* bar = mpCommandBars ? mpCommandBars->GetToolBar(nBarId) : nullptr;
    return bar != nullptr && bar->IsVisible();
}

void TToolBarsDlg::Toggle(UINT nBarId) {
    if (mpCommandBars == nullptr) return;
    // The search is by index because ToggleVisible takes a position, not an id. Only the first bar
    // with the id is flipped, and an unknown id changes nothing.
    for (int i = 0; i < mpCommandBars->GetCount(); ++i) {
        if (mpCommandBars->GetAt(i)->GetBarID() == nBarId) {
            mpCommandBars->ToggleVisible(i);
            return;
        }
    }
}
