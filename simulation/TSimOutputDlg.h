// The "Simulation Status" view: a form on dialog 130 that shows one job's status record (input
// file, stage, progress, the six circuit counts, the temperature) and, in the output pane, its
// coloured log. It owns every status record (the page list) and receives the records' status
// messages (WM_USER+2) at its window handle, which is what new records are given. What it does
// with them lives in simulation::TStatusPresenter; the view only shows what it is told.
//
// The shell makes it once from a multi-document template (document, COutputChildFrame, this
// view) with OpenDocumentFile(nullptr, TRUE), so that its first update creates the pane, and
// then hides the child frame; closing the window only hides it again.
//
// Thread rule: the GUI thread only; the presenter states what the status lock guards.
#pragma once

#include "platform/mfc/Dialog.h"
#include "simulation/TOutputEditCtrl.h"
#include "simulation/TStatusPresenter.h"

#include <vector>

class TOutputEditView;
class TOutputPage;
struct TStatusMessage;

class TSimOutputDlg : public CFormView, public simulation::TStatusViewSink {
    DECLARE_DYNCREATE(TSimOutputDlg)
public:
    enum : UINT {
        IDD = 130,
        IDC_FRAME = 1023,
        IDC_INPUT_NAME = 1006,
        IDC_OUTPUT_NAME = 1009,
        IDC_STAGE = 1007,
        IDC_PROGRESS = 1008,
        IDC_NODES = 1050,
        IDC_DEVICES = 1055,
        IDC_ACTIVE = 1051,
        IDC_PASSIVE = 1054,
        IDC_INDEPENDENT = 1052,
        IDC_CONTROLLED = 1053,
        IDC_TEMPERATURE = 1275,
        IDC_NODES_CAPTION = 1029,
        IDC_DEVICES_CAPTION = 1030,
        IDC_ACTIVE_CAPTION = 1027,
        IDC_PASSIVE_CAPTION = 1028,
        IDC_INDEPENDENT_CAPTION = 1025,
        IDC_CONTROLLED_CAPTION = 1026,
        IDC_PANE = 1015,
    };
    // The form's controls in dialog units; registered by the constructor.
    static void RegisterDialogTemplate();

    TSimOutputDlg();
    // Deletes every record, then the pane.
    ~TSimOutputDlg() override;

    // ---- records (see TStatusPresenter)
    TOutputPage* AddPage();
    void RemovePage(TOutputPage* page);
    // RemovePage for many records in one pass over the page list.
    void RemovePages(const std::vector<TOutputPage*>& pages);
    std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& pages);
    TOutputPage* GetCurrentPage() const;
    bool HasPage(const TOutputPage* page) const;
    std::size_t GetPageCount() const;
    void SetPage(TOutputPage* page);
    // Opens a double-clicked log line's source file at the line; FALSE lets the pane do its own
    // double-click.
    virtual BOOL OpenSourceAtLine(const CString& fileName, int line);

    // ---- the pane; each does nothing while the pane has no view
    TOutputEditCtrl& GetPane() { return mPane; }
    TOutputEditView* GetPaneView() const { return mPane.GetView(); }
    void AppendOutputMessage(const TStatusMessage* message);
    void SavePaneDocument();
    void RefreshPane();
    void GotoLine(int nLine);
    // The smallest size of the child frame: the form's minimum width plus twice the margin, by
    // its minimum height. Zero before the first update.
    CSize GetMinimumFrameSize() const;

    // WM_USER+2: the message is freed; 1 when it was about the record shown.
    LRESULT OnStatusMessage(WPARAM wParam, LPARAM lParam);

    // ---- TStatusViewSink
    void ShowInputName(const CString& name) override;
    void ShowOutputName(const CString& name) override;
    void ShowStage(const CString& text) override;
    void ShowProgressText(const CString& text) override;
    void ShowStatistics(const simulation::TStatusCounts& counts) override;
    void ClearStatistics() override;
    void LoadLog(const CString* log) override;
    void AppendLog(const CString& text) override;

    // ---- window
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialUpdate() override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnClose() override;
    void OnContextMenu(CWnd* pWnd, CPoint pos) override;
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI) override;

    // ---- commands, passed to the pane
    void OnUpdateFileSave(CCmdUI* pCmdUI);
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);
    void OnFileSaveAs();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnEditCopy();
    void OnUpdateEditCopy(CCmdUI* pCmdUI);
    void OnEditSelectAll();
    void OnUpdateEditSelectAll(CCmdUI* pCmdUI);
    void OnEditDeselectAll();
    void OnUpdateEditDeselectAll(CCmdUI* pCmdUI);
    void OnEditFind();
    void OnUpdateEditFind(CCmdUI* pCmdUI);
    void OnEditRepeat();
    void OnUpdateEditRepeat(CCmdUI* pCmdUI);
    void OnEditGoto();
    void OnUpdateGoto(CCmdUI* pCmdUI);
    void OnToggleBookmark();
    void OnUpdateToggleBookmark(CCmdUI* pCmdUI);
    void OnClearAllBookmarks();
    void OnUpdateClearAllBookmarks(CCmdUI* pCmdUI);
    void OnNextBookmark();
    void OnUpdateNextBookmark(CCmdUI* pCmdUI);
    void OnPrevBookmark();
    void OnUpdatePrevBookmark(CCmdUI* pCmdUI);

private:
    void SetLabel(UINT nID, const CString& text);

    simulation::TThreadMessagePump mPump;
    simulation::TStatusPresenter mPresenter;
    CStatic m_stInputName, m_stOutputName, m_stStage, m_stProgress;
    CStatic m_stNodes, m_stDevices, m_stActive, m_stPassive, m_stIndependent, m_stControlled, m_stTemperature;
    TOutputEditCtrl mPane;
    UINT mnMinWidth = 0;
    UINT mnMinHeight = 0;
    UINT mnMargin = 0;

    DECLARE_MESSAGE_MAP()
};
