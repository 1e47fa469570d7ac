/*
 * Tests the emulated Windows system queries. gProcessorsFromCpuInfo turns cpuinfo-style text into
 * core, package and node records. gSetSystemRecordsForTesting and gSetDisplayDeviceForTesting
 * replace what GetLogicalProcessorInformation, GetVersionExA, GetProductInfo,
 * gGetSystemProcAddress and EnumDisplaySettingsA answer. The fixtures undo these overrides in
 * TearDown, so each test starts from the defaults. Other tests compare GetSystemInfo with sysconf
 * and check token membership against built-in group SIDs.
 */
#include "platform/win/SystemInformation.h"
#include "platform/qcore/Wine.h"
#include "platform/win/DisplaySettings.h"
#include "platform/win/LastError.h"
#include "platform/win/TokenMembership.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Processor p lies in core p/threadsPerCore, in package core/coresPerPackage, with core id
// core%coresPerPackage. With (8, 2, 2), processors 0–1 and 2–3 form cores 0 and 1 in package 0,
// and 4–5 and 6–7 form the two cores of package 1.
std::string CpuInfo(int processors, int coresPerPackage, int threadsPerCore) {
    std::ostringstream text;
    for (int p = 0; p < processors; ++p) {
        const int core = p / threadsPerCore;
        text << "processor\t: " << p << "\nphysical id\t: " << core / coresPerPackage
             << "\ncore id\t\t: " << core % coresPerPackage << "\nflags\t\t: fpu sse2\n\n";
    }
    return text.str();
}

int CountOf(const std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION>& entries,
            LOGICAL_PROCESSOR_RELATIONSHIP relationship) {
    int count = 0;
    // The bool comparison adds 1 for each entry that matches.
    for (const auto& e : entries)
        count += e.Relationship == relationship;
    return count;
}

TEST(ProcessorsFromCpuInfo, CoresPackagesAndTheNode) {
    // With CpuInfo(8, 2, 2) there are 4 cores of two processors each and 2 packages of four. One
    // node holds all eight processors, so its mask is 0xFF.
    const auto entries = win::gProcessorsFromCpuInfo(CpuInfo(8, 2, 2));
    EXPECT_EQ(CountOf(entries, RelationProcessorCore), 4);
    EXPECT_EQ(CountOf(entries, RelationProcessorPackage), 2);
    EXPECT_EQ(CountOf(entries, RelationNumaNode), 1);
    for (const auto& e : entries) {
        if (e.Relationship == RelationProcessorCore) {
            EXPECT_EQ(std::popcount(e.ProcessorMask), 2);
            // Flags is 1 here, where each core holds two processors, and the next test expects 0
            // where each core holds one.
            EXPECT_EQ(e.ProcessorCore.Flags, 1);
        } else if (e.Relationship == RelationProcessorPackage) {
            EXPECT_EQ(std::popcount(e.ProcessorMask), 4);
        } else {
            EXPECT_EQ(e.ProcessorMask, 0xFFu);
        }
    }
}

TEST(ProcessorsFromCpuInfo, WithoutTopologyEveryProcessorIsACore) {
    // Without physical id or core id lines, each processor is its own core, and all of them fall
    // in a single package.
    const auto entries =
        win::gProcessorsFromCpuInfo("processor : 0\nBogoMIPS : 50\n\nprocessor : 1\n\n");
    EXPECT_EQ(CountOf(entries, RelationProcessorCore), 2);
    EXPECT_EQ(CountOf(entries, RelationProcessorPackage), 1);
    for (const auto& e : entries) {
        if (e.Relationship == RelationProcessorCore) {
            EXPECT_EQ(e.ProcessorCore.Flags, 0);
        }
    }

    // Nothing readable: the online processors, one core each.
    const auto fallback = win::gProcessorsFromCpuInfo("");
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // Empty text falls back to the online processor count, capped at 64.
    EXPECT_EQ(CountOf(fallback, RelationProcessorCore), std::min<long>(online, 64));
}

TEST(ProcessorsFromCpuInfo, OnlyTheFirst64Processors) {
    // There are 80 single-thread cores in two packages of 40. Only processors 0–63 are counted,
    // but 40–63 still fall in package 1, so both packages appear.
    const auto entries = win::gProcessorsFromCpuInfo(CpuInfo(80, 40, 1));
    EXPECT_EQ(CountOf(entries, RelationProcessorCore), 64);
    EXPECT_EQ(CountOf(entries, RelationProcessorPackage), 2);
}

class SystemRecords : public ::testing::Test {
protected:
    // Clearing the override here keeps one test's records from reaching the next.
    void TearDown() override { win::gSetSystemRecordsForTesting(nullptr); }
};

TEST_F(SystemRecords, LogicalProcessorInformationAsksForItsBuffer) {
    win::TSystemRecords records = win::gGetDefaultSystemRecords();
    records.cpuInfo = CpuInfo(4, 4, 1);
    win::gSetSystemRecordsForTesting(&records);
    // CpuInfo(4, 4, 1) gives 4 cores, 1 package and 1 node, so six records are needed.
    const DWORD needed = 6 * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); // 4 cores, package, node

    DWORD length = 0;
    SetLastError(0);
    // A null buffer fails with ERROR_INSUFFICIENT_BUFFER and still writes the needed length.
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, needed);

    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> buffer(6);
    // One byte short still fails and reports the full size. The retry with that corrected length
    // succeeds.
    length = needed - 1;
    EXPECT_FALSE(GetLogicalProcessorInformation(buffer.data(), &length));
    EXPECT_EQ(length, needed);
    EXPECT_TRUE(GetLogicalProcessorInformation(buffer.data(), &length));
    EXPECT_EQ(length, needed);
    EXPECT_EQ(buffer[0].Relationship, RelationProcessorCore);
    // A null length pointer is refused.
    EXPECT_FALSE(GetLogicalProcessorInformation(buffer.data(), nullptr));
}

TEST_F(SystemRecords, VersionRecordsBySize) {
    win::TSystemRecords records = win::gGetDefaultSystemRecords();
    // The string is filled with no terminator, so the reply must cut it. A strlen of 127 shows its
    // last character was replaced.
    std::memset(records.version.szCSDVersion, 'x', sizeof records.version.szCSDVersion);
    records.version.wSuiteMask = 0x0102;
    win::gSetSystemRecordsForTesting(&records);

    OSVERSIONINFOEXA extended;
    // The 0xEE fill makes any field the call leaves unwritten show up.
    std::memset(&extended, 0xEE, sizeof extended);
    extended.dwOSVersionInfoSize = sizeof extended;
    ASSERT_TRUE(GetVersionExA(&extended));
    EXPECT_EQ(extended.dwMajorVersion, 10u);
    EXPECT_EQ(extended.dwBuildNumber, 19045u);
    EXPECT_EQ(extended.wSuiteMask, 0x0102);
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);
    EXPECT_EQ(std::strlen(extended.szCSDVersion), 127u); // always terminated

    struct {
        OSVERSIONINFOA version;
        char guard[8];
    } plain;
    // The guard after the smaller record proves that only sizeof(OSVERSIONINFOA) bytes are written
    // for that size.
    std::memset(&plain, 0x5A, sizeof plain);
    plain.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    ASSERT_TRUE(GetVersionExA(&plain.version));
    EXPECT_EQ(plain.version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    for (const char c : plain.guard)
        EXPECT_EQ(c, 0x5A); // nothing written past the smaller record

    // A size of 100 matches neither record and is refused.
    plain.version.dwOSVersionInfoSize = 100;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&plain.version));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // versionError makes GetVersionExA fail with that code. The records are registered again after
    // the change.
    records.versionError = ERROR_ACCESS_DENIED;
    win::gSetSystemRecordsForTesting(&records);
    EXPECT_FALSE(GetVersionExA(&extended));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(SystemRecords, FunctionsByNameAndTheProductType) {
    EXPECT_NE(win::gGetSystemProcAddress("GetNativeSystemInfo"), nullptr);
    EXPECT_NE(win::gGetSystemProcAddress("GetLogicalProcessorInformation"), nullptr);
    SetLastError(0);
    // A name that is not offered gives null and ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(win::gGetSystemProcAddress("GetVersionExW"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(win::gGetSystemProcAddress(nullptr), nullptr);

    DWORD type = 0;
    EXPECT_TRUE(GetProductInfo(10, 0, 0, 0, &type));
    EXPECT_EQ(type, 0x30u);

    win::TSystemRecords records = win::gGetDefaultSystemRecords();
    records.productType = 7;
    // missingExports hides GetProductInfo only from the lookup by name. A direct call still
    // answers, with records.productType, whatever version it is given.
    records.missingExports = {"GetProductInfo"};
    win::gSetSystemRecordsForTesting(&records);
    EXPECT_EQ(win::gGetSystemProcAddress("GetProductInfo"), nullptr);
    EXPECT_NE(win::gGetSystemProcAddress("GetNativeSystemInfo"), nullptr);
    EXPECT_TRUE(GetProductInfo(6, 1, 0, 0, &type));
    EXPECT_EQ(type, 7u);
}

TEST(SystemInformation, TheMachine) {
    SYSTEM_INFO info;
    std::memset(&info, 0, sizeof info);
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    // The allocation granularity is expected to be 65536, not the page size.
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
#if defined(__x86_64__)
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    int leaf0[4];
    // For cpuid leaf 0, the first word is the highest leaf and must be at least 1.
    win::gCpuid(leaf0, 0);
    EXPECT_GE(leaf0[0], 1);
    EXPECT_NE(leaf0[1], 0); // the vendor's first four letters
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE));
    const ULONGLONG first = win::gReadTimeStampCounter();
    // Two reads in a row must show the counter going up.
    EXPECT_GT(win::gReadTimeStampCounter(), first);
#endif
    // An unknown feature number reports false.
    EXPECT_FALSE(IsProcessorFeaturePresent(9999));
}

class DisplayDevice : public ::testing::Test {
protected:
    // Wine detection is set back to true, which is what the first display test assumes without
    // setting it.
    void TearDown() override {
        win::gSetDisplayDeviceForTesting(nullptr);
        qcore::gSetWineForTesting(true);
    }
};

TEST_F(DisplayDevice, NamesWinesDeviceUnderWine) {
    DEVMODEA settings;
    std::memset(&settings, 0, sizeof settings);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings));
    EXPECT_STREQ(settings.dmDeviceName, "Wine display");
    EXPECT_EQ(settings.dmSize, 156);

    qcore::gSetWineForTesting(false);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings));
    EXPECT_STREQ(settings.dmDeviceName, "\\\\.\\DISPLAY1");

    // A 40-character name is cut to the 31 characters that fit in front of the terminator.
    win::gSetDisplayDeviceForTesting(std::string(40, 'W').c_str());
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings));
    EXPECT_EQ(std::string(settings.dmDeviceName), std::string(31, 'W')); // cut, terminated
}

TEST_F(DisplayDevice, FailingQueriesLeaveTheRecord) {
    DEVMODEA settings;
    std::memset(&settings, 0, sizeof settings);
    // Only the current settings of the default device are answered. Another device name, mode 0, a
    // null record and an empty device name each fail, and the record stays zeroed.
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &settings));
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, &settings));
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, nullptr));
    win::gSetDisplayDeviceForTesting("");
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings));
    EXPECT_EQ(settings.dmDeviceName[0], '\0');
    EXPECT_EQ(settings.dmSize, 0);
}

TEST(TokenMembership, BuiltinGroups) {
    struct TCase {
        DWORD group;
        bool member;
    };
    const TCase cases[] = {
        {DOMAIN_ALIAS_RID_USERS, true},
        {DOMAIN_ALIAS_RID_ADMINS, geteuid() == 0}, // the superuser is one; others by group
        {0x222, false},                            // guests
    };
    for (const TCase& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             c.group, 0, 0, 0, 0, 0, 0, &sid));
        // The value 2 is neither TRUE nor FALSE, so an unwritten result fails the check.
        BOOL member = 2;
        EXPECT_TRUE(CheckTokenMembership(nullptr, sid, &member));
        // For accounts other than root, Admins membership depends on their groups, so only a
        // proper BOOL is required.
        if (c.group != DOMAIN_ALIAS_RID_ADMINS || geteuid() == 0)
            EXPECT_EQ(member, c.member ? TRUE : FALSE) << c.group;
        else
            EXPECT_TRUE(member == TRUE || member == FALSE);
        // Only a null token, meaning the caller's own, is accepted.
        EXPECT_FALSE(CheckTokenMembership(reinterpret_cast<HANDLE>(1), sid, &member));
        // FreeSid returns null on success.
        EXPECT_EQ(FreeSid(sid), nullptr);
    }

    // Another authority names another group, even with the same numbers.
    const SID_IDENTIFIER_AUTHORITY world = {{0, 0, 0, 0, 0, 1}};
    PSID sid = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid));
    BOOL member = TRUE;
    EXPECT_TRUE(CheckTokenMembership(nullptr, sid, &member));
    EXPECT_FALSE(member);
    FreeSid(sid);

    // A count of 9 sub-authorities is refused, and so is a null SID.
    EXPECT_FALSE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_FALSE(CheckTokenMembership(nullptr, nullptr, &member));
}

} // namespace
