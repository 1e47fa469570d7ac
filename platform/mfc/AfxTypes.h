// The small value types of the application framework: handles, points, sizes, rectangles and
// colours. No Qt here: this header is included everywhere.
#pragma once

#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"

#include <algorithm>

// Handles of the framework's own objects (window handles and MSG come from the message layer).
struct HMENU__;
using HMENU = HMENU__*;
// Each handle points to its own incomplete struct, so handles of different kinds never convert
// into one another.
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HICON__;
using HICON = HICON__*;

using COLORREF = DWORD;
using LPCRECT = const RECT*;
using LPRECT = RECT*;
using LPPOINT = POINT*;

// Red goes in the low byte and blue in bits 16 to 23; RGB(192,192,192) is 0xC0C0C0. Each part is
// masked first, so RGB(256,0,0) gives 0.
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Only the low 32 bits of the argument count. MAKELONG(0x1234, 0x5678) gives 0x56781234, and
// LOWORD and HIWORD return the two halves.
constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr DWORD MAKELONG(WORD low, WORD high) {
    return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
}

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
    CPoint(POINT p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int w, int h) : SIZE{w, h} {}
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const CSize& o) const { return !(*this == o); }
};

// Right and bottom are exclusive. CRect(0,0,10,10) contains (9,9) but not (10,5), and its Width()
// is 10.
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    CRect(POINT topLeft, SIZE size)
        : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // A rectangle counts as empty when its width or height is zero or negative, as well as when
    // both are.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // DeflateRect moves each side inward, and negative amounts grow the rectangle, which is how
    // InflateRect works. DeflateRect(2,3) turns (0,0,10,10) into (2,3,8,7).
    void DeflateRect(int dx, int dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    // (0,0,10,10) and (5,5,20,20) give (5,5,10,10). Rectangles that only touch, such as (0,0,5,5)
    // and (5,0,10,5), give width 0, so the result is reset to all zeros and FALSE is returned.
    BOOL IntersectRect(const RECT& a, const RECT& b) {
        left = std::max(a.left, b.left);
        top = std::max(a.top, b.top);
        right = std::min(a.right, b.right);
        bottom = std::min(a.bottom, b.bottom);
        if (IsRectEmpty()) {
            *this = CRect();
            return FALSE;
        }
        return TRUE;
    }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

// An iteration position over a framework list: the index of the next element plus one, or null
// at the end.
struct __POSITION;
using POSITION = __POSITION*;

namespace mfc {
// The index is stored plus one so that index 0 gives a non-null position, which keeps null free to
// mark the end. Call gPositionIndex only with non-null positions.
inline POSITION gMakePosition(std::size_t index) {
    return reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(index + 1));
}
inline std::size_t gPositionIndex(POSITION pos) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pos)) - 1;
}
} // namespace mfc
