// The keys and string values below a registry key as sorted lines "path|name=value" (the default
// value's name empty), for comparing what a registration wrote with what it should write.
#pragma once

#include "platform/win/Registry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

// Recurses depth first. A key that cannot be opened adds nothing, not even its own line, so a
// missing key gives an empty dump.
inline void DumpKey(HKEY root, const std::string& path, std::vector<std::string>& lines) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // The bare "path|" line records the key itself, so a key with no values still appears.
    lines.push_back(path + "|");
    for (DWORD i = 0;; ++i) {
        char name[512];
        // RegEnumValueA reads these sizes as buffer capacities and overwrites them with lengths,
        // so both are reset on every round. The loop stops at the first result other than
        // ERROR_SUCCESS.
        DWORD nameSize = sizeof name;
        char data[4096];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &dataSize) != ERROR_SUCCESS)
            break;
        // dataSize counts the string's terminating NUL, which is dropped here. A value of size 0
        // gives empty text.
        lines.push_back(path + "|" + std::string(name, nameSize) + "=" +
                        std::string(data, dataSize > 0 ? dataSize - 1 : 0));
    }
    // The subkey names are collected and the key is closed before recursing, so handles do not
    // pile up level by level.
    std::vector<std::string> children;
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.emplace_back(name, nameSize);
    }
    RegCloseKey(key);
    // When path is empty, the children of the root take no leading backslash.
    for (const std::string& child : children)
        DumpKey(root, path.empty() ? child : path + "\\" + child, lines);
}

inline std::vector<std::string> Dump(HKEY root, const std::string& path) {
    std::vector<std::string> lines;
    DumpKey(root, path, lines);
    // The registry's enumeration order is not fixed by this code, so sorting makes two dumps
    // comparable line by line.
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline bool SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size includes the terminator, which DumpKey strips again when reading.
    const LONG r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

} // namespace testsupport
