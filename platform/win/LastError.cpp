/*
 * Keeps one last-error value per thread and turns errno values into Win32 codes. GetLastError and
 * SetLastError touch only the calling thread's copy, so they need no lock. gErrorFromErrno is a
 * pure lookup, and gSetLastErrorFromErrno chains it into SetLastError so that a failed POSIX call
 * reports through the same channel.
 */
#include "LastError.h"

#include <cerrno>

namespace {

// thread_local gives every thread its own copy, so a failure on one thread never overwrites
// another thread's code.
thread_local DWORD tlLastError = ERROR_SUCCESS;

} // namespace

DWORD GetLastError() {
    return tlLastError;
}

void SetLastError(DWORD code) {
    tlLastError = code;
}

namespace win {

// Several errno values share one code. ENFILE and EMFILE both give ERROR_TOO_MANY_OPEN_FILES, and
// EDEADLK and ENOLCK both give ERROR_LOCK_VIOLATION.
DWORD gErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case EPERM:
    case EACCES:
    case EISDIR: // opening a folder as a file is refused, not "not found"
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EIO:
        return ERROR_IO_DEVICE;
    case ENXIO:
    case ENODEV:
        return ERROR_NOT_READY;
    case E2BIG:
        return ERROR_BAD_ARGUMENTS;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ECHILD:
        return ERROR_WAIT_NO_CHILDREN;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EFAULT:
        return ERROR_INVALID_ADDRESS;
    case EBUSY:
        return ERROR_BUSY;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENFILE:
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTTY:
        return ERROR_INVALID_FUNCTION;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ENOSPC:
    // A quota limit reads as a full disk, as ENOSPC does.
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ESPIPE:
        return ERROR_SEEK_ON_DEVICE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EMLINK:
        return ERROR_TOO_MANY_LINKS;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EDEADLK:
    case ENOLCK:
        return ERROR_LOCK_VIOLATION;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSYS:
        return ERROR_CALL_NOT_IMPLEMENTED;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case ECANCELED:
    // An interrupted call counts as aborted, the same as a cancelled one.
    case EINTR:
        return ERROR_OPERATION_ABORTED;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case ENETUNREACH:
        return ERROR_NETWORK_UNREACHABLE;
    case EHOSTUNREACH:
        return ERROR_HOST_UNREACHABLE;
    case EILSEQ:
        return ERROR_NO_UNICODE_TRANSLATION;
    default:
        return ERROR_UNIDENTIFIED_ERROR;
    }
}

// Worked case: ENOSPC maps to ERROR_DISK_FULL (112). That code becomes the thread's last error and
// is also returned to the caller.
DWORD gSetLastErrorFromErrno(int error) {
    const DWORD code = gErrorFromErrno(error);
    SetLastError(code);
    return code;
}

} // namespace win
