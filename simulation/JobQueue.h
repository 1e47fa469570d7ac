// The simulation manager's job list and scheduler without any window: the jobs in the order they
// were added, their states, the start of queued jobs up to the "Concurrency" limit, completion,
// removal and the watchdog of stopping jobs. The bar drives it from its timers and messages and
// shows it; tests drive it tick by tick with their own clock, engines and host.
//
// Row i of the bar's list always shows job i of the queue, so a job's row is found through the
// queue's index, never by walking the rows.
//
// Thread rule: GUI thread only; the list has no lock. Other threads reach it through messages
// posted to the bar. FillJobStatusRecords reads each job's status text and percent under the
// status lock, because the job-data reports write them on the server's thread.
#pragma once

#include "simulation/TJobIndex.h"
#include "simulation/TSimStruct.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

class TEngines;
class TJobMgr;
class TOutputPage;

namespace simulation {

// What the queue needs of its surroundings. Rows are positions in the queue.
class TJobQueueHost {
public:
    virtual ~TJobQueueHost() = default;

    // Seconds, as gCurrentTime.
    virtual std::int64_t Now() = 0;
    // The profile's "SimulationOptions"/"Concurrency".
    virtual int GetConcurrency() = 0;
    virtual std::shared_ptr<TEngines> GetEngines() = 0;
    // Null when there is none (tests of the scheduler alone).
    virtual TJobMgr* GetJobManager() = 0;

    // The status view's page list. RemovePages takes each record out and deletes it unless it is
    // the record shown, which stays; it takes the status lock itself.
    virtual TOutputPage* AddPage() = 0;
    virtual void RemovePages(const std::vector<TOutputPage*>& pages) = 0;
    // As RemovePages, but the records to delete are handed back at their positions in `pages`
    // (null where there is none) for the caller to free with their jobs.
    virtual std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& pages) {
        RemovePages(pages);
        return std::vector<TOutputPage*>(pages.size(), nullptr);
    }
    // The record shown in the status view; null shows none (the view's fields are emptied).
    virtual void ShowPage(TOutputPage* page) = 0;

    // Rows [first, first + count) for the queue's jobs at those positions; false when the list
    // control refused them (no rows were added then).
    virtual bool InsertRows(std::size_t first, std::size_t count) = 0;
    // The rows at these positions (ascending), in one change of the list control.
    virtual void RemoveRows(const std::vector<std::size_t>& rows) = 0;
    virtual void RedrawRow(std::size_t row) = 0;
    virtual std::vector<std::size_t> GetSelectedRows() = 0;
    // Exactly these rows selected; the first of them scrolled into view.
    virtual void SetSelectedRows(const std::vector<std::size_t>& rows) = 0;
    // Adds the row to the selection and scrolls it into view.
    virtual void SelectRow(std::size_t row) = 0;

    // After the job took the state: Pause button text, taskbar state, status-bar text.
    virtual void OnStateChanged(TSimStruct* job, TeSimState state) = 0;
    virtual void SetRefreshTimer(bool on) = 0;
    // The engine started the job: the status view's frame comes to the front.
    virtual void OnJobStarted(TSimStruct* job) = 0;
    // "Could not run simulation." Shown after the tick, which does not wait for it.
    virtual void ShowLaunchError() = 0;
    // "Simulation is still running. Do you want to stop it?" True for Yes. Modal too.
    virtual bool AskStopRunning() = 0;
    // A run ended with its final state (7 or 8) set: viewer, e-mail and sound.
    virtual void OnRunCompleted(TSimStruct* job) = 0;
};

enum class TeEngineFilter { InProcessOnly, Any, AnyButInProcess };

// The arguments of a new job, texts in the ANSI code page, and for kind 1 the engine type and
// remote settings of the profile.
struct TNewJob : TSimulationsData {
    TeEngineType meEngineType = EngineTypeInProcess;
    std::uint32_t mnRemoteFolderMode = 0;
    CString msRemoteUser;
    CString msRemoteComputer;
    CString msRemoteFolder;
};

struct TJobCounts {
    std::size_t mnQueuedInProcess = 0;
    std::size_t mnQueuedOther = 0;
    std::size_t mnActiveInProcess = 0;
    std::size_t mnActiveOther = 0;
};

// A job whose run is still under way: removing it marks it 9 instead of deleting it.
constexpr bool gHasRunUnderWay(TeSimState state) {
    return (state >= SimStateStarting && state <= SimStateStopping) || state == SimStateRemoving;
}

class TJobQueue {
public:
    static constexpr std::uint32_t kFailedExitCode = 0xFFFFFFFFu;
    // A stopping job is killed when it is still stopping this long after its stop time.
    static constexpr std::int64_t kStopGraceSeconds = 60;

    // The host outlives the queue.
    explicit TJobQueue(TJobQueueHost& host);
    // Deletes every job still listed, each out of the job manager first.
    ~TJobQueue();
    TJobQueue(const TJobQueue&) = delete;
    TJobQueue& operator=(const TJobQueue&) = delete;

    // ---- adding
    // A new queued job with a new status record and a new simulation id (the counter advanced);
    // null when its row could not be made (job and record are gone then).
    TSimStruct* AddSimulation(const TNewJob& request);
    // As AddSimulation; the job takes `id` (origin 1) unless a listed job has it already.
    TSimStruct* AddSimulationWithId(std::uint64_t id, const TNewJob& request);
    // Loaded jobs, each with its status record already in the page list: appended in order,
    // numbered on from the counter, with their rows in one insertion. The queue takes them; when
    // the rows cannot be made the jobs and their records are deleted.
    bool AppendLoaded(std::vector<std::unique_ptr<TSimStruct>> jobs);

    // ---- queries
    const std::vector<TSimStruct*>& Jobs() const { return mJobs; }
    std::size_t Count() const { return mJobs.size(); }
    bool Contains(const TSimStruct* job) const;
    // The job's position (its row); -1 when it is not listed.
    std::ptrdiff_t IndexOf(const TSimStruct* job) const;
    TSimStruct* At(std::size_t row) const { return row < mJobs.size() ? mJobs[row] : nullptr; }
    TSimStruct* FindSimulation(std::uint64_t id) const;
    TSimStruct* FindRunningJob() const;
    bool IsNetlistInUse(const CStringU& path) const;
    TJobCounts CountJobs() const;
    bool AreAllFinished() const;
    // Entries by simulation id for one id, or every job for 0; the number of entries.
    std::size_t FillJobStatusRecords(std::map<std::uint64_t, TSimJobStatus>& records, std::uint64_t id) const;
    // The same statuses handed one by one, in list order, to a caller that keeps them its own way.
    void VisitJobStatus(std::uint64_t id, const std::function<void(TSimJobStatus&)>& visit) const;
    // The text of a cell of the job's row: 0 state, 1 input, 2 start time, 3 elapsed time.
    CString CellText(TSimStruct* job, int column);
    // The input column's text: the result's netlist copy for a finished job with a database
    // folder, else the netlist, both in the host's form.
    static CString InputDisplayText(const TSimStruct* job);

    // ---- states
    // False when the job is not listed.
    bool SetJobState(TSimStruct* job, TeSimState state);
    void UpdateElapsedTime(TSimStruct* job);

    // ---- scheduling
    // Timer 112. Starts at most one job; does nothing inside another tick (an engine that
    // pumps messages while it starts a run).
    void Tick();
    // Timer 114: the stopping watchdog and the redraw of active rows.
    void RefreshTick();
    bool IsRefreshTimerOn() const { return mbRefreshTimer; }
    TSimStruct* StartNextJob(TeEngineFilter filter);
    // The job's engine asked to run it. A job without a netlist is not handed to any engine: its
    // status record says why and the answer is false.
    bool StartJob(TSimStruct* job);

    // ---- completion (WM_USER+1); unlisted jobs are ignored.
    void OnJobFinished(TSimStruct* job);

    // ---- removing
    // Takes the job out of the list and its row, disposes of its status record, selects a
    // neighbour; the job is not deleted.
    void RemoveSimulation(TSimStruct* job);
    // Deletes a job without a run at once; marks one with a run 9 (asking first when it is
    // running or paused). False for null, an unlisted job, or No.
    bool RemoveJob(TSimStruct* job, bool ask);
    // RemoveJob for each in order, the deletions applied together. With `stopOnNo` a No ends the
    // walk (what was removed before stays removed) and the answer is false.
    bool RemoveJobs(const std::vector<TSimStruct*>& jobs, bool ask, bool stopOnNo);
    bool EmptyJobList();
    void RemoveQueuedJobs();
    bool StopRunningJobs();
    // Every job deleted, rows first; status records stay, without their jobs.
    void DeleteAllJobs();
    void KillUnfinishedSimulations();

    // Deletes a job no longer listed: out of the job manager first, then freed.
    void DeleteJob(TSimStruct* job);
    // RemoveSimulation, then DeleteJob, then the freed memory goes back to the system.
    void RemoveAndDelete(TSimStruct* job);

private:
    // Removes listed jobs without runs together: rows, list, records, selection as one-by-one
    // removal leaves it. Answers, at each job's position, its status record for the caller to
    // delete (null when there is none to delete).
    [[nodiscard]] std::vector<TOutputPage*> RemoveTogether(const std::vector<TSimStruct*>& jobs);
    // Deletes the jobs, each followed by its record: freed in the order they were made, the
    // heap is walked forwards once instead of twice. Then the freed memory goes back to the
    // system.
    void DeleteWithPages(const std::vector<TSimStruct*>& jobs, const std::vector<TOutputPage*>& pages);
    void MarkRemoving(TSimStruct* job);
    void ReturnFreedMemory();
    bool InsertNewJob(TSimStruct* job);
    // IndexOf, trying row `hint` first: a caller walking the list in its order finds each job
    // there without the index (which a changed list would have to rebuild first).
    std::ptrdiff_t IndexOf(const TSimStruct* job, std::size_t hint) const;
    void RebuildIndex() const;
    void UpdateRefreshTimer();
    bool AnyStoppingOrRemoving() const;
    void MarkStarted(TSimStruct* job);

    TJobQueueHost& mrHost;
    std::vector<TSimStruct*> mJobs; // owned
    mutable TJobIndex mIndex;
    mutable bool mbIndexValid = true;
    std::unordered_set<const TSimStruct*> mPendingCompletions; // ended while being started
    bool mbInTick = false;
    bool mbRefreshTimer = false;
};

} // namespace simulation
