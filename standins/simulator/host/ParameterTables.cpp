/*
 * Clears the "can be asked" bit of the sources' "external" parameter directly in the loaded
 * library's tables. It first finds the keyword's string in the read-only constants. It then tests
 * every aligned position of writable data as a possible table entry. A position matches if its
 * keyword pointer is one of those strings, its type is text once the ask and set bits are ignored,
 * it can be asked, and its description points into read-only data.
 */
#include "standins/simulator/host/ParameterTables.h"

#include "standins/simulator/host/LibraryImage.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace standin::host {

namespace {

// One entry of a device's parameter table, as the library lays it out.
struct TParameterEntry {
    const char* mpKeyword;
    int mnId;
    int mnDataType;
    const char* mpDescription;
};

constexpr int kAskable = 0x1000;    // can be asked
constexpr int kSettable = 0x2000;   // can be set
constexpr int kText = 0x20;         // a text value
constexpr std::string_view kKeyword = "external";
// Present only in a library whose sources have the parameter.
constexpr std::string_view kDescription = "external source description";

} // namespace

bool gWithdrawUnsetParameters(std::string& error) {
    TLibraryImage library;
    if (!gNgspiceImage(library, error)) return false;
    // The whole read-only image is searched only where the linker keeps no strings apart.
    const std::vector<TRange> constants = gConstantRanges(library);
    const std::vector<TRange>* strings = &constants;
    // The description string decides whether the library has the parameter at all. If it is absent
    // from both the constants and the whole read-only image, there is nothing to withdraw.
    if (gFindText(constants, kDescription).empty()) {
        strings = &library.mReadOnly;
        if (gFindText(library.mReadOnly, kDescription).empty()) return true;
    }
    const std::vector<std::uintptr_t> keywords = gFindText(*strings, kKeyword);
    int withdrawn = 0;
    for (const TRange& range : library.mWritable) {
        // Rounds the range's start up to the entry's alignment: with an alignment of 8, a range
        // starting at 0x1003 is first tried at 0x1008.
        const std::uintptr_t first = (range.mnBegin + alignof(TParameterEntry) - 1) &
                                     ~std::uintptr_t{alignof(TParameterEntry) - 1};
        for (std::uintptr_t at = first; at + sizeof(TParameterEntry) <= range.mnEnd;
             at += alignof(TParameterEntry)) {
            TParameterEntry entry;
            // Each position is read by copy, because most positions hold no entry at all.
            std::memcpy(&entry, reinterpret_cast<const void*>(at), sizeof entry);
            const auto keyword = reinterpret_cast<std::uintptr_t>(entry.mpKeyword);
            bool named = false;
            for (const std::uintptr_t k : keywords)
                named = named || k == keyword;
            if (!named || (entry.mnDataType & ~(kAskable | kSettable)) != kText ||
                !(entry.mnDataType & kAskable) ||
                !gInAny(library.mReadOnly, reinterpret_cast<std::uintptr_t>(entry.mpDescription),
                        1))
                continue;
            // Memory the loader makes read-only after loading cannot be written, so this stops
            // with a reason instead of writing.
            if (gInAny(library.mProtectedAfterLoad, at, sizeof entry)) {
                error = "the sources' \"external\" parameter stands in a table the loader has made "
                        "read-only";
                return false;
            }
            reinterpret_cast<TParameterEntry*>(at)->mnDataType &= ~kAskable;
            ++withdrawn;
        }
    }
    // The library has the parameter's description, yet no entry matched, so its table is not laid
    // out as expected.
    if (withdrawn == 0) {
        error = "the sources' \"external\" parameter is not where ngspice 39 keeps it";
        return false;
    }
    return true;
}

} // namespace standin::host
