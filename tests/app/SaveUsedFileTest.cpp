// The time-stamped name offered for a netlist that a simulation uses, and its dialog.
#include "app/SaveUsedFileDlg.h"

#include "platform/mfc/Document.h"
#include "platform/qsimdb/SimulationTimeStamp.h"
#include "tests/platform/FrameworkTestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

namespace {

// 3 July 2019, 14:05:09 local time (the tests run in UTC).
std::time_t FixedTime() {
    // With TZ set to UTC and tzset called, local time equals UTC for the naming code. timegm
    // itself ignores TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from zero.
    t.tm_year = 119;
    t.tm_mon = 6;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return timegm(&t);
}

// Only the last dot of the file name starts the extension. A dot in a folder does not count, and a
// trailing dot gives no extension. An old stamp is replaced only when it has exactly 8 and 6
// digits after underscores. Otherwise it is kept and the new stamp follows it.
TEST(TimeStampedName, StampReplacesAnOldOneAndKeepsTheExtension) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/work/amp.sp", "amp_20190703_140509.sp"},
        {"C:\\work\\amp.sp", "amp_20190703_140509.sp"},
        {"/work/amp", "amp_20190703_140509"},
        {"/work/amp_20180101_000000.sp", "amp_20190703_140509.sp"},
        {"/work/a.b/amp", "amp_20190703_140509"},
        {"/work/amp.", "amp_20190703_140509"},
        {"/work/amp.tar.gz", "amp.tar_20190703_140509.gz"},
        // Not a stamp: too few digits, or letters in it.
        {"/work/amp_2018010_000000.sp", "amp_2018010_000000_20190703_140509.sp"},
        {"/work/amp_2018x101_000000.sp", "amp_2018x101_000000_20190703_140509.sp"},
    };
    const std::time_t now = FixedTime();
    for (const auto& c : cases)
        EXPECT_STREQ(MakeTimeStampedName(CStringU(c.path), now).ToAnsi().GetString(), c.name) << c.path;
}

// Only one trailing "_" plus 8 digits plus "_" plus 6 digits is removed per call. A title that is
// only a stamp becomes empty.
TEST(TimeStampedName, RemovalLeavesOtherTitlesAlone) {
    const struct {
        const char* title;
        const char* left;
    } cases[] = {{"x_20190703_140509", "x"},      {"_20190703_140509", ""},
                 {"x_20190703_14050", "x_20190703_14050"}, {"x20190703_140509", "x20190703_140509"},
                 {"", ""},                         {"x_20190703_140509_20190703_140509", "x_20190703_140509"}};
    for (const auto& c : cases) {
        CStringU title(c.title);
        qsimdb::gRemoveSimulationTimeStamp(&title);
        EXPECT_STREQ(title.ToAnsi().GetString(), c.left) << c.title;
    }
    // A null title is accepted and changes nothing.
    qsimdb::gRemoveSimulationTimeStamp(nullptr);
}

class TScriptedDlg : public TSaveUsedFileAsDlg {
public:
    using TSaveUsedFileAsDlg::TSaveUsedFileAsDlg;
    std::function<void(TScriptedDlg&)> mOnInit;
    // The script is queued on a zero timer so it runs after initialisation, inside the modal loop,
    // with every control in place.
    BOOL OnInitDialog() override {
        const BOOL result = TSaveUsedFileAsDlg::OnInitDialog();
        if (mOnInit) QTimer::singleShot(0, [this] { mOnInit(*this); });
        return result;
    }
    QLineEdit* Edit() { return qobject_cast<QLineEdit*>(GetDlgItem(IDC_FILE_NAME)->GetWidget()); }
    // QTest sends real mouse events, so the button behaves as under a user's click.
    void Press(UINT id) { QTest::mouseClick(GetDlgItem(id)->GetWidget(), Qt::LeftButton); }
};

class SaveUsedFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        // The dialog's template is registered before any dialog in the test is made.
        gRegisterSaveUsedFileTemplate();
        // QTemporaryDir removes the folder and its contents when the fixture ends.
        ASSERT_TRUE(mFolder.isValid());
    }
    CStringU Path(const char* name) const {
        return CStringU((mFolder.path().toStdString() + "/" + name).c_str());
    }
    QTemporaryDir mFolder;
};

TEST_F(SaveUsedFileDialog, TakenNameKeepsItOpenAndAFolderDoesNotCount) {
    std::ofstream(Path("taken.sp").ToAnsi().GetString()) << "x";
    QDir(mFolder.path()).mkdir("folder.sp");
    test::TMessageBoxRecorder boxes;
    TScriptedDlg dlg(Path("amp.sp"), nullptr);
    dlg.mOnInit = [&boxes](TScriptedDlg& d) {
        EXPECT_TRUE(d.Edit()->text().startsWith("amp_"));
        d.Edit()->setText("taken.sp");
        // An existing file refuses OK with one message box, and the dialog stays open for another
        // name.
        d.Press(IDOK); // refused: a file of that name exists
        EXPECT_EQ(boxes.mTexts.size(), 1u);
        d.Edit()->setText("folder.sp");
        // folder.sp is a directory, not a file, so the name is accepted and DoModal returns IDOK.
        d.Press(IDOK);
    };
    ASSERT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("File with such name already exists"), std::string::npos);
    EXPECT_EQ(std::string(dlg.GetChosenPath()), std::string(Path("folder.sp").ToAnsi()));
}

TEST_F(SaveUsedFileDialog, UnmodifiedDocumentIsNeverAskedAndNoOrCancelComeBack) {
    test::TMessageBoxRecorder boxes;
    CDocument document;
    // An unmodified document gives IDNO at once, with no question and no dialog.
    TScriptedDlg unchanged(Path("amp.sp"), &document);
    EXPECT_EQ(unchanged.DoModal(), IDNO);
    EXPECT_TRUE(boxes.mTexts.empty());

    document.SetModifiedFlag(TRUE);
    // With the modified flag set, a No or Cancel answer to the save question is returned as the
    // dialog's result.
    for (const int answer : {IDNO, IDCANCEL}) {
        boxes.Answer(answer);
        TScriptedDlg dlg(Path("amp.sp"), &document);
        EXPECT_EQ(dlg.DoModal(), answer);
    }
    ASSERT_EQ(boxes.mTexts.size(), 2u);
    EXPECT_NE(boxes.mTexts[0].find("Save changes to"), std::string::npos);

    // Yes lets the dialog open. Its own Cancel then returns IDCANCEL.
    boxes.Answer(IDYES);
    TScriptedDlg dlg(Path("amp.sp"), &document);
    dlg.mOnInit = [](TScriptedDlg& d) { d.Press(IDCANCEL); };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    document.SetModifiedFlag(FALSE);
}

} // namespace
