// The shell's four editor views: SPICE netlists and model files, Verilog-A/MS sources, plain text
// and simulator output, C sources and headers. Each picks its syntax style and caption, shows the
// caret's line and column in the status bar, and looks for files changed on disk when it becomes
// active unless a simulation runs (the simulator may be writing the files). The netlist and
// plain-text views take commands from the command wizard (Ctrl+M); F5 in a netlist view runs it.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/qedit/EditView.h"
#include "platform/vknwiz/SpiceCommandWizard.h"

namespace documents {

// What the four views share; T is the editor library's view they derive from.
template <class T>
class TShellEditView : public T {
public:
    ~TShellEditView() override;
    void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;
    void OnSetFocus(CWnd* pOldWnd) override;
    // "Ln %d, Col %d" of the caret, both counted from 1.
    void OnUpdateIndicatorPosition(CCmdUI* pCmdUI);
};

extern template class TShellEditView<qedit::TSpiceEditView>;
extern template class TShellEditView<qedit::TEditView>;

// Whether any engine of the application runs a simulation now.
bool gIsAnySimulationRunning();

// The status view's hook for a source file it opened from a log line (1-based line): in a netlist
// or plain-text view, the bookmarks are cleared and the line is shown and bookmarked.
bool gShowSourceLine(CDocument* document, int line);
// Sets gShowSourceLine as the status view's hook.
void gInstallSourceLineHook();

} // namespace documents

class VknGuiSpiceView : public documents::TShellEditView<qedit::TSpiceEditView>,
                        public vknwiz::TSpiceCommandWizardTarget {
    DECLARE_DYNCREATE(VknGuiSpiceView)
public:
    void HandleF5Command() override;
    BOOL IsImplemented(UINT nKey) override;
    void InsertCommandText(CString text) override;
    void OnInsertCommand();

    DECLARE_MESSAGE_MAP()
};

class TVerilogEditView : public documents::TShellEditView<qedit::TEditView> {
    DECLARE_DYNCREATE(TVerilogEditView)
public:
    DWORD ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                    qedit::TEXTBLOCK* pBuf, int& nActualItems) override;
    qedit::DocumentType GetDocumentType() const override { return qedit::DocumentTypeVerilog; }
    CString GetCaption() const override { return CString("Verilog-A/MS Code "); }
    qedit::TDocumentStyle* CreateStyle() override;

    DECLARE_MESSAGE_MAP()
};

class TPlainTextView : public documents::TShellEditView<qedit::TEditView>,
                       public vknwiz::TSpiceCommandWizardTarget {
    DECLARE_DYNCREATE(TPlainTextView)
public:
    DWORD ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                    qedit::TEXTBLOCK* pBuf, int& nActualItems) override;
    qedit::DocumentType GetDocumentType() const override { return qedit::DocumentTypePlainText; }
    CString GetCaption() const override { return CString("Plain Text "); }
    qedit::TDocumentStyle* CreateStyle() override;
    void InsertCommandText(CString text) override;
    void OnInsertCommand();

    DECLARE_MESSAGE_MAP()
};

class TCCodeView : public documents::TShellEditView<qedit::TEditView> {
    DECLARE_DYNCREATE(TCCodeView)
public:
    DWORD ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                    qedit::TEXTBLOCK* pBuf, int& nActualItems) override;
    qedit::DocumentType GetDocumentType() const override { return qedit::DocumentTypeCCode; }
    CString GetCaption() const override { return CString("C/C++ Code "); }
    qedit::TDocumentStyle* CreateStyle() override;

    DECLARE_MESSAGE_MAP()
};
