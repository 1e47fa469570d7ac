// The simulator's Verilog-AMS compilation ("-verilog_file", repeatable, with "-vasettings") and
// the name of a packed test case ("-archive_folder", "-archive_append_text",
// "-archive_append_date", "-archive_append_time").
//
// A compilation checks every source, reads the settings and writes one record of what it
// compiled into the database folder. A source holding the line "//#standin fail" fails it, as
// the steering comments of netlists do.
#pragma once

#include "standins/simulator/core/SimulatorOptions.h"

#include <string>
#include <vector>

namespace standin {

// The settings "-vasettings" accepts, one a line: the option, its arguments, a description.
const std::vector<std::string>& gSupportedVerilogSettings();

// Compiles options.mVerilogFiles into options.msDatabase. The lines to log go to `log`; false
// with the reason when a source is missing or asks to fail, a setting is unknown or lacks its
// argument, or the record cannot be written.
bool gCompileVerilog(const TSimulatorOptions& options, std::vector<std::string>& log,
                     std::string& error);

// The file name of the record a compilation leaves in the database folder.
inline constexpr const char kCompileRecordName[] = "varkon_vams.record";

// Where "-archive" writes the test case of a netlist (host path): the archive folder (else the
// netlist's), the netlist's title, the suffix, "_YYYYMMDD" and "_HHMMSS" of the local time now as
// asked, and ".zip".
std::string gArchivePathFor(const TSimulatorOptions& options, const std::string& netlistPath);

} // namespace standin
