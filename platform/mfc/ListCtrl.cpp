/*
 * Implements a report-style list control on a QTableView. TListModel holds the columns, each row's
 * texts, data, stored state bits and image index, while the view's selection model holds selection
 * and focus. TListDelegate paints cells, and for owner-drawn lists whole rows through
 * CListCtrl::DrawItem. TListView turns mouse clicks into NM_ notifications and skips repaints that
 * change nothing. CListCtrl finds its view anew through its widget on each call (gView), so most
 * methods fail or return empty before Create or SubclassDlgItem. Qt selection and focus changes
 * become LVN_ITEMCHANGED through Notify, which sends WM_NOTIFY to the parent; TQuiet silences them
 * while rows are inserted or removed.
 */
#include "platform/mfc/ListCtrl.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

IMPLEMENT_DYNCREATE(CListCtrl, CWnd)

namespace mfc {
namespace {
// The buffer a display request offers the owner first; an owner that fills it is asked again
// with one twice as large.
constexpr int kDispInfoBuffer = 260;
// An owner that fills every buffer it is offered ends there instead of taking all memory.
constexpr int kMaxDispInfoBuffer = 1 << 24;
// State bits the item keeps itself; selection and focus live in the view's selection model.
constexpr UINT kStoredStates = LVIS_CUT | LVIS_DROPHILITED | LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;
} // namespace

// The rows and columns of one list. Owned by its view; the list object is told when it goes.
class TListModel : public QAbstractTableModel {
public:
    // The column's width is not kept here; the horizontal header holds it.
    struct TColumn {
        CString text;
        int format = LVCFMT_LEFT;
    };
    // texts and callbacks may be shorter than the column count. A cell past their end reads as
    // empty and not a callback.
    struct TRow {
        std::vector<CString> texts;  // by column; missing ones are empty
        std::vector<bool> callbacks; // by column: the owner supplies the text
        LPARAM data = 0;
        UINT state = 0; // kStoredStates only
        int image = 0;
    };

    // Both the "about to" and the finished signal of every structural change clear the cached
    // selection, so anything that reads it during or after the change rebuilds it.
    explicit TListModel(CListCtrl* pOwner, QObject* parent)
        : QAbstractTableModel(parent), mpOwner(pOwner) {
        // Rows and columns that come, go or move change which rows count as selected.
        for (auto signal : {&QAbstractItemModel::modelAboutToBeReset, &QAbstractItemModel::modelReset})
            connect(this, signal, this, &TListModel::InvalidateSelection);
        for (auto signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsInserted,
                            &QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsRemoved,
                            &QAbstractItemModel::columnsAboutToBeInserted, &QAbstractItemModel::columnsInserted,
                            &QAbstractItemModel::columnsAboutToBeRemoved, &QAbstractItemModel::columnsRemoved})
            connect(this, signal, this, &TListModel::InvalidateSelection);
        for (auto signal : {&QAbstractItemModel::layoutAboutToBeChanged, &QAbstractItemModel::layoutChanged})
            connect(this, signal, this, &TListModel::InvalidateSelection);
    }

    // Whether the row is selected as the selection model tells (all its columns selected), read
    // once per change of the selection: asking the selection model row by row costs as much as
    // its ranges each time, which a long list selected row by row makes quadratic.
    bool IsRowSelected(int row, const QItemSelectionModel* selection) {
        Refresh(selection);
        // A row outside the cache, including one added after the cache was built, reads as not
        // selected.
        return row >= 0 && static_cast<std::size_t>(row) < mSelected.size() && mSelected[static_cast<std::size_t>(row)];
    }
    int SelectedCount(const QItemSelectionModel* selection) {
        Refresh(selection);
        return mnSelected;
    }
    // Called before anything reads the selection after it changed.
    void InvalidateSelection() { mbSelectionKnown = false; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // The model is flat: an index with a valid parent has no rows or columns.
        return parent.isValid() ? 0 : static_cast<int>(mRows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(mColumns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // Tooltips show the same text as the cell, so a callback cell asks the owner for its
        // tooltip too. Texts are kept as UTF-8.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return QString::fromUtf8(CellText(index.row(), index.column()).GetString());
        if (role == Qt::TextAlignmentRole) return Alignment(index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            section >= static_cast<int>(mColumns.size()))
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf8(mColumns[static_cast<std::size_t>(section)].text.GetString());
        if (role == Qt::TextAlignmentRole) return Alignment(section);
        return {};
    }

    QVariant Alignment(int column) const {
        if (column < 0 || column >= static_cast<int>(mColumns.size())) return {};
        // Only the justification bits count; anything other than right or centre aligns left.
        switch (mColumns[static_cast<std::size_t>(column)].format & LVCFMT_JUSTIFYMASK) {
        case LVCFMT_RIGHT:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case LVCFMT_CENTER:
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    // row must be in range, since only the column is checked here.
    bool IsCallback(int row, int column) const {
        const TRow& r = mRows[static_cast<std::size_t>(row)];
        return column >= 0 && static_cast<std::size_t>(column) < r.callbacks.size() &&
               r.callbacks[static_cast<std::size_t>(column)];
    }

    // The cell's text, asked of the owner for a callback cell.
    CString CellText(int row, int column) const {
        // A negative row or column, or a row past the end, gives an empty text.
        if (row < 0 || row >= static_cast<int>(mRows.size()) || column < 0) return CString();
        const TRow& r = mRows[static_cast<std::size_t>(row)];
        if (IsCallback(row, column)) return OwnerText(row, column, r.data);
        if (static_cast<std::size_t>(column) < r.texts.size())
            return r.texts[static_cast<std::size_t>(column)];
        return CString();
    }

    // Asks the owner for a cell's text.
    CString OwnerText(int row, int column, LPARAM data) const {
        // Each pass offers a buffer, the first on the stack and every later one a zero-filled
        // vector twice as large. An owner that writes 259 characters into the 260-character buffer
        // (length = size - 1) may have been cut, so it is asked again with 520; a 300-character
        // answer then has 300 < 519 and is returned. The loop ends at 1 << 24 with whatever fits.
        if (mpOwner == nullptr) return CString();
        char first[kDispInfoBuffer];
        std::vector<char> larger;
        for (int size = kDispInfoBuffer;; size *= 2) {
            if (size > kDispInfoBuffer) larger.assign(static_cast<std::size_t>(size), '\0');
            char* buffer = size > kDispInfoBuffer ? larger.data() : first;
            // An owner that writes nothing gives an empty text, not leftovers.
            buffer[0] = '\0';
            NMLVDISPINFO info;
            info.item.mask = LVIF_TEXT;
            info.item.iItem = row;
            info.item.iSubItem = column;
            info.item.pszText = buffer;
            info.item.cchTextMax = size;
            info.item.lParam = data;
            mpOwner->Notify(LVN_GETDISPINFO, &info.hdr);
            const char* answer = info.item.pszText;
            // An owner may point pszText at its own string, which is taken whole with no retry; an
            // owner that leaves it, or sets it to null or the callback marker, is read from the
            // buffer.
            if (answer != buffer && answer != nullptr && answer != LPSTR_TEXTCALLBACK)
                return CString(answer); // the owner's own text, whole
            // A text that ends before the buffer's last character was not cut.
            const int length = static_cast<int>(strnlen(buffer, static_cast<std::size_t>(size)));
            if (length < size - 1 || size >= kMaxDispInfoBuffer)
                return CString(buffer, std::min(length, size - 1));
        }
    }

    // row and column must be in range; the caller checks them. Both vectors grow to reach the
    // column. The callback marker stores an empty text, and a null text stores an empty
    // non-callback cell.
    void SetCell(int row, int column, LPCSTR text) {
        TRow& r = mRows[static_cast<std::size_t>(row)];
        const auto c = static_cast<std::size_t>(column);
        if (r.texts.size() <= c) r.texts.resize(c + 1);
        if (r.callbacks.size() <= c) r.callbacks.resize(c + 1, false);
        r.callbacks[c] = text == LPSTR_TEXTCALLBACK;
        r.texts[c] = (text == nullptr || text == LPSTR_TEXTCALLBACK) ? CString() : CString(text);
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
    }

    // row may be anything from 0 to rowCount(), the latter appending.
    void InsertRow(int row, TRow value) {
        beginInsertRows(QModelIndex(), row, row);
        mRows.insert(mRows.begin() + row, std::move(value));
        endInsertRows();
    }
    void RemoveRow(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        mRows.erase(mRows.begin() + row);
        endRemoveRows();
    }
    void InsertRows(int row, std::vector<TRow> rows) {
        if (rows.empty()) return;
        beginInsertRows(QModelIndex(), row, row + static_cast<int>(rows.size()) - 1);
        mRows.insert(mRows.begin() + row, std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
        endInsertRows();
    }
    // Rows at ascending indexes: one row goes as itself, more in one reset of the model.
    void RemoveRows(const int* rows, int count) {
        if (count == 1) {
            RemoveRow(rows[0]);
            return;
        }
        beginResetModel();
        std::vector<TRow> kept;
        kept.reserve(mRows.size() - static_cast<std::size_t>(count));
        int next = 0;
        for (int i = 0; i < static_cast<int>(mRows.size()); ++i) {
            if (next < count && rows[next] == i) {
                ++next;
                continue;
            }
            kept.push_back(std::move(mRows[static_cast<std::size_t>(i)]));
        }
        mRows.swap(kept);
        endResetModel();
    }
    void Clear() {
        beginResetModel();
        mRows.clear();
        endResetModel();
    }
    // Only rows whose vectors reach the column are shifted; a shorter row already reads the new
    // column as empty.
    void InsertColumn(int column, TColumn value) {
        beginInsertColumns(QModelIndex(), column, column);
        mColumns.insert(mColumns.begin() + column, std::move(value));
        for (TRow& r : mRows) {
            const auto c = static_cast<std::size_t>(column);
            if (r.texts.size() > c) r.texts.insert(r.texts.begin() + column, CString());
            if (r.callbacks.size() > c) r.callbacks.insert(r.callbacks.begin() + column, false);
        }
        endInsertColumns();
    }
    // A row whose vectors end before the column has nothing there to remove.
    void RemoveColumn(int column) {
        beginRemoveColumns(QModelIndex(), column, column);
        mColumns.erase(mColumns.begin() + column);
        for (TRow& r : mRows) {
            const auto c = static_cast<std::size_t>(column);
            if (r.texts.size() > c) r.texts.erase(r.texts.begin() + column);
            if (r.callbacks.size() > c) r.callbacks.erase(r.callbacks.begin() + column);
        }
        endRemoveColumns();
    }

    LRESULT Notify(UINT code, NMHDR* pHeader) const {
        // With the owner gone, notifications are dropped and answer 0.
        return mpOwner != nullptr ? mpOwner->Notify(code, pHeader) : 0;
    }
    // Selection and focus changes of the view, as LVN_ITEMCHANGED; not while rows come and go.
    void NotifyStateChange(int row, UINT oldState, UINT newState) {
        // Quiet while TQuiet is alive; rows out of range are ignored.
        if (mbQuiet || row < 0 || row >= static_cast<int>(mRows.size())) return;
        NMLISTVIEW info;
        info.iItem = row;
        info.uChanged = LVIF_STATE;
        // The row's stored bits go into both old and new states, so the two differ only in the
        // selection or focus bit passed in.
        info.uOldState = oldState | mRows[static_cast<std::size_t>(row)].state;
        info.uNewState = newState | mRows[static_cast<std::size_t>(row)].state;
        info.lParam = mRows[static_cast<std::size_t>(row)].data;
        Notify(LVN_ITEMCHANGED, &info.hdr);
    }

    // Cleared by CListCtrl's destructor and set again by SubclassDlgItem; every notification path
    // checks it for null.
    CListCtrl* mpOwner;

    // The cache is reused while valid and built from the same selection model. A range covering
    // every column marks its rows selected at once. A row touched only by narrower ranges is asked
    // of the selection model, which can tell whether several ranges together cover it. With three
    // columns, a range over columns 0-2 on rows 2-4 selects those rows directly, while ranges over
    // columns 0-0 and 1-2 on row 7 each mark it partly, and isRowSelected decides.
    void Refresh(const QItemSelectionModel* selection) {
        if (mbSelectionKnown && selection == mpSelectionRead) return;
        mSelected.assign(mRows.size(), false);
        mnSelected = 0;
        const int columns = columnCount();
        // No selection model or no columns leaves every row unselected, with a count of 0.
        if (selection != nullptr && columns > 0) {
            std::vector<bool> partly(mRows.size(), false);
            for (const QItemSelectionRange& range : selection->selection()) {
                if (range.parent().isValid()) continue;
                // Ranges reaching past the last row are clamped, so stale ranges cannot index
                // beyond the rows.
                const int last = std::min(range.bottom(), static_cast<int>(mRows.size()) - 1);
                const bool whole = range.left() == 0 && range.right() >= columns - 1;
                for (int row = std::max(range.top(), 0); row <= last; ++row)
                    (whole ? mSelected : partly)[static_cast<std::size_t>(row)] = true;
            }
            for (std::size_t row = 0; row < mRows.size(); ++row) {
                // Ranges that cover a row only together: the selection model decides.
                if (!mSelected[row] && partly[row])
                    mSelected[row] = selection->isRowSelected(static_cast<int>(row), QModelIndex());
                if (mSelected[row]) ++mnSelected;
            }
        }
        mpSelectionRead = selection;
        mbSelectionKnown = true;
    }

    // Sized to the row count when built; cleared for rebuilding by any structural change and by
    // selectionChanged.
    std::vector<bool> mSelected; // by row, valid while mbSelectionKnown
    int mnSelected = 0;
    bool mbSelectionKnown = false;
    // Compared with the selection model passed in, so a different one forces a rebuild.
    const QItemSelectionModel* mpSelectionRead = nullptr;
    // Set only through TQuiet, which restores the earlier value.
    bool mbQuiet = false;
    std::vector<TColumn> mColumns;
    std::vector<TRow> mRows;
};

namespace {

// Paints the cells of a list; a list that draws its rows itself gets them through DrawItem.
class TListDelegate : public QStyledItemDelegate {
public:
    TListDelegate(TListModel* pModel, QObject* parent)
        : QStyledItemDelegate(parent), mpModel(pModel) {}

    // One row of an owner-drawn list: the list's DrawItem with the row's rectangle and states.
    void PaintOwnerDrawnRow(QPainter* painter, const QTableView* view,
                            const QStyleOptionViewItem& viewOption, int row) const {
        // Nothing is drawn when the owner is gone or there are no columns.
        CListCtrl* owner = mpModel->mpOwner;
        const int columns = mpModel->columnCount();
        if (owner == nullptr || columns == 0) return;
        QStyleOptionViewItem option = viewOption;
        option.rect = view->visualRect(mpModel->index(row, 0));
        // Reads the selection model directly rather than the model's cache.
        const bool selected = view->selectionModel()->isRowSelected(row, QModelIndex());
        // The focus state shows only while the view itself has keyboard focus.
        const bool focused = view->hasFocus() && view->currentIndex().row() == row;
        option.state.setFlag(QStyle::State_Selected, selected);
        option.state.setFlag(QStyle::State_HasFocus, focused);
        DRAWITEMSTRUCT dis;
        dis.CtlID = static_cast<UINT>(owner->GetDlgCtrlID());
        dis.itemID = static_cast<UINT>(row);
        dis.hwndItem = owner->m_hWnd;
        dis.hDC = painter;
        // The row runs from the first column's left to the last column's right. The bottom gets 1
        // added because QRect's bottom is inclusive and RECT's is exclusive.
        const int right = view->columnViewportPosition(columns - 1) + view->columnWidth(columns - 1);
        dis.rcItem = RECT{option.rect.left(), option.rect.top(), right, option.rect.bottom() + 1};
        dis.itemData = static_cast<ULONG_PTR>(mpModel->mRows[static_cast<std::size_t>(row)].data);
        if (selected) dis.itemState |= ODS_SELECTED;
        if (focused) dis.itemState |= ODS_FOCUS;
        // Kept so that DrawItem, through PaintRowDefault, paints with this row's states;
        // PaintRowDefault uses whatever the latest owner-drawn row left here.
        mOption = option;
        owner->DrawItem(&dis);
    }

    // The default painting of one row's cells, for CListCtrl::DrawItem.
    void PaintRowDefault(QPainter* painter, const QTableView* view, int row) const {
        // Each cell gets its own rectangle from the view, but all share the saved states, so a
        // selected row paints every cell selected.
        for (int column = 0; column < mpModel->columnCount(); ++column) {
            QStyleOptionViewItem option = mOption;
            const QModelIndex index = mpModel->index(row, column);
            option.rect = view->visualRect(index);
            QStyledItemDelegate::paint(painter, option, index);
        }
    }

private:
    TListModel* mpModel;
    mutable QStyleOptionViewItem mOption;
};

// A change of the window's activation repaints an item view whole; where the palette is the same
// for an active and an inactive window, that paints the very same pixels again.
bool gActivationChangesNothing(const QEvent* event, const QWidget* view) {
    // Needs both event type and palette: with differing active and inactive colours, the repaint
    // does change pixels and must happen.
    return (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) &&
           view->palette().isEqual(QPalette::Active, QPalette::Inactive);
}

class TActivationFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Returning true swallows the event for the header, so it does not repaint.
        return widget != nullptr && gActivationChangesNothing(event, widget);
    }
};

// The table view: clicks become the list's notifications.
class TListView : public QTableView {
public:
    TListView(TListModel* pModel, QWidget* parent) : QTableView(parent), mpModel(pModel) {
        // The filter is parented to the view and goes with it.
        horizontalHeader()->installEventFilter(new TActivationFilter(this));
    }
    int ContentWidth(int column) const { return sizeHintForColumn(column); }

protected:
    bool event(QEvent* event) override {
        // QAbstractScrollArea::event still handles the event but skips the item view's own
        // handling of activation.
        if (gActivationChangesNothing(event, this)) return QAbstractScrollArea::event(event);
        return QTableView::event(event);
    }
    bool viewportEvent(QEvent* event) override {
        // Returning false leaves the viewport event unhandled by the item view, so it does not
        // repaint.
        if (gActivationChangesNothing(event, this)) return false;
        return QTableView::viewportEvent(event);
    }
    // Placing the header and scroll bars measures every column's heading. Until the list first
    // shows, which places them anyway, each column added would do it again for nothing.
    void updateGeometries() override {
        // mbShown is false until the first show.
        if (!mbShown) return;
        QTableView::updateGeometries();
    }
    void showEvent(QShowEvent* event) override {
        if (!mbShown) {
            mbShown = true;
            // Set before the call, so the call is not skipped.
            updateGeometries();
        }
        QTableView::showEvent(event);
    }
    // An owner-drawn list draws each row it shows once, through DrawItem, and the view paints
    // nothing over it (the style would fill the selected row's other cells).
    void paintEvent(QPaintEvent* event) override {
        CListCtrl* owner = mpModel->mpOwner;
        // Without LVS_OWNERDRAWFIXED, or without an owner, the view paints as usual; the style is
        // read on every paint.
        if (owner == nullptr || !(owner->GetStyle() & LVS_OWNERDRAWFIXED)) {
            QTableView::paintEvent(event);
            return;
        }
        const QRect area = event->rect();
        // A negative first row means the damaged area starts below the last row or the list is
        // empty.
        const int first = rowAt(area.top());
        if (first < 0 || mpModel->columnCount() == 0) return; // below the last row
        int last = rowAt(area.bottom());
        // When the area's bottom is below the last row, painting runs through the last row.
        if (last < 0) last = mpModel->rowCount() - 1;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        QPainter painter(viewport());
        // The static_cast relies on gMakeView having set a TListDelegate.
        const auto* delegate = static_cast<const TListDelegate*>(itemDelegate());
        for (int row = first; row <= last; ++row)
            if (!isRowHidden(row)) delegate->PaintOwnerDrawnRow(&painter, this, option, row);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A right press never reaches QTableView, so it cannot start a drag or a range selection.
        // A row already selected keeps a multiple selection intact.
        if (event->button() == Qt::RightButton) {
            // A right click selects the row under the mouse first, as a left click would.
            const QModelIndex index = indexAt(event->position().toPoint());
            if (index.isValid() && !selectionModel()->isRowSelected(index.row(), QModelIndex()))
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            event->accept();
            return;
        }
        QTableView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const Qt::MouseButton button = event->button();
        const QPoint pos = event->position().toPoint();
        // A click handler may destroy the view; QPointer tells, and the notification is then
        // skipped.
        QPointer<TListView> alive(this);
        // A right release is not passed on, matching the right press that was not.
        if (button != Qt::RightButton) QTableView::mouseReleaseEvent(event);
        if (alive && (button == Qt::LeftButton || button == Qt::RightButton))
            NotifyClick(button == Qt::LeftButton ? NM_CLICK : NM_RCLICK, pos);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        QPointer<TListView> alive(this);
        QTableView::mouseDoubleClickEvent(event);
        if (alive && event->button() == Qt::LeftButton) NotifyClick(NM_DBLCLK, pos);
    }

private:
    void NotifyClick(UINT code, QPoint pos) {
        CListCtrl* owner = mpModel->mpOwner;
        if (owner == nullptr) return;
        const QModelIndex index = indexAt(pos);
        NMITEMACTIVATE info;
        // A click outside any cell reports item -1 and subitem 0.
        info.iItem = index.isValid() ? index.row() : -1;
        info.iSubItem = index.isValid() ? index.column() : 0;
        // Client coordinates of the list's window.
        const QPoint client = viewport()->mapTo(owner->GetWidget(), pos);
        info.ptAction = POINT{client.x(), client.y()};
        if (index.isValid())
            info.lParam = mpModel->mRows[static_cast<std::size_t>(index.row())].data;
        mpModel->Notify(code, &info.hdr);
    }

    TListModel* mpModel;
    bool mbShown = false;
};

} // namespace
} // namespace mfc

namespace {

// After Create the widget is the view itself; after SubclassDlgItem the view is a direct child of
// the placeholder widget.
QTableView* gView(const CWnd* pWnd) {
    QWidget* widget = pWnd->GetWidget();
    if (widget == nullptr) return nullptr;
    if (auto* view = qobject_cast<QTableView*>(widget)) return view;
    return widget->findChild<QTableView*>(QString(), Qt::FindDirectChildrenOnly);
}

// Sorted and without duplicates, so a row covered by several ranges is reported once.
std::vector<int> gRowsOf(const QItemSelection& selection) {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Makes the view of a list, its model and its painting, inside pParent.
QTableView* gMakeView(CListCtrl* pOwner, QWidget* pParent) {
    // The model is created without a parent because the view needs it first; reparenting to the
    // view then deletes it with the view.
    auto* model = new mfc::TListModel(pOwner, nullptr);
    auto* view = new mfc::TListView(model, pParent);
    model->setParent(view);
    view->setModel(model);
    view->setItemDelegate(new mfc::TListDelegate(model, view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setSortingEnabled(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at the font height plus 4 pixels.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setStretchLastSection(false);
    // First of the selection's listeners: the owner's notifications below read it.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, model,
                     &mfc::TListModel::InvalidateSelection);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                     [model](const QItemSelection& selected, const QItemSelection& deselected) {
                         // Losses are reported before gains, so a move of the selection from row 2
                         // to row 5 notifies row 2 first.
                         for (int row : gRowsOf(deselected))
                             model->NotifyStateChange(row, LVIS_SELECTED, 0);
                         for (int row : gRowsOf(selected))
                             model->NotifyStateChange(row, 0, LVIS_SELECTED);
                     });
    // Focus follows the current row; an invalid previous or current index means no focused row on
    // that side.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                     [model](const QModelIndex& current, const QModelIndex& previous) {
                         if (previous.isValid())
                             model->NotifyStateChange(previous.row(), LVIS_FOCUSED, 0);
                         if (current.isValid())
                             model->NotifyStateChange(current.row(), 0, LVIS_FOCUSED);
                     });
    return view;
}

// Keeps the model quiet while rows come and go: the view's own selection updates then are not
// the user's changes.
class TQuiet {
public:
    // Saving and restoring the earlier value lets quiet scopes nest.
    explicit TQuiet(mfc::TListModel* pModel) : mpModel(pModel), mbWas(pModel->mbQuiet) {
        pModel->mbQuiet = true;
    }
    ~TQuiet() { mpModel->mbQuiet = mbWas; }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;

private:
    mfc::TListModel* mpModel;
    bool mbWas;
};

} // namespace

CListCtrl::CListCtrl()
    : mTextColor(RGB(0, 0, 0)), mTextBkColor(RGB(255, 255, 255)), mBkColor(RGB(255, 255, 255)) {}

CListCtrl::~CListCtrl() {
    // Detaching the model means view signals and paints that come later cannot call into a
    // destroyed owner.
    if (mfc::TListModel* model = Model()) model->mpOwner = nullptr;
}

mfc::TListModel* CListCtrl::Model() const {
    QTableView* view = gView(this);
    // Null before the widget exists, or when the view's model is not a TListModel.
    return view ? dynamic_cast<mfc::TListModel*>(view->model()) : nullptr;
}

QWidget* CListCtrl::CreateWidget(QWidget* pParentWidget, const CREATESTRUCT&) {
    return gMakeView(this, pParentWidget);
}

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    // Style is applied once the widget exists, since ApplyStyle needs the view.
    ApplyStyle();
    return TRUE;
}

BOOL CListCtrl::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!CWnd::SubclassDlgItem(nID, pParent)) return FALSE;
    // The dialog's widget may be a placeholder without a list view, or one that already holds one.
    // A placeholder gets a new view filling it; an existing model is pointed at this object.
    if (Model() == nullptr) {
        // The template held a place for the list: the view fills it.
        QWidget* place = GetWidget();
        // A widget holds only one layout, so the old one must go before the new one is set.
        if (auto* old = place->layout()) delete old;
        auto* layout = new QVBoxLayout(place);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(gMakeView(this, place));
    } else {
        Model()->mpOwner = this;
    }
    ApplyStyle();
    return TRUE;
}

BOOL CListCtrl::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    // ApplyStyle runs even when nothing changed; it is idempotent.
    const BOOL changed = CWnd::ModifyStyle(dwRemove, dwAdd, nFlags);
    ApplyStyle();
    return changed;
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    const DWORD previous = mdwExtendedStyle;
    mdwExtendedStyle = dwNewStyle;
    ApplyStyle();
    return previous;
}

// Maps styles onto the view: LVS_SINGLESEL chooses single selection, LVS_NOCOLUMNHEADER hides the
// header, LVS_NOSORTHEADER makes headings unclickable, and LVS_EX_GRIDLINES shows the grid.
void CListCtrl::ApplyStyle() {
    QTableView* view = gView(this);
    if (view == nullptr) return;
    const DWORD style = GetStyle();
    view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    view->horizontalHeader()->setVisible(!(style & LVS_NOCOLUMNHEADER));
    view->horizontalHeader()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    view->setShowGrid((mdwExtendedStyle & LVS_EX_GRIDLINES) != 0);
    view->viewport()->update();
}

// ---- columns

int CListCtrl::InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    // Fields outside the mask are left unset; the other overload reads only masked fields.
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    mfc::TListModel* model = Model();
    if (model == nullptr || pColumn == nullptr || nCol < 0) return -1;
    // A column index past the end appends, and the index actually used is returned.
    const int at = std::min(nCol, model->columnCount());
    mfc::TListModel::TColumn column;
    if ((pColumn->mask & LVCF_TEXT) && pColumn->pszText != nullptr &&
        pColumn->pszText != LPSTR_TEXTCALLBACK)
        column.text = pColumn->pszText;
    if (pColumn->mask & LVCF_FMT) column.format = pColumn->fmt;
    model->InsertColumn(at, column);
    // A negative or unmasked width leaves the header's default width.
    if ((pColumn->mask & LVCF_WIDTH) && pColumn->cx >= 0)
        gView(this)->horizontalHeader()->resizeSection(at, pColumn->cx);
    return at;
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    mfc::TListModel* model = Model();
    if (model == nullptr || nCol < 0 || nCol >= model->columnCount()) return FALSE;
    model->RemoveColumn(nCol);
    return TRUE;
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const {
    mfc::TListModel* model = Model();
    if (model == nullptr || pColumn == nullptr || nCol < 0 || nCol >= model->columnCount())
        return FALSE;
    const auto& column = model->mColumns[static_cast<std::size_t>(nCol)];
    // Only masked fields are written. The width comes from the header, and iSubItem is the
    // column's own index.
    if (pColumn->mask & LVCF_FMT) pColumn->fmt = column.format;
    if (pColumn->mask & LVCF_WIDTH) pColumn->cx = GetColumnWidth(nCol);
    if (pColumn->mask & LVCF_SUBITEM) pColumn->iSubItem = nCol;
    if ((pColumn->mask & LVCF_TEXT) && pColumn->pszText != nullptr && pColumn->cchTextMax > 0) {
        // The text is cut to cchTextMax - 1 characters and terminated: a 10-character heading with
        // cchTextMax 5 gives 4 characters.
        const int n = std::min(column.text.GetLength(), pColumn->cchTextMax - 1);
        std::memcpy(pColumn->pszText, column.text.GetString(), static_cast<std::size_t>(n));
        pColumn->pszText[n] = '\0';
    }
    return TRUE;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    QTableView* view = gView(this);
    // Once a view exists, Model() is taken to be non-null.
    if (view == nullptr || nCol < 0 || nCol >= Model()->columnCount()) return FALSE;
    if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
        // The static_cast relies on the view being a TListView, as gMakeView makes it.
        int width = static_cast<mfc::TListView*>(view)->ContentWidth(nCol);
        if (cx == LVSCW_AUTOSIZE_USEHEADER)
            width = std::max(width, view->horizontalHeader()->sectionSizeHint(nCol));
        view->horizontalHeader()->resizeSection(nCol, std::max(width, 0));
        return TRUE;
    }
    // Negative widths other than the two autosize codes are refused.
    if (cx < 0) return FALSE;
    view->horizontalHeader()->resizeSection(nCol, cx);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int nCol) const {
    QTableView* view = gView(this);
    // Out of range, or with no view, the width is 0.
    if (view == nullptr || nCol < 0 || nCol >= Model()->columnCount()) return 0;
    return view->horizontalHeader()->sectionSize(nCol);
}

// ---- items

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem) {
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCSTR lpszItem, UINT nState, UINT nStateMask,
                          int nImage, LPARAM lParam) {
    LVITEM item;
    item.mask = nMask;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    item.state = nState;
    item.stateMask = nStateMask;
    item.iImage = nImage;
    item.lParam = lParam;
    return InsertItem(&item);
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    mfc::TListModel* model = Model();
    // Only items are inserted; their other cells are set afterwards.
    if (model == nullptr || pItem == nullptr || pItem->iItem < 0 || pItem->iSubItem != 0) return -1;
    // An index past the end appends.
    const int at = std::min(pItem->iItem, model->rowCount());
    mfc::TListModel::TRow row;
    if (pItem->mask & LVIF_TEXT) {
        // Text goes only into column 0; the callback marker makes that cell a callback cell.
        row.texts.resize(1);
        row.callbacks.resize(1, pItem->pszText == LPSTR_TEXTCALLBACK);
        if (pItem->pszText != nullptr && pItem->pszText != LPSTR_TEXTCALLBACK)
            row.texts[0] = pItem->pszText;
    }
    if (pItem->mask & LVIF_PARAM) row.data = pItem->lParam;
    if (pItem->mask & LVIF_IMAGE) row.image = pItem->iImage;
    {
        // The scope ends before SetItemState, so the view's own selection shifts are silent but
        // the requested state is reported.
        TQuiet quiet(model);
        model->InsertRow(at, std::move(row));
    }
    if (pItem->mask & LVIF_STATE) SetItemState(at, pItem->state, pItem->stateMask);
    return at;
}

BOOL CListCtrl::DeleteItem(int nItem) {
    mfc::TListModel* model = Model();
    if (model == nullptr || nItem < 0 || nItem >= model->rowCount()) return FALSE;
    NMLISTVIEW info;
    info.iItem = nItem;
    // LVN_DELETEITEM goes out while the row still exists, so its data can be given; the handler
    // may change the list.
    info.lParam = model->mRows[static_cast<std::size_t>(nItem)].data;
    Notify(LVN_DELETEITEM, &info.hdr);
    // After a handler that replaced the model or shrank the list below nItem, nothing is removed
    // and FALSE is returned.
    if (Model() != model || nItem >= model->rowCount()) return FALSE; // the handler changed it
    TQuiet quiet(model);
    model->RemoveRow(nItem);
    return TRUE;
}

int CListCtrl::InsertCallbackItems(int nItem, const LPARAM* pData, int nCount) {
    mfc::TListModel* model = Model();
    if (model == nullptr || nItem < 0 || nCount < 0 || (nCount > 0 && pData == nullptr)) return -1;
    const int at = std::min(nItem, model->rowCount());
    // Every cell is a callback, and at least column 0 has one even with no columns. nCount 0
    // inserts nothing and still returns the index.
    const auto columns = static_cast<std::size_t>(std::max(1, model->columnCount()));
    std::vector<mfc::TListModel::TRow> rows(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        row.texts.resize(columns);
        row.callbacks.assign(columns, true);
        row.data = pData[i];
    }
    TQuiet quiet(model);
    model->InsertRows(at, std::move(rows));
    return at;
}

BOOL CListCtrl::DeleteItems(const int* pItems, int nCount) {
    mfc::TListModel* model = Model();
    // All indexes are checked before any row goes, so a bad one removes nothing: {2, 2} fails on
    // the repeat and {3, 1} fails on the descent.
    if (model == nullptr || nCount < 0 || (nCount > 0 && pItems == nullptr)) return FALSE;
    for (int i = 0; i < nCount; ++i)
        if (pItems[i] < 0 || pItems[i] >= model->rowCount() || (i > 0 && pItems[i] <= pItems[i - 1])) return FALSE;
    if (nCount == 0) return TRUE;
    TQuiet quiet(model);
    model->RemoveRows(pItems, nCount);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    mfc::TListModel* model = Model();
    if (model == nullptr) return FALSE;
    if (model->rowCount() > 0) {
        NMLISTVIEW info;
        // A handler that answers TRUE does not want one LVN_DELETEITEM per item.
        if (!Notify(LVN_DELETEALLITEMS, &info.hdr)) {
            // The count is read again each pass, since a handler may change the rows.
            for (int row = 0; row < model->rowCount(); ++row) {
                NMLISTVIEW each;
                each.iItem = row;
                each.lParam = model->mRows[static_cast<std::size_t>(row)].data;
                Notify(LVN_DELETEITEM, &each.hdr);
            }
        }
    }
    // Cleared even when already empty.
    TQuiet quiet(model);
    model->Clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    mfc::TListModel* model = Model();
    return model ? model->rowCount() : 0;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR lpszText) {
    mfc::TListModel* model = Model();
    // The bound is at least 1, so column 0 can be set on a list with no columns.
    if (model == nullptr || nItem < 0 || nItem >= model->rowCount() || nSubItem < 0 ||
        nSubItem >= std::max(1, model->columnCount()))
        return FALSE;
    model->SetCell(nItem, nSubItem, lpszText);
    return TRUE;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    mfc::TListModel* model = Model();
    if (model == nullptr) return CString();
    // CellText range-checks the row and column itself.
    return model->CellText(nItem, nSubItem);
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const {
    if (lpszText == nullptr || nLen <= 0) return 0;
    const CString text = GetItemText(nItem, nSubItem);
    // Returns the number of characters copied, cut to nLen - 1.
    const int n = std::min(text.GetLength(), nLen - 1);
    std::memcpy(lpszText, text.GetString(), static_cast<std::size_t>(n));
    lpszText[n] = '\0';
    return n;
}

BOOL CListCtrl::GetItem(LVITEM* pItem) const {
    mfc::TListModel* model = Model();
    if (model == nullptr || pItem == nullptr || pItem->iItem < 0 ||
        pItem->iItem >= model->rowCount())
        return FALSE;
    const auto& row = model->mRows[static_cast<std::size_t>(pItem->iItem)];
    if (pItem->mask & LVIF_TEXT)
        GetItemText(pItem->iItem, pItem->iSubItem, pItem->pszText, pItem->cchTextMax);
    if (pItem->mask & LVIF_PARAM) pItem->lParam = row.data;
    if (pItem->mask & LVIF_IMAGE) pItem->iImage = row.image;
    // Only the states in stateMask are returned.
    if (pItem->mask & LVIF_STATE) pItem->state = GetItemState(pItem->iItem, pItem->stateMask);
    return TRUE;
}

BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    mfc::TListModel* model = Model();
    if (model == nullptr || pItem == nullptr || pItem->iItem < 0 ||
        pItem->iItem >= model->rowCount())
        return FALSE;
    auto& row = model->mRows[static_cast<std::size_t>(pItem->iItem)];
    // If the text cannot be set, FALSE comes before any other field is applied.
    if ((pItem->mask & LVIF_TEXT) && !SetItemText(pItem->iItem, pItem->iSubItem, pItem->pszText))
        return FALSE;
    if (pItem->mask & LVIF_PARAM) row.data = pItem->lParam;
    if (pItem->mask & LVIF_IMAGE) row.image = pItem->iImage;
    if (pItem->mask & LVIF_STATE) SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    mfc::TListModel* model = Model();
    if (model == nullptr || nItem < 0 || nItem >= model->rowCount()) return FALSE;
    // Changing the data sends no notification.
    model->mRows[static_cast<std::size_t>(nItem)].data = static_cast<LPARAM>(dwData);
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    mfc::TListModel* model = Model();
    if (model == nullptr || nItem < 0 || nItem >= model->rowCount()) return 0;
    return static_cast<DWORD_PTR>(model->mRows[static_cast<std::size_t>(nItem)].data);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    mfc::TListModel* model = Model();
    // A non-null model is only found through a view, so the view is present once the model is.
    QTableView* view = gView(this);
    if (model == nullptr) return FALSE;
    if (nItem == -1) {
        // Item -1 applies the state to every row and returns TRUE, even for an empty list.
        for (int row = 0; row < model->rowCount(); ++row)
            SetItemState(row, nState, nMask);
        return TRUE;
    }
    if (nItem < 0 || nItem >= model->rowCount()) return FALSE;
    QItemSelectionModel* selection = view->selectionModel();
    const QModelIndex index = model->index(nItem, 0);
    if (nMask & mfc::kStoredStates) {
        auto& row = model->mRows[static_cast<std::size_t>(nItem)];
        const UINT old = row.state;
        // Only stored bits inside nMask change. With a row holding LVIS_CUT and a call of nState 0
        // and nMask LVIS_CUT | LVIS_SELECTED, LVIS_CUT clears and other stored bits stay.
        row.state =
            (row.state & ~(nMask & mfc::kStoredStates)) | (nState & nMask & mfc::kStoredStates);
        if (row.state != old) {
            // The live selection and focus go into both states, so the notification shows only the
            // stored-bit change.
            const UINT live = GetItemState(nItem, LVIS_SELECTED | LVIS_FOCUSED);
            NMLISTVIEW info;
            info.iItem = nItem;
            info.uChanged = LVIF_STATE;
            info.uOldState = old | live;
            info.uNewState = row.state | live;
            info.lParam = row.data;
            // Quiet scopes skip the notification but still repaint.
            if (!model->mbQuiet) Notify(LVN_ITEMCHANGED, &info.hdr);
            view->viewport()->update();
        }
    }
    if (nMask & LVIS_SELECTED) {
        const bool selected = model->IsRowSelected(nItem, selection);
        if ((nState & LVIS_SELECTED) && !selected) {
            // Single selection replaces the selection, and extended selection adds to it; the
            // resulting selectionChanged is what notifies.
            if (view->selectionMode() == QAbstractItemView::SingleSelection)
                selection->select(index,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            else
                selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        } else if (!(nState & LVIS_SELECTED) && selected) {
            selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    }
    if (nMask & LVIS_FOCUSED) {
        if (nState & LVIS_FOCUSED) {
            // NoUpdate moves focus without touching the selection. Clearing focus only acts when
            // this row holds it.
            if (selection->currentIndex().row() != nItem)
                selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else if (selection->currentIndex().row() == nItem) {
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    mfc::TListModel* model = Model();
    if (model == nullptr || nItem < 0 || nItem >= model->rowCount()) return 0;
    QItemSelectionModel* selection = gView(this)->selectionModel();
    // Stored bits come from the row, selection from the cache and focus from the current index.
    UINT state = model->mRows[static_cast<std::size_t>(nItem)].state;
    if (model->IsRowSelected(nItem, selection)) state |= LVIS_SELECTED;
    if (selection->currentIndex().isValid() && selection->currentIndex().row() == nItem)
        state |= LVIS_FOCUSED;
    return state & nMask;
}

int CListCtrl::FindItem(const LVFINDINFO* pFindInfo, int nStart) const {
    mfc::TListModel* model = Model();
    if (model == nullptr || pFindInfo == nullptr) return -1;
    // The search starts after nStart, so -1 searches from the top. The data is checked before the
    // text, and the text is a whole, case-insensitive match on column 0, which for a callback cell
    // asks the owner.
    for (int row = std::max(nStart + 1, 0); row < model->rowCount(); ++row) {
        if ((pFindInfo->flags & LVFI_PARAM) &&
            model->mRows[static_cast<std::size_t>(row)].data == pFindInfo->lParam)
            return row;
        if ((pFindInfo->flags & LVFI_STRING) && pFindInfo->psz != nullptr &&
            strcasecmp(model->CellText(row, 0).GetString(), pFindInfo->psz) == 0)
            return row;
    }
    return -1;
}

// ---- selection

UINT CListCtrl::GetSelectedCount() const {
    QTableView* view = gView(this);
    if (view == nullptr) return 0;
    mfc::TListModel* model = Model();
    // Uses the model's cache, so repeated calls between selection changes cost nothing more.
    return model == nullptr ? 0 : static_cast<UINT>(model->SelectedCount(view->selectionModel()));
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    const int first = GetNextItem(-1, LVNI_SELECTED);
    // A POSITION carries a row index. With rows 2 and 5 selected, the first position names 2;
    // GetNextSelectedItem then returns 2 and moves to 5, then returns 5 and sets the position to
    // null.
    return first < 0 ? nullptr : mfc::gMakePosition(static_cast<std::size_t>(first));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    if (pos == nullptr) return -1;
    const int item = static_cast<int>(mfc::gPositionIndex(pos));
    const int next = GetNextItem(item, LVNI_SELECTED);
    pos = next < 0 ? nullptr : mfc::gMakePosition(static_cast<std::size_t>(next));
    return item;
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    const int count = GetItemCount();
    UINT wanted = 0;
    if (nFlags & LVNI_SELECTED) wanted |= LVIS_SELECTED;
    if (nFlags & LVNI_FOCUSED) wanted |= LVIS_FOCUSED;
    // Every wanted bit must be present; with no flags, the next row is returned.
    for (int row = std::max(nItem + 1, 0); row < count; ++row)
        if ((GetItemState(row, wanted) & wanted) == wanted) return row;
    return -1;
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK) {
    mfc::TListModel* model = Model();
    if (model == nullptr || nItem < 0 || nItem >= model->rowCount()) return FALSE;
    QTableView* view = gView(this);
    const QModelIndex index = model->index(nItem, 0);
    // With bPartialOK, any overlap with the viewport counts as visible.
    if (bPartialOK && view->viewport()->rect().intersects(view->visualRect(index))) return TRUE;
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
    return TRUE;
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    mfc::TListModel* model = Model();
    if (model == nullptr || lpRect == nullptr || nItem < 0 || nItem >= model->rowCount())
        return FALSE;
    QTableView* view = gView(this);
    const int columns = model->columnCount();
    const int top = view->rowViewportPosition(nItem);
    const int height = view->rowHeight(nItem);
    // LVIR_BOUNDS spans every column. LVIR_ICON starts after the state image, and LVIR_LABEL after
    // both images, to the end of the first column. Any other code gives zero width at the first
    // column's left. With 16-pixel images and a 100-pixel first column at 0, the icon is 16-32 and
    // the label 32-100.
    int left = columns > 0 ? view->columnViewportPosition(0) : 0;
    int right = left;
    const int cellRight = columns > 0 ? left + view->columnWidth(0) : left;
    // The first column holds the state image, then the small icon, then the label.
    int stateWidth = 0;
    int iconWidth = 0;
    // A list without image lists leaves both widths 0.
    ImageList_GetIconSize(mpStateImages, &stateWidth, nullptr);
    ImageList_GetIconSize(mpSmallImages, &iconWidth, nullptr);
    if (nCode == LVIR_BOUNDS && columns > 0) {
        right = view->columnViewportPosition(columns - 1) + view->columnWidth(columns - 1);
    } else if (nCode == LVIR_ICON) {
        // Clamping keeps the icon and label inside the first cell when the images are wider than
        // the column.
        left = std::min(left + stateWidth, cellRight);
        right = std::min(left + iconWidth, cellRight);
    } else if (nCode == LVIR_LABEL) {
        left = std::min(left + stateWidth + iconWidth, cellRight);
        right = cellRight;
    }
    // Client coordinates of the list's window, as its notifications use.
    const QPoint origin = view->viewport()->mapTo(GetWidget(), QPoint(0, 0));
    *lpRect =
        RECT{left + origin.x(), top + origin.y(), right + origin.x(), top + height + origin.y()};
    return TRUE;
}

BOOL CListCtrl::RedrawItems(int nFirst, int nLast) {
    QTableView* view = gView(this);
    if (view == nullptr || nFirst > nLast) return FALSE;
    // The whole viewport repaints, whatever the range.
    view->viewport()->update();
    return TRUE;
}

// ---- image lists

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    // Sent as a message so a DefWindowProc override sees it; returns the list held before.
    return reinterpret_cast<CImageList*>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                    reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr)));
}

CImageList* CListCtrl::GetImageList(int nImageListType) const {
    switch (nImageListType) {
    case LVSIL_SMALL:
        return mpSmallImages;
    case LVSIL_STATE:
        return mpStateImages;
    default:
        return nullptr;
    }
}

QWidget* CListCtrl::GetRowsWidget() const {
    QTableView* view = gView(this);
    return view ? view->viewport() : nullptr;
}

// ---- colours

BOOL CListCtrl::SetTextColor(COLORREF cr) {
    return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(cr)));
}
BOOL CListCtrl::SetTextBkColor(COLORREF cr) {
    return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(cr)));
}
BOOL CListCtrl::SetBkColor(COLORREF cr) {
    return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(cr)));
}

// The three colour setters fall through to the palette update below; getters and image lists
// return at once. Other image list types are refused with 0.
LRESULT CListCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LVM_SETTEXTCOLOR:
        mTextColor = static_cast<COLORREF>(lParam);
        break;
    case LVM_SETTEXTBKCOLOR:
        mTextBkColor = static_cast<COLORREF>(lParam);
        break;
    case LVM_SETBKCOLOR:
        mBkColor = static_cast<COLORREF>(lParam);
        break;
    case LVM_GETTEXTCOLOR:
        return static_cast<LRESULT>(mTextColor);
    case LVM_GETTEXTBKCOLOR:
        return static_cast<LRESULT>(mTextBkColor);
    case LVM_GETBKCOLOR:
        return static_cast<LRESULT>(mBkColor);
    case LVM_SETIMAGELIST: {
        CImageList** slot = wParam == LVSIL_SMALL   ? &mpSmallImages
                            : wParam == LVSIL_STATE ? &mpStateImages
                                                    : nullptr;
        if (slot == nullptr) return 0;
        CImageList* previous = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        if (QTableView* view = gView(this)) view->viewport()->update();
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(GetImageList(static_cast<int>(wParam)));
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
    // Only the text and text-background colours reach the palette; mBkColor is kept but not
    // applied here.
    if (QTableView* view = gView(this)) {
        QPalette palette = view->palette();
        // Only the three colour bytes are used, so the top byte of a COLORREF is ignored.
        auto colour = [](COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); };
        palette.setColor(QPalette::Text, colour(mTextColor));
        palette.setColor(QPalette::Base, colour(mTextBkColor));
        view->setPalette(palette);
    }
    return TRUE;
}

void CListCtrl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    QTableView* view = gView(this);
    // Paints the row's cells in the delegate's default way. PaintOwnerDrawnRow calls it for a list
    // that does not override it, and an override can call it for the default look.
    if (view == nullptr || lpDrawItemStruct == nullptr || lpDrawItemStruct->hDC == nullptr) return;
    auto* delegate = dynamic_cast<mfc::TListDelegate*>(view->itemDelegate());
    if (delegate == nullptr) return;
    delegate->PaintRowDefault(static_cast<QPainter*>(lpDrawItemStruct->hDC), view,
                              static_cast<int>(lpDrawItemStruct->itemID));
}

LRESULT CListCtrl::Notify(UINT nCode, NMHDR* pHeader) {
    // The header is filled here, so callers only set their own fields. Without a parent, the
    // answer is 0.
    pHeader->hwndFrom = m_hWnd;
    pHeader->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    pHeader->code = nCode;
    CWnd* parent = GetParent();
    if (parent == nullptr) return 0;
    return parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()),
                               reinterpret_cast<LPARAM>(pHeader));
}
