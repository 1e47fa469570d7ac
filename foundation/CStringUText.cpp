// Text functions of CStringU: blanks and quotes, case, searching, replacing, parts and tokens.
//
// Everything works on the text behind the marker, one code point at a time. A string built from
// part of another keeps the other's kind: plain stays plain, a UTF-8 string is rebuilt in
// canonical form (UTF-8 only when a byte 0x80 or above remains). Characters that an operation
// does not touch are copied byte for byte, so sequences the decoder reads only approximately
// (four-byte sequences, stray bytes) survive a replacement or a case change unharmed.
#include "CStringU.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t npos = CStringU::npos;

// Decodes the character at byte i and moves i past it.
char16_t Decode(const char* text, std::size_t& i) {
    return CStringU::DecodeCodePoint(text, &i, i);
}

// Start of the character that ends just before byte `end` (end > 0).
std::size_t PreviousLead(const char* text, std::size_t end) {
    // end must be above 0: the byte at end - 1 belongs to the character whose start is returned.
    return static_cast<std::size_t>(CStringU::BackToLead(text, text + end - 1) - text);
}

std::size_t Clamp(std::size_t from, std::size_t length) {
    return from < length ? from : length;
}

// A part of `kind`'s text as a string of the same kind.
CStringU Rebuild(const CStringU& kind, const char* bytes, std::size_t count) {
    // A plain string takes the bytes verbatim through SetRaw. Any other kind goes through
    // FromUtf8IfNeeded, so a cut that leaves only ASCII becomes plain.
    CStringU out;
    if (kind.IsPlain())
        out.SetRaw(bytes, count);
    else
        out.FromUtf8IfNeeded(bytes, count);
    return out;
}

CStringU Canonical(const std::string& bytes) {
    // Always takes the UTF-8 path, whatever the source kind. Replacing and case changing use it
    // because the new characters may need more than one byte.
    CStringU out;
    out.FromUtf8IfNeeded(bytes.data(), bytes.size());
    return out;
}

// The code points of a UTF-8 text, for membership tests against small sets.
std::u16string CodePointsOf(const char* text) {
    std::u16string units;
    // A null text gives an empty set, so membership tests against it never hold.
    if (!text) return units;
    for (std::size_t i = 0; text[i] != 0;)
        units.push_back(Decode(text, i));
    return units;
}

std::u16string_view SetView(const char16_t* set) {
    // A null set pointer becomes an empty view, which matches nothing.
    return set ? std::u16string_view(set) : std::u16string_view();
}

std::u16string Folded(std::u16string_view set) {
    // Folds each member once, so FoldedInSet can compare folded text characters straight against
    // it.
    std::u16string out(set);
    for (char16_t& c : out)
        c = CStringU::Fold(c);
    return out;
}

// A UTF-16 needle as UTF-8: short ones in a buffer on the stack.
class TUtf8Needle {
public:
    explicit TUtf8Needle(const char16_t* text) {
        // The first call only measures the needle's byte size, since it is given no output buffer.
        // The second call writes into whichever buffer was chosen.
        const std::size_t bytes = CStringU::Utf16ToUtf8(text, nullptr, nullptr);
        // Needles up to 256 bytes stay in mStack. Longer ones resize mHeap, and mp is moved to it
        // before the write.
        if (bytes > sizeof(mStack)) {
            mHeap.resize(bytes);
            mp = mHeap.data();
        }
        CStringU::Utf16ToUtf8(text, mp, nullptr);
    }
    const char* Get() const { return mp; }

private:
    char mStack[256];
    std::vector<char> mHeap;
    char* mp = mStack;
};

struct THit {
    // Byte offset of the match. It is npos when nothing is found, and index is then -1.
    std::size_t byte = npos;
    // Count of characters before the match.
    std::ptrdiff_t index = -1;
};

// Matches at most `limit` code points of the needle at byte `i` of the text; returns the byte
// behind the match in the text, or npos.
template <bool Fold>
std::size_t MatchAt(const char* text, std::size_t i, const char* needle, std::size_t limit) {
    std::size_t j = 0;
    for (std::size_t k = 0; k < limit; ++k) {
        // Running out of needle, or reaching limit code points, means every compared character
        // matched. An empty needle therefore matches anywhere.
        if (needle[j] == 0) break;
        const char16_t cn = Decode(needle, j);
        // The text ended before the needle did, so nothing matches here.
        if (text[i] == 0) return npos;
        const char16_t ct = Decode(text, i);
        // With Fold both sides are folded before comparing; otherwise code points must be equal.
        if (Fold ? CStringU::Fold(ct) != CStringU::Fold(cn) : ct != cn) return npos;
    }
    return i;
}

template <bool Fold>
THit FindNeedle(const char* text, const char* needle, std::size_t limit = npos) {
    THit hit;
    if (!text || !needle) return hit;
    std::size_t i = 0;
    for (std::ptrdiff_t index = 0;; ++index) {
        // A match is tried at every character start, including the terminator's position, where
        // only an empty needle can match.
        if (MatchAt<Fold>(text, i, needle, limit) != npos) return {i, index};
        // Stops only after the try at the terminator, so an empty needle is found even in an empty
        // text.
        if (text[i] == 0) return hit;
        Decode(text, i);
    }
}

template <bool Fold>
std::size_t ReverseFindNeedle(const char* text, const char* needle, std::size_t from) {
    if (!text || !needle) return npos;
    const std::size_t length = std::strlen(text);
    // from is clamped to the length. A from inside a multi-byte character is moved back to that
    // character's start, so MatchAt never starts mid-sequence.
    std::size_t i = Clamp(from, length);
    if (i > 0 && i < length)
        i = static_cast<std::size_t>(CStringU::BackToLead(text, text + i) - text);
    for (;;) {
        if (MatchAt<Fold>(text, i, needle, npos) != npos) return i;
        if (i == 0) return npos;
        // Steps back one whole character and tries again; position 0 is tried last.
        i = PreviousLead(text, i);
    }
}

// First character for which `test` holds.
template <typename Test>
THit FindCharWhere(const char* text, Test test) {
    THit hit;
    if (!text) return hit;
    std::ptrdiff_t index = 0;
    for (std::size_t i = 0; text[i] != 0; ++index) {
        const std::size_t at = i;
        // at keeps the character's start, because Decode has already moved i past it.
        if (test(Decode(text, i))) return {at, index};
    }
    return hit;
}

// Last character at or before byte `from` for which `test` holds.
template <typename Test>
std::size_t ReverseFindCharWhere(const char* text, std::size_t from, Test test) {
    if (!text) return npos;
    const std::size_t length = std::strlen(text);
    std::size_t i = Clamp(from, length);
    // A from at or past the end starts on the last character; an empty text has none and gives
    // npos.
    if (i == length) {
        if (i == 0) return npos;
        i = PreviousLead(text, i);
    } else if (i > 0) {
        // A from inside the text is moved back to the start of its character.
        i = static_cast<std::size_t>(CStringU::BackToLead(text, text + i) - text);
    }
    for (;;) {
        std::size_t next = 0;
        // Only the code point is needed here; next is not used.
        if (test(CStringU::DecodeCodePoint(text, &next, i))) return i;
        if (i == 0) return npos;
        i = PreviousLead(text, i);
    }
}

auto Exactly(char16_t c) {
    return [c](char16_t t) { return t == c; };
}
auto FoldedEqual(char16_t c) {
    const char16_t f = CStringU::Fold(c);
    // Folds c once when the test is made, not on every call.
    return [f](char16_t t) { return CStringU::Fold(t) == f; };
}
auto InSet(std::u16string_view set) {
    // The view must outlive the returned test. The callers keep the set alive for the whole
    // search.
    return [set](char16_t t) { return set.find(t) != std::u16string_view::npos; };
}
auto FoldedInSet(std::u16string_view foldedSet) {
    return [foldedSet](char16_t t) {
        // Only the text character is folded here, so the set has to hold folded characters
        // already.
        return foldedSet.find(CStringU::Fold(t)) != std::u16string_view::npos;
    };
}

// Byte range [first, last) of the text without the leading and trailing characters for which
// `test` holds.
template <typename Test>
std::size_t SkipForward(const char* text, std::size_t length, Test test) {
    std::size_t i = 0;
    while (i < length) {
        std::size_t next = 0;
        // Returns the byte where the first character failing the test starts, or the length when
        // all pass.
        if (!test(CStringU::DecodeCodePoint(text, &next, i))) break;
        i = next;
    }
    // The min keeps the result within length even if the decoder steps past it.
    return std::min(i, length);
}

template <typename Test>
std::size_t SkipBackward(const char* text, std::size_t first, std::size_t length, Test test) {
    std::size_t end = length;
    while (end > first) {
        // The max keeps the walk from crossing into the part SkipForward already removed. With "
        // ab  ", first 2 and length 6, end stops at 4, leaving bytes 2 to 4, "ab".
        const std::size_t at = std::max(PreviousLead(text, end), first);
        std::size_t next = 0;
        if (!test(CStringU::DecodeCodePoint(text, &next, at))) break;
        end = at;
    }
    return end;
}

bool IsBlankCp(char16_t c) {
    return CStringU::IsBlank(c);
}

// Byte offset `count` characters on from `from`, at most the length.
std::size_t AdvanceBytes(const char* text, std::size_t length, std::size_t from,
                         std::size_t count) {
    std::size_t i = Clamp(from, length);
    // Stops early at the length, so a count past the end gives the length.
    for (std::size_t k = 0; k < count && i < length; ++k)
        Decode(text, i);
    return std::min(i, length);
}

} // namespace

// ---------------------------------------------------------------- blanks, trimming, quotes

bool CStringU::IsBlank() const {
    const char* t = GetText();
    const std::size_t n = GetByteCount();
    // Plain text counts only space and tab as blank; other kinds use IsBlank per code point. An
    // empty string is blank.
    if (IsPlain()) {
        for (std::size_t i = 0; i < n; ++i)
            if (t[i] != ' ' && t[i] != '\t') return false;
        return true;
    }
    return SkipForward(t, n, IsBlankCp) == n;
}

CStringU CStringU::TrimLeft() const {
    const std::size_t n = GetByteCount();
    const std::size_t first = SkipForward(GetText(), n, IsBlankCp);
    // Returns an unchanged copy when nothing is trimmed, so the kind is kept without rebuilding.
    return first == 0 ? *this : Rebuild(*this, GetText() + first, n - first);
}

CStringU CStringU::TrimRight() const {
    const std::size_t n = GetByteCount();
    const std::size_t last = SkipBackward(GetText(), 0, n, IsBlankCp);
    return last == n ? *this : Rebuild(*this, GetText(), last);
}

CStringU CStringU::Trimmed() const {
    CStringU copy(*this);
    return copy.Trim();
}

CStringU& CStringU::TrimLeftInPlace() {
    return *this = TrimLeft();
}
CStringU& CStringU::TrimRightInPlace() {
    return *this = TrimRight();
}

CStringU& CStringU::Trim() {
    if (IsPlain()) {
        // Plain text is trimmed by CString::Trim in place.
        CString::Trim();
        return *this;
    }
    const char* t = GetText();
    const std::size_t n = GetByteCount();
    const std::size_t first = SkipForward(t, n, IsBlankCp);
    // first is passed as the lower bound, so an all-blank text gives first == last and becomes
    // empty.
    const std::size_t last = SkipBackward(t, first, n, IsBlankCp);
    if (first != 0 || last != n) *this = Rebuild(*this, t + first, last - first);
    return *this;
}

CStringU CStringU::TrimLeft(const CStringU& characters) const {
    // Each code point of characters is one member of the set. An empty characters string trims
    // nothing.
    const std::u16string set = CodePointsOf(characters.GetText());
    const std::size_t n = GetByteCount();
    const std::size_t first = SkipForward(GetText(), n, InSet(set));
    return first == 0 ? *this : Rebuild(*this, GetText() + first, n - first);
}

CStringU CStringU::TrimRight(const CStringU& characters) const {
    const std::u16string set = CodePointsOf(characters.GetText());
    const std::size_t n = GetByteCount();
    const std::size_t last = SkipBackward(GetText(), 0, n, InSet(set));
    return last == n ? *this : Rebuild(*this, GetText(), last);
}

CStringU& CStringU::TrimLeftInPlace(const CStringU& characters) {
    return *this = TrimLeft(characters);
}
CStringU& CStringU::TrimRightInPlace(const CStringU& characters) {
    return *this = TrimRight(characters);
}

CStringU& CStringU::Unquote() {
    const char* t = GetText();
    const std::size_t n = GetByteCount();
    if (n == 0) return *this;
    std::size_t second = 0;
    // second receives the byte where the second character starts.
    const char16_t first = DecodeCodePoint(t, &second, 0);
    if (second >= n) return *this; // a single character
    const std::size_t lastAt = PreviousLead(t, n);
    if (lastAt < second) return *this; // stray bytes: no second character of its own
    // Only IsQuote is asked of each end, so the two quotes need not be the same character.
    // "\"ab\"" becomes "ab", and "\"\"" becomes empty.
    if (IsQuote(first) && IsQuote(DecodeCodePoint(t, nullptr, lastAt)))
        *this = Rebuild(*this, t + second, lastAt - second);
    return *this;
}

CStringU CStringU::Unquoted() const {
    CStringU copy(*this);
    return copy.Unquote();
}

CStringU& CStringU::Quote() {
    const char* t = GetText();
    const std::size_t n = GetByteCount();
    if (n > 0) {
        std::size_t second = 0;
        const char16_t first = DecodeCodePoint(t, &second, 0);
        if (second < n) {
            const std::size_t lastAt = PreviousLead(t, n);
            // Uses the same test as Unquote, so an already quoted text is left alone. A single
            // quote character counts as unquoted and gets wrapped.
            if (lastAt >= second && IsQuote(first) && IsQuote(DecodeCodePoint(t, nullptr, lastAt)))
                return *this;
        }
    }
    CStringU quoted;
    // Adds '"' at both ends; the text between is copied as it is.
    quoted += u'"';
    quoted += *this;
    quoted += u'"';
    return *this = quoted;
}

CStringU CStringU::Quoted() const {
    CStringU copy(*this);
    return copy.Quote();
}

// ---------------------------------------------------------------- case

namespace {

template <typename Change>
CStringU ChangeCase(const CStringU& s, Change change) {
    const char* t = s.GetText();
    const std::size_t n = s.GetByteCount();
    std::string out;
    // Unchanged runs are appended in one piece later, so their bytes are copied exactly as stored.
    std::size_t copied = 0; // bytes of t already in `out`
    for (std::size_t i = 0; i < n;) {
        const std::size_t at = i;
        const char16_t c = Decode(t, i);
        const char16_t changed = change(c);
        // An unchanged character is left for the next run copy.
        if (changed == c) continue;
        if (out.empty()) out.reserve(n + 8);
        out.append(t + copied, at - copied);
        char bytes[3];
        // EncodeUnit writes at most three bytes for one UTF-16 unit and returns how many it wrote.
        out.append(bytes, CStringU::EncodeUnit(changed, bytes));
        // Decode may step past n on stray bytes, so copied is capped at n.
        copied = std::min(i, n);
    }
    // Any change moves copied past at least one character, so copied stays 0 only when nothing
    // changed.
    if (copied == 0) return s; // nothing changed
    out.append(t + copied, n - copied);
    return Canonical(out);
}

} // namespace

CStringU CStringU::ToLower() const {
    if (IsPlain()) {
        CStringU copy(*this);
        // Plain text is lowered by CString's MakeLower; other kinds use Fold as the lower-case
        // form.
        copy.MakeLower();
        return copy;
    }
    return ChangeCase(*this, [](char16_t c) { return Fold(c); });
}

CStringU CStringU::ToUpper() const {
    if (IsPlain()) {
        CStringU copy(*this);
        copy.MakeUpper();
        return copy;
    }
    return ChangeCase(*this, [](char16_t c) { return ToUpperChar(c); });
}

// ---------------------------------------------------------------- searching for positions

CStringU::const_iterator CStringU::Find(char16_t c, const_iterator from) const {
    const std::size_t n = GetByteCount();
    // The search starts at the iterator's byte offset. A start at or past the end, or a zero
    // character, gives end().
    const std::size_t start = static_cast<std::size_t>(from.GetOffset());
    if (c == 0 || start >= n) return end();
    const THit hit = FindCharWhere(GetText() + start, Exactly(c));
    // The hit's offset is relative to start, so start is added back.
    return hit.byte == npos ? end() : const_iterator(this, start + hit.byte);
}

CStringU::const_iterator CStringU::FindNoCase(char16_t c, const_iterator from) const {
    const std::size_t n = GetByteCount();
    const std::size_t start = static_cast<std::size_t>(from.GetOffset());
    if (c == 0 || start >= n) return end();
    const THit hit = FindCharWhere(GetText() + start, FoldedEqual(c));
    return hit.byte == npos ? end() : const_iterator(this, start + hit.byte);
}

CStringU::const_iterator CStringU::ReverseFind(char16_t c, const_iterator from) const {
    if (c == 0) return end();
    const std::size_t at =
        ReverseFindCharWhere(GetText(), static_cast<std::size_t>(from.GetOffset()), Exactly(c));
    return at == npos ? end() : const_iterator(this, at);
}

CStringU::const_iterator CStringU::ReverseFindNoCase(char16_t c, const_iterator from) const {
    if (c == 0) return end();
    const std::size_t at =
        ReverseFindCharWhere(GetText(), static_cast<std::size_t>(from.GetOffset()), FoldedEqual(c));
    return at == npos ? end() : const_iterator(this, at);
}

CStringU::const_iterator CStringU::FindNoCase(const CString& utf8Text) const {
    const char* needle = utf8Text.GetString();
    // A needle whose first byte is Utf8Marker is searched without that marker byte.
    if (static_cast<unsigned char>(*needle) == Utf8Marker) ++needle;
    const THit hit = FindNeedle<true>(GetText(), needle);
    return hit.byte == npos ? end() : const_iterator(this, hit.byte);
}

CStringU::const_iterator gFindLastDot(const CStringU& text) {
    // "." is one byte and never part of a longer sequence.
    const char* t = text.GetText();
    // Scans bytes from the end, so the result is the last dot.
    for (std::size_t i = text.GetByteCount(); i > 0; --i)
        if (t[i - 1] == '.') return CStringU::const_iterator(&text, i - 1);
    return text.end();
}

// ---------------------------------------------------------------- searching raw text

std::size_t CStringU::FindChar(const char* text, char16_t c) {
    if (!text || c == 0) return npos;
    // The zero fill leaves a terminator after the at most three encoded bytes, so strstr sees a
    // proper string.
    char bytes[4] = {};
    const std::size_t n = EncodeUnit(c, bytes);
    // A one-byte encoding uses strchr. A longer one searches for its byte sequence.
    const char* p = n == 1 ? std::strchr(text, bytes[0]) : std::strstr(text, bytes);
    return p ? static_cast<std::size_t>(p - text) : npos;
}

std::size_t CStringU::FindCharNoCase(const char* text, char16_t c) {
    if (c == 0) return npos;
    return FindCharWhere(text, FoldedEqual(c)).byte;
}

std::ptrdiff_t CStringU::FindCharIndex(const char* text, char16_t c) {
    if (c == 0) return -1;
    return FindCharWhere(text, Exactly(c)).index;
}

std::ptrdiff_t CStringU::FindCharIndexNoCase(const char* text, char16_t c) {
    if (c == 0) return -1;
    return FindCharWhere(text, FoldedEqual(c)).index;
}

std::size_t CStringU::ReverseFindChar(const char* text, char16_t c, std::size_t from) {
    if (!text || c == 0) return npos;
    char bytes[4] = {};
    const std::size_t n = EncodeUnit(c, bytes);
    const std::size_t length = std::strlen(text);
    // For a single byte searched from the end, strrchr gives the answer directly.
    if (n == 1 && from >= length) {
        const char* p = std::strrchr(text, bytes[0]);
        return p ? static_cast<std::size_t>(p - text) : npos;
    }
    // Tries every byte from the clamped from down to 0. At the length itself, strncmp meets the
    // terminator and cannot match a non-empty sequence.
    for (std::size_t i = Clamp(from, length) + 1; i-- > 0;)
        if (std::strncmp(text + i, bytes, n) == 0) return i;
    return npos;
}

std::size_t CStringU::ReverseFindCharNoCase(const char* text, char16_t c, std::size_t from) {
    if (c == 0) return npos;
    return ReverseFindCharWhere(text, from, FoldedEqual(c));
}

std::size_t CStringU::FindText(const char* text, const char* needle) {
    if (!text || !needle) return npos;
    // A plain byte search, so the result is a byte offset, not a character index.
    const char* p = std::strstr(text, needle);
    return p ? static_cast<std::size_t>(p - text) : npos;
}

std::size_t CStringU::FindText(const char* text, const char16_t* needle) {
    if (!needle) return npos;
    // The UTF-16 needle is converted to UTF-8 once and searched like a UTF-8 needle.
    return FindText(text, TUtf8Needle(needle).Get());
}

std::size_t CStringU::ReverseFindText(const char* text, const char* needle, std::size_t from) {
    if (!text || !needle) return npos;
    const std::size_t length = std::strlen(text);
    const std::size_t n = std::strlen(needle);
    // Works byte by byte from from down to 0. An empty needle matches at once, at the clamped
    // from.
    for (std::size_t i = Clamp(from, length) + 1; i-- > 0;)
        if (std::strncmp(text + i, needle, n) == 0) return i;
    return npos;
}

std::size_t CStringU::ReverseFindText(const char* text, const char16_t* needle, std::size_t from) {
    if (!needle) return npos;
    return ReverseFindText(text, TUtf8Needle(needle).Get(), from);
}

std::ptrdiff_t CStringU::FindTextIndex(const char* text, const char* needle) {
    // Returns the character index of the first match, or -1 when there is none.
    return FindNeedle<false>(text, needle).index;
}

std::ptrdiff_t CStringU::FindTextIndex(const char* text, const char16_t* needle) {
    if (!needle) return -1;
    return FindNeedle<false>(text, TUtf8Needle(needle).Get()).index;
}

std::size_t CStringU::FindTextNoCase(const char* text, const char* needle) {
    return FindNeedle<true>(text, needle).byte;
}

std::size_t CStringU::FindTextNoCase(const char* text, const char16_t* needle) {
    if (!needle) return npos;
    return FindNeedle<true>(text, TUtf8Needle(needle).Get()).byte;
}

std::ptrdiff_t CStringU::FindTextIndexNoCase(const char* text, const char* needle) {
    return FindNeedle<true>(text, needle).index;
}

std::ptrdiff_t CStringU::FindTextIndexNoCase(const char* text, const char16_t* needle) {
    if (!needle) return -1;
    return FindNeedle<true>(text, TUtf8Needle(needle).Get()).index;
}

std::size_t CStringU::ReverseFindTextNoCase(const char* text, const char* needle,
                                            std::size_t from) {
    return ReverseFindNeedle<true>(text, needle, from);
}

std::size_t CStringU::ReverseFindTextNoCase(const char* text, const char16_t* needle,
                                            std::size_t from) {
    if (!needle) return npos;
    return ReverseFindNeedle<true>(text, TUtf8Needle(needle).Get(), from);
}

std::ptrdiff_t CStringU::FindTextPrefix(const char* text, const char* needle, std::size_t n) {
    // n limits how many code points of the needle must match. FindNeedle's default npos compares
    // the whole needle.
    return FindNeedle<false>(text, needle, n).index;
}

std::ptrdiff_t CStringU::FindTextPrefix(const char* text, const char16_t* needle, std::size_t n) {
    if (!needle) return -1;
    return FindNeedle<false>(text, TUtf8Needle(needle).Get(), n).index;
}

std::size_t CStringU::FindTextPrefixNoCase(const char* text, const char* needle, std::size_t n) {
    return FindNeedle<true>(text, needle, n).byte;
}

std::size_t CStringU::FindTextPrefixNoCase(const char* text, const char16_t* needle,
                                           std::size_t n) {
    if (!needle) return npos;
    return FindNeedle<true>(text, TUtf8Needle(needle).Get(), n).byte;
}

std::ptrdiff_t CStringU::FindTextPrefixIndexNoCase(const char* text, const char* needle,
                                                   std::size_t n) {
    return FindNeedle<true>(text, needle, n).index;
}

std::ptrdiff_t CStringU::FindTextPrefixIndexNoCase(const char* text, const char16_t* needle,
                                                   std::size_t n) {
    if (!needle) return -1;
    return FindNeedle<true>(text, TUtf8Needle(needle).Get(), n).index;
}

std::size_t CStringU::FindOneOf(const char* text, const char16_t* set) {
    // Each UTF-16 unit of set is one member; a null set finds nothing.
    return FindCharWhere(text, InSet(SetView(set))).byte;
}

std::size_t CStringU::FindOneOf(const char* text, const char* set) {
    // The UTF-8 set is decoded into code points before searching.
    const std::u16string units = CodePointsOf(set);
    return FindCharWhere(text, InSet(units)).byte;
}

std::ptrdiff_t CStringU::FindOneOfIndex(const char* text, const char16_t* set) {
    return FindCharWhere(text, InSet(SetView(set))).index;
}

std::size_t CStringU::ReverseFindOneOf(const char* text, const char16_t* set, std::size_t from) {
    return ReverseFindCharWhere(text, from, InSet(SetView(set)));
}

std::size_t CStringU::ReverseFindOneOf(const char* text, const char* set, std::size_t from) {
    const std::u16string units = CodePointsOf(set);
    return ReverseFindCharWhere(text, from, InSet(units));
}

std::size_t CStringU::FindOneOfFolded(const char* text, const char16_t* foldedSet) {
    // The caller supplies a set that is already folded; only the text is folded here.
    return FindCharWhere(text, FoldedInSet(SetView(foldedSet))).byte;
}

std::size_t CStringU::FindOneOfNoCase(const char* text, const char16_t* set) {
    // Folds the set first, unlike FindOneOfFolded, so the caller may pass any case.
    const std::u16string folded = Folded(SetView(set));
    return FindCharWhere(text, FoldedInSet(folded)).byte;
}

std::size_t CStringU::FindOneOfNoCase(const char* text, const char* set) {
    const std::u16string folded = Folded(CodePointsOf(set));
    return FindCharWhere(text, FoldedInSet(folded)).byte;
}

std::ptrdiff_t CStringU::FindOneOfIndexNoCase(const char* text, const char16_t* set) {
    const std::u16string folded = Folded(SetView(set));
    return FindCharWhere(text, FoldedInSet(folded)).index;
}

std::size_t CStringU::ReverseFindOneOfNoCase(const char* text, const char16_t* set,
                                             std::size_t from) {
    return ReverseFindCharWhere(text, from, FoldedInSet(SetView(set)));
}

std::size_t CStringU::ReverseFindOneOfNoCase(const char* text, const char* set, std::size_t from) {
    const std::u16string units = CodePointsOf(set);
    return ReverseFindCharWhere(text, from, FoldedInSet(units));
}

// ---------------------------------------------------------------- replacing, inserting, deleting

namespace {

// Every character for which `replace` holds becomes `newChar`; returns the count and the new
// text bytes.
template <typename Test>
int ReplaceChars(const CStringU& s, char16_t newChar, Test replace, std::string& out) {
    const char* t = s.GetText();
    const std::size_t n = s.GetByteCount();
    char bytes[3];
    // The new character is encoded once and appended for each replacement.
    const std::size_t newBytes = CStringU::EncodeUnit(newChar, bytes);
    int count = 0;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t at = i;
        // A character that is kept waits for the next run copy.
        if (!replace(Decode(t, i))) continue;
        if (count == 0) out.reserve(n + 8);
        out.append(t + copied, at - copied);
        out.append(bytes, newBytes);
        copied = std::min(i, n);
        ++count;
    }
    // With no replacement, out stays empty and the caller leaves the string as it is.
    if (count) out.append(t + copied, n - copied);
    return count;
}

// Every occurrence of `oldText`, left to right without overlap, becomes `newText`.
template <bool Fold>
int ReplaceTexts(const CStringU& s, const char* oldText, const char* newText, std::string& out) {
    const char* t = s.GetText();
    const std::size_t n = s.GetByteCount();
    const std::size_t newBytes = std::strlen(newText);
    int count = 0;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < n;) {
        // Matches are searched left to right. After one, the walk resumes behind it, so "aaa" with
        // "aa" becomes "ba" with count 1.
        const std::size_t behind = MatchAt<Fold>(t, i, oldText, npos);
        if (behind == npos) {
            Decode(t, i);
            continue;
        }
        out.append(t + copied, i - copied);
        out.append(newText, newBytes);
        i = copied = behind;
        ++count;
    }
    // The min guards against copied lying past n after the last match.
    if (count) out.append(t + copied, n - std::min(copied, n));
    return count;
}

} // namespace

int CStringU::Replace(char16_t oldChar, char16_t newChar) {
    // A zero character on either side changes nothing and counts 0.
    if (oldChar == 0 || newChar == 0) return 0;
    // For plain text and an ASCII new character, the byte-level CString::Replace does the work. A
    // non-ASCII old character returns 0 here without a search.
    if (IsPlain() && newChar < 0x80) {
        if (oldChar >= 0x80) return 0;
        return CString::Replace(static_cast<char>(oldChar), static_cast<char>(newChar));
    }
    // Equal characters change nothing, so 0 is returned without building a copy.
    if (oldChar == newChar) return 0;
    std::string out;
    const int count = ReplaceChars(*this, newChar, Exactly(oldChar), out);
    if (count) *this = Canonical(out);
    return count;
}

int CStringU::ReplaceNoCase(char16_t oldChar, char16_t newChar) {
    if (oldChar == 0 || newChar == 0) return 0;
    if (IsPlain() && newChar < 0x80) {
        if (oldChar >= 0x80) return 0;
        // Plain text is compared byte by byte in ASCII lower case, and each hit is overwritten in
        // place.
        const char wanted = static_cast<char>(ToAsciiLower(oldChar));
        const int n = GetLength();
        int count = 0;
        for (int i = 0; i < n; ++i) {
            if (static_cast<char>(ToAsciiLower(static_cast<unsigned char>(GetString()[i]))) !=
                wanted)
                continue;
            SetAt(i, static_cast<char>(newChar));
            ++count;
        }
        return count;
    }
    // The character itself and its lower- and upper-case forms; one that already is newChar
    // stays as it is and is not counted.
    const char16_t lower = Fold(oldChar);
    const char16_t upper = ToUpperChar(oldChar);
    std::string out;
    const int count = ReplaceChars(
        *this, newChar,
        [&](char16_t c) { return c != newChar && (c == oldChar || c == lower || c == upper); },
        out);
    if (count) *this = Canonical(out);
    return count;
}

int CStringU::Replace(const CStringU& oldText, const CStringU& newText) {
    // An empty oldText would match everywhere, so it replaces nothing.
    if (oldText.GetByteCount() == 0) return 0;
    if (IsPlain() && newText.IsPlain()) {
        // Judged by its text, so that an ASCII oldText behind a marker is still found.
        if (!IsAscii(oldText.GetText())) return 0;
        return CString::Replace(oldText.GetText(), newText.GetText());
    }
    // Looks for oldText as raw bytes first, so a string without it returns 0 before any copy is
    // built.
    if (!std::strstr(GetText(), oldText.GetText())) return 0;
    std::string out;
    const int count = ReplaceTexts<false>(*this, oldText.GetText(), newText.GetText(), out);
    if (count) *this = Canonical(out);
    return count;
}

int CStringU::ReplaceNoCase(const CStringU& oldText, const CStringU& newText) {
    if (oldText.GetByteCount() == 0) return 0;
    std::string out;
    // Folding allows matches whose bytes differ from oldText, so no byte pre-check is done here.
    const int count = ReplaceTexts<true>(*this, oldText.GetText(), newText.GetText(), out);
    if (count) *this = Canonical(out);
    return count;
}

CStringU CStringU::WithBackslashes() const {
    // "/" is one byte and never part of a longer sequence, so the kind stays as it is.
    CStringU copy(*this);
    copy.CString::Replace('/', '\\');
    return copy;
}

std::size_t CStringU::Insert(const_iterator position, char16_t c) {
    // A zero character inserts nothing; the count is still returned.
    if (c == 0) return GetCharCount();
    const std::size_t n = GetByteCount();
    // The offset is clamped, so an iterator past the end appends. Both halves are rebuilt with
    // this string's kind.
    const std::size_t at = Clamp(static_cast<std::size_t>(position.GetOffset()), n);
    CStringU joined = Rebuild(*this, GetText(), at);
    joined += c;
    joined += Rebuild(*this, GetText() + at, n - at);
    *this = joined;
    return GetCharCount();
}

std::size_t CStringU::Insert(const_iterator position, const CStringU& text) {
    if (text.GetByteCount() == 0) return GetCharCount();
    const std::size_t n = GetByteCount();
    const std::size_t at = Clamp(static_cast<std::size_t>(position.GetOffset()), n);
    CStringU joined = Rebuild(*this, GetText(), at);
    joined += text;
    joined += Rebuild(*this, GetText() + at, n - at);
    *this = joined;
    return GetCharCount();
}

std::size_t CStringU::Delete(const_iterator position, std::size_t count) {
    if (count == 0) return GetCharCount();
    const std::size_t first = static_cast<std::size_t>(position.GetOffset());
    // Converts count characters after position into an end offset clamped to the text, then
    // deletes that byte range.
    const std::size_t last = AdvanceBytes(GetText(), GetByteCount(), first, count);
    return Delete(position, const_iterator(this, last));
}

std::size_t CStringU::Delete(const_iterator first, const_iterator last) {
    const std::size_t n = GetByteCount();
    const std::size_t from = Clamp(static_cast<std::size_t>(first.GetOffset()), n);
    const std::size_t to = Clamp(static_cast<std::size_t>(last.GetOffset()), n);
    // An empty or reversed range deletes nothing.
    if (to <= from) return GetCharCount();
    CStringU joined = Rebuild(*this, GetText(), from);
    joined += Rebuild(*this, GetText() + to, n - to);
    *this = joined;
    return GetCharCount();
}

// ---------------------------------------------------------------- parts of the text

CStringU CStringU::Left(const_iterator position) const {
    return Rebuild(*this, GetText(),
                   Clamp(static_cast<std::size_t>(position.GetOffset()), GetByteCount()));
}

CStringU CStringU::Mid(const_iterator position) const {
    const std::size_t n = GetByteCount();
    const std::size_t at = Clamp(static_cast<std::size_t>(position.GetOffset()), n);
    return Rebuild(*this, GetText() + at, n - at);
}

CStringU CStringU::Mid(const_iterator position, std::size_t count) const {
    const std::size_t n = GetByteCount();
    const std::size_t at = Clamp(static_cast<std::size_t>(position.GetOffset()), n);
    // AdvanceBytes stops at the end, so a count past it takes the rest of the text.
    const std::size_t to = AdvanceBytes(GetText(), n, at, count);
    return Rebuild(*this, GetText() + at, to - at);
}

CStringU CStringU::Mid(const_iterator first, const_iterator last) const {
    const std::size_t n = GetByteCount();
    const std::size_t from = Clamp(static_cast<std::size_t>(first.GetOffset()), n);
    const std::size_t to = Clamp(static_cast<std::size_t>(last.GetOffset()), n);
    // A reversed range gives an empty string of the same kind.
    return to <= from ? Rebuild(*this, GetText(), 0) : Rebuild(*this, GetText() + from, to - from);
}

CStringU CStringU::LeftBytes(std::size_t count) const {
    return Rebuild(*this, GetText(), Clamp(count, GetByteCount()));
}

CStringU CStringU::FirstTwoChars() const {
    return Rebuild(*this, GetText(), FirstTwoCharsByteCount());
}

std::size_t CStringU::FirstTwoCharsByteCount() const {
    // Never more than the text holds, so that text + count stays inside the string.
    if (IsPlain()) return Clamp(2, GetByteCount());
    return SkipTwoChars(GetText());
}

std::size_t CStringU::SkipTwoChars(const char* text) {
    if (!text) return 0;
    std::size_t i = 0;
    // Stops at the terminator, so a text of one character gives that character's byte count.
    for (int k = 0; k < 2 && text[i] != 0; ++k)
        Decode(text, i);
    return i;
}

char16_t CStringU::GetLastChar() const {
    const std::size_t n = GetByteCount();
    // An empty string gives 0.
    if (n == 0) return 0;
    return DecodeCodePoint(GetText(), nullptr, PreviousLead(GetText(), n));
}

CStringU CStringU::SpanIncluding(const CStringU& characters) const {
    const std::u16string set = CodePointsOf(characters.GetText());
    // Keeps the leading run of characters that are in the set.
    return Rebuild(*this, GetText(), SkipForward(GetText(), GetByteCount(), InSet(set)));
}

CStringU CStringU::SpanExcluding(const CStringU& characters) const {
    const std::u16string set = CodePointsOf(characters.GetText());
    // Keeps the leading run of characters that are not in the set.
    const auto outside = [&set](char16_t c) { return set.find(c) == std::u16string::npos; };
    return Rebuild(*this, GetText(), SkipForward(GetText(), GetByteCount(), outside));
}

// ---------------------------------------------------------------- tokens

bool TCharSet::Contains(char16_t c) const {
    // Without mnExact, only c is folded. A set member matches only if it is stored in the folded
    // form.
    if (!mnExact) c = CStringU::Fold(c);
    const char* s = msCharacters.GetText();
    for (std::size_t i = 0; s[i] != 0;)
        if (Decode(s, i) == c) return true;
    return false;
}

CStringU CStringU::NextToken(const TCharSet& delimiters, const_iterator* position) const {
    const char* t = GetText();
    const std::size_t n = GetByteCount();
    const auto isDelimiter = [&delimiters](char16_t c) { return delimiters.Contains(c); };
    const auto isToken = [&delimiters](char16_t c) { return !delimiters.Contains(c); };
    std::size_t i = position ? Clamp(static_cast<std::size_t>(position->GetOffset()), n) : 0;
    // Skips the delimiters before the token; the token starts where they end.
    i += SkipForward(t + i, n - i, isDelimiter);
    const std::size_t first = i;
    if (i < n) {
        Decode(t, i); // the first character belongs to the token whatever it is
        i = std::min(i, n);
        // The token runs up to the next delimiter or the end of the text.
        i += SkipForward(t + i, n - i, isToken);
    }
    const std::size_t last = i;
    if (position) {
        // Skips the delimiters behind the token, so the next call starts on a token. "a,,b" with
        // "," gives "a" with position 3, then "b" with position 4, then an empty string.
        i += SkipForward(t + i, n - i, isDelimiter);
        *position = const_iterator(this, i);
    }
    return Rebuild(*this, t + first, last - first);
}

CStringU CStringU::Tokenize(const CStringU& delimiters, const_iterator* position) const {
    // Builds a TCharSet from delimiters for each call and tokenizes with it.
    return NextToken(TCharSet(delimiters), position);
}

// ---------------------------------------------------------------- small functions

CStringU RectToText(const RECT& rect) {
    // Width and height wrap as 32-bit unsigned values, whatever the coordinates.
    const auto width =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(rect.right) - rect.left);
    // Subtracting in 64 bits before truncating makes left 10 and right 5 give width 4294967291.
    const auto height =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(rect.bottom) - rect.top);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%d, %d, %d, %d w=%u h=%u)", static_cast<int>(rect.left),
                  static_cast<int>(rect.top), static_cast<int>(rect.right),
                  static_cast<int>(rect.bottom), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    CStringU out;
    // The output is ASCII only, so it ends up plain.
    out.FromUtf8IfNeeded(buffer);
    return out;
}

bool gIsRelativePath(const char* text) {
    // A null or empty path counts as not relative.
    if (!text || text[0] == 0) return false;
    // A leading "/" roots a path as much as "\" does: Unix paths are the paths users type.
    if (text[0] == '\\' || text[0] == '/') return false;
    // A second character ':' marks a drive-rooted path. A one-character text reads the terminator
    // there and is relative.
    return text[1] != ':';
}

CStringU gDotString() {
    return CStringU(".");
}

CStringU gDotPrefixed(const CStringU& text) {
    CStringU out(".");
    out += text;
    return out;
}
