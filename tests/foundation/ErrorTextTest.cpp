/*
 * Tests three error-text helpers. gFileExceptionText maps a CFileException cause to a fixed
 * sentence, gErrorText looks up the system message for a code, and gLastErrorText joins a caller's
 * prefix with the text for the thread's last error. Every result goes through Stored, so the
 * comparisons are exact byte for byte, including line ends.
 */
#include "foundation/ErrorText.h"
#include "platform/mfc/FileException.h"
#include "platform/win/LastError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Stored(const CStringU& s) {
    // Copying GetLength bytes, rather than stopping at a terminator, keeps every stored byte in
    // the comparison.
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// Causes outside the named set, including -1 and the largest int, fall back to "File Exception"
// followed by the number.
TEST(FileExceptionText, EveryCause) {
    const struct {
        int cause;
        const char* text;
    } cases[] = {
        {CFileException::none, "No error occurred."},
        {CFileException::genericException, "An unspecified error occurred."},
        {CFileException::fileNotFound, "The file could not be located."},
        {CFileException::badPath, "All or part of the path is invalid."},
        {CFileException::tooManyOpenFiles, "The permitted number of open files was exceeded."},
        {CFileException::accessDenied, "The file could not be accessed."},
        {CFileException::invalidFile, "There was an attempt to use an invalid file handle."},
        {CFileException::removeCurrentDir, "The current working directory cannot be removed."},
        {CFileException::directoryFull, "There are no more directory entries."},
        {CFileException::badSeek, "There was an error trying to set the file pointer."},
        {CFileException::hardIO, "There was a hardware error."},
        {CFileException::sharingViolation,
         "SHARE.EXE was not loaded, or a shared region was locked."},
        {CFileException::lockViolation,
         "There was an attempt to lock a region that was already locked."},
        {CFileException::diskFull, "The disk is full."},
        {CFileException::endOfFile, "The end of file was reached. "},
        {15, "File Exception 15"},
        {-1, "File Exception -1"},
        {2147483647, "File Exception 2147483647"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stored(gFileExceptionText(c.cause)), c.text) << c.cause;
}

// The exception carries its cause, OS error and file name separately, and the text depends on the
// cause alone.
TEST(FileExceptionText, ReadsTheCauseOfAThrownException) {
    try {
        throw CFileException(CFileException::diskFull, ERROR_DISK_FULL, "/tmp/out.sp");
    } catch (const CFileException& e) {
        EXPECT_EQ(Stored(gFileExceptionText(e.m_cause)), "The disk is full.");
        EXPECT_EQ(e.m_lOsError, ERROR_DISK_FULL);
        EXPECT_STREQ(e.m_strFileName.GetString(), "/tmp/out.sp");
    }
}

// Some system texts end in CR LF while others, such as codes 126 and 193, do not. Codes with no
// text give an empty string.
TEST(ErrorText, SystemTextsAndOwnTexts) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {2, "The system cannot find the file specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {0, "The operation completed successfully.\r\n"},
        {126, "The specified module or one of its sub-modules could not be found."},
        {193, "It is not valid Win64 application."},
        {11001, "No such host is known.\r\n"},
        {0xFFFF, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stored(gErrorText(c.code)), c.text) << c.code;
}

// The prefix and the text are joined by a single newline. An empty prefix gives the text alone,
// and the optional pointer receives the code.
TEST(LastErrorText, PrefixAndText) {
    DWORD code = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(Stored(gLastErrorText("Cannot open a.sp", &code)),
              "Cannot open a.sp\nAccess is denied.\r\n");
    EXPECT_EQ(code, 5u);

    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Stored(gLastErrorText("")), "The system cannot find the file specified.\r\n");

    // A code without a text leaves the prefix alone, and the code reported is the one that was
    // set, not the one the failed lookup leaves behind.
    SetLastError(0xFFFF);
    EXPECT_EQ(Stored(gLastErrorText("Failed", &code)), "Failed");
    EXPECT_EQ(code, 0xFFFFu);
    SetLastError(0xFFFF);
    EXPECT_EQ(Stored(gLastErrorText("")), "");

    SetLastError(ERROR_MOD_NOT_FOUND);
    // The expected bytes start with a 0x80 byte, then the prefix in UTF-8, where é is C3 A9, then
    // the newline and the system text.
    EXPECT_EQ(Stored(gLastErrorText(CStringU(u"Lib \u00E9"))),
              "\x80Lib \xC3\xA9\nThe specified module or one of its sub-modules could not be "
              "found.");
}

} // namespace
