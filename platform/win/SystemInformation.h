// The machine as the Windows calls describe it, answered from Linux: processors from CPUID,
// /proc/cpuinfo and sysconf, the architecture from uname. The Windows version and product type
// are what Wine reports by default (Windows 10 Professional, build 19045); tests inject other
// records to exercise every edition, and can make the functions looked up by name missing.
//
// Thread rule: every call may run on any thread; the records are swapped under a lock.
#pragma once

#include "WinTypes.h"

#include <optional>
#include <string>
#include <vector>

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;
constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
constexpr WORD VER_SUITE_DATACENTER = 0x0080;
constexpr WORD VER_SUITE_PERSONAL = 0x0200;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
constexpr WORD VER_SUITE_BLADE = 0x0400;
constexpr WORD VER_SUITE_STORAGE_SERVER = 0x2000;
constexpr WORD VER_SUITE_COMPUTE_SERVER = 0x4000;
constexpr WORD VER_SUITE_WH_SERVER = 0x8000;

constexpr DWORD PF_MMX_INSTRUCTIONS_AVAILABLE = 3;
constexpr DWORD PF_XMMI_INSTRUCTIONS_AVAILABLE = 6;
constexpr DWORD PF_RDTSC_INSTRUCTION_AVAILABLE = 8;
constexpr DWORD PF_XMMI64_INSTRUCTIONS_AVAILABLE = 10;
constexpr DWORD PF_SSE3_INSTRUCTIONS_AVAILABLE = 13;

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

enum LOGICAL_PROCESSOR_RELATIONSHIP : int {
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
};

struct CACHE_DESCRIPTOR {
    BYTE Level;
    BYTE Associativity;
    WORD LineSize;
    DWORD Size;
    int Type;
};

struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    union {
        struct {
            BYTE Flags; // 1: the core's logical processors share its units
        } ProcessorCore;
        struct {
            DWORD NodeNumber;
        } NumaNode;
        CACHE_DESCRIPTOR Cache;
        ULONGLONG Reserved[2];
    };
};
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32);

void GetSystemInfo(SYSTEM_INFO* info);
void GetNativeSystemInfo(SYSTEM_INFO* info);
// The size field must be 148 (OSVERSIONINFOA) or 156 (OSVERSIONINFOEXA); any other size fails
// with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExA(OSVERSIONINFOEXA* info);
BOOL GetProductInfo(DWORD major, DWORD minor, DWORD servicePackMajor, DWORD servicePackMinor,
                    DWORD* productType);
BOOL IsProcessorFeaturePresent(DWORD feature);
// One entry per core, per package and for the one NUMA node, for the first 64 processors.
// A buffer too small (or none) fails with ERROR_INSUFFICIENT_BUFFER and the size needed in
// `length`.
BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length);

namespace win {

// EAX, EBX, ECX, EDX of a processor information leaf; all 0 where there is no CPUID.
void gCpuid(int info[4], int leaf);
// The processor's time-stamp counter; 0 where there is none.
ULONGLONG gReadTimeStampCounter();

// GetNativeSystemInfo, GetProductInfo, IsProcessorFeaturePresent and
// GetLogicalProcessorInformation by name, as the kernel module exports them; null, with the last
// error set, for other names and for those a test made missing.
FARPROC gGetSystemProcAddress(const char* name);

struct TSystemRecords {
    OSVERSIONINFOEXA version{}; // what GetVersionExA reports (the size field is the caller's)
    DWORD versionError = 0;     // when not 0, GetVersionExA fails with this error
    DWORD productType = 0;      // what GetProductInfo reports
    std::optional<std::string> cpuInfo; // the text of /proc/cpuinfo; none: the machine's
    std::vector<std::string> missingExports;
};

// What this machine answers.
TSystemRecords gGetDefaultSystemRecords();
// For tests: the records to answer from (copied); null: the machine's again.
void gSetSystemRecordsForTesting(const TSystemRecords* records);

// The cores, packages and node of a /proc/cpuinfo text. Processors without "physical id" and
// "core id" count as one core each in package 0.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> gProcessorsFromCpuInfo(const std::string& text);

} // namespace win
