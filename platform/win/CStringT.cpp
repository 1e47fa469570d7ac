#include "platform/win/CStringT.h"

#include <sys/mman.h>

namespace win::detail {

namespace {

// A buffer this large is first touched page by page as the text is written into it; with
// 4 KiB pages that is a fault per page, which for texts of tens of megabytes costs more than
// writing them. Such buffers are aligned to huge pages and marked for them, where the kernel
// gives them on request; elsewhere the mark changes nothing.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeFrom = 4 * kHugePage;

} // namespace

void* gAllocateStringStorage(std::size_t bytes) noexcept {
    if (bytes < kHugeFrom || bytes > SIZE_MAX - kHugePage) return std::malloc(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

} // namespace win::detail
