// The shell's opener: what each call would start (recorded through the hook), one real start of
// the helper program with its parameters split by the Windows rules, and the real desktop opener
// over a desktop of stand-in programs, whose failure is the call's.
#include "platform/win/ShellExecute.h"

#include "tests/platform/helpers/ProcessTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/StubDesktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varkon-shell-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        std::ofstream(mDir / "log file.txt") << "x";
        std::ofstream(mDir / "tool") << "#!";
        fs::permissions(mDir / "tool", fs::perms::owner_all);
        fs::create_directory(mDir / "sub dir");
    }
    void TearDown() override {
        win::gSetShellExecuteHook(nullptr);
        fs::remove_all(mDir);
    }
    fs::path mDir;
};

TEST_F(ShellExecuteTest, DocumentsAndFoldersGoToTheOpenerProgramsStartWithTheirArguments) {
    std::vector<win::TShellExecuteCall> calls;
    win::gSetShellExecuteHook([&](const win::TShellExecuteCall& call) {
        calls.push_back(call);
        return win::kShellExecuteSuccess;
    });
    const std::string doc = (mDir / "log file.txt").string();
    const std::string folder = (mDir / "sub dir").string();
    const std::string tool = (mDir / "tool").string();
    const struct {
        const char* verb;
        std::string file;
        const char* parameters;
        INT_PTR answer;
        std::vector<std::string> arguments; // empty: nothing started
    } cases[] = {
        {"open", doc, nullptr, win::kShellExecuteSuccess, {"xdg-open", doc}},
        {nullptr, doc, "ignored", win::kShellExecuteSuccess, {"xdg-open", doc}},
        {"explore", folder, nullptr, win::kShellExecuteSuccess, {"xdg-open", folder}},
        {"explore", doc, nullptr, win::SE_ERR_FNF, {}},
        {"open", (mDir / "missing.txt").string(), nullptr, win::SE_ERR_FNF, {}},
        {"print", doc, nullptr, win::SE_ERR_NOASSOC, {}},
        {"open", "", nullptr, win::SE_ERR_FNF, {}},
        {"open", "https://www.example.com/support/", nullptr, win::kShellExecuteSuccess,
         {"xdg-open", "https://www.example.com/support/"}},
        {"open", "HTTP://example.com/", nullptr, win::kShellExecuteSuccess, {"xdg-open", "HTTP://example.com/"}},
        {"open", "https://example.com/a b", nullptr, win::SE_ERR_FNF, {}},
        {"open", "ftp://example.com/", nullptr, win::SE_ERR_FNF, {}},
        {"open", tool, "\"a b\" c\\\"d e\\\\\"", win::kShellExecuteSuccess, {tool, "a b", "c\"d", "e\\"}},
        {"open", "diff.exe", "\"x.log\" \"y.log\"", win::kShellExecuteSuccess, {"diff.exe", "x.log", "y.log"}},
        {"open", "true", "x", win::kShellExecuteSuccess, {"true", "x"}}, // a program on the search path
        // Shell syntax stays text: one argument, no command run.
        {"open", tool, "\"$(rm -rf x); y\"", win::kShellExecuteSuccess, {tool, "$(rm -rf x); y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + (c.parameters ? c.parameters : ""));
        calls.clear();
        const HINSTANCE answer = win::ShellExecuteA(nullptr, c.verb, c.file.c_str(), c.parameters, nullptr, 1);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(answer), c.answer);
        if (c.arguments.empty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].arguments, c.arguments);
            EXPECT_EQ(calls[0].verb, c.verb ? c.verb : "open");
        }
    }
}

TEST_F(ShellExecuteTest, AProgramRunsWithTheArgumentsItsParametersSplitInto) {
    const fs::path out = mDir / "args out";
    const std::string parameters = "args \"" + out.string() + "\" \"two words\" a\\\"b";
    const HINSTANCE answer = win::ShellExecuteA(nullptr, "open", testsupport::HelperHostPath().c_str(),
                                                parameters.c_str(), mDir.string().c_str(), 1);
    ASSERT_GT(reinterpret_cast<INT_PTR>(answer), 32);
    // The helper writes its arguments as its last act; wait for all of them.
    const std::string expected = std::string("args") + '\0' + out.string() + '\0' + "two words" + '\0' + "a\"b" + '\0';
    std::string written;
    for (int i = 0; i < 2000 && written.find(expected) == std::string::npos; ++i) {
        std::ifstream in(out, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), {});
        if (written.find(expected) == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(written.find(expected), std::string::npos) << written;
}

class DesktopOpenerTest : public ShellExecuteTest {
protected:
    void SetUp() override {
        ShellExecuteTest::SetUp();
        // The opener's end decides here, however slow the machine.
        win::gSetOpenerPatience(std::chrono::milliseconds(testsupport::kPatienceMs));
        win::gSetShellExecuteReport([this](const std::string& line) { mReports.push_back(line); });
    }
    void TearDown() override {
        win::gSetOpenerPatience(win::kOpenerPatience);
        win::gSetShellExecuteReport(nullptr);
        ShellExecuteTest::TearDown();
    }
    INT_PTR Open(const char* verb, const std::string& path) {
        return reinterpret_cast<INT_PTR>(win::ShellExecuteA(nullptr, verb, path.c_str(), nullptr, nullptr, 1));
    }
    testsupport::TStubDesktop mDesktop;
    std::vector<std::string> mReports;
};

// With no program for a document or a folder, the opener ends in error and so does the call, with
// the opener's words for the log; a program that takes the path makes it a success.
TEST_F(DesktopOpenerTest, AnOpenerThatFindsNoProgramFailsTheCall) {
    mDesktop.Apply();
    const std::string doc = (mDir / "log file.txt").string();
    EXPECT_EQ(Open("open", doc), win::SE_ERR_NOASSOC);
    EXPECT_EQ(Open("explore", (mDir / "sub dir").string()), win::SE_ERR_NOASSOC);
    ASSERT_EQ(mReports.size(), 2u);
    EXPECT_EQ(mReports[0], "xdg-open " + doc + " ended with exit status 3: no program opens this type.");

    mDesktop.HandleAsBrowser("viewer");
    EXPECT_EQ(Open("open", doc), win::kShellExecuteSuccess);
    EXPECT_EQ(mDesktop.Arguments("viewer"), std::vector<std::string>{doc});
    EXPECT_EQ(mReports.size(), 2u);
}

TEST_F(DesktopOpenerTest, AProgramThatFailsToOpenThePathFailsTheCall) {
    mDesktop.HandleAsBrowser("broken", 1);
    mDesktop.Apply();
    const std::string doc = (mDir / "log file.txt").string();
    EXPECT_EQ(Open("open", doc), win::SE_ERR_NOASSOC);
    const std::vector<std::string> tried = mDesktop.Arguments("broken");
    ASSERT_FALSE(tried.empty());
    for (const std::string& argument : tried) EXPECT_EQ(argument, doc);
}

// Without a desktop session the opener runs the program in its own foreground: the call does not
// wait for the person to close it.
TEST_F(DesktopOpenerTest, AProgramStillOpenAfterThePatienceIsASuccess) {
    win::gSetOpenerPatience(std::chrono::milliseconds(50));
    mDesktop.Hold();
    mDesktop.HandleAsBrowser("viewer");
    mDesktop.Apply();
    EXPECT_EQ(Open("open", (mDir / "log file.txt").string()), win::kShellExecuteSuccess);
    mDesktop.Release();
    EXPECT_TRUE(mReports.empty());
}

} // namespace

