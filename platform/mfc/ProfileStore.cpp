/*
 * Two stores sit behind the profile interface: one keeps values in a locked map in memory, the
 * other in the current user's registry. The memory store lower-cases section and entry names to
 * build its key and keeps a type flag per value, so a value written as one type is not found by
 * the other type's reader. The registry store opens or creates the section's subkey on each call
 * and closes it on return through a small holder. Its writers leave the failure reason as the
 * thread's last error for the caller to read.
 */
#include "platform/mfc/ProfileStore.h"

#include "platform/win/LastError.h"
#include "platform/win/Registry.h"

#include <vector>

using namespace mfc;

// ---- in memory

TMemoryProfileStore::TKey TMemoryProfileStore::MakeKey(const CString& section,
                                                       const CString& entry) {
    // Works on copies, since MakeLower changes the string in place; lower-casing both parts makes
    // "Settings"/"Width" and "settings"/"WIDTH" one key.
    CString s(section), e(entry);
    s.MakeLower();
    e.MakeLower();
    return {std::string(s.GetString()), std::string(e.GetString())};
}

bool TMemoryProfileStore::GetInt(const CString& section, const CString& entry, DWORD& value) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mValues.find(MakeKey(section, entry));
    // A string stored under the same names counts as missing here, so the caller keeps its
    // default.
    if (it == mValues.end() || !it->second.isInt) return false;
    value = it->second.number;
    return true;
}

bool TMemoryProfileStore::GetString(const CString& section, const CString& entry, CString& value) {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mValues.find(MakeKey(section, entry));
    if (it == mValues.end() || it->second.isInt) return false;
    value = it->second.text;
    return true;
}

bool TMemoryProfileStore::WriteInt(const CString& section, const CString& entry, DWORD value) {
    std::lock_guard<std::mutex> guard(mLock);
    // operator[] creates the entry when it is missing; writing the other type replaces the earlier
    // value and its flag, so one name holds one type at a time.
    TValue& v = mValues[MakeKey(section, entry)];
    v.isInt = true;
    v.number = value;
    v.text.Empty();
    return true;
}

bool TMemoryProfileStore::WriteString(const CString& section, const CString& entry,
                                      const CString& value) {
    std::lock_guard<std::mutex> guard(mLock);
    TValue& v = mValues[MakeKey(section, entry)];
    v.isInt = false;
    v.number = 0;
    v.text = value;
    return true;
}

bool TMemoryProfileStore::DeleteEntry(const CString& section, const CString& entry) {
    std::lock_guard<std::mutex> guard(mLock);
    // Erasing a missing key is no error: the value is gone afterwards either way, which is what
    // true reports.
    mValues.erase(MakeKey(section, entry));
    return true;
}

// ---- registry

namespace {

// Closes the opened key on every return path, including the early returns after a failed open or
// query.
class TKeyHolder {
public:
    ~TKeyHolder() {
        if (mKey) RegCloseKey(mKey);
    }
    HKEY mKey = nullptr;
};

// A failed write leaves its reason as the thread's last error; a failure of the registry's files
// has left the system's own reason there already.
bool Written(LSTATUS rc) {
    if (rc == ERROR_SUCCESS) return true;
    if (rc != ERROR_REGISTRY_IO_FAILED) SetLastError(static_cast<DWORD>(rc));
    return false;
}

} // namespace

TRegistryProfileStore::TRegistryProfileStore(const CString& registryKey,
                                             const CString& profileName) {
    // With registry key "K" and profile "P" the root is "Software\K\P"; KeyPath("S") then gives
    // "Software\K\P\S" and KeyPath("") the root itself.
    msRoot = "Software\\";
    msRoot += registryKey;
    msRoot += "\\";
    msRoot += profileName;
}

CString TRegistryProfileStore::KeyPath(const CString& section) const {
    CString path = msRoot;
    if (!section.IsEmpty()) {
        path += "\\";
        path += section;
    }
    return path;
}

// Each read is one batch: its open and queries check the hive's file once, and see one state of it.
bool TRegistryProfileStore::GetInt(const CString& section, const CString& entry, DWORD& value) {
    const win::TRegistryReadBatch batch;
    TKeyHolder key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(section), 0, KEY_READ, &key.mKey) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    // Only a REG_DWORD of exactly four bytes counts; any other type or size leaves value untouched
    // and returns false.
    if (RegQueryValueExA(key.mKey, entry, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data))
        return false;
    value = data;
    return true;
}

bool TRegistryProfileStore::GetString(const CString& section, const CString& entry,
                                      CString& value) {
    const win::TRegistryReadBatch batch;
    TKeyHolder key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(section), 0, KEY_READ, &key.mKey) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer, so it reports only the type and the byte size, including a
    // stored terminating null.
    if (RegQueryValueExA(key.mKey, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // One spare zero byte makes the buffer end in a null even when the stored data has none.
    std::vector<BYTE> data(static_cast<std::size_t>(size) + 1, 0);
    // Up to three tries: when another writer grows the value between queries, ERROR_MORE_DATA puts
    // the new size in got and the buffer is resized to that plus one; after three such races the
    // read fails.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD got = static_cast<DWORD>(data.size());
        const LSTATUS rc = RegQueryValueExA(key.mKey, entry, nullptr, &type, data.data(), &got);
        if (rc == ERROR_MORE_DATA) { // changed meanwhile
            data.assign(static_cast<std::size_t>(got) + 1, 0);
            continue;
        }
        if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
        int length = static_cast<int>(got);
        // Drops trailing nulls: stored data "abc\0" of 4 bytes gives length 3, so the CString
        // holds no terminator.
        while (length > 0 && data[static_cast<std::size_t>(length) - 1] == 0)
            --length;
        value = CString(reinterpret_cast<const char*>(data.data()), length);
        return true;
    }
    return false;
}

bool TRegistryProfileStore::WriteInt(const CString& section, const CString& entry, DWORD value) {
    TKeyHolder key;
    LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(section), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key.mKey, nullptr);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key.mKey, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof(value));
    return Written(rc);
}

bool TRegistryProfileStore::WriteString(const CString& section, const CString& entry,
                                        const CString& value) {
    TKeyHolder key;
    LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(section), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key.mKey, nullptr);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key.mKey, entry, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.GetString()),
                            static_cast<DWORD>(value.GetLength()) + 1);
    return Written(rc);
}

bool TRegistryProfileStore::DeleteEntry(const CString& section, const CString& entry) {
    TKeyHolder key;
    const LSTATUS rc = RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(section), 0, KEY_WRITE, &key.mKey);
    // A missing section means the value is already gone, which counts as success; a missing value
    // below counts the same way.
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    const LSTATUS del = RegDeleteValueA(key.mKey, entry);
    return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
}
