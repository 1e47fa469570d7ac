// The geometry of a resizable docking bar, apart from any window: where its drag zone lies, which
// drag points are valid and what size they give, and the answers to the frame's layout questions.
// The bar's own rules come in as a function (CanResize), its controls' layout as the size it is
// asked for.
#pragma once

#include "platform/mfc/AfxTypes.h"

#include <functional>

enum class TeDockSide { None, Top, Bottom, Left, Right };

inline bool gIsHorizontalSide(TeDockSide side) {
    return side == TeDockSide::Top || side == TeDockSide::Bottom;
}

// "Any size" in the dimension a docked bar does not decide.
constexpr int kAnyBarSize = 32767;

// Whether the bar may take this size.
using TCanResize = std::function<bool(int cx, int cy)>;

// Whether a point (bar client coordinates) is in the drag zone: the five pixel rows or columns
// along the inner edge, never on a floating bar.
bool gHitTestSplitter(TeDockSide side, const CRect& barClient, CPoint point);
// The drag zone within the bar's client rectangle; empty on a floating bar.
CRect gSplitterZone(TeDockSide side, const CRect& barClient);

// The size a drag to this point gives: the height of a top or bottom bar, the width of a left or
// right one; -1 when the point is not valid (a size below one pixel, one the bar refuses, or a
// point at or past the frame's far edge). barPoint is in bar client coordinates, framePoint the
// same point in the frame's.
int gTrackSize(TeDockSide side, CPoint barPoint, CPoint framePoint, const CRect& barClient,
               const CRect& frameClient, const TCanResize& canResize);

// What the fixed layout of a docked bar depends on.
struct TFixedLayoutQuestion {
    bool mainWindow = true; // the thread has a main window
    bool floating = false;
    bool stretch = false;
    bool horizontal = false;
    bool inDockBar = true;
    CSize viewSize;          // the main window's view area
    int dockBarHeight = 0;   // the height a left or right dock bar lays out
    int borderAllowance = 0; // added to the length along the dock bar
    CSize defaultSize;       // the floating size
    CSize currentSize;       // the docked size
};

struct TBarLayout {
    CSize size;
    bool reposition = false; // the controls are laid out for `controls`
    CSize controls;
};

TBarLayout gFixedLayout(const TFixedLayoutQuestion& question);

// The floating bar being sized (a default size of some area and a mode without LM_STRETCH,
// LM_HORZDOCK, LM_VERTDOCK): the length changes the default height (LM_LENGTHY) or width when
// the bar agrees. False for any other mode, which the fixed layout answers.
bool gFloatingLayout(CSize& defaultSize, int length, DWORD mode, const TCanResize& canResize);
