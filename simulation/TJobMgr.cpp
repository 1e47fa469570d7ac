#include "TJobMgr.h"

#include "foundation/Format.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/vknlib/JobMgrServer.h"
#include "platform/vknlib/UncPath.h"
#include "platform/vknlib/UnZip.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "simulation/ShellServices.h"
#include "simulation/TEngine.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <unordered_map>

namespace {

const std::unordered_map<std::string, int>& JobDataKeys() {
    static const std::unordered_map<std::string, int> keys = {
        {"User", 2},
        {"ProcessId", 3},
        {"InputFile", 4},
        {"OutputFolder", 5},
        {"OutputLog", 6},
        {"OutputFile", 7},
        {"ResultsZipFile", 8},
        {"NodeCount", 9},
        {"TotalDeviceCount", 10},
        {"ActiveDeviceCount", 11},
        {"PassiveDeviceCount", 12},
        {"IndependentSourceCount", 13},
        {"ControlledSourceCount", 14},
        {"Temperature", 15},
        {"Stage", 16},
        {"PercentComplete", 17},
        {"Progress", 18},
        {"LogMessage", 19},
        {"StartWaveformViewer", 20},
    };
    return keys;
}

simulation::TAppServices* App() { return simulation::gGetAppServices(); }

CStringU Text(const Poco::Dynamic::Var& value) { return CStringU().FromUtf8IfNeeded(value.convert<std::string>().c_str()); }

std::uint32_t Count(const Poco::Dynamic::Var& value) { return static_cast<std::uint32_t>(value.convert<Poco::Int32>()); }

} // namespace

int gJobDataKeyCode(const std::string& key) {
    const auto it = JobDataKeys().find(key);
    return it == JobDataKeys().end() ? 0 : it->second;
}

void gRequestWaveformViewer(TSimStruct* job) {
    if (!job) return;
    job->mnViewerRequested = 1;
    // One post per job, however many requests race here.
    if (job->mnWaveformOption == 0 && job->meEngineType != EngineTypeRemote && job->mnViewerPosted.exchange(1) == 0) {
        simulation::TMainWindowServices* main = App() ? App()->GetMainWindow() : nullptr;
        if (main) PostMessage(main->GetManagerBarWindow(), WM_USER + 3, 1027, reinterpret_cast<LPARAM>(job));
    }
}

TJobMgr::TJobMgr() {
    mpLog.reset(vknlib::TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
    mpServer.reset(vknlib::TJobMgrServer::gConstruct(
        mpLog.get(), [this](const CStringU& report) { PutJobDataCallback(report); },
        [this](std::uint64_t id) { return GetJobStatus(id); }, [this](std::uint64_t id, int code) { SignalJob(id, code); },
        [this](std::uint64_t id, const CStringU& message) { JobMessage(id, message); }));
    // The profile keeps the counter as a signed 32-bit number, widened with its sign.
    const int stored = App() ? App()->GetProfileInt("SimulationOptions", "JobId", 1) : 1;
    mnNextJobId = static_cast<std::uint64_t>(static_cast<std::int64_t>(stored));
    mpLog->LogInfo(gFormatU(CStringU("Start JobMgr initial JobID=%d"), static_cast<int>(mnNextJobId)));
}

TJobMgr::~TJobMgr() {
    if (App()) App()->WriteProfileInt("SimulationOptions", "JobId", static_cast<int>(static_cast<std::uint32_t>(mnNextJobId)));
    mpLog->LogInfo(gFormatU(CStringU("End of JobMgr final JobID=%d"), static_cast<int>(mnNextJobId)));
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        mJobs.clear();
    }
    // The server goes first here: once it is deleted no callback runs, so nothing can write to
    // the log after the log is gone.
    mpServer.reset();
    mpLog.reset();
}

std::uint64_t TJobMgr::AddJob(TSimStruct* job) {
    const std::uint64_t id = ++mnNextJobId;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        mJobs.emplace(id, job);
    }
    if (job) gOpenJobRun(job, id);
    return id;
}

void TJobMgr::RemoveJob(const TSimStruct* job) {
    std::unique_lock<std::mutex> lock(mTableMutex);
    for (auto it = mJobs.begin(); it != mJobs.end();) {
        if (it->second == job) it = mJobs.erase(it);
        else ++it;
    }
    mJobReleased.wait(lock, [this, job] { return mpJobInUse != job; });
}

TJobMgr::TJobUse::TJobUse(const TJobMgr& manager, std::uint64_t jobId) : mManager(manager) {
    std::lock_guard<std::mutex> lock(manager.mTableMutex);
    const auto it = manager.mJobs.find(jobId);
    if (it == manager.mJobs.end() || !it->second) return;
    mpJob = it->second;
    manager.mpJobInUse = mpJob;
}

TJobMgr::TJobUse::~TJobUse() {
    if (!mpJob) return;
    {
        std::lock_guard<std::mutex> lock(mManager.mTableMutex);
        mManager.mpJobInUse = nullptr;
    }
    mManager.mJobReleased.notify_all();
}

TSimStruct* TJobMgr::FindJob(std::uint64_t jobId) const {
    std::lock_guard<std::mutex> lock(mTableMutex);
    const auto it = mJobs.find(jobId);
    if (it != mJobs.end() && it->second) return it->second;
    return mJobs.empty() ? nullptr : mJobs.rbegin()->second;
}

int TJobMgr::GetJobStatus(std::uint64_t jobId) const {
    // Answered under the table's lock: the job cannot be removed and deleted meanwhile.
    std::lock_guard<std::mutex> lock(mTableMutex);
    auto it = mJobs.find(jobId);
    if (it == mJobs.end() || !it->second) {
        if (mJobs.empty()) return 0;
        it = std::prev(mJobs.end());
    }
    const TSimStruct* job = it->second;
    if (!job) return 0;
    switch (job->meState.load()) {
    case SimStatePaused: return 2;
    case SimStateStopping:
    case SimStateStopped:
    case SimStateRemoving: return 3;
    default: return 1;
    }
}

void TJobMgr::SignalJob(std::uint64_t jobId, int code) {
    if (code != 4) return;
    const TJobUse use(*this, jobId);
    TSimStruct* job = use.Get();
    if (!job) {
        mpLog->LogError(gFormatU(CStringU("[JobId %I64u] End signal for an unknown job ignored"), jobId));
        return;
    }
    // A run whose end has been claimed already (the watchdog's, or its process seen to end) ends
    // once; an earlier run's late signal must not end the job's next run.
    if (gGetOpenJobRun(job) != jobId) {
        mpLog->LogInfo(gFormatU(CStringU("[JobId %I64u] End signal for an ended run ignored"), jobId));
        return;
    }
    const auto engines = App() ? App()->GetEngines() : nullptr;
    if (engines) engines->Finalize(job);
}

void TJobMgr::JobMessage(std::uint64_t jobId, const CStringU& message) {
    if (mpLog) mpLog->LogError(message);
    else ReportError(message);
    const TJobUse use(*this, jobId);
    TSimStruct* job = use.Get();
    if (!job || gGetOpenJobRun(job) != jobId) return;
    const auto engines = App() ? App()->GetEngines() : nullptr;
    if (const auto engine = engines ? engines->GetEngine(job) : nullptr) engine->ReportFailure(job, message);
}

void TJobMgr::ReportError(const CStringU& text) {
    if (App()) App()->ShowErrorMessage(text);
}

void TJobMgr::PutJobDataCallback(const CStringU& report) {
    CStringU error;
    try {
        Poco::JSON::Parser parser; // the standard handler, keys not kept in document order
        Poco::Dynamic::Var parsed;
        // The report's own UTF-8 bytes first: its ANSI form would hand the parser bytes that are
        // not UTF-8 whenever the code page is not, and texts beyond ASCII would come out damaged.
        // The ANSI form remains the second try.
        try {
            parsed = parser.parse(std::string(report.GetText(), report.GetByteCount()));
        } catch (const Poco::JSON::JSONException&) {
            parser.reset();
            parsed = parser.parse(report.ToAnsi().GetString());
        }
        const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
        const std::uint64_t jobId = object->get("JobId").convert<Poco::UInt64>();
        const TJobUse use(*this, jobId);
        TSimStruct* job = use.Get();
        if (!job) {
            mpLog->LogError(gFormatU(CStringU("[JobId %I64u] Job data for an unknown job ignored"), jobId));
            return;
        }
        TOutputPage* page = job->mpOutputPage;
        std::vector<std::string> names;
        object->getNames(names); // ascending byte order of the names
        for (const std::string& name : names) {
            const Poco::Dynamic::Var value = object->get(name);
            const int code = gJobDataKeyCode(name);
            // Each key is applied under the status lock while the run is open: the engine that
            // claims the run's end takes the same lock, so nothing of a late report lands after.
            std::unique_lock<win::TCriticalSection> status(gStatusLock());
            if (gGetOpenJobRun(job) != jobId) {
                status.unlock();
                mpLog->LogInfo(gFormatU(CStringU("[JobId %I64u] Job data for an ended run dropped"), jobId));
                return;
            }
            if (code == 8) status.unlock(); // unpacking is slow and touches no record
            switch (code) {
            case 3: {
                const CStringU text = Text(value);
                CStringU::const_iterator position = text.begin();
                gSetJobProcessId(job, static_cast<DWORD>(CStringU::ParseInteger(position)));
                break;
            }
            case 8: vknlib::gUnZip(vknlib::gGetPathFromUnc(Text(value))); break;
            case 9: if (page) page->SetNodeCount(Count(value)); break;
            case 10: if (page) page->SetTotalDeviceCount(Count(value)); break;
            case 11: if (page) page->SetActiveDeviceCount(Count(value)); break;
            case 12: if (page) page->SetPassiveDeviceCount(Count(value)); break;
            case 13: if (page) page->SetIndependentSourceCount(Count(value)); break;
            case 14: if (page) page->SetControlledSourceCount(Count(value)); break;
            case 15: if (page) page->SetTemperature(value.convert<double>()); break;
            case 16: if (page) page->SetStage(Text(value)); break;
            case 17: if (page) page->SetProgress(value.convert<double>()); break;
            case 18: if (page) page->SetProgressText(Text(value)); break;
            case 19: if (page) page->AppendOutput(Text(value)); break;
            case 20: gRequestWaveformViewer(job); break;
            default: break;
            }
        }
    } catch (const Poco::Exception& e) {
        error = CStringU().FromUtf8IfNeeded(e.displayText().c_str());
    } catch (const std::exception& e) {
        error = CStringU().FromUtf8IfNeeded(e.what());
    }
    if (error.IsEmpty()) return;
    const CStringU text = gFormatU(CStringU("Caught Exception in PutJobDataCallback()\nmessage = %s\n\n%s"), report, error);
    mpLog->LogError(CStringU().FromAnsi(text.ToAnsi()));
    ReportError(text);
}

CStringU TJobMgr::GetLocalHostName() const { return mpServer ? mpServer->GetLocalHostName() : CStringU(); }
CStringU TJobMgr::GetUri() const { return mpServer ? mpServer->GetUri() : CStringU(); }

bool TJobMgr::QueueJobTask(std::uint64_t jobId, std::function<void(TSimStruct* job)> task) {
    if (!mpServer) return false;
    // The server runs its tasks while this object lives: it is deleted first, in the destructor.
    return mpServer->Post([this, jobId, task = std::move(task)] {
        const TJobUse use(*this, jobId);
        if (TSimStruct* job = use.Get()) task(job);
    });
}
