/*
 * Tests for the status record of a job. Its setters store a count, text or value and post a status
 * message to the status view registered with the app services. SetProgress rounds the percent into
 * the job and reports it to the taskbar. The test window deletes each message it receives, so
 * every post is matched by a free. The tests also cover a view that has gone, no services at all,
 * and several writer threads.
 */
#include "simulation/ShellServices.h"
#include "tests/simulation/FakeShell.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"
#include "foundation/UndefinedNumber.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testsupport::TFakeApp;

// The status view's window: records the messages it receives and deletes them, as the view does.
struct TStatusViewWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Status messages are recognised by both parameters. Only those are taken as owned and
        // deleted.
        if (message == kStatusMessage && wParam == kStatusMessage) {
            std::unique_ptr<TStatusMessage> m(reinterpret_cast<TStatusMessage*>(lParam));
            codes.push_back(m->mnCode);
            texts.push_back(m->msText.GetString());
        }
        return 0;
    }
    std::vector<std::uint32_t> codes;
    std::vector<std::string> texts;
};



// mView is declared first, so it outlives mApp when the fixture is torn down.
class OutputPage : public ::testing::Test {
protected:
    void SetUp() override {
        mApp.main.mhStatusView = win::gRegisterWindow(&mView);
        // With the taskbar flag on, SetProgress reports to the fake main window's taskbar fields.
        mApp.main.mbTaskbar = true;
        simulation::gSetAppServices(&mApp);
    }
    void TearDown() override {
        simulation::gSetAppServices(nullptr);
        win::gUnregisterWindow(mApp.main.mhStatusView);
    }
    void Drain() { win::gDispatchPending(); }
    TStatusViewWindow mView;
    TFakeApp mApp;
};

TEST_F(OutputPage, SettersStoreAndPostTheirCodes) {
    TOutputPage page;
    TSimStruct job(&page);
    page.mpJob = &job;
    // The page takes the status view handle from the services installed when it is made.
    EXPECT_EQ(page.mhStatusView, mApp.main.mhStatusView);
    page.SetNodeCount(1);
    page.SetTotalDeviceCount(2);
    page.SetActiveDeviceCount(3);
    page.SetPassiveDeviceCount(4);
    page.SetIndependentSourceCount(5);
    page.SetControlledSourceCount(6);
    page.SetStage(CStringU(u"Transient \u00E9tape"));
    page.SetProgressText(CStringU("50 of 100"));
    Drain();
    // Each setter posts one code, in call order. Setting the stage does not post a second code for
    // the job's status text.
    EXPECT_EQ(mView.codes, (std::vector<std::uint32_t>{9, 10, 11, 12, 13, 14, 16, 18}));
    EXPECT_EQ(page.mnControlledSourceCount, 6u);
    // The page keeps the ANSI form of the stage, and the same text becomes the job's status text.
    EXPECT_EQ(page.msStage, CStringU(u"Transient \u00E9tape").ToAnsi());
    EXPECT_EQ(job.msStatusText, page.msStage);
    EXPECT_EQ(page.msProgressText, "50 of 100");
}

TEST_F(OutputPage, TemperatureTexts) {
    TOutputPage page;
    page.SetTemperature(27.0);
    EXPECT_EQ(page.msTemperature, "Temperature:  27.0");
    page.SetTemperature(27.04);
    // One decimal: 27.04 shows as 27.0.
    EXPECT_EQ(page.msTemperature, "Temperature:  27.0");
    page.SetTemperature(gUndefinedDouble);
    // An undefined temperature empties the text, yet still posts code 15 like the other two calls.
    EXPECT_TRUE(page.msTemperature.IsEmpty());
    Drain();
    EXPECT_EQ(mView.codes, (std::vector<std::uint32_t>{15, 15, 15}));
}

TEST_F(OutputPage, OutputKeepsCrLfInTheLogButNotInTheMessage) {
    TOutputPage page;
    page.AppendOutput(CStringU("one\ntwo\n"));
    EXPECT_EQ(page.msOutputLog, "one\r\ntwo\r\n");
    page.PostOutputText(CStringU("x"));
    Drain();
    EXPECT_EQ(mView.codes, (std::vector<std::uint32_t>{19, 19}));
    // The posted text keeps the LF endings that were given, while the log gets CRLF.
    EXPECT_EQ(mView.texts[0], "one\ntwo\n");
    EXPECT_EQ(mView.texts[1], "x");
    EXPECT_EQ(page.msOutputLog, "one\r\ntwo\r\n"); // PostOutputText leaves the record alone
}

TEST_F(OutputPage, ProgressRoundsIntoTheJobAndTheTaskbar) {
    TOutputPage page;
    TSimStruct job(&page);
    page.mpJob = &job;
    struct TCase {
        double percent;
        std::uint64_t stored;
    } cases[] = {{99.5, 100}, {0.49, 0}, {50, 50}, {-3, 0}};
    for (const TCase& c : cases) {
        page.SetProgress(c.percent);
        EXPECT_EQ(job.GetPercent(), c.stored) << c.percent;
    }
    page.SetProgress(50);
    // The taskbar gets the rounded percent as 50 of 100 in the normal state.
    EXPECT_EQ(mApp.main.lastState, simulation::TaskbarNormal);
    EXPECT_EQ(mApp.main.lastCompleted, 50u);
    EXPECT_EQ(mApp.main.lastTotal, 100u);
    Drain();
    EXPECT_TRUE(mView.codes.empty()); // progress posts no message
    // 2^63 is above the signed 64-bit range, yet it still rounds exactly into the unsigned result.
    EXPECT_EQ(gRoundToUInt64(9223372036854775808.0), 9223372036854775808ull);
}

TEST_F(OutputPage, MessagesToAGoneViewAreFreedNotLeaked) {
    TOutputPage page;
    win::gUnregisterWindow(mApp.main.mhStatusView);
    // PostStatus reports false when the view's handle is no longer registered.
    EXPECT_FALSE(page.PostStatus(StatusStage));
    // The setter still stores its value even though its post fails.
    page.SetStage(CStringU("still stored"));
    EXPECT_EQ(page.msStage, "still stored");
    simulation::gSetAppServices(nullptr);
    TOutputPage orphan; // made while there is no status view
    EXPECT_EQ(orphan.mhStatusView, nullptr);
    // Without a view the page still records output. It just has nowhere to post.
    orphan.AppendOutput(CStringU("kept\n"));
    EXPECT_EQ(orphan.msOutputLog, "kept\r\n");
}

// Setters on several threads at once, while the GUI thread drains: every message arrives, each
// thread's in its own order, and each is freed once (the test runs under the leak checker too).
TEST_F(OutputPage, SettersFromSeveralThreads) {
    TOutputPage page;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&page, &running, t] {
            for (int i = 0; i < kPerThread; ++i)
                page.AppendOutput(CStringU(("t" + std::to_string(t) + ":" + std::to_string(i) + "\n").c_str()));
            --running;
        });
    while (running > 0) Drain();
    for (auto& th : threads) th.join();
    Drain();
    ASSERT_EQ(mView.texts.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : mView.texts) {
        // The thread's digit sits at index 1, which works while there are fewer than ten threads.
        const int t = text[1] - '0';
        EXPECT_EQ(text, "t" + std::to_string(t) + ":" + std::to_string(next[t]) + "\n");
        ++next[t];
    }
    int lines = 0;
    for (int i = 0; i < page.msOutputLog.GetLength(); ++i) lines += page.msOutputLog[i] == '\n';
    // The log has every line once, whatever way the threads' appends interleaved.
    EXPECT_EQ(lines, kThreads * kPerThread);
}

TEST_F(OutputPage, ResetClearsCountsAndTexts) {
    TOutputPage page;
    page.SetNodeCount(12);
    page.SetTemperature(85.0);
    page.AppendOutput(CStringU(std::string(300, 'L') + "\n"));
    // Reset clears the counts and the log that the calls above filled.
    page.Reset();
    EXPECT_EQ(page.mnNodeCount, 0u);
    EXPECT_TRUE(page.msOutputLog.IsEmpty());
}

} // namespace
