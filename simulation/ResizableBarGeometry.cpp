/*
 * Works out the splitter geometry of a docking bar from plain rectangles and points: where the
 * drag zone lies for each dock side, what size a drag gives, and how the frame's fixed and
 * floating layout questions are answered. The bar's size rules come in through the canResize
 * callback. No function keeps state, so they may be called in any order.
 */
#include "simulation/ResizableBarGeometry.h"

#include "platform/mfc/Frame.h"

// The drag zone is five pixels deep.
namespace {
constexpr int kZone = 5;
}

// A Top or Left bar has its zone on its far edge. With a client bottom of 100, rows 95 to 99 hit
// (y > 94 and y < 100). A Bottom or Right bar has its zone from row or column 1 to 5, so row or
// column 0 never hits.
bool gHitTestSplitter(TeDockSide side, const CRect& barClient, CPoint point) {
    switch (side) {
    case TeDockSide::Top:
        return point.y > barClient.bottom - kZone - 1 && point.y < barClient.bottom;
    case TeDockSide::Bottom:
        return point.y >= 1 && point.y <= kZone;
    case TeDockSide::Left:
        return point.x > barClient.right - kZone - 1 && point.x < barClient.right;
    case TeDockSide::Right:
        return point.x >= 1 && point.x <= kZone;
    default:
        return false;
    }
}

// The rectangles match the hit test. With a bottom of 100, a Top bar gives rows 95 to 100, and
// CRect leaves out the bottom row. A Bottom bar gives rows 1 to 6.
CRect gSplitterZone(TeDockSide side, const CRect& barClient) {
    const CRect& c = barClient;
    switch (side) {
    case TeDockSide::Top:
        return CRect(c.left, c.bottom - kZone, c.right, c.bottom);
    case TeDockSide::Bottom:
        return CRect(c.left, 1, c.right, 1 + kZone);
    case TeDockSide::Left:
        return CRect(c.right - kZone, c.top, c.right, c.bottom);
    case TeDockSide::Right:
        return CRect(1, c.top, 1 + kZone, c.bottom);
    default:
        return CRect();
    }
}

// For Top and Left the point's own coordinate is the new extent. For Bottom and Right the extent
// runs from the point to the far edge: with a bottom of 100 and a point at y 40, the height is 60.
// The dimension the bar does not decide goes to canResize as kAnyBarSize.
int gTrackSize(TeDockSide side, CPoint barPoint, CPoint framePoint, const CRect& barClient,
               const CRect& frameClient, const TCanResize& canResize) {
    switch (side) {
    case TeDockSide::Top: {
        const int height = barPoint.y;
        const bool valid = height >= 1 && canResize(kAnyBarSize, height) &&
                           framePoint.y < frameClient.bottom;
        return valid ? height : -1;
    }
    case TeDockSide::Bottom: {
        const int height = barClient.bottom - barPoint.y;
        const bool valid =
            barPoint.y < barClient.bottom && canResize(kAnyBarSize, height) && framePoint.y > 0;
        return valid ? height : -1;
    }
    case TeDockSide::Left: {
        const int width = barPoint.x;
        const bool valid = width >= 1 && canResize(width, kAnyBarSize) &&
                           framePoint.x < frameClient.right;
        return valid ? width : -1;
    }
    case TeDockSide::Right: {
        const int width = barClient.right - barPoint.x;
        const bool valid =
            barPoint.x < barClient.right && canResize(width, kAnyBarSize) && framePoint.x > 0;
        return valid ? width : -1;
    }
    default:
        return -1;
    }
}

// Only the two in-dock-bar branches set reposition and controls. Every early return keeps
// reposition false. Outside a dock bar a vertical bar takes half its current width: a cx of 200
// gives 100.
TBarLayout gFixedLayout(const TFixedLayoutQuestion& q) {
    TBarLayout layout;
    if (!q.mainWindow || (q.floating && !q.stretch)) {
        layout.size = q.defaultSize;
        return layout;
    }
    if (q.horizontal) {
        if (!q.inDockBar) {
            layout.size = CSize(q.viewSize.cx, q.currentSize.cy);
            return layout;
        }
        const int width = q.viewSize.cx + q.borderAllowance;
        layout.size = CSize(width, q.currentSize.cy);
    } else {
        if (!q.inDockBar) {
            layout.size = CSize(q.currentSize.cx / 2, q.viewSize.cy);
            return layout;
        }
        const int height = q.dockBarHeight + q.borderAllowance;
        layout.size = CSize(q.currentSize.cx, height);
    }
    layout.reposition = true;
    layout.controls = layout.size;
    return layout;
}

// A zero area or a stretch or dock mode returns false and leaves defaultSize as it was. Otherwise
// the answer is true even when the length is unchanged or the bar refuses it.
bool gFloatingLayout(CSize& defaultSize, int length, DWORD mode, const TCanResize& canResize) {
    if (defaultSize.cx == 0 || defaultSize.cy == 0 ||
        (mode & (LM_STRETCH | LM_HORZDOCK | LM_VERTDOCK)))
        return false;
    if (mode & LM_LENGTHY) {
        if (length != defaultSize.cy && canResize(defaultSize.cx, length)) defaultSize.cy = length;
    } else if (length != defaultSize.cx && canResize(length, defaultSize.cy)) {
        defaultSize.cx = length;
    }
    return true;
}
