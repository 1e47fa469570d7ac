/*
 * Maps Windows-style file calls onto the host file system through a table that links drive letters
 * to host folders; at first only Z: is mapped, to the host root. gHostPath and gWindowsPath
 * translate between the two path forms while holding DriveMutex. The exported Win32 and CRT
 * functions turn a UTF-16 path into a host path, call POSIX, and turn errno into last-error codes.
 * A directory search reads the whole folder up front into a heap TSearch; its pointer is the
 * handle that FindNextFileW walks and FindClose deletes. Known folders come from XDG variables and
 * user-dirs.dirs.
 */
#include "FileSystem.h"

#include "CodePage.h"
#include "LastError.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Converts in two passes: the first call only measures the output, and the second writes it. Empty
// input returns early.
std::string ToUtf8(const std::u16string& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::u16string ToUtf16(const std::string& s) {
    if (s.empty()) return std::u16string();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// A null pointer becomes an empty string, so callers handle null and empty paths the same way.
std::u16string Text(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

std::mutex& DriveMutex() {
    static std::mutex mutex;
    return mutex;
}

// Keys are uppercase letters. Values carry no trailing slash, except the root "/" itself.
std::map<char, std::string>& Drives() {
    static std::map<char, std::string> drives = {{'Z', "/"}};
    return drives;
}

// Case folding covers ASCII letters only; every other character must match exactly.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c; }

// Windows wildcard matching without case: "*" any run, "?" one character.
bool Matches(const char16_t* pattern, const char16_t* name) {
    // For example, "*.TXT" against "a.txt": the star is skipped, then ".TXT" is tried at each
    // suffix of the name and matches ".txt" without regard to case.
    if (*pattern == 0) return *name == 0;
    if (*pattern == u'*') {
        while (*pattern == u'*') ++pattern;
        if (*pattern == 0) return true;
        for (const char16_t* n = name; *n; ++n)
            if (Matches(pattern, n)) return true;
        return Matches(pattern, name + std::char_traits<char16_t>::length(name));
    }
    if (*name == 0) return false;
    // "?" consumes exactly one character, so "a?" does not match "a".
    if (*pattern == u'?' || Lower(*pattern) == Lower(*name)) return Matches(pattern + 1, name + 1);
    return false;
}

bool HasWildcards(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

bool FillFindData(const std::string& hostPath, const std::u16string& name, WIN32_FIND_DATAW* data) {
    struct stat st{};
    // stat follows symbolic links. When that fails, as for a dangling link, lstat describes the
    // link itself.
    if (stat(hostPath.c_str(), &st) != 0 && lstat(hostPath.c_str(), &st) != 0) return false;
    std::memset(data, 0, sizeof *data);
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    else attributes |= FILE_ATTRIBUTE_DEVICE;
    // Read-only is reported only for non-directories that this process cannot write.
    if (access(hostPath.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    // Names starting with a dot count as hidden, except "." and "..".
    if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    data->dwFileAttributes = attributes;
    // The status-change time stands in for the creation time.
    data->ftCreationTime = win::gFileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data->ftLastAccessTime = win::gFileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = win::gFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // Only regular files report a size; directories and devices report 0.
    const std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    // Names longer than MAX_PATH - 1 characters are cut so the terminator still fits.
    const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), data->cFileName);
    data->cFileName[n] = 0;
    return true;
}

// Holds every match found when the search starts. `next` is the index of the next entry to report,
// and entries that fail to stat are skipped as the search walks.
struct TSearch {
    std::vector<std::pair<std::string, std::u16string>> entries; // host path, name
    std::size_t next = 0;
};

DWORD CopyOut(const std::u16string& text, char16_t* buffer, DWORD size) {
    // Follows the Windows convention. When the buffer is null or too small, it returns the size
    // needed including the terminator; otherwise it returns the length without it. For "C:\" with
    // size 3 it returns 4; with size 4 it copies the text and returns 3.
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

std::string HomeFolder() {
    // Uses HOME when it is set and non-empty, then the password entry, and finally "/".
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    // Relative values are ignored, and the fallback is taken under the home folder.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return HomeFolder() + fallback;
}

std::string DocumentsFolder() {
    const std::optional<std::string> text =
        win::gReadRegularFile(XdgFolder("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs", 1 << 16);
    std::istringstream dirs(text.value_or(std::string()));
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        // Only lines that start with the key exactly are used; lines with leading spaces or
        // comment lines are skipped.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        // For example, XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes, then $HOME is expanded,
        // giving /home/u/Docs for the home folder /home/u.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = HomeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return HomeFolder() + "/Documents";
}

// Creates each prefix that ends before a slash, then the whole path. For "/a/b" it calls mkdir on
// "/a" and then "/a/b". The final stat is needed because EEXIST also hides a plain file standing
// where a folder is wanted.
bool MakeFolders(const std::string& path, mode_t mode) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

namespace win {

int gOpenRegularFile(const char* hostPath, int flags, mode_t mode) {
    return gOpenRegularFile(hostPath, flags, mode, TOpenFileChecks());
}

// Failures are checked in a fixed order: fstat, directory, non-regular file, owner, then size. On
// any failure the descriptor is closed and errno carries the reason. When pStatus is set, the
// caller also gets the fstat result, zeroed if that step did not succeed.
int gOpenRegularFile(const char* hostPath, int flags, mode_t mode, const TOpenFileChecks& checks) {
    struct stat own {};
    struct stat& st = checks.pStatus ? *checks.pStatus : own;
    st = {};
    // Opening with O_NONBLOCK keeps a FIFO or device from blocking the open before the type checks
    // run. The flag is cleared afterwards unless bKeepNonBlocking is set. A relative path is
    // resolved against checks.folder.
    const int fd = ::openat(checks.folder, hostPath, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        st = {};
    } else if (S_ISDIR(st.st_mode)) {
        // Directories fail with EISDIR when devices are allowed, and with EACCES otherwise.
        error = checks.bDevices ? EISDIR : EACCES;
    } else if (!S_ISREG(st.st_mode) && !checks.bDevices) {
        error = EACCES;
    } else if (checks.bOwn && st.st_uid != ::getuid()) {
        error = EACCES;
    } else if (checks.maxSize >= 0 && S_ISREG(st.st_mode) && st.st_size > checks.maxSize) {
        error = EFBIG;
    } else if (!checks.bKeepNonBlocking) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) error = errno;
    }
    if (error == 0) return fd;
    ::close(fd);
    // errno is set again after close, because close may change it.
    errno = error;
    return -1;
}

std::optional<std::string> gReadRegularFile(const std::string& hostPath, std::size_t maxBytes) {
    // Reads in 64 KiB chunks until end of file, retrying on EINTR. Going past maxBytes fails with
    // EFBIG instead of cutting the data short: with maxBytes 65536, a 65537-byte file fails on its
    // second read.
    const int fd = gOpenRegularFile(hostPath.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = EFBIG;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error == 0) return bytes;
    errno = error;
    return std::nullopt;
}

bool gEnsurePrivateFolder(const std::string& folder) {
    // Tolerating EEXIST sends a folder that already exists through the same checks as a new one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    // lstat makes a symbolic link in the folder's place fail the directory test. The folder must
    // also belong to the current user.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        errno = EACCES;
        return false;
    }
    // Any group or other permission bits are removed, leaving mode 0700.
    return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

std::optional<std::string> gPrivateTempFolder() {
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored. Trailing slashes are trimmed so the name joins with a single
    // slash, for example "/tmp/" plus the per-user suffix.
    std::string folder = (base && base[0] == '/') ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/varkon-" + std::to_string(getuid());
    if (!gEnsurePrivateFolder(folder)) return std::nullopt;
    return folder;
}

std::optional<std::string> gHostPath(const std::u16string& windowsPath) {
    std::u16string w = windowsPath;
    static const std::u16string unixPrefix = u"\\\\?\\unix";
    if (w.compare(0, unixPrefix.size(), unixPrefix) == 0) w = w.substr(unixPrefix.size());
    std::replace(w.begin(), w.end(), u'\\', u'/');
    // With C mapped to "/srv/c", "C:\x" gives "/srv/c/x" and "C:" gives "/srv/c". With Z mapped to
    // "/", "Z:\etc" gives "/etc". "C:foo" is taken from the drive's root. An unmapped letter gives
    // no path.
    if (w.size() >= 2 && w[1] == u':') {
        const char16_t letter = Upper(w[0]);
        if (letter < u'A' || letter > u'Z') return std::nullopt;
        std::string folder;
        {
            std::lock_guard<std::mutex> lock(DriveMutex());
            auto it = Drives().find(static_cast<char>(letter));
            if (it == Drives().end()) return std::nullopt;
            folder = it->second;
        }
        std::u16string rest = w.substr(2);
        if (rest.empty() || rest[0] != u'/') rest = u"/" + rest;
        if (folder == "/") return ToUtf8(rest);
        if (rest == u"/") return folder;
        return folder + ToUtf8(rest);
    }
    if (w.size() >= 2 && w[0] == u'/' && w[1] == u'/') return std::nullopt; // no network shares here
    // Paths without a drive letter keep their form: rooted ones stay rooted on the host, and
    // relative ones stay relative to the current directory.
    return ToUtf8(w);
}

std::optional<std::string> gHostPathOfAnsi(const char* ansiPath) {
    // A length of -1 makes n count the terminator, so n <= 1 covers null, empty and failed
    // conversions; the resize then drops the terminator.
    const int n = ansiPath ? MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, nullptr, 0) : 0;
    if (n <= 1) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return gHostPath(wide);
}

std::u16string gWindowsPath(const std::string& hostPath) {
    std::string path = hostPath;
    // A relative host path is first joined to the current directory.
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return std::u16string();
        path = std::string(cwd) + (path.empty() ? "" : "/" + path);
    }
    char letter = 'Z';
    std::string rest = path;
    {
        std::lock_guard<std::mutex> lock(DriveMutex());
        std::size_t best = 0;
        // The longest mapped folder wins, matched only at a slash boundary, so "/srv/cd" does not
        // match "/srv/c". Folders mapped to "/" are skipped here; unmatched paths fall back to Z:
        // with the whole host path while a Z entry exists, and give an empty result otherwise.
        for (const auto& [drive, folder] : Drives()) {
            if (folder == "/") continue;
            if (path.compare(0, folder.size(), folder) == 0 &&
                (path.size() == folder.size() || path[folder.size()] == '/') && folder.size() > best) {
                best = folder.size();
                letter = drive;
                rest = path.substr(folder.size());
            }
        }
        if (best == 0 && Drives().count('Z') == 0) return std::u16string();
    }
    // For example, "/srv/c" with C mapped there gives "C:\", and "/srv/c/a/b" gives "C:\a\b".
    if (rest.empty()) rest = "/";
    std::u16string out;
    out += static_cast<char16_t>(letter);
    out += u':';
    out += ToUtf16(rest);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

void gMapDrive(char letter, const std::string& hostFolder) {
    std::string folder = hostFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::lock_guard<std::mutex> lock(DriveMutex());
    Drives()[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = folder;
}

void gUnmapDrive(char letter) {
    std::lock_guard<std::mutex> lock(DriveMutex());
    Drives().erase(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

FILETIME gFileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
    // FILETIME counts 100 ns ticks from its own epoch, so the seconds between that epoch and the
    // Unix epoch are added first. For example, Unix time 0 gives 116444736000000000 ticks.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ull +
                                static_cast<std::uint64_t>(nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

} // namespace win

HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    const std::u16string p = Text(pattern);
    if (p.empty() || !data) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The pattern is split at its last separator. A "C:name" pattern with no separator is split
    // after the drive, so "C:" names that drive's root.
    const std::size_t cut = p.find_last_of(u"\\/");
    std::u16string folder = cut == std::u16string::npos ? std::u16string() : p.substr(0, cut + 1);
    std::u16string last = cut == std::u16string::npos ? p : p.substr(cut + 1);
    if (cut == std::u16string::npos && p.size() >= 2 && p[1] == u':') { // "C:name"
        folder = p.substr(0, 2) + u"\\";
        last = p.substr(2);
    }
    auto search = std::make_unique<TSearch>();
    // A pattern without wildcards stats just that one path. Its handle holds no entries and `next`
    // is 1, so the first FindNextFileW reports ERROR_NO_MORE_FILES.
    if (!HasWildcards(last)) {
        const auto host = win::gHostPath(p);
        WIN32_FIND_DATAW found;
        // An empty last part means the pattern ended with a separator, and that fails as not
        // found.
        if (!host || last.empty() || !FillFindData(*host, last, &found)) {
            SetLastError(host ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        *data = found;
        search->next = 1;
        return reinterpret_cast<HANDLE>(search.release());
    }
    // With no folder part, "." is passed on, which gHostPath leaves relative, so the search reads
    // the current directory.
    const auto hostFolder = win::gHostPath(folder.empty() ? u"." : folder);
    DIR* dir = hostFolder ? opendir(hostFolder->c_str()) : nullptr;
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // "*" and "*.*" take every entry, including names without a dot, which Matches would reject
    // for "*.*".
    const bool all = last == u"*" || last == u"*.*";
    std::string base = *hostFolder;
    if (base.empty() || base.back() != '/') base += '/';
    while (dirent* entry = readdir(dir)) {
        const std::u16string name = ToUtf16(entry->d_name);
        if (all || Matches(last.c_str(), name.c_str())) search->entries.emplace_back(base + entry->d_name, name);
    }
    closedir(dir);
    // "." and ".." come first, as the system lists them.
    std::stable_sort(search->entries.begin(), search->entries.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::u16string& n) { return n == u"." ? 0 : (n == u".." ? 1 : 2); };
        return rank(a.second) < rank(b.second);
    });
    while (search->next < search->entries.size()) {
        const auto& [host, name] = search->entries[search->next++];
        // Entries that vanished since readdir are skipped. The returned handle owns the TSearch
        // and must be released with FindClose.
        if (FillFindData(host, name, data)) return reinterpret_cast<HANDLE>(search.release());
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data) {
    if (!handle || handle == INVALID_HANDLE_VALUE || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* search = reinterpret_cast<TSearch*>(handle);
    // Each call advances past failing entries until one can be filled in or the list runs out.
    while (search->next < search->entries.size()) {
        const auto& [host, name] = search->entries[search->next++];
        if (FillFindData(host, name, data)) return TRUE;
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

BOOL FindClose(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete reinterpret_cast<TSearch*>(handle);
    return TRUE;
}

DWORD GetFileAttributesW(const char16_t* path) {
    const auto host = win::gHostPath(Text(path));
    WIN32_FIND_DATAW data;
    // The name passed on is the last host component, so the hidden rule for dot-files applies to
    // it.
    const std::size_t slash = host ? host->find_last_of('/') : std::string::npos;
    const std::u16string name = host ? ToUtf16(slash == std::string::npos ? *host : host->substr(slash + 1)) : u"";
    if (!host || !FillFindData(*host, name, &data)) {
        SetLastError(host ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return data.dwFileAttributes;
}

BOOL CreateDirectoryW(const char16_t* path, void*) {
    const auto host = win::gHostPath(Text(path));
    if (!host || host->empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The process umask reduces the 0777 mode.
    if (mkdir(host->c_str(), 0777) != 0) {
        if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
        else win::gSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathW(DWORD size, char16_t* buffer) {
    const auto folder = win::gPrivateTempFolder();
    if (!folder) {
        win::gSetLastErrorFromErrno(errno);
        return 0;
    }
    std::u16string path = win::gWindowsPath(*folder);
    // Temp paths always end with a backslash, as callers append file names to them.
    if (path.empty() || path.back() != u'\\') path += u'\\';
    return CopyOut(path, buffer, size);
}

UINT GetTempFileNameW(const char16_t* folder, const char16_t* prefix, UINT unique, char16_t* name) {
    std::u16string base = Text(folder);
    if (!name || base.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (base.back() != u'\\' && base.back() != u'/') base += u'\\';
    // At most three prefix characters are used, followed by the low 16 bits of the number in
    // uppercase hex. Prefix "abc" with number 0x1F gives "abc1F.tmp".
    const std::u16string pre = Text(prefix).substr(0, 3);
    auto compose = [&](UINT number) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFu);
        std::u16string n = base + pre;
        for (const char* h = hex; *h; ++h) n += static_cast<char16_t>(*h);
        return n + u".tmp";
    };
    auto finish = [&](const std::u16string& full, UINT number) -> UINT {
        // The check counts the terminator, so a name of exactly MAX_PATH characters is rejected.
        if (full.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::copy(full.begin(), full.end(), name);
        name[full.size()] = 0;
        return number;
    };
    // A nonzero `unique` only composes the name; no file is created.
    if (unique != 0) return finish(compose(unique), unique & 0xFFFFu);
    const auto hostFolder = win::gHostPath(base);
    if (!hostFolder) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The first number comes from the clock and the process id. The loop then tries each of the
    // 65536 values in turn, skipping 0.
    UINT number = static_cast<UINT>(std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()) & 0xFFFFu;
    for (int attempt = 0; attempt < 0x10000; ++attempt, number = (number + 1) & 0xFFFFu) {
        if (number == 0) continue;
        const std::u16string full = compose(number);
        const auto host = win::gHostPath(full);
        if (!host) break;
        // O_EXCL makes creating the file also reserve the name. O_NOFOLLOW refuses a symbolic link
        // in its place, and mode 0600 keeps the file private.
        const int fd = open(host->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return finish(full, number);
        }
        // Only EEXIST moves on to the next number; any other error ends the search.
        if (errno != EEXIST) {
            win::gSetLastErrorFromErrno(errno);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetModuleFileNameW(HMODULE, char16_t* buffer, DWORD size) {
    char exe[4096];
    // readlink does not write a terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || !buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    exe[n] = 0;
    const std::u16string path = win::gWindowsPath(exe);
    if (path.size() >= size) { // cut to what fits, as the system does
        std::copy(path.begin(), path.begin() + size - 1, buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        win::gSetLastErrorFromErrno(errno);
        return 0;
    }
    return CopyOut(win::gWindowsPath(cwd), buffer, size);
}

BOOL SetCurrentDirectoryW(const char16_t* path) {
    const auto host = win::gHostPath(Text(path));
    if (!host || chdir(host->c_str()) != 0) {
        if (host) win::gSetLastErrorFromErrno(errno);
        else SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

LONG SHGetFolderPathW(void*, int folder, HANDLE, DWORD, char16_t* path) {
    if (!path) return E_INVALIDARG;
    std::string host;
    // The low byte selects the folder. CSIDL_FLAG_CREATE, among the higher bits, asks for a
    // missing folder to be created with mode 0700.
    switch (folder & 0xFF) {
    case CSIDL_APPDATA: host = XdgFolder("XDG_DATA_HOME", "/.local/share"); break;
    case CSIDL_LOCAL_APPDATA: host = XdgFolder("XDG_CACHE_HOME", "/.cache"); break;
    case CSIDL_PERSONAL: host = DocumentsFolder(); break;
    default: return E_INVALIDARG;
    }
    struct stat st{};
    if (stat(host.c_str(), &st) != 0) {
        // errno is cleared so that a failure without an errno from MakeFolders, or a missing
        // folder with no create flag, reports ENOENT.
        errno = 0;
        if (!(folder & CSIDL_FLAG_CREATE) || !MakeFolders(host, 0700)) {
            win::gSetLastErrorFromErrno(errno != 0 ? errno : ENOENT);
            return E_FAIL;
        }
    }
    const std::u16string w = win::gWindowsPath(host);
    // The output buffer must hold MAX_PATH characters, and longer paths fail.
    if (w.empty() || w.size() >= MAX_PATH) {
        SetLastError(w.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE);
        return E_FAIL;
    }
    std::copy(w.begin(), w.end(), path);
    path[w.size()] = 0;
    return S_OK;
}

int _waccess(const char16_t* path, int mode) {
    const auto host = win::gHostPath(Text(path));
    if (!host || host->empty()) {
        errno = ENOENT;
        return -1;
    }
    int how = F_OK;
    // Mode bit 2 asks for write access and bit 4 for read access; mode 0 checks only that the path
    // exists.
    if (mode & 2) how |= W_OK;
    if (mode & 4) how |= R_OK;
    return access(host->c_str(), how) == 0 ? 0 : -1;
}

const char16_t* _wgetenv(const char16_t* name) {
    if (!name) return nullptr;
    const char* value = std::getenv(ToUtf8(name).c_str());
    if (!value) return nullptr;
    // The returned pointer points into this thread's slot for the name. A later call for the same
    // name on the same thread overwrites that string.
    thread_local std::map<std::u16string, std::u16string> values;
    std::u16string& slot = values[name];
    slot = ToUtf16(value);
    return slot.c_str();
}

int gStat64(const char* ansiPath, TStat64* status) {
    if (!ansiPath || !status) {
        errno = EINVAL;
        return -1;
    }
    // The path is read in the ANSI code page. On a failing stat, errno keeps the value stat set.
    const auto host = win::gHostPathOfAnsi(ansiPath);
    struct stat st{};
    if (!host || stat(host->c_str(), &st) != 0) {
        if (!host) errno = ENOENT;
        return -1;
    }
    // Only the size, the modification time in whole seconds and the directory flag are filled in.
    status->size = static_cast<std::int64_t>(st.st_size);
    status->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status->directory = S_ISDIR(st.st_mode);
    return 0;
}
