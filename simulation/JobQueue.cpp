/*
 * Keeps the list of simulation jobs that the host's view shows row for row, and drives each job
 * from its request to its removal. The queue owns every job in mJobs and finds a job's row through
 * an index that any reordering marks stale and the next lookup rebuilds. Tick starts queued jobs
 * within the host's concurrency limit, SetJobState moves a job through its states and keeps the
 * refresh timer on while a run or a stop is under way, RefreshTick kills runs that ignore a stop,
 * and OnJobFinished applies an engine's completion. Host calls can pump messages, so a job is
 * looked up again after each one before it is touched.
 */
#include "simulation/JobQueue.h"

#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/win/CRuntime.h"
#include "platform/win/StatusLock.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"

#include <algorithm>
#include <mutex>

namespace simulation {

namespace {

using TStatusGuard = std::lock_guard<win::TCriticalSection>;

// Any, and any value not listed in the switch, lets every job through; the other two filters split
// on whether the job runs in process.
bool PassesFilter(const TSimStruct* job, TeEngineFilter filter) {
    const bool inProcess = job->meEngineType == EngineTypeInProcess;
    switch (filter) {
    case TeEngineFilter::InProcessOnly:
        return inProcess;
    case TeEngineFilter::AnyButInProcess:
        return !inProcess;
    case TeEngineFilter::Any:
        break;
    }
    return true;
}

// Converts job text held in the ANSI code page into a CStringU, for comparisons and status
// records.
CStringU Ansi(const CString& text) {
    return CStringU().FromAnsi(text);
}

// Written to a job's output page when StartJob finds its netlist empty.
constexpr char kNoNetlistError[] = "Error : No netlist to simulate: none was named, or its path "
                                   "held a double quote or a control character\n";

} // namespace

// Only a reference is kept: the host must outlive the queue.
TJobQueue::TJobQueue(TJobQueueHost& host) : mrHost(host) {}

// Each job still listed is freed through DeleteJob, so it leaves the job manager first; rows and
// output pages are not touched here.
TJobQueue::~TJobQueue() {
    for (TSimStruct* job : mJobs) DeleteJob(job);
}

// ---- adding

bool TJobQueue::InsertNewJob(TSimStruct* job) {
    // Appends the job and its host row; on false the job is off the list again and the caller
    // still owns it.
    mJobs.push_back(job);
    // A valid index is updated in place; when it cannot take the entry it is marked stale and
    // rebuilt on the next lookup.
    if (mbIndexValid && !mIndex.Insert(job, mJobs.size() - 1)) mbIndexValid = false;
    if (mrHost.InsertRows(mJobs.size() - 1, 1)) return true;
    // The host refused the row: the job is dropped again, and since the index may still hold it,
    // the index is marked stale.
    mJobs.pop_back();
    mbIndexValid = false;
    return false;
}

// Builds a queued job from the request with a new output page and a fresh id. The job stays in the
// unique_ptr until the host takes its row, so a refused row frees both job and page and the answer
// is null; on success the queue owns the returned job.
TSimStruct* TJobQueue::AddSimulation(const TNewJob& request) {
    TOutputPage* page = mrHost.AddPage();
    auto job = std::make_unique<TSimStruct>();
    job->mnCreatedTime = mrHost.Now();
    job->msCreatedTimeText = gFormatJobTime(job->mnCreatedTime);
    job->msNetlist = request.msNetlist;
    job->mnProbeTarget = request.mnProbeTarget;
    job->mnKind = request.mnKind;
    job->meState = SimStateQueued;
    job->mnWaveformOption = request.mnWaveformMode;
    job->msChartBook = request.msChartBook;
    job->mbKeepAllResults = request.mbKeepAllResults;
    job->mbParameterMode = request.mbParameterBrowserMode;
    job->mnViewerRequested = 0;
    job->mnViewerPosted = 0;
    job->msDatabase = request.msDatabase;
    job->msOutputFile = request.msOutputFile;
    job->msHeaderFile = request.msHeaderFile;
    job->msUserArguments = request.msUserArguments;
    job->mpOutputPage = page;
    // Only simulations run on the chosen engine; a compilation always runs in process.
    job->meEngineType = request.mnKind == 1 ? request.meEngineType : EngineTypeInProcess;
    // Remote settings are copied only for a remote job, and the remote folder only when the folder
    // mode is 1.
    if (job->meEngineType == EngineTypeRemote) {
        job->mnRemoteFolderMode = request.mnRemoteFolderMode;
        job->msRemoteUser = request.msRemoteUser;
        job->msRemoteComputer = request.msRemoteComputer;
        if (request.mnRemoteFolderMode == 1) job->msRemoteFolder = request.msRemoteFolder;
    }
    // A fresh id: one a peer reserved (the counter advanced for it) is never taken again.
    job->mnSimulationId = gAdvanceSimulationIdCounter();
    // The page points back at its job before the row exists.
    if (page) page->mpJob = job.get();
    if (!InsertNewJob(job.get())) {
        if (page) mrHost.RemovePages({page});
        return nullptr;
    }
    // Origin 2 marks a job that keeps its fresh counter id; AddSimulationWithId sets 1 when it
    // takes the caller's id instead.
    job->mnOrigin = 2;
    return job.release();
}

// Gives the new job the caller's id unless a listed job already has it; the check runs before the
// add, so the new job's own fresh id cannot collide with it. Example: with id 7 in use, a request
// for 7 keeps its counter id and origin 2.
TSimStruct* TJobQueue::AddSimulationWithId(std::uint64_t id, const TNewJob& request) {
    const bool taken = FindSimulation(id) != nullptr;
    TSimStruct* job = AddSimulation(request);
    if (job && !taken) {
        job->mnSimulationId = id;
        job->mnOrigin = 1;
    }
    return job;
}

// Takes ownership of the loaded jobs in every case: each gets a fresh id and all get their rows in
// one insertion. An empty batch succeeds with nothing done.
bool TJobQueue::AppendLoaded(std::vector<std::unique_ptr<TSimStruct>> jobs) {
    if (jobs.empty()) return true;
    const std::size_t first = mJobs.size();
    for (auto& job : jobs) {
        job->mnSimulationId = gAdvanceSimulationIdCounter();
        mJobs.push_back(job.release());
    }
    // Many jobs at once: the index is rebuilt on the next lookup rather than updated job by job.
    mbIndexValid = false;
    if (mrHost.InsertRows(first, mJobs.size() - first)) return true;
    // The host refused the rows: the batch's pages go from the host and its jobs are freed
    // directly, never having reached the job manager, leaving the list as it was.
    std::vector<TOutputPage*> pages;
    for (std::size_t i = first; i < mJobs.size(); ++i) pages.push_back(mJobs[i]->mpOutputPage);
    mrHost.RemovePages(pages);
    for (std::size_t i = first; i < mJobs.size(); ++i) delete mJobs[i];
    mJobs.resize(first);
    return false;
}

// ---- queries

void TJobQueue::RebuildIndex() const {
    // Called from const lookups, so the index and its flag must be mutable.
    mIndex.Rebuild(mJobs);
    mbIndexValid = true;
}

// A negative answer means the job is not listed, which is how Contains reads it; a stale index is
// rebuilt first.
std::ptrdiff_t TJobQueue::IndexOf(const TSimStruct* job) const {
    if (job == nullptr) return -1;
    if (!mbIndexValid) RebuildIndex();
    return mIndex.Find(job);
}

std::ptrdiff_t TJobQueue::IndexOf(const TSimStruct* job, std::size_t hint) const {
    // Example: with jobs given in list order, after one found at row 3 the hint is 4, and the next
    // job, at row 4, is found without the index.
    if (job != nullptr && hint < mJobs.size() && mJobs[hint] == job) return static_cast<std::ptrdiff_t>(hint);
    return IndexOf(job);
}

// Used after host calls that may pump messages, to see whether a job is still listed before it is
// touched.
bool TJobQueue::Contains(const TSimStruct* job) const {
    return IndexOf(job) >= 0;
}

// Linear scan; the first job with the id wins.
TSimStruct* TJobQueue::FindSimulation(std::uint64_t id) const {
    for (TSimStruct* job : mJobs)
        if (job->mnSimulationId == id) return job;
    return nullptr;
}

// The first running or paused job in list order; null when there is none.
TSimStruct* TJobQueue::FindRunningJob() const {
    for (TSimStruct* job : mJobs)
        if (job->meState == SimStateRunning || job->meState == SimStatePaused) return job;
    return nullptr;
}

// Only queued and running jobs count, so a paused or starting job's netlist is free by this test;
// the match ignores case.
bool TJobQueue::IsNetlistInUse(const CStringU& path) const {
    for (TSimStruct* job : mJobs) {
        if (job->meState != SimStateQueued && job->meState != SimStateRunning) continue;
        if (Ansi(job->msNetlist).CompareNoCase(path) == 0) return true;
    }
    return false;
}

// A job neither queued nor active counts nowhere; each counted job lands in the in-process or the
// other column.
TJobCounts TJobQueue::CountJobs() const {
    TJobCounts counts;
    for (const TSimStruct* job : mJobs) {
        const bool inProcess = job->meEngineType == EngineTypeInProcess;
        if (job->IsQueued())
            ++(inProcess ? counts.mnQueuedInProcess : counts.mnQueuedOther);
        else if (job->IsActive())
            ++(inProcess ? counts.mnActiveInProcess : counts.mnActiveOther);
    }
    return counts;
}

bool TJobQueue::AreAllFinished() const {
    // True on an empty list.
    return std::none_of(mJobs.begin(), mJobs.end(), [](const TSimStruct* job) { return job->IsUnfinished(); });
}

std::size_t TJobQueue::FillJobStatusRecords(std::map<std::uint64_t, TSimJobStatus>& records,
                                            std::uint64_t id) const {
    // Id 0 takes every job. Records are keyed by id, so a later job with the same id replaces an
    // earlier one, and entries already in the map stay; the answer is the map's whole size.
    VisitJobStatus(id, [&records](TSimJobStatus& status) {
        records[static_cast<std::uint64_t>(status.mnSimulationId)] = std::move(status);
    });
    return records.size();
}

void TJobQueue::VisitJobStatus(std::uint64_t id, const std::function<void(TSimJobStatus&)>& visit) const {
    // One record serves every job: it is reset before each is filled, so the visitor may move from
    // it.
    TSimJobStatus status;
    for (const TSimStruct* job : mJobs) {
        if (id != 0 && job->mnSimulationId != id) continue;
        status = TSimJobStatus();
        status.mnSimulationId = static_cast<std::int64_t>(job->mnSimulationId);
        status.mnKind = job->mnKind;
        status.mnState = job->meState;
        status.msInput = Ansi(job->msNetlist);
        status.msOutput = Ansi(job->msOutputFile);
        status.msCreated = Ansi(gFormatJobTime(job->mnCreatedTime));
        status.msStarted = Ansi(gFormatJobTime(job->mnStartTime));
        status.msEnded = Ansi(gFormatJobTime(job->mnEndTime));
        {
            // The job-data reports write these two on the server's thread.
            TStatusGuard lock(gStatusLock());
            status.msStatus = Ansi(job->msStatusText);
            status.SetPercent(job->mnPercent);
        }
        // The visitor runs with the status lock released.
        visit(status);
    }
}

// A finished job with a database shows its netlist's file name in the database folder; any other
// job shows its netlist path; both end in the host's path form.
CString TJobQueue::InputDisplayText(const TSimStruct* job) {
    CStringU path;
    if (job->meState == SimStateFinished && !job->msDatabase.IsEmpty()) {
        path = gMakeAbsolutePath(Ansi(job->msDatabase), gGetPathFileName(Ansi(job->msNetlist)));
        path.Replace('/', '\\');
    } else {
        path = gToDosPath(job->msNetlist.GetString());
    }
    CString host = gToUnixPath(path);
    // A file that is gone has no host form any more; its name is still worth showing.
    if (host.IsEmpty()) host = gGetUnixPathLenient(path).ToAnsi();
    return host;
}

// Columns 0 to 3 give state, input, start time and elapsed time; any other column is empty.
// Reading a cell can update the job.
CString TJobQueue::CellText(TSimStruct* job, int column) {
    switch (column) {
    case 0:
        // A running job not yet marked gets its start time the first time its state is drawn.
        if (job->meState == SimStateRunning && !job->mbStarted) MarkStarted(job);
        return GetSimStateName(job->meState);
    case 1:
        return InputDisplayText(job);
    case 2:
        return job->msStartTimeText;
    case 3:
        // While a run is under way each draw moves the elapsed time up to now; once it has ended
        // the text stays at its last value.
        if (job->meState == SimStateRunning || job->meState == SimStatePaused ||
            job->meState == SimStateStopping || job->meState == SimStateRemoving)
            UpdateElapsedTime(job);
        return job->msElapsedTimeText;
    default:
        return CString();
    }
}

// ---- states

void TJobQueue::MarkStarted(TSimStruct* job) {
    // The flag keeps the first start time across pauses and resumes.
    job->mbStarted = true;
    job->mnStartTime = mrHost.Now();
    job->msStartTimeText = gFormatJobTime(job->mnStartTime);
}

void TJobQueue::UpdateElapsedTime(TSimStruct* job) {
    // The end time doubles as the latest time seen. Example: started at 100 and now 165, the
    // elapsed text shows 65 units of Now's clock.
    job->mnEndTime = mrHost.Now();
    job->msElapsedTimeText = gFormatElapsedTime(job->mnEndTime - job->mnStartTime);
}

bool TJobQueue::AnyStoppingOrRemoving() const {
    return std::any_of(mJobs.begin(), mJobs.end(), [](const TSimStruct* job) {
        return job->meState == SimStateStopping || job->meState == SimStateRemoving;
    });
}

// Turns the host's refresh timer off once nothing needs it; mbRefreshTimer mirrors the timer, so
// it is switched off once.
void TJobQueue::UpdateRefreshTimer() {
    if (!mbRefreshTimer) return;
    // The watchdog runs on this timer, so it goes on while a job stops or awaits removal.
    const std::shared_ptr<TEngines> engines = mrHost.GetEngines();
    if ((engines && engines->IsAnyRunning()) || AnyStoppingOrRemoving()) return;
    mbRefreshTimer = false;
    mrHost.SetRefreshTimer(false);
}

bool TJobQueue::SetJobState(TSimStruct* job, TeSimState state) {
    // An unlisted job is left as it is and the answer is false.
    const std::ptrdiff_t row = IndexOf(job);
    if (row < 0) return false;
    const TeSimState old = job->meState;
    // Times first: a first run sets the start time, and each state that halts or ends a run brings
    // the elapsed time up to date.
    switch (state) {
    case SimStateRunning:
        if (!job->mbStarted) MarkStarted(job);
        break;
    case SimStatePaused:
    case SimStateStopped:
    case SimStateFinished:
    case SimStateFailed:
    case SimStateRemoving:
        UpdateElapsedTime(job);
        break;
    default:
        break;
    }
    // Stopping a running or paused job only asks it to stop: it goes to Stopping with a stop time
    // for RefreshTick's watchdog, and OnJobFinished turns it into Stopped. Example: Running asked
    // for Stopped at time 200 becomes Stopping with stop time 200; its completion then asks
    // Stopped again, which passes unchanged since the old state is Stopping.
    if ((old == SimStateRunning || old == SimStatePaused) && state == SimStateStopped) {
        state = SimStateStopping;
        job->mnStopTime = mrHost.Now();
    } else if (state == SimStateRemoving && old != SimStateStopping) {
        // Only a job that was asked to stop before its removal keeps a stop time to watch.
        job->mnStopTime = 0;
    }
    job->meState = state;
    if (state == SimStateRunning || state == SimStateStopping || state == SimStateRemoving) {
        // The host timer is armed when it is off, and again on every Running.
        if (!mbRefreshTimer || state == SimStateRunning) mrHost.SetRefreshTimer(true);
        mbRefreshTimer = true;
    } else if (state == SimStateStopped || state == SimStateFinished || state == SimStateFailed) {
        // An ended state may leave nothing to watch; UpdateRefreshTimer decides.
        UpdateRefreshTimer();
    }
    // The host is told after the state is stored; the row found at the start is redrawn.
    mrHost.OnStateChanged(job, state);
    mrHost.RedrawRow(static_cast<std::size_t>(row));
    return true;
}

// ---- scheduling

void TJobQueue::Tick() {
    // An engine that pumps messages while it starts a run lets the timer in; the tick under it
    // is still deciding.
    if (mbInTick) return;
    // Set before any host call; TLeave clears it on every return below.
    mbInTick = true;
    struct TLeave {
        bool& flag;
        ~TLeave() { flag = false; }
    } leave{mbInTick};

    const TJobCounts counts = CountJobs();
    // A concurrency below 1 still lets one job run.
    const std::size_t limit = static_cast<std::size_t>(std::max(1, mrHost.GetConcurrency()));
    if (counts.mnQueuedInProcess + counts.mnQueuedOther == 0) return;
    if (counts.mnActiveInProcess + counts.mnActiveOther >= limit) return;
    TSimStruct* started = nullptr;
    // At most one in-process job runs at a time: while one is active only jobs on other engines
    // start. Example: limit 2, an in-process job active, an in-process and a remote job queued:
    // the remote one starts.
    if (counts.mnActiveInProcess > 0) {
        if (counts.mnQueuedOther == 0) return;
        started = StartNextJob(TeEngineFilter::AnyButInProcess);
    } else {
        // With none active, a queued in-process job goes first; if none of those starts, they have
        // all been marked failed, and any other queued job is tried.
        if (counts.mnQueuedInProcess > 0) {
            started = StartNextJob(TeEngineFilter::InProcessOnly);
            if (started) return;
        }
        started = StartNextJob(TeEngineFilter::Any);
    }
    // Jobs were queued and a slot was free, yet none started. One tick starts at most one job.
    if (!started) mrHost.ShowLaunchError();
}

// False for an unlisted job, an empty netlist, no engine for the job, or a run the engine refuses.
bool TJobQueue::StartJob(TSimStruct* job) {
    if (!Contains(job)) return false;
    if (job->msNetlist.IsEmpty()) {
        // A request that named no netlist, or one whose path was refused: an engine would wait
        // for a simulator with nothing to run, the in-process one until the user stops it.
        if (TOutputPage* page = job->mpOutputPage) {
            page->AppendOutput(CStringU(kNoNetlistError));
            page->SetStage(CStringU("Simulation failed"));
            page->SetProgressText(CStringU());
        }
        return false;
    }
    const std::shared_ptr<TEngines> engines = mrHost.GetEngines();
    std::shared_ptr<TEngine> engine = engines ? engines->GetEngine(job) : nullptr;
    return engine && engine->Run(job);
}

// Tries queued jobs matching the filter in list order until one starts, and returns it; each that
// fails to start is marked failed, or deleted when it was removed meanwhile, and the scan goes on.
// Null when none started or the job vanished during its start.
TSimStruct* TJobQueue::StartNextJob(TeEngineFilter filter) {
    for (std::size_t i = 0; i < mJobs.size(); ++i) {
        TSimStruct* job = mJobs[i];
        if (job->meState != SimStateQueued || !PassesFilter(job, filter)) continue;
        // Starting makes OnJobFinished hold back a completion that arrives while Run is still
        // under way.
        SetJobState(job, SimStateStarting);
        mrHost.SetSelectedRows({i});
        mrHost.ShowPage(job->mpOutputPage);
        const bool started = StartJob(job);
        // The engine may have pumped messages: find the job again.
        const std::ptrdiff_t row = IndexOf(job);
        if (row < 0) return nullptr;
        i = static_cast<std::size_t>(row);
        // A removal asked for while Run pumped messages shows as the Removing state.
        const bool removed = job->meState == SimStateRemoving;
        if (started) {
            mrHost.OnJobStarted(job);
            if (removed) {
                // Removed while starting: its run goes on and ends in its deletion.
                mbRefreshTimer = true;
                mrHost.SetRefreshTimer(true);
            } else {
                mrHost.SetSelectedRows({i});
                mrHost.ShowPage(job->mpOutputPage);
                SetJobState(job, SimStateRunning);
            }
            // A completion held back during the start is applied now that the job is Running or
            // Removing.
            if (mPendingCompletions.erase(job)) OnJobFinished(job);
            return job;
        }
        // A held-back completion means nothing for a run that never started.
        mPendingCompletions.erase(job);
        // Not started: no run will end it, so it must not count as active.
        job->mnExitCode = kFailedExitCode;
        if (removed) {
            // Removed while starting and never run: nothing else would delete it.
            RemoveAndDelete(job);
            if (i > 0) --i;
            continue;
        }
        SetJobState(job, SimStateFailed);
    }
    return nullptr;
}

void TJobQueue::RefreshTick() {
    // The watchdog: a job still stopping more than kStopGraceSeconds after its stop time is killed
    // and finalized, and its stop time set to now, so a second kill comes only after another full
    // grace period.
    const std::int64_t now = mrHost.Now();
    const std::shared_ptr<TEngines> engines = mrHost.GetEngines();
    // Kill and Finalize may post or pump; work on a copy of the candidates.
    std::vector<TSimStruct*> overdue;
    for (std::size_t i = 0; i < mJobs.size(); ++i) {
        TSimStruct* job = mJobs[i];
        const TeSimState state = job->meState;
        // A removing job is watched only if it was stopping when removed; SetJobState zeroes the
        // stop time otherwise.
        const bool watched = state == SimStateStopping || (state == SimStateRemoving && job->mnStopTime != 0);
        if (watched && now - job->mnStopTime > kStopGraceSeconds) overdue.push_back(job);
        // Redrawing these rows runs CellText, which moves their elapsed time on.
        if (state == SimStateRunning || state == SimStatePaused || state == SimStateStopping) mrHost.RedrawRow(i);
    }
    for (TSimStruct* job : overdue) {
        // An earlier kill may have pumped messages and removed this job.
        if (!Contains(job)) continue;
        if (job->mpOutputPage) job->mpOutputPage->AppendOutput(CStringU("Non-responsive simulation was stopped\n"));
        job->mnStopTime = now;
        if (engines) {
            engines->Kill(job);
            engines->Finalize(job);
        }
    }
    // A completion may come just before its engine forgets the run; the timer ends here then.
    UpdateRefreshTimer();
}

// ---- completion

void TJobQueue::OnJobFinished(TSimStruct* job) {
    // Applies an engine's completion according to the job's state; a job no longer listed is
    // ignored.
    if (!Contains(job)) return;
    switch (job->meState) {
    case SimStateStarting:
        // The engine finished the run before Run returned; applied once the start is through.
        mPendingCompletions.insert(job);
        return;
    case SimStateRunning:
    case SimStatePaused:
        // Exit code 0 means finished; any other code, failed.
        SetJobState(job, job->mnExitCode == 0 ? SimStateFinished : SimStateFailed);
        mrHost.OnRunCompleted(job);
        break;
    case SimStateStopping:
        // The stop asked for has come: Stopping becomes Stopped.
        SetJobState(job, SimStateStopped);
        break;
    default:
        break;
    }
    // A job removed while its run was under way is deleted now; the Contains check covers host
    // calls above that may already have removed it.
    if (Contains(job) && job->meState == SimStateRemoving) {
        RemoveAndDelete(job);
        UpdateRefreshTimer();
    }
}

// ---- removing

void TJobQueue::DeleteJob(TSimStruct* job) {
    // Frees the job after taking it out of the job manager; its row and page are left to the
    // caller.
    if (job == nullptr) return;
    // Out of the job manager's table first, so that no report reaches it while it goes; the
    // manager waits for one being applied, which needs the status lock free.
    if (TJobMgr* manager = mrHost.GetJobManager()) manager->RemoveJob(job);
    // A stale entry would match a later job allocated at the same address.
    mPendingCompletions.erase(job);
    delete job;
}

// Takes the job's row and page from the host and deletes the page; the job itself stays for the
// caller to free.
void TJobQueue::RemoveSimulation(TSimStruct* job) {
    if (IndexOf(job) < 0) return;
    for (TOutputPage* page : RemoveTogether({job})) delete page;
}

void TJobQueue::RemoveAndDelete(TSimStruct* job) {
    RemoveSimulation(job);
    DeleteJob(job);
    ReturnFreedMemory();
}

void TJobQueue::DeleteWithPages(const std::vector<TSimStruct*>& jobs, const std::vector<TOutputPage*>& pages) {
    // Pages pair with jobs by position; a null page, from a job that had none, is skipped by
    // delete.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        DeleteJob(jobs[i]);
        if (i < pages.size()) delete pages[i];
    }
    if (!jobs.empty()) ReturnFreedMemory();
}

void TJobQueue::ReturnFreedMemory() {
    // A log grows on the job-data server's thread, in that thread's heap, which the allocator
    // gives back to the system only from its top; a removed job's log would stay with the
    // program as free memory of that heap.
    _heapmin();
}

// Removes the listed jobs' rows in one host call and hands back their pages, parallel to jobs,
// null for a job not listed, repeated or without a page; the caller deletes them.
std::vector<TOutputPage*> TJobQueue::RemoveTogether(const std::vector<TSimStruct*>& jobs) {
    // The selection and shown record that removing them one by one leaves: each removal selects
    // the next job (the previous one for the last) without clearing, or clears when none is left.
    const std::size_t count = mJobs.size();
    // A doubly linked list over the rows, with count as its end mark, gives each removal its
    // remaining neighbours.
    std::vector<std::size_t> next(count), prev(count);
    for (std::size_t i = 0; i < count; ++i) {
        next[i] = i + 1;
        prev[i] = i == 0 ? count : i - 1;
    }
    std::vector<char> selected(count, 0), gone(count, 0);
    for (std::size_t row : mrHost.GetSelectedRows())
        if (row < count) selected[row] = 1;
    std::size_t shown = count; // count: none, or unchanged when nothing was removed
    bool showChanged = false;
    std::vector<std::size_t> rows;
    std::vector<TOutputPage*> pages;
    std::vector<std::size_t> pageOwner; // position in `jobs` of each of `pages`
    std::size_t hint = 0; // jobs given in list order are found one after another
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        TSimStruct* job = jobs[j];
        const std::ptrdiff_t at = IndexOf(job, hint);
        if (at < 0) continue;
        const auto i = static_cast<std::size_t>(at);
        hint = i + 1;
        if (gone[i]) continue;
        gone[i] = 1;
        rows.push_back(i);
        if (job->mpOutputPage) {
            pages.push_back(job->mpOutputPage);
            pageOwner.push_back(j);
        }
        // Example: rows 0 to 4 with row 1 selected; removing 1 selects 2, then removing 2 selects
        // 3; only row 3 stays selected and shown, and after compaction it is row 1.
        const std::size_t neighbour = next[i] < count ? next[i] : prev[i];
        if (next[i] < count) prev[next[i]] = prev[i];
        if (prev[i] < count) next[prev[i]] = next[i];
        selected[i] = 0;
        showChanged = true;
        if (neighbour < count) {
            selected[neighbour] = 1;
            shown = neighbour;
        } else {
            std::fill(selected.begin(), selected.end(), 0);
            shown = count;
        }
    }
    std::vector<TOutputPage*> doomed(jobs.size(), nullptr);
    // Nothing to remove: the host is not touched and every entry is null.
    if (rows.empty()) return doomed;
    // The host gets the rows in ascending order of their old positions.
    std::sort(rows.begin(), rows.end());
    mrHost.RemoveRows(rows);

    std::vector<TSimStruct*> kept;
    kept.reserve(count - rows.size());
    std::vector<std::size_t> newRow(count, 0);
    std::vector<std::size_t> selection;
    TOutputPage* shownPage = nullptr;
    // Compacts the list, moving the surviving selected rows and the shown row to their new
    // positions.
    for (std::size_t i = 0; i < count; ++i) {
        if (gone[i]) continue;
        newRow[i] = kept.size();
        if (selected[i]) selection.push_back(kept.size());
        if (i == shown) shownPage = mJobs[i]->mpOutputPage;
        kept.push_back(mJobs[i]);
    }
    mJobs.swap(kept);
    // Rows moved, so the index is rebuilt on the next lookup.
    mbIndexValid = false;
    mrHost.SetSelectedRows(selection);
    // The shown record changes before the others go, so none of them is the shown one.
    if (showChanged) mrHost.ShowPage(shownPage);
    // The host hands the pages over in the order given; each goes back to the slot of the job that
    // owned it.
    const std::vector<TOutputPage*> taken = mrHost.TakePages(pages);
    for (std::size_t k = 0; k < taken.size() && k < pageOwner.size(); ++k) doomed[pageOwner[k]] = taken[k];
    return doomed;
}

void TJobQueue::MarkRemoving(TSimStruct* job) {
    // Setting Removing again would zero the stop time of a job removed while stopping and take it
    // off the watchdog.
    if (job->meState != SimStateRemoving) SetJobState(job, SimStateRemoving);
}

// False only for an unlisted job or a refused stop. A job with a run under way is only marked;
// OnJobFinished deletes it when the run ends.
bool TJobQueue::RemoveJob(TSimStruct* job, bool ask) {
    if (!Contains(job)) return false;
    const TeSimState state = job->meState;
    if (state == SimStateRunning || state == SimStatePaused) {
        if (ask && !mrHost.AskStopRunning()) return false;
        // The box may pump messages: the job may have finished and been removed meanwhile.
        if (!Contains(job)) return true; // its run ended while the box was open
    }
    if (gHasRunUnderWay(job->meState)) {
        MarkRemoving(job);
        return true;
    }
    RemoveAndDelete(job);
    return true;
}

// The rules of RemoveJob over many jobs, with the jobs that have no run under way removed together
// in one RemoveTogether. A No skips that job, or with stopOnNo ends the loop and makes the answer
// false; jobs marked or gathered before it are still handled.
bool TJobQueue::RemoveJobs(const std::vector<TSimStruct*>& jobs, bool ask, bool stopOnNo) {
    std::vector<TSimStruct*> victims;
    bool answer = true;
    std::size_t hint = 0; // jobs given in list order are found one after another
    for (TSimStruct* job : jobs) {
        const std::ptrdiff_t at = IndexOf(job, hint);
        if (at < 0) continue;
        hint = static_cast<std::size_t>(at) + 1;
        if (job->meState == SimStateRunning || job->meState == SimStatePaused) {
            if (ask && !mrHost.AskStopRunning()) {
                if (stopOnNo) {
                    answer = false;
                    break;
                }
                continue;
            }
            if (!Contains(job)) continue;
        }
        if (gHasRunUnderWay(job->meState))
            MarkRemoving(job);
        else
            victims.push_back(job);
    }
    // A box may have run a completion that removed some of them meanwhile.
    hint = 0;
    std::erase_if(victims, [&](TSimStruct* job) {
        const std::ptrdiff_t at = IndexOf(job, hint);
        if (at >= 0) hint = static_cast<std::size_t>(at) + 1;
        return at < 0;
    });
    const std::vector<TOutputPage*> pages = RemoveTogether(victims);
    DeleteWithPages(victims, pages);
    return answer;
}

bool TJobQueue::EmptyJobList() {
    // A copy, since the removal changes mJobs.
    const std::vector<TSimStruct*> all = mJobs;
    return RemoveJobs(all, true, true);
}

void TJobQueue::RemoveQueuedJobs() {
    std::vector<TSimStruct*> queued;
    // Gathered last to first, the order in which RemoveTogether's one-by-one removal picks the
    // next selection.
    for (auto it = mJobs.rbegin(); it != mJobs.rend(); ++it)
        if ((*it)->IsQueued()) queued.push_back(*it);
    const std::vector<TOutputPage*> pages = RemoveTogether(queued);
    DeleteWithPages(queued, pages);
}

// Running or paused jobs become Stopping through SetJobState; the answer is whether any did. The
// list is copied because host calls may pump messages.
bool TJobQueue::StopRunningJobs() {
    bool any = false;
    const std::vector<TSimStruct*> all = mJobs;
    for (TSimStruct* job : all) {
        if (!Contains(job)) continue;
        if (job->meState == SimStateRunning || job->meState == SimStatePaused) {
            SetJobState(job, SimStateStopped);
            any = true;
        }
    }
    return any;
}

void TJobQueue::DeleteAllJobs() {
    std::vector<TSimStruct*> all;
    // The list is emptied in one swap, and the cleared index is valid as it stands.
    all.swap(mJobs);
    mIndex.Clear();
    mbIndexValid = true;
    if (!all.empty()) {
        std::vector<std::size_t> rows(all.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
        mrHost.RemoveRows(rows);
    }
    {
        // The records stay in the view's list; they must not point at freed jobs.
        TStatusGuard lock(gStatusLock());
        for (TSimStruct* job : all)
            if (job->mpOutputPage && job->mpOutputPage->mpJob == job) job->mpOutputPage->mpJob = nullptr;
    }
    // Output pages are not deleted here.
    for (TSimStruct* job : all) DeleteJob(job);
}

// Kills the run of each listed unfinished job through its engine; states change only when the
// completions arrive. Nothing happens without engines.
void TJobQueue::KillUnfinishedSimulations() {
    const std::shared_ptr<TEngines> engines = mrHost.GetEngines();
    if (!engines) return;
    const std::vector<TSimStruct*> all = mJobs;
    for (TSimStruct* job : all) {
        if (!Contains(job) || !job->IsUnfinished()) continue;
        if (std::shared_ptr<TEngine> engine = engines->GetEngine(job)) engine->Kill(job);
    }
}

} // namespace simulation
