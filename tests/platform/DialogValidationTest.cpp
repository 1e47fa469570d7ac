// Dialogs made from templates: data exchange both ways keyed by control ids, validation that
// keeps the dialog open with a message, radio groups, property sheets whose pages refuse to be
// left while they hold invalid values.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A control is found only by the id it was registered with, so these ids link the template to the
// exchange code and the message map.
constexpr UINT IDD_SETTINGS = 700;
constexpr UINT IDC_COUNT = 1001;
constexpr UINT IDC_NAME = 1002;
constexpr UINT IDC_KEEP = 1003;
constexpr UINT IDC_MODE_A = 1004;
constexpr UINT IDC_MODE_B = 1005;
constexpr UINT IDC_MODE_C = 1006;
constexpr UINT IDC_ENGINE = 1007;
constexpr UINT IDC_APPLY_NOW = 1008;

// Registered again in every SetUp. WS_GROUP on the first radio starts the group that DDX_Radio
// counts from, so During, After and Never are indices 0, 1 and 2.
void RegisterTemplate() {
    mfc::TDialogTemplate t("Settings", 220, 130);
    t.Static(IDC_STATIC, "&Count:", 7, 9, 40, 8)
        .Edit(IDC_COUNT, 50, 7, 60, 12)
        .Static(IDC_STATIC, "&Name:", 7, 25, 40, 8)
        .Edit(IDC_NAME, 50, 23, 160, 12)
        .Check(IDC_KEEP, "&Keep all results", 7, 41, 120, 10)
        .Radio(IDC_MODE_A, "During", 7, 57, 60, 10, WS_GROUP)
        .Radio(IDC_MODE_B, "After", 70, 57, 60, 10)
        .Radio(IDC_MODE_C, "Never", 133, 57, 60, 10)
        .Combo(IDC_ENGINE, 7, 73, 100, 60)
        .Button(IDC_APPLY_NOW, "Apply &now", 110, 110, 50, 14)
        .Button(IDOK, "OK", 163, 93, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 163, 110, 50, 14);
    mfc::gSetDialogTemplate(IDD_SETTINGS, t);
}

class TSettingsDlg : public CDialog {
public:
    TSettingsDlg() : CDialog(IDD_SETTINGS) {}
    // The items go in before CDialog::OnInitDialog, whose exchange toward the controls selects
    // index mnEngine; selecting in an empty box would leave nothing chosen.
    BOOL OnInitDialog() override {
        auto* engines = static_cast<CComboBox*>(GetDlgItem(IDC_ENGINE));
        for (const char* e : {"In process", "Local process", "Remote"})
            engines->AddString(e);
        CDialog::OnInitDialog();
        // mOnInit runs after the controls show the members, which is when the tests check them and
        // queue their actions.
        if (mOnInit) mOnInit(*this);
        return TRUE;
    }
    // The same exchange runs in both directions: toward the controls at init, and back on OK or
    // UpdateData(TRUE). A failing check stops the exchange with a message and leaves the focus on
    // that control.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_COUNT, mnCount);
        // The range is inclusive: 7 and 3 pass, while 12 and -1 get the range message. Text that
        // is not an integer, including an empty field, already fails in DDX_Text with the plain
        // integer message.
        DDV_MinMaxInt(pDX, mnCount, 1, 8);
        DDX_Text(pDX, IDC_NAME, msName);
        DDV_MaxChars(pDX, msName, 10); // also limits what the edit takes
        DDX_Check(pDX, IDC_KEEP, mnKeep);
        DDX_Radio(pDX, IDC_MODE_A, mnMode);
        DDX_CBIndex(pDX, IDC_ENGINE, mnEngine);
    }
    void OnApplyNow() { ++mnApplied; }

    // The first test expects these defaults in the controls: count 2, name run, and mode 1, the
    // After button.
    int mnCount = 2;
    CString msName = "run";
    int mnKeep = 0;
    int mnMode = 1;
    int mnEngine = 0;
    int mnApplied = 0;
    // Called from OnInitDialog; it stays empty in tests that do not set it.
    std::function<void(TSettingsDlg&)> mOnInit;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_APPLY_NOW, &TSettingsDlg::OnApplyNow)
END_MESSAGE_MAP()

QLineEdit* Edit(CWnd& dlg, UINT id) {
    // qobject_cast yields null when the control's widget is not of the requested Qt class.
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(static_cast<int>(id))->GetWidget());
}
QPushButton* Button(CWnd& dlg, UINT id) {
    return qobject_cast<QPushButton*>(dlg.GetDlgItem(static_cast<int>(id))->GetWidget());
}

class DialogValidationTest : public ::testing::Test {
protected:
    // Each test gets the Qt application and a freshly registered template before it runs.
    void SetUp() override {
        test::gEnsureQtApplication();
        RegisterTemplate();
    }
};

// Members reach the controls at init, and edits reach the members only on OK. The Apply now click
// runs its handler while the dialog stays open.
TEST_F(DialogValidationTest, MembersReachTheControlsAndComeBackOnOk) {
    TSettingsDlg dlg;
    dlg.mOnInit = [](TSettingsDlg& d) {
        // The members were shown.
        EXPECT_EQ(Edit(d, IDC_COUNT)->text().toStdString(), "2");
        EXPECT_EQ(Edit(d, IDC_NAME)->text().toStdString(), "run");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_MODE_B), 1u);
        // Queued with zero delay so that the edits run inside DoModal's loop after init has
        // returned; d lives until DoModal returns.
        QTimer::singleShot(0, [&d]() {
            Edit(d, IDC_COUNT)->setText("7");
            Edit(d, IDC_NAME)->setText("sweep");
            QTest::mouseClick(d.GetDlgItem(IDC_KEEP)->GetWidget(), Qt::LeftButton);
            QTest::mouseClick(d.GetDlgItem(IDC_MODE_C)->GetWidget(), Qt::LeftButton);
            // The combo's selection is set directly, without a click, to index 2.
            static_cast<CComboBox*>(d.GetDlgItem(IDC_ENGINE))->SetCurSel(2);
            QTest::mouseClick(Button(d, IDC_APPLY_NOW), Qt::LeftButton);
            QTest::mouseClick(Button(d, IDOK), Qt::LeftButton);
        });
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.mnCount, 7);
    EXPECT_EQ(std::string(dlg.msName), "sweep");
    EXPECT_EQ(dlg.mnKeep, 1);
    // Never is the third radio of the group, so its index is 2.
    EXPECT_EQ(dlg.mnMode, 2);
    EXPECT_EQ(dlg.mnEngine, 2);
    EXPECT_EQ(dlg.mnApplied, 1); // the button's handler from the message map
}

// For each bad count, OK must show exactly one message, keep the dialog open and put the focus on
// the count edit; after that, a valid value lets the same OK close the dialog.
TEST_F(DialogValidationTest, InvalidValueKeepsTheDialogOpenWithAMessage) {
    struct TCase {
        const char* count;
        const char* name;
        const char* message;
    };
    const TCase cases[] = {
        {"abc", "run", "Please enter an integer."},
        {"12", "run", "Please enter an integer between 1 and 8."},
        {"", "run", "Please enter an integer."},
        {"-1", "run", "Please enter an integer between 1 and 8."},
    };
    for (const TCase& c : cases) {
        test::TMessageBoxRecorder boxes;
        TSettingsDlg dlg;
        bool stayedOpen = false;
        bool focusOnCount = false;
        dlg.mOnInit = [&](TSettingsDlg& d) {
            // c is copied into the timer callback; stayedOpen, focusOnCount and the recorder are
            // taken by reference and outlive DoModal.
            QTimer::singleShot(0, [&, c]() {
                Edit(d, IDC_COUNT)->setText(c.count);
                Edit(d, IDC_NAME)->setText(QString::fromUtf8(c.name));
                QTest::mouseClick(Button(d, IDOK), Qt::LeftButton);
                // Read right after the refused click, while the dialog should still be active.
                stayedOpen = d.IsActive() != FALSE;
                focusOnCount = d.GetWidget()->focusWidget() == Edit(d, IDC_COUNT);
                // Now a valid value lets it close.
                Edit(d, IDC_COUNT)->setText("3");
                Edit(d, IDC_NAME)->setText("ok");
                QTest::mouseClick(Button(d, IDOK), Qt::LeftButton);
            });
        };
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.count;
        EXPECT_TRUE(stayedOpen) << c.count;
        // One message per case: the second OK passes, so it adds none.
        ASSERT_EQ(boxes.mTexts.size(), 1u) << c.count;
        EXPECT_EQ(boxes.mTexts[0], c.message);
        EXPECT_TRUE(focusOnCount) << c.count; // the failing control has the focus
        // The count comes from the second, valid OK.
        EXPECT_EQ(dlg.mnCount, 3);
    }
}

// Cancel and Escape both end with IDCANCEL and no exchange back, so the typed 5 never reaches
// mnCount, which stays 2.
TEST_F(DialogValidationTest, CancelAndEscapeLeaveTheMembersAlone) {
    for (bool escape : {false, true}) {
        TSettingsDlg dlg;
        dlg.mOnInit = [escape](TSettingsDlg& d) {
            QTimer::singleShot(0, [&d, escape]() {
                Edit(d, IDC_COUNT)->setText("5");
                if (escape)
                    QTest::keyClick(d.GetWidget(), Qt::Key_Escape);
                else
                    QTest::mouseClick(Button(d, IDCANCEL), Qt::LeftButton);
            });
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.mnCount, 2);
    }
}

// Create shows the dialog without a loop of its own and returns. OK then runs the exchange and
// ends the dialog, but the object and its controls remain until DestroyWindow.
TEST_F(DialogValidationTest, ModelessDialogStaysWhileTheCallerGoesOn) {
    TSettingsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_SETTINGS));
    EXPECT_TRUE(dlg.IsActive());
    EXPECT_EQ(Edit(dlg, IDC_COUNT)->text().toStdString(), "2");
    Edit(dlg, IDC_COUNT)->setText("6");
    QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    EXPECT_FALSE(dlg.IsActive()); // ended: hidden until its owner destroys it
    EXPECT_EQ(dlg.GetModalResult(), IDOK);
    EXPECT_EQ(dlg.mnCount, 6);
    EXPECT_TRUE(dlg.DestroyWindow());
}

// Each control must be an object of the class its template entry implies, because callers
// static_cast what GetDlgItem returns; check boxes, radios and push buttons are all CButton.
TEST_F(DialogValidationTest, ControlsAreObjectsOfTheirOwnClass) {
    // The system casts what GetDlgItem answers to the control's class.
    struct TCase {
        UINT id;
        bool edit, button, combo;
    };
    const TCase cases[] = {
        {IDC_COUNT, true, false, false},   {IDC_KEEP, false, true, false},
        {IDC_MODE_B, false, true, false},  {IDOK, false, true, false},
        {IDC_ENGINE, false, false, true},
    };
    TSettingsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_SETTINGS));
    for (const TCase& c : cases) {
        CWnd* item = dlg.GetDlgItem(static_cast<int>(c.id));
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(dynamic_cast<CEdit*>(item) != nullptr, c.edit) << c.id;
        EXPECT_EQ(dynamic_cast<CButton*>(item) != nullptr, c.button) << c.id;
        EXPECT_EQ(dynamic_cast<CComboBox*>(item) != nullptr, c.combo) << c.id;
    }
    EXPECT_TRUE(dlg.DestroyWindow());
}

// A member object of a plain window class may take a control over; the exchange still reaches it.
class TBoundSettingsDlg : public TSettingsDlg {
public:
    // DDX_Control runs first, so the plain CWnd members take over the controls before the value
    // exchange reaches them; from then on, GetDlgItem returns the members themselves.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_KEEP, mKeep);
        DDX_Control(pDX, IDC_ENGINE, mEngine);
        TSettingsDlg::DoDataExchange(pDX);
    }
    CWnd mKeep;
    CWnd mEngine;
};

TEST_F(DialogValidationTest, ExchangeWorksOnControlsTakenOverByPlainWindows) {
    TBoundSettingsDlg dlg;
    // Set before Create so that the first exchange shows them: the box checked and the combo at
    // index 1.
    dlg.mnKeep = 1;
    dlg.mnEngine = 1;
    ASSERT_TRUE(dlg.Create(IDD_SETTINGS));
    ASSERT_EQ(dlg.GetDlgItem(IDC_KEEP), &dlg.mKeep);
    ASSERT_EQ(dlg.GetDlgItem(IDC_ENGINE), &dlg.mEngine);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_KEEP), 1u);
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.mEngine.GetWidget())->currentIndex(), 1);

    // A click on the checked box clears it, so the exchange back reads 0.
    QTest::mouseClick(dlg.mKeep.GetWidget(), Qt::LeftButton);
    qobject_cast<QComboBox*>(dlg.mEngine.GetWidget())->setCurrentIndex(2);
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.mnKeep, 0);
    EXPECT_EQ(dlg.mnEngine, 2);
    // CheckDlgButton changes the state without a click; the next exchange reads 1.
    dlg.CheckDlgButton(IDC_KEEP, 1);
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.mnKeep, 1);
    EXPECT_TRUE(dlg.DestroyWindow());
}

// AfxMessageBox turns the MB_ icon flag into a Qt icon and returns the id of the pressed button.
// The timer finds the box as the active modal widget and presses the button chosen for the case.
TEST_F(DialogValidationTest, MessageBoxShowsItsIconAndButtons) {
    struct TCase {
        UINT type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int expected;
    };
    const TCase cases[] = {
        {MB_YESNO | MB_ICONERROR, QMessageBox::Critical, QMessageBox::No, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Cancel, IDCANCEL},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok, IDOK},
    };
    for (const TCase& c : cases) {
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QString shownText;
        QTimer::singleShot(0, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no box there is nothing to press, and the icon and text checks below then fail.
            if (box == nullptr) return;
            shownIcon = box->icon();
            shownText = box->text();
            box->button(c.press)->click();
        });
        EXPECT_EQ(AfxMessageBox("Simulation failed.", c.type), c.expected);
        EXPECT_EQ(shownIcon, c.icon);
        EXPECT_EQ(shownText.toStdString(), "Simulation failed.");
    }
    // Without anybody to ask (no GUI), the default button answers.
    EXPECT_EQ(mfc::gDefaultMessageBoxResult(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(mfc::gDefaultMessageBoxResult(MB_YESNOCANCEL), IDYES);
}

// ---- property sheets

class TNumberPage : public CPropertyPage {
public:
    // One count edit whose value must be 0 to 99; mnOk counts the OnOK calls the sheet makes on
    // this page.
    TNumberPage(UINT id, int value) : CPropertyPage(id), mnValue(value) {}
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_COUNT, mnValue);
        DDV_MinMaxInt(pDX, mnValue, 0, 99);
    }
    void OnOK() override {
        ++mnOk;
        CPropertyPage::OnOK();
    }
    int mnValue;
    int mnOk = 0;
};

// An invalid value on the first page blocks both a tab switch and OK, each with one message. Once
// the value is fixed the sheet moves on, and OK then calls OnOK only on the pages that were shown.
TEST_F(DialogValidationTest, PropertyPageWithInvalidValueCannotBeLeft) {
    mfc::TDialogTemplate first("First", 150, 60), second("Second", 150, 60),
        third("Third", 150, 60);
    first.Edit(IDC_COUNT, 7, 7, 60, 12);
    second.Edit(IDC_COUNT, 7, 7, 60, 12);
    third.Edit(IDC_COUNT, 7, 7, 60, 12);
    mfc::gSetDialogTemplate(711, first);
    mfc::gSetDialogTemplate(712, second);
    mfc::gSetDialogTemplate(713, third);
    TNumberPage a(711, 1), b(712, 2), c(713, 3);
    CPropertySheet sheet("Sheet");
    // PSH_NOAPPLYNOW leaves the sheet without an Apply button.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    test::TMessageBoxRecorder boxes;
    bool stayedOnFirst = false, okRefused = false, thirdMadeEarly = true;
    QTimer::singleShot(0, [&]() {
        auto* tabs = sheet.GetWidget()->findChild<QTabWidget*>();
        // Read before the third page was ever selected; the page must not exist yet.
        thirdMadeEarly = c.IsCreated() != FALSE;
        Edit(a, IDC_COUNT)->setText("x");
        // Leaving the page runs its exchange back, which fails on x, so the first tab stays
        // current and the first message is shown.
        tabs->setCurrentIndex(1); // refused
        stayedOnFirst = sheet.GetActiveIndex() == 0 && tabs->currentIndex() == 0;
        QTest::keyClick(sheet.GetWidget(), Qt::Key_Return); // OK refused as well
        // A negative result means the sheet has not ended; the refused OK adds the second message.
        okRefused = sheet.GetModalResult() < 0;
        Edit(a, IDC_COUNT)->setText("11");
        // Now that 11 is valid, leaving the first page is allowed.
        EXPECT_TRUE(sheet.SetActivePage(1));
        Edit(b, IDC_COUNT)->setText("22");
        // This OK succeeds: pages a and b, which were shown, exchange and run OnOK, while page c
        // was never made and keeps 3.
        QTest::keyClick(sheet.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_FALSE(thirdMadeEarly); // pages are made when first shown
    EXPECT_TRUE(stayedOnFirst);
    EXPECT_TRUE(okRefused);
    EXPECT_EQ(boxes.mTexts.size(), 2u);
    EXPECT_EQ(a.mnValue, 11);
    EXPECT_EQ(b.mnValue, 22);
    EXPECT_EQ(c.mnValue, 3);
    EXPECT_EQ(a.mnOk, 1);
    EXPECT_EQ(b.mnOk, 1);
    EXPECT_EQ(c.mnOk, 0); // never shown, never asked
}

} // namespace
