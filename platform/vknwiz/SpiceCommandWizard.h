// The SPICE command wizard: a small dialog that builds one analysis or parameter line (.TRAN,
// .AC, .DC, .OP, .PARAM) and hands it to a target, which inserts it into a netlist. The line is
// built by a plain function, so that tests check the text without the dialog; a hook answers the
// dialog in tests.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <functional>

class CWnd;

namespace vknwiz {

// What receives the commands the user builds.
class TSpiceCommandWizardTarget {
public:
    virtual ~TSpiceCommandWizardTarget() = default;
    // One command line, ending with a line break, in the ANSI code page.
    virtual void InsertCommandText(CString text) = 0;
};

enum TeSpiceCommand : int { CommandTran, CommandAc, CommandDc, CommandOp, CommandParam };

// The dialog's fields. Unused fields of a kind are ignored.
struct TSpiceCommand {
    TeSpiceCommand kind = CommandTran;
    // .TRAN step stop [start [max step]] [UIC]
    CString tranStep, tranStop, tranStart, tranMaxStep;
    bool tranUic = false;
    // .AC DEC|OCT|LIN points start stop
    CString acSweep = "DEC", acPoints, acStart, acStop;
    // .DC source start stop step
    CString dcSource, dcStart, dcStop, dcStep;
    // .PARAM name=value
    CString paramName, paramValue;
};

// The command line without its line break; empty with `error` set when a required field is
// empty, a value holds a blank, or an optional .TRAN value is given after a missing one.
CString gBuildSpiceCommand(const TSpiceCommand& command, CString* error = nullptr);

// Shows the wizard modally over `parent` (may be null); on OK hands the built line to the target.
// Returns IDOK when a line was delivered, IDCANCEL otherwise.
INT_PTR gInvokeSpiceCommandWizard(CWnd* parent, TSpiceCommandWizardTarget* target);

// Answers the dialog in place of the user: fills the fields and returns IDOK or IDCANCEL.
using TSpiceCommandWizardHook = std::function<INT_PTR(TSpiceCommand& command)>;
// Returns the previous hook.
TSpiceCommandWizardHook gSetSpiceCommandWizardHook(TSpiceCommandWizardHook hook);

} // namespace vknwiz
