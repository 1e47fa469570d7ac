/*
 * Tests for a Win32-style file layer on a POSIX host. They cover wildcard listing with
 * FindFirstFileW, mapping drive letters between Windows and host paths, GetTempFileNameW, _waccess
 * and _wgetenv, and win::gOpenRegularFile and gReadRegularFile with their TOpenFileChecks. Each
 * test works in its own TTempFolder. Where a call could block on a FIFO, it runs inside
 * testsupport::gReturnsDespiteFifo, and the test goes on only if that reports true.
 */
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TTempFolder;

namespace {

// Each byte is copied into one char16_t unit, so ASCII comes through unchanged and multi-byte
// UTF-8 is not decoded.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// On INVALID_HANDLE_VALUE the result is empty and GetLastError is left for the caller to check;
// otherwise every name is collected and the find handle is closed.
std::set<std::u16string> List(const std::u16string& pattern) {
    std::set<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(data.cFileName);
    while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

// Matching ignores case, so "*.sp" takes "B.SP". "?" stands for exactly one character. A pattern
// with no match gives ERROR_FILE_NOT_FOUND, while a missing folder gives ERROR_PATH_NOT_FOUND.
TEST(FileSystem, ListsWithWildcardsWithoutCase) {
    TTempFolder folder;
    for (const char* name : {"a.sp", "B.SP", "c.log", "noext"}) std::ofstream(folder / name) << "x";
    mkdir((folder / "dir.d").c_str(), 0700);
    EXPECT_EQ(List(W(folder / "*.sp")), (std::set<std::u16string>{u"a.sp", u"B.SP"}));
    // 7 entries: four files, "dir.d", ".", and "..".
    EXPECT_EQ(List(W(folder / "*.*")).size(), 7u); // "." and ".." as the system lists them
    EXPECT_EQ(List(W(folder / "?.log")), (std::set<std::u16string>{u"c.log"}));
    EXPECT_EQ(List(W(folder / "noext")), (std::set<std::u16string>{u"noext"}));
    EXPECT_TRUE(List(W(folder / "*.zip")).empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(List(W(folder / "missing/*.*")).empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(W(folder / "dir.d").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(W(folder / "gone").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FileSystem, DriveMapAndForms) {
    TTempFolder folder;
    win::gMapDrive('q', folder.Path());
    EXPECT_EQ(win::gHostPath(u"Q:\\a\\b.sp"), folder / "a/b.sp");
    EXPECT_EQ(win::gHostPath(u"q:"), folder.Path());
    EXPECT_EQ(win::gWindowsPath(folder / "a/b.sp"), u"Q:\\a\\b.sp");
    EXPECT_EQ(win::gHostPath(u"Z:\\etc\\hosts"), "/etc/hosts");
    EXPECT_EQ(win::gHostPath(u"\\etc/hosts"), "/etc/hosts");
    EXPECT_EQ(win::gHostPath(u"\\\\?\\unix\\etc\\hosts"), "/etc/hosts");
    EXPECT_FALSE(win::gHostPath(u"\\\\server\\share\\x").has_value());
    EXPECT_FALSE(win::gHostPath(u"K:\\x").has_value());
    EXPECT_EQ(win::gWindowsPath("/etc/hosts"), u"Z:\\etc\\hosts");
    win::gUnmapDrive('Q');
    EXPECT_FALSE(win::gHostPath(u"Q:\\a").has_value());
}

// With 0 as the number, each call makes a new, distinct file, and only the first three prefix
// characters are used. A missing folder gives 0. A non-zero number is returned as is and written
// in hex after the prefix, here "x1F.tmp", and no file is created for it.
TEST(FileSystem, TemporaryNamesAreExclusive) {
    TTempFolder folder;
    const std::u16string dir = W(folder.Path());
    char16_t first[MAX_PATH], second[MAX_PATH];
    const UINT a = GetTempFileNameW(dir.c_str(), u"abcdef", 0, first);
    const UINT b = GetTempFileNameW(dir.c_str(), u"abcdef", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    EXPECT_NE(std::u16string(first).find(u"abc"), std::u16string::npos);
    EXPECT_EQ(std::u16string(first).find(u"abcd"), std::u16string::npos); // three prefix characters
    EXPECT_EQ(GetTempFileNameW(W(folder / "missing").c_str(), u"x", 0, first), 0u);
    // A given number only names the file.
    EXPECT_EQ(GetTempFileNameW(dir.c_str(), u"x", 0x1F, first), 0x1Fu);
    EXPECT_EQ(std::u16string(first).substr(std::u16string(first).size() - 7), u"x1F.tmp");
    EXPECT_EQ(_waccess(first, 0), -1);
}

// Mode 0 of _waccess tests only existence. _wgetenv converts the narrow environment value to
// UTF-16 and returns null once the variable is unset.
TEST(FileSystem, AccessAndEnvironment) {
    EXPECT_EQ(_waccess(u"/", 0), 0);
    EXPECT_EQ(_waccess(u"/definitely/not/here", 0), -1);
    // The narrow value set here must read back as the single wide character expected next.
    setenv("VARKON_T_FS", "\xC3\xA9", 1);
    ASSERT_NE(_wgetenv(u"VARKON_T_FS"), nullptr);
    EXPECT_EQ(std::u16string(_wgetenv(u"VARKON_T_FS")), u"\u00E9");
    unsetenv("VARKON_T_FS");
    EXPECT_EQ(_wgetenv(u"VARKON_T_FS"), nullptr);
}

// Only a regular file is opened, and a FIFO, a folder or a missing file is refused at once with
// its reason; what is opened blocks again as a file does.
TEST(FileSystem, OnlyRegularFilesAreOpenedAndNoneIsWaitedOn) {
    TTempFolder folder;
    const std::string regular = folder / "regular";
    std::ofstream(regular) << "contents";
    const std::string fifo = folder / "fifo";
    ASSERT_TRUE(testsupport::gMakeFifo(fifo));
    // A FIFO opened for reading is refused with EACCES. Opened for writing with no reader, it
    // fails with ENXIO. A folder gives EACCES and a missing name ENOENT.
    const struct {
        std::string path;
        int flags;
        int error; // 0: opened
    } cases[] = {
        {regular, O_RDONLY, 0},
        {regular, O_WRONLY | O_APPEND, 0},
        {fifo, O_RDONLY, EACCES},
        {fifo, O_WRONLY | O_CREAT | O_APPEND, ENXIO}, // no reader: refused by the open itself
        {folder.Path(), O_RDONLY, EACCES},
        {folder / "missing", O_RDONLY, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
        int fd = -1;
        int error = 0;
        ASSERT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] {
            fd = win::gOpenRegularFile(c.path.c_str(), c.flags);
            // errno is read right after the call, before anything else can change it.
            error = errno;
        }));
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            // An opened descriptor has O_NONBLOCK cleared, so later reads and writes block as they
            // would on a file.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.error);
        }
    }
    std::optional<std::string> read;
    // Reading the FIFO gives no value and returns instead of waiting for a writer.
    ASSERT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] { read = win::gReadRegularFile(fifo, 100); }));
    EXPECT_FALSE(read);
    EXPECT_EQ(win::gReadRegularFile(regular, 100), std::optional<std::string>("contents"));
    // "contents" is 8 bytes, so a limit of 7 refuses it with EFBIG.
    EXPECT_FALSE(win::gReadRegularFile(regular, 7)) << "over the limit";
    EXPECT_EQ(errno, EFBIG);
}

// What each caller asks of the open beyond a regular file: a folder to open in, devices and FIFOs
// written as they are, this user's files only, a size limit, the file's status, the flag kept.
TEST(FileSystem, EachCheckOfAnOpenIsApplied) {
    TTempFolder folder;
    const std::string regular = folder / "regular";
    std::ofstream(regular) << "8 bytes.";
    const std::string fifo = folder / "fifo";
    ASSERT_TRUE(testsupport::gMakeFifo(fifo));
    // A non-blocking reader holds the FIFO open, so opens for writing find a reader instead of
    // failing with ENXIO.
    const int reader =
        open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // so that a writer opens
    ASSERT_GE(reader, 0);
    // The O_PATH descriptor of the folder serves as the base for the relative names in the first
    // two cases.
    const int dirFd = open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    const std::string foreign = folder / "foreign";
    std::ofstream(foreign) << "someone else's";
    // The ownership change needs root; without it the "foreign" file is the user's own, and bOwn
    // then expects it to open.
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }

    // Each case starts from default checks and sets only the fields it tests.
    auto checks = [&](auto set) {
        win::TOpenFileChecks c;
        set(c);
        return c;
    };
    // The status is filled in for refusals too: a device without bDevices is refused with EACCES
    // but still reports S_IFCHR. A folder among devices gives EISDIR. maxSize 8 equals the length
    // of "8 bytes." and opens, while 7 gives EFBIG.
    const struct {
        const char* what;
        std::string path;
        int flags;
        win::TOpenFileChecks checks;
        int error;   // 0: opened
        mode_t kind; // the kind of file the status tells, also for a refusal; 0: none
        bool bNonBlocking = false;
    } cases[] = {
        {"a name in the given folder", "regular", O_RDONLY,
         checks([&](auto& c) { c.folder = dirFd; }), 0, S_IFREG},
        {"a name the given folder lacks", "missing", O_RDONLY,
         checks([&](auto& c) { c.folder = dirFd; }), ENOENT, 0},
        {"a device", "/dev/null", O_WRONLY, {}, EACCES, S_IFCHR},
        {"a device taken", "/dev/null", O_WRONLY, checks([](auto& c) { c.bDevices = true; }), 0,
         S_IFCHR},
        {"a FIFO taken", fifo, O_WRONLY, checks([](auto& c) { c.bDevices = true; }), 0, S_IFIFO},
        {"a FIFO taken without waiting", fifo, O_WRONLY, checks([](auto& c) {
             c.bDevices = true;
             c.bKeepNonBlocking = true;
         }),
         0, S_IFIFO, true},
        {"a folder among devices", folder.Path(), O_RDONLY,
         checks([](auto& c) { c.bDevices = true; }), EISDIR, S_IFDIR},
        {"at the size limit", regular, O_RDONLY, checks([](auto& c) { c.maxSize = 8; }), 0,
         S_IFREG},
        {"over the size limit", regular, O_RDONLY, checks([](auto& c) { c.maxSize = 7; }), EFBIG,
         S_IFREG},
        {"own", regular, O_RDONLY, checks([](auto& c) { c.bOwn = true; }), 0, S_IFREG},
        {"another user's", foreign, O_RDONLY, checks([](auto& c) { c.bOwn = true; }),
         bRoot ? EACCES : 0, S_IFREG},
        {"another user's, no matter", foreign, O_RDONLY, {}, 0, S_IFREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat status {};
        status.st_mode = 07777; // overwritten in every case
        // The case's checks are copied so that the status pointer can be added without changing
        // the table.
        win::TOpenFileChecks withStatus = c.checks;
        withStatus.pStatus = &status;
        int fd = -1;
        int error = 0;
        ASSERT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] {
            fd = win::gOpenRegularFile(c.path.c_str(), c.flags, 0600, withStatus);
            error = errno;
        }));
        EXPECT_EQ(status.st_mode & S_IFMT, c.kind);
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            // O_NONBLOCK remains only when bKeepNonBlocking asks for it, and close-on-exec is set
            // on every opened descriptor.
            EXPECT_EQ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, c.bNonBlocking);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.error);
        }
    }
    close(dirFd);
    close(reader);
}

// The documents folder is read from the user's folder list; a FIFO in its place gives the default.
TEST(FileSystem, AFifoForTheFolderListGivesTheDefaultDocumentsFolder) {
    TTempFolder config;
    // The folder list is replaced by a FIFO, which the lookup must not block on while reading.
    ASSERT_TRUE(testsupport::gMakeFifo(config / "user-dirs.dirs"));
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // The old value is copied, because a later setenv may invalidate the pointer getenv returned.
    const std::string kept = before ? before : "";
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    char16_t path[MAX_PATH] = {};
    LONG result = -1;
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(config / "user-dirs.dirs", [&] {
        result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path);
    }));
    // XDG_CONFIG_HOME is restored, or unset if it was unset before, before the result is checked.
    if (before) setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(result, S_OK);
    // The documents folder falls back to $HOME/Documents, compared after converting back to a host
    // path.
    EXPECT_EQ(win::gHostPath(path), std::string(std::getenv("HOME")) + "/Documents");
}

} // namespace
