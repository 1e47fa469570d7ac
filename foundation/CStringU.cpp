/*
 * Keeps text in a byte string in one of two forms: plain bytes read as ANSI, or UTF-8. UTF-8 that
 * starts with a byte below 0x80 yet holds a higher one carries a leading marker byte. The From
 * functions choose the form and write it through StoreBytes, and the To functions turn it back
 * into UTF-16, UTF-8 or a code page. Appending re-marks the result when UTF-8 joins plain text.
 * Characters are single UTF-16 units: the encoder writes one to three bytes, and the iterator,
 * decoders and counters walk byte offsets from lead byte to lead byte.
 */
#include "CStringU.h"

#include "platform/win/CharCase.h"
#include "platform/win/CodePage.h"

#include <algorithm>
#include <emmintrin.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

std::size_t LengthOf(const char* text, std::size_t length) {
    // npos means a zero-terminated text, and strlen finds its length.
    return length == CStringU::npos ? std::strlen(text) : length;
}

// Well-formed UTF-8 of one- to three-byte sequences without encoded surrogates or zero bytes:
// exactly the bytes this string type would write for the same text. `ascii` tells whether every
// byte was below 0x80.
bool IsPlainUtf8(const char* text, std::size_t n, bool& ascii) {
    ascii = false;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    bool high = false;
    std::size_t i = 0;
    while (i < n) {
        // ASCII sixteen bytes at a time, up to the first byte that needs a closer look.
        {
            const std::size_t left = n - i;
            __m128i block;
            unsigned valid = 0xFFFF;
            if (left >= 16) {
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            } else { // the tail, padded with blanks that need no look
                alignas(16) unsigned char tail[16];
                std::memset(tail, ' ', sizeof tail);
                std::memcpy(tail, s + i, left);
                block = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
                // valid has one bit for each byte that belongs to the text: a 5-byte tail gives
                // 0x1F, so the padding is never examined.
                valid = (1u << left) - 1;
            }
            // A set bit marks a byte with its high bit set or a zero byte; a block without one is
            // all nonzero ASCII and is skipped whole.
            const unsigned special = (static_cast<unsigned>(_mm_movemask_epi8(block)) |
                                      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())))) &
                                     valid;
            if (special == 0) {
                i += left >= 16 ? 16 : left;
                continue;
            }
            // ctz gives the index of the first marked byte in the block: a 0xC3 at position 3
            // moves i by 3, and the byte checks below take over from there.
            i += static_cast<std::size_t>(__builtin_ctz(special));
        }
        const unsigned b = s[i];
        if (b < 0x80) {
            if (b == 0) return false;
            ++i;
            continue;
        }
        high = true;
        // Leads 0xC2 to 0xDF take one continuation byte. 0xC0 and 0xC1 would be overlong. Leads of
        // 0xF0 and above fall to the else and fail, because the encoder here never writes four
        // bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            // The continuation bytes must lie inside the n bytes, not past them.
            if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return false;
            if (b == 0xE0 && s[i + 1] < 0xA0) return false; // overlong
            if (b == 0xED && s[i + 1] >= 0xA0) return false; // surrogate
            i += 3;
        } else {
            return false;
        }
    }
    ascii = !high;
    return true;
}

bool HasHighByte(const char* text, std::size_t length) {
    return !CStringU::IsAscii(text, length);
}

// Small UTF-16 buffer on the stack, larger ones on the heap.
class TUnitBuffer {
public:
    explicit TUnitBuffer(std::size_t units) {
        if (units > sizeof(mStack) / sizeof(mStack[0])) {
            mHeap.resize(units);
            mp = mHeap.data();
        }
    }
    char16_t* Get() { return mp; }

private:
    char16_t mStack[100];
    std::vector<char16_t> mHeap;
    char16_t* mp = mStack;
};

} // namespace

// ---------------------------------------------------------------- building and assigning

CStringU::CStringU(const char* text, TeStringEncoding encoding, std::size_t length) {
    switch (encoding) {
    case StringEncodingRaw: SetRaw(text, length); break;
    case StringEncodingAnsiIfNeeded: FromAnsi(text, length); break;
    case StringEncodingAnsi: ConvertFromAnsi(text, length); break;
    case StringEncodingUtf8IfNeeded: FromUtf8IfNeeded(text, length); break;
    case StringEncodingUtf8: FromUtf8(text, length); break;
    // An unknown encoding stores nothing.
    default: break;
    }
}

void CStringU::StoreBytes(const char* text, std::size_t count, bool marker) {
    const char* own = GetString();
    // The source may point into this string's own buffer, which GetBuffer can reallocate or
    // overwrite, so it is copied first and stored from the copy.
    if (text >= own && text <= own + GetLength()) { // the source lives in our own buffer
        std::string copy(text, count);
        StoreBytes(copy.data(), copy.size(), marker);
        return;
    }
    const std::size_t total = count + (marker ? 1 : 0);
    if (total == 0) {
        Empty();
        return;
    }
    char* p = GetBuffer(static_cast<int>(total));
    // The marker byte counts in total and comes before the text.
    if (marker) *p++ = static_cast<char>(Utf8Marker);
    std::memcpy(p, text, count);
    ReleaseBuffer(static_cast<int>(total));
}

CStringU& CStringU::SetRaw(const char* text, std::size_t length) {
    if (!text) {
        Empty();
        return *this;
    }
    StoreBytes(text, LengthOf(text, length), false);
    return *this;
}

CStringU& CStringU::FromAnsi(const char* text, std::size_t length) {
    if (!text) {
        Empty();
        return *this;
    }
    const std::size_t n = LengthOf(text, length);
    bool ascii = false;
    // On a UTF-8 ANSI code page, one IsPlainUtf8 pass both checks and classifies. "aé" is stored
    // with a marker, "éa" without one because its first byte 0xC3 is already high, and pure ASCII
    // without one.
    if (GetACP() == CP_UTF8 && IsPlainUtf8(text, n, ascii)) { // one pass decides and checks
        StoreBytes(text, n, !ascii && Byte(text) < 0x80);
        return *this;
    }
    if (!HasHighByte(text, n)) { // ASCII reads the same in every ANSI code page
        StoreBytes(text, n, false);
        return *this;
    }
    // High bytes that are not plain UTF-8 go through the ANSI code page to UTF-16 and back.
    return FromCodePage(text, GetACP(), n);
}

CStringU& CStringU::ConvertFromAnsi(const char* text, std::size_t length) {
    // There is no ASCII shortcut: every text goes through FromCodePage, which still stores plain
    // UTF-8 directly on a UTF-8 ANSI code page.
    return FromCodePage(text, GetACP(), length);
}

CStringU& CStringU::FromUtf8IfNeeded(const char* text, std::size_t length) {
    if (!text) {
        Empty();
        return *this;
    }
    const std::size_t n = LengthOf(text, length);
    // Only text with a high byte is taken as UTF-8; pure ASCII is stored unmarked.
    if (HasHighByte(text, n)) return FromUtf8(text, n);
    StoreBytes(text, n, false);
    return *this;
}

CStringU& CStringU::FromUtf8(const char* text, std::size_t length) {
    if (!text) {
        Empty();
        return *this;
    }
    const std::size_t n = LengthOf(text, length);
    // The bytes are not checked, and a nonempty text that starts below 0x80 is marked even when it
    // is all ASCII.
    StoreBytes(text, n, n > 0 && Byte(text) < 0x80);
    return *this;
}

CStringU& CStringU::FromCodePage(const char* text, UINT codePage, std::size_t length) {
    if (!text) {
        Empty();
        return *this;
    }
    const std::size_t n = LengthOf(text, length);
    // The Windows conversion takes an int length, so a text past 0x7FFFFFFF bytes leaves the
    // string empty, as an empty text does.
    if (n == 0 || n > 0x7FFFFFFF) {
        Empty();
        return *this;
    }
    // UTF-8 that needs no repair is already in this string's form: no round trip through UTF-16.
    bool ascii = false;
    // CP_ACP counts as UTF-8 when the ANSI code page is UTF-8.
    if ((codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8)) && IsPlainUtf8(text, n, ascii)) {
        StoreBytes(text, n, !ascii && Byte(text) < 0x80);
        return *this;
    }
    // The first call only measures, and a zero or failing answer empties the string.
    const int units = MultiByteToWideChar(codePage, 0, text, static_cast<int>(n), nullptr, 0);
    if (units <= 0) {
        Empty();
        return *this;
    }
    std::vector<char16_t> wide(static_cast<std::size_t>(units) + 1);
    MultiByteToWideChar(codePage, 0, text, static_cast<int>(n), wide.data(), units);
    // FromUtf16 reads up to a zero unit, so the vector gets one; a zero byte inside the input also
    // ends the text there.
    wide[static_cast<std::size_t>(units)] = 0;
    return FromUtf16(wide.data());
}

CStringU& CStringU::FromCodePageIfNeeded(const char* text, UINT codePage, std::size_t length) {
    if (!text) {
        Empty();
        return *this;
    }
    const std::size_t n = LengthOf(text, length);
    if (!HasHighByte(text, n)) {
        StoreBytes(text, n, false);
        return *this;
    }
    return FromCodePage(text, codePage, n);
}

CStringU& CStringU::FromUtf16(const char16_t* text, std::size_t count) {
    if (!text) {
        Empty();
        return *this;
    }
    bool allAscii = true;
    // A first pass with no output measures the bytes, terminator included, and tells whether every
    // unit was ASCII.
    const std::size_t bytes = Utf16ToUtf8(text, nullptr, count, &allAscii) - 1;
    if (bytes == 0) {
        Empty();
        return *this;
    }
    // u"aé" encodes to the 3 bytes 'a', 0xC3, 0xA9 and starts below 0x80, so it gets a marker and
    // total becomes 4.
    const bool marker = !allAscii && text[0] < 0x80;
    const std::size_t total = bytes + (marker ? 1 : 0);
    char* p = GetBuffer(static_cast<int>(total));
    if (marker) *p++ = static_cast<char>(Utf8Marker);
    Utf16ToUtf8(text, p, count, nullptr);
    ReleaseBuffer(static_cast<int>(total));
    return *this;
}

CStringU& CStringU::FromUtf16BigEndian(const char16_t* text) {
    if (!text) {
        Empty();
        return *this;
    }
    std::u16string swapped;
    for (const char16_t* p = text; *p; ++p)
        swapped.push_back(static_cast<char16_t>((*p >> 8) | (*p << 8)));
    return FromUtf16(swapped.c_str());
}

CStringU& CStringU::FromChar(char16_t c) {
    char bytes[3];
    // A zero character gives an empty string.
    const std::size_t n = c ? EncodeUnit(c, bytes) : 0;
    StoreBytes(bytes, n, false);
    return *this;
}

CStringU& CStringU::SetWithEncoding(const char* text, TeStringEncoding encoding) {
    switch (encoding) {
    case StringEncodingRaw: return SetRaw(text);
    case StringEncodingAnsiIfNeeded: return FromAnsi(text);
    case StringEncodingAnsi: return ConvertFromAnsi(text);
    case StringEncodingUtf8IfNeeded: return FromUtf8IfNeeded(text);
    case StringEncodingUtf8: return FromUtf8(text);
    default: return *this;
    }
}

// Passes GetLength, so the text's end is not searched for again.
CStringU& CStringU::SetWithEncoding(const CString& text, TeStringEncoding encoding) {
    const std::size_t n = static_cast<std::size_t>(text.GetLength());
    switch (encoding) {
    case StringEncodingRaw: return SetRaw(text.GetString(), n);
    case StringEncodingAnsiIfNeeded: return FromAnsi(text.GetString(), n);
    case StringEncodingAnsi: return ConvertFromAnsi(text.GetString(), n);
    case StringEncodingUtf8IfNeeded: return FromUtf8IfNeeded(text.GetString(), n);
    case StringEncodingUtf8: return FromUtf8(text.GetString(), n);
    default: return *this;
    }
}

CStringU FromUtf8IfNeeded(const CString& text) {
    CStringU s;
    s.FromUtf8IfNeeded(text);
    return s;
}

CString gAnsiToUtf8(const CString& ansiText) { return CStringU().FromAnsi(ansiText).ToUtf8(); }

// ---------------------------------------------------------------- reading out

CStringW CStringU::ToUtf16() const {
    CStringW out;
    const std::size_t n = GetByteCount();
    if (n == 0) return out;
    if (IsPlain()) {
        // Each byte widened as a signed 8-bit value.
        char16_t* p = out.GetBuffer(static_cast<int>(n));
        const char* s = GetText();
        // A high byte is sign-extended: 0xE9 becomes 0xFFE9, not 0x00E9.
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(s[i])));
        out.ReleaseBuffer(static_cast<int>(n));
        return out;
    }
    // Each unit uses at least one byte, so n units hold the decoded text; the returned count
    // includes the terminator.
    char16_t* p = out.GetBuffer(static_cast<int>(n));
    const std::size_t units = Utf8ToUtf16(GetText(), p, nullptr) - 1;
    out.ReleaseBuffer(static_cast<int>(units));
    return out;
}

CStringW CStringU::ToUtf16BigEndian() const {
    CStringW out = ToUtf16();
    const int n = out.GetLength();
    if (n == 0) return out;
    char16_t* p = out.GetBuffer();
    for (int i = 0; i < n; ++i) p[i] = static_cast<char16_t>((p[i] >> 8) | (p[i] << 8));
    out.ReleaseBuffer(n);
    return out;
}

std::u16string CStringU::ToStdWString() const {
    const CStringW w = ToUtf16();
    return std::u16string(w.GetString()); // up to the first zero unit
}

CString CStringU::ToUtf8() const {
    // Unmarked text is returned whole; marked text is returned as the bytes that GetText and
    // GetByteCount give.
    if (!HasMarker()) return *this;
    return CString(GetText(), static_cast<int>(GetByteCount()));
}

CString CStringU::ToCodePage(UINT codePage) const {
    // Plain text is returned unchanged, and UTF-8 whose decoded units are all ASCII is returned as
    // its bytes with no conversion.
    if (IsPlain()) return *this;
    const std::size_t n = GetByteCount();
    TUnitBuffer buffer(n + 1);
    bool allAscii = true;
    Utf8ToUtf16(GetText(), buffer.Get(), &allAscii);
    if (allAscii) return CString(GetText(), static_cast<int>(n));
    // A length of -1 counts the terminator, so any success gives at least 1 and exactly 1 means
    // empty; the release then drops the terminator.
    const int bytes = WideCharToMultiByte(codePage, 0, buffer.Get(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return CString();
    CString out;
    char* p = out.GetBuffer(bytes);
    WideCharToMultiByte(codePage, 0, buffer.Get(), -1, p, bytes, nullptr, nullptr);
    out.ReleaseBuffer(bytes - 1);
    return out;
}

std::string CStringU::ToStdString() const {
    const CString ansi = ToAnsi();
    return std::string(ansi.GetString()); // up to the first zero byte
}

std::size_t CStringU::GetCharCount() const noexcept {
    // Plain text has one character per byte.
    if (IsPlain()) return GetByteCount();
    return CountCodePoints(GetText());
}

std::uint64_t CStringU::GetHash() const noexcept {
    auto mix = [](std::uint64_t h, std::uint64_t x) {
        return (h >> 13) + 987654321u + ((h + 4 * x) << 5) + (x >> 25);
    };
    const auto* s = reinterpret_cast<const unsigned char*>(GetString());
    const std::size_t n = static_cast<std::size_t>(GetLength());
    // Whole 8-byte words, each assembled little-endian, feed h1, and the 0 to 7 leftover bytes,
    // sign-extended, feed h2; each seed folds in its count. An 11-byte string gives h1 one word
    // from seed 1 * 12435 + 654321 and h2 three bytes from seed 3 * 12435 + 654321. All stored
    // bytes are hashed, marker included.
    std::uint64_t h1 = static_cast<std::uint64_t>(n / 8) * 12435u + 654321u;
    for (std::size_t i = 0; i < n / 8; ++i) {
        std::uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = (w << 8) | s[i * 8 + static_cast<std::size_t>(k)];
        h1 = mix(h1, w);
    }
    std::uint64_t h2 = static_cast<std::uint64_t>(n % 8) * 12435u + 654321u;
    for (std::size_t i = n / 8 * 8; i < n; ++i)
        h2 = mix(h2, static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(s[i]))));
    return mix(h1, h2) + 1010101u;
}

// ---------------------------------------------------------------- appending

CStringU& CStringU::operator+=(const CStringU& other) {
    // other's form is read before Append, because other may be this very string. When UTF-8 joins
    // text that still reads as plain, "\x80" is put at the front.
    const bool otherIsUtf8 = !other.IsPlain();
    Append(other.GetText(), static_cast<int>(other.GetByteCount()));
    if (otherIsUtf8 && IsPlain()) Insert(0, "\x80");
    return *this;
}

CStringU& CStringU::operator+=(char16_t c) {
    if (c == 0) return *this;
    char bytes[3];
    const std::size_t n = EncodeUnit(c, bytes);
    Append(bytes, static_cast<int>(n));
    // A unit at 0x80 or above appends UTF-8 bytes, so plain text gets "\x80" in front the same
    // way.
    if (c >= 0x80 && IsPlain()) Insert(0, "\x80");
    return *this;
}

CStringU& CStringU::operator+=(char c) {
    // The byte is appended as it is, and the form is not changed.
    AppendChar(c);
    return *this;
}

CStringU CStringU::WithMarker(const CStringU& text) {
    CStringU out;
    // Puts a marker in front of all of text's stored bytes, whatever form text has.
    out.StoreBytes(text.GetString(), static_cast<std::size_t>(text.GetLength()), true);
    return out;
}

CStringU operator+(const CStringU& a, const CStringU& b) {
    CStringU r(a);
    r += b;
    return r;
}
CStringU operator+(const CStringU& a, const CString& ansi) {
    CStringU r(a);
    r += ansi;
    return r;
}
CStringU operator+(const CString& ansi, const CStringU& b) {
    CStringU r;
    // The ANSI left side is converted first, so its high bytes are in the stored form before b
    // joins.
    r.FromAnsi(ansi);
    r += b;
    return r;
}
CStringU operator+(const CStringU& a, const char* ansi) {
    CStringU r(a);
    r += ansi;
    return r;
}
CStringU operator+(const char* ansi, const CStringU& b) {
    CStringU r(ansi);
    r += b;
    return r;
}
CStringU operator+(const CStringW& utf16, const CStringU& b) {
    CStringU r(utf16.GetString());
    r += b;
    return r;
}
CStringU operator+(const CStringU& a, char byte) {
    CStringU r(a);
    r += byte;
    return r;
}

// ---------------------------------------------------------------- positions

char16_t CStringU::const_iterator::operator*() const {
    const std::size_t n = mpString->GetByteCount();
    // A position past the end reads as character 0; otherwise it reads the unit decoded at that
    // byte offset.
    if (mnOffset >= n) return 0;
    std::size_t next = 0;
    return DecodeCodePoint(mpString->GetText(), &next, static_cast<std::size_t>(mnOffset));
}

CStringU::const_iterator& CStringU::const_iterator::operator++() {
    const char* s = mpString->GetText();
    const std::size_t n = mpString->GetByteCount();
    if (mnOffset >= n) return *this;
    // Steps over continuation bytes to the next lead byte or to the end.
    ++mnOffset;
    while (mnOffset < n && !IsLeadByte(s[mnOffset])) ++mnOffset;
    return *this;
}

CStringU::const_iterator& CStringU::const_iterator::operator--() {
    if (mnOffset == 0) return *this;
    const char* s = mpString->GetText();
    // BackToLead walks back at most 4 bytes to reach a lead byte.
    mnOffset = static_cast<std::uint64_t>(BackToLead(s, s + mnOffset - 1) - s);
    return *this;
}

CStringU::const_iterator& CStringU::const_iterator::operator+=(std::int64_t count) {
    // Moves one character at a time, so the cost grows with count.
    for (; count > 0; --count) ++*this;
    for (; count < 0; ++count) --*this;
    return *this;
}

bool CStringU::IsAtEnd(const const_iterator& position) {
    // A zero character ends the text, as the byte count does.
    return position.mnOffset >= position.mpString->GetByteCount() || *position == 0;
}

void CStringU::AdvanceBy(const_iterator& position, std::uint64_t n) {
    for (; n > 0 && !IsAtEnd(position); --n) ++position;
}

std::int64_t CStringU::Distance(const const_iterator& first, const const_iterator& second) {
    // Counts characters from the lower offset to the higher, negative when first comes before
    // second. In "aéb" with first at 0 and second at 3, the walk passes 'a' and 'é' and gives -2.
    const bool backwards = first.mnOffset < second.mnOffset;
    const_iterator from = backwards ? first : second;
    const const_iterator& to = backwards ? second : first;
    std::int64_t steps = 0;
    const std::uint64_t n = from.mpString->GetByteCount();
    while (from.mnOffset < to.mnOffset && from.mnOffset < n) {
        ++from;
        ++steps;
    }
    return backwards ? -steps : steps;
}

void CStringU::Mismatch(const_iterator& position1, const_iterator& position2) {
    const char* a = position1.mpString->GetText() + position1.mnOffset;
    const char* b = position2.mpString->GetText() + position2.mnOffset;
    // Finds the common byte prefix, up to a's terminator, then backs up at most 4 bytes until both
    // sides sit on lead bytes. For "é" (C3 A9) against "è" (C3 A8), k stops at 1 and backs up to
    // 0, the start of the differing characters.
    std::size_t k = 0;
    while (a[k] != 0 && a[k] == b[k]) ++k;
    for (int steps = 0; k > 0 && steps < 4 && (!IsLeadByte(a[k]) || !IsLeadByte(b[k])); ++steps) --k;
    position1.mnOffset += k;
    position2.mnOffset += k;
}

// ---------------------------------------------------------------- primitives

char16_t CStringU::DecodeCodePoint(const char* text, std::size_t* next, std::size_t index) {
    const auto* s = reinterpret_cast<const unsigned char*>(text) + index;
    // The lead byte's high bits choose the length, and continuation bytes are not checked. A zero
    // where a continuation should be gives U+FFFD, using only the bytes before it. C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9 with used 2, and a lead of 0xF8 or above gives '?' and uses one
    // byte.
    const unsigned b = s[0];
    std::size_t used = 1;
    char16_t cp = 0;
    if (b < 0x80) {
        cp = static_cast<char16_t>(b);
    } else if ((b & 0x20) == 0) {
        if (s[1] == 0) {
            cp = 0xFFFD;
        } else {
            cp = static_cast<char16_t>(((b & 0x1F) << 6) | (s[1] & 0x3F));
            used = 2;
        }
    } else if ((b & 0x10) == 0) {
        if (s[1] == 0 || s[2] == 0) {
            cp = 0xFFFD;
            used = s[1] == 0 ? 1 : 2;
        } else {
            // The shift loses the lead's bits above 16: E2 82 AC gives 0x20AC.
            cp = static_cast<char16_t>((b << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
            used = 3;
        }
    } else if ((b & 0x08) == 0) {
        if (s[1] == 0 || s[2] == 0 || s[3] == 0) {
            cp = 0xFFFD;
            used = s[1] == 0 ? 1 : (s[2] == 0 ? 2 : 3);
        } else {
            cp = static_cast<char16_t>((s[1] << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F));
            used = 4;
        }
    } else {
        cp = u'?';
    }
    if (next) *next = index + used;
    return cp;
}

// 0xE9 encodes as C3 A9 and 0x20AC as E2 82 AC; every unit from 0x800 up, surrogates included,
// takes three bytes.
std::size_t CStringU::EncodeUnit(char16_t unit, char* out) {
    if (unit < 0x80) {
        if (out) out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        if (out) {
            out[0] = static_cast<char>(0xC0 | (unit >> 6));
            out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        }
        return 2;
    }
    if (out) {
        out[0] = static_cast<char>(0xE0 | (unit >> 12));
        out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    }
    return 3;
}

std::size_t CStringU::Utf16ToUtf8(const char16_t* text, char* out, bool* allAscii) {
    return Utf16ToUtf8(text, out, npos, allAscii);
}

std::size_t CStringU::Utf16ToUtf8(const char16_t* text, char* out, std::size_t count, bool* allAscii) {
    std::size_t bytes = 0;
    bool ascii = true;
    if (text) {
        // Stops after count units or at the first zero unit. A null out only measures, and the
        // result counts the terminator.
        for (std::size_t i = 0; i < count && text[i] != 0; ++i) {
            const char16_t u = text[i];
            if (u < 0x80) {
                if (out) out[bytes] = static_cast<char>(u);
                ++bytes;
            } else {
                ascii = false;
                bytes += EncodeUnit(u, out ? out + bytes : nullptr);
            }
        }
    }
    if (out) out[bytes] = 0;
    if (allAscii) *allAscii = ascii;
    return bytes + 1;
}

std::size_t CStringU::Utf8ToUtf16(const char* text, char16_t* out, bool* allAscii) {
    std::size_t units = 0;
    bool ascii = true;
    if (text) {
        std::size_t i = 0;
        while (text[i] != 0) {
            if (Byte(text + i) < 0x80) {
                if (out) out[units] = static_cast<char16_t>(text[i]);
                ++i;
            } else {
                // DecodeCodePoint advances i itself; a malformed lead that decodes to '?' leaves
                // allAscii true.
                const char16_t cp = DecodeCodePoint(text, &i, i);
                if (cp >= 0x80) ascii = false;
                if (out) out[units] = cp;
            }
            ++units;
        }
    }
    if (out) out[units] = 0;
    if (allAscii) *allAscii = ascii;
    return units + 1;
}

std::size_t CStringU::CountCodePoints(const char* text) {
    if (!text) return 0;
    std::size_t count = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        const unsigned b = *s;
        std::size_t step = 1;
        if (b >= 0x80) {
            // Any byte from 0x80 whose 0x20 bit is clear steps 2, continuation bytes included;
            // bytes of 0xF8 and above step 1.
            if ((b & 0x20) == 0) step = 2;
            else if ((b & 0x10) == 0) step = 3;
            else if ((b & 0x08) == 0) step = 4;
        }
        // The lead byte alone decides the step, but never past the terminator.
        for (std::size_t k = 0; k < step && *s; ++k) ++s;
        ++count;
    }
    return count;
}

bool CStringU::IsAscii(const char* text, std::size_t length) {
    if (!text || length == 0) return true;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (length == npos) {
        for (; *s; ++s)
            if (*s >= 0x80) return false;
        return true;
    }
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        // Leaves the word loop at the first word with a high byte or a zero byte. With high bytes
        // already ruled out, (w - 0x0101...) & ~w & 0x8080... is nonzero exactly when some byte is
        // zero.
        if ((w & 0x8080808080808080ull) || ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) break;
    }
    for (; i < length && s[i] != 0; ++i) // the terminator ends the text as the length does
        if (s[i] >= 0x80) return false;
    return true;
}

const char* CStringU::BackToLead(const char* begin, const char* p) {
    // Takes at most 4 steps back and never goes before begin.
    for (int steps = 0; steps < 4 && p > begin && !IsLeadByte(*p); ++steps) --p;
    return p;
}

// ---------------------------------------------------------------- character classes

char16_t CStringU::Fold(char16_t c) {
    // ASCII folds locally; other units go through the platform's lowering of a single unit.
    if (c < 0x80) return ToAsciiLower(c);
    return win::gCharLowerUnit(c);
}

char16_t CStringU::ToUpperChar(char16_t c) {
    if (c < 0x80) return ToAsciiUpper(c);
    return win::gCharUpperUnit(c);
}

bool CStringU::IsBlank(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool CStringU::IsQuote(char16_t c) {
    return c == 0x22 || c == 0xAB || c == 0x201C || c == 0x201F || c == 0xFF02;
}

bool CStringU::IsDecimalDigit(char16_t c, int* value) {
    if (c >= u'0' && c <= u'9') {
        if (value) *value = c - u'0';
        return true;
    }
    if (c < 0x0660) return false;
    static constexpr char16_t kZeros[] = {
        0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
        0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946,
        0x19D0, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0xFF10};
    // kZeros holds the ascending zero digits of ten-digit blocks. lower_bound finds the first zero
    // at or above c - 9, the only one whose block can hold c. 0x0969 finds zero 0x0966 and value
    // 3; 0x0670 lands on 0x06F0, which is above c, and fails.
    const int low = static_cast<int>(c) - 9;
    const auto* z = std::lower_bound(std::begin(kZeros), std::end(kZeros), low,
                                     [](char16_t zero, int v) { return static_cast<int>(zero) < v; });
    if (z == std::end(kZeros) || c < *z || c > *z + 9) return false;
    if (value) *value = c - *z;
    return true;
}

bool CStringU::IsLatinLetter(char16_t c, char16_t* ascii) {
    if (IsAsciiLetter(c)) {
        if (ascii) *ascii = c;
        return true;
    }
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) {
        // Fullwidth letters sit 0xFEE0 above ASCII, so adding 0x120 and keeping 16 bits maps them
        // back: 0xFF21 becomes 0x0041, 'A'.
        if (ascii) *ascii = static_cast<char16_t>((c + 0x120) & 0xFFFF);
        return true;
    }
    return false;
}

bool CStringU::IsPlusSign(char16_t c) { return c == 0x2B || c == 0xFE62 || c == 0xFF0B; }

bool CStringU::IsMinusSign(char16_t c) {
    return c == 0x2D || c == 0xAD || c == 0x058A || c == 0x1806 || (c >= 0x2010 && c <= 0x2014) ||
           c == 0x2212 || c == 0xFE63 || c == 0xFF0D;
}

bool CStringU::IsWideChar(char16_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x4E00 && c <= 0x9FBF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}
