/*
 * Reads and writes typed registry values under a root and a subkey path. Each call opens its own
 * key through TCallKey and closes it when the call ends. Reads through the pseudo-root try
 * HKEY_CURRENT_USER first, then HKEY_LOCAL_MACHINE, and the first hive that holds the value wins.
 * Narrow-text functions use the ANSI API, while the CStringU overloads and listings use the wide
 * API. Tree deletion and emptying work on names enumerated before anything is deleted. Failures
 * give false, an empty result or -1, never an exception.
 */
#include "foundation/RegistryAccess.h"

#include "foundation/Format.h"

#include <cstring>
#include <string>

namespace {

constexpr DWORD kStringLimit = 1025;    // bytes of a narrow string read, terminator included
constexpr DWORD kNarrowNameLimit = 512; // characters of an enumerated narrow name
constexpr DWORD kWideNameLimit = 1024;  // characters of an enumerated CStringU name
constexpr DWORD kValueTextLimit = 4098; // bytes of data read for a value text
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;

// The pseudo-root is never opened itself; read functions replace it with the two real hives.
bool IsPseudoRoot(HKEY root) {
    return root == HKEY_CURRENT_USER_OR_LOCAL_MACHINE;
}
bool IsEmptyText(const char* text) {
    return !text || !*text;
}
// Used to refuse emptying a whole hive.
bool IsPredefinedRoot(HKEY root) {
    return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE ||
           root == HKEY_USERS || IsPseudoRoot(root);
}

// The key of one call: root\subKey opened (or created) and closed again, or the root itself for
// an empty subkey.
class TCallKey {
public:
    // An empty subkey borrows the root without owning it, so only keys this object opened are
    // closed.
    enum TeMode { Open, Create };

    TCallKey(HKEY root, const char* subKey, REGSAM access, TeMode mode = Open) {
        if (IsEmptyText(subKey)) {
            mKey = root;
            mbValid = true;
            return;
        }
        // Create mode makes every missing key along the subkey path, which writes need and reads
        // must not do.
        const LONG rc = mode == Create
                            ? RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              access, nullptr, &mKey, nullptr)
                            : RegOpenKeyExA(root, subKey, 0, access, &mKey);
        mbValid = mbOwned = rc == ERROR_SUCCESS;
    }
    TCallKey(HKEY root, const CStringU& subKey, REGSAM access) {
        // Emptiness is judged by byte count; this overload only opens, never creates.
        if (subKey.GetByteCount() == 0) {
            mKey = root;
            mbValid = true;
            return;
        }
        const CStringW wide = subKey.ToUtf16();
        mbValid = mbOwned =
            RegOpenKeyExW(root, wide.GetString(), 0, access, &mKey) == ERROR_SUCCESS;
    }
    // Copying is barred so an owned key can never be closed twice.
    TCallKey(const TCallKey&) = delete;
    TCallKey& operator=(const TCallKey&) = delete;
    ~TCallKey() {
        if (mbOwned) RegCloseKey(mKey);
    }

    explicit operator bool() const { return mbValid; }
    HKEY Get() const { return mKey; }

private:
    HKEY mKey = nullptr;
    bool mbValid = false;
    bool mbOwned = false;
};

bool GetStringFrom(HKEY root, const char* subKey, const char* name, CString* value) {
    const win::TRegistryReadBatch batch; // the open and the query check the hive's file once
    const TCallKey key(root, subKey, KEY_READ);
    if (!key) return false;
    char buffer[kStringLimit];
    DWORD size = kStringLimit;
    DWORD type = REG_NONE;
    // A value bigger than the buffer makes the query fail, so over-long strings read as missing.
    // REG_EXPAND_SZ and other types are refused as well.
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // Stored text need not end with a terminator; never read past the data.
    if (value) *value = CString(buffer, static_cast<int>(strnlen(buffer, size)));
    return true;
}

// A number of exactly its type's size, DWORD or QWORD.
template <class T>
bool GetNumberFrom(HKEY root, const char* subKey, const char* name, DWORD expectedType, T* value) {
    const win::TRegistryReadBatch batch;
    const TCallKey key(root, subKey, KEY_READ);
    if (!key) return false;
    T data = 0;
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    // The size must match too, so a REG_DWORD value holding other than four bytes is refused
    // rather than half read.
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != expectedType || size != sizeof data)
        return false;
    if (value) *value = data;
    return true;
}

bool GetDwordFrom(HKEY root, const char* subKey, const char* name, DWORD* value) {
    return GetNumberFrom(root, subKey, name, REG_DWORD, value);
}

bool GetQwordFrom(HKEY root, const char* subKey, const char* name, ULONGLONG* value) {
    return GetNumberFrom(root, subKey, name, REG_QWORD, value);
}

bool SetValue(HKEY root, const char* subKey, const char* name, DWORD type, const void* data,
              DWORD size) {
    // Writing always uses Create mode, so missing subkeys are made before the value is set.
    const TCallKey key(root, subKey, kReadWrite, TCallKey::Create);
    if (!key) return false;
    return RegSetValueExA(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool ValueExistsW(HKEY root, const CStringU& subKey, const CStringU& name) {
    const TCallKey key(root, subKey, kReadWrite);
    if (!key) return false;
    const CStringW wideName = name.ToUtf16();
    // Null buffers ask only whether the value is present.
    return RegQueryValueExW(key.Get(), wideName.GetString(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

} // namespace

bool gRegGetString(HKEY root, const char* subKey, const char* name, CString* value) {
    if (IsPseudoRoot(root))
        return GetStringFrom(HKEY_CURRENT_USER, subKey, name, value) ||
               GetStringFrom(HKEY_LOCAL_MACHINE, subKey, name, value);
    return GetStringFrom(root, subKey, name, value);
}

// Queries once for the size, then reads into a buffer two bytes bigger and zero-filled, so the
// list always ends in terminators even if the stored data lacks them. Found strings are appended
// to `values`, which is not cleared first.
bool gRegGetMultiString(HKEY root, const char* subKey, const char* name, CStringArray* values) {
    const TCallKey key(root, subKey, KEY_READ);
    if (!key) return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return false;
    std::string buffer(static_cast<std::size_t>(size) + 2, '\0');
    DWORD got = static_cast<DWORD>(buffer.size());
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &got) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return false;
    if (values) {
        // The list ends at an empty string or at the end of the data.
        const char* p = buffer.data();
        const char* end = p + got;
        while (p < end && *p) {
            const std::size_t n = strnlen(p, static_cast<std::size_t>(end - p));
            values->Add(CString(p, static_cast<int>(n)));
            p += n + 1;
        }
    }
    return true;
}

bool gRegGetDword(HKEY root, const char* subKey, const char* name, DWORD* value) {
    if (!IsPseudoRoot(root)) return GetDwordFrom(root, subKey, name, value);
    // For each hive a DWORD is tried first, then a QWORD cut to its low 32 bits, so a QWORD of
    // 0x100000005 reads as 5.
    for (HKEY each : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (GetDwordFrom(each, subKey, name, value)) return true;
        ULONGLONG wide = 0;
        if (GetQwordFrom(each, subKey, name, &wide)) {
            if (value) *value = static_cast<DWORD>(wide);
            return true;
        }
    }
    return false;
}

bool gRegGetQword(HKEY root, const char* subKey, const char* name, ULONGLONG* value) {
    if (!IsPseudoRoot(root)) return GetQwordFrom(root, subKey, name, value);
    // For each hive a QWORD is tried first, then a DWORD widened with zeros.
    for (HKEY each : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (GetQwordFrom(each, subKey, name, value)) return true;
        DWORD narrow = 0;
        if (GetDwordFrom(each, subKey, name, &narrow)) {
            if (value) *value = narrow;
            return true;
        }
    }
    return false;
}

bool gRegGetInt64(HKEY root, const char* subKey, const char* name, ULONGLONG* value) {
    // For a single root this adds the DWORD fallback that gRegGetQword only applies to the
    // pseudo-root.
    if (gRegGetQword(root, subKey, name, value)) return true;
    DWORD narrow = 0;
    if (!gRegGetDword(root, subKey, name, &narrow)) return false;
    if (value) *value = narrow;
    return true;
}

bool gRegGetInt32(HKEY root, const char* subKey, const char* name, DWORD* value) {
    // A QWORD found by the fallback is cut to its low 32 bits.
    if (gRegGetDword(root, subKey, name, value)) return true;
    ULONGLONG wide = 0;
    if (!gRegGetQword(root, subKey, name, &wide)) return false;
    if (value) *value = static_cast<DWORD>(wide);
    return true;
}

bool gRegSetString(HKEY root, const char* subKey, const char* name, const char* value) {
    if (!value) return false;
    // The stored size includes the terminator.
    return SetValue(root, subKey, name, REG_SZ, value, static_cast<DWORD>(std::strlen(value) + 1));
}

bool gRegSetMultiString(HKEY root, const char* subKey, const char* name,
                        const CStringArray& values) {
    // Each item is stored with its terminator, and a final one ends the list. An empty item ends
    // the list early for gRegGetMultiString, hiding the items after it.
    std::string data;
    for (INT_PTR i = 0; i < values.GetSize(); ++i) {
        const CString& item = values.GetAt(i);
        data.append(item.GetString(), static_cast<std::size_t>(item.GetLength()));
        data.push_back('\0');
    }
    data.push_back('\0');
    return SetValue(root, subKey, name, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
}

bool gRegSetDword(HKEY root, const char* subKey, const char* name, DWORD value) {
    return SetValue(root, subKey, name, REG_DWORD, &value, sizeof value);
}

// The bits are stored unchanged: -1 becomes 0xFFFFFFFF.
bool gRegSetDword(HKEY root, const char* subKey, const char* name, LONG value) {
    return gRegSetDword(root, subKey, name, static_cast<DWORD>(value));
}

bool gRegSetQword(HKEY root, const char* subKey, const char* name, ULONGLONG value) {
    return SetValue(root, subKey, name, REG_QWORD, &value, sizeof value);
}

// The bits are stored unchanged, as in the LONG overload.
bool gRegSetQword(HKEY root, const char* subKey, const char* name, LONGLONG value) {
    return gRegSetQword(root, subKey, name, static_cast<ULONGLONG>(value));
}

bool gRegDeleteValue(HKEY root, const char* subKey, const char* name) {
    const TCallKey key(root, subKey, kReadWrite);
    return key && RegDeleteValueA(key.Get(), name) == ERROR_SUCCESS;
}

bool gRegValueExists(HKEY root, const char* subKey, const char* name) {
    const TCallKey key(root, subKey, KEY_READ);
    return key &&
           RegQueryValueExA(key.Get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool gRegStringEquals(HKEY root, const char* subKey, const char* name, const char* expected) {
    CString text;
    if (!gRegGetString(root, subKey, name, &text)) return false;
    // A null expected text only asks whether a string value exists; the comparison is
    // case-sensitive.
    return !expected || text.Compare(expected) == 0;
}

bool gRegDwordEquals(HKEY root, const char* subKey, const char* name, DWORD expected) {
    DWORD value = 0;
    // Through gRegGetInt32, a QWORD value is compared by its low 32 bits.
    return gRegGetInt32(root, subKey, name, &value) && value == expected;
}

bool gRegQwordEquals(HKEY root, const char* subKey, const char* name, ULONGLONG expected) {
    ULONGLONG value = 0;
    // Through gRegGetInt64, a DWORD value is compared widened.
    return gRegGetInt64(root, subKey, name, &value) && value == expected;
}

bool gRegKeyExists(HKEY root, const char* subKey) {
    // An empty subkey is the root itself and counts as present without a registry call.
    if (IsEmptyText(subKey)) return true;
    return static_cast<bool>(TCallKey(root, subKey, KEY_READ));
}

// Returns the number of names found, or -1 for a null key; `names` is cleared in either case.
// Names over kNarrowNameLimit characters are skipped and not counted. The walk ends at the first
// other failure, including the end of the list.
int gRegEnumKeys(HKEY key, CStringArray* names) {
    if (names) names->RemoveAll();
    if (!key) return -1;
    int count = 0;
    char buffer[kNarrowNameLimit + 1];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof buffer;
        const LONG rc = RegEnumKeyExA(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue; // over the limit: left out, the others still count
        if (rc != ERROR_SUCCESS) break;
        if (names) names->Add(CString(buffer, static_cast<int>(length)));
        ++count;
    }
    return count;
}

int gRegEnumValues(HKEY key, CStringArray* names) {
    if (names) names->RemoveAll();
    if (!key) return -1;
    int count = 0;
    char buffer[kNarrowNameLimit + 1];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof buffer;
        const LONG rc = RegEnumValueA(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        if (names) names->Add(CString(buffer, static_cast<int>(length)));
        ++count;
    }
    return count;
}

bool gRegDeleteKeyTree(HKEY root, const char* name) {
    // An empty name opens the root itself: its whole content would go.
    if (IsEmptyText(name)) return false;
    HKEY key = nullptr;
    // A key that cannot be opened for reading is still tried for deletion directly.
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return RegDeleteKeyA(root, name) == ERROR_SUCCESS;
    // The names are taken first, so that a subkey that cannot be deleted is tried once, not
    // forever.
    CStringArray children;
    // Children go depth-first before their parent, because a key that still has subkeys cannot be
    // deleted. A child that fails shows only as the final delete failing.
    gRegEnumKeys(key, &children);
    for (INT_PTR i = 0; i < children.GetSize(); ++i)
        gRegDeleteKeyTree(key, children.GetAt(i));
    RegCloseKey(key);
    return RegDeleteKeyA(root, name) == ERROR_SUCCESS;
}

bool gRegEmptyKey(HKEY root, const char* subKey) {
    // An empty subkey under a predefined root would empty a whole hive, so it is refused; under
    // any other key it means that key itself.
    if (IsEmptyText(subKey) && IsPredefinedRoot(root)) return false;
    const TCallKey key(root, subKey, kReadWrite);
    if (!key) return false;
    CStringArray names;
    gRegEnumKeys(key.Get(), &names);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        gRegDeleteKeyTree(key.Get(), names.GetAt(i));
    // `names` is reused: gRegEnumValues clears it before listing values. The result is true even
    // when some deletions failed.
    gRegEnumValues(key.Get(), &names);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        RegDeleteValueA(key.Get(), names.GetAt(i));
    return true;
}

bool gCanWriteLocalMachine() {
    HKEY key = nullptr;
    // Opening the machine's SOFTWARE key with full access tests the right to write there; the key
    // is closed at once.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool gRegValueExists(HKEY root, const CStringU& subKey, const CStringU& name) {
    if (IsPseudoRoot(root))
        return ValueExistsW(HKEY_CURRENT_USER, subKey, name) ||
               ValueExistsW(HKEY_LOCAL_MACHINE, subKey, name);
    return ValueExistsW(root, subKey, name);
}

CStringU gRegGetValueText(HKEY root, const CStringU& subKey, const CStringU& name) {
    // The pseudo-root picks the user hive only if the value exists there, and otherwise reads the
    // machine hive without checking it.
    if (IsPseudoRoot(root))
        root =
            ValueExistsW(HKEY_CURRENT_USER, subKey, name) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const TCallKey key(root, subKey, kReadWrite);
    if (!key) return CStringU();
    // Aligned so the data can be read as UTF-16 units.
    alignas(8) BYTE buffer[kValueTextLimit];
    DWORD size = kValueTextLimit;
    DWORD type = REG_NONE;
    const CStringW wideName = name.ToUtf16();
    if (RegQueryValueExW(key.Get(), wideName.GetString(), nullptr, &type, buffer, &size) !=
        ERROR_SUCCESS)
        return CStringU();
    if (type == REG_SZ) {
        const char16_t* text = reinterpret_cast<const char16_t*>(buffer);
        // The stored text may or may not end with a terminator, so it is cut at the first zero
        // unit found within the data.
        std::size_t units = size / 2;
        for (std::size_t i = 0; i < units; ++i) {
            if (text[i] == 0) {
                units = i;
                break;
            }
        }
        CStringU result;
        result.FromUtf16(text, units);
        return result;
    }
    // Numbers are printed signed, so a DWORD of 0xFFFFFFFF gives "-1". Other types, wrong sizes
    // and data over the limit give an empty text.
    if (type == REG_DWORD && size == 4) {
        std::int32_t number;
        std::memcpy(&number, buffer, sizeof number);
        return gFormatU(CStringU("%d"), number);
    }
    if (type == REG_QWORD && size == 8) {
        std::int64_t number;
        std::memcpy(&number, buffer, sizeof number);
        return gFormatU(CStringU("%I64d"), number);
    }
    return CStringU();
}

// Lists subkey names with the wide API. Names over kWideNameLimit characters are skipped, and an
// unopenable key gives an empty list.
std::vector<CStringU> gRegGetSubkeyNames(HKEY root, const CStringU& subKey) {
    std::vector<CStringU> names;
    const TCallKey key(root, subKey, kReadWrite);
    if (!key) return names;
    char16_t buffer[kWideNameLimit + 1];
    for (DWORD i = 0;; ++i) {
        DWORD length = kWideNameLimit + 1;
        const LONG rc =
            RegEnumKeyExW(key.Get(), i, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        CStringU name;
        name.FromUtf16(buffer, length);
        names.push_back(std::move(name));
    }
    return names;
}

// Pairs each value name with its registry type code; over-long names are skipped as in
// gRegGetSubkeyNames.
std::vector<std::pair<CStringU, DWORD>> gRegGetValueList(HKEY root, const CStringU& subKey) {
    std::vector<std::pair<CStringU, DWORD>> list;
    const TCallKey key(root, subKey, kReadWrite);
    if (!key) return list;
    char16_t buffer[kWideNameLimit + 1];
    for (DWORD i = 0;; ++i) {
        DWORD length = kWideNameLimit + 1;
        DWORD type = REG_NONE;
        const LONG rc =
            RegEnumValueW(key.Get(), i, buffer, &length, nullptr, &type, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        CStringU name;
        name.FromUtf16(buffer, length);
        list.emplace_back(std::move(name), type);
    }
    return list;
}
