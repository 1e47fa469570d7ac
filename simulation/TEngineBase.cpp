// What the three engines share: job preparation, the simulator's command line, the packing of a
// remote job's netlist, the initialization run and the choice of the remote-execution tool.
#include "simulation/TEngine.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/TTextFile.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Messages.h"
#include "platform/win/Process.h"
#include "platform/win/StatusLock.h"
#include "simulation/ProcessRunner.h"
#include "simulation/ShellServices.h"
#include "simulation/TEngineDll.h"
#include "simulation/TEngineExe.h"
#include "simulation/TEngineRemote.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The packing's default wait of 300 s in milliseconds. gSetPackingTimeoutForTesting replaces the
// value in gnPackingTimeout, which is atomic because a packing reads it while it runs.
constexpr DWORD kPackingTimeout = 300000;
std::atomic<DWORD> gnPackingTimeout{kPackingTimeout};
// The --initialize run is waited for at most 60 s.
constexpr DWORD kInitializeTimeout = 60000;

// Guards gSimulatorFolder; an empty folder stands for the program's own folder.
std::mutex gFolderMutex;
CStringU gSimulatorFolder;

// The optional stays empty until the first lookup. The mutex makes that lookup happen once, even
// when callers are on several threads.
std::mutex gPsExecMutex;
std::optional<bool> gPsExecOnPath;

// May be null; every caller here checks it before use.
simulation::TAppServices* App() {
    return simulation::gGetAppServices();
}

// The path as the simulator is given it: in the ANSI code page, quoted when needed.
CStringU QuotedAnsi(const CString& path) {
    return QuotePathIfNeeded(TEngine::Ansi(path));
}

} // namespace

CStringU TEngine::Ansi(const CString& text) {
    return CStringU().FromAnsi(text);
}

namespace simulation {

CStringU gGetSimulatorFolder() {
    std::lock_guard<std::mutex> guard(gFolderMutex);
    // The folder is copied out under the lock, so a concurrent set cannot change it in the middle
    // of a read.
    return gSimulatorFolder.IsEmpty() ? gGetExecutableDirectory() : gSimulatorFolder;
}

void gSetSimulatorFolder(const CStringU& folder) {
    std::lock_guard<std::mutex> guard(gFolderMutex);
    gSimulatorFolder = folder;
}

} // namespace simulation

CStringU QuotePathIfNeeded(const CStringU& path) {
    const char* text = path.GetText();
    bool blank = false;
    bool quote = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') quote = true;
        if (*p == ' ' || *p == '\t') blank = true;
    }
    // A double quote anywhere takes this branch, even when the path has no blank. Example: a\"b
    // becomes "a\\\"b". The one backslash before the quote is doubled, and one more is added for
    // the quote itself.
    if (quote) {
        // A host file name may hold a double quote. Left as it is, the quote would end the text
        // and the rest of the name would be read as more options, so it is escaped the way the
        // command line is split: backslashes before a quote doubled, the quote after one more.
        std::string quoted = "\"";
        std::size_t slashes = 0;
        for (const char* p = text; *p; ++p) {
            if (*p == '"') quoted.append(slashes + 1, '\\');
            slashes = *p == '\\' ? slashes + 1 : 0;
            quoted += *p;
        }
        quoted.append(slashes, '\\');
        quoted += '"';
        return CStringU(quoted.c_str());
    }
    // With no blank and no quote, the path is returned unchanged.
    if (!blank) return path;
    CStringU quoted("\"");
    quoted += path;
    quoted += '"';
    return quoted;
}

bool IsPsExecOnPath() {
    std::lock_guard<std::mutex> guard(gPsExecMutex);
    if (!gPsExecOnPath) {
        DWORD error = 0;
        // Only whether a file was found is cached. A miss is remembered as false and is not looked
        // up again until the reset.
        gPsExecOnPath = win::gFindProgramFile(u"psexec.exe", true, &error).has_value();
    }
    return *gPsExecOnPath;
}

void gSetPackingTimeoutForTesting(DWORD milliseconds) {
    // 0 restores the default, so a test can undo its shortening.
    gnPackingTimeout = milliseconds == 0 ? kPackingTimeout : milliseconds;
}

void gResetPsExecLookupForTesting() {
    std::lock_guard<std::mutex> guard(gPsExecMutex);
    gPsExecOnPath.reset();
}

CStringU GetRemoteExecutor() {
    // psexec is run by its bare name through the search path. Otherwise the bundled paexec is run
    // by its absolute, unquoted path.
    if (IsPsExecOnPath()) return CStringU("psexec.exe");
    return gMakeAbsolutePath(simulation::gGetSimulatorFolder(), CStringU("paexec.exe"));
}

CStringU TEngine::GetSimulatorCommand() {
    return QuotePathIfNeeded(
        gMakeAbsolutePath(simulation::gGetSimulatorFolder(), CStringU("vkncmd64.exe")));
}

void TEngine::PostCompletion(TSimStruct* job) {
    {
        // From here on nothing that still comes for the run is applied to the job.
        std::lock_guard<win::TCriticalSection> status(gStatusLock());
        // Claims the end of the currently open run. After this, ReportFailure's check of
        // gGetOpenJobRun finds no open run.
        gClaimJobRunEnd(job, gGetOpenJobRun(job));
    }
    // Without app services, a main window or a bar, nothing is posted, but the run is still closed
    // above.
    simulation::TMainWindowServices* main = App() ? App()->GetMainWindow() : nullptr;
    const HWND bar = main ? main->GetManagerBarWindow() : nullptr;
    // The job pointer travels in lParam with wParam 1025. Posting returns at once, and the bar
    // handles the message later.
    if (bar) PostMessage(bar, WM_USER + 1, 1025, reinterpret_cast<LPARAM>(job));
}

void TEngine::ShowError(const CStringU& text) {
    if (App()) App()->ShowErrorMessage(text);
}

std::uint64_t TEngine::PrepareJob(TSimStruct* job) {
    // Progress, progress text and stage are cleared before the job manager is asked, so a rerun
    // starts blank.
    TOutputPage* page = job->mpOutputPage;
    if (page) {
        page->SetProgress(0);
        page->SetProgressText(CStringU());
        page->SetStage(CStringU());
    }
    TJobMgr* manager = App() ? App()->GetJobManager() : nullptr;
    // Without app services or a manager, or when AddJob gives 0, mnEngineJobId is 0. The function
    // then returns 0 without packing, reporting or posting anything.
    const std::uint64_t id = manager ? manager->AddJob(job) : 0;
    job->mnEngineJobId = id;
    if (id == 0) return 0;

    if (job->meEngineType == EngineTypeRemote) {
        GetLog()->LogInfo(gFormatU(CStringU("[JobId %d] Generating netlist archive (%s)"), id,
                                   Ansi(job->msNetlist)));
        if (page) page->SetStage(CStringU("Generating netlist archive"));

        CStringU command = GetSimulatorCommand();
        command += " -archive";
        // Only folder mode 2 adds the include-all-files option.
        if (job->mnRemoteFolderMode == 2) command += " -archive_include_all_files";
        if (!job->msUserArguments.IsEmpty()) {
            command += " ";
            // User arguments are appended unquoted, as whole options.
            command += Ansi(job->msUserArguments);
        }
        if (!job->msDatabase.IsEmpty()) {
            command += " -output_folder ";
            command += QuotedAnsi(job->msDatabase);
        }
        if (!job->msHeaderFile.IsEmpty()) {
            command += " -header_file ";
            command += QuotedAnsi(job->msHeaderFile);
        }
        command += " ";
        // The netlist always comes last, after every option.
        command += QuotedAnsi(job->msNetlist);

        PROCESS_INFORMATION info{};
        CStringU error;
        DWORD result = 1;
        // A group of its own: a packing the wait gives up on is ended with what it started,
        // instead of running on, past the workbench too.
        if (LaunchProcess(command, gGetPathDirectory(Ansi(job->msNetlist)), info, error,
                          CREATE_NEW_PROCESS_GROUP)) {
            // The handles are recorded on the job; on failure, gCloseJobProcess releases them
            // below.
            gSetJobProcess(job, {info.hProcess, info.hThread, info.dwProcessId, info.dwThreadId});
            result = WaitForProcess(info.hProcess, gnPackingTimeout, error);
            // result stays STILL_ACTIVE even when the group is ended, so a timed-out packing
            // always takes the failure path below.
            if (result == STILL_ACTIVE && !win::gTerminateProcessGroup(info.hProcess, STILL_ACTIVE))
                error += gFormatU("\nEnding the process failed: %s",
                                  gLastErrorText(CStringU()).TrimRight());
        }
        // result starts at 1, so a launch that fails also comes here, carrying LaunchProcess's
        // error text.
        if (result != 0) {
            // The job ends here: no finalization reads the packing's exit code.
            gCloseJobProcess(job);
            if (page) {
                page->SetStage(CStringU("Simulation failed"));
                page->SetProgressText(CStringU());
                // The page's own output file is read back into the page line by line.
                // shareDenyNone lets the open succeed while another handle still holds the file. A
                // file that cannot be opened adds nothing.
                TTextFile output;
                if (output.Open(Ansi(page->GetOutputFile()),
                                CFile::modeRead | CFile::shareDenyNone)) {
                    CStringU line;
                    while (output.ReadLine(line)) {
                        line += "\n";
                        page->AppendOutput(line);
                    }
                }
            }
            // The exit code is set before the completion is posted.
            job->SetExitCode(result);
            PostCompletion(job);
            GetLog()->LogError(
                gFormatU(CStringU("[JobId %d] Archiving failed return code = %zu %s"), id,
                         static_cast<std::size_t>(result), error));
            // Without app services the box is skipped; the error is still logged above.
            ShowError(error);
            return 0;
        }
    }
    // On success this clears the packing stage, and for local jobs the already empty stage.
    if (page) page->SetStage(CStringU());
    return id;
}

CStringU TEngine::BuildCommandLine(const TSimStruct* job) const {
    CStringU line = Ansi(job->msUserArguments);
    // Concurrency comes from the profile, and is 1 without app services. For example, 4 on a
    // local-process or remote job adds -threadhint 2; an in-process job never gets it.
    const int concurrency = App() ? App()->GetProfileInt("SimulationOptions", "Concurrency", 1) : 1;
    if (concurrency > 1 && job->meEngineType != EngineTypeInProcess) line += " -threadhint 2";
    if (!job->msDatabase.IsEmpty()) {
        // Kind 2 selects the Verilog database option; any other kind gets the plain one.
        line += job->mnKind == 2 ? " -verilog_database " : " -database ";
        line += QuotedAnsi(job->msDatabase);
    }
    if (!job->msHeaderFile.IsEmpty()) {
        line += " -header_file ";
        line += QuotedAnsi(job->msHeaderFile);
    }
    // Plexar messages are added only for origin 1, and a probe target only then and only when it
    // is nonzero.
    if (job->mnOrigin == 1) {
        line += " -plexar_messages";
        if (job->mnProbeTarget != 0)
            line += gFormatU(CStringU(" -probe_target %I64u"), job->mnProbeTarget);
    }
    if (job->mbParameterMode) line += " -param_mode";
    TJobMgr* manager = App() ? App()->GetJobManager() : nullptr;
    line += " -uri ";
    // Without a job manager, an empty URI still follows -uri.
    line += QuotePathIfNeeded(manager ? manager->GetUri() : CStringU());
    // A job that has no engine job id yet (0) gets no -job_id.
    if (job->mnEngineJobId != 0) line += gFormatU(CStringU(" -job_id %lu"), job->mnEngineJobId);
    line += " ";
    line += QuotedAnsi(job->msNetlist);
    return line;
}

bool TEngine::InitializeSimulator() {
    CStringU command = GetSimulatorCommand();
    command += " --initialize";
    PROCESS_INFORMATION info{};
    CStringU error;
    DWORD result = 1;
    // The run happens in the simulator folder. Both handles are closed here because nothing else
    // keeps them.
    if (LaunchProcess(command, simulation::gGetSimulatorFolder(), info, error)) {
        result = WaitForProcess(info.hProcess, kInitializeTimeout, error);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // A failed launch keeps result 1 and reports LaunchProcess's error text.
    if (result == 0) return true;
    GetLog()->LogError(gFormatU(CStringU("Varkon initialization failed return code = %zu %s"),
                                static_cast<std::size_t>(result), error));
    ShowError(error);
    return false;
}

// All three engines are created here; TEngineDll's constructor also loads its library.
TEngines::TEngines()
    : mpEngineDll(std::make_shared<TEngineDll>()), mpEngineExe(std::make_shared<TEngineExe>()),
      mpEngineRemote(std::make_shared<TEngineRemote>()) {}
