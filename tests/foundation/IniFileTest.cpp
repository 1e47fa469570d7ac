/*
 * Checks how TIniFile loads, searches, changes and saves line-based settings files, with each test
 * writing its input into a fresh temporary folder. A file is held as a list of trimmed lines, and
 * sections, keys and typed values are all found by scanning that list. Getters return whether the
 * key was found and convert the value even when it is not well formed. Setters edit the list in
 * memory, and only Save writes it back, so every test checks the line list or the saved bytes.
 */
#include "foundation/TIniFile.h"
#include "platform/win/LastError.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::TTempFolder;

namespace {

// Reads in binary mode so that the CR LF pairs written by Save reach the comparison unchanged.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before Load opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies every held line into a std::string so that gtest can compare whole files as vectors and
// print them on failure.
std::vector<std::string> Lines(const TIniFile& ini) {
    std::vector<std::string> lines;
    for (INT_PTR i = 0; i < ini.GetLines().GetSize(); ++i)
        lines.emplace_back(ini.GetLines().GetAt(i).GetString());
    return lines;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of directory_iterator is unspecified, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class IniFile : public ::testing::Test {
protected:
    // Loads the text as the file "test.ini".
    void LoadText(const std::string& text) {
        WriteBytes(Path(), text);
        // A fatal assertion here only leaves this helper, so the calling test carries on with
        // whatever lines are held.
        ASSERT_TRUE(mIni.Load(Path().c_str()));
    }
    // Builds the host path of a file inside this test's own temporary folder; the default name is
    // the file that LoadText writes.
    std::string Path(const std::string& name = "test.ini") const { return mFolder / name; }

    TTempFolder mFolder;
    TIniFile mIni;
};

// Covers a comment line, a header with blanks around it, a blank line, a bare key, a non-numeric
// value and a second section, all with CR LF line ends.
const char kStartupFile[] = "# settings of the start-up\r\n"
                            "  [Varkon GUI]  \r\n"
                            "# ShowSplashScreen = true\r\n"
                            "\r\n"
                            "ShowSplashScreen = YES\r\n"
                            "Colour=   dark blue  \r\n"
                            "Bare key\r\n"
                            "Count = abc\r\n"
                            "[Next]\r\n"
                            "Later = 5\r\n";

TEST_F(IniFile, FindsKeysOfTheirOwnSectionOnly) {
    LoadText(kStartupFile);
    struct TCase {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    };
    const TCase cases[] = {
        {"Varkon GUI", "ShowSplashScreen", true, "YES"},
        {"Varkon GUI", "showsplashscreen", true, "YES"}, // keys do not count case
        {"Varkon GUI", "  Colour ", true, "dark blue"},  // trimmed on both ends
        {"Varkon GUI", "Bare key", true, "Bare key"},    // no "=": the line is the value
        {"varkon gui", "ShowSplashScreen", false, ""},   // section names count case
        {"Varkon GUI", "Later", false, ""},              // behind the next header
        {"Next", "Later", true, "5"},
        {"Missing", "Later", false, ""},
    };
    // The "untouched" start value shows that a lookup that misses leaves the output as it was.
    for (const TCase& c : cases) {
        CString value("untouched");
        EXPECT_EQ(mIni.GetString(c.section, c.key, &value), c.found) << c.section << "/" << c.key;
        EXPECT_STREQ(value.GetString(), c.found ? c.value : "untouched")
            << c.section << "/" << c.key;
    }
}

TEST_F(IniFile, ReadsTheSplashSwitchAsTheStartUpDoes) {
    LoadText(kStartupFile);
    bool show = false;
    // "YES" is accepted, so the comparison with "yes" ignores case.
    EXPECT_TRUE(mIni.GetBool("Varkon GUI", "ShowSplashScreen", &show));
    EXPECT_TRUE(show);

    // Found, but neither "true" nor "yes".
    LoadText("[Varkon GUI]\nshowsplashscreen=1\n");
    show = true;
    EXPECT_TRUE(mIni.GetBool("Varkon GUI", "ShowSplashScreen", &show));
    EXPECT_FALSE(show);

    // Only in a comment: not there at all.
    LoadText("[Varkon GUI]\n# ShowSplashScreen = true\n");
    show = true;
    EXPECT_FALSE(mIni.GetBool("Varkon GUI", "ShowSplashScreen", &show));
    EXPECT_TRUE(show);
}

TEST_F(IniFile, ConvertsWhateverAFoundValueHolds) {
    LoadText(kStartupFile);
    int number = 7;
    // "abc" is still a found key, so the call reports success and stores 0 and not the old 7.
    EXPECT_TRUE(mIni.GetInt("Varkon GUI", "Count", &number));
    EXPECT_EQ(number, 0);
    double real = 7.0;
    EXPECT_TRUE(mIni.GetDouble("Varkon GUI", "Count", &real));
    EXPECT_EQ(real, 0.0);

    // Large values are clamped to the int range, parsing stops at the first non-digit, and the
    // unsigned overload takes the full 32-bit range.
    LoadText("[N]\nbig = 99999999999\nsmall = -99999999999\nlead = 12abc\nu = 4294967295\n");
    EXPECT_TRUE(mIni.GetInt("N", "big", &number));
    EXPECT_EQ(number, std::numeric_limits<int>::max());
    EXPECT_TRUE(mIni.GetInt("N", "small", &number));
    EXPECT_EQ(number, std::numeric_limits<int>::min());
    EXPECT_TRUE(mIni.GetInt("N", "lead", &number));
    EXPECT_EQ(number, 12);
    unsigned int unsignedNumber = 0;
    EXPECT_TRUE(mIni.GetInt("N", "u", &unsignedNumber));
    EXPECT_EQ(unsignedNumber, 4294967295u);
}

TEST_F(IniFile, SettersPlaceTheirLines) {
    // The last line has no line end, so no empty line follows "b = 3" and "[C]" comes straight
    // after it.
    LoadText("[A]\r\nold = 1\r\nkeep = 2\r\n[B]\r\nb = 3");
    EXPECT_TRUE(mIni.SetInt("A", "OLD", 10));       // replaced in place, written as passed
    EXPECT_TRUE(mIni.SetString("A", "new", "x"));   // first in its section
    EXPECT_TRUE(mIni.SetBool("C", "flag", true));   // section appended, then the line
    EXPECT_TRUE(mIni.SetBool("C", "other", false)); // new keys come first
    const std::vector<std::string> expected = {"[A]",      "new = x",       "OLD = 10",
                                               "keep = 2", "[B]",           "b = 3",
                                               "[C]",      "other = false", "flag = true"};
    EXPECT_EQ(Lines(mIni), expected);

    // A null section, key or rectangle is refused before any line is added, so the list stays as
    // expected.
    EXPECT_FALSE(mIni.SetInt(nullptr, "k", 1));
    EXPECT_FALSE(mIni.SetInt("A", nullptr, 1));
    EXPECT_FALSE(mIni.SetRect("A", "r", nullptr));
    EXPECT_EQ(Lines(mIni), expected);
}

TEST_F(IniFile, SettersWriteTheirFormats) {
    // No file is loaded here, so the first setter creates "[S]" in an empty list.
    const RECT rect{1, -2, 3, 4};
    mIni.SetRect("S", "r", &rect);
    mIni.SetPoint("S", "p", POINT{-3, 4});
    mIni.SetDouble("S", "d", 1.5);
    mIni.SetFloat("S", "f", 0.25f);
    mIni.SetInt("S", "u", 4294967295u);
    mIni.SetInt("S", "i", -5);
    // Each new key goes straight below its header, so the lines come out in the reverse of the
    // call order. The unsigned maximum is written as a signed -1 and is read back as 4294967295
    // through the unsigned getter.
    const std::vector<std::string> expected = {"[S]",
                                               "i = -5",
                                               "u = -1",
                                               "f = 0.250000",
                                               "d = 1.500000",
                                               "p = POINT(-3,4)",
                                               "r = RECT(1,-2,3,4)"};
    EXPECT_EQ(Lines(mIni), expected);
    unsigned int u = 0;
    EXPECT_TRUE(mIni.GetInt("S", "u", &u));
    EXPECT_EQ(u, 4294967295u);
}

// Both the values and the file go through Save and a fresh Load, so this tests the written text
// and not the object in memory.
TEST_F(IniFile, NumbersKeepTheirValueThroughTheFile) {
    const double doubles[] = {1e-9,
                              0.1,
                              1.0 / 3.0,
                              123456789.123456789,
                              -2.5e300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -0.0};
    const float floats[] = {
        0.1f,        1e-10f, FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(),
        16777217.0f, -3.75f};
    for (std::size_t i = 0; i < std::size(doubles); ++i)
        mIni.SetDouble("D", ("d" + std::to_string(i)).c_str(), doubles[i]);
    for (std::size_t i = 0; i < std::size(floats); ++i)
        mIni.SetFloat("F", ("f" + std::to_string(i)).c_str(), floats[i]);
    mIni.SetDouble("D", "nan", std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(mIni.Save(Path().c_str()));

    TIniFile loaded;
    ASSERT_TRUE(loaded.Load(Path().c_str()));
    for (std::size_t i = 0; i < std::size(doubles); ++i) {
        double value = 0;
        ASSERT_TRUE(loaded.GetDouble("D", ("d" + std::to_string(i)).c_str(), &value));
        // memcmp compares the bits, so -0.0 must come back as -0.0 and not as 0.0, and denormals
        // must keep every bit.
        EXPECT_EQ(std::memcmp(&value, &doubles[i], sizeof value), 0) << doubles[i];
    }
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        float value = 0;
        ASSERT_TRUE(loaded.GetFloat("F", ("f" + std::to_string(i)).c_str(), &value));
        EXPECT_EQ(std::memcmp(&value, &floats[i], sizeof value), 0) << floats[i];
    }
    // NaN is checked with isnan because NaN never equals itself and its payload bits need not
    // survive.
    double nan = 0;
    ASSERT_TRUE(loaded.GetDouble("D", "nan", &nan));
    EXPECT_TRUE(std::isnan(nan));

    // Values that "%f" shows exactly keep that form.
    CString text;
    ASSERT_TRUE(loaded.GetString("F", "f6", &text));
    EXPECT_STREQ(text.GetString(), "-3.750000");
}

TEST_F(IniFile, RandomNumbersKeepTheirValue) {
    // A fixed seed makes any failing value come back on every run.
    std::mt19937_64 random(20190514);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    for (int i = 0; i < 2000; ++i) {
        // Magnitudes run from 1e-300 to 1e300, and odd loop counts give negative values.
        const double value = std::pow(10.0, exponent(random)) * (i % 2 ? -1.0 : 1.0);
        // Setting the same key again replaces its line, so the section keeps one line per key
        // however long the loop runs.
        mIni.SetDouble("R", "d", value);
        mIni.SetFloat("R", "f", static_cast<float>(value));
        double readDouble = 0;
        float readFloat = 0;
        ASSERT_TRUE(mIni.GetDouble("R", "d", &readDouble));
        ASSERT_TRUE(mIni.GetFloat("R", "f", &readFloat));
        ASSERT_EQ(readDouble, value);
        ASSERT_EQ(readFloat, static_cast<float>(value));
    }
}

TEST_F(IniFile, ScansRectanglesAndPoints) {
    LoadText("[W]\n"
             "full = RECT(1,2,3,4)\n"
             "short = RECT(1,2)\n"
             "blanks = RECT( -1, +2,3 ,4)\n"
             "lower = rect(1,2,3,4)\n"
             "point = POINT(5,-6)\n"
             "half = POINT(7\n");
    struct TRectCase {
        const char* key;
        RECT expected;
    };
    // A blank before a comma stops the scan, as it would the C library's.
    const TRectCase rects[] = {{"full", {1, 2, 3, 4}},
                               {"short", {1, 2, 0, 0}},
                               {"blanks", {-1, 2, 3, 0}},
                               {"lower", {0, 0, 0, 0}}};
    for (const TRectCase& c : rects) {
        // The fields start at 9, so the expected zeros show that fields the scan does not reach
        // are cleared instead of kept.
        RECT r{9, 9, 9, 9};
        // A value that does not start with "RECT(" is still found, so the call returns true with
        // every field zero.
        EXPECT_TRUE(mIni.GetRect("W", c.key, &r)) << c.key;
        EXPECT_EQ(r.left, c.expected.left) << c.key;
        EXPECT_EQ(r.top, c.expected.top) << c.key;
        EXPECT_EQ(r.right, c.expected.right) << c.key;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.key;
    }
    POINT p{9, 9};
    EXPECT_TRUE(mIni.GetPoint("W", "point", &p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, -6);
    EXPECT_TRUE(mIni.GetPoint("W", "half", &p));
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 0);

    // Rectangles and points are looked up through AddSection: a missing section is appended.
    const INT_PTR before = mIni.GetLines().GetSize();
    EXPECT_FALSE(mIni.GetPoint("Elsewhere", "point", &p));
    // The appended header goes at the end of the list, so its index is the old size.
    EXPECT_EQ(mIni.GetLines().GetSize(), before + 1);
    EXPECT_EQ(mIni.FindSection("Elsewhere"), before);
}

TEST_F(IniFile, SectionsAndLineTests) {
    // Line indices: 0 "[A]", 1 "# c", 2 blank, 3 "k = 1", 4 "[B]", 5 "m = 2", 6 "[]", 7 "[C]", and
    // 8 the empty line left by the final line end.
    LoadText("[A]\n# c\n\nk = 1\n[B]\nm = 2\n[]\n[C]\n");
    EXPECT_EQ(mIni.FindSection("B"), 4);
    EXPECT_EQ(mIni.FindSection("b"), -1);
    EXPECT_EQ(mIni.FindSection(nullptr), -1);
    EXPECT_EQ(mIni.AddSection(nullptr), -1);
    // An existing section is found again and nothing is appended.
    EXPECT_EQ(mIni.AddSection("B"), 4);
    EXPECT_TRUE(mIni.IsSectionHeader(0));
    EXPECT_FALSE(mIni.IsSectionHeader(6)); // "[]" is too short
    EXPECT_TRUE(mIni.IsBlankOrComment(1));
    EXPECT_TRUE(mIni.IsBlankOrComment(2));
    EXPECT_FALSE(mIni.IsBlankOrComment(3));
    for (const INT_PTR outside : {INT_PTR(-1), mIni.GetLines().GetSize()}) {
        EXPECT_FALSE(mIni.IsSectionHeader(outside));
        EXPECT_FALSE(mIni.IsBlankOrComment(outside));
    }
    CString value;
    EXPECT_EQ(mIni.FindKey(1, "k", value), 3);
    EXPECT_EQ(mIni.FindKey(-1, "k", value), -1);
    EXPECT_EQ(mIni.FindKey(100, "k", value), -1);

    // "[]" is no header, so section B runs on to [C].
    EXPECT_TRUE(mIni.DeleteSection("B"));
    EXPECT_EQ(Lines(mIni), (std::vector<std::string>{"[A]", "# c", "", "k = 1", "[C]", ""}));
    // Deleting a section removes its header and every line up to the next header; a section that
    // does not exist still counts as success and leaves the lines alone.
    EXPECT_TRUE(mIni.DeleteSection("A"));
    EXPECT_TRUE(mIni.DeleteSection("Missing"));
    EXPECT_EQ(Lines(mIni), (std::vector<std::string>{"[C]", ""}));
}

TEST_F(IniFile, LoadsLinesAsATextStreamReadsThem) {
    struct TCase {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Lines are trimmed on both ends and split at LF only; the CR of a CR LF pair is dropped, a
    // final line end leaves an empty last line, and an empty file still gives one empty line.
    const TCase cases[] = {
        {"CR LF, trimmed, end of line at the end", "  a = 1 \r\n\tb\r\n", {"a = 1", "b", ""}},
        {"no line end at the end", "a\nb", {"a", "b"}},
        {"empty file", "", {""}},
        {"a lone CR stays inside the line", "a\rb\n", {"a\rb", ""}},
    };
    for (const TCase& c : cases) {
        LoadText(c.bytes);
        EXPECT_EQ(Lines(mIni), c.lines) << c.name;
    }

    // 1022 characters is the longest line that loads whole.
    const std::string exact(1022, 'x');
    LoadText(exact + "\r\nnext");
    EXPECT_EQ(Lines(mIni), (std::vector<std::string>{exact, "next"}));

    // A longer line keeps its first 1022 characters and ends the loading.
    LoadText(exact + "yz\nnext\n");
    EXPECT_EQ(Lines(mIni), (std::vector<std::string>{exact}));
}

TEST_F(IniFile, StopsLoadingAfter16384Characters) {
    // Each line holds 99 characters plus its LF.
    std::string bytes;
    const std::string line(99, 'k');
    for (int i = 0; i < 200; ++i) // 20000 characters
        bytes += line + "\n";
    LoadText(bytes);
    // 165 lines make 16335 characters; the 166th crosses the limit and is the last kept.
    EXPECT_EQ(mIni.GetLines().GetSize(), 166);
    EXPECT_STREQ(mIni.GetLines().GetAt(165).GetString(), line.c_str());
}

TEST_F(IniFile, MissingOrUnreadableFilesLoadAsNoLines) {
    LoadText("[A]\n");
    // A missing file, a folder and an empty path all count as a successful load with no lines, and
    // each one also clears the lines loaded before.
    for (const std::string& path : {Path("missing.ini"), mFolder.Path(), std::string()}) {
        EXPECT_TRUE(mIni.Load(path.c_str())) << path;
        EXPECT_EQ(mIni.GetLines().GetSize(), 0) << path;
    }
    EXPECT_TRUE(mIni.Load(nullptr));
    EXPECT_EQ(mIni.GetLines().GetSize(), 0);
}

TEST_F(IniFile, ReadsWindowsPathsThroughTheDriveMap) {
    WriteBytes(Path(), "[S]\nk = v\n");
    // "Z:" followed by the host path in backslashes names the same file, so Load translates a
    // drive path before opening it.
    std::string windows = "Z:" + Path();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    ASSERT_TRUE(mIni.Load(windows.c_str()));
    CString value;
    EXPECT_TRUE(mIni.GetString("S", "k", &value));
    EXPECT_STREQ(value.GetString(), "v");
}

TEST_F(IniFile, SavesEveryLineWithCrLf) {
    LoadText("[A]\nx = 1\n");
    ASSERT_TRUE(mIni.Save(Path().c_str()));
    // The empty line that the final line end gave is written back: each round adds one.
    EXPECT_EQ(ReadBytes(Path()), "[A]\r\nx = 1\r\n\r\n");
    ASSERT_TRUE(mIni.Load(Path().c_str()));
    ASSERT_TRUE(mIni.Save(Path().c_str()));
    EXPECT_EQ(ReadBytes(Path()), "[A]\r\nx = 1\r\n\r\n\r\n");

    TIniFile empty;
    // A list with no lines saves as an empty file.
    ASSERT_TRUE(empty.Save(Path("new.ini").c_str()));
    EXPECT_EQ(ReadBytes(Path("new.ini")), "");
    // Only the two saved files are in the folder afterwards, so saving leaves no other entry
    // behind.
    EXPECT_EQ(FolderEntries(mFolder.Path()), (std::vector<std::string>{"new.ini", "test.ini"}));
}

TEST_F(IniFile, SaveKeepsModeAndWritesThroughLinks) {
    WriteBytes(Path("real.ini"), "old");
    ASSERT_EQ(chmod(Path("real.ini").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.ini", Path("link.ini").c_str()), 0);
    mIni.SetInt("A", "k", 1);
    ASSERT_TRUE(mIni.Save(Path("link.ini").c_str()));
    // The target of the link receives the new text, with no trailing empty line because nothing
    // was loaded.
    EXPECT_EQ(ReadBytes(Path("real.ini")), "[A]\r\nk = 1\r\n");
    struct stat status {};
    ASSERT_EQ(lstat(Path("link.ini").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(Path("real.ini").c_str(), &status), 0);
    // The target keeps its 0640 mode after being rewritten.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(IniFile, FailedSaveReportsItAndKeepsTheOldFile) {
    // A 4096-character value makes the file larger than the 1024-byte limit set further down.
    mIni.SetString("A", "k", std::string(4096, 'v').c_str());

    SetLastError(0);
    // Writing to /dev/full fails for lack of space, and the failure must show up in the last
    // error.
    EXPECT_FALSE(mIni.Save("/dev/full"));
    EXPECT_NE(GetLastError(), 0u);

    WriteBytes(Path(), "old contents");
    const std::string folder = Path("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(mIni.Save(folder.c_str()));
    EXPECT_FALSE(mIni.Save(Path("no/such/folder.ini").c_str()));
    EXPECT_FALSE(mIni.Save(""));
    EXPECT_FALSE(mIni.Save(nullptr));

    // A file-size limit makes the write itself fail half-way.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SetLastError(0);
    const bool saved = mIni.Save(Path().c_str());
    // The error is read before the limit is lifted, so the later calls cannot change it.
    const DWORD error = GetLastError();
    // The old limit and handler are put back before any expectation, so a failure cannot leave the
    // rest of the run under the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    EXPECT_NE(error, 0u);
    // The failed save leaves the earlier file exactly as it was and adds no entry to the folder.
    EXPECT_EQ(ReadBytes(Path()), "old contents");
    EXPECT_EQ(FolderEntries(mFolder.Path()), (std::vector<std::string>{"folder", "test.ini"}));

    if (geteuid() != 0) { // the superuser may write into any folder
        // test.ini itself stays writable, so this failure shows that Save needs to create a new
        // entry in the folder.
        ASSERT_EQ(chmod(mFolder.Path().c_str(), 0500), 0);
        EXPECT_FALSE(mIni.Save(Path().c_str()));
        // Write access to the folder is restored before the remaining check.
        chmod(mFolder.Path().c_str(), 0700);
        EXPECT_EQ(ReadBytes(Path()), "old contents");
    }
}

} // namespace
