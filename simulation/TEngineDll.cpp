#include "simulation/TEngineDll.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/qctrl/Translator.h"
#include "platform/vknlib/ActivityLog.h"
#include "simulation/EnginePrefetch.h"
#include "simulation/ShellServices.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <dlfcn.h>

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr auto kFinalizeTimeout = std::chrono::milliseconds(20000);
constexpr auto kDestroyTimeout = std::chrono::milliseconds(100);
constexpr unsigned kUnreadableExitCode = 4294967295u;
constexpr unsigned kStillActive = 259;

void ReportWorkerFailure(TSimStruct* job, const CStringU& output) {
    if (TOutputPage* page = job ? job->mpOutputPage : nullptr) {
        page->AppendOutput(output);
        page->SetStage(CStringU("Simulation failed"));
        page->SetProgressText(CStringU());
    }
}

} // namespace

TEngineDll::TEngineDll() : TEngine("EngineDll") {
    LoadEngine();
}

TEngineDll::~TEngineDll() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (const std::shared_ptr<TRun> run = mpRun) {
            std::unique_lock<std::mutex> runLock(run->mMutex);
            const bool ended = run->mEndedSignal.wait_for(runLock, kDestroyTimeout,
                                                          [&run] { return run->mbEnded; });
            if (!ended) {
                // The worker is left to the process's end, and so is the library it runs in; it
                // must find nothing of this engine when it comes out.
                run->mpJob = nullptr;
                run->mpLog = nullptr;
            }
            runLock.unlock();
            if (ended) {
                mpWorker->join();
            } else {
                mpWorker->detach();
                mhModule = nullptr;
                mpMain = nullptr;
                mpCleanup = nullptr;
            }
            mpWorker.reset();
            mpRun.reset();
        }
    }
    if (mhModule) FreeEngine();
    GetLog()->LogTrace(CStringU("End of EngineDll"));
}

void TEngineDll::LoadEngine() {
    if (mhModule) return;
    GetLog()->LogTrace(CStringU("LoadEngine"));
    const CStringU path =
        gMakeAbsolutePath(simulation::gGetSimulatorFolder(), CStringU("vkn64.dll"));
    // A load started ahead ends first; this load then only takes a reference, and the early
    // one's is dropped.
    simulation::gWaitEnginePrefetch();
    mhModule = dlopen(simulation::gEngineLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    simulation::gEndEnginePrefetch();
    if (!mhModule) {
        const char* reason = dlerror();
        const CStringU format = CStringU().FromAnsi(qlang::gTranslate(
            "__$$Translatable$$_Unable to load Varkon engine DLL: %s\nReason: %s"));
        ShowError(gFormatU(format, path, CStringU(reason ? reason : "")));
        mpMain = nullptr;
        mpCleanup = nullptr;
        return;
    }
    mpMain = reinterpret_cast<TMainEntry>(dlsym(mhModule, "_varkon_main"));
    mpCleanup = reinterpret_cast<TCleanupEntry>(dlsym(mhModule, "_varkon_cleanup"));
}

void TEngineDll::FreeEngine() {
    GetLog()->LogTrace(CStringU("FreeEngine"));
    try {
        if (mpCleanup) mpCleanup(2);
        if (mhModule) dlclose(mhModule);
    } catch (...) {
        GetLog()->LogError(CStringU("Unhandled exception in FreeEngine"));
    }
    mhModule = nullptr;
    mpMain = nullptr;
    mpCleanup = nullptr;
}

bool TEngineDll::ReapFinalizedRun() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mpRun) return true;
    {
        std::lock_guard<std::mutex> runLock(mpRun->mMutex);
        if (!mpRun->mbFinalized || !mpRun->mbEnded) return false;
        mpLastFinalized = mpRun->mpJob;
    }
    mpWorker->join();
    mpWorker.reset();
    mpRun.reset();
    lock.unlock();
    FreeEngine();
    LoadEngine();
    return true;
}

bool TEngineDll::Run(TSimStruct* job) {
    std::lock_guard<std::mutex> finalizing(mFinalizeMutex);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mpRun) {
            std::lock_guard<std::mutex> runLock(mpRun->mMutex);
            if (!mpRun->mbFinalized) {
                GetLog()->LogError(gFormatU(CStringU("[JobId %d] Run refused: a run is under way"),
                                            mpRun->mnJobId));
                return false;
            }
        }
    }
    if (!ReapFinalizedRun()) {
        GetLog()->LogError(CStringU("Run refused: an earlier run is still inside the engine"));
        return false;
    }
    LoadEngine();
    if (!IsLoaded()) {
        GetLog()->LogError(CStringU("Run refused: the engine is not loaded"));
        return false;
    }
    auto run = std::make_shared<TRun>();
    run->mpMain = mpMain;
    run->mpJob = job;
    run->mpLog = GetLog();
    run->mnJobId = PrepareJob(job);
    run->msCommandLine = CStringU("varkon ") + BuildCommandLine(job);
    GetLog()->LogInfo(
        gFormatU(CStringU("[JobId %d] Run (%s)"), run->mnJobId, Ansi(job->msNetlist)));
    std::lock_guard<std::mutex> lock(mMutex);
    try {
        mpWorker = std::make_unique<std::thread>(&TEngineDll::ThreadProc, run);
    } catch (const std::system_error& e) {
        GetLog()->LogError(
            gFormatU(CStringU("AfxBeginThread failed with error code = %d"), e.code().value()));
        return false;
    }
    mpRun = std::move(run);
    return true;
}

unsigned TEngineDll::ThreadProc(std::shared_ptr<TRun> run) {
    unsigned result = 1;
    CStringU failure;
    CStringU failureLine;
    try {
        const CString ansi = run->msCommandLine.ToAnsi();
        std::vector<char> buffer(ansi.GetString(), ansi.GetString() + ansi.GetLength());
        buffer.push_back('\0');
        result = static_cast<unsigned>(run->mpMain(buffer.data()));
    } catch (const std::exception& e) {
        failure = gFormatU(CStringU("Fatal Error : %s\n"), CStringU(e.what()));
        failureLine = gFormatU(CStringU("Exception in Run() : %s"), CStringU(e.what()));
    } catch (...) {
        failure = CStringU("Fatal Error: unhandled exception\n");
        failureLine = CStringU("Unhandled exception in Run()");
    }
    const bool failed = !failure.IsEmpty();
    if (failed) result = 1;
    TSimStruct* job = nullptr;
    bool finalizeHere = false;
    if (failed) {
        std::lock_guard<std::mutex> lock(run->mMutex);
        job = run->mpJob;
        if (run->mpLog) run->mpLog->LogError(failureLine);
        // After an exception no end signal will come: the run is ended here, unless a
        // finalization already waits for it or the engine is gone.
        if (!run->mbFinalized && run->mpJob) {
            run->mbFinalized = true;
            finalizeHere = true;
            if (run->mpLog) {
                run->mpLog->LogError(gFormatU(CStringU("[JobId %d] return code = %zu"),
                                              run->mnJobId, static_cast<std::size_t>(result)));
                run->mpLog->LogTrace(CStringU("End of Finalize"));
            }
        }
    }
    // Outside the run's lock: the status setters wait for the status lock, whose holder may be
    // waiting for this run.
    if (job && !finalizeHere) ReportWorkerFailure(job, failure);
    {
        std::lock_guard<std::mutex> lock(run->mMutex);
        run->mnResult = result;
        run->mbEnded = true;
        run->mEndedSignal.notify_all();
    }
    if (finalizeHere) {
        // On the job-data server's thread, behind the reports the simulator sent before it threw:
        // its output comes before the failure, and no late report changes the job once it ended.
        auto end = [failure, result](TSimStruct* endedJob) {
            ReportWorkerFailure(endedJob, failure);
            endedJob->SetExitCode(result);
            PostCompletion(endedJob);
        };
        simulation::TAppServices* app = simulation::gGetAppServices();
        TJobMgr* manager = app ? app->GetJobManager() : nullptr;
        if (!manager || !manager->QueueJobTask(run->mnJobId, end)) end(job);
    }
    return result;
}

bool TEngineDll::IsRunning() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpRun) return false;
    std::lock_guard<std::mutex> runLock(mpRun->mMutex);
    return !mpRun->mbEnded;
}

void TEngineDll::Kill(TSimStruct* job) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mpRun) {
            std::lock_guard<std::mutex> runLock(mpRun->mMutex);
            if (!mpRun->mbFinalized) id = mpRun->mnJobId;
        }
    }
    GetLog()->LogInfo(gFormatU(CStringU("[JobId %d] Kill (%s)"), id, Ansi(job->msNetlist)));
}

void TEngineDll::Finalize(TSimStruct* job) {
    std::lock_guard<std::mutex> finalizing(mFinalizeMutex);
    std::shared_ptr<TRun> run;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        run = mpRun;
    }
    std::uint64_t currentId = 0;
    bool claimed = false;
    bool late = job == mpLastFinalized;
    if (run) {
        std::lock_guard<std::mutex> runLock(run->mMutex);
        if (!run->mbFinalized) currentId = run->mnJobId;
        // Only the run's own job ends it: a late end signal of an earlier job must not end the
        // run of the next one.
        if (run->mpJob == job) {
            if (!run->mbFinalized)
                run->mbFinalized = claimed = true;
            else
                late = true;
        }
    }
    GetLog()->LogTrace(
        gFormatU(CStringU("[JobId %d] Finalize (%s)"), currentId, Ansi(job->msNetlist)));
    if (!claimed) {
        // A worker that ended its run itself, or outlived its finalization, is joined here once
        // it has ended.
        ReapFinalizedRun();
        // A late second finalization of a run that is over (the watchdog's, then the end signal)
        // changes nothing: the job has its exit code and its completion message.
        if (late) return;
        GetLog()->LogError(gFormatU(CStringU("[JobId %d] GetExitCodeThread return code = %zu %s"),
                                    job->mnEngineJobId, static_cast<std::size_t>(6),
                                    CStringU("The handle is invalid.")));
        job->SetExitCode(kUnreadableExitCode);
        PostCompletion(job);
        return;
    }

    unsigned result = kStillActive;
    bool ended = false;
    {
        std::unique_lock<std::mutex> runLock(run->mMutex);
        ended =
            run->mEndedSignal.wait_for(runLock, kFinalizeTimeout, [&run] { return run->mbEnded; });
        if (ended) result = run->mnResult;
    }
    if (ended) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mpWorker->join();
            mpWorker.reset();
            mpRun.reset();
        }
        const CStringU line = gFormatU(CStringU("[JobId %d] return code = %zu"), job->mnEngineJobId,
                                       static_cast<std::size_t>(result));
        if (result == 0)
            GetLog()->LogDetail(line);
        else
            GetLog()->LogError(line);
        FreeEngine();
        LoadEngine();
    } else {
        GetLog()->LogError(gFormatU(
            CStringU("[JobId %d] timed out after %g seconds waiting for thread completion"),
            job->mnEngineJobId, 20.0));
        // The library stays loaded under the worker; the next run reloads it once it has ended.
    }
    mpLastFinalized = job;
    GetLog()->LogTrace(CStringU("End of Finalize"));
    job->SetExitCode(result);
    PostCompletion(job);
}

void TEngineDll::ReportFailure(TSimStruct* job, const CStringU& message) {
    if (IsRunning()) {
        ShowError(message);
        return;
    }
    TEngine::ReportFailure(job, message);
}
