// Saving a netlist that a queued or running simulation reads: instead of saving in place, the
// user is offered the old name with a fresh time stamp, in the same folder.
#pragma once

#include "foundation/CStringU.h"
#include "platform/mfc/Dialog.h"

#include <ctime>

class CDocument;

// "<title>_YYYYMMDD_HHMMSS[.<extension>]" at the given local time; an old stamp at the end of
// the title is replaced, not doubled.
CStringU MakeTimeStampedName(const CStringU& path, std::time_t now);
CStringU MakeTimeStampedName(const CStringU& path);

class TSaveUsedFileAsDlg : public CDialog {
public:
    static constexpr UINT IDD = 229;
    static constexpr UINT IDC_FILE_NAME = 1266;

    TSaveUsedFileAsDlg(const CStringU& pathInUse, CDocument* pDocument);

    // IDOK with a new name; IDCANCEL; IDNO when the document's changes are not to be saved
    // (or it has none, and nothing is asked).
    INT_PTR DoModal() override;
    // The path to save under, once the dialog ended with IDOK.
    CString GetChosenPath() const;

    CString msFileName;
    CStringU msFolder;
    CDocument* mpDocument;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
};

// Registers the dialog's template; the start-up calls it once.
void gRegisterSaveUsedFileTemplate();
