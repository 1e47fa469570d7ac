/*
 * Emulates module loading for two built-in modules whose handles are the addresses of their export
 * tables. GetProcAddress finds a function by name in the table and then asks a per-name state map,
 * so an export can be hidden (Missing) or made to fail (ReturnsNull) and later restored. The
 * exported helpers return strings in HeapAlloc memory, which maps onto malloc and free. One mutex
 * guards both the export states and the per-window message filter lists that
 * ChangeWindowMessageFilterEx edits and gAllowedWindowMessages reads.
 */
#include "Modules.h"

#include "FileSystem.h"
#include "LastError.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace {

std::mutex& StateMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, win::TeExportState>& States() {
    static std::map<std::string, win::TeExportState> states;
    return states;
}

// A name absent from the map counts as Present, so after gResetExportStates every export behaves
// normally again.
win::TeExportState StateOf(const char* name) {
    std::lock_guard<std::mutex> lock(StateMutex());
    auto it = States().find(name);
    return it == States().end() ? win::TeExportState::Present : it->second;
}

// The copy includes the terminating NUL; the caller frees it with HeapFree. Null when allocation
// fails.
char* HeapCopy(const std::string& text) {
    auto* p = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, text.size() + 1));
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// Unix to Windows: any absolute or relative host name maps, as with Wine.
char16_t* WineGetDosFileName(const char* unixName) {
    if (StateOf("wine_get_dos_file_name") == win::TeExportState::ReturnsNull || !unixName || !*unixName) return nullptr;
    const std::u16string dos = win::gWindowsPath(unixName);
    if (dos.empty()) return nullptr;
    // The size counts the terminating zero unit: a four-character path takes 5 * 2 = 10 bytes.
    auto* p = static_cast<char16_t*>(HeapAlloc(GetProcessHeap(), 0, (dos.size() + 1) * sizeof(char16_t)));
    if (!p) return nullptr;
    std::memcpy(p, dos.c_str(), (dos.size() + 1) * sizeof(char16_t));
    return p;
}

// Windows to Unix: as with Wine, the name's folder must exist; the last component may not.
char* WineGetUnixStrippedFileName(const char16_t* dosName) {
    if (StateOf("wine_get_unix_stripped_file_name") == win::TeExportState::ReturnsNull || !dosName) return nullptr;
    const auto host = win::gHostPath(dosName);
    if (!host || host->empty()) return nullptr;
    std::string path = *host;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.find_last_of('/');
    // slash > 0 skips the check when the folder is the root, as for "/x".
    if (slash != std::string::npos && slash > 0) {
        const std::string parent = path.substr(0, slash);
        if (access(parent.c_str(), F_OK) != 0) return nullptr;
    }
    return HeapCopy(path);
}

char* WineGetUnixEnv(const char* name) {
    if (StateOf("wine_get_unix_env") == win::TeExportState::ReturnsNull || !name) return nullptr;
    const char* value = std::getenv(name);
    return value ? HeapCopy(value) : nullptr;
}

// -1 for a null argument, without calling setenv; otherwise setenv's own result.
int WineSetUnixEnv(const char* name, const char* value, int overwrite) {
    return (name && value) ? setenv(name, value, overwrite) : -1;
}

int WineUnsetUnixEnv(const char* name) { return name ? unsetenv(name) : -1; }

// putenv keeps the pointer rather than a copy, so the caller's buffer must stay alive and
// unchanged.
int WinePutUnixEnv(char* assignment) { return assignment ? putenv(assignment) : -1; }

struct TExport {
    const char* name;
    FARPROC function;
};

// Lookup in these tables is by exact, case-sensitive name.
const TExport kKernelExports[] = {
    {"wine_get_dos_file_name", reinterpret_cast<FARPROC>(&WineGetDosFileName)},
    {"wine_get_unix_stripped_file_name", reinterpret_cast<FARPROC>(&WineGetUnixStrippedFileName)},
    {"wine_get_unix_env", reinterpret_cast<FARPROC>(&WineGetUnixEnv)},
    {"wine_set_unix_env", reinterpret_cast<FARPROC>(&WineSetUnixEnv)},
    {"wine_unset_unix_env", reinterpret_cast<FARPROC>(&WineUnsetUnixEnv)},
    {"wine_put_unix_env", reinterpret_cast<FARPROC>(&WinePutUnixEnv)},
};

std::map<HWND, std::vector<UINT>>& AllowedMessages() {
    static std::map<HWND, std::vector<UINT>> allowed;
    return allowed;
}

BOOL ChangeWindowMessageFilterEx(HWND hWnd, UINT message, DWORD action, CHANGEFILTERSTRUCT*) {
    std::lock_guard<std::mutex> lock(StateMutex());
    // operator[] creates an empty list for a window seen for the first time. Allow appends even a
    // duplicate; any action other than allow or reset removes every copy of the message. The
    // result is always TRUE.
    auto& allowed = AllowedMessages()[hWnd];
    if (action == MSGFLT_ALLOW) allowed.push_back(message);
    else if (action == MSGFLT_RESET) allowed.clear();
    else std::erase(allowed, message);
    return TRUE;
}

const TExport kUserExports[] = {
    {"ChangeWindowMessageFilterEx", reinterpret_cast<FARPROC>(&ChangeWindowMessageFilterEx)},
};

// The modules that have exports here; a handle is the address of its table.
HMODULE KernelModule() { return reinterpret_cast<HMODULE>(const_cast<TExport*>(kKernelExports)); }
HMODULE UserModule() { return reinterpret_cast<HMODULE>(const_cast<TExport*>(kUserExports)); }

// Case-insensitive, with an optional ".dll": "user32.DLL" matches USER32, but "USER32X" does not.
bool IsModuleName(const char* name, const char* module) {
    const std::size_t n = std::strlen(module);
    return name && strncasecmp(name, module, n) == 0 &&
           (name[n] == '\0' || strcasecmp(name + n, ".dll") == 0);
}

// Only its address is used, as the process heap handle.
int sProcessHeap;

} // namespace

// Only the kernel name is known here; the user module is reachable only through LoadLibraryA.
HMODULE GetModuleHandleA(const char* name) {
    if (name && (strcasecmp(name, "KERNEL32") == 0 || strcasecmp(name, "KERNEL32.DLL") == 0)) return KernelModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryA(const char* name) {
    if (IsModuleName(name, "KERNEL32")) return KernelModule();
    if (IsModuleName(name, "USER32")) return UserModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// There is no reference count: freeing a built-in module succeeds and leaves its handle valid.
BOOL FreeLibrary(HMODULE module) {
    if (module == KernelModule() || module == UserModule()) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// A Missing state hides an export even though it is in the table, with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module == KernelModule() && name) {
        for (const TExport& e : kKernelExports)
            if (std::strcmp(e.name, name) == 0 && StateOf(name) != win::TeExportState::Missing) return e.function;
    }
    if (module == UserModule() && name) {
        for (const TExport& e : kUserExports)
            if (std::strcmp(e.name, name) == 0 && StateOf(name) != win::TeExportState::Missing) return e.function;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HANDLE GetProcessHeap() { return &sProcessHeap; }

// A zero-byte request gets one byte so that the result can still be freed; the heap and flags are
// ignored.
void* HeapAlloc(HANDLE, DWORD, SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

BOOL HeapFree(HANDLE, DWORD, void* block) {
    std::free(block);
    return TRUE;
}

namespace win {

void gSetExportState(const std::string& name, TeExportState state) {
    std::lock_guard<std::mutex> lock(StateMutex());
    States()[name] = state;
}

void gResetExportStates() {
    std::lock_guard<std::mutex> lock(StateMutex());
    States().clear();
}

// A copy is returned, so the caller sees a snapshot; a window never configured gives an empty
// list.
std::vector<UINT> gAllowedWindowMessages(HWND hWnd) {
    std::lock_guard<std::mutex> lock(StateMutex());
    auto it = AllowedMessages().find(hWnd);
    return it == AllowedMessages().end() ? std::vector<UINT>() : it->second;
}

} // namespace win
