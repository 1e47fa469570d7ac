// The framework's binary archive: a buffered stream of little-endian values over a file, either
// storing or loading. Numbers are written as their raw little-endian bytes, a flag as one byte,
// counts and string lengths in the framework's escalating forms. Inserting into a loading archive
// throws CArchiveException::readOnly with the file's name; an extraction that finds fewer bytes
// than it needs throws CArchiveException::endOfFile. File errors pass through as the file's own
// exceptions.
//
// Thread rule: one archive is used by one thread at a time, as is its file.
#pragma once

#include "platform/mfc/ArchiveException.h"
#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <vector>

class CFile;
class CDocument;

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // `buffer`, when given, is the caller's memory of `bufferSize` bytes and must outlive the
    // archive; otherwise the archive allocates its own.
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    // Writes out what is still buffered unless the archive was closed or aborted or made with
    // bNoFlushOnDelete. A failure there is lost: whoever needs to know calls Close.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (mnMode & load) != 0; }
    BOOL IsStoring() const { return (mnMode & load) == 0; }
    CFile* GetFile() const { return mpFile; }
    BOOL IsBufferEmpty() const { return mnCur == mnEnd; }

    // Up to `count` bytes; fewer only at the end of the file.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Storing: the buffered bytes go to the file. Loading: the read-ahead is dropped and the file
    // is put back where the archive's reading stands.
    void Flush();
    // Flushes and lets go of the file, which stays open.
    void Close();
    // Lets go of the file without writing what is buffered.
    void Abort();

    // Counts: a WORD below 0xFFFF; else 0xFFFF and a DWORD below 0xFFFFFFFF; else 0xFFFFFFFF and
    // a ULONGLONG.
    void WriteCount(ULONGLONG count);
    ULONGLONG ReadCount();

    CArchive& operator<<(bool value) { return PutByte(value ? 1 : 0); }
    CArchive& operator<<(char value) { return PutByte(static_cast<BYTE>(value)); }
    CArchive& operator<<(signed char value) { return PutByte(static_cast<BYTE>(value)); }
    CArchive& operator<<(unsigned char value) { return PutByte(value); }
    CArchive& operator<<(short value) { return Put(value); }
    CArchive& operator<<(unsigned short value) { return Put(value); }
    CArchive& operator<<(char16_t value) { return Put(value); }
    CArchive& operator<<(int value) { return Put(value); }
    CArchive& operator<<(unsigned int value) { return Put(value); }
    // `long` is 64 bits wide on this platform (LONGLONG); LONG is `int`.
    CArchive& operator<<(long value) { return Put(value); }
    CArchive& operator<<(unsigned long value) { return Put(value); }
    CArchive& operator<<(long long value) { return Put(value); }
    CArchive& operator<<(unsigned long long value) { return Put(value); }
    CArchive& operator<<(float value) { return Put(value); }
    CArchive& operator<<(double value) { return Put(value); }
    // A pointer would otherwise be written as a flag.
    template <class T>
    CArchive& operator<<(T* pointer) = delete;

    CArchive& operator>>(bool& value) {
        value = GetByte() != 0;
        return *this;
    }
    CArchive& operator>>(char& value) {
        value = static_cast<char>(GetByte());
        return *this;
    }
    CArchive& operator>>(signed char& value) {
        value = static_cast<signed char>(GetByte());
        return *this;
    }
    CArchive& operator>>(unsigned char& value) {
        value = GetByte();
        return *this;
    }
    CArchive& operator>>(short& value) { return Get(value); }
    CArchive& operator>>(unsigned short& value) { return Get(value); }
    CArchive& operator>>(char16_t& value) { return Get(value); }
    CArchive& operator>>(int& value) { return Get(value); }
    CArchive& operator>>(unsigned int& value) { return Get(value); }
    CArchive& operator>>(long& value) { return Get(value); }
    CArchive& operator>>(unsigned long& value) { return Get(value); }
    CArchive& operator>>(long long& value) { return Get(value); }
    CArchive& operator>>(unsigned long long& value) { return Get(value); }
    CArchive& operator>>(float& value) { return Get(value); }
    CArchive& operator>>(double& value) { return Get(value); }

    // Exactly `count` bytes, or CArchiveException::endOfFile.
    void ReadExactly(void* buffer, UINT count);

    CDocument* m_pDocument = nullptr;
    CString m_strFileName; // the file's name when the archive was made (ANSI code page)

private:
    CArchive& PutByte(BYTE value) {
        Write(&value, 1);
        return *this;
    }
    BYTE GetByte() {
        BYTE value = 0;
        ReadExactly(&value, 1);
        return value;
    }
    template <class T>
    CArchive& Put(T value) {
        Write(&value, sizeof value); // the platform is little-endian, as the format
        return *this;
    }
    template <class T>
    CArchive& Get(T& value) {
        ReadExactly(&value, sizeof value);
        return *this;
    }
    void CheckStoring() const;
    void CheckLoading() const;
    void WriteOut(); // storing: the buffer to the file

    CFile* mpFile = nullptr;
    UINT mnMode = store;
    std::vector<BYTE> mOwnBuffer;
    BYTE* mpBuffer = nullptr;
    std::size_t mnBufferSize = 0;
    std::size_t mnCur = 0; // loading: next byte to hand out; storing: bytes held
    std::size_t mnEnd = 0; // loading: end of the read-ahead
};

// The framework's string lengths: a byte below 0xFF; else 0xFF and a WORD below 0xFFFE; else 0xFF,
// 0xFFFF and a DWORD below 0xFFFFFFFF; else 0xFF, 0xFFFF, 0xFFFFFFFF and a ULONGLONG. A UTF-16
// string has the marker 0xFF 0xFFFE in front, and its length counts units.
void AfxWriteStringLength(CArchive& ar, ULONGLONG length, BOOL unicode);
// The length, with `charSize` 1 for narrow text and 2 for UTF-16 text.
ULONGLONG AfxReadStringLength(CArchive& ar, int& charSize);

// Narrow strings are written as their bytes; reading a UTF-16 string into a narrow one converts
// it to the ANSI code page, and the other way round. A length that no string can hold, or more
// bytes than the file has, throws without allocating for the length.
CArchive& operator<<(CArchive& ar, const CString& text);
CArchive& operator>>(CArchive& ar, CString& text);
CArchive& operator<<(CArchive& ar, const CStringW& text);
CArchive& operator>>(CArchive& ar, CStringW& text);
