// The application's profile functions over the in-memory and the registry store: values of
// each type, per-read defaults, a value of the other type reading as the default, the recent-file
// list kept in the profile.
#include "FrameworkTestSupport.h"

#include "platform/mfc/ProfileStore.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

// Selects the store that backs the profile for one run of each parameterized test.
enum class TeStore { Memory, Registry };

// Every TEST_P below runs once for each store listed in INSTANTIATE_TEST_SUITE_P.
class FrameworkProfileTest : public ::testing::TestWithParam<TeStore> {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.isValid());
        // Registry calls are pointed at a fresh temporary folder, so each run starts with an empty
        // store and leaves nothing behind once the folder is deleted.
        win::gSetRegistryFolder(mFolder.path().toStdString());
        mpApp = std::make_unique<CWinApp>("ProfileTest");
        // Only the registry run sets a key; without one the profile stays in memory.
        if (GetParam() == TeStore::Registry) mpApp->SetRegistryKey("Quorin EDA Test");
    }
    void TearDown() override {
        // The application is released while the registry folder is still set, and only then is the
        // folder cleared.
        mpApp.reset();
        win::gSetRegistryFolder("");
    }
    QTemporaryDir mFolder;
    std::unique_ptr<CWinApp> mpApp;
};

TEST_P(FrameworkProfileTest, ValuesOfEachTypeWithTheirDefaults) {
    CWinApp& app = *mpApp;
    // Missing values read as each call's own default.
    EXPECT_EQ(app.GetProfileInt("SimulationOptions", "Concurrency", 1), 1u);
    // Missing values are not cached: the same missing name yields each call's own default, 1 and
    // then 4.
    EXPECT_EQ(app.GetProfileInt("SimulationOptions", "Concurrency", 4), 4u);
    EXPECT_EQ(std::string(app.GetProfileString("SimulationOptions", "LimitSimulationList", "20")),
              "20");
    EXPECT_EQ(std::string(app.GetProfileString("SimulationOptions", "OutputFolder")), "");

    ASSERT_TRUE(app.WriteProfileInt("SimulationOptions", "Concurrency", 3));
    ASSERT_TRUE(app.WriteProfileInt("SimulationOptions", "Negative", -5));
    ASSERT_TRUE(app.WriteProfileString("SimulationOptions", "OutputFolder", "/home/u/results"));
    ASSERT_TRUE(app.WriteProfileString("SimulationOptions", "Empty", ""));
    // An empty section name addresses values at the profile's root.
    ASSERT_TRUE(app.WriteProfileString("", "MRPATH", "/home/u/netlists")); // the profile root
    ASSERT_TRUE(app.WriteProfileString("Settings", "Unicode", "Zürich µA"));

    EXPECT_EQ(app.GetProfileInt("SimulationOptions", "Concurrency", 1), 3u);
    // GetProfileInt returns an unsigned value; casting it back to int gives the -5 that was
    // written.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("SimulationOptions", "Negative", 0)), -5);
    EXPECT_EQ(std::string(app.GetProfileString("SimulationOptions", "OutputFolder", "x")),
              "/home/u/results");
    EXPECT_EQ(std::string(app.GetProfileString("SimulationOptions", "Empty", "default")), "");
    EXPECT_EQ(std::string(app.GetProfileString("", "MRPATH", "")), "/home/u/netlists");
    EXPECT_EQ(std::string(app.GetProfileString("Settings", "Unicode", "")), "Zürich µA");
    // Section and value names do not depend on case.
    EXPECT_EQ(app.GetProfileInt("simulationoptions", "CONCURRENCY", 1), 3u);
}

TEST_P(FrameworkProfileTest, ValueOfTheOtherTypeReadsAsTheDefault) {
    CWinApp& app = *mpApp;
    // A string "2" is not converted: read as an integer it yields the default, and an integer read
    // as a string likewise yields the default.
    app.WriteProfileString("SimulationOptions", "WaveformOption", "2");
    app.WriteProfileInt("SimulationOptions", "EmailAddr", 7);
    EXPECT_EQ(app.GetProfileInt("SimulationOptions", "WaveformOption", 0), 0u);
    EXPECT_EQ(std::string(app.GetProfileString("SimulationOptions", "EmailAddr", "none")), "none");
    // Writing the other type replaces the value.
    app.WriteProfileInt("SimulationOptions", "WaveformOption", 1);
    EXPECT_EQ(app.GetProfileInt("SimulationOptions", "WaveformOption", 0), 1u);
}

TEST_P(FrameworkProfileTest, RecentFileListKeepsItsOrderInTheProfile) {
    CWinApp& app = *mpApp;
    // Creates the recent-file list with room for three entries, kept in the profile.
    app.LoadStdProfileSettings(3);
    ASSERT_NE(app.m_pRecentFileList, nullptr);
    app.AddToRecentFileList("/w/a.sp");
    app.AddToRecentFileList("/w/b.sp");
    app.AddToRecentFileList("/w/c.sp");
    // After a, b and c the list is c, b, a; adding a again moves it to the front, giving a, c, b.
    app.AddToRecentFileList("/w/a.sp"); // moves up, does not repeat
    // Adding d makes d, a, c and drops b, the oldest, since only three entries fit.
    app.AddToRecentFileList("/w/d.sp"); // pushes the oldest out
    app.m_pRecentFileList->WriteList();
    EXPECT_EQ(std::string(app.GetProfileString("Recent File List", "File1", "")), "/w/d.sp");
    EXPECT_EQ(std::string(app.GetProfileString("Recent File List", "File2", "")), "/w/a.sp");
    EXPECT_EQ(std::string(app.GetProfileString("Recent File List", "File3", "")), "/w/c.sp");

    // A second list reads the same section with the same pattern, so File2 comes back as its entry
    // at index 1.
    CRecentFileList reread(0, "Recent File List", "File%d", 3);
    reread.ReadList();
    EXPECT_EQ(std::string(reread[1]), "/w/a.sp");
}

INSTANTIATE_TEST_SUITE_P(Stores, FrameworkProfileTest,
                         ::testing::Values(TeStore::Memory, TeStore::Registry),
                         [](const ::testing::TestParamInfo<TeStore>& info) {
                             // Names the two instances Memory and Registry in the test output.
                             return info.param == TeStore::Memory ? std::string("Memory")
                                                                  : std::string("Registry");
                         });

TEST(FrameworkProfileStoreTest, RegistryValuesLiveUnderTheApplicationKey) {
    QTemporaryDir folder;
    win::gSetRegistryFolder(folder.path().toStdString());
    {
        CWinApp app("Varkon");
        app.SetRegistryKey("Quorin EDA");
        app.WriteProfileInt("SimulationOptions", "JobId", 17);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Varkon\\SimulationOptions", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    // The buffer is one DWORD, and size tells the query its four bytes.
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueExA(key, "JobId", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    // An integer profile value is stored with the DWORD type, not as text.
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 17u);
    RegCloseKey(key);
    win::gSetRegistryFolder("");
}

} // namespace
