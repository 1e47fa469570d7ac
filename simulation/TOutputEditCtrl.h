// The output pane's host: it takes over a placeholder control of the status view's form and
// owns a single-document template that makes the pane's document, a child frame over the
// placeholder's area and the read-only log view in it. The status view talks to the pane only
// through this host; every operation does nothing while the pane has no document or view.
//
// Thread rule: the GUI thread only.
#pragma once

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"

class CCmdUI;
class TOutputEditDoc;
class TOutputEditView;
class TOutputPage;

// A single-document template whose frame is a child window of a given owner, at a given
// rectangle of the owner's client area. The frame it made is the one it reuses.
class TDFVDocTemplate : public CSingleDocTemplate {
    DECLARE_DYNAMIC(TDFVDocTemplate)
public:
    TDFVDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                    CRuntimeClass* pViewClass);

    CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) override;
    // The open or save dialog that remembers its folder under "MRPATH"; TRUE with the path in
    // rName when the user confirmed.
    virtual BOOL PromptFileName(CString& rName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog);

    CWnd* m_pOwner = nullptr; // receives the frame; asked to open a log line's source file
    CRect m_rcFrame;          // owner-client coordinates
    DWORD m_dwFrameStyle = 0;
    DWORD m_dwFrameExStyle = 0;
    CFrameWnd* m_pFrame = nullptr;

protected:
    CFrameWnd* GetReusedFrame(CDocument* pDoc) override;

private:
    HWND mhFrame = nullptr; // tells whether m_pFrame still lives
};

// A frame window loaded at an explicit rectangle with an extended style.
class TDFVFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(TDFVFrameWnd)
public:
    TDFVFrameWnd();
    using CFrameWnd::LoadFrame;
    // No initial update is sent here: the template's initial frame update does it.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, const RECT& rect, CWnd* pParentWnd,
                           DWORD dwExStyle, CCreateContext* pContext);

    void OnFileNew();
    void OnFileOpen();

protected:
    DECLARE_MESSAGE_MAP()
};

class TOutputEditCtrl : public CWnd {
public:
    static constexpr UINT kTemplateId = 1;

    TOutputEditCtrl();
    // Deletes the template, and with it the document, frame and view.
    ~TOutputEditCtrl() override;

    // Takes over control nID of the parent and opens a new, empty pane over its area; false when
    // the control is missing or the pane could not be made.
    bool Create(CWnd* pParent, UINT nID, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                CRuntimeClass* pViewClass);

    TDFVDocTemplate* GetTemplate() const { return mpTemplate; }
    TOutputEditDoc* GetDocument() const;
    TOutputEditView* GetView() const;
    CFrameWnd* GetFrame() const;

    // Loads the record's whole log (null: empties the pane), unless that record is shown already.
    void ShowPage(TOutputPage* page);
    // Loads the given log as the record's, shown or not (the caller copied it under the status
    // lock); the cursor goes to the end.
    void LoadPage(TOutputPage* page, const CString& log);
    // The cursor goes to the log's end, then the text follows there and is scrolled into view.
    void AppendTextAndScroll(const CString& text);
    // Appends when the document is not the file of that name (exact comparison).
    void AppendText(const CString& name, const CString& text);
    BOOL SaveDocument();
    BOOL SaveAs();
    void ClearSelection();
    void Refresh();
    // Moves the pane's frame (parent-client coordinates) without repainting.
    void MoveTo(const CRect& rect);
    void TypeReturn();
    void GotoLine(int nLine);

    // Commands and their update handlers, passed to the view.
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnEditCopy();
    void OnEditSelectAll();
    void OnEditDeselectAll();
    void OnEditFind();
    void OnEditRepeat();
    void OnEditGoto();
    void OnToggleBookmark();
    void OnClearAllBookmarks();
    void OnNextBookmark();
    void OnPrevBookmark();
    void OnUpdateEditCopy(CCmdUI* pCmdUI);
    void OnUpdateEditSelectAll(CCmdUI* pCmdUI);
    void OnUpdateEditDeselectAll(CCmdUI* pCmdUI);
    void OnUpdateEditRepeat(CCmdUI* pCmdUI);
    void OnUpdateGoto(CCmdUI* pCmdUI);
    void OnUpdateToggleBookmark(CCmdUI* pCmdUI);
    void OnUpdateClearAllBookmarks(CCmdUI* pCmdUI);
    void OnUpdateNextBookmark(CCmdUI* pCmdUI);
    void OnUpdatePrevBookmark(CCmdUI* pCmdUI);
    void OnUpdateEnable(CCmdUI* pCmdUI);

private:
    CWnd* mpParent = nullptr;
    TDFVDocTemplate* mpTemplate = nullptr;
};
