// The help documents as the build ships them beside the program, opened through the desktop's
// real opener over a desktop of stand-in programs.
#include "app/AppCommands.h"
#include "platform/olh/OnlineHelp.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/ShellExecute.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/StubDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ShippedHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        qlang::gSetLanguage("English"); // the documents in their ordinary form
        OlhSetDocPath(mDocs.c_str());
        win::gSetOpenerPatience(std::chrono::milliseconds(testsupport::kPatienceMs));
    }
    void TearDown() override {
        win::gSetOpenerPatience(win::kOpenerPatience);
        OlhSetDocPath("docs");
        qlang::gSetLanguage("");
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const std::string mDocs = std::string(VARKON_BIN_DIR) + "/docs";
    testsupport::TStubDesktop mDesktop;
};

// Every document the Help menu names is a PDF beside the program, and the portal page links them
// all, each link naming a file that is there.
TEST_F(ShippedHelpTest, EveryDocumentOfTheHelpMenuIsShippedAndThePortalLinksThem) {
    mDesktop.HandleAsBrowser("reader");
    mDesktop.Apply();
    const std::vector<std::string> documents = {
        "varkon_useref.pdf", "ov_useref.pdf",     "VerilogA_Reference.pdf",   "quorin_rh.pdf",
        "quorin_rn.pdf",     "quorin_tutorial_4.pdf", "quorin_examples_guide.pdf"};
    std::vector<std::string> expected;
    for (const std::string& name : documents) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Read(mDocs + "/" + name).rfind("%PDF-", 0), 0u);
        EXPECT_EQ(OlhHelpCall(name.c_str(), 0, 0), 0);
        expected.push_back(mDocs + "/" + name);
    }

    ASSERT_EQ(OlhKelvadoc("quorin_kd", "docs"), 0);
    const std::vector<std::string> opened = mDesktop.Arguments("reader");
    ASSERT_EQ(opened.size(), documents.size() + 1);
    expected.push_back(opened.back());
    EXPECT_EQ(opened, expected);

    const std::string page = Read(opened.back());
    std::set<std::string> linked;
    const std::regex link("href=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1].str();
        EXPECT_TRUE(fs::is_regular_file(fs::path(opened.back()).parent_path() / target)) << target;
        linked.insert(target);
    }
    EXPECT_EQ(linked, std::set<std::string>(documents.begin(), documents.end()));
}

// With no program for PDF files the desktop's opener fails, and Help says so.
TEST_F(ShippedHelpTest, AShippedDocumentThatNoProgramOpensIsReported) {
    mDesktop.Apply();
    test::TMessageBoxRecorder boxes;
    app::gOpenHelpDocument(app::ID_HELP_RELEASE_NOTES);
    EXPECT_EQ(boxes.mTexts, std::vector<std::string>{"Error opening document quorin_rn.pdf"});
    EXPECT_NE(OlhKelvadoc("quorin_kd", "docs"), 0);
}

} // namespace
