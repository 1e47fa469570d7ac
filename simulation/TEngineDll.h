// The in-process engine: the simulator library "vkn64.dll" runs one job at a time on a worker
// thread; after each run it is cleaned up, unloaded and loaded afresh for the next.
//
// Thread rule: Run, Kill and IsRunning on the GUI thread; Finalize and ReportFailure on the
// job-data server's thread or the GUI thread. Run and Finalize take turns (mFinalizeMutex); the
// engine's side of the current run (thread object, run record) is guarded by mMutex. The worker
// touches only its run record (TRun), which it shares with the engine, so an engine destroyed
// under a running worker leaves it nothing freed to touch. The library is unloaded only when no
// worker is inside it: a worker that has not ended when its run is finalized is kept, with the
// library, until it ends. A worker whose simulator threw ends its run itself: the failure and
// the completion are queued on the job-data server's thread, behind what the simulator reported
// before it threw, and the engine joins the worker and reloads the library at the next call.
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

    // One run, shared by the engine and its worker; it outlives whichever of the two ends last.
    struct TRun {
        // Fixed before the worker starts.
        CStringU msCommandLine;
        TMainEntry mpMain = nullptr;
        std::uint64_t mnJobId = 0;

        std::mutex mMutex;
        std::condition_variable mEndedSignal;
        // Guarded by mMutex. The job and the log are forgotten when the engine goes away.
        TSimStruct* mpJob = nullptr;
        vknlib::TActivityLog* mpLog = nullptr;
        bool mbEnded = false;
        unsigned mnResult = 0;
        // Claimed once, by Finalize or by the worker after an exception: the run's one completion.
        bool mbFinalized = false;
    };

    static unsigned ThreadProc(std::shared_ptr<TRun> run);
    // Joins the worker of a finalized run once it has ended and reloads the library under it.
    // False while it still runs.
    bool ReapFinalizedRun();

    void* mhModule = nullptr;
    TMainEntry mpMain = nullptr;
    TCleanupEntry mpCleanup = nullptr;

    std::mutex mMutex;
    std::unique_ptr<std::thread> mpWorker;
    std::shared_ptr<TRun> mpRun;

    std::mutex mFinalizeMutex;
    const TSimStruct* mpLastFinalized = nullptr;
};
