// The in-process engine: the simulator library "vkn64.dll" runs one job at a time on a worker
// thread; after each run it is cleaned up, unloaded and loaded afresh for the next.
//
// Thread rule: Run, Kill and IsRunning on the GUI thread; Finalize and ReportFailure on the
// job-data server's thread or the GUI thread. The worker's state is guarded by mMutex; Finalize
// calls take turns. The library is unloaded only when no worker is inside it: a worker that has
// not ended when its run is finalized is kept, with the library, until it ends.
#pragma once

#include "simulation/TEngine.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class TEngineDll : public TEngine {
public:
    TEngineDll();
    ~TEngineDll() override;

    void LoadEngine();
    void FreeEngine();
    bool IsLoaded() const { return mhModule != nullptr && mpMain != nullptr; }

    bool Run(TSimStruct* job) override;
    bool IsRunning() override;
    void Kill(TSimStruct* job) override;
    void Finalize(TSimStruct* job) override;
    void ReportFailure(TSimStruct* job, const CStringU& message) override;

private:
    using TMainEntry = int (*)(char*);
    using TCleanupEntry = void (*)(int);

    // What a worker leaves behind, read under mMutex.
    struct TWorkerState {
        bool mbEnded = false;
        unsigned mnResult = 0;
    };

    static unsigned ThreadProc(TEngineDll* engine, std::shared_ptr<TWorkerState> state);
    // Joins a worker kept past its finalization once it has ended, and reloads the library it
    // kept loaded. False while it still runs.
    bool ReapStrandedWorker();

    void* mhModule = nullptr;
    TMainEntry mpMain = nullptr;
    TCleanupEntry mpCleanup = nullptr;

    std::mutex mMutex;
    std::condition_variable mWorkerEnded;
    std::unique_ptr<std::thread> mpWorker;
    std::shared_ptr<TWorkerState> mpWorkerState;
    std::unique_ptr<std::thread> mpStrandedWorker;
    std::shared_ptr<TWorkerState> mpStrandedState;

    std::mutex mFinalizeMutex;
    CStringU msCommandLine;
    std::uint64_t mnJobId = 0;
    TSimStruct* mpJob = nullptr;
    const TSimStruct* mpLastFinalized = nullptr;
};
