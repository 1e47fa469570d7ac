#include "ReplacementFile.h"

#include "FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

constexpr int kNameTries = 100;
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kNonceDigits = 12;

// Held from a new file's creation until it is locked, and by a sweep while it tests a file named
// with this process's id: the sweep never finds a file of this process unlocked in between.
std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

// The writer's process id in a save's new file name; 0 when the name has another form.
pid_t WriterOf(std::string_view name) {
    constexpr std::string_view ending = ".tmp";
    if (name.size() < ending.size() || name.substr(name.size() - ending.size()) != ending) return 0;
    name.remove_suffix(ending.size());
    if (name.size() < kNonceDigits + 1) return 0;
    const std::string_view nonce = name.substr(name.size() - kNonceDigits);
    for (const char c : nonce)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    name.remove_suffix(kNonceDigits);
    if (name.back() != '-') return 0;
    name.remove_suffix(1);
    const std::size_t mark = name.rfind(".~");
    if (mark == std::string_view::npos) return 0;
    const std::string_view digits = name.substr(mark + 2);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    long pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

bool IsRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

TSaveTemporary::TSaveTemporary(const std::string& stem, mode_t mode) {
    thread_local std::mt19937_64 random{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                        std::random_device{}()};
    const std::size_t slash = stem.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameTries && error == EEXIST; ++attempt) {
        char ending[48];
        std::snprintf(ending, sizeof ending, ".~%d-%012llx.tmp", static_cast<int>(::getpid()),
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        std::string name = stem;
        // A target named at the folder's limit leaves no room for the ending: its name is cut.
        const std::size_t endingSize = std::strlen(ending);
        if (name.size() - baseStart + endingSize > kNameMax)
            name.resize(baseStart + kNameMax - endingSize);
        name += ending;
        const std::lock_guard<std::mutex> creating(CreationLock());
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // The lock lives on a second descriptor, so that the caller may close the first and
        // still hold the file until it is renamed.
        const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        int locked = -1;
        if (lockFd >= 0) {
            do {
                locked = ::flock(lockFd, LOCK_EX);
            } while (locked != 0 && errno == EINTR);
        }
        if (locked != 0) {
            error = errno;
            ::unlink(name.c_str());
            ::close(fd);
            if (lockFd >= 0) ::close(lockFd);
            break;
        }
        msName = std::move(name);
        mnFd = fd;
        mnLockFd = lockFd;
        return;
    }
    errno = error;
}

TSaveTemporary::~TSaveTemporary() {
    const int error = errno; // the caller's failure, which it may still report
    if (mnFd >= 0) ::close(mnFd);
    // Removed while still locked: no sweep can take it for another writer's.
    if (!msName.empty()) ::unlink(msName.c_str());
    if (mnLockFd >= 0) ::close(mnLockFd);
    errno = error;
}

bool TSaveTemporary::Close() {
    if (mnFd < 0) return true;
    const int fd = mnFd;
    mnFd = -1;
    return ::close(fd) == 0;
}

bool TSaveTemporary::RenameOver(const std::string& target) {
    if (msName.empty()) {
        errno = EBADF;
        return false;
    }
    if (::rename(msName.c_str(), target.c_str()) != 0) return false;
    msName.clear();
    if (mnLockFd >= 0) ::close(mnLockFd);
    mnLockFd = -1;
    return true;
}

int TSaveTemporary::TakeFd() {
    const int fd = mnFd;
    mnFd = -1;
    // The descriptor shares the lock's open file: the lock goes with it.
    if (fd >= 0) ::flock(fd, LOCK_UN);
    return fd;
}

bool gIsSaveTemporaryName(std::string_view name) {
    return WriterOf(name) > 0;
}

std::size_t gRemoveStaleSaveTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const int dirFd = ::dirfd(dir);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name);
        if (writer <= 0) continue;
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        const bool own = writer == ::getpid();
        // A running writer's file may not be locked yet; a file of this process's id may be
        // from an earlier process that had it, and is tested under the creation lock.
        if (!own && IsRunning(writer)) continue;
        std::unique_lock<std::mutex> creating(CreationLock(), std::defer_lock);
        if (own) creating.lock();
        struct stat opened {};
        TOpenFileChecks checks;
        checks.folder = dirFd;
        checks.bKeepNonBlocking = true;
        checks.pStatus = &opened;
        const int fd = gOpenRegularFile(entry->d_name, O_RDONLY | O_NOFOLLOW, 0, checks);
        if (fd < 0) continue;
        if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

TReplacementFile::TReplacementFile(const std::string& target, bool bPrivate)
    : msTarget(target), mTemporary(target, bPrivate ? 0600 : 0666) {
    if (!mTemporary.IsOpen()) {
        mnError = errno;
        return;
    }
    struct stat old {};
    if (!bPrivate && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(mTemporary.Fd(), old.st_mode & 07777);
}

TReplacementFile::~TReplacementFile() = default;

bool TReplacementFile::Write(const char* bytes, std::size_t size) {
    if (mTemporary.Fd() < 0) {
        errno = mnError ? mnError : EBADF;
        return false;
    }
    if (mnStreamed != 0 && !FlushStream()) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(mTemporary.Fd(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            mnWriteError = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TReplacementFile::Append(std::string_view bytes) {
    if (mTemporary.Fd() < 0 || mnWriteError != 0) {
        errno = mTemporary.Fd() < 0 ? (mnError ? mnError : EBADF) : mnWriteError;
        return false;
    }
    if (bytes.empty()) return true;
    if (bytes.size() >= kStreamBlock) return Write(bytes.data(), bytes.size());
    if (!mpStream) mpStream.reset(new (std::nothrow) char[kStreamBlock]);
    if (!mpStream) return Write(bytes.data(), bytes.size());
    if (mnStreamed + bytes.size() > kStreamBlock && !FlushStream()) return false;
    std::memcpy(mpStream.get() + mnStreamed, bytes.data(), bytes.size());
    mnStreamed += bytes.size();
    return true;
}

bool TReplacementFile::FlushStream() {
    const std::size_t size = mnStreamed;
    mnStreamed = 0;
    return Write(mpStream.get(), size);
}

bool TReplacementFile::SyncAndClose() {
    if (mTemporary.Fd() < 0) {
        errno = mnError ? mnError : EBADF;
        return false;
    }
    if (mnStreamed != 0 && !FlushStream()) return false;
    if (mnWriteError != 0) { // a file with a piece missing must never be put in place
        errno = mnWriteError;
        return false;
    }
    if (::fsync(mTemporary.Fd()) != 0) return false;
    return mTemporary.Close();
}

bool TReplacementFile::RenameOverTarget() {
    if (mTemporary.Fd() >= 0) {
        errno = EBADF;
        return false;
    }
    return mTemporary.RenameOver(msTarget);
}

} // namespace win
