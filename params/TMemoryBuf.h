// A read-only stream buffer over text held in memory. The params readers read a whole file
// into memory first; this lets them look ahead without reading and without another copy.
#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>

namespace params::detail {

class TMemoryBuf : public std::streambuf {
public:
    TMemoryBuf(const char* text, std::size_t size) {
        char* begin = const_cast<char*>(text);
        setg(begin, begin, begin + size);
    }
    // The number of characters before the next `c`, or before the end.
    std::size_t CountUntil(char c) const;

protected:
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;
};

} // namespace params::detail
