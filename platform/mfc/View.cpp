/*
 * A view attaches to its document when it is created with a create context that names one, and
 * detaches in its destructor. Commands its window does not handle go on to that document. On
 * destruction it stops being its frame's active view, and it deletes itself once its window is
 * gone.
 */
#include "platform/mfc/View.h"

#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"

#include <QWidget>

IMPLEMENT_DYNAMIC(CView, CWnd)

CView::CView() = default;

CView::~CView() {
    // Lets the document drop its pointer to this view, so it holds no pointer to a deleted view.
    if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView* pSender, LPARAM, CObject*) {
    // The view that made the change is skipped; a null sender, as from OnInitialUpdate, always
    // repaints.
    if (pSender != this) Invalidate(TRUE);
}

void CView::OnActivateView(BOOL bActivate, CView*, CView*) {
    if (bActivate && GetWidget() != nullptr && !GetWidget()->hasFocus())
        GetWidget()->setFocus(Qt::OtherFocusReason);
}

CFrameWnd* CView::EnsureParentFrame() const {
    return GetParentFrame();
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // The window's own handlers go first; a view without a document has nowhere to forward the
    // command.
    return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_INITIALUPDATE) {
        OnInitialUpdate();
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

int CView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    if (context != nullptr && context->m_pCurrentDoc != nullptr)
        context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy() {
    if (CFrameWnd* frame = GetParentFrame()) {
        // Keeps the frame from holding a pointer to a destroyed view as its active one.
        if (frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
    }
    CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
    // Views belong to their windows.
    delete this;
}
