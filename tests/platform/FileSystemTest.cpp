#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

using testsupport::TTempFolder;

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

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

TEST(FileSystem, ListsWithWildcardsWithoutCase) {
    TTempFolder folder;
    for (const char* name : {"a.sp", "B.SP", "c.log", "noext"}) std::ofstream(folder / name) << "x";
    mkdir((folder / "dir.d").c_str(), 0700);
    EXPECT_EQ(List(W(folder / "*.sp")), (std::set<std::u16string>{u"a.sp", u"B.SP"}));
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

TEST(FileSystem, AccessAndEnvironment) {
    EXPECT_EQ(_waccess(u"/", 0), 0);
    EXPECT_EQ(_waccess(u"/definitely/not/here", 0), -1);
    setenv("VARKON_T_FS", "\xC3\xA9", 1);
    ASSERT_NE(_wgetenv(u"VARKON_T_FS"), nullptr);
    EXPECT_EQ(std::u16string(_wgetenv(u"VARKON_T_FS")), u"\u00E9");
    unsetenv("VARKON_T_FS");
    EXPECT_EQ(_wgetenv(u"VARKON_T_FS"), nullptr);
}

} // namespace
