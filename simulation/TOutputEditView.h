// The output pane's editor view: the simulator's log, read-only, its lines coloured by their
// message prefix, with a context menu of reading commands and Save As. Editing commands reach a
// handler that does nothing, so the log stays as the simulator wrote it whatever command
// arrives.
//
// Thread rule: the GUI thread only.
#pragma once

#include "platform/qedit/EditView.h"

// The pane's colours: plain text, with warning and final-status lines in the comment group
// (blue) and error lines in the string group (red), white on black when selected.
class TOutputTextStyle : public qedit::TDocumentStyle {
public:
    TOutputTextStyle();
    ~TOutputTextStyle() override;
    qedit::TDocumentStyle* NewInstance() override;
    // Ignores case, and sets the comment and string groups as described above.
    void ApplyPaneColors();
};

// Puts the cursor after the last character of the last line and shows it; appends to the log
// go there. Nothing for a null view.
void gMoveCursorToEnd(qedit::TEditView* view);

class TOutputEditView : public qedit::TEditView {
    DECLARE_DYNCREATE(TOutputEditView)
public:
    TOutputEditView();
    ~TOutputEditView() override;

    DWORD ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex, qedit::TEXTBLOCK* pBuf,
                    int& nActualItems) override;
    // A log line's colours are its own: the cookie only gathers what the lines above were.
    bool CarriesLineState() override { return false; }
    // The editor's menu without its editing entries, with Save As.
    CMenu* CreateContextMenu(bool bForPopup) override;
    void OnInitialUpdate() override;
    // The pane document's buffer (made empty the first time); an editor document's otherwise.
    qedit::TEditTextBuffer* LocateTextBuffer() override;
    qedit::TDocumentStyle* CreateStyle() override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnDestroy() override;
    // On a warning or error line that names a source file, the status view that owns the pane
    // opens it at the line; otherwise the editor's own double-click.
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    // The source file and line that the line holding the cursor names (the log's grammar of
    // warning and error lines); false when it names none.
    bool GetErrorLocation(CString& file, int& line);

    void OnIgnoredCommand() {}
    void OnIgnoredCommandRange(UINT) {}

protected:
    DECLARE_MESSAGE_MAP()
};
