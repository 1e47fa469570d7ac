/*
 * Gathers facts about the machine. The constructor snapshots the system and version records and
 * the MMX and SSE2 flags. gGetOsDisplayText reads the extended version record, the native system
 * record and the server R2 metric, and hands them to gComposeOsDisplayText, which uses
 * gGetProductTypeText for newer versions. The processor is described from CPUID leaves 0 and 1
 * through two name tables. Entry points that may be absent are looked up at run time with Lookup,
 * and each caller falls back when one is missing. The Wine display answer is kept in an atomic
 * once it is known.
 */
#include "foundation/SystemInfo.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "platform/win/Display.h"
#include "platform/win/DisplaySettings.h"
#include "platform/win/LastError.h"
#include "platform/win/PerformanceCounter.h"
#include "platform/win/TokenMembership.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Passed to GetSystemMetrics by gGetOsDisplayText; gComposeOsDisplayText reads any non-zero result
// as Server 2003 R2.
constexpr int SM_SERVERR2 = 89;

// A table row matches only when all four numbers equal those read from the processor.
struct TCpuModel {
    int family;
    int extendedFamily;
    int model;
    int extendedModel;
    const char* name;
};

// Both tables end with a row whose name is empty, and gGetCpuModelName stops there, so that row
// must stay last. Rows are tried in order and the first match wins.
const TCpuModel kIntelModels[] = {
    {6, 0, 10, 2, "Core i7 (32nm)"},         {6, 0, 5, 2, "Core i3/i5M/i7M (32nm)"},
    {6, 0, 12, 2, "Core i7/Xeon (32nm)"},    {6, 0, 15, 2, "Xeon MP (32nm)"},
    {6, 0, 14, 2, "Xeon MP (45nm)"},         {6, 0, 14, 1, "Core i5/i7 (45nm)"},
    {6, 0, 13, 1, "Xeon MP (45nm)"},         {6, 0, 10, 1, "Core i7/Xeon (45nm)"},
    {6, 0, 7, 1, "Core 2 Extreme (45nm)"},   {6, 0, 6, 1, "Celeron (65nm)"},
    {6, 0, 15, 0, "Core 2 Duo (65nm)"},      {6, 0, 14, 0, "Core (65nm)"},
    {15, 0, 6, 0, "P4/Xeon/Celeron (65nm)"}, {0, 0, 0, 0, ""},
};

// Searched for every vendor other than "GenuineIntel", including a null vendor.
const TCpuModel kOtherModels[] = {
    {5, 0, 0, 0, "AMD-K5 Model 0"},
    {5, 0, 1, 0, "AMD-K5 Model 1"},
    {5, 0, 2, 0, "AMD-K5 Model 2"},
    {5, 0, 3, 0, "AMD-K5 Model 3"},
    {5, 0, 6, 0, "AMD-K6 Model 6"},
    {5, 0, 7, 0, "AMD-K6 Model 7"},
    {5, 0, 8, 0, "AMD-K6-2 Model 8"},
    {5, 0, 9, 0, "AMD-K6-III Model 9"},
    {6, 0, 1, 0, "AMD Athlon Model 1"},
    {6, 0, 2, 0, "AMD Athlon Model 2"},
    {6, 0, 3, 0, "AMD Duron Model 3 / Mobile AMD Duron Model 3"},
    {6, 0, 4, 0, "AMD Athlon Model 4"},
    {6, 0, 6, 0, "AMD Athlon MP / XP / Mobile / Duron Model 6"},
    {6, 0, 7, 0, "AMD Duron Model 7 / Mobile Duron 7"},
    {6, 0, 8, 0, "AMD Athlon MP / XP / Sempron Model 8"},
    {6, 0, 10, 0, "AMD Athlon MP / XP / Mobile / Sempron Model 10"},
    {0, 0, 0, 0, ""},
};

// One product code and the text shown for it.
struct TProductType {
    DWORD code;
    const char* name;
};

// Searched linearly by gGetProductTypeText. There is no row for code 0, which the type stays at
// when GetProductInfo is absent, so that case and any unlisted code give the unknown-type text.
const TProductType kProductTypes[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {5, "PRODUCT_HOME_BASIC_N"},
    {6, "Business Edition"},
    {7, "Standard Server Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {10, "Enterprise Server Edition"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Server Edition (core installation)"},
    {14, "Enterprise Server Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {16, "PRODUCT_BUSINESS_N"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {19, "PRODUCT_HOME_SERVER"},
    {20, "PRODUCT_STORAGE_EXPRESS_SERVER"},
    {21, "PRODUCT_STORAGE_STANDARD_SERVER"},
    {22, "PRODUCT_STORAGE_WORKGROUP_SERVER"},
    {23, "PRODUCT_STORAGE_ENTERPRISE_SERVER"},
    {24, "PRODUCT_SERVER_FOR_SMALLBUSINESS"},
    {25, "Small Business Server Premium Edition"},
    {26, "PRODUCT_HOME_PREMIUM_N"},
    {27, "PRODUCT_ENTERPRISE_N"},
    {28, "PRODUCT_ULTIMATE_N"},
    {29, "PRODUCT_WEB_SERVER_CORE"},
    {30, "PRODUCT_MEDIUMBUSINESS_SERVER_MANAGEMENT"},
    {31, "PRODUCT_MEDIUMBUSINESS_SERVER_SECURITY"},
    {32, "PRODUCT_MEDIUMBUSINESS_SERVER_MESSAGING"},
    {33, "PRODUCT_SERVER_FOUNDATION"},
    {34, "PRODUCT_HOME_PREMIUM_SERVER"},
    {35, "PRODUCT_SERVER_FOR_SMALLBUSINESS_V"},
    {36, "PRODUCT_STANDARD_SERVER_V"},
    {37, "PRODUCT_DATACENTER_SERVER_V"},
    {38, "PRODUCT_ENTERPRISE_SERVER_V"},
    {39, "PRODUCT_DATACENTER_SERVER_CORE_V"},
    {40, "PRODUCT_STANDARD_SERVER_CORE_V"},
    {41, "PRODUCT_ENTERPRISE_SERVER_CORE_V"},
    {42, "PRODUCT_HYPERV"},
    {43, "PRODUCT_STORAGE_EXPRESS_SERVER_CORE"},
    {44, "PRODUCT_STORAGE_STANDARD_SERVER_CORE"},
    {45, "PRODUCT_STORAGE_WORKGROUP_SERVER_CORE"},
    {46, "PRODUCT_STORAGE_ENTERPRISE_SERVER_CORE"},
    {47, "PRODUCT_STARTER_N"},
    {48, "Professional"},
    {49, "PRODUCT_PROFESSIONAL_N"},
    {50, "PRODUCT_SB_SOLUTION_SERVER"},
    {51, "PRODUCT_SERVER_FOR_SB_SOLUTIONS"},
    {52, "PRODUCT_STANDARD_SERVER_SOLUTIONS"},
    {53, "PRODUCT_STANDARD_SERVER_SOLUTIONS_CORE"},
    {54, "PRODUCT_SB_SOLUTION_SERVER_EM"},
    {55, "PRODUCT_SERVER_FOR_SB_SOLUTIONS_EM"},
    {56, "PRODUCT_SOLUTION_EMBEDDEDSERVER"},
    {57, "PRODUCT_SOLUTION_EMBEDDEDSERVER_CORE"},
    {59, "PRODUCT_ESSENTIALBUSINESS_SERVER_MGMT"},
    {60, "PRODUCT_ESSENTIALBUSINESS_SERVER_ADDL"},
    {61, "PRODUCT_ESSENTIALBUSINESS_SERVER_MGMTSVC"},
    {62, "PRODUCT_ESSENTIALBUSINESS_SERVER_ADDLSVC"},
    {63, "PRODUCT_SMALLBUSINESS_SERVER_PREMIUM_CORE"},
    {64, "PRODUCT_CLUSTER_SERVER_V"},
    {65, "PRODUCT_EMBEDDED"},
    {66, "PRODUCT_STARTER_E"},
    {67, "PRODUCT_HOME_BASIC_E"},
    {68, "PRODUCT_HOME_PREMIUM_E"},
    {69, "PRODUCT_PROFESSIONAL_E"},
    {70, "PRODUCT_ENTERPRISE_E"},
    {71, "PRODUCT_ULTIMATE_E"},
    {72, "PRODUCT_ENTERPRISE_EVALUATION"},
    {76, "PRODUCT_MULTIPOINT_STANDARD_SERVER"},
    {77, "PRODUCT_MULTIPOINT_PREMIUM_SERVER"},
    {79, "PRODUCT_STANDARD_EVALUATION_SERVER"},
    {80, "PRODUCT_DATACENTER_EVALUATION_SERVER"},
    {84, "PRODUCT_ENTERPRISE_N_EVALUATION"},
    {85, "PRODUCT_EMBEDDED_AUTOMOTIVE"},
    {86, "PRODUCT_EMBEDDED_INDUSTRY_A"},
    {87, "PRODUCT_THINPC"},
    {88, "PRODUCT_EMBEDDED_A"},
    {89, "PRODUCT_EMBEDDED_INDUSTRY"},
    {90, "PRODUCT_EMBEDDED_E"},
    {91, "PRODUCT_EMBEDDED_INDUSTRY_E"},
    {92, "PRODUCT_EMBEDDED_INDUSTRY_A_E"},
    {95, "PRODUCT_STORAGE_WORKGROUP_EVALUATION_SERVER"},
    {96, "PRODUCT_STORAGE_STANDARD_EVALUATION_SERVER"},
    {97, "PRODUCT_CORE_ARM"},
    {98, "PRODUCT_CORE_N"},
    {99, "PRODUCT_CORE_COUNTRYSPECIFIC"},
    {100, "PRODUCT_CORE_SINGLELANGUAGE"},
    {101, "PRODUCT_CORE"},
    {103, "PRODUCT_PROFESSIONAL_WMC"},
    {105, "PRODUCT_EMBEDDED_INDUSTRY_EVAL"},
    {106, "PRODUCT_EMBEDDED_INDUSTRY_E_EVAL"},
    {107, "PRODUCT_EMBEDDED_EVAL"},
    {108, "PRODUCT_EMBEDDED_E_EVAL"},
    {110, "PRODUCT_CLOUD_STORAGE_SERVER"},
    {111, "PRODUCT_CORE_CONNECTED"},
    {112, "PRODUCT_PROFESSIONAL_STUDENT"},
    {113, "PRODUCT_CORE_CONNECTED_N"},
    {114, "PRODUCT_PROFESSIONAL_STUDENT_N"},
    {115, "PRODUCT_CORE_CONNECTED_SINGLELANGUAGE"},
    {116, "PRODUCT_CORE_CONNECTED_COUNTRYSPECIFIC"},
    {117, "PRODUCT_CONNECTED_CAR"},
    {118, "PRODUCT_INDUSTRY_HANDHELD"},
    {119, "PRODUCT_PPI_PRO"},
    {120, "PRODUCT_ARM64_SERVER"},
    {121, "PRODUCT_EDUCATION"},
    {122, "PRODUCT_EDUCATION_N"},
    {123, "PRODUCT_IOTUAP"},
    {124, "PRODUCT_CLOUD_HOST_INFRASTRUCTURE_SERVER"},
    {125, "PRODUCT_ENTERPRISE_S"},
    {126, "PRODUCT_ENTERPRISE_S_N"},
    {127, "PRODUCT_PROFESSIONAL_S"},
    {128, "PRODUCT_PROFESSIONAL_S_N"},
    {129, "PRODUCT_ENTERPRISE_S_EVALUATION"},
    {130, "PRODUCT_ENTERPRISE_S_N_EVALUATION"},
    {0xABCDABCD, "PRODUCT_UNLICENSED"},
};

using TGetNativeSystemInfo = void (*)(SYSTEM_INFO*);
using TGetProductInfo = BOOL (*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
using TIsProcessorFeaturePresent = BOOL (*)(DWORD);
using TGetLogicalProcessorInformation = BOOL (*)(SYSTEM_LOGICAL_PROCESSOR_INFORMATION*, DWORD*);

// Casts the address from gGetSystemProcAddress to the given function type. Every caller tests the
// result for null before calling through it.
template <typename TFunction>
TFunction Lookup(const char* name) {
    return reinterpret_cast<TFunction>(win::gGetSystemProcAddress(name));
}

// Takes the values -1, 0 or 1. gIsWineDisplay reads 1 as a Wine display.
std::atomic<int> sWineDisplay{-1}; // -1 until the first test

} // namespace

// ---- TSystemInfo

TSystemInfo::TSystemInfo() {
    // Both records are zeroed so that their fields stay zero if the calls below fail.
    std::memset(&mSystem, 0, sizeof mSystem);
    std::memset(&mVersion, 0, sizeof mVersion);
    GetSystemInfo(&mSystem);
    // GetVersionExA needs the record size set first. Only the basic record is filled here.
    mVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&mVersion);
    if (mVersion.dwPlatformId != VER_PLATFORM_WIN32_NT) mVersion.dwBuildNumber &= 0xFFFF;
    int leaf1[4];
    win::gCpuid(leaf1, 1);
    // Bit 23 of EDX from leaf 1, which sits at index 3.
    mbHasMmx = (static_cast<unsigned>(leaf1[3]) >> 23) & 1u;
    // When the entry point is missing, mbHasSse2 keeps its default of false.
    if (const auto present = Lookup<TIsProcessorFeaturePresent>("IsProcessorFeaturePresent"))
        mbHasSse2 = present(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
}

CString TSystemInfo::GetOsName() const {
    return gIsWineDisplay() ? CString("Linux") : gGetOsDisplayText();
}

CString TSystemInfo::GetCpuDescription() const {
    int leaf0[4];
    win::gCpuid(leaf0, 0);
    // The 12-byte vendor text comes from EBX, EDX and ECX, in that order, plus a terminator.
    char vendor[13];
    std::memcpy(vendor, &leaf0[1], 4);
    std::memcpy(vendor + 4, &leaf0[3], 4);
    std::memcpy(vendor + 8, &leaf0[2], 4);
    vendor[12] = '\0';
    int leaf1[4];
    win::gCpuid(leaf1, 1);
    const unsigned eax = static_cast<unsigned>(leaf1[0]);
    // The fields of leaf 1's EAX. For example, 0x000106A5 gives model 10, family 6, extended model
    // 1 and extended family 0, which matches the Intel row "Core i7/Xeon (45nm)".
    const int model = static_cast<int>((eax >> 4) & 0xF);
    const int family = static_cast<int>((eax >> 8) & 0xF);
    const int extendedModel = static_cast<int>((eax >> 16) & 0xF);
    const int extendedFamily = static_cast<int>((eax >> 20) & 0xFF);
    CString text(vendor);
    text += ' ';
    text += gGetCpuModelName(vendor, family, extendedFamily, model, extendedModel);
    return text;
}

// ---- display

bool gQueryWineDisplay() {
    DEVMODEA settings;
    std::memset(&settings, 0, sizeof settings);
    settings.dmSize = sizeof settings;
    // The result is not tested. If the call fails, dmDeviceName stays zeroed and the compare below
    // gives false.
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings);
    // Only the first four bytes are compared, so any device name beginning with "Wine" counts.
    return std::strncmp(settings.dmDeviceName, "Wine", 4) == 0;
}

bool gIsWineDisplay() {
    // Threads that see -1 at the same time each run the query and store what they found. Later
    // calls use the stored answer.
    int known = sWineDisplay.load(std::memory_order_acquire);
    if (known < 0) {
        known = gQueryWineDisplay() ? 1 : 0;
        sWineDisplay.store(known, std::memory_order_release);
    }
    return known == 1;
}

void gResetWineDisplayForTesting() {
    // Storing -1 makes the next gIsWineDisplay run the query again.
    sWineDisplay.store(-1, std::memory_order_release);
}

// ---- Windows version

CString gGetProductTypeText(DWORD major, DWORD minor) {
    // The type stays 0 when GetProductInfo is absent or sets nothing.
    DWORD type = 0;
    if (const auto getProductInfo = Lookup<TGetProductInfo>("GetProductInfo"))
        getProductInfo(major, minor, 0, 0, &type);
    for (const TProductType& product : kProductTypes)
        if (product.code == type) return CString(product.name);
    // The number is formatted in the wide form and then converted to the ANSI code page.
    return gFormatU("(Unknown product type: %d)", type).ToAnsi();
}

CString gGetOsDisplayText() {
    OSVERSIONINFOEXA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    // When the version cannot be read, the text of the last error is returned in place of a
    // version.
    if (!GetVersionExA(&version)) return gLastErrorText(CStringU("")).ToAnsi();
    SYSTEM_INFO system;
    std::memset(&system, 0, sizeof system);
    // GetNativeSystemInfo gives the machine's own architecture even to a 32-bit process on 64-bit
    // Windows. Plain GetSystemInfo is used only where it is missing.
    if (const auto getNative = Lookup<TGetNativeSystemInfo>("GetNativeSystemInfo"))
        getNative(&system);
    else
        GetSystemInfo(&system);
    return gComposeOsDisplayText(version, system, GetSystemMetrics(SM_SERVERR2));
}

CString gComposeOsDisplayText(const OSVERSIONINFOEXA& version, const SYSTEM_INFO& system,
                              int serverR2) {
    const DWORD major = version.dwMajorVersion;
    const DWORD minor = version.dwMinorVersion;
    // Anything other than NT, and any NT at major version 4 or below, gets the fixed unknown text.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || major <= 4)
        return CString("Unknown version of Windows");

    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    const WORD suite = version.wSuiteMask;
    const WORD architecture = system.wProcessorArchitecture;
    CString text("Microsoft ");
    // For 10.x with a minor other than 0, only the product type follows "Microsoft ".
    if (major == 10) {
        if (minor == 0) text += workstation ? "Windows 10 " : "Windows 10 Server ";
        text += gGetProductTypeText(major, minor);
    } else if (major == 6) {
        switch (minor) {
        case 0:
            text += workstation ? "Windows Vista " : "Windows Server 2008 ";
            break;
        case 1:
            text += workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
            break;
        case 2:
            text += workstation ? "Windows 8 " : "Windows Server 2012 ";
            break;
        case 3:
            text += workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
            break;
        default:
            // For example, 6.4 on a workstation gives "Unknown Windows (6.4) ", followed by the
            // product type.
            text += gFormatA(
                workstation ? "Unknown Windows (6.%d) " : "Unknown Windows Server (6.%d) ", minor);
            break;
        }
        text += gGetProductTypeText(major, minor);
    } else if (major == 5 && minor == 2) {
        // The tests run in order, so the R2 metric outranks the suite bits. The ", " endings are
        // completed by the server editions added below.
        if (serverR2 != 0)
            text += "Windows Server 2003 R2, ";
        else if (suite & VER_SUITE_STORAGE_SERVER)
            text += "Windows Storage Server 2003";
        else if (suite & VER_SUITE_WH_SERVER)
            text += "Windows Home Server";
        else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64)
            text += "Windows XP Professional x64 Edition";
        else
            text += "Windows Server 2003, ";
        // Editions are added only for servers. On Itanium, a server that is neither Datacenter nor
        // Enterprise gets no edition text.
        if (!workstation) {
            if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
                if (suite & VER_SUITE_DATACENTER)
                    text += "Datacenter Edition for Itanium-based Systems";
                else if (suite & VER_SUITE_ENTERPRISE)
                    text += "Enterprise Edition for Itanium-based Systems";
            } else if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
                if (suite & VER_SUITE_DATACENTER)
                    text += "Datacenter x64 Edition";
                else if (suite & VER_SUITE_ENTERPRISE)
                    text += "Enterprise x64 Edition";
                else
                    text += "Standard x64 Edition";
            } else {
                if (suite & VER_SUITE_COMPUTE_SERVER)
                    text += "Compute Cluster Edition";
                else if (suite & VER_SUITE_DATACENTER)
                    text += "Datacenter Edition";
                else if (suite & VER_SUITE_ENTERPRISE)
                    text += "Enterprise Edition";
                else if (suite & VER_SUITE_BLADE)
                    text += "Web Edition";
                else
                    text += "Standard Edition";
            }
        }
    } else if (major == 5 && minor == 1) {
        text += "Windows XP ";
        text += (suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional";
    } else if (major == 5 && minor == 0) {
        text += "Windows 2000 ";
        if (workstation)
            text += "Professional";
        else if (suite & VER_SUITE_DATACENTER)
            text += "Datacenter Server";
        else if (suite & VER_SUITE_ENTERPRISE)
            text += "Advanced Server";
        else
            text += "Server";
    } else {
        // Every other pair, such as 5.3 or a major of 7 to 9, is shown as its two numbers.
        text += gFormatA("Windows %d.%d", major, minor);
    }

    // The service-pack text may fill its field without a terminator.
    const std::size_t csdLength = strnlen(version.szCSDVersion, sizeof version.szCSDVersion);
    if (csdLength > 0) {
        text += ' ';
        text += CString(version.szCSDVersion, static_cast<int>(csdLength));
    }
    text += gFormatA(" (build %d)", version.dwBuildNumber);
    // Bitness is added only above major version 5, and only for the AMD64 and x86 architectures.
    if (major > 5) {
        if (architecture == PROCESSOR_ARCHITECTURE_AMD64)
            text += ", 64-bit";
        else if (architecture == PROCESSOR_ARCHITECTURE_INTEL)
            text += ", 32-bit";
    }
    return text;
}

// ---- processor

CString gGetCpuModelName(const char* vendor, int family, int extendedFamily, int model,
                         int extendedModel) {
    // A null vendor is searched in the non-Intel table.
    const bool intel = vendor && std::strcmp(vendor, "GenuineIntel") == 0;
    for (const TCpuModel* row = intel ? kIntelModels : kOtherModels; *row->name; ++row) {
        if (row->family == family && row->extendedFamily == extendedFamily && row->model == model &&
            row->extendedModel == extendedModel)
            return CString(row->name);
    }
    // When no row matches, the four numbers are shown instead.
    return gFormat("Family %d, Extendedfamily %d, Model %d, Extendedmodel %d", family,
                   extendedFamily, model, extendedModel);
}

std::uint8_t gCountProcessors(DWORD& logicalProcessors, DWORD& cores, DWORD& packages) {
    // The counts are set to 1 first, so every early return leaves 1, 1, 1.
    logicalProcessors = cores = packages = 1;
    const auto getInformation =
        Lookup<TGetLogicalProcessorInformation>("GetLogicalProcessorInformation");
    // 8 is returned on every path where the counts cannot be read.
    if (!getInformation) return 8;

    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> buffer;
    DWORD length = 0;
    // The first call passes no buffer and a length of 0. It fails with ERROR_INSUFFICIENT_BUFFER
    // and reports the bytes it needs. The buffer is then sized up to whole entries: with 32-byte
    // entries, 100 bytes would give 4 entries. The loop repeats if the need grows meanwhile.
    while (!getInformation(buffer.empty() ? nullptr : buffer.data(), &length)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 8;
        try {
            buffer.assign((length + sizeof buffer[0] - 1) / sizeof buffer[0], {});
        } catch (const std::bad_alloc&) {
            return 8;
        }
        // An empty buffer would pass null again, so it ends the count instead.
        if (buffer.empty()) return 8;
    }

    DWORD logical = 0;
    DWORD coreCount = 0;
    DWORD packageCount = 0;
    // Only the entries covered by the reported length are read, never more than the buffer holds.
    const std::size_t entries = std::min<std::size_t>(length / sizeof buffer[0], buffer.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& entry = buffer[i];
        if (entry.Relationship == RelationProcessorCore) {
            ++coreCount;
            // Logical processors are the set bits in each core's mask, summed over all cores.
            logical += static_cast<DWORD>(gCountBits(entry.ProcessorMask));
        } else if (entry.Relationship == RelationProcessorPackage) {
            ++packageCount;
        }
    }
    logicalProcessors = logical;
    cores = coreCount;
    packages = packageCount;
    // For example, 4 cores with 8 logical processors give 6, and 1 core with 1 logical processor
    // gives 4.
    if (coreCount == 1) return logical > coreCount ? 1 : 4;
    return logical > coreCount ? 6 : 5;
}

int gCountBits(ULONGLONG mask) {
    return std::popcount(mask);
}

ULONGLONG gReadTimeStampCounter() {
    return win::gReadTimeStampCounter();
}

double gEstimateCpuFrequency() {
    LARGE_INTEGER frequency;
    // Without a usable performance counter, the clock cannot be timed.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0.0;
    const ULONGLONG ticksBefore = gReadTimeStampCounter();
    // A time-stamp reading of 0 is taken to mean there is no counter.
    if (ticksBefore == 0) return 0.0;
    LARGE_INTEGER before;
    QueryPerformanceCounter(&before);
    win::gGetClock().Sleep(5);
    const ULONGLONG ticksAfter = gReadTimeStampCounter();
    LARGE_INTEGER after;
    QueryPerformanceCounter(&after);
    // Elapsed seconds by the performance counter. For example, 15,000,000 ticks over 0.005 s give
    // 3e9 per second.
    const double seconds = static_cast<double>(after.QuadPart - before.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    // This guards the division when the counter has not advanced.
    if (seconds <= 0.0) return 0.0;
    return static_cast<double>(ticksAfter - ticksBefore) / seconds;
}

// ---- rights and bits

bool gIsUserAdministrator() {
    PSID administrators = nullptr;
    // The built-in Administrators group SID, made of two sub-authorities.
    if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // A null token makes CheckTokenMembership test the calling thread's token, or the process
    // token when the thread is not impersonating.
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    // The SID is freed whatever the check returned.
    FreeSid(administrators);
    return checked && member;
}

bool gHasAllBits(const DWORD& value, const DWORD& mask) {
    // For example, value 0b1011 with mask 0b0011 gives true, and with mask 0b0101 gives false. A
    // mask of 0 always gives true.
    return (value & mask) == mask;
}

bool gIsNonNull(ULONG_PTR value) {
    return value != 0;
}
