/*
 * Keeps one process-wide default protection password in a function-local static; every read and
 * write takes the same mutex, so threads see only whole values.
 */
#include "protection/ProtectionSettings.h"

#include <mutex>

namespace {

std::mutex gSettingsLock;

CStringU& DefaultPassword() {
    static CStringU password; // empty: the base pattern is the key
    return password;
}

} // namespace

CStringU gGetDefaultProtectionPassword() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return DefaultPassword();
}

void gSetDefaultProtectionPassword(const CStringU& password) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    DefaultPassword() = password;
}
