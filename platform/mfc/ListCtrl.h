// CListCtrl: the report-view list control (columns of texts, one row per item) on a Qt table
// view. Items carry a data value and a state (selected, focused, cut, drop-highlighted, state
// image); a cell's text may be left to the owner (LPSTR_TEXTCALLBACK), which then answers
// LVN_GETDISPINFO whenever the text is shown or read. Selection changes, clicks and double clicks
// reach the parent window's message map as WM_NOTIFY (ON_NOTIFY rows). The colour messages
// (LVM_SETTEXTCOLOR, ...) go through WindowProc, so a derived list can watch them in its map.
//
// With LVS_OWNERDRAWFIXED in the style each row shown is painted once by DrawItem, whose hDC is
// the QPainter of the paint pass; the view paints nothing over it.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/ImageList.h"
#include "platform/mfc/Wnd.h"

class QPainter;
namespace mfc {
class TListModel;
} // namespace mfc

// List styles (the view type is the low two bits).
constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SMALLICON = 0x0002;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_TYPEMASK = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_SORTASCENDING = 0x0010;
constexpr DWORD LVS_SORTDESCENDING = 0x0020;
constexpr DWORD LVS_NOLABELWRAP = 0x0080;
constexpr DWORD LVS_OWNERDATA = 0x1000;
constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;

constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_CUT = 0x0004;
constexpr UINT LVIS_DROPHILITED = 0x0008;
constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) {
    return i << 12;
}

constexpr int LVNI_ALL = 0x0000;
constexpr int LVNI_FOCUSED = 0x0001;
constexpr int LVNI_SELECTED = 0x0002;
constexpr int LVNI_BELOW = 0x0200;

constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;
constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;

constexpr int LVSCW_AUTOSIZE = -1;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;

constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;

constexpr int LVIR_BOUNDS = 0;
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;

// A cell whose text the owner supplies through LVN_GETDISPINFO.
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(static_cast<INT_PTR>(-1));

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;

// Notification codes (NMHDR::code) as the unsigned values of the negative codes.
constexpr UINT NM_FIRST = 0u;
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RCLICK = NM_FIRST - 5;
constexpr UINT LVN_FIRST = 0u - 100u;
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr UINT LVN_GETDISPINFO = LVN_FIRST - 50;

struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
    int iIndent = 0;
};

struct LVCOLUMN {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    LPSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
};

struct LVFINDINFO {
    UINT flags = 0;
    LPCSTR psz = nullptr;
    LPARAM lParam = 0;
};

// LVN_ITEMCHANGED, LVN_DELETEITEM: which item and which of its states changed.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction{0, 0};
    LPARAM lParam = 0;
};

// NM_CLICK, NM_DBLCLK, NM_RCLICK: the item under the mouse (-1 for none) and the point in client
// coordinates.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction{0, 0};
    LPARAM lParam = 0;
    UINT uKeyFlags = 0;
};

// LVN_GETDISPINFO: the owner copies the text into item.pszText (at most item.cchTextMax
// characters with the terminating NUL) or points item.pszText at a text of its own. An owner
// that fills the whole buffer is asked again with a larger one, so no length is cut.
struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
};

constexpr UINT ODT_LISTVIEW = 102;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
    UINT CtlType = ODT_LISTVIEW;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr; // the QPainter of the paint pass
    RECT rcItem{0, 0, 0, 0};
    ULONG_PTR itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

class CListCtrl : public CWnd {
    DECLARE_DYNCREATE(CListCtrl)
public:
    CListCtrl();
    ~CListCtrl() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // Takes over a dialog control: a place made for it, or a list the template made. The
    // template's style (LVS_SINGLESEL, LVS_NOCOLUMNHEADER, ...) applies.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    // As CWnd's, and the list follows its new style.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    DWORD GetExtendedStyle() const { return mdwExtendedStyle; }
    // The previous extended style.
    DWORD SetExtendedStyle(DWORD dwNewStyle);

    // ---- columns
    // The new column's index, -1 on failure. nWidth -1 leaves the default width.
    int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    int InsertColumn(int nCol, const LVCOLUMN* pColumn);
    BOOL DeleteColumn(int nCol);
    // FALSE past the last column; a text is copied only with LVCF_TEXT and a buffer.
    BOOL GetColumn(int nCol, LVCOLUMN* pColumn) const;
    // cx may be LVSCW_AUTOSIZE (the widest text) or LVSCW_AUTOSIZE_USEHEADER (with the heading).
    BOOL SetColumnWidth(int nCol, int cx);
    int GetColumnWidth(int nCol) const;

    // ---- items
    // The new item's index (nItem past the end appends), -1 on failure.
    int InsertItem(int nItem, LPCSTR lpszItem);
    int InsertItem(const LVITEM* pItem);
    int InsertItem(UINT nMask, int nItem, LPCSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                   LPARAM lParam);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    // Many rows in one change of the view, for long lists. InsertCallbackItems adds nCount items
    // at nItem (past the end appends) whose every cell's text the owner supplies, with the item
    // data of pData; the first one's index, -1 on failure. DeleteItems removes the items at the
    // ascending indexes of pItems without LVN_DELETEITEM; more than one clears the selection.
    // FALSE, with nothing removed, for an index out of range or out of order.
    int InsertCallbackItems(int nItem, const LPARAM* pData, int nCount);
    BOOL DeleteItems(const int* pItems, int nCount);
    int GetItemCount() const;
    // LPSTR_TEXTCALLBACK leaves the cell's text to the owner.
    BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);
    CString GetItemText(int nItem, int nSubItem) const;
    // Copies at most nLen - 1 characters and a NUL; the number copied.
    int GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const;
    BOOL GetItem(LVITEM* pItem) const;
    BOOL SetItem(const LVITEM* pItem);
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    DWORD_PTR GetItemData(int nItem) const;
    // nItem -1: every item.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const;
    // LVFI_PARAM: the first item after iStart with that data; -1 when none.
    int FindItem(const LVFINDINFO* pFindInfo, int nStart = -1) const;

    // ---- selection
    UINT GetSelectedCount() const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& pos) const;
    // The next item after nItem (-1: from the start) with the LVNI_ flags' states.
    int GetNextItem(int nItem, int nFlags) const;
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    // The item's rectangle in client coordinates: LVIR_BOUNDS the whole row, LVIR_ICON the small
    // icon's place at the left of the first column after the state image (empty without a small
    // image list), LVIR_LABEL the rest of the first column's cell.
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    BOOL RedrawItems(int nFirst, int nLast);

    // ---- image lists (sent as LVM_SETIMAGELIST): LVSIL_SMALL, LVSIL_STATE; the previous list.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
    CImageList* GetImageList(int nImageListType) const;

    // ---- colours (sent as the list-view messages)
    COLORREF GetTextColor() const { return mTextColor; }
    BOOL SetTextColor(COLORREF cr);
    COLORREF GetTextBkColor() const { return mTextBkColor; }
    BOOL SetTextBkColor(COLORREF cr);
    COLORREF GetBkColor() const { return mBkColor; }
    BOOL SetBkColor(COLORREF cr);

    // Paints one row of an owner-drawn list (LVS_OWNERDRAWFIXED); this one paints the cells as
    // the list would.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The widget the rows are painted on (DrawItem's painter paints there), or null.
    QWidget* GetRowsWidget() const;

private:
    friend class mfc::TListModel;
    mfc::TListModel* Model() const;
    void ApplyStyle();
    // Sends the notification to the parent window; its result.
    LRESULT Notify(UINT nCode, NMHDR* pHeader);

    DWORD mdwExtendedStyle = 0;
    COLORREF mTextColor;
    COLORREF mTextBkColor;
    COLORREF mBkColor;
    CImageList* mpSmallImages = nullptr;
    CImageList* mpStateImages = nullptr;
};
