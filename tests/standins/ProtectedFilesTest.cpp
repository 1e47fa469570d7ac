// The files of a deck with protected blocks as ngspice's process prepares them (every file the deck
// includes, found as ngspice finds it, its blocks opened) and as its reads are guarded (a prepared
// file comes from memory under any of its names; any other file or command output that holds a
// block or the run's tag is refused).
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/host/protection/DeckFiles.h"
#include "standins/simulator/host/protection/ReadGuard.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

using namespace protectedtest;
using namespace standintest;
using standin::host::TDeckFiles;
using standin::host::TReadGuard;

// Runs in `folder` while it lives, as ngspice's process runs in the netlist's folder.
class TInFolder {
public:
    explicit TInFolder(const std::string& folder) : msBefore(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~TInFolder() { std::filesystem::current_path(msBefore); }

private:
    std::filesystem::path msBefore;
};

std::string Text(FILE* file) {
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    return text;
}

// ngspice looks for an included file as written (relative to the folder the run started in),
// then beside the file that includes it; each file is read once, where ngspice first meets it,
// with its blocks opened, and what a block includes is the block's.
TEST(ProtectedFilesTest, TheDeckFilesAreFoundAsNgspiceFindsThem) {
    testsupport::TTempFolder folder;
    WriteFile(folder / "lib/a.lib",
              testsupport::EncryptedCopy("* a\n.PROTECT\n.include b.inc\n.UNPROTECT\n.lib tt\n"
                                         ".include c.inc\n.endl tt\n"));
    WriteFile(folder / "lib/b.inc",
              testsupport::EncryptedCopy("* b\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n"));
    WriteFile(folder / "lib/c.inc", "* c beside a.lib\n");
    WriteFile(folder / "c.inc", "* c in the run's folder\n");
    TInFolder in(folder.Path());
    TDeckFiles files;
    std::string error;
    ASSERT_TRUE(files.Read(folder / "deck.sp",
                           Lines("t\n.lib lib/a.lib tt\n.include lib/b.inc\n.include none.inc\n"
                                 ".control\n.include c.inc\n.endc\n.end\n"),
                           error))
        << error;
    std::vector<std::string> paths;
    for (const auto& file : files.mFiles)
        paths.push_back(std::filesystem::path(file.msPath).lexically_normal().string());
    EXPECT_EQ(paths, (std::vector<std::string>{folder / "deck.sp", folder / "lib/a.lib",
                                               folder / "lib/b.inc", folder / "c.inc"}));
    ASSERT_EQ(files.mFiles.size(), 4u);
    EXPECT_EQ(Joined(files.mFiles[2].mLines), "* b\n.prot\nR1 a b 1k\n.unprot\n");
    EXPECT_EQ(files.mFiles[2].mnUnit, 1u) << "a block of a.lib includes it";
    EXPECT_EQ(files.mFiles[3].mnUnit, 3u) << "a.lib's plain text includes it";
    // The order: the deck's lines, each file's where it is first included.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    for (const auto& at : files.mOrder)
        order.emplace_back(at.mnFile, at.mnLine);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {1, 3},
        {1, 4}, {1, 5}, {3, 0}, {1, 6}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}};
    EXPECT_EQ(Joined(files.mFiles[1].mLines),
              "* a\n.prot\n.include b.inc\n.unprot\n.lib tt\n.include c.inc\n.endl tt\n");
    EXPECT_EQ(order, expected);

    // A block it cannot open is an error naming its file and line.
    WriteFile(folder / "lib/b.inc",
              testsupport::EncryptedCopy("* b\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n", "Other1"));
    EXPECT_FALSE(files.Read(folder / "deck.sp", Lines("t\n.include lib/b.inc\n"), error));
    EXPECT_TRUE(Contains(error, "Line 2 of \"" + (folder / "lib/b.inc") +
                                    "\": the protected block cannot be decrypted"))
        << error;
}

// What an encrypted block includes must be encrypted throughout: comments, block lines and a
// library's section lines may stand around its blocks, plain text may not, nor a block of plain
// text; the refusal names the file.
TEST(ProtectedFilesTest, WhatAnEncryptedBlockIncludesMustBeEncrypted) {
    const std::string cell = ".PROTECT\n.subckt zqcell a b\nR1 a b 1k\n.ends\n.UNPROTECT\n";
    const struct {
        const char* name;
        std::string included;
        bool refused;
    } cases[] = {
        {"encrypted, with comments", testsupport::EncryptedCopy("* cells\n\n" + cell), false},
        {"an encrypted library section",
         testsupport::EncryptedCopy("* corners\n.lib tt\n" + cell + ".endl tt\n.end\n"), false},
        {"plain text", "Espy spy 0 zqmid 0 1\n", true},
        {"plain text beside an encrypted block",
         testsupport::EncryptedCopy(cell) + ".global zqmid\n", true},
        {"a block of plain text", cell, true},
    };
    testsupport::TTempFolder folder;
    TInFolder in(folder.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder / "lib/cells.inc", c.included);
        WriteFile(folder / "lib/lib.lib",
                  testsupport::EncryptedCopy("* lib\n.PROTECT\n.include cells.inc\n.UNPROTECT\n"));
        TDeckFiles files;
        std::string error;
        const bool read =
            files.Read(folder / "deck.sp", Lines("t\n.include lib/lib.lib\n.end\n"), error);
        EXPECT_EQ(read, !c.refused) << error;
        if (!c.refused) continue;
        EXPECT_TRUE(Contains(error, "includes \"" + (folder / "lib/cells.inc") +
                                        "\", which holds plain text (line ") &&
                    Contains(error, "a protected block cannot include plain text"))
            << error;
    }
    // The same plain file included by the deck's plain text is the deck's.
    WriteFile(folder / "lib/cells.inc", "Espy spy 0 zqmid 0 1\n");
    TDeckFiles files;
    std::string error;
    EXPECT_TRUE(files.Read(folder / "deck.sp", Lines("t\n.include lib/cells.inc\n.end\n"), error))
        << error;
}

class ProtectedReadTest : public ::testing::Test {
protected:
    TReadGuard mGuard{"k3y7ag", [this](const std::string& line) { mReports.push_back(line); }};
    std::vector<std::string> mReports;
    testsupport::TTempFolder mFolder;
};

// A prepared file is handed over from memory whatever name ngspice reaches it by; its bytes on the
// disk are never read.
TEST_F(ProtectedReadTest, APreparedFileComesFromMemoryUnderAnyName) {
    WriteFile(mFolder / "lib.lib", "armour\n");
    std::filesystem::create_symlink(mFolder / "lib.lib", mFolder / "link.lib");
    std::string error;
    ASSERT_TRUE(mGuard.Prepare(mFolder / "lib.lib", "renamed\n", false, error)) << error;
    ASSERT_TRUE(mGuard.Prepare("/dev/null/deck", "the deck\n", true, error)) << error;
    EXPECT_FALSE(mGuard.Prepare(mFolder / "none.lib", "x", false, error));
    for (const std::string& name : {std::string(mFolder / "lib.lib"),
                                    std::string(mFolder / "link.lib"), mFolder / "./lib.lib"}) {
        FILE* file = mGuard.Open(name.c_str(), "r", std::fopen);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(Text(file), "renamed\n") << name;
        // ngspice reads some files twice.
        std::rewind(file);
        EXPECT_EQ(Text(file), "renamed\n") << name;
        std::fclose(file);
    }
    FILE* deck = mGuard.Open("/dev/null/deck", "r", std::fopen);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(Text(deck), "the deck\n");
    std::fclose(deck);
    EXPECT_TRUE(mReports.empty());
}

// Any other file is read first: one that holds a protected block, or the tag in any case (at a
// piece's end too), is refused with the reason; any other is the file itself, from its start.
TEST_F(ProtectedReadTest, AnyOtherFileWithABlockOrTheTagIsRefused) {
    const struct {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"plain", "t\nR1 a b 1k\n", false},
        {"an encrypted block", testsupport::EncryptedCopy("t\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n"),
         true},
        {"a block's start line alone", "t\n  .prot\nR1 a b 1k\n", true},
        {"a block's start with a local password", "t\n.PROTECT KEY=mine\n", true},
        {"the tag", "print @r.x1.rprobe_int_k3y7ag_1[resistance]\n", true},
        {"the tag in capitals", "PRINT V(X1.PROBE_INT_K3Y7AG_2)\n", true},
        {"the tag across two pieces", std::string(65534, 'x') + "k3y7ag\n", true},
        {"a part of the tag", "probe_int_k3y7a\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(mFolder / "f.cir", c.text);
        mReports.clear();
        errno = 0;
        FILE* file = mGuard.Open((mFolder / "f.cir").c_str(), "r", std::fopen);
        if (c.refused) {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(errno, EACCES);
            ASSERT_EQ(mReports.size(), 1u);
            EXPECT_TRUE(
                Contains(mReports[0], "Error: \"" + (mFolder / "f.cir") + "\" is not read: "))
                << mReports[0];
        } else {
            ASSERT_NE(file, nullptr);
            EXPECT_GE(fileno(file), 0) << "the file itself, for a code model that asks its size";
            EXPECT_EQ(Text(file), c.text);
            EXPECT_TRUE(mReports.empty());
        }
        if (file) std::fclose(file);
    }
    // What is no regular file is read once and handed over from memory.
    FILE* status = mGuard.Open("/proc/self/status", "r", std::fopen);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(Contains(Text(status), "TracerPid"));
    std::fclose(status);
}

// A back-quoted command's output reaches ngspice from memory, refused when it holds the tag; the
// stream is closed as a file.
TEST_F(ProtectedReadTest, ACommandsOutputWithTheTagIsRefused) {
    FILE* plain = mGuard.OpenCommand("echo mdump", "r", popen, pclose);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Text(plain), "mdump\n");
    EXPECT_TRUE(TReadGuard::ReleaseOwnStream(plain));
    EXPECT_FALSE(TReadGuard::ReleaseOwnStream(plain));
    std::fclose(plain);
    FILE* tagged =
        mGuard.OpenCommand("echo print v\\(x1.probe_int_K3Y7AG_1\\)", "r", popen, pclose);
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(Text(tagged), "");
    EXPECT_TRUE(TReadGuard::ReleaseOwnStream(tagged));
    std::fclose(tagged);
    ASSERT_EQ(mReports.size(), 1u);
    EXPECT_TRUE(Contains(mReports[0], "is not read: it holds a name of what this run's protected "
                                      "blocks hide"))
        << mReports[0];
}

} // namespace
