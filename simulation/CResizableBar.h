// CResizableBar: the base of the simulation manager bar. A dialog bar that docks at any edge of
// the main window and that the user resizes by dragging its inner edge, the one facing the
// document area: while the edge is dragged, a tracker line follows the mouse over the main
// window; on release the bar takes the new height (top, bottom) or width (left, right) when the
// point is valid, and the frame lays out its bars again. A derived bar refuses sizes in
// CanResize and lays out its controls in RepositionControls.
//
// The dock holds the bar at its current size in the docked direction, so that nothing but a drag
// of the inner edge, through the bar's rules, changes it (not the dock's own separator); a
// floating bar's size goes through CalcDynamicLayout, which asks CanResize as well.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"
#include "simulation/ResizableBarGeometry.h"

#include <memory>

class CResizableBar : public CDialogBar {
    DECLARE_DYNAMIC(CResizableBar)
public:
    static constexpr UINT kTemplateId = 141;
    static constexpr UINT kBarId = 0xE821;

    CResizableBar();
    ~CResizableBar() override;

    // Creates the bar from dialog template 141, docked at the bottom, sized dynamically, with
    // the bar id 0xE821; the current size is the initial size, or the template's for (0, 0).
    // FALSE when the dialog bar cannot be made (no template, no window).
    BOOL Create(CWnd* pParentWnd, CSize initialSize);
    // The dialog bar's creation, for a derived bar that makes itself; the template size and the
    // current size are set as above with an initial size of (0, 0).
    BOOL Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID) override;

    CSize GetTemplateSize() const { return mszTemplate; }
    // cx: the width docked left or right; cy: the height docked top or bottom.
    CSize GetCurrentSize() const { return mszCurrent; }
    // A docked bar takes the new size at once.
    void SetCurrentSize(CSize size);
    // The side it is docked at; None when floating or not docked.
    TeDockSide GetDockSide() const;
    BOOL IsTracking() const { return mnTracking != 0; }

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    CSize CalcDynamicLayout(int nLength, DWORD nMode) override;

    // Whether the bar may take this size (kAnyBarSize in the dimension that does not matter).
    virtual BOOL CanResize(int cx, int cy) { return TRUE; }
    // Lays out the child controls for this size.
    virtual void RepositionControls(int cx, int cy) {}

    // A press in the drag zone of a docked bar starts a drag (the mouse is captured), a move
    // shows the tracker where the release would size the bar, a release sizes it. The sizing
    // cursor shows over the drag zone only, not over the bar's controls.
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

protected:
    BOOL HitTestSplitter(CPoint point) const;
    // The size a release at this point (bar client coordinates) gives; -1 when it is not valid.
    int TrackSize(CPoint point) const;

private:
    class TQtLink;
    friend class TQtLink;
    void Link();
    CPoint ToFrame(CPoint point) const;
    // Shows the tracker line at this frame position; -1 takes it away.
    void DrawTracker(int nPosition);
    // The dock keeps the bar at its current size (docked) or its default size (floating).
    void HoldSize();
    // Qt resized the bar: the layout question of its state.
    void OnBarResized();
    // The view area changed its size: a docked bar is laid out for it again.
    void OnViewResized();
    // The sizing cursor's place: the drag zone of the side the bar is docked at.
    void PlaceGrip();

    CSize mszTemplate;
    CSize mszCurrent;
    UINT mnTracking = 0;
    UINT mbHorzSplitter = 0;
    int mnLastTracker = 0;
    std::unique_ptr<TQtLink> mpLink;
};
