// The editor's text buffer: lines of text with their flags (bookmarks), the text's encoding and
// line-end style as found on disk, the modified flag and the undo history. Lines are kept as
// UTF-8; positions are (line, column) with the column counted in UTF-16 units of the line, as
// the views show it. Views listen for changes.
//
// Files are read whole and decoded: a byte-order mark decides (UTF-8, UTF-16 LE or BE);
// without one, text that is valid UTF-8 is UTF-8, other text is read in the ANSI code page, or
// as Latin-1 when that code page is UTF-8, so that every byte comes back unchanged when the
// file is saved. Saving writes a temporary file beside the target and renames it over the
// target, so a failed save leaves the old file whole.
//
// Thread rule: one thread at a time (the GUI thread).
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qedit {

constexpr int CRLF_STYLE_AUTOMATIC = -1;
constexpr int CRLF_STYLE_DOS = 0;  // CR LF
constexpr int CRLF_STYLE_UNIX = 1; // LF
constexpr int CRLF_STYLE_MAC = 2;  // CR

// Utf16LE and Utf16BE carry their byte-order mark; the NoMark forms are files found without one.
enum class TeEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Latin1, Ansi, Utf16LENoMark, Utf16BENoMark };

// Find flags.
constexpr DWORD FIND_MATCH_CASE = 0x0001;
constexpr DWORD FIND_WHOLE_WORD = 0x0002;
constexpr DWORD FIND_DIRECTION_UP = 0x0010;

// Line flags.
constexpr DWORD LF_BOOKMARK = 0x0001;
constexpr DWORD LF_EXECUTION = 0x0002;

class TEditTextBuffer;

// Told about every change of the buffer.
class TTextBufferListener {
public:
    virtual ~TTextBufferListener() = default;
    // Lines from firstLine changed; lineDelta lines were inserted (> 0) or removed (< 0) there;
    // lastLine is the last line whose text changed, -1 for "all the rest".
    virtual void OnBufferChanged(TEditTextBuffer* pBuffer, int firstLine, int lastLine,
                                 int lineDelta) = 0;
    // The whole text was replaced (load, reset).
    virtual void OnBufferReset(TEditTextBuffer* pBuffer) = 0;
    // The buffer is being destroyed; forget it.
    virtual void OnBufferDestroyed(TEditTextBuffer* pBuffer) {}
};

class TEditTextBuffer {
public:
    TEditTextBuffer();
    virtual ~TEditTextBuffer();
    TEditTextBuffer(const TEditTextBuffer&) = delete;
    TEditTextBuffer& operator=(const TEditTextBuffer&) = delete;

    // An empty buffer of one empty line.
    bool InitNew(int nCrlfStyle = CRLF_STYLE_DOS);
    bool IsInitialized() const { return mbInit; }
    void FreeAll();

    // Reads the file (see above). On failure the buffer is unchanged and the reason is in error.
    bool LoadFromFile(const char* lpszFileName, int nCrlfStyle = CRLF_STYLE_AUTOMATIC,
                      std::string* error = nullptr);
    // Replaces the text with ANSI-code-page text (length -1: up to the terminator).
    bool LoadFromBuffer(const char* text, int length = -1);
    // Replaces the text with text another loader has decoded to UTF-8, split into lines as
    // LoadFromFile splits them; the encoding and line-end style (AUTOMATIC: the first break's)
    // are kept for saving. Clean and without undo history, as after LoadFromFile.
    void LoadFromText(std::string_view utf8, TeEncoding encoding,
                      int nCrlfStyle = CRLF_STYLE_AUTOMATIC);
    // Writes the text in its encoding with the line-end style (AUTOMATIC: the one found on
    // load). Through a temporary file; false (and the reason) when it cannot be written.
    bool SaveToFile(const char* lpszFileName, int nCrlfStyle = CRLF_STYLE_AUTOMATIC,
                    bool bClearModifiedFlag = true, std::string* error = nullptr);

    int GetLineCount() const { return static_cast<int>(mLines.size()); }
    int GetLineLength(int nLine) const; // in UTF-16 units
    QString GetLineText(int nLine) const;
    std::string_view GetLineUtf8(int nLine) const;
    DWORD GetLineFlags(int nLine) const;
    void SetLineFlag(int nLine, DWORD dwFlag, bool bSet, bool bRemoveFromPreviousLine = false);
    // The next or previous line (wrapping) with the flag, -1 when none.
    int FindNextLineWithFlag(int nLine, DWORD dwFlag, bool bForward) const;
    bool HasLineWithFlag(DWORD dwFlag) const;
    void ClearLineFlags(DWORD dwFlag);
    // The longest line length in bytes seen so far (a bound for horizontal scrolling).
    int GetMaxLineLength() const { return mnMaxLineLength; }

    // The text between two positions, lines joined with "\n".
    QString GetText(CPoint start, CPoint end) const;
    QString GetAllText() const;
    // Clamps a position into the text.
    CPoint Clamp(CPoint pos) const;

    // ---- editing; each edit is one undo step unless grouped
    // Inserts text ("\n" separates lines) at pos; endPos receives the position after it.
    bool InsertText(CPoint pos, const QString& text, CPoint& endPos);
    bool DeleteText(CPoint start, CPoint end);
    // Inserts a whole line before line nPosition (-1 or the line count: at the end).
    bool InsertLine(const char* text, int length = -1, int nPosition = -1);
    // Appends text to the end of line nLine.
    bool AppendLine(int nLine, const char* text, int length = -1);
    // Appends ANSI-code-page text at the end of the buffer: it continues the last line and each
    // line break starts a new line. Not undoable (a log, not an edit).
    void AppendText(const char* text, int length = -1);

    void BeginUndoGroup(bool bMergeWithPrevious = false);
    void FlushUndoGroup();
    bool CanUndo() const;
    bool CanRedo() const;
    // Undoes the last step; cursor receives where the change was.
    bool Undo(CPoint& cursor);
    bool Redo(CPoint& cursor);
    void SetUndoEnabled(bool bEnabled);

    bool IsModified() const { return mbModified; }
    void SetModified(bool bModified = true);
    bool GetReadOnly() const { return mbReadOnly; }
    void SetReadOnly(bool bReadOnly = true) { mbReadOnly = bReadOnly; }

    TeEncoding GetEncoding() const { return mEncoding; }
    void SetEncoding(TeEncoding encoding) { mEncoding = encoding; }
    int GetCRLFMode() const { return mnCrlfStyle; }
    void SetCRLFMode(int nCrlfStyle) { mnCrlfStyle = nCrlfStyle; }

    void AddListener(TTextBufferListener* pListener);
    void RemoveListener(TTextBufferListener* pListener);

    // Decoding used by LoadFromFile: bytes of a file to UTF-8 lines, with the encoding and
    // line-end style found. Exposed for tests and for the documents' own loaders.
    static void Decode(const std::string& bytes, std::vector<std::string>& lines,
                       TeEncoding& encoding, int& crlfStyle);
    static std::string Encode(const std::vector<std::string>& lines, TeEncoding encoding,
                              int crlfStyle);

protected:
    struct TLine {
        std::string text; // UTF-8
        DWORD flags = 0;
    };
    struct TUndoStep {
        bool insert; // the step inserted text (undo deletes it)
        CPoint start;
        CPoint end;
        QString text;
        int group;
    };

    void TakeLoadedLines(std::vector<std::string>& lines, TeEncoding encoding, int crlfStyle);
    void NotifyChanged(int firstLine, int lastLine, int lineDelta);
    void NotifyReset();
    void RecordUndo(bool insert, CPoint start, CPoint end, const QString& text);
    bool InsertRaw(CPoint pos, const QString& text, CPoint& endPos);
    bool DeleteRaw(CPoint start, CPoint end, QString* removed);
    void Track(const std::string& line) {
        if (static_cast<int>(line.size()) > mnMaxLineLength)
            mnMaxLineLength = static_cast<int>(line.size());
    }

    std::vector<TLine> mLines;
    bool mbInit = false;
    bool mbModified = false;
    bool mbReadOnly = false;
    TeEncoding mEncoding = TeEncoding::Utf8;
    int mnCrlfStyle = CRLF_STYLE_DOS;
    int mnMaxLineLength = 0;

    std::vector<TUndoStep> mUndo;
    std::size_t mnUndoPos = 0; // steps before it are done, from it on undone
    int mnGroup = 0;
    int mnGroupDepth = 0;
    bool mbUndoEnabled = true;
    std::size_t mnSavedUndoPos = 0;

    std::vector<TTextBufferListener*> mListeners;
};

// UTF-8 helpers for the views.
int gUtf16Length(std::string_view utf8);
// The byte offset of the UTF-16 column in the line (clamped).
std::size_t gByteOffsetOfColumn(std::string_view utf8, int column);
int gColumnOfByteOffset(std::string_view utf8, std::size_t offset);

} // namespace qedit
