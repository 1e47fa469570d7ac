// Dialogs: templates of controls placed in dialog units (registered by resource id, as
// resources are), modal and modeless dialogs, the controls' classes, data exchange and
// validation keyed by the controls' ids, and property sheets with their pages.
//
// OK runs OnOK, which reads the controls into the members (UpdateData(TRUE)); a control that
// holds an invalid value is reported with a message box, gets the focus, and the dialog stays
// open.
#pragma once

#include "platform/mfc/Frame.h"
#include "platform/mfc/View.h"
#include "platform/mfc/Wnd.h"

#include <memory>
#include <vector>

class CDialog;
class CDataExchange;

// Control styles (the subset the templates use).
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_FLAT = 0x8000;
constexpr DWORD BS_BITMAP = 0x0080;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_ETCHEDFRAME = 0x0012;

constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

namespace mfc {

enum class TeControlKind {
    Static,
    Edit,
    Button,
    CheckBox,
    Radio,
    GroupBox,
    ComboBox,
    ListBox,
    Frame,
    Custom
};

struct TDialogItem {
    TeControlKind kind;
    UINT id;
    CString text;
    int x, y, cx, cy; // dialog units
    DWORD style;
};

// A dialog's template: caption, size and controls in dialog units, in tab order.
class TDialogTemplate {
public:
    TDialogTemplate() = default;
    TDialogTemplate(const char* caption, int cx, int cy)
        : msCaption(caption ? caption : ""), mnCx(cx), mnCy(cy) {}

    TDialogTemplate& Static(UINT id, const char* text, int x, int y, int cx, int cy,
                            DWORD style = 0);
    TDialogTemplate& Edit(UINT id, int x, int y, int cx, int cy, DWORD style = ES_AUTOHSCROLL);
    TDialogTemplate& Button(UINT id, const char* text, int x, int y, int cx, int cy,
                            DWORD style = 0);
    TDialogTemplate& Check(UINT id, const char* text, int x, int y, int cx, int cy,
                           DWORD style = BS_AUTOCHECKBOX);
    // WS_GROUP in the style starts a new group of radio buttons.
    TDialogTemplate& Radio(UINT id, const char* text, int x, int y, int cx, int cy,
                           DWORD style = 0);
    TDialogTemplate& Group(UINT id, const char* text, int x, int y, int cx, int cy);
    TDialogTemplate& Combo(UINT id, int x, int y, int cx, int cy, DWORD style = CBS_DROPDOWNLIST);
    TDialogTemplate& List(UINT id, int x, int y, int cx, int cy, DWORD style = 0);
    TDialogTemplate& Frame(UINT id, int x, int y, int cx, int cy, DWORD style = SS_ETCHEDFRAME);
    // A place for a control that the dialog makes itself (a list, a pane).
    TDialogTemplate& Custom(UINT id, int x, int y, int cx, int cy);

    CString msCaption;
    int mnCx = 200;
    int mnCy = 100;
    std::vector<TDialogItem> mItems;
};

void gSetDialogTemplate(UINT nIDTemplate, const TDialogTemplate& dialogTemplate);
const TDialogTemplate* gFindDialogTemplate(UINT nIDTemplate);
// Pixels of dialog units in the application's font.
int gDluToPixelsX(int dlu);
int gDluToPixelsY(int dlu);

// Marks the objects that stand for a dialog's controls until a member object takes one over.
class TTemporaryControl {
public:
    virtual ~TTemporaryControl() = default;
};

// The object standing for a dialog control that no member object has taken over; it goes with
// its window. It is of the control's class (CEdit, CButton, ...), so that the pointer
// GetDlgItem answers may be cast to that class.
template <class TBase>
class TControlWnd final : public TBase, public TTemporaryControl {
public:
    void PostNcDestroy() override { delete this; }
};

// The window that owns a dialog made without an owner.
CWnd* gDefaultDialogOwner();

// Fills a widget with the template's controls (one TControlWnd of the control's class each)
// and sends their notifications to pOwner as WM_COMMAND.
void gBuildDialogControls(const TDialogTemplate& t, QWidget* pParent, CWnd* pOwner);

} // namespace mfc

// ---- controls: thin classes over the control's widget, with no data of their own

class CStatic : public CWnd {
public:
    void SetBitmap(HICON) {}
};

class CEdit : public CWnd {
public:
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void GetSel(int& nStartChar, int& nEndChar) const;
    void ReplaceSel(LPCSTR lpszNewText, BOOL bCanUndo = FALSE);
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    void LimitText(int nChars = 0);
    BOOL SetCueBanner(LPCSTR lpszText, BOOL fDrawIfFocused = FALSE);
    int GetLineCount() const;
};

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
    // Shows the bitmap in place of the text (null: the text again); the caller keeps the bitmap
    // until another replaces it. Answers the one shown before.
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
};

class QImage;
namespace mfc {
// A bitmap of an image (null for a null image), to be freed with DeleteObject.
HBITMAP gCreateBitmap(const QImage& image);
// The image of a bitmap; a null image for none.
QImage gGetBitmapImage(HBITMAP hBitmap);
} // namespace mfc
BOOL DeleteObject(HBITMAP hBitmap);

class CComboBox : public CWnd {
public:
    int AddString(LPCSTR lpszString);
    int InsertString(int nIndex, LPCSTR lpszString);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    int GetLBText(int nIndex, CString& rString) const;
    int FindStringExact(int nIndexStart, LPCSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCSTR lpszString);
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    DWORD_PTR GetItemData(int nIndex) const;
};

class CListBox : public CWnd {
public:
    int AddString(LPCSTR lpszItem);
    int InsertString(int nIndex, LPCSTR lpszItem);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    int GetText(int nIndex, CString& rString) const;
    int SetItemDataPtr(int nIndex, void* pData);
    void* GetItemDataPtr(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    DWORD_PTR GetItemData(int nIndex) const;
    int GetSelCount() const;
    int GetSel(int nIndex) const;
};

// ---- dialogs

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Modeless: makes and shows the dialog.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);
    // Reads the controls into the members (bSaveAndValidate) or the members into the controls;
    // FALSE when a control's value was invalid (already reported).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX) {}
    int GetModalResult() const { return m_nModalResult; }
    // Whether a modal run or a modeless dialog is showing.
    BOOL IsActive() const;
    void NextDlgCtrl();
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const;
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    UINT GetTemplateId() const { return m_nIDTemplate; }
    void OnClose() override { OnCancel(); }

    UINT m_nIDHelp = 0;

protected:
    friend class CPropertySheet;
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    // Builds the controls into the dialog's widget; the default builds them from the template.
    virtual void CreateControls(QWidget* pWidget);
    BOOL CreateDialogWindow(bool bModal);

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    int m_nModalResult = -1;
    bool mbModal = false;
    bool mbEnded = false;

    DECLARE_MESSAGE_MAP()
};

// ---- data exchange

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    UINT m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
    // Once an exchange failed, the remaining ones do nothing.
    BOOL m_bFailed = FALSE;

    CWnd* PrepareCtrl(int nIDC);
    CWnd* PrepareEditCtrl(int nIDC);
    // Marks the exchange failed and puts the focus on the last control.
    void Fail();
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The index of the checked button of the radio group that starts at nIDC (-1 for none).
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
// Binds a member control object to the dialog's control on the first exchange.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// ---- property sheets

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CPropertyPage() override;

    virtual BOOL OnSetActive();
    // Leaving the page: reads its controls; FALSE keeps the user on it.
    virtual BOOL OnKillActive();
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnApply();
    void SetModified(BOOL bChanged = TRUE) { mbModified = bChanged; }
    BOOL IsModified() const { return mbModified; }
    CString GetCaption() const;
    CPropertySheet* GetSheet() const { return mpSheet; }
    // Whether the page's window has been made (pages are made when first shown).
    BOOL IsCreated() const { return GetWidget() != nullptr; }

    struct {
        DWORD dwFlags = 0;
        const char* pszTitle = nullptr;
    } m_psp;

protected:
    friend class CPropertySheet;
    CPropertySheet* mpSheet = nullptr;
    CString msCaption;
    bool mbModified = false;
};

constexpr DWORD PSH_HASHELP = 0x0200;
constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
constexpr DWORD PSP_HASHELP = 0x0020;

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    CPropertySheet();
    explicit CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    int GetPageCount() const { return static_cast<int>(mPages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return mnActive; }
    int GetPageIndex(CPropertyPage* pPage) const;
    // Switches pages; the page left must agree (OnKillActive). FALSE when it did not.
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    // OK: the active page must agree to be left, then every made page's OnOK; the sheet ends
    // with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nEndID);
    void SetTitle(LPCSTR lpszText);
    int GetModalResult() const { return m_nModalResult; }

    struct {
        DWORD dwFlags = 0;
        UINT nStartPage = 0;
    } m_psh;

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    void CreatePageWindow(int nPage);
    void OnTabChanged(int nIndex);

    std::vector<CPropertyPage*> mPages;
    std::vector<QWidget*> mTabs; // the tab container of each page
    int mnActive = -1;
    CString msCaption;
    CWnd* m_pParentWnd = nullptr;
    int m_nModalResult = -1;
    bool mbSwitching = false;

    DECLARE_MESSAGE_MAP()
};

// ---- a view made from a dialog template

class CFormView : public CView {
    DECLARE_DYNAMIC(CFormView)
public:
    explicit CFormView(UINT nIDTemplate);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX) {}
    // The first update shows the members in the controls.
    void OnInitialUpdate() override;
    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    UINT m_nIDTemplate;
};

// ---- a control bar made from a dialog template

class CDialogBar : public CControlBar {
    DECLARE_DYNAMIC(CDialogBar)
public:
    CDialogBar();
    // Makes the bar's controls from the template and docks it in the frame (the style's
    // alignment says where). FALSE when the template is missing or the window cannot be made.
    virtual BOOL Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX) {}
    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    UINT m_nIDTemplate = 0;
};
