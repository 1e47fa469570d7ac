/*
 * Implements the framework's file object over a POSIX file descriptor held in mnFd, which is -1
 * while closed. Open maps the Windows-form name to a host path and the mode bits to open flags. It
 * reports failure only through its return value and optional exception object. Every later
 * operation throws the framework file exception, built from errno by ThrowErrno, which also sets
 * the Windows last-error code. Read and Write loop over partial transfers and EINTR, and
 * byte-range locks use open-file-description locks.
 */
#include "File.h"

#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Byte-range locks belong to the open file, not to the process, as on Windows.
bool SetLock(int fd, short type, ULONGLONG position, ULONGLONG count) {
    // F_OFD_SETLK does not wait: a conflicting lock fails at once. A count of 0 locks through the
    // end of the file.
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(position);
    lock.l_len = static_cast<off_t>(count);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

// Unlisted errno values become genericException. ENOSPC, EDQUOT and EFBIG all read as a full disk,
// and EISDIR and EEXIST as access denied.
int CFile::CauseFromErrno(int error) {
    switch (error) {
    case 0: return CFileException::none;
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return CFileException::badPath;
    case EMFILE:
    case ENFILE: return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return CFileException::accessDenied;
    case EBADF: return CFileException::invalidFile;
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW: return CFileException::badSeek;
    case EIO: return CFileException::hardIO;
    case EAGAIN: return CFileException::lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CFileException::diskFull;
    default: return CFileException::genericException;
    }
}

void CFile::ThrowErrno(int error, const CString& fileName) {
    // The Windows-style code derived from errno is both stored as the last error and carried in
    // the exception.
    const DWORD code = win::gSetLastErrorFromErrno(error);
    throw CFileException(CauseFromErrno(error), static_cast<LONG>(code), fileName.GetString());
}

CFile::~CFile() {
    // Errors from close are ignored here, unlike in Close, so the destructor never throws.
    if (mnFd >= 0) ::close(mnFd);
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    // Reopening first closes the old descriptor, and Close can throw.
    if (mnFd >= 0) Close();
    m_strFileName = fileName ? fileName : "";
    // Records the last error and fills *error when one is given, then yields FALSE.
    auto fail = [&](int err) {
        const DWORD code = win::gSetLastErrorFromErrno(err);
        if (error) *error = CFileException(CauseFromErrno(err), static_cast<LONG>(code), m_strFileName.GetString());
        return FALSE;
    };
    const auto host = win::gHostPathOfAnsi(fileName);
    // A name the file-system layer cannot map is reported as file not found.
    if (!host) return fail(ENOENT);
    int flags = O_CLOEXEC;
    // The low two bits pick the access; modeRead (0) and the value 3 both open read-only. The
    // share bits do not change the open flags.
    switch (openFlags & 3) {
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    // modeCreate without modeNoTruncate empties an existing file; with it, existing data stays.
    // Without modeCreate a missing file fails as file not found.
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    // A device is written as it is (/dev/null); a FIFO does not hold the open until a peer comes.
    win::TOpenFileChecks checks;
    checks.bDevices = true;
    // New files get mode 0666, reduced by the process umask.
    const int fd = win::gOpenRegularFile(host->c_str(), flags, 0666, checks);
    if (fd < 0) return fail(errno);
    mnFd = fd;
    return TRUE;
}

ULONGLONG CFile::GetPosition() const {
    const off_t p = ::lseek(mnFd, 0, SEEK_CUR);
    if (p < 0) ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(p);
}

void CFile::SetFilePath(const char* newName) {
    if (!newName) throw std::invalid_argument("null file name");
    m_strFileName = newName;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    // Any value of from other than current or end seeks from the start.
    const int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    const off_t p = ::lseek(mnFd, static_cast<off_t>(offset), whence);
    if (p < 0) ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(p);
}

void CFile::SetLength(ULONGLONG length) {
    if (::ftruncate(mnFd, static_cast<off_t>(length)) != 0) ThrowErrno(errno, m_strFileName);
}

ULONGLONG CFile::GetLength() const {
    struct stat st{};
    if (::fstat(mnFd, &st) != 0) ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(st.st_size);
}

UINT CFile::Read(void* buffer, UINT count) {
    UINT total = 0;
    auto* p = static_cast<char*>(buffer);
    // Loops until count bytes are read or the end is reached, so a short count means end of file:
    // asking 100 bytes with 30 left returns 30, and the next call 0.
    while (total < count) {
        const ssize_t n = ::read(mnFd, p + total, count - total);
        if (n < 0) {
            // An interrupted call is retried without losing the bytes already read.
            if (errno == EINTR) continue;
            ThrowErrno(errno, m_strFileName);
        }
        if (n == 0) break;
        total += static_cast<UINT>(n);
    }
    return total;
}

void CFile::Write(const void* buffer, UINT count) {
    UINT total = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(mnFd, p + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, m_strFileName);
        }
        total += static_cast<UINT>(n);
    }
}

void CFile::LockRange(ULONGLONG position, ULONGLONG count) {
    // A conflicting lock can fail with EACCES or EAGAIN; both are reported as lockViolation.
    if (!SetLock(mnFd, F_WRLCK, position, count)) ThrowErrno(errno == EACCES ? EAGAIN : errno, m_strFileName);
}

void CFile::UnlockRange(ULONGLONG position, ULONGLONG count) {
    if (!SetLock(mnFd, F_UNLCK, position, count)) ThrowErrno(errno, m_strFileName);
}

void CFile::Flush() {
    // Flushing a closed file does nothing; EINVAL, which fsync returns for files that cannot be
    // synced, is not reported.
    if (mnFd >= 0 && ::fsync(mnFd) != 0 && errno != EINVAL) ThrowErrno(errno, m_strFileName);
}

void CFile::Close() {
    if (mnFd >= 0) {
        const int fd = mnFd;
        // mnFd is cleared before close, so a throw still leaves the object closed and the
        // destructor does not close the number again; EINTR is not reported.
        mnFd = -1;
        if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, m_strFileName);
    }
}
