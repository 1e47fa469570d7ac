// The waiting dialog: Cancel or Escape ends the bar's wait while a run still goes on.
#include "app/WaitSimDlg.h"

#include "platform/mfc/Frame.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Messages.h"
#include "simulation/TSimManagerBar.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/simulation/FakeQueueEngine.h"
#include "tests/simulation/FakeShell.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The fake application's pump hands each message to the platform's real pump, so a wait driven
// through the application services dispatches what is queued, including the posted WM_NULL and the
// test's timer. It reports false only when that pump returns FALSE.
struct TPumpingApp : testsupport::TFakeApp {
    bool PumpMessage() override { return win::gPumpMessage() != FALSE; }
};

// Returns the first visible top-level widget titled "Simulation Manager", or null when none shows.
// The test relies on the null to confirm that the dialog has gone once the wait returns.
QWidget* FindWaitDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Simulation Manager") return w;
    return nullptr;
}

class WaitSimDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        gRegisterWaitSimTemplate();
        // One fake engine fills all three engine slots, so every kind of job lands in the same
        // queue.
        mApp.engines = std::make_shared<TEngines>(mEngine, mEngine, mEngine);
        mApp.ints["SimulationOptions/Concurrency"] = 0; // nothing starts: the job stays put
        simulation::gSetAppServices(&mApp);
        mpWinApp = std::make_unique<CWinApp>("WaitSimDlgTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(0));
        mpWinApp->m_pMainWnd = mpFrame;
        mpBar = std::make_unique<TSimManagerBar>();
        ASSERT_TRUE(mpBar->Create(mpFrame));
    }
    // The bar goes before the frame it was created in. The application's main-window pointer is
    // cleared before the frame is destroyed, and deferred deletions are flushed while the
    // application still exists. The services are unset last, after everything that might use them.
    void TearDown() override {
        mpBar.reset();
        mpWinApp->m_pMainWnd = nullptr;
        mpFrame->DestroyWindow();
        test::gFlushDeletes();
        mpWinApp.reset();
        simulation::gSetAppServices(nullptr);
    }

    TPumpingApp mApp;
    std::shared_ptr<testsupport::TFakeQueueEngine> mEngine = std::make_shared<testsupport::TFakeQueueEngine>();
    std::unique_ptr<CWinApp> mpWinApp;
    CMDIFrameWnd* mpFrame = nullptr;
    std::unique_ptr<TSimManagerBar> mpBar;
};

TEST_F(WaitSimDlgTest, CancelOrEscapeEndsTheWaitWhileAJobRuns) {
    // The first pass clicks Cancel and the second presses Escape. At the end of each pass the job
    // is moved to stopped, so in the next pass only that pass's new job is running.
    for (const bool escape : {false, true}) {
        TSimStruct* job = mpBar->AddSimulation("/w/a.sp", 0, 1, 2, "", false, false, "/w/out",
                                               "/w/out/a.log", "", "");
        ASSERT_NE(job, nullptr);
        job->meState = SimStateRunning;
        bool seen = false;
        // The single-shot timer fires only when an event loop runs, which here is inside the
        // wait's dialog. A failed ASSERT inside the lambda returns only from the lambda, so seen
        // stays false and the check after the wait reports the failure.
        QTimer::singleShot(0, [&seen, escape] {
            QWidget* dialog = FindWaitDialog();
            ASSERT_NE(dialog, nullptr);
            seen = true;
            if (escape) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == "&Cancel") QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        // A message wakes the first wait; the timer's then comes in the loop.
        mpBar->PostMessage(WM_NULL, 0, 0);
        // A wait that is cancelled while its job still runs returns 1 in both passes.
        EXPECT_EQ(gWaitForSimulations(*mpBar, mpFrame), 1) << "escape " << escape;
        EXPECT_TRUE(seen);
        EXPECT_EQ(job->meState, SimStateRunning) << "cancelled, not ended";
        EXPECT_EQ(FindWaitDialog(), nullptr) << "the dialog goes when the wait returns";
        job->meState = SimStateStopped;
    }
}

} // namespace
