// Windows and boxes belong to the GUI thread: a notice asked for on another thread, or while the
// GUI thread serves a message that another thread sent and waits on, comes later on the GUI thread
// and the caller goes on with the default answer; a question there, a window or a modal dialog is
// refused and reported, as is every other modal loop: the popup menu, Go To Line, the colour
// chooser, the SPICE-command wizard and the parameter browsers. A real box is a top-level window
// of the class "#32770" that others find.
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/Wnd.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/SettingsPages.h"
#include "platform/vknwiz/ParamBrowsers.h"
#include "platform/vknwiz/SpiceCommandWizard.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects what the framework reports instead of failing the test; restores the handler after.
class TFaults {
public:
    TFaults() {
        mPrevious = mfc::gSetWrongThreadHandler([this](const std::string& fault) {
            std::lock_guard<std::mutex> guard(mMutex);
            mFaults.push_back(fault);
        });
    }
    ~TFaults() { mfc::gSetWrongThreadHandler(std::move(mPrevious)); }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mFaults;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mFaults;
    mfc::TWrongThreadHandler mPrevious;
};

// Each box the hook answers, with whether it was answered on the GUI thread.
class TBoxes {
public:
    TBoxes() {
        mPrevious = mfc::gSetMessageBoxHook([this](const CString& text, const CString&, UINT type) {
            std::lock_guard<std::mutex> guard(mMutex);
            mBoxes.push_back({text.GetString(), mfc::gIsGuiThread()});
            return mfc::gDefaultMessageBoxResult(type) == IDOK ? IDOK : IDNO;
        });
    }
    ~TBoxes() { mfc::gSetMessageBoxHook(std::move(mPrevious)); }
    std::vector<std::pair<std::string, bool>> Get() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mBoxes;
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<std::string, bool>> mBoxes;
    mfc::TMessageBoxHook mPrevious;
};

class GuiThreadTest : public ::testing::Test {
protected:
    void SetUp() override { test::gEnsureQtApplication(); }
    static bool WaitFor(const std::function<bool()>& predicate) {
        return QTest::qWaitFor(predicate, testsupport::kPatienceMs);
    }
};

// Runs the call where the command server's requests run: in the handler of a message that
// another thread has sent to a window of the GUI thread and waits on. false when the handler did
// not run there or the sender did not have its answer within the patience.
bool CallWhileAnotherThreadWaits(const std::function<void()>& call) {
    struct TTarget : win::TWindowTarget {
        LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
            if (message != WM_APP + 8) return 0;
            servedInSend = InSendMessage() != FALSE;
            call();
            return 1;
        }
        std::function<void()> call;
        bool servedInSend = false;
    } target;
    target.call = call;
    const HWND hWnd = win::gRegisterWindow(&target, false);
    std::atomic<LRESULT> result{0};
    std::thread peer([&] { result = SendMessage(hWnd, WM_APP + 8, 0, 0); });
    const bool answered =
        QTest::qWaitFor([&] { return result.load() != 0; }, testsupport::kPatienceMs);
    // Unregistered, a send still waiting gets 0 at once: the peer never outlives the call.
    win::gUnregisterWindow(hWnd);
    peer.join();
    return answered && target.servedInSend;
}

// Every window that a modal loop put in front while it watches: recorded by its class and
// closed at once, so that a loop that should not have run ends instead of waiting for a person.
class TModalWatch {
public:
    explicit TModalWatch(const QWidget* pKeep = nullptr) : mpKeep(pKeep) {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                mShown.push_back(popup->metaObject()->className());
                popup->close();
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == mpKeep) return;
            mShown.push_back(modal->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        mTimer.start(10);
    }
    const std::vector<std::string>& Shown() const { return mShown; }

private:
    const QWidget* mpKeep;
    QTimer mTimer;
    std::vector<std::string> mShown;
};

// The style page with its colour buttons' command in reach.
struct TStylePage : qedit::TTextStylePage {
    using TTextStylePage::OnChooseColor;
    using TTextStylePage::TTextStylePage;
};

TEST_F(GuiThreadTest, ANoticeFromAnotherThreadComesLaterOnTheGuiThreadAndAQuestionIsRefused) {
    TFaults faults;
    TBoxes boxes;
    int notice = 0;
    int question = 0;
    std::thread worker([&] {
        notice = AfxMessageBox("Simulation failed", MB_OK | MB_ICONERROR);
        question = AfxMessageBox("Stop it?", MB_YESNO | MB_DEFBUTTON2);
    });
    worker.join(); // it waited for nobody
    EXPECT_EQ(notice, IDOK);
    EXPECT_EQ(question, IDNO) << "the default button";
    EXPECT_TRUE(boxes.Get().empty()) << "nothing shown on the worker";
    ASSERT_TRUE(WaitFor([&] { return !boxes.Get().empty(); }));
    QCoreApplication::processEvents();
    const auto shown = boxes.Get();
    ASSERT_EQ(shown.size(), 1u) << "the question is not asked later";
    EXPECT_EQ(shown[0], std::make_pair(std::string("Simulation failed"), true));
    const auto reported = faults.Get();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].find("off the GUI thread"), std::string::npos) << reported[0];
}

// The GUI thread's window serves a message another thread sent, as the command server's requests
// come: the handler's notice follows after the answer, its question and its dialog are refused.
TEST_F(GuiThreadTest, AHandlerOfASentMessageAnswersWithoutWaitingForAPerson) {
    TFaults faults;
    TBoxes boxes;
    struct TTarget : win::TWindowTarget {
        LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
            if (message != WM_APP + 7) return 0;
            servedInSend = InSendMessage() != FALSE;
            notice = AfxMessageBox("Can't open file", MB_OK | MB_ICONERROR);
            question = AfxMessageBox("Save?", MB_YESNO);
            CDialog dialog(0u);
            modal = dialog.DoModal();
            noticesSoFar = boxes->Get().size();
            return 202;
        }
        TBoxes* boxes = nullptr;
        bool servedInSend = false;
        int notice = 0, question = 0;
        INT_PTR modal = 0;
        std::size_t noticesSoFar = 99;
    } target;
    target.boxes = &boxes;
    const HWND hWnd = win::gRegisterWindow(&target, false);
    std::atomic<LRESULT> result{0};
    std::thread peer([&] { result = SendMessage(hWnd, WM_APP + 7, 0, 0); });
    ASSERT_TRUE(WaitFor([&] { return result.load() != 0; }));
    peer.join();
    EXPECT_EQ(result.load(), 202);
    EXPECT_TRUE(target.servedInSend);
    EXPECT_FALSE(InSendMessage()) << "only while the handler runs";
    EXPECT_EQ(target.notice, IDOK);
    EXPECT_EQ(target.question, IDYES);
    EXPECT_EQ(target.modal, -1);
    EXPECT_EQ(target.noticesSoFar, 0u) << "the notice waits until the handler has returned";
    ASSERT_TRUE(WaitFor([&] { return boxes.Get().size() == 1; }));
    EXPECT_EQ(boxes.Get()[0], std::make_pair(std::string("Can't open file"), true));
    const auto reported = faults.Get();
    ASSERT_EQ(reported.size(), 2u) << "the question and the dialog";
    for (const std::string& r : reported)
        EXPECT_NE(r.find("while another thread waits"), std::string::npos) << r;
    win::gUnregisterWindow(hWnd);
}

// Each modal loop that the layers run themselves, asked for while another thread waits on the
// GUI thread's answer: none runs (no window, no stand-in asked), each answers as dismissed at
// once, and each reports the fault by its name.
TEST_F(GuiThreadTest, EveryModalLoopIsRefusedWhileAnotherThreadWaits) {
    CWinApp app("GuiThreadTest");
    qedit::TTextDocumentMgr documents;
    documents.AddDocument("Text Document", RUNTIME_CLASS(qedit::TEditView));
    bool askedStandIn = false;
    const auto previousWizard = vknwiz::gSetSpiceCommandWizardHook([&](vknwiz::TSpiceCommand&) {
        askedStandIn = true;
        return IDOK;
    });
    const auto previousBrowser =
        vknwiz::gSetParamBrowserHook([&](const vknwiz::TParamBrowserContent&) {
            askedStandIn = true;
            return IDOK;
        });
    struct TTarget : vknwiz::TSpiceCommandWizardTarget {
        void InsertCommandText(CString) override {}
    } wizardTarget;
    const auto model = std::make_shared<const TCircuitParams>();

    const struct {
        const char* name;
        std::function<INT_PTR()> call;
        INT_PTR dismissed;
    } loops[] = {
        {"popup menu",
         [] {
             CMenu menu;
             menu.CreatePopupMenu();
             menu.AppendMenu(MF_STRING, 101, "Item");
             return static_cast<INT_PTR>(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, nullptr));
         },
         0},
        {"go-to-line dialog",
         [] {
             qedit::TEditView view;
             int line = 1;
             return static_cast<INT_PTR>(view.PromptGotoLine(line));
         },
         0},
        {"SPICE-command wizard",
         [&] { return vknwiz::gInvokeSpiceCommandWizard(nullptr, &wizardTarget); }, IDCANCEL},
        {"parameter browser",
         [&] { return vknwiz::gInvokeParamBrowserDevicesDialog(nullptr, model, false); }, IDCANCEL},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        askedStandIn = false;
        TFaults faults;
        TModalWatch watch;
        INT_PTR answer = -2;
        ASSERT_TRUE(CallWhileAnotherThreadWaits([&] { answer = loop.call(); }));
        EXPECT_EQ(answer, loop.dismissed);
        EXPECT_TRUE(watch.Shown().empty()) << "shown: " << watch.Shown().front();
        EXPECT_FALSE(askedStandIn);
        EXPECT_EQ(faults.Get(),
                  std::vector<std::string>{
                      std::string(loop.name) +
                      " asked for while another thread waits on the GUI thread: not done"});
    }
    vknwiz::gSetSpiceCommandWizardHook(previousWizard);
    vknwiz::gSetParamBrowserHook(previousBrowser);

    // The colour chooser, from a style page that a sheet shows with a style chosen.
    TStylePage page(documents);
    CPropertySheet sheet("Setup Application");
    sheet.AddPage(&page);
    bool served = false;
    std::vector<std::string> shown;
    std::vector<std::string> reported;
    QTimer::singleShot(0, [&] {
        TFaults faults;
        {
            TModalWatch watch(sheet.GetWidget());
            served = CallWhileAnotherThreadWaits([&] { page.OnChooseColor(1); });
            shown = watch.Shown();
        }
        reported = faults.Get();
        sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(served);
    EXPECT_TRUE(shown.empty()) << "shown: " << shown.front();
    EXPECT_EQ(reported, std::vector<std::string>{
                            "colour dialog asked for while another thread waits on the GUI "
                            "thread: not done"});
}

TEST_F(GuiThreadTest, AWindowAskedForOnAnotherThreadIsNotMade) {
    TFaults faults;
    CWnd window;
    BOOL created = TRUE;
    std::thread worker([&] { created = window.CreateEx(0, nullptr, "off", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0); });
    worker.join();
    EXPECT_FALSE(created);
    EXPECT_EQ(window.GetWidget(), nullptr);
    ASSERT_EQ(faults.Get().size(), 1u);
    EXPECT_NE(faults.Get()[0].find("CWnd::CreateEx"), std::string::npos) << faults.Get()[0];
}

// Without a hook the box is a real one: listed among the top-level windows with its caption while
// it waits, and closed by WM_CLOSE as a person's click on its close button would.
TEST_F(GuiThreadTest, ARealBoxIsATopLevelWindowThatOthersFindAndClose) {
    const auto previous = mfc::gSetMessageBoxHook({});
    HWND found = nullptr;
    QTimer::singleShot(0, [&] {
        for (const win::TBusWindow& w : win::gBusWindows())
            if (w.className == u"#32770" && w.title == u"Varkon check" && w.bVisible) found = w.hWnd;
        if (found) PostMessage(found, WM_CLOSE, 0, 0);
    });
    const int answer = mfc::gMessageBox(nullptr, "Is it listed?", "Varkon check", MB_OKCANCEL);
    mfc::gSetMessageBoxHook(previous);
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(answer, IDCANCEL) << "closed without a button";
    EXPECT_FALSE(IsWindow(found)) << "gone with the box";
}

// Tasks another thread hands over run later on the GUI thread, in the order they were given, with
// what the other thread made for them. The other thread is still running while they run, so
// nothing but the handing over orders their making before their running: ThreadSanitizer checks
// that the order is one it can see (Qt's own queue orders it by locks it cannot).
TEST_F(GuiThreadTest, TasksFromAnotherThreadRunInOrderOnTheGuiThreadWithWhatTheyCarry) {
    constexpr int kTasks = 200;
    // Shared with the tasks, so that one left over after a failure touches nothing gone.
    struct TRuns {
        const QThread* gui = QThread::currentThread();
        std::vector<std::string> ran;
        bool allOnGui = true;
    };
    const auto runs = std::make_shared<TRuns>();
    std::atomic<int> given{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kTasks; ++i) {
            std::string text = "task " + std::to_string(i);
            const bool posted = mfc::gRunOnGuiThread([runs, text = std::move(text)] {
                runs->allOnGui = runs->allOnGui && QThread::currentThread() == runs->gui;
                runs->ran.push_back(text);
            });
            if (posted) ++given;
        }
        while (!done.load()) std::this_thread::yield();
    });
    // Posted events taken straight from the queue: nothing of the event loop's own waking orders
    // a task after its making.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
    bool all = false;
    while (!(all = static_cast<int>(runs->ran.size()) == kTasks) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    done = true;
    worker.join();

    ASSERT_TRUE(all) << runs->ran.size() << " of " << given.load() << " ran";
    EXPECT_EQ(given.load(), kTasks);
    EXPECT_TRUE(runs->allOnGui);
    for (int i = 0; i < kTasks; ++i)
        EXPECT_EQ(runs->ran[static_cast<std::size_t>(i)], "task " + std::to_string(i));
}

// Notices posted from another thread are real boxes shown one at a time, in the order they were
// posted, each after the one before has closed, as boxes shown on the asking thread would come.
// A shown box is modal, yet the GUI thread runs no loop of its own for it: what it does meanwhile
// goes on in the loop it was in.
TEST_F(GuiThreadTest, PostedNoticesShowOneAtATimeInOrderWithoutALoopOfTheirOwn) {
    const auto previous = mfc::gSetMessageBoxHook({});
    constexpr std::size_t kNotices = 20;
    std::thread worker([] {
        for (std::size_t i = 1; i <= kNotices; ++i)
            mfc::gPostMessageBox("Simulation failed", ("Notice " + std::to_string(i)).c_str(),
                                 MB_OK | MB_ICONERROR);
    });
    worker.join();

    std::vector<std::u16string> shown;
    std::size_t mostAtOnce = 0;
    int deepestLoop = 0;
    bool allModal = true;
    std::set<HWND> closing;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
        std::set<HWND> listed;
        for (const win::TBusWindow& w : win::gBusWindows()) {
            if (w.className != u"#32770" || !w.bVisible) continue;
            listed.insert(w.hWnd);
            if (!closing.insert(w.hWnd).second) continue;
            shown.push_back(w.title);
            allModal = allModal &&
                       qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            PostMessage(w.hWnd, WM_CLOSE, 0, 0);
        }
        mostAtOnce = std::max(mostAtOnce, listed.size());
        std::erase_if(closing, [&](HWND h) { return listed.count(h) == 0; });
    });
    closer.start(1);
    const bool all = WaitFor([&] { return shown.size() >= kNotices && closing.empty(); });
    closer.stop();
    mfc::gSetMessageBoxHook(previous);

    ASSERT_TRUE(all) << shown.size() << " shown";
    std::vector<std::u16string> expected;
    for (std::size_t i = 1; i <= kNotices; ++i) {
        const std::string title = "Notice " + std::to_string(i);
        expected.emplace_back(title.begin(), title.end());
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(deepestLoop, 0) << "a box ran a loop of its own";
    EXPECT_TRUE(allModal);
    // Each closed box is gone, window and all.
    test::gFlushDeletes();
    const QWidgetList left = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](QWidget* w) { return qobject_cast<QMessageBox*>(w); }),
              0);
}

} // namespace
