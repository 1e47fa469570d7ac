/*
 * Tests the bridge between Windows-style names and the host's Unix side for paths, folders and
 * environment variables. A test switch makes the code believe it runs under Wine or not. Each test
 * creates a temporary folder with a work subfolder and maps drive C to it, so that C:\work names a
 * real host folder. Tear down unmaps the drive, resets the simulated export states and removes the
 * test variable. Under Wine, names go through exports looked up by name, and a test can mark these
 * missing or returning null to reach the fallbacks. Outside Wine, names only have their separators
 * swapped and the environment calls return -1 or empty.
 */
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Modules.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TTempFolder;
using testsupport::TWineSwitch;

namespace {

std::string Text(const CStringU& s) { return s.GetText(); }

class WineBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // The work folder must exist so that C:\work resolves. The strict converters reject a name
        // whose folder is missing, as the C:\missing check shows.
        mkdir((mFolder / "work").c_str(), 0700);
        win::gMapDrive('C', mFolder.Path());
    }
    void TearDown() override {
        win::gUnmapDrive('C');
        win::gResetExportStates();
        unsetenv("VARKON_T_BRIDGE");
    }
    TTempFolder mFolder;
};

TEST_F(WineBridge, OutsideWinePathsStayAsTheyAre) {
    TWineSwitch windows(false);
    EXPECT_EQ(Text(gToDosPath("a/b/c")), "a\\b\\c");
    EXPECT_EQ(std::string(gToUnixPath(CStringU("C:\\x")).GetString()), "C:\\x");
    EXPECT_EQ(Text(gGetUnixPath(CStringU("C:/x"))), "C:\\x");
    // The variable is set directly on the host. Outside Wine none of the Unix environment
    // functions may read or change it, so getenv still returns v at the end.
    setenv("VARKON_T_BRIDGE", "v", 1);
    EXPECT_TRUE(gGetUnixEnv("VARKON_T_BRIDGE").IsEmpty());
    EXPECT_EQ(gSetUnixEnv("VARKON_T_BRIDGE", "w", 1), -1);
    EXPECT_EQ(gUnsetUnixEnv("VARKON_T_BRIDGE"), -1);
    char assignment[] = "VARKON_T_BRIDGE=z";
    EXPECT_EQ(gPutUnixEnv(assignment), -1);
    EXPECT_STREQ(std::getenv("VARKON_T_BRIDGE"), "v");
}

TEST_F(WineBridge, UnderWineNamesGoThroughTheBridge) {
    TWineSwitch wine(true);
    EXPECT_EQ(Text(gToDosPath("\\x")), "\\x");     // no bridge for a rooted Windows name
    EXPECT_EQ(Text(gToDosPath("C:/x")), "C:\\x");  // nor for a drive name
    // A host path outside every mapped drive comes out under Z:, whose root is /, with its
    // separators turned into backslashes.
    EXPECT_EQ(Text(gToDosPath("/home/u/a.sp")), "Z:\\home\\u\\a.sp");
    // A path inside the temporary folder maps back to drive C, which points at that folder.
    EXPECT_EQ(Text(gToDosPath((mFolder / "work/a.sp").c_str())), "C:\\work\\a.sp");
    EXPECT_EQ(std::string(gToUnixPath(CStringU("a\\b")).GetString()), "a/b");
    EXPECT_EQ(std::string(gToUnixPath(CStringU("C:\\work\\a.sp")).GetString()), mFolder / "work/a.sp");
    EXPECT_EQ(Text(gGetUnixPath(CStringU("C:/work"))), mFolder / "work");
    EXPECT_EQ(Text(gGetUnixPath(CStringU("Z:\\"))), "/");
    // The folder of a name must exist, as with Wine.
    EXPECT_TRUE(gToUnixPath(CStringU("C:\\missing\\a.sp")).IsEmpty());
}

TEST_F(WineBridge, MissingOrEmptyExportsFallBack) {
    TWineSwitch wine(true);
    win::gSetExportState("wine_get_unix_stripped_file_name", win::TeExportState::ReturnsNull);
    EXPECT_TRUE(gToUnixPath(CStringU("C:\\work")).IsEmpty());
    win::gSetExportState("wine_get_unix_stripped_file_name", win::TeExportState::Missing);
    EXPECT_EQ(std::string(gToUnixPath(CStringU("C:\\work")).GetString()), "C:\\work");
    win::gSetExportState("wine_get_dos_file_name", win::TeExportState::ReturnsNull);
    EXPECT_TRUE(gToDosPath("/home").IsEmpty());
    win::gSetExportState("wine_get_dos_file_name", win::TeExportState::Missing);
    EXPECT_EQ(Text(gToDosPath("/home/u")), "\\home\\u");
    setenv("VARKON_T_BRIDGE", "value", 1);
    EXPECT_EQ(Text(gGetUnixEnv("VARKON_T_BRIDGE")), "value");
    // With the getter returning null, an existing variable reads as empty. With the setter
    // missing, the call returns -1, as it does outside Wine.
    win::gSetExportState("wine_get_unix_env", win::TeExportState::ReturnsNull);
    EXPECT_TRUE(gGetUnixEnv("VARKON_T_BRIDGE").IsEmpty());
    win::gSetExportState("wine_set_unix_env", win::TeExportState::Missing);
    EXPECT_EQ(gSetUnixEnv("VARKON_T_BRIDGE", "x", 1), -1);
}

TEST_F(WineBridge, EnvironmentExports) {
    TWineSwitch wine(true);
    EXPECT_EQ(gSetUnixEnv("VARKON_T_BRIDGE", "one", 1), 0);
    EXPECT_EQ(Text(gGetUnixEnv("VARKON_T_BRIDGE")), "one");
    EXPECT_EQ(gUnsetUnixEnv("VARKON_T_BRIDGE"), 0);
    EXPECT_TRUE(gGetUnixEnv("VARKON_T_BRIDGE").IsEmpty());
}

TEST_F(WineBridge, LenientPathOfNamesNotYetCreated) {
    TWineSwitch wine(true);
    // The lenient form converts names whose folders do not exist yet, where gToUnixPath would
    // return empty. A name already in Unix form is returned as given.
    EXPECT_EQ(Text(gGetUnixPathLenient(CStringU("C:\\work\\new\\file.sp"))), mFolder / "work/new/file.sp");
    EXPECT_EQ(Text(gGetUnixPathLenient(CStringU("/already/unix"))), "/already/unix");
    EXPECT_EQ(Text(gGetUnixPathLenient(CStringU("C:\\work"))), mFolder / "work");
}

TEST_F(WineBridge, NonAsciiNamesSurviveTheRoundTrip) {
    TWineSwitch wine(true);
    const CStringU dos(u"C:\\work\\\u00E9t\u00E9 \u65E5.sp");
    // The host name is the UTF-8 encoding of the same characters as the Windows name.
    const std::string host = mFolder / "work/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.sp";
    EXPECT_EQ(Text(gGetUnixPath(dos)), host);
    EXPECT_EQ(gToDosPath(host.c_str()), dos);
    // Also when the ANSI code page is not UTF-8.
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    // The conversion is made while the ANSI code page is 1252 and must still yield the UTF-8 host
    // name. UTF-8 (65001) is restored before the comparison.
    const CStringU unixName = gGetUnixPath(dos);
    win::gSetAnsiCodePage(65001);
    EXPECT_EQ(Text(unixName), host);
}

TEST_F(WineBridge, FoldersInHostForm) {
    TWineSwitch wine(true);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Under Wine the current directory comes back in host form, equal to what getcwd returns.
    EXPECT_EQ(Text(gGetCurrentDirectory()), cwd);
    // HOME and XDG_CONFIG_HOME are saved and restored around the check. Pointing them into the
    // temporary folder makes the documents folder resolve to its Documents subfolder.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", mFolder.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (mFolder / "config").c_str(), 1);
    EXPECT_EQ(Text(gGetDocumentsDirectory()), mFolder / "Documents");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
    // Outside Wine the folder keeps its Windows form.
    TWineSwitch windows(false);
    // The expected Windows form is the host directory under drive Z: with backslashes; /tmp/x, for
    // example, becomes Z:\tmp\x.
    std::string windowsForm = "Z:" + std::string(cwd);
    std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
    EXPECT_EQ(Text(gGetCurrentDirectory()), windowsForm);
}

} // namespace
