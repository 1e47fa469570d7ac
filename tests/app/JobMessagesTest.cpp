// The main window's job and peer messages on a real manager bar: the job messages over jobs in
// every state, submissions and starts, the in-process DDE execute, dropped files, the port
// question and the language change; and a peer on a second thread that reserves, submits,
// starts and follows a job through the stand-in simulator while the waiting dialog runs its loop.
#include "app/JobMessages.h"

#include "app/ServerControl.h"
#include "app/WaitSimDlg.h"
#include "control/handover/DropTarget.h"
#include "control/server/RegisteredMessages.h"
#include "control/server/ServerPages.h"
#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Com.h"
#include "platform/win/Messages.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/simulation/FakePages.h"
#include "tests/simulation/FakeShell.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The frame's side, recorded in call order.
struct TRecordingFrame : app::TJobMessagesFrame {
    HWND GetFrameWindow() override { return hFrame; }
    bool IsFrameEnabled() override { return bEnabled; }
    void BringToFront() override { calls.push_back("front"); }
    void ShowFrame() override { calls.push_back("show"); }
    void ShowManagerBar() override { calls.push_back("bar"); }
    void CloseEditorDocuments(const CStringU& path) override {
        calls.push_back("close " + path.ToStdString());
    }
    void OpenSpiceDocument(const CStringU& path) override {
        calls.push_back("spice " + path.ToStdString());
    }
    void OpenDocumentFile(const char* path) override { opened.push_back(path); }
    void OnDdeCommand(LPSTR command) override { commands.push_back(command); }
    void ApplyUserInterfaceLanguage() override { ++languageChanges; }

    HWND hFrame = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
    bool bEnabled = true;
    std::vector<std::string> calls, opened, commands;
    int languageChanges = 0;
};

// A top-level window of this thread that keeps what reaches it.
struct TListener : win::TWindowTarget {
    struct TMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        received.push_back({message, wParam, lParam});
        return 0;
    }
    std::vector<TMessage> Of(UINT message) const {
        std::vector<TMessage> found;
        for (const TMessage& m : received)
            if (m.message == message) found.push_back(m);
        return found;
    }
    std::vector<TMessage> received;
};

// The main window as the message layer sees it: every message goes to the job messages first.
struct TMainTarget : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = 0;
        if (pMessages && pMessages->HandleMessage(message, wParam, lParam, &result) && onHandled)
            onHandled(message);
        return result;
    }
    app::TJobMessages* pMessages = nullptr;
    std::function<void(UINT)> onHandled;
};

struct TPumpingApp : testsupport::TFakeApp {
    bool PumpMessage() override { return win::gPumpMessage() != FALSE; }
};

using testsupport::TPages;

class JobMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        simulation::gSetAppServices(&mApp);
        mApp.ints["SimulationOptions/Concurrency"] = 0; // nothing starts unless a test says so
        mpWinApp = std::make_unique<CWinApp>("JobMessagesTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(0));
        mpWinApp->m_pMainWnd = mpFrame;
        mpFrame->EnableDocking(CBRS_ALIGN_ANY);
        mpBar = std::make_unique<TSimManagerBar>();
        ASSERT_TRUE(mpBar->Create(mpFrame));
        mpBar->SetPageList(&mPages);
        mpBar->SetHooks({});
        mApp.main.mhBar = mpBar->GetSafeHwnd();
        mpMessages = std::make_unique<app::TJobMessages>(*mpBar, mFrame);
        mMain.pMessages = mpMessages.get();
        mhMain = win::gRegisterWindow(&mMain, true);
        mhListener = win::gRegisterWindow(&mListener, true);
        mFrame.hFrame = mhMain;
    }
    void TearDown() override {
        win::gUnregisterWindow(mhListener);
        win::gUnregisterWindow(mhMain);
        mpMessages.reset();
        if (mpBar) {
            mpBar->KillUnfinishedSimulations();
            mpBar->DeleteAllJobs();
            mpBar->DestroyWindow();
            mpBar.reset();
        }
        mpWinApp->m_pMainWnd = nullptr;
        mpFrame->DestroyWindow();
        test::gFlushDeletes();
        mpWinApp.reset();
        mApp.SetEngines(nullptr);
        mApp.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        app::gSetServerControl(nullptr);
    }

    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0) {
        LRESULT result = -1;
        EXPECT_TRUE(mpMessages->HandleMessage(message, wParam, lParam, &result))
            << std::hex << message;
        return result;
    }
    LRESULT Submit(std::uint64_t id, const char* body) {
        return Send(app::kJobSubmitMessage, static_cast<WPARAM>(id),
                    reinterpret_cast<LPARAM>(body));
    }
    TSimStruct* AddJob(const char* netlist = "/w/a.sp") {
        return mpBar->AddSimulation(netlist, 0, 1, 2, "", false, false, "", "", "", "");
    }
    // Everything posted to this thread's windows so far, delivered.
    static void Deliver() { win::gDispatchPending(); }

    TPumpingApp mApp;
    TPages mPages;
    std::unique_ptr<CWinApp> mpWinApp;
    CMDIFrameWnd* mpFrame = nullptr;
    std::unique_ptr<TSimManagerBar> mpBar;
    TRecordingFrame mFrame;
    std::unique_ptr<app::TJobMessages> mpMessages;
    TMainTarget mMain;
    TListener mListener;
    HWND mhMain = nullptr;
    HWND mhListener = nullptr;
};

// ---- the job messages on listed jobs

TEST_F(JobMessagesTest, StartStopAndPauseActOnlyOnTheStatesTheyMayChange) {
    struct TRow {
        TeSimState state;
        bool startAnswersId;
        TeSimState afterStart;
        bool stopAnswers;
        TeSimState afterStop;
        bool pauseAnswers;
        TeSimState afterPause;
    };
    // A queued job is left to the scheduler; a running one stopped becomes stopping.
    const TRow rows[] = {
        {SimStateQueued, true, SimStateQueued, true, SimStateStopped, false, SimStateQueued},
        {SimStateStarting, true, SimStateStarting, false, SimStateStarting, false,
         SimStateStarting},
        {SimStateRunning, true, SimStateRunning, true, SimStateStopping, true, SimStatePaused},
        {SimStatePaused, true, SimStateRunning, true, SimStateStopping, true, SimStatePaused},
        {SimStateStopping, false, SimStateStopping, false, SimStateStopping, false,
         SimStateStopping},
        {SimStateStopped, false, SimStateStopped, false, SimStateStopped, false, SimStateStopped},
        {SimStateFinished, false, SimStateFinished, false, SimStateFinished, false,
         SimStateFinished},
        {SimStateFailed, false, SimStateFailed, false, SimStateFailed, false, SimStateFailed},
        {SimStateRemoving, false, SimStateRemoving, false, SimStateRemoving, false,
         SimStateRemoving},
    };
    // Each row makes three fresh jobs, one per message, so that a stop or pause cannot change the
    // job that the start message is checked on.
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state);
        TSimStruct* start = AddJob();
        TSimStruct* stop = AddJob();
        TSimStruct* pause = AddJob();
        ASSERT_TRUE(start && stop && pause);
        // The state is written straight into the job, with no scheduler involved, because the
        // concurrency set in SetUp is 0 and nothing would move a job on by itself.
        for (TSimStruct* job : {start, stop, pause})
            job->meState = row.state;

        EXPECT_EQ(Send(app::kJobStartMessage, start->mnSimulationId),
                  row.startAnswersId ? static_cast<LRESULT>(start->mnSimulationId) : 0);
        EXPECT_EQ(start->meState.load(), row.afterStart);
        EXPECT_EQ(Send(app::kJobStopMessage, stop->mnSimulationId), row.stopAnswers ? 1 : 0);
        EXPECT_EQ(stop->meState.load(), row.afterStop);
        EXPECT_EQ(Send(app::kJobPauseMessage, pause->mnSimulationId), row.pauseAnswers ? 1 : 0);
        EXPECT_EQ(pause->meState.load(), row.afterPause);

        // Each round removes its jobs from the bar and deletes them from the queue, so the next
        // row starts on an empty queue; the count check after the loop relies on this.
        for (TSimStruct* job : {start, stop, pause}) {
            job->meState = SimStateStopped;
            mpBar->RemoveSimulation(job);
            mpBar->Queue().DeleteJob(job);
        }
    }
    EXPECT_EQ(mpBar->Queue().Count(), 0u) << "no message made a job";
    // Ids that name nothing.
    const WPARAM unknown = gGetSimulationIdCounter() + 100;
    for (UINT message : {app::kJobStartMessage, app::kJobStopMessage, app::kJobPauseMessage}) {
        EXPECT_EQ(Send(message, 0), 0) << std::hex << message;
        EXPECT_EQ(Send(message, unknown), 0) << std::hex << message;
    }
}

// Reserved ids are taken from the same counter as the program's own jobs: each reservation is one
// more than the last, and later jobs skip past every reserved id.
TEST_F(JobMessagesTest, ReservedIdsFollowEachOtherAndNoJobOfTheProgramTakesOne) {
    const TSimStruct* before = AddJob();
    ASSERT_NE(before, nullptr);
    const LRESULT first = Send(app::kReserveJobIdMessage, 0);
    EXPECT_GT(first, static_cast<LRESULT>(before->mnSimulationId));
    EXPECT_EQ(Send(app::kReserveJobIdMessage, 0), first + 1);
    EXPECT_EQ(Send(app::kReserveJobIdMessage, 0), first + 2);
    for (int i = 0; i < 3; ++i) {
        const TSimStruct* job = AddJob();
        ASSERT_NE(job, nullptr);
        EXPECT_GT(static_cast<LRESULT>(job->mnSimulationId), first + 2);
        // The program's own jobs carry origin 2, while submitted jobs carry origin 1, as the next
        // test shows.
        EXPECT_EQ(job->mnOrigin, 2u);
    }
}

TEST_F(JobMessagesTest, SubmittedRequestStartsAsOneJobWithItsIdAndOrigin) {
    // Before any submission, id 7 is unknown, so the start answers 0 and makes no job.
    EXPECT_EQ(Send(app::kJobStartMessage, 7), 0) << "never submitted";
    // The body is key=value lines separated by CRLF; the next test uses plain LF, so both
    // separators are read.
    Submit(7, "netlist=/w/amp.sp\r\noutfile=out.log\r\nwemode=after\r\nchartbook=c.book\r\n"
              "include=h.inc\r\ndatabase=db\r\nprobetarget=0x10\r\nkeepallsimulationresults=true");
    ASSERT_EQ(mpBar->Queue().Count(), 0u) << "a submission alone makes no job";

    EXPECT_EQ(Send(app::kJobStartMessage, 7), 7);
    ASSERT_EQ(mpBar->Queue().Count(), 1u);
    TSimStruct* job = mpBar->FindSimulation(7);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mnOrigin, 1u);
    EXPECT_EQ(job->meState.load(), SimStateQueued);
    EXPECT_EQ(job->mnKind, 1u);
    EXPECT_STREQ(job->msNetlist.GetString(), "/w/amp.sp");
    EXPECT_STREQ(job->msOutputFile.GetString(), "out.log");
    EXPECT_STREQ(job->msChartBook.GetString(), "c.book");
    EXPECT_STREQ(job->msHeaderFile.GetString(), "h.inc");
    EXPECT_STREQ(job->msDatabase.GetString(), "db");
    EXPECT_EQ(job->mnWaveformOption, 1u);
    // probetarget is read as hex: 0x10 becomes 16.
    EXPECT_EQ(job->mnProbeTarget, 16u);
    EXPECT_TRUE(job->mbKeepAllResults);

    // Started again while listed: no second job; the queued job stays the scheduler's.
    EXPECT_EQ(Send(app::kJobStartMessage, 7), 7);
    EXPECT_EQ(mpBar->Queue().Count(), 1u);
    EXPECT_EQ(job->meState.load(), SimStateQueued);

    // Once the job is gone the kept request makes a new one.
    mpBar->RemoveSimulation(job);
    mpBar->Queue().DeleteJob(job);
    EXPECT_EQ(Send(app::kJobStartMessage, 7), 7);
    ASSERT_NE(mpBar->FindSimulation(7), nullptr);
    EXPECT_EQ(mpBar->FindSimulation(7)->mnOrigin, 1u);
}

// A second submission for an id replaces the stored request as a whole rather than merging into
// it, and id 0 is never stored.
TEST_F(JobMessagesTest, SecondSubmissionReplacesTheFirstAndIdZeroIsDropped) {
    Submit(9, "netlist=a.sp\nchartbook=first.book\nwemode=during");
    Submit(9, "netlist=b.sp");
    const auto request = mpMessages->FindRequest(9);
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(request->msNetlist.GetString(), "b.sp");
    EXPECT_TRUE(request->msChartBook.IsEmpty()) << "nothing of the first request is kept";
    // The request keeps its own waveform field: wemode=during gives 2 here, where the started job
    // in the previous test turned wemode=after into 1.
    EXPECT_EQ(request->mnWaveformMode, 2u);
    EXPECT_EQ(request->mnKind, 1u);

    Submit(0, "netlist=c.sp");
    EXPECT_EQ(mpMessages->FindRequest(0), nullptr);
    EXPECT_EQ(Send(app::kJobStartMessage, 0), 0);
    EXPECT_EQ(mpBar->Queue().Count(), 0u);
}

// A peer that prepares without end cannot take the memory: past the bound the oldest request not
// yet started goes, with a line in the server's log, and its id is unknown from then on; a started
// one stays while any waiting one is left, and the newest always stays.
TEST_F(JobMessagesTest, StoredRequestsStayWithinTheirBoundOldestWaitingFirst) {
    testsupport::TTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string log = temp / "server.log";
    // Logging and the log file name are written to the profile before any submission, so the drop
    // that the bound forces can be found in the file.
    mpWinApp->WriteProfileInt("Settings", "VknServerEnableLogging", 1);
    mpWinApp->WriteProfileString("Settings", "VknServerLogFilename", log.c_str());

    Submit(1, "netlist=/w/started.sp");
    ASSERT_EQ(Send(app::kJobStartMessage, 1), 1);
    Submit(2, "netlist=/w/waiting.sp");
    // Each body carries a chart book name of just over 1 MiB, so every stored request costs at
    // least that much.
    const std::string big = "chartbook=/w/" + std::string(1 << 20, 'c') + ".book";
    // Enough submissions to exceed the bound by at least 4 MiB, so several stored requests must be
    // dropped along the way.
    const std::uint64_t count = app::kMaxStoredRequestBytes / (1 << 20) + 4;
    for (std::uint64_t id = 100; id < 100 + count; ++id) {
        Submit(id, big.c_str());
        // The total is checked after every submission, so the bound holds at each step and not
        // only at the end.
        ASSERT_LE(mpMessages->GetStoredRequestBytes(), app::kMaxStoredRequestBytes) << id;
    }
    const std::uint64_t newest = 100 + count - 1;
    // Request 2 and the oldest big request 100 were waiting and not started, so they went first;
    // the started request 1 stayed.
    EXPECT_EQ(mpMessages->FindRequest(2), nullptr);
    EXPECT_EQ(mpMessages->FindRequest(100), nullptr);
    EXPECT_NE(mpMessages->FindRequest(1), nullptr) << "a started request outlives the waiting ones";
    ASSERT_NE(mpMessages->FindRequest(newest), nullptr);
    // The stored chart book has the key stripped: "chartbook=" is 10 characters, so its length is
    // the body's length minus 10.
    EXPECT_EQ(mpMessages->FindRequest(newest)->msChartBook.GetLength(), static_cast<int>(big.size()) - 10);
    EXPECT_EQ(Send(app::kJobStartMessage, 2), 0) << "a dropped id is unknown";
    EXPECT_EQ(Send(app::kJobStartMessage, 100), 0);
    EXPECT_EQ(Send(app::kJobStartMessage, newest), static_cast<LRESULT>(newest));
    std::ifstream in(log, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(written.find("Prepared request 2 (not started) dropped"), std::string::npos) << written;
    // No line about request 1 may appear, because a started request is not dropped while a waiting
    // one is left.
    EXPECT_EQ(written.find("Prepared request 1 "), std::string::npos) << written;

    // Once every stored request has been started, the oldest started one goes.
    for (std::uint64_t id = 100; id < newest; ++id)
        if (mpMessages->FindRequest(id)) Send(app::kJobStartMessage, id);
    Submit(newest + 1, big.c_str());
    EXPECT_LE(mpMessages->GetStoredRequestBytes(), app::kMaxStoredRequestBytes);
    EXPECT_EQ(mpMessages->FindRequest(1), nullptr);
    EXPECT_NE(mpMessages->FindRequest(newest + 1), nullptr);
}

// A submitted output file has its parent folders created at submission, several levels deep if
// needed; a path containing a double quote is refused instead, leaving the output file empty and
// creating no folder.
TEST_F(JobMessagesTest, SubmissionMakesTheOutputFolderUnlessThePathIsRefused) {
    testsupport::TTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string good =
        "outfile=" + temp / "runs/deep/amp.log" + "\nnetlist=" + temp / "amp.sp";
    Submit(11, good.c_str());
    EXPECT_TRUE(fs::is_directory(temp / "runs/deep"));

    const std::string quoted = "outfile=" + temp / "bad\"/amp.log";
    Submit(12, quoted.c_str());
    EXPECT_TRUE(mpMessages->FindRequest(12)->msOutputFile.IsEmpty());
    EXPECT_FALSE(fs::exists(temp / "bad\""));
}

// The status message fills the map passed in lParam: wParam 0 covers every listed job, an id
// covers only that job, and an unknown id leaves the map empty.
TEST_F(JobMessagesTest, StatusFillsTheCallersMapForAllJobsOrOne) {
    TSimStruct* a = AddJob("/w/a.sp");
    TSimStruct* b = AddJob("/w/b.sp");
    ASSERT_TRUE(a && b);
    b->meState = SimStatePaused;

    TJobStatusMap all;
    // The answer is 0 whether or not anything was filled; the check is on the map's contents.
    EXPECT_EQ(Send(app::kJobStatusMessage, 0, reinterpret_cast<LPARAM>(&all)), 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[a->mnSimulationId].mnId, a->mnSimulationId);
    EXPECT_EQ(all[a->mnSimulationId].mnState, 1u);
    EXPECT_EQ(all[a->mnSimulationId].msInput.ToStdString(), "/w/a.sp");
    EXPECT_EQ(all[b->mnSimulationId].mnState, 4u);
    EXPECT_EQ(all[b->mnSimulationId].mnKind, 1u);
    // The queued time is filled even for a job the test only set to paused.
    EXPECT_FALSE(all[b->mnSimulationId].msQueuedTime.IsEmpty());

    TJobStatusMap one;
    Send(app::kJobStatusMessage, b->mnSimulationId, reinterpret_cast<LPARAM>(&one));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.begin()->second.msInput.ToStdString(), "/w/b.sp");

    TJobStatusMap none;
    Send(app::kJobStatusMessage, b->mnSimulationId + 50, reinterpret_cast<LPARAM>(&none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(Send(app::kJobStatusMessage, 0, 0), 0) << "no map: nothing to fill";
}

// ---- showing a file

TEST_F(JobMessagesTest, ShowFileReopensTheFileFromDiskAndAnnouncesItself) {
    // A relative name is taken against the current folder; a Unix path as it is.
    const std::pair<const char*, std::string> cases[] = {
        {"\xEF\xBB\xBF"
         "file=sub/amp.sp\r\n",
         (fs::current_path() / "sub/amp.sp").string()},
        {"outfile={/home/u/my designs/amp.sp}", "/home/u/my designs/amp.sp"},
    };
    // Each case must call the frame in this order: bring it to the front, close editor documents
    // on the path, reopen the path as a document from disk, then show the frame and the manager
    // bar.
    for (const auto& [body, path] : cases) {
        mFrame.calls.clear();
        Send(app::kShowFileMessage, 0, reinterpret_cast<LPARAM>(body));
        const std::vector<std::string> expected{"front", "close " + path, "spice " + path, "show",
                                                "bar"};
        EXPECT_EQ(mFrame.calls, expected) << body;
    }
    // Each show-file message posts an announcement to this thread's top-level windows; they arrive
    // only once the posted messages are delivered, and the listener is one of those windows.
    Deliver();
    const auto announcements = mListener.Of(control::gnPlexarMessage);
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[0].wParam, control::kAnnounceVarkon);
    // The announcement carries this process's id in lParam.
    EXPECT_EQ(announcements[0].lParam, static_cast<LPARAM>(::getpid()));

    mFrame.calls.clear();
    // Without file= or outfile= the frame is still raised and shown, but no document is closed or
    // opened.
    Send(app::kShowFileMessage, 0, reinterpret_cast<LPARAM>("netlist=amp.sp"));
    EXPECT_EQ(mFrame.calls, (std::vector<std::string>{"front", "show", "bar"}))
        << "no output file: nothing opened";
    // A null body is accepted too; it and the previous message each add one announcement, bringing
    // the total to 4.
    Send(app::kShowFileMessage, 0, 0);
    Deliver();
    EXPECT_EQ(mListener.Of(control::gnPlexarMessage).size(), 4u);
}

// ---- DDE, dropped files, the port question, the language

TEST_F(JobMessagesTest, DdeCommandRunsBelowItsLengthLimitAndOnlyInAnEnabledWindow) {
    // Each case gives a command length and whether the frame is enabled, and what must happen: 519
    // characters is the longest that is acknowledged and executed, and a disabled frame
    // acknowledges without executing.
    struct TCase {
        std::size_t length;
        bool enabled;
        bool acknowledged;
        bool executed;
    };
    const TCase cases[] = {
        {0, true, true, true},      {519, true, true, true},  {520, true, false, false},
        {4096, true, false, false}, {10, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.enabled ? " enabled" : " disabled"));
        mFrame.bEnabled = c.enabled;
        mFrame.commands.clear();
        mListener.received.clear();
        const std::string command(c.length, 'x');
        // The execute is posted from the listener to the main window, so the acknowledgement comes
        // back to the listener with the main window in wParam.
        ASSERT_TRUE(app::gPostDdeExecute(mhMain, mhListener, command));
        Deliver(); // the execute
        Deliver(); // the acknowledgement it posted
        const auto acks = mListener.Of(app::kDdeAckMessage);
        ASSERT_EQ(acks.size(), c.acknowledged ? 1u : 0u);
        if (c.acknowledged) {
            EXPECT_EQ(acks[0].wParam, reinterpret_cast<WPARAM>(mhMain));
            EXPECT_EQ(acks[0].lParam, app::kDdeAckPositive);
        }
        ASSERT_EQ(mFrame.commands.size(), c.executed ? 1u : 0u);
        if (c.executed) {
            EXPECT_EQ(mFrame.commands[0], command);
        }
    }
    // A command whose window went is freed by the layer (the sanitizer runs see a leak otherwise).
    EXPECT_FALSE(app::gPostDdeExecute(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFF0001)),
                                      mhListener, "x"));
}

// A data object of the files whose releases are counted: of the object, and of the medium.
class TCountingData final : public IDataObject {
public:
    struct TMedium final : IUnknown {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // AddRef and Release always answer 1, so the medium is never freed here; releases only
        // counts the calls.
        ULONG AddRef() override { return 1; }
        // The comma operator counts the release, then returns 1.
        ULONG Release() override { return ++releases, 1; }
        int releases = 0;
    };
    // The inner object is created from the file list and released only in the destructor, so the
    // counts seen by the test cover only what the handler does.
    TCountingData(const std::vector<std::string>& files, bool offersFiles)
        : mpInner(win::gCreateFileDataObject(files)), mbOffersFiles(offersFiles) {}
    ~TCountingData() { mpInner->Release(); }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count starts at 1, for the reference that the sender hands over; the test expects the
    // handler to bring it to 0 with exactly one Release.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT QueryGetData(const FORMATETC* pFormat) override {
        return mpInner->QueryGetData(pFormat);
    }
    HRESULT GetData(const FORMATETC* pFormat, STGMEDIUM* pMedium) override {
        if (!mbOffersFiles) return DV_E_FORMATETC;
        const HRESULT hr = mpInner->GetData(pFormat, pMedium);
        // The medium is pointed at the counted TMedium, so the handler's ReleaseStgMedium shows up
        // as one release of it.
        if (SUCCEEDED(hr)) pMedium->pUnkForRelease = &medium;
        return hr;
    }
    ULONG references = 1;
    TMedium medium;

private:
    IDataObject* mpInner;
    bool mbOffersFiles;
};

// The longest name is 1 + 2046 = 2047 characters and opens; tooLong is 2048 and is skipped, as is
// the empty name, while the rest open in order.
TEST_F(JobMessagesTest, DroppedNamesOpenFromOneTo2047CharactersAndEverythingIsReleasedOnce) {
    const std::string one = "a";
    const std::string longest = "/" + std::string(2046, 'n');
    const std::string tooLong = "/" + std::string(2047, 'n');
    TCountingData data({"", one, longest, tooLong, "/w/b.sp"}, true);
    // The handler answers 0 and passes the remaining names to the frame's OpenDocumentFile in list
    // order.
    EXPECT_EQ(Send(control::kOpenDroppedDataMessage, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_EQ(mFrame.opened, (std::vector<std::string>{one, longest, "/w/b.sp"}));
    EXPECT_EQ(data.references, 0u);
    EXPECT_EQ(data.medium.releases, 1);

    // When GetData fails, nothing opens, the object is still released once, and no medium is
    // released because none was handed out.
    TCountingData nothing({"/w/c.sp"}, false);
    mFrame.opened.clear();
    Send(control::kOpenDroppedDataMessage, 0, reinterpret_cast<LPARAM>(&nothing));
    EXPECT_TRUE(mFrame.opened.empty());
    EXPECT_EQ(nothing.references, 0u);
    EXPECT_EQ(nothing.medium.releases, 0) << "no medium was handed out";
}

// Always reports a running server that stops cleanly; whether it listens is a field the test sets,
// and 5885 is the port it reports.
struct TFakeServerControl : app::TServerControl {
    app::TeServerState StartServer(UINT) override { return app::ServerRunning; }
    bool StopServer() override { return true; }
    bool IsListenThreadRunning() override { return listening; }
    bool IsServerListening() override { return listening; }
    UINT GetServerPort() override { return port; }
    // As a listen thread that binds its port while it is waited for.
    bool WaitForServerStart(DWORD) override {
        // Once listening, the fake stays listening; a wait only turns listening on when
        // bindsWhileWaitedFor is set.
        listening = listening || bindsWhileWaitedFor;
        return true;
    }
    bool listening = false;
    bool bindsWhileWaitedFor = false;
    UINT port = 5885;
};

// With no server control, and with a server that does not listen, the question is answered to
// every top-level window of the thread with port 0 and the main window's handle in wParam.
TEST_F(JobMessagesTest, PortQuestionIsAnsweredToAllWithZeroWhileNoServerListens) {
    TFakeServerControl server;
    for (app::TServerControl* control :
         {static_cast<app::TServerControl*>(nullptr), static_cast<app::TServerControl*>(&server)}) {
        app::gSetServerControl(control);
        mListener.received.clear();
        Send(control::gnGetServerPortMessage, 0);
        Deliver();
        const auto answers = mListener.Of(control::gnServerPortMessage);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].wParam, reinterpret_cast<WPARAM>(mhMain));
        EXPECT_EQ(answers[0].lParam, 0);
    }
    // A listening server's port goes to the window that asked, only.
    server.listening = true;
    TListener other;
    const HWND hOther = win::gRegisterWindow(&other, true);
    mListener.received.clear();
    Send(control::gnGetServerPortMessage, reinterpret_cast<WPARAM>(hOther));
    Deliver();
    // The second window is unregistered right after delivery, before the checks, so an early
    // failed assertion cannot leave it registered.
    win::gUnregisterWindow(hOther);
    ASSERT_EQ(other.Of(control::gnServerPortMessage).size(), 1u);
    EXPECT_EQ(other.Of(control::gnServerPortMessage)[0].lParam, 5885);
    EXPECT_TRUE(mListener.Of(control::gnServerPortMessage).empty());
}

// A peer that hears the announcement asks at once, maybe before the listen thread has bound.
TEST_F(JobMessagesTest, PortQuestionWaitsForAServerThatIsStarting) {
    TFakeServerControl server;
    server.bindsWhileWaitedFor = true;
    app::gSetServerControl(&server);
    Send(control::gnGetServerPortMessage, 0);
    Deliver();
    const auto answers = mListener.Of(control::gnServerPortMessage);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].lParam, 5885);
}

TEST_F(JobMessagesTest, LanguageChangeAppliesForZeroAndThreeOnly) {
    // Each pair gives a wParam and the total number of language changes expected after it; only 0
    // and 3 apply a change, while 1, 2 and 4 leave the count unchanged.
    const std::pair<WPARAM, int> cases[] = {{1, 0}, {0, 1}, {2, 1}, {3, 2}, {4, 2}};
    for (const auto& [code, changes] : cases) {
        Send(control::gnLanguageChangedMessage, code);
        EXPECT_EQ(mFrame.languageChanges, changes) << "wParam " << code;
    }
}

// A message that is not handled returns false and leaves the caller's result as it was, here 77.
TEST_F(JobMessagesTest, OtherMessagesAreLeftToTheWindow) {
    LRESULT result = 77;
    EXPECT_FALSE(mpMessages->HandleMessage(WM_APP + 8, 0, 0, &result));
    EXPECT_FALSE(mpMessages->HandleMessage(WM_USER + 1, 0, 0, &result));
    EXPECT_FALSE(mpMessages->HandleMessage(0, 0, 0, &result));
    EXPECT_EQ(result, 77);
    // The schematic editor's announcement is taken and grants nothing here.
    EXPECT_TRUE(mpMessages->HandleMessage(control::gnPlexarMessage, control::kAnnounceSchematic,
                                          4242, &result));
    EXPECT_EQ(result, 0);
}

// ---- a peer on another thread, while the waiting dialog runs

QWidget* FindWaitDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Simulation Manager") return w;
    return nullptr;
}

TEST_F(JobMessagesTest, PeerOnAnotherThreadRunsAJobToTheEndWhileTheWaitingDialogRuns) {
    // Real engines, a job manager and a concurrency of 2 let the held job and the peer's job run
    // at the same time.
    gRegisterWaitSimTemplate();
    simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
    mApp.jobManager = std::make_unique<TJobMgr>();
    mApp.SetEngines(std::make_shared<TEngines>());
    mApp.ints["SimulationOptions/Concurrency"] = 2;
    testsupport::TTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    std::ifstream in(fs::path(VARKON_EXAMPLES_DIR) / "operating_point.sp");
    const std::string example((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(example.empty());
    // The marker line goes right after the first line, the netlist's title, so that the held run
    // hangs until it is stopped.
    const std::size_t afterTitle = example.find('\n') + 1;
    // The program's own job holds the wait open until the peer stops it.
    std::ofstream(temp / "held.sp") << example.substr(0, afterTitle) << "*#standin hang=1\n"
                                    << example.substr(afterTitle);
    std::ofstream(temp / "op.sp") << example;
    // The held job is added with engine type 0; the type is then set to 1 for the jobs made later,
    // which includes the peer's job.
    mApp.ints["SimulationOptions/EngineType"] = 0;
    TSimStruct* held = AddJob((temp / "held.sp").c_str());
    ASSERT_NE(held, nullptr);
    mApp.ints["SimulationOptions/EngineType"] = 1;

    std::atomic<int> outsideTheDialog{0};
    // Counts every handled message that arrives while the waiting dialog is not visible; the test
    // expects none.
    mMain.onHandled = [&outsideTheDialog](UINT) {
        if (!FindWaitDialog()) ++outsideTheDialog;
    };
    struct TPeerResult {
        LRESULT reserved = 0, started = 0, stopped = 0;
        std::uint32_t lastState = 0;
        std::string input;
    } peer;
    std::atomic<bool> peerDone{false};
    std::thread thread;
    const HWND hMain = mhMain;
    const std::string body =
        "netlist=" + temp / "op.sp" + "\r\noutfile=" + temp / "out/op.log" + "\r\n";
    const std::uint64_t heldId = held->mnSimulationId;
    // The timer fires only once an event loop runs, which happens inside gWaitForSimulations, so
    // the peer thread starts while the dialog is already waiting.
    QTimer::singleShot(0, [&] {
        thread = std::thread([&] {
            // SendMessage from another thread blocks until the main thread serves the message, so
            // each answer is ready when the call returns.
            peer.reserved = ::SendMessage(hMain, app::kReserveJobIdMessage, 0, 0);
            ::SendMessage(hMain, app::kJobSubmitMessage, peer.reserved,
                          reinterpret_cast<LPARAM>(body.c_str()));
            peer.started = ::SendMessage(hMain, app::kJobStartMessage, peer.reserved, 0);
            const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
            // Polls the peer's job until it leaves the map, reaches the patience deadline, or
            // reaches Stopped or any state after it in the enumeration; a start that answered 0
            // skips the loop.
            while (peer.started && std::chrono::steady_clock::now() < deadline) {
                TJobStatusMap map;
                ::SendMessage(hMain, app::kJobStatusMessage, peer.reserved,
                              reinterpret_cast<LPARAM>(&map));
                const auto it = map.find(peer.reserved);
                if (it == map.end()) break;
                peer.lastState = it->second.mnState;
                peer.input = it->second.msInput.ToStdString();
                if (peer.lastState >= SimStateStopped) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // spares the GUI thread
            }
            // Stopping the held job is the peer's last step; only then can the wait end, since the
            // held run hangs until it is stopped.
            peer.stopped = ::SendMessage(hMain, app::kJobStopMessage, heldId, 0);
            peerDone = true;
        });
    });
    // The wait ends by itself once the peer's job has finished and its held job has stopped. A
    // run that never ends would hold it for good: after the patience, twice over (the peer may
    // spend one on its job), the guard cancels it, and what the test finds then fails it.
    bool cancelled = false;
    QTimer guard;
    guard.setSingleShot(true);
    // The guard cancels the dialog only if it is still shown; cancelled then makes the test fail
    // instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [&cancelled] {
        if (CWnd* dialog = CWnd::FromWidget(FindWaitDialog())) {
            cancelled = true;
            ::PostMessage(dialog->GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        }
    });
    guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(2 * testsupport::kPatience));
    // The wait is expected to answer 1 when the jobs end by themselves.
    EXPECT_EQ(gWaitForSimulations(*mpBar, mpFrame), 1);
    guard.stop();
    EXPECT_FALSE(cancelled) << "the jobs did not end";
    // Jobs that end without the peer (a held run that fails by itself) end the wait while the
    // peer may still wait for this thread to answer it: its messages are served until it is done,
    // and after the patience its sends are cancelled, so that waiting for it cannot hang.
    const auto served = std::chrono::steady_clock::now() + testsupport::kPatience;
    // Keeps delivering this thread's messages so a peer still blocked in a send gets its answer.
    while (!peerDone && std::chrono::steady_clock::now() < served) {
        Deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the peer is still not done, its pending sends are cancelled so the join cannot block;
    // sent messages are resumed after the join so the following tests work normally.
    if (!peerDone) win::gCancelSentMessages();
    thread.join();
    win::gResumeSentMessages();

    // peerDone is checked only after the join, so a peer stopped by cancelled sends fails here
    // rather than hanging.
    ASSERT_TRUE(peerDone);
    EXPECT_TRUE(mpBar->Queue().AreAllFinished());
    EXPECT_NE(peer.reserved, 0);
    EXPECT_EQ(peer.started, peer.reserved);
    // The last state the peer saw must be finished; the input path is printed on failure to show
    // which netlist ran.
    EXPECT_EQ(peer.lastState, static_cast<std::uint32_t>(SimStateFinished)) << peer.input;
    EXPECT_EQ(peer.stopped, 1);
    EXPECT_EQ(outsideTheDialog.load(), 0) << "every message was served inside the dialog's loop";
    const TSimStruct* job = mpBar->FindSimulation(static_cast<std::uint64_t>(peer.reserved));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mnOrigin, 1u);
    EXPECT_EQ(job->meState.load(), SimStateFinished);
    EXPECT_TRUE(fs::is_directory(temp / "out")) << "the submission made the output folder";
    // The held job is stopped rather than finished, because its run only ends when stopped.
    EXPECT_EQ(held->meState.load(), SimStateStopped) << "stopped while it ran";
    EXPECT_TRUE(mApp.Errors().empty()) << mApp.Errors().front().GetText();
}

} // namespace
