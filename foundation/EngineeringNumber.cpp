/*
 * Reads and writes numbers in engineering notation, where a power of ten can be given by a suffix
 * letter (SI prefixes, or Spice letters such as MEG) as well as by an e exponent. ParseNumber,
 * shared by the char and char16_t entry points, builds the value from an integer mantissa, a
 * decimal exponent and the power table kPowers. gFormatEngineeringNumber gets digits from _ecvt_s,
 * groups the exponent in steps of three and appends a suffix from the tables or an e tail. Option
 * overloads and the global format settings decide digits, trimming and unit scale.
 */
#include "EngineeringNumber.h"

#include "platform/win/CRuntime.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

// Entry i is 10 to the power 2^i, so any exponent up to kMaxExponent is the product of the entries
// for its set bits: 23 = 16+4+2+1 gives 1e16*1e4*1e2*1e1.
constexpr double kPowers[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
constexpr long kMaxExponent = 511;
// Exponent digits beyond this change nothing (the exponent is limited to 511 anyway), and
// stopping here keeps a very long exponent from overflowing.
constexpr long kExponentCap = 100000;

template <typename C>
unsigned Unit(C c) {
    // Goes through the unsigned type of C so a char above 0x7F yields its byte value (195, not
    // -61) and never matches an ASCII test by sign extension.
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<C>>(c));
}

bool IsSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }
unsigned Upper(unsigned c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; }

// A suffix either shifts the decimal exponent or multiplies by factor, for the inch and foot units
// that are not powers of ten.
struct TSuffix {
    int exponent = 0;
    double factor = 1.0;
    int length = 0; // letters used; 0 without a suffix
};

template <typename C>
TSuffix ReadSpiceSuffix(const C* p) {
    TSuffix s;
    const unsigned c = Upper(Unit(p[0]));
    s.length = 1;
    switch (c) {
    case '%': s.exponent = -2; break;
    case 'A': s.exponent = -18; break;
    case 'F':
        if (Upper(Unit(p[1])) == 'T') {
            s.factor = 0.305;
            s.length = 2;
        } else {
            s.exponent = -15;
        }
        break;
    case 'G': s.exponent = 9; break;
    case 'K': s.exponent = 3; break;
    case 'M':
        if (Upper(Unit(p[1])) == 'E' && Upper(Unit(p[2])) == 'G') {
            s.exponent = 6;
            s.length = 3;
        } else if (Upper(Unit(p[1])) == 'I') {
            s.factor = 2.54e-5;
            s.length = 2;
        } else {
            s.exponent = -3;
        }
        break;
    case 'N': s.exponent = -9; break;
    case 'P': s.exponent = -12; break;
    case 'T': s.exponent = 12; break;
    case 'U': s.exponent = -6; break;
    case 'X': s.exponent = 6; break;
    // An unknown character leaves length 0, exponent 0 and factor 1, so the caller changes
    // nothing.
    default: s.length = 0; break;
    }
    return s;
}

template <typename C>
int ReadSiSuffix(const C** position, double* factor) {
    const C* p = *position;
    const unsigned c = Unit(p[0]);
    double f = 1.0;
    int exponent = -1;
    if (c == '%') {
        exponent = -2;
    } else if (c == 'X' || c == 'x') {
        exponent = 6;
    } else if ((c == 'M' || c == 'm') && Upper(Unit(p[1])) == 'E' && Upper(Unit(p[2])) == 'G') {
        exponent = 6;
        p += 2;
    } else if ((c == 'M' || c == 'm') && Upper(Unit(p[1])) == 'I') {
        exponent = 0;
        f = 2.54e-5;
        p += 1;
    } else if ((c == 'F' || c == 'f') && Upper(Unit(p[1])) == 'T') {
        exponent = 0;
        f = 0.305;
        p += 1;
    } else if (c < 0x10000) {
        exponent = gSiSuffixExponent(static_cast<char16_t>(c));
    }
    if (exponent != -1 || c == '%') {
        *position = p;
        if (factor) *factor = f;
    } else if (factor) {
        *factor = 1.0;
    }
    return exponent;
}

template <typename C>
CStringU ParseNumber(const C* text, double* value, const C** end, bool useSiSuffixes) {
    const C* p = text;
    while (IsSpace(Unit(*p))) ++p;
    const bool negative = Unit(*p) == '-';
    if (Unit(*p) == '+' || Unit(*p) == '-') ++p;

    // Only the first 18 digits enter mantissa, which keeps it within uint64_t. count goes on
    // counting, so the dropped digits still shift the exponent.
    std::uint64_t mantissa = 0;
    int count = 0, taken = 0, point = -1;
    for (;; ++p) {
        const unsigned c = Unit(*p);
        // A second '.' fails this test and ends the number.
        if (c == '.' && point < 0) {
            point = count;
            continue;
        }
        if (!IsDigit(c)) break;
        if (taken < 18) {
            mantissa = mantissa * 10 + (c - '0');
            ++taken;
        }
        ++count;
    }
    if (point < 0) point = count;
    // No digits at all, as in "." or "-": value becomes 0, *end is not written and the message is
    // returned.
    if (count == 0) {
        if (value) *value = 0.0;
        return CStringU("Not a number");
    }
    // For "123.45", mantissa 12345 with point 3 and taken 5 gives exponent -2. For 20 integer
    // digits, taken 18 and point 20 give +2.
    long exponent = static_cast<long>(point) - taken;
    double m = static_cast<double>(mantissa);

    if (Unit(*p) == 'E' || Unit(*p) == 'e') {
        const C* q = p + 1;
        const bool minus = Unit(*q) == '-';
        if (Unit(*q) == '+' || Unit(*q) == '-') ++q;
        // The e is taken as an exponent only when digits follow. Otherwise it stays for the suffix
        // reader, so "5e" in SI mode is 5e18.
        if (IsDigit(Unit(*q))) {
            long e = 0;
            for (; IsDigit(Unit(*q)); ++q)
                if (e < kExponentCap) e = e * 10 + static_cast<long>(Unit(*q) - '0');
            exponent += minus ? -e : e;
            p = q;
        }
    }

    if (useSiSuffixes) {
        const C* s = p;
        double factor = 1.0;
        const int e = ReadSiSuffix(&s, &factor);
        if (e != -1 || Unit(*p) == '%') {
            exponent += e;
            m *= factor;
            // The +1 steps past the suffix's last character, where ReadSiSuffix leaves s.
            p = s + 1;
        }
    } else {
        const TSuffix s = ReadSpiceSuffix(p);
        if (s.length) {
            exponent += s.exponent;
            m *= s.factor;
            p += s.length;
        }
    }

    // An exponent beyond ±511 is clamped and flagged. The magnitude test below then reports it
    // even though a value was stored.
    if (exponent > kMaxExponent || exponent < -kMaxExponent) {
        exponent = exponent > 0 ? kMaxExponent : -kMaxExponent;
        errno = ERANGE;
    }
    const long magnitude = exponent < 0 ? -exponent : exponent;
    double scale = 1.0;
    for (int bit = 0; bit < 9; ++bit)
        if (magnitude & (1L << bit)) scale *= kPowers[bit];
    double result;
    if (m == 0.0) {
        result = 0.0; // zero times an overflowing power would be NaN
    } else if (exponent >= 0) {
        result = m * scale;
    } else if (std::isinf(scale)) {
        // The combined power overflows, yet the quotient may still be a small non-zero number.
        result = m;
        for (int bit = 8; bit >= 0; --bit)
            if (magnitude & (1L << bit)) result /= kPowers[bit];
    } else {
        result = m / scale;
    }
    if (negative) result = -result;
    if (value) *value = result;
    if (end) *end = p;
    // An empty result means success. Otherwise the message is returned after value and end have
    // already been written.
    if (magnitude == kMaxExponent) return CStringU("Exponent overflow");
    if (std::isinf(result)) { // a finite text must not pass for infinity
        errno = ERANGE;
        return CStringU("Exponent overflow");
    }
    return CStringU();
}

// Index is exponent/3 + 8: index 0 is 1e-24, 8 is the unit place (a space) and 16 is 1e24. A null
// entry means the scale has no letter there, so the formatter falls back to an e tail.
const char* const kSiSuffixes[17] = {"y", "z", "a", "f", "p", "n", "u", "m", " ",
                                     "k", "M", "G", "T", "P", "E", "Z", "Y"};
const char* const kSpiceSuffixes[17] = {nullptr, nullptr, "a", "f", "p", "n", "u", "m", " ",
                                        "k",     "X",     "G", "T", nullptr, nullptr, nullptr, nullptr};
const char* const kHSpiceSuffixes[17] = {nullptr, nullptr, "a", "f", "p", "n", "u", "m", " ",
                                         "k",     "MEG",   "G", "T", nullptr, nullptr, nullptr, nullptr};

int FloorToThree(int exponent) {
    // Rounds toward minus infinity: 5 gives 3, -1 gives -3, -4 gives -6.
    return exponent >= 0 ? exponent / 3 * 3 : -((-exponent + 2) / 3 * 3);
}

// Gives count significant digits without a point, plus the point position and sign; an empty
// string if _ecvt_s fails.
std::string Ecvt(double value, int count, int& decimalPoint, int& sign) {
    char buffer[349];
    if (_ecvt_s(buffer, sizeof buffer, value, count, &decimalPoint, &sign) != 0) return std::string();
    return buffer;
}

} // namespace

CStringU gParseEngineeringNumber(const char* text, double* value, const char** end, bool useSiSuffixes) {
    // Null text reads as empty and so yields "Not a number".
    if (!text) text = "";
    return ParseNumber(text, value, end, useSiSuffixes);
}

CStringU gParseEngineeringNumber(const char16_t* text, double* value, const char16_t** end, bool useSiSuffixes) {
    if (!text) text = u"";
    return ParseNumber(text, value, end, useSiSuffixes);
}

CStringU gParseEngineeringValue(const CStringU& text, double* value, boost::logic::tribool useSiSuffixes) {
    const CString ansi = text.ToAnsi();
    return gParseEngineeringValue(ansi.GetString(), value, useSiSuffixes);
}

CStringU gParseEngineeringValue(const char* text, double* value, boost::logic::tribool useSiSuffixes) {
    const bool si = qcore::gGetEngineeringFormatSettings().GetValidEngineeringFormatUseSiSuffixInsteadOfSpice(useSiSuffixes);
    return gParseEngineeringNumber(text, value, nullptr, si);
}

int gSiSuffixExponent(char16_t c) {
    switch (c) {
    case u'Y': return 24;
    case u'Z': return 21;
    case u'E': case u'e': return 18;
    case u'P': return 15;
    case u'T': case u't': return 12;
    case u'G': case u'g': return 9;
    case u'M': return 6;
    case u'K': case u'k': return 3;
    case u'm': return -3;
    case u'U': case u'u': return -6;
    case u'N': case u'n': return -9;
    case u'p': return -12;
    case u'F': case u'f': return -15;
    case u'a': return -18;
    case u'z': return -21;
    case u'y': return -24;
    default: return -1;
    }
}

int gReadSiSuffix(const char** position, double* factor) { return ReadSiSuffix(position, factor); }
int gReadSiSuffix(const char16_t** position, double* factor) { return ReadSiSuffix(position, factor); }

// Null for exponents outside ±24, for a slot the scale lacks, and for the scientific and
// engineering scales.
const char* gEngineeringSuffix(int exponent, TeUnitScale scale) {
    const int e = FloorToThree(exponent);
    if (e < -24 || e > 24) return nullptr;
    const int index = e / 3 + 8;
    switch (scale) {
    case UnitScaleSI: return kSiSuffixes[index];
    case UnitScaleSpice: return kSpiceSuffixes[index];
    case UnitScaleHSpice: return kHSpiceSuffixes[index];
    default: return nullptr;
    }
}

CStringU gFormatEngineeringNumber(double value, unsigned digits, bool significant, bool aligned,
                                  boost::logic::tribool removeTrailingZeroes, TeUnitScale scale,
                                  boost::logic::tribool removeZeroExponents) {
    const qcore::TEngineeringFormatSettings& settings = qcore::gGetEngineeringFormatSettings();
    scale = settings.GetValidEngineeringFormatUnitScale(scale);
    const bool trim = settings.GetValidEngineeringFormatRemoveTrailingZeroes(removeTrailingZeroes);
    const bool dropZeroExponent = settings.GetValidEngineeringFormatRemoveZeroExponents(removeZeroExponents);
    const bool scientific = scale == UnitScaleScientific;
    if (digits == 0) digits = settings.GetDefaultEngineeringFormatDigits();
    if (digits > 330) digits = 330;
    const int d = static_cast<int>(digits);
    // In significant mode, at least 3 digits keep the up to three integer digits of a group. In
    // decimal-place mode, the 3 extra digits cover those integer digits before the d decimals.
    const int n = significant ? (d > 3 ? d : 3) : d + 3;
    const int width = n + 9;
    if (!std::isfinite(value)) {
        // The C library's words: the digit conversion has no digits to give.
        std::string word = std::signbit(value) ? "-" : "";
        word += std::isnan(value) ? "nan" : "inf";
        if (aligned && word.size() < static_cast<std::size_t>(width)) word.append(static_cast<std::size_t>(width) - word.size(), ' ');
        return CStringU(word);
    }

    int decimalPoint = 0, sign = 0;
    std::string text = Ecvt(value, n, decimalPoint, sign);
    int exponent = decimalPoint - 1;
    // Gives 1 to 3 integer digits even for negative exponents. For 0.5 the exponent is -1 and
    // intDigits is 3, so the text becomes "500." with the m suffix.
    int intDigits = ((exponent % 3) + 3) % 3 + 1;
    std::size_t keep = static_cast<std::size_t>(n);
    // Zero forces exponent 0 and one integer digit, padding with zeros to the kept length.
    if (value == 0.0) {
        exponent = 0;
        intDigits = 1;
        keep = static_cast<std::size_t>(significant ? d : d + 1);
        text.resize(std::max(text.size(), keep), '0');
    } else if (!significant && intDigits < 3) {
        // Round once, at the last decimal place kept: cutting the longer digit string and rounding
        // it again would round 1.004999999 up to 1.01.
        keep = static_cast<std::size_t>(d + intDigits);
        int point = 0, s = 0;
        text = Ecvt(value, static_cast<int>(keep), point, s);
        // With 9.9996 and two decimals, three digits round to "100" and move the point from 1 to
        // 2. The text becomes "1000" with two integer digits, giving "10.00".
        if (point > decimalPoint) { // the rounding carried into a new leading digit
            text = "1" + std::string(keep, '0');
            keep += 1;
            intDigits += 1;
            exponent += 1;
        }
    }
    if (text.size() > keep) text.resize(keep);
    // Scientific form keeps one integer digit and uses the exponent exactly, without grouping by
    // three.
    if (scientific && intDigits > 1) intDigits = 1;

    const std::size_t split = std::min(text.size(), static_cast<std::size_t>(intDigits));
    std::string integer = text.substr(0, split);
    std::string fraction = text.substr(split);

    std::string tail;
    if (const char* suffix = gEngineeringSuffix(exponent, scale)) {
        tail = suffix;
    } else {
        if (!scientific) exponent = FloorToThree(exponent);
        char buf[32];
        // Exponents are written with at least three digits, as in e-006 or e012.
        if (exponent < 0) std::snprintf(buf, sizeof buf, "e-%03d", -exponent);
        else if (exponent > 0) std::snprintf(buf, sizeof buf, "e%03d", exponent);
        else std::snprintf(buf, sizeof buf, "%s", dropZeroExponent ? "" : "e000");
        tail = buf;
    }
    std::string signText = sign ? "-" : "";
    std::string lead;
    if (aligned) {
        // When aligned, integer parts are right-aligned in three places and a space stands in for
        // a plus sign.
        lead.assign(static_cast<std::size_t>(3 - intDigits), ' ');
        if (signText.empty()) signText = " ";
    } else if (tail == " ") {
        tail.clear();
    }
    std::string pointText = ".";
    if (trim) {
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        // The point is kept when aligned so columns still line up.
        if (fraction.empty() && !aligned) pointText.clear();
    }
    std::string result = lead + signText + integer + pointText + fraction + tail;
    if (aligned && result.size() < static_cast<std::size_t>(width)) result.append(static_cast<std::size_t>(width) - result.size(), ' ');
    return CStringU(result);
}

CStringU gFormatEngineeringNumber(double value, unsigned digits, TeEngineeringFormatOption option1,
                                  TeEngineeringFormatOption option2, TeEngineeringFormatOption option3,
                                  TeEngineeringFormatOption option4, TeEngineeringFormatOption option5) {
    bool significant = true;
    bool aligned = false;
    boost::logic::tribool trim = boost::logic::indeterminate;
    boost::logic::tribool dropZeroExponent = boost::logic::indeterminate;
    TeUnitScale scale = qcore::gGetEngineeringFormatSettings().GetDefaultEngineeringFormatUnitScale();
    for (TeEngineeringFormatOption option : {option1, option2, option3, option4, option5}) {
        switch (option) {
        case EngineeringFormatDecimalPlaces: significant = false; break;
        case EngineeringFormatAligned: aligned = true; break;
        case EngineeringFormatRemoveTrailingZeroes: trim = true; break;
        case EngineeringFormatKeepTrailingZeroes: trim = false; break;
        case EngineeringFormatRemoveZeroExponent: dropZeroExponent = true; break;
        case EngineeringFormatKeepZeroExponent: dropZeroExponent = false; break;
        case EngineeringFormatSI:
        case EngineeringFormatSpice:
        case EngineeringFormatHSpice:
        case EngineeringFormatScientific:
        case EngineeringFormatEngineering:
            // Relies on these five options following EngineeringFormatSI in the same order as
            // scale values 0 to 4; gUnitScaleOption maps back the same way.
            scale = static_cast<TeUnitScale>(option - EngineeringFormatSI);
            break;
        default: break;
        }
    }
    return gFormatEngineeringNumber(value, digits, significant, aligned, trim, scale, dropZeroExponent);
}

CStringU gFormatEngineeringNumber(double value, TeEngineeringFormatOption option1, TeEngineeringFormatOption option2,
                                  TeEngineeringFormatOption option3, TeEngineeringFormatOption option4,
                                  TeEngineeringFormatOption option5) {
    return gFormatEngineeringNumber(value, 0u, option1, option2, option3, option4, option5);
}

CStringU gFormatEngineeringNumberFull(double value) {
    return gFormatEngineeringNumber(value, 18, true, false, true, UnitScaleSI, boost::logic::indeterminate);
}

CStringU gFormatEngineeringNumberFullSI(double value) { return gFormatEngineeringNumberFull(value); }

CStringU gFormatEngineeringNumberDistinct(double a, double b, TeUnitScale scale) {
    scale = qcore::gGetEngineeringFormatSettings().GetValidEngineeringFormatUnitScale(scale);
    if (a != b) {
        // Widens until a's text differs from b's. For 1.0001 and 1.0002, trimmed output matches
        // through 4 digits and 5 digits returns "1.0001". Equal values, or no difference by 29
        // digits, return b at 17 digits.
        for (unsigned d = 3; d <= 29; ++d) {
            const CStringU ta = gFormatEngineeringNumber(a, d, true, false, true, scale, boost::logic::indeterminate);
            const CStringU tb = gFormatEngineeringNumber(b, d, true, false, true, scale, boost::logic::indeterminate);
            if (ta != tb) return ta;
        }
    }
    return gFormatEngineeringNumber(b, 17, true, false, boost::logic::indeterminate, scale, boost::logic::indeterminate);
}

CStringU gFormatDoubleFull(double value) {
    char buffer[349];
    if (_gcvt_s(buffer, sizeof buffer, value, 18) != 0) return CStringU();
    return CStringU(buffer);
}

CStringU gGetUnitScaleKey(TeUnitScale scale) {
    static const char* const keys[] = {"si", "spice", "hspice", "scientific", "engineering", "undefined"};
    // Any value above 4 maps to the "undefined" entry.
    return CStringU(keys[scale > 4 ? 5u : static_cast<unsigned>(scale)]);
}

CStringU gGetUnitScaleName(TeUnitScale scale) {
    static const char* const names[] = {"SI", "Spice", "HSpice", "Scientific", "Engineering", "Undefined"};
    return CStringU(names[scale > 4 ? 5u : static_cast<unsigned>(scale)]);
}

TeUnitScale gValidUnitScale(unsigned scale) {
    return scale > 4 ? UnitScaleUndefined : static_cast<TeUnitScale>(scale);
}

TeEngineeringFormatOption gUnitScaleOption(TeUnitScale scale) {
    return scale <= 4 ? static_cast<TeEngineeringFormatOption>(static_cast<unsigned>(scale) + static_cast<unsigned>(EngineeringFormatSI)) : EngineeringFormatNone;
}

int gGetMinEngineeringDigits() { return 1; }
int gGetMaxEngineeringDigits() { return 18; }
int gGetDefaultEngineeringDigits() { return 4; }
int gValidEngineeringDigits(int n) { return n < 1 ? 1 : (n > 18 ? 18 : n); }
int gGetMinPrecision() { return 0; }
int gGetMaxPrecision() { return 17; }
int gGetDefaultPrecision() { return 6; }
int gValidPrecision(int n) { return n < 0 ? 0 : (n > 17 ? 17 : n); }

namespace {
int ParseWholeInteger(const CStringU& text, int fallback) {
    if (text.IsEmpty()) return fallback;
    const std::string ansi = text.ToStdString();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(ansi.c_str(), &end, 10);
    // The whole text must be a decimal integer: "12abc", "" and values beyond ±1000000 give
    // fallback. errno is cleared first so ERANGE comes from this call.
    if (end == ansi.c_str() || *end != 0 || errno == ERANGE || v > 1000000 || v < -1000000) return fallback;
    return static_cast<int>(v);
}
} // namespace

// The fallbacks 4 and 6 equal the default digit count and default precision.
int gParseEngineeringDigits(const CStringU& text) { return gValidEngineeringDigits(ParseWholeInteger(text, 4)); }
int gParsePrecision(const CStringU& text) { return gValidPrecision(ParseWholeInteger(text, 6)); }

bool gTestAndSetEngineeringFlag() {
    static std::atomic<bool> flag{false};
    // Returns the previous value, so only the first call in the process sees false, even across
    // threads.
    return flag.exchange(true);
}
