// The simulation manager bar: the docking bar of the main window that shows the job queue
// (simulation::TJobQueue) in its list, one row per job with its cells given on demand, and
// drives the queue from its timers (112 every 100 ms: the scheduler; 114 every second while a
// run is under way or a job stops: row refresh and the stopping watchdog) and from the
// completion (WM_USER+1) and viewer (WM_USER+3) messages the engines post.
//
// The status view's page list, the viewer, e-mail and sound are reached through the page list
// and hooks the shell sets, so the bar needs neither the status window nor those services.
//
// Thread rule: GUI thread only. Other threads post WM_USER+1 and WM_USER+3 to its window.
#pragma once

#include "simulation/CListCtrlVknEx.h"
#include "simulation/CResizableBar.h"
#include "simulation/JobQueue.h"

#include <array>
#include <functional>

namespace simulation {

// The status view's page list as the bar uses it; TPageListOf adapts the status view or its
// presenter (both have AddPage, RemovePage and SetPage).
class TJobPageList {
public:
    virtual ~TJobPageList() = default;
    virtual TOutputPage* AddPage() = 0;
    // Takes the record out and deletes it; the record shown stays (the view orphans it).
    virtual void RemovePage(TOutputPage* page) = 0;
    // Many records at once; a view without a bulk removal takes them one by one.
    virtual void RemovePages(const std::vector<TOutputPage*>& pages) {
        for (TOutputPage* page : pages) RemovePage(page);
    }
    // As RemovePages, the records handed back at their positions for the caller to delete (null
    // for those the view keeps or deleted itself).
    virtual std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& pages) {
        RemovePages(pages);
        return std::vector<TOutputPage*>(pages.size(), nullptr);
    }
    // Null shows no record: the view's fields are emptied.
    virtual void SetPage(TOutputPage* page) = 0;
};

template <class TView>
class TPageListOf final : public TJobPageList {
public:
    explicit TPageListOf(TView& view) : mrView(view) {}
    TOutputPage* AddPage() override { return mrView.AddPage(); }
    void RemovePage(TOutputPage* page) override { mrView.RemovePage(page); }
    void RemovePages(const std::vector<TOutputPage*>& pages) override {
        if constexpr (requires { mrView.RemovePages(pages); })
            mrView.RemovePages(pages);
        else
            TJobPageList::RemovePages(pages);
    }
    std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& pages) override {
        if constexpr (requires { mrView.TakePages(pages); })
            return mrView.TakePages(pages);
        else
            return TJobPageList::TakePages(pages);
    }
    void SetPage(TOutputPage* page) override { mrView.SetPage(page); }

private:
    TView& mrView;
};

// What the bar calls on for the viewer, mail, sound and the checker; each hook may be empty
// (nothing happens). The bar starts with gDefaultManagerBarHooks.
struct TManagerBarHooks {
    // The waveforms of the job to the viewer (direct: start it with the chart book).
    std::function<bool(TSimStruct* job, bool direct)> showWaveformViewer;
    // WM_USER+3: the viewer asked for during the run; its answer is the message's result.
    std::function<LRESULT(TSimStruct* job)> onViewerRequested;
    std::function<bool(const CStringU& address, const CStringU& subject, const CStringU& body)> sendEmail;
    // The completion sound of the user's scheme: success or errors.
    std::function<void(bool success)> playSound;
    // The electromigration checker on the result database.
    std::function<void(const CString& database)> runEmChecker;
};
// The viewer through the probe services, gSendEmail, the user's completion sounds.
TManagerBarHooks gDefaultManagerBarHooks();

// The waveforms of a job handed to the viewer; true when no viewer window received a request.
// A path holding "{", "}" or a double quote is never put in a viewer command.
bool gShowWaveforms(const TSimStruct& job, bool exclusive, bool direct);
// The viewer's window, the viewer started when needed: none when a viewer runs already (the
// probe request finds its window itself), the window a request last reached while it exists,
// else the window the started viewer shows within 30 looks 100 ms apart; none after them.
HWND gFindWaveformViewer(bool exclusive);
// The viewer window a probe request last reached; null before any did.
HWND gGetKnownViewerWindow();
// What waits between two looks for the started viewer's window (null: sleeping).
void gSetViewerLookupPauseForTesting(void (*pause)(DWORD milliseconds));
// The viewer's request during a run: the waveforms when the result database is there, else 0.
LRESULT gOnViewerRequested(const TSimStruct& job);

// The notice of a finished run: subject and body, ANSI texts. Line breaks never reach the subject.
struct TCompletionMail {
    CString msSubject;
    CString msBody;
};
TCompletionMail gComposeCompletionMail(const TSimStruct& job);

} // namespace simulation

class TSimManagerBar : public CResizableBar, private simulation::TJobQueueHost {
    DECLARE_DYNAMIC(TSimManagerBar)
public:
    static constexpr UINT kListId = 1034;
    static constexpr UINT_PTR kSchedulerTimer = 112;
    static constexpr UINT_PTR kRefreshTimer = 114;
    static constexpr UINT kJobFinished = 0x401;
    static constexpr UINT kViewerRequested = 0x403;

    TSimManagerBar();
    ~TSimManagerBar() override;

    // Template 141 (made when none is registered), its list and buttons, columns from the
    // profile, timer 112. FALSE when the bar or its timer cannot be made.
    BOOL Create(CWnd* pParentWnd);

    void SetPageList(simulation::TJobPageList* pages) { mpPages = pages; }
    void SetHooks(simulation::TManagerBarHooks hooks) { mHooks = std::move(hooks); }
    // Tests set their own clock (seconds).
    void SetClock(std::function<std::int64_t()> clock) { mClock = std::move(clock); }

    simulation::TJobQueue& Queue() { return mQueue; }
    CListCtrlVknEx& List() { return mList; }

    TSimStruct* AddSimulation(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                              std::uint32_t waveformOption, const CString& chartBook, bool keepAll,
                              bool parameterMode, const CString& database, const CString& outputFile,
                              const CString& headerFile, const CString& userArguments);
    TSimStruct* AddSimulationWithId(std::uint64_t id, const CString& netlist, std::uint64_t probeTarget,
                                    std::uint32_t kind, std::uint32_t waveformOption, const CString& chartBook,
                                    bool keepAll, bool parameterMode, const CString& database,
                                    const CString& outputFile, const CString& headerFile,
                                    const CString& userArguments);
    TSimStruct* FindSimulation(std::uint64_t id) const { return mQueue.FindSimulation(id); }
    // The job of the one selected row; null for none or several.
    TSimStruct* GetSelectedSimulation() const;
    std::vector<TSimStruct*> GetSelectedSimulations() const;
    TSimStruct* GetLastListedSimulation() const;
    bool SetJobState(TSimStruct* job, TeSimState state) { return mQueue.SetJobState(job, state); }
    bool SelectJob(TSimStruct* job, bool clearFirst);
    void ClearSelection();
    void RefreshActiveRows();

    // Removing and ending (the main window and the commands call these).
    void RemoveSimulation(TSimStruct* job) { mQueue.RemoveSimulation(job); }
    bool RemoveJob(TSimStruct* job, bool ask) { return mQueue.RemoveJob(job, ask); }
    bool EmptyJobList();
    void RemoveQueuedJobs() { mQueue.RemoveQueuedJobs(); }
    bool StopRunningJobs() { return mQueue.StopRunningJobs(); }
    void DeleteAllJobs() { mQueue.DeleteAllJobs(); }
    void KillUnfinishedSimulations() { mQueue.KillUnfinishedSimulations(); }
    // Pumps the thread's messages until no job is unfinished (TRUE), waiting fails (FALSE), or
    // the next message is WM_COMMAND IDCANCEL for the wait dialog `hWaitDialog`, which is taken
    // from the queue (TRUE). The caller makes and destroys the dialog. With a time-out other than
    // kNoWaitLimit the wait also ends (FALSE) once that many milliseconds have passed.
    static constexpr DWORD kNoWaitLimit = 0xFFFFFFFF;
    BOOL WaitForSimulations(HWND hWaitDialog, DWORD timeoutMs = kNoWaitLimit);
    std::size_t FillJobStatusRecords(std::map<std::uint64_t, TSimJobStatus>& records, std::uint64_t id) const {
        return mQueue.FillJobStatusRecords(records, id);
    }
    void VisitJobStatus(std::uint64_t id, const std::function<void(TSimJobStatus&)>& visit) const {
        mQueue.VisitJobStatus(id, visit);
    }

    // The stored list at exit and at start-up (the file of GetSimListFilePath unless given).
    // Without a per-user data folder nothing is read or written; the save says why in the job
    // manager's log, or on the standard error when the log cannot be written either.
    void SaveSimulationList(const CStringU& path = CStringU());
    void LoadSimulationList(const CStringU& path = CStringU());

    BOOL CanResize(int cx, int cy) override;
    void RepositionControls(int cx, int cy) override;

    LRESULT OnJobFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveformViewerRequested(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnClose() override;
    void OnDestroy() override;

    // ---- commands
    // The waveforms of the job (null: the selected one) to the viewer.
    bool ShowWaveformViewer(TSimStruct* job, bool direct);
    // A job with a run is marked for removal and counts as failed; else its files go with it.
    bool DeleteJobResults(TSimStruct* job);
    void CompareResults(int kind);
    BOOL OnBarCommand(UINT nID);
    void OnUpdateBarCommand(CCmdUI* pCmdUI);

protected:
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRightClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    void OnStopButton();
    void OnPauseButton();
    DECLARE_MESSAGE_MAP()

private:
    // ---- the queue's host
    std::int64_t Now() override;
    int GetConcurrency() override;
    std::shared_ptr<TEngines> GetEngines() override;
    TJobMgr* GetJobManager() override;
    TOutputPage* AddPage() override;
    void RemovePages(const std::vector<TOutputPage*>& pages) override;
    std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& pages) override;
    void ShowPage(TOutputPage* page) override;
    bool InsertRows(std::size_t first, std::size_t count) override;
    void RemoveRows(const std::vector<std::size_t>& rows) override;
    void RedrawRow(std::size_t row) override;
    std::vector<std::size_t> GetSelectedRows() override;
    void SetSelectedRows(const std::vector<std::size_t>& rows) override;
    void SelectRow(std::size_t row) override;
    void OnStateChanged(TSimStruct* job, TeSimState state) override;
    void SetRefreshTimer(bool on) override;
    void OnJobStarted(TSimStruct* job) override;
    void ShowLaunchError() override;
    bool AskStopRunning() override;
    void OnRunCompleted(TSimStruct* job) override;

    struct TButtonPlace {
        UINT id;
        CWnd* wnd = nullptr;
        CPoint distance; // from the template's bottom-right corner
    };

    simulation::TJobQueue mQueue{*this};
    CListCtrlVknEx mList;
    std::array<TButtonPlace, 8> mButtons;
    CPoint mListOffset;
    CSize mListMargin; // right and bottom margins in the template
    simulation::TJobPageList* mpPages = nullptr;
    simulation::TManagerBarHooks mHooks;
    std::function<std::int64_t()> mClock;
    bool mbSelecting = false; // the bar changes the selection itself
};
