// CListCtrlVknEx: the report list of the simulation manager's job list, of the batch dialog's
// queue and of the compile dialog. It draws its rows itself: a selected row is highlighted across
// its whole width, at least to the right edge of the client area; texts too wide for their column
// end in "..."; the columns that hold paths (the second and third unless the owner says
// otherwise) lose folders from their middle before they are cut. It remembers the colours and the state-image width its owner sets through
// the list messages, because its drawing needs them.
//
// The owner gives the list the report and owner-draw styles: Create does it (PreCreateWindow); a
// dialog's list taken over with SubclassDlgItem keeps its template's style until the owner calls
// ModifyStyle or EnableFullRowSelect.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/ListCtrl.h"
#include "simulation/TReportCellText.h"

#include <memory>

class QPaintEvent;

class CListCtrlVknEx : public CListCtrl {
    DECLARE_DYNCREATE(CListCtrlVknEx)
public:
    // Extra room a cell's text leaves in its column: the first column, the others.
    static constexpr int kLabelMargin = 4;
    static constexpr int kCellMargin = 12;

    CListCtrlVknEx();
    ~CListCtrlVknEx() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    // Switches owner drawing (and with it the full-row highlight) on or off; whether the style
    // changed.
    BOOL EnableFullRowSelect(BOOL bFullRowSelect);
    BOOL IsFullRowSelect() const { return mbFullRowSel; }
    // Repaints at once the highlight of the focused row and, unless the style keeps the
    // selection shown, of every selected row (their look depends on the focus).
    void InvalidateSelectedRows();

    // Which of the columns after the first hold paths (bit n for column n); columns 1 and 2 until
    // the owner says otherwise. A list whose column 2 holds a time would read its colons as
    // folder separators.
    void SetPathColumns(unsigned mask) {
        mnPathColumns = mask & ~1u;
        mCellTexts.Clear();
    }
    unsigned GetPathColumns() const { return mnPathColumns; }

    // The text drawn in a cell of this width: the first column leaves 4 pixels and is only cut;
    // the path columns are abbreviated before they are cut; the others leave 12 pixels and are
    // only cut. Kept per text, width and font; valid until the next call.
    const TFittedText& FitCellText(const TTextMeasurer& measurer, int nColumn,
                                   const CString& text, int nWidth);
    // How a cell's text is aligned (LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER): a cut text always
    // left, any other as the column's format says.
    static int CellAlignment(const TFittedText& text, int nFormat);

    // What the drawing uses.
    int GetClientWidth() const { return mnClientWidth; }
    int GetStateImageWidth() const { return mnStateIconWidth; }
    COLORREF GetRememberedTextColor() const { return mclrText; }
    COLORREF GetRememberedTextBkColor() const { return mclrTextBk; }
    COLORREF GetRememberedBkColor() const { return mclrBkgnd; }

    void OnSize(UINT nType, int cx, int cy) override;
    void OnSetFocus(CWnd* pOldWnd) override;
    void OnKillFocus(CWnd* pNewWnd) override;

protected:
    LRESULT OnSetImageList(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetTextColor(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetTextBkColor(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetBkColor(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    struct TPainting;
    friend class TRowsPaintWatch;
    bool IsReportView() const;
    // The highlight rectangle of a row: its bounds from the label's left edge.
    CRect HighlightRect(int nItem) const;
    // Before a paint pass: the part right of the last column joins a row's repaint (WM_PAINT).
    void ExtendPaintToClientWidth(const QPaintEvent& event);

    BOOL mbFullRowSel = TRUE;
    BOOL mbClientWidthSel = TRUE;
    unsigned mnPathColumns = (1u << 1) | (1u << 2);
    int mnClientWidth = 0;
    int mnStateIconWidth = 0;
    COLORREF mclrText;
    COLORREF mclrTextBk;
    COLORREF mclrBkgnd;
    // Per list, not shared: the row's cell text as read, and the texts as drawn.
    CString msCellText;
    TReportCellText mCellTexts;
    std::unique_ptr<TPainting> mpPainting;
};
