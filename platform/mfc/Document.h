// CDocument: a document of the framework's document/view architecture: its path and title,
// modified flag, views, and the roads of opening, saving and closing it.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/CmdTarget.h"

#include <vector>

class CView;
class CDocTemplate;
class CFrameWnd;

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    ~CDocument() override;

    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(LPCSTR lpszTitle);
    const CString& GetPathName() const { return m_strPathName; }
    // Makes the path the document's (absolute), its file name the title, and adds it to the
    // recent-file list when asked.
    virtual void SetPathName(LPCSTR lpszPathName, BOOL bAddToMRU = TRUE);
    virtual void ClearPathName();
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

    virtual POSITION GetFirstViewPosition() const;
    virtual CView* GetNextView(POSITION& rPosition) const;
    void AddView(CView* pView);
    void RemoveView(CView* pView);
    void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);
    virtual void OnChangedViewList();
    // Refreshes the titles of the document's frames.
    void UpdateFrameCounts();

    virtual void DeleteContents() {}
    virtual BOOL OnNewDocument();
    // Base: the file must exist and be readable; the content is the derived class's business.
    virtual BOOL OnOpenDocument(LPCSTR lpszPathName);
    // Base: nothing to write; documents that hold data override it.
    virtual BOOL OnSaveDocument(LPCSTR lpszPathName);
    virtual void OnCloseDocument();
    virtual void PreCloseFrame(CFrameWnd* pFrame) {}
    // Whether the frame may close: when it is the document's last frame, SaveModified decides.
    virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
    // Asks whether to save changes: TRUE lets the close go on, FALSE cancels it.
    virtual BOOL SaveModified();
    // Saves under the path; an empty path asks for a name (Save As). With bReplace the document
    // takes the new path. A failed save leaves any existing file as it was.
    virtual BOOL DoSave(LPCSTR lpszPathName, BOOL bReplace = TRUE);
    // Saves to the document's path, or asks for a name when it has none or the file is
    // read-only.
    virtual BOOL DoFileSave();

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    BOOL m_bAutoDelete = TRUE;
    BOOL m_bEmbedded = FALSE;

protected:
    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();

    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_viewList;
    BOOL m_bModified = FALSE;
    friend class CDocTemplate;

    DECLARE_MESSAGE_MAP()
};

namespace mfc {
// The absolute, cleaned form of a path (relative paths against the current folder).
CString gFullPath(const char* lpszPath);
// Whether two paths name the same file: one existing file (same device and inode), or equal
// cleaned absolute texts. Letter case counts, as it does in the file system.
bool gSamePath(const CString& a, const CString& b);
// The file name part of a path.
CString gFileTitle(const CString& path);
} // namespace mfc
