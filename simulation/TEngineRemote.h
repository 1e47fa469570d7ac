// The remote engine: the netlist is packed here, then "vkncmd64.exe" is started on the remote
// computer through PsExec or PAExec, detached, with its paths in UNC form.
//
// Thread rule: Run and Kill on the GUI thread; Finalize and ReportFailure on the job-data
// server's thread or the GUI thread. The tables are guarded by the engine's lock.
#pragma once

#include "simulation/TEngine.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

// The remote tool's options: the computer, " -u " and the user when there is one, " -d" when
// `detached`, " -accepteula", then " -lo" and a new log file for PAExec (its path in `logFile`)
// or " -nobanner" for PsExec.
CStringU gBuildRemoteToolOptions(const CStringU& computer, const CStringU& user, bool detached,
                                 CStringU& logFile);
// Appends the lines of PAExec's log file to `output` and deletes the file; nothing when empty.
void gTakeRemoteToolLog(const CStringU& logFile, CStringU& output);

class TEngineRemote : public TEngine {
public:
    TEngineRemote();
    ~TEngineRemote() override;

    CStringU BuildRemoteCommandLine(const TSimStruct* job) const;

    bool Run(TSimStruct* job) override;
    bool IsRunning() override;
    void Kill(TSimStruct* job) override;
    void Finalize(TSimStruct* job) override;
    void ReportFailure(TSimStruct* job, const CStringU& message) override;

protected:
    // Runs the remote tool to its end (the simulator goes on detached): ProcessRunner's
    // RunProcess. A seam for tests.
    virtual bool RunLauncher(const CStringU& command, CStringU& output, CStringU& error, DWORD& exitCode);

private:
    std::unordered_map<std::uint64_t, TSimStruct*> mJobs;
    // Runs whose remote simulator reported a failure: their local exit code (the packing's 0)
    // must not make them finished.
    std::unordered_set<std::uint64_t> mFailed;
};
