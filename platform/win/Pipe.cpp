/*
 * Builds anonymous pipes on host pipes and answers how much data waits in a read end. CreatePipe
 * wraps each host descriptor in a descriptor object and puts it in the handle table with the
 * inheritance the security attributes ask for. PeekNamedPipe finds that object again, checks that
 * it is a read end, and asks the host how many bytes are queued.
 */
#include "Pipe.h"

#include "LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security, DWORD size) {
    if (!readEnd || !writeEnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int ends[2];
    // O_CLOEXEC keeps both ends out of programs started later; dup2 clears that flag on the copy,
    // so a started program gets an end only as one of its standard streams.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        win::gSetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (size > 0) fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)); // a hint only
    using TKind = win::TDescriptorObject::TeKind;
    const bool inheritable = security && security->bInheritHandle;
    *readEnd = win::gInsertHandle(
        std::make_shared<win::TDescriptorObject>(ends[0], TKind::PipeRead), inheritable);
    *writeEnd = win::gInsertHandle(
        std::make_shared<win::TDescriptorObject>(ends[1], TKind::PipeWrite), inheritable);
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available,
                   DWORD* leftOfMessage) {
    if (read) *read = 0;
    if (available) *available = 0;
    if (leftOfMessage) *leftOfMessage = 0;
    const auto object = win::gFindHandleAs<win::TDescriptorObject>(pipe);
    if (!object || object->GetKind() != win::TDescriptorObject::TeKind::PipeRead) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int fd = object->GetDescriptor();
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        win::gSetLastErrorFromErrno(errno);
        return FALSE;
    }
    // With nothing queued, a poll with no timeout tells an empty pipe whose writers are gone
    // (POLLHUP) from one that is only empty for now.
    if (waiting == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) {
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
    }
    if (available) *available = static_cast<DWORD>(waiting);
    if (buffer && size > 0 && waiting > 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}
