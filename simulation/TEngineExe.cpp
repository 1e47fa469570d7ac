#include "simulation/TEngineExe.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Process.h"
#include "simulation/ProcessRunner.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <mutex>

namespace {

constexpr DWORD kFinalizeTimeout = 5000;
constexpr DWORD kUnreadableExitCode = 4294967295u;

} // namespace

TEngineExe::TEngineExe() : TEngine("EngineExe") {}

TEngineExe::~TEngineExe() {
    GetLog()->LogDetail(CStringU("End of EngineExe"));
}

bool TEngineExe::Run(TSimStruct* job) {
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
    return true;
}

bool TEngineExe::IsRunning() {
    std::lock_guard<win::TCriticalSection> guard(mLock);
    return !mJobs.empty();
}

void TEngineExe::Kill(TSimStruct* job) {
    GetLog()->LogInfo(
        gFormatU(CStringU("[JobId %d] Kill (%s)"), job->mnEngineJobId, Ansi(job->msNetlist)));
    DWORD code = 0;
    if (GetExitCodeProcess(job->mProcessInfo.hProcess, &code) && code == STILL_ACTIVE)
        TerminateProcess(job->mProcessInfo.hProcess, 1);
}

void TEngineExe::Finalize(TSimStruct* job) {
    const std::uint64_t id = job->mnEngineJobId;
    GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] Finalize (%s)"), id, Ansi(job->msNetlist)));
    HANDLE process = nullptr;
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        process = job->mProcessInfo.hProcess;
    }
    CStringU error;
    const DWORD code = WaitForProcess(process, kFinalizeTimeout, error);
    const CStringU line = gFormatU(CStringU("[JobId %d] return code = %zu %s"), id,
                                   static_cast<std::size_t>(code), error);
    if (code == 0)
        GetLog()->LogInfo(line);
    else
        GetLog()->LogError(line);
    job->mnExitCode = code;
    PostCompletion(job);
    std::lock_guard<win::TCriticalSection> guard(mLock);
    mJobs.erase(id);
    GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] End of Finalize"), id));
}

void TEngineExe::ReportFailure(TSimStruct* job, const CStringU& message) {
    DWORD code = kUnreadableExitCode;
    GetExitCodeProcess(job->mProcessInfo.hProcess, &code);
    // A simulator that still runs ends by itself and signals its end.
    if (code == STILL_ACTIVE) return;
    TEngine::ReportFailure(job, message);
}
