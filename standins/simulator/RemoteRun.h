// "-remote": runs a packed job as the remote computer does. The archive (the positional
// argument) is unpacked into the working folder ("-working_folder"; "<temporary>" or none: a new
// temporary folder, removed when the run ends), the netlist in it, the one named like the
// archive, is simulated with its output log in the working folder, and the results are packed
// into "<title>.results.zip" in the database folder ("-database"; else beside the archive), whose
// path goes to the server as "ResultsZipFile" before the end signal.
#pragma once

#include "standins/simulator/core/SimulatorOptions.h"

#include <iosfwd>

namespace standin {

int gRunRemote(const TSimulatorOptions& options, std::ostream& err);

} // namespace standin
