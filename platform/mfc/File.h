// The framework's file: an open file with modes, positions, byte-range locks and the framework's
// exception (cause, system error code, file name) for every failure after a successful open.
// Names are Windows paths in the ANSI code page, mapped to host files by the file-system layer.
//
// Thread rule: one object is used by one thread at a time.
#pragma once

#include "platform/mfc/FileException.h"
#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with `error` (when given) describing it; nothing is thrown.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);

    virtual ULONGLONG GetPosition() const;
    // Throws CInvalidArgException-like std::invalid_argument for a null name.
    virtual void SetFilePath(const char* newName);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual void SetLength(ULONGLONG length);
    virtual ULONGLONG GetLength() const;
    // The bytes read (0 at the end of the file).
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual void LockRange(ULONGLONG position, ULONGLONG count);
    virtual void UnlockRange(ULONGLONG position, ULONGLONG count);
    virtual void Flush();
    virtual void Close();

    ULONGLONG SeekToBegin() { return Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    const CString& GetFilePath() const { return m_strFileName; }
    bool IsHandleValid() const { return mnFd >= 0; }

    // Throws the framework exception for an errno value.
    [[noreturn]] static void ThrowErrno(int error, const CString& fileName);
    static int CauseFromErrno(int error);

protected:
    int mnFd = -1;
    CString m_strFileName;
};
