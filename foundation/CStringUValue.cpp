// Reading booleans, integers and numbers out of CStringU text.
#include "CStringU.h"

#include "foundation/EngineeringNumber.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// The magnitude read, and the limits it must stay within for each sign.
std::uint64_t ReadInteger(CStringU::const_iterator& position, bool acceptMinus, std::uint64_t positiveLimit,
                          std::uint64_t negativeLimit, bool& negative) {
    negative = false;
    bool leading = true;
    unsigned base = 10;
    std::uint64_t magnitude = 0;
    for (;;) {
        char16_t c = *position;
        if (c == 0) break;
        if (leading) {
            if (CStringU::IsBlank(c)) {
                ++position;
                continue;
            }
            leading = false;
            if (CStringU::IsPlusSign(c)) {
                ++position;
                continue;
            }
            if (acceptMinus && CStringU::IsMinusSign(c)) {
                negative = true;
                ++position;
                continue;
            }
        }
        if (magnitude == 0 && base == 10) {
            char16_t ascii = c;
            CStringU::IsLatinLetter(c, &ascii);
            if (ascii == u'x' || ascii == u'X' || ascii == u'#') {
                base = 16;
                ++position;
                continue;
            }
        }
        int digit = 0;
        if (!CStringU::IsDecimalDigit(c, &digit)) {
            char16_t ascii = 0;
            if (base != 16 || !CStringU::IsLatinLetter(c, &ascii)) break;
            if (ascii >= u'a' && ascii <= u'f') digit = ascii - u'a' + 10;
            else if (ascii >= u'A' && ascii <= u'F') digit = ascii - u'A' + 10;
            else break;
        }
        const std::uint64_t limit = negative ? negativeLimit : positiveLimit;
        if (magnitude > (limit - static_cast<unsigned>(digit)) / base) break;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        ++position;
    }
    return magnitude;
}

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool CStringU::ToBool(bool defaultValue) const {
    if (IsEmpty()) return false;
    for (const char* word : {"0", "no", "False", "nil", "f", "n"})
        if (CompareNoCase(word) == 0) return false;
    for (const char* word : {"yes", "True", "t"})
        if (CompareNoCase(word) == 0) return true;
    return defaultValue;
}

std::int32_t CStringU::ParseInt32(const_iterator& position) {
    bool negative = false;
    const std::uint64_t m = ReadInteger(position, true, 0x7FFFFFFFu, 0x80000000u, negative);
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(m)) : static_cast<std::int32_t>(m);
}

std::uint32_t CStringU::ParseUInt32(const_iterator& position) {
    bool negative = false;
    return static_cast<std::uint32_t>(ReadInteger(position, false, 0xFFFFFFFFu, 0xFFFFFFFFu, negative));
}

std::int64_t CStringU::ParseInteger(const_iterator& position) {
    bool negative = false;
    const std::uint64_t m = ReadInteger(position, true, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, negative);
    return negative ? static_cast<std::int64_t>(0ull - m) : static_cast<std::int64_t>(m);
}

std::uint64_t CStringU::ParseUInt64(const_iterator& position) {
    bool negative = false;
    return ReadInteger(position, false, ~0ull, ~0ull, negative);
}

std::int32_t CStringU::ToInt32(const_iterator* end) const {
    const_iterator local = begin();
    const_iterator& p = end ? (*end = begin()) : local;
    return ParseInt32(p);
}

std::uint32_t CStringU::ToUInt32(const_iterator* end) const {
    const_iterator local = begin();
    const_iterator& p = end ? (*end = begin()) : local;
    return ParseUInt32(p);
}

std::uint64_t CStringU::ToUInt64(const_iterator* end) const {
    const_iterator local = begin();
    const_iterator& p = end ? (*end = begin()) : local;
    return ParseUInt64(p);
}

std::int64_t CStringU::ToInt64() const {
    const_iterator p = begin();
    return ParseInteger(p);
}

double CStringU::ToDouble(const_iterator* end) const {
    const CString ansi = IsPlain() ? CString(*this) : ToAnsi();
    char* stop = nullptr;
    const double value = strtod_l(ansi.GetString(), &stop, CLocale());
    if (end) CStringU::Advance(*end, static_cast<std::uint64_t>(stop - ansi.GetString()));
    return value;
}

double CStringU::ToDoubleEngineering(bool spiceSuffixes, const_iterator* end) const {
    const CString ansi = IsPlain() ? CString(*this) : ToAnsi();
    double value = 0.0;
    const char* stop = ansi.GetString();
    gParseEngineeringNumber(ansi.GetString(), &value, &stop, !spiceSuffixes);
    if (end) CStringU::Advance(*end, static_cast<std::uint64_t>(stop - ansi.GetString()));
    return value;
}
