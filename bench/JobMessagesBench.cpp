// The job-status message of the main window: WM_APP+1 for 1,000 listed jobs sent from another
// thread, as the command server's listen thread sends it, and served by the GUI thread in its
// message loop, against the manager bar's FillJobStatusRecords called on the GUI thread directly.
// Target: at most 1.5 times.
#include "RatioReporter.h"

#include "app/JobMessages.h"
#include "control/server/ServerPages.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Messages.h"
#include "simulation/TSimManagerBar.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each job is added and then marked ended, one in three failed (i % 3 == 0 gives 334 failed and
// 666 finished), and every status query is expected to return all 1,000.
constexpr int kJobs = 1000;
constexpr int kQueries = 20; // per iteration, on both sides
// The sender thread posts this to the GUI thread's queue with no window, so GetMessage returns it
// with a null hwnd; the wait loop stops on that pair instead of dispatching it.
constexpr UINT kQueriesDone = WM_APP + 0x100;

// The status message needs nothing of the frame.
struct TNoFrame : app::TJobMessagesFrame {
    // Each override does nothing or returns a constant, so the time measured is the bar's and the
    // message path's.
    HWND GetFrameWindow() override { return nullptr; }
    bool IsFrameEnabled() override { return true; }
    void BringToFront() override {}
    void ShowFrame() override {}
    void ShowManagerBar() override {}
    void CloseEditorDocuments(const CStringU&) override {}
    void OpenSpiceDocument(const CStringU&) override {}
    void OpenDocumentFile(const char*) override {}
    void OnDdeCommand(LPSTR) override {}
    void ApplyUserInterfaceLanguage() override {}
};

struct TMainTarget : win::TWindowTarget {
    // Every message to the registered window goes to TJobMessages; result starts at 0, so a
    // message it does not fill, or one that arrives while pMessages is still null, answers 0.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = 0;
        if (pMessages) pMessages->HandleMessage(message, wParam, lParam, &result);
        return result;
    }
    // TWorld sets this before the window is registered; TWorld::messages owns the object, and the
    // window is unregistered before that object is freed.
    app::TJobMessages* pMessages = nullptr;
};

// The listen thread's part: on request, kQueries status messages, each into a fresh map, then a
// thread message back to the GUI thread.
class TSender {
public:
    // The thread starts in the initializer list and may run at once; mThread is declared last, so
    // the mutex, condition variable and counters that Run reads are already built. Moving it up
    // would let Run use members that are not yet constructed.
    TSender(HWND hMain, DWORD guiThread)
        : mhMain(hMain), mnGuiThread(guiThread), mThread([this] { Run(); }) {}
    // Quit is set under the lock, so Run cannot miss it between its check and its wait; a request
    // still pending is dropped because Run tests mbQuit first. join blocks until a running batch
    // ends, and that batch's SendMessage calls need the GUI thread that runs this destructor, so
    // it must run only when no batch is in progress.
    ~TSender() {
        {
            std::lock_guard lock(mMutex);
            mbQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    // Requests are counted, not flagged, so two calls before the thread wakes give two batches.
    void Request() {
        {
            std::lock_guard lock(mMutex);
            ++mnRequests;
        }
        mWake.notify_all();
    }
    // The map size from the last query of the latest batch; it is atomic because the sender thread
    // writes it and the GUI thread reads it after kQueriesDone.
    std::size_t LastCount() const { return mnLastCount.load(); }

private:
    // The lock is held only to test and take a request; it is released for the batch, so Request
    // and the destructor never wait on one. The wait predicate also covers a notify that came
    // before the wait, and spurious wakeups.
    void Run() {
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mbQuit || mnRequests > 0; });
            if (mbQuit) return;
            --mnRequests;
            lock.unlock();
            std::size_t count = 0;
            for (int i = 0; i < kQueries; ++i) {
                // A fresh map per query, so its size is one query's records and not a sum;
                // SendMessage returns only after the GUI thread has filled it.
                TJobStatusMap map;
                ::SendMessage(mhMain, app::kJobStatusMessage, 0, reinterpret_cast<LPARAM>(&map));
                count = map.size();
            }
            // The count is stored before the post, so the GUI thread reads this batch's count once
            // the done message arrives.
            mnLastCount = count;
            PostThreadMessage(mnGuiThread, kQueriesDone, 0, 0);
            lock.lock();
        }
    }

    HWND mhMain;
    DWORD mnGuiThread;
    std::mutex mMutex;
    std::condition_variable mWake;
    int mnRequests = 0;
    bool mbQuit = false;
    std::atomic<std::size_t> mnLastCount{0};
    std::thread mThread;
};

struct TWorld {
    TNoFrame frame;
    TMainTarget target;
    std::unique_ptr<CWinApp> app;
    CMDIFrameWnd* mainFrame = nullptr;
    TSimManagerBar bar;
    std::unique_ptr<app::TJobMessages> messages;
    HWND hMain = nullptr;
    std::unique_ptr<TSender> sender;

    TWorld() {
        app = std::make_unique<CWinApp>("JobMessagesBench");
        mainFrame = new CMDIFrameWnd;
        mainFrame->LoadFrame(0);
        app->m_pMainWnd = mainFrame;
        mainFrame->EnableDocking(CBRS_ALIGN_ANY);
        bar.Create(mainFrame);
        bar.SetHooks({});
        for (int i = 0; i < kJobs; ++i) {
            const std::string folder = "/home/designer/blocks/stage_" + std::to_string(i);
            TSimStruct* job = bar.AddSimulation((folder + "/stage.sp").c_str(), 0, 1, 2, "", false,
                                                false, (folder + "/results").c_str(),
                                                (folder + "/stage.log").c_str(), "", "");
            // Ended jobs: the scheduler has nothing to start while the loop runs.
            if (job) job->meState = i % 3 == 0 ? SimStateFailed : SimStateFinished;
        }
        // Built after the jobs are listed, from the bar and the frame stub; both are declared
        // earlier, so they are built before it and still exist when the destructor resets it.
        messages = std::make_unique<app::TJobMessages>(bar, frame);
        target.pMessages = messages.get();
        hMain = win::gRegisterWindow(&target, true);
        // This is the thread running the constructor, the benchmark thread that first calls
        // World(), which is also the thread whose GetMessage loop waits for kQueriesDone.
        sender = std::make_unique<TSender>(hMain, GetCurrentThreadId());
    }
    // Teardown order: the sender stops first so no SendMessage targets a window being removed; the
    // window goes before the TJobMessages it points to; the jobs go before the bar's window;
    // m_pMainWnd is cleared before the frame is destroyed.
    ~TWorld() {
        sender.reset();
        win::gUnregisterWindow(hMain);
        messages.reset();
        bar.DeleteAllJobs();
        bar.DestroyWindow();
        app->m_pMainWnd = nullptr;
        mainFrame->DestroyWindow();
        app.reset();
    }
};

std::unique_ptr<TWorld> gpWorld;
// Built on first use and shared by both benchmarks; main resets it while QApplication still
// exists.
TWorld& World() {
    if (!gpWorld) gpWorld = std::make_unique<TWorld>();
    return *gpWorld;
}

void BM_JobStatus_SentFromAnotherThread(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state) {
        w.sender->Request();
        MSG msg;
        // The GUI thread's loop serves the sent messages while it waits for the end.
        for (;;) {
            // GetMessage returns 0 on a quit message and -1 on failure; either ends the run with
            // an error instead of waiting forever.
            if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
                state.SkipWithError("the message loop ended");
                return;
            }
            if (msg.hwnd == nullptr && msg.message == kQueriesDone) break;
            DispatchMessage(&msg);
        }
        // The sender's count must equal every job in the bar's queue, which shows that the message
        // path served the whole list.
        if (w.sender->LastCount() != static_cast<std::size_t>(w.bar.Queue().Count())) {
            state.SkipWithError("the status map did not hold every job");
            return;
        }
    }
}

void BM_JobStatus_FilledDirectly(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state) {
        std::size_t count = 0;
        // Twenty fills per iteration, like the sender's batch, with a fresh map each time, so both
        // sides time the same number of queries without the thread hop or dispatch.
        for (int i = 0; i < kQueries; ++i) {
            std::map<std::uint64_t, TSimJobStatus> records;
            count = w.bar.FillJobStatusRecords(records, 0);
            benchmark::DoNotOptimize(records);
        }
        if (count != static_cast<std::size_t>(kJobs)) {
            state.SkipWithError("the records did not hold every job");
            return;
        }
    }
}

// Real time, because the sent side's work is split between the sender thread and the GUI thread,
// and the main thread's CPU time would not count its waits.
BENCHMARK(BM_JobStatus_SentFromAnotherThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobStatus_FilledDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // UseRealTime adds /real_time to the names, which the ratio pair must match; the sent path may
    // take at most 1.5 times the direct fill.
    const int rc = bench::RunWithRatios(argc, argv,
                                        {{"BM_JobStatus_SentFromAnotherThread/real_time",
                                          "BM_JobStatus_FilledDirectly/real_time", 1.5}},
                                        5);
    gpWorld.reset();
    return rc;
}
