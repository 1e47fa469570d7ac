/*
 * Inserts POINT, RECT and WINDOWPLACEMENT into framework archives through the archive's own
 * operators, one field at a time in declaration order. Extraction reads each value from one
 * fixed-size byte record whose 4-byte fields sit at fixed offsets.
 */
#include "foundation/ArchiveHelpers.h"

#include <cstring>

namespace {

// The records are read whole before any field changes, so a short archive leaves the caller's
// record as it was.
template <std::size_t N>
void ReadRecord(CArchive& ar, unsigned char (&bytes)[N]) {
    ar.ReadExactly(bytes, static_cast<UINT>(N));
}

// Copies the four bytes instead of casting the pointer, so a field at any byte offset can be read.
std::int32_t Field(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4); // the platform is little-endian, as the record
    return v;
}

} // namespace

CArchive& operator<<(CArchive& ar, const POINT& point) {
    return ar << point.x << point.y;
}

CArchive& operator>>(CArchive& ar, POINT& point) {
    unsigned char bytes[8];
    ReadRecord(ar, bytes);
    point = POINT{Field(bytes), Field(bytes + 4)};
    return ar;
}

CArchive& operator<<(CArchive& ar, const RECT& rect) {
    return ar << rect.left << rect.top << rect.right << rect.bottom;
}

CArchive& operator>>(CArchive& ar, RECT& rect) {
    unsigned char bytes[16];
    ReadRecord(ar, bytes);
    rect = RECT{Field(bytes), Field(bytes + 4), Field(bytes + 8), Field(bytes + 12)};
    return ar;
}

CArchive& operator<<(CArchive& ar, const WINDOWPLACEMENT& placement) {
    // Three UINTs, two points and a rect make 12 + 8 + 8 + 16 = 44 bytes, the record that
    // extraction reads.
    ar << placement.length << placement.flags << placement.showCmd;
    return ar << placement.ptMinPosition << placement.ptMaxPosition << placement.rcNormalPosition;
}

CArchive& operator>>(CArchive& ar, WINDOWPLACEMENT& placement) {
    unsigned char bytes[44];
    ReadRecord(ar, bytes);
    const unsigned char* p = bytes;
    WINDOWPLACEMENT read{};
    read.length = static_cast<UINT>(Field(p));
    read.flags = static_cast<UINT>(Field(p + 4));
    read.showCmd = static_cast<UINT>(Field(p + 8));
    // The offsets are 0 length, 4 flags, 8 showCmd, 12 and 20 the two points, and 28 the rect.
    read.ptMinPosition = POINT{Field(p + 12), Field(p + 16)};
    read.ptMaxPosition = POINT{Field(p + 20), Field(p + 24)};
    read.rcNormalPosition = RECT{Field(p + 28), Field(p + 32), Field(p + 36), Field(p + 40)};
    // The value is built in a local first, so placement changes in a single assignment.
    placement = read;
    return ar;
}
