/*
 * Reads and writes text through one byte buffer, either on a disk file through the CFile base or
 * in a CStringU that acts as the file when mbInMemory is set; the Raw* methods carry most of the
 * difference between the two. The buffer holds mnFill bytes starting at physical offset
 * mnBufferStart. mnCursor is the caller's place in it, and mbModified marks bytes that FlushBuffer
 * must still write, so Seek outside the buffer and the direct transfers in Read and Write happen
 * only once it is empty. Positions, lengths and locks seen by callers count text only: MarkSize
 * bytes of byte-order mark are added on the way in and subtracted on the way out. ReadLine decodes
 * ANSI, UTF-8 or UTF-16 lines up to a shared byte limit, WriteString and WriteText turn LF into CR
 * LF unless the file is binary, and msError keeps only the first error text until the next open.
 */
#include "TTextFile.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/win/LastError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <emmintrin.h>
#include <sys/stat.h>

namespace {

// Creates or truncates, opens for writing only and keeps others from reading; the constructor that
// takes an encoding uses it, so its mark lands in an empty file.
constexpr UINT kCreateForWriting = CFile::modeCreate | CFile::shareDenyRead | CFile::modeWrite; // 0x1031

// Byte-order marks that SetEncoding writes at offset 0 of an empty writable file; DetectEncoding
// tests for the same bytes.
const unsigned char kMarkUtf8[] = {0xEF, 0xBB, 0xBF};
const unsigned char kMarkUtf16LE[] = {0xFF, 0xFE};
const unsigned char kMarkUtf16BE[] = {0xFE, 0xFF};

// Shared by every object and read afresh by each ReadLine call; the atomic lets the testing setter
// change it while other threads read. Wide lines allow half this many UTF-16 units.
std::atomic<std::size_t> gnLineLimit{TTextFile::kMaxLineBytes};

// Turns forward slashes into backslashes for the paths given to CFile and to folder creation.
CStringU Slashed(const CStringU& path) {
    CStringU copy = path;
    copy.Replace(u'/', u'\\');
    return copy;
}

CStringU Quoted(const char* before, const CStringU& what, const char* after) {
    return CStringU(before) + what + CStringU(after);
}

// The first LF, CR or NUL among `count` bytes, or null: one pass, sixteen bytes at a time.
const char* FindLineStop(const char* text, std::size_t count) {
    std::size_t i = 0;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // Compares sixteen bytes at once against LF, CR and NUL. The movemask gives one bit per byte
    // and the lowest set bit marks the first stop: a '\n' at byte 5 of the block gives hits 0x20,
    // ctz 5, so the answer is text + i + 5.
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                                         _mm_cmpeq_epi8(block, zero));
        if (const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(hit))) return text + i + __builtin_ctz(hits);
    }
    // Fewer than sixteen bytes are left here; they are checked one by one so that no load reads
    // beyond count.
    for (; i < count; ++i)
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\0') return text + i;
    return nullptr;
}

} // namespace

// Zero restores kMaxLineBytes, so a test can undo its own change.
void gSetTextFileLineLimitForTesting(std::size_t bytes) {
    gnLineLimit.store(bytes ? bytes : TTextFile::kMaxLineBytes, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- construction and opening

TTextFile::TTextFile() = default;

// On failure the buffers are dropped, so reads return nothing and Write throws; the cause stays in
// msError while the local exception is discarded.
TTextFile::TTextFile(const CStringU& path, UINT openFlags) {
    CFileException error;
    if (!Open(Slashed(path), openFlags, &error)) ReleaseBuffers();
}

// Opens with kCreateForWriting, so the file starts empty and SetEncoding writes the mark for a
// marked encoding.
TTextFile::TTextFile(const CStringU& path, TeTextEncoding encoding) {
    CFileException error;
    Open(path, encoding, kCreateForWriting, &error);
}

// Reads and writes go to msOwnText, a copy of `text`.
TTextFile::TTextFile(TeTextEncoding encoding, const CStringU& text, const CStringU& name) {
    msOwnText = text;
    mpTarget = &msOwnText;
    InitMemory(encoding, name);
}

// Writes land in the caller's string, which must outlive this object; a null target falls back to
// msOwnText.
TTextFile::TTextFile(TeTextEncoding encoding, CStringU* target, const CStringU& name) {
    mpTarget = target ? target : &msOwnText;
    InitMemory(encoding, name);
}

void TTextFile::InitMemory(TeTextEncoding encoding, const CStringU& name) {
    mbInMemory = true;
    msPath = Slashed(name);
    // With no open flags, SetEncoding takes its reading branch: no mark is written, and
    // DetectEncoding may replace the given encoding.
    mnOpenFlags = 0;
    mpBuffer.reset(new char[kBufferSize]);
    SetEncoding(encoding);
    // Puts the start after any mark that the chosen encoding counts.
    Seek(0, begin);
}

// Buffered bytes reach the file only in FlushBuffer, so it runs before the buffer is freed.
TTextFile::~TTextFile() {
    if (IsOpen()) FlushBuffer();
    ReleaseBuffers();
}

bool TTextFile::CreateFileFolder(const CStringU& path, UINT openFlags) {
    // Folders are made only for modeCreate; a bare file name has none to make.
    if (!(openFlags & modeCreate)) return true;
    CStringU folder = Slashed(gGetPathDirectory(path));
    if (folder.IsEmpty()) return true;
    CStringU reason;
    if (gCreateDirectoryTree(folder, &reason)) return true;
    msError = Quoted("Can't create directory \"", folder, "\". ") + reason;
    return false;
}

BOOL TTextFile::OpenFile(const CStringU& path, UINT openFlags, CFileException* error) {
    // The error text, path and flags are reset first, so messages and SetEncoding's write check
    // refer to this open.
    msError.Empty();
    msPath = path;
    mnOpenFlags = openFlags;
    if (!CreateFileFolder(path, openFlags)) return FALSE;
    CFileException local;
    // A caller may pass no exception; the local one still lets the cause be read for the message.
    CFileException* e = error ? error : &local;
    if (!CFile::Open(path.ToAnsi().GetString(), openFlags, e)) {
        SetError(Quoted("Can't open file \"", GetDisplayPath(path), "\": ") + gFileExceptionText(e->m_cause));
        return FALSE;
    }
    // A FIFO or a device may never end; only files are read.
    const bool reads = (openFlags & (modeWrite | modeReadWrite)) != modeWrite;
    struct stat status {};
    // Every mode that can read, modeReadWrite and the plain read mode included, must open a
    // regular file; a write-only open is not checked.
    if (reads && (::fstat(mnFd, &status) != 0 || !S_ISREG(status.st_mode))) {
        // The handle is closed and the caller's exception is filled as for access denied, so a
        // failed check looks like any other failed open.
        CFile::Close();
        *e = CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, path.ToAnsi().GetString());
        SetError(Quoted("Can't open file \"", GetDisplayPath(path), "\": It is not a regular file."));
        return FALSE;
    }
    // A buffer is allocated only if none is held; the empty buffer then sits at physical offset 0.
    if (!mpBuffer) mpBuffer.reset(new char[kBufferSize]);
    mnFill = mnCursor = 0;
    mnBufferStart = 0;
    mbModified = false;
    return TRUE;
}

BOOL TTextFile::Open(const CStringU& path, UINT openFlags, CFileException* error) {
    if (!OpenFile(path, openFlags, error)) return FALSE;
    meEncoding = TextEncodingAnsi;
    // Detection reads the first bytes directly, so the starting encoding does not affect it. Seek
    // then skips the mark found: a UTF-8 mark puts reading at physical offset 3.
    meEncoding = DetectEncoding(TextEncodingAnsi);
    Seek(0, begin);
    return TRUE;
}

BOOL TTextFile::Open(const CStringU& path, TeTextEncoding encoding, UINT openFlags, CFileException* error) {
    if (!OpenFile(path, openFlags, error)) return FALSE;
    // For a file opened for reading, the encoding found in the file wins over `encoding`; only a
    // failure to write the mark closes the file again.
    if (!SetEncoding(encoding)) {
        Close();
        return FALSE;
    }
    Seek(0, begin);
    return TRUE;
}

// Messages show the path in Unix form.
CStringU TTextFile::GetDisplayPath(const CStringU& path) { return CStringU().FromUtf8IfNeeded(gToUnixPath(path)); }

void TTextFile::SetError(const CStringU& text) {
    // The first error wins, so a later failure caused by the first cannot hide its text; only
    // OpenFile clears it.
    if (msError.IsEmpty()) msError = text;
}

void TTextFile::SetWriteError() {
    SetError(Quoted("Error writing to file \"", GetDisplayPath(msPath), "\": ") + gErrorText(GetLastError()));
}

// The number of mark bytes in front of the text for the current encoding; every position the
// caller sees is shifted by it.
std::size_t TTextFile::MarkSize() const {
    switch (meEncoding) {
    case TextEncodingUtf8Bom: return 3;
    case TextEncodingUtf16LEBom:
    case TextEncodingUtf16BEBom: return 2;
    default: return 0;
    }
}

void TTextFile::ReleaseBuffers() {
    // Nothing is written here, so callers must flush first; Close and the destructor do.
    mpBuffer.reset();
    mLine.clear();
    mLine.shrink_to_fit();
    mnFill = mnCursor = 0;
    mbModified = false;
}

// ---------------------------------------------------------------- encodings

TeTextEncoding TTextFile::DetectEncoding(TeTextEncoding defaultEncoding) {
    if (!IsOpen()) return defaultEncoding;
    // The raw position is restored afterwards, so detection can run at any point.
    const ULONGLONG remembered = RawPosition();
    unsigned char b[3] = {};
    RawSeek(0);
    const UINT n = RawRead(b, 3);
    RawSeek(remembered);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return TextEncodingUtf8Bom;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return TextEncodingUtf16LEBom;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return TextEncodingUtf16BEBom;
    // Marks are tested first. Without one, a zero byte in the first pair means UTF-16: 00 48 reads
    // as big-endian and 48 00 as little-endian. Files shorter than two bytes keep the default.
    if (n >= 2 && b[0] == 0x00 && b[1] != 0x00) return TextEncodingUtf16BE;
    // The first byte must not begin a mark, so pairs such as FF 00 stay with the default.
    if (n >= 2 && b[0] != 0xEF && b[0] != 0xFF && b[0] != 0xFE && b[0] != 0x00 && b[1] == 0x00) return TextEncodingUtf16LE;
    return defaultEncoding;
}

bool TTextFile::SetEncoding(TeTextEncoding encoding) {
    meEncoding = encoding;
    // Without write flags, the file's own mark or zero pattern decides, and `encoding` is only the
    // fallback.
    if (!(mnOpenFlags & (modeWrite | modeReadWrite))) {
        meEncoding = DetectEncoding(encoding);
        return true;
    }
    // A mark is written only into an empty file; a file that holds text keeps whatever it starts
    // with. Unmarked encodings write nothing.
    if (GetLength() > 0) return true;
    const unsigned char* mark = nullptr;
    UINT size = 0;
    if (encoding == TextEncodingUtf8Bom) {
        mark = kMarkUtf8;
        size = 3;
    } else if (encoding == TextEncodingUtf16LEBom) {
        mark = kMarkUtf16LE;
        size = 2;
    } else if (encoding == TextEncodingUtf16BEBom) {
        mark = kMarkUtf16BE;
        size = 2;
    }
    if (size == 0) return true;
    try {
        // The mark goes straight to offset 0, past the buffer. The buffer is then emptied and
        // placed after the mark, at 2 or 3.
        RawSeek(0);
        RawWrite(mark, size);
    } catch (const CFileException&) {
        SetWriteError();
        return false;
    }
    mnFill = mnCursor = 0;
    mnBufferStart = size;
    return true;
}

// ---------------------------------------------------------------- raw access

ULONGLONG TTextFile::RawPosition() const { return mbInMemory ? mnTextPosition : CFile::GetPosition(); }

ULONGLONG TTextFile::RawLength() const { return mbInMemory ? mpTarget->GetByteCount() : CFile::GetLength(); }

void TTextFile::RawSeek(ULONGLONG position) {
    if (mbInMemory) mnTextPosition = position;
    else CFile::Seek(static_cast<LONGLONG>(position), begin);
}

UINT TTextFile::RawRead(void* buffer, UINT count) {
    if (!mbInMemory) return CFile::Read(buffer, count);
    // In memory, the target's bytes act as the file and mnTextPosition as the file pointer;
    // reading at or past the end gives 0.
    const ULONGLONG length = mpTarget->GetByteCount();
    if (mnTextPosition >= length) return 0;
    const UINT n = static_cast<UINT>(std::min<ULONGLONG>(count, length - mnTextPosition));
    std::memcpy(buffer, mpTarget->GetText() + mnTextPosition, n);
    mnTextPosition += n;
    return n;
}

void TTextFile::RawWrite(const void* buffer, UINT count) {
    if (!mbInMemory) {
        CFile::Write(buffer, count);
        return;
    }
    // Each write copies the whole text out and back, so its cost grows with the text. The position
    // is clamped to the end, so writing beyond it appends without a gap. "abcdef" with position 4
    // and "XYZ" takes the last branch and becomes "abcdXYZ"; with "X" it takes the middle branch
    // and becomes "abcdXf".
    std::string text(mpTarget->GetText(), mpTarget->GetByteCount());
    const std::size_t at = static_cast<std::size_t>(std::min<ULONGLONG>(mnTextPosition, text.size()));
    const char* bytes = static_cast<const char*>(buffer);
    if (at == text.size()) text.append(bytes, count);
    else if (at + count < text.size()) text.replace(at, count, bytes, count);
    else text.replace(at, std::string::npos, bytes, count);
    mpTarget->FromUtf8IfNeeded(text.data(), text.size());
    mnTextPosition = at + count;
}

void TTextFile::RawSetLength(ULONGLONG length) {
    if (!mbInMemory) {
        CFile::SetLength(length);
        return;
    }
    std::string text(mpTarget->GetText(), mpTarget->GetByteCount());
    // Growing pads with NUL bytes; shrinking cuts the text.
    text.resize(static_cast<std::size_t>(length), '\0');
    mpTarget->FromUtf8IfNeeded(text.data(), text.size());
}

// ---------------------------------------------------------------- positions

ULONGLONG TTextFile::GetPosition() const {
    // While the buffer holds bytes, the raw pointer sits at its end, so the place is start plus
    // cursor. A UTF-8 mark, start 3 and cursor 10 give text position 10.
    const ULONGLONG physical = mnFill > 0 ? mnBufferStart + mnCursor : RawPosition();
    return physical > MarkSize() ? physical - MarkSize() : 0;
}

void TTextFile::SetFilePath(const char* newName) {
    CFile::SetFilePath(newName);
    // Keeps msPath, which messages use, in step with the base.
    msPath = CStringU().FromAnsi(newName);
}

ULONGLONG TTextFile::Seek(LONGLONG offset, UINT from) {
    ULONGLONG target = 0;
    // current adds to the physical place, which already includes the mark; begin and end take text
    // positions and get the mark added.
    if (from == current) target = static_cast<ULONGLONG>(static_cast<LONGLONG>(mnBufferStart + mnCursor) + offset);
    else if (from == end) target = static_cast<ULONGLONG>(static_cast<LONGLONG>(GetLength() + MarkSize()) + offset);
    else target = static_cast<ULONGLONG>(offset) + MarkSize();
    // A target inside the filled buffer, its end included, only moves the cursor and keeps
    // unwritten bytes. Any other target first flushes, then leaves an empty buffer there.
    if (mnFill > 0 && target >= mnBufferStart && target <= mnBufferStart + mnFill) {
        mnCursor = static_cast<std::size_t>(target - mnBufferStart);
    } else {
        FlushBuffer();
        RawSeek(target);
        mnBufferStart = target;
    }
    return target > MarkSize() ? target - MarkSize() : 0;
}

ULONGLONG TTextFile::GetLength() const {
    if (!IsOpen()) return 0;
    // Buffered bytes may reach past the end on disk: a raw length of 100 with 50 bytes buffered
    // from 90 counts as 140 physical bytes.
    const ULONGLONG physical = std::max<ULONGLONG>(RawLength(), mnBufferStart + mnFill);
    return physical > MarkSize() ? physical - MarkSize() : 0;
}

void TTextFile::SetLength(ULONGLONG length) {
    // The buffer is written first so that the raw length is final; if that fails, the length is
    // left as it is.
    if (!FlushBuffer()) return;
    // The length counts text, as every position does: the mark stays in front of it.
    RawSetLength(length + MarkSize());
    // A buffer start past the new end is pulled back to it.
    if (mnBufferStart > RawLength()) {
        mnBufferStart = RawLength();
        RawSeek(mnBufferStart);
    }
    // In a writable file now empty of text, this writes the mark again and sets the start after
    // it; a read-only file is detected again.
    SetEncoding(meEncoding);
}

void TTextFile::LockRange(ULONGLONG position, ULONGLONG count) {
    // Locks cover physical bytes, so the mark is added; memory text takes no lock.
    if (!mbInMemory) CFile::LockRange(position + MarkSize(), count);
}

void TTextFile::UnlockRange(ULONGLONG position, ULONGLONG count) {
    if (!mbInMemory) CFile::UnlockRange(position + MarkSize(), count);
}

void TTextFile::Flush() {
    FlushBuffer();
    // The buffer goes first, then the system's own buffers; memory mode has none of those.
    if (!mbInMemory && IsHandleValid()) CFile::Flush();
}

void TTextFile::Close() {
    // Flushes before ReleaseBuffers, which writes nothing; the start is reset for a later open.
    if (IsOpen()) FlushBuffer();
    ReleaseBuffers();
    mnBufferStart = 0;
    if (IsHandleValid()) CFile::Close();
}

// ---------------------------------------------------------------- buffered reading and writing

bool TTextFile::FlushBuffer() {
    if (mnFill == 0) return true;
    bool ok = true;
    if (mbModified) {
        try {
            // Dirty bytes are written in full at the buffer's start, even when the cursor stands
            // before their end.
            RawSeek(mnBufferStart);
            RawWrite(mpBuffer.get(), static_cast<UINT>(mnFill));
            mbModified = false;
        } catch (const CFileException&) {
            SetWriteError();
            ok = false;
        }
    }
    // The next buffer begins at the cursor, not at the end of the fill, so bytes past the cursor
    // are read again later: start 0, fill 500 and cursor 100 give start 100.
    mnBufferStart += mnCursor;
    try {
        RawSeek(mnBufferStart);
    } catch (const CFileException&) {
        ok = false;
    }
    // The buffer is emptied even when the write failed; false reports the failure, with the text
    // in msError.
    mnFill = mnCursor = 0;
    mbModified = false;
    return ok;
}

bool TTextFile::Refill() {
    try {
        // Fills from the raw pointer, which FlushBuffer leaves at mnBufferStart; a read error
        // counts as the end.
        mnBufferStart = RawPosition();
        mnFill = RawRead(mpBuffer.get(), static_cast<UINT>(kBufferSize));
    } catch (const CFileException&) {
        mnFill = 0;
    }
    mnCursor = 0;
    return mnFill > 0;
}

UINT TTextFile::Read(void* buffer, UINT count) {
    if (!IsOpen() || !mpBuffer || count == 0) return 0;
    auto* out = static_cast<char*>(buffer);
    UINT total = 0;
    // First comes what the buffer still holds; once that is used up, FlushBuffer moves the start
    // past it.
    const std::size_t held = std::min<std::size_t>(mnFill - mnCursor, count);
    std::memcpy(out, mpBuffer.get() + mnCursor, held);
    mnCursor += held;
    total += static_cast<UINT>(held);
    if (mnCursor == mnFill && mnFill > 0) FlushBuffer();
    UINT wanted = count - total;
    if (wanted == 0) return total;
    // A large rest is read straight into `out`, all but one buffer's worth, so the last part
    // refills the buffer for the reads that follow: wanted = kBufferSize + 10 reads 10 bytes
    // directly and kBufferSize through the buffer.
    if (wanted >= kBufferSize) {
        const UINT direct = wanted - static_cast<UINT>(kBufferSize);
        UINT got = 0;
        try {
            got = RawRead(out + total, direct);
        } catch (const CFileException&) {
            return total;
        }
        total += got;
        // The buffer stays empty, so its start follows the raw pointer.
        mnBufferStart += got;
        // A short direct read means the end was reached.
        if (got < direct) return total;
        wanted -= got;
    }
    if (!Refill()) return total;
    const std::size_t n = std::min<std::size_t>(wanted, mnFill);
    std::memcpy(out + total, mpBuffer.get(), n);
    mnCursor = n;
    return total + static_cast<UINT>(n);
}

void TTextFile::Write(const void* data, UINT count) {
    // Without a buffer (never opened, or a failed open) nothing can be held, so it throws.
    if (!mpBuffer) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, msPath.ToAnsi().GetString());
    const auto* in = static_cast<const char*>(data);
    // Bytes overwrite the buffer from the cursor; the fill grows only when writing goes past it.
    const std::size_t n = std::min<std::size_t>(kBufferSize - mnCursor, count);
    std::memcpy(mpBuffer.get() + mnCursor, in, n);
    mnCursor += n;
    if (n) mbModified = true;
    mnFill = std::max(mnFill, mnCursor);
    // A full buffer is written out, and only then can count exceed n. The rest goes straight to
    // the file at the new start, which then moves past it.
    if (mnCursor == kBufferSize && !FlushBuffer())
        throw CFileException(CFileException::genericException, static_cast<LONG>(GetLastError()), msPath.ToAnsi().GetString());
    if (count > n) {
        RawWrite(in + n, static_cast<UINT>(count - n));
        mnBufferStart += count - n;
    }
}

bool TTextFile::ReadLine(CStringU& line) {
    // The line's own buffer is reused for the next line, so it is emptied only at the end.
    if (!IsOpen() || !mpBuffer) {
        line.Empty();
        return false;
    }
    mLine.clear();
    ++mnLineNumber; // every call on an open object counts, also the one that finds the end
    bool gotAny = false;
    if (IsWide()) {
        std::u16string units;
        // The byte limit becomes a unit limit: 1024 bytes allow 512 units.
        const std::size_t limit = gnLineLimit.load(std::memory_order_relaxed) / 2;
        for (;;) {
            unsigned char pair[2];
            const UINT got = Read(pair, 2);
            if (got == 1) { // half a unit at the end is undecodable, like any broken sequence
                units.push_back(u'\xFFFD');
                gotAny = true;
            }
            if (got != 2) break;
            gotAny = true;
            // Bytes 41 00 make the unit 0x0041 in little-endian and 0x4100 in big-endian.
            const char16_t unit = IsBigEndian() ? static_cast<char16_t>((pair[0] << 8) | pair[1])
                                                : static_cast<char16_t>((pair[1] << 8) | pair[0]);
            // CR units are dropped wherever they stand; only LF ends a line, and the end of the
            // data ends the last one.
            if (unit == 13) continue;
            if (unit == 10) break;
            if (units.size() >= limit) return EndLongLine(line);
            units.push_back(unit);
        }
        // Reading nothing at all means the end, so a file that ends with LF gives no extra empty
        // line.
        if (!gotAny) {
            line.Empty();
            return false;
        }
        // As on the byte path, the text ends at its first NUL unit.
        const std::size_t nul = units.find(u'\0');
        if (nul != std::u16string::npos) units.resize(nul);
        line.FromUtf16(units.c_str(), units.size());
    } else {
        // Scan the buffer in place; a refill happens only when it runs dry.
        const std::size_t limit = gnLineLimit.load(std::memory_order_relaxed);
        for (;;) {
            // An exhausted buffer is flushed, which moves its start to the cursor, before the next
            // block is read.
            if (mnCursor >= mnFill) {
                if (mnFill > 0) FlushBuffer();
                if (!Refill()) break;
            }
            gotAny = true;
            const char* start = mpBuffer.get() + mnCursor;
            const std::size_t available = mnFill - mnCursor;
            if (mLine.empty()) {
                // Usually the whole line lies in the buffer, ended by LF or CR LF: one scan finds
                // that end and converts the line from there, without a copy.
                const char* stop = FindLineStop(start, available);
                const char* end = stop;
                // A CR counts only if LF follows inside the buffer; a lone CR, a NUL or a CR at
                // the buffer's end takes the slow way. "ab\r\ncd" stops at 2 and ends at 3: the
                // line is "ab" and the cursor moves 4.
                if (stop && *stop == '\r' && stop + 1 < start + available && stop[1] == '\n') ++end;
                if (stop && *end == '\n') {
                    const std::size_t length = static_cast<std::size_t>(stop - start);
                    if (length > limit) return EndLongLine(line);
                    mnCursor += static_cast<std::size_t>(end - start) + 1;
                    if (meEncoding == TextEncodingAnsi) line.FromAnsi(start, length);
                    else line.FromUtf8IfNeeded(start, length);
                    return true;
                }
            }
            // The slow path gathers into mLine, across refills, up to the next LF, or the whole
            // rest when there is none.
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
            const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : available;
            const char* cr = static_cast<const char*>(std::memchr(start, '\r', take));
            if (!cr) {
                mLine.append(start, take);
            } else if (cr == start + take - 1) { // the usual CR LF ending
                mLine.append(start, take - 1);
            } else {
                const std::size_t before = mLine.size();
                mLine.append(start, take);
                mLine.erase(std::remove(mLine.begin() + static_cast<std::ptrdiff_t>(before), mLine.end(), '\r'), mLine.end());
            }
            mnCursor += take + (lf ? 1 : 0);
            // The limit is checked after each piece, so a line is rejected as soon as its gathered
            // bytes pass it.
            if (mLine.size() > limit) return EndLongLine(line);
            if (lf) break;
        }
        if (!gotAny) {
            line.Empty();
            return false;
        }
        mLine.resize(std::strlen(mLine.c_str())); // the text ends at its first NUL
        // ANSI bytes are converted from the code page; any other narrow encoding goes through
        // FromUtf8IfNeeded.
        if (meEncoding == TextEncodingAnsi) line.FromAnsi(mLine.data(), mLine.size());
        else line.FromUtf8IfNeeded(mLine.data(), mLine.size());
    }
    return true;
}

bool TTextFile::EndLongLine(CStringU& line) {
    // The message gives the line number counted by ReadLine and the limit in bytes.
    SetError(gFormatU(CStringU("Line %I64u of file \"%s\" is longer than %I64u bytes; reading stopped."),
                      static_cast<std::uint64_t>(mnLineNumber), GetDisplayPath(msPath),
                      static_cast<std::uint64_t>(gnLineLimit.load(std::memory_order_relaxed))));
    mLine.clear();
    mLine.shrink_to_fit();
    line.Empty();
    // Seeking to the end makes every later ReadLine answer false. A seek error is ignored, and
    // callers can tell this stop from the end only by the error text.
    try {
        Seek(0, end); // the rest of the line would come back as lines of their own
    } catch (const CFileException&) {
    }
    return false;
}

CStringU TTextFile::ReadAll() {
    // Each line gets an LF, the last one too, so "a\r\nb" reads as "a\nb\n". A line over the limit
    // silently ends the text there, with the reason in the error text.
    CStringU all, line;
    std::string bytes;
    while (ReadLine(line)) {
        bytes.append(line.GetText(), line.GetByteCount());
        bytes.push_back('\n');
    }
    return all.FromUtf8IfNeeded(bytes.data(), bytes.size());
}

BOOL TTextFile::WriteTranslated(const char* bytes, std::size_t count) {
    if (!IsOpen() || !mpBuffer) return FALSE;
    const bool binary = (mnOpenFlags & typeBinary) != 0;
    std::string out;
    out.reserve(count + count / 16);
    // The text ends at the first NUL or after `count` bytes. The line count starts at 1 with the
    // first byte and rises at each LF.
    for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
        if (mnLineNumber == 0) mnLineNumber = 1;
        const char c = bytes[i];
        // In text mode, every CR is dropped and every LF is written as CR LF, so "a\r\nb\n"
        // becomes "a\r\nb\r\n"; binary files get the bytes as they are.
        if (!binary && c == '\r') continue;
        if (!binary && c == '\n') {
            out += "\r\n";
            ++mnLineNumber;
            continue;
        }
        out.push_back(c);
    }
    try {
        // One Write covers the whole text; a failure sets the error text instead of throwing.
        Write(out.data(), static_cast<UINT>(out.size()));
    } catch (const CFileException&) {
        SetWriteError();
        return FALSE;
    }
    return TRUE;
}

BOOL TTextFile::WriteTranslatedUnits(const char16_t* units, std::size_t count) {
    if (!IsOpen() || !mpBuffer) return FALSE;
    const bool binary = (mnOpenFlags & typeBinary) != 0;
    const bool big = IsBigEndian();
    std::string out;
    out.reserve(count * 2 + 16);
    // Each unit becomes two bytes in the file's byte order: 0x20AC is 20 AC big-endian and AC 20
    // little-endian.
    auto put = [&out, big](char16_t u) {
        if (big) {
            out.push_back(static_cast<char>(u >> 8));
            out.push_back(static_cast<char>(u & 0xFF));
        } else {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
    };
    // Same rules as WriteTranslated, applied to units: NUL ends the text, and unless the file is
    // binary, CR is dropped and LF becomes CR LF.
    for (std::size_t i = 0; i < count && units[i] != 0; ++i) {
        if (mnLineNumber == 0) mnLineNumber = 1;
        const char16_t u = units[i];
        if (!binary && u == 13) continue;
        if (!binary && u == 10) {
            put(13);
            put(10);
            ++mnLineNumber;
            continue;
        }
        put(u);
    }
    try {
        Write(out.data(), static_cast<UINT>(out.size()));
    } catch (const CFileException&) {
        SetWriteError();
        return FALSE;
    }
    return TRUE;
}

BOOL TTextFile::WriteString(const CStringU& text) {
    // UTF-16 files get units, ANSI files code-page bytes and UTF-8 files the bytes as held; no
    // mark is written here.
    if (IsWide()) {
        const CStringW w = text.ToUtf16();
        return WriteTranslatedUnits(w.GetString(), static_cast<std::size_t>(w.GetLength()));
    }
    if (meEncoding == TextEncodingAnsi) {
        const CString ansi = text.ToAnsi();
        return WriteTranslated(ansi.GetString(), static_cast<std::size_t>(ansi.GetLength()));
    }
    return WriteTranslated(text.GetText(), text.GetByteCount());
}

BOOL TTextFile::WriteText(const char* text) {
    // A null text counts as empty. `text` is taken as ANSI only for UTF-16 files; otherwise its
    // bytes go out unconverted, whatever the encoding.
    if (!text) text = "";
    if (IsWide()) {
        const CStringW w = CStringU().ConvertFromAnsi(text).ToUtf16();
        return WriteTranslatedUnits(w.GetString(), static_cast<std::size_t>(w.GetLength()));
    }
    return WriteTranslated(text, std::strlen(text));
}

BOOL TTextFile::WriteChars(const char* text, std::size_t length) {
    // Narrow files get the bytes as given, with no LF translation, no stop at NUL and no line
    // counting; UTF-16 files convert from ANSI and translate as usual.
    if (!IsOpen() || !mpBuffer) return FALSE;
    if (IsWide()) {
        const CStringW w = CStringU().ConvertFromAnsi(text, length).ToUtf16();
        return WriteTranslatedUnits(w.GetString(), static_cast<std::size_t>(w.GetLength()));
    }
    try {
        Write(text, static_cast<UINT>(length));
    } catch (const CFileException&) {
        SetWriteError();
        return FALSE;
    }
    return TRUE;
}

TTextFile& TTextFile::operator<<(const CStringU& text) {
    // The result is dropped; a failure is left in the error text.
    WriteString(text);
    return *this;
}

TTextFile& TTextFile::operator<<(int value) { return *this << gFormatU(CStringU("%d"), value); }
TTextFile& TTextFile::operator<<(unsigned int value) { return *this << gFormatU(CStringU("%u"), value); }
TTextFile& TTextFile::operator<<(std::int64_t value) { return *this << gFormatU(CStringU("%I64d"), value); }
TTextFile& TTextFile::operator<<(std::uint64_t value) { return *this << gFormatU(CStringU("%I64u"), value); }
// Twelve significant digits: 1.0/3 prints as 0.333333333333.
TTextFile& TTextFile::operator<<(double value) { return *this << gFormatU(CStringU("%.12g"), value); }
