// One simulation job: what to simulate, how it was asked for, where it stands and how it runs.
// The simulation manager bar owns the jobs; engines and the job manager hold plain pointers; each
// job points to its status record. Texts are framework strings in the ANSI code page.
//
// Thread rule: a job is created, changed and deleted on the GUI thread. Other threads change only
// its percent and status text (through the status record's setters, under the status lock), its
// viewer flags, and, in an engine's finalization, its exit code.
#pragma once

#include "foundation/CStringU.h"
#include "platform/mfc/Object.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstdint>

class CArchive;
class TOutputPage;

enum TeSimState : std::uint32_t {
    SimStateNone = 0,
    SimStateQueued = 1,
    SimStateStarting = 2,
    SimStateRunning = 3,
    SimStatePaused = 4,
    SimStateStopping = 5,
    SimStateStopped = 6,
    SimStateFinished = 7,
    SimStateFailed = 8,
    SimStateRemoving = 9,
};

// 0 in-process, 1 local process, 2 remote; any other value selects the in-process engine.
enum TeEngineType : std::uint32_t {
    EngineTypeInProcess = 0,
    EngineTypeLocalProcess = 1,
    EngineTypeRemote = 2,
};

constexpr std::uint32_t kNoExitCode = 0x80000001u;

struct TProcessInformation {
    HANDLE hProcess = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};

class TSimStruct : public CObject {
    DECLARE_SERIAL(TSimStruct)

public:
    TSimStruct();
    TSimStruct(const CString& netlist, const CString& headerFile, const CString& outputFile);
    explicit TSimStruct(TOutputPage* outputPage);
    TSimStruct(const TSimStruct& other);
    // Copies every field but the engine job id, the engine and remote settings and the process
    // information, which keep their values; both jobs then share the status record.
    TSimStruct& operator=(const TSimStruct& other);
    ~TSimStruct() override;

    // The stored job list's record of the job, then its status record's.
    virtual void Serialize(CArchive& ar);

    CString GetDatabase() const { return msDatabase; }
    void SetPercent(std::uint64_t percent) { mnPercent = percent; }
    std::uint64_t GetPercent() const { return mnPercent; }
    // The scheduler asks while an engine's thread ends the run.
    bool IsActive() const {
        return GetExitCode() == kNoExitCode && meState != SimStateQueued;
    }
    // How an engine's thread sets the exit code; the scheduler may be reading it.
    void SetExitCode(std::uint32_t code) {
        std::atomic_ref<std::uint32_t>(mnExitCode).store(code, std::memory_order_release);
    }
    // The exit code as a reader on another thread than the engine's takes it.
    std::uint32_t GetExitCode() const {
        auto& code = const_cast<std::uint32_t&>(mnExitCode);
        return std::atomic_ref<std::uint32_t>(code).load(std::memory_order_acquire);
    }
    bool IsQueued() const { return meState == SimStateQueued; }
    bool IsUnfinished() const {
        return (meState >= SimStateQueued && meState <= SimStateStopping) || meState == SimStateRemoving;
    }
    bool ShowsWaveformsDuringRun() const { return mnWaveformOption == 0 && meEngineType != EngineTypeRemote; }
    bool ShowsWaveformsAtEnd() const {
        return mnWaveformOption == 1 || (mnWaveformOption == 0 && meEngineType == EngineTypeRemote);
    }
    bool IsDesignFlowSimulation() const;

    // The start time, its text and the started flag, on the first change to running.
    void MarkStarted();
    // The end time and the elapsed-time text, measured now.
    void UpdateElapsed();

    CString msNetlist;
    CString msDatabase;
    CString msOutputFile;
    CString msHeaderFile;
    CString msUserArguments;
    std::uint64_t mnSimulationId = 0;
    std::uint32_t mnOrigin = 0;
    std::atomic<TeSimState> meState{SimStateNone}; // read by the job-data server's status queries
    std::uint32_t mnKind = 0;
    std::uint64_t mnProbeTarget = 0;
    std::uint32_t mnWaveformOption = 2;
    CString msChartBook;
    bool mbKeepAllResults = false;
    bool mbParameterMode = false;
    // Set by the job-data server's thread while the GUI thread reads them.
    std::atomic<std::uint32_t> mnViewerRequested{0};
    std::atomic<std::uint32_t> mnViewerPosted{0};
    // Written by an engine's thread through SetExitCode.
    alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t mnExitCode = kNoExitCode;
    std::uint64_t mnPercent = 0;
    CString msStatusText;
    std::uint64_t mnEngineJobId = 0;
    TeEngineType meEngineType = EngineTypeInProcess;
    std::uint32_t mnRemoteFolderMode = 0;
    CString msRemoteUser;
    CString msRemoteComputer;
    CString msRemoteFolder;
    bool mbStarted = false;
    TOutputPage* mpOutputPage = nullptr; // not owned: the status view's page list owns it
    TProcessInformation mProcessInfo;
    std::uint64_t mnOpenRunId = 0; // under the status lock: see gOpenJobRun
    std::int64_t mnCreatedTime = 0;
    std::int64_t mnStartTime = 0;
    std::int64_t mnEndTime = 0;
    std::int64_t mnStopTime = 0;
    CString msCreatedTimeText;
    CString msStartTimeText;
    CString msElapsedTimeText;

private:
    void CopyFrom(const TSimStruct& other);
};

// The job's process, written by the engines on the GUI thread and by the job-data reports on the
// server's thread: both go through these, under the status lock. Each process handle holds a
// descriptor, so the engine that ends a run closes the handles once it has read the exit code;
// a handle read here after that fails as a closed one (handles are never reused), and the
// process id stays. A new process closes the handles it replaces.
void gSetJobProcess(TSimStruct* job, const TProcessInformation& process);
HANDLE gGetJobProcessHandle(const TSimStruct* job);
void gCloseJobProcess(TSimStruct* job);
void gSetJobProcessId(TSimStruct* job, DWORD processId);
DWORD gGetJobProcessId(const TSimStruct* job);

// A run of the job is open from the moment the job manager hands out its engine job id until an
// engine claims its end. Job data, signals and failure reports reach only the open run, and only
// one claim of a run succeeds, so the stage and exit code that end a run are never overwritten by
// a report that comes late. Kept under the status lock: whoever must change the job's record only
// while its run is open holds that lock around the test and the change.
void gOpenJobRun(TSimStruct* job, std::uint64_t engineJobId);
// True for the one caller that ends the open run `engineJobId`; false when that run is not open.
bool gClaimJobRunEnd(TSimStruct* job, std::uint64_t engineJobId);
// The engine job id of the open run; 0 when none is open.
std::uint64_t gGetOpenJobRun(const TSimStruct* job);

// The translated name of a state; empty for 0 and for values above 9.
CString GetSimStateName(std::uint32_t state);

// The process-wide simulation id counter, 0 at start. A job made within the program takes its
// current value; a reservation and each job read from the stored list advance it.
std::uint64_t gGetSimulationIdCounter();
std::uint64_t gAdvanceSimulationIdCounter();
void gResetSimulationIdCounterForTesting();

// A time as "%H:%M:%S %B %d, %Y" in local time, and an elapsed time as "%H:%M:%S", from one day
// on "%D Days, %H:%M:%S".
CString gFormatJobTime(std::int64_t time);
CString gFormatElapsedTime(std::int64_t seconds);
std::int64_t gCurrentTime();

// A job's answer to the command server's status query.
struct TSimJobStatus {
    std::int64_t mnSimulationId = -1;
    std::uint32_t mnKind = 0;
    std::uint32_t mnState = 0;
    CStringU msInput;
    CStringU msOutput;
    CStringU msCreated;
    CStringU msStarted;
    CStringU msEnded;
    CStringU msStatus;
    std::uint64_t mnPercent = 0;
    void SetPercent(std::uint64_t percent) { mnPercent = percent; }
};

// A simulation request received by the command server, kept until it is started.
struct TSimulationsData {
    CString msNetlist;
    std::uint64_t mnProbeTarget = 0;
    std::uint32_t mnKind = 0;
    std::uint32_t mnWaveformMode = 2;
    CString msChartBook;
    bool mbKeepAllResults = false;
    bool mbParameterBrowserMode = false;
    CString msDatabase;
    CString msOutputFile;
    CString msHeaderFile;
    CString msUserArguments;
};
