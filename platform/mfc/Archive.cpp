/*
 * Buffers a binary stream over a CFile in one direction, chosen by the mode. When storing, bytes
 * gather in a buffer that WriteOut hands to the file. When loading, a read-ahead sits between
 * mnCur and mnEnd. The typed operators and the count and string-length helpers all go through
 * Write and ReadExactly, so every value passes through that one buffer. Close and Abort detach the
 * file, so the destructor writes nothing after them. Strings are read in bounded steps and
 * converted between UTF-16 and the ANSI code page when the stored width differs from the target
 * string's.
 */
#include "platform/mfc/Archive.h"

#include "platform/mfc/File.h"
#include "platform/win/CodePage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Buffers smaller than this are never used, so Write and Read always have room for more than a
// single value.
constexpr std::size_t kMinBufferSize = 16;
// Strings are read in steps of this size, so that a damaged length costs no more memory than the
// file really holds.
constexpr std::size_t kReadStep = 64 * 1024;

} // namespace

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer)
    : mpFile(file), mnMode(mode) {
    // The name is taken once here, so exceptions thrown after Close or Abort still carry it.
    if (mpFile) m_strFileName = mpFile->GetFilePath();
    std::size_t size = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 4096;
    // A caller's buffer smaller than 16 bytes is ignored. For example, bufferSize 8 with a buffer
    // gives an owned buffer of 16 bytes, and bufferSize 0 gives an owned 4096.
    if (buffer && size >= kMinBufferSize) {
        mpBuffer = static_cast<BYTE*>(buffer);
    } else {
        size = std::max(size, kMinBufferSize);
        mOwnBuffer.resize(size);
        mpBuffer = mOwnBuffer.data();
    }
    mnBufferSize = size;
}

CArchive::~CArchive() {
    // Close and Abort null mpFile, so bytes they already wrote or dropped are not written here a
    // second time.
    if (mpFile && IsStoring() && !(mnMode & bNoFlushOnDelete)) {
        try {
            WriteOut();
        } catch (...) {
            // A destructor must not throw; Close reports this failure to those who ask.
        }
    }
    mpFile = nullptr;
}

void CArchive::CheckStoring() const {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly, m_strFileName);
}

void CArchive::CheckLoading() const {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly, m_strFileName);
}

void CArchive::WriteOut() {
    if (mnCur == 0) return;
    const std::size_t count = mnCur;
    mnCur = 0; // a failed write must not be written again by the destructor
    // The bytes are already counted as gone, so they are lost with this exception.
    if (!mpFile) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    mpFile->Write(mpBuffer, static_cast<UINT>(count));
}

void CArchive::Write(const void* buffer, UINT count) {
    CheckStoring();
    if (count == 0) return;
    if (!buffer) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    const BYTE* p = static_cast<const BYTE*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        // Large writes bypass the buffer only when it is empty, which keeps bytes in order.
        // Example with 4096 bytes: if mnCur is 100, writing 10000 copies 3996 and flushes, then
        // the remaining 6004 go straight to the file.
        if (mnCur == 0 && left >= mnBufferSize) {
            if (!mpFile)
                AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
            mpFile->Write(p, static_cast<UINT>(left));
            return;
        }
        const std::size_t n = std::min(left, mnBufferSize - mnCur);
        std::memcpy(mpBuffer + mnCur, p, n);
        mnCur += n;
        p += n;
        left -= n;
        // A full buffer is written at once, so mnCur never equals mnBufferSize on return.
        if (mnCur == mnBufferSize) WriteOut();
    }
}

UINT CArchive::Read(void* buffer, UINT count) {
    CheckLoading();
    if (count == 0) return 0;
    if (!buffer) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    BYTE* p = static_cast<BYTE*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Bytes already read ahead are handed out first, before the file is touched.
        if (mnCur < mnEnd) {
            const std::size_t n = std::min<std::size_t>(count - done, mnEnd - mnCur);
            std::memcpy(p + done, mpBuffer + mnCur, n);
            mnCur += n;
            done += n;
            continue;
        }
        // Without a file, only what was already buffered is returned, as a short count.
        if (!mpFile) break;
        const std::size_t left = count - done;
        // The remainder goes straight into the caller's memory, leaving the read-ahead empty
        // (mnCur equals mnEnd).
        if (left >= mnBufferSize) {
            const UINT got = mpFile->Read(p + done, static_cast<UINT>(left));
            done += got;
            if (got == 0) break;
            continue;
        }
        mnCur = 0;
        mnEnd = mpFile->Read(mpBuffer, static_cast<UINT>(mnBufferSize));
        // A refill of 0 bytes is the end of the file and ends the loop with a short count.
        if (mnEnd == 0) break;
    }
    return static_cast<UINT>(done);
}

void CArchive::ReadExactly(void* buffer, UINT count) {
    if (Read(buffer, count) != count) AfxThrowArchiveException(CArchiveException::endOfFile);
}

void CArchive::Flush() {
    if (IsStoring()) {
        WriteOut();
        return;
    }
    // The file has been read ahead past what was handed out. Seeking back by the unread part, for
    // example 4096 - 1000 = 3096 bytes, puts it where the caller's reading stands.
    if (mpFile && mnCur < mnEnd)
        mpFile->Seek(-static_cast<LONGLONG>(mnEnd - mnCur), CFile::current);
    mnCur = mnEnd = 0;
}

void CArchive::Close() {
    // Any failure in Flush propagates to the caller of Close. If it does, mpFile stays set and the
    // destructor tries again.
    if (mpFile) Flush();
    mpFile = nullptr;
}

void CArchive::Abort() {
    // Buffered bytes are dropped without being written.
    mnCur = mnEnd = 0;
    mpFile = nullptr;
}

void CArchive::WriteCount(ULONGLONG count) {
    // 0xFFFF itself escalates because it is the marker. For example, 70000 is written as FFFF then
    // a DWORD, 6 bytes in all.
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
        return;
    }
    *this << static_cast<WORD>(0xFFFF);
    if (count < 0xFFFFFFFF) {
        *this << static_cast<DWORD>(count);
        return;
    }
    *this << static_cast<DWORD>(0xFFFFFFFF) << static_cast<ULONGLONG>(count);
}

ULONGLONG CArchive::ReadCount() {
    WORD w = 0;
    *this >> w;
    if (w != 0xFFFF) return w;
    DWORD d = 0;
    *this >> d;
    if (d != 0xFFFFFFFF) return d;
    ULONGLONG q = 0;
    *this >> q;
    return q;
}

// ---------------------------------------------------------------- strings

void AfxWriteStringLength(CArchive& ar, ULONGLONG length, BOOL unicode) {
    // A narrow length can be a WORD only below 0xFFFE, so its WORD can never be taken for this
    // marker by AfxReadStringLength.
    if (unicode) ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    if (length < 0xFF) {
        ar << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else if (length < 0xFFFFFFFF) {
        ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
    } else {
        ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(0xFFFFFFFF)
           << static_cast<ULONGLONG>(length);
    }
}

ULONGLONG AfxReadStringLength(CArchive& ar, int& charSize) {
    charSize = 1;
    BYTE b = 0;
    ar >> b;
    // Example: narrow 300 is stored as FF 2C 01. b is FF, w is 0x012C, which is not FFFE and is
    // below FFFF, so 300 is returned.
    if (b < 0xFF) return b;
    WORD w = 0;
    ar >> w;
    if (w == 0xFFFE) {
        // The UTF-16 marker: the length proper follows, in the same escalating form.
        charSize = 2;
        ar >> b;
        if (b < 0xFF) return b;
        ar >> w;
    }
    if (w < 0xFFFF) return w;
    DWORD d = 0;
    ar >> d;
    if (d < 0xFFFFFFFF) return d;
    ULONGLONG q = 0;
    ar >> q;
    return q;
}

namespace {

// Reads `count` elements of `unit` bytes each, step by step.
template <class Char>
std::basic_string<Char> ReadUnits(CArchive& ar, ULONGLONG count) {
    // Lengths beyond INT_MAX throw before any allocation.
    if (count > static_cast<ULONGLONG>(INT_MAX))
        AfxThrowArchiveException(CArchiveException::genericException);
    std::basic_string<Char> out;
    std::size_t left = static_cast<std::size_t>(count);
    // 65536 bytes per step, which is 32768 units for char16_t. A damaged length therefore fails
    // with endOfFile after at most one step beyond the file's bytes.
    const std::size_t step = kReadStep / sizeof(Char);
    while (left > 0) {
        const std::size_t n = std::min(left, step);
        const std::size_t at = out.size();
        out.resize(at + n);
        ar.ReadExactly(out.data() + at, static_cast<UINT>(n * sizeof(Char)));
        left -= n;
    }
    return out;
}

// Straight into the string's own buffer: no second copy, and no freed copy left between the
// strings read one after another. Grown a step at a time, as ReadUnits, so that a damaged length
// ends at the file's end without a large allocation.
CString ReadAnsiText(CArchive& ar, ULONGLONG count) {
    if (count > static_cast<ULONGLONG>(INT_MAX))
        AfxThrowArchiveException(CArchiveException::genericException);
    CString out;
    std::size_t done = 0;
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
        const std::size_t n = std::min(left, kReadStep);
        // p + done is where this step's bytes go, behind those read in earlier steps;
        // ReleaseBuffer then sets the length to all bytes read so far.
        char* p = out.GetBuffer(static_cast<int>(done + n));
        ar.ReadExactly(p + done, static_cast<UINT>(n));
        out.ReleaseBuffer(static_cast<int>(done + n));
        done += n;
        left -= n;
    }
    return out;
}

CString ToAnsi(const std::u16string& wide) {
    if (wide.empty()) return CString();
    const int n = static_cast<int>(wide.size());
    // The first call only sizes the result, and the second converts into the string's buffer.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    // Text that yields no bytes throws rather than producing an empty string.
    if (bytes <= 0) AfxThrowArchiveException(CArchiveException::genericException);
    CString out;
    char* p = out.GetBuffer(bytes);
    WideCharToMultiByte(CP_ACP, 0, wide.data(), n, p, bytes, nullptr, nullptr);
    out.ReleaseBuffer(bytes);
    return out;
}

CStringW FromAnsi(const std::string& narrow) {
    if (narrow.empty()) return CStringW();
    const int n = static_cast<int>(narrow.size());
    // The same size-then-convert pair as ToAnsi, counted in UTF-16 units.
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow.data(), n, nullptr, 0);
    if (units <= 0) AfxThrowArchiveException(CArchiveException::genericException);
    CStringW out;
    char16_t* p = out.GetBuffer(units);
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), n, p, units);
    out.ReleaseBuffer(units);
    return out;
}

} // namespace

CArchive& operator<<(CArchive& ar, const CString& text) {
    AfxWriteStringLength(ar, static_cast<ULONGLONG>(text.GetLength()), FALSE);
    // Only the bytes are written, with no terminator; the length written before them tells the
    // reader where the string ends.
    ar.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
    return ar;
}

CArchive& operator>>(CArchive& ar, CString& text) {
    int charSize = 1;
    const ULONGLONG length = AfxReadStringLength(ar, charSize);
    if (charSize == 2) {
        // UTF-16 text read into a narrow string is converted to the ANSI code page.
        text = ToAnsi(ReadUnits<char16_t>(ar, length));
    } else {
        text = ReadAnsiText(ar, length);
    }
    return ar;
}

CArchive& operator<<(CArchive& ar, const CStringW& text) {
    AfxWriteStringLength(ar, static_cast<ULONGLONG>(text.GetLength()), TRUE);
    ar.Write(text.GetString(), static_cast<UINT>(text.GetLength() * sizeof(char16_t)));
    return ar;
}

CArchive& operator>>(CArchive& ar, CStringW& text) {
    int charSize = 1;
    const ULONGLONG length = AfxReadStringLength(ar, charSize);
    if (charSize == 2) {
        const std::u16string units = ReadUnits<char16_t>(ar, length);
        text = CStringW(units.data(), static_cast<int>(units.size()));
    } else {
        // Narrow text is read as bytes, then widened from the ANSI code page.
        text = FromAnsi(ReadUnits<char>(ar, length));
    }
    return ar;
}
