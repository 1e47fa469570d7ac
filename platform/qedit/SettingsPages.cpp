/*
 * Builds the two settings pages. RegisterTemplates lays out both dialogs once. TTextEditorPage
 * copies the profile settings into members for DDX and writes them back in SaveSettings.
 * TTextStylePage edits the colours of each document type's style: styles are made lazily through
 * the manager and kept in mStyles by document index. Colour changes mark both the style and the
 * page modified, and ApplyChanges saves only modified styles. The combo box lists the manager's
 * entries in order, so its selection index is the document index used by every other method.
 */
#include "platform/qedit/SettingsPages.h"

#include "platform/mfc/GuiThread.h"
#include "platform/mfc/QtBridge.h"
#include "platform/qedit/DocumentStyle.h"

#include <QColorDialog>

namespace qedit {

namespace {

// Control IDs shared by the dialog templates, the DDX calls and the message map.
constexpr UINT IDC_TABSIZE = 1001;
constexpr UINT IDC_LINENUMBERS = 1002;
constexpr UINT IDC_SAVE_ALL = 1003;
constexpr UINT IDC_SAVE_ASK = 1004;
constexpr UINT IDC_SAVE_NONE = 1005;
constexpr UINT IDC_RELOAD = 1006;
constexpr UINT IDC_RELOAD_ASK = 1007;
constexpr UINT IDC_DOCTYPE = 1010;
constexpr UINT IDC_GROUPS = 1011;
constexpr UINT IDC_TEXTCOLOR = 1012;
constexpr UINT IDC_BACKCOLOR = 1013;
constexpr UINT IDC_RESET = 1014;

// Runs once per program, guarded by the static flag; both constructors call it through a comma
// expression in the base initializer, so the templates exist before CPropertyPage receives IDD.
void RegisterTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    // Template sizes and positions are in dialog units.
    mfc::TDialogTemplate editor("Editor", 250, 150);
    // The WS_GROUP radios start each button group; DDX_Radio counts its index from them, so the
    // buttons' order here is the order of the option values.
    editor.Static(IDC_STATIC, "&Tab size:", 7, 9, 60, 8)
        .Edit(IDC_TABSIZE, 70, 7, 30, 12, ES_NUMBER)
        .Check(IDC_LINENUMBERS, "Show &line numbers", 7, 25, 150, 10)
        .Group(IDC_STATIC, "Before a simulation run", 7, 40, 236, 50)
        .Radio(IDC_SAVE_ALL, "&Save every modified document", 14, 52, 220, 10, WS_GROUP)
        .Radio(IDC_SAVE_ASK, "As&k which documents to save", 14, 64, 220, 10)
        .Radio(IDC_SAVE_NONE, "Do &not save", 14, 76, 220, 10)
        .Group(IDC_STATIC, "When files change on disk", 7, 95, 236, 38)
        .Radio(IDC_RELOAD, "&Reload them", 14, 107, 220, 10, WS_GROUP)
        .Radio(IDC_RELOAD_ASK, "&Ask which to reload", 14, 119, 220, 10);
    mfc::gSetDialogTemplate(TTextEditorPage::IDD, editor);
    mfc::TDialogTemplate styles("Text Styles", 250, 150);
    styles.Static(IDC_STATIC, "&Document type:", 7, 9, 60, 8)
        .Combo(IDC_DOCTYPE, 70, 7, 173, 80)
        .List(IDC_GROUPS, 7, 25, 160, 115)
        .Button(IDC_TEXTCOLOR, "&Text colour...", 173, 25, 70, 14)
        .Button(IDC_BACKCOLOR, "&Background...", 173, 43, 70, 14)
        .Button(IDC_RESET, "&Defaults", 173, 61, 70, 14);
    mfc::gSetDialogTemplate(TTextStylePage::IDD, styles);
}

} // namespace

// ---- editor page

TTextEditorPage::TTextEditorPage() : CPropertyPage((RegisterTemplates(), IDD)) {
    mnTabSize = GetRegistryTabSize();
    mnShowLineNumbers = GetRegistryShowLineNumbers() ? 1 : 0;
    const int save = GetRegistrySaveOptions();
    // Any stored value other than 0 or 1 maps to 2, the third radio, which matches the rule that
    // other values save nothing: a stored 7 shows "Do not save".
    mnSaveOption = save == 0 || save == 1 ? save : 2;
    // Any nonzero auto-load value shows as "Ask".
    mnAutoLoad = GetRegistryAutoLoad() == 0 ? 0 : 1;
}

void TTextEditorPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_TABSIZE, mnTabSize);
    // Tab sizes outside 1 to 16 are rejected when the page's data is read back.
    DDV_MinMaxInt(pDX, mnTabSize, 1, 16);
    DDX_Check(pDX, IDC_LINENUMBERS, mnShowLineNumbers);
    DDX_Radio(pDX, IDC_SAVE_ALL, mnSaveOption);
    DDX_Radio(pDX, IDC_RELOAD, mnAutoLoad);
}

void TTextEditorPage::SaveSettings() {
    SetRegistryTabSize(mnTabSize);
    SetRegistryShowLineNumbers(mnShowLineNumbers != 0);
    // Writes 2 for "Do not save", which the getter's rule reads as saving nothing.
    SetRegistrySaveOptions(mnSaveOption);
    SetRegistryAutoLoad(mnAutoLoad);
}

// ---- style page

BEGIN_MESSAGE_MAP(TTextStylePage, CPropertyPage)
ON_CBN_SELCHANGE(IDC_DOCTYPE, &TTextStylePage::OnDocumentChanged)
ON_BN_CLICKED(IDC_TEXTCOLOR, &TTextStylePage::OnTextColor)
ON_BN_CLICKED(IDC_BACKCOLOR, &TTextStylePage::OnBackColor)
ON_BN_CLICKED(IDC_RESET, &TTextStylePage::OnReset)
END_MESSAGE_MAP()

TTextStylePage::TTextStylePage(TTextDocumentMgr& manager)
    : CPropertyPage((RegisterTemplates(), IDD)), mManager(manager) {
    // One empty slot per document type; styles are made on demand by GetStyle.
    mStyles.resize(manager.GetDocuments().size());
}

TTextStylePage::~TTextStylePage() = default;

int TTextStylePage::GetDocumentCount() const {
    return static_cast<int>(mManager.GetDocuments().size());
}

TDocumentStyle* TTextStylePage::GetStyle(int nDocument) {
    if (nDocument < 0 || nDocument >= GetDocumentCount()) return nullptr;
    // The vector grows if the manager gained entries after this page was built.
    if (mStyles.size() < mManager.GetDocuments().size())
        mStyles.resize(mManager.GetDocuments().size());
    auto& style = mStyles[static_cast<std::size_t>(nDocument)];
    // A style is created on first use; when CreateStyle returns null the slot stays empty and
    // creation is tried again on the next call.
    if (!style) style.reset(mManager.CreateStyle(nDocument));
    return style.get();
}

int TTextStylePage::GetGroupCount(int nDocument) {
    TDocumentStyle* style = GetStyle(nDocument);
    // Five fixed groups plus one per keyword section: a style with 3 sections gives 8 groups.
    return style ? GroupKeywordFirst + style->GetKeywordSectionCount() : 0;
}

CString TTextStylePage::GetGroupName(int nDocument, int nGroup) {
    static const char* const names[] = {"Text", "Comments", "Strings", "Numbers",
                                        "Preprocessor lines"};
    // Fixed groups have fixed names; later groups name keyword section nGroup-5.
    if (nGroup >= 0 && nGroup < GroupKeywordFirst) return CString(names[nGroup]);
    TDocumentStyle* style = GetStyle(nDocument);
    return style ? style->GetKeywordSectionName(nGroup - GroupKeywordFirst) : CString();
}

// first is 1 for the text colour and 0 for the background, as OnTextColor and OnBackColor pass it;
// 0 is returned when there is no style.
COLORREF TTextStylePage::GetGroupColor(int nDocument, int nGroup, int first) {
    TDocumentStyle* style = GetStyle(nDocument);
    if (style == nullptr) return 0;
    switch (nGroup) {
    case GroupText:
        return style->GetDefaultColor(first, 0);
    case GroupComments:
        return style->GetCommentsColor(first, 0);
    case GroupStrings:
        return style->GetStringColor(first, 0);
    case GroupNumbers:
        return style->GetNumbersColor(first, 0);
    case GroupPreprocessor:
        return style->GetPreprocessorColor(first, 0);
    default:
        return style->GetKeywordsColor(nGroup - GroupKeywordFirst, first, 0);
    }
}

void TTextStylePage::SetGroupColor(int nDocument, int nGroup, int first, COLORREF color) {
    TDocumentStyle* style = GetStyle(nDocument);
    if (style == nullptr) return;
    switch (nGroup) {
    case GroupText:
        style->SetDefaultColor(color, first, 0);
        break;
    case GroupComments:
        style->SetCommentsColor(color, first, 0);
        break;
    case GroupStrings:
        style->SetStringColor(color, first, 0);
        break;
    case GroupNumbers:
        style->SetNumbersColor(color, first, 0);
        break;
    case GroupPreprocessor:
        style->SetPreprocessorColor(color, first, 0);
        break;
    default:
        style->SetKeywordsColor(nGroup - GroupKeywordFirst, color, first, 0);
        break;
    }
    // Marking the style lets ApplyChanges save it; marking the page tells the property sheet it
    // has changes.
    style->SetModified();
    SetModified();
}

void TTextStylePage::ResetStyle(int nDocument) {
    TDocumentStyle* style = GetStyle(nDocument);
    if (style == nullptr) return;
    // NewInstance supplies a style holding default colours; the unique_ptr frees it when the reset
    // ends.
    std::unique_ptr<TDocumentStyle> defaults(style->NewInstance());
    if (!defaults) return;
    // Both colours of every group go through SetGroupColor, so the reset marks the style and page
    // modified like a user edit.
    for (int group = 0; group < GetGroupCount(nDocument); ++group) {
        for (int first = 0; first < 2; ++first) {
            COLORREF color = 0;
            switch (group) {
            case GroupText:
                color = defaults->GetDefaultColor(first, 0);
                break;
            case GroupComments:
                color = defaults->GetCommentsColor(first, 0);
                break;
            case GroupStrings:
                color = defaults->GetStringColor(first, 0);
                break;
            case GroupNumbers:
                color = defaults->GetNumbersColor(first, 0);
                break;
            case GroupPreprocessor:
                color = defaults->GetPreprocessorColor(first, 0);
                break;
            default:
                color = defaults->GetKeywordsColor(group - GroupKeywordFirst, first, 0);
                break;
            }
            SetGroupColor(nDocument, group, first, color);
        }
    }
}

// Only styles that were created and changed are saved, and only successful saves are counted; the
// page's modified mark is cleared either way.
int TTextStylePage::ApplyChanges() {
    int saved = 0;
    for (auto& style : mStyles) {
        if (style && style->IsModified() && style->SaveSettings()) ++saved;
    }
    SetModified(FALSE);
    return saved;
}

BOOL TTextStylePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_DOCTYPE));
    if (types == nullptr) return TRUE;
    // The entries go in in the manager's order, so a combo index equals a document index.
    types->ResetContent();
    for (const TTextDocumentMgr::TEntry& e : mManager.GetDocuments())
        types->AddString(e.name);
    types->SetCurSel(0);
    FillGroups();
    return TRUE;
}

void TTextStylePage::FillGroups() {
    auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_DOCTYPE));
    auto* groups = static_cast<CListBox*>(GetDlgItem(IDC_GROUPS));
    if (types == nullptr || groups == nullptr) return;
    groups->ResetContent();
    // With an empty combo the index is -1 and GetGroupCount gives 0, leaving the list empty.
    const int doc = types->GetCurSel();
    for (int g = 0; g < GetGroupCount(doc); ++g)
        groups->AddString(GetGroupName(doc, g));
    groups->SetCurSel(0);
}

void TTextStylePage::OnDocumentChanged() {
    FillGroups();
}

void TTextStylePage::OnChooseColor(int first) {
    auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_DOCTYPE));
    auto* groups = static_cast<CListBox*>(GetDlgItem(IDC_GROUPS));
    if (types == nullptr || groups == nullptr) return;
    const int doc = types->GetCurSel(), group = groups->GetCurSel();
    // Nothing happens without a selected type and group, or when mfc::gCheckModalLoop refuses the
    // dialog.
    if (doc < 0 || group < 0 || !mfc::gCheckModalLoop("colour dialog")) return;
    const QColor chosen =
        QColorDialog::getColor(mfc::gToQColor(GetGroupColor(doc, group, first)), GetWidget());
    // QColorDialog returns an invalid colour on cancel, so the colour stays.
    if (chosen.isValid()) SetGroupColor(doc, group, first, mfc::gFromQColor(chosen));
}

void TTextStylePage::OnReset() {
    auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_DOCTYPE));
    // Only the selected document type is reset.
    if (types != nullptr && types->GetCurSel() >= 0) ResetStyle(types->GetCurSel());
}

} // namespace qedit
