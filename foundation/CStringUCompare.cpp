// Equality, the key order, byte and code-point comparisons, no-case and natural comparison.
#include "CStringU.h"

#include <cstring>

namespace {

// Reduces strcmp's result of any size to -1, 0 or 1, so the Compare overloads return only these
// three values.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Both positions stand on the same shared prefix; step back together to a character start.
std::size_t BackToCommonLead(const char* a, const char* b, std::size_t i) {
    // Steps back at most four bytes, never below 0, until IsLeadByte holds at i in both texts.
    // Every byte before i is shared, so decoding from there reads the same characters in both and
    // reaches the first differing character whole.
    for (int steps = 0; steps < 4 && i > 0 && (!CStringU::IsLeadByte(a[i]) || !CStringU::IsLeadByte(b[i])); ++steps)
        --i;
    return i;
}

std::size_t SkipShared(const char* a, const char* b) {
    // Counts equal bytes from the start. It stops at a's terminator or at the first differing
    // byte; a terminator in b alone differs from a's byte and also stops the walk.
    std::size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return i;
}

// Both values are at most 0xFFFF, so the difference cannot overflow. CompareUtf8 callers get this
// raw difference, not a value clamped to -1 or 1.
int Diff(char16_t a, char16_t b) { return static_cast<int>(a) - static_cast<int>(b); }

template <bool Fold>
int CompareUtf8(const char* a, const char* b, std::size_t n) {
    std::size_t ia = 0, ib = 0;
    // The shared bytes are equal in either case; skip them when no count limits the walk.
    if (n == CStringU::npos) ia = ib = BackToCommonLead(a, b, SkipShared(a, b));
    // Each round reads one code point from each text, and DecodeCodePoint moves ia and ib past it.
    // A limited n counts code points from the very start, which is why the prefix skip applies
    // only to npos.
    for (std::size_t k = 0; k < n; ++k) {
        char16_t ca = CStringU::DecodeCodePoint(a, &ia, ia);
        char16_t cb = CStringU::DecodeCodePoint(b, &ib, ib);
        if (Fold) {
            ca = CStringU::Fold(ca);
            cb = CStringU::Fold(cb);
        }
        const int r = Diff(ca, cb);
        // A terminator ends the walk. Equal terminators give 0; in the exact comparison a text
        // that ends first sorts lower, e.g. "ab" against "abc" meets 0 against 'c'.
        if (r != 0 || ca == 0 || cb == 0) return r;
    }
    return 0;
}

template <bool Fold>
int CompareUtf8Utf16(const char* a, const char16_t* b, std::size_t n) {
    std::size_t ia = 0;
    for (std::size_t k = 0; k < n; ++k) {
        char16_t ca = CStringU::DecodeCodePoint(a, &ia, ia);
        // The UTF-16 side is read one unit per round. So n counts code points in a and units in b,
        // and no byte prefix can be shared between the two encodings.
        char16_t cb = b[k];
        if (Fold) {
            ca = CStringU::Fold(ca);
            cb = CStringU::Fold(cb);
        }
        const int r = Diff(ca, cb);
        if (r != 0 || ca == 0 || cb == 0) return r;
    }
    return 0;
}

template <bool Fold>
bool EndsWithImpl(const CStringU& text, const CStringU& suffix) {
    const char* t = text.GetText();
    const char* s = suffix.GetText();
    const char* te = t + text.GetByteCount();
    const char* se = s + suffix.GetByteCount();
    // Walks both texts backwards from their byte ends, one character at a time. An empty suffix
    // gives true; a text that runs out first gives false. With Fold, "tar.GZ" against ".gz"
    // matches Z/z, then G/g, then ".".
    for (;;) {
        if (se == s) return true;
        if (te == t) return false;
        const char* tp = CStringU::BackToLead(t, te - 1);
        const char* sp = CStringU::BackToLead(s, se - 1);
        // The end of the character is already known from te, so no next offset is asked for.
        char16_t ct = CStringU::DecodeCodePoint(t, nullptr, static_cast<std::size_t>(tp - t));
        char16_t cs = CStringU::DecodeCodePoint(s, nullptr, static_cast<std::size_t>(sp - s));
        if (Fold) {
            ct = CStringU::Fold(ct);
            cs = CStringU::Fold(cs);
        }
        if (ct != cs) return false;
        te = tp;
        se = sp;
    }
}

// One character of the natural walk: digits stand for their ASCII digit.
struct TNaturalReader {
    const char* text;
    std::size_t index = 0;
    std::size_t next = 0;
    char16_t c = 0;
    bool digit = false;
    bool fold;

    TNaturalReader(const char* t, bool f) : text(t), fold(f) { Read(); }
    void Read() {
        c = CStringU::DecodeCodePoint(text, &next, index);
        int value = 0;
        digit = CStringU::IsDecimalDigit(c, &value);
        // Any character IsDecimalDigit accepts becomes the ASCII digit of its value, so
        // equal-valued digits compare equal. Only non-digits are folded.
        if (digit) c = static_cast<char16_t>(u'0' + value);
        else if (fold) c = CStringU::Fold(c);
    }
    void Step() {
        // At the terminator the reader stays where it is, so stepping a finished reader keeps c at
        // 0.
        if (c == 0) return;
        index = next;
        Read();
    }
    bool NextIsDigit() const {
        std::size_t after = 0;
        return CStringU::IsDecimalDigit(CStringU::DecodeCodePoint(text, &after, next));
    }
    // Skips leading zeros, keeping the last zero of a number of zeros only; returns the count.
    int SkipZeros() {
        int zeros = 0;
        // At "007x" two zeros are skipped and the reader stands on '7'. At "000" it stands on the
        // last '0', so an all-zero number still has one digit.
        while (c == u'0' && c != 0 && NextIsDigit()) {
            Step();
            ++zeros;
        }
        return zeros;
    }
};

int NaturalWalk(const char* a, const char* b, bool fold, bool longerNumbersFirst) {
    TNaturalReader ra(a, fold);
    TNaturalReader rb(b, fold);
    // d holds the first character difference inside the current number pair. z holds the
    // leading-zero difference of the first number pair and decides only when all else is equal.
    int d = 0;
    int z = 0;
    bool inNumbers = false;
    for (;;) {
        if (ra.digit && rb.digit && !inNumbers) {
            const int za = ra.SkipZeros();
            const int zb = rb.SkipZeros();
            // By default more leading zeros sorts later: "a01" against "a1" ends with z = 1.
            // longerNumbersFirst flips the sign.
            if (z == 0) z = longerNumbersFirst ? zb - za : za - zb;
            inNumbers = true;
        }
        // When only one number goes on, it has more significant digits and decides. "x9" against
        // "x10" returns -1 by default, although '9' > '1' was already stored in d.
        if (inNumbers && !(ra.digit && rb.digit)) {
            if (ra.digit) return longerNumbersFirst ? -1 : 1;
            if (rb.digit) return longerNumbersFirst ? 1 : -1;
            if (d != 0) return d;
            inNumbers = false;
        }
        // Outside numbers the first differing character decides at once. Inside a number it waits
        // in d until both numbers are known to have the same length.
        if (d == 0 && ra.c != rb.c) {
            d = ra.c < rb.c ? -1 : 1;
            if (!inNumbers) return d;
        }
        // If only one text has ended, the differing terminator has already set d. So z decides
        // only between texts that are equal apart from leading zeros.
        if (ra.c == 0 || rb.c == 0) return d != 0 ? d : z;
        ra.Step();
        rb.Step();
    }
}

} // namespace

// Compares the stored bytes with strcmp, so case and byte form both count.
int CStringU::Compare(const CStringU& other) const { return Sign(std::strcmp(GetText(), other.GetText())); }
int CStringU::Compare(const char* ansiText) const { return Compare(CStringU(ansiText)); }
int CStringU::Compare(const CString& ansiText) const { return Compare(CStringU().FromAnsi(ansiText)); }
// A null text is compared as the empty string.
int CStringU::CompareBytes(const char* text) const { return Sign(std::strcmp(GetText(), text ? text : "")); }

int CStringU::CompareNoCase(const char* ansiText) const {
    // The ANSI text becomes a CStringU first; then both texts are compared code point by code
    // point with case folded.
    return CompareNoCase(GetText(), CStringU(ansiText).GetText());
}

int CStringU::CompareNoCase(const char* a, const char* b) { return CompareUtf8<true>(a, b, npos); }
int CStringU::CompareNoCase(const char* a, const char16_t* b) { return CompareUtf8Utf16<true>(a, b, npos); }
int CStringU::CompareNoCase(const char* a, const char* b, std::size_t n) {
    return CompareUtf8<true>(a, b, n);
}
int CStringU::CompareNoCase(const char* a, const char16_t* b, std::size_t n) {
    return CompareUtf8Utf16<true>(a, b, n);
}
int CStringU::CompareCodePoints(const char* a, const char* b) { return CompareUtf8<false>(a, b, npos); }
int CStringU::CompareCodePoints(const char* a, const char16_t* b) { return CompareUtf8Utf16<false>(a, b, npos); }
int CStringU::CompareCodePoints(const char* a, const char* b, std::size_t n) {
    return CompareUtf8<false>(a, b, n);
}
int CStringU::CompareCodePoints(const char* a, const char16_t* b, std::size_t n) {
    return CompareUtf8Utf16<false>(a, b, n);
}

bool CStringU::StartsWithUtf8(const char* text) const {
    const char* t = GetText();
    const char* p = text ? text : "";
    // When the first bytes differ, only an empty prefix can match. A null prefix is read as empty
    // and so always matches.
    if (t[0] != p[0]) return p[0] == 0;
    std::size_t i = 0;
    while (p[i] != 0 && t[i] == p[i]) ++i;
    // i stops at the prefix's terminator or at the first differing byte. The result is true only
    // when the byte BackToLead returns for that position is the terminator.
    return *BackToLead(p, p + i) == 0;
}

bool CStringU::StartsWithNoCase(const CStringU& prefix) const {
    const char* t = GetText();
    const char* p = prefix.GetText();
    // The shared bytes match in any case, so folding starts at the last character start both texts
    // share. it and ip begin at that same offset.
    std::size_t it = BackToCommonLead(t, p, SkipShared(t, p));
    std::size_t ip = it;
    for (;;) {
        // The prefix is read first, so reaching its end returns true before the text is read any
        // further.
        const char16_t cp = Fold(DecodeCodePoint(p, &ip, ip));
        if (cp == 0) return true;
        const char16_t ct = Fold(DecodeCodePoint(t, &it, it));
        if (ct != cp) return false;
    }
}

bool CStringU::EndsWith(const CStringU& suffix) const { return EndsWithImpl<false>(*this, suffix); }
bool CStringU::EndsWithNoCase(const CStringU& suffix) const { return EndsWithImpl<true>(*this, suffix); }

int CStringU::NaturalCompare(const CStringU& a, const CStringU& b, bool) {
    // Folds case and ranks a longer number after a shorter one.
    return NaturalWalk(a.GetText(), b.GetText(), true, false);
}

int CStringU::NaturalCompareExact(const CStringU& a, const CStringU& b, bool longerNumbersFirst) {
    // Compares characters exactly; with longerNumbersFirst set, "x10" sorts before "x9".
    return NaturalWalk(a.GetText(), b.GetText(), false, longerNumbersFirst);
}
