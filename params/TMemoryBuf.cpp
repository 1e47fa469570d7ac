/*
 * Counts ahead in the held text and moves its read position without copying. Seeking is refused
 * for output, and for any target before the text's start or past its end, by returning -1.
 */
#include "params/TMemoryBuf.h"

#include <cstring>

namespace params::detail {

std::size_t TMemoryBuf::CountUntil(char c) const {
    const char* found = static_cast<const char*>(
        std::memchr(gptr(), c, static_cast<std::size_t>(egptr() - gptr())));
    return static_cast<std::size_t>((found ? found : egptr()) - gptr());
}

TMemoryBuf::pos_type TMemoryBuf::seekoff(off_type offset, std::ios::seekdir direction,
                                         std::ios::openmode which) {
    if (!(which & std::ios::in)) return pos_type(off_type(-1));
    const char* base = direction == std::ios::beg   ? eback()
                       : direction == std::ios::cur ? gptr()
                                                    : egptr();
    const off_type target = (base - eback()) + offset;
    // Targets count from the text's start. With 10 characters, an offset of -4 from the end gives
    // 6, while an offset of 1 from the end gives 11 and fails.
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

TMemoryBuf::pos_type TMemoryBuf::seekpos(pos_type position, std::ios::openmode which) {
    return seekoff(off_type(position), std::ios::beg, which);
}

} // namespace params::detail
