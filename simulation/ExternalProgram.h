// The external program launcher: starts the programs that show or compare results (the waveform
// viewer, the comparison program, the Verilog-AMS tool), optionally with their output caught in a
// new temporary log file. Simulator runs go through the process runner instead.
//
// Thread rule: called on the GUI thread, which it blocks while it waits (see below).
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

// Starts `program` with `arguments` and the window show state `show`. A program path that is not
// absolute is taken in this program's own folder, after its double quotes and surrounding blanks
// are gone. With `outputFile`, a new log from MakeTempOutputFile (created exclusively, for the
// user alone) takes the program's standard output and error, and its name (ANSI) goes to
// `outputFile` once the file exists; without `outputFile`, the program's standard input, output
// and error are the null device, never this program's own. With `wait`, the call returns when
// the program has ended.
// The answer is the process id, 0 when the program could not be started.
DWORD RunExternalProgram(const CStringU& program, const CStringU& arguments, WORD show, BOOL wait,
                         CString* outputFile);

// A name for a new log in the user's temporary folder: the system's unique temporary name made
// from the first three characters of the program's file name ("vkn" without a program), with its
// extension changed to "log", in the ANSI code page; no file of that name is left behind. When no
// unique name can be made, the prefix with the extension "log".
const CString& MakeTempOutputFile(CString& out, const CStringU* program);
