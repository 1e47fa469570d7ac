// The shell's two editor documents: SPICE netlists and model files (also the hidden status
// document), and Verilog-A/MS sources. Opening either remembers the file's folder in "MRPATH" for
// the next file dialog; closing a changed netlist that a queued or running job uses offers a new
// name instead of writing over the file the simulator reads.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/qedit/EditDocument.h"

class TSpiceEditDoc : public qedit::TSpiceDoc {
    DECLARE_DYNCREATE(TSpiceEditDoc)
public:
    BOOL OnOpenDocument(LPCSTR lpszPathName) override;
    BOOL SaveModified() override;
};

class TVerilogEditDoc : public qedit::TEditDocument {
    DECLARE_DYNCREATE(TVerilogEditDoc)
public:
    BOOL OnOpenDocument(LPCSTR lpszPathName) override;
};

namespace documents {
// Writes the folder of the path to "MRPATH" at the profile root.
void gRememberFolderOf(LPCSTR lpszPathName);
} // namespace documents
