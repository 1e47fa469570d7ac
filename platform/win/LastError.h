// The calling thread's last error, as the system functions leave it, and the Win32 codes that the
// layers set. A layer that fails in a POSIX call maps errno with win::gErrorFromErrno.
//
// Thread rule: each thread has its own last error; nothing is shared.
#pragma once

#include "WinTypes.h"

// Win32 and socket error codes beside the common ones in WinTypes.h, signed as those are.

constexpr LONG ERROR_INVALID_FUNCTION = 1;
constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr LONG ERROR_BAD_FORMAT = 11;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_DRIVE = 15;
constexpr LONG ERROR_CURRENT_DIRECTORY = 16;
constexpr LONG ERROR_NOT_SAME_DEVICE = 17;
constexpr LONG ERROR_NO_MORE_FILES = 18;
constexpr LONG ERROR_WRITE_PROTECT = 19;
constexpr LONG ERROR_NOT_READY = 21;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_LOCK_VIOLATION = 33;
constexpr LONG ERROR_HANDLE_EOF = 38;
constexpr LONG ERROR_HANDLE_DISK_FULL = 39;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_BAD_NETPATH = 53;
constexpr LONG ERROR_BAD_NET_NAME = 67;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_CANNOT_MAKE = 82;
constexpr LONG ERROR_BROKEN_PIPE = 109;
constexpr LONG ERROR_OPEN_FAILED = 110;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr LONG ERROR_SEM_TIMEOUT = 121;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_WAIT_NO_CHILDREN = 128;
constexpr LONG ERROR_NEGATIVE_SEEK = 131;
constexpr LONG ERROR_SEEK_ON_DEVICE = 132;
constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
constexpr LONG ERROR_BAD_ARGUMENTS = 160;
constexpr LONG ERROR_BUSY = 170;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_FILE_TOO_LARGE = 223;
constexpr LONG ERROR_PIPE_BUSY = 231;
constexpr LONG ERROR_NO_DATA = 232;
constexpr LONG ERROR_DIRECTORY = 267;
constexpr LONG ERROR_PARTIAL_COPY = 299;
constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
constexpr LONG ERROR_INVALID_ADDRESS = 487;
constexpr LONG ERROR_PIPE_CONNECTED = 535;
constexpr LONG ERROR_ELEVATION_REQUIRED = 740;
constexpr LONG ERROR_OPERATION_ABORTED = 995;
constexpr LONG ERROR_IO_PENDING = 997;
constexpr LONG ERROR_NOACCESS = 998;
constexpr LONG ERROR_INVALID_FLAGS = 1004;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr LONG ERROR_IO_DEVICE = 1117;
constexpr LONG ERROR_TOO_MANY_LINKS = 1142;
constexpr LONG ERROR_NO_ASSOCIATION = 1155;
constexpr LONG ERROR_NOT_FOUND = 1168;
constexpr LONG ERROR_CANCELLED = 1223;
constexpr LONG ERROR_CONNECTION_REFUSED = 1225;
constexpr LONG ERROR_NETWORK_UNREACHABLE = 1231;
constexpr LONG ERROR_HOST_UNREACHABLE = 1232;
constexpr LONG ERROR_UNIDENTIFIED_ERROR = 1287;
constexpr LONG ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr LONG ERROR_LOGON_FAILURE = 1326;
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr LONG ERROR_INVALID_THREAD_ID = 1444;
constexpr LONG ERROR_TIMEOUT = 1460;
constexpr LONG ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
constexpr LONG ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr LONG WSAEINTR = 10004;
constexpr LONG WSAEACCES = 10013;
constexpr LONG WSAEINVAL = 10022;
constexpr LONG WSAEWOULDBLOCK = 10035;
constexpr LONG WSAEADDRINUSE = 10048;
constexpr LONG WSAENETUNREACH = 10051;
constexpr LONG WSAECONNRESET = 10054;
constexpr LONG WSAETIMEDOUT = 10060;
constexpr LONG WSAECONNREFUSED = 10061;
constexpr LONG WSAEHOSTUNREACH = 10065;
constexpr LONG WSASYSNOTREADY = 10091;
constexpr LONG WSAVERNOTSUPPORTED = 10092;
constexpr LONG WSANOTINITIALISED = 10093;
constexpr LONG WSAHOST_NOT_FOUND = 11001;
constexpr LONG WSATRY_AGAIN = 11002;
constexpr LONG WSANO_DATA = 11004;

// The calling thread's last error code; 0 on a thread that never set one.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace win {

// The Win32 code that the system reports for the failure an errno value names. Values without a
// Win32 counterpart give ERROR_UNIDENTIFIED_ERROR, never success (except errno 0).
DWORD gErrorFromErrno(int error);

// Sets the thread's last error from an errno value and returns the code it set.
DWORD gSetLastErrorFromErrno(int error);

} // namespace win
