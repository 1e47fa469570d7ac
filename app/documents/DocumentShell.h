// What the editor documents and views need of the main window and the application: the test
// whether a simulation uses a file, the save-under-another-name dialog for such a file, the check
// for documents changed on disk and the status bar (the engines come from the simulation
// services). The application
// sets its implementation at start-up; tests set fakes. Without one, the documents behave as if
// no simulation ran and there were no main window.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

class CDocument;

namespace documents {

class TDocumentShell {
public:
    virtual ~TDocumentShell() = default;
    // Whether a queued or running job has the file as its netlist, compared without case.
    virtual bool IsFileUsedBySimulation(const CString& path) = 0;
    // The dialog that saves a used file under a time-stamped name: IDOK with the chosen name,
    // IDNO to drop the changes, anything else to cancel.
    virtual INT_PTR SaveUsedFileAs(const CString& path, CDocument* document, CString& newName) = 0;
    // Looks for open documents whose files changed on disk.
    virtual void ReloadModifiedDocuments(bool activate) = 0;
    // Sets the text of a pane of the main window's status bar.
    virtual void SetStatusPaneText(int pane, const CString& text) = 0;
};

TDocumentShell* gGetDocumentShell();
// Returns the previous one.
TDocumentShell* gSetDocumentShell(TDocumentShell* shell);

// The toolbar's Run command: runs the active netlist.
constexpr UINT ID_SIMULATION_RUN = 32780;
// The editor menu's Insert Command (Ctrl+M).
constexpr UINT ID_INSERT_COMMAND = 32776;
// The string of the empty line-and-column pane: 13 blanks.
constexpr UINT IDS_INDICATOR_POSITION_BLANK = 59142;

} // namespace documents
