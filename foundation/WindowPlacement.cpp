/*
 * Restores a saved window placement only when its normal rectangle still overlaps the virtual
 * screen, the rectangle that bounds every monitor. Both restore functions run that test, write a
 * show command into the caller's record, and pass the record to the window's SetWindowPlacement.
 */
#include "foundation/WindowPlacement.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Display.h"

WINDOWPLACEMENT* PrepareWindowPlacement(WINDOWPLACEMENT* placement) {
    if (placement) placement->length = sizeof(WINDOWPLACEMENT);
    return placement;
}

bool gIsPlacementOnScreen(const WINDOWPLACEMENT& placement) {
    // The virtual screen's origin can be negative when a monitor lies left of or above the primary
    // one, so the right and bottom edges are origin plus size.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const RECT screen{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT overlap;
    return IntersectRect(&overlap, &placement.rcNormalPosition, &screen) != FALSE;
}

BOOL RestoreWindowPlacement(WINDOWPLACEMENT* placement, CWnd* window) {
    if (!placement || !window || !gIsPlacementOnScreen(*placement)) return FALSE;
    // A window restored minimised would seem not to have opened at all.
    if (placement->showCmd == static_cast<UINT>(SW_SHOWMINIMIZED) ||
        placement->showCmd == static_cast<UINT>(SW_MINIMIZE))
        placement->showCmd = static_cast<UINT>(SW_SHOWNORMAL);
    window->SetWindowPlacement(placement);
    return TRUE;
}

BOOL RestoreWindowPlacementHidden(WINDOWPLACEMENT* placement, CWnd* window) {
    if (!placement || !window || !gIsPlacementOnScreen(*placement)) return FALSE;
    placement->showCmd = static_cast<UINT>(SW_HIDE);
    window->SetWindowPlacement(placement);
    return TRUE;
}
