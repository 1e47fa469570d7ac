/*
 * Keeps lower- and upper-case tables for every UTF-16 unit. Both tables are built once, on the
 * first lookup of a unit at or above 0x80, from the C library's C.UTF-8 locale. Units below 0x80
 * are mapped by hand and never touch the tables. Surrogates, and units whose mapping would fall
 * outside the 16-bit range, map to themselves.
 */
#include "CharCase.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <memory>

namespace win {
namespace {

// Both tables are filled once from the C library's UTF-8 locale; afterwards every lookup is a
// plain array read, safe on any thread.
struct TCaseTables {
    // Indexed directly by unit: 0x10000 entries each, so any char16_t is in range without a check.
    char16_t lower[0x10000];
    char16_t upper[0x10000];
    TCaseTables() {
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        for (unsigned u = 0; u < 0x10000; ++u) {
            lower[u] = upper[u] = static_cast<char16_t>(u);
            // Surrogates have no case of their own and keep their identity entry.
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            if (u < 0x80) {
                if (u >= 'A' && u <= 'Z') lower[u] = static_cast<char16_t>(u + 0x20);
                if (u >= 'a' && u <= 'z') upper[u] = static_cast<char16_t>(u - 0x20);
                continue;
            }
            // If the locale could not be created, every unit from 0x80 up keeps its identity
            // mapping.
            if (!loc) continue;
            const wint_t lo = towlower_l(static_cast<wint_t>(u), loc);
            const wint_t up = towupper_l(static_cast<wint_t>(u), loc);
            // A mapping beyond 0xFFFF cannot fit in one unit, so that unit keeps its identity
            // entry.
            if (lo < 0x10000) lower[u] = static_cast<char16_t>(lo);
            if (up < 0x10000) upper[u] = static_cast<char16_t>(up);
        }
        if (loc) freelocale(loc);
    }
};

const TCaseTables& Tables() {
    // Function-local static, so it is built exactly once even when first reached from several
    // threads; the 256 KiB of tables live on the heap.
    static const std::unique_ptr<TCaseTables> tables = std::make_unique<TCaseTables>();
    return *tables;
}

} // namespace

char16_t gCharLowerUnit(char16_t unit) noexcept {
    // The ASCII path gives the same answer as the table and spares the table build for pure ASCII
    // callers.
    if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 0x20) : unit;
    return Tables().lower[unit];
}

char16_t gCharUpperUnit(char16_t unit) noexcept {
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
    return Tables().upper[unit];
}

} // namespace win
