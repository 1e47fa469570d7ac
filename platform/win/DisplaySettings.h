// The display device's settings, as far as the system reads them: the device's name. The
// device is Wine's ("Wine display") when the program runs under Wine, else the first display
// adapter of Windows; tests name another device or make the query fail.
//
// Thread rule: every call may run on any thread.
#pragma once

#include "WinTypes.h"

constexpr DWORD ENUM_CURRENT_SETTINGS = static_cast<DWORD>(-1);
constexpr DWORD ENUM_REGISTRY_SETTINGS = static_cast<DWORD>(-2);

struct DEVMODEA {
    char dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINT dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    char dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156);

// The current settings (mode ENUM_CURRENT_SETTINGS or ENUM_REGISTRY_SETTINGS) of the display
// (device null: the primary one); only the device name is filled. FALSE for other modes, other
// devices or a failing display, with `settings` left as it was.
BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* settings);

namespace win {

// For tests: the display device's name (null: the default again); an empty name makes the
// query fail, as without a display.
void gSetDisplayDeviceForTesting(const char* name);

} // namespace win
