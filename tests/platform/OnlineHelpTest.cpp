// The help library opens only regular files of the documentation folder, through the opener.
#include "platform/olh/OnlineHelp.h"

#include "platform/win/ShellExecute.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class OnlineHelpTest : public ::testing::Test {
protected:
    // Points the documentation path at a fresh temporary folder. The shell-execute hook records
    // each call and answers with mnAnswer, so nothing is actually opened.
    void SetUp() override {
        ASSERT_TRUE(mDocs.isValid());
        OlhSetDocPath(mDocs.path().toUtf8().constData());
        win::gSetShellExecuteHook([this](const win::TShellExecuteCall& call) -> INT_PTR {
            mCalls.push_back(call);
            return mnAnswer;
        });
    }
    void TearDown() override {
        win::gSetShellExecuteHook(nullptr);
        // Removes the hook and puts the path back to "docs".
        OlhSetDocPath("docs");
    }
    std::string Docs(const std::string& name) const { return mDocs.path().toStdString() + "/" + name; }

    QTemporaryDir mDocs;
    std::vector<win::TShellExecuteCall> mCalls;
    // Tests change this to make the opener report a failure.
    INT_PTR mnAnswer = win::kShellExecuteSuccess;
};

TEST_F(OnlineHelpTest, OpensRegularFilesOnlyAndReportsAnOpenerThatFails) {
    std::ofstream(Docs("quorin_rn.pdf")) << "%PDF";
    // A folder with a file-like name must be refused, like names outside the folder, the empty
    // name and null.
    QDir(mDocs.path()).mkdir("folder.pdf");
    EXPECT_EQ(OlhHelpCall("quorin_rn.pdf", 0, 0), 0);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].verb, "open");
    EXPECT_EQ(mCalls[0].arguments.back(), Docs("quorin_rn.pdf"));

    for (const char* name : {"missing.pdf", "folder.pdf", "", "../quorin_rn.pdf", ".."})
        EXPECT_NE(OlhHelpCall(name, 0, 0), 0) << name;
    EXPECT_NE(OlhHelpCall(nullptr, 0, 0), 0);
    EXPECT_EQ(mCalls.size(), 1u) << "nothing else was opened";

    // When the opener returns SE_ERR_NOASSOC, the help call reports failure.
    mnAnswer = win::SE_ERR_NOASSOC;
    EXPECT_NE(OlhHelpCall("quorin_rn.pdf", 0, 0), 0);
}

TEST_F(OnlineHelpTest, PortalPageInItsSubfolderOrBesideIt) {
    // With no page present, the call fails. A page beside the subfolder is opened, and once the
    // subfolder has its own copy, that copy is opened instead.
    EXPECT_NE(OlhKelvadoc("quorin_kd", "docs"), 0);
    std::ofstream(Docs("quorin_kd.html")) << "<html/>";
    EXPECT_EQ(OlhKelvadoc("quorin_kd", "docs"), 0);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].arguments.back(), Docs("quorin_kd.html"));
    QDir(mDocs.path()).mkdir("docs");
    std::ofstream(Docs("docs/quorin_kd.html")) << "<html/>";
    EXPECT_EQ(OlhKelvadoc("quorin_kd", "docs"), 0);
    EXPECT_EQ(mCalls.back().arguments.back(), Docs("docs/quorin_kd.html"));
}

} // namespace
