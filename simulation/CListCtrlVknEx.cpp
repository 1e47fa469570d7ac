/*
 * Owner-draws the rows of a report-view list onto a Qt widget. DrawItem gets a QPainter through
 * the DRAWITEMSTRUCT's hDC and paints the highlight, the state and small icons, then each column's
 * text as fitted by the TReportCellText cache. The first DrawItem on a rows widget installs a
 * paint-event filter. From then on each paint pass can be widened to the client width, so the
 * highlight right of the last column is repainted too. Focus changes repaint the focused and
 * selected rows at once, because their look depends on the focus. The list-message handlers record
 * colours and the state-icon width before passing the message on, since the drawing reads them
 * from the members.
 */
#include "simulation/CListCtrlVknEx.h"

#include "platform/mfc/QtBridge.h"
#include "platform/mfc/SysColor.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// The owner-drawn text flags of the list: one line, no mnemonics, not clipped, centred in height.
constexpr int kTextFlags = Qt::TextSingleLine | Qt::TextDontClip | Qt::AlignVCenter;
// The small icon's size in a row.
constexpr int kSmallIcon = 16;

// Widths of texts in the list's font on the list's screen.
class TFontMeasurer final : public TTextMeasurer {
public:
    // The metrics are tied to the rows' paint device, so widths match the screen the rows are
    // shown on.
    TFontMeasurer(const QFont& font, QPaintDevice* device) : mMetrics(font, device) {}
    int Extent(std::u16string_view text) const override {
        // fromRawData wraps the UTF-16 view without copying it; the view only has to live through
        // this call.
        return mMetrics.horizontalAdvance(QString::fromRawData(
            reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
    }

private:
    QFontMetrics mMetrics;
};

void DrawCellText(QPainter* painter, const CRect& rect, const TFittedText& text, int alignment) {
    painter->drawText(mfc::gToQRect(rect), kTextFlags | alignment,
                      QString::fromRawData(reinterpret_cast<const QChar*>(text.text.data()),
                                           static_cast<qsizetype>(text.text.size())));
}

// Any other value, LVCFMT_LEFT included, draws on the left.
int ToQtAlignment(int format) {
    switch (format) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

std::string_view ViewOf(const CString& text) {
    return std::string_view(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

} // namespace

// Watches the rows' paint events for the list (its WM_PAINT handling).
class TRowsPaintWatch final : public QObject {
public:
    // The list is not owned; the list owns the watch through its TPainting.
    explicit TRowsPaintWatch(CListCtrlVknEx* pList) : mpList(pList) {}
    bool eventFilter(QObject*, QEvent* event) override;
    CListCtrlVknEx* mpList;
};

// rows is a QPointer, so it turns null when the widget goes, and the next DrawItem then installs a
// new filter.
struct CListCtrlVknEx::TPainting {
    QPointer<QWidget> rows;
    std::unique_ptr<TRowsPaintWatch> watch;
    QFont font;
    bool hasFont = false;
};

bool TRowsPaintWatch::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint)
        mpList->ExtendPaintToClientWidth(*static_cast<QPaintEvent*>(event));
    // Returns false so the rows widget still handles the paint event itself.
    return false;
}

IMPLEMENT_DYNCREATE(CListCtrlVknEx, CListCtrl)

BEGIN_MESSAGE_MAP(CListCtrlVknEx, CListCtrl)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_MESSAGE(LVM_SETIMAGELIST, &CListCtrlVknEx::OnSetImageList)
ON_MESSAGE(LVM_SETTEXTCOLOR, &CListCtrlVknEx::OnSetTextColor)
ON_MESSAGE(LVM_SETTEXTBKCOLOR, &CListCtrlVknEx::OnSetTextBkColor)
ON_MESSAGE(LVM_SETBKCOLOR, &CListCtrlVknEx::OnSetBkColor)
END_MESSAGE_MAP()

CListCtrlVknEx::CListCtrlVknEx()
    : mclrText(GetSysColor(COLOR_WINDOWTEXT)),
      mclrTextBk(GetSysColor(COLOR_WINDOW)),
      mclrBkgnd(GetSysColor(COLOR_WINDOW)),
      mpPainting(std::make_unique<TPainting>()) {}

CListCtrlVknEx::~CListCtrlVknEx() = default;

BOOL CListCtrlVknEx::PreCreateWindow(CREATESTRUCT& cs) {
    // Clears whatever view type the caller asked for and forces report view with fixed-height
    // owner drawing.
    cs.style = static_cast<LONG>((static_cast<DWORD>(cs.style) & ~LVS_TYPEMASK) | LVS_REPORT |
                                 LVS_OWNERDRAWFIXED);
    // Set to match the owner-draw style just forced.
    mbFullRowSel = TRUE;
    return CListCtrl::PreCreateWindow(cs);
}

bool CListCtrlVknEx::IsReportView() const {
    return (GetStyle() & LVS_TYPEMASK) == LVS_REPORT;
}

BOOL CListCtrlVknEx::EnableFullRowSelect(BOOL bFullRowSelect) {
    SetRedraw(FALSE);
    mbFullRowSel = bFullRowSelect;
    const BOOL changed = bFullRowSelect ? ModifyStyle(0, LVS_OWNERDRAWFIXED)
                                        : ModifyStyle(LVS_OWNERDRAWFIXED, 0);
    // Only a real style change in report view needs a repaint; the redraw is switched off so the
    // style change itself shows nothing midway.
    if (changed && IsReportView()) Invalidate();
    SetRedraw(TRUE);
    return changed;
}

// E.g. bounds 0..300, label starting at 20 and client width 500 give a highlight from 20 to 500.
CRect CListCtrlVknEx::HighlightRect(int nItem) const {
    CRect bounds;
    CRect label;
    if (!GetItemRect(nItem, &bounds, LVIR_BOUNDS) || !GetItemRect(nItem, &label, LVIR_LABEL))
        return CRect();
    bounds.left = label.left;
    if (mbClientWidthSel && bounds.right < mnClientWidth) bounds.right = mnClientWidth;
    return bounds;
}

void CListCtrlVknEx::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    QWidget* rows = GetRowsWidget();
    // In this layer the hDC field carries the QPainter for the pass.
    auto* painter = static_cast<QPainter*>(lpDrawItemStruct ? lpDrawItemStruct->hDC : nullptr);
    if (rows == nullptr || painter == nullptr) return;
    TPainting& painting = *mpPainting;
    // This happens on the first draw, or when the rows widget has been replaced; the old watch is
    // destroyed with the reset.
    if (painting.rows != rows) {
        painting.rows = rows;
        painting.watch = std::make_unique<TRowsPaintWatch>(this);
        rows->installEventFilter(painting.watch.get());
    }
    if (!painting.hasFont || painting.font != rows->font()) {
        // What was fitted in another font no longer fits.
        mCellTexts.Clear();
        painting.font = rows->font();
        painting.hasFont = true;
    }

    const int nItem = static_cast<int>(lpDrawItemStruct->itemID);
    const bool focus = CWnd::GetFocus() == this;
    LVITEM item;
    item.mask = LVIF_IMAGE | LVIF_STATE;
    item.iItem = nItem;
    // Asks for all state bits, including the state-image and overlay indices read below.
    item.stateMask = 0xFFFF;
    if (!GetItem(&item)) return;
    msCellText = GetItemText(nItem, 0); // whole, however long
    // Without focus and without LVS_SHOWSELALWAYS, a selected row draws as unselected; a drop
    // highlight always shows.
    const UINT shown = (focus || (GetStyle() & LVS_SHOWSELALWAYS))
                           ? (LVIS_SELECTED | LVIS_DROPHILITED)
                           : LVIS_DROPHILITED;
    const bool selected = (item.state & shown) != 0;

    // The painter paints the rows' widget; the list's rectangles are in its client coordinates.
    const QPoint origin = rows->mapTo(GetWidget(), QPoint(0, 0));
    painter->save();
    painter->translate(-origin);
    CRect rcItem(lpDrawItemStruct->rcItem);
    // E.g. rows 24 pixels below the client top: the item's top 0 becomes 24, and the painter's
    // translation takes it back to 0 on the rows widget.
    rcItem.OffsetRect(origin.x(), origin.y());

    const CRect highlight = HighlightRect(nItem);
    COLORREF textColour = mclrText;
    if (selected) {
        textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
        painter->fillRect(mfc::gToQRect(highlight), mfc::gToQColor(GetSysColor(COLOR_HIGHLIGHT)));
    } else {
        painter->fillRect(mfc::gToQRect(highlight), mfc::gToQColor(mclrTextBk));
    }

    COLORREF iconColour = mclrBkgnd;
    UINT iconStyle = ILD_TRANSPARENT;
    // Cut items and selected items draw their icon blended, the selected ones toward the highlight
    // colour.
    if (item.state & LVIS_CUT) iconStyle |= ILD_BLEND50;
    if (selected) {
        iconColour = GetSysColor(COLOR_HIGHLIGHT);
        iconStyle |= ILD_BLEND50;
    }
    // The state image index sits in bits 12 to 15 and counts from 1; 0 means no state image, hence
    // the check and the minus one.
    const UINT stateImage = (item.state & LVIS_STATEIMAGEMASK) >> 12;
    if (CImageList* states = GetImageList(LVSIL_STATE); states != nullptr && stateImage > 0)
        states->Draw(painter, static_cast<int>(stateImage) - 1, rcItem.TopLeft(),
                     ILD_TRANSPARENT);
    if (CImageList* icons = GetImageList(LVSIL_SMALL);
        icons != nullptr && rcItem.Width() >= 2) {
        CRect icon;
        GetItemRect(nItem, &icon, LVIR_ICON);
        // The overlay index bits of the state go to DrawEx unchanged, together with the blend
        // style.
        icons->DrawEx(painter, item.iImage, icon.TopLeft(), SIZE{kSmallIcon, kSmallIcon},
                      mclrBkgnd, iconColour, iconStyle | (item.state & LVIS_OVERLAYMASK));
    }

    painter->setFont(painting.font);
    painter->setPen(mfc::gToQColor(textColour));
    const TFontMeasurer measurer(painting.font, rows);

    CRect label;
    GetItemRect(nItem, &label, LVIR_LABEL);
    int cellRight = label.right;
    // Only the first column's text gives up room to the state icon; cellRight keeps the full label
    // edge as the start of column 1.
    label.right -= mnStateIconWidth;
    {
        // Fitted to the full label width, then drawn 2 pixels in on each side, which uses up the
        // 4-pixel kLabelMargin.
        const TFittedText& text = FitCellText(measurer, 0, msCellText, label.Width());
        CRect rect = label;
        rect.DeflateRect(2, 0);
        DrawCellText(painter, rect, text, Qt::AlignLeft);
    }

    LVCOLUMN column;
    column.mask = LVCF_FMT | LVCF_WIDTH;
    // GetColumn fails after the last column, which ends the loop.
    for (int nColumn = 1; GetColumn(nColumn, &column); ++nColumn) {
        // Cells are laid out from the label's right edge by column widths, not by subitem
        // rectangles.
        CRect cell(cellRight, label.top, cellRight + column.cx, label.bottom);
        cellRight = cell.right;
        msCellText = GetItemText(nItem, nColumn);
        // cellRight has already moved on, so an empty cell still takes up its column.
        if (msCellText.IsEmpty()) continue;
        const TFittedText& text = FitCellText(measurer, nColumn, msCellText, cell.Width());
        // 6 pixels a side make up the 12-pixel kCellMargin.
        cell.DeflateRect(6, 0);
        DrawCellText(painter, cell, text, ToQtAlignment(CellAlignment(text, column.fmt)));
    }

    if ((item.state & LVIS_FOCUSED) && focus) {
        painter->setPen(QPen(mfc::gToQColor(textColour), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // Shrunk by one so the 1-pixel outline stays inside the highlight.
        painter->drawRect(mfc::gToQRect(highlight).adjusted(0, 0, -1, -1));
    }
    painter->restore(); // the colours, font and origin the pass had
}

const TFittedText& CListCtrlVknEx::FitCellText(const TTextMeasurer& measurer, int nColumn,
                                                const CString& text, int nWidth) {
    // Column 0 and any column from 32 on are never paths, since the mask has only 32 bits. The
    // default mask 0b110 marks columns 1 and 2.
    const bool path = nColumn > 0 && nColumn < 32 && (mnPathColumns & (1u << nColumn)) != 0;
    return mCellTexts.Fit(measurer, ViewOf(text), nWidth,
                          nColumn == 0 ? kLabelMargin : kCellMargin, path);
}

int CListCtrlVknEx::CellAlignment(const TFittedText& text, int nFormat) {
    // A cut text is drawn from its start, so the visible part begins at the left edge.
    if (text.cut) return LVCFMT_LEFT;
    const int format = nFormat & LVCFMT_JUSTIFYMASK;
    return format == LVCFMT_RIGHT || format == LVCFMT_CENTER ? format : LVCFMT_LEFT;
}

void CListCtrlVknEx::ExtendPaintToClientWidth(const QPaintEvent& event) {
    if (!mbClientWidthSel || !mbFullRowSel || !IsReportView() || GetItemCount() == 0) return;
    CRect first;
    // The first row's right edge stands for every row's; when it already reaches the client width,
    // nothing is added.
    if (!GetItemRect(0, &first, LVIR_BOUNDS) || first.right >= mnClientWidth) return;
    QWidget* rows = GetRowsWidget();
    if (rows == nullptr) return;
    const QPoint origin = rows->mapTo(GetWidget(), QPoint(0, 0));
    const QRect box = event.rect();
    // E.g. first.right 300, origin.x 0, paint box from 350 and client width 500: the strip runs
    // from 299 to 499.
    const int left = std::min(box.left(), first.right - 1 - origin.x());
    const QRect strip =
        QRect(QPoint(left, box.top()), QPoint(mnClientWidth - 1 - origin.x(), box.bottom()))
            .intersected(rows->rect());
    // Repainted in the next pass; a pass that already covers the strip asks for nothing.
    if (!(QRegion(strip) - event.region()).isEmpty()) rows->update(strip);
}

void CListCtrlVknEx::InvalidateSelectedRows() {
    QWidget* rows = GetRowsWidget();
    if (rows == nullptr) return;
    const QPoint origin = rows->mapTo(GetWidget(), QPoint(0, 0));
    QRegion region;
    auto add = [&](int nItem) {
        region += mfc::gToQRect(HighlightRect(nItem)).translated(-origin);
    };
    // The focused row is always repainted, since its focus rectangle is drawn only while the list
    // has the focus.
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    if (focused >= 0) add(focused);
    // With LVS_SHOWSELALWAYS, selected rows look the same with or without the focus, so they are
    // left alone.
    if (!(GetStyle() & LVS_SHOWSELALWAYS))
        for (int nItem = GetNextItem(-1, LVNI_SELECTED); nItem >= 0;
             nItem = GetNextItem(nItem, LVNI_SELECTED))
            add(nItem);
    // Painted now, not at the next pass.
    if (!region.isEmpty()) rows->repaint(region);
}

void CListCtrlVknEx::OnSize(UINT nType, int cx, int cy) {
    // The width is stored before the base handling runs.
    mnClientWidth = cx;
    CListCtrl::OnSize(nType, cx, cy);
}

void CListCtrlVknEx::OnSetFocus(CWnd* pOldWnd) {
    CListCtrl::OnSetFocus(pOldWnd);
    // The label editor is a child: the focus coming back from it changes no row's look.
    if (pOldWnd != nullptr && pOldWnd->GetParent() == this) return;
    if (mbFullRowSel && IsReportView()) InvalidateSelectedRows();
}

void CListCtrlVknEx::OnKillFocus(CWnd* pNewWnd) {
    CListCtrl::OnKillFocus(pNewWnd);
    // Same rule as OnSetFocus: a move to a child such as the label editor changes no row's look.
    if (pNewWnd != nullptr && pNewWnd->GetParent() == this) return;
    if (mbFullRowSel && IsReportView()) InvalidateSelectedRows();
}

LRESULT CListCtrlVknEx::OnSetImageList(WPARAM wParam, LPARAM lParam) {
    if (static_cast<int>(wParam) == LVSIL_STATE) {
        int cx = 0;
        // Only the width is kept; DrawItem takes it off the first column's label.
        ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(lParam), &cx, nullptr);
        mnStateIconWidth = cx;
    }
    // Default still passes the message on, so the control itself keeps the image list.
    return Default();
}

LRESULT CListCtrlVknEx::OnSetTextColor(WPARAM, LPARAM lParam) {
    // The colour is recorded for DrawItem and still applied by the control through Default.
    mclrText = static_cast<COLORREF>(lParam);
    return Default();
}

LRESULT CListCtrlVknEx::OnSetTextBkColor(WPARAM, LPARAM lParam) {
    mclrTextBk = static_cast<COLORREF>(lParam);
    return Default();
}

LRESULT CListCtrlVknEx::OnSetBkColor(WPARAM, LPARAM lParam) {
    mclrBkgnd = static_cast<COLORREF>(lParam);
    return Default();
}
