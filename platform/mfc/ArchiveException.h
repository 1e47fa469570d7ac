// The framework's archive exception: why reading or writing an archive failed, and the file the
// archive works on when the cause concerns it. The archive throws it; the system's code catches it
// around its records.
#pragma once

#include "platform/win/CStringT.h"

#include <exception>

class CArchiveException : public std::exception {
public:
    // The causes, in the framework's numbering.
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,  // inserting into an archive that loads
        endOfFile = 3, // an extraction found fewer bytes than it needs
        writeOnly = 4, // extracting from an archive that stores
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    CArchiveException() = default;
    explicit CArchiveException(int cause, const char* archiveName = nullptr)
        : m_cause(cause), m_strFileName(archiveName) {}

    const char* what() const noexcept override { return "archive exception"; }

    int m_cause = none;
    CString m_strFileName; // ANSI code page; empty when the cause names no file
};

[[noreturn]] inline void AfxThrowArchiveException(int cause, const char* archiveName = nullptr) {
    throw CArchiveException(cause, archiveName);
}
