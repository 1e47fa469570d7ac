// The settings store: where each accessor's value lies, its type and default, a value of the
// wrong type reading as the default, an empty text staying empty, and a change made behind the
// program's back seen at the next read (nothing is cached).
#include "SettingsTestSupport.h"

#include "app/Settings.h"

#include <functional>

namespace {

class SettingsStoreTest : public test::TSettingsFixture {};

struct TAccessor {
    const char* section;
    const char* entry;
    std::function<CString()> read;
};

std::vector<TAccessor> Accessors(CWinApp& app) {
    using namespace settings;
    return {
        {kSimulationOptions, kCommandLineArgs, &GetCommandLineArgs},
        {kSimulationOptions, kIncludePath, &GetIncludePath},
        {kSimulationOptions, kAddlSpice, &GetAddlSpice},
        {kSimulationOptions, kIncludePathVerilogA, &GetIncludePathVerilogA},
        {kSimulationOptions, kVerilogSettings, &GetVerilogSettings},
        {kSimulationOptions, kRemoteWorkingDirectory, &GetRemoteWorkingDirectory},
        {kSettings, kVknServerLogFilename, &GetServerLogFilename},
        {kSettings, kDiff, &GetDiffProgram},
        {kSettings, kOpticalSimDll, [&app] { return GetOpticalSimDll(app); }},
        {kSettings, kOpticalSimArgs, [&app] { return GetOpticalSimArgs(app); }},
    };
}

TEST_F(SettingsStoreTest, EachAccessorReadsItsTextValueWithAnEmptyDefault) {
    for (const TAccessor& a : Accessors(App())) {
        SCOPED_TRACE(a.entry);
        const std::string key = test::ProfileKey(a.section);
        EXPECT_EQ(std::string(a.read()), "") << "fresh profile";

        // Written by the sheet: a REG_SZ text in the section's key.
        const std::string text = std::string("value of ") + a.entry + " -x \"q\" Zürich";
        ASSERT_TRUE(App().WriteProfileString(a.section, a.entry, text.c_str()));
        CString stored;
        ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, key.c_str(), a.entry, &stored));
        EXPECT_EQ(std::string(stored), text);
        EXPECT_EQ(std::string(a.read()), text);

        // Another instance's write is seen at the next read.
        ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, key.c_str(), a.entry, "changed elsewhere"));
        EXPECT_EQ(std::string(a.read()), "changed elsewhere");

        // An empty text stays empty.
        ASSERT_TRUE(App().WriteProfileString(a.section, a.entry, ""));
        EXPECT_TRUE(gRegValueExists(HKEY_CURRENT_USER, key.c_str(), a.entry));
        EXPECT_EQ(std::string(a.read()), "");

        // A value of another registry type reads as the default.
        ASSERT_TRUE(gRegSetDword(HKEY_CURRENT_USER, key.c_str(), a.entry, DWORD{7}));
        EXPECT_EQ(std::string(a.read()), "");
    }
}

TEST_F(SettingsStoreTest, WithoutAnApplicationObjectTheAccessorsGiveTheirDefaults) {
    ASSERT_TRUE(App().WriteProfileString(settings::kSettings, settings::kDiff, "meld"));
    EXPECT_EQ(std::string(settings::GetDiffProgram()), "meld");
    mpApp.reset();
    EXPECT_EQ(std::string(settings::GetDiffProgram()), "");
}

} // namespace

#include "app/dialogs/TSetupSimDlg.h"

namespace {

// What a sheet saved is read back by the next start of the program: a new application object
// over the hive as reloaded from its file.
TEST_F(SettingsStoreTest, SavedSettingsSurviveARestart) {
    {
        TSetupSimDlg sheet("Simulation Settings");
        sheet.mOptionsPage.msCommandLineArgs = "-M -Px=3";
        sheet.mVerilogPage.msSettings = "-top tb";
        sheet.mOndrelPage.mnWaveformOption = 2;
        sheet.mOutputPage.msLimit = "";
        sheet.SaveSettings();
        ASSERT_TRUE(App().WriteProfileString(settings::kSettings, settings::kOpticalSimDll, "/opt/o/libopt.so"));
    }
    mpApp.reset();
    win::gSetRegistryFolder(mRegistry.path().toStdString()); // drops what was loaded
    mpApp = std::make_unique<CWinApp>("Varkon");
    mpApp->SetRegistryKey("Quorin EDA");

    EXPECT_EQ(std::string(settings::GetCommandLineArgs()), "-M -Px=3");
    EXPECT_EQ(std::string(settings::GetVerilogSettings()), "-top tb");
    EXPECT_EQ(std::string(settings::GetOpticalSimDll(App())), "/opt/o/libopt.so");
    TSetupSimDlg sheet("Simulation Settings");
    EXPECT_EQ(sheet.mOndrelPage.mnWaveformOption, 2);
    EXPECT_EQ(std::string(sheet.mOutputPage.msLimit), ""); // stored empty, not the default "20"
}

} // namespace

namespace {

// Every value of the simulation settings with its type and default: a fresh sheet shows the
// defaults, and saving stores each under its name with its registry type.
TEST_F(SettingsStoreTest, SimulationValuesHaveTheirDefaultsAndTypes) {
    const struct {
        const char* name;
        bool isInt;
        const char* defaultValue;
    } values[] = {
        {"CommandLineArgs", false, ""}, {"IncludePath", false, ""}, {"AddlSpice", false, ""},
        {"RemoteComputer", false, ""}, {"RemoteUsername", false, ""}, {"RemoteWorkingDirectory", false, ""},
        {"RemoteKeepLog", true, "1"}, {"RemoteKeepMeasurements", true, "1"}, {"RemoteKeepQSimdb", true, "1"},
        {"RemoteKeepOthers", true, "1"}, {"OutputFolder", false, ""}, {"AutoCreateFolders", true, "0"},
        {"OverwriteWithoutPrompting", true, "1"}, {"PlaySound", true, "0"}, {"SendEmail", true, "0"},
        {"EmailAddr", false, ""}, {"EmptySimulationList", true, "0"}, {"LimitSimulationList", false, "20"},
        {"WaveformOption", true, "0"}, {"IncludePathVerilogA", false, ""}, {"DigitalGui", true, "0"},
        {"VerilogSettings", false, ""},
    };
    TSetupSimDlg sheet("Simulation Settings");
    sheet.SaveSettings();
    const std::string key = test::ProfileKey("SimulationOptions");
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        if (v.isInt) {
            DWORD number = 99;
            ASSERT_TRUE(gRegGetDword(HKEY_CURRENT_USER, key.c_str(), v.name, &number));
            EXPECT_EQ(std::to_string(number), v.defaultValue);
            EXPECT_FALSE(gRegGetString(HKEY_CURRENT_USER, key.c_str(), v.name, nullptr));
        } else {
            CString text;
            ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, key.c_str(), v.name, &text));
            EXPECT_EQ(std::string(text), v.defaultValue);
        }
    }
    EXPECT_EQ(gRegGetValueList(HKEY_CURRENT_USER, CStringU(key.c_str())).size(), std::size(values));
}

} // namespace
