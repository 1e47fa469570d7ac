// Encrypt from the started shell's File menu on an open netlist with protected blocks: the
// dialog takes the user's or the default password, the copy is saved under the name the user
// gives, and its blocks read back (with an independent AES reader) as the document's text, which
// itself stays as it was. A netlist the protection parser refuses shows its error and writes
// nothing; a text file cannot be encrypted.
#include "tests/app/ShellFixture.h"

#include "platform/mfc/QtBridge.h"
#include "platform/qedit/EditDocument.h"
#include "protection/ProtectedText.h"
#include "protection/ProtectionSettings.h"
#include "protection/TSaveEncryptedFileDlg.h"
#include "tests/protection/AesDecryptor.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <vector>

namespace {

using namespace testshell;

constexpr UINT kEncrypt = 32861;

const char* const kNetlist = "* amplifier\n"
                             "R1 in out 1k\n"
                             ".PROTECT\n"
                             "R2 out 0 2k\n"
                             "C1 out 0 1n\n"
                             ".UNPROTECT\n"
                             ".PROTECT KEY=Blk_2\n"
                             "R3 a b 5\n"
                             ".UNPROTECT\n"
                             ".end\n";

class EncryptShellTest : public ShellFixture {
protected:
    qedit::TEditDocument* Open(const std::string& name, const std::string& text) {
        const fs::path path = mFolder / name;
        std::ofstream(path, std::ios::binary) << text;
        return dynamic_cast<qedit::TEditDocument*>(mpApp->CWinApp::OpenDocumentFile(path.string().c_str()));
    }
    // The File menu's Encrypt item as the menu shows it when it opens; null when it is missing.
    QAction* EncryptItem() {
        auto* bar = Frame()->GetWidget()->findChild<QMenuBar*>();
        if (bar == nullptr || bar->actions().isEmpty() || bar->actions().front()->menu() == nullptr) return nullptr;
        QMenu* file = bar->actions().front()->menu();
        emit file->aboutToShow();
        for (QAction* action : file->actions())
            if (mfc::gActionCommandId(action) == kEncrypt) return action;
        return nullptr;
    }
    // The armour of each block of the written copy; the plain text around them joined.
    struct TCopy {
        std::vector<TProtectedSegment> segments;
        std::string plain;
        std::vector<std::string> armours;
    };
    static TCopy ReadCopy(const fs::path& path) {
        TCopy copy;
        copy.segments = ParseProtectedText(CString(ReadFile(path).c_str()));
        for (const TProtectedSegment& segment : copy.segments) {
            if (segment.mnKind == SegmentPlain) copy.plain += segment.msText.GetString();
            else copy.armours.push_back(segment.msText.GetString());
        }
        return copy;
    }
};

TEST_F(EncryptShellTest, TheMenuCommandSavesAnEncryptedCopyThatReadsBackUnderItsPasswords) {
    struct TCase {
        const char* name;
        const char16_t* password; // null: the default password stays ticked
    };
    const std::u16string defaultPassword = gGetDefaultProtectionPassword().ToStdWString();
    const TCase cases[] = {{"own", u"Secret_7"}, {"default", nullptr}};
    ASSERT_TRUE(Start());
    qedit::TEditDocument* document = Open("amp.sp", kNetlist);
    ASSERT_NE(document, nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = mFolder / (std::string("amp_") + c.name + ".sp");
        test::TFileDialogRecorder names;
        names.Answer(target.string());
        bool shown = false;
        TModalAnswer<TSaveEncryptedFileDlg> answer([&](TSaveEncryptedFileDlg& dialog) {
            shown = true;
            if (c.password != nullptr) {
                QTest::mouseClick(dialog.GetDlgItem(TSaveEncryptedFileDlg::IDC_USE_DEFAULT_PASSWORD)->GetWidget(),
                                  Qt::LeftButton);
                const QString password = QString::fromStdU16String(c.password);
                for (UINT id : {TSaveEncryptedFileDlg::IDC_PASSWORD, TSaveEncryptedFileDlg::IDC_CONFIRM_PASSWORD})
                    QTest::keyClicks(dialog.GetDlgItem(static_cast<int>(id))->GetWidget(), password);
            }
            QTest::mouseClick(dialog.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
        });
        QAction* item = EncryptItem();
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        ASSERT_TRUE(WaitFor([&] { return shown && QApplication::activeModalWidget() == nullptr; }));

        EXPECT_EQ(names.mDefaultExtensions, std::vector<std::string>{"sp"});
        EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
        const TCopy copy = ReadCopy(target);
        EXPECT_EQ(copy.plain, "* amplifier\nR1 in out 1k\n.end\n");
        ASSERT_EQ(copy.armours.size(), 2u);
        for (const TProtectedSegment& segment : copy.segments) {
            EXPECT_NE(segment.mnKind, static_cast<std::uint32_t>(SegmentToEncrypt));
            EXPECT_TRUE(segment.msKey.IsEmpty()); // no key travels with the copy
        }
        const std::u16string password = c.password ? c.password : defaultPassword;
        const auto first = testprotection::DecryptArmour(copy.armours[0], testprotection::DeriveKey(password));
        EXPECT_EQ(first.error, "");
        EXPECT_EQ(first.text, "R2 out 0 2k\nC1 out 0 1n\n");
        const auto second = testprotection::DecryptArmour(copy.armours[1], testprotection::DeriveKey(u"Blk_2"));
        EXPECT_EQ(second.error, "");
        EXPECT_EQ(second.text, "R3 a b 5\n");
        // The document and its file are untouched.
        EXPECT_EQ(std::string(document->GetText()), kNetlist);
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(ReadFile(mFolder / "amp.sp"), kNetlist);
    }
}

TEST_F(EncryptShellTest, ARefusedNetlistShowsTheParserErrorAndATextFileCannotBeEncrypted) {
    ASSERT_TRUE(Start());
    test::TFileDialogRecorder names;
    ASSERT_NE(Open("nested.sp", ".PROTECT\nR1 a b 1\n.PROTECT\n"), nullptr);
    QAction* item = EncryptItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(WaitFor([&] { return !mpBoxes->mTexts.empty(); }));
    EXPECT_EQ(mpBoxes->mTexts, std::vector<std::string>{"Error parsing data: Line #3: Nested .PROTECT"});
    EXPECT_TRUE(names.mDefaultExtensions.empty()); // no dialog, no name asked for
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 1);

    ASSERT_NE(Open("notes.txt", ".PROTECT\nR1 a b 1\n.UNPROTECT\n"), nullptr);
    item = EncryptItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
}

} // namespace
