// Editor views: framework views around the editor widget, with the command and update handlers
// of the editor commands (clipboard, undo, find and repeat, go to line, bookmarks, the editing
// keys of the accelerator table), the style that colours the lines, and the operations the
// system's views call (caret line and column, inserting and appending text, the changed-on-disk
// check).
#pragma once

#include "platform/mfc/View.h"
#include "platform/qedit/DocumentStyle.h"
#include "platform/qedit/EditCommands.h"
#include "platform/qedit/TextBuffer.h"

#include <memory>

class CCmdUI;

namespace qedit {

class TEditDocument;
class TIncrementalSearch;
class TTextEditWidget;

// What the find and replace dialogs ask for.
struct TFindRequest {
    QString what;
    QString with;
    DWORD flags = 0;
    bool replace = false;    // the replace dialog
    bool replaceAll = false; // the user chose Replace All
};

class TEditView : public CView, public TLineColorizer {
    DECLARE_DYNCREATE(TEditView)
public:
    TEditView();
    ~TEditView() override; // deletes the style

    TTextEditWidget* GetEditWidget() const;
    // The buffer the view shows: its editor document's, by default.
    virtual TEditTextBuffer* LocateTextBuffer();
    virtual DocumentType GetDocumentType() const { return DocumentTypePlainText; }
    // The view's caption (a new string).
    virtual CString GetCaption() const { return CString("Text "); }
    // Makes the style on the first call and keeps it in m_pStyle.
    virtual TDocumentStyle* CreateStyle();
    TDocumentStyle* GetStyle() const { return m_pStyle; }
    // Gives up the style without deleting it.
    TDocumentStyle* DetachStyle() {
        TDocumentStyle* style = m_pStyle;
        m_pStyle = nullptr;
        return style;
    }
    // Colours one line: by default the style's tokenizer.
    virtual DWORD ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                            TEXTBLOCK* pBuf, int& nActualItems);
    // Keys the view handles itself; F5 goes to HandleF5Command when IsImplemented says so.
    virtual BOOL IsImplemented(UINT nKey) { return FALSE; }
    virtual void HandleF5Command() {}

    // ---- text and caret (x: column in UTF-16 units, y: line, both from 0)
    virtual int GetLineCount();
    virtual int GetLineLength(int nLineIndex);
    CString GetLineChars(int nLineIndex);
    CPoint GetCursorPos() const;
    void SetCursorPos(CPoint pos);
    // The column the position shows at, tabs expanded (0-based).
    int GetColumnPos(CPoint pos) const;
    void EnsureVisible(CPoint pos);
    void SetSelection(CPoint start, CPoint end);
    void GetSelection(CPoint& start, CPoint& end) const;
    // Inserts ANSI text at the caret; with bReplaceSelection the selection goes first.
    void InsertText(const char* lpszText, BOOL bReplaceSelection = TRUE);
    // Appends ANSI text at the end of the text (a log grows this way): text after a line break
    // starts a new line. bRefresh repaints now. Works on read-only views.
    void AppendText(const char* lpszText, BOOL bRefresh = FALSE);
    // As AppendText, then the end is shown.
    void AppendTextAndScroll(const char* lpszText, BOOL bRefresh = FALSE, BOOL bSelect = FALSE);
    // Moves to the line (1-based, clamped to the text) and shows it.
    void GotoLine(int nLine);
    void UpdateView(CView* pSource, void* pContext, DWORD dwFlags, int nLine);
    // A typed character (13 is a line break).
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // Whether the document's file changed on disk since it was read or written.
    BOOL CheckTimestamp();
    void SetReadOnly(BOOL bReadOnly = TRUE);
    BOOL IsReadOnly() const;
    void ToggleBookmarkAt(int nLine);
    void ClearBookmarks();

    // The editor's context menu, new (the caller deletes it): Undo, Redo, a separator, Copy,
    // Cut, Paste, a separator, Select All, Find, Go To Line and the bookmark commands.
    virtual CMenu* CreateContextMenu(bool bForPopup);
    // Shows the context menu with the items' states from the update handlers.
    void OnContextMenu(CWnd* pWnd, CPoint pos) override;

    // ---- the find, replace and go-to dialogs; false when cancelled
    virtual bool PromptFind(TFindRequest& request);
    virtual bool PromptGotoLine(int& nLine);

    // ---- window
    // The keys that the menus show beside editor commands and accelerator table 1 leaves out
    // (Shift+F3, Ctrl+F3, F2, Alt+A, ...): their command goes to the top-level frame, as an
    // accelerator's does, so the frame's routing brings it back to the active view.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnDestroy() override;
    void OnSetFocus(CWnd* pOldWnd) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;

    // TLineColorizer
    DWORD ParseLineOf(int nLine, DWORD dwCookie, std::vector<TEXTBLOCK>& blocks) override;
    COLORREF GetColorOf(int nColorIndex, bool bSelected) override;
    // The style's answer; a view whose own ParseLine keeps state across lines says so.
    bool CarriesLineState() override;

    // ---- command handlers
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditUndo();
    void OnEditRedo();
    void OnEditSelectAll();
    void OnEditDeselectAll();
    void OnEditFind();
    void OnEditReplace();
    void OnEditRepeat();
    void OnEditFindPrevious();
    void OnEditGoto();
    void OnToggleBookmark();
    void OnClearAllBookmarks();
    void OnNextBookmark();
    void OnPrevBookmark();
    void OnFindNextInplace();
    void OnFindpreviousInplace();
    // Ctrl+I: starts an incremental search, or goes to its next match.
    void OnEditIncrementalSearch();
    TIncrementalSearch* GetIncrementalSearch() const { return mpIncrementalSearch.get(); }
    void OnEditDeleteBack();
    void OnEditDeleteWordBack();
    void OnEditDelete();
    void OnEditTab();
    void OnEditUntab();
    void OnEditCancel();
    // Printing (platform/qedit/Printing.cpp): the setup dialog, the print dialog, the pages on
    // the current printer at once, the preview window.
    void OnFilePrintSetup();
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    void OnUpdateEditCopy(CCmdUI* pCmdUI);
    void OnUpdateEditCut(CCmdUI* pCmdUI);
    void OnUpdateEditPaste(CCmdUI* pCmdUI);
    void OnUpdateEditUndo(CCmdUI* pCmdUI);
    void OnUpdateEditRedo(CCmdUI* pCmdUI);
    void OnUpdateEditSelectAll(CCmdUI* pCmdUI);
    void OnUpdateEditDeselectAll(CCmdUI* pCmdUI);
    void OnUpdateEditFind(CCmdUI* pCmdUI);
    void OnUpdateEditRepeat(CCmdUI* pCmdUI);
    void OnUpdateGoto(CCmdUI* pCmdUI);
    void OnUpdateToggleBookmark(CCmdUI* pCmdUI);
    void OnUpdateClearAllBookmarks(CCmdUI* pCmdUI);
    void OnUpdateNextBookmark(CCmdUI* pCmdUI);
    void OnUpdatePrevBookmark(CCmdUI* pCmdUI);
    void OnUpdateIndicatorOvr(CCmdUI* pCmdUI);

protected:
    QWidget* CreateWidget(QWidget* pParentWidget, const CREATESTRUCT& cs) override;
    void AttachBuffer();

    TDocumentStyle* m_pStyle = nullptr;
    std::vector<TEXTBLOCK> mBlocks;
    std::unique_ptr<TIncrementalSearch> mpIncrementalSearch;

    DECLARE_MESSAGE_MAP()
};

class TSpiceEditView : public TEditView {
    DECLARE_DYNCREATE(TSpiceEditView)
public:
    DocumentType GetDocumentType() const override { return DocumentTypeSpice; }
    CString GetCaption() const override { return CString("SPICE Netlist "); }
    TDocumentStyle* CreateStyle() override;
};

} // namespace qedit
