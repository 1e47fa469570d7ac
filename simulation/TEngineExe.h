// The local-process engine: each run is a hidden "vkncmd64.exe" process in the netlist's folder,
// and several may run at once.
//
// Thread rule: Run and Kill on the GUI thread; Finalize and ReportFailure on the job-data
// server's thread or the GUI thread. The table of running jobs is guarded by the engine's lock.
#pragma once

#include "simulation/TEngine.h"

#include <cstdint>
#include <unordered_map>

class TEngineExe : public TEngine {
public:
    TEngineExe();
    ~TEngineExe() override;

    bool Run(TSimStruct* job) override;
    bool IsRunning() override;
    void Kill(TSimStruct* job) override;
    void Finalize(TSimStruct* job) override;
    void ReportFailure(TSimStruct* job, const CStringU& message) override;

private:
    std::unordered_map<std::uint64_t, TSimStruct*> mJobs;
};
