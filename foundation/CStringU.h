// CStringU: the system's one narrow string. Its text is 7-bit ASCII held as it is, or UTF-8; the
// first stored byte tells which. A first byte of exactly 0x80 only marks the text as UTF-8 and is
// no part of it. Every UTF-16 unit is encoded by itself (surrogates as two three-byte sequences),
// so UTF-16 passes through unchanged.
//
// It adds no data to the framework string, so it is one pointer wide and copies share their
// buffer. One object is used by one thread at a time.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

enum TeStringEncoding : int {
    StringEncodingRaw = 0,
    StringEncodingAnsiIfNeeded = 1,
    StringEncodingAnsi = 2,
    StringEncodingUtf8IfNeeded = 3,
    StringEncodingUtf8 = 4,
};

static_assert(std::endian::native == std::endian::little, "the key order reads tails little-endian");

class CStringU : public CString {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr unsigned char Utf8Marker = 0x80;

    // A position: a byte offset into the text and the string it belongs to. Meaningful only while
    // the string is not changed.
    class const_iterator {
    public:
        const_iterator() = default;
        const_iterator(const CStringU* string, std::uint64_t offset) : mpString(string), mnOffset(offset) {}

        std::uint64_t GetOffset() const { return mnOffset; }
        const CStringU* GetString() const { return mpString; }
        char16_t operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator& operator--();
        const_iterator operator--(int) {
            const_iterator old = *this;
            --*this;
            return old;
        }
        const_iterator& operator+=(std::int64_t count);
        const_iterator& operator-=(std::int64_t count) { return *this += -count; }
        friend const_iterator operator+(const_iterator p, std::int64_t count) { return p += count; }
        friend const_iterator operator-(const_iterator p, std::int64_t count) { return p -= count; }
        // Difference in bytes.
        friend std::int64_t operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<std::int64_t>(a.mnOffset) - static_cast<std::int64_t>(b.mnOffset);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.mnOffset == b.mnOffset; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.mnOffset != b.mnOffset; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.mnOffset < b.mnOffset; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.mnOffset > b.mnOffset; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.mnOffset <= b.mnOffset; }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.mnOffset >= b.mnOffset; }

    private:
        friend class CStringU;
        const CStringU* mpString = nullptr;
        std::uint64_t mnOffset = 0;
    };

    // Building and assigning. Every conversion replaces the content.
    CStringU() = default;
    CStringU(const CStringU&) = default;
    CStringU(CStringU&&) noexcept = default;
    CStringU& operator=(const CStringU&) = default;
    CStringU& operator=(CStringU&&) noexcept = default;
    CStringU(const char* ansiText) { FromAnsi(ansiText); }
    CStringU(const char* text, TeStringEncoding encoding, std::size_t length = npos);
    CStringU(const char16_t* text) { FromUtf16(text); }
    CStringU(const std::u16string& text) { FromUtf16(text.c_str()); }
    CStringU(const std::string& text) { FromAnsi(text.c_str()); }
    CStringU& operator=(const char* ansiText) { return FromAnsi(ansiText); }

    CStringU& SetRaw(const char* text, std::size_t length = npos);
    CStringU& FromAnsi(const char* text, std::size_t length = npos);
    CStringU& FromAnsi(const CString& text) { return FromAnsi(text.GetString(), static_cast<std::size_t>(text.GetLength())); }
    CStringU& ConvertFromAnsi(const char* text, std::size_t length = npos);
    CStringU& FromUtf8IfNeeded(const char* text, std::size_t length = npos);
    CStringU& FromUtf8IfNeeded(const CString& text) {
        return FromUtf8IfNeeded(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    }
    CStringU& FromUtf8(const char* text, std::size_t length = npos);
    CStringU& FromUtf8(const CString& text) { return FromUtf8(text.GetString(), static_cast<std::size_t>(text.GetLength())); }
    CStringU& FromCodePage(const char* text, UINT codePage, std::size_t length = npos);
    CStringU& FromCodePageIfNeeded(const char* text, UINT codePage, std::size_t length = npos);
    CStringU& FromUtf16(const char16_t* text, std::size_t count = npos);
    CStringU& FromUtf16BigEndian(const char16_t* text);
    CStringU& FromChar(char16_t c);
    // A selector outside 0-4 leaves the string unchanged.
    CStringU& SetWithEncoding(const char* text, TeStringEncoding encoding);
    CStringU& SetWithEncoding(const CString& text, TeStringEncoding encoding);

    // Reading the text out.
    CStringW ToUtf16() const;
    CStringW ToUtf16BigEndian() const;
    std::u16string ToStdWString() const;
    CString ToUtf8() const;
    CString ToCodePage(UINT codePage) const;
    CString ToAnsi() const { return ToCodePage(GetACP()); }
    std::string ToStdString() const;

    const char* GetText() const noexcept {
        const char* s = GetString();
        return static_cast<unsigned char>(*s) == Utf8Marker ? s + 1 : s;
    }
    const char* GetTextEnd() const noexcept { return GetString() + GetLength(); }
    bool IsPlain() const noexcept { return static_cast<unsigned char>(*GetString()) < 0x80; }
    bool HasMarker() const noexcept { return static_cast<unsigned char>(*GetString()) == Utf8Marker; }
    std::size_t GetByteCount() const noexcept {
        return static_cast<std::size_t>(GetLength()) - (HasMarker() ? 1 : 0);
    }
    std::size_t GetCharCount() const noexcept;
    std::size_t GetStoredSize() const noexcept { return static_cast<std::size_t>(GetLength()) + 1; }
    std::size_t GetStoredSizeWithHeader() const noexcept { return GetStoredSize() + 8; }
    std::uint64_t GetHash() const noexcept;

    // Appending.
    CStringU& operator+=(const CStringU& other);
    CStringU& operator+=(char16_t c);
    CStringU& operator+=(char c);
    CStringU& operator+=(const char* ansiText) { return *this += CStringU(ansiText); }
    CStringU& operator+=(const CString& ansiText) { return *this += CStringU().FromAnsi(ansiText); }
    static CStringU WithMarker(const CStringU& text);

    // Positions.
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, GetByteCount()); }
    static bool IsAtEnd(const const_iterator& position);
    static void Advance(const_iterator& position, std::int32_t n) { AdvanceBy(position, n < 0 ? 0 : static_cast<std::uint64_t>(n)); }
    static void Advance(const_iterator& position, std::uint32_t n) { AdvanceBy(position, n); }
    static void Advance(const_iterator& position, std::int64_t n) { AdvanceBy(position, n < 0 ? 0 : static_cast<std::uint64_t>(n)); }
    static void Advance(const_iterator& position, std::uint64_t n) { AdvanceBy(position, n); }
    // First minus second, in code points.
    static std::int64_t Distance(const const_iterator& first, const const_iterator& second);
    // Moves both forward over the bytes they have in common, then back to a character start.
    static void Mismatch(const_iterator& position1, const_iterator& position2);

    // Code-point primitives on raw UTF-8 text. Decoding never reads past a zero byte: a sequence
    // cut short by the terminator reads as U+FFFD and the next index is the terminator's.
    static char16_t DecodeCodePoint(const char* text, std::size_t* next, std::size_t index);
    static std::size_t EncodeUnit(char16_t unit, char* out);
    static std::size_t Utf16ToUtf8(const char16_t* text, char* out, bool* allAscii);
    static std::size_t Utf16ToUtf8(const char16_t* text, char* out, std::size_t count, bool* allAscii);
    static std::size_t Utf8ToUtf16(const char* text, char16_t* out, bool* allAscii);
    static std::size_t CountCodePoints(const char* text);
    static bool IsAscii(const char* text, std::size_t length = npos);
    static bool IsLeadByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }
    // Back from `p` over continuation bytes, at most four steps, never before `begin`.
    static const char* BackToLead(const char* begin, const char* p);

    // Character classes and folding of single code points.
    static char16_t Fold(char16_t c);
    static char16_t ToUpperChar(char16_t c);
    static bool IsBlank(char16_t c);
    static bool IsQuote(char16_t c);
    // True for "0"-"9" and the digits of the other scripts; `value` gets 0-9.
    static bool IsDecimalDigit(char16_t c, int* value = nullptr);
    // True for ASCII and full-width Latin letters; `ascii` gets the ASCII letter.
    static bool IsLatinLetter(char16_t c, char16_t* ascii = nullptr);
    static bool IsPlusSign(char16_t c);
    static bool IsMinusSign(char16_t c);
    static bool IsWideChar(char16_t c);
    static bool IsAsciiChar(char16_t c) { return c < 0x80; }
    static bool IsAsciiLetter(char16_t c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
    static bool IsAsciiWhiteSpace(char16_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
    static bool IsAsciiUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
    static bool IsAsciiLower(char16_t c) { return c >= u'a' && c <= u'z'; }
    static char16_t ToAsciiLower(char16_t c) { return IsAsciiUpper(c) ? static_cast<char16_t>(c + 0x20) : c; }
    static char16_t ToAsciiUpper(char16_t c) { return IsAsciiLower(c) ? static_cast<char16_t>(c - 0x20) : c; }

    // Comparison. Byte-wise forms skip the markers; -1, 0 or 1.
    int Compare(const CStringU& other) const;
    int Compare(const char* ansiText) const;
    int Compare(const CString& ansiText) const;
    int CompareBytes(const char* text) const;
    int CompareNoCase(const CStringU& other) const { return CompareNoCase(GetText(), other.GetText()); }
    int CompareNoCase(const char* ansiText) const;
    static int CompareNoCase(const char* a, const char* b);
    static int CompareNoCase(const char* a, const char16_t* b);
    static int CompareNoCase(const char* a, const char* b, std::size_t n);
    static int CompareNoCase(const char* a, const char16_t* b, std::size_t n);
    static int CompareCodePoints(const char* a, const char* b);
    static int CompareCodePoints(const char* a, const char16_t* b);
    static int CompareCodePoints(const char* a, const char* b, std::size_t n);
    static int CompareCodePoints(const char* a, const char16_t* b, std::size_t n);

    bool StartsWith(const CStringU& prefix) const { return StartsWithUtf8(prefix.GetText()); }
    bool StartsWith(const char* ansiText) const { return StartsWith(CStringU(ansiText)); }
    bool StartsWithUtf8(const char* text) const;
    bool StartsWithNoCase(const CStringU& prefix) const;
    bool StartsWithNoCase(const char* ansiText) const { return StartsWithNoCase(CStringU(ansiText)); }
    bool EndsWith(const CStringU& suffix) const;
    bool EndsWith(const char* ansiText) const { return EndsWith(CStringU(ansiText)); }
    bool EndsWithNoCase(const CStringU& suffix) const;

    static int NaturalCompare(const CStringU& a, const CStringU& b, bool unused = false);
    static int NaturalCompareExact(const CStringU& a, const CStringU& b, bool longerNumbersFirst = false);

    // ---- text functions (defined in CStringUText.cpp)
    // The framework's byte forms stay visible beside the positional ones below; they work on the
    // stored bytes, marker included.
    using CString::Delete;
    using CString::Insert;
    using CString::Left;
    using CString::Mid;

    // Blanks, trimming and quotes. A copy keeps the string's kind; a trim that removes nothing
    // returns the string unchanged.
    static bool IsBlankChar(char16_t c) { return IsBlank(c); }
    static bool IsQuoteChar(char16_t c) { return IsQuote(c); }
    // A plain string counts only spaces and tabs as blanks, a UTF-8 string the whole class.
    bool IsBlank() const;
    CStringU TrimLeft() const;
    CStringU TrimRight() const;
    CStringU Trimmed() const;
    CStringU& TrimLeftInPlace();
    CStringU& TrimRightInPlace();
    CStringU& Trim();
    CStringU TrimLeft(const CStringU& characters) const;
    CStringU TrimRight(const CStringU& characters) const;
    CStringU& TrimLeftInPlace(const CStringU& characters);
    CStringU& TrimRightInPlace(const CStringU& characters);
    CStringU& Unquote();
    CStringU Unquoted() const;
    CStringU& Quote();
    CStringU Quoted() const;

    // Case. A copy that nothing changes is returned as it is.
    CStringU ToLower() const;
    CStringU ToUpper() const;

    // Searching for positions; the end position when nothing is found.
    const_iterator Find(char16_t c) const { return Find(c, begin()); }
    const_iterator FindNoCase(char16_t c) const { return FindNoCase(c, begin()); }
    const_iterator Find(char16_t c, const_iterator from) const;
    const_iterator FindNoCase(char16_t c, const_iterator from) const;
    const_iterator ReverseFind(char16_t c, const_iterator from) const;
    const_iterator ReverseFindNoCase(char16_t c, const_iterator from) const;
    // `utf8Text` is UTF-8 without a marker; a leading 0x80 byte (a CStringU passed as it is) is
    // skipped, since no UTF-8 text can begin with it.
    const_iterator FindNoCase(const CString& utf8Text) const;

    // Searching raw text behind its marker. Byte offsets are npos and character indexes -1 when
    // nothing is found; a null text or a zero character is never found. `from` is the byte
    // offset where a backward search starts (included); past the end it means the end.
    static std::size_t FindChar(const char* text, char16_t c);
    static std::size_t FindCharNoCase(const char* text, char16_t c);
    static std::ptrdiff_t FindCharIndex(const char* text, char16_t c);
    static std::ptrdiff_t FindCharIndexNoCase(const char* text, char16_t c);
    static std::size_t ReverseFindChar(const char* text, char16_t c, std::size_t from);
    static std::size_t ReverseFindCharNoCase(const char* text, char16_t c, std::size_t from);
    static std::size_t FindText(const char* text, const char* needle);
    static std::size_t FindText(const char* text, const char16_t* needle);
    static std::size_t ReverseFindText(const char* text, const char* needle, std::size_t from);
    static std::size_t ReverseFindText(const char* text, const char16_t* needle, std::size_t from);
    static std::ptrdiff_t FindTextIndex(const char* text, const char* needle);
    static std::ptrdiff_t FindTextIndex(const char* text, const char16_t* needle);
    static std::size_t FindTextNoCase(const char* text, const char* needle);
    static std::size_t FindTextNoCase(const char* text, const char16_t* needle);
    static std::ptrdiff_t FindTextIndexNoCase(const char* text, const char* needle);
    static std::ptrdiff_t FindTextIndexNoCase(const char* text, const char16_t* needle);
    static std::size_t ReverseFindTextNoCase(const char* text, const char* needle, std::size_t from);
    static std::size_t ReverseFindTextNoCase(const char* text, const char16_t* needle, std::size_t from);
    // Only the first n characters of the needle take part.
    static std::ptrdiff_t FindTextPrefix(const char* text, const char* needle, std::size_t n);
    static std::ptrdiff_t FindTextPrefix(const char* text, const char16_t* needle, std::size_t n);
    static std::size_t FindTextPrefixNoCase(const char* text, const char* needle, std::size_t n);
    static std::size_t FindTextPrefixNoCase(const char* text, const char16_t* needle, std::size_t n);
    static std::ptrdiff_t FindTextPrefixIndexNoCase(const char* text, const char* needle, std::size_t n);
    static std::ptrdiff_t FindTextPrefixIndexNoCase(const char* text, const char16_t* needle, std::size_t n);
    static std::size_t FindOneOf(const char* text, const char16_t* set);
    static std::size_t FindOneOf(const char* text, const char* set);
    static std::ptrdiff_t FindOneOfIndex(const char* text, const char16_t* set);
    static std::size_t ReverseFindOneOf(const char* text, const char16_t* set, std::size_t from);
    static std::size_t ReverseFindOneOf(const char* text, const char* set, std::size_t from);
    // The set already holds folded characters; only the text is folded.
    static std::size_t FindOneOfFolded(const char* text, const char16_t* foldedSet);
    static std::size_t FindOneOfNoCase(const char* text, const char16_t* set);
    static std::size_t FindOneOfNoCase(const char* text, const char* set);
    static std::ptrdiff_t FindOneOfIndexNoCase(const char* text, const char16_t* set);
    // The set is taken as it is (folded characters expected); only the text is folded.
    static std::size_t ReverseFindOneOfNoCase(const char* text, const char16_t* set, std::size_t from);
    static std::size_t ReverseFindOneOfNoCase(const char* text, const char* set, std::size_t from);

    // Replacing, inserting and deleting. Replacements return how many were replaced (0 leaves
    // the string alone); inserting and deleting return the new character count.
    int Replace(char16_t oldChar, char16_t newChar);
    int ReplaceNoCase(char16_t oldChar, char16_t newChar);
    int Replace(const CStringU& oldText, const CStringU& newText);
    int ReplaceNoCase(const CStringU& oldText, const CStringU& newText);
    CStringU WithBackslashes() const;
    std::size_t Insert(const_iterator position, char16_t c);
    std::size_t Insert(const_iterator position, const CStringU& text);
    std::size_t Delete(const_iterator position, std::size_t count);
    std::size_t Delete(const_iterator first, const_iterator last);

    // Parts of the text, each in the string's kind.
    CStringU Left(const_iterator position) const;
    CStringU Mid(const_iterator position) const;
    CStringU Mid(const_iterator position, std::size_t count) const;
    CStringU Mid(const_iterator first, const_iterator last) const;
    CStringU LeftBytes(std::size_t count) const;
    CStringU FirstTwoChars() const;
    std::size_t FirstTwoCharsByteCount() const;
    static std::size_t SkipTwoChars(const char* text);
    char16_t GetLastChar() const;
    CStringU SpanIncluding(const CStringU& characters) const;
    CStringU SpanExcluding(const CStringU& characters) const;

    // Tokenizing. Without a position the token is the first one; with one, the position moves
    // behind the token and the delimiters after it. The elaborated name declares the set's type
    // at namespace scope; it is defined below the class.
    CStringU NextToken(const struct TCharSet& delimiters, const_iterator* position) const;
    CStringU Tokenize(const CStringU& delimiters, const_iterator* position) const;

    static bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
    // ---- end of text functions

    // ---- typed formatting (defined in Format.h)
    // Replaces the content with the format filled from the typed arguments (at most twelve), as
    // gFormatU does; the string may be its own format or argument. Include "foundation/Format.h".
    template <typename... Args>
    void Format(const CStringU& format, const Args&... args);
    // A narrow format (a literal) is text in the ANSI code page.
    template <typename... Args>
    void Format(const char* format, const Args&... args);
    // ---- end of typed formatting

    // ---- value parsing (defined in CStringUValue.cpp)
    // Empty, "0", "no", "False", "nil", "f", "n" are false; "yes", "True", "t" true (any case);
    // anything else gives the default.
    bool ToBool(bool defaultValue) const;
    // Integer readers: skip blanks, take one sign, an optional "x"/"#" hexadecimal prefix, digits
    // of any script; they never fail, they stop before the first character they cannot use (also
    // before a digit that would overflow) and leave the position there.
    static std::int32_t ParseInt32(const_iterator& position);
    static std::uint32_t ParseUInt32(const_iterator& position);
    static std::int64_t ParseInteger(const_iterator& position);
    static std::uint64_t ParseUInt64(const_iterator& position);
    // From the beginning; `end`, when given, is set to this string's beginning and moved.
    std::int32_t ToInt32(const_iterator* end = nullptr) const;
    std::uint32_t ToUInt32(const_iterator* end = nullptr) const;
    std::uint64_t ToUInt64(const_iterator* end = nullptr) const;
    std::int64_t ToInt64() const;
    // The C library's reading (in the "C" locale) and the engineering reading with SPICE or SI
    // suffixes; 0 when nothing could be read.
    double ToDouble(const_iterator* end = nullptr) const;
    double ToDoubleEngineering(bool spiceSuffixes, const_iterator* end = nullptr) const;
    // ---- end of value parsing

private:
    static void AdvanceBy(const_iterator& position, std::uint64_t n);
    // Replaces the content with `count` bytes of `text` behind an optional marker.
    void StoreBytes(const char* text, std::size_t count, bool marker);
};

// Equality: identical stored bytes, the marker included.
inline bool operator==(const CStringU& a, const CStringU& b) noexcept { return a.View() == b.View(); }
inline bool operator!=(const CStringU& a, const CStringU& b) noexcept { return !(a == b); }
// Three-way form of the key order of every ordered container of CStringU (not alphabetical):
// fewer stored bytes first, then fewer text bytes, then the last eight (or four) text bytes read
// as a little-endian number, then the bytes before them. Inline because maps and sorts call it
// in their inner loops.
inline int gCompareStrings(const CStringU& a, const CStringU& b) noexcept {
    const int la = a.GetLength();
    const int lb = b.GetLength();
    if (la != lb) return la < lb ? -1 : 1;
    const std::size_t ta = a.GetByteCount();
    const std::size_t tb = b.GetByteCount();
    if (ta != tb) return ta < tb ? -1 : 1;
    const char* pa = a.GetText();
    const char* pb = b.GetText();
    std::size_t head = ta;
    if (ta >= 8) {
        std::uint64_t xa, xb;
        std::memcpy(&xa, pa + ta - 8, 8);
        std::memcpy(&xb, pb + ta - 8, 8);
        if (xa != xb) return xa < xb ? -1 : 1;
        head = ta - 8;
    } else if (ta >= 4) {
        std::uint32_t xa, xb;
        std::memcpy(&xa, pa + ta - 4, 4);
        std::memcpy(&xb, pb + ta - 4, 4);
        if (xa != xb) return xa < xb ? -1 : 1;
        head = ta - 4;
    }
    if (head == 0) return 0;
    const int r = std::memcmp(pa, pb, head);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
inline bool operator<(const CStringU& a, const CStringU& b) noexcept { return gCompareStrings(a, b) < 0; }
inline bool operator>(const CStringU& a, const CStringU& b) noexcept { return b < a; }
inline bool operator<=(const CStringU& a, const CStringU& b) noexcept { return !(b < a); }
inline bool operator>=(const CStringU& a, const CStringU& b) noexcept { return !(a < b); }

CStringU operator+(const CStringU& a, const CStringU& b);
CStringU operator+(const CStringU& a, const CString& ansi);
CStringU operator+(const CString& ansi, const CStringU& b);
CStringU operator+(const CStringU& a, const char* ansi);
CStringU operator+(const char* ansi, const CStringU& b);
CStringU operator+(const CStringW& utf16, const CStringU& b);
CStringU operator+(const CStringU& a, char byte);
// A UTF-16 unit is appended as the character it is, never cut down to a byte.
inline CStringU operator+(const CStringU& a, char16_t unit) {
    CStringU r(a);
    r += unit;
    return r;
}

// UTF-8 only when a byte 0x80 or above occurs, else the bytes plain.
CStringU FromUtf8IfNeeded(const CString& text);
// A framework string in the ANSI code page, as UTF-8 bytes.
CString gAnsiToUtf8(const CString& ansiText);

// A CStringU ordered without case; the key type of maps that ignore case.
class CStringIU : public CStringU {
public:
    using CStringU::CStringU;
    CStringIU() = default;
    CStringIU(const CStringU& text) : CStringU(text) {}
};
inline bool operator<(const CStringIU& a, const CStringIU& b) {
    return CStringU::CompareNoCase(a.GetText(), b.GetText()) < 0;
}

struct TStringLessNoCase {
    bool operator()(const CStringU& a, const CStringU& b) const {
        return CStringU::CompareNoCase(a.GetText(), b.GetText()) < 0;
    }
};

struct TStringLessNatural {
    bool operator()(const CStringU& a, const CStringU& b) const { return CStringU::NaturalCompare(a, b) < 0; }
};

// One character with a case rule: exact, or folded on both sides.
struct TCharMatch {
    int mnExact = 1;
    char16_t mcChar = 0;
    TCharMatch() = default;
    TCharMatch(char16_t c, bool exact) : mnExact(exact ? 1 : 0), mcChar(exact ? c : CStringU::Fold(c)) {}
    bool Matches(char16_t c) const { return mcChar == (mnExact ? c : CStringU::Fold(c)); }
};

// A delimiter set for tokenizing. The set's own characters are compared as they are stored, so a
// set for folded matching (mnExact 0) must hold folded characters.
struct TCharSet {
    int mnExact = 1;
    CStringU msCharacters;
    TCharSet() = default;
    TCharSet(const CStringU& characters, bool exact = true) : mnExact(exact ? 1 : 0), msCharacters(characters) {}
    bool Contains(char16_t c) const;
};

// The position of the last ".", or the end.
CStringU::const_iterator gFindLastDot(const CStringU& text);
// "(left, top, right, bottom w=width h=height)".
CStringU RectToText(const RECT& rect);
// False for an empty or null text, one that begins with a separator, or a second byte ":".
bool gIsRelativePath(const char* text);
CStringU gDotString();
CStringU gDotPrefixed(const CStringU& text);

template <>
struct std::hash<CStringU> {
    std::size_t operator()(const CStringU& s) const noexcept { return static_cast<std::size_t>(s.GetHash()); }
};
