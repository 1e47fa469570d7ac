// The Encrypt dialog on the offscreen platform: the default-password box governs the password
// edits, the dialog goes on to the name prompt by itself when no block needs a password, the
// command refuses a text it cannot parse, and the name prompt refuses the document's own file.
#include "protection/TSaveEncryptedFileDlg.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/protection/AesDecryptor.h"
#include "tests/support/TempFolder.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dialog with a hook that runs once it is showing.
class TDialogUnderTest : public TSaveEncryptedFileDlg {
public:
    using TSaveEncryptedFileDlg::TSaveEncryptedFileDlg;
    BOOL OnInitDialog() override {
        const BOOL result = TSaveEncryptedFileDlg::OnInitDialog();
        if (mOnShown) QTimer::singleShot(0, [this] { mOnShown(*this); });
        return result;
    }
    std::function<void(TDialogUnderTest&)> mOnShown;
};

QLineEdit* Edit(CWnd& dialog, UINT id) {
    return qobject_cast<QLineEdit*>(dialog.GetDlgItem(static_cast<int>(id))->GetWidget());
}

class SaveEncryptedFileDlg : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        ASSERT_FALSE(mFolder.Path().empty());
        std::ofstream(msDocument) << "document\n";
    }
    void TearDown() override { test::gFlushDeletes(); }

    testsupport::TTempFolder mFolder;
    std::string msDocument = mFolder / "amp.sp";
};

// Ticking the box disables the password edits, clearing it enables them; both edits hide what is
// typed. A block needing a password keeps the dialog waiting for the user.
TEST_F(SaveEncryptedFileDlg, DefaultBoxGovernsThePasswordEdits) {
    test::TMessageBoxRecorder boxes;
    test::TFileDialogRecorder names;
    TDialogUnderTest dialog(ParseProtectedText(".PROTECT\nR1 a b 1\n.UNPROTECT\n"),
                            msDocument.c_str());
    std::vector<bool> enabled;
    dialog.mOnShown = [&](TDialogUnderTest& d) {
        QWidget* box = d.GetDlgItem(TSaveEncryptedFileDlg::IDC_USE_DEFAULT_PASSWORD)->GetWidget();
        for (UINT id : {TSaveEncryptedFileDlg::IDC_PASSWORD,
                        TSaveEncryptedFileDlg::IDC_CONFIRM_PASSWORD})
            EXPECT_EQ(Edit(d, id)->echoMode(), QLineEdit::Password);
        enabled.push_back(Edit(d, TSaveEncryptedFileDlg::IDC_PASSWORD)->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        enabled.push_back(Edit(d, TSaveEncryptedFileDlg::IDC_PASSWORD)->isEnabled());
        enabled.push_back(Edit(d, TSaveEncryptedFileDlg::IDC_CONFIRM_PASSWORD)->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        enabled.push_back(Edit(d, TSaveEncryptedFileDlg::IDC_CONFIRM_PASSWORD)->isEnabled());
        d.SendMessage(WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, false}));
    EXPECT_TRUE(names.mDefaultExtensions.empty()); // no name was asked for
    EXPECT_TRUE(boxes.mTexts.empty());
}

// A block with its own key needs no password: the name prompt comes without a click, and the copy
// is written under the block's key with a bare start line.
TEST_F(SaveEncryptedFileDlg, WithoutANeededPasswordTheDialogGoesOnAlone) {
    test::TMessageBoxRecorder boxes;
    test::TFileDialogRecorder names;
    const std::string target = mFolder / "amp_enc.sp";
    names.Answer(target);
    TDialogUnderTest dialog(ParseProtectedText("* a\n.PROTECT KEY=Blk_2\nR1 a b 1\n.UNPROTECT\n"),
                            msDocument.c_str());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(names.mDefaultExtensions, std::vector<std::string>{"sp"});
    EXPECT_TRUE(boxes.mTexts.empty());
    const std::string written = ReadFile(target);
    const std::string head = "* a\n.PROTECT\n";
    const std::string tail = ".UNPROTECT\n";
    ASSERT_GT(written.size(), head.size() + tail.size());
    EXPECT_EQ(written.substr(0, head.size()), head);
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    const std::string armour = written.substr(head.size(), written.size() - head.size() - tail.size());
    EXPECT_EQ(testprotection::DecryptArmour(armour, testprotection::DeriveKey(u"Blk_2")).text,
              "R1 a b 1\n");
}

// A text the parser refuses shows the parser's message and opens no dialog.
TEST_F(SaveEncryptedFileDlg, GrammarErrorOpensNoDialog) {
    test::TMessageBoxRecorder boxes;
    test::TFileDialogRecorder names;
    gSaveEncryptedFileDialog(".PROTECT\nR1 a b 1\n.PROTECT\n", msDocument.c_str());
    EXPECT_EQ(boxes.mTexts, std::vector<std::string>{"Error parsing data: Line #3: Nested .PROTECT"});
    EXPECT_EQ(boxes.mTypes, std::vector<UINT>{MB_ICONERROR});
    EXPECT_TRUE(names.mDefaultExtensions.empty());
}

// The name prompt: the document's own file, here through a link, brings the refusal and the
// prompt again; another name is taken. The filter lists the netlist types first.
TEST_F(SaveEncryptedFileDlg, NamePromptRefusesTheDocumentItself) {
    test::TMessageBoxRecorder boxes;
    test::TFileDialogRecorder names;
    fs::create_symlink(msDocument, mFolder / "link.sp");
    names.Answer(mFolder / "link.sp");
    names.Answer(mFolder / "copy.sp");
    EXPECT_EQ(std::string(PromptEncryptedFileName(msDocument.c_str())), mFolder / "copy.sp");
    EXPECT_EQ(boxes.mTexts,
              std::vector<std::string>{"'Save as' file name can not be the same as the original"});
    ASSERT_EQ(names.mFilters.size(), 2u);
    ASSERT_EQ(names.mFilters[0].size(), 2u);
    EXPECT_EQ(std::string(names.mFilters[0][0].second), "*.sp; *.spc; *.cir");
    EXPECT_EQ(std::string(names.mFilters[0][1].second), "*.*");

    // Cancelled: no name.
    EXPECT_TRUE(PromptEncryptedFileName(msDocument.c_str()).IsEmpty());
}

} // namespace
