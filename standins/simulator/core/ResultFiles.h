// The result files a successful run leaves with its database folder, as the viewer and the
// result commands expect them:
//   "<database>.qsim"          the simulation file: per data folder the tag "QSDB: ", the
//                              folder's name and a backslash, one a line (the same path that
//                              qsimdb gives for any output path inside the database folder)
//   "<database>/<title>.op"    a bias point's node voltages and branch currents, "name = value"
//   "<database>/<title>.csv"   a waveform analysis's vectors, a header of their names, one row a
//                              point, comma-separated, as ngspice writes them
//   "<database>/<title>.measure" the netlist's ".meas" results, "name = value"
//   "<database>.cbk"           a chart book naming the simulation file, when the netlist asks
//                              for one: "*#standin chartbook=1"
// Without a database folder nothing is written; a remote run, whose database is its working
// folder, writes nothing beside that folder, which is packed and taken away.
#pragma once

#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/SimulatorOptions.h"

#include <string>

namespace standin {

class TNgspice;

// After the analysis, with the output log complete and closed; the engine still holds the
// run's plots. False with a reason when a file cannot be written.
bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options, const std::string& logPath,
                       TNgspice& engine, std::string& error);

} // namespace standin
