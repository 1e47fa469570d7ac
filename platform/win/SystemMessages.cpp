/*
 * Answers FormatMessageW and FormatMessageA from a fixed table of English texts sorted by error
 * code. Both forms run the shared LookUp checks (flags, source, buffer, language) and then hand
 * the stored text to Deliver. Deliver copies it into the caller's buffer or into a LocalAlloc
 * block that the caller later releases with LocalFree. FormatMessageA first narrows the UTF-16
 * text to the ANSI code page. gFindSystemMessage searches the table by halving, which works only
 * while the table stays sorted, and a static_assert enforces that at compile time.
 */
#include "SystemMessages.h"

#include "CodePage.h"
#include "LastError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// One table row: an error code and a pointer to its UTF-16 string literal, which lives for the
// whole program, so a text handed out never dangles.
struct TMessage {
    DWORD code;
    const char16_t* text;
};

// Sorted by code.
constexpr TMessage kMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {11, u"An attempt was made to load a program with an incorrect format.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {15, u"The system cannot find the drive specified.\r\n"},
    {16, u"The directory cannot be removed.\r\n"},
    {17, u"The system cannot move the file to a different disk drive.\r\n"},
    {18, u"There are no more files.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {29, u"The system cannot write to the specified device.\r\n"},
    {30, u"The system cannot read from the specified device.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {33, u"The process cannot access the file because another process has locked a portion of "
         u"the file.\r\n"},
    {38, u"Reached the end of the file.\r\n"},
    {39, u"The disk is full.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {53, u"The network path was not found.\r\n"},
    {67, u"The network name cannot be found.\r\n"},
    {80, u"The file exists.\r\n"},
    {82, u"The directory or file cannot be created.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {109, u"The pipe has been ended.\r\n"},
    {110, u"The system cannot open the device or file specified.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {120, u"This function is not supported on this system.\r\n"},
    {121, u"The semaphore timeout period has expired.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {128, u"There are no child processes to wait for.\r\n"},
    {131, u"An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {132, u"The file pointer cannot be set on the specified device or file.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {160, u"One or more arguments are not correct.\r\n"},
    {161, u"The specified path is invalid.\r\n"},
    {170, u"The requested resource is in use.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {193, u"%1 is not a valid Win32 application.\r\n"},
    {203, u"The system could not find the environment option that was entered.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {223, u"The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {231, u"All pipe instances are busy.\r\n"},
    {232, u"The pipe is being closed.\r\n"},
    {234, u"More data is available.\r\n"},
    {258, u"The wait operation timed out.\r\n"},
    {259, u"No more data is available.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {299, u"Only part of a ReadProcessMemory or WriteProcessMemory request was completed.\r\n"},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for "
          u"%2.\r\n"},
    {487, u"Attempt to access invalid address.\r\n"},
    {535, u"There is a process on other end of the pipe.\r\n"},
    {740, u"The requested operation requires elevation.\r\n"},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application "
          u"request.\r\n"},
    {997, u"Overlapped I/O operation is in progress.\r\n"},
    {998, u"Invalid access to memory location.\r\n"},
    {1004, u"Invalid flags.\r\n"},
    {1010, u"The configuration registry key is invalid.\r\n"},
    {1011, u"The configuration registry key could not be opened.\r\n"},
    {1012, u"The configuration registry key could not be read.\r\n"},
    {1013, u"The configuration registry key could not be written.\r\n"},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1117, u"The request could not be performed because of an I/O device error.\r\n"},
    {1142, u"An attempt was made to create more links on a file than the file system "
           u"supports.\r\n"},
    {1155, u"No application is associated with the specified file for this operation.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1225, u"The remote computer refused the network connection.\r\n"},
    {1231, u"The network location cannot be reached. For information about network "
           u"troubleshooting, see Windows Help.\r\n"},
    {1232, u"The network location cannot be reached. For information about network "
           u"troubleshooting, see Windows Help.\r\n"},
    {1287, u"Insufficient information exists to identify the cause of failure.\r\n"},
    {1314, u"A required privilege is not held by the client.\r\n"},
    {1326, u"The user name or password is incorrect.\r\n"},
    {1400, u"Invalid window handle.\r\n"},
    {1410, u"Class already exists.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1815, u"The specified resource language ID cannot be found in the image file.\r\n"},
    {1921, u"The name of the file cannot be resolved by the system.\r\n"},
    {10004, u"A blocking operation was interrupted by a call to WSACancelBlockingCall.\r\n"},
    {10013, u"An attempt was made to access a socket in a way forbidden by its access "
            u"permissions.\r\n"},
    {10022, u"An invalid argument was supplied.\r\n"},
    {10035, u"A non-blocking socket operation could not be completed immediately.\r\n"},
    {10048, u"Only one usage of each socket address (protocol/network address/port) is normally "
            u"permitted.\r\n"},
    {10051, u"A socket operation was attempted to an unreachable network.\r\n"},
    {10054, u"An existing connection was forcibly closed by the remote host.\r\n"},
    {10060, u"A connection attempt failed because the connected party did not properly respond "
            u"after a period of time, or established connection failed because connected host "
            u"has failed to respond.\r\n"},
    {10061, u"No connection could be made because the target machine actively refused it.\r\n"},
    {10065, u"A socket operation was attempted to an unreachable host.\r\n"},
    {10091, u"WSAStartup cannot function at this time because the underlying system it uses to "
            u"provide network services is currently unavailable.\r\n"},
    {10092, u"The Windows Sockets version requested is not supported.\r\n"},
    {10093, u"Either the application has not called WSAStartup, or WSAStartup failed.\r\n"},
    {11001, u"No such host is known.\r\n"},
    {11002, u"This is usually a temporary error during hostname resolution and means that the "
            u"local server did not receive a response from an authoritative server.\r\n"},
    {11004, u"The requested name is valid, but no data of the requested type was found.\r\n"},
};

// Checked at compile time, so a row added out of order breaks the build instead of making
// gFindSystemMessage miss codes. Equal neighbours pass the check, and lower_bound then answers the
// first of them.
static_assert(std::is_sorted(std::begin(kMessages), std::end(kMessages),
                             [](const TMessage& a, const TMessage& b) { return a.code < b.code; }),
              "the message table is searched by halving");

// The LocalAlloc flag that selects calloc, giving a zero-filled block. Deliver passes 0, so its
// blocks are not cleared and it writes the terminator itself.
constexpr DWORD LMEM_ZEROINIT = 0x0040;

bool IsLanguageHeld(DWORD languageId) {
    // The primary language is the low ten bits, below the sublanguage that MAKELANGID shifts by
    // 10. For example, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT) is 0x409, whose low bits give 9
    // (English), so it is held. The sublanguage never matters, and a language id of 0 is neutral
    // and held.
    const DWORD primary = languageId & 0x3FF;
    return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

// The checks both forms share; the text, or null with the last error set.
const char16_t* LookUp(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                       const void* buffer) {
    // Only the system table can be read: FROM_SYSTEM must be set, neither FROM_STRING nor
    // FROM_HMODULE may be, the source must be null, and a buffer (or, when allocating, the pointer
    // slot) must be given. These checks run before the language check, so a malformed call reports
    // ERROR_INVALID_PARAMETER even with an unknown language.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || source || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsLanguageHeld(languageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    }
    const char16_t* text = win::gFindSystemMessage(messageId);
    // A code absent from the table, such as 7 between rows 6 and 8, gives null and
    // ERROR_MR_MID_NOT_FOUND.
    if (!text) SetLastError(ERROR_MR_MID_NOT_FOUND);
    return text;
}

// Hands `count` units (or bytes) plus a terminator to the caller's buffer or a new block.
template <typename Char>
DWORD Deliver(DWORD flags, const Char* text, std::size_t count, Char* buffer, DWORD size) {
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // When allocating, the block holds the text and its terminator, and at least `size` units.
        // For a 19-unit text, size 0 gives 20 units and size 64 gives 64. The block's address goes
        // into the caller's pointer slot, which is why `buffer` is reinterpreted as Char**.
        const std::size_t units = std::max<std::size_t>(count + 1, size);
        auto* block = static_cast<Char*>(LocalAlloc(0, units * sizeof(Char)));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text, count * sizeof(Char));
        block[count] = Char(0);
        *reinterpret_cast<Char**>(buffer) = block;
        return static_cast<DWORD>(count);
    }
    // Without allocation the terminator must fit too. A 19-unit text needs a size of 20 or more;
    // with size 19 the call fails and writes nothing.
    if (count + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, count * sizeof(Char));
    buffer[count] = Char(0);
    return static_cast<DWORD>(count);
}

} // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // A zero-byte request is raised to one byte because malloc(0) may answer null, which callers
    // would take as failure.
    if (bytes == 0) bytes = 1;
    return (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
}

HLOCAL LocalFree(HLOCAL block) {
    // free ignores null, so releasing a null block, such as the slot a failed FormatMessage left,
    // does nothing. The null answer means success.
    std::free(block);
    return nullptr;
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char16_t* buffer, DWORD size, void* /*arguments*/) {
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The caller's pointer slot is cleared first, so on every later failure it holds null
        // rather than leftover data and can still be passed to LocalFree. Nothing is written when
        // buffer is null; LookUp then rejects the call.
        if (buffer) *reinterpret_cast<char16_t**>(buffer) = nullptr;
    }
    const char16_t* text = LookUp(flags, source, messageId, languageId, buffer);
    if (!text) return 0;
    // The length counts UTF-16 units without the terminator, which Deliver adds.
    return Deliver(flags, text, std::char_traits<char16_t>::length(text), buffer, size);
}

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* /*arguments*/) {
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (buffer) *reinterpret_cast<char**>(buffer) = nullptr;
    }
    const char16_t* text = LookUp(flags, source, messageId, languageId, buffer);
    if (!text) return 0;
    // The table is ASCII, so every ANSI code page holds it unchanged.
    std::string narrow;
    // This first conversion only measures. With a length of -1 the input's terminator is converted
    // too, so `bytes` counts it: for "Access is denied.\r\n", 19 units, bytes is 20 and Deliver
    // receives 19.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The string is sized for every byte, terminator included, and the second call fills it in
    // place.
    narrow.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
    return Deliver(flags, narrow.c_str(), static_cast<std::size_t>(bytes - 1), buffer, size);
}

namespace win {

const char16_t* gFindSystemMessage(DWORD code) {
    // Binary search: lower_bound stops at the first row whose code is not below the one asked, and
    // the equality test then rejects a neighbour. Asking for 7 lands on row 8 and gives null;
    // asking for 12000, above the last row, reaches the end and gives null.
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                     [](const TMessage& m, DWORD c) { return m.code < c; });
    return it != std::end(kMessages) && it->code == code ? it->text : nullptr;
}

} // namespace win
