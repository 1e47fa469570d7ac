// Verilog-A/MS encryption with the stand-in tool in a temporary program folder: where the tool
// comes from and what VORIDAN_HOME it sees, how its output and exit decide the message, and that
// a file name is only ever data on the tool's command line.
#include "foundation/PathFunctions.h"
#include "platform/mfc/AfxRes.h"
#include "platform/win/FileSystem.h"
#include "protection/VerilogAmsEncryption.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/protection/AesDecryptor.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

const char kHdlIntro[] = "The Varkon command to use the encrypted Verilog-A/MS code is:";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class VerilogAmsEncryption : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mProgram.Path().empty());
        const char* home = std::getenv("VORIDAN_HOME");
        if (home) mSavedHome = home;
        ::unsetenv("VORIDAN_HOME");
        fs::create_directories(msHome + "/lib.win64");
        fs::create_symlink(VARKON_BIN_DIR "/voridanda/lib.win64/vams.exe",
                           msHome + "/lib.win64/vams.exe");
        gSetVerilogAmsProgramFolder(CStringU(mProgram.Path().c_str()));
    }
    void TearDown() override {
        gSetVerilogAmsProgramFolder(CStringU());
        if (mSavedHome)
            ::setenv("VORIDAN_HOME", mSavedHome->c_str(), 1);
        else
            ::unsetenv("VORIDAN_HOME");
    }

    // A source in the work folder.
    std::string Source(const std::string& name, const std::string& text) {
        const std::string path = mWork / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // What the encrypted file holds after its header line, decrypted under the default key.
    static std::string Decrypted(const std::string& path) {
        const std::string file = ReadFile(path);
        const std::size_t header = file.find('\n');
        if (header == std::string::npos) return "<no header line>";
        const auto plain =
            testprotection::DecryptArmour(file.substr(header + 1), testprotection::DeriveKey(u""));
        return plain.error.empty() ? plain.text : "<" + plain.error + ">";
    }
    // The entries of the user's temporary folder, where the tool's log is made.
    static std::size_t TemporaryFiles() {
        const std::optional<std::string> folder =
            win::gHostPath(gGetTempDirectory().ToStdWString());
        if (!folder || !fs::is_directory(*folder)) return 0;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(*folder), fs::directory_iterator()));
    }

    testsupport::TTempFolder mProgram;
    testsupport::TTempFolder mWork;
    std::string msHome = mProgram / "voridanda";
    std::optional<std::string> mSavedHome;
    test::TMessageBoxRecorder mBoxes;
};

// VORIDAN_HOME absent: it is set to the default folder for this process and the tool, which
// encrypts; the message ends with the ".hdl" line of the output, and the tool's log is gone.
TEST_F(VerilogAmsEncryption, AbsentHomeIsSetAndTheToolRuns) {
    const std::string source = Source("filter.va", "module filter(a);\n  // \xC3\xA9\nendmodule\n");
    std::ofstream(mWork / "filter.vap") << "older output\n";
    const std::size_t temporaryBefore = TemporaryFiles();

    AutoEncryptVerilog(source.c_str());

    ASSERT_NE(std::getenv("VORIDAN_HOME"), nullptr);
    EXPECT_EQ(std::string(std::getenv("VORIDAN_HOME")), msHome);
    ASSERT_EQ(mBoxes.mTexts.size(), 1u);
    const std::string& message = mBoxes.mTexts[0];
    EXPECT_EQ(mBoxes.mTypes[0], MB_ICONINFORMATION);
    EXPECT_TRUE(Contains(message, "VORIDAN_HOME=" + msHome + "\n")) << message;
    const std::string ending = std::string("\n") + kHdlIntro + "\n.hdl filter.vap\n";
    ASSERT_GE(message.size(), ending.size());
    EXPECT_EQ(message.substr(message.size() - ending.size()), ending);
    EXPECT_EQ(Decrypted(mWork / "filter.vap"), "module filter(a);\n  // \xC3\xA9\nendmodule\n");
    EXPECT_EQ(TemporaryFiles(), temporaryBefore);
}

// VORIDAN_HOME set to another existing folder: no complaint, the tool still comes from the
// default folder (the other one holds none) and sees the value as it was.
TEST_F(VerilogAmsEncryption, HomeSetElsewhereIsPassedOn) {
    testsupport::TTempFolder other;
    ::setenv("VORIDAN_HOME", other.Path().c_str(), 1);
    const std::string source = Source("amp.vams", "module amp;\nendmodule\n");

    AutoEncryptVerilog(source.c_str());

    EXPECT_EQ(std::string(std::getenv("VORIDAN_HOME")), other.Path());
    ASSERT_EQ(mBoxes.mTexts.size(), 1u);
    EXPECT_EQ(mBoxes.mTypes[0], MB_ICONINFORMATION);
    EXPECT_TRUE(Contains(mBoxes.mTexts[0], "VORIDAN_HOME=" + other.Path() + "\n"));
    EXPECT_TRUE(Contains(mBoxes.mTexts[0], "\n.hdl amp.vamsp\n"));
    EXPECT_EQ(Decrypted(mWork / "amp.vamsp"), "module amp;\nendmodule\n");
}

// Installation folders that are missing: the message of each case, and no run.
TEST_F(VerilogAmsEncryption, MissingFoldersStopBeforeTheRun) {
    const std::string source = Source("f.va", "module f;\nendmodule\n");
    const std::string missing = mWork / "nowhere";

    ::setenv("VORIDAN_HOME", missing.c_str(), 1);
    AutoEncryptVerilog(source.c_str());
    EXPECT_EQ(mBoxes.mTexts, std::vector<std::string>{
                                 "Environment Variable VORIDAN_HOME is set to a non-existent "
                                 "directory (" + missing + ")."});

    ::unsetenv("VORIDAN_HOME");
    fs::remove_all(msHome);
    AutoEncryptVerilog(source.c_str());
    ASSERT_EQ(mBoxes.mTexts.size(), 2u);
    EXPECT_EQ(mBoxes.mTexts[1], "Verilog-AMS installation directory does not exist.\n  (" +
                                    msHome +
                                    ")\nEnvironment Variable VORIDAN_HOME must be set,\nor the "
                                    "installation must be repaired.");
    EXPECT_EQ(mBoxes.mTypes, (std::vector<UINT>{MB_ICONERROR, MB_ICONERROR}));
    EXPECT_FALSE(fs::exists(mWork / "f.vap"));
}

// The tool's output and exit decide the outcome; a failure never shows the ".hdl" line.
TEST_F(VerilogAmsEncryption, ToolOutcomes) {
    struct TCase {
        const char* steering; // the word after "//#standin vams", or ""
        UINT icon;
        const char* shown;
        bool hdl;
        bool output;
    } cases[] = {
        {"", MB_ICONINFORMATION, "Encrypted ", true, true},
        {"error", MB_ICONERROR, "error: ", false, false},
        {"note", MB_ICONINFORMATION, "the word Error: stands here", true, true},
        {"exit=3", MB_ICONERROR, "The Verilog-AMS tool wrote no encrypted file:\n", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.steering);
        const std::string text = std::string("module m;\n//#standin vams ") + c.steering +
                                 "\nendmodule\n";
        const std::string source = Source("m.va", text);
        std::ofstream(mWork / "m.vap") << "older output\n";
        mBoxes.mTexts.clear();
        mBoxes.mTypes.clear();

        AutoEncryptVerilog(source.c_str());

        ASSERT_EQ(mBoxes.mTexts.size(), 1u);
        EXPECT_EQ(mBoxes.mTypes[0], c.icon);
        EXPECT_TRUE(Contains(mBoxes.mTexts[0], c.shown)) << mBoxes.mTexts[0];
        EXPECT_EQ(Contains(mBoxes.mTexts[0], ".hdl "), c.hdl) << mBoxes.mTexts[0];
        EXPECT_EQ(fs::exists(mWork / "m.vap"), c.output); // the older output went first
        if (c.output) {
            EXPECT_EQ(Decrypted(mWork / "m.vap"), text);
        }
    }
}

// A tool that cannot be started is said so, with the program's path.
TEST_F(VerilogAmsEncryption, ToolThatCannotStart) {
    fs::remove(msHome + "/lib.win64/vams.exe");
    const std::string source = Source("f.va", "module f;\nendmodule\n");
    const std::size_t temporaryBefore = TemporaryFiles();
    AutoEncryptVerilog(source.c_str());
    EXPECT_EQ(mBoxes.mTexts, std::vector<std::string>{"The Verilog-AMS tool could not be started:\n" +
                                                      msHome + "/lib.win64/vams.exe"});
    EXPECT_EQ(mBoxes.mTypes, std::vector<UINT>{MB_ICONERROR});
    EXPECT_EQ(TemporaryFiles(), temporaryBefore);
}

// A file name with blanks, ";", "$(...)" and quotes reaches the tool as one argument: it is
// encrypted, and nothing the name spells is run.
TEST_F(VerilogAmsEncryption, FileNameIsOnlyData) {
    const std::string name = "my filter; touch pwned $(touch pwned2) \"q\".va";
    const std::string source = Source(name, "module q;\nendmodule\n");
    const std::string output = source + "p";

    AutoEncryptVerilog(source.c_str());

    ASSERT_EQ(mBoxes.mTexts.size(), 1u);
    EXPECT_EQ(mBoxes.mTypes[0], MB_ICONINFORMATION) << mBoxes.mTexts[0];
    EXPECT_EQ(Decrypted(output), "module q;\nendmodule\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(mWork.Path()), fs::directory_iterator()), 2);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

// The tool named with a folder for its source says it cannot read it, and ends as it does for
// any source it cannot read, instead of aborting.
TEST(VerilogAmsTool, AFolderForASourceIsRefusedWithoutACrash) {
    testsupport::TTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string tool = VARKON_BIN_DIR "/voridanda/lib.win64/vams.exe", command = "auto_encrypt";
    std::string source = folder.Path(), output = folder / "out.txt";
    char* argv[] = {tool.data(), command.data(), source.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadFile(output).find("Error: cannot read " + source), std::string::npos)
        << ReadFile(output);
}

} // namespace
