/*
 * Hosts the output pane in a parent window. Create subclasses a placeholder control, builds a
 * TDFVDocTemplate sized to the placeholder's rectangle and opens one new document, which creates a
 * TDFVFrameWnd child frame with the view inside it. Every later call finds the document through
 * the template and the view through the document, so each operation does nothing when either is
 * missing. The template hands back the frame it made only while that window still exists, and the
 * frame's File New and File Open go back through the active document's template. Commands and
 * their update handlers are passed straight to the view.
 */
#include "TOutputEditCtrl.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/qctrl/Controls.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputEditDoc.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"

#include <algorithm>
#include <mutex>

// ---- TDFVDocTemplate

IMPLEMENT_DYNAMIC(TDFVDocTemplate, CSingleDocTemplate)

TDFVDocTemplate::TDFVDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                 CRuntimeClass* pViewClass)
    : CSingleDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

// Builds the frame itself so that LoadFrame receives the owner, rectangle and styles stored on
// this template. The frame class must derive from TDFVFrameWnd; any other object is deleted and
// null is returned. The create context carries the view class and the document, so creating the
// frame window also creates the view.
CFrameWnd* TDFVDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
    if (m_pFrameClass == nullptr) return nullptr;
    CObject* object = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<TDFVFrameWnd*>(object);
    if (frame == nullptr) {
        delete object;
        return nullptr;
    }
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewDocTemplate = this;
    context.m_pCurrentFrame = pOther;
    if (!frame->LoadFrame(m_nIDResource, m_dwFrameStyle, m_rcFrame, m_pOwner, m_dwFrameExStyle, &context)) {
        delete frame;
        return nullptr;
    }
    // GetReusedFrame checks mhFrame, because m_pFrame alone cannot tell whether the window has
    // since been destroyed.
    m_pFrame = frame;
    mhFrame = frame->m_hWnd;
    return frame;
}

// FromHandlePermanent maps the stored handle back to its permanent CWnd. Once the frame window is
// destroyed, that lookup no longer yields m_pFrame, so null is returned.
CFrameWnd* TDFVDocTemplate::GetReusedFrame(CDocument*) {
    // The frame this template made, while its window lives; never the application's main window.
    return mhFrame != nullptr && CWnd::FromHandlePermanent(mhFrame) == m_pFrame ? m_pFrame : nullptr;
}

// Builds the dialog's filter from the template's doc strings only when both the filter name and
// the extension are present, then always appends an all-files pair. Each name and pattern ends in
// '\0', and an extra '\0' ends the list, as OPENFILENAME expects. For example, name "Log (*.log)"
// with extension ".log" gives "Log (*.log)\0*.log\0All Files (*.*)\0*.*\0\0".
BOOL TDFVDocTemplate::PromptFileName(CString& rName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog) {
    TFileDialog dialog("MRPATH", bOpenFileDialog, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    CString title;
    AfxLoadString(nIDSTitle, title);
    dialog.m_ofn.lpstrTitle = title.GetString();
    dialog.m_ofn.Flags |= lFlags;
    CString filterName, filterExt;
    std::string filter;
    if (GetDocString(filterName, CDocTemplate::filterName) && GetDocString(filterExt, CDocTemplate::filterExt) &&
        !filterName.IsEmpty() && !filterExt.IsEmpty()) {
        // Mid(1) drops the extension's leading dot, so ".log" becomes "log". nFilterIndex 1
        // preselects this first pair.
        dialog.m_ofn.lpstrDefExt = filterExt.Mid(1, filterExt.GetLength()).GetString();
        filter.append(filterName.GetString()).push_back('\0');
        filter.append("*").append(filterExt.GetString()).push_back('\0');
        dialog.m_ofn.nFilterIndex = 1;
    }
    CString all;
    AfxLoadString(AFX_IDS_ALLFILTER, all);
    // When the all-files resource string is missing, the literal label is used instead.
    filter.append(all.IsEmpty() ? "All Files (*.*)" : all.GetString()).push_back('\0');
    filter.append("*.*").push_back('\0');
    filter.push_back('\0');
    dialog.m_ofn.lpstrFilter = filter;
    dialog.m_ofn.lpstrFile = rName.GetString();
    // On cancel, rName keeps whatever it held before.
    if (dialog.DoModal() != IDOK) return FALSE;
    rName = dialog.GetPathName();
    return TRUE;
}

// ---- TDFVFrameWnd

IMPLEMENT_DYNCREATE(TDFVFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(TDFVFrameWnd, CFrameWnd)
ON_COMMAND(ID_FILE_NEW, &TDFVFrameWnd::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, &TDFVFrameWnd::OnFileOpen)
END_MESSAGE_MAP()

TDFVFrameWnd::TDFVFrameWnd() = default;

// Sets the help and resource ids, then takes the window title from the first '\n'-separated part
// of the resource string. "Output\nOut" gives "Output", a string without '\n' is used whole, and a
// missing string leaves the title unchanged. The window is created at the given rectangle and
// styles before the menu and accelerators are loaded from the same id.
BOOL TDFVFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, const RECT& rect, CWnd* pParentWnd,
                             DWORD dwExStyle, CCreateContext* pContext) {
    m_nIDHelp = nIDResource;
    m_nIDResource = nIDResource;
    CString strings;
    if (AfxLoadString(nIDResource, strings)) {
        const int nl = strings.Find('\n');
        m_strTitle = nl < 0 ? strings : strings.Left(nl);
    }
    if (!CreateEx(dwExStyle, nullptr, m_strTitle, dwDefaultStyle, rect, pParentWnd, 0, pContext)) return FALSE;
    m_hMenuDefault.LoadMenu(nIDResource);
    LoadAccelTable(nIDResource);
    return TRUE;
}

// Only a document whose template is a TDFVDocTemplate gets this prompt, and the chosen path is
// opened through that same template.
void TDFVFrameWnd::OnFileOpen() {
    CDocument* doc = GetActiveDocument();
    auto* docTemplate = doc ? dynamic_cast<TDFVDocTemplate*>(doc->GetDocTemplate()) : nullptr;
    if (docTemplate == nullptr) return;
    CString name;
    if (!docTemplate->PromptFileName(name, AFX_IDS_OPENFILE, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, TRUE)) return;
    docTemplate->OpenDocumentFile(name, TRUE);
}

// Opening a null path through the active document's template asks it for a new document. With no
// active document, nothing happens.
void TDFVFrameWnd::OnFileNew() {
    CDocument* doc = GetActiveDocument();
    if (CDocTemplate* docTemplate = doc ? doc->GetDocTemplate() : nullptr)
        docTemplate->OpenDocumentFile(nullptr, TRUE);
}

// ---- TOutputEditCtrl

TOutputEditCtrl::TOutputEditCtrl() = default;

// A control that never made its template has nothing to close. Otherwise the document is closed
// while its template still exists, and the template is deleted afterwards.
TOutputEditCtrl::~TOutputEditCtrl() {
    if (mpTemplate == nullptr) return;
    // Closing the document destroys the frame and the view with it.
    if (CDocument* doc = GetDocument()) doc->OnCloseDocument();
    delete mpTemplate;
}

bool TOutputEditCtrl::Create(CWnd* pParent, UINT nID, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                             CRuntimeClass* pViewClass) {
    // Once a template exists, every further call returns false. A call that failed before making
    // the template can be retried.
    if (pParent == nullptr || mpTemplate != nullptr) return false;
    mpParent = pParent;
    if (!SubclassDlgItem(nID, pParent)) return false;
    mpTemplate = new TDFVDocTemplate(kTemplateId, pDocClass, pFrameClass, pViewClass);
    mpTemplate->m_pOwner = pParent;
    CRect rect;
    // The placeholder's screen rectangle, converted to parent-client coordinates, becomes the
    // frame's rectangle, so the pane covers the placeholder exactly.
    GetWindowRect(&rect);
    pParent->ScreenToClient(&rect);
    mpTemplate->m_rcFrame = rect;
    mpTemplate->m_dwFrameStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
    mpTemplate->m_dwFrameExStyle = 0;
    // Success needs both the new document and its view; a document without a view still gives
    // false.
    return mpTemplate->OpenDocumentFile(nullptr, TRUE) != nullptr && GetView() != nullptr;
}

// A single-document template holds at most one document. Its first document is taken, and a
// document of another class gives null.
TOutputEditDoc* TOutputEditCtrl::GetDocument() const {
    if (mpTemplate == nullptr) return nullptr;
    POSITION pos = mpTemplate->GetFirstDocPosition();
    return pos ? dynamic_cast<TOutputEditDoc*>(mpTemplate->GetNextDoc(pos)) : nullptr;
}

TOutputEditView* TOutputEditCtrl::GetView() const {
    TOutputEditDoc* doc = GetDocument();
    if (doc == nullptr) return nullptr;
    POSITION pos = doc->GetFirstViewPosition();
    return pos ? dynamic_cast<TOutputEditView*>(doc->GetNextView(pos)) : nullptr;
}

CFrameWnd* TOutputEditCtrl::GetFrame() const {
    TOutputEditView* view = GetView();
    return view ? view->GetParentFrame() : nullptr;
}

// A null page always goes through and empties the pane. A non-null page equal to the shown one
// returns at once, so repeated calls for the same record do not move the cursor back to the end.
void TOutputEditCtrl::ShowPage(TOutputPage* page) {
    TOutputEditDoc* doc = GetDocument();
    if (doc == nullptr || GetView() == nullptr) return;
    if (page != nullptr && doc->GetShownPage() == page) return;
    CString log;
    if (page != nullptr) {
        // The run may still be appending to it on another thread.
        std::lock_guard<win::TCriticalSection> statusLock(gStatusLock());
        log = page->msOutputLog;
    }
    LoadPage(page, log);
}

// The shown page is set before the buffer is refilled, and an initialized buffer is freed first so
// the old log's lines do not remain. A null page loads empty text and leaves the cursor alone; a
// full repaint follows either way.
void TOutputEditCtrl::LoadPage(TOutputPage* page, const CString& log) {
    TOutputEditDoc* doc = GetDocument();
    TOutputEditView* view = GetView();
    if (doc == nullptr || view == nullptr) return;
    doc->SetShownPage(page);
    TOutputEditDoc::TOutputTextBuffer& buffer = doc->GetTextBuffer();
    if (buffer.IsInitialized()) buffer.FreeAll();
    // The log is ANSI text; converting it through CStringU and back leaves it in the code page
    // the buffer reads.
    buffer.LoadLog(page ? CStringU().FromAnsi(log).ToAnsi() : CString());
    if (page) gMoveCursorToEnd(view);
    view->Invalidate(TRUE);
}

void TOutputEditCtrl::AppendTextAndScroll(const CString& text) {
    TOutputEditView* view = GetView();
    if (view == nullptr) return;
    gMoveCursorToEnd(view);
    view->AppendTextAndScroll(text.GetString(), FALSE, FALSE);
}

// The comparison with GetPathName is exact, so a name that differs only in letter case or
// separators still appends.
void TOutputEditCtrl::AppendText(const CString& name, const CString& text) {
    TOutputEditDoc* doc = GetDocument();
    TOutputEditView* view = GetView();
    if (doc == nullptr || view == nullptr || doc->GetPathName() == name) return;
    gMoveCursorToEnd(view);
    view->AppendText(text.GetString(), FALSE);
}

BOOL TOutputEditCtrl::SaveDocument() {
    TOutputEditDoc* doc = GetDocument();
    return doc && GetView() ? doc->OnSaveDocument(nullptr) : FALSE;
}

// With a null path and bReplace TRUE, DoSave runs the document's Save As prompt, and the document
// then takes the chosen name.
BOOL TOutputEditCtrl::SaveAs() {
    TOutputEditDoc* doc = GetDocument();
    return doc && GetView() ? doc->DoSave(nullptr, TRUE) : FALSE;
}

void TOutputEditCtrl::ClearSelection() {
    if (TOutputEditView* view = GetView()) view->SetSelection(CPoint(0, 0), CPoint(0, 0));
}

void TOutputEditCtrl::Refresh() {
    if (TOutputEditView* view = GetView()) view->UpdateView(nullptr, nullptr, 0x1000, -1);
}

void TOutputEditCtrl::MoveTo(const CRect& rect) {
    if (GetView() == nullptr) return;
    if (CFrameWnd* frame = GetFrame()) frame->MoveWindow(&rect, FALSE);
}

// Sends the view character 13, the carriage return, as if it had been typed.
void TOutputEditCtrl::TypeReturn() {
    if (TOutputEditView* view = GetView()) view->OnChar(13, 0, 0);
}

// The line is capped at the view's line count, so 500 in a 120-line log goes to 120. Lower values
// pass through unchanged.
void TOutputEditCtrl::GotoLine(int nLine) {
    if (TOutputEditView* view = GetView()) view->GotoLine(std::min(nLine, view->GetLineCount()));
}

namespace {
// Routes the command id through the view's command map as CN_COMMAND, so whichever handler that
// map or its bases holds will run. A null view does nothing.
void Forward(TOutputEditView* view, UINT nID) {
    if (view) view->OnCmdMsg(nID, CN_COMMAND, nullptr, nullptr);
}
} // namespace

void TOutputEditCtrl::OnFilePrint() { Forward(GetView(), ID_FILE_PRINT); }
void TOutputEditCtrl::OnFilePrintPreview() { Forward(GetView(), ID_FILE_PRINT_PREVIEW); }
void TOutputEditCtrl::OnEditCopy() {
    if (TOutputEditView* view = GetView()) view->OnEditCopy();
}
void TOutputEditCtrl::OnEditSelectAll() {
    if (TOutputEditView* view = GetView()) view->OnEditSelectAll();
}
void TOutputEditCtrl::OnEditDeselectAll() {
    if (TOutputEditView* view = GetView()) view->OnEditDeselectAll();
}
void TOutputEditCtrl::OnEditFind() {
    if (TOutputEditView* view = GetView()) view->OnEditFind();
}
void TOutputEditCtrl::OnEditRepeat() {
    if (TOutputEditView* view = GetView()) view->OnEditRepeat();
}
void TOutputEditCtrl::OnEditGoto() {
    if (TOutputEditView* view = GetView()) view->OnEditGoto();
}
void TOutputEditCtrl::OnToggleBookmark() {
    if (TOutputEditView* view = GetView()) view->OnToggleBookmark();
}
void TOutputEditCtrl::OnClearAllBookmarks() {
    if (TOutputEditView* view = GetView()) view->OnClearAllBookmarks();
}
void TOutputEditCtrl::OnNextBookmark() {
    if (TOutputEditView* view = GetView()) view->OnNextBookmark();
}
void TOutputEditCtrl::OnPrevBookmark() {
    if (TOutputEditView* view = GetView()) view->OnPrevBookmark();
}

// Defines an update handler that passes the CCmdUI to the view's handler of the same name, and
// does nothing without a view.
#define VARKON_FORWARD_UPDATE(name)                                                                \
    void TOutputEditCtrl::name(CCmdUI* pCmdUI) {                                                   \
        if (TOutputEditView* view = GetView()) view->name(pCmdUI);                                 \
    }
VARKON_FORWARD_UPDATE(OnUpdateEditCopy)
VARKON_FORWARD_UPDATE(OnUpdateEditSelectAll)
VARKON_FORWARD_UPDATE(OnUpdateEditDeselectAll)
VARKON_FORWARD_UPDATE(OnUpdateEditRepeat)
VARKON_FORWARD_UPDATE(OnUpdateGoto)
VARKON_FORWARD_UPDATE(OnUpdateToggleBookmark)
VARKON_FORWARD_UPDATE(OnUpdateClearAllBookmarks)
VARKON_FORWARD_UPDATE(OnUpdateNextBookmark)
VARKON_FORWARD_UPDATE(OnUpdatePrevBookmark)
#undef VARKON_FORWARD_UPDATE

void TOutputEditCtrl::OnUpdateEnable(CCmdUI* pCmdUI) { pCmdUI->Enable(GetView() != nullptr); }
