// The file-system calls of the system, on POSIX. Paths are Windows paths in UTF-16: a drive path
// ("Z:\home\u") through the drive map, where "Z:" is the Unix root as under Wine; a rooted path
// ("\home\u" or "/home/u") on the current drive Z:, that is the Unix root; or a relative path
// against the process's current folder. UNC paths have no host here and fail.
//
// Thread rule: every call may run on any thread; the drive map is guarded by its own lock.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr LONG S_OK = 0;
constexpr LONG E_FAIL = static_cast<LONG>(0x80004005);
constexpr LONG E_INVALIDARG = static_cast<LONG>(0x80070057);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char16_t cFileName[MAX_PATH];
    char16_t cAlternateFileName[14];
};

// Lists the entries of a folder that match the last component of `pattern` ("*" and "?", no case;
// "*.*" matches every name), "." and ".." included as the system lists them; a pattern without
// wildcards finds that one entry. INVALID_HANDLE_VALUE with the last error set when nothing is
// found.
HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);

DWORD GetFileAttributesW(const char16_t* path);
BOOL CreateDirectoryW(const char16_t* path, void* securityAttributes);
// The per-user temporary folder (a 0700 folder of this user, checked not to be a link), with its
// trailing separator; the answer is the length, or the size needed when `size` is too small.
DWORD GetTempPathW(DWORD size, char16_t* buffer);
// Creates an empty file with a unique name "<up to 3 prefix characters><hex>.tmp" in `folder`,
// exclusively and readable by the user only; `unique` 0 asks for a new number.
UINT GetTempFileNameW(const char16_t* folder, const char16_t* prefix, UINT unique, char16_t* name);
// The file of the running program (module null); the length written, 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);
DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer);
BOOL SetCurrentDirectoryW(const char16_t* path);
// Known folders: CSIDL_APPDATA is $XDG_DATA_HOME (~/.local/share), CSIDL_LOCAL_APPDATA
// $XDG_CACHE_HOME, CSIDL_PERSONAL the XDG documents folder (~/Documents). On failure the last
// error says why (ERROR_FILENAME_EXCED_RANGE: the folder's path is MAX_PATH long or longer).
LONG SHGetFolderPathW(void* window, int folder, HANDLE token, DWORD flags, char16_t* path);

// 0 when the entry exists (mode 0) or grants the access (2 write, 4 read, 6 both); -1 otherwise.
int _waccess(const char16_t* path, int mode);
// The variable's value, or null; the pointer stays valid on this thread until the next call for
// the same name.
const char16_t* _wgetenv(const char16_t* name);

struct TStat64 {
    std::int64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970
    bool directory = false;
};
// The entry of an ANSI path; 0 on success, -1 with errno set.
int gStat64(const char* ansiPath, TStat64* status);

namespace win {

// The host (Unix) file name of a Windows path, as UTF-8 bytes; empty when it cannot be mapped.
std::optional<std::string> gHostPath(const std::u16string& windowsPath);
// The same for a path in the ANSI code page; empty too for an empty path or one that does not
// convert.
std::optional<std::string> gHostPathOfAnsi(const char* ansiPath);
// The Windows form of a host file name: a mapped drive when the name lies under one, else "Z:".
std::u16string gWindowsPath(const std::string& hostPath);

// A folder of this user alone: created with mode 0700 when missing; refused (false, errno set)
// when it is a link, no folder or another user's; narrowed to 0700 when others may enter it.
bool gEnsurePrivateFolder(const std::string& folder);
// The user's own folder in the temporary folder ($TMPDIR, else /tmp), "<tmp>/varkon-<uid>",
// made and checked as gEnsurePrivateFolder does; nullopt with errno set when it cannot be had.
std::optional<std::string> gPrivateTempFolder();

// What an open of gOpenRegularFile checks besides the kind of the file, and where it opens.
struct TOpenFileChecks {
    // A relative path is opened in this folder (openat).
    int folder = AT_FDCWD;
    // Devices and FIFOs are taken too, to be written as they are; a folder never is (EISDIR).
    bool bDevices = false;
    // Only a file of this user (EACCES otherwise).
    bool bOwn = false;
    // A larger file is refused with EFBIG; -1: any size.
    std::int64_t maxSize = -1;
    // O_NONBLOCK stays on the descriptor (reads and writes of a regular file ignore it).
    bool bKeepNonBlocking = false;
    // Receives the file's status, also when the file was refused after the open; st_mode is 0
    // when the open itself failed.
    struct stat* pStatus = nullptr;
};

// Opens a host file as open(2) does (O_CLOEXEC added), but only a regular file and without
// waiting: a FIFO or device put at a path would hold the open, and the thread, until a peer came.
// The descriptor then blocks as usual. -1 with errno set, EACCES for anything but a regular file.
int gOpenRegularFile(const char* hostPath, int flags, mode_t mode = 0600);
int gOpenRegularFile(const char* hostPath, int flags, mode_t mode, const TOpenFileChecks& checks);
// The whole of a regular host file (opened as above); nullopt with errno set when it cannot be
// opened or read, or holds more than `maxBytes` (EFBIG).
std::optional<std::string> gReadRegularFile(const std::string& hostPath, std::size_t maxBytes);

// The drive map: "Z" is the Unix root unless a test maps it elsewhere.
void gMapDrive(char letter, const std::string& hostFolder);
void gUnmapDrive(char letter);

// 100-nanosecond steps since 1601 from seconds and nanoseconds since 1970.
FILETIME gFileTimeFromUnix(std::int64_t seconds, long nanoseconds);

} // namespace win
