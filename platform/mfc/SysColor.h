// The system colours of the screen elements (GetSysColor), taken from the application's palette
// so that owner-drawn controls match the ones Qt draws. Without a GUI application the usual
// Windows defaults answer.
//
// Thread rule: GUI thread only (the palette is the GUI application's).
#pragma once

#include "platform/mfc/AfxTypes.h"

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;

// The colour of the element; black for an index this layer does not know.
COLORREF GetSysColor(int nIndex);
