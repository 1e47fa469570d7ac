/*
 * Implements the simulation job record and its free helpers. The job-id counter and the time
 * formatters feed the constructors and the start and elapsed stamps. Process handles and the open
 * run are read and changed only under the status lock, and handles are closed after it is
 * released. Serialize writes and reads the job's fields in one fixed order, always followed by an
 * output-page record. Copying keeps the target's own run, engine and process fields.
 */
#include "TSimStruct.h"

#include "simulation/TOutputPage.h"
#include "platform/mfc/Archive.h"
#include "platform/qctrl/Translator.h"
#include "platform/vknlib/DesignFlow.h"

#include "platform/win/ProcessHandles.h"
#include "platform/win/StatusLock.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

IMPLEMENT_SERIAL(TSimStruct, CObject, 2019)

namespace {

// Starts at 0. Constructors read it without advancing it, so jobs made between two advances share
// the same id.
std::atomic<std::uint64_t> sSimulationIdCounter{0};

const char* const kNoTime = "...";

// Jobs without a time share one copy of its text, so thousands of listed jobs hold no block each
// for it (the copies are counted references).
const CString& NoTimeText() {
    static const CString text(kNoTime);
    return text;
}

} // namespace

std::uint64_t gGetSimulationIdCounter() { return sSimulationIdCounter.load(); }
// Pre-increment returns the new value, so the first call after a reset answers 1.
std::uint64_t gAdvanceSimulationIdCounter() { return ++sSimulationIdCounter; }
void gResetSimulationIdCounterForTesting() { sSimulationIdCounter.store(0); }

std::int64_t gCurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

CString gFormatJobTime(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // When the time cannot be converted to local time, the text is empty.
    if (!localtime_r(&t, &local)) return CString();
    // The month's name is the framework's English one, whatever the user's locale.
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %s %02d, %d", local.tm_hour, local.tm_min, local.tm_sec,
                  months[local.tm_mon], local.tm_mday, local.tm_year + 1900);
    return CString(text);
}

CString gFormatElapsedTime(std::int64_t seconds) {
    // A negative span, as when the end time is earlier than the start time, shows as "00:00:00".
    if (seconds < 0) seconds = 0;
    // Example: 90061 seconds gives 1 day, 25 % 24 = 1 hour, 1501 % 60 = 1 minute and 1 second, so
    // "1 Days, 01:01:01".
    const std::int64_t days = seconds / 86400;
    const int hours = static_cast<int>(seconds / 3600 % 24);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    char text[64];
    if (days > 0)
        std::snprintf(text, sizeof text, "%lld Days, %02d:%02d:%02d", static_cast<long long>(days), hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, secs);
    return CString(text);
}

namespace {

// Handles taken out of a job, closed outside the status lock.
void CloseProcessHandles(HANDLE process, HANDLE thread) {
    if (process) CloseHandle(process);
    if (thread) CloseHandle(thread);
}

} // namespace

void gSetJobProcess(TSimStruct* job, const TProcessInformation& process) {
    TProcessInformation replaced;
    {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        replaced = job->mProcessInfo;
        job->mProcessInfo = process;
    }
    // The replaced handles are closed only after the lock is released, so CloseHandle never runs
    // while other threads wait on the status lock.
    CloseProcessHandles(replaced.hProcess, replaced.hThread);
}

HANDLE gGetJobProcessHandle(const TSimStruct* job) {
    std::lock_guard<win::TCriticalSection> lock(gStatusLock());
    return job->mProcessInfo.hProcess;
}

void gCloseJobProcess(TSimStruct* job) {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        // Swapping leaves null handles in the job, so a second call closes nothing; the process id
        // stays.
        std::swap(process, job->mProcessInfo.hProcess);
        std::swap(thread, job->mProcessInfo.hThread);
    }
    CloseProcessHandles(process, thread);
}

void gSetJobProcessId(TSimStruct* job, DWORD processId) {
    std::lock_guard<win::TCriticalSection> lock(gStatusLock());
    job->mProcessInfo.dwProcessId = processId;
}

DWORD gGetJobProcessId(const TSimStruct* job) {
    std::lock_guard<win::TCriticalSection> lock(gStatusLock());
    return job->mProcessInfo.dwProcessId;
}

void gOpenJobRun(TSimStruct* job, std::uint64_t engineJobId) {
    std::lock_guard<win::TCriticalSection> lock(gStatusLock());
    job->mnOpenRunId = engineJobId;
}

bool gClaimJobRunEnd(TSimStruct* job, std::uint64_t engineJobId) {
    std::lock_guard<win::TCriticalSection> lock(gStatusLock());
    // A run id of 0 never claims, because 0 means no open run. After the first successful claim
    // the stored id is 0, so any later claim of the same run fails.
    if (engineJobId == 0 || job->mnOpenRunId != engineJobId) return false;
    job->mnOpenRunId = 0;
    return true;
}

std::uint64_t gGetOpenJobRun(const TSimStruct* job) {
    std::lock_guard<win::TCriticalSection> lock(gStatusLock());
    return job->mnOpenRunId;
}

CString GetSimStateName(std::uint32_t state) {
    static const char* const names[] = {
        "",
        "__$$Translatable$$_queued",
        "__$$Translatable$$_starting",
        "__$$Translatable$$_running",
        "__$$Translatable$$_paused",
        "__$$Translatable$$_stopping",
        "__$$Translatable$$_stopped",
        "__$$Translatable$$_finished",
        "__$$Translatable$$_failed",
        "__$$Translatable$$_removing",
    };
    // names has 10 entries; state 0 maps to the blank slot and is answered as empty without being
    // translated.
    if (state == 0 || state > 9) return CString();
    return qlang::gTranslate(names[state]);
}

// The id is the counter's current value, not an advanced one. All three times are now, and all
// three texts share the placeholder.
TSimStruct::TSimStruct()
    : mnSimulationId(gGetSimulationIdCounter()), msCreatedTimeText(NoTimeText()), msStartTimeText(NoTimeText()),
      msElapsedTimeText(NoTimeText()) {
    mnCreatedTime = gCurrentTime();
    mnStartTime = gCurrentTime();
    mnEndTime = gCurrentTime();
}

TSimStruct::TSimStruct(const CString& netlist, const CString& headerFile, const CString& outputFile) : TSimStruct() {
    msNetlist = netlist;
    msHeaderFile = headerFile;
    msOutputFile = outputFile;
}

TSimStruct::TSimStruct(TOutputPage* outputPage) : TSimStruct() { mpOutputPage = outputPage; }

// The delegated default constructor gives the fields CopyFrom skips (engine job id, open run,
// engine and remote settings, process information) fresh defaults instead of other's.
TSimStruct::TSimStruct(const TSimStruct& other) : TSimStruct() { CopyFrom(other); }

TSimStruct& TSimStruct::operator=(const TSimStruct& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

TSimStruct::~TSimStruct() = default;

void TSimStruct::CopyFrom(const TSimStruct& o) {
    msNetlist = o.msNetlist;
    msDatabase = o.msDatabase;
    msOutputFile = o.msOutputFile;
    msHeaderFile = o.msHeaderFile;
    msUserArguments = o.msUserArguments;
    mnSimulationId = o.mnSimulationId;
    mnOrigin = o.mnOrigin;
    // Atomics cannot be copy-assigned, so their values are loaded and stored.
    meState = o.meState.load();
    mnKind = o.mnKind;
    mnProbeTarget = o.mnProbeTarget;
    mnWaveformOption = o.mnWaveformOption;
    msChartBook = o.msChartBook;
    mbKeepAllResults = o.mbKeepAllResults;
    mbParameterMode = o.mbParameterMode;
    mnViewerRequested = o.mnViewerRequested.load();
    mnViewerPosted = o.mnViewerPosted.load();
    mnExitCode = o.mnExitCode;
    mnPercent = o.mnPercent;
    msStatusText = o.msStatusText;
    // The engine job id, its open run, the engine and remote settings and the process
    // information belong to this job's own run and stay.
    mbStarted = o.mbStarted;
    // The page is not owned; both jobs then point to the same status record.
    mpOutputPage = o.mpOutputPage;
    mnCreatedTime = o.mnCreatedTime;
    mnStartTime = o.mnStartTime;
    mnEndTime = o.mnEndTime;
    mnStopTime = o.mnStopTime;
    msCreatedTimeText = o.msCreatedTimeText;
    msStartTimeText = o.msStartTimeText;
    msElapsedTimeText = o.msElapsedTimeText;
}

bool TSimStruct::IsDesignFlowSimulation() const {
    // Option 3 is always design flow. Option 2 asks the design-flow library about the output file.
    // Every other option is not design flow.
    if (mnWaveformOption == 3) return true;
    if (mnWaveformOption == 2) return vknlib::gIsaQuorinMarstenSimulation(CStringU().FromAnsi(msOutputFile));
    return false;
}

void TSimStruct::MarkStarted() {
    // Only the first call stamps the time; later calls keep the first start time.
    if (mbStarted) return;
    mbStarted = true;
    mnStartTime = gCurrentTime();
    msStartTimeText = gFormatJobTime(mnStartTime);
}

void TSimStruct::UpdateElapsed() {
    mnEndTime = gCurrentTime();
    // Before MarkStarted, mnStartTime is still the construction time, so the elapsed text counts
    // from then.
    msElapsedTimeText = gFormatElapsedTime(mnEndTime - mnStartTime);
}

void TSimStruct::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The order must match the loading branch field for field. The start-time text is not
        // written, because it is rebuilt on load.
        ar << msDatabase << msOutputFile << static_cast<std::uint32_t>(meState) << mnSimulationId << msNetlist
           << mnKind << mnWaveformOption << mbKeepAllResults << mbParameterMode << mnViewerRequested.load()
           << mnViewerPosted.load() << GetExitCode() << msUserArguments << msHeaderFile << mnCreatedTime << mnStartTime
           << mnEndTime << mnPercent << msStatusText << msCreatedTimeText << msElapsedTimeText << mbStarted
           << mnOrigin;
    } else {
        std::uint32_t state = 0;
        std::uint32_t viewerRequested = 0;
        std::uint32_t viewerPosted = 0;
        ar >> msDatabase >> msOutputFile >> state >> mnSimulationId >> msNetlist >> mnKind >> mnWaveformOption >>
            mbKeepAllResults >> mbParameterMode >> viewerRequested >> viewerPosted >> mnExitCode >>
            msUserArguments >> msHeaderFile >> mnCreatedTime >> mnStartTime >> mnEndTime >> mnPercent >>
            msStatusText >> msCreatedTimeText >> msElapsedTimeText >> mbStarted >> mnOrigin;
        // The state is taken as read, with no range check. The atomic viewer flags are filled
        // through plain temporaries.
        meState = static_cast<TeSimState>(state);
        mnViewerRequested = viewerRequested;
        mnViewerPosted = viewerPosted;
        msStartTimeText = mbStarted ? gFormatJobTime(mnStartTime) : NoTimeText();
        // A loaded placeholder is swapped for the shared copy, so loaded jobs share one string
        // like new ones.
        if (msCreatedTimeText == kNoTime) msCreatedTimeText = NoTimeText();
        if (msElapsedTimeText == kNoTime) msElapsedTimeText = NoTimeText();
    }
    if (mpOutputPage) {
        mpOutputPage->Serialize(ar);
    } else {
        // On load this consumes the page record, so the archive position stays right for whatever
        // follows.
        TOutputPage scratch; // the record is part of the format even when no page is attached
        scratch.Serialize(ar);
    }
}
