/*
 * Keeps a process-wide table that maps each HANDLE value to a shared kernel object and a flags
 * word, and implements the handle calls on it. gInsertHandle hands out keys, and gFindHandle and
 * the Win32 calls look them up under the table's mutex. Lookups return a copy of the shared
 * pointer, so a wait or read still holds its object after another thread has closed the handle.
 * Waits check each object's IsSignalled and sleep in poll() on whatever descriptors the objects
 * offer. Reads, writes and file calls work only on TDescriptorObject handles, whose host
 * descriptors they use directly.
 */
#include "ProcessHandles.h"

#include "CodePage.h"
#include "FileSystem.h"
#include "LastError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// One table slot: the shared object and the HANDLE_FLAG_INHERIT / HANDLE_FLAG_PROTECT_FROM_CLOSE
// bits that Get/SetHandleInformation read and change.
struct TEntry {
    std::shared_ptr<win::TKernelObject> object;
    DWORD flags = 0;
};

struct TTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, TEntry> entries;
    // Start well above zero and step by four, as the system's handles do; never reused.
    std::uintptr_t next = 0x1000;
};

TTable& Table() {
    static TTable* table = new TTable; // outlives every static that closes a handle at exit
    return *table;
}

std::uintptr_t Key(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The count from the first call includes the terminating null, and the final resize to n - 1 drops
// it; "ab" gives n = 3 and a two-unit result. A failed conversion (n <= 0) yields an empty string.
std::u16string AnsiToUtf16(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::u16string();
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// A zero timeout makes this a check, not a wait. poll also counts a hang-up as an event, so a pipe
// whose writers are gone reads as ready and the reader then sees the end of the data.
bool IsReadable(int descriptor) {
    pollfd p{descriptor, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

} // namespace

namespace win {

// Descriptors 0 to 2 are duplicated to the lowest free number from 3 upward, with close-on-exec,
// and the original is closed. Any other non-negative descriptor keeps its number and only gains
// close-on-exec.
TDescriptorObject::TDescriptorObject(int descriptor, TeKind kind)
    : mnDescriptor(descriptor), meKind(kind) {
    if (mnDescriptor >= 0 && mnDescriptor <= 2) {
        // Keep the standard numbers free: a started program's standard handles are put there.
        const int moved = fcntl(mnDescriptor, F_DUPFD_CLOEXEC, 3);
        if (moved >= 0) {
            ::close(mnDescriptor);
            mnDescriptor = moved;
        }
    } else if (mnDescriptor >= 0) {
        fcntl(mnDescriptor, F_SETFD, FD_CLOEXEC);
    }
}

TDescriptorObject::~TDescriptorObject() {
    if (mnDescriptor >= 0) ::close(mnDescriptor);
}

// Files and write ends always count as signalled, so a wait on them returns at once. A read end is
// signalled only while data or the end of the data is waiting.
bool TDescriptorObject::IsSignalled() {
    return meKind != TeKind::PipeRead || IsReadable(mnDescriptor);
}

// Only read ends give poll() something to watch. The other kinds are always signalled, so they
// never reach the sleeping part of a wait.
int TDescriptorObject::GetWaitDescriptor() const {
    return meKind == TeKind::PipeRead ? mnDescriptor : -1;
}

// The key is taken and advanced by 4 under the lock: the first handle is 0x1000, the next 0x1004.
// A new entry's flags hold at most the inherit bit.
HANDLE gInsertHandle(std::shared_ptr<TKernelObject> object, bool inheritable) {
    if (!object) return nullptr;
    TTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::uintptr_t key = table.next;
    table.next += 4;
    table.entries[key] = TEntry{std::move(object), inheritable ? HANDLE_FLAG_INHERIT : 0u};
    return reinterpret_cast<HANDLE>(key);
}

// The shared pointer is copied while the lock is held, so the caller keeps the object alive after
// the lock is released. `inheritable` is written only when the handle is found.
std::shared_ptr<TKernelObject> gFindHandle(HANDLE handle, bool* inheritable) {
    TTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.entries.find(Key(handle));
    if (it == table.entries.end()) return nullptr;
    if (inheritable) *inheritable = (it->second.flags & HANDLE_FLAG_INHERIT) != 0;
    return it->second.object;
}

std::size_t gCountHandles() {
    TTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.entries.size();
}

} // namespace win

// Unknown and close-protected handles both fail with ERROR_INVALID_HANDLE. The object is moved
// into a local so that its destructor, which closes a descriptor when this was the last reference,
// runs after the mutex is unlocked.
BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<win::TKernelObject> object; // released outside the lock
    {
        TTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        const auto it = table.entries.find(Key(handle));
        if (it == table.entries.end() || (it->second.flags & HANDLE_FLAG_PROTECT_FROM_CLOSE)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second.object);
        table.entries.erase(it);
    }
    return TRUE;
}

// An unknown handle takes precedence: it reports ERROR_INVALID_HANDLE even when `flags` is also
// null.
BOOL GetHandleInformation(HANDLE handle, DWORD* flags) {
    TTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.entries.find(Key(handle));
    if (it == table.entries.end() || !flags) {
        SetLastError(it == table.entries.end() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *flags = it->second.flags;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
    TTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.entries.find(Key(handle));
    if (it == table.entries.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the two known bits can change, and bits outside the mask keep their value. For example,
    // stored flags 3 with mask HANDLE_FLAG_PROTECT_FROM_CLOSE and flags 0 leave 1.
    mask &= HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE;
    it->second.flags = (it->second.flags & ~mask) | (flags & mask);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Every handle is resolved before any waiting, so one bad handle fails the whole call at once. The
// objects are held for the whole wait.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<win::TKernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = win::gFindHandle(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }

    using TClock = std::chrono::steady_clock;
    const bool forever = milliseconds == INFINITE;
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(milliseconds);
    std::vector<bool> done(count, false);
    // Each round first checks the objects and then sleeps. `done` is sticky: with waitAll, an
    // object that was signalled once still counts if it later stops being signalled, as a drained
    // pipe does. Without waitAll, the lowest index found signalled is returned.
    for (;;) {
        bool allDone = true;
        for (DWORD i = 0; i < count; ++i) {
            if (!done[i] && objects[i]->IsSignalled()) done[i] = true;
            if (done[i] && !waitAll) return WAIT_OBJECT_0 + i;
            allDone = allDone && done[i];
        }
        if (waitAll && allDone) return WAIT_OBJECT_0;

        // The time left is rounded up to whole milliseconds and capped at 2^30 so that it fits
        // poll's int. With a timeout of 0 the objects are checked once, and WAIT_TIMEOUT follows
        // without any sleep.
        int wait = -1;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
            if (left <= 0) return WAIT_TIMEOUT;
            wait = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        std::vector<pollfd> descriptors;
        bool polled = false;
        for (DWORD i = 0; i < count; ++i) {
            if (done[i]) continue;
            const int fd = objects[i]->GetWaitDescriptor();
            if (fd >= 0)
                descriptors.push_back(pollfd{fd, POLLIN, 0});
            else
                polled = true;
        }
        // Objects without a descriptor are asked again at short intervals.
        if (polled) wait = wait < 0 ? 5 : std::min(wait, 5);
        // poll's result serves only to wake the loop, because readiness is checked again through
        // IsSignalled. EINTR simply starts another round. With no descriptors and INFINITE, this
        // is a plain 5 ms sleep.
        if (poll(descriptors.data(), descriptors.size(), wait) < 0 && errno != EINTR) {
            win::gSetLastErrorFromErrno(errno);
            return WAIT_FAILED;
        }
    }
}

// The byte count is cleared first, so a failed call reports 0. Process handles and other
// non-descriptor objects fail as invalid handles, and a count of 0 returns TRUE without touching
// the descriptor.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    if (read) *read = 0;
    const auto object = win::gFindHandleAs<win::TDescriptorObject>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped || (!buffer && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (count == 0) return TRUE;
    ssize_t n;
    do {
        n = ::read(object->GetDescriptor(), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        win::gSetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (read) *read = static_cast<DWORD>(n);
    // read() returns 0 only at the end of the data. On a pipe this means every writer has closed;
    // on a file it is an ordinary end of file.
    if (n == 0 && object->GetKind() == win::TDescriptorObject::TeKind::PipeRead) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped) {
    if (written) *written = 0;
    const auto object = win::gFindHandleAs<win::TDescriptorObject>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped || (!buffer && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A pipe without reader must fail the call, not end the process: hold SIGPIPE back on this
    // thread and take away the one the write raised.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    const char* bytes = static_cast<const char*>(buffer);
    DWORD total = 0;
    int error = 0;
    // Partial writes are continued from where they stopped. On an error, `written` still reports
    // the bytes sent before it, and a count of 0 succeeds even with a null buffer.
    while (total < count) {
        const ssize_t n = ::write(object->GetDescriptor(), bytes + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        total += static_cast<DWORD>(n);
    }
    if (error == EPIPE && !alreadyPending) {
        const timespec now{0, 0};
        // The zero timeout takes away the pending SIGPIPE without waiting, so restoring the old
        // mask does not deliver it.
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (written) *written = total;
    if (error != 0) {
        SetLastError(error == EPIPE ? static_cast<DWORD>(ERROR_NO_DATA)
                                    : win::gErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateFileW(const char16_t* name, DWORD access, DWORD, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    const auto host = win::gHostPath(name ? std::u16string(name) : std::u16string());
    // A null or empty name is ERROR_INVALID_NAME, and a name the path layer cannot map is
    // ERROR_PATH_NOT_FOUND.
    if (!name || !*name || !host || host->empty()) {
        SetLastError(name && *name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // GENERIC_ALL counts as both read and write. Access with neither bit opens read-only.
    const bool reads = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool writes = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    int flags = O_CLOEXEC | (reads && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY));
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT | O_NOFOLLOW;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC | O_NOFOLLOW;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The file-creation mask still applies to these modes, as with any open().
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_TEMPORARY) ? 0600 : 0666;
    struct stat before {};
    // Whether the name existed is noted before the open, because after an OPEN_ALWAYS or
    // CREATE_ALWAYS open it would always exist.
    const bool existed = lstat(host->c_str(), &before) == 0;
    const int fd = ::open(host->c_str(), flags, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (error == ELOOP)
            SetLastError(ERROR_ACCESS_DENIED); // a link where a file goes
        else
            win::gSetLastErrorFromErrno(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    // A read-only open of a folder succeeds on the host, so it is closed again and refused here.
    if (fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const bool inheritable = security && security->bInheritHandle;
    HANDLE handle = win::gInsertHandle(
        std::make_shared<win::TDescriptorObject>(fd, win::TDescriptorObject::TeKind::File),
        inheritable);
    // The system reports that an existing file was opened or replaced.
    const bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    // Null stays null, so the wide call reports it the same way. `wide` lives until that call
    // returns.
    const std::u16string wide = name ? AnsiToUtf16(name) : std::u16string();
    return CreateFileW(name ? wide.c_str() : nullptr, access, shareMode, security, disposition,
                       flagsAndAttributes, templateFile);
}

BOOL DeleteFileW(const char16_t* name) {
    const auto host = win::gHostPath(name ? std::u16string(name) : std::u16string());
    if (!name || !*name || !host || host->empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct stat st {};
    // lstat is used, so a link that points to a folder is removed as a link, while a real folder
    // is refused.
    if (lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(host->c_str()) != 0) {
        win::gSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(const char* name) {
    const std::u16string wide = name ? AnsiToUtf16(name) : std::u16string();
    return DeleteFileW(name ? wide.c_str() : nullptr);
}
