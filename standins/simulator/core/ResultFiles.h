// The result files a successful run leaves with its database folder, as the viewer and the
// result commands expect them:
//   "<database>.qsim"          the simulation file: per data folder the tag "QSDB: ", the
//                              folder's name and a backslash, one a line (the same path that
//                              qsimdb gives for any output path inside the database folder)
//   "<database>/<title>.op"    a bias point's node voltages and branch currents, "name = value",
//                              when the log holds its tables
//   "<database>/<title>.csv"   the last waveform analysis's vectors, as they were computed: a
//                              header of their names (the scale first, a complex vector as
//                              "<name>.re" and "<name>.im"), one row a point, comma-separated
//   "<database>/<title>.measure" the netlist's ".meas" results, "name = value"
//   "<database>.cbk"           a chart book naming the simulation file, when the netlist asks
//                              for one: "*#standin chartbook=1"
// Without a database folder nothing is written; a remote run, whose database is its working
// folder, writes nothing beside that folder, which is packed and taken away.
#pragma once

#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/SimulatorOptions.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace standin {

// The values a log names, a line at a time (see gNamedValues).
class TNamedValueCollector {
public:
    // What is taken: "name = value" lines, the rows of the bias point's tables, or both.
    enum class TeFrom { kAssignments, kTables, kBoth };
    explicit TNamedValueCollector(TeFrom from);
    void Add(const std::string& line);
    const std::vector<std::pair<std::string, std::string>>& Values() const { return mValues; }
    // Whether a bias point's table began (with kTables: not counting the solution a transient
    // starts from, which is printed in the same form).
    bool SawTable() const { return mbSawTable; }

private:
    void Set(const std::string& name, const std::string& value);
    TeFrom meFrom;
    bool mbInTable = false;
    bool mbSawTable = false;
    bool mbTransientStart = false;
    bool mbSkippingTable = false;
    std::vector<std::pair<std::string, std::string>> mValues;
    std::unordered_map<std::string, std::size_t> mIndex;
};

// The values a log names: "name = value" lines and, with `tables`, the rows of the bias point's
// node and source tables ("\tmid    6.528409e-01"); in the order first met, the last value of a
// name winning.
std::vector<std::pair<std::string, std::string>> gNamedValues(const std::vector<std::string>& log,
                                                              bool tables);

// Where ngspice's process writes the columns file (as "<path>.part", host/ResultColumns.h) for a
// run with a database folder; empty without one. The file is written only when the run has a
// plot of waveforms.
std::string gResultColumnsPath(const TNetlist& netlist, const TSimulatorOptions& options);
// Takes away a columns file that was not put in place.
void gRemoveResultColumns(const TNetlist& netlist, const TSimulatorOptions& options);

// After the analysis, with the output log complete and closed; `biasPoint` when the run computed
// an operating point. False with a reason when a file cannot be written.
bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options,
                       const std::string& logPath, bool biasPoint, std::string& error);

} // namespace standin
