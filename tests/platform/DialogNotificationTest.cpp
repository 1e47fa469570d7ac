// A combo or list box's selection change carries the notification code 1, the code an
// accelerator's command carries too: from a control it reaches the box's notification handler,
// and without a control it stays a command.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Dialog.h"

#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT IDD_PICK = 7601;
constexpr UINT IDC_PICK_COMBO = 1101;
constexpr UINT IDC_PICK_LIST = 1102;

// A combo box and a list box whose message map routes both the selection-change notification and
// the plain command for the same control id, so the test can see which of the two a WM_COMMAND
// reaches.
class TPickDlg : public CDialog {
public:
    TPickDlg() : CDialog(IDD_PICK) {
        // The static local runs its initializer only on first use, so the template is registered
        // once however many dialogs are built.
        static const bool registered = [] {
            mfc::TDialogTemplate t("Pick", 200, 120);
            t.Combo(IDC_PICK_COMBO, 7, 7, 100, 60).List(IDC_PICK_LIST, 7, 30, 100, 60);
            mfc::gSetDialogTemplate(IDD_PICK, t);
            return true;
        }();
        (void)registered;
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        for (const char* text : {"one", "two", "three"}) {
            Combo().AddString(text);
            List().AddString(text);
        }
        Combo().SetCurSel(0);
        List().SetCurSel(0);
        // Cleared after the initial fill and selection, so only changes made once the dialog is up
        // are recorded.
        mCalls.clear();
        return TRUE;
    }
    CComboBox& Combo() { return *static_cast<CComboBox*>(GetDlgItem(IDC_PICK_COMBO)); }
    CListBox& List() { return *static_cast<CListBox*>(GetDlgItem(IDC_PICK_LIST)); }

    // The entry holds the selection read when the handler runs, so a Down key moving from 0
    // records "changed to 1".
    void OnComboChanged() { mCalls.push_back("combo changed to " + std::to_string(Combo().GetCurSel())); }
    void OnListChanged() { mCalls.push_back("list changed to " + std::to_string(List().GetCurSel())); }
    void OnComboCommand() { mCalls.push_back("combo command"); }
    void OnListCommand() { mCalls.push_back("list command"); }

    std::vector<std::string> mCalls;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TPickDlg, CDialog)
ON_CBN_SELCHANGE(IDC_PICK_COMBO, &TPickDlg::OnComboChanged)
ON_LBN_SELCHANGE(IDC_PICK_LIST, &TPickDlg::OnListChanged)
ON_COMMAND(IDC_PICK_COMBO, &TPickDlg::OnComboCommand)
ON_COMMAND(IDC_PICK_LIST, &TPickDlg::OnListCommand)
END_MESSAGE_MAP()

TEST(DialogNotificationTest, SelectionChangesReachTheirHandlersAndCodeOneWithoutAControlIsACommand) {
    test::gEnsureQtApplication();
    TPickDlg dialog;
    std::vector<std::string> fromKeys, fromAccelerators;
    // DoModal blocks in its own event loop, so the checks run from a zero-delay timer that fires
    // inside that loop, and EndDialog ends it.
    QTimer::singleShot(0, [&]() {
        // The user moves each selection down by one.
        QTest::keyClick(dialog.Combo().GetWidget(), Qt::Key_Down);
        QTest::keyClick(dialog.List().GetWidget(), Qt::Key_Down);
        fromKeys = dialog.mCalls;
        dialog.mCalls.clear();
        // MAKELONG puts the id in the low word and code 1 in the high word; with lParam 0 there is
        // no control, so the message must reach ON_COMMAND and not the selection handler that
        // shares code 1.
        dialog.SendMessage(WM_COMMAND, MAKELONG(IDC_PICK_COMBO, 1), 0);
        dialog.SendMessage(WM_COMMAND, MAKELONG(IDC_PICK_LIST, 1), 0);
        fromAccelerators = dialog.mCalls;
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(fromKeys, (std::vector<std::string>{"combo changed to 1", "list changed to 1"}));
    EXPECT_EQ(fromAccelerators, (std::vector<std::string>{"combo command", "list command"}));
}

} // namespace
