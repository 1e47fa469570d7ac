/*
 * Tests the presenter that turns the records' status messages into calls on a view sink, with a
 * recording sink in place of the view and scripted pumps in place of the GUI message queue. Each
 * test adds records through the presenter and picks the shown one with SetPage. It then hands
 * messages straight to OnStatusMessage, or posts them through a registered window, and compares
 * the recorded calls or the pane text. The fixture installs the fake application services in
 * SetUp, and TearDown clears both them and the source-line hook, so a test that swaps either may
 * leave the reset to TearDown. The jobs live in the fixture's vector and the pages only point at
 * them.
 */
#include "simulation/TStatusPresenter.h"

#include "simulation/ShellServices.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"
#include "platform/mfc/Document.h"
#include "platform/win/Messages.h"
#include "tests/simulation/FakeShell.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using simulation::TStatusCounts;

// Records what the view would show, one entry per call.
struct TRecordingSink : simulation::TStatusViewSink {
    void ShowInputName(const CString& name) override { Add("input", name); }
    void ShowOutputName(const CString& name) override { Add("output", name); }
    void ShowStage(const CString& text) override { Add("stage", text); }
    void ShowProgressText(const CString& text) override { Add("progress", text); }
    // Only the temperature text goes into the call list, so the numeric counts are kept aside in
    // lastCounts for the tests that check them.
    void ShowStatistics(const TStatusCounts& counts) override {
        lastCounts = counts;
        Add("statistics", counts.msTemperature);
    }
    void ClearStatistics() override { Add("clear", CString()); }
    void LoadLog(const CString* log) override {
        Add("load", log ? *log : CString("<none>"));
        pane = log ? std::string(log->GetString()) : std::string();
    }
    void AppendLog(const CString& text) override {
        Add("append", text);
        pane += text.GetString();
    }
    void Add(const char* what, const CString& value) { calls.push_back(std::string(what) + "=" + value.GetString()); }
    std::vector<std::string> calls;
    TStatusCounts lastCounts;
    std::string pane;
};

// A scripted queue: PumpOne takes the head; WM_QUIT is the quit message.
struct TScriptedPump : simulation::TStatusMessagePump {
    // Reports the head without removing it. The presenter uses this to decide whether anything is
    // left to pump.
    bool PeekNext(UINT& message) override {
        if (queue.empty()) return false;
        message = queue.front();
        return true;
    }
    // Pops the head unconditionally, so the queue must hold a message when this is called.
    // Returning false for WM_QUIT stands for a message loop's quit signal.
    bool PumpOne() override {
        const UINT message = queue.front();
        queue.pop_front();
        pumped.push_back(message);
        return message != WM_QUIT;
    }
    // The WM_QUIT case below expects a quit code of 0 here, so a quit the presenter pumps must be
    // posted again for the outer loop.
    void PostQuit(int exitCode) override { quits.push_back(exitCode); }
    // A status message at the head goes with the next of `statuses`, when there is one.
    std::unique_ptr<TStatusMessage> TakeNextStatus() override {
        // Returns null and leaves the queue as it is when the head is not a status message or no
        // scripted message is left; that is where a run of queued status messages ends.
        if (queue.empty() || queue.front() != kStatusMessage || statuses.empty()) return nullptr;
        queue.pop_front();
        std::unique_ptr<TStatusMessage> next = std::move(statuses.front());
        statuses.pop_front();
        return next;
    }
    std::deque<UINT> queue;
    std::deque<std::unique_ptr<TStatusMessage>> statuses;
    std::vector<UINT> pumped;
    std::vector<int> quits;
};

// Builds the heap message that OnStatusMessage takes ownership of. The text defaults to empty and
// the output number to zero.
std::unique_ptr<TStatusMessage> Message(TOutputPage* page, std::uint32_t code, const char* text = "",
                                        std::uint64_t number = 0) {
    auto message = std::make_unique<TStatusMessage>();
    message->mpPage = page;
    message->mnCode = code;
    message->msText = text;
    message->mnOutputNumber = number;
    return message;
}

class StatusPresenter : public ::testing::Test {
protected:
    void SetUp() override { simulation::gSetAppServices(&mApp); }
    void TearDown() override {
        simulation::gSetAppServices(nullptr);
        simulation::gSetSourceLineHook(nullptr);
    }
    // A record of the presenter's list with a job that names its files.
    TOutputPage* AddJobPage(const char* netlist = "/w/top.sp", const char* output = "/w/top.out") {
        // The job goes into mJobs and the page only points at it, so clearing mpJob on removal
        // leaves the job alive until the fixture ends.
        TOutputPage* page = mPresenter.AddPage();
        auto job = std::make_unique<TSimStruct>(page);
        job->msNetlist = netlist;
        job->msOutputFile = output;
        page->mpJob = job.get();
        mJobs.push_back(std::move(job));
        return page;
    }
    testsupport::TFakeApp mApp;
    TRecordingSink mSink;
    TScriptedPump mPump;
    // mSink and mPump are declared above the presenter, so they are built before it and destroyed
    // after it, which the references it holds require.
    simulation::TStatusPresenter mPresenter{mSink, mPump};
    std::vector<std::unique_ptr<TSimStruct>> mJobs;
};

TEST_F(StatusPresenter, SetPageFillsEveryFieldAndLoadsTheLog) {
    TOutputPage* page = AddJobPage();
    page->msStage = "Transient";
    page->msProgressText = "50 %";
    page->mnNodeCount = 3;
    page->msTemperature = "Temperature:  27.0";
    page->msOutputLog = "line 1\r\n";
    mPresenter.SetPage(page);
    // Only the file name of each path is shown: "/w/top.sp" gives "top.sp". The log loads last,
    // after every field.
    EXPECT_EQ(mSink.calls, (std::vector<std::string>{"input=top.sp", "output=top.out", "stage=Transient",
                                                      "progress=50 %", "statistics=Temperature:  27.0",
                                                      "load=line 1\r\n"}));
    // The node count set on the record reaches the sink through the counts, not through the call
    // list.
    EXPECT_EQ(mSink.lastCounts.mnNodes, 3u);
    EXPECT_EQ(mPresenter.GetCurrentPage(), page);

    mSink.calls.clear();
    mPresenter.SetPage(nullptr);
    // With no record, every text field is blanked, the statistics are cleared rather than drawn,
    // and a null log is loaded.
    EXPECT_EQ(mSink.calls, (std::vector<std::string>{"input=", "output=", "stage=", "progress=", "clear=",
                                                      "load=<none>"}));
    EXPECT_EQ(mPresenter.GetCurrentPage(), nullptr);
}

TEST_F(StatusPresenter, ZeroCountsHideTheStatisticsEvenWithATemperature) {
    TOutputPage* page = AddJobPage();
    page->msTemperature = "Temperature:  27.0";
    mPresenter.SetPage(page);
    // All counts are zero, so SetPage chose clear over statistics even though a temperature is
    // set.
    EXPECT_NE(std::find(mSink.calls.begin(), mSink.calls.end(), "clear="), mSink.calls.end());
    mSink.calls.clear();
    // The temperature alone changes nothing while no count is shown.
    EXPECT_TRUE(mPresenter.OnStatusMessage(Message(page, StatusTemperature)));
    EXPECT_TRUE(mSink.calls.empty());
    page->mnControlledSourceCount = 1;
    EXPECT_TRUE(mPresenter.OnStatusMessage(Message(page, StatusTemperature)));
    // One nonzero count is enough for a temperature message to redraw the whole statistics block.
    EXPECT_EQ(mSink.calls, std::vector<std::string>{"statistics=Temperature:  27.0"});
}

TEST_F(StatusPresenter, CodesOfTheShownRecordRedrawTheirField) {
    TOutputPage* page = AddJobPage("/w/amp.sp", "/w/amp.out");
    mPresenter.SetPage(page);
    page->msStage = "DC";
    page->msProgressText = "10 %";
    page->mnPassiveDeviceCount = 4;
    struct TCase {
        std::uint32_t code;
        std::vector<std::string> calls;
    };
    // Every count code redraws the statistics block, which is why it shows an empty temperature
    // here. Both progress codes redraw the progress text. Output text appends the message's own
    // text, and the two unnamed codes are accepted but draw nothing.
    const TCase cases[] = {
        {StatusInputFile, {"input=amp.sp"}},
        {StatusOutputFile, {"output=amp.out"}},
        {StatusNodeCount, {"statistics="}},
        {StatusTotalDeviceCount, {"statistics="}},
        {StatusActiveDeviceCount, {"statistics="}},
        {StatusPassiveDeviceCount, {"statistics="}},
        {StatusIndependentSourceCount, {"statistics="}},
        {StatusControlledSourceCount, {"statistics="}},
        {StatusStage, {"stage=DC"}},
        {StatusProgress, {"progress=10 %"}},
        {StatusProgressText, {"progress=10 %"}},
        {StatusOutputText, {"append=out\n"}},
        {3, {}},
        {20, {}},
    };
    for (const TCase& c : cases) {
        mSink.calls.clear();
        // The message text matters only to StatusOutputText. Every other code reads the field it
        // redraws from the record, as set above.
        EXPECT_TRUE(mPresenter.OnStatusMessage(Message(page, c.code, "out\n"))) << c.code;
        EXPECT_EQ(mSink.calls, c.calls) << c.code;
    }
    EXPECT_EQ(mSink.lastCounts.mnPassiveDevices, 4u);
}

TEST_F(StatusPresenter, MessagesOfAnotherRecordOrWithoutAShownRecordAreDropped) {
    TOutputPage* shown = AddJobPage();
    TOutputPage* other = AddJobPage("/w/other.sp");
    for (std::uint32_t code : {StatusInputFile, StatusNodeCount, StatusStage, StatusOutputText}) {
        // Before any SetPage every message is refused, whatever its record.
        EXPECT_FALSE(mPresenter.OnStatusMessage(Message(shown, code, "x"))) << "no page shown, code " << code;
    }
    mPresenter.SetPage(shown);
    mSink.calls.clear();
    for (std::uint32_t code : {StatusInputFile, StatusNodeCount, StatusStage, StatusOutputText})
        EXPECT_FALSE(mPresenter.OnStatusMessage(Message(other, code, "x"))) << code;
    // A null message is refused as well.
    EXPECT_FALSE(mPresenter.OnStatusMessage(nullptr));
    EXPECT_TRUE(mSink.calls.empty());
    // Dropped output leads to no pumping.
    EXPECT_TRUE(mPump.pumped.empty());
    // Selecting the other record later shows its current values.
    other->msStage = "late";
    mPresenter.SetPage(other);
    EXPECT_NE(std::find(mSink.calls.begin(), mSink.calls.end(), "stage=late"), mSink.calls.end());
}

// A window that hands WM_USER+2 to the presenter, as the view's window does.
struct TPresenterWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        if (message != kStatusMessage) return 0;
        // The window takes ownership of the pointer in lParam, so the message is freed even when
        // no presenter is attached.
        std::unique_ptr<TStatusMessage> m(reinterpret_cast<TStatusMessage*>(lParam));
        return presenter ? presenter->OnStatusMessage(std::move(m)) : 0;
    }
    simulation::TStatusPresenter* presenter = nullptr;
};

TEST_F(StatusPresenter, OutputAlreadyInTheLoadedLogIsNotAppendedAgain) {
    TPresenterWindow window;
    window.presenter = &mPresenter;
    mApp.main.mhStatusView = win::gRegisterWindow(&window);
    TOutputPage* page = AddJobPage();
    // AppendOutput adds the text to the record's log and posts a message to the registered window.
    // Both messages are still waiting when SetPage runs.
    page->AppendOutput(CStringU("first\n"));
    page->AppendOutput(CStringU("second\n"));
    // Selected while both messages still wait: the log it loads holds them already.
    mPresenter.SetPage(page);
    page->AppendOutput(CStringU("third\n"));
    win::gDispatchPending();
    // The loaded log has \r\n line ends. Only "third\n" arrives through a message and is appended
    // as sent; the two messages for output the load already held add nothing.
    EXPECT_EQ(mSink.pane, "first\r\nsecond\r\nthird\n");
    win::gUnregisterWindow(mApp.main.mhStatusView);
}

TEST_F(StatusPresenter, RemovingTheShownRecordOrphansItUntilAnotherIsShown) {
    TOutputPage* shown = AddJobPage();
    TOutputPage* other = AddJobPage("/w/other.sp");
    mPresenter.SetPage(shown);
    // The shown record is kept in the list but loses its job, so its input file reads empty.
    mPresenter.RemovePage(shown);
    EXPECT_TRUE(mPresenter.HasPage(shown));
    EXPECT_EQ(shown->mpJob, nullptr);
    EXPECT_TRUE(shown->GetInputFile().IsEmpty());
    // Showing it again keeps it; showing another deletes it.
    mPresenter.SetPage(shown);
    EXPECT_TRUE(mPresenter.HasPage(shown));
    mPresenter.SetPage(other);
    // Switching to another record deletes the orphan, leaving only `other`.
    EXPECT_FALSE(mPresenter.HasPage(shown));
    EXPECT_EQ(mPresenter.GetPageCount(), 1u);
    // A late message for the deleted record is dropped by address alone.
    EXPECT_FALSE(mPresenter.OnStatusMessage(Message(shown, StatusStage)));

    // A record not shown goes at once; one not in the list is left alone.
    TOutputPage* third = AddJobPage();
    mPresenter.RemovePage(third);
    EXPECT_FALSE(mPresenter.HasPage(third));
    // A stack record never added to the list, and null, are both ignored by RemovePage.
    TOutputPage stranger;
    mPresenter.RemovePage(&stranger);
    mPresenter.RemovePage(nullptr);
    EXPECT_EQ(mPresenter.GetPageCount(), 1u);

    // Orphaned and then no page at all: deleted too.
    mPresenter.RemovePage(other);
    mPresenter.SetPage(nullptr);
    EXPECT_EQ(mPresenter.GetPageCount(), 0u);
}

TEST_F(StatusPresenter, ManyRecordsGoInOnePassAsTheyWouldOneByOne) {
    std::vector<TOutputPage*> pages;
    for (int i = 0; i < 5; ++i) pages.push_back(AddJobPage());
    mPresenter.SetPage(pages[1]);
    TOutputPage stranger;
    // The record not in the list, the null and the repeated pages[3] are all skipped. Five records
    // minus pages[0] and pages[3] leaves three, pages[1] among them without its job.
    mPresenter.RemovePages({pages[0], pages[1], &stranger, nullptr, pages[3], pages[3]});
    EXPECT_EQ(mPresenter.GetPageCount(), 3u) << "the shown record stays, orphaned";
    EXPECT_TRUE(mPresenter.HasPage(pages[1]));
    EXPECT_EQ(pages[1]->mpJob, nullptr);
    EXPECT_FALSE(mPresenter.HasPage(pages[0]));
    EXPECT_FALSE(mPresenter.HasPage(pages[3]));
    EXPECT_TRUE(mPresenter.HasPage(pages[4]));
    mPresenter.SetPage(pages[4]);
    EXPECT_FALSE(mPresenter.HasPage(pages[1]));
}

TEST_F(StatusPresenter, TakenRecordsComeBackAtTheirPositionsForTheCallerToDelete) {
    // Indexes into five records, 2 of them shown; -1 a record not in the list, -2 null. In the
    // list's order one walk finds them, in any other order a lookup: the answer is the same.
    constexpr int kStranger = -1, kNull = -2;
    // Each case mixes orders, a duplicate, the shown record, a record not in the list and nulls.
    // TakePages must answer position by position in every case.
    const std::vector<std::vector<int>> cases = {
        {0, 1, 3, 4}, {4, 0, 3}, {0, 2, 4}, {3, 2, 1}, {0, kStranger, 3}, {kNull, 1, kNull}, {1, 1}, {4, 4, 0}, {},
    };
    for (const std::vector<int>& order : cases) {
        std::vector<TOutputPage*> pages;
        for (int i = 0; i < 5; ++i) pages.push_back(AddJobPage());
        mPresenter.SetPage(pages[2]);
        TOutputPage stranger;
        std::vector<TOutputPage*> asked;
        for (int i : order) asked.push_back(i == kStranger ? &stranger : i == kNull ? nullptr : pages[i]);
        const std::vector<TOutputPage*> taken = mPresenter.TakePages(asked);
        ASSERT_EQ(taken.size(), asked.size());
        std::set<TOutputPage*> gone;
        for (std::size_t k = 0; k < asked.size(); ++k) {
            // Only the first time a record is asked for is it taken; a later duplicate gets null
            // at its position.
            const bool first = std::find(asked.begin(), asked.begin() + k, asked[k]) == asked.begin() + k;
            // The shown record is never taken, only orphaned, so its position is null too.
            const bool expected = asked[k] != nullptr && asked[k] != &stranger && asked[k] != pages[2] && first;
            EXPECT_EQ(taken[k], expected ? asked[k] : nullptr) << "position " << k;
            if (expected) gone.insert(asked[k]);
        }
        for (TOutputPage* page : pages) EXPECT_EQ(mPresenter.HasPage(page), !gone.count(page));
        const bool shownAsked = std::find(asked.begin(), asked.end(), pages[2]) != asked.end();
        EXPECT_EQ(pages[2]->mpJob == nullptr, shownAsked) << "the shown record is only orphaned";
        // Taken records are out of the list and are the caller's to delete; null entries are fine,
        // since deleting null does nothing.
        for (TOutputPage* page : taken) delete page;
        // Clearing the shown record deletes it if it was orphaned. The rest is removed one by one,
        // so the next case starts with an empty list.
        mPresenter.SetPage(nullptr);
        for (TOutputPage* page : pages)
            if (!gone.count(page)) mPresenter.RemovePage(page);
        EXPECT_EQ(mPresenter.GetPageCount(), 0u);
    }
}

TEST_F(StatusPresenter, PumpAfterAnAppendStopsAtTheNextStatusMessageAndHandsBackAQuit) {
    TOutputPage* page = AddJobPage();
    mPresenter.SetPage(page);
    struct TCase {
        std::deque<UINT> queue;
        std::vector<UINT> pumped;
        std::vector<int> quits;
        std::size_t left;
    };
    // After an append the presenter pumps other messages until the queue is empty, stops in front
    // of a status message, and stops after WM_QUIT. For example {WM_TIMER, status, WM_TIMER} pumps
    // one timer and leaves two messages.
    const TCase cases[] = {
        {{}, {}, {}, 0},
        {{WM_TIMER, WM_NULL}, {WM_TIMER, WM_NULL}, {}, 0},
        {{WM_TIMER, kStatusMessage, WM_TIMER}, {WM_TIMER}, {}, 2},
        {{kStatusMessage}, {}, {}, 1},
        {{WM_TIMER, WM_QUIT, WM_TIMER}, {WM_TIMER, WM_QUIT}, {0}, 1},
    };
    for (const TCase& c : cases) {
        // The presenter keeps a reference to mPump, so assigning a fresh pump resets its queues in
        // place.
        mPump = TScriptedPump();
        mPump.queue = c.queue;
        EXPECT_TRUE(mPresenter.OnStatusMessage(Message(page, StatusOutputText, "x\n")));
        EXPECT_EQ(mPump.pumped, c.pumped);
        EXPECT_EQ(mPump.quits, c.quits);
        EXPECT_EQ(mPump.queue.size(), c.left);
    }
    // Only output pumps.
    mPump = TScriptedPump();
    mPump.queue = {WM_TIMER};
    // A stage message pumps nothing, even with a timer waiting.
    mPresenter.OnStatusMessage(Message(page, StatusStage));
    EXPECT_TRUE(mPump.pumped.empty());
}

TEST_F(StatusPresenter, StatusMessagesQueuedRightBehindOutputGoInTheSamePassInTheirOrder) {
    TOutputPage* page = AddJobPage();
    TOutputPage* other = AddJobPage("/w/other.sp");
    mPresenter.SetPage(page);
    page->msStage = "solving";
    mSink.calls.clear();
    mSink.pane.clear();
    // The four status messages at the head pair with the four scripted ones. The timer ends the
    // run, and the last status message pairs with "d\n", which stays queued.
    mPump.queue = {kStatusMessage, kStatusMessage, kStatusMessage, kStatusMessage, WM_TIMER, kStatusMessage};
    mPump.statuses.push_back(Message(page, StatusOutputText, "b\n"));
    mPump.statuses.push_back(Message(other, StatusOutputText, "dropped\n"));
    mPump.statuses.push_back(Message(page, StatusStage));
    mPump.statuses.push_back(Message(page, StatusOutputText, "c"));
    mPump.statuses.push_back(Message(page, StatusOutputText, "d\n"));
    EXPECT_TRUE(mPresenter.OnStatusMessage(Message(page, StatusOutputText, "a\n")));
    // Output before the stage is appended before the stage shows; the other record's is dropped.
    const std::vector<std::string> expected = {"append=a\nb\n", "stage=solving", "append=c"};
    EXPECT_EQ(mSink.calls, expected);
    // The run ends where another message comes; the pump handles it and stops at the next status
    // message, which waits for its own dispatch.
    EXPECT_EQ(mPump.pumped, std::vector<UINT>{WM_TIMER});
    EXPECT_EQ(mPump.queue, std::deque<UINT>{kStatusMessage});
    EXPECT_EQ(mPump.statuses.size(), 1u);

    // Another record's output leads no run.
    mSink.calls.clear();
    // Another record's output is refused and takes nothing from the queue, so the remaining
    // scripted message stays put.
    EXPECT_FALSE(mPresenter.OnStatusMessage(Message(other, StatusOutputText, "x\n")));
    EXPECT_TRUE(mSink.calls.empty());
    EXPECT_EQ(mPump.statuses.size(), 1u);
}

// A queue that never runs dry of output for the record shown.
struct TEndlessOutput : simulation::TStatusMessagePump {
    // Nothing is ever left to pump, and TakeNextStatus never runs dry, so only a limit inside the
    // presenter can end the run.
    bool PeekNext(UINT&) override { return false; }
    bool PumpOne() override { return true; }
    void PostQuit(int) override {}
    std::unique_ptr<TStatusMessage> TakeNextStatus() override {
        ++taken;
        return Message(page, StatusOutputText, "0123456789\n");
    }
    TOutputPage* page = nullptr;
    std::size_t taken = 0;
};

TEST_F(StatusPresenter, AnEndlessFloodOfOutputStillHandsBackToTheLoop) {
    TEndlessOutput flood;
    simulation::TStatusPresenter presenter(mSink, flood);
    flood.page = presenter.AddPage();
    presenter.SetPage(flood.page);
    mSink.pane.clear();
    EXPECT_TRUE(presenter.OnStatusMessage(Message(flood.page, StatusOutputText, "first\n")));
    ASSERT_GT(flood.taken, 0u);
    // Every message taken is in the pane, once.
    EXPECT_EQ(mSink.pane.size(), 6 + 11 * flood.taken);
}

// The application opens whatever it is asked to and remembers the paths.
struct TOpeningApp : testsupport::TFakeApp {
    // Records each path it is asked to open. It returns the shared document, or null while refuse
    // is set.
    CDocument* OpenDocumentFile(const CStringU& path) override {
        opened.push_back(path.ToAnsi().GetString());
        return refuse ? nullptr : &document;
    }
    CDocument document;
    std::vector<std::string> opened;
    bool refuse = false;
};

int sHookLine = -1;
bool sHookAnswer = true;
CDocument* sHookDocument = nullptr;
// Stores the document and line the presenter passes, and returns the answer the test sets, which
// stands for whether the document's view could go to the line.
bool RecordingHook(CDocument* document, int line) {
    sHookDocument = document;
    sHookLine = line;
    return sHookAnswer;
}

TEST_F(StatusPresenter, OpenSourceAtLineResolvesAgainstTheNetlistFolder) {
    TOpeningApp app;
    simulation::gSetAppServices(&app);
    simulation::gSetSourceLineHook(&RecordingHook);
    TOutputPage* page = AddJobPage("/w/top.sp");
    mPresenter.SetPage(page);
    struct TCase {
        const char* name;
        const char* path;
    };
    // A name is resolved against the netlist's folder "/w", keeping its case and any subfolder it
    // contains.
    const TCase cases[] = {
        {"top.sp", "/w/top.sp"},
        {"sub.inc", "/w/sub.inc"},
        {"TOP.SP", "/w/TOP.SP"},
        {"lib/m.lib", "/w/lib/m.lib"},
    };
    for (const TCase& c : cases) {
        app.opened.clear();
        sHookLine = -1;
        EXPECT_TRUE(mPresenter.OpenSourceAtLine(c.name, 12)) << c.name;
        EXPECT_EQ(app.opened, std::vector<std::string>{c.path}) << c.name;
        EXPECT_EQ(sHookLine, 12);
        EXPECT_EQ(sHookDocument, &app.document);
    }
    // A document in another kind of view, a file that does not open, no hook, no netlist.
    sHookAnswer = false;
    // The hook refuses, so the call fails even though the file opened.
    EXPECT_FALSE(mPresenter.OpenSourceAtLine("top.sp", 3));
    sHookAnswer = true;
    app.refuse = true;
    // The file does not open, so the hook is never reached.
    EXPECT_FALSE(mPresenter.OpenSourceAtLine("top.sp", 3));
    app.refuse = false;
    simulation::gSetSourceLineHook(nullptr);
    // Without a hook there is no way to go to the line.
    EXPECT_FALSE(mPresenter.OpenSourceAtLine("top.sp", 3));
    simulation::gSetSourceLineHook(&RecordingHook);
    page->mpJob = nullptr;
    app.opened.clear();
    // Without a job there is no netlist folder, so nothing is opened at all.
    EXPECT_FALSE(mPresenter.OpenSourceAtLine("top.sp", 3));
    EXPECT_TRUE(app.opened.empty());
    // Puts back the fixture's application, because TearDown only clears the services.
    simulation::gSetAppServices(&mApp);
}

} // namespace
