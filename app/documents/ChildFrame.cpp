/*
 * The MDI child frame adds WS_CLIPCHILDREN before the window is created.
 */
#include "app/documents/ChildFrame.h"

IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_CLIPCHILDREN;
    return CMDIChildWnd::PreCreateWindow(cs);
}
