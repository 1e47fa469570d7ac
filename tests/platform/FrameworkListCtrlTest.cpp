// The report list control: columns, items, texts, data, selection, owner-supplied texts and the
// notifications that reach the parent's message map.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Dialog.h"
#include "platform/mfc/ListCtrl.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Control ID of every list made by MakeList. The parent's message map matches notifications only
// from this ID, and OnItemChanged checks idFrom against it. A list created with another ID, such
// as the single-selection list below with 77, sends nothing these handlers record.
constexpr UINT kListId = 1034;

// A window that records the list's notifications and answers its display requests.
class TParentWnd : public CWnd {
public:
    // One recorded notification. For the click codes, OnClick stores zero in oldState and
    // newState, so only code, item and data mean anything there.
    struct TEvent {
        UINT code;
        int item;
        UINT oldState;
        UINT newState;
        LPARAM data;
    };
    // Notifications in the order they arrived. Tests clear it between steps, then read back(), a
    // single entry, or the whole code sequence from Codes().
    std::vector<TEvent> mEvents;
    // Indexed by the row in the request. at() throws for a row past the end, so a test fills one
    // entry for each row that asks for its text.
    std::vector<std::string> mCallbackTexts; // by row: what LVN_GETDISPINFO answers
    // Counts every display request. A test subtracts an earlier snapshot to see how many requests
    // one read made.
    int mDispInfoCount = 0;
    // Chooses how the owner answers. When true, it points pszText at mOwnText. When false, it
    // copies into the list's own buffer of cchTextMax bytes.
    bool mbPointAtOwnText = false;
    // Kept as a member because the list reads through the pointer after OnGetDispInfo returns. It
    // is overwritten on the next request.
    std::string mOwnText;
    // When set, each change of a row's selection is checked against what the list then reads.
    CListCtrl* mpReadBack = nullptr;
    // Counted rather than asserted inside the handler; the selection test checks it once, after
    // all its steps.
    int mnReadBackMismatches = 0;

    // Handles both LVN_ITEMCHANGED and LVN_DELETEITEM, read as NMLISTVIEW, so a deletion also
    // records the item's lParam. When mpReadBack is set, a changed selected bit is compared with
    // what GetItemState reports while the notification is still being delivered.
    void OnItemChanged(NMHDR* pHeader, LRESULT* pResult) {
        auto* info = reinterpret_cast<NMLISTVIEW*>(pHeader);
        EXPECT_EQ(pHeader->idFrom, kListId);
        // The XOR keeps only the bits that changed. Old 0 and new LVIS_SELECTED leave
        // LVIS_SELECTED, so the read-back runs. A change of focus alone leaves no selected bit, so
        // it is skipped.
        if (mpReadBack != nullptr && pHeader->code == LVN_ITEMCHANGED &&
            ((info->uOldState ^ info->uNewState) & LVIS_SELECTED) &&
            mpReadBack->GetItemState(info->iItem, LVIS_SELECTED) != (info->uNewState & LVIS_SELECTED))
            ++mnReadBackMismatches;
        mEvents.push_back(
            {pHeader->code, info->iItem, info->uOldState, info->uNewState, info->lParam});
        *pResult = 0;
    }
    // Serves NM_CLICK, NM_DBLCLK and NM_RCLICK as NMITEMACTIVATE. A click on no row arrives with
    // iItem -1, which the last click test expects.
    void OnClick(NMHDR* pHeader, LRESULT* pResult) {
        auto* info = reinterpret_cast<NMITEMACTIVATE*>(pHeader);
        mEvents.push_back({pHeader->code, info->iItem, 0, 0, info->lParam});
        *pResult = 0;
    }
    void OnGetDispInfo(NMHDR* pHeader, LRESULT* pResult) {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(pHeader);
        ++mDispInfoCount;
        // The answer is the row's text, a slash and the subitem index. For example, row 0, subitem
        // 2 with "first" gives "first/2", which the owner-text test reads.
        const std::string text = mCallbackTexts.at(static_cast<std::size_t>(info->item.iItem)) +
                                 "/" + std::to_string(info->item.iSubItem);
        if (mbPointAtOwnText) {
            mOwnText = text;
            info->item.pszText = mOwnText.data();
        } else {
            // Cut to the buffer, as owners do.
            const std::size_t n =
                std::min(text.size(), static_cast<std::size_t>(info->item.cchTextMax - 1));
            // std::string::copy writes no terminator, hence the explicit '\0' on the next line.
            text.copy(info->item.pszText, n);
            info->item.pszText[n] = '\0';
        }
        *pResult = 0;
    }
    // Only the codes, so that a test can compare the whole sequence with one vector.
    std::vector<UINT> Codes() const {
        std::vector<UINT> codes;
        for (const TEvent& e : mEvents)
            codes.push_back(e.code);
        return codes;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TParentWnd, CWnd)
ON_NOTIFY(LVN_ITEMCHANGED, kListId, &TParentWnd::OnItemChanged)
ON_NOTIFY(LVN_DELETEITEM, kListId, &TParentWnd::OnItemChanged)
ON_NOTIFY(NM_CLICK, kListId, &TParentWnd::OnClick)
ON_NOTIFY(NM_DBLCLK, kListId, &TParentWnd::OnClick)
ON_NOTIFY(NM_RCLICK, kListId, &TParentWnd::OnClick)
ON_NOTIFY(LVN_GETDISPINFO, kListId, &TParentWnd::OnGetDispInfo)
END_MESSAGE_MAP()

// A list that records the colour messages and the rows it is asked to draw.
class TWatchingList : public CListCtrl {
public:
    std::vector<COLORREF> mTextColours;
    std::vector<UINT> mDrawnRows;

    // Records the colour from lParam, then Default() passes the message on. That lets the list
    // still keep the colour, which GetTextColor reads back in the styles test.
    LRESULT OnSetTextColor(WPARAM, LPARAM lParam) {
        mTextColours.push_back(static_cast<COLORREF>(lParam));
        return Default();
    }
    // Runs once for each owner-drawn row. It records itemID and checks for a device context and a
    // non-empty rectangle before the base class draws.
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override {
        mDrawnRows.push_back(lpDrawItemStruct->itemID);
        EXPECT_NE(lpDrawItemStruct->hDC, nullptr);
        EXPECT_GT(lpDrawItemStruct->rcItem.right, lpDrawItemStruct->rcItem.left);
        CListCtrl::DrawItem(lpDrawItemStruct);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TWatchingList, CListCtrl)
ON_MESSAGE(LVM_SETTEXTCOLOR, &TWatchingList::OnSetTextColor)
END_MESSAGE_MAP()

class FrameworkListCtrlTest : public ::testing::Test {
protected:
    // The Qt application must exist before any window is made. The 500 by 300 parent is the
    // top-level window that holds each test's list.
    void SetUp() override {
        test::gEnsureQtApplication();
        ASSERT_TRUE(
            mParent.Create(nullptr, "parent", WS_OVERLAPPED, CRect(0, 0, 500, 300), nullptr, 0));
    }
    void TearDown() override {
        mParent.DestroyWindow();
        test::gFlushDeletes();
    }
    // A report list of three columns in the parent.
    void MakeList(CListCtrl& list, DWORD style = 0) {
        // The 480 by 280 list fits inside the parent. The three columns made here are 200 + 120 +
        // 60 = 380 wide, which the item-rectangle check relies on.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | style, CRect(0, 0, 480, 280),
                                &mParent, kListId));
        EXPECT_EQ(list.InsertColumn(0, "Netlist", LVCFMT_LEFT, 200), 0);
        EXPECT_EQ(list.InsertColumn(1, "Output", LVCFMT_LEFT, 120), 1);
        // Index 5 lies past the two existing columns, so the column is placed at index 2.
        EXPECT_EQ(list.InsertColumn(5, "Time", LVCFMT_RIGHT, 60), 2) << "past the end appends";
    }
    // The list's widget is either the table view itself or a widget holding one; both cases yield
    // the view.
    static QTableView* View(CListCtrl& list) {
        if (auto* view = qobject_cast<QTableView*>(list.GetWidget())) return view;
        return list.GetWidget()->findChild<QTableView*>();
    }
    // Centre of the cell's visual rectangle in viewport coordinates, where QTest clicks are
    // delivered.
    static QPoint CellCentre(CListCtrl& list, int row, int column) {
        QTableView* view = View(list);
        return view->visualRect(view->model()->index(row, column)).center();
    }
    // Walks the selection as list callers do. GetNextSelectedItem returns a row and advances pos,
    // which becomes null after the last selected row.
    static std::vector<int> Selected(CListCtrl& list) {
        std::vector<int> rows;
        for (POSITION pos = list.GetFirstSelectedItemPosition(); pos != nullptr;)
            rows.push_back(list.GetNextSelectedItem(pos));
        return rows;
    }

    TParentWnd mParent;
};

TEST_F(FrameworkListCtrlTest, ColumnsKeepTheirHeadingsFormatsAndWidths) {
    CListCtrl list;
    MakeList(list);
    EXPECT_EQ(list.GetColumnWidth(0), 200);
    EXPECT_EQ(list.GetColumnWidth(2), 60);
    EXPECT_TRUE(list.SetColumnWidth(1, 90));
    EXPECT_EQ(list.GetColumnWidth(1), 90);
    // Only columns 0 to 2 exist, so setting column 3 fails and reading it gives 0.
    EXPECT_FALSE(list.SetColumnWidth(3, 50));
    EXPECT_EQ(list.GetColumnWidth(3), 0);

    char heading[8];
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    column.pszText = heading;
    // Eight bytes hold "Time" and its terminator.
    column.cchTextMax = sizeof heading;
    ASSERT_TRUE(list.GetColumn(2, &column));
    EXPECT_STREQ(heading, "Time");
    EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
    EXPECT_EQ(column.cx, 60);
    column.cchTextMax = 4; // a short buffer gets a cut, terminated text
    ASSERT_TRUE(list.GetColumn(0, &column));
    EXPECT_STREQ(heading, "Net");
    EXPECT_FALSE(list.GetColumn(3, &column)) << "the column walk ends past the last column";

    // Inserting a column in front moves the cells with their columns.
    list.InsertItem(0, "a.sp");
    list.SetItemText(0, 1, "a.out");
    // The new column at 0 shifts Netlist to 1 and Output to 2, and the row's cells move with them.
    ASSERT_EQ(list.InsertColumn(0, "State", LVCFMT_LEFT, 50), 0);
    EXPECT_EQ(list.GetItemText(0, 1), "a.sp");
    EXPECT_EQ(list.GetItemText(0, 2), "a.out");
    // Deleting the front column brings the first column back to index 0 with its width of 200
    // unchanged.
    ASSERT_TRUE(list.DeleteColumn(0));
    EXPECT_EQ(list.GetItemText(0, 0), "a.sp");
    EXPECT_EQ(list.GetColumnWidth(0), 200);

    // Automatic widths fit the texts.
    list.SetItemText(0, 1, "a rather long output file name that needs room.out");
    // LVSCW_AUTOSIZE_USEHEADER sizes the column to its contents and heading. The long text makes
    // the width exceed 200, well past the 90 set earlier.
    ASSERT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    EXPECT_GT(list.GetColumnWidth(1), 200);
}

TEST_F(FrameworkListCtrlTest, ItemsKeepTextsAndDataWhereverTheyAreInserted) {
    CListCtrl list;
    MakeList(list);
    // Two inserts at 0 put a.sp before b.sp. Then 99 appends at 2, the LVIF_PARAM form lands at 1
    // with data 0x1234, and -1 is refused, leaving four rows.
    EXPECT_EQ(list.InsertItem(0, "b.sp"), 0);
    EXPECT_EQ(list.InsertItem(0, "a.sp"), 0);
    EXPECT_EQ(list.InsertItem(99, "c.sp"), 2) << "past the end appends";
    EXPECT_EQ(list.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, "ab.sp", 0, 0, 0, 0x1234), 1);
    EXPECT_EQ(list.InsertItem(-1, "x"), -1);
    ASSERT_EQ(list.GetItemCount(), 4);

    const std::vector<std::string> expected{"a.sp", "ab.sp", "b.sp", "c.sp"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.GetItemText(i, 0).GetString(), expected[i]);
    EXPECT_EQ(list.GetItemData(1), 0x1234u);
    EXPECT_TRUE(list.SetItemData(3, 77));
    EXPECT_EQ(list.GetItemData(3), 77u);
    // Row 4 is past the last row: setting its data fails and reading it gives 0.
    EXPECT_FALSE(list.SetItemData(4, 1));
    EXPECT_EQ(list.GetItemData(4), 0u);

    EXPECT_TRUE(list.SetItemText(2, 2, "1.5 s"));
    EXPECT_EQ(list.GetItemText(2, 2), "1.5 s");
    EXPECT_EQ(list.GetItemText(2, 1), "");
    EXPECT_FALSE(list.SetItemText(2, 3, "no such column"));
    EXPECT_FALSE(list.SetItemText(4, 0, "no such row"));
    EXPECT_EQ(list.GetItemText(7, 0), "");
    // What the view shows is what the list holds.
    EXPECT_EQ(View(list)->model()->index(2, 2).data().toString(), QString("1.5 s"));

    char buffer[4];
    // A 4-byte buffer takes three characters and a terminator; the return value is the count
    // copied.
    EXPECT_EQ(list.GetItemText(0, 0, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "a.s");

    LVFINDINFO find;
    // LVFI_PARAM matches on item data, and only row 3 carries 77.
    find.flags = LVFI_PARAM;
    find.lParam = 77;
    EXPECT_EQ(list.FindItem(&find), 3);
    find.lParam = 78;
    EXPECT_EQ(list.FindItem(&find), -1);

    // Removing ab.sp shifts b.sp to row 1 and c.sp, with its data 77, to row 2. Three rows remain,
    // so row 3 cannot be deleted.
    EXPECT_TRUE(list.DeleteItem(1));
    EXPECT_EQ(list.GetItemText(1, 0), "b.sp");
    EXPECT_EQ(list.GetItemData(2), 77u);
    EXPECT_FALSE(list.DeleteItem(3));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(FrameworkListCtrlTest, SelectionAndFocusFollowItemStates) {
    CListCtrl list;
    MakeList(list);
    for (int i = 0; i < 5; ++i)
        list.InsertItem(i, ("job" + std::to_string(i)).c_str());
    EXPECT_EQ(list.GetFirstSelectedItemPosition(), nullptr);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);

    // The third argument masks which bits change, and the second gives their values. Row 3 also
    // takes the focus.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 3);
    EXPECT_EQ(list.GetItemState(3, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetItemState(1, LVIS_FOCUSED), 0u);

    // Kept states beside the selection.
    list.SetItemState(2, LVIS_CUT | INDEXTOSTATEIMAGEMASK(2), LVIS_CUT | LVIS_STATEIMAGEMASK);
    // The all-bits mask shows only the cut bit and state image 2; the selection bits of row 2 stay
    // clear.
    EXPECT_EQ(list.GetItemState(2, 0xFFFF), LVIS_CUT | INDEXTOSTATEIMAGEMASK(2));

    // Deleting a selected row keeps the others' selection on their rows.
    list.DeleteItem(1);
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));
    EXPECT_EQ(list.GetItemText(2, 0), "job3");

    // Row -1 applies the change to every row, here clearing the selected bit on all of them.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    // Four rows remain after the deletion, so row 3 exists and row 9 does not.
    EXPECT_TRUE(list.EnsureVisible(3, FALSE));
    EXPECT_FALSE(list.EnsureVisible(9, FALSE));

    // A single-selection list keeps one selected row.
    CListCtrl single;
    single.Create(WS_CHILD | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 100, 100), &mParent, 77);
    single.InsertColumn(0, "x");
    single.InsertItem(0, "a");
    single.InsertItem(1, "b");
    // Selecting row 1 in a single-selection list drops row 0.
    single.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    single.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(single), std::vector<int>{1});
}

// The selection as the list reads it stays the selection model's through every kind of change,
// also inside the notification of the change itself.
TEST_F(FrameworkListCtrlTest, SelectionReadsFollowEveryChangeOfSelectionRowsAndColumns) {
    CListCtrl list;
    MakeList(list);
    for (int i = 0; i < 8; ++i)
        list.InsertItem(i, ("job" + std::to_string(i)).c_str());
    // From here on, each selection notification is checked against what the list reads at that
    // moment.
    mParent.mpReadBack = &list;
    QTableView* view = View(list);
    QItemSelectionModel* selection = view->selectionModel();
    // Index of row r in column 0, used to select ranges directly in the model.
    const auto row = [&](int r) { return view->model()->index(r, 0); };
    // Rows 0 and 1, deleted together by DeleteItems in one step.
    const int all[] = {0, 1};
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"rows one by one", [&] { for (int r : {1, 3, 4, 6}) list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED); }},
        {"unselect one", [&] { list.SetItemState(3, 0, LVIS_SELECTED); }},
        {"the model's own range", [&] { selection->select(QItemSelection(row(5), row(7)), QItemSelectionModel::Select | QItemSelectionModel::Rows); }},
        {"a ctrl-click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(list, 0, 1)); }},
        {"a row inserted above", [&] { list.InsertItem(0, "new"); }},
        {"a selected row deleted", [&] { list.DeleteItem(2); }},
        {"rows deleted in one reset", [&] { list.DeleteItems(all, 2); }},
        {"a column inserted", [&] { list.InsertColumn(3, "Extra"); }},
        {"whole rows again", [&] { list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED); }},
        {"a plain click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(list, 1, 0)); }},
        {"cleared", [&] { selection->clearSelection(); }},
        {"all selected, then all items deleted", [&] { list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED); list.DeleteAllItems(); }},
    };
    // After each step, every row's selected bit as the list reads it must match the model. The
    // list's selected-row walk and its count must also equal the rows gathered here.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change();
        std::vector<int> expected;
        for (int r = 0; r < list.GetItemCount(); ++r) {
            // Qt's isRowSelected counts a row only when all its columns are selected. So after a
            // column is added or a single cell is clicked, the list must agree with that whole-row
            // rule.
            if (selection->isRowSelected(r, QModelIndex())) expected.push_back(r);
            EXPECT_EQ(list.GetItemState(r, LVIS_SELECTED) != 0, selection->isRowSelected(r, QModelIndex())) << r;
        }
        EXPECT_EQ(Selected(list), expected);
        EXPECT_EQ(list.GetSelectedCount(), expected.size());
    }
    EXPECT_EQ(mParent.mnReadBackMismatches, 0);
    // Cleared before the list goes out of scope, so no later notification reads back through a
    // pointer to it.
    mParent.mpReadBack = nullptr;
}

TEST_F(FrameworkListCtrlTest, StateChangesReachTheParentsMessageMap) {
    CListCtrl list;
    MakeList(list);
    // Data 100 and 101 let each notification be matched to its row.
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "a", 0, 0, 0, 100);
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, "b", 0, 0, 0, 101);
    EXPECT_TRUE(mParent.mEvents.empty()) << "inserting is no state change";

    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(mParent.mEvents.size(), 1u);
    EXPECT_EQ(mParent.mEvents[0].code, LVN_ITEMCHANGED);
    EXPECT_EQ(mParent.mEvents[0].item, 1);
    EXPECT_EQ(mParent.mEvents[0].oldState, 0u);
    EXPECT_EQ(mParent.mEvents[0].newState, LVIS_SELECTED);
    // The notification carries the row's lParam, 101 for row 1.
    EXPECT_EQ(mParent.mEvents[0].data, 101);

    mParent.mEvents.clear();
    list.SetItemState(1, 0, LVIS_SELECTED);
    ASSERT_EQ(mParent.mEvents.size(), 1u);
    EXPECT_EQ(mParent.mEvents[0].oldState, LVIS_SELECTED);
    EXPECT_EQ(mParent.mEvents[0].newState, 0u);

    mParent.mEvents.clear();
    list.DeleteItem(0);
    // Deleting an unselected row yields exactly one notification, the deletion carrying the row's
    // data.
    ASSERT_EQ(mParent.Codes(), std::vector<UINT>{LVN_DELETEITEM});
    EXPECT_EQ(mParent.mEvents[0].data, 100);
}

TEST_F(FrameworkListCtrlTest, ClicksDoubleClicksAndRightClicksReachTheParent) {
    CListCtrl list;
    MakeList(list);
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "a", 0, 0, 0, 100);
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, "b", 0, 0, 0, 101);
    mParent.ShowWindow(SW_SHOW);
    QWidget* viewport = View(list)->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(list, 1, 1));
    EXPECT_EQ(Selected(list), std::vector<int>{1});
    ASSERT_FALSE(mParent.mEvents.empty());
    EXPECT_EQ(mParent.mEvents.back().code, NM_CLICK);
    EXPECT_EQ(mParent.mEvents.back().item, 1);
    // The selection change comes before NM_CLICK, which is last, so the whole recorded sequence is
    // searched for it.
    bool sawSelection = false;
    for (const auto& e : mParent.mEvents)
        sawSelection |= e.code == LVN_ITEMCHANGED && e.item == 1 && (e.newState & LVIS_SELECTED);
    EXPECT_TRUE(sawSelection);

    mParent.mEvents.clear();
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(list, 0, 0));
    ASSERT_FALSE(mParent.mEvents.empty());
    EXPECT_EQ(mParent.mEvents.back().code, NM_DBLCLK);
    EXPECT_EQ(mParent.mEvents.back().item, 0);
    EXPECT_EQ(mParent.mEvents.back().data, 100);

    // A right click selects the row under it, then tells the parent.
    mParent.mEvents.clear();
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, CellCentre(list, 1, 0));
    ASSERT_FALSE(mParent.mEvents.empty());
    EXPECT_EQ(mParent.mEvents.back().code, NM_RCLICK);
    EXPECT_EQ(mParent.mEvents.back().item, 1);
    EXPECT_EQ(Selected(list), std::vector<int>{1});

    // Below the last row there is no item.
    mParent.mEvents.clear();
    // Five pixels above the viewport's bottom lies below the two rows, so the click reports item
    // -1.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier,
                      QPoint(10, viewport->height() - 5));
    ASSERT_FALSE(mParent.mEvents.empty());
    EXPECT_EQ(mParent.mEvents.back().code, NM_RCLICK);
    EXPECT_EQ(mParent.mEvents.back().item, -1);
}

TEST_F(FrameworkListCtrlTest, OwnerSuppliedTextsAreAskedForWhenShownOrRead) {
    CListCtrl list;
    MakeList(list);
    // Row 1's text is 400 x's, so its subitem 0 answer is 402 characters long with "/0".
    mParent.mCallbackTexts = {"first", std::string(400, 'x')};
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, LPSTR_TEXTCALLBACK, 0, 0, 0, 1);
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, LPSTR_TEXTCALLBACK, 0, 0, 0, 2);
    // A single cell can ask the owner while its neighbour holds a fixed text.
    list.SetItemText(0, 2, LPSTR_TEXTCALLBACK);
    list.SetItemText(0, 1, "fixed");

    EXPECT_EQ(list.GetItemText(0, 0), "first/0");
    EXPECT_EQ(list.GetItemText(0, 2), "first/2");
    EXPECT_EQ(list.GetItemText(0, 1), "fixed");
    EXPECT_EQ(View(list)->model()->index(0, 2).data().toString(), QString("first/2"));
    // An owner that fills the buffer is asked again with a larger one: no length is cut.
    int asked = mParent.mDispInfoCount;
    // The 402 characters fill the first buffer, so the list asks a second time with a larger one;
    // that makes two requests.
    EXPECT_EQ(list.GetItemText(1, 0).GetLength(), 402);
    EXPECT_EQ(mParent.mDispInfoCount - asked, 2);
    // An owner that points at its own text is read whole at once.
    mParent.mbPointAtOwnText = true;
    // 70000 characters plus "/0" give 70002. Because the owner points at its own string, one
    // request is enough.
    mParent.mCallbackTexts[1] = std::string(70000, 'y');
    asked = mParent.mDispInfoCount;
    EXPECT_EQ(list.GetItemText(1, 0).GetLength(), 70002);
    EXPECT_EQ(mParent.mDispInfoCount - asked, 1);

    // A plain text replaces the callback.
    asked = mParent.mDispInfoCount;
    // After a plain text is set, reading the cell makes no request, so the count stays the same.
    list.SetItemText(0, 0, "plain");
    EXPECT_EQ(list.GetItemText(0, 0), "plain");
    EXPECT_EQ(mParent.mDispInfoCount, asked);
}

TEST_F(FrameworkListCtrlTest, ManyRowsComeAndGoInOneChange) {
    CListCtrl list;
    MakeList(list);
    mParent.mCallbackTexts = {"a", "b", "c", "d", "e", "f"};
    list.InsertItem(0, "plain");
    const LPARAM data[] = {10, 11, 12, 13, 14};
    int resets = 0, inserts = 0;
    // These counters show whether the list changed the model by one insertion or by one reset.
    QObject::connect(View(list)->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(View(list)->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    // Five callback rows go in at 0 in a single rowsInserted, pushing "plain" to row 5. The return
    // value is the first new row.
    EXPECT_EQ(list.InsertCallbackItems(0, data, 5), 0);
    EXPECT_EQ(inserts, 1);
    ASSERT_EQ(list.GetItemCount(), 6);
    // Row 4 takes the fifth owner text, "e", and even subitem 2 asks the owner.
    EXPECT_EQ(list.GetItemText(4, 2), "e/2") << "every cell is the owner's";
    EXPECT_EQ(list.GetItemData(4), 14u);
    EXPECT_EQ(list.GetItemText(5, 0), "plain");
    EXPECT_EQ(list.InsertCallbackItems(-1, data, 1), -1);

    const struct {
        std::vector<int> rows;
        BOOL ok;
    } refused[] = {{{1, 6}, FALSE}, {{3, 2}, FALSE}, {{2, 2}, FALSE}, {{-1}, FALSE}};
    for (const auto& c : refused) EXPECT_EQ(list.DeleteItems(c.rows.data(), static_cast<int>(c.rows.size())), c.ok);
    EXPECT_EQ(list.GetItemCount(), 6) << "a refused deletion removes nothing";

    // Row 1, with data 11, is selected so the bulk deletion is seen to leave no per-row
    // notification for it either.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    mParent.mEvents.clear();
    const int rows[] = {0, 2, 3};
    // Deleting rows 0, 2 and 3 from data 10, 11, 12, 13, 14 and "plain" leaves 11, 14 and "plain",
    // through one model reset.
    EXPECT_TRUE(list.DeleteItems(rows, 3));
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemData(0), 11u);
    EXPECT_EQ(list.GetItemData(1), 14u);
    EXPECT_EQ(list.GetItemText(2, 0), "plain");
    EXPECT_TRUE(mParent.mEvents.empty()) << "no notification per row";
    const int one[] = {1};
    // With 14 gone, row 1 is "plain", inserted without data, so it reads 0.
    EXPECT_TRUE(list.DeleteItems(one, 1));
    EXPECT_EQ(list.GetItemData(1), 0u);
}

TEST_F(FrameworkListCtrlTest, TakesOverADialogsPlaceForTheList) {
    mfc::TDialogTemplate layout("bar", 200, 100);
    // Lays out a custom control with kListId, which the list then takes over, so notifications
    // match the parent's map.
    layout.Custom(kListId, 5, 5, 150, 80);
    mfc::gBuildDialogControls(layout, mParent.GetWidget(), &mParent);
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(kListId, &mParent));
    EXPECT_EQ(mParent.GetDlgItem(kListId), &list);
    // The style is changed only after the take-over, and the single-selection rule still applies
    // to it.
    list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT | LVS_SINGLESEL);
    list.InsertColumn(0, "Input file", LVCFMT_LEFT, 100);
    list.InsertItem(0, "a.sp");
    list.InsertItem(1, "b.sp");
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(list), std::vector<int>{1}) << "the style given after the take-over";
    ASSERT_FALSE(mParent.mEvents.empty());
    EXPECT_EQ(mParent.mEvents.back().code, LVN_ITEMCHANGED);
    list.DestroyWindow();
}

TEST_F(FrameworkListCtrlTest, ExtendedStylesColoursAndOwnerDrawing) {
    TWatchingList list;
    MakeList(list);
    // Returns the previous extended style, 0 for a fresh list. The gridlines bit drives the view's
    // showGrid.
    EXPECT_EQ(list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), 0u);
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_TRUE(View(list)->showGrid());
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_FALSE(View(list)->showGrid());

    // The colour goes through the list's message map and is kept by the default handling.
    list.SetTextColor(RGB(10, 20, 30));
    EXPECT_EQ(list.mTextColours, std::vector<COLORREF>{RGB(10, 20, 30)});
    EXPECT_EQ(list.GetTextColor(), RGB(10, 20, 30));
    list.SetTextBkColor(RGB(1, 2, 3));
    EXPECT_EQ(list.GetTextBkColor(), RGB(1, 2, 3));

    list.InsertItem(0, "a");
    list.InsertItem(1, "b");
    // LVS_OWNERDRAWFIXED sends each row through DrawItem rather than the view's own cell painting.
    list.ModifyStyle(0, LVS_OWNERDRAWFIXED);
    mParent.ShowWindow(SW_SHOW);
    View(list)->viewport()->grab(); // lets the view settle its layout
    list.mDrawnRows.clear();
    View(list)->viewport()->grab(); // paints the rows without a screen
    EXPECT_EQ(list.mDrawnRows, (std::vector<UINT>{0, 1})) << "once per row, not per cell";

    RECT bounds, label;
    ASSERT_TRUE(list.GetItemRect(1, &bounds, LVIR_BOUNDS));
    ASSERT_TRUE(list.GetItemRect(1, &label, LVIR_LABEL));
    // The bounds span all three columns, 380 pixels, while the label covers only the first column.
    EXPECT_EQ(bounds.right - bounds.left, 200 + 120 + 60);
    EXPECT_EQ(label.right - label.left, 200);
    EXPECT_EQ(label.top, bounds.top);
    // Only rows 0 and 1 exist.
    EXPECT_FALSE(list.GetItemRect(2, &bounds, LVIR_BOUNDS));
}

// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
    // The counter is a child of the widget, so Qt deletes it with the widget; the test never
    // deletes it.
    explicit TPaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int mnPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++mnPaints;
        // Returning false lets the paint event reach the widget as usual.
        return false;
    }
};

TEST_F(FrameworkListCtrlTest, AnActivationChangeRepaintsOnlyWhatItChanges) {
    CListCtrl list;
    MakeList(list);
    list.InsertItem(0, "a");
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    QWidget* window = mParent.GetWidget()->window();
    // A palette alike for active and inactive windows, as the offscreen and many desktop styles
    // have it, whatever the test machine's own.
    QPalette same = window->palette();
    // Copies each active brush into the inactive group, so activation alone changes no colour.
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        same.setBrush(QPalette::Inactive, QPalette::ColorRole(role),
                      same.brush(QPalette::Active, QPalette::ColorRole(role)));
    window->setPalette(same);
    mParent.ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTableView* view = View(list);
    TPaintCounter* rows = new TPaintCounter(view->viewport());
    TPaintCounter* header = new TPaintCounter(view->horizontalHeader()->viewport());
    // The first processEvents drains pending paints before the counts are zeroed. The event is
    // then sent synchronously, and the second processEvents delivers the repaints it caused.
    auto activationPaints = [&](QEvent::Type type) {
        QCoreApplication::processEvents();
        rows->mnPaints = header->mnPaints = 0;
        QEvent change(type);
        QCoreApplication::sendEvent(window, &change);
        QCoreApplication::processEvents();
        return std::pair(rows->mnPaints, header->mnPaints);
    };
    // With identical palettes, neither deactivation nor activation should repaint the rows or the
    // header.
    EXPECT_EQ(activationPaints(QEvent::WindowDeactivate), std::pair(0, 0));
    EXPECT_EQ(activationPaints(QEvent::WindowActivate), std::pair(0, 0));

    // Where a selected row looks different in an inactive window, the change repaints it.
    QPalette differs = same;
    // Only the inactive highlight differs, which changes how the selected row 0 looks.
    differs.setColor(QPalette::Inactive, QPalette::Highlight, Qt::darkGray);
    window->setPalette(differs);
    const auto [rowPaints, headerPaints] = activationPaints(QEvent::WindowDeactivate);
    EXPECT_GT(rowPaints, 0);
    EXPECT_GT(headerPaints, 0);
}

TEST_F(FrameworkListCtrlTest, ColumnsAddedBeforeTheListShowsArePlacedWhenItShows) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 480, 280), &mParent, kListId));
    // Three 300-pixel columns make 900 pixels, wider than the 480-pixel list.
    for (int column = 0; column < 3; ++column)
        list.InsertColumn(column, "Heading", LVCFMT_LEFT, 300);
    mParent.ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mParent.GetWidget()->window()));
    QTableView* view = View(list);
    QHeaderView* header = view->horizontalHeader();
    EXPECT_GT(header->height(), 0);
    // The header takes its hinted height, and the rows' viewport starts on the first line below
    // it.
    EXPECT_EQ(header->height(), header->sizeHint().height());
    EXPECT_EQ(view->viewport()->geometry().top(), header->geometry().bottom() + 1);
    const int range = view->horizontalScrollBar()->maximum();
    EXPECT_GT(range, 0) << "three columns of 300 are wider than the list";
    // Shown, the list places a new column as ever.
    list.InsertColumn(3, "More", LVCFMT_LEFT, 300);
    QCoreApplication::processEvents();
    // A fourth 300-pixel column widens the scroll range beyond the range measured for three.
    EXPECT_GT(view->horizontalScrollBar()->maximum(), range);
}

} // namespace
