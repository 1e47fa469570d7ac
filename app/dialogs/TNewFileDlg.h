// The New File dialog: the kinds of document a new untitled window can hold (SPICE netlist,
// Verilog-A/MS source, text), by their registered type names, the first one chosen.
//
// Thread rule: GUI thread only.
#pragma once

#include "app/AppCommands.h"
#include "platform/mfc/Dialog.h"

class TNewFileDlg : public CDialog {
public:
    enum { IDD = 1840 };
    static constexpr UINT IDC_FILE_TYPES = 1839;

    explicit TNewFileDlg(const app::TNewFileTemplates& templates, CWnd* pParent = nullptr);
    ~TNewFileDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Takes the template of the chosen entry, when there is one, and ends with IDOK.
    void OnOK() override;

    CListBox mFileTypeList;
    // Null until OK with a choice.
    CDocTemplate* mpChosenTemplate = nullptr;

private:
    app::TNewFileTemplates mTemplates;
};
