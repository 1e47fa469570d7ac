/*
 * Holds a text as a vector of UTF-8 lines with flags, while callers address positions as CPoint,
 * with x in UTF-16 units and y as the line. Decode and Encode convert between file bytes and
 * lines; loading detects BOMs, UTF-8 and the ANSI code page, and saving reproduces the encoding
 * and line-break style. InsertText and DeleteText go through InsertRaw and DeleteRaw and record
 * each step in an undo list under a group number; Undo and Redo replay whole groups. Changes reach
 * listeners through NotifyChanged (first line, last line or -1, change in line count) or
 * NotifyReset.
 */
#include "platform/qedit/TextBuffer.h"

#include "platform/mfc/QtBridge.h"
#include "platform/win/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace qedit {

// Counts UTF-16 units from lead bytes alone, a four-byte sequence making a surrogate pair.
// Example: "a", "é", "€" and one emoji take 1+2+3+4 bytes and give 1+1+1+2 = 5. A sequence cut off
// at the end still counts fully, since the index jumps past the size.
int gUtf16Length(std::string_view s) {
    int n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            ++n;
        } else if (c >= 0xF0) {
            i += 4;
            n += 2;
        } else if (c >= 0xE0) {
            i += 3;
            ++n;
        } else if (c >= 0xC0) {
            i += 2;
            ++n;
        } else {
            ++i; // a stray continuation byte counts as one
            ++n;
        }
    }
    return n;
}

// Gives the byte offset of a UTF-16 column, held to the string's end, and stops before a character
// that would cross the column. In "a", an emoji and "b", column 2 falls inside the pair and gives
// byte 1, while column 3 gives byte 5.
std::size_t gByteOffsetOfColumn(std::string_view s, int column) {
    int n = 0;
    std::size_t i = 0;
    while (i < s.size() && n < column) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        int units = 1;
        if (c >= 0xF0) {
            len = 4;
            units = 2;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        if (n + units > column) break;
        i = std::min(s.size(), i + len);
        n += units;
    }
    return i;
}

// An offset past the end counts the whole line.
int gColumnOfByteOffset(std::string_view s, std::size_t offset) {
    return gUtf16Length(s.substr(0, std::min(offset, s.size())));
}

namespace {

// Checks lead bytes, continuation bytes, overlong forms and the 0x10FFFF limit; a sequence cut
// short by the end of the text fails.
bool IsValidUtf8(const std::string& s, std::size_t start) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = start;
    while (i < n) {
        // Fast path over ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // A byte with its high bit set anywhere in the word ends the fast path so the
            // byte-wise checks take over.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Example: C0 80 decodes to 0 in two bytes, below 0x80, so it is rejected as overlong.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false; // overlong or out of range
        i += len;
    }
    return true;
}

// Splits decoded UTF-8 text into lines at CR LF, LF and CR; the style is the first break's.
void SplitLines(const char* p, std::size_t n, std::vector<std::string>& lines, int& crlfStyle) {
    lines.clear();
    // The count of LF bytes sizes the reserve; text broken only by CR reserves too little and the
    // vector simply grows.
    std::size_t count = 1;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(
                                 q, '\n', static_cast<std::size_t>(p + n - q)))) != nullptr;
         ++q)
        ++count;
    lines.reserve(count);
    bool styleFound = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c != '\n' && c != '\r') continue;
        lines.emplace_back(p + start, i - start);
        if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            if (!styleFound) crlfStyle = CRLF_STYLE_DOS;
            ++i;
        } else if (!styleFound) {
            crlfStyle = c == '\r' ? CRLF_STYLE_MAC : CRLF_STYLE_UNIX;
        }
        // Only the first break sets the style; with no break crlfStyle keeps the caller's value.
        styleFound = true;
        start = i + 1;
    }
    // The remainder is always added as a line, so there is at least one: "a\r\nb\n" gives "a", "b"
    // and an empty last line, with DOS style.
    lines.emplace_back(p + start, n - start);
}

std::string QtToUtf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QString Utf8ToQt(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// When the ANSI code page is UTF-8 the bytes are taken as they are, without a conversion.
std::string AnsiToUtf8(const char* text, std::size_t length) {
    if (GetACP() == CP_UTF8) return std::string(text, length);
    return QtToUtf8(mfc::gToQString(text, static_cast<int>(length)));
}

} // namespace

void TEditTextBuffer::Decode(const std::string& bytes, std::vector<std::string>& lines,
                             TeEncoding& encoding, int& crlfStyle) {
    // DOS stays the style when the text has no line break.
    crlfStyle = CRLF_STYLE_DOS;
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // A UTF-8 BOM: the three mark bytes are skipped and the rest is split as UTF-8.
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        encoding = TeEncoding::Utf8Bom;
        SplitLines(bytes.data() + 3, n - 3, lines, crlfStyle);
        return;
    }
    if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        const bool little = u[0] == 0xFF;
        encoding = little ? TeEncoding::Utf16LE : TeEncoding::Utf16BE;
        // Halving the length after the mark drops an odd trailing byte.
        std::u16string wide((n - 2) / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const unsigned char a = u[2 + 2 * i], b = u[3 + 2 * i];
            wide[i] = static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
        }
        const std::string utf8 =
            QtToUtf8(QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
        SplitLines(utf8.data(), utf8.size(), lines, crlfStyle);
        return;
    }
    // Without a mark, text that is valid UTF-8 is read as UTF-8 before the code page is tried.
    if (IsValidUtf8(bytes, 0)) {
        encoding = TeEncoding::Utf8;
        SplitLines(bytes.data(), n, lines, crlfStyle);
        return;
    }
    std::string utf8;
    // Other bytes are read through the ANSI code page when it is not UTF-8.
    if (GetACP() != CP_UTF8) {
        encoding = TeEncoding::Ansi;
        utf8 = QtToUtf8(mfc::gToQString(bytes.data(), static_cast<int>(n)));
    } else {
        // Not UTF-8 while the ANSI code page is: Latin-1 keeps every byte for the way back.
        encoding = TeEncoding::Latin1;
        utf8 = QtToUtf8(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(n)));
    }
    SplitLines(utf8.data(), utf8.size(), lines, crlfStyle);
}

std::string TEditTextBuffer::Encode(const std::vector<std::string>& lines, TeEncoding encoding,
                                    int crlfStyle) {
    // Any style other than UNIX or MAC writes CR LF.
    const char* eol = crlfStyle == CRLF_STYLE_UNIX  ? "\n"
                      : crlfStyle == CRLF_STYLE_MAC ? "\r"
                                                    : "\r\n";
    // Two bytes per line covers the longest break, so the join does not reallocate.
    std::size_t total = 0;
    for (const std::string& l : lines)
        total += l.size() + 2;
    std::string utf8;
    utf8.reserve(total);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Breaks go only between lines; a loaded text that ended with a break has an empty last
        // line, so the break is written again on save.
        if (i) utf8 += eol;
        utf8 += lines[i];
    }
    switch (encoding) {
    case TeEncoding::Utf8:
        return utf8;
    case TeEncoding::Utf8Bom:
        return std::string("\xEF\xBB\xBF") + utf8;
    case TeEncoding::Utf16LE:
    case TeEncoding::Utf16BE:
    case TeEncoding::Utf16LENoMark:
    case TeEncoding::Utf16BENoMark: {
        const QString text = Utf8ToQt(utf8);
        std::string out;
        out.reserve(2 + 2 * static_cast<std::size_t>(text.size()));
        const bool little =
            encoding == TeEncoding::Utf16LE || encoding == TeEncoding::Utf16LENoMark;
        if (encoding == TeEncoding::Utf16LE || encoding == TeEncoding::Utf16BE)
            out += little ? "\xFF\xFE" : "\xFE\xFF";
        // Each UTF-16 unit is written as it is, so a surrogate pair comes out as two units.
        for (QChar c : text) {
            const char16_t u = c.unicode();
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            if (little) {
                out += lo;
                out += hi;
            } else {
                out += hi;
                out += lo;
            }
        }
        return out;
    }
    case TeEncoding::Latin1: {
        const QByteArray b = Utf8ToQt(utf8).toLatin1();
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    }
    case TeEncoding::Ansi: {
        const CString ansi = mfc::gFromQString(Utf8ToQt(utf8));
        return std::string(ansi.GetString(), static_cast<std::size_t>(ansi.GetLength()));
    }
    }
    return utf8;
}

TEditTextBuffer::TEditTextBuffer() = default;

TEditTextBuffer::~TEditTextBuffer() {
    // A copy of the list is walked, so a listener may remove itself in OnBufferDestroyed.
    for (TTextBufferListener* l : std::vector<TTextBufferListener*>(mListeners))
        l->OnBufferDestroyed(this);
}

bool TEditTextBuffer::InitNew(int nCrlfStyle) {
    // A new text has one empty line, not zero.
    mLines.assign(1, TLine{});
    mbInit = true;
    mbModified = false;
    // AUTOMATIC has no text to detect from here and becomes DOS.
    mnCrlfStyle = nCrlfStyle == CRLF_STYLE_AUTOMATIC ? CRLF_STYLE_DOS : nCrlfStyle;
    mEncoding = TeEncoding::Utf8;
    mnMaxLineLength = 0;
    mUndo.clear();
    mnUndoPos = mnSavedUndoPos = 0;
    NotifyReset();
    return true;
}

void TEditTextBuffer::FreeAll() {
    // Unlike InitNew this leaves no line at all; InsertRaw adds one back when text arrives.
    mLines.clear();
    mLines.shrink_to_fit();
    mUndo.clear();
    mnUndoPos = mnSavedUndoPos = 0;
    mbInit = false;
    mbModified = false;
    mnMaxLineLength = 0;
    NotifyReset();
}

bool TEditTextBuffer::LoadFromFile(const char* lpszFileName, int nCrlfStyle, std::string* error) {
    QFile file(mfc::gToQString(lpszFileName ? lpszFileName : ""));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString().toStdString();
        return false;
    }
    std::string bytes;
    const qint64 size = file.size();
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        qint64 got = 0;
        // Reads in a loop because one read may return less than asked; a short total is treated as
        // a failure.
        while (got < size) {
            const qint64 r = file.read(bytes.data() + got, size - got);
            if (r <= 0) break;
            got += r;
        }
        if (got != size) {
            if (error) *error = file.errorString().toStdString();
            return false;
        }
    } else {
        // Some files (pipes, /proc) report no size: read what there is.
        const QByteArray all = file.readAll();
        bytes.assign(all.constData(), static_cast<std::size_t>(all.size()));
    }
    std::vector<std::string> lines;
    TeEncoding encoding = TeEncoding::Utf8;
    int style = CRLF_STYLE_DOS;
    Decode(bytes, lines, encoding, style);
    // The raw bytes are freed before the lines move into the buffer, so both are not held at once.
    bytes.clear();
    bytes.shrink_to_fit();
    // AUTOMATIC keeps the style found in the file; any other value overrides it.
    TakeLoadedLines(lines, encoding, nCrlfStyle == CRLF_STYLE_AUTOMATIC ? style : nCrlfStyle);
    return true;
}

void TEditTextBuffer::LoadFromText(std::string_view utf8, TeEncoding encoding, int nCrlfStyle) {
    std::vector<std::string> lines;
    int style = CRLF_STYLE_DOS;
    SplitLines(utf8.data(), utf8.size(), lines, style);
    TakeLoadedLines(lines, encoding, nCrlfStyle == CRLF_STYLE_AUTOMATIC ? style : nCrlfStyle);
}

void TEditTextBuffer::TakeLoadedLines(std::vector<std::string>& lines, TeEncoding encoding,
                                      int crlfStyle) {
    mLines.clear();
    mLines.resize(lines.size());
    // The maximum line length restarts before each line is passed to Track.
    mnMaxLineLength = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Track(lines[i]);
        mLines[i].text = std::move(lines[i]);
    }
    mEncoding = encoding;
    mnCrlfStyle = crlfStyle;
    mbInit = true;
    mbModified = false;
    mUndo.clear();
    mnUndoPos = mnSavedUndoPos = 0;
    NotifyReset();
}

// Takes text in the ANSI code page; unlike TakeLoadedLines it leaves the encoding and line-break
// style as they were.
bool TEditTextBuffer::LoadFromBuffer(const char* text, int length) {
    if (text == nullptr) text = "";
    // A negative length means the text ends at its null byte.
    const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const std::string utf8 = AnsiToUtf8(text, n);
    std::vector<std::string> lines;
    int style = CRLF_STYLE_DOS;
    SplitLines(utf8.data(), utf8.size(), lines, style);
    mLines.clear();
    mLines.resize(lines.size());
    mnMaxLineLength = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Track(lines[i]);
        mLines[i].text = std::move(lines[i]);
    }
    mbInit = true;
    mbModified = false;
    mUndo.clear();
    mnUndoPos = mnSavedUndoPos = 0;
    NotifyReset();
    return true;
}

bool TEditTextBuffer::SaveToFile(const char* lpszFileName, int nCrlfStyle, bool bClearModifiedFlag,
                                 std::string* error) {
    if (lpszFileName == nullptr || *lpszFileName == 0) {
        if (error) *error = "No file name.";
        return false;
    }
    std::vector<std::string> texts;
    texts.reserve(mLines.size());
    for (const TLine& l : mLines)
        texts.push_back(l.text);
    const std::string bytes =
        Encode(texts, mEncoding, nCrlfStyle == CRLF_STYLE_AUTOMATIC ? mnCrlfStyle : nCrlfStyle);
    texts.clear();
    // QSaveFile writes aside and replaces the target only on commit, so a failed write leaves the
    // old file in place; cancelWriting discards the partial output.
    QSaveFile file(mfc::gToQString(lpszFileName));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString().toStdString();
        return false;
    }
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        if (error) *error = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString().toStdString();
        return false;
    }
    // Clearing through SetModified also marks the current undo position as the saved one.
    if (bClearModifiedFlag) SetModified(false);
    return true;
}

// Lengths are in UTF-16 units, the unit of every column; a line out of range gives 0.
int TEditTextBuffer::GetLineLength(int nLine) const {
    if (nLine < 0 || nLine >= GetLineCount()) return 0;
    return gUtf16Length(mLines[static_cast<std::size_t>(nLine)].text);
}

QString TEditTextBuffer::GetLineText(int nLine) const {
    if (nLine < 0 || nLine >= GetLineCount()) return QString();
    return Utf8ToQt(mLines[static_cast<std::size_t>(nLine)].text);
}

std::string_view TEditTextBuffer::GetLineUtf8(int nLine) const {
    if (nLine < 0 || nLine >= GetLineCount()) return {};
    return mLines[static_cast<std::size_t>(nLine)].text;
}

DWORD TEditTextBuffer::GetLineFlags(int nLine) const {
    if (nLine < 0 || nLine >= GetLineCount()) return 0;
    return mLines[static_cast<std::size_t>(nLine)].flags;
}

void TEditTextBuffer::SetLineFlag(int nLine, DWORD dwFlag, bool bSet,
                                  bool bRemoveFromPreviousLine) {
    if (nLine < 0 || nLine >= GetLineCount()) return;
    // Makes the flag exclusive: each other line that has it loses it and is reported before this
    // line changes.
    if (bRemoveFromPreviousLine) {
        for (int i = 0; i < GetLineCount(); ++i) {
            if (i != nLine && (mLines[static_cast<std::size_t>(i)].flags & dwFlag)) {
                mLines[static_cast<std::size_t>(i)].flags &= ~dwFlag;
                NotifyChanged(i, i, 0);
            }
        }
    }
    DWORD& flags = mLines[static_cast<std::size_t>(nLine)].flags;
    const DWORD old = flags;
    flags = bSet ? (flags | dwFlag) : (flags & ~dwFlag);
    // Listeners hear only of a real change.
    if (old != flags) NotifyChanged(nLine, nLine, 0);
}

// Searches around the buffer, starting beside nLine and ending at nLine itself. Example: with 5
// lines and nLine 3, forward checks 4, 0, 1, 2 and 3; -1 when no line has the flag.
int TEditTextBuffer::FindNextLineWithFlag(int nLine, DWORD dwFlag, bool bForward) const {
    const int n = GetLineCount();
    if (n == 0) return -1;
    for (int step = 1; step <= n; ++step) {
        int i = bForward ? nLine + step : nLine - step;
        // The double modulo keeps negative indices in range: -1 becomes n-1.
        i = ((i % n) + n) % n;
        if (mLines[static_cast<std::size_t>(i)].flags & dwFlag) return i;
    }
    return -1;
}

bool TEditTextBuffer::HasLineWithFlag(DWORD dwFlag) const {
    return std::any_of(mLines.begin(), mLines.end(),
                       [dwFlag](const TLine& l) { return (l.flags & dwFlag) != 0; });
}

void TEditTextBuffer::ClearLineFlags(DWORD dwFlag) {
    for (std::size_t i = 0; i < mLines.size(); ++i) {
        if (mLines[i].flags & dwFlag) {
            mLines[i].flags &= ~dwFlag;
            NotifyChanged(static_cast<int>(i), static_cast<int>(i), 0);
        }
    }
}

// Clamps to an existing line and to a column from 0 to that line's length; with no lines the
// result is (0,0).
CPoint TEditTextBuffer::Clamp(CPoint pos) const {
    if (mLines.empty()) return CPoint(0, 0);
    pos.y = std::clamp<LONG>(pos.y, 0, GetLineCount() - 1);
    pos.x = std::clamp<LONG>(pos.x, 0, GetLineLength(pos.y));
    return pos;
}

QString TEditTextBuffer::GetText(CPoint start, CPoint end) const {
    start = Clamp(start);
    end = Clamp(end);
    // Positions in either order give the same text.
    if (end.y < start.y || (end.y == start.y && end.x < start.x)) std::swap(start, end);
    if (start.y == end.y) return GetLineText(start.y).mid(start.x, end.x - start.x);
    QString text = GetLineText(start.y).mid(start.x);
    for (int line = start.y + 1; line < end.y; ++line) {
        text += '\n';
        text += GetLineText(line);
    }
    // Lines are joined with LF only, whatever the file's style.
    text += '\n';
    text += GetLineText(end.y).left(end.x);
    return text;
}

QString TEditTextBuffer::GetAllText() const {
    if (mLines.empty()) return QString();
    return GetText(CPoint(0, 0), CPoint(GetLineLength(GetLineCount() - 1), GetLineCount() - 1));
}

bool TEditTextBuffer::InsertRaw(CPoint pos, const QString& text, CPoint& endPos) {
    if (mLines.empty()) mLines.assign(1, TLine{});
    pos = Clamp(pos);
    TLine& line = mLines[static_cast<std::size_t>(pos.y)];
    // Columns become bytes here; a column inside a surrogate pair rounds down to the pair's start.
    const std::size_t at = gByteOffsetOfColumn(line.text, pos.x);
    const std::string tail = line.text.substr(at);
    line.text.erase(at);
    const QStringList parts = text.split('\n');
    line.text += QtToUtf8(parts[0]);
    Track(line.text);
    if (parts.size() == 1) {
        // The end column adds the inserted text's UTF-16 length.
        endPos = CPoint(pos.x + static_cast<int>(parts[0].size()), pos.y);
        line.text += tail;
        Track(line.text);
        NotifyChanged(pos.y, pos.y, 0);
        return true;
    }
    std::vector<TLine> added(static_cast<std::size_t>(parts.size() - 1));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        added[static_cast<std::size_t>(i - 1)].text = QtToUtf8(parts[i]);
        Track(added[static_cast<std::size_t>(i - 1)].text);
    }
    endPos =
        CPoint(static_cast<int>(parts.back().size()), pos.y + static_cast<int>(parts.size() - 1));
    // The rest of the split line follows the last inserted part.
    added.back().text += tail;
    mLines.insert(mLines.begin() + pos.y + 1, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    NotifyChanged(pos.y, -1, static_cast<int>(parts.size() - 1));
    return true;
}

// Removes the range without undo; false when the range is empty after clamping. The removed text,
// when asked for, is read before anything changes.
bool TEditTextBuffer::DeleteRaw(CPoint start, CPoint end, QString* removed) {
    start = Clamp(start);
    end = Clamp(end);
    if (end.y < start.y || (end.y == start.y && end.x < start.x)) std::swap(start, end);
    if (start == end) return false;
    if (removed) *removed = GetText(start, end);
    TLine& first = mLines[static_cast<std::size_t>(start.y)];
    const std::size_t from = gByteOffsetOfColumn(first.text, start.x);
    // The tail is copied before the first line is cut, as the last line may be that same line.
    const std::string& lastText = mLines[static_cast<std::size_t>(end.y)].text;
    const std::string tail = lastText.substr(gByteOffsetOfColumn(lastText, end.x));
    first.text.erase(from);
    first.text += tail;
    if (end.y > start.y) {
        // Flags of the removed lines go; the first line keeps its own.
        mLines.erase(mLines.begin() + start.y + 1, mLines.begin() + end.y + 1);
        // Reported from start.y onward, with the removed line count as a negative change.
        NotifyChanged(start.y, -1, -(end.y - start.y));
    } else {
        NotifyChanged(start.y, start.y, 0);
    }
    return true;
}

void TEditTextBuffer::RecordUndo(bool insert, CPoint start, CPoint end, const QString& text) {
    if (!mbUndoEnabled) return;
    mUndo.resize(mnUndoPos); // a new edit drops what was undone
    // When the saved state lay in the dropped redo part it can no longer be reached, so no undo
    // position matches it and the buffer stays modified until saved.
    if (mnSavedUndoPos > mnUndoPos) mnSavedUndoPos = static_cast<std::size_t>(-1);
    // Inside an open group every step shares its number; outside, each step gets a group of its
    // own.
    const int group = mnGroupDepth > 0 ? mnGroup : ++mnGroup;
    mUndo.push_back(TUndoStep{insert, start, end, text, group});
    mnUndoPos = mUndo.size();
}

bool TEditTextBuffer::InsertText(CPoint pos, const QString& text, CPoint& endPos) {
    endPos = pos;
    if (mbReadOnly || text.isEmpty()) return false;
    // CR LF and lone CR become LF before insertion, and undo keeps the normalized text, so a redo
    // inserts the same lines.
    QString normalized = text;
    normalized.replace("\r\n", "\n");
    normalized.replace('\r', '\n');
    pos = Clamp(pos);
    if (!InsertRaw(pos, normalized, endPos)) return false;
    // The recorded range runs from the clamped start to the insert's end, the range that undo
    // deletes.
    RecordUndo(true, pos, endPos, normalized);
    mbModified = true;
    return true;
}

bool TEditTextBuffer::DeleteText(CPoint start, CPoint end) {
    if (mbReadOnly) return false;
    start = Clamp(start);
    end = Clamp(end);
    if (end.y < start.y || (end.y == start.y && end.x < start.x)) std::swap(start, end);
    QString removed;
    if (!DeleteRaw(start, end, &removed)) return false;
    RecordUndo(false, start, end, removed);
    mbModified = true;
    return true;
}

bool TEditTextBuffer::InsertLine(const char* text, int length, int nPosition) {
    // InsertLine, AppendLine and AppendText change lines without recording undo and without
    // setting the modified flag; an uninitialized buffer first gets its single empty line, and a
    // position outside 0 to the count appends at the end.
    if (!mbInit) InitNew();
    TLine line;
    line.text = AnsiToUtf8(text ? text : "", length < 0 ? std::strlen(text ? text : "")
                                                        : static_cast<std::size_t>(length));
    Track(line.text);
    const int n = GetLineCount();
    const int at = (nPosition < 0 || nPosition > n) ? n : nPosition;
    mLines.insert(mLines.begin() + at, std::move(line));
    NotifyChanged(at, -1, 1);
    return true;
}

bool TEditTextBuffer::AppendLine(int nLine, const char* text, int length) {
    if (nLine < 0 || nLine >= GetLineCount()) return false;
    TLine& line = mLines[static_cast<std::size_t>(nLine)];
    line.text += AnsiToUtf8(text ? text : "", length < 0 ? std::strlen(text ? text : "")
                                                         : static_cast<std::size_t>(length));
    Track(line.text);
    NotifyChanged(nLine, nLine, 0);
    return true;
}

void TEditTextBuffer::AppendText(const char* text, int length) {
    if (text == nullptr) return;
    const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    if (n == 0) return;
    if (!mbInit) InitNew();
    // The text continues the last line; each line break starts a new one (an empty last line
    // stands for a text that ended with a break, as a loaded file's does).
    // UTF-8 text is split where it lies; a log's appends come by the thousand.
    const bool convert = GetACP() != CP_UTF8;
    const std::string converted = convert ? AnsiToUtf8(text, n) : std::string();
    // Appending continues the last line, and listeners hear from it onward with the number of
    // lines added. Example: "x\ny" on a last line "ab" gives "abx" and "y", one line added.
    const int firstLine = GetLineCount() - 1;
    const char* p = convert ? converted.data() : text;
    const std::size_t m = convert ? converted.size() : n;
    std::size_t start = 0;
    int added = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const char c = p[i];
        if (c != '\n' && c != '\r') continue;
        mLines.back().text.append(p + start, i - start);
        Track(mLines.back().text);
        mLines.emplace_back();
        ++added;
        // CR LF counts as one break.
        if (c == '\r' && i + 1 < m && p[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < m) {
        mLines.back().text.append(p + start, m - start);
        Track(mLines.back().text);
    }
    NotifyChanged(firstLine, -1, added);
}

// Only the outermost Begin advances the group number; nested calls join it. With
// bMergeWithPrevious and nothing undone, the number is kept rather than advanced, so the new steps
// can undo together with the previous ones.
void TEditTextBuffer::BeginUndoGroup(bool bMergeWithPrevious) {
    if (mnGroupDepth++ == 0 && !(bMergeWithPrevious && mnUndoPos > 0 && mnUndoPos == mUndo.size()))
        ++mnGroup;
}

// Closes one level; unmatched calls stop at depth 0.
void TEditTextBuffer::FlushUndoGroup() {
    if (mnGroupDepth > 0) --mnGroupDepth;
}

bool TEditTextBuffer::CanUndo() const {
    return mnUndoPos > 0;
}
bool TEditTextBuffer::CanRedo() const {
    return mnUndoPos < mUndo.size();
}

// Undoes the whole group of the latest step, newest first: an insert is deleted, a deletion is
// inserted again, and cursor ends at the position of the last step replayed.
bool TEditTextBuffer::Undo(CPoint& cursor) {
    if (!CanUndo() || mbReadOnly) return false;
    const int group = mUndo[mnUndoPos - 1].group;
    while (mnUndoPos > 0 && mUndo[mnUndoPos - 1].group == group) {
        const TUndoStep& step = mUndo[--mnUndoPos];
        if (step.insert) {
            DeleteRaw(step.start, step.end, nullptr);
            cursor = step.start;
        } else {
            CPoint end;
            InsertRaw(step.start, step.text, end);
            cursor = end;
        }
    }
    // The buffer is modified unless the position is back at the one marked by the last save.
    mbModified = mnUndoPos != mnSavedUndoPos;
    return true;
}

bool TEditTextBuffer::Redo(CPoint& cursor) {
    if (!CanRedo() || mbReadOnly) return false;
    // Redo replays the next group oldest first, the opposite order to Undo.
    const int group = mUndo[mnUndoPos].group;
    while (mnUndoPos < mUndo.size() && mUndo[mnUndoPos].group == group) {
        const TUndoStep& step = mUndo[mnUndoPos++];
        if (step.insert) {
            CPoint end;
            InsertRaw(step.start, step.text, end);
            cursor = end;
        } else {
            DeleteRaw(step.start, step.end, nullptr);
            cursor = step.start;
        }
    }
    mbModified = mnUndoPos != mnSavedUndoPos;
    return true;
}

void TEditTextBuffer::SetUndoEnabled(bool bEnabled) {
    mbUndoEnabled = bEnabled;
    // Turning undo off drops the history; turning it back on starts empty.
    if (!bEnabled) {
        mUndo.clear();
        mnUndoPos = mnSavedUndoPos = 0;
    }
}

void TEditTextBuffer::SetModified(bool bModified) {
    mbModified = bModified;
    // Marks the current undo position as the saved state that Undo and Redo compare against.
    if (!bModified) mnSavedUndoPos = mnUndoPos;
}

void TEditTextBuffer::AddListener(TTextBufferListener* pListener) {
    // A listener is added at most once.
    if (std::find(mListeners.begin(), mListeners.end(), pListener) == mListeners.end())
        mListeners.push_back(pListener);
}

void TEditTextBuffer::RemoveListener(TTextBufferListener* pListener) {
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), pListener),
                     mListeners.end());
}

void TEditTextBuffer::NotifyChanged(int firstLine, int lastLine, int lineDelta) {
    // Listeners do not add or remove listeners while they are told.
    for (std::size_t i = 0; i < mListeners.size(); ++i)
        mListeners[i]->OnBufferChanged(this, firstLine, lastLine, lineDelta);
}

void TEditTextBuffer::NotifyReset() {
    // A copy is walked, so a listener may change the list during OnBufferReset.
    for (TTextBufferListener* l : std::vector<TTextBufferListener*>(mListeners))
        l->OnBufferReset(this);
}

} // namespace qedit
