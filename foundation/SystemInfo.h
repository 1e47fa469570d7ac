// What the program knows of the machine it runs on: the Windows version and edition as one
// display text, the processor's vendor, model, counts and clock, two processor features, the
// user's administrator rights, and whether the display is Wine's.
//
// Not to be confused with qcore::gIsWine (the process runs under Wine): the display test asks
// whether the display device is Wine's.
//
// Texts are narrow, in the ANSI code page. Every function may run on any thread.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/SystemInformation.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

// A snapshot of the system and version records, taken at construction.
class TSystemInfo {
public:
    TSystemInfo();

    // "Linux" on a Wine display, else gGetOsDisplayText.
    CString GetOsName() const;
    // The vendor, a blank and the model name, from the processor itself.
    CString GetCpuDescription() const;
    bool IsNT() const { return mVersion.dwPlatformId == VER_PLATFORM_WIN32_NT; }

    SYSTEM_INFO mSystem;
    // Below Windows NT, the high 16 bits of the build number are cleared.
    OSVERSIONINFOA mVersion;
    CString msText1;
    CString msText2;
    bool mbHasMmx = false;
    bool mbHasSse2 = false;
};

// The display device is Wine's; worked out at the first call, then kept for the process.
bool gIsWineDisplay();
// The same test, made anew at every call.
bool gQueryWineDisplay();
// For tests: the next gIsWineDisplay works the answer out again.
void gResetWineDisplayForTesting();

// "Microsoft Windows 10 Professional (build 19045), 64-bit" and its kin; the error text of the
// last error when the version cannot be read.
CString gGetOsDisplayText();
// The text for a version record, the native system record and the SM_SERVERR2 metric;
// gGetOsDisplayText reads the three from the system.
CString gComposeOsDisplayText(const OSVERSIONINFOEXA& version, const SYSTEM_INFO& system,
                              int serverR2);
// The name of the product type that the system reports for that version, or
// "(Unknown product type: %d)".
CString gGetProductTypeText(DWORD major, DWORD minor);

// The first row of the vendor's table ("GenuineIntel" or any other) matching all four numbers,
// else "Family %d, Extendedfamily %d, Model %d, Extendedmodel %d".
CString gGetCpuModelName(const char* vendor, int family, int extendedFamily, int model,
                         int extendedModel);

// Logical processors, cores and packages (1, 1, 1 when they cannot be counted). Answers 1 for
// one core with more logical processors, 4 for one core without, 6 for several cores with more
// logical processors, 5 for several without, and 8 when the counts could not be read.
std::uint8_t gCountProcessors(DWORD& logicalProcessors, DWORD& cores, DWORD& packages);
int gCountBits(ULONGLONG mask);
// Time-stamp counter ticks per second over 5 ms of the clock; 0.0 when it cannot be measured.
double gEstimateCpuFrequency();
ULONGLONG gReadTimeStampCounter();
// The caller belongs to the built-in Administrators group; false on any failure.
bool gIsUserAdministrator();

bool gHasAllBits(const DWORD& value, const DWORD& mask);
bool gIsNonNull(ULONG_PTR value);
