// The test-case packager: the simulator options made from the stored choices (quoted so that
// quotes and trailing backslashes cannot split the command line), the archive name previewed at
// the time the dialog was made, Run storing the choices and Cancel storing nothing.
#include "SettingsTestSupport.h"

#include "app/Settings.h"
#include "app/dialogs/TSaveArchiveDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <ctime>

namespace {

class SaveArchiveDlgTest : public test::TSettingsFixture {
protected:
    // All five archive choices are written each time, so a case never inherits a value from the
    // case before it.
    void Store(const char* folder, const char* suffix, int date, int time, int mode) {
        using namespace settings;
        App().WriteProfileString(kArchiveSettings, kDestinationFolder, folder);
        App().WriteProfileString(kArchiveSettings, kAppendText, suffix);
        App().WriteProfileInt(kArchiveSettings, kAppendDate, date);
        App().WriteProfileInt(kArchiveSettings, kAppendTime, time);
        App().WriteProfileInt(kArchiveSettings, kStorageMode, mode);
    }
};

// The id must name a line-edit control. qobject_cast gives null otherwise, and the result is used
// without a check.
QLineEdit* Edit(CWnd& dlg, UINT id) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(static_cast<int>(id))->GetWidget());
}

TEST_F(SaveArchiveDlgTest, OptionsFollowTheStoredChoices) {
    // No choices are stored yet, so only the base switch appears.
    EXPECT_EQ(std::string(BuildArchiveOptions()), " -archive"); // a fresh profile
    // Mode 1 adds -archive_include_all_files and mode 2 adds -archive_include_local_files. Modes 7
    // and -1 add no storage switch. For the folder C:\cases\, the final backslash is doubled so
    // the closing quote is not read as escaped. The text a"b is written as a\"b inside its quotes.
    const struct {
        const char* folder;
        const char* suffix;
        int date, time, mode;
        const char* expected;
    } cases[] = {
        {"", "", 0, 0, 0, " -archive"},
        {"/home/u/cases", "", 0, 0, 2,
         " -archive -archive_folder \"/home/u/cases\" -archive_include_local_files"},
        {"", "_v2", 1, 1, 1,
         " -archive -archive_append_text \"_v2\" -archive_append_date -archive_append_time"
         " -archive_include_all_files"},
        {"/tmp/my cases", "", 0, 1, 7, " -archive -archive_folder \"/tmp/my cases\" -archive_append_time"},
        {"", "", 0, 0, -1, " -archive"}, // a typed storage mode that is none of the entries
        // Quotes and trailing backslashes stay inside their value.
        {"C:\\cases\\", "a\"b", 0, 0, 0,
         " -archive -archive_folder \"C:\\cases\\\\\" -archive_append_text \"a\\\"b\""},
        {"/x/\\\"y", "", 0, 0, 0, " -archive -archive_folder \"/x/\\\\\\\"y\""},
    };
    // Each case is stored and built in turn, and a failure is tagged with that case's expected
    // text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Store(c.folder, c.suffix, c.date, c.time, c.mode);
        EXPECT_EQ(std::string(BuildArchiveOptions()), c.expected);
    }
}

TEST_F(SaveArchiveDlgTest, PreviewIsFormedAtTheDialogsTime) {
    Store("", "_v2", 1, 1, 0);
    TSaveArchiveDlg dlg;
    // The folder cue is taken from this input's directory. The preview begins with its base name
    // without the extension.
    dlg.msInput = "/home/u/d/amp.sp";
    std::tm moment{};
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 1;
    moment.tm_mday = 29;
    moment.tm_hour = 7;
    moment.tm_min = 5;
    moment.tm_sec = 9;
    // tm_year counts from 1900 and tm_mon from zero. tm_isdst = -1 lets mktime choose daylight
    // saving itself, so the local fields come back unchanged in the stamp in any time zone.
    moment.tm_isdst = -1;
    // mnTimeStamp fixes the moment the preview uses, so the expected digits do not depend on when
    // the test runs.
    dlg.mnTimeStamp = static_cast<std::int64_t>(std::mktime(&moment));
    std::vector<std::string> previews;
    std::string cue;
    // The zero timer fires only once DoModal's loop is running, so the lambda works on the open
    // dialog. EndDialog lets DoModal return.
    QTimer::singleShot(0, [&]() {
        previews.push_back(Edit(dlg, 1306)->text().toStdString());
        cue = Edit(dlg, 1305)->placeholderText().toStdString();
        qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1295)->GetWidget())->click(); // time off
        previews.push_back(Edit(dlg, 1306)->text().toStdString());
        Edit(dlg, 1304)->setText("");
        // setText emits no textEdited, so the signal is emitted by hand for the dialog to rebuild
        // the preview as it would after typing.
        Edit(dlg, 1304)->textEdited(""); // as typed by the user
        qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1018)->GetWidget())->click(); // date off
        previews.push_back(Edit(dlg, 1306)->text().toStdString());
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    // The steps remove the time, then the suffix and the date, leaving only the base name.
    EXPECT_EQ(previews, (std::vector<std::string>{"amp_v2_20240229_070509", "amp_v2_20240229", "amp"}));
    EXPECT_EQ(cue, "/home/u/d");
}

TEST_F(SaveArchiveDlgTest, RunStoresTheChoicesAndCancelStoresNothing) {
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "Run" : "Cancel");
        // Each round starts from the same stored choices. After Cancel, only the old folder shows
        // in the options.
        Store("/old", "", 0, 0, 0);
        TSaveArchiveDlg dlg;
        dlg.msInput = "/w/amp.sp";
        QTimer::singleShot(0, [&]() {
            Edit(dlg, 1305)->setText("/w/cases");
            Edit(dlg, 1304)->setText("_x");
            qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1018)->GetWidget())->click();
            // Index 2 is the selection the expected Run options show as
            // -archive_include_local_files.
            static_cast<CComboBox*>(dlg.GetDlgItem(1009))->SetCurSel(2);
            qobject_cast<QPushButton*>(dlg.GetDlgItem(run ? IDOK : IDCANCEL)->GetWidget())->click();
        });
        // DoModal returns the id of the button that was clicked.
        EXPECT_EQ(dlg.DoModal(), run ? IDOK : IDCANCEL);
        EXPECT_EQ(std::string(BuildArchiveOptions()),
                  run ? " -archive -archive_folder \"/w/cases\" -archive_append_text \"_x\""
                        " -archive_append_date -archive_include_local_files"
                      : " -archive -archive_folder \"/old\"");
    }
}

} // namespace

namespace {

class PackagerCommandTest : public test::TSettingsFixture {};

TEST_F(PackagerCommandTest, RunQueuesAPackagingRunWithTheStoredOptionsAndCancelNothing) {
    std::vector<std::pair<std::string, int>> runs;
    // Records the arguments and the job kind instead of starting anything. Returning true reports
    // the run as queued.
    const auto runActive = [&](const CString& arguments, int kind) {
        runs.emplace_back(arguments.GetString(), kind);
        return true;
    };
    EXPECT_FALSE(gRunTestCasePackager("", nullptr, runActive)); // no input: no dialog, no run
    for (const UINT button : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(IDOK)}) {
        // The timer fires inside the modal loop that gRunTestCasePackager starts. The dialog is
        // found as the active modal widget, and its button by caption.
        QTimer::singleShot(0, [button]() {
            QWidget* dialog = QApplication::activeModalWidget();
            // An ASSERT inside the lambda returns only from the lambda, not from the test.
            ASSERT_NE(dialog, nullptr);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == (button == IDOK ? "Run" : "Cancel")) b->click();
        });
        EXPECT_EQ(gRunTestCasePackager("/w/amp.sp", nullptr, runActive), button == IDOK);
    }
    // Only the Run round queues a run, so Cancel added nothing.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::pair<std::string, int>{" -archive", 3}));
    // The fallback 9 tells an absent value from a stored 0. Run stored mode 0 from the fresh
    // profile.
    EXPECT_TRUE(App().GetProfileInt("ArchiveSettings", "StorageMode", 9) == 0u);
}

} // namespace

namespace {

TEST_F(SaveArchiveDlgTest, ATypedStorageModeThatIsNoEntryIsStoredAsNone) {
    Store("", "", 0, 0, 1);
    TSaveArchiveDlg dlg;
    dlg.msInput = "/w/amp.sp";
    QTimer::singleShot(0, [&]() {
        auto* combo = qobject_cast<QComboBox*>(dlg.GetDlgItem(1009)->GetWidget());
        ASSERT_NE(combo, nullptr);
        // Stored mode 1 selects index 1, so entries and modes line up one to one.
        EXPECT_EQ(combo->currentIndex(), 1); // the stored mode is selected
        // Text that matches no entry is stored as -1. BuildArchiveOptions then adds no storage
        // switch.
        combo->setEditText("zip everything");
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK)->GetWidget())->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(static_cast<int>(App().GetProfileInt("ArchiveSettings", "StorageMode", 0)), -1);
    EXPECT_EQ(std::string(BuildArchiveOptions()), " -archive");
}

} // namespace
