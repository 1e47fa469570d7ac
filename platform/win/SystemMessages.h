// The system's message table: the English texts of the Win32 and socket error codes that the
// layers report, each ending in "\r\n" as the system writes them. Inserts ("%1") are never
// filled in; the texts come back as stored.
#pragma once

#include "WinTypes.h"

using HLOCAL = void*;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr DWORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<DWORD>((static_cast<DWORD>(sub) << 10) | primary);
}

// Heap blocks that the system hands to the caller (FormatMessage's allocated buffer).
// LocalFree answers null on success; a null block is accepted.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL block);

// Looks a message up in the system table (FORMAT_MESSAGE_FROM_SYSTEM is required; a source
// string or module is not supported and fails with ERROR_INVALID_PARAMETER). Only neutral and
// English languages are held. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really a
// pointer to a pointer that receives a LocalAlloc block of at least `size` units; else `buffer`
// holds `size` units. Answers the units written without the terminator; 0 on failure with the
// last error set (ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INSUFFICIENT_BUFFER,
// ERROR_RESOURCE_LANG_NOT_FOUND).
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char16_t* buffer, DWORD size, void* arguments);
// The same, with the text in the ANSI code page; `size` and the answer count bytes.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* arguments);

namespace win {

// The stored text of a code, "\r\n" included; null when the table has none.
const char16_t* gFindSystemMessage(DWORD code);

} // namespace win
