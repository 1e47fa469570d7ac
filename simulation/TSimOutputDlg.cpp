/*
 * Implements the Simulation Status form view. It builds its own dialog template in code, forwards
 * record (page) management and status messages to a TStatusPresenter, and acts as that presenter's
 * sink by writing whatever labels and log text it is told to show. Status messages arrive as
 * kStatusMessage, whose lParam owns a heap TStatusMessage that OnStatusMessage takes over and
 * hands on. OnInitialUpdate must run before the pane or the minimum sizes exist: it points the
 * message pump at the window, measures the frame box to derive margin and minimum sizes, and
 * creates the pane once. Edit, find, bookmark, print and save-as commands are routed through the
 * message map straight to the pane.
 */
#include "TSimOutputDlg.h"

#include "COutputChildFrame.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Document.h"
#include "platform/qctrl/Translator.h"
#include "platform/qedit/EditCommands.h"
#include "simulation/TOutputEditDoc.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <cstdio>
#include <memory>

// Lets the document template create this view from its runtime class.
IMPLEMENT_DYNCREATE(TSimOutputDlg, CFormView)

BEGIN_MESSAGE_MAP(TSimOutputDlg, CFormView)
ON_MESSAGE(kStatusMessage, &TSimOutputDlg::OnStatusMessage)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, &TSimOutputDlg::OnUpdateFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, &TSimOutputDlg::OnFileSaveAs)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, &TSimOutputDlg::OnUpdateAlwaysEnabled)
ON_COMMAND(ID_FILE_PRINT, &TSimOutputDlg::OnFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &TSimOutputDlg::OnUpdateAlwaysEnabled)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, &TSimOutputDlg::OnFilePrintPreview)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, &TSimOutputDlg::OnUpdateAlwaysEnabled)
ON_COMMAND(ID_EDIT_COPY, &TSimOutputDlg::OnEditCopy)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &TSimOutputDlg::OnUpdateEditCopy)
ON_COMMAND(ID_EDIT_SELECT_ALL, &TSimOutputDlg::OnEditSelectAll)
ON_UPDATE_COMMAND_UI(ID_EDIT_SELECT_ALL, &TSimOutputDlg::OnUpdateEditSelectAll)
ON_COMMAND(qedit::ID_EDIT_DESELECT_ALL, &TSimOutputDlg::OnEditDeselectAll)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_DESELECT_ALL, &TSimOutputDlg::OnUpdateEditDeselectAll)
ON_COMMAND(ID_EDIT_FIND, &TSimOutputDlg::OnEditFind)
ON_UPDATE_COMMAND_UI(ID_EDIT_FIND, &TSimOutputDlg::OnUpdateEditFind)
ON_COMMAND(qedit::ID_EDIT_FIND_NEXT, &TSimOutputDlg::OnEditRepeat)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_FIND_NEXT, &TSimOutputDlg::OnUpdateEditRepeat)
ON_COMMAND(qedit::ID_EDIT_FIND_PREVIOUS, &TSimOutputDlg::OnEditRepeat)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_FIND_PREVIOUS, &TSimOutputDlg::OnUpdateEditRepeat)
ON_COMMAND(qedit::ID_EDIT_GOTO, &TSimOutputDlg::OnEditGoto)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_GOTO, &TSimOutputDlg::OnUpdateGoto)
ON_COMMAND(qedit::ID_EDIT_TOGGLE_BOOKMARK, &TSimOutputDlg::OnToggleBookmark)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_TOGGLE_BOOKMARK, &TSimOutputDlg::OnUpdateToggleBookmark)
ON_COMMAND(qedit::ID_EDIT_CLEAR_ALL_BOOKMARKS, &TSimOutputDlg::OnClearAllBookmarks)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_CLEAR_ALL_BOOKMARKS, &TSimOutputDlg::OnUpdateClearAllBookmarks)
ON_COMMAND(qedit::ID_EDIT_GOTO_NEXT_BOOKMARK, &TSimOutputDlg::OnNextBookmark)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_GOTO_NEXT_BOOKMARK, &TSimOutputDlg::OnUpdateNextBookmark)
ON_COMMAND(qedit::ID_EDIT_GOTO_PREV_BOOKMARK, &TSimOutputDlg::OnPrevBookmark)
ON_UPDATE_COMMAND_UI(qedit::ID_EDIT_GOTO_PREV_BOOKMARK, &TSimOutputDlg::OnUpdatePrevBookmark)
END_MESSAGE_MAP()

namespace {

// ID for the two fixed captions that no code ever addresses.
constexpr UINT kNoId = static_cast<UINT>(-1);

// One statistics row: the caption control, the value control, the caption's translatable text, and
// which counter of TStatusCounts feeds the value.
struct TCountField {
    UINT caption;
    UINT value;
    const char* text;
    // Pointer to member, read as counts.*count, so one loop can serve every counter.
    std::uint32_t simulation::TStatusCounts::*count;
};

// ShowStatistics and ClearStatistics both walk these six rows in this order, so a new counter
// needs only a row here, its two controls in the template and two IDs.
const TCountField kCountFields[] = {
    {TSimOutputDlg::IDC_NODES_CAPTION, TSimOutputDlg::IDC_NODES, "__$$Translatable$$_Total nodes:",
     &simulation::TStatusCounts::mnNodes},
    {TSimOutputDlg::IDC_DEVICES_CAPTION, TSimOutputDlg::IDC_DEVICES, "__$$Translatable$$_Total devices:",
     &simulation::TStatusCounts::mnTotalDevices},
    {TSimOutputDlg::IDC_ACTIVE_CAPTION, TSimOutputDlg::IDC_ACTIVE, "__$$Translatable$$_Active devices:",
     &simulation::TStatusCounts::mnActiveDevices},
    {TSimOutputDlg::IDC_PASSIVE_CAPTION, TSimOutputDlg::IDC_PASSIVE, "__$$Translatable$$_Passive devices:",
     &simulation::TStatusCounts::mnPassiveDevices},
    {TSimOutputDlg::IDC_INDEPENDENT_CAPTION, TSimOutputDlg::IDC_INDEPENDENT,
     "__$$Translatable$$_Independent sources:", &simulation::TStatusCounts::mnIndependentSources},
    {TSimOutputDlg::IDC_CONTROLLED_CAPTION, TSimOutputDlg::IDC_CONTROLLED, "__$$Translatable$$_Controlled sources:",
     &simulation::TStatusCounts::mnControlledSources},
};

} // namespace

void TSimOutputDlg::RegisterDialogTemplate() {
    // Coordinates are in dialog units; the caption text here is what the template holds before any
    // translation.
    mfc::TDialogTemplate t("Simulation Status", 450, 137);
    t.Frame(IDC_FRAME, 7, 7, 424, 39)
        .Static(kNoId, "Input file:", 11, 10, 35, 8)
        .Static(IDC_INPUT_NAME, "", 52, 10, 311, 9)
        .Static(IDC_OUTPUT_NAME, "", 239, 10, 140, 9)
        .Static(kNoId, "Progress:", 11, 22, 30, 8)
        .Static(IDC_STAGE, "", 51, 22, 367, 8)
        .Static(IDC_PROGRESS, "", 50, 33, 372, 8)
        .Static(IDC_NODES_CAPTION, "", 10, 51, 45, 8)
        .Static(IDC_NODES, "", 62, 51, 29, 8)
        .Static(IDC_DEVICES_CAPTION, "", 10, 62, 48, 8)
        .Static(IDC_DEVICES, "", 62, 62, 31, 8)
        .Static(IDC_ACTIVE_CAPTION, "", 102, 51, 53, 8)
        .Static(IDC_ACTIVE, "", 162, 51, 32, 8)
        .Static(IDC_PASSIVE_CAPTION, "", 101, 62, 56, 8)
        .Static(IDC_PASSIVE, "", 162, 62, 36, 8)
        .Static(IDC_INDEPENDENT_CAPTION, "", 202, 51, 71, 8)
        .Static(IDC_INDEPENDENT, "", 282, 51, 50, 8)
        .Static(IDC_CONTROLLED_CAPTION, "", 202, 62, 66, 8)
        .Static(IDC_CONTROLLED, "", 282, 62, 50, 8)
        .Static(IDC_TEMPERATURE, "", 332, 52, 82, 8)
        .Custom(IDC_PANE, 6, 78, 421, 57);
    // Stored under IDD, the same ID that the constructor passes to CFormView.
    mfc::gSetDialogTemplate(IDD, t);
}

// mPump is declared before mPresenter, so it is already constructed when the presenter receives a
// reference to it; the template is registered before any window is created from IDD.
TSimOutputDlg::TSimOutputDlg() : CFormView(IDD), mPresenter(*this, mPump) { RegisterDialogTemplate(); }

TSimOutputDlg::~TSimOutputDlg() = default; // the presenter deletes the records before the pane goes

// Each record call below only forwards to the presenter, which keeps the page list.
TOutputPage* TSimOutputDlg::AddPage() { return mPresenter.AddPage(); }
void TSimOutputDlg::RemovePage(TOutputPage* page) { mPresenter.RemovePage(page); }
void TSimOutputDlg::RemovePages(const std::vector<TOutputPage*>& pages) { mPresenter.RemovePages(pages); }
std::vector<TOutputPage*> TSimOutputDlg::TakePages(const std::vector<TOutputPage*>& pages) {
    return mPresenter.TakePages(pages);
}
TOutputPage* TSimOutputDlg::GetCurrentPage() const { return mPresenter.GetCurrentPage(); }
bool TSimOutputDlg::HasPage(const TOutputPage* page) const { return mPresenter.HasPage(page); }
std::size_t TSimOutputDlg::GetPageCount() const { return mPresenter.GetPageCount(); }
void TSimOutputDlg::SetPage(TOutputPage* page) { mPresenter.SetPage(page); }

// Converts the presenter's bool into the BOOL the virtual signature returns.
BOOL TSimOutputDlg::OpenSourceAtLine(const CString& fileName, int line) {
    return mPresenter.OpenSourceAtLine(fileName, line) ? TRUE : FALSE;
}

LRESULT TSimOutputDlg::OnStatusMessage(WPARAM, LPARAM lParam) {
    // Taking ownership first frees the message on every path, including when the presenter ignores
    // it.
    std::unique_ptr<TStatusMessage> message(reinterpret_cast<TStatusMessage*>(lParam));
    return mPresenter.OnStatusMessage(std::move(message)) ? 1 : 0;
}

// A null message is ignored; otherwise its text is appended and the pane scrolls to it.
void TSimOutputDlg::AppendOutputMessage(const TStatusMessage* message) {
    if (message != nullptr) mPane.AppendTextAndScroll(message->msText);
}

void TSimOutputDlg::SavePaneDocument() { mPane.SaveDocument(); }
void TSimOutputDlg::RefreshPane() { mPane.Refresh(); }
void TSimOutputDlg::GotoLine(int nLine) { mPane.GotoLine(nLine); }

CSize TSimOutputDlg::GetMinimumFrameSize() const {
    // mnMinWidth already contains two margins, so this adds two more: margin 10 and a frame box
    // 400 wide give 420 + 20 = 440.
    return CSize(static_cast<int>(mnMinWidth + 2 * mnMargin), static_cast<int>(mnMinHeight));
}

// ---- what the presenter shows

void TSimOutputDlg::SetLabel(UINT nID, const CString& text) { SetDlgItemText(static_cast<int>(nID), text); }

// These four write a label by control ID through SetDlgItemText.
void TSimOutputDlg::ShowInputName(const CString& name) { SetLabel(IDC_INPUT_NAME, name); }
void TSimOutputDlg::ShowOutputName(const CString& name) { SetLabel(IDC_OUTPUT_NAME, name); }
void TSimOutputDlg::ShowStage(const CString& text) { SetLabel(IDC_STAGE, text); }
void TSimOutputDlg::ShowProgressText(const CString& text) { SetLabel(IDC_PROGRESS, text); }

void TSimOutputDlg::ShowStatistics(const simulation::TStatusCounts& counts) {
    for (const TCountField& field : kCountFields) {
        // The caption is translated on every call, so it follows the current language.
        SetLabel(field.caption, qlang::gTranslate(field.text));
        char text[16];
        // 16 bytes hold any int, since the longest, -2147483648, is 11 characters plus the
        // terminator.
        std::snprintf(text, sizeof text, "%d", static_cast<int>(counts.*field.count));
        SetLabel(field.value, CString(text));
    }
    // The temperature arrives as ready-made text and is shown unchanged.
    SetLabel(IDC_TEMPERATURE, counts.msTemperature);
}

// Blanks the captions as well as the values, so the whole statistics area goes empty.
void TSimOutputDlg::ClearStatistics() {
    for (const TCountField& field : kCountFields) {
        SetLabel(field.caption, CString());
        SetLabel(field.value, CString());
    }
    SetLabel(IDC_TEMPERATURE, CString());
}

// A null log loads the pane with no page and empty text.
void TSimOutputDlg::LoadLog(const CString* log) {
    if (log == nullptr) {
        mPane.LoadPage(nullptr, CString());
        return;
    }
    mPane.ClearSelection();
    // Always loaded, even for the record shown: the presenter has just marked every output text
    // numbered so far as part of this log.
    mPane.LoadPage(mPresenter.GetCurrentPage(), *log);
}

void TSimOutputDlg::AppendLog(const CString& text) { mPane.AppendTextAndScroll(text); }

// ---- window

BOOL TSimOutputDlg::PreCreateWindow(CREATESTRUCT& cs) {
    // Keeps the form from painting over its child controls and the pane.
    cs.style |= WS_CLIPCHILDREN;
    return CFormView::PreCreateWindow(cs);
}

// Binds the CStatic members to their controls; OnInitialUpdate needs these bindings to recolour
// and hide labels. The captions are never bound and are written only by ID.
void TSimOutputDlg::DoDataExchange(CDataExchange* pDX) {
    CFormView::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_INPUT_NAME, m_stInputName);
    DDX_Control(pDX, IDC_OUTPUT_NAME, m_stOutputName);
    DDX_Control(pDX, IDC_STAGE, m_stStage);
    DDX_Control(pDX, IDC_PROGRESS, m_stProgress);
    DDX_Control(pDX, IDC_NODES, m_stNodes);
    DDX_Control(pDX, IDC_DEVICES, m_stDevices);
    DDX_Control(pDX, IDC_ACTIVE, m_stActive);
    DDX_Control(pDX, IDC_PASSIVE, m_stPassive);
    DDX_Control(pDX, IDC_INDEPENDENT, m_stIndependent);
    DDX_Control(pDX, IDC_CONTROLLED, m_stControlled);
    DDX_Control(pDX, IDC_TEMPERATURE, m_stTemperature);
}

void TSimOutputDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // Runs on every update, before the early return, so the pump always posts to this window's
    // handle.
    mPump.SetWindow(m_hWnd);
    if (mPane.GetTemplate() != nullptr) return; // the pane is made once
    // The document title is set only on the first update.
    if (CDocument* doc = GetDocument()) doc->SetTitle(qlang::gTranslate("__$$Translatable$$_Simulation Status"));

    // The names show in blue.
    for (CStatic* label : {&m_stInputName, &m_stOutputName}) {
        // A label with no widget keeps its default colour.
        if (QWidget* widget = label->GetWidget()) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
            widget->setPalette(palette);
        }
    }
    // Hidden in the form: the output name, and the pane's place.
    m_stOutputName.ShowWindow(SW_HIDE);

    // The margin is the gap between the view's left edge and the frame box; the clamp stops a
    // negative gap. Example: view.left 100, frame.left 110, frame 400 by 40 gives margin 10,
    // minimum width 420, minimum height 320.
    CRect view, frame;
    GetWindowRect(&view);
    if (CWnd* box = GetDlgItem(IDC_FRAME)) box->GetWindowRect(&frame);
    mnMargin = static_cast<UINT>(std::max(0, static_cast<int>(frame.left - view.left)));
    mnMinWidth = 2 * mnMargin + static_cast<UINT>(frame.Width());
    mnMinHeight = 8 * static_cast<UINT>(frame.Height());
    // Enforces the same minimum on the form's widget that OnGetMinMaxInfo reports.
    if (QWidget* form = GetWidget()) form->setMinimumSize(static_cast<int>(mnMinWidth), static_cast<int>(mnMinHeight));

    // The pane gets its own document, frame and view classes and is placed at IDC_PANE.
    mPane.Create(this, IDC_PANE, RUNTIME_CLASS(TOutputEditDoc), RUNTIME_CLASS(TDFVFrameWnd),
                 RUNTIME_CLASS(TOutputEditView));
    mPane.ShowWindow(SW_HIDE);
    // The pane follows the form's size from now on.
    CRect client;
    GetClientRect(&client);
    // Called directly so the pane is stretched to the current client size at once, without waiting
    // for a resize.
    OnSize(SIZE_RESTORED, client.Width(), client.Height());
    // Comes after the sizes are computed, because GetMinimumFrameSize is zero until then.
    if (auto* child = dynamic_cast<COutputChildFrame*>(GetParentFrame())) child->ApplyMinimumTrackSize();
}

// Keeps the pane's top-left corner and stretches its right and bottom edges to one margin from the
// client edge. Example: place.left 10, cx 500, margin 10 gives right 490; with cx 15, max keeps
// right at 10, a zero width rather than a negative one.
void TSimOutputDlg::OnSize(UINT nType, int cx, int cy) {
    CFormView::OnSize(nType, cx, cy);
    CFrameWnd* frame = mPane.GetFrame();
    // Sizes that arrive before the pane is created are ignored.
    if (frame == nullptr || mPane.GetWidget() == nullptr) return;
    CRect place;
    mPane.GetWindowRect(&place);
    ScreenToClient(&place);
    const int margin = static_cast<int>(mnMargin);
    mPane.MoveTo(CRect(place.left, place.top, std::max(place.left, cx - margin), std::max(place.top, cy - margin)));
}

// Only hides, so the view, its presenter and every record stay alive for the next show.
void TSimOutputDlg::OnClose() { ShowWindow(SW_HIDE); }

// Empty on purpose: the form shows no context menu of its own.
void TSimOutputDlg::OnContextMenu(CWnd*, CPoint) {}

// Both values stay zero until the first update, so no minimum applies before then.
void TSimOutputDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    lpMMI->ptMinTrackSize.x = static_cast<LONG>(mnMinWidth);
    lpMMI->ptMinTrackSize.y = static_cast<LONG>(mnMinHeight);
}

// ---- commands

void TSimOutputDlg::OnUpdateFileSave(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
// Shared by Save As, Print and Print Preview.
void TSimOutputDlg::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }
void TSimOutputDlg::OnFileSaveAs() { mPane.SaveAs(); }
void TSimOutputDlg::OnFilePrint() { mPane.OnFilePrint(); }
void TSimOutputDlg::OnFilePrintPreview() { mPane.OnFilePrintPreview(); }
void TSimOutputDlg::OnEditCopy() { mPane.OnEditCopy(); }
void TSimOutputDlg::OnUpdateEditCopy(CCmdUI* pCmdUI) { mPane.OnUpdateEditCopy(pCmdUI); }
void TSimOutputDlg::OnEditSelectAll() { mPane.OnEditSelectAll(); }
void TSimOutputDlg::OnUpdateEditSelectAll(CCmdUI* pCmdUI) { mPane.OnUpdateEditSelectAll(pCmdUI); }
void TSimOutputDlg::OnEditDeselectAll() { mPane.OnEditDeselectAll(); }
void TSimOutputDlg::OnUpdateEditDeselectAll(CCmdUI* pCmdUI) { mPane.OnUpdateEditDeselectAll(pCmdUI); }
void TSimOutputDlg::OnEditFind() { mPane.OnEditFind(); }
// Find uses the pane's generic enabler rather than a find-specific one.
void TSimOutputDlg::OnUpdateEditFind(CCmdUI* pCmdUI) { mPane.OnUpdateEnable(pCmdUI); }
// Find Next and Find Previous both map here, so this single call serves both commands.
void TSimOutputDlg::OnEditRepeat() { mPane.OnEditRepeat(); }
void TSimOutputDlg::OnUpdateEditRepeat(CCmdUI* pCmdUI) { mPane.OnUpdateEditRepeat(pCmdUI); }
void TSimOutputDlg::OnEditGoto() { mPane.OnEditGoto(); }
void TSimOutputDlg::OnUpdateGoto(CCmdUI* pCmdUI) { mPane.OnUpdateGoto(pCmdUI); }
void TSimOutputDlg::OnToggleBookmark() { mPane.OnToggleBookmark(); }
void TSimOutputDlg::OnUpdateToggleBookmark(CCmdUI* pCmdUI) { mPane.OnUpdateToggleBookmark(pCmdUI); }
void TSimOutputDlg::OnClearAllBookmarks() { mPane.OnClearAllBookmarks(); }
void TSimOutputDlg::OnUpdateClearAllBookmarks(CCmdUI* pCmdUI) { mPane.OnUpdateClearAllBookmarks(pCmdUI); }
void TSimOutputDlg::OnNextBookmark() { mPane.OnNextBookmark(); }
void TSimOutputDlg::OnUpdateNextBookmark(CCmdUI* pCmdUI) { mPane.OnUpdateNextBookmark(pCmdUI); }
void TSimOutputDlg::OnPrevBookmark() { mPane.OnPrevBookmark(); }
void TSimOutputDlg::OnUpdatePrevBookmark(CCmdUI* pCmdUI) { mPane.OnUpdatePrevBookmark(pCmdUI); }
