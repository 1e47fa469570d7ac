// The shell's opener: what each call would start (recorded through the hook), and one real start
// of the helper program with its parameters split by the Windows rules.
#include "platform/win/ShellExecute.h"

#include "tests/platform/helpers/ProcessTestSupport.h"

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

} // namespace
