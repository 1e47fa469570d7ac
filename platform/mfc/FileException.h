// The framework's file exception: why a file operation failed, the system's error code behind it
// and the file it concerns. The file layer throws it; the system's code reads the cause and turns
// it into a text (gFileExceptionText).
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

#include <exception>

class CFileException : public std::exception {
public:
    // The causes, in the framework's numbering.
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException() = default;
    // `osError` is the Win32 code, -1 when there is none.
    explicit CFileException(int cause, LONG osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    const char* what() const noexcept override { return "file exception"; }

    int m_cause = none;
    LONG m_lOsError = -1;
    CString m_strFileName; // ANSI code page
};
