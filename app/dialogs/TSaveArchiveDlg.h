// The test-case packager: the dialog that chooses where and under which name the simulator packs
// a netlist with every file it uses, and the simulator options made from those choices (profile
// section "ArchiveSettings"). The dialog writes the choices only on Run.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"

#include <cstdint>
#include <functional>

class TSaveArchiveDlg : public CDialog {
public:
    enum { IDD = 234 };
    // Reads the stored choices and takes the current time.
    explicit TSaveArchiveDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Run: stores the choices and ends with IDOK.
    void OnOK() override;
    // Reads the controls and ends without storing anything.
    void OnCancel() override;
    virtual void OnBrowseDestination();
    // Reads the controls and shows the archive's name.
    void UpdateFileName();
    // The input's file title, the suffix as typed, "_%Y%m%d" and "_%H%M%S" of the time stamp
    // (local time) as the check boxes say.
    CString BuildFileName() const;

    CString msInput;
    CString msDestinationFolder;
    CString msFileName;
    CString msSuffix;
    int mnAppendDate = 0;
    int mnAppendTime = 0;
    int mnStorageMode = 0;
    // Seconds since 1970, taken at construction.
    std::int64_t mnTimeStamp = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

// The simulator options of the stored choices, starting with a blank: " -archive" and its
// companions.
CString BuildArchiveOptions();

// The menu command for the netlist `input` (the active editor document's, else the one the status
// view shows; nothing happens for an empty one): runs the dialog and, on Run, runs the active
// document with the archive options as a test-case packaging run (kind 3) through
// `runActiveDocument` (extra arguments, kind). False when nothing was queued.
bool gRunTestCasePackager(const CString& input, CWnd* pParent,
                          const std::function<bool(const CString& arguments, int kind)>& runActiveDocument);
