// The system's buffered text file: reading and writing line by line in the ANSI code page, UTF-8
// or UTF-16 (either byte order), with or without a byte-order mark. The encoding is detected on
// opening, the mark is written only into an empty file and hidden from every position and
// length. The first failure since the last open is kept as a message instead of being thrown.
// The same object can work on a CStringU in memory instead of a file.
//
// Thread rule: one object is used by one thread at a time.
#pragma once

#include "foundation/CStringU.h"
#include "platform/mfc/File.h"

#include <cstdint>
#include <memory>
#include <string>

enum TeTextEncoding : std::int32_t {
    TextEncodingAnsi = 0,
    TextEncodingUtf8 = 1,
    TextEncodingUtf16LE = 2,
    TextEncodingUtf16BE = 3,
    TextEncodingUtf8Bom = 4,
    TextEncodingUtf16LEBom = 5,
    TextEncodingUtf16BEBom = 6,
};

class TTextFile : public CFile {
public:
    static constexpr std::size_t kBufferSize = 0x100000;
    // A longer line ends the reading with an error text, so that a file without line ends
    // cannot take all memory.
    static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

    TTextFile();
    // Opens an existing or new file with the caller's flags; "/" in the path becomes "\".
    TTextFile(const CStringU& path, UINT openFlags);
    // Creates (or empties) a file for writing, its folder first, and writes the encoding's mark.
    TTextFile(const CStringU& path, TeTextEncoding encoding);
    // In memory, over a private copy of the text, or over the caller's string.
    TTextFile(TeTextEncoding encoding, const CStringU& text, const CStringU& name);
    TTextFile(TeTextEncoding encoding, CStringU* target, const CStringU& name);
    ~TTextFile() override;

    virtual BOOL Open(const CStringU& path, UINT openFlags, CFileException* error = nullptr);
    BOOL Open(const CStringU& path, TeTextEncoding encoding, UINT openFlags, CFileException* error = nullptr);
    bool IsOpen() const { return mbInMemory || IsHandleValid(); }

    // False at the end, and after a line longer than the limit (the error text says so).
    bool ReadLine(CStringU& line);
    CStringU ReadAll();
    BOOL WriteString(const CStringU& text);
    BOOL WriteText(const char* text);
    BOOL WriteChars(const char* text, std::size_t length);
    TTextFile& operator<<(const CStringU& text);
    TTextFile& operator<<(int value);
    TTextFile& operator<<(unsigned int value);
    TTextFile& operator<<(std::int64_t value);
    TTextFile& operator<<(std::uint64_t value);
    TTextFile& operator<<(double value);
    // Writes the pending buffer; false after a write failure, which is recorded.
    bool FlushBuffer();

    const CStringU& GetErrorText() const { return msError; }
    std::uint64_t GetLineNumber() const { return mnLineNumber; }
    TeTextEncoding GetEncoding() const { return meEncoding; }
    const CStringU& GetPath() const { return msPath; }
    bool SetEncoding(TeTextEncoding encoding);
    TeTextEncoding DetectEncoding(TeTextEncoding defaultEncoding);

    // Positions and lengths count without the byte-order mark.
    ULONGLONG GetPosition() const override;
    void SetFilePath(const char* newName) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    void SetLength(ULONGLONG length) override;
    ULONGLONG GetLength() const override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void LockRange(ULONGLONG position, ULONGLONG count) override;
    void UnlockRange(ULONGLONG position, ULONGLONG count) override;
    void Flush() override;
    void Close() override;

    // The path as messages show it: the host form under Wine.
    static CStringU GetDisplayPath(const CStringU& path);

private:
    void InitMemory(TeTextEncoding encoding, const CStringU& name);
    // The steps both opens share: folder, framework open, buffer; the encoding is the caller's.
    BOOL OpenFile(const CStringU& path, UINT openFlags, CFileException* error);
    bool CreateFileFolder(const CStringU& path, UINT openFlags);
    void SetError(const CStringU& text);
    void SetWriteError();
    std::size_t MarkSize() const;
    bool IsWide() const { return meEncoding == TextEncodingUtf16LE || meEncoding == TextEncodingUtf16BE || meEncoding == TextEncodingUtf16LEBom || meEncoding == TextEncodingUtf16BEBom; }
    bool IsBigEndian() const { return meEncoding == TextEncodingUtf16BE || meEncoding == TextEncodingUtf16BEBom; }
    bool Refill();
    bool EndLongLine(CStringU& line);
    BOOL WriteTranslated(const char* bytes, std::size_t count);
    BOOL WriteTranslatedUnits(const char16_t* units, std::size_t count);
    void ReleaseBuffers();

    // The raw file or text, past the buffer.
    ULONGLONG RawPosition() const;
    ULONGLONG RawLength() const;
    void RawSeek(ULONGLONG position);
    UINT RawRead(void* buffer, UINT count);
    void RawWrite(const void* buffer, UINT count);
    void RawSetLength(ULONGLONG length);

    std::string mLine;
    std::unique_ptr<char[]> mpBuffer;
    std::size_t mnFill = 0;
    ULONGLONG mnBufferStart = 0;
    std::size_t mnCursor = 0;
    bool mbModified = false;
    TeTextEncoding meEncoding = TextEncodingAnsi;
    UINT mnOpenFlags = 0;
    CStringU msError;
    CStringU msPath;
    bool mbInMemory = false;
    CStringU msOwnText;
    CStringU* mpTarget = nullptr;
    ULONGLONG mnTextPosition = 0;
    std::uint64_t mnLineNumber = 0;
};

// Lowers the line limit so that tests need no huge files; 0 restores kMaxLineBytes.
void gSetTextFileLineLimitForTesting(std::size_t bytes);
