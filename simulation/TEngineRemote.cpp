#include "simulation/TEngineRemote.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/TTextFile.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/vknlib/UncPath.h"
#include "platform/win/FileSystem.h"
#include "simulation/ProcessRunner.h"
#include "simulation/ShellServices.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr DWORD kStartTimeout = 10000;
constexpr DWORD kKillTimeout = 100;
constexpr DWORD kFinalizeTimeout = 5000;
constexpr DWORD kRemoteFailureExitCode = 1;

simulation::TAppServices* App() {
    return simulation::gGetAppServices();
}

} // namespace

// The tool options shared with the configuration check: the computer, the user, then the
// PAExec log file or PsExec's " -nobanner" (`logFile` receives the log's path for PAExec).
CStringU gBuildRemoteToolOptions(const CStringU& computer, const CStringU& user, bool detached,
                                 CStringU& logFile) {
    CStringU options("\\\\");
    options += computer;
    if (!user.IsEmpty()) {
        options += " -u ";
        options += user;
    }
    if (detached) options += " -d";
    options += " -accepteula";
    logFile = CStringU();
    if (!IsPsExecOnPath()) {
        logFile = gGetTempFileName(CStringU("psexec"));
        options += gFormatU(CStringU(" -lo %s"), logFile);
    } else {
        options += " -nobanner";
    }
    return options;
}

// Appends PAExec's log to the output and deletes it.
void gTakeRemoteToolLog(const CStringU& logFile, CStringU& output) {
    if (logFile.IsEmpty()) return;
    CStringU path = logFile;
    path.Replace("/", "\\");
    {
        TTextFile log;
        if (log.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
            CStringU line;
            while (log.ReadLine(line)) {
                output += line;
                output += "\n";
            }
        }
    }
    DeleteFileW(path.ToStdWString().c_str()); // a Windows path, as the tool was given it
}

TEngineRemote::TEngineRemote() : TEngine("EngineRemote") {}

TEngineRemote::~TEngineRemote() {
    GetLog()->LogDetail(CStringU("End of EngineRemote"));
}

CStringU TEngineRemote::BuildRemoteCommandLine(const TSimStruct* job) const {
    CStringU line = Ansi(job->msUserArguments);
    const int concurrency = App() ? App()->GetProfileInt("SimulationOptions", "Concurrency", 1) : 1;
    if (concurrency > 1) line += " -threadhint 2";
    // Without a database folder the remote simulator picks its own (beside the archive).
    if (!job->msDatabase.IsEmpty()) {
        line += " -database ";
        line += QuotePathIfNeeded(vknlib::gGetUncFromPath(Ansi(job->msDatabase)));
    }
    TJobMgr* manager = App() ? App()->GetJobManager() : nullptr;
    line += " -uri ";
    line += QuotePathIfNeeded(manager ? manager->GetUri() : CStringU());
    line += gFormatU(CStringU(" -job_id %lu"), job->mnEngineJobId);
    line += " ";
    line += QuotePathIfNeeded(
        vknlib::gGetUncFromPath(gChangePathExtension(Ansi(job->msNetlist), CStringU("zip"))));
    return line;
}

bool TEngineRemote::Run(TSimStruct* job) {
    const std::uint64_t id = PrepareJob(job);
    // A failed packing has been reported; the job ends failed through this answer.
    if (id == 0) return false;
    // The process id kept so far is the packing's, long ended: "taskkill" must never get it. The
    // remote simulator's own id comes with its job data.
    gSetJobProcessId(job, 0);
    const CStringU netlist = Ansi(job->msNetlist);
    GetLog()->LogInfo(gFormatU(CStringU("[JobId %d] Run (%s)"), id, netlist));

    CStringU simulatorOptions(" -remote");
    if (job->mnRemoteFolderMode == 0) {
        simulatorOptions += " -working_folder <temporary>";
    } else if (job->mnRemoteFolderMode == 1) {
        const CStringU base = App() ? Ansi(App()->GetRemoteWorkingDirectory()) : CStringU();
        CStringU folder = gMakeAbsolutePath(base, gFormatU(CStringU("vkn%d"), id));
        folder = gMakeAbsolutePath(folder, gGetPathFileTitle(netlist));
        simulatorOptions += " -working_folder ";
        simulatorOptions += QuotePathIfNeeded(folder);
    } else {
        simulatorOptions += " -working_folder ";
        simulatorOptions += QuotePathIfNeeded(Ansi(job->msDatabase));
    }

    const bool psexec = IsPsExecOnPath();
    CStringU logFile;
    const CStringU toolOptions = gBuildRemoteToolOptions(Ansi(job->msRemoteComputer),
                                                         Ansi(job->msRemoteUser), true, logFile);
    CStringU command = QuotePathIfNeeded(GetRemoteExecutor());
    command += " ";
    command += toolOptions;
    command += " ";
    command += GetSimulatorCommand();
    command += " ";
    command += simulatorOptions;
    command += " ";
    command += BuildRemoteCommandLine(job);

    {
        // Recorded before the tool starts: the simulator's end signal may come before it returns.
        std::lock_guard<win::TCriticalSection> guard(mLock);
        mJobs[id] = job;
    }
    CStringU output;
    CStringU error;
    DWORD exitCode = 0;
    const bool ran = RunLauncher(command, output, error, exitCode);
    bool started = ran && (psexec ? exitCode != 0 : exitCode == 0);
    gTakeRemoteToolLog(logFile, output);
    started = started && std::string(output.GetText()).find("with process ID") != std::string::npos;
    if (!started) {
        {
            std::lock_guard<win::TCriticalSection> guard(mLock);
            mJobs.erase(id);
        }
        // No run to end: the manager bar marks the job failed on this answer, and no
        // finalization will want the packing's process.
        gClaimJobRunEnd(job, id);
        gCloseJobProcess(job);
        if (TOutputPage* page = job->mpOutputPage) {
            page->SetStage(CStringU("Simulation failed"));
            page->SetProgressText(CStringU());
        }
        ShowError(output);
        GetLog()->LogError(gFormatU(CStringU("RunProcess JobId (%d) failed : %s"), id, error));
        return false;
    }
    return true;
}

bool TEngineRemote::RunLauncher(const CStringU& command, CStringU& output, CStringU& error, DWORD& exitCode) {
    return RunProcess(command, output, error, exitCode, kStartTimeout);
}

bool TEngineRemote::IsRunning() {
    std::lock_guard<win::TCriticalSection> guard(mLock);
    return !mJobs.empty();
}

void TEngineRemote::Kill(TSimStruct* job) {
    GetLog()->LogInfo(
        gFormatU(CStringU("[JobId %d] Kill (%s)"), job->mnEngineJobId, Ansi(job->msNetlist)));
    const CStringU command =
        gFormatU(CStringU("taskkill /S %s /PID %zu"), Ansi(job->msRemoteComputer),
                 static_cast<std::size_t>(gGetJobProcessId(job)));
    CStringU output;
    CStringU error;
    DWORD exitCode = 0;
    RunProcess(command, output, error, exitCode, kKillTimeout);
}

void TEngineRemote::Finalize(TSimStruct* job) {
    const std::uint64_t id = job->mnEngineJobId;
    GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] Finalize (%s)"), id, Ansi(job->msNetlist)));
    // A run ends once: the watchdog's finalization and a late end signal do not both end it.
    if (!gClaimJobRunEnd(job, id)) {
        GetLog()->LogTrace(gFormatU(CStringU("[JobId %d] The run has ended already"), id));
        return;
    }
    CStringU error;
    DWORD code = WaitForProcess(gGetJobProcessHandle(job), kFinalizeTimeout, error);
    // The packing's exit code was what the run kept its process for.
    gCloseJobProcess(job);
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        if (code == 0 && mFailed.count(id) != 0) code = kRemoteFailureExitCode;
    }
    const CStringU line = gFormatU(CStringU("[JobId %d] return code = %zu %s"), id,
                                   static_cast<std::size_t>(code), error);
    if (code == 0)
        GetLog()->LogInfo(line);
    else
        GetLog()->LogError(line);
    job->SetExitCode(code);
    PostCompletion(job);
    std::lock_guard<win::TCriticalSection> guard(mLock);
    mJobs.erase(id);
    GetLog()->LogTrace(CStringU("End of Finalize"));
}

void TEngineRemote::ReportFailure(TSimStruct* job, const CStringU& message) {
    {
        std::lock_guard<win::TCriticalSection> guard(mLock);
        mFailed.insert(job->mnEngineJobId);
    }
    TEngine::ReportFailure(job, message);
}
