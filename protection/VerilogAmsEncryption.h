// Verilog-A/MS sources are encrypted by the Verilog-AMS tool of the installation beside the
// program ("voridanda"), not by this system: the Encrypt command runs the tool on the file on
// disk and shows what it printed, or the ".hdl" line that loads the encrypted file.
//
// Thread rule: GUI thread; AutoEncryptVerilog blocks it until the tool ends.
#pragma once

#include "foundation/CStringU.h"

// The Verilog-AMS installation folder, always "voridanda" in the program's folder with "/" as
// separator. When VORIDAN_HOME is absent it is set to that folder for this process and the
// programs it starts. False, after an error box, when the folder that would be used is missing.
bool GetVerilogAmsHome(CStringU& home);

// Runs the tool's "auto_encrypt" on the source (ANSI path) and shows the outcome.
void AutoEncryptVerilog(CString sourcePath);

// The folder taken as the program's own by the two above; empty (the default) for the folder of
// the running program. For tests.
void gSetVerilogAmsProgramFolder(const CStringU& folder);
