#include "Format.h"

#include "platform/win/CodePage.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace formatting {
namespace {

// The longest result a framework string holds, with room for a marker byte.
constexpr std::size_t kMaxResult = static_cast<std::size_t>(INT_MAX) - 1;

// Which encoding the result is in, and so what text arguments become.
enum class TeTarget {
    Utf8,  // gFormatU: every text as UTF-8
    Bytes, // gFormat: narrow text as it is, UTF-16 text in the ANSI code page
    Utf16, // gFormatW: every text as UTF-16
};

// The result being built: on the stack while short, then on the heap. Growing past kMaxResult
// or running out of memory marks it failed, and nothing more is appended.
template <typename Char>
class TOutput {
public:
    TOutput() = default;
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;
    ~TOutput() {
        if (mp != mInline) std::free(mp);
    }

    bool Failed() const { return mbFailed; }
    const Char* Data() const { return mp; }
    std::size_t Size() const { return mnSize; }

    void Fail() { mbFailed = true; }

    // Room for `n` more characters, or null once failed.
    Char* Extend(std::size_t n) {
        if (mbFailed) return nullptr;
        if (n > kMaxResult - mnSize) {
            mbFailed = true;
            return nullptr;
        }
        if (mnSize + n > mnCapacity) {
            std::size_t capacity = std::max(mnSize + n, mnCapacity * 2);
            capacity = std::min(capacity, kMaxResult);
            Char* grown = static_cast<Char*>(std::malloc(capacity * sizeof(Char)));
            if (!grown) {
                mbFailed = true;
                return nullptr;
            }
            std::memcpy(grown, mp, mnSize * sizeof(Char));
            if (mp != mInline) std::free(mp);
            mp = grown;
            mnCapacity = capacity;
        }
        Char* at = mp + mnSize;
        mnSize += n;
        return at;
    }
    void Append(const Char* text, std::size_t n) {
        if (n == 0) return;
        if (Char* at = Extend(n)) std::memcpy(at, text, n * sizeof(Char));
    }
    void Append(Char c) {
        if (mnSize < mnCapacity && !mbFailed)
            mp[mnSize++] = c;
        else if (Char* at = Extend(1))
            *at = c;
    }
    void Fill(Char c, std::size_t n) {
        if (n == 0) return;
        if (Char* at = Extend(n)) std::fill(at, at + n, c);
    }
    // Narrow ASCII bytes (digits, float text) into either character type.
    void AppendAscii(const char* text, std::size_t n) {
        if constexpr (sizeof(Char) == 1) {
            Append(text, n);
        } else {
            if (Char* at = Extend(n))
                for (std::size_t i = 0; i < n; ++i)
                    at[i] = static_cast<unsigned char>(text[i]);
        }
    }

private:
    Char mInline[256];
    Char* mp = mInline;
    std::size_t mnSize = 0;
    std::size_t mnCapacity = sizeof(mInline) / sizeof(Char);
    bool mbFailed = false;
};

enum class TeSize { None, H, HH, L, LL, BigL, I, I32, I64, Z, J, T, W };

struct TSpec {
    bool mbLeft = false;
    bool mbPlus = false;
    bool mbSpace = false;
    bool mbAlt = false;
    bool mbZero = false;
    std::size_t mnWidth = 0;
    int mnPrecision = -1; // -1: none given
    TeSize meSize = TeSize::None;
    char mcConversion = 0;
};

// Width and precision digits, saturating far beyond anything that could be held.
template <typename Char>
std::size_t ReadNumber(const Char*& p) {
    std::size_t n = 0;
    while (*p >= Char('0') && *p <= Char('9')) {
        if (n < kMaxResult + 1) n = n * 10 + static_cast<std::size_t>(*p - Char('0'));
        ++p;
    }
    return std::min(n, kMaxResult + 1);
}

// The arguments in order; a conversion past the last one gets the missing argument.
class TArgs {
public:
    TArgs(const TArg* args, std::size_t count) : mp(args), mnCount(count) {}
    const TArg& Next() { return mnNext < mnCount ? mp[mnNext++] : mMissing; }

private:
    const TArg* mp;
    std::size_t mnCount;
    std::size_t mnNext = 0;
    TArg mMissing;
};

// An integer read at `bits` width: the sign and magnitude as the conversion wants it.
struct TInteger {
    std::uint64_t mnMagnitude = 0;
    bool mbNegative = false;
};

std::uint64_t Mask(std::uint64_t v, int bits) {
    return bits >= 64 ? v : v & ((std::uint64_t(1) << bits) - 1);
}

TInteger ReadInteger(std::uint64_t bits, int width, bool asSigned) {
    TInteger r;
    const std::uint64_t v = Mask(bits, width);
    if (asSigned && width < 64 && (v >> (width - 1)) & 1) {
        r.mbNegative = true;
        r.mnMagnitude = (std::uint64_t(1) << width) - v;
    } else if (asSigned && width == 64 && static_cast<std::int64_t>(v) < 0) {
        r.mbNegative = true;
        r.mnMagnitude = ~v + 1;
    } else {
        r.mnMagnitude = v;
    }
    return r;
}

// A double brought to an integer: truncated toward zero and held within 64 bits.
std::uint64_t DoubleBits(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return static_cast<std::uint64_t>(INT64_MAX);
    if (d <= -9223372036854775808.0) return static_cast<std::uint64_t>(INT64_MIN);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
}

// The bits and width an argument gives an integer conversion (text does not get here).
void IntegerOf(const TArg& arg, std::uint64_t& bits, int& width) {
    switch (arg.meKind) {
    case TeArgKind::Integer:
        bits = arg.mnValue;
        width = arg.mnBits;
        break;
    case TeArgKind::Double:
        bits = DoubleBits(arg.mdValue);
        width = 64;
        break;
    case TeArgKind::Pointer:
        bits = arg.mnValue;
        width = 64;
        break;
    default:
        bits = 0;
        width = 32;
        break;
    }
}

double DoubleOf(const TArg& arg) {
    switch (arg.meKind) {
    case TeArgKind::Double:
        return arg.mdValue;
    case TeArgKind::Integer: {
        const TInteger v = ReadInteger(arg.mnValue, arg.mnBits, arg.mbSigned);
        const double m = static_cast<double>(v.mnMagnitude);
        return v.mbNegative ? -m : m;
    }
    case TeArgKind::Pointer:
        return static_cast<double>(arg.mnValue);
    default:
        return 0.0;
    }
}

// A width or precision taken from the arguments ("*"), as the int the C runtime reads.
long long StarValue(const TArg& arg) {
    std::uint64_t bits = 0;
    int width = 32;
    IntegerOf(arg, bits, width);
    const TInteger v = ReadInteger(bits, width, true);
    const long long limit = static_cast<long long>(kMaxResult) + 1;
    const long long m = v.mnMagnitude > static_cast<std::uint64_t>(limit)
                            ? limit
                            : static_cast<long long>(v.mnMagnitude);
    return v.mbNegative ? -m : m;
}

bool IsText(const TArg& arg) {
    return arg.meKind == TeArgKind::TextAnsi || arg.meKind == TeArgKind::TextUtf8 ||
           arg.meKind == TeArgKind::TextUtf16;
}

template <typename Char>
void Pad(TOutput<Char>& out, std::size_t width, std::size_t used, Char fill) {
    if (width > used) out.Fill(fill, width - used);
}

// A field of ready characters, justified in the width. The C runtime of the platform pads text
// with zeros too when the "0" flag is given.
template <typename Char>
void PutField(TOutput<Char>& out, const TSpec& spec, const Char* text, std::size_t n) {
    if (spec.mbLeft) {
        out.Append(text, n);
        Pad(out, spec.mnWidth, n, Char(' '));
    } else {
        Pad(out, spec.mnWidth, n, spec.mbZero ? Char('0') : Char(' '));
        out.Append(text, n);
    }
}

template <typename Char>
void PutInteger(TOutput<Char>& out, const TSpec& spec, std::uint64_t bits, int width) {
    const char conv = spec.mcConversion;
    const bool isSigned = conv == 'd' || conv == 'i';
    if (spec.meSize == TeSize::H) width = 16;
    if (spec.meSize == TeSize::HH) width = 8;
    const TInteger v = ReadInteger(bits, width, isSigned);

    // Digits from the end of the buffer; constant divisors keep the loops cheap.
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    char* first = end;
    std::uint64_t m = v.mnMagnitude;
    if (conv == 'o') {
        for (; m; m >>= 3)
            *--first = static_cast<char>('0' + (m & 7));
    } else if (conv == 'x' || conv == 'X' || conv == 'p') {
        const char* set = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        for (; m; m >>= 4)
            *--first = set[m & 15];
    } else {
        for (; m; m /= 10)
            *--first = static_cast<char>('0' + m % 10);
    }
    const char* digits = first;
    const std::size_t n = static_cast<std::size_t>(end - first);

    int precision = spec.mnPrecision;
    bool zeroPad = spec.mbZero && !spec.mbLeft;
    if (precision >= 0)
        zeroPad = false;
    else
        precision = 1;
    if (conv == 'p') { // the full width of a 64-bit address, upper case, no prefix
        precision = 16;
        zeroPad = false;
    }
    std::size_t zeros = static_cast<std::size_t>(precision) > n ? precision - n : 0;
    if (conv == 'o' && spec.mbAlt && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;

    char prefix[2] = {};
    std::size_t prefixLength = 0;
    if (isSigned) {
        if (v.mbNegative)
            prefix[prefixLength++] = '-';
        else if (spec.mbPlus)
            prefix[prefixLength++] = '+';
        else if (spec.mbSpace)
            prefix[prefixLength++] = ' ';
    } else if ((conv == 'x' || conv == 'X') && spec.mbAlt && v.mnMagnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conv;
    }

    const std::size_t body = prefixLength + zeros + n;
    if (zeroPad && spec.mnWidth > body) zeros += spec.mnWidth - body;
    const std::size_t total = prefixLength + zeros + n;
    if (!spec.mbLeft) Pad(out, spec.mnWidth, total, Char(' '));
    out.AppendAscii(prefix, prefixLength);
    out.Fill(Char('0'), zeros);
    out.AppendAscii(digits, n);
    if (spec.mbLeft) Pad(out, spec.mnWidth, total, Char(' '));
}

// Digits of one double in the "C" locale, whatever locale the process runs in, so a decimal
// point never becomes a comma.
locale_t ClassicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// "f", "e" and "g" without "#" for a finite value go through std::to_chars, which rounds as
// printf does in the "C" locale and is several times faster; the sign and the field are ours.
template <typename Char>
bool PutDoubleDirect(TOutput<Char>& out, const TSpec& spec, double value) {
    std::chars_format format;
    switch (spec.mcConversion) {
    case 'f':
    case 'F':
        format = std::chars_format::fixed;
        break;
    case 'e':
    case 'E':
        format = std::chars_format::scientific;
        break;
    case 'g':
    case 'G':
        format = std::chars_format::general;
        break;
    default:
        return false;
    }
    if (spec.mbAlt || !std::isfinite(value) || spec.mnPrecision > 40) return false;
    const int precision = spec.mnPrecision < 0 ? 6 : spec.mnPrecision;
    char digits[400]; // the 309 integer digits of the largest double, a point and 40 decimals
    const auto r =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), format, precision);
    if (r.ec != std::errc()) return false;
    const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
    if (spec.mcConversion == 'E' || spec.mcConversion == 'G')
        std::replace(digits, digits + n, 'e', 'E');

    char sign = 0;
    if (std::signbit(value))
        sign = '-';
    else if (spec.mbPlus)
        sign = '+';
    else if (spec.mbSpace)
        sign = ' ';
    const std::size_t total = n + (sign ? 1 : 0);
    const bool zeroPad = spec.mbZero && !spec.mbLeft;
    if (!spec.mbLeft && !zeroPad) Pad(out, spec.mnWidth, total, Char(' '));
    if (sign) out.Append(Char(sign));
    if (zeroPad) Pad(out, spec.mnWidth, total, Char('0'));
    out.AppendAscii(digits, n);
    if (spec.mbLeft) Pad(out, spec.mnWidth, total, Char(' '));
    return true;
}

template <typename Char>
void PutDouble(TOutput<Char>& out, const TSpec& spec, double value) {
    if (PutDoubleDirect(out, spec, value)) return;
    // Nothing larger than the result may hold is asked of the C runtime.
    if (spec.mnWidth > kMaxResult ||
        (spec.mnPrecision > 0 && static_cast<std::size_t>(spec.mnPrecision) > kMaxResult - 400)) {
        out.Fail();
        return;
    }
    char format[48];
    char* f = format;
    *f++ = '%';
    if (spec.mbLeft) *f++ = '-';
    if (spec.mbPlus) *f++ = '+';
    if (spec.mbSpace) *f++ = ' ';
    if (spec.mbAlt) *f++ = '#';
    if (spec.mbZero) *f++ = '0';
    if (spec.mnWidth > 0) f += std::snprintf(f, 16, "%zu", spec.mnWidth);
    if (spec.mnPrecision >= 0) f += std::snprintf(f, 16, ".%d", spec.mnPrecision);
    *f++ = spec.mcConversion;
    *f = 0;

    const locale_t classic = ClassicLocale();
    const locale_t previous = classic ? uselocale(classic) : static_cast<locale_t>(nullptr);
    char small[128];
    int n = std::snprintf(small, sizeof small, format, value);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.AppendAscii(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        char* large = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
        if (large) {
            n = std::snprintf(large, static_cast<std::size_t>(n) + 1, format, value);
            out.AppendAscii(large, static_cast<std::size_t>(n));
            std::free(large);
        } else {
            out.Fail();
        }
    } else {
        out.Fail();
    }
    if (classic) uselocale(previous);
}

// ---------------------------------------------------------------- text in the target encoding

// Text ready to be put: a pointer and length in the output's characters, with the storage that
// keeps a converted text alive.
template <typename Char>
struct TText {
    const Char* mp = nullptr;
    std::size_t mn = 0;
    CStringU mKeepUtf8;
    CString mKeepNarrow;
    CStringW mKeepWide;
};

template <typename C>
std::size_t LengthUpToZero(const C* p, std::size_t length) {
    if (!p) return 0;
    std::size_t n = 0;
    if (length == CStringU::npos) {
        while (p[n])
            ++n;
    } else {
        while (n < length && p[n])
            ++n;
    }
    return n;
}

void TextForNarrow(const TArg& arg, TeTarget target, TText<char>& t) {
    if (arg.meKind == TeArgKind::TextUtf16) {
        const auto* wide = static_cast<const char16_t*>(arg.mpText);
        const std::size_t n = LengthUpToZero(wide, arg.mnLength);
        t.mKeepUtf8.FromUtf16(wide, n);
        if (target == TeTarget::Utf8) {
            t.mp = t.mKeepUtf8.GetText();
            t.mn = t.mKeepUtf8.GetByteCount();
        } else {
            t.mKeepNarrow = t.mKeepUtf8.ToAnsi();
            t.mp = t.mKeepNarrow.GetString();
            t.mn = LengthUpToZero(t.mp, static_cast<std::size_t>(t.mKeepNarrow.GetLength()));
        }
        return;
    }
    const auto* p = static_cast<const char*>(arg.mpText);
    const std::size_t n = LengthUpToZero(p, arg.mnLength);
    if (arg.meKind == TeArgKind::TextAnsi && target == TeTarget::Utf8 && !CStringU::IsAscii(p, n)) {
        t.mKeepUtf8.FromAnsi(p, n);
        t.mp = t.mKeepUtf8.GetText();
        t.mn = t.mKeepUtf8.GetByteCount();
        return;
    }
    t.mp = p ? p : "";
    t.mn = n;
}

void TextForWide(const TArg& arg, TText<char16_t>& t) {
    if (arg.meKind == TeArgKind::TextUtf16) {
        const auto* wide = static_cast<const char16_t*>(arg.mpText);
        t.mn = LengthUpToZero(wide, arg.mnLength);
        t.mp = wide ? wide : u"";
        return;
    }
    const auto* p = static_cast<const char*>(arg.mpText);
    const std::size_t n = LengthUpToZero(p, arg.mnLength);
    CStringU u;
    if (arg.meKind == TeArgKind::TextAnsi)
        u.FromAnsi(p, n);
    else
        u.FromUtf8(p, n);
    t.mKeepWide = u.ToUtf16();
    t.mp = t.mKeepWide.GetString();
    t.mn = LengthUpToZero(t.mp, static_cast<std::size_t>(t.mKeepWide.GetLength()));
}

template <typename Char>
void PutText(TOutput<Char>& out, const TSpec& spec, const TArg& arg, TeTarget target) {
    TText<Char> t;
    if constexpr (sizeof(Char) == 1)
        TextForNarrow(arg, target, t);
    else
        TextForWide(arg, t);
    std::size_t n = t.mn;
    if (spec.mnPrecision >= 0 && static_cast<std::size_t>(spec.mnPrecision) < n) {
        n = static_cast<std::size_t>(spec.mnPrecision);
        // A precision never splits a UTF-8 sequence: what is kept stays readable text.
        if constexpr (sizeof(Char) == 1)
            if (target == TeTarget::Utf8) n = CStringU::BackToLead(t.mp, t.mp + n) - t.mp;
    }
    PutField(out, spec, t.mp, n);
}

// "%c" and its wide forms: a byte, or a UTF-16 unit in the target's encoding.
template <typename Char>
void PutChar(TOutput<Char>& out, const TSpec& spec, const TArg& arg, bool wideChar,
             TeTarget target) {
    std::uint64_t bits = 0;
    int width = 32;
    IntegerOf(arg, bits, width);
    wideChar = wideChar || (arg.meKind == TeArgKind::Integer && arg.mbUnit);
    Char buffer[4];
    std::size_t n = 1;
    if constexpr (sizeof(Char) == 1) {
        if (!wideChar) {
            buffer[0] = static_cast<char>(bits & 0xFF);
        } else {
            const char16_t unit = static_cast<char16_t>(bits & 0xFFFF);
            if (target == TeTarget::Utf8) {
                n = CStringU::EncodeUnit(unit, buffer);
            } else if (unit < 0x80) {
                buffer[0] = static_cast<char>(unit);
            } else {
                const char16_t units[2] = {unit, 0};
                const CString narrow = CStringU(units).ToAnsi();
                n = std::min<std::size_t>(static_cast<std::size_t>(narrow.GetLength()), 4);
                std::memcpy(buffer, narrow.GetString(), n);
            }
        }
    } else {
        if (wideChar) {
            buffer[0] = static_cast<char16_t>(bits & 0xFFFF);
        } else {
            const unsigned char byte = static_cast<unsigned char>(bits & 0xFF);
            if (byte < 0x80) {
                buffer[0] = byte;
            } else {
                char16_t unit = u'?';
                const char b = static_cast<char>(byte);
                MultiByteToWideChar(CP_ACP, 0, &b, 1, &unit, 1);
                buffer[0] = unit;
            }
        }
    }
    PutField(out, spec, buffer, n);
}

// One conversion, with the arguments it takes.
template <typename Char>
void PutConversion(TOutput<Char>& out, const TSpec& spec, TArgs& args, TeTarget target) {
    const char conv = spec.mcConversion;
    const bool wideFormat = sizeof(Char) == 2;
    switch (conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p': {
        const TArg& arg = args.Next();
        if (IsText(arg)) {
            PutText(out, spec, arg, target);
            return;
        }
        std::uint64_t bits = 0;
        int width = 32;
        IntegerOf(arg, bits, width);
        if (conv == 'p' && arg.meKind == TeArgKind::Integer) bits = Mask(bits, width);
        PutInteger(out, spec, bits, width);
        return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        const TArg& arg = args.Next();
        if (IsText(arg))
            PutText(out, spec, arg, target);
        else
            PutDouble(out, spec, DoubleOf(arg));
        return;
    }
    case 's':
    case 'S': {
        const TArg& arg = args.Next();
        if (IsText(arg) || arg.meKind == TeArgKind::Missing) {
            PutText(out, spec, arg, target);
            return;
        }
        // A number under a text conversion prints as its own kind would.
        TSpec number = spec;
        if (arg.meKind == TeArgKind::Double) {
            number.mcConversion = 'g';
            PutDouble(out, number, arg.mdValue);
        } else {
            number.mcConversion = arg.meKind == TeArgKind::Pointer ? 'p' : arg.mbSigned ? 'd' : 'u';
            number.mnPrecision = -1;
            number.meSize = TeSize::None;
            PutInteger(out, number, arg.mnValue, arg.mnBits);
        }
        return;
    }
    case 'c':
    case 'C': {
        const TArg& arg = args.Next();
        if (IsText(arg)) {
            PutText(out, spec, arg, target);
            return;
        }
        // Narrow formats: "%c" a byte, "%C", "%lc", "%wc" a UTF-16 unit; wide formats the
        // other way round, with "%hc" a byte in both.
        bool wideChar = spec.meSize == TeSize::L || spec.meSize == TeSize::W;
        if (spec.meSize != TeSize::H) wideChar = wideChar || ((conv == 'C') != wideFormat);
        PutChar(out, spec, arg, wideChar, target);
        return;
    }
    case 'n':
        args.Next(); // never written through: the argument is only consumed
        return;
    default:
        return;
    }
}

bool IsConversion(char c) {
    switch (c) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 's':
    case 'S':
    case 'c':
    case 'C':
    case 'n':
        return true;
    default:
        return false;
    }
}

bool IsIntegerConversion(char c) {
    switch (c) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return true;
    default:
        return false;
    }
}

template <typename Char>
void Run(TOutput<Char>& out, const Char* format, const TArg* list, std::size_t count,
         TeTarget target) {
    if (!format) return;
    TArgs args(list, count);
    const Char* p = format;
    while (*p && !out.Failed()) {
        const Char* literal = p;
        while (*p && *p != Char('%'))
            ++p;
        out.Append(literal, static_cast<std::size_t>(p - literal));
        if (!*p) break;

        const Char* start = p++; // at "%"
        if (*p == Char('%')) {
            out.Append(Char('%'));
            ++p;
            continue;
        }
        TSpec spec;
        for (;; ++p) {
            if (*p == Char('-'))
                spec.mbLeft = true;
            else if (*p == Char('+'))
                spec.mbPlus = true;
            else if (*p == Char(' '))
                spec.mbSpace = true;
            else if (*p == Char('#'))
                spec.mbAlt = true;
            else if (*p == Char('0'))
                spec.mbZero = true;
            else
                break;
        }
        if (*p == Char('*')) {
            ++p;
            const long long w = StarValue(args.Next());
            if (w < 0) spec.mbLeft = true;
            spec.mnWidth = static_cast<std::size_t>(w < 0 ? -w : w);
        } else {
            spec.mnWidth = ReadNumber(p);
        }
        if (*p == Char('.')) {
            ++p;
            long long precision = 0;
            if (*p == Char('*')) {
                ++p;
                precision = StarValue(args.Next());
            } else {
                precision = static_cast<long long>(ReadNumber(p));
            }
            spec.mnPrecision =
                precision < 0 ? -1 : static_cast<int>(std::min<long long>(precision, INT_MAX));
        }
        switch (*p) {
        case Char('h'):
            ++p;
            spec.meSize = TeSize::H;
            if (*p == Char('h')) {
                ++p;
                spec.meSize = TeSize::HH;
            }
            break;
        case Char('l'):
            ++p;
            spec.meSize = TeSize::L;
            if (*p == Char('l')) {
                ++p;
                spec.meSize = TeSize::LL;
            }
            break;
        case Char('L'):
            ++p, spec.meSize = TeSize::BigL;
            break;
        case Char('w'):
            ++p, spec.meSize = TeSize::W;
            break;
        case Char('z'):
            ++p, spec.meSize = TeSize::Z;
            break;
        case Char('j'):
            ++p, spec.meSize = TeSize::J;
            break;
        case Char('t'):
            ++p, spec.meSize = TeSize::T;
            break;
        case Char('I'):
            ++p;
            spec.meSize = TeSize::I;
            if (p[0] == Char('6') && p[1] == Char('4')) {
                p += 2;
                spec.meSize = TeSize::I64;
            } else if (p[0] == Char('3') && p[1] == Char('2')) {
                p += 2;
                spec.meSize = TeSize::I32;
            }
            break;
        default:
            break;
        }
        const Char c = *p;
        if (c == Char('%')) { // "%5%" and the like: a percent sign in its field
            const Char percent = Char('%');
            PutField(out, spec, &percent, 1);
            ++p;
            continue;
        }
        if (c == Char(0) || c > Char(0x7F) || !IsConversion(static_cast<char>(c))) {
            // Not a conversion of the dialect: the text stands as written, nothing is consumed.
            if (c != Char(0)) ++p;
            out.Append(start, static_cast<std::size_t>(p - start));
            continue;
        }
        ++p;
        spec.mcConversion = static_cast<char>(c);
        // A field is at least as wide as its width, and an integer as long as its precision:
        // what cannot be held fails here, before anything is allocated for it.
        const std::size_t room = kMaxResult - out.Size();
        const bool integer = IsIntegerConversion(spec.mcConversion);
        if (spec.mnWidth > room || (integer && spec.mnPrecision > 0 &&
                                    static_cast<std::size_t>(spec.mnPrecision) > room)) {
            out.Fail();
            break;
        }
        PutConversion(out, spec, args, target);
    }
}

// The formatted bytes as a CStringU, ending at the first zero byte.
void StoreUtf8(CStringU& target, const TOutput<char>& out) {
    if (out.Failed()) {
        target.Empty();
        return;
    }
    const void* zero = std::memchr(out.Data(), 0, out.Size());
    const std::size_t n =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - out.Data()) : out.Size();
    target.FromUtf8IfNeeded(out.Data(), n);
}

} // namespace

CStringU gFormatUtf8(const char* utf8Format, const TArg* args, std::size_t count) {
    TOutput<char> out;
    Run(out, utf8Format, args, count, TeTarget::Utf8);
    CStringU result;
    StoreUtf8(result, out);
    return result;
}

CStringU gFormatUtf8FromAnsi(const char* ansiFormat, const TArg* args, std::size_t count) {
    if (!CStringU::IsAscii(ansiFormat))
        return gFormatUtf8(CStringU(ansiFormat).GetText(), args, count);
    return gFormatUtf8(ansiFormat, args, count);
}

void gFormatInto(CStringU& target, const char* utf8Format, const TArg* args, std::size_t count) {
    // The result is built apart and stored last, so the target may be the format or an argument.
    TOutput<char> out;
    Run(out, utf8Format, args, count, TeTarget::Utf8);
    StoreUtf8(target, out);
}

void gFormatIntoFromAnsi(CStringU& target, const char* ansiFormat, const TArg* args,
                         std::size_t count) {
    if (!CStringU::IsAscii(ansiFormat)) {
        const CStringU format(ansiFormat);
        gFormatInto(target, format.GetText(), args, count);
        return;
    }
    gFormatInto(target, ansiFormat, args, count);
}

CString gFormatNarrow(const char* format, const TArg* args, std::size_t count) {
    TOutput<char> out;
    Run(out, format, args, count, TeTarget::Bytes);
    if (out.Failed()) return CString();
    return CString(out.Data(), static_cast<int>(out.Size()));
}

CStringW gFormatWide(const char16_t* format, const TArg* args, std::size_t count) {
    TOutput<char16_t> out;
    Run(out, format, args, count, TeTarget::Utf16);
    if (out.Failed()) return CStringW();
    return CStringW(out.Data(), static_cast<int>(out.Size()));
}

} // namespace formatting
