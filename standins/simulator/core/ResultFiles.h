// The result files a successful run leaves with its database folder, as the viewer and the
// result commands expect them:
//   "<database>.qsim"          the simulation file: per data folder the tag "QSDB: ", the
//                              folder's name and a backslash, one a line (the same path that
//                              qsimdb gives for any output path inside the database folder)
//   "<database>/<title>.op"    a bias point's node voltages and branch currents, "name = value"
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
#include "standins/simulator/core/Ngspice.h"
#include "standins/simulator/core/SimulatorOptions.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// The columns file, written as ngspice computes the points, so that the vectors need not stay in
// memory until the end. It goes to "<path>.part", which becomes the file when the run succeeds
// and is removed otherwise. A bias point writes no columns.
//
// Thread rule: OnAnalysis and OnPoint on ngspice's background thread; the rest on the run's
// thread while no analysis runs.
class TResultColumns : public TDataSink {
public:
    explicit TResultColumns(std::string path);
    ~TResultColumns() override;
    TResultColumns(const TResultColumns&) = delete;
    TResultColumns& operator=(const TResultColumns&) = delete;

    void OnAnalysis(const std::string& type) override;
    void OnPoint(const std::vector<TValue>& values) override;
    // Puts the file in place; false with the reason when a write failed.
    bool Finish(std::string& error);
    const std::string& GetPath() const { return msPath; }

private:
    void Write(const char* data, std::size_t size);
    void Close();

    std::string msPath;
    std::string msPart;
    std::FILE* mpFile = nullptr;
    bool mbHeader = false;  // the next point writes the header first
    std::vector<std::size_t> mOrder; // the columns' vectors, indices into a point
    std::string msRow;
    std::string msError;
};

// The columns of a run with a database folder whose netlist is not a bias point, else null.
std::unique_ptr<TResultColumns> gMakeResultColumns(const TNetlist& netlist, const TSimulatorOptions& options);

// After the analysis, with the output log complete and closed; the engine still holds the
// run's plots. False with a reason when a file cannot be written.
bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options, const std::string& logPath,
                       TNgspice& engine, TResultColumns* columns, std::string& error);

} // namespace standin
