// Window placements: preparing the record, and restoring a saved placement only where it can
// still be seen, so that a window saved on a monitor that is gone does not open off the screen.
#pragma once

#include "platform/win/WinTypes.h"

class CWnd;

static_assert(sizeof(WINDOWPLACEMENT) == 44, "the placement record is 44 bytes in archives");

// Sets `length` to 44, which the placement calls require; answers the record.
WINDOWPLACEMENT* PrepareWindowPlacement(WINDOWPLACEMENT* placement);

// Applies the placement when its normal rectangle meets the virtual screen; a minimised show
// command becomes SW_SHOWNORMAL in the caller's record first. 1 when applied, 0 when not (then the
// caller shows the window itself), also 0 for a null record or window.
BOOL RestoreWindowPlacement(WINDOWPLACEMENT* placement, CWnd* window);
// The same test; the placement is applied with the show command SW_HIDE.
BOOL RestoreWindowPlacementHidden(WINDOWPLACEMENT* placement, CWnd* window);

// Whether the placement's normal rectangle meets the virtual screen.
bool gIsPlacementOnScreen(const WINDOWPLACEMENT& placement);
