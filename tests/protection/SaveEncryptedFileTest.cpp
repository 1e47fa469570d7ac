// The Encrypt dialog's work without its window: the OK button's outcomes, the written copy read
// back with the tests' own decryptor, the refusal of the document's own file under other names,
// and a save that fails halfway.
#include "platform/mfc/AfxRes.h"
#include "protection/ProtectionSettings.h"
#include "protection/TSaveEncryptedFileState.h"
#include "tests/protection/AesDecryptor.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kNoBlocks[] =
    "Cannot encrypt.\nThe file does not contain any .PROTECT/.UNPROTECT command blocks.";
const char kAlreadyEncrypted[] = "Cannot encrypt.\nThe file is already encrypted.";
const char kPasswordRule[] =
    "The password must contain alpha-numeric characters only and should not be empty.";
const char kMismatch[] = "Passwords don't match";
const char kSavingFailed[] = "Saving failed";

// "R1 in out 1k\n" in the armour this system writes, under the default password.
const char kOldArmour[] = "\n11B7850CB225F7C44BB7AAA26A6B4CA258FA41D3934633BF4B47A1F8175A8A52\n";

std::string Str(const CString& s) { return std::string(s.GetString(), s.GetLength()); }
CString Cs(const std::string& s) { return CString(s.data(), static_cast<int>(s.size())); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Answers for the dialog's window: records what it shows, answers the name prompt from a queue
// (cancel when empty) after an optional action, and records how it closed (-1: still open).
class TRecordingPort : public TSaveEncryptedFilePort {
public:
    void ShowError(const CString& text) override { mErrors.push_back(Str(text)); }
    CString PromptFileName(const CString& documentPath) override {
        ++mnPrompts;
        msPromptedFor = Str(documentPath);
        if (mOnPrompt) mOnPrompt();
        if (mNames.empty()) return CString();
        const std::string name = mNames.front();
        mNames.pop_front();
        return Cs(name);
    }
    void Close(int result) override { mnClosed = result; }

    std::vector<std::string> mErrors;
    std::deque<std::string> mNames;
    std::function<void()> mOnPrompt;
    std::string msPromptedFor;
    int mnPrompts = 0;
    int mnClosed = -1;
};

TSaveEncryptedFileState MakeState(const std::string& netlist, const std::string& document) {
    return TSaveEncryptedFileState(ParseProtectedText(Cs(netlist)), Cs(document));
}

// The written netlist taken apart line by line, independently of the library's parser: the text
// outside blocks, and each block's start line and text.
struct TWrittenBlock {
    std::string startLine;
    std::string text;
};
struct TWritten {
    std::vector<std::string> plain; // the text before each block, and after the last
    std::vector<TWrittenBlock> blocks;
};
TWritten SplitWritten(const std::string& file) {
    TWritten out;
    out.plain.emplace_back();
    bool inBlock = false;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find('\n', at);
        end = end == std::string::npos ? file.size() : end + 1;
        const std::string line = file.substr(at, end - at);
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
            bare.pop_back();
        if (!inBlock && bare.rfind(".PROT", 0) == 0) {
            out.blocks.push_back({bare, ""});
            inBlock = true;
        } else if (inBlock && bare == ".UNPROTECT") {
            out.plain.emplace_back();
            inBlock = false;
        } else if (inBlock) {
            out.blocks.back().text += line;
        } else {
            out.plain.back() += line;
        }
        at = end;
    }
    return out;
}

class SaveEncryptedFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Path().empty());
        WriteFile(msDocument, "document on disk\n");
    }
    testsupport::TTempFolder mFolder;
    std::string msDocument = mFolder / "amp.sp";
    std::string msTarget = mFolder / "amp_enc.sp";
};

// OK, row by row of the failure table: what is shown, whether the name prompt comes, how the
// dialog ends, and under which key the written block decrypts.
TEST_F(SaveEncryptedFile, OkOutcomes) {
    const std::string needing = "* top\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n";
    const std::string ownKey = "* top\n.PROTECT KEY=Own_1\nR1 a b 1k\n.UNPROTECT\n";
    const std::string encrypted = std::string("* top\n.PROTECT\n") + kOldArmour + ".UNPROTECT\n";
    struct TCase {
        const char* name;
        std::string netlist;
        BOOL useDefault;
        const char* password;
        const char* confirmation;
        bool answerPrompt;
        const char* error; // "" for none
        int prompts;
        int closed;
        const char16_t* key; // the block's key when written, else null
    } cases[] = {
        {"no blocks", "* top\nR1 a b 1k\n", TRUE, "", "", true, kNoBlocks, 0, IDCANCEL, nullptr},
        {"already encrypted", encrypted, FALSE, "pw", "pw", true, kAlreadyEncrypted, 0, IDCANCEL,
         nullptr},
        {"default box ticked", needing, TRUE, "", "", true, "", 1, IDOK, u""},
        {"empty password", needing, FALSE, "", "", true, kPasswordRule, 0, -1, nullptr},
        {"blank in password", needing, FALSE, "a b", "a b", true, kPasswordRule, 0, -1, nullptr},
        {"hyphen in password", needing, FALSE, "a-b", "a-b", true, kPasswordRule, 0, -1, nullptr},
        {"confirmation differs in case", needing, FALSE, "Pass_1", "pass_1", true, kMismatch, 0, -1,
         nullptr},
        {"own password with underscore", needing, FALSE, "Pass_1", "Pass_1", true, "", 1, IDOK,
         u"Pass_1"},
        {"text typed before ticking", needing, TRUE, "x-y", "", true, "", 1, IDOK, u"x-y"},
        {"block with its own key", ownKey, FALSE, "", "", true, "", 1, IDOK, u"Own_1"},
        {"name prompt cancelled", needing, TRUE, "", "", false, "", 1, IDCANCEL, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(msTarget);
        TSaveEncryptedFileState state = MakeState(c.netlist, msDocument);
        state.mbUseDefaultPassword = c.useDefault;
        state.msPassword = c.password;
        state.msConfirmation = c.confirmation;
        TRecordingPort port;
        if (c.answerPrompt) port.mNames.push_back(msTarget);

        state.OnOK(port);

        EXPECT_EQ(port.mErrors, *c.error ? std::vector<std::string>{c.error}
                                         : std::vector<std::string>{});
        EXPECT_EQ(port.mnPrompts, c.prompts);
        EXPECT_EQ(port.mnClosed, c.closed);
        EXPECT_EQ(ReadFile(msDocument), "document on disk\n");
        ASSERT_EQ(fs::exists(msTarget), c.key != nullptr);
        if (!c.key) continue;
        EXPECT_EQ(port.msPromptedFor, msDocument);
        const TWritten written = SplitWritten(ReadFile(msTarget));
        ASSERT_EQ(written.blocks.size(), 1u);
        EXPECT_EQ(written.blocks[0].startLine, ".PROTECT");
        const auto plain = testprotection::DecryptArmour(written.blocks[0].text,
                                                         testprotection::DeriveKey(c.key));
        EXPECT_EQ(plain.error, "");
        EXPECT_EQ(plain.text, "R1 a b 1k\n");
    }
}

// The written copy: new blocks decrypt under their keys, old armour and plain parts (with their
// CR LF) are kept byte for byte, and no start line carries a key.
TEST_F(SaveEncryptedFile, WrittenFileReadsBack) {
    const std::string netlist = std::string("* amplifier\r\n.param g=2\r\n") +
                                ".PROTECT\r\nR1 in mid 1k\r\nC1 mid 0 1p\r\n.UNPROTECT\r\n"
                                "X1 a b sub\n"
                                ".PROTECT PASSWORD=Blk_9\nM1 d g s b nch\n.UNPROTECT\n"
                                ".PROTECT\n" +
                                kOldArmour +
                                ".UNPROTECT\n"
                                "* between\n"
                                ".prot\nQ1 c b e npn\n.unprot\n"
                                ".end";
    TSaveEncryptedFileState state = MakeState(netlist, msDocument);
    state.mbUseDefaultPassword = FALSE;
    state.msPassword = "User_7";
    state.msConfirmation = "User_7";
    TRecordingPort port;
    port.mNames.push_back(msTarget);
    state.OnOK(port);
    ASSERT_EQ(port.mErrors, std::vector<std::string>{});
    ASSERT_EQ(port.mnClosed, IDOK);

    const TWritten written = SplitWritten(ReadFile(msTarget));
    const std::vector<std::string> plain = {"* amplifier\r\n.param g=2\r\n", "X1 a b sub\n", "",
                                            "* between\n", ".end\n"};
    EXPECT_EQ(written.plain, plain);
    struct TExpected {
        const char16_t* key;
        const char* text;
    } expected[] = {
        {u"User_7", "R1 in mid 1k\r\nC1 mid 0 1p\r\n"},
        {u"Blk_9", "M1 d g s b nch\n"},
        {nullptr, kOldArmour},
        {u"User_7", "Q1 c b e npn\n"},
    };
    ASSERT_EQ(written.blocks.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written.blocks[i].startLine, ".PROTECT");
        if (!expected[i].key) {
            EXPECT_EQ(written.blocks[i].text, expected[i].text);
            continue;
        }
        const auto block = testprotection::DecryptArmour(written.blocks[i].text,
                                                         testprotection::DeriveKey(expected[i].key));
        EXPECT_EQ(block.error, "");
        EXPECT_EQ(block.text, expected[i].text);
    }
}

// The copy takes the permissions of the file it replaces.
TEST_F(SaveEncryptedFile, ReplacedTargetKeepsItsPermissions) {
    WriteFile(msTarget, "older copy\n");
    ASSERT_EQ(::chmod(msTarget.c_str(), 0640), 0);
    TSaveEncryptedFileState state = MakeState(".PROTECT\nR1 a b 1\n.UNPROTECT\n", msDocument);
    TRecordingPort port;
    port.mNames.push_back(msTarget);
    state.OnOK(port);
    ASSERT_EQ(port.mnClosed, IDOK);
    struct stat info {};
    ASSERT_EQ(::stat(msTarget.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(SplitWritten(ReadFile(msTarget)).blocks.size(), 1u);
}

// The document's own file is refused under any name that leads to it.
TEST_F(SaveEncryptedFile, SameFileTable) {
    const std::string other = mFolder / "other.sp";
    WriteFile(other, "another file\n");
    fs::create_directory(mFolder / "sub");
    fs::create_symlink(msDocument, mFolder / "link.sp");
    fs::create_hard_link(msDocument, mFolder / "hard.sp");
    struct TCase {
        std::string candidate;
        bool same;
    } cases[] = {
        {msDocument, true},
        {mFolder / "AMP.SP", true},
        {mFolder / "./amp.sp", true},
        {mFolder / "sub/../amp.sp", true},
        {mFolder / "link.sp", true},
        {mFolder / "hard.sp", true},
        {other, false},
        {mFolder / "new.sp", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsSameFilePath(Cs(msDocument), Cs(c.candidate)), c.same) << c.candidate;
}

// A save that fails after the name was chosen: the folder of the target became a regular file.
// The dialog stays open with "Saving failed" and nothing on the disk changes; with the folder
// back, OK writes to the chosen name without asking again.
TEST_F(SaveEncryptedFile, FailedWriteKeepsTheDialogOpenAndTheName) {
    const std::string folder = mFolder / "out";
    const std::string moved = mFolder / "out.away";
    const std::string target = folder + "/enc.sp";
    fs::create_directory(folder);
    WriteFile(target, "older copy\n");
    TSaveEncryptedFileState state = MakeState("* t\n.PROTECT\nR1 a b 1\n.UNPROTECT\n", msDocument);
    TRecordingPort port;
    port.mNames.push_back(target);
    port.mOnPrompt = [&] {
        fs::rename(folder, moved);
        WriteFile(folder, "a file where the folder was\n");
    };
    state.OnOK(port);
    EXPECT_EQ(port.mErrors, std::vector<std::string>{kSavingFailed});
    EXPECT_EQ(port.mnClosed, -1);
    EXPECT_EQ(Str(state.GetSavePath()), target);
    EXPECT_EQ(ReadFile(folder), "a file where the folder was\n");
    EXPECT_EQ(ReadFile(moved + "/enc.sp"), "older copy\n");
    // The document, the file and the moved folder: no new file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder.Path()), fs::directory_iterator()), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);

    fs::remove(folder);
    fs::rename(moved, folder);
    port.mOnPrompt = nullptr;
    port.mErrors.clear();
    state.OnOK(port);
    EXPECT_EQ(port.mErrors, std::vector<std::string>{});
    EXPECT_EQ(port.mnPrompts, 1);
    EXPECT_EQ(port.mnClosed, IDOK);
    const TWritten written = SplitWritten(ReadFile(target));
    ASSERT_EQ(written.blocks.size(), 1u);
    EXPECT_EQ(testprotection::DecryptArmour(written.blocks[0].text, testprotection::DeriveKey(u""))
                  .text,
              "R1 a b 1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Encryption that runs out of memory (in a child with little address space left) shows "Saving
// failed" and writes nothing: no empty block passes for the text it stood for.
TEST_F(SaveEncryptedFile, OutOfMemoryWritesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
#endif
    std::string netlist = "* big\n.PROTECT\n";
    const std::string line = "R1 a b 1k\n";
    while (netlist.size() < (48u << 20))
        netlist += line;
    netlist += ".UNPROTECT\n";
    TSaveEncryptedFileState state = MakeState(netlist, msDocument);
    netlist = std::string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (24u << 20);
        const rlimit space{limit, limit};
        int code = ::setrlimit(RLIMIT_AS, &space) == 0 ? 0 : 64;
        TRecordingPort port;
        port.mNames.push_back(msTarget);
        state.OnOK(port);
        if (port.mErrors != std::vector<std::string>{kSavingFailed}) code |= 1;
        if (port.mnPrompts != 0) code |= 2;
        if (port.mnClosed != -1) code |= 4;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(msTarget));
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder.Path()), fs::directory_iterator()), 1);
}

} // namespace
