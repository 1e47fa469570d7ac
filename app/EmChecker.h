// The electromigration check as a simulator run: the input netlist written beside the data of
// the checker dialog's database and its job queued on the manager bar, and the main window's
// command that runs the dialog first.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

class CWnd;
class TEMcheckerDialog;
class TSimStruct;

namespace simulation {
class TMainWindowServices;
}

// The main window's command that opens the checker (no menu item, button or key carries it).
constexpr UINT kCommandEmChecker = 32867;

// Saves the dialog's settings, writes the input netlist D/N/N_EM.sp for the database D/N.qsim
// ("* Varkon electro-migration checker input file" and the dialog's ".EMcheck" line, each
// ending in CR LF; one left by an earlier check is replaced) and queues its run with the output
// D/N/N_EM.log, the database folder D/N and the arguments "-em_checker ". Null when nothing was
// queued: the input could not be written (said in a message) or the window has no manager bar.
TSimStruct* gRunEmChecker(TEMcheckerDialog& dialog, simulation::TMainWindowServices& main);

// Runs the dialog (on `database`, or on the stored one when it is empty) and, after Run, hands it
// to the window's RunEmChecker; false when the user cancelled.
bool gRunEmCheckerCommand(CWnd* pParent, simulation::TMainWindowServices& main,
                          const CString& database = CString());
