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

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

// The values a log names, a line at a time (see gNamedValues).
class TNamedValueCollector {
public:
    // What is taken: "name = value" lines, the rows of the bias point's tables, or both.
    enum class TeFrom { kAssignments, kTables, kBoth };
    explicit TNamedValueCollector(TeFrom from);
    void Add(std::string_view line);
    // The names in the order first met, each with its last value.
    std::vector<std::pair<std::string, std::string>> Values() const;
    // The same without copying them.
    void ForEachValue(const std::function<void(std::string_view, std::string_view)>& each) const;
    // Whether a bias point's table began (with kTables: not counting the solution a transient
    // starts from, which is printed in the same form).
    bool SawTable() const { return mbSawTable; }

private:
    void Set(std::string_view name, std::string_view value);
    TeFrom meFrom;
    bool mbInTable = false;
    bool mbSawTable = false;
    bool mbTransientStart = false;
    bool mbSkippingTable = false;
    // Every name and value met, one after the other, with where each name begins and its length.
    // A bias point names millions, read while ngspice writes them: a name met again is told apart
    // once, when the values are asked for, not at each row while ngspice waits for it to be read.
    std::string msText;
    std::vector<std::pair<std::size_t, std::size_t>> mRows;
};

// A file of an earlier run, taken out of a new one's way. Emptying a file in place (or renaming
// over it) frees its blocks at once, and its next close waits until the new text is on its way to
// disk: milliseconds each for a large log on a file system that discards freed blocks. Set aside,
// the old file loses its name at once and its blocks are freed when the holder lets it go, at a
// moment the run waits anyway. Only a regular file of this user's with no other name and some text
// is set aside; any other is left for the caller to empty in place.
class TSetAsideFile {
public:
    explicit TSetAsideFile(const std::string& path);
    TSetAsideFile(const TSetAsideFile&) = delete;
    TSetAsideFile& operator=(const TSetAsideFile&) = delete;
    // Frees the old file's blocks, unless another process still has it open.
    ~TSetAsideFile();
    // Gives the new file at `path` the old one's permissions.
    void KeepMode(const std::string& path) const;

private:
    int mnDescriptor = -1;
    unsigned mnMode = 0;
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

// The values the result files take from a run's log, gathered as its lines are written: a long
// bias point's tables are read while ngspice still works, not once more after the run.
class TLogValues {
public:
    // `measures`, the netlist's measure names in lower case, is read at each line.
    explicit TLogValues(const std::set<std::string>& measures) : mMeasures(measures) {}
    // A line as the log has it; line feeds in it part lines as a reader of the log finds them.
    void Add(std::string_view text);
    // The bias point's own values: its tables' rows, not what else the log says "name = value"
    // of (a control block's prints, ngspice's accounts).
    const TNamedValueCollector& Bias() const { return mBias; }
    const TNamedValueCollector& MeasureValues() const { return mMeasureValues; }

private:
    void AddLine(std::string_view line);
    const std::set<std::string>& mMeasures;
    TNamedValueCollector mBias{TNamedValueCollector::TeFrom::kTables};
    TNamedValueCollector mMeasureValues{TNamedValueCollector::TeFrom::kAssignments};
};

// After the analysis, with the output log complete and closed and `values` taken from it;
// `biasPoint` when the run computed an operating point. False with a reason when a file cannot be
// written.
bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options,
                       const TLogValues& values, bool biasPoint, std::string& error);

} // namespace standin
