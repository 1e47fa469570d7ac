/*
 * Turns file-exception causes and Win32 error codes into readable text. gLastErrorText reads the
 * calling thread's last error and passes it to gErrorText. gErrorText answers two codes with fixed
 * texts and hands every other code to gSystemMessageText. gSystemMessageText has the system format
 * its own message in UTF-16 and converts it into a CStringU.
 */
#include "ErrorText.h"

#include "foundation/Format.h"
#include "platform/mfc/FileException.h"
#include "platform/win/LastError.h"
#include "platform/win/SystemMessages.h"

CStringU gFileExceptionText(int cause) {
    switch (cause) {
    case CFileException::none:
        return "No error occurred.";
    case CFileException::genericException:
        return "An unspecified error occurred.";
    case CFileException::fileNotFound:
        return "The file could not be located.";
    case CFileException::badPath:
        return "All or part of the path is invalid.";
    case CFileException::tooManyOpenFiles:
        return "The permitted number of open files was exceeded.";
    case CFileException::accessDenied:
        return "The file could not be accessed.";
    case CFileException::invalidFile:
        return "There was an attempt to use an invalid file handle.";
    case CFileException::removeCurrentDir:
        return "The current working directory cannot be removed.";
    case CFileException::directoryFull:
        return "There are no more directory entries.";
    case CFileException::badSeek:
        return "There was an error trying to set the file pointer.";
    case CFileException::hardIO:
        return "There was a hardware error.";
    case CFileException::sharingViolation:
        return "SHARE.EXE was not loaded, or a shared region was locked.";
    case CFileException::lockViolation:
        return "There was an attempt to lock a region that was already locked.";
    case CFileException::diskFull:
        return "The disk is full.";
    case CFileException::endOfFile:
        return "The end of file was reached. ";
    default:
        // Causes outside the listed ones are shown with their number: cause 42 gives "File
        // Exception 42".
        return gFormatU("File Exception %d", cause);
    }
}

CStringU gErrorText(DWORD code) {
    // These two codes get texts of their own in place of the system's message.
    if (code == ERROR_MOD_NOT_FOUND)
        return "The specified module or one of its sub-modules could not be found.";
    if (code == ERROR_BAD_EXE_FORMAT) return "It is not valid Win64 application.";
    return gSystemMessageText(code);
}

CStringU gSystemMessageText(DWORD code) {
    char16_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and writes its address
    // through the argument, hence the pointer's address cast to the buffer type and the LocalFree
    // that follows.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char16_t*>(&buffer), 0, nullptr);
    CStringU text;
    // A length of zero means the system has no message for the code, so the text stays empty.
    if (length != 0 && buffer) text.FromUtf16(buffer, length);
    LocalFree(buffer);
    return text;
}

CStringU gLastErrorText(const CStringU& prefix, DWORD* code) {
    // The last error is read before anything else, because the calls that build the text can
    // change it.
    const DWORD last = GetLastError();
    if (code) *code = last;
    const CStringU text = gErrorText(last);
    CStringU result = prefix;
    if (!prefix.IsEmpty() && !text.IsEmpty()) result += '\n';
    result += text;
    return result;
}
