// The registry calls of the Windows API over a registry store of our own.
//
// Hives: the current user's (kept in "user.reg"), the local machine's (kept in "machine.reg",
// read-only unless writes are enabled), the merged classes view HKEY_CLASSES_ROOT (the user's
// "Software\Classes" over the machine's "SOFTWARE\Classes") and an empty, read-only
// HKEY_USERS. The hive files are text in Wine's registry-file format and live in the per-user
// configuration folder: $VARKON_REGISTRY_DIR, else $XDG_CONFIG_HOME/varkon, else
// ~/.config/varkon.
//
// A hive file that is no regular file (a FIFO, a device) is never read or overwritten; lines of
// it that are not understood are written back as read.
//
// Every change is saved at once: under a file lock, the hive is reloaded when another process
// changed its file, the change is applied and the file is rewritten through a temporary file,
// so two running instances never lose each other's writes. A change that cannot be saved is
// undone and reported (ERROR_REGISTRY_IO_FAILED).
//
// Key and value names compare without case; enumeration order is creation order. The A forms
// take and give text in the ANSI code page, the W forms UTF-16.
//
// Thread rule: every call may come from any thread; one mutex guards the whole store.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
struct SECURITY_ATTRIBUTES;

// The predefined keys, sign-extended as on 64-bit Windows.
#define VARKON_PREDEFINED_HKEY(value)                                                              \
    (reinterpret_cast<HKEY>(                                                                       \
        static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(value)))))
#define HKEY_CLASSES_ROOT VARKON_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER VARKON_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE VARKON_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS VARKON_PREDEFINED_HKEY(0x80000003u)

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1; // kept in memory only, never saved
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights of keys (the generic and standard rights are in WinTypes.h).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_EXECUTE = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// The key's own answer when a volatile parent would get a non-volatile child.
constexpr LONG ERROR_CHILD_MUST_BE_VOLATILE = 1021;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Keys nest at most 512 levels below a hive's root; creating a deeper one answers
// ERROR_INVALID_PARAMETER.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                        REGSAM desired, SECURITY_ATTRIBUTES* security, PHKEY result,
                        DWORD* disposition);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                        REGSAM desired, SECURITY_ATTRIBUTES* security, PHKEY result,
                        DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegFlushKey(HKEY key);

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);

// Deletes a key without subkeys. An empty subkey names the open key itself; a hive's root is
// never deleted.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameCount, DWORD* reserved,
                      LPWSTR className, DWORD* classCount, FILETIME* lastWriteTime);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameCount, DWORD* reserved,
                      LPSTR className, DWORD* classCount, FILETIME* lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameCount,
                      DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, DWORD* valueNameCount,
                      DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, DWORD* classCount, DWORD* reserved,
                         DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                         DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptorSize, FILETIME* lastWriteTime);

// Redirects a predefined key to an open key for this process; a null `newKey` restores it.
LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey);

namespace win {

// Points the store at a folder (empty: the folder from the environment, as at start). Drops
// every loaded hive and every open handle; for tests and for tools that keep hives elsewhere.
void gSetRegistryFolder(const std::string& folder);
// The folder of the hive files in use.
std::string gGetRegistryFolder();
// Allows writes to the local machine's hive (also the environment variable
// VARKON_REGISTRY_MACHINE_WRITABLE=1).
void gSetMachineRegistryWritable(bool writable);
// Marks a key as one that the user may read but not write: opening it with a write right or
// changing it answers ERROR_ACCESS_DENIED. Kept in memory only.
LSTATUS gSetRegistryKeyWritable(HKEY root, LPCWSTR subKey, bool writable);

// While one lives, the calling thread's reads take in what other processes saved once per hive,
// at the first read: a series of reads sees the profile as it stood when the series began, with
// this process's own changes. Checking the file at every call costs a system call each. Changes
// check it as ever. Nestable; not to be held across the event loop.
class TRegistryReadBatch {
public:
    TRegistryReadBatch();
    ~TRegistryReadBatch();
    TRegistryReadBatch(const TRegistryReadBatch&) = delete;
    TRegistryReadBatch& operator=(const TRegistryReadBatch&) = delete;
};

} // namespace win
