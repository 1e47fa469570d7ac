/*
 * Emulates the system-information calls from host facts: uname, sysconf, /proc/cpuinfo and the x86
 * CPUID instruction. Version, product type, cpuinfo text and the list of hidden exports come from
 * a TSystemRecords that tests can inject. Records returns a copy of the injected records or of the
 * built-in defaults, so no caller holds the lock while using them. gProcessorsFromCpuInfo turns
 * cpuinfo text into core, package and NUMA-node entries. gGetSystemProcAddress hands out only the
 * exports that the records do not mark missing.
 */
#include "SystemInformation.h"

#include "LastError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VARKON_HAS_CPUID 1
#endif

namespace {

// The mutex and the records are function-local statics, built on their first use.
std::mutex& RecordsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<win::TSystemRecords>& InjectedRecords() {
    static std::optional<win::TSystemRecords> records;
    return records;
}

// The copy is taken under the lock, so an injection made during a call does not change its answer
// midway.
win::TSystemRecords Records() {
    {
        std::lock_guard<std::mutex> lock(RecordsMutex());
        if (InjectedRecords()) return *InjectedRecords();
    }
    return win::gGetDefaultSystemRecords();
}

WORD MachineArchitecture() {
    utsname name{};
    if (uname(&name) != 0) return PROCESSOR_ARCHITECTURE_UNKNOWN;
    const std::string machine = name.machine;
    if (machine == "x86_64") return PROCESSOR_ARCHITECTURE_AMD64;
    if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
    // Matches "i386" through "i686": four characters, an 'i', any third character, then "86".
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return PROCESSOR_ARCHITECTURE_INTEL;
    // This test comes after the "arm64" check, since "arm64" also starts with "arm".
    if (machine.rfind("arm", 0) == 0) return PROCESSOR_ARCHITECTURE_ARM;
    if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

std::string CpuInfoText(const win::TSystemRecords& records) {
    // Injected text wins. An unreadable /proc/cpuinfo gives an empty text, which
    // gProcessorsFromCpuInfo answers with one core per online processor.
    if (records.cpuInfo) return *records.cpuInfo;
    std::ifstream in("/proc/cpuinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trimmed(const std::string& text) {
    // Only spaces and tabs are trimmed, e.g. "core id\t\t" becomes "core id".
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsMissing(const win::TSystemRecords& records, const char* name) {
    return std::find(records.missingExports.begin(), records.missingExports.end(), name) !=
           records.missingExports.end();
}

void FillSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    // Fields not set below stay zero.
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = MachineArchitecture();
    const long page = sysconf(_SC_PAGESIZE);
    // A failed sysconf falls back to 4096-byte pages.
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(
        sizeof(void*) == 8 ? static_cast<ULONG_PTR>(0x7FFFFFFEFFFFull) : 0x7FFEFFFFu);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const DWORD count = online > 0 ? static_cast<DWORD>(online) : 1;
    info->dwNumberOfProcessors = count;
    // Sets one bit per online processor: 4 processors give (1<<4)-1 = 0xF. At 64 or more, every
    // bit is set instead, since a shift by 64 would be undefined.
    info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << count) - 1;
    info->dwAllocationGranularity = 65536;
    switch (info->wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        info->dwProcessorType = 8664;
        break;
    case PROCESSOR_ARCHITECTURE_INTEL:
        info->dwProcessorType = 586;
        break;
    case PROCESSOR_ARCHITECTURE_IA64:
        info->dwProcessorType = 2200;
        break;
    default:
        info->dwProcessorType = 0;
        break;
    }
    int leaf1[4];
    // On hosts without CPUID, gCpuid returns zeros, so level and revision come out 0.
    win::gCpuid(leaf1, 1);
    const unsigned eax = static_cast<unsigned>(leaf1[0]);
    const unsigned family = (eax >> 8) & 0xF;
    const unsigned model = (eax >> 4) & 0xF;
    // The extended family is added only when the base family is 15, and the extended model bits
    // only for families 6 and 15. Example: eax = 0x000906EA gives family 6, model 0xE, full model
    // 0x9E, level 6 and revision 0x9E0A.
    info->wProcessorLevel =
        static_cast<WORD>(family == 15 ? family + ((eax >> 20) & 0xFF) : family);
    const unsigned fullModel = family == 6 || family == 15 ? model | ((eax >> 12) & 0xF0) : model;
    info->wProcessorRevision = static_cast<WORD>((fullModel << 8) | (eax & 0xF));
}

bool CpuHasFeature(int leafRegister, int bit) {
    int leaf0[4];
    win::gCpuid(leaf0, 0);
    // Leaf 0 reports the highest basic leaf in its first word; below 1 there is no feature leaf to
    // read.
    if (leaf0[0] < 1) return false;
    int leaf1[4];
    win::gCpuid(leaf1, 1);
    // leafRegister indexes the words in eax, ebx, ecx, edx order, so 3 reads edx and 2 reads ecx.
    return (static_cast<unsigned>(leaf1[leafRegister]) >> bit) & 1u;
}

} // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    FillSystemInfo(info);
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    FillSystemInfo(info);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    // Only the two structure sizes are accepted. The copy below writes just size bytes, so a
    // caller with the smaller structure gets only its prefix.
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const win::TSystemRecords records = Records();
    // An injected error code makes the call fail with that code.
    if (records.versionError != 0) {
        SetLastError(records.versionError);
        return FALSE;
    }
    OSVERSIONINFOEXA version = records.version;
    // Forces a terminator into the service-pack text, whatever the records held.
    version.szCSDVersion[sizeof version.szCSDVersion - 1] = '\0';
    // The caller's size is kept in the result.
    version.dwOSVersionInfoSize = size;
    std::memcpy(info, &version, size);
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
    // The extended structure begins with the basic one, so one body serves both; its size field
    // decides how much is copied.
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info));
}

// The version arguments are ignored; the answer is the records' product type.
BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD* productType) {
    if (!productType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *productType = Records().productType;
    return TRUE;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    // Features not listed here answer FALSE.
    switch (feature) {
    case PF_MMX_INSTRUCTIONS_AVAILABLE:
        return CpuHasFeature(3, 23);
    case PF_RDTSC_INSTRUCTION_AVAILABLE:
        return CpuHasFeature(3, 4);
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
        return CpuHasFeature(3, 25);
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
        return CpuHasFeature(3, 26);
    case PF_SSE3_INSTRUCTIONS_AVAILABLE:
        return CpuHasFeature(2, 0);
    default:
        return FALSE;
    }
}

BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries =
        win::gProcessorsFromCpuInfo(CpuInfoText(Records()));
    const DWORD needed = static_cast<DWORD>(entries.size() * sizeof entries[0]);
    // Size query: a null buffer or a short length gets the needed size and
    // ERROR_INSUFFICIENT_BUFFER, so callers call once to size and again to fill. Example: four
    // entries need four times the entry size.
    if (!buffer || *length < needed) {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, entries.data(), needed);
    *length = needed;
    return TRUE;
}

namespace win {

void gCpuid(int info[4], int leaf) {
    // The zeros come first, so an unsupported leaf, or a host without CPUID, reads as all zeros.
    info[0] = info[1] = info[2] = info[3] = 0;
#ifdef VARKON_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The leaf's high bit selects the basic or the extended range, whose maximum leaf is asked; a
    // leaf beyond that maximum leaves the zeros.
    if (__get_cpuid_max(static_cast<unsigned>(leaf) & 0x80000000u, nullptr) <
        static_cast<unsigned>(leaf))
        return;
    // Sub-leaf 0 is used for every leaf.
    __cpuid_count(static_cast<unsigned>(leaf), 0, a, b, c, d);
    info[0] = static_cast<int>(a);
    info[1] = static_cast<int>(b);
    info[2] = static_cast<int>(c);
    info[3] = static_cast<int>(d);
#else
    (void)leaf;
#endif
}

ULONGLONG gReadTimeStampCounter() {
#ifdef VARKON_HAS_CPUID
    return __rdtsc();
#else
    // Without the instruction the counter reads 0.
    return 0;
#endif
}

FARPROC gGetSystemProcAddress(const char* name) {
    struct TExport {
        const char* name;
        FARPROC function;
    };
    // These four names are the only ones that can be found by name.
    static const TExport kExports[] = {
        {"GetNativeSystemInfo", reinterpret_cast<FARPROC>(&GetNativeSystemInfo)},
        {"GetProductInfo", reinterpret_cast<FARPROC>(&GetProductInfo)},
        {"IsProcessorFeaturePresent", reinterpret_cast<FARPROC>(&IsProcessorFeaturePresent)},
        {"GetLogicalProcessorInformation",
         reinterpret_cast<FARPROC>(&GetLogicalProcessorInformation)},
    };
    if (name) {
        const TSystemRecords records = Records();
        for (const TExport& e : kExports)
            if (std::strcmp(e.name, name) == 0 && !IsMissing(records, name)) return e.function;
    }
    // A null name, an unknown name and a hidden name all end here with ERROR_PROC_NOT_FOUND.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

TSystemRecords gGetDefaultSystemRecords() {
    // A fixed answer, independent of the host's kernel.
    TSystemRecords records;
    records.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    records.version.dwMajorVersion = 10;
    records.version.dwMinorVersion = 0;
    records.version.dwBuildNumber = 19045;
    records.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    records.version.wSuiteMask = VER_SUITE_SINGLEUSERTS;
    records.version.wProductType = VER_NT_WORKSTATION;
    records.productType = 0x30; // Professional
    return records;
}

// The records are copied; null drops the injection, so the defaults return.
void gSetSystemRecordsForTesting(const TSystemRecords* records) {
    std::lock_guard<std::mutex> lock(RecordsMutex());
    if (records)
        InjectedRecords() = *records;
    else
        InjectedRecords().reset();
}

std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> gProcessorsFromCpuInfo(const std::string& text) {
    struct TProcessor {
        int index = -1;
        long package = -1;
        long core = -1;
    };
    std::vector<TProcessor> processors;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = Trimmed(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        // Only whole-number values count, so lines such as "model name" are skipped. "physical id"
        // and "core id" lines that come before the first "processor" line are dropped.
        if (value.empty() || *end != '\0') continue;
        if (key == "processor") {
            processors.push_back(TProcessor{static_cast<int>(number), -1, -1});
        } else if (!processors.empty() && key == "physical id") {
            processors.back().package = number;
        } else if (!processors.empty() && key == "core id") {
            processors.back().core = number;
        }
    }
    if (processors.empty()) {
        // No readable list: every online processor its own core.
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (int i = 0; i < (online > 0 ? online : 1); ++i)
            processors.push_back(TProcessor{i, -1, -1});
    }

    std::map<std::pair<long, long>, ULONG_PTR> cores;
    std::map<long, ULONG_PTR> packages;
    ULONG_PTR all = 0;
    for (const TProcessor& p : processors) {
        // Only indexes 0 to 63 fit the mask; other processors are left out.
        if (p.index < 0 || p.index >= 64) continue; // beyond the first processor group
        const ULONG_PTR bit = ULONG_PTR(1) << p.index;
        const long package = p.package < 0 ? 0 : p.package;
        // Without both a package id and a core id, each processor is its own core, keyed by its
        // index.
        const long core = p.core < 0 || p.package < 0 ? p.index : p.core;
        // Processors sharing a package and core id merge into one core mask. Example: processors
        // 0–3 with package 0 and core ids 0, 0, 1, 1 give cores 0x3 and 0xC, package 0xF and node
        // 0xF, making four entries.
        cores[{package, core}] |= bit;
        packages[package] |= bit;
        all |= bit;
    }
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries;
    for (const auto& [id, mask] : cores) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
        entry.ProcessorMask = mask;
        entry.Relationship = RelationProcessorCore;
        // Flags is 1 when the mask has more than one bit, meaning the core holds several logical
        // processors: 0x3 & 0x2 = 0x2 gives 1.
        entry.ProcessorCore.Flags = (mask & (mask - 1)) != 0 ? 1 : 0;
        entries.push_back(entry);
    }
    for (const auto& [id, mask] : packages) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
        entry.ProcessorMask = mask;
        entry.Relationship = RelationProcessorPackage;
        entries.push_back(entry);
    }
    // A single NUMA node 0 holds every listed processor; none is added when no processor fit the
    // mask.
    if (all != 0) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
        entry.ProcessorMask = all;
        entry.Relationship = RelationNumaNode;
        entry.NumaNode.NodeNumber = 0;
        entries.push_back(entry);
    }
    return entries;
}

} // namespace win
