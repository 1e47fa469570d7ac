// CView: a window that shows a document inside a frame. Commands reach the view first and go
// on to its document.
#pragma once

#include "platform/mfc/Wnd.h"

class CDocument;
class CFrameWnd;

constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
    virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
    virtual void OnActivateFrame(UINT nState, CFrameWnd* pFrameWnd) {}
    // The frame that holds the view.
    CFrameWnd* EnsureParentFrame() const;

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnDestroy() override;
    void PostNcDestroy() override;

protected:
    CDocument* m_pDocument = nullptr;
    friend class CDocument;
};
