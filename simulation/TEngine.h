// The abstract engine that runs a job's simulation (in process, as a local process or on a
// remote computer), and the engine set through which the rest of the system reaches the three.
//
// Thread rule: Run, IsRunning and Kill run on the GUI thread; Finalize and ReportFailure also on
// the job-data server's thread. The engine set takes no lock: it hands out shared-pointer copies
// that keep an engine alive during a call.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/CriticalSection.h"

#include <cstdint>
#include <memory>

class TSimStruct;

namespace vknlib {
class TActivityLog;
}

class TEngine {
public:
    // The engine's own activity log on the channel ("EngineDll", "EngineExe", "EngineRemote").
    explicit TEngine(const char* channel);
    virtual ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    virtual bool Run(TSimStruct* job) = 0;
    virtual bool IsRunning() = 0;
    virtual void Kill(TSimStruct* job) = 0;
    // Ends the job's run, stores its exit code and posts the completion message.
    virtual void Finalize(TSimStruct* job) = 0;
    // The common failure report: logs it, writes "Error : ..." to the job's output, sets the stage
    // "Simulation failed" and finalizes the job. Engines call it when they decide to finalize. A
    // job whose run has ended already is left as it is (the report is logged only).
    virtual void ReportFailure(TSimStruct* job, const CStringU& message) = 0;

    vknlib::TActivityLog* GetLog() const { return mpLog.get(); }
    // A text the job or the settings keep in the ANSI code page, as CStringU.
    static CStringU Ansi(const CString& text);

    // Readies the job's status record, takes the job's engine job id from the job manager and,
    // for a remote job, packs the netlist. 0 when the packing failed (the failure is reported).
    std::uint64_t PrepareJob(TSimStruct* job);
    // The simulator's options and the netlist of a local run (no program in front).
    CStringU BuildCommandLine(const TSimStruct* job) const;
    // The command-line simulator's "--initialize" run; false after an error line and box.
    bool InitializeSimulator();

protected:
    // The quoted path of "vkncmd64.exe" in the simulator folder.
    static CStringU GetSimulatorCommand();
    // Closes the job's open run, so that no late report changes it, and posts WM_USER+1 to the
    // simulation manager bar: the job's run is over.
    static void PostCompletion(TSimStruct* job);
    static void ShowError(const CStringU& text);
    // "Error : " and the message to the job's output, stage "Simulation failed", no progress text.
    static void WriteFailure(TSimStruct* job, const CStringU& message);

    win::TCriticalSection mLock;

private:
    struct TLogDeleter {
        void operator()(vknlib::TActivityLog* log) const;
    };
    std::unique_ptr<vknlib::TActivityLog, TLogDeleter> mpLog;
};

class TEngines {
public:
    // The in-process, local-process and remote engines; the in-process one loads its library.
    TEngines();
    TEngines(std::shared_ptr<TEngine> inProcess, std::shared_ptr<TEngine> localProcess,
             std::shared_ptr<TEngine> remote);
    ~TEngines();

    // 2 the remote engine, 1 the local-process engine, any other value the in-process engine.
    std::shared_ptr<TEngine> GetEngine(const TSimStruct* job) const;
    bool Run(TSimStruct* job);
    void Kill(TSimStruct* job);
    void Finalize(TSimStruct* job);
    void ReportFailure(TSimStruct* job, const CStringU& message);
    bool IsAnyRunning() const;

    std::shared_ptr<TEngine> mpEngineDll;
    std::shared_ptr<TEngine> mpEngineExe;
    std::shared_ptr<TEngine> mpEngineRemote;
};

// A path in double quotes when it holds a blank or a tab and no double quote.
CStringU QuotePathIfNeeded(const CStringU& path);
// Whether "psexec.exe" is on the search path; the first answer holds for the process's life.
bool IsPsExecOnPath();
void gResetPsExecLookupForTesting();
// The packing's wait, shortened for a test; 0 puts back the 300 s.
void gSetPackingTimeoutForTesting(DWORD milliseconds);
// "psexec.exe" when it is on the search path, else "paexec.exe" in the simulator folder.
CStringU GetRemoteExecutor();

namespace simulation {

// The folder of "vkncmd64.exe", "vkn64.dll" and "paexec.exe": the program's own folder unless set.
CStringU gGetSimulatorFolder();
void gSetSimulatorFolder(const CStringU& folder);

} // namespace simulation
