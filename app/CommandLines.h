// The two command-line forms of the shell: the framework form, parsed argument by argument into
// TVarkonCommandInfo, and the batch form, a getopt-style list of options that queues one
// simulation. Start-up tries the batch form first.
#pragma once

#include "platform/mfc/WinApp.h"

#include <vector>

// Cleared by the no-splash and registration flags; never set again.
extern bool gbSplashAllowed;

class TVarkonCommandInfo : public CCommandLineInfo {
public:
    // 0 nothing; 1 queue the opened file without waveforms; 2 queue it and show them at the end.
    UINT mnRunMode = 0;
    BOOL mbRegister = FALSE;

    void ParseParam(const char* param, BOOL isFlag, BOOL isLast) override;
};

// Reads the option at `index`: its letter with the value in `value`, or -1 when parsing ends.
// A letter that names no option comes back without a value; the index then stands after the
// option's last argument.
int GetOpt(int argc, char** argv, int& index, CString& value);

// What the batch form asks for. The start-up carries it out: -F documents opened in order, then
// the input opened as a SPICE document and queued.
struct TBatchCommandLine {
    std::vector<CString> mDocuments; // every -F value, in order
    bool mbHasInput = false;         // an -S file that opened for reading
    CString msInput;
    CString msOutput;                // the -O value, else the input with the extension "log"
    CString msArguments;             // the -P values joined by one blank
    UINT mnWaveformOption = 2;       // 0 with -W
    bool mbKeepAll = false;
    bool mbParamMode = false;

    // Whether the batch form did something, so that the framework form is not used.
    bool IsHandled() const { return mbHasInput || !mDocuments.empty(); }
};

TBatchCommandLine gParseBatchCommandLine(int argc, char** argv);
