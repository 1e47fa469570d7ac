/*
 * Fills in the device name of a DEVMODEA for the primary display. The name comes from a test
 * override when one is set; otherwise gIsWine chooses between two fixed names. An empty override
 * makes the query fail with ERROR_NOT_SUPPORTED.
 */
#include "DisplaySettings.h"

#include "LastError.h"
#include "platform/qcore/Wine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex& DeviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& InjectedDevice() {
    static std::optional<std::string> name;
    return name;
}

// The lock is held only while the override is copied out.
std::string DeviceName() {
    {
        std::lock_guard<std::mutex> lock(DeviceMutex());
        if (InjectedDevice()) return *InjectedDevice();
    }
    return qcore::gIsWine() ? "Wine display" : "\\\\.\\DISPLAY1";
}

} // namespace

BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* settings) {
    // Any non-null device name is rejected, so only the primary display can be queried.
    if (!settings || device || (mode != ENUM_CURRENT_SETTINGS && mode != ENUM_REGISTRY_SETTINGS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string name = DeviceName();
    if (name.empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The name is cut to 31 bytes, which keeps the 32-byte field NUL-terminated. Apart from
    // dmSize, all other fields are left as they were.
    std::memset(settings->dmDeviceName, 0, sizeof settings->dmDeviceName);
    std::memcpy(settings->dmDeviceName, name.data(),
                std::min(name.size(), sizeof settings->dmDeviceName - 1));
    settings->dmSize = sizeof(DEVMODEA);
    return TRUE;
}

namespace win {

void gSetDisplayDeviceForTesting(const char* name) {
    std::lock_guard<std::mutex> lock(DeviceMutex());
    if (name)
        InjectedDevice() = std::string(name);
    else
        InjectedDevice().reset();
}

} // namespace win
