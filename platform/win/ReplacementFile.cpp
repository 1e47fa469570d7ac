#include "ReplacementFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

TReplacementFile::TReplacementFile(const std::string& target, bool bPrivate) : msTarget(target) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".~%08x.tmp", random());
        const std::string name = target + suffix;
        mnFd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bPrivate ? 0600 : 0666);
        if (mnFd >= 0) {
            msName = name;
            struct stat old {};
            if (!bPrivate && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
                ::fchmod(mnFd, old.st_mode & 07777);
            return;
        }
        if (errno != EEXIST) break;
    }
    mnError = errno;
}

TReplacementFile::~TReplacementFile() {
    if (mnFd >= 0) ::close(mnFd);
    if (!msName.empty()) ::unlink(msName.c_str());
}

bool TReplacementFile::Write(const char* bytes, std::size_t size) {
    if (mnFd < 0) {
        errno = mnError ? mnError : EBADF;
        return false;
    }
    if (mnStreamed != 0 && !FlushStream()) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(mnFd, bytes + done, size - done);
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
    if (mnFd < 0 || mnWriteError != 0) {
        errno = mnFd < 0 ? (mnError ? mnError : EBADF) : mnWriteError;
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
    if (mnFd < 0) {
        errno = mnError ? mnError : EBADF;
        return false;
    }
    if (mnStreamed != 0 && !FlushStream()) return false;
    if (mnWriteError != 0) { // a file with a piece missing must never be put in place
        errno = mnWriteError;
        return false;
    }
    if (::fsync(mnFd) != 0) return false;
    const int fd = mnFd;
    mnFd = -1;
    return ::close(fd) == 0;
}

bool TReplacementFile::RenameOverTarget() {
    if (msName.empty() || mnFd >= 0) {
        errno = EBADF;
        return false;
    }
    if (::rename(msName.c_str(), msTarget.c_str()) != 0) return false;
    msName.clear();
    return true;
}

} // namespace win
