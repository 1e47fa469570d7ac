// One run of the stand-in simulator, as the engines start it: the command line is read, the
// netlist is simulated by ngspice, ngspice's output goes to the output log, and the job data go
// to the job-data server named by "-uri" under the "-job_id" given: the process id, the element
// and node counts, the temperature, the stage, the progress, the log lines and, at the end of a
// waveform analysis, the viewer request. Between steps the run asks for its status and pauses,
// goes on or stops as answered; a failure is reported as a message; the end signal is its very
// last call to the server, and it does not wait on the server after it. A run whose server is
// gone (core/JobDataClient.h) has nobody to report to or to stop it: it stops, with the reason in
// its output log. A run without a server is never stopped that way.
//
// ngspice runs in a process of its own (core/NgspiceProcess.h): it reads the netlist and runs its
// control blocks itself, then does what its batch mode does after a deck (host/HostRun.h), and
// nothing it does, not even a crash, reaches the program that runs the simulation. Its output is
// written to the output log as it comes. The run pauses and resumes it, and stops it at once.
//
// A header file ("-header_file") is read before the netlist's own lines. The output log is the
// database folder ("-database", "-verilog_database") joined with the
// netlist's title and ".log", or, without a database folder, the netlist with the extension
// "log".
//
// A write of the output log or of a result file that fails (a full disk) fails the run, naming
// the file and the system's reason.
//
// Exit codes: 0 success, 1 the simulation failed, 2 the command line is wrong, 3 stopped on
// request or because the server is gone (or the netlist's "exit=" steering value).
#pragma once

#include "standins/simulator/core/SimulatorOptions.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace standin {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 3;

// Adds keys to the run's next report.
class TReportSink {
public:
    virtual ~TReportSink() = default;
    virtual void SetText(const std::string& key, const std::string& value) = 0;
};

struct TRunHost {
    // The library form: a crash request throws instead of killing the process (a segmentation
    // fault is ngspice's process's), and a hang request waits for a stop answer, since nothing
    // can kill a thread.
    bool mbInProcess = false;
    // Called after a successful simulation, once the output log is complete and before the end
    // signal; false with a reason fails the run.
    std::function<bool(const std::string& netlist, const std::string& outputLog, TReportSink& sink,
                       std::string& error)>
        mAfterSimulation;
};

// Reads the arguments (without the program name) and does what they ask: the version lines, a
// simulation, or the utilities' work (packing, a remote run, the initialization), which they are
// handed. A simulation in parameter mode has the utilities write its params file.
int gRunSimulator(const std::vector<std::string>& arguments, const TRunHost& host,
                  std::ostream& out, std::ostream& err);

int gRunSimulation(const TSimulatorOptions& options, const TRunHost& host, std::ostream& err);

void gPrintVersion(std::ostream& out);

// Ends every process a run of this process still has (ngspice's, the utilities'), and lets no run
// that began before it start another.
void gCleanupSimulator();

} // namespace standin
