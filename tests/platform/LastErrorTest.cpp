/*
 * Checks the Win32-style error layer. The last error is kept per thread, and errno values map to
 * fixed Win32 codes, with 9999 and -1 both landing on 1287. Every code reached from errno 0 to 199
 * has a message text. FormatMessageW and FormatMessageA either fill a caller's buffer or allocate
 * one, and they set the last error when they fail.
 */
#include "platform/win/LastError.h"
#include "platform/win/CodePage.h"
#include "platform/win/SystemMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
const DWORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

// A new thread starts with 0 rather than the creator's value. Its own SetLastError leaves the main
// thread's ERROR_ACCESS_DENIED, which is 5, in place.
TEST(LastError, EachThreadHasItsOwn) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen = 12345;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    });
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

// Several errno values collapse onto one code: EACCES, EPERM and EISDIR all give 5.
TEST(LastError, ErrnoMapsToWin32Codes) {
    const struct {
        int error;
        DWORD code;
    } cases[] = {
        {0, 0},
        {ENOENT, 2},
        {ENOTDIR, 3},
        {EACCES, 5},
        {EPERM, 5},
        {EISDIR, 5},
        {EBADF, 6},
        {ENOMEM, 8},
        {EEXIST, 183},
        {EMFILE, 4},
        {ENOSPC, 112},
        {EINVAL, 87},
        {ENAMETOOLONG, 206},
        {ENOTEMPTY, 145},
        {EPIPE, 109},
        {ETIMEDOUT, 1460},
        {ECONNREFUSED, 1225},
        {ENOEXEC, 193},
        {EROFS, 19},
        {EXDEV, 17},
        {9999, 1287},
        {-1, 1287},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::gErrorFromErrno(c.error), c.code) << c.error;

    // Returns the mapped code and also stores it as this thread's last error.
    EXPECT_EQ(win::gSetLastErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(GetLastError(), 2u);
}

TEST(SystemMessages, EveryCodeTheLayersSetHasAText) {
    // Covers every errno from 0 to 199, mapped or not. Each text has at least one character before
    // its closing "\r\n".
    for (int error = 0; error < 200; ++error) {
        const char16_t* text = win::gFindSystemMessage(win::gErrorFromErrno(error));
        ASSERT_NE(text, nullptr) << "errno " << error;
        const std::u16string s(text);
        EXPECT_GE(s.size(), 3u);
        EXPECT_EQ(s.substr(s.size() - 2), u"\r\n") << "errno " << error;
    }
}

TEST(SystemMessages, FormatMessageAllocatesOrFills) {
    char16_t* allocated = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | kFromSystem, nullptr, 2, kNeutral,
                             reinterpret_cast<char16_t*>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::u16string(allocated, n), u"The system cannot find the file specified.\r\n");
    EXPECT_EQ(allocated[n], u'\0');
    EXPECT_EQ(LocalFree(allocated), nullptr);

    char16_t buffer[64];
    // The size is counted in char16_t units.
    n = FormatMessageW(kFromSystem, nullptr, 5, kNeutral, buffer, 64, nullptr);
    EXPECT_EQ(std::u16string(buffer, n), u"Access is denied.\r\n");

    // Inserts stay as stored.
    n = FormatMessageW(kFromSystem, nullptr, 193, kNeutral, buffer, 64, nullptr);
    EXPECT_EQ(std::u16string(buffer, n), u"%1 is not a valid Win32 application.\r\n");
}

TEST(SystemMessages, FailuresSetTheLastError) {
    char16_t buffer[8];
    char16_t* allocated = reinterpret_cast<char16_t*>(1);
    const struct {
        const char* name;
        DWORD flags;
        DWORD code;
        DWORD language;
        char16_t* target;
        DWORD size;
        DWORD error;
    } cases[] = {
        {"no text", kFromSystem, 0xFFFF, kNeutral, buffer, 8, ERROR_MR_MID_NOT_FOUND},
        {"no text, allocating", FORMAT_MESSAGE_ALLOCATE_BUFFER | kFromSystem, 0xFFFF, kNeutral,
         reinterpret_cast<char16_t*>(&allocated), 0, ERROR_MR_MID_NOT_FOUND},
        {"buffer too small", kFromSystem, 2, kNeutral, buffer, 8, ERROR_INSUFFICIENT_BUFFER},
        {"not from the system", FORMAT_MESSAGE_IGNORE_INSERTS, 2, kNeutral, buffer, 8,
         ERROR_INVALID_PARAMETER},
        {"German", kFromSystem, 2, MAKELANGID(0x07, SUBLANG_DEFAULT), buffer, 8,
         ERROR_RESOURCE_LANG_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Cleared before each call, so a leftover error cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.code, c.language, c.target, c.size, nullptr),
                  0u)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(allocated, nullptr); // a failed allocating call hands back no block
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(SystemMessages, NarrowFormInTheAnsiCodePage) {
    char* allocated = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | kFromSystem, nullptr, 5,
                                   kNeutral, reinterpret_cast<char*>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::string(allocated, n), "Access is denied.\r\n");
    LocalFree(allocated);

    // Four chars cannot hold "Access is denied.\r\n", so the narrow form fails the same way as the
    // wide one.
    char small[4];
    EXPECT_EQ(FormatMessageA(kFromSystem, nullptr, 5, kNeutral, small, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

} // namespace
