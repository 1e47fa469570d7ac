/*
 * Tests the system-information helpers: the OS display text built from version records,
 * product-type names, Wine display detection, CPU model names and description, processor counting,
 * bit helpers, frequency estimation and the TSystemInfo snapshot. The fixture copies the default
 * system records in SetUp. A test edits mRecords and then calls Apply to install them. TearDown
 * removes the installed records, the display-device override and the cached Wine display answer,
 * so no state crosses tests. Tests that read the real machine compare against sysconf and
 * /proc/cpuinfo, and skip when those give nothing usable.
 */
#include "foundation/SystemInfo.h"
#include "foundation/ErrorText.h"
#include "platform/win/DisplaySettings.h"
#include "platform/win/PerformanceCounter.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

using testsupport::TWineSwitch;

namespace {

// Every test answers from records of its own and leaves the machine's behind.
class SystemInfo : public ::testing::Test {
protected:
    // Each test starts from the default records, so it changes only the fields it checks.
    void SetUp() override { mRecords = win::gGetDefaultSystemRecords(); }
    void TearDown() override {
        // All three overrides are process-wide, so clearing them here keeps one test's records
        // from reaching the next.
        win::gSetSystemRecordsForTesting(nullptr);
        win::gSetDisplayDeviceForTesting(nullptr);
        gResetWineDisplayForTesting();
    }
    // Tests call this after changing mRecords and before the call under test.
    void Apply() { win::gSetSystemRecordsForTesting(&mRecords); }

    win::TSystemRecords mRecords;
};

// One row of the OS text table. It holds the fields placed into OSVERSIONINFOEXA and SYSTEM_INFO,
// the product code that the records make GetProductInfo report, and the serverR2 argument, which
// goes straight to gComposeOsDisplayText.
struct TOsCase {
    DWORD major;
    DWORD minor;
    BYTE productType; // 1 workstation, 3 server
    WORD suite;
    // In the table, 9 adds ", 64-bit" and 0 adds ", 32-bit" from version 6 on; 6 and 12 add no
    // bitness.
    WORD architecture;
    DWORD product; // what GetProductInfo reports
    int serverR2;
    const char* servicePack;
    DWORD build;
    const char* expected;
};

TEST_F(SystemInfo, WindowsVersionTexts) {
    // From version 6 the edition comes from the product code, and 6.4 falls back to "Unknown
    // Windows (6.4)". The 5.x rows pick the edition from the suite mask. Versions 5.3, 7.0 and
    // 11.0 give bare numbers, and major 4 gives the unknown text.
    const TOsCase cases[] = {
        {10, 0, 1, 0x100, 9, 48, 0, "", 19045,
         "Microsoft Windows 10 Professional (build 19045), 64-bit"},
        {10, 0, 3, 0, 9, 7, 0, "", 17763,
         "Microsoft Windows 10 Server Standard Server Edition (build 17763), 64-bit"},
        {10, 1, 1, 0, 0, 101, 0, "", 1, "Microsoft PRODUCT_CORE (build 1), 32-bit"},
        {10, 0, 1, 0, 12, 48, 0, "", 22000, "Microsoft Windows 10 Professional (build 22000)"},
        {6, 0, 3, 0, 6, 15, 0, "Service Pack 2", 6002,
         "Microsoft Windows Server 2008 Enterprise Edition for Itanium-based Systems Service "
         "Pack 2 (build 6002)"},
        {6, 0, 1, 0, 0, 3, 0, "", 6000,
         "Microsoft Windows Vista Home Premium Edition (build 6000), 32-bit"},
        {6, 1, 1, 0, 0, 1, 0, "Service Pack 1", 7601,
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
        {6, 1, 3, 0, 9, 10, 0, "", 7600,
         "Microsoft Windows Server 2008 R2 Enterprise Server Edition (build 7600), 64-bit"},
        {6, 2, 1, 0, 9, 48, 0, "", 9200, "Microsoft Windows 8 Professional (build 9200), 64-bit"},
        {6, 2, 3, 0, 9, 8, 0, "", 9200,
         "Microsoft Windows Server 2012 Datacenter Edition (build 9200), 64-bit"},
        {6, 3, 1, 0, 9, 4, 0, "", 9600,
         "Microsoft Windows 8.1 Enterprise Edition (build 9600), 64-bit"},
        {6, 3, 3, 0, 9, 7, 0, "", 9600,
         "Microsoft Windows Server 2012 R2 Standard Server Edition (build 9600), 64-bit"},
        {6, 4, 1, 0, 9, 48, 0, "", 9841,
         "Microsoft Unknown Windows (6.4) Professional (build 9841), 64-bit"},
        {6, 4, 3, 0, 9, 7, 0, "", 9841,
         "Microsoft Unknown Windows Server (6.4) Standard Server Edition (build 9841), 64-bit"},
        {6, 1, 1, 0, 9, 58, 0, "", 7601,
         "Microsoft Windows 7 (Unknown product type: 58) (build 7601), 64-bit"},
        // Windows Server 2003 and its kin; no product type and no bitness before version 6.
        {5, 2, 3, 0, 0, 0, 1, "", 3790,
         "Microsoft Windows Server 2003 R2, Standard Edition (build 3790)"},
        {5, 2, 3, 0x2000, 0, 0, 0, "", 3790,
         "Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        {5, 2, 3, 0x8000, 0, 0, 0, "", 3790,
         "Microsoft Windows Home ServerStandard Edition (build 3790)"},
        {5, 2, 1, 0, 9, 0, 0, "Service Pack 2", 3790,
         "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)"},
        {5, 2, 3, 0x80, 6, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build "
         "3790)"},
        {5, 2, 3, 0x2, 6, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build "
         "3790)"},
        {5, 2, 3, 0, 6, 0, 0, "", 3790, "Microsoft Windows Server 2003,  (build 3790)"},
        {5, 2, 3, 0x82, 9, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        {5, 2, 3, 0x2, 9, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)"},
        {5, 2, 3, 0, 9, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Standard x64 Edition (build 3790)"},
        {5, 2, 3, 0x4082, 0, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Compute Cluster Edition (build 3790)"},
        {5, 2, 3, 0x82, 0, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Datacenter Edition (build 3790)"},
        {5, 2, 3, 0x402, 0, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Enterprise Edition (build 3790)"},
        {5, 2, 3, 0x400, 0, 0, 0, "", 3790,
         "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {5, 1, 1, 0x200, 0, 0, 0, "Service Pack 3", 2600,
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {5, 1, 1, 0, 0, 0, 0, "", 2600, "Microsoft Windows XP Professional (build 2600)"},
        {5, 0, 1, 0x80, 0, 0, 0, "", 2195, "Microsoft Windows 2000 Professional (build 2195)"},
        {5, 0, 3, 0x82, 0, 0, 0, "", 2195, "Microsoft Windows 2000 Datacenter Server (build 2195)"},
        {5, 0, 3, 0x2, 0, 0, 0, "", 2195, "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {5, 0, 3, 0, 0, 0, 0, "", 2195, "Microsoft Windows 2000 Server (build 2195)"},
        {5, 3, 1, 0, 0, 0, 0, "", 1, "Microsoft Windows 5.3 (build 1)"},
        {7, 0, 1, 0, 9, 48, 0, "", 1, "Microsoft Windows 7.0 (build 1), 64-bit"},
        {11, 0, 1, 0, 9, 48, 0, "", 22000, "Microsoft Windows 11.0 (build 22000), 64-bit"},
        {4, 0, 1, 0, 0, 0, 0, "Service Pack 6", 1381, "Unknown version of Windows"},
    };
    for (const TOsCase& c : cases) {
        // The product code is set through the records, because the composed text takes it from
        // GetProductInfo and not from its arguments.
        mRecords.productType = c.product;
        Apply();
        OSVERSIONINFOEXA version;
        // Zeroing first leaves every field not set below at zero, including the size field and the
        // rest of the service-pack buffer, so only the listed fields vary between rows.
        std::memset(&version, 0, sizeof version);
        version.dwMajorVersion = c.major;
        version.dwMinorVersion = c.minor;
        version.dwBuildNumber = c.build;
        version.dwPlatformId = VER_PLATFORM_WIN32_NT;
        version.wProductType = c.productType;
        version.wSuiteMask = c.suite;
        // The longest service-pack text in the table fits easily in the 128-byte szCSDVersion
        // array.
        std::strcpy(version.szCSDVersion, c.servicePack);
        SYSTEM_INFO system;
        std::memset(&system, 0, sizeof system);
        system.wProcessorArchitecture = c.architecture;
        EXPECT_STREQ(gComposeOsDisplayText(version, system, c.serverR2).GetString(), c.expected);
    }

    // Below Windows NT every version is unknown.
    OSVERSIONINFOEXA windows98;
    std::memset(&windows98, 0, sizeof windows98);
    // Major version 10 on the 9x platform still gives the unknown text, which shows that the
    // platform id decides before the version does.
    windows98.dwMajorVersion = 10;
    windows98.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    SYSTEM_INFO system{};
    EXPECT_STREQ(gComposeOsDisplayText(windows98, system, 0).GetString(),
                 "Unknown version of Windows");
}

TEST_F(SystemInfo, ProductTypeNames) {
    // Some codes map to descriptive names and others to the constant's name. Codes outside the
    // table give "(Unknown product type: N)" with N printed as signed, so 0xFFFFFFFF shows as -1.
    const std::map<DWORD, const char*> cases = {
        {1, "Ultimate Edition"},
        {12, "Datacenter Edition (core installation)"},
        {25, "Small Business Server Premium Edition"},
        {48, "Professional"},
        {5, "PRODUCT_HOME_BASIC_N"},
        {19, "PRODUCT_HOME_SERVER"},
        {57, "PRODUCT_SOLUTION_EMBEDDEDSERVER_CORE"},
        {59, "PRODUCT_ESSENTIALBUSINESS_SERVER_MGMT"},
        {103, "PRODUCT_PROFESSIONAL_WMC"},
        {130, "PRODUCT_ENTERPRISE_S_N_EVALUATION"},
        {0xABCDABCD, "PRODUCT_UNLICENSED"},
        {0, "(Unknown product type: 0)"},
        {58, "(Unknown product type: 58)"},
        {73, "(Unknown product type: 73)"},
        {75, "(Unknown product type: 75)"},
        {78, "(Unknown product type: 78)"},
        {81, "(Unknown product type: 81)"},
        {83, "(Unknown product type: 83)"},
        {93, "(Unknown product type: 93)"},
        {94, "(Unknown product type: 94)"},
        {102, "(Unknown product type: 102)"},
        {104, "(Unknown product type: 104)"},
        {109, "(Unknown product type: 109)"},
        {131, "(Unknown product type: 131)"},
        {0xFFFFFFFF, "(Unknown product type: -1)"},
    };
    for (const auto& [code, name] : cases) {
        mRecords.productType = code;
        Apply();
        // The version is fixed at 10.0, so only the product code varies.
        EXPECT_STREQ(gGetProductTypeText(10, 0).GetString(), name) << code;
    }

    // Without the function nothing names the type.
    mRecords.productType = 48;
    // With GetProductInfo marked missing, the lookup sees code 0 even though the records hold 48.
    mRecords.missingExports = {"GetProductInfo"};
    Apply();
    EXPECT_STREQ(gGetProductTypeText(10, 0).GetString(), "(Unknown product type: 0)");
}

TEST_F(SystemInfo, TheMachineAsWineReportsIt) {
    if (sysconf(_SC_NPROCESSORS_ONLN) < 1) GTEST_SKIP();
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    // Uses the same architecture mapping as the table: 9 gives 64-bit, 0 gives 32-bit, and
    // anything else adds nothing.
    const char* bits = system.wProcessorArchitecture == 9   ? ", 64-bit"
                       : system.wProcessorArchitecture == 0 ? ", 32-bit"
                                                            : "";
    // The default records report Windows 10 Professional build 19045, so the real machine can
    // change only the bitness suffix.
    EXPECT_EQ(std::string(gGetOsDisplayText().GetString()),
              std::string("Microsoft Windows 10 Professional (build 19045)") + bits);
}

TEST_F(SystemInfo, AFailedVersionQueryGivesTheErrorText) {
    // When the version query fails, the OS text is the ANSI message for that error instead of a
    // version description.
    mRecords.versionError = ERROR_ACCESS_DENIED;
    Apply();
    const CString text = gGetOsDisplayText();
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_STREQ(text.GetString(), gErrorText(ERROR_ACCESS_DENIED).ToAnsi().GetString());
}

TEST_F(SystemInfo, WineDisplayTest) {
    struct TCase {
        const char* device; // null: the default device
        bool wine;          // the process runs under Wine
        bool expected;
    };
    // A device name, when one is set, decides the answer whatever the Wine switch says: "Wine X11
    // driver" counts even outside Wine, while a prefix or a lowercase variant does not. Only the
    // default device follows the switch. An empty name stands for a failed query.
    const TCase cases[] = {
        {nullptr, true, true},
        {nullptr, false, false},
        {"Wine X11 driver", false, true},
        {"Win", true, false},
        {"wine", true, false},
        {"", true, false}, // the query fails: no name
    };
    for (const TCase& c : cases) {
        // Each case gets its own switch, which lives for one loop iteration.
        TWineSwitch wine(c.wine);
        win::gSetDisplayDeviceForTesting(c.device);
        EXPECT_EQ(gQueryWineDisplay(), c.expected) << (c.device ? c.device : "default");
    }
}

TEST_F(SystemInfo, TheDisplayAnswerIsKeptAndNamesTheSystem) {
    // gIsWineDisplay keeps its first answer, so resetting first makes this test independent of
    // what ran before.
    gResetWineDisplayForTesting();
    // Under the default setting the display counts as Wine's, so the OS name reads "Linux".
    EXPECT_TRUE(gIsWineDisplay());
    EXPECT_STREQ(TSystemInfo().GetOsName().GetString(), "Linux");

    TWineSwitch windows(false);
    // gQueryWineDisplay asks again and now says no, while gIsWineDisplay keeps its cached yes
    // until the next reset.
    EXPECT_FALSE(gQueryWineDisplay());
    EXPECT_TRUE(gIsWineDisplay()); // worked out once
    EXPECT_STREQ(TSystemInfo().GetOsName().GetString(), "Linux");

    gResetWineDisplayForTesting();
    EXPECT_FALSE(gIsWineDisplay());
    // After a reset with the switch off, the OS name falls back to the composed Windows text.
    EXPECT_STREQ(TSystemInfo().GetOsName().GetString(), gGetOsDisplayText().GetString());
    EXPECT_STRNE(TSystemInfo().GetOsName().GetString(), "Linux");
}

TEST(CpuModelName, MatchesAllFourNumbersOfTheVendorsTable) {
    struct TCase {
        const char* vendor;
        int family, extendedFamily, model, extendedModel;
        const char* expected;
    };
    // A row gets a name only when the vendor and all four numbers match a table entry. A null
    // vendor is looked up in the same table as "AuthenticAMD". Any unmatched row spells out all
    // four numbers.
    const TCase cases[] = {
        {"GenuineIntel", 6, 0, 10, 2, "Core i7 (32nm)"},
        {"GenuineIntel", 6, 0, 14, 2, "Xeon MP (45nm)"},
        {"GenuineIntel", 6, 0, 14, 1, "Core i5/i7 (45nm)"},
        {"GenuineIntel", 15, 0, 6, 0, "P4/Xeon/Celeron (65nm)"},
        {"AuthenticAMD", 6, 0, 10, 0, "AMD Athlon MP / XP / Mobile / Sempron Model 10"},
        {"AuthenticAMD", 5, 0, 9, 0, "AMD-K6-III Model 9"},
        {nullptr, 6, 0, 3, 0, "AMD Duron Model 3 / Mobile AMD Duron Model 3"},
        {"AuthenticAMD", 6, 0, 10, 2, "Family 6, Extendedfamily 0, Model 10, Extendedmodel 2"},
        {"GenuineIntel", 5, 0, 0, 0, "Family 5, Extendedfamily 0, Model 0, Extendedmodel 0"},
        {"AuthenticAMD", 6, 0, 15, 0, "Family 6, Extendedfamily 0, Model 15, Extendedmodel 0"},
        {"AuthenticAMD", 15, 10, 1, 2, "Family 15, Extendedfamily 10, Model 1, Extendedmodel 2"},
    };
    for (const TCase& c : cases)
        EXPECT_STREQ(
            gGetCpuModelName(c.vendor, c.family, c.extendedFamily, c.model, c.extendedModel)
                .GetString(),
            c.expected);
}

// The kernel's view of the processor, for comparison with what the program reads itself.
std::map<std::string, std::string> FirstCpuInfoBlock() {
    // Reads only up to the first blank line, which ends the first processor's block.
    std::ifstream in("/proc/cpuinfo");
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // Trims the spaces and tabs that pad each key before its colon.
        key.erase(key.find_last_not_of(" \t") + 1);
        // The value starts two characters after the colon, skipping ": ". A line that ends at its
        // colon gives an empty value.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        fields[key] = value;
    }
    return fields;
}

TEST(CpuDescription, AgreesWithTheKernel) {
    auto fields = FirstCpuInfoBlock();
    // Kernels that are not on x86 lack these keys, so the test skips.
    if (!fields.count("vendor_id") || !fields.count("cpu family") || !fields.count("model"))
        GTEST_SKIP() << "no x86 processor description";
    const int fullFamily = std::stoi(fields["cpu family"]);
    const int fullModel = std::stoi(fields["model"]);
    // Splits the kernel's combined numbers back into the CPUID fields. The family is capped at 15
    // and the rest becomes the extended family. For families 6 and 15, the model's high nibble is
    // the extended model. Example: family 6, model 158 (0x9E) gives model 14 and extended model 9.
    const int family = fullFamily >= 15 ? 15 : fullFamily;
    const int extendedFamily = fullFamily >= 15 ? fullFamily - 15 : 0;
    const bool extended = family == 6 || family == 15;
    const int model = extended ? fullModel & 0xF : fullModel;
    const int extendedModel = extended ? fullModel >> 4 : 0;
    const std::string expected =
        fields["vendor_id"] + " " +
        gGetCpuModelName(fields["vendor_id"].c_str(), family, extendedFamily, model, extendedModel)
            .GetString();
    // The description is the vendor string, a space, and then the model name.
    EXPECT_EQ(std::string(TSystemInfo().GetCpuDescription().GetString()), expected);
}

TEST_F(SystemInfo, CountsProcessorsCoresAndPackages) {
    // Builds one /proc/cpuinfo block. A negative package leaves out the physical id and core id
    // lines, as for a machine that reports no topology.
    auto block = [](int processor, int package, int core) {
        std::ostringstream text;
        text << "processor\t: " << processor << "\nvendor_id\t: GenuineIntel\n";
        if (package >= 0) text << "physical id\t: " << package << "\ncore id\t\t: " << core << "\n";
        return text.str() + "\n";
    };
    struct TCase {
        const char* name;
        std::string cpuInfo;
        DWORD logical, cores, packages;
        int status;
    };
    std::string twoByTwoByTwo;
    for (int p = 0; p < 8; ++p)
        twoByTwoByTwo += block(p, p / 4, (p / 2) % 2);
    std::string fourCores;
    for (int p = 0; p < 4; ++p)
        fourCores += block(p, 0, p);
    const TCase cases[] = {
        {"one processor", block(0, -1, 0), 1, 1, 1, 4},
        {"one core, two threads", block(0, 0, 0) + block(1, 0, 0), 2, 1, 1, 1},
        {"two packages of two cores of two threads", twoByTwoByTwo, 8, 4, 2, 6},
        {"four cores", fourCores, 4, 4, 1, 5},
    };
    for (const TCase& c : cases) {
        mRecords.cpuInfo = c.cpuInfo;
        Apply();
        DWORD logical = 0, cores = 0, packages = 0;
        EXPECT_EQ(gCountProcessors(logical, cores, packages), c.status) << c.name;
        EXPECT_EQ(logical, c.logical) << c.name;
        EXPECT_EQ(cores, c.cores) << c.name;
        EXPECT_EQ(packages, c.packages) << c.name;
    }

    // With the export missing, the call returns status 8 and the three counts add up to 3; how
    // they split is not checked.
    mRecords.missingExports = {"GetLogicalProcessorInformation"};
    Apply();
    DWORD logical = 0, cores = 0, packages = 0;
    EXPECT_EQ(gCountProcessors(logical, cores, packages), 8);
    EXPECT_EQ(logical + cores + packages, 3u);
}

TEST_F(SystemInfo, CountsTheMachinesProcessors) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // Also skips above 64 online processors, beyond which the counts are not compared.
    if (online < 1 || online > 64) GTEST_SKIP();
    DWORD logical = 0, cores = 0, packages = 0;
    const int status = gCountProcessors(logical, cores, packages);
    EXPECT_EQ(logical, static_cast<DWORD>(online));
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, logical);
    EXPECT_GE(packages, 1u);
    // Status 8 is the result of the missing-export case, so the real machine must take another
    // path.
    EXPECT_NE(status, 8);
}

TEST(SystemInfoBits, CountsAndMasks) {
    // 0x8000000000000001 checks that both the lowest and the highest of the 64 bits are counted.
    const std::pair<ULONGLONG, int> counts[] = {
        {0, 0}, {1, 1}, {0xFF, 8}, {0x8000000000000001ull, 2}, {~0ull, 64}};
    for (const auto& [mask, bits] : counts)
        EXPECT_EQ(gCountBits(mask), bits) << mask;
    const DWORD value = 0x0F0;
    const DWORD inside = 0x030;
    const DWORD across = 0x110;
    const DWORD none = 0;
    EXPECT_TRUE(gHasAllBits(value, inside));
    // 0x110 has bit 0x100 outside 0x0F0, so not all of its bits are present; the empty mask always
    // counts as contained.
    EXPECT_FALSE(gHasAllBits(value, across));
    EXPECT_TRUE(gHasAllBits(value, none));
    EXPECT_TRUE(gIsNonNull(1));
    EXPECT_FALSE(gIsNonNull(0));
}

// A clock whose time stands still, even while sleeping.
class TFrozenClock : public win::TManualClock {
public:
    // Sleep does nothing, so no ticks pass while the estimate waits.
    void Sleep(DWORD) override {}
};

TEST(CpuFrequency, MeasuresOverFiveMillisecondsOfTheClock) {
    // The clock starts at 1000; after the estimate it must read 1005, the five ticks the estimate
    // sleeps.
    win::TManualClock clock(1000);
    // The previous clock is saved and put back before any expectation, so a failure cannot leave a
    // test clock installed.
    win::TClock* previous = win::gSetClockForTesting(&clock);
    const double frequency = gEstimateCpuFrequency();
    const std::int64_t after = clock.GetTicks();
    TFrozenClock frozen;
    win::gSetClockForTesting(&frozen);
    const double unmeasured = gEstimateCpuFrequency();
    win::gSetClockForTesting(previous);

    EXPECT_EQ(after, 1005);
    // The clock check above holds either way; only the frequency checks need a working counter.
    if (gReadTimeStampCounter() == 0) GTEST_SKIP() << "no time-stamp counter";
    EXPECT_GT(frequency, 0.0);
    // With a frozen clock the elapsed time is zero, and the estimate returns 0 instead of
    // dividing.
    EXPECT_EQ(unmeasured, 0.0); // no time passed: nothing to divide by
}

TEST_F(SystemInfo, SnapshotOfTheRecords) {
    TSystemInfo info;
    EXPECT_TRUE(info.IsNT());
    EXPECT_EQ(info.mVersion.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(info.mVersion.dwBuildNumber, 19045u);
    EXPECT_EQ(info.mSystem.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    // Both text fields start empty in a fresh snapshot.
    EXPECT_TRUE(info.msText1.IsEmpty());
    EXPECT_TRUE(info.msText2.IsEmpty());
#if defined(__x86_64__)
    EXPECT_TRUE(info.mbHasMmx); // both belong to every x86-64 processor
    EXPECT_TRUE(info.mbHasSse2);
#endif

    mRecords.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    // On the 9x platform only the low word of the build number is kept: 0x040A08AE becomes 0x08AE.
    mRecords.version.dwBuildNumber = 0x040A08AE;
    // Without IsProcessorFeaturePresent, SSE2 reads as absent.
    mRecords.missingExports = {"IsProcessorFeaturePresent"};
    Apply();
    TSystemInfo old;
    EXPECT_FALSE(old.IsNT());
    EXPECT_EQ(old.mVersion.dwBuildNumber, 0x08AEu);
    EXPECT_FALSE(old.mbHasSse2);
}

TEST(Administrator, TheSuperuserIsOne) {
    // Only the root user is checked, because the answer for anyone else depends on their groups.
    if (geteuid() != 0) GTEST_SKIP() << "membership of other users depends on their groups";
    EXPECT_TRUE(gIsUserAdministrator());
}

} // namespace
