// The output pane's editor view: the simulator's log, read-only, its lines coloured by their
// message prefix, with a context menu of reading commands and Save As. Editing commands reach a
// handler that does nothing, so the log stays as the simulator wrote it whatever command
// arrives.
//
// Thread rule: the GUI thread only.
#pragma once

#include "platform/qedit/EditView.h"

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
    // The editor's menu without its editing entries, with Save As.
    CMenu* CreateContextMenu(bool bForPopup) override;
    void OnInitialUpdate() override;
    // The source file and line that the line holding the cursor names (the log's grammar of
    // warning and error lines); false when it names none.
    bool GetErrorLocation(CString& file, int& line);

    void OnIgnoredCommand() {}
    void OnIgnoredCommandRange(UINT) {}

protected:
    DECLARE_MESSAGE_MAP()
};
