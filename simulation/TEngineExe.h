// The local-process engine: each run is a hidden "vkncmd64.exe" process in the netlist's folder,
// and several may run at once.
//
// A run ends with the simulator's end signal. A simulator that crashes or is killed sends none,
// so each run has a watcher thread that sees its process end; when no end has been claimed for
// the run by then, the job is ended failed on the job-data server's thread, behind whatever the
// simulator sent before it died, with the output it had reported kept.
//
// Thread rule: Run and Kill on the GUI thread; Finalize and ReportFailure on the job-data
// server's thread or the GUI thread; the watchers on threads of their own, which the destructor
// stops and joins. The tables of running jobs and of watchers are guarded by the engine's lock.
// A run's end is claimed once (gClaimJobRunEnd), by whichever of the end signal, the watchdog's
// finalization and the watcher comes first; the others change nothing.
#pragma once

#include "simulation/TEngine.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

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
    // What a task queued on the server's thread reaches the engine through: null once the
    // engine is going, and held while a task uses the engine.
    struct TAlive {
        std::mutex mMutex;
        TEngineExe* mpEngine = nullptr;
    };

    void Watch(std::uint64_t id, HANDLE process);
    // The run's process ended and no end was claimed for it: the job ends failed.
    void EndRunWithoutSignal(TSimStruct* job, std::uint64_t id);
    void ForgetRun(std::uint64_t id);
    void JoinFinishedWatchers();

    std::unordered_map<std::uint64_t, TSimStruct*> mJobs;
    std::unordered_map<std::uint64_t, std::thread> mWatchers;
    std::vector<std::uint64_t> mFinishedWatchers;
    // With mLock: a run left the table, or the engine is going.
    std::condition_variable_any mRunForgotten;
    bool mbStopping = false;
    // Closing the write end wakes every watcher.
    HANDLE mhStopRead = nullptr;
    HANDLE mhStopWrite = nullptr;
    std::shared_ptr<TAlive> mpAlive;
};
