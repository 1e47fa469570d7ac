// Four threads flood the records' setters while the GUI thread hands their status messages to
// the presenter, pumps after every output text and switches the shown record back and forth
// from inside that pump. The pane must end holding exactly the shown record's log.
#include "simulation/TOutputTextBuffer.h"
#include "simulation/TStatusPresenter.h"

#include "simulation/ShellServices.h"
#include "simulation/TOutputPage.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "tests/simulation/FakeShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kSwitchMessage = WM_APP + 7;

// The pane as a real output buffer.
struct TBufferSink : simulation::TStatusViewSink {
    void ShowInputName(const CString&) override {}
    void ShowOutputName(const CString&) override {}
    void ShowStage(const CString&) override {}
    void ShowProgressText(const CString&) override {}
    void ShowStatistics(const simulation::TStatusCounts&) override {}
    void ClearStatistics() override {}
    void LoadLog(const CString* log) override { buffer.LoadLog(log ? *log : CString()); }
    void AppendLog(const CString& text) override { buffer.AppendText(text); }
    simulation::TOutputTextBuffer buffer;
};

struct TPumpingApp : testsupport::TFakeApp {
    bool PumpMessage() override { return win::gPumpMessage() != FALSE; }
};

struct TViewWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        if (message == kStatusMessage) {
            std::unique_ptr<TStatusMessage> m(reinterpret_cast<TStatusMessage*>(lParam));
            // Now and then a switch waits in the queue, so that the pump after an append may run it.
            if (++handled % switchEvery == 0) PostMessage(self, kSwitchMessage, 0, 0);
            return presenter->OnStatusMessage(std::move(m));
        }
        if (message == kSwitchMessage) {
            presenter->SetPage(presenter->GetCurrentPage() == pages[0] ? pages[1] : pages[0]);
            ++switches;
        }
        return 0;
    }
    simulation::TStatusPresenter* presenter = nullptr;
    TOutputPage* pages[2] = {};
    HWND self = nullptr;
    int handled = 0;
    int switches = 0;
    // A view that takes runs of messages sees fewer of them one by one.
    int switchEvery = 97;
};

std::vector<std::string> LogLines(const CString& log) {
    std::vector<std::string> lines;
    std::string current;
    for (int i = 0; i < log.GetLength(); ++i) {
        const char c = log[i];
        if (c == '\r' || c == '\n') {
            if (!current.empty()) lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// One message per dispatch, or runs of them taken from the queue by the view while the
// setters post.
class StatusFlood : public ::testing::TestWithParam<bool> {};

TEST_P(StatusFlood, PaneEndsEqualToTheShownRecordsLog) {
    TPumpingApp app;
    simulation::gSetAppServices(&app);
    TViewWindow window;
    app.main.mhStatusView = win::gRegisterWindow(&window);
    window.self = app.main.mhStatusView;
    {
        TBufferSink sink;
        simulation::TThreadMessagePump pump;
        if (GetParam()) {
            pump.SetWindow(app.main.mhStatusView);
            window.switchEvery = 1;
        }
        simulation::TStatusPresenter presenter(sink, pump);
        window.presenter = &presenter;
        window.pages[0] = presenter.AddPage();
        window.pages[1] = presenter.AddPage();
        presenter.SetPage(window.pages[0]);

        constexpr int kThreads = 4;
        constexpr int kLines = 400;
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                TOutputPage* page = window.pages[t % 2];
                for (int i = 0; i < kLines; ++i) {
                    page->AppendOutput(CStringU(("t" + std::to_string(t) + " line " + std::to_string(i) + "\n").c_str()));
                    page->SetStage(CStringU(("stage " + std::to_string(i)).c_str()));
                    page->SetNodeCount(static_cast<std::uint32_t>(i));
                }
                --running;
            });
        }
        while (running.load() > 0) win::gDispatchPending();
        for (std::thread& thread : threads) thread.join();
        // The rest of the queue, with the posted switches, until nothing is left.
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) win::gDispatchPending();

        // Switches only alternate between the two records, so one is always shown.
        TOutputPage* shown = presenter.GetCurrentPage();
        EXPECT_TRUE(shown == window.pages[0] || shown == window.pages[1]);
        std::vector<std::string> pane;
        for (int i = 0; i < sink.buffer.GetLineCount(); ++i)
            if (sink.buffer.GetLineLength(i) > 0) pane.emplace_back(sink.buffer.GetLineUtf8(i));
        const std::vector<std::string> log = LogLines(shown->msOutputLog);
        EXPECT_EQ(log.size(), static_cast<std::size_t>(2 * kLines));
        EXPECT_EQ(pane, log);
        EXPECT_GT(window.switches, 0);
    }
    win::gUnregisterWindow(app.main.mhStatusView);
    simulation::gSetAppServices(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, StatusFlood, ::testing::Values(false, true));

} // namespace
