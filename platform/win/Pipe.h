// Anonymous pipes: a read end and a write end, each a handle of the process's table. The write
// end is given to a started program as its standard output; the read end is read with ReadFile,
// and waited for with WaitForSingleObject until data or the end of the data is there.
//
// Thread rule: as the handle table's; one end is read or written by one thread at a time.
#pragma once

#include "ProcessHandles.h"

// Both ends inherit as the security attributes say (not at all without them). The buffer size
// is a hint the host may round; 0 takes the default.
BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security, DWORD size);

// How many bytes wait in the pipe, without taking them; the bytes left of the current message are
// always 0 (these pipes carry a byte stream). Copying the waiting bytes out is not offered: with
// a buffer and waiting data the call fails with ERROR_NOT_SUPPORTED. Only read ends can be looked
// into; a pipe whose writers are all closed and that holds nothing fails with ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available,
                   DWORD* leftOfMessage);
