/*
 * Lets the processes of one user on Linux see each other's top-level windows and post registered
 * messages to them through a shared folder. Each claimed handle has a record file (pid, process
 * start time, class, title, flags) and a Unix seqpacket socket there. A receiver thread accepts on
 * this process's sockets, checks each packet and posts it locally. Message names map to numbers
 * through a locked name table file, so every process gives a name the same number. A record lives
 * while its pid and start time match /proc. gStartBus must run before handles are claimed;
 * gStopBus, also run at exit, removes this process's files.
 */
#include "platform/win/Bus.h"

#include "platform/win/CharCase.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The registered-message range; a name's line index in the table is added to the first value.
constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;
// Bus handles are drawn from this range, on multiples of 4 only (see InHandleRange).
constexpr UINT_PTR kFirstHandle = 0x40000000;
constexpr UINT_PTR kLastHandle = 0xFFFFFFFC;
// Upper size for any record or table file read from the folder.
constexpr off_t kMaxFileSize = 1024 * 1024;
// A connection that sends nothing for this long is closed by the receiver.
constexpr int kSilenceMs = 2000;
// Random handles tried before a claim gives up and returns null.
constexpr int kClaimAttempts = 64;
constexpr char kNameTable[] = "names";
constexpr char kRecordHead[] = "varkon-bus 1";

using TClock = std::chrono::steady_clock;

std::string ToUtf8(const std::u16string& text) {
    if (text.empty()) return {};
    // Two passes: the first call gets the byte count and the second fills the buffer; a failed
    // count gives an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    // Titles and class names are mostly plain ASCII, which needs no converter.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u16string(text.begin(), text.end());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::u16string out(static_cast<std::size_t>(std::max(n, 0)), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Upper-cases each UTF-16 unit, so table names and message names compare without regard to case.
std::u16string Upper(std::u16string text) {
    for (char16_t& unit : text)
        unit = win::gCharUpperUnit(unit);
    return text;
}

// The longest socket name the bus and the class objects use in the folder, its "/" included.
constexpr std::size_t kLongestSocketName = 64;

// The address of a socket at a path. A path too long for an address is reached through a
// descriptor of its folder, "/proc/self/fd/<n>/<name>", which the kernel resolves to the folder
// itself; the descriptor lives as long as the address.
class TSocketAddress {
public:
    // A path longer than sun_path (108 bytes on Linux) is reached through its folder: with the
    // folder open as descriptor 7, the address is /proc/self/fd/7/w40000000.sock. On failure
    // mbValid stays false and errno tells why.
    explicit TSocketAddress(const std::string& path) {
        mAddress.sun_family = AF_UNIX;
        std::string reached = path;
        if (path.size() >= sizeof mAddress.sun_path) {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) {
                errno = ENAMETOOLONG;
                return;
            }
            mnFolder = open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                            O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (mnFolder < 0) return;
            reached = "/proc/self/fd/" + std::to_string(mnFolder) + path.substr(slash);
            if (reached.size() >= sizeof mAddress.sun_path) {
                errno = ENAMETOOLONG;
                return;
            }
        }
        std::memcpy(mAddress.sun_path, reached.c_str(), reached.size() + 1);
        mbValid = true;
    }
    // Restores errno after close, so callers still read the errno of their own bind or connect.
    ~TSocketAddress() {
        const int error = errno; // the caller's answer
        if (mnFolder >= 0) close(mnFolder);
        errno = error;
    }
    TSocketAddress(const TSocketAddress&) = delete;
    TSocketAddress& operator=(const TSocketAddress&) = delete;

    bool Valid() const { return mbValid; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&mAddress); }
    socklen_t Size() const { return sizeof mAddress; }

private:
    sockaddr_un mAddress{};
    int mnFolder = -1;
    bool mbValid = false;
};

// Whether sockets in the folder can be addressed: directly, or through /proc when the path is
// too long for an address (where /proc is not mounted, only a shorter folder will do).
bool SocketsReachable(const std::string& folder) {
    // Short enough that every socket name of the bus fits in an address directly.
    if (folder.size() + kLongestSocketName < sizeof(sockaddr_un::sun_path)) return true;
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat direct {};
    struct stat reached {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // The /proc path must lead to the folder's own device and inode, which fails when /proc is
    // absent.
    const bool bSame = fstat(fd, &direct) == 0 && stat(proc.c_str(), &reached) == 0 &&
                       direct.st_dev == reached.st_dev && direct.st_ino == reached.st_ino;
    close(fd);
    return bSame;
}

// The folder, decided once from the environment the process starts with.
const std::optional<std::string>& Folder() {
    // Computed once, on first use. The folder comes from the bus variable, else XDG_RUNTIME_DIR
    // plus a subfolder, else the private temp folder. Trailing slashes are stripped so that each
    // later "folder + '/' + name" has exactly one slash. A refused folder is reported once to
    // stderr and gives nullopt, so the process runs without a bus.
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        std::string path;
        if (const char* bus = std::getenv("VARKON_BUS_DIR"); bus && *bus) {
            path = bus;
        } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            path = std::string(runtime) + "/varkon-bus";
        } else if (auto temp = win::gPrivateTempFolder()) {
            path = *temp + "/bus";
        }
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const char* reason = nullptr;
        if (path.empty() || !win::gEnsurePrivateFolder(path))
            reason = std::strerror(errno ? errno : EACCES);
        else if (!SocketsReachable(path))
            reason = "its path is too long for a socket's address and /proc, which would reach it, "
                     "is not there";
        if (!reason) return path;
        std::fprintf(stderr,
                     "varkon: the message bus folder \"%s\" is refused (%s); this program "
                     "runs alone.\n",
                     path.c_str(), reason);
        return std::nullopt;
    }();
    return folder;
}

// Opens a file of the folder for reading: no link, regular, ours, at most 1 MiB.
// `dirFd` is a folder already opened (AT_FDCWD for a whole path): a listing opens each record
// by its name there rather than walking the folder's path again. The open does not wait: a FIFO
// put in the folder would otherwise hold every broadcast until someone writes into it. The flag
// stays, as reads and writes of a regular file never wait on it.
int OpenOwnFileAt(int dirFd, const char* path, int flags, mode_t mode = 0600, off_t* pSize = nullptr) {
    // Applies the checks through gOpenRegularFile, adding O_NOFOLLOW. When the open fails after a
    // status was read (st_mode set), the error becomes EACCES, so a file that exists but fails the
    // checks reads as refused rather than missing.
    struct stat st {};
    win::TOpenFileChecks checks;
    checks.folder = dirFd;
    checks.bOwn = true;
    checks.maxSize = kMaxFileSize;
    checks.bKeepNonBlocking = true;
    checks.pStatus = &st;
    const int fd = win::gOpenRegularFile(path, flags | O_NOFOLLOW, mode, checks);
    if (fd < 0) {
        if (st.st_mode != 0) errno = EACCES;
        return -1;
    }
    if (pSize) *pSize = st.st_size;
    return fd;
}

int OpenOwnFile(const std::string& path, int flags, mode_t mode = 0600, off_t* pSize = nullptr) {
    return OpenOwnFileAt(AT_FDCWD, path.c_str(), flags, mode, pSize);
}

bool ReadAll(int fd, std::string& out) {
    // Fails once the data passes kMaxFileSize, so a file that grows after its open cannot make the
    // read unbounded.
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > static_cast<std::size_t>(kMaxFileSize)) return false;
    }
}

bool WriteAll(int fd, const std::string& text) {
    // Loops over short writes and retries after EINTR.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The table lookup: the name's line, added at the end when asked and missing.
std::optional<UINT> TableNumber(const std::u16string& name, bool bAdd) {
    const auto& folder = Folder();
    if (!folder) return std::nullopt;
    const int fd = OpenOwnFile(*folder + "/" + kNameTable, O_RDWR | O_CREAT | O_APPEND);
    if (fd < 0) return 0u;
    UINT result = 0;
    if (flock(fd, LOCK_EX) == 0) {
        std::string text;
        if (ReadAll(fd, text)) {
            const std::u16string key = Upper(name);
            std::size_t index = 0;
            std::size_t start = 0;
            bool bFound = false;
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                if (Upper(FromUtf8(text.substr(start, end - start))) == key) {
                    bFound = true;
                    break;
                }
                ++index;
                start = end + 1;
            }
            // A torn last line (no line feed) still counts as a line for everyone alike.
            if (bFound) {
                result = kFirstRegistered + static_cast<UINT>(index);
            } else if (bAdd && index <= kLastRegistered - kFirstRegistered) {
                // A torn last line first gets its line feed, so the new name starts its own line
                // and the torn text keeps its index.
                const std::string line =
                    (!text.empty() && text.back() != '\n' ? "\n" : "") + ToUtf8(name) + "\n";
                if (WriteAll(fd, line)) result = kFirstRegistered + static_cast<UINT>(index);
            }
            if (result > kLastRegistered) result = 0;
        }
        flock(fd, LOCK_UN);
    }
    close(fd);
    return result;
}

// The start time of a process in clock ticks after boot, 0 when it is gone.
std::uint64_t StartTime(long pid) {
    // Reads field 22 (start time) of /proc/<pid>/stat. The search starts after the last ')',
    // because the command name in field 2 may hold blanks or parentheses. paren + 1 is the blank
    // before field 3, and each of the 19 finds moves to the next blank, ending on the blank before
    // field 22. It returns 0 when the process is gone or the line cannot be parsed.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string text;
    const bool bRead = ReadAll(fd, text);
    close(fd);
    const std::size_t paren = text.rfind(')');
    if (!bRead || paren == std::string::npos) return 0;
    // Field 22 of the line; the fields after the command name begin with field 3.
    std::size_t pos = paren + 1;
    for (int field = 3; field < 22 && pos != std::string::npos; ++field)
        pos = text.find(' ', pos + 1);
    if (pos == std::string::npos) return 0;
    return std::strtoull(text.c_str() + pos + 1, nullptr, 10);
}

std::uint64_t OwnStartTime() {
    // Cached, since this process's start time never changes.
    static const std::uint64_t start = StartTime(static_cast<long>(getpid()));
    return start;
}

struct TRecord {
    UINT_PTR handle = 0;
    long pid = 0;
    std::uint64_t start = 0;
    bool bVisible = false;
    bool bEnabled = false;
    std::u16string className;
    std::u16string title;
};

std::string Stem(UINT_PTR handle) {
    char name[16];
    // Eight hex digits, e.g. handle 0x40000000 gives w40000000. LiveRecords relies on the
    // 13-character name that results: w, eight digits, ".rec".
    std::snprintf(name, sizeof name, "w%08lx", static_cast<unsigned long>(handle));
    return name;
}

std::string RecordPath(const std::string& folder, UINT_PTR handle) {
    return folder + "/" + Stem(handle) + ".rec";
}

std::string SocketPath(const std::string& folder, UINT_PTR handle) {
    return folder + "/" + Stem(handle) + ".sock";
}

std::string OneLine(const std::u16string& text) {
    // Line breaks become blanks, so a class or title can never add a line to the record.
    std::string line = ToUtf8(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

std::uint64_t RecordSum(const char* data, std::size_t size) {
    std::uint64_t sum = 0xcbf29ce484222325ull; // FNV-1a
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
    return sum;
}

// A record is rewritten in place, so it ends in a sum of what stands before it: a reader that
// met a write half done sees the sum fail, and what follows the sum (the tail of a longer record
// before the file was cut) is not read.
std::string FormatRecord(const TRecord& r) {
    // Writes the head line, then handle in hex, pid, start, visible and enabled as 0 or 1, then
    // class and title. The last line is "sum" with 16 hex digits of the FNV-1a over every byte
    // before it.
    char head[160];
    std::snprintf(head, sizeof head, "%s\nhandle %lx\npid %ld\nstart %llu\nvisible %d\nenabled %d\n",
                  kRecordHead, static_cast<unsigned long>(r.handle), r.pid,
                  static_cast<unsigned long long>(r.start), r.bVisible ? 1 : 0, r.bEnabled ? 1 : 0);
    std::string text = head + ("class " + OneLine(r.className) + "\n") + ("title " + OneLine(r.title) + "\n");
    char sum[32];
    std::snprintf(sum, sizeof sum, "sum %016llx\n", static_cast<unsigned long long>(RecordSum(text.data(), text.size())));
    return text + sum;
}

enum class TeParsed { Record, Torn, Invalid };

// Records without a sum come from writers that replaced the whole file; they are taken as read.
TeParsed ParseRecord(const std::string& text, TRecord& r) {
    // Each line is a key, a blank and a value; unknown keys are skipped. A sum line needs exactly
    // 16 hex digits, a closing line feed, and a match with the FNV-1a of every byte before it;
    // otherwise the text is Torn. Parsing stops at the sum, so bytes left past a shorter rewrite
    // are never read. handle, pid and start set bits 1, 2 and 4; a Record needs all three (seen ==
    // 7), the head line and a positive pid, or it is Invalid.
    r = TRecord();
    std::size_t start = 0;
    int seen = 0;
    bool bHead = false;
    while (start < text.size()) {
        const std::size_t lineStart = start;
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "sum") {
            char* stop = nullptr;
            const unsigned long long written = std::strtoull(value.c_str(), &stop, 16);
            if (value.size() != 16 || *stop != '\0' || end == text.size() ||
                written != RecordSum(text.data(), lineStart))
                return TeParsed::Torn;
            break;
        }
        if (line == kRecordHead) bHead = true;
        else if (key == "handle") r.handle = std::strtoul(value.c_str(), nullptr, 16), seen |= 1;
        else if (key == "pid") r.pid = std::strtol(value.c_str(), nullptr, 10), seen |= 2;
        else if (key == "start") r.start = std::strtoull(value.c_str(), nullptr, 10), seen |= 4;
        else if (key == "visible") r.bVisible = value == "1";
        else if (key == "enabled") r.bEnabled = value == "1";
        else if (key == "class") r.className = FromUtf8(value);
        else if (key == "title") r.title = FromUtf8(value);
    }
    if (!bHead || seen != 7 || r.pid <= 0) return TeParsed::Invalid;
    return TeParsed::Record;
}

std::optional<TRecord> ReadRecordFileAt(int dirFd, const char* path) {
    // Reads the whole file from offset 0 with pread, at most three times. Only Torn leads to
    // another read, which takes the current size from fstat because a writer may have grown or cut
    // the file. Three Torn reads, an Invalid text or a failed read give nullopt.
    off_t size = 0;
    const int fd = OpenOwnFileAt(dirFd, path, O_RDONLY, 0600, &size);
    if (fd < 0) return std::nullopt;
    // A read that met a write is read again; a record whose sum never holds is no record.
    constexpr int kReads = 3;
    std::optional<TRecord> result;
    for (int attempt = 0; attempt < kReads; ++attempt) {
        struct stat st {};
        if (attempt > 0 && (fstat(fd, &st) != 0 || st.st_size > kMaxFileSize)) break;
        if (attempt > 0) size = st.st_size;
        std::string text(static_cast<std::size_t>(size), '\0');
        const ssize_t n = size > 0 ? pread(fd, text.data(), text.size(), 0) : 0;
        if (n < 0) break;
        text.resize(static_cast<std::size_t>(n));
        TRecord r;
        const TeParsed parsed = ParseRecord(text, r);
        if (parsed == TeParsed::Record) result = std::move(r);
        if (parsed != TeParsed::Torn) break;
    }
    close(fd);
    return result;
}

std::optional<TRecord> ReadRecordFile(const std::string& path) {
    return ReadRecordFileAt(AT_FDCWD, path.c_str());
}

bool Alive(const TRecord& r) {
    // A reused pid has another start time, so an old record of that pid reads as dead. A start of
    // 0, which means unreadable, never counts as alive.
    return StartTime(r.pid) == r.start && r.start != 0;
}

// Removes a dead endpoint. The record is first moved aside, so that only one finder removes it,
// and put back when it turns out to be a newer, living claim.
void RemoveDead(const std::string& folder, const TRecord& dead) {
    // Because rename is atomic, only one of several finders moves the record to its own tomb name,
    // which holds its pid and the handle; for the others rename fails and they return. When the
    // moved file holds another pid or start, a new owner claimed the handle after the dead record
    // was read, so the file is moved back. Otherwise the socket and the tomb are removed.
    const std::string record = RecordPath(folder, dead.handle);
    char tomb[96];
    std::snprintf(tomb, sizeof tomb, "/.dead-%ld-%lx", static_cast<long>(getpid()),
                  static_cast<unsigned long>(dead.handle));
    const std::string tombPath = folder + tomb;
    if (rename(record.c_str(), tombPath.c_str()) != 0) return;
    const auto moved = ReadRecordFile(tombPath);
    if (moved && (moved->pid != dead.pid || moved->start != dead.start)) {
        rename(tombPath.c_str(), record.c_str());
        return;
    }
    unlink(SocketPath(folder, dead.handle).c_str());
    unlink(tombPath.c_str());
}

// The records of the folder, living ones only; dead ones are removed on the way.
std::vector<TRecord> LiveRecords(const std::string& folder) {
    // Reads only names of the form w plus eight characters plus ".rec", and the record's own
    // handle must give back the same name, so tomb and stray files are skipped. Start times are
    // looked up once per pid. The result includes this process's own records and is sorted by
    // handle.
    std::vector<TRecord> records;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return records;
    std::map<long, std::uint64_t> starts; // a process's windows share one look at it
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != 13 || name[0] != 'w' || name.compare(9, 4, ".rec") != 0) continue;
        auto r = ReadRecordFileAt(dirfd(dir), name.c_str());
        if (!r || Stem(r->handle) + ".rec" != name) continue;
        auto known = starts.find(r->pid);
        if (known == starts.end()) known = starts.emplace(r->pid, StartTime(r->pid)).first;
        if (known->second == 0 || known->second != r->start) {
            RemoveDead(folder, *r);
            continue;
        }
        records.push_back(std::move(*r));
    }
    closedir(dir);
    std::sort(records.begin(), records.end(),
              [](const TRecord& a, const TRecord& b) { return a.handle < b.handle; });
    return records;
}

bool InHandleRange(HWND hWnd) {
    // For example, 0x40000004 is in range, but 0x40000002 is not, being no multiple of 4.
    const auto value = reinterpret_cast<UINT_PTR>(hWnd);
    return value >= kFirstHandle && value <= kLastHandle && value % 4 == 0;
}

// A remote endpoint's record: alive, of another process; a dead one is removed.
std::optional<TRecord> RemoteRecord(HWND hWnd) {
    // Gives nothing for this process's own handles or for a record whose handle field differs from
    // its file name; own windows are answered from bus.windows instead.
    const auto& folder = Folder();
    if (!folder || !InHandleRange(hWnd)) return std::nullopt;
    const auto handle = reinterpret_cast<UINT_PTR>(hWnd);
    auto r = ReadRecordFile(RecordPath(*folder, handle));
    if (!r || r->handle != handle || r->pid == static_cast<long>(getpid())) return std::nullopt;
    if (!Alive(*r)) {
        RemoveDead(*folder, *r);
        return std::nullopt;
    }
    return r;
}

// One record to the socket, without waiting.
bool SendRecord(const std::string& socketPath, const std::string& packet) {
    // Connects and sends without waiting, so a full or stalled receiver makes the send fail
    // instead of blocking the sender.
    const int fd = win::gBusConnect(socketPath, true);
    if (fd < 0) return false;
    const bool bSent =
        send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
    close(fd);
    return bSent;
}

std::string MessagePacket(UINT message, WPARAM wParam, LPARAM lParam, const std::string& name) {
    // The header is followed by the name's bytes. The receiver checks the name against the number,
    // because a number means something only through the shared table.
    win::TBusRecordHeader header{win::kBusMagic, win::kBusKindMessage, message,
                                 static_cast<std::uint32_t>(name.size()),
                                 static_cast<std::uint64_t>(wParam),
                                 static_cast<std::uint64_t>(lParam), 0};
    std::string packet(reinterpret_cast<const char*>(&header), sizeof header);
    return packet + name;
}

BOOL PostRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only registered messages cross processes, since only they carry a name both sides can check.
    if (message < kFirstRegistered || message > kLastRegistered) return FALSE;
    const std::u16string name = win::gRegisteredMessageName(message);
    const auto& folder = Folder();
    if (name.empty() || !folder) return FALSE;
    const std::string packet = MessagePacket(message, wParam, lParam, ToUtf8(name));
    // Sends to each live record of another process and returns TRUE whatever the single sends
    // give.
    if (hWnd == HWND_BROADCAST) {
        for (const TRecord& r : LiveRecords(*folder))
            if (r.pid != static_cast<long>(getpid())) SendRecord(SocketPath(*folder, r.handle), packet);
        return TRUE;
    }
    if (!InHandleRange(hWnd)) return FALSE;
    // The connection itself tells whether the endpoint lives: an ended process listens no more,
    // whoever has its number now. Only then is the record read, to remove a dead endpoint.
    const int fd = win::gBusConnect(SocketPath(*folder, reinterpret_cast<UINT_PTR>(hWnd)), true);
    if (fd < 0) {
        // A refused connection means nothing listens on the socket; RemoteRecord is called for its
        // side effect, which removes the record when its owner is dead.
        if (errno == ECONNREFUSED) RemoteRecord(hWnd);
        return FALSE;
    }
    const bool bSent =
        send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
    close(fd);
    return bSent ? TRUE : FALSE;
}

BOOL IsRemoteWindow(HWND hWnd) {
    return RemoteRecord(hWnd) ? TRUE : FALSE;
}

// The receiver's view of a connection.
struct TConnection {
    // The accepted socket, owned by the receiver thread.
    int fd;
    // The own window the connection was accepted for; its messages are posted here.
    HWND target;
    // The time of the accept or of the last valid message, used for the silence timeout.
    TClock::time_point last;
};

// An own endpoint's record file, kept open from its claim to its release.
struct TOwnRecord {
    int fd = -1;
    // The length of the last written text, so that a shorter rewrite knows to cut the file.
    std::size_t size = 0;
};

// The process's part of the bus. Guarded by mutex; the receiver thread alone owns the listening
// and connection descriptors once they are handed to it.
struct TBus {
    std::mutex mutex;
    bool bStarted = false;
    // Set by gStopBus; the receiver leaves its loop on its next pass.
    bool bStopping = false;
    // An eventfd written to wake the receiver out of poll after the listeners change.
    int wakeFd = -1;
    std::thread receiver;
    std::map<UINT_PTR, int> listeners;       // own endpoints: handle -> listening socket
    // Closed by the receiver at the top of its loop, so that no descriptor is closed while the
    // receiver may still be polling it.
    std::vector<int> closing;                // listeners the receiver is to close
    // Own windows, used for local answers without reading files.
    std::map<UINT_PTR, TRecord> windows;     // what the process tells about its windows
    std::map<UINT_PTR, TOwnRecord> records;  // own endpoints' record files, written under mutex
};

TBus& Bus() {
    // Allocated once and never freed, so it is still usable while the process exits.
    static TBus* const pBus = new TBus;
    return *pBus;
}

void WakeReceiver(TBus& bus) {
    if (bus.wakeFd >= 0) {
        // Adds one to the eventfd counter, which makes the receiver's poll return; a counter that
        // is already non-zero wakes it as well, so the write result is ignored.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(bus.wakeFd, &one, sizeof one);
    }
}

// Rewrites an own record in place through the descriptor its claim opened. Replacing the file
// by renaming a new one over it made some file systems flush the new file's data on each of the
// several changes a window goes through as it opens.
void WriteRecord(TOwnRecord& own, const TRecord& r) {
    // Writes with pwrite from offset 0 over the old text, then cuts the file when the new text is
    // shorter. After a failed write the remembered size stays, so the next rewrite still cuts. A
    // reader that meets the half-written file sees the sum fail and reads again.
    const std::string text = FormatRecord(r);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = pwrite(own.fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    if (text.size() < own.size && ftruncate(own.fd, static_cast<off_t>(text.size())) != 0) return;
    own.size = text.size();
}

// Whether a received record is one this process may deliver.
bool ValidMessage(const char* data, std::size_t size, win::TBusRecordHeader& header) {
    if (size < sizeof header || size > sizeof header + win::kBusMaxPayload) return false;
    std::memcpy(&header, data, sizeof header);
    if (header.magic != win::kBusMagic || header.kind != win::kBusKindMessage ||
        header.size != size - sizeof header || header.size == 0)
        return false;
    if (header.number < kFirstRegistered || header.number > kLastRegistered) return false;
    const std::u16string name = FromUtf8(std::string(data + sizeof header, header.size));
    if (name.empty()) return false;
    const std::u16string known = win::gRegisteredMessageName(header.number);
    if (!known.empty()) return Upper(known) == Upper(name);
    const auto number = TableNumber(name, false);
    return number && *number == header.number;
}

void ReceiverLoop() {
    // On each pass it does the following under the mutex: it closes the descriptors queued in
    // closing, stops if asked, and copies the wake and listening descriptors. It then polls with a
    // timeout at the nearest connection's silence deadline, or without a timeout when there are no
    // connections.
    TBus& bus = Bus();
    std::vector<TConnection> connections;
    // One byte more than the largest valid packet. With MSG_TRUNC, recv returns the packet's full
    // length, so an oversized packet shows as too long and is refused.
    std::vector<char> buffer(sizeof(win::TBusRecordHeader) + win::kBusMaxPayload + 1);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<UINT_PTR> listenHandles;
        {
            std::lock_guard lock(bus.mutex);
            for (int fd : bus.closing) {
                close(fd);
            }
            bus.closing.clear();
            if (bus.bStopping) break;
            fds.push_back({bus.wakeFd, POLLIN, 0});
            for (auto& [handle, fd] : bus.listeners) {
                fds.push_back({fd, POLLIN, 0});
                listenHandles.push_back(handle);
            }
        }
        // Connections of an endpoint that went are closed unread.
        std::erase_if(connections, [&](const TConnection& c) {
            if (std::find(listenHandles.begin(), listenHandles.end(),
                          reinterpret_cast<UINT_PTR>(c.target)) != listenHandles.end())
                return false;
            close(c.fd);
            return true;
        });
        const std::size_t firstConnection = fds.size();
        int timeout = -1;
        const auto now = TClock::now();
        for (const TConnection& c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  c.last + std::chrono::milliseconds(kSilenceMs) - now)
                                  .count();
            const int wait = static_cast<int>(std::max<long long>(left, 0));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // Drains the eventfd so that the next poll blocks again.
            [[maybe_unused]] ssize_t n = read(bus.wakeFd, &count, sizeof count);
        }
        for (std::size_t i = 1; i < firstConnection; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // Keeps only peers running under this process's user, as SO_PEERCRED reports them.
            const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) continue;
            ucred credentials{};
            socklen_t length = sizeof credentials;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
                credentials.uid != getuid()) {
                close(fd);
                continue;
            }
            // The index is i - 1 because fds[0] is the wake descriptor.
            connections.push_back({fd, reinterpret_cast<HWND>(listenHandles[i - 1]), TClock::now()});
        }
        const auto after = TClock::now();
        std::vector<TConnection> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            TConnection& c = connections[i];
            // Connections accepted in this pass lie past the end of fds and get no events; they
            // are read after the next poll.
            const short events = firstConnection + i < fds.size() ? fds[firstConnection + i].revents : 0;
            bool bKeep = true;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
                win::TBusRecordHeader header{};
                if (n <= 0) {
                    // n == 0 is an orderly close; only EAGAIN or EINTR keep the connection.
                    bKeep = n < 0 && (errno == EAGAIN || errno == EINTR);
                } else if (!ValidMessage(buffer.data(), static_cast<std::size_t>(n), header)) {
                    // A packet that fails the checks ends its connection.
                    bKeep = false;
                } else {
                    // A valid message restarts the silence deadline.
                    c.last = after;
                    PostMessage(c.target, header.number, static_cast<WPARAM>(header.wParam),
                                static_cast<LPARAM>(header.lParam));
                }
            } else if (after - c.last >= std::chrono::milliseconds(kSilenceMs)) {
                // A connection silent since time t is closed on the first pass at or after t +
                // 2000 ms.
                bKeep = false;
            }
            if (bKeep) kept.push_back(c);
            else close(c.fd);
        }
        connections = std::move(kept);
    }
    for (const TConnection& c : connections)
        close(c.fd);
}

// The claim of a new top-level handle: an exclusive record, then the socket.
HWND ClaimTopLevel() {
    // Picks a random multiple of 4 in the handle range and claims it by creating its record with
    // O_EXCL, which only one process can win. A taken handle whose record is dead is cleaned up,
    // and the loop draws anew. When the socket cannot be bound, the record is removed and another
    // handle is tried. After kClaimAttempts failures it returns null.
    const auto& folder = Folder();
    if (!folder) return nullptr;
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex randomMutex;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        UINT_PTR handle;
        {
            std::lock_guard lock(randomMutex);
            // There are (0xFFFFFFFC - 0x40000000) / 4 + 1 slots, and slot k gives 0x40000000 + 4k,
            // so slot 0 gives 0x40000000 and the last slot gives 0xFFFFFFFC.
            handle = kFirstHandle + (random() % ((kLastHandle - kFirstHandle) / 4 + 1)) * 4;
        }
        const std::string record = RecordPath(*folder, handle);
        const int fd =
            open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (auto r = ReadRecordFile(record); r && !Alive(*r)) RemoveDead(*folder, *r);
            continue;
        }
        const std::string path = SocketPath(*folder, handle);
        const int listener = win::gBusListen(path);
        if (listener < 0) {
            close(fd);
            unlink(record.c_str());
            continue;
        }
        TRecord r;
        r.handle = handle;
        r.pid = static_cast<long>(getpid());
        r.start = OwnStartTime();
        TBus& bus = Bus();
        {
            // The record is written and the listener and window are stored together under the
            // mutex; the receiver is then woken so it polls the new socket.
            std::lock_guard lock(bus.mutex);
            TOwnRecord& own = bus.records[handle];
            own.fd = fd;
            WriteRecord(own, r);
            bus.listeners[handle] = listener;
            bus.windows.emplace(handle, r);
        }
        WakeReceiver(bus);
        return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

void ReleaseTopLevel(HWND hWnd) {
    // Forgets the window, closes its record file and queues its listener for the receiver to
    // close. Files are unlinked only for handles this process listens on, so a foreign or unknown
    // handle leaves the folder alone.
    TBus& bus = Bus();
    const auto handle = reinterpret_cast<UINT_PTR>(hWnd);
    bool bOwn = false;
    {
        std::lock_guard lock(bus.mutex);
        bus.windows.erase(handle);
        if (auto it = bus.records.find(handle); it != bus.records.end()) {
            close(it->second.fd);
            bus.records.erase(it);
        }
        if (auto it = bus.listeners.find(handle); it != bus.listeners.end()) {
            bus.closing.push_back(it->second);
            bus.listeners.erase(it);
            bOwn = true;
        }
    }
    if (!bOwn) return;
    if (const auto& folder = Folder()) {
        unlink(SocketPath(*folder, handle).c_str());
        unlink(RecordPath(*folder, handle).c_str());
    }
    WakeReceiver(bus);
}

// Puts the remote seams in place whenever this file is part of the program.
const bool sRemoteSeams = [] {
    // Runs at static initialization: remote posting and window tests work even before gStartBus,
    // while handle claiming is installed only by gStartBus.
    win::gSetRemotePoster(PostRemote);
    win::gSetRemoteWindowTest(IsRemoteWindow);
    win::gSetTopLevelHandles(nullptr, ReleaseTopLevel); // forgets what was told of a window
    return true;
}();

std::optional<TRecord> AnyRecord(HWND hWnd) {
    // Own windows come from memory first; other handles come from their record in the folder.
    TBus& bus = Bus();
    {
        std::lock_guard lock(bus.mutex);
        if (auto it = bus.windows.find(reinterpret_cast<UINT_PTR>(hWnd)); it != bus.windows.end())
            return it->second;
    }
    return RemoteRecord(hWnd);
}

int CopyAnsi(const std::u16string& text, LPSTR out, int count) {
    // Converts to the ANSI code page, copies at most count - 1 bytes and always ends with a null;
    // it returns the bytes copied, so a 10-byte title with count 5 copies 4. With no buffer or
    // count <= 0, it writes nothing and returns 0.
    if (!out || count <= 0) return 0;
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), n,
                            nullptr, nullptr);
    const int copied = std::min(static_cast<int>(ansi.size()), count - 1);
    std::memcpy(out, ansi.data(), static_cast<std::size_t>(copied));
    out[copied] = '\0';
    return copied;
}

} // namespace

namespace win {

std::optional<std::string> gBusFolder() {
    return Folder();
}

std::optional<UINT> gBusNameNumber(const std::u16string& name) {
    // A name holding a line break could not be one table line, so it gets 0 whenever there is a
    // folder.
    if (name.find_first_of(u"\r\n") != std::u16string::npos) return Folder() ? std::optional<UINT>(0u) : std::nullopt;
    return TableNumber(name, true);
}

bool gStartBus() {
    (void)sRemoteSeams;
    // Without a folder there is no bus; a second start returns true without doing anything.
    if (!Folder()) return false;
    TBus& bus = Bus();
    {
        std::lock_guard lock(bus.mutex);
        if (bus.bStarted) return true;
        bus.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (bus.wakeFd < 0) return false;
        bus.bStarted = true;
        bus.bStopping = false;
        bus.receiver = std::thread(ReceiverLoop);
    }
    // New top-level handles are claimed through the bus only once the receiver runs.
    gSetTopLevelHandles(ClaimTopLevel, ReleaseTopLevel);
    static std::once_flag exitHandler;
    // gStopBus is registered for exit only once, however often the bus is started.
    std::call_once(exitHandler, [] { std::atexit(gStopBus); });
    return true;
}

bool gBusStarted() {
    TBus& bus = Bus();
    std::lock_guard lock(bus.mutex);
    return bus.bStarted;
}

void gStopBus() {
    // Moves the listeners to closing and takes the receiver thread out, both under the lock, stops
    // new claims and unlinks this process's socket and record files. It then wakes and joins the
    // receiver. Anything still in closing, the record descriptors and the eventfd are closed after
    // the join, so the receiver never sees them closed during a pass.
    TBus& bus = Bus();
    std::vector<UINT_PTR> handles;
    std::thread receiver;
    {
        std::lock_guard lock(bus.mutex);
        if (!bus.bStarted) return;
        for (auto& [handle, fd] : bus.listeners) {
            handles.push_back(handle);
            bus.closing.push_back(fd);
        }
        bus.listeners.clear();
        bus.bStopping = true;
        receiver = std::move(bus.receiver);
    }
    gSetTopLevelHandles(nullptr, ReleaseTopLevel);
    if (const auto& folder = Folder())
        for (UINT_PTR handle : handles) {
            unlink(SocketPath(*folder, handle).c_str());
            unlink(RecordPath(*folder, handle).c_str());
        }
    WakeReceiver(bus);
    if (receiver.joinable()) receiver.join();
    std::lock_guard lock(bus.mutex);
    for (int fd : bus.closing)
        close(fd);
    bus.closing.clear();
    for (auto& [handle, own] : bus.records)
        close(own.fd);
    bus.records.clear();
    close(bus.wakeFd);
    bus.wakeFd = -1;
    bus.bStarted = false;
}

void gSetWindowRecord(HWND hWnd, const std::u16string& className, const std::u16string& title,
                      bool bVisible, bool bEnabled) {
    // Stores every window passed to it, but writes a file only for handles this process claimed,
    // those in records; other windows stay in memory for local answers.
    TBus& bus = Bus();
    const auto handle = reinterpret_cast<UINT_PTR>(hWnd);
    std::lock_guard lock(bus.mutex);
    // operator[] creates an entry whose handle is 0, so the first call for a non-zero handle never
    // matches the unchanged test below.
    TRecord& entry = bus.windows[handle];
    // Every show, hide and title event calls here; a record file unchanged is not written again.
    if (entry.handle == handle && entry.className == className && entry.title == title &&
        entry.bVisible == bVisible && entry.bEnabled == bEnabled)
        return;
    entry.handle = handle;
    entry.pid = static_cast<long>(getpid());
    entry.start = OwnStartTime();
    entry.className = className;
    entry.title = title;
    entry.bVisible = bVisible;
    entry.bEnabled = bEnabled;
    // Written under the lock: a release closes the file under it, and two writers in turn.
    if (auto own = bus.records.find(handle); own != bus.records.end()) WriteRecord(own->second, entry);
}

bool gBusProcessHasWindow(DWORD processId) {
    // For this process, it has a window when any claimed listener exists; for another process,
    // when any live record in the folder carries its pid.
    if (processId == static_cast<DWORD>(getpid())) {
        TBus& bus = Bus();
        std::lock_guard lock(bus.mutex);
        return !bus.listeners.empty();
    }
    const auto& folder = Folder();
    if (!folder) return false;
    for (const TRecord& r : LiveRecords(*folder))
        if (r.pid == static_cast<long>(processId)) return true;
    return false;
}

int gBusListen(const std::string& socketPath) {
    // Binds a non-blocking seqpacket socket and sets its file to mode 0600. When chmod or listen
    // fails, the bound socket file is unlinked again.
    const TSocketAddress address(socketPath);
    if (!address.Valid()) return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, address.Get(), address.Size()) != 0) {
        close(fd);
        return -1;
    }
    if (chmod(socketPath.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        unlink(socketPath.c_str());
        return -1;
    }
    return fd;
}

int gBusConnect(const std::string& socketPath, bool bNonBlocking) {
    const TSocketAddress address(socketPath);
    if (!address.Valid()) return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (bNonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    // Keeps connect's errno across close, because PostRemote reads ECONNREFUSED from it.
    if (connect(fd, address.Get(), address.Size()) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string gBusSocketPath(HWND hWnd) {
    const auto& folder = Folder();
    return folder ? SocketPath(*folder, reinterpret_cast<UINT_PTR>(hWnd)) : std::string();
}

} // namespace win

std::vector<win::TBusWindow> win::gBusWindows() {
    // Own windows come from memory and others from the folder's live records, skipping own records
    // so each own window appears once. Own windows come first, then the others, each group ordered
    // by handle.
    std::vector<TRecord> records;
    {
        TBus& bus = Bus();
        std::lock_guard lock(bus.mutex);
        for (auto& [handle, r] : bus.windows)
            records.push_back(r);
    }
    const long self = static_cast<long>(getpid());
    if (const auto& folder = Folder())
        for (TRecord& r : LiveRecords(*folder))
            if (r.pid != self) records.push_back(std::move(r));
    std::vector<TBusWindow> windows;
    for (TRecord& r : records)
        windows.push_back({reinterpret_cast<HWND>(r.handle), static_cast<DWORD>(r.pid), std::move(r.className),
                           std::move(r.title), r.bVisible, r.bEnabled});
    return windows;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    // Walks a snapshot, so a callback may change windows without disturbing the walk. A FALSE from
    // the callback stops it, yet EnumWindows still returns TRUE.
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const win::TBusWindow& window : win::gBusWindows())
        if (!lpEnumFunc(window.hWnd, lParam)) break;
    return TRUE;
}

BOOL IsWindowVisible(HWND hWnd) {
    const auto r = AnyRecord(hWnd);
    return r && r->bVisible ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    const auto r = AnyRecord(hWnd);
    return r && r->bEnabled ? TRUE : FALSE;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    const auto r = AnyRecord(hWnd);
    // An unknown handle clears the buffer when it has room and sets ERROR_INVALID_WINDOW_HANDLE.
    if (!r) {
        if (lpString && nMaxCount > 0) lpString[0] = '\0';
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyAnsi(r->title, lpString, nMaxCount);
}

int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    const auto r = AnyRecord(hWnd);
    if (!r) {
        if (lpClassName && nMaxCount > 0) lpClassName[0] = '\0';
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyAnsi(r->className, lpClassName, nMaxCount);
}
