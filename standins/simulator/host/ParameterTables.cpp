#include "standins/simulator/host/ParameterTables.h"

#include <ngspice/sharedspice.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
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

struct TRange {
    std::uintptr_t mnBegin = 0;
    std::uintptr_t mnEnd = 0;
    bool Holds(std::uintptr_t at, std::size_t size) const {
        return at >= mnBegin && at + size <= mnEnd;
    }
};

struct TLibrary {
    std::uintptr_t mnBase = 0;
    bool mbFound = false;
    std::vector<TRange> mReadOnly;
    std::vector<TRange> mWritable;
    std::vector<TRange> mProtectedAfterLoad; // written once by the loader, then read-only
};

int TakeLibrary(dl_phdr_info* info, std::size_t, void* data) {
    auto& library = *static_cast<TLibrary*>(data);
    if (info->dlpi_addr != library.mnBase) return 0;
    library.mbFound = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const TRange range{info->dlpi_addr + header.p_vaddr,
                           info->dlpi_addr + header.p_vaddr + header.p_memsz};
        if (header.p_type == PT_LOAD)
            ((header.p_flags & PF_W) ? library.mWritable : library.mReadOnly).push_back(range);
        else if (header.p_type == PT_GNU_RELRO)
            library.mProtectedAfterLoad.push_back(range);
    }
    return 1;
}

// Every place where `text` and its ending zero stand in the ranges.
std::vector<std::uintptr_t> Find(const std::vector<TRange>& ranges, std::string_view text) {
    std::vector<std::uintptr_t> found;
    for (const TRange& range : ranges) {
        const auto* at = reinterpret_cast<const char*>(range.mnBegin);
        const auto* end = reinterpret_cast<const char*>(range.mnEnd);
        while (at < end) {
            const void* hit = memmem(at, static_cast<std::size_t>(end - at), text.data(),
                                     text.size() + 1);
            if (!hit) break;
            found.push_back(reinterpret_cast<std::uintptr_t>(hit));
            at = static_cast<const char*>(hit) + 1;
        }
    }
    return found;
}

bool InAny(const std::vector<TRange>& ranges, std::uintptr_t at, std::size_t size) {
    for (const TRange& range : ranges)
        if (range.Holds(at, size)) return true;
    return false;
}

} // namespace

bool gWithdrawUnsetParameters(std::string& error) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ngSpice_Init), &info) || !info.dli_fbase) {
        error = "ngspice's library cannot be found in this process";
        return false;
    }
    TLibrary library;
    library.mnBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    dl_iterate_phdr(TakeLibrary, &library);
    // dladdr gives the load address, which the loader's list names as the object's base only
    // when the first segment starts at zero, as it does for a shared library.
    if (!library.mbFound) {
        error = "ngspice's library cannot be found in the loader's list";
        return false;
    }
    if (Find(library.mReadOnly, kDescription).empty()) return true;
    const std::vector<std::uintptr_t> keywords = Find(library.mReadOnly, kKeyword);
    int withdrawn = 0;
    for (const TRange& range : library.mWritable) {
        const std::uintptr_t first = (range.mnBegin + alignof(TParameterEntry) - 1) &
                                     ~std::uintptr_t{alignof(TParameterEntry) - 1};
        for (std::uintptr_t at = first; at + sizeof(TParameterEntry) <= range.mnEnd;
             at += alignof(TParameterEntry)) {
            TParameterEntry entry;
            std::memcpy(&entry, reinterpret_cast<const void*>(at), sizeof entry);
            const auto keyword = reinterpret_cast<std::uintptr_t>(entry.mpKeyword);
            bool named = false;
            for (const std::uintptr_t k : keywords)
                named = named || k == keyword;
            if (!named || (entry.mnDataType & ~(kAskable | kSettable)) != kText ||
                !(entry.mnDataType & kAskable) ||
                !InAny(library.mReadOnly, reinterpret_cast<std::uintptr_t>(entry.mpDescription), 1))
                continue;
            if (InAny(library.mProtectedAfterLoad, at, sizeof entry)) {
                error = "the sources' \"external\" parameter stands in a table the loader has made "
                        "read-only";
                return false;
            }
            reinterpret_cast<TParameterEntry*>(at)->mnDataType &= ~kAskable;
            ++withdrawn;
        }
    }
    if (withdrawn == 0) {
        error = "the sources' \"external\" parameter is not where ngspice 39 keeps it";
        return false;
    }
    return true;
}

} // namespace standin::host
