#include "simulation/TEngineExe.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Pipe.h"
#include "platform/win/Process.h"
#include "simulation/ProcessRunner.h"
#include "simulation/ShellServices.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <chrono>
#include <system_error>

namespace {

constexpr DWORD kFinalizeTimeout = 5000;
constexpr DWORD kUnreadableExitCode = 4294967295u;
// A simulator that ended with code 0 but without its end signal did not finish its run.
constexpr DWORD kNoEndSignalExitCode = 1;
// A simulator that sends its end signal without waiting for the answer may exit before the
// server has taken the signal; the watcher gives it this long to arrive.
constexpr auto kEndSignalGrace = std::chrono::milliseconds(250);
// Exit codes of a process ended by a signal: 128 and the signal's number.
constexpr DWORD kSignalExitBase = 128;
constexpr DWORD kLastSignal = 64;

CStringU DescribeExit(DWORD code) {
    if (code == kUnreadableExitCode) return CStringU("no exit code could be read");
    CStringU text = gFormatU(CStringU("exit code %zu"), static_cast<std::size_t>(code));
    if (code > kSignalExitBase && code <= kSignalExitBase + kLastSignal)
        text += gFormatU(CStringU(", signal %zu"), static_cast<std::size_t>(code - kSignalExitBase));
    return text;
}

} // namespace

TEngineExe::TEngineExe() : TEngine("EngineExe"), mpAlive(std::make_shared<TAlive>()) {
    mpAlive->mpEngine = this;
    if (!CreatePipe(&mhStopRead, &mhStopWrite, nullptr, 0)) {
        mhStopRead = mhStopWrite = nullptr;
        GetLog()->LogError(
            CStringU("No stop pipe for the process watchers: a simulator that dies ends no job"));
    }
}

TEngineExe::~TEngineExe() {
    {
        // A task already queued on the server's thread finds no engine; one that runs is waited for.
        std::lock_guard<std::mutex> guard(mpAlive->mMutex);
        mpAlive->mpEngine = nullptr;
    }
    std::unordered_map<std::uint64_t, std::thread> watchers;
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        mbStopping = true;
        watchers.swap(mWatchers);
    }
    mRunForgotten.notify_all();
    if (mhStopWrite) CloseHandle(mhStopWrite);
    for (auto& entry : watchers)
        entry.second.join();
    if (mhStopRead) CloseHandle(mhStopRead);
    GetLog()->LogDetail(CStringU("End of EngineExe"));
}

bool TEngineExe::Run(TSimStruct* job) {
    JoinFinishedWatchers();
    const std::uint64_t id = PrepareJob(job);
    CStringU command = GetSimulatorCommand();
    command += " ";
    command += BuildCommandLine(job);
    const CStringU netlist = Ansi(job->msNetlist);
    GetLog()->LogInfo(gFormatU(CStringU("[JobId %d] Run (%s)"), id, netlist));

    PROCESS_INFORMATION info{};
    CStringU error;
    // The run's end signal may come before LaunchProcess returns: the lock keeps Finalize from
    // seeing the job until it is in the table with its process.
    std::unique_lock<win::TCriticalSection> guard(mLock);
    if (!LaunchProcess(command, gGetPathDirectory(netlist), info, error)) {
        guard.unlock();
        // No run to end: the manager bar marks the job failed on this answer.
        gClaimJobRunEnd(job, id);
        if (TOutputPage* page = job->mpOutputPage) {
            page->SetStage(CStringU("Simulation failed"));
            page->SetProgressText(CStringU());
        }
        ShowError(error);
        GetLog()->LogError(gFormatU(CStringU("[JobId %d] LaunchProcess failed : %s"), id, error));
        return false;
    }
    gSetJobProcess(job, {info.hProcess, info.hThread, info.dwProcessId, info.dwThreadId});
    mJobs[id] = job;
    if (mhStopRead) {
        try {
            mWatchers.emplace(id, std::thread(&TEngineExe::Watch, this, id, info.hProcess));
        } catch (const std::system_error& e) {
            GetLog()->LogError(gFormatU(CStringU("[JobId %d] No watcher for the simulator : %s"),
                                        id, CStringU(e.what())));
        }
    }
    return true;
}

void TEngineExe::Watch(std::uint64_t id, HANDLE process) {
    const HANDLE handles[] = {process, mhStopRead};
    // A handle that cannot be waited for leaves the run to its end signal.
    bool ended = WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0;
    std::unique_lock<win::TCriticalSection> guard(mLock);
    if (ended) {
        mRunForgotten.wait_for(guard, kEndSignalGrace,
                               [this, id] { return mbStopping || mJobs.count(id) == 0; });
        ended = !mbStopping && mJobs.count(id) != 0;
    }
    TSimStruct* job = ended ? mJobs[id] : nullptr;
    guard.unlock();

    if (job) {
        auto end = [alive = mpAlive, id](TSimStruct* endedJob) {
            std::lock_guard<std::mutex> aliveGuard(alive->mMutex);
            if (alive->mpEngine) alive->mpEngine->EndRunWithoutSignal(endedJob, id);
        };
        simulation::TAppServices* app = simulation::gGetAppServices();
        TJobMgr* manager = app ? app->GetJobManager() : nullptr;
        // Without a job-data server nothing else can reach the job: it is ended here.
        if (!manager || !manager->QueueJobTask(id, end)) end(job);
    }
    guard.lock();
    mFinishedWatchers.push_back(id);
}

void TEngineExe::JoinFinishedWatchers() {
    std::vector<std::thread> finished;
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        for (const std::uint64_t id : mFinishedWatchers) {
            const auto it = mWatchers.find(id);
            if (it == mWatchers.end()) continue;
            finished.push_back(std::move(it->second));
            mWatchers.erase(it);
        }
        mFinishedWatchers.clear();
    }
    for (std::thread& watcher : finished)
        watcher.join();
}

void TEngineExe::ForgetRun(std::uint64_t id) {
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        mJobs.erase(id);
    }
    mRunForgotten.notify_all();
}

void TEngineExe::EndRunWithoutSignal(TSimStruct* job, std::uint64_t id) {
    HANDLE process = nullptr;
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        if (mJobs.count(id) == 0) return;
        process = gGetJobProcessHandle(job);
    }
    if (!gClaimJobRunEnd(job, id)) return;
    DWORD code = kUnreadableExitCode;
    if (!GetExitCodeProcess(process, &code)) code = kUnreadableExitCode;
    gCloseJobProcess(job);
    const CStringU reason = gFormatU(
        CStringU("The simulator ended without signalling the end of its run (%s)"), DescribeExit(code));
    GetLog()->LogError(gFormatU(CStringU("[JobId %d] %s"), id, reason));
    WriteFailure(job, reason);
    job->SetExitCode(code == 0 ? kNoEndSignalExitCode : code);
    PostCompletion(job);
    ForgetRun(id);
}

bool TEngineExe::IsRunning() {
    std::lock_guard<win::TCriticalSection> guard(mLock);
    return !mJobs.empty();
}

void TEngineExe::Kill(TSimStruct* job) {
    GetLog()->LogInfo(
        gFormatU(CStringU("[JobId %d] Kill (%s)"), job->mnEngineJobId, Ansi(job->msNetlist)));
    const HANDLE process = gGetJobProcessHandle(job);
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE) TerminateProcess(process, 1);
}

void TEngineExe::Finalize(TSimStruct* job) {
    std::uint64_t id = 0;
    HANDLE process = nullptr;
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        id = job->mnEngineJobId;
        process = gGetJobProcessHandle(job);
    }
    GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] Finalize (%s)"), id, Ansi(job->msNetlist)));
    // A run ends once: the watchdog's finalization, a late end signal or the watcher that comes
    // after the first finds the job as that one left it.
    if (!gClaimJobRunEnd(job, id)) {
        GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] The run has ended already"), id));
        return;
    }
    CStringU error;
    const DWORD code = WaitForProcess(process, kFinalizeTimeout, error);
    // Its exit code was all the run needed of the process; a simulator that outlived the wait
    // goes on without the handle and is collected when it ends.
    gCloseJobProcess(job);
    const CStringU line = gFormatU(CStringU("[JobId %d] return code = %zu %s"), id,
                                   static_cast<std::size_t>(code), error);
    if (code == 0)
        GetLog()->LogInfo(line);
    else
        GetLog()->LogError(line);
    job->SetExitCode(code);
    PostCompletion(job);
    ForgetRun(id);
    GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] End of Finalize"), id));
}

void TEngineExe::ReportFailure(TSimStruct* job, const CStringU& message) {
    DWORD code = kUnreadableExitCode;
    GetExitCodeProcess(gGetJobProcessHandle(job), &code);
    // A simulator that still runs ends by itself and signals its end.
    if (code == STILL_ACTIVE) return;
    TEngine::ReportFailure(job, message);
}
