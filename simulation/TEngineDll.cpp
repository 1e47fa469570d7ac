#include "simulation/TEngineDll.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/qctrl/Translator.h"
#include "platform/vknlib/ActivityLog.h"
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

CStringU Ansi(const CString& text) {
    return CStringU().FromAnsi(text);
}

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
    std::unique_lock<std::mutex> lock(mMutex);
    const std::pair<std::unique_ptr<std::thread>*, std::shared_ptr<TWorkerState>> workers[] = {
        {&mpWorker, mpWorkerState}, {&mpStrandedWorker, mpStrandedState}};
    for (const auto& [worker, state] : workers) {
        if (!*worker) continue;
        // A worker still inside the library after the short wait is left to the process's end,
        // and so is the library.
        if (mWorkerEnded.wait_for(lock, kDestroyTimeout,
                                  [&state = state] { return state->mbEnded; })) {
            (*worker)->join();
        } else {
            (*worker)->detach();
            mhModule = nullptr;
        }
        worker->reset();
    }
    lock.unlock();
    if (mhModule) FreeEngine();
    GetLog()->LogTrace(CStringU("End of EngineDll"));
}

void TEngineDll::LoadEngine() {
    if (mhModule) return;
    GetLog()->LogTrace(CStringU("LoadEngine"));
    const CStringU path =
        gMakeAbsolutePath(simulation::gGetSimulatorFolder(), CStringU("vkn64.dll"));
    mhModule = dlopen(path.GetText(), RTLD_NOW | RTLD_LOCAL);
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

bool TEngineDll::ReapStrandedWorker() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mpStrandedWorker) return true;
    if (!mpStrandedState->mbEnded) return false;
    mpStrandedWorker->join();
    mpStrandedWorker.reset();
    lock.unlock();
    FreeEngine();
    LoadEngine();
    return true;
}

bool TEngineDll::Run(TSimStruct* job) {
    std::lock_guard<std::mutex> finalizing(mFinalizeMutex);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mpWorker) {
            GetLog()->LogError(
                gFormatU(CStringU("[JobId %d] Run refused: a run is under way"), mnJobId));
            return false;
        }
    }
    if (!ReapStrandedWorker()) {
        GetLog()->LogError(CStringU("Run refused: an earlier run is still inside the engine"));
        return false;
    }
    LoadEngine();
    if (!IsLoaded()) {
        GetLog()->LogError(CStringU("Run refused: the engine is not loaded"));
        return false;
    }
    mpJob = job;
    mnJobId = PrepareJob(job);
    msCommandLine = CStringU("varkon ") + BuildCommandLine(job);
    GetLog()->LogInfo(gFormatU(CStringU("[JobId %d] Run (%s)"), mnJobId, Ansi(job->msNetlist)));
    std::lock_guard<std::mutex> lock(mMutex);
    mpWorkerState = std::make_shared<TWorkerState>();
    try {
        mpWorker = std::make_unique<std::thread>(&TEngineDll::ThreadProc, this, mpWorkerState);
    } catch (const std::system_error& e) {
        GetLog()->LogError(
            gFormatU(CStringU("AfxBeginThread failed with error code = %d"), e.code().value()));
        mpJob = nullptr;
        mnJobId = 0;
        return false;
    }
    return true;
}

unsigned TEngineDll::ThreadProc(TEngineDll* engine, std::shared_ptr<TWorkerState> state) {
    unsigned result = 1;
    try {
        const CString ansi = engine->msCommandLine.ToAnsi();
        std::vector<char> buffer(ansi.GetString(), ansi.GetString() + ansi.GetLength());
        buffer.push_back('\0');
        result = static_cast<unsigned>(engine->mpMain(buffer.data()));
    } catch (const std::exception& e) {
        ReportWorkerFailure(engine->mpJob,
                            gFormatU(CStringU("Fatal Error : %s\n"), CStringU(e.what())));
        engine->GetLog()->LogError(
            gFormatU(CStringU("Exception in Run() : %s"), CStringU(e.what())));
        result = 1;
    } catch (...) {
        ReportWorkerFailure(engine->mpJob, CStringU("Fatal Error: unhandled exception\n"));
        engine->GetLog()->LogError(CStringU("Unhandled exception in Run()"));
        result = 1;
    }
    std::lock_guard<std::mutex> lock(engine->mMutex);
    state->mnResult = result;
    state->mbEnded = true;
    engine->mWorkerEnded.notify_all();
    return result;
}

bool TEngineDll::IsRunning() {
    std::lock_guard<std::mutex> lock(mMutex);
    return (mpWorker && !mpWorkerState->mbEnded) || (mpStrandedWorker && !mpStrandedState->mbEnded);
}

void TEngineDll::Kill(TSimStruct* job) {
    GetLog()->LogInfo(gFormatU(CStringU("[JobId %d] Kill (%s)"), mnJobId, Ansi(job->msNetlist)));
}

void TEngineDll::Finalize(TSimStruct* job) {
    std::lock_guard<std::mutex> finalizing(mFinalizeMutex);
    GetLog()->LogTrace(
        gFormatU(CStringU("[JobId %d] Finalize (%s)"), mnJobId, Ansi(job->msNetlist)));
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mpWorker) {
        // A late second finalization of a run that is over (the watchdog's, then the end signal)
        // changes nothing: the job has its exit code and its completion message.
        if (job == mpLastFinalized) return;
        lock.unlock();
        GetLog()->LogError(gFormatU(CStringU("[JobId %d] GetExitCodeThread return code = %zu %s"),
                                    job->mnEngineJobId, static_cast<std::size_t>(6),
                                    CStringU("The handle is invalid.")));
        job->mnExitCode = kUnreadableExitCode;
        PostCompletion(job);
        return;
    }
    unsigned result = kStillActive;
    const std::shared_ptr<TWorkerState> state = mpWorkerState;
    const bool ended =
        mWorkerEnded.wait_for(lock, kFinalizeTimeout, [&state] { return state->mbEnded; });
    if (ended) {
        mpWorker->join();
        mpWorker.reset();
        result = state->mnResult;
        const CStringU line = gFormatU(CStringU("[JobId %d] return code = %zu"), job->mnEngineJobId,
                                       static_cast<std::size_t>(result));
        if (result == 0)
            GetLog()->LogDetail(line);
        else
            GetLog()->LogError(line);
    } else {
        GetLog()->LogError(gFormatU(
            CStringU("[JobId %d] timed out after %g seconds waiting for thread completion"),
            job->mnEngineJobId, 20.0));
        // The library stays loaded under the worker; the next run reloads it once it has ended.
        mpStrandedWorker = std::move(mpWorker);
        mpStrandedState = state;
    }
    mnJobId = 0;
    mpJob = nullptr;
    mpLastFinalized = job;
    lock.unlock();
    if (ended) {
        FreeEngine();
        LoadEngine();
    }
    GetLog()->LogTrace(CStringU("End of Finalize"));
    job->mnExitCode = result;
    PostCompletion(job);
}

void TEngineDll::ReportFailure(TSimStruct* job, const CStringU& message) {
    if (IsRunning()) {
        ShowError(message);
        return;
    }
    TEngine::ReportFailure(job, message);
}
