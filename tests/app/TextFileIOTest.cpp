// Editor documents read and written through the application's text-file wiring: encodings and
// line ends survive unchanged and edited, and a failed save keeps the old file.
#include "app/TextFileIO.h"

#include "platform/mfc/AfxTypes.h"
#include "platform/qedit/EditDocument.h"
#include "platform/win/CodePage.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using qedit::TeEncoding;

// Reads the whole file unchanged. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any old content. Binary mode keeps "\r\n" and lone "\r" exactly as given.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Hidden and system entries are listed and "." and ".." are left out, so a leftover temporary file
// of a failed save would show. The list is sorted by name.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

std::string Text(qedit::TEditDocument& doc) {
    return doc.GetTextBuffer().GetAllText().toStdString();
}

// UTF-16 bytes of a text given as UTF-8, little- or big-endian.
std::string Utf16(const char* utf8, bool big = false) {
    std::string out;
    for (const char16_t u : QString::fromUtf8(utf8).toStdU16String()) {
        // Each 16-bit unit gives a high and a low byte. `big` writes the high byte first,
        // otherwise the low byte comes first.
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += big ? high : low;
        out += big ? low : high;
    }
    return out;
}

// The superuser passes every permission check; this thread gives that up for a while, so that a
// read-only folder is read-only to it as well. Others have nothing to give up.
class TPermissionChecks {
public:
    // pid 0 selects the calling thread. Version 3 uses two data words, which is why mSaved has two
    // entries. If capget fails, nothing is lowered and the destructor does nothing.
    TPermissionChecks() {
        mHeader.version = _LINUX_CAPABILITY_VERSION_3;
        mHeader.pid = 0;
        if (syscall(SYS_capget, &mHeader, mSaved) != 0) return;
        __user_cap_data_struct lowered[2] = {mSaved[0], mSaved[1]};
        // Both capabilities lie below 32, so only the first data word's effective set changes. The
        // permitted set is kept, which lets the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        mbLowered = syscall(SYS_capset, &mHeader, lowered) == 0;
    }
    // Restores the saved sets only if lowering succeeded.
    ~TPermissionChecks() {
        if (mbLowered) syscall(SYS_capset, &mHeader, mSaved);
    }

private:
    __user_cap_header_struct mHeader{};
    __user_cap_data_struct mSaved[2]{};
    bool mbLowered = false;
};

// Installs the application's text-file IO as the global one and puts the previous one back
// afterwards. TearDown also returns the ANSI code page to UTF-8, because one test switches it to
// 1252.
class TextFileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        ASSERT_TRUE(mFolder.isValid());
        mPrevious = qedit::gGetTextFileIO();
        app::gInstallTextFileIO();
    }
    void TearDown() override {
        qedit::gSetTextFileIO(mPrevious);
        win::gSetAnsiCodePage(CP_UTF8);
    }
    // Every file of a test lives in the fixture's temporary folder, which QTemporaryDir removes
    // afterwards.
    std::string Path(const std::string& name) const { return mFolder.path().toStdString() + "/" + name; }
    // A new folder holding one file with the bytes; the file's path.
    std::string FileInNewFolder(const std::string& folder, const std::string& name, const std::string& bytes) const {
        // EXPECT, not ASSERT, because gtest's ASSERT needs a void function and this one returns
        // the path.
        EXPECT_EQ(mkdir(Path(folder).c_str(), 0755), 0) << folder;
        WriteBytes(Path(folder + "/" + name), bytes);
        return Path(folder + "/" + name);
    }
    // Opens the file into the document and puts the text in front of it.
    static void OpenAndEdit(qedit::TEditDocument& doc, const std::string& path, const QString& text) {
        // A void helper, so its ASSERTs can stop it. Callers wrap it in ASSERT_NO_FATAL_FAILURE so
        // the test stops too.
        ASSERT_TRUE(doc.OnOpenDocument(path.c_str())) << path;
        CPoint end;
        ASSERT_TRUE(doc.GetTextBuffer().InsertText(CPoint(0, 0), text, end));
        // The later checks that a failed save leaves the document modified rely on this being true
        // first.
        ASSERT_TRUE(doc.IsModified());
    }

    QTemporaryDir mFolder;
    qedit::TTextFileIO mPrevious;
};

// A null `text` skips the text check, for content the editor cannot show.
struct TFileCase {
    const char* name;
    std::string bytes;
    TeEncoding encoding;
    const char* text; // as the editor shows it, lines joined by "\n"
};

// Opens, checks encoding and shown text, then saves over the same file and to a second path. Both
// must match the input bytes exactly.
void ExpectUnchangedSavesByteForByte(const TFileCase& c, const std::string& path, const std::string& copy) {
    WriteBytes(path, c.bytes);
    qedit::TEditDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument(path.c_str())) << c.name;
    EXPECT_EQ(doc.GetTextBuffer().GetEncoding(), c.encoding) << c.name;
    if (c.text) {
        EXPECT_EQ(Text(doc), c.text) << c.name;
    }
    ASSERT_TRUE(doc.OnSaveDocument(path.c_str())) << c.name;
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
    ASSERT_TRUE(doc.OnSaveDocument(copy.c_str())) << c.name; // Save As: no old file to replace
    EXPECT_EQ(ReadBytes(copy), c.bytes) << c.name;
}

// Line ends are shown as "\n" in every case, but "\r\n" or "\r" return on save. An empty file
// reads as Ansi.
TEST_F(TextFileIOTest, UnchangedFilesSaveBackByteForByte) {
    const TFileCase cases[] = {
        {"utf16le.sp", "\xFF\xFE" + Utf16("* 1 \xC2\xB5" "F \xF0\x9F\x98\x80\r\n.end\r\n"), TeEncoding::Utf16LE,
         "* 1 \xC2\xB5" "F \xF0\x9F\x98\x80\n.end\n"},
        {"utf16be.sp", "\xFE\xFF" + Utf16("\xCE\xA9\n.end", true), TeEncoding::Utf16BE, "\xCE\xA9\n.end"},
        {"utf16-unmarked.sp", Utf16("ab\r\n"), TeEncoding::Utf16LENoMark, "ab\n"},
        // A lone surrogate cannot be shown, yet it goes back where it came from.
        {"surrogate.sp", "\xFF\xFE" + std::string("\x00\xD8\x41\x00", 4), TeEncoding::Utf16LE, nullptr},
        {"utf8bom.sp", "\xEF\xBB\xBF* \xC2\xB5" "A\n.end\n", TeEncoding::Utf8Bom, "* \xC2\xB5" "A\n.end\n"},
        {"utf8.sp", "* \xC2\xB5" "A\n", TeEncoding::Utf8, "* \xC2\xB5" "A\n"},
        // Not UTF-8, and the ANSI code page is: each byte is its Latin-1 character.
        {"latin1.sp", "* 10 \xB5" "A \xE9t\xE9\r\n.end", TeEncoding::Latin1, "* 10 \xC2\xB5" "A \xC3\xA9t\xC3\xA9\n.end"},
        {"crlf.sp", "* rc\r\nR1 1 0 1k\r\n.end\r\n", TeEncoding::Ansi, "* rc\nR1 1 0 1k\n.end\n"},
        {"cr.sp", "a\rb\r", TeEncoding::Ansi, "a\nb\n"},
        {"empty.sp", "", TeEncoding::Ansi, ""},
    };
    for (const TFileCase& c : cases)
        ExpectUnchangedSavesByteForByte(c, Path(c.name), Path(std::string("copy-") + c.name));
}

TEST_F(TextFileIOTest, AnotherAnsiCodePageReadsItsOwnTextAndKeepsTheRest) {
    if (!win::gIsCodePageSupported(1252)) GTEST_SKIP() << "iconv has no code page 1252";
    // TearDown restores UTF-8 even if this test fails.
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    const TFileCase cases[] = {
        {"cp1252.sp", "\x80 \xE9\r\n", TeEncoding::Ansi, "\xE2\x82\xAC \xC3\xA9\n"},
        // 0x81 is no character of code page 1252.
        {"not1252.sp", "\x81\xE9\n", TeEncoding::Latin1, "\xC2\x81\xC3\xA9\n"},
    };
    for (const TFileCase& c : cases)
        ExpectUnchangedSavesByteForByte(c, Path(c.name), Path(std::string("copy-") + c.name));

    // New text goes into the code page; what it cannot hold becomes "?".
    qedit::TEditDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument(Path("cp1252.sp").c_str()));
    CPoint end;
    ASSERT_TRUE(doc.GetTextBuffer().InsertText(CPoint(0, 0), QString::fromUtf8("\xC3\xA8\xCE\xA9"), end));
    ASSERT_TRUE(doc.OnSaveDocument(Path("cp1252.sp").c_str()));
    // The inserted text is written at the start in code page 1252. Its second character has no
    // code in that page and is written as "?". The old bytes and their "\r\n" follow unchanged.
    EXPECT_EQ(ReadBytes(Path("cp1252.sp")), "\xE8?\x80 \xE9\r\n");
}

TEST_F(TextFileIOTest, EditsAreWrittenInTheFilesOwnEncodingAndLineEnds) {
    struct TCase {
        const char* name;
        std::string before;
        const char* inserted; // at the start, UTF-8
        std::string after;
    };
    // An inserted "\n" is written as the file's own line end: "\r\n" in the CRLF and UTF-16 cases,
    // "\r" in the CR case. In the Latin-1 case the character that encoding cannot hold is written
    // as "?".
    const TCase cases[] = {
        {"utf16le.sp", "\xFF\xFE" + Utf16("a\r\n"), "\xCE\xA9\n", "\xFF\xFE" + Utf16("\xCE\xA9\r\na\r\n")},
        {"utf16be.sp", "\xFE\xFF" + Utf16("a\n", true), "\xF0\x9F\x98\x80", "\xFE\xFF" + Utf16("\xF0\x9F\x98\x80" "a\n", true)},
        {"utf16-unmarked.sp", Utf16("a\r\n"), "b\n", Utf16("b\r\na\r\n")},
        {"utf8bom.sp", "\xEF\xBB\xBF" "a\n", "\xC3\xA9\n", "\xEF\xBB\xBF\xC3\xA9\na\n"},
        {"latin1.sp", "\xB5\r\n", "\xC3\xA9\n\xCE\xA9", "\xE9\r\n?\xB5\r\n"},
        {"crlf.sp", "a\r\nb", "x\n", "x\r\na\r\nb"},
        {"cr.sp", "a\r", "x\n", "x\ra\r"},
    };
    for (const TCase& c : cases) {
        const std::string path = Path(c.name);
        WriteBytes(path, c.before);
        qedit::TEditDocument doc;
        ASSERT_TRUE(doc.OnOpenDocument(path.c_str())) << c.name;
        // Taken before the edit, so the reopened file can be checked to keep the original
        // encoding.
        const TeEncoding encoding = doc.GetTextBuffer().GetEncoding();
        CPoint end;
        ASSERT_TRUE(doc.GetTextBuffer().InsertText(CPoint(0, 0), QString::fromUtf8(c.inserted), end)) << c.name;
        ASSERT_TRUE(doc.IsModified()) << c.name;
        ASSERT_TRUE(doc.OnSaveDocument(path.c_str())) << c.name;
        // A successful save clears the modified flag.
        EXPECT_FALSE(doc.IsModified()) << c.name;
        EXPECT_EQ(ReadBytes(path), c.after) << c.name;
        // Read back, it is the same text in the same encoding.
        qedit::TEditDocument again;
        ASSERT_TRUE(again.OnOpenDocument(path.c_str())) << c.name;
        EXPECT_EQ(again.GetTextBuffer().GetEncoding(), encoding) << c.name;
        // Latin-1 has no omega: it came back as "?".
        if (encoding != TeEncoding::Latin1) {
            EXPECT_EQ(Text(again), Text(doc)) << c.name;
        }
    }
}

// Two saves are tried. OnSaveDocument reports through a message box, and the text-file IO's save
// reports through `error`.
TEST_F(TextFileIOTest, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    const std::string folder = Path("locked");
    const std::string path = FileInNewFolder("locked", "amp.sp", "old\r\n");
    qedit::TEditDocument doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndEdit(doc, path, QStringLiteral("new ")));

    // Removes write permission from the folder, so no file can be created in it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // Gives the folder write permission back at scope end, even after a failed ASSERT, so the
    // temporary folder can be removed.
    struct TUnlock {
        std::string folder;
        ~TUnlock() { chmod(folder.c_str(), 0755); }
    } unlock{folder};
    // Message boxes are recorded rather than shown, so their texts can be checked.
    test::TMessageBoxRecorder boxes;
    std::string error;
    {
        // Capabilities stay lowered only inside this block.
        TPermissionChecks checked;
        // Probes whether this process can still create a file there. If it can, the probe file is
        // closed and the test fails rather than giving a misleading result.
        const int probe = open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (probe >= 0) close(probe);
        ASSERT_EQ(probe, -1) << "the folder is not read-only here";
        EXPECT_FALSE(doc.OnSaveDocument(path.c_str()));
        EXPECT_FALSE(qedit::gGetTextFileIO().save(doc.GetTextBuffer(), path.c_str(), error));
    }
    EXPECT_NE(error.find("Can't create a file in folder"), std::string::npos) << error;
    EXPECT_NE(error.find("ccess"), std::string::npos) << error; // access is denied
    // Exactly one box, from OnSaveDocument. The direct save puts its text only into `error`.
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("Cannot save file"), std::string::npos) << boxes.mTexts[0];
    EXPECT_NE(boxes.mTexts[0].find(error), std::string::npos) << boxes.mTexts[0];
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    // The folder must hold the original file and nothing else.
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"amp.sp"});
}

TEST_F(TextFileIOTest, AWriteFailingHalfwayKeepsTheOldFileAndLeavesNoOther) {
    const std::string folder = Path("full");
    const std::string path = FileInNewFolder("full", "big.sp", "old\n");
    // More than the text file buffers, so that writing fails on the way and again at the end.
    const QString line = QString(1000, QLatin1Char('x')) + QLatin1Char('\n');
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += line;
    qedit::TEditDocument doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndEdit(doc, path, text));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = qedit::gGetTextFileIO().save(doc.GetTextBuffer(), path.c_str(), error);
    // The limit and handler are restored right after the save, before any expectation can fail.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("Error writing"), std::string::npos) << error;
    EXPECT_EQ(error.find(".vk"), std::string::npos) << "names the document, not its new file: " << error;
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ReadBytes(path), "old\n");
    // The write failure must leave neither a partial new file nor any other entry behind.
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"big.sp"});
}

// A save onto a full disk fails as a failed write does: the old file stays, nothing else is
// left, and the error names the document, not the new file it was writing.
TEST_F(TextFileIOTest, ASaveOntoAFullDiskKeepsTheOldFileAndNamesTheDocument) {
    // Mounting needs the superuser, so elsewhere the test is skipped.
    const testsupport::TSmallDisk disk(Path("small disk"), "1m");
    if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not the superuser)";
    const std::string path = Path("small disk") + "/net.sp";
    WriteBytes(path, "old\n");
    // Less than the text file buffers: the write fails when the buffer goes to the disk.
    const QString line = QString(1000, QLatin1Char('x')) + QLatin1Char('\n');
    QString text;
    // 20 lines of 1001 characters is about 20 KB, which still cannot fit once the disk is filled.
    for (int i = 0; i < 20; ++i)
        text += line;
    qedit::TEditDocument doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndEdit(doc, path, text));
    // Filled only after opening and editing, so that only the save meets the full disk.
    disk.Fill();

    std::string error;
    EXPECT_FALSE(qedit::gGetTextFileIO().save(doc.GetTextBuffer(), path.c_str(), error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find(".vk"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "old\n");
    // Besides the document, only "filler" is expected on the disk.
    EXPECT_EQ(Entries(Path("small disk")), (std::vector<std::string>{"filler", "net.sp"}));
}

TEST_F(TextFileIOTest, SavingThroughALinkKeepsTheLinkAndTheFilesMode) {
    const std::string real = FileInNewFolder("real", "amp.sp", "old\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The link target is relative, so it resolves against the folder that holds the link.
    ASSERT_EQ(symlink("real/amp.sp", Path("link.sp").c_str()), 0);

    qedit::TEditDocument doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndEdit(doc, Path("link.sp"), QStringLiteral("new ")));
    ASSERT_TRUE(doc.OnSaveDocument(Path("link.sp").c_str()));

    struct stat status {};
    // lstat checks that the link is still a link and was not replaced by a regular file. stat on
    // the real file checks that its permission bits stayed 0640.
    ASSERT_EQ(lstat(Path("link.sp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(real), "new old\n");
    // The new text reached the real file, and no temporary file is left beside it.
    EXPECT_EQ(Entries(Path("real")), std::vector<std::string>{"amp.sp"});
}

TEST_F(TextFileIOTest, AFolderNamedBeyondAsciiIsNoObstacle) {
    // The folder name is multi-byte UTF-8, passed as given to mkdir and later through Qt.
    const std::string path = FileInNewFolder("\xCE\xA9 \xC2\xB5", "amp.sp", "old\n");
    qedit::TEditDocument doc;
    ASSERT_NO_FATAL_FAILURE(OpenAndEdit(doc, path, QStringLiteral("new ")));
    ASSERT_TRUE(doc.OnSaveDocument(path.c_str()));
    EXPECT_EQ(ReadBytes(path), "new old\n");
    EXPECT_EQ(Entries(Path("\xCE\xA9 \xC2\xB5")), std::vector<std::string>{"amp.sp"});
}

TEST_F(TextFileIOTest, WhatCannotBeReadOrWrittenIsReportedAndTheBufferKept) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    WriteBytes(Path("keep.sp"), "keep\n");
    qedit::TEditDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument(Path("keep.sp").c_str()));

    // A missing file, a folder, a named pipe and an empty path. Each load must fail with an error
    // text and leave the open buffer's text unchanged.
    const std::string unreadable[] = {Path("missing.sp"), Path("folder"), Path("pipe"), ""};
    for (const std::string& path : unreadable) {
        std::string error;
        EXPECT_FALSE(qedit::gGetTextFileIO().load(doc.GetTextBuffer(), path.c_str(), error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        EXPECT_EQ(Text(doc), "keep\n") << path;
    }

    // A path under a missing folder, a folder, a pipe, a folder path ending in "/", and an empty
    // path. Each save must fail with an error text.
    const std::string unwritable[] = {Path("no-such-folder/a.sp"), Path("folder"), Path("pipe"), Path("folder/"), ""};
    for (const std::string& path : unwritable) {
        std::string error;
        EXPECT_FALSE(qedit::gGetTextFileIO().save(doc.GetTextBuffer(), path.c_str(), error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    EXPECT_EQ(Entries(Path("folder")), std::vector<std::string>{});
    // The failed saves left nothing in either folder. Only what the test made itself remains.
    EXPECT_EQ(Entries(mFolder.path().toStdString()), (std::vector<std::string>{"folder", "keep.sp", "pipe"}));
}

} // namespace
