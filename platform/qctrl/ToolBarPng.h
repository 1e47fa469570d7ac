// Toolbar images from PNG strips: one square image per toolbar entry that is not a separator,
// in seven heights; a normal and a disabled (grey) strip per toolbar. PNG resources are files
// named by their id ("<id>.png") in the PNG resource folder, or registered one by one.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <functional>
#include <vector>

class CXTPToolBar;
class QImage;

namespace qctrl {
// The folder of the PNG resources (default: "png" beside the program).
void gSetPngResourceFolder(const char* lpszFolder);
CString gGetPngResourceFolder();
void gSetPngResource(UINT nID, const char* lpszPath);
// The image of a PNG resource; a null image when there is none or it cannot be read.
QImage gLoadPngResource(UINT nID);
// Decodes the resources on a thread of its own, in the order given, while the caller goes on;
// gLoadPngResource takes each of them from there once (waiting for it when it is not ready).
// Resources already waiting are not decoded again. The jobs `after` run on the same thread
// next, in order (other work of the caller's that needs no window, saving a thread of its own);
// they must not throw.
void gPrefetchPngResources(const std::vector<UINT>& ids, std::vector<std::function<void()>> after = {});
// Waits for the decoding under way and forgets the pictures nobody took: before the application
// object goes, which the decoding uses.
void gEndPngPrefetch();
} // namespace qctrl

class CToolBarPng {
public:
    // The image sizes, in order: 16, 24, 32, 48, 64, 128, 256.
    static int GetSizeCount();
    // The size of an index; -1 is the current size.
    static CSize GetSize(int nIndex);
    static int GetSizeIndex();
    static void SetSizeIndex(int nIndex);
    // The index whose size suits the screen's resolution (16 pixels at 96 dpi).
    static int GetAutoSizeIndex();
    // Loads the toolbar's controls from the toolbar resource, when it has none yet, and their
    // images from the two PNG strips. FALSE when the resource or the normal strip is missing.
    static BOOL LoadToolBar_Png(CXTPToolBar* pToolBar, UINT nIDToolBar, UINT nIDPngNormal,
                                UINT nIDPngDisabled, bool bReload = false);
};
