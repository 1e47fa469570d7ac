// A dialog template turned into widgets as a person sees and uses it: a combo box is as high as
// its font needs (a template's height is its dropped list's) and is not hidden by the controls
// below it; a label's mnemonic shows as an underline and moves the focus to the next control
// that is not a label, even with a label between them.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr UINT IDD_LAYOUT = 7611;
constexpr UINT IDC_TYPE = 1201;
constexpr UINT IDC_GROUPS = 1202;
constexpr UINT IDC_FOLDER = 1203;
constexpr UINT IDC_INPUT = 1204;
constexpr UINT IDC_NOTE = 1205;

class TLayoutDlg : public CDialog {
public:
    TLayoutDlg() : CDialog(IDD_LAYOUT) {
        static const bool registered = [] {
            mfc::TDialogTemplate t("Layout", 250, 150);
            t.Static(IDC_STATIC, "&Document type:", 7, 9, 60, 8)
                .Combo(IDC_TYPE, 70, 7, 173, 80)
                .List(IDC_GROUPS, 7, 25, 160, 60)
                .Static(IDC_STATIC, "Working dir&ectory:", 7, 92, 70, 8)
                .Static(IDC_FOLDER, "", 80, 92, 160, 8)
                .Static(IDC_STATIC, "&Input filename:", 7, 108, 70, 8)
                .Edit(IDC_INPUT, 80, 106, 160, 12)
                .Static(IDC_NOTE, "Last &note", 7, 130, 70, 8);
            mfc::gSetDialogTemplate(IDD_LAYOUT, t);
            return true;
        }();
        (void)registered;
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_TYPE));
        for (const char* text : {"SPICE netlist", "Verilog-A"})
            types->AddString(text);
        types->SetCurSel(0);
        return TRUE;
    }
    QWidget* Item(UINT id) { return GetDlgItem(static_cast<int>(id))->GetWidget(); }
};

// Runs the dialog with the checks once it is shown and active.
void RunWith(TLayoutDlg& dialog, const std::function<void()>& checks) {
    QTimer::singleShot(0, [&]() {
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.GetWidget()));
        checks();
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

TEST(DialogTemplateLayoutTest, AComboBoxIsAsHighAsItsFontAndShowsItsChoice) {
    test::gEnsureQtApplication();
    TLayoutDlg dialog;
    RunWith(dialog, [&]() {
        auto* types = qobject_cast<QComboBox*>(dialog.Item(IDC_TYPE));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->height(), types->sizeHint().height());
        EXPECT_LT(types->geometry().bottom(), dialog.Item(IDC_GROUPS)->geometry().top());
        // What a click in the middle of the box reaches is the box, not the list made after it.
        const QPoint middle = types->geometry().center();
        QWidget* hit = dialog.GetWidget()->childAt(middle);
        EXPECT_TRUE(hit == types || types->isAncestorOf(hit));
        EXPECT_EQ(types->currentText().toStdString(), "SPICE netlist");
    });
}

TEST(DialogTemplateLayoutTest, MnemonicsShowAsUnderlinesAndMoveTheFocus) {
    test::gEnsureQtApplication();
    TLayoutDlg dialog;
    RunWith(dialog, [&]() {
        // A label measured with its mnemonic shown as an underline is as wide as its bare text.
        auto width = [](const QString& text) {
            QLabel plain(text);
            return plain.sizeHint().width();
        };
        QWidget* input = dialog.Item(IDC_INPUT);
        for (QLabel* label : dialog.GetWidget()->findChildren<QLabel*>()) {
            if (!label->text().contains(u'&')) continue;
            EXPECT_EQ(label->sizeHint().width(), width(QString(label->text()).remove(u'&')))
                << label->text().toStdString() << " shows its ampersand";
        }
        // Alt+E of "Working dir&ectory:" passes the path label to the input field, as Alt+I does.
        for (const Qt::Key key : {Qt::Key_E, Qt::Key_I}) {
            dialog.Item(IDC_TYPE)->setFocus();
            QTest::keyClick(dialog.GetWidget(), key, Qt::AltModifier);
            EXPECT_TRUE(input->hasFocus()) << "Alt+" << QKeySequence(key).toString().toStdString();
        }
    });
}

} // namespace
