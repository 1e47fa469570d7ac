/*
 * Tests the job queue against a host that records every call the queue makes to the bar and the
 * status view, and against three fake engines that start any job whose netlist lacks "nostart".
 * Each test adds jobs, forces the states a run would have left, and drives the queue through Tick,
 * RefreshTick, completions, removals and queries. It then checks states, rows, selection, the
 * shown page and who owns the pages. The fixture resets the simulation id counter, so ids start
 * again at 1 in every test.
 */
#include "simulation/JobQueue.h"

#include "simulation/TEngine.h"
#include "tests/simulation/FakeQueueEngine.h"
#include "simulation/TOutputPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using simulation::TJobQueue;
using simulation::TNewJob;

using TFakeEngine = testsupport::TFakeQueueEngine;

// The bar and status view as the queue sees them: rows mirror the queue, pages are owned here.
struct TFakeHost : simulation::TJobQueueHost {
    // The clock is whatever the test puts in now, so start, stop and elapsed times can be checked
    // exactly.
    std::int64_t Now() override { return now; }
    int GetConcurrency() override { return concurrency; }
    std::shared_ptr<TEngines> GetEngines() override { return engines; }
    TJobMgr* GetJobManager() override { return nullptr; }
    TOutputPage* AddPage() override {
        pages.push_back(std::make_unique<TOutputPage>());
        return pages.back().get();
    }
    // The shown page is skipped, and a page not owned here is not found, so it stays untouched.
    void RemovePages(const std::vector<TOutputPage*>& gone) override {
        for (TOutputPage* page : gone) {
            if (page == shown) continue;
            std::erase_if(pages, [page](const auto& p) { return p.get() == page; });
        }
    }
    // As the status view does: the records are handed back, and the queue deletes them.
    std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& gone) override {
        // Answers one slot for each requested page, in the same order. A slot stays null for the
        // shown page or a page not owned here; the caller owns every non-null one.
        std::vector<TOutputPage*> taken(gone.size(), nullptr);
        for (std::size_t k = 0; k < gone.size(); ++k) {
            if (gone[k] == shown) continue;
            const auto it = std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.get() == gone[k]; });
            if (it == pages.end()) continue;
            // The page is released before erase, so the erased unique_ptr does not delete a record
            // the queue now owns.
            taken[k] = it->release();
            pages.erase(it);
        }
        return taken;
    }
    void ShowPage(TOutputPage* page) override { shown = page; }
    // With refuseRows set, every insertion fails. Otherwise the call checks that rows are only
    // added at the end, and counts the calls.
    bool InsertRows(std::size_t first, std::size_t count) override {
        if (refuseRows) return false;
        EXPECT_EQ(first, rows) << "rows are only appended";
        rows += count;
        ++rowInsertions;
        return true;
    }
    // Checks that removed rows arrive sorted, and counts one call for each batch. It clears the
    // selection, so any selection seen after a removal was set by the queue.
    void RemoveRows(const std::vector<std::size_t>& removed) override {
        EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end()));
        rows -= removed.size();
        ++rowRemovals;
        selection.clear();
    }
    void RedrawRow(std::size_t row) override { redrawn.push_back(row); }
    std::vector<std::size_t> GetSelectedRows() override { return {selection.begin(), selection.end()}; }
    void SetSelectedRows(const std::vector<std::size_t>& selected) override {
        selection = std::set<std::size_t>(selected.begin(), selected.end());
    }
    void SelectRow(std::size_t row) override { selection.insert(row); }
    void OnStateChanged(TSimStruct* job, TeSimState state) override { changes.emplace_back(job, state); }
    void SetRefreshTimer(bool on) override { timer = on; }
    void OnJobStarted(TSimStruct* job) override { started.push_back(job); }
    // Both boxes run onBox, so a test can act, for instance tick the queue again, while the box is
    // open.
    void ShowLaunchError() override {
        ++launchErrors;
        if (onBox) onBox();
    }
    bool AskStopRunning() override {
        ++questions;
        if (onBox) onBox();
        return answerYes;
    }
    void OnRunCompleted(TSimStruct* job) override { completed.push_back(job); }

    std::int64_t now = 1000;
    int concurrency = 1;
    std::shared_ptr<TEngines> engines;
    std::vector<std::unique_ptr<TOutputPage>> pages;
    TOutputPage* shown = nullptr;
    bool refuseRows = false;
    std::size_t rows = 0;
    int rowInsertions = 0, rowRemovals = 0;
    std::vector<std::size_t> redrawn;
    std::set<std::size_t> selection;
    std::vector<std::pair<TSimStruct*, TeSimState>> changes;
    bool timer = false;
    std::vector<TSimStruct*> started, completed;
    int launchErrors = 0, questions = 0;
    bool answerYes = true;
    std::function<void()> onBox;
};

class JobQueueTest : public ::testing::Test {
protected:
    // The host gets the fixture's engines in the order in-process, local, remote, matching the
    // letters 'i', 'l' and 'r' that Add takes.
    void SetUp() override {
        gResetSimulationIdCounterForTesting();
        host.engines = std::make_shared<TEngines>(inProcess, local, remote);
    }
    // kind 1 takes the engine type; 'i' in process, 'l' local, 'r' remote.
    TSimStruct* Add(char engine, const char* netlist = "/w/a.sp") {
        TNewJob request;
        request.msNetlist = netlist;
        request.mnKind = 1;
        // Any letter other than 'l' or 'r' gives an in-process job.
        request.meEngineType = engine == 'l' ? EngineTypeLocalProcess
                             : engine == 'r' ? EngineTypeRemote
                                             : EngineTypeInProcess;
        return queue.AddSimulation(request);
    }
    std::vector<TeSimState> States() const {
        std::vector<TeSimState> states;
        for (const TSimStruct* job : queue.Jobs()) states.push_back(job->meState);
        return states;
    }
    // Puts a job in a state as a run would have left it.
    void Force(TSimStruct* job, TeSimState state) {
        job->meState = state;
        // A state with a run under way has no exit code yet, so it gets kNoExitCode, as a real
        // start would leave it. Other states keep the exit code they had.
        if (simulation::gHasRunUnderWay(state)) job->mnExitCode = kNoExitCode;
    }

    std::shared_ptr<TFakeEngine> inProcess = std::make_shared<TFakeEngine>();
    std::shared_ptr<TFakeEngine> local = std::make_shared<TFakeEngine>();
    std::shared_ptr<TFakeEngine> remote = std::make_shared<TFakeEngine>();
    TFakeHost host;
    TJobQueue queue{host};
};

// Short names keep the rows of the scheduler table below readable.
constexpr auto Q = SimStateQueued;
constexpr auto R = SimStateRunning;
constexpr auto F = SimStateFailed;

// Each case: the limit, the jobs (engine letter, 'R' in front for a job already running, "x" in
// the netlist for one whose engine does not start it), ticks, and the states after each tick.
struct TSchedulerCase {
    const char* name;
    int concurrency;
    std::vector<std::string> jobs;
    std::vector<std::vector<TeSimState>> afterTick;
    // The number of launch-error boxes the case expects over all its ticks.
    int launchErrors = 0;
};

TEST_F(JobQueueTest, SchedulerStartsUpToTheLimitWithOneInProcessRunAtATime) {
    // Example: for "limit 2, [local, in-process]", tick 1 starts the in-process job ahead of the
    // earlier local one, giving {Q, R]. Tick 2 starts the local one, giving {R, R}. In "nothing
    // starts", both failed starts share one box, and later ticks find nothing queued.
    const std::vector<TSchedulerCase> cases = {
        {"limit 1, in-process running, local queued: nothing", 1, {"Ri", "l"}, {{R, Q}, {R, Q}}},
        {"limit 2, in-process running, [in-process, local]: the local one", 2, {"Ri", "i", "l"}, {{R, Q, R}, {R, Q, R}}},
        {"limit 2, [local, in-process]: in-process first", 2, {"l", "i"}, {{Q, R}, {R, R}}},
        {"limit 0 counts as 1", 0, {"l", "l"}, {{R, Q}, {R, Q}}},
        {"limit -5 counts as 1", -5, {"r", "l"}, {{R, Q}, {R, Q}}},
        {"limit 3, five local: one a tick, three at most", 3, {"l", "l", "l", "l", "l"},
         {{R, Q, Q, Q, Q}, {R, R, Q, Q, Q}, {R, R, R, Q, Q}, {R, R, R, Q, Q}}},
        {"limit 3, mix: in-process waits for the other in-process run", 3, {"i", "i", "l", "r"},
         {{R, Q, Q, Q}, {R, Q, R, Q}, {R, Q, R, R}, {R, Q, R, R}}},
        {"failed in-process start: any engine in the same tick", 1, {"ix", "l"}, {{F, R}}},
        {"failed start does not count as active", 1, {"lx", "ix", "l", "l"}, {{F, F, R, Q}, {F, F, R, Q}}},
        {"nothing starts: one box", 2, {"lx", "rx"}, {{F, F}, {F, F}}, 1},
    };
    for (const TSchedulerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own host, engines and queue, so no state carries from one case to the
        // next.
        TFakeHost caseHost;
        caseHost.engines = std::make_shared<TEngines>(std::make_shared<TFakeEngine>(), std::make_shared<TFakeEngine>(),
                                                      std::make_shared<TFakeEngine>());
        caseHost.concurrency = c.concurrency;
        TJobQueue caseQueue(caseHost);
        for (const std::string& spec : c.jobs) {
            const bool running = spec[0] == 'R';
            const char engine = spec[running ? 1 : 0];
            TNewJob request;
            request.mnKind = 1;
            // An 'x' anywhere in the spec gives the netlist the fake engines refuse to start.
            request.msNetlist = spec.find('x') != std::string::npos ? "/w/nostart.sp" : "/w/a.sp";
            request.meEngineType = engine == 'l' ? EngineTypeLocalProcess
                                 : engine == 'r' ? EngineTypeRemote
                                                 : EngineTypeInProcess;
            TSimStruct* job = caseQueue.AddSimulation(request);
            ASSERT_NE(job, nullptr);
            // Set running directly, without a start. It takes a slot of the limit and, for 'i',
            // the single in-process slot.
            if (running) job->meState = SimStateRunning;
        }
        for (std::size_t tick = 0; tick < c.afterTick.size(); ++tick) {
            caseQueue.Tick();
            std::vector<TeSimState> states;
            for (const TSimStruct* job : caseQueue.Jobs()) states.push_back(job->meState);
            EXPECT_EQ(states, c.afterTick[tick]) << "after tick " << tick + 1;
        }
        EXPECT_EQ(caseHost.launchErrors, c.launchErrors);
        // Every failed start must carry the queue's failure exit code and hold no slot.
        for (const TSimStruct* job : caseQueue.Jobs()) {
            if (job->meState == SimStateFailed) {
                EXPECT_EQ(job->mnExitCode, TJobQueue::kFailedExitCode);
                EXPECT_FALSE(job->IsActive());
            }
        }
    }
}

TEST_F(JobQueueTest, AStartWalksThroughStartingIntoRunningWithTheStartTimeSet) {
    TSimStruct* job = Add('l');
    host.now = 5000;
    // Checked inside Run: the job is in the starting state while its engine is starting it.
    local->onRun = [&](TSimStruct* j) { EXPECT_EQ(j->meState, SimStateStarting); };
    queue.Tick();
    ASSERT_EQ(local->runs, std::vector<TSimStruct*>{job});
    EXPECT_EQ(job->meState, SimStateRunning);
    EXPECT_TRUE(job->mbStarted);
    EXPECT_EQ(job->mnStartTime, 5000);
    EXPECT_EQ(host.started, std::vector<TSimStruct*>{job});
    // After a successful start, the job's page is shown, its row (row 0 here) is selected, and the
    // refresh timer is on.
    EXPECT_EQ(host.shown, job->mpOutputPage);
    EXPECT_EQ(host.selection, std::set<std::size_t>{0});
    EXPECT_TRUE(host.timer);
}

TEST_F(JobQueueTest, ATickUnderAnotherTicksBoxStartsNothing) {
    host.concurrency = 2;
    Add('l', "/w/nostart.sp");
    TSimStruct* later = Add('l');
    later->meState = SimStateNone; // held back, so the first tick's box opens
    // The box of the first job's failed start runs another tick from inside. That inner tick must
    // start nothing, so the second job stays queued until a tick after the box has closed.
    host.onBox = [&] {
        later->meState = SimStateQueued;
        queue.Tick();
    };
    queue.Tick();
    EXPECT_EQ(host.launchErrors, 1);
    EXPECT_EQ(later->meState, SimStateQueued) << "a tick ran inside the box";
    host.onBox = nullptr;
    queue.Tick();
    EXPECT_EQ(later->meState, SimStateRunning);
}

// A job whose netlist is empty (a request without a netlist line, or one whose path the request
// reader refused) goes to no engine: it fails with the reason in its output, and the walk goes on
// to the next queued job in the same tick.
TEST_F(JobQueueTest, AJobWithoutANetlistFailsAtOnceWithoutAnEngineAndSaysWhy) {
    for (const char engine : {'i', 'l'}) {
        SCOPED_TRACE(engine);
        TFakeHost caseHost;
        auto caseInProcess = std::make_shared<TFakeEngine>(),
             caseLocal = std::make_shared<TFakeEngine>();
        caseHost.engines =
            std::make_shared<TEngines>(caseInProcess, caseLocal, std::make_shared<TFakeEngine>());
        TJobQueue caseQueue(caseHost);
        TNewJob request;
        request.mnKind = 1;
        request.meEngineType = engine == 'l' ? EngineTypeLocalProcess : EngineTypeInProcess;
        TSimStruct* empty = caseQueue.AddSimulation(request);
        request.msNetlist = "/w/a.sp";
        TSimStruct* next = caseQueue.AddSimulation(request);
        ASSERT_TRUE(empty && next);

        // The job without a netlist fails, and the next job starts in the same tick, because the
        // failure takes no slot of the default limit of 1.
        caseQueue.Tick();
        EXPECT_EQ(empty->meState, SimStateFailed);
        EXPECT_FALSE(empty->IsActive());
        EXPECT_EQ(next->meState, SimStateRunning) << "the failed job holds nothing";
        const std::vector<TSimStruct*> runs = engine == 'l' ? caseLocal->runs : caseInProcess->runs;
        EXPECT_EQ(runs, std::vector<TSimStruct*>{next})
            << "only the job with a netlist goes to its engine";
        const TOutputPage& page = *empty->mpOutputPage;
        EXPECT_EQ(std::string(page.msStage.GetString()), "Simulation failed");
        EXPECT_NE(std::string(page.msOutputLog.GetString()).find("Error : No netlist to simulate"),
                  std::string::npos)
            << page.msOutputLog.GetString();
    }
}

// Each case: the state when the completion arrives, the exit code, and what follows.
struct TCompletionCase {
    TeSimState before;
    std::uint32_t exitCode;
    TeSimState after; // SimStateNone: the job is gone
    // Whether the host hears of a completed run. In the table, only running or paused jobs report
    // one.
    bool completedCall;
};

TEST_F(JobQueueTest, CompletionGivesTheFinalStateAndDeletesRemovedJobs) {
    const std::vector<TCompletionCase> cases = {
        {SimStateRunning, 0, SimStateFinished, true},   {SimStateRunning, 3, SimStateFailed, true},
        {SimStatePaused, 0, SimStateFinished, true},    {SimStatePaused, 1, SimStateFailed, true},
        {SimStateStopping, 0, SimStateStopped, false},  {SimStateRemoving, 0, SimStateNone, false},
        {SimStateStopped, 0, SimStateStopped, false},   {SimStateFailed, 0, SimStateFailed, false},
        {SimStateQueued, 0, SimStateQueued, false},
    };
    for (const TCompletionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.before << " exit " << c.exitCode);
        host.completed.clear();
        TSimStruct* job = Add('l');
        Force(job, c.before);
        job->mnExitCode = c.exitCode;
        queue.OnJobFinished(job);
        if (c.after == SimStateNone) {
            EXPECT_FALSE(queue.Contains(job));
        } else {
            ASSERT_TRUE(queue.Contains(job));
            EXPECT_EQ(job->meState, c.after);
        }
        EXPECT_EQ(host.completed.size(), c.completedCall ? 1u : 0u);
    }
    // After every case, including the one that deleted its job, the host's row count still matches
    // the queue.
    EXPECT_EQ(host.rows, queue.Count());
}

TEST_F(JobQueueTest, CompletionOfAnUnlistedJobChangesNothing) {
    // A job that was never added to this queue.
    TSimStruct stranger;
    stranger.meState = SimStateRunning;
    stranger.mnExitCode = 0;
    queue.OnJobFinished(&stranger);
    EXPECT_EQ(stranger.meState, SimStateRunning);
    EXPECT_TRUE(host.completed.empty());
}

TEST_F(JobQueueTest, ACompletionDuringTheStartIsAppliedWhenRunReturns) {
    TSimStruct* job = Add('l');
    // The completion comes while the start is under way. The job stays starting until Run returns,
    // and only then becomes finished and reported.
    local->onRun = [&](TSimStruct* j) {
        j->mnExitCode = 0;
        queue.OnJobFinished(j); // as if the pump of the start had delivered it
        EXPECT_EQ(j->meState, SimStateStarting);
    };
    queue.Tick();
    EXPECT_EQ(job->meState, SimStateFinished);
    EXPECT_EQ(host.completed, std::vector<TSimStruct*>{job});
}

TEST_F(JobQueueTest, AJobRemovedWhileStartingEndsInItsDeletion) {
    TSimStruct* job = Add('l');
    TSimStruct* failing = Add('r', "/w/nostart.sp");
    // Both engines remove their job during Run. The local start succeeds, so that job stays
    // removing until its run ends. The remote start fails, so no run is left to end it.
    local->onRun = [&](TSimStruct* j) { EXPECT_TRUE(queue.RemoveJob(j, true)); };
    remote->onRun = [&](TSimStruct* j) { EXPECT_TRUE(queue.RemoveJob(j, true)); };
    host.concurrency = 2;
    queue.Tick();
    EXPECT_EQ(job->meState, SimStateRemoving);
    EXPECT_EQ(host.questions, 0) << "only running and paused jobs ask";
    // The queue starts one job a tick, so the remote job's failed start happens in this second
    // tick. Because it was marked for removal, it is deleted at once.
    queue.Tick();
    EXPECT_FALSE(queue.Contains(failing)) << "no run was started, so nothing would delete it later";
    job->mnExitCode = 0;
    // The end of the run deletes the removing job and its row, which leaves the queue empty.
    queue.OnJobFinished(job);
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(host.rows, 0u);
}

TEST_F(JobQueueTest, WatchdogKillsAStoppingJobAfterSixtySecondsDrawnOrNot) {
    TSimStruct* job = Add('l');
    queue.Tick();
    host.now = 2000;
    // Asking a running job to stop only moves it to stopping and stamps the stop time. The stopped
    // state waits for the run to end.
    ASSERT_TRUE(queue.SetJobState(job, SimStateStopped));
    EXPECT_EQ(job->meState, SimStateStopping);
    EXPECT_EQ(job->mnStopTime, 2000);
    local->running.clear(); // the engine has no run under way any more; the timer stays for it
    host.now = 2060;
    // At exactly 60 seconds (2060 − 2000) the watchdog does nothing; it acts only once more than
    // 60 have passed.
    queue.RefreshTick();
    EXPECT_TRUE(local->kills.empty());
    host.now = 2061;
    queue.RefreshTick();
    // At 61 seconds the job is killed and finalized, its stop time is restamped to now, and the
    // log explains why. The timer stays on.
    EXPECT_EQ(local->kills, std::vector<TSimStruct*>{job});
    EXPECT_EQ(local->finalized, std::vector<TSimStruct*>{job});
    EXPECT_EQ(job->mnStopTime, 2061);
    EXPECT_NE(std::string(job->mpOutputPage->msOutputLog.GetString()).find("Non-responsive simulation was stopped"),
              std::string::npos);
    EXPECT_TRUE(host.timer);
    // 2122 − 2061 = 61 seconds after the restamped time, the job is still stopping, so it is
    // killed a second time.
    host.now = 2122;
    queue.RefreshTick();
    EXPECT_EQ(local->kills.size(), 2u) << "acts again while it stays stopping";
}

TEST_F(JobQueueTest, WatchdogFollowsARemovedStoppingJobButNotARemovedRunningOne) {
    host.concurrency = 2;
    TSimStruct* stopping = Add('l');
    TSimStruct* running = Add('l');
    queue.Tick();
    queue.Tick();
    host.now = 3000;
    queue.SetJobState(stopping, SimStateStopped);
    // Removing a stopping job keeps its stop time of 3000, so the watchdog still follows it. The
    // removed running job gets no stop time and is not killed at 3061.
    ASSERT_TRUE(queue.RemoveJob(stopping, true));
    ASSERT_TRUE(queue.RemoveJob(running, true));
    EXPECT_EQ(stopping->meState, SimStateRemoving);
    EXPECT_EQ(stopping->mnStopTime, 3000);
    EXPECT_EQ(running->mnStopTime, 0);
    host.now = 3061;
    queue.RefreshTick();
    EXPECT_EQ(local->kills, std::vector<TSimStruct*>{stopping});
}

TEST_F(JobQueueTest, RefreshTimerRunsWhileAnyJobStopsOrAwaitsRemoval) {
    host.concurrency = 2;
    TSimStruct* job = Add('l');
    queue.Tick();
    ASSERT_TRUE(host.timer);
    queue.SetJobState(job, SimStateStopped); // stopping
    // Clearing the engine's running set means it reports nothing under way, so the queue's own
    // states decide the timer.
    local->running.clear();
    TSimStruct* other = Add('l');
    queue.Tick();
    local->running.clear();
    other->mnExitCode = 0;
    queue.OnJobFinished(other);
    EXPECT_EQ(other->meState, SimStateFinished);
    // The other job's completion leaves the timer on, because the first job is still stopping. The
    // timer goes off once that job's completion turns it stopped.
    EXPECT_TRUE(host.timer) << "a job is still stopping";
    queue.OnJobFinished(job);
    EXPECT_EQ(job->meState, SimStateStopped);
    EXPECT_FALSE(host.timer);
}

// Removal of a job in each state: a question only for running and paused jobs.
TEST_F(JobQueueTest, RemovalMarksJobsWithARunAndDeletesTheOthers) {
    struct TCase {
        TeSimState state;
        bool yes;
        bool answer;
        int questions;
        TeSimState after; // SimStateNone: deleted
    };
    // Example: a running job whose question is answered no stays running, and RemoveJob answers
    // false. A stopping job is marked removing without a question. Removing a job already removing
    // answers true and changes nothing.
    const std::vector<TCase> cases = {
        {SimStateQueued, true, true, 0, SimStateNone},      {SimStateStarting, true, true, 0, SimStateRemoving},
        {SimStateRunning, true, true, 1, SimStateRemoving}, {SimStateRunning, false, false, 1, SimStateRunning},
        {SimStatePaused, true, true, 1, SimStateRemoving},  {SimStateStopping, false, true, 0, SimStateRemoving},
        {SimStateStopped, true, true, 0, SimStateNone},     {SimStateFinished, true, true, 0, SimStateNone},
        {SimStateFailed, true, true, 0, SimStateNone},      {SimStateRemoving, true, true, 0, SimStateRemoving},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << (c.yes ? " yes" : " no"));
        host.questions = 0;
        host.answerYes = c.yes;
        TSimStruct* job = Add('l');
        Force(job, c.state);
        EXPECT_EQ(queue.RemoveJob(job, true), c.answer);
        EXPECT_EQ(host.questions, c.questions);
        if (c.after == SimStateNone)
            EXPECT_FALSE(queue.Contains(job));
        else
            EXPECT_EQ(job->meState, c.after);
    }
    // A null job answers false, and no question is asked.
    EXPECT_FALSE(queue.RemoveJob(nullptr, true));
}

TEST_F(JobQueueTest, BulkRemovalLeavesTheSelectionOfOneByOneRemoval) {
    std::vector<TSimStruct*> jobs;
    for (int i = 0; i < 6; ++i) jobs.push_back(Add('l'));
    host.selection = {1, 4};
    const std::size_t pagesBefore = host.pages.size();
    // Removing 1 selects 2, removing 2 selects 3, removing 5 (the last) selects 4.
    ASSERT_TRUE(queue.RemoveJobs({jobs[1], jobs[2], jobs[5]}, true, true));
    EXPECT_EQ(queue.Jobs(), (std::vector<TSimStruct*>{jobs[0], jobs[3], jobs[4]}));
    // Jobs 3 and 4 end selected, now at rows 1 and 2. The last job selected, job 4, has its page
    // shown.
    EXPECT_EQ(host.selection, (std::set<std::size_t>{1, 2}));
    EXPECT_EQ(host.shown, jobs[4]->mpOutputPage);
    // The whole batch takes one row-removal call, and the three removed jobs' pages went with
    // them.
    EXPECT_EQ(host.rowRemovals, 1);
    EXPECT_EQ(host.rows, 3u);
    EXPECT_EQ(host.pages.size(), pagesBefore - 3);
    EXPECT_EQ(queue.IndexOf(jobs[4]), 2);

    // Emptying the list also clears the selection, the shown page and every page.
    ASSERT_TRUE(queue.EmptyJobList());
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_TRUE(host.selection.empty());
    EXPECT_EQ(host.shown, nullptr);
    EXPECT_TRUE(host.pages.empty());
}

TEST_F(JobQueueTest, BulkRemovalInAnyOrderEndsAsOneByOneRemovalDoes) {
    // Six jobs, rows 1 and 4 selected; -1 stands for a job that is not listed.
    struct TCase {
        std::vector<int> removed;
        std::vector<int> kept;
        std::set<std::size_t> selection; // rows after the removal
        int shown;                       // -1: none
    };
    // In the table, -1 entries become null pointers, which are not listed and change nothing.
    // Removing all six jobs, in either order, leaves no selection and no page shown.
    const TCase cases[] = {
        {{5, 2, 1}, {0, 3, 4}, {1, 2}, 3},
        {{4, 0, 2}, {1, 3, 5}, {0, 1, 2}, 3},
        {{-1, 3, 4, -1}, {0, 1, 2, 5}, {1, 3}, 5},
        {{0, 1, 2, 3, 4, 5}, {}, {}, -1},
        {{5, 4, 3, 2, 1, 0}, {}, {}, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.removed.size());
        std::vector<TSimStruct*> jobs;
        for (int i = 0; i < 6; ++i) jobs.push_back(Add('l'));
        // All six are finished, so each removal deletes its job without asking.
        for (TSimStruct* job : jobs) Force(job, SimStateFinished);
        host.selection = {1, 4};
        std::vector<TSimStruct*> removed;
        for (int i : c.removed) removed.push_back(i < 0 ? nullptr : jobs[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(queue.RemoveJobs(removed, true, true));
        std::vector<TSimStruct*> kept;
        for (int i : c.kept) kept.push_back(jobs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(queue.Jobs(), kept);
        // After a removal, every kept job must be found at its new row, so the row index follows
        // the shrunken list.
        for (std::size_t row = 0; row < kept.size(); ++row) EXPECT_EQ(queue.IndexOf(kept[row]), static_cast<std::ptrdiff_t>(row));
        EXPECT_EQ(host.selection, c.selection);
        EXPECT_EQ(host.shown, c.shown < 0 ? nullptr : jobs[static_cast<std::size_t>(c.shown)]->mpOutputPage);
        EXPECT_EQ(host.pages.size(), kept.size()) << "each removed job's record went with it";
        // Emptied between cases, so the next six jobs start with no rows and row numbers from 0.
        ASSERT_TRUE(queue.EmptyJobList());
        host.selection.clear();
    }
}

TEST_F(JobQueueTest, EmptyListStopsAtNoAndKeepsWhatWasRemovedBefore) {
    TSimStruct* done = Add('l');
    TSimStruct* running = Add('l');
    TSimStruct* queued = Add('l');
    Force(done, SimStateFinished);
    Force(running, SimStateRunning);
    host.answerYes = false;
    // The finished job goes first. The running job's question is answered no, so emptying stops
    // there: the running and queued jobs stay, and the call answers false.
    EXPECT_FALSE(queue.EmptyJobList());
    EXPECT_EQ(queue.Jobs(), (std::vector<TSimStruct*>{running, queued}));
    EXPECT_EQ(running->meState, SimStateRunning);
}

TEST_F(JobQueueTest, RemoveQueuedJobsLeavesEveryOtherState) {
    TSimStruct* a = Add('l');
    TSimStruct* b = Add('l');
    TSimStruct* c = Add('l');
    TSimStruct* d = Add('l');
    Force(b, SimStateRunning);
    Force(d, SimStatePaused);
    Force(c, SimStateFailed);
    // Only a is queued. b and d have a run (running, paused), and c has failed.
    queue.RemoveQueuedJobs();
    EXPECT_EQ(queue.Jobs(), (std::vector<TSimStruct*>{b, c, d}));
    (void)a;
}

TEST_F(JobQueueTest, DeleteAllJobsTakesRowsFirstAndKillsNothing) {
    TSimStruct* queued = Add('l');
    TSimStruct* done = Add('l');
    Force(done, SimStateFinished);
    TOutputPage* page = queued->mpOutputPage;
    // Every row and job goes, and no run is killed. The status records stay with the host, and
    // each one is unlinked from its job.
    queue.DeleteAllJobs();
    EXPECT_EQ(host.rows, 0u);
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_TRUE(local->kills.empty());
    EXPECT_EQ(host.pages.size(), 2u) << "status records stay";
    EXPECT_EQ(page->mpJob, nullptr);
}

TEST_F(JobQueueTest, NewJobsTakeAFreshIdPastThoseReserved) {
    gAdvanceSimulationIdCounter(); // two reservations of a peer
    gAdvanceSimulationIdCounter();
    TSimStruct* first = Add('l');
    // The two reservations took ids 1 and 2, so the first added job gets 3, with origin 2. An
    // asked-for id held by no listed job is used as given, with origin 1. An id already held gets
    // a fresh one, 5 here, again with origin 2.
    EXPECT_EQ(first->mnSimulationId, 3u);
    EXPECT_EQ(first->mnOrigin, 2u);
    TNewJob request;
    request.msNetlist = "/w/b.sp";
    TSimStruct* withFree = queue.AddSimulationWithId(2, request);
    EXPECT_EQ(withFree->mnSimulationId, 2u);
    EXPECT_EQ(withFree->mnOrigin, 1u);
    TSimStruct* withTaken = queue.AddSimulationWithId(3, request);
    EXPECT_EQ(withTaken->mnSimulationId, 5u);
    EXPECT_EQ(withTaken->mnOrigin, 2u);
    EXPECT_EQ(queue.FindSimulation(3), first);
}

TEST_F(JobQueueTest, AJobOfAnotherKindRunsInProcessWhateverTheEngineSetting) {
    TNewJob request;
    request.mnKind = 2;
    request.meEngineType = EngineTypeRemote;
    // Kind 2 runs in process even though the request asks for remote. Kind 1 keeps its engine type
    // and its remote folder.
    EXPECT_EQ(queue.AddSimulation(request)->meEngineType, EngineTypeInProcess);
    request.mnKind = 1;
    request.mnRemoteFolderMode = 1;
    request.msRemoteFolder = "C:\\work";
    TSimStruct* remoteJob = queue.AddSimulation(request);
    EXPECT_EQ(remoteJob->meEngineType, EngineTypeRemote);
    EXPECT_STREQ(remoteJob->msRemoteFolder.GetString(), "C:\\work");
}

TEST_F(JobQueueTest, AFailedRowInsertionDeletesJobAndStatusRecord) {
    host.refuseRows = true;
    // With the row refused, AddSimulation answers null and leaves neither a job nor a page.
    EXPECT_EQ(Add('l'), nullptr);
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_TRUE(host.pages.empty());
}

TEST_F(JobQueueTest, QueriesOverTheList) {
    TSimStruct* a = Add('l', "/w/Deck.sp");
    TSimStruct* b = Add('i', "/w/other.sp");
    TSimStruct* c = Add('l', "/w/third.sp");
    // b shares a's id and carries status text and a percent. The single record for that id takes
    // b's values and b's netlist, so the later job in the list wins.
    b->mnSimulationId = a->mnSimulationId;
    b->msStatusText = "later";
    b->mnPercent = 40;
    Force(c, SimStatePaused);
    // Netlist matching ignores case, so the lower-case a.sp matches.
    EXPECT_TRUE(queue.IsNetlistInUse(CStringU("/W/DECK.SP")));
    EXPECT_FALSE(queue.IsNetlistInUse(CStringU("/w/third.sp"))) << "paused jobs do not hold their netlist";
    // The paused job counts as the running one.
    EXPECT_EQ(queue.FindRunningJob(), c);
    EXPECT_FALSE(queue.AreAllFinished());

    std::map<std::uint64_t, TSimJobStatus> records;
    EXPECT_EQ(queue.FillJobStatusRecords(records, 0), 2u);
    const TSimJobStatus& shared = records.at(a->mnSimulationId);
    EXPECT_EQ(shared.msStatus, CStringU("later"));
    EXPECT_EQ(shared.mnPercent, 40u);
    EXPECT_EQ(shared.msInput, CStringU("/w/other.sp"));
    records.clear();
    EXPECT_EQ(queue.FillJobStatusRecords(records, c->mnSimulationId), 1u);

    // b is the only queued in-process job, and a the only queued other one. c, paused, counts as
    // an active other job.
    const simulation::TJobCounts counts = queue.CountJobs();
    EXPECT_EQ(counts.mnQueuedInProcess, 1u);
    EXPECT_EQ(counts.mnQueuedOther, 1u);
    EXPECT_EQ(counts.mnActiveOther, 1u);
}

// The elapsed cell is column 3. At 86399 seconds it reads 23:59:59, and at 86400 it switches to "1
// Days, 00:00:00". Pausing keeps it, and finishing freezes it, so 500 more seconds change nothing.
TEST_F(JobQueueTest, ElapsedCellFollowsTheClockWhileTheRunIsUnderWay) {
    TSimStruct* job = Add('l');
    host.now = 10000;
    queue.Tick();
    host.now = 10000 + 86399;
    EXPECT_STREQ(queue.CellText(job, 3).GetString(), "23:59:59");
    host.now = 10000 + 86400;
    queue.SetJobState(job, SimStatePaused);
    EXPECT_STREQ(queue.CellText(job, 3).GetString(), "1 Days, 00:00:00");
    queue.SetJobState(job, SimStateFinished);
    host.now += 500;
    EXPECT_STREQ(queue.CellText(job, 3).GetString(), "1 Days, 00:00:00") << "a finished job's time stands";
}

} // namespace
