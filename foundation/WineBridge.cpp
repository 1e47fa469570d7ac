/*
 * Converts file names between Windows and host form, and reaches the Unix environment of a Wine
 * process, by looking up the matching KERNEL32 export on each call. Outside Wine, or without the
 * export, the path functions fall back to swapping slashes or converting to UTF-8. The environment
 * functions then answer empty or -1. Strings the exports return are copied before they are freed
 * on the process heap.
 */
#include "WineBridge.h"

#include "foundation/PathFunctions.h"
#include "platform/qcore/Wine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Modules.h"

#include <vector>

namespace {

// Looked up again on every call: the system caches nothing of the bridge.
template <typename TFunction>
TFunction Export(const char* name) {
    if (!qcore::gIsWine()) return nullptr;
    HMODULE kernel = GetModuleHandleA("KERNEL32");
    return kernel ? reinterpret_cast<TFunction>(GetProcAddress(kernel, name)) : nullptr;
}

CStringU Slashes(const CStringU& path, char16_t from, char16_t to) {
    CStringU copy = path;
    copy.Replace(from, to);
    return copy;
}

// Host forms are UTF-8 (the bridge and the file system both speak it), so they are read back as
// UTF-8 whatever the ANSI code page: a name beyond ASCII comes back unchanged.
CStringU FromHostBytes(const CString& bytes) { return CStringU().FromUtf8IfNeeded(bytes); }

CStringU HostFolder(const std::u16string& windowsFolder) {
    return FromHostBytes(gToUnixPath(Slashes(CStringU(windowsFolder), u'/', u'\\')));
}

} // namespace

CStringU gToDosPath(const char* path) {
    if (!path) path = "";
    // Only a Unix-looking name goes to Wine. An empty path, one starting with a backslash, or one
    // with a drive letter such as "C:" already has Windows form and only has its slashes turned.
    if (qcore::gIsWine() && path[0] != 0 && path[0] != '\\' && !(path[0] != 0 && path[1] == ':')) {
        if (auto convert = Export<TWineGetDosFileName>("wine_get_dos_file_name")) {
            char16_t* dos = convert(path);
            CStringU result = dos ? CStringU(dos) : CStringU();
            HeapFree(GetProcessHeap(), 0, dos);
            return result;
        }
    }
    return Slashes(CStringU(path), u'/', u'\\');
}

CString gToUnixPath(const CStringU& path) {
    if (qcore::gIsWine()) {
        // A relative name cannot be mapped to a host file, so it only gets forward slashes: "a\b"
        // becomes "a/b".
        if (!gIsAbsolutePath(path)) return Slashes(path, u'\\', u'/').ToUtf8();
        if (auto convert = Export<TWineGetUnixFileName>("wine_get_unix_stripped_file_name")) {
            char* unixName = convert(path.ToStdWString().c_str());
            CString result = unixName ? CString(unixName) : CString();
            HeapFree(GetProcessHeap(), 0, unixName);
            return result;
        }
    }
    return path.ToUtf8();
}

CStringU gGetUnixPath(const CStringU& path) { return FromHostBytes(gToUnixPath(Slashes(path, u'/', u'\\'))); }

CStringU gGetUnixPathLenient(const CStringU& path) {
    if (gIsUnixStylePath(path)) return path;
    const std::u16string w = path.ToStdWString();
    std::u16string head = w, tail;
    std::size_t split = w.size();
    // Drops one trailing component at a time while the leading part has no host form. For
    // "C:\x\new\f", where only "C:\x" converts, head ends as "C:\x" and tail as "new\f", and the
    // two are joined with "/". With no backslash left, the loop stops.
    while (gToUnixPath(Slashes(CStringU(head), u'/', u'\\')).IsEmpty()) {
        const std::size_t back = split == 0 ? std::u16string::npos : w.rfind(u'\\', split - 1);
        if (back == std::u16string::npos) break;
        split = back;
        head = w.substr(0, back);
        tail = w.substr(back + 1);
    }
    CStringU result = gGetUnixPath(CStringU(head));
    if (!tail.empty()) result += CStringU("/") + Slashes(CStringU(tail), u'\\', u'/');
    return result;
}

CStringU gGetCurrentDirectory() {
    // Room for 260 characters plus the terminator. For a longer folder the first call answers the
    // size it needs, including the terminator, and the call is repeated with that size.
    std::vector<char16_t> buffer(261);
    DWORD n = GetCurrentDirectoryW(260, buffer.data());
    if (n > 260) {
        buffer.assign(n + 1, 0);
        n = GetCurrentDirectoryW(n, buffer.data());
    }
    // A failed call (0), or a folder that grew between the two calls, yields an empty name.
    const std::u16string folder = (n == 0 || n >= buffer.size()) ? std::u16string() : std::u16string(buffer.data(), n);
    return HostFolder(folder);
}

CStringU gGetDocumentsDirectory() {
    char16_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) folder[0] = 0;
    return HostFolder(folder);
}

CStringU gGetUnixEnv(const char* name) {
    auto get = Export<TWineGetUnixEnv>("wine_get_unix_env");
    if (!get) return CStringU();
    char* value = get(name);
    CStringU result = value ? CStringU().FromAnsi(value) : CStringU();
    HeapFree(GetProcessHeap(), 0, value);
    return result;
}

int gSetUnixEnv(const char* name, const char* value, int overwrite) {
    auto set = Export<TWineSetUnixEnv>("wine_set_unix_env");
    return set ? set(name, value, overwrite) : -1;
}

int gUnsetUnixEnv(const char* name) {
    auto unset = Export<TWineUnsetUnixEnv>("wine_unset_unix_env");
    return unset ? unset(name) : -1;
}

int gPutUnixEnv(char* assignment) {
    auto put = Export<TWinePutUnixEnv>("wine_put_unix_env");
    return put ? put(assignment) : -1;
}
