// A shared object as the loader mapped it into this process: its code, its constants and its
// writable data, for the host's look into ngspice's library (its device parameter tables, its
// command table, the words it knows) and its check of what code the process holds.
//
// Thread rule: none; the loader's list is read under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::host {

struct TRange {
    std::uintptr_t mnBegin = 0;
    std::uintptr_t mnEnd = 0;
    bool Holds(std::uintptr_t at, std::size_t size) const {
        return at >= mnBegin && at + size <= mnEnd;
    }
};

struct TLibraryImage {
    std::uintptr_t mnBase = 0;
    std::string msPath;            // as the loader names it; empty for the program itself
    std::vector<TRange> mReadOnly; // code and constants
    std::vector<TRange> mExecutable;
    std::vector<TRange> mWritable;
    std::vector<TRange> mProtectedAfterLoad; // written once by the loader, then read-only
};

// ngspice's shared library as mapped here; false with a reason.
bool gNgspiceImage(TLibraryImage& image, std::string& error);

// Every object the loader has mapped, the program itself first.
void gForEachLoadedObject(const std::function<void(const TLibraryImage&)>& take);

// The read-only ranges that hold no code: where a library keeps its strings, a fifth of its image,
// unless its linker puts them with the code.
std::vector<TRange> gConstantRanges(const TLibraryImage& image);

// Every place where `text` and its ending zero stand in the ranges.
std::vector<std::uintptr_t> gFindText(const std::vector<TRange>& ranges, std::string_view text);

bool gInAny(const std::vector<TRange>& ranges, std::uintptr_t at, std::size_t size);

} // namespace standin::host
