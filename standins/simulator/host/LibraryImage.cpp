/*
 * Walks the loader's list of mapped objects through dl_iterate_phdr and turns each into a
 * TLibraryImage by sorting its segments by their permissions. ngspice's own image is the one whose
 * base matches the load address of the object that holds ngSpice_Init. The constant, non-code
 * read-only ranges of an image can then be searched for zero-terminated text.
 */
#include "standins/simulator/host/LibraryImage.h"

#include <ngspice/sharedspice.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace standin::host {

namespace {

// Each range is the segment's virtual address shifted by the load base. A PT_LOAD segment goes to
// the writable or read-only list by PF_W, and also to the executable list under PF_X, so read-only
// code is in two lists.
TLibraryImage ImageOf(const dl_phdr_info& info) {
    TLibraryImage image;
    image.mnBase = info.dlpi_addr;
    image.msPath = info.dlpi_name ? info.dlpi_name : "";
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        const TRange range{info.dlpi_addr + header.p_vaddr,
                           info.dlpi_addr + header.p_vaddr + header.p_memsz};
        if (header.p_type == PT_LOAD) {
            ((header.p_flags & PF_W) ? image.mWritable : image.mReadOnly).push_back(range);
            if (header.p_flags & PF_X) image.mExecutable.push_back(range);
        } else if (header.p_type == PT_GNU_RELRO) {
            image.mProtectedAfterLoad.push_back(range);
        }
    }
    return image;
}

int TakeObject(dl_phdr_info* info, std::size_t, void* data) {
    (*static_cast<const std::function<void(const TLibraryImage&)>*>(data))(ImageOf(*info));
    // Returning zero keeps dl_iterate_phdr going through every object.
    return 0;
}

} // namespace

bool gNgspiceImage(TLibraryImage& image, std::string& error) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ngSpice_Init), &info) || !info.dli_fbase) {
        error = "ngspice's library cannot be found in this process";
        return false;
    }
    // dladdr gives the load address, which the loader's list names as the object's base only
    // when the first segment starts at zero, as it does for a shared library.
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    bool found = false;
    gForEachLoadedObject([&](const TLibraryImage& object) {
        // Only the first object with this base is kept.
        if (object.mnBase != base || found) return;
        image = object;
        found = true;
    });
    if (!found) error = "ngspice's library cannot be found in the loader's list";
    return found;
}

void gForEachLoadedObject(const std::function<void(const TLibraryImage&)>& take) {
    // The const_cast only carries the pointer through dl_iterate_phdr's void* argument, and
    // TakeObject reads it back as const.
    dl_iterate_phdr(TakeObject, const_cast<std::function<void(const TLibraryImage&)>*>(&take));
}

std::vector<TRange> gConstantRanges(const TLibraryImage& image) {
    std::vector<TRange> constants;
    // A range is dropped only when one executable range holds all of it.
    for (const TRange& range : image.mReadOnly)
        if (!gInAny(image.mExecutable, range.mnBegin, range.mnEnd - range.mnBegin))
            constants.push_back(range);
    return constants;
}

std::vector<std::uintptr_t> gFindText(const std::vector<TRange>& ranges, std::string_view text) {
    std::vector<std::uintptr_t> found;
    for (const TRange& range : ranges) {
        const auto* at = reinterpret_cast<const char*>(range.mnBegin);
        const auto* end = reinterpret_cast<const char*>(range.mnEnd);
        while (at < end) {
            const void* hit =
                memmem(at, static_cast<std::size_t>(end - at), text.data(), text.size() + 1);
            if (!hit) break;
            found.push_back(reinterpret_cast<std::uintptr_t>(hit));
            // The search resumes one byte past a hit, so overlapping occurrences are all reported.
            at = static_cast<const char*>(hit) + 1;
        }
    }
    return found;
}

bool gInAny(const std::vector<TRange>& ranges, std::uintptr_t at, std::size_t size) {
    for (const TRange& range : ranges)
        if (range.Holds(at, size)) return true;
    return false;
}

} // namespace standin::host
