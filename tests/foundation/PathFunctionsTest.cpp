/*
 * Checks the path helpers on the Windows branch and on the Wine branch, which a TWineSwitch
 * selects for as long as it is in scope. The tests cover normalizing text paths, expanding
 * environment references, joining and relating paths, splitting names and extensions, checking and
 * abbreviating paths, and querying the host file system through Windows-style names. Text paths
 * pass through the Unicode string type, and expected results are compared as plain text, so
 * failures print readably.
 */
#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using testsupport::TTempFolder;
using testsupport::TWineSwitch;

namespace {

// Converts to plain text so that gtest compares and prints the result as an ordinary string.
std::string Text(const CStringU& s) { return s.GetText(); }
CStringU U(const char* s) { return CStringU(s); }

struct TPair {
    const char* in;
    const char* out;
};

TEST(PathNormalize, WindowsBranch) {
    TWineSwitch windows(false);
    const TPair cases[] = {
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"}, {"a/b/../../..", ".."},   {"..\\..\\x", "..\\..\\x"},
        {"\\..\\x", "\\x"},                 {"C:x\\..\\..", "C:.."}, {"a\\", "a"},
        {"", ""},                           {"C:\\", "C:\\"},        {"\\\\host\\share\\x\\..\\y", "\\\\host\\share\\y"},
        {"\\\\host\\share", "\\\\host\\share"}, {"\\\\host\\share\\", "\\\\host\\share\\"},
        {"a//b///c", "a\\b\\c"},            {"./a", "a"},            {"a/b/", "a\\b"},
    };
    // ".." that climbs past the start of a relative path is kept, while past a root it is dropped.
    // Slashes become backslashes, repeated separators collapse, and a trailing separator is
    // removed except after a drive root or a share.
    for (const TPair& c : cases) EXPECT_EQ(Text(gNormalizePath(U(c.in))), c.out) << c.in;
    EXPECT_TRUE(gIsAbsolutePath(U("\\\\host\\share")));
    EXPECT_TRUE(gIsAbsolutePath(U("\\\\host\\share\\x")));
    EXPECT_TRUE(gIsAbsolutePath(U("C:\\x")));
    // A drive without a backslash, a path rooted without a drive, and a Unix root all count as
    // relative on the Windows branch.
    EXPECT_FALSE(gIsAbsolutePath(U("C:x")));
    EXPECT_FALSE(gIsAbsolutePath(U("\\x")));
    EXPECT_FALSE(gIsAbsolutePath(U("/x")));
}

TEST(PathNormalize, WineBranch) {
    TWineSwitch wine(true);
    const TPair cases[] = {{"a\\b", "a/b"},       {"\\home\\u", "/home/u"},
                           {"C:\\x", "C:\\x"},    {"\\\\host\\share", "\\\\host\\share"},
                           {"/home/u/../v/./w", "/home/v/w"}};
    // Backslashes turn into slashes unless the path starts with a drive or with a double
    // backslash.
    for (const TPair& c : cases) EXPECT_EQ(Text(gNormalizePath(U(c.in))), c.out) << c.in;
    EXPECT_TRUE(gIsAbsolutePath(U("/x")));
    EXPECT_TRUE(gIsAbsolutePath(U("\\x")));
    EXPECT_FALSE(gIsAbsolutePath(U("x/y")));
}

TEST(PathNormalize, NonAsciiNamesPassThrough) {
    TWineSwitch windows(false);
    // Only the "." component goes; the accented and wide characters come out unchanged.
    EXPECT_EQ(gNormalizePath(CStringU(u"C:\\\u00E9t\u00E9\\.\\\u65E5.sp")), CStringU(u"C:\\\u00E9t\u00E9\\\u65E5.sp"));
}

class PathEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARKON_T_ABS", "C:\\abs", 1);
        setenv("VARKON_T_REL", "rel", 1);
        // The variable is removed so that the unset case holds whatever the calling environment
        // has.
        unsetenv("VARKON_T_UNSET");
    }
    void TearDown() override {
        // The variables that SelfReferenceEnds sets are removed here too, so no value leaks into a
        // later test.
        for (const char* n : {"VARKON_T_ABS", "VARKON_T_REL", "VARKON_T_SELF", "VARKON_T_A", "VARKON_T_B"}) unsetenv(n);
    }
    // Holding the switch as a member keeps every test of this fixture on the Windows branch.
    TWineSwitch mWindows{false};
};

TEST_F(PathEnvironment, ReferencesAreExpanded) {
    // "$NAME", "${NAME}" and "%NAME%" all expand. An absolute value replaces everything before it,
    // while unset names, "%%", a trailing "$" and an unclosed brace are kept as written.
    const TPair cases[] = {
        {"$VARKON_T_ABS\\x", "C:\\abs\\x"},     {"${VARKON_T_ABS}\\x", "C:\\abs\\x"},
        {"%VARKON_T_ABS%\\x", "C:\\abs\\x"},    {"D:\\y\\$VARKON_T_ABS\\x", "C:\\abs\\x"},
        {"a\\$VARKON_T_REL\\x", "a\\rel\\x"},   {"$VARKON_T_ABS\\..\\x", "x"},
        {"a\\$VARKON_T_UNSET\\x", "a\\$VARKON_T_UNSET\\x"}, {"a%%b", "a%%b"},
        {"x$", "x$"},                           {"${VARKON_T_ABS", "${VARKON_T_ABS"},
    };
    for (const TPair& c : cases) EXPECT_EQ(Text(gNormalizePath(U(c.in))), c.out) << c.in;
}

TEST_F(PathEnvironment, SelfReferenceEnds) {
    setenv("VARKON_T_SELF", "$VARKON_T_SELF\\x", 1);
    // The two variables refer to each other, which gives a cycle that is two steps long.
    setenv("VARKON_T_A", "%VARKON_T_B%\\a", 1);
    setenv("VARKON_T_B", "%VARKON_T_A%\\b", 1);
    // Finishing at all is the point; the references stay partly unexpanded.
    EXPECT_FALSE(gNormalizePath(U("$VARKON_T_SELF\\y")).IsEmpty());
    EXPECT_FALSE(gNormalizePath(U("%VARKON_T_A%\\y")).IsEmpty());
    EXPECT_FALSE(gIsAbsolutePath(U("%VARKON_T_B%")));
}

TEST(PathAbsolute, MakeAbsoluteAndResolve) {
    TWineSwitch windows(false);
    struct TCase {
        const char* base;
        const char* path;
        const char* out;
    } cases[] = {
        {"C:\\work", "a\\b", "C:\\work\\a\\b"},   {"C:\\work\\", "..\\x", "C:\\x"},
        {"C:\\work", "\\x", "C:\\x"},             {"\\\\srv\\share\\dir", "\\x", "\\\\srv\\share\\x"},
        {"C:", "x", "C:x"},                       {"C:\\work", "D:\\y", "D:\\y"},
        {"", "a\\.\\b", "a\\b"},                  {"C:\\work", "", "C:\\work"},
        {"rel\\dir\\", "\\x", "rel\\dir\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(gMakeAbsolutePath(U(c.base), U(c.path))), c.out) << c.base << " + " << c.path;
        // gResolvePath must give the same result as gMakeAbsolutePath for every case.
        EXPECT_EQ(gResolvePath(U(c.base), U(c.path)), gMakeAbsolutePath(U(c.base), U(c.path)));
    }
}

TEST(PathRelative, Table) {
    TWineSwitch windows(false);
    struct TCase {
        const char* base;
        const char* path;
        const char* out;
    } cases[] = {
        {"C:\\a\\b", "C:\\a\\b\\c\\d.txt", "c\\d.txt"}, {"C:\\a\\b\\", "c:\\A\\B\\x", "x"},
        {"C:\\a\\b", "C:\\a\\c\\x", "..\\c\\x"},        {"C:\\a\\b", "C:\\a\\bc\\x", "..\\bc\\x"},
        {"C:\\a", "C:\\a", "..\\a"},                    {"C:\\a\\b", "D:\\x", "D:\\x"},
        {"\\\\s\\h1", "\\\\s\\h2\\x", "\\\\s\\h2\\x"},  {"\\\\s\\h\\a", "\\\\s\\h\\b", "..\\b"},
        {"C:\\a", "rel\\x", "rel\\x"},                  {"", "C:\\x", "C:\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(gMakeRelativePath(U(c.base), U(c.path))), c.out) << c.base << " ~ " << c.path;
}

TEST(PathRelative, WineUsesUnixSeparators) {
    TWineSwitch wine(true);
    // The shared folder "/home/u" is left out, and the result uses slashes.
    EXPECT_EQ(Text(gMakeRelativePath(U("/home/u/a"), U("/home/u/b/x.sp"))), "../b/x.sp");
    EXPECT_EQ(Text(gMakeRelativePath(U("/home/u"), U("/home/u/x.sp"))), "x.sp");
}

TEST(PathSplit, Table) {
    struct TCase {
        const char* path;
        const char* name;
        const char* directory;
        const char* extension;
        const char* title;
    } cases[] = {
        {"C:name", "name", "C:", "", "name"},
        {"C:\\name", "name", "C:\\", "", "name"},
        {"\\name", "name", "", "", "name"},
        {"a\\b.c\\d", "d", "a\\b.c", "", "d"},
        {".bashrc", ".bashrc", "", "bashrc", ""},
        {"a.b.c", "a.b.c", "", "c", "a.b"},
        {"/home/u/net.sp", "net.sp", "/home/u", "sp", "net"},
        {"dir/", "", "dir", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(gGetPathFileName(U(c.path))), c.name) << c.path;
        EXPECT_EQ(Text(gGetPathDirectory(U(c.path))), c.directory) << c.path;
        EXPECT_EQ(Text(gGetPathExtension(U(c.path))), c.extension) << c.path;
        EXPECT_EQ(Text(gGetPathFileTitle(U(c.path))), c.title) << c.path;
    }
    EXPECT_EQ(Text(gChangePathExtension(U("a."), U("x"))), "a.x");
    EXPECT_EQ(Text(gChangePathExtension(U(""), U("x"))), ".x");
    // The dot in the folder name is ignored, so the extension is added to "a".
    EXPECT_EQ(Text(gChangePathExtension(U("d.x\\a"), U("sp"))), "d.x\\a.sp");
    EXPECT_EQ(Text(gChangePathExtension(U("a.cir"), U("sp"))), "a.sp");
    // The extension check ignores case, so "a.SP" already has "sp"; a different extension gets
    // ".sp" added after it.
    EXPECT_EQ(Text(gEnsurePathExtension(U("a.SP"), U("sp"))), "a.SP");
    EXPECT_EQ(Text(gEnsurePathExtension(U("a.cir"), U("sp"))), "a.cir.sp");
    EXPECT_FALSE(gHasPathExtension(U("")));
    EXPECT_TRUE(gHasPathExtension(U("x.log")));
    {
        TWineSwitch windows(false);
        EXPECT_EQ(Text(gRemovePathExtension(U("C:\\w\\net.sp"))), "C:\\w\\net");
    }
    EXPECT_EQ(Text(gToBackslashes(U("a/b\\c/"))), "a\\b\\c\\");
    const CStringU path(u"\u00E9/b:c");
    // Offsets count bytes: the accented character takes two, so "/" sits at 2, ":" counts as a
    // separator at 4, and "c" is at 5.
    EXPECT_EQ(gFindFirstPathSeparator(path, path.begin()).GetOffset(), 2u);
    EXPECT_EQ(gFindLastPathSeparator(path).GetOffset(), 4u);
    EXPECT_EQ(gFindFirstOf(path, u"c", path.begin()).GetOffset(), 5u);
    // A character that is not found gives end().
    EXPECT_EQ(gFindFirstOf(path, u"z", path.begin()), path.end());
}

TEST(PathCheck, IsValidPath) {
    TWineSwitch windows(false);
    // On the Windows branch a backslash path has to start with a drive root or a double backslash,
    // yet "../x" and "/home/u" pass.
    for (const char* valid : {"C:\\a\\b", "c:\\x", "\\\\host\\share", "../x", "/home/u"})
        EXPECT_TRUE(gIsValidPath(CString(valid))) << valid;
    for (const char* invalid : {"C:dir", "1:\\x", "C:\\a:b", "dir\\sub", "C:\\a\\\\b", "\\\\ho*st\\share", "", "\\"})
        EXPECT_FALSE(gIsValidPath(CString(invalid))) << invalid;
    // This switch is made while the Windows one is still in scope, and the checks that follow run
    // on the Wine branch.
    TWineSwitch wine(true);
    EXPECT_TRUE(gIsValidPath(CString("dir/sub")));
    EXPECT_FALSE(gIsValidPath(CString("/home//u")));
    EXPECT_FALSE(gIsValidPath(CString("/home/a|b")));
}

TEST(PathCheck, Abbreviation) {
    struct TCase {
        const char* path;
        int max;
        bool keep;
        const char* out;
    } cases[] = {
        {"C:\\Program Files\\Sim\\Tools\\bin\\tool.exe", 30, true, "C:\\Program Files\\...\\tool.exe"},
        {"\\\\server\\share\\projects\\deep\\netlist.sp", 30, true, "\\\\server\\share\\...\\netlist.sp"},
        {"/home/user/projects/deep/netlist.sp", 25, true, "/home/.../deep/netlist.sp"},
        {"C:\\Program Files\\Sim\\Tools\\bin\\tool.exe", 20, true, "tool.exe"},
        {"C:\\Program Files\\Sim\\Tools\\bin\\tool.exe", 5, true, "tool.exe"},
        {"C:\\Program Files\\Sim\\Tools\\bin\\tool.exe", 5, false, ""},
        {"C:\\short.sp", 30, true, "C:\\short.sp"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        // The buffer of 128 bytes holds every input of the table, and the call shortens it in
        // place.
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        gAbbreviatePath(buffer, c.max, c.keep);
        EXPECT_STREQ(buffer, c.out) << c.path << " " << c.max;
        // The result is never longer than the limit, unless the result is a bare file name that is
        // longer.
        EXPECT_LE(std::strlen(buffer), std::max<std::size_t>(static_cast<std::size_t>(c.max), std::strlen(c.out)));
    }
    // Multi-byte characters are never cut in half.
    const CStringU longName(u"/home/\u00E9\u00E9\u00E9\u00E9\u00E9/\u00E9\u00E9\u00E9\u00E9/\u00E9\u00E9/\u00E9.sp");
    const CStringU shortened = gGetAbbreviatedPath(longName, 22, true);
    EXPECT_TRUE(shortened.EndsWith(CStringU(u"/\u00E9.sp"))) << shortened.GetText();
    EXPECT_NE(shortened.ToStdWString().find(u"..."), std::u16string::npos);
    EXPECT_EQ(shortened.ToStdWString().find(u'\uFFFD'), std::u16string::npos);
}

TEST(UnixStyle, Table) {
    // A leading "/", "./" or "../" counts, also inside quotes; a drive, a backslash, ".x" or a
    // lone quote before "/" does not.
    for (const char* yes : {"/x", "../x", "./x", "\"/x y\"", "'./a'"}) EXPECT_TRUE(gIsUnixStylePath(U(yes))) << yes;
    for (const char* no : {"x", "C:\\x", "\\x", "\"x\"", "\"/", ".x"}) EXPECT_FALSE(gIsUnixStylePath(U(no))) << no;
}

class PathFileSystem : public ::testing::Test {
protected:
    // Builds the Unicode form of a host path inside the temporary folder.
    CStringU At(const std::string& name) const { return CStringU(mFolder / name); }
    TTempFolder mFolder;
};

TEST_F(PathFileSystem, TestsEntries) {
    // "* netlist\n" is 10 bytes, which is the size expected below.
    std::ofstream(mFolder / "file.sp") << "* netlist\n";
    mkdir((mFolder / "sub").c_str(), 0700);
    EXPECT_TRUE(gFileExists(At("file.sp")));
    EXPECT_FALSE(gFileExists(At("sub")));
    EXPECT_FALSE(gFileExists(At("missing")));
    EXPECT_TRUE(gDirectoryExists(At("sub")));
    // A trailing backslash on a folder name is accepted.
    EXPECT_TRUE(gDirectoryExists(At("sub") + CStringU("\\")));
    EXPECT_FALSE(gDirectoryExists(At("file.sp")));
    EXPECT_FALSE(gDirectoryExists(At("missing")));
    EXPECT_TRUE(gDirectoryExists(U("/")));
    EXPECT_TRUE(gDirectoryExists(U("Z:/"))); // probed by listing
    EXPECT_TRUE(gIsDirectoryEmpty(At("sub")));
    EXPECT_FALSE(gIsDirectoryEmpty(CStringU(mFolder.Path())));
    EXPECT_FALSE(gIsDirectoryEmpty(At("missing")));
    EXPECT_EQ(gGetFileSize(At("file.sp")), 10);
    // A missing file gives -1 for the size and 0 for the write time.
    EXPECT_EQ(gGetFileSize(At("missing")), -1);
    EXPECT_GT(gGetFileWriteTime(At("file.sp")), 116444736000000000ull); // after 1970
    EXPECT_EQ(gGetFileWriteTime(At("missing")), 0u);
    EXPECT_TRUE(gDirectoryExistsRelativeTo(U("./sub"), CStringU(mFolder.Path())));
    EXPECT_FALSE(gDirectoryExistsRelativeTo(U("./nope"), CStringU(mFolder.Path())));
}

TEST_F(PathFileSystem, CreatesTreesAndReportsFilesInTheWay) {
    CStringU error;
    EXPECT_TRUE(gCreateDirectoryTree(At("a/b/c"), &error));
    EXPECT_TRUE(gDirectoryExists(At("a/b/c")));
    std::ofstream(mFolder / "plain") << "x";
    EXPECT_FALSE(gCreateDirectoryTree(At("plain/x/y"), &error));
    // The message names the file that stands in the way, between quotes and with a blank at each
    // end.
    EXPECT_EQ(Text(error), " File with the name \"" + mFolder / "plain" + "\" already exists. ");
    // A file standing at the path itself is no folder either.
    error.Empty();
    EXPECT_FALSE(gCreateDirectoryTree(At("plain"), &error));
    EXPECT_FALSE(error.IsEmpty());
    // An existing folder counts as success, and a null error pointer is accepted.
    EXPECT_TRUE(gCreateDirectoryTree(At("a"), nullptr));
    // A name beyond ASCII is created as it is written.
    const CStringU accented = At("") + CStringU(u"\u00E9t\u00E9/\u65E5");
    EXPECT_TRUE(gCreateDirectoryTree(accented, nullptr));
    struct stat st{};
    // The folder is checked through its byte name on the host.
    EXPECT_EQ(stat((mFolder / "\xC3\xA9t\xC3\xA9/\xE6\x97\xA5").c_str(), &st), 0);
}

TEST_F(PathFileSystem, CreatingUnderAReadOnlyFolderFails) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    mkdir((mFolder / "locked").c_str(), 0500);
    CStringU error;
    EXPECT_FALSE(gCreateDirectoryTree(At("locked/x"), &error));
    EXPECT_FALSE(error.IsEmpty());
    // The error text stays on one line.
    EXPECT_EQ(error.ToStdWString().find(u'\n'), std::u16string::npos);
}

TEST_F(PathFileSystem, TemporaryFilesAndFolders) {
    const CStringU temp = gGetTempDirectory();
    ASSERT_FALSE(temp.IsEmpty());
    // The temporary folder is returned in Windows form and ends with a backslash.
    EXPECT_TRUE(temp.EndsWith("\\"));
    const CStringU file = gGetTempFileName(U("vkn"));
    ASSERT_FALSE(file.IsEmpty());
    EXPECT_TRUE(gFileExists(file));
    EXPECT_TRUE(gGetPathFileName(file).StartsWith("vkn"));
    EXPECT_TRUE(file.EndsWith(".tmp"));
    const CStringU another = gGetTempFileName(U("vkn"));
    // Two calls with the same prefix must create two different files.
    EXPECT_NE(another, file);
    const auto host = win::gHostPath(file.ToStdWString());
    ASSERT_TRUE(host.has_value());
    struct stat st{};
    ASSERT_EQ(stat(host->c_str(), &st), 0);
    // The file is readable by its owner only, and its folder is 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(host->substr(0, host->rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Both files are removed through their host paths so that none stay in the shared temporary
    // folder.
    std::remove(host->c_str());
    if (const auto anotherHost = win::gHostPath(another.ToStdWString()))
        std::remove(anotherHost->c_str());
    // The test binary's own folder is expected to end in "foundation".
    EXPECT_TRUE(gGetExecutableDirectory().EndsWith("foundation"));
    EXPECT_EQ(gGetModulePath(), gGetExecutablePath());
}

TEST_F(PathFileSystem, UserDataFolderIsCreated) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    // Pointing XDG_DATA_HOME into the temporary folder keeps the created folder out of the real
    // user data folder.
    setenv("XDG_DATA_HOME", (mFolder / "data").c_str(), 1);
    {
        TWineSwitch wine(true);
        const CStringU folder = gGetUserDataDirectory();
        // The Wine branch name has an underscore where the Windows branch name below has a blank.
        EXPECT_TRUE(folder.EndsWith("Quorin_EDA")) << folder.GetText();
        EXPECT_TRUE(gDirectoryExists(folder));
    }
    {
        TWineSwitch windows(false);
        EXPECT_TRUE(gGetUserDataDirectory().EndsWith("Quorin EDA"));
    }
    // The old value is put back, or the variable is removed when it was unset before, so later
    // tests see the original environment.
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

} // namespace
