// Command routing through message maps, frames, views, documents and the application; update
// handlers on menu items; accelerators reaching the application before widget shortcuts.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/View.h"
#include "tests/support/Patience.h"

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>

#include <string>
#include <vector>

namespace {

constexpr UINT kCmdShared = 40001;   // handled by several targets
constexpr UINT kCmdViewOnly = 40002; // handled by the view
constexpr UINT kCmdDocOnly = 40003;  // handled by the document
constexpr UINT kCmdAppOnly = 40004;  // handled by the application
constexpr UINT kCmdNobody = 40005;   // handled by nobody
constexpr UINT kCmdRangeFirst = 40010;
constexpr UINT kCmdRangeLast = 40014;
constexpr UINT kCmdDeclined = 40020; // its first handler declines
constexpr UINT kCmdSave = 40030;     // bound to Ctrl+S
constexpr UINT kCmdDialog = 40031;   // bound to Ctrl+D: runs a modal dialog

std::vector<std::string>* gpTrace = nullptr;
void Trace(const std::string& what) {
    if (gpTrace) gpTrace->push_back(what);
}

class TTestApp : public CWinApp {
public:
    TTestApp() : CWinApp("FrameworkTest") {}
    void OnAppOnly() { Trace("app"); }
    void OnShared() { Trace("app:shared"); }
    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (pMsg->message == WM_KEYDOWN) Trace("app:pretranslate");
        if (mbTakeCtrlS && pMsg->message == WM_KEYDOWN && pMsg->wParam == 'S' &&
            (pMsg->lPrivate & FCONTROL)) {
            Trace("app:ctrl+s");
            return TRUE;
        }
        return CWinApp::PreTranslateMessage(pMsg);
    }
    bool mbTakeCtrlS = false;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TTestApp, CWinApp)
ON_COMMAND(kCmdAppOnly, &TTestApp::OnAppOnly)
ON_COMMAND(kCmdShared, &TTestApp::OnShared)
END_MESSAGE_MAP()

class TTestDoc : public CDocument {
    DECLARE_DYNCREATE(TTestDoc)
public:
    void OnDocOnly() { Trace("doc"); }
    void OnShared() { Trace("doc:shared"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TTestDoc, CDocument)
BEGIN_MESSAGE_MAP(TTestDoc, CDocument)
ON_COMMAND(kCmdDocOnly, &TTestDoc::OnDocOnly)
ON_COMMAND(kCmdShared, &TTestDoc::OnShared)
END_MESSAGE_MAP()

class TTestView : public CView {
    DECLARE_DYNCREATE(TTestView)
public:
    void OnViewOnly() { Trace("view"); }
    void OnShared() { Trace("view:shared"); }
    void OnRange(UINT nID) { Trace("view:range:" + std::to_string(nID - kCmdRangeFirst)); }
    BOOL OnDeclined(UINT) {
        Trace("view:declined");
        return FALSE;
    }
    void OnUpdateViewOnly(CCmdUI* pCmdUI) {
        pCmdUI->Enable(mbEnabled);
        pCmdUI->SetCheck(1);
        pCmdUI->SetText("View &Only");
    }
    bool mbEnabled = true;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TTestView, CView)
BEGIN_MESSAGE_MAP(TTestView, CView)
ON_COMMAND(kCmdViewOnly, &TTestView::OnViewOnly)
ON_COMMAND(kCmdShared, &TTestView::OnShared)
ON_COMMAND_RANGE(kCmdRangeFirst, kCmdRangeLast, &TTestView::OnRange)
ON_COMMAND_EX(kCmdDeclined, &TTestView::OnDeclined)
ON_UPDATE_COMMAND_UI(kCmdViewOnly, &TTestView::OnUpdateViewOnly)
END_MESSAGE_MAP()

// A target that a main frame puts in front of its own routing, as the shell puts its bars.
class TFrontTarget : public CCmdTarget {
public:
    explicit TFrontTarget(std::string name) : msName(std::move(name)) {}
    void OnShared() { Trace(msName + ":shared"); }
    void OnDeclined() { Trace(msName + ":declined-taken"); }
    std::string msName;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TFrontTarget, CCmdTarget)
ON_COMMAND(kCmdShared, &TFrontTarget::OnShared)
END_MESSAGE_MAP()

class TLaterTarget : public CCmdTarget {
public:
    void OnDeclined() { Trace("later:declined-taken"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TLaterTarget, CCmdTarget)
ON_COMMAND(kCmdDeclined, &TLaterTarget::OnDeclined)
END_MESSAGE_MAP()

class TTestMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(TTestMainFrame)
public:
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override {
        if (mpFront && mbFrontActive && mpFront->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
            return TRUE;
        if (CMDIFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
        return mLater.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
    void OnShared() { Trace("frame:shared"); }
    // A modal dialog that a person closes with Escape, as the file dialogs of New and Open are.
    void OnDialog() {
        Trace("frame:dialog");
        QDialog dialog(GetWidget());
        QTimer::singleShot(0, &dialog, [&dialog]() { QTest::keyClick(&dialog, Qt::Key_Escape); });
        dialog.exec();
    }
    TFrontTarget* mpFront = nullptr;
    bool mbFrontActive = true;
    TLaterTarget mLater;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TTestMainFrame, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(TTestMainFrame, CMDIFrameWnd)
ON_COMMAND(kCmdShared, &TTestMainFrame::OnShared)
ON_COMMAND(kCmdDialog, &TTestMainFrame::OnDialog)
END_MESSAGE_MAP()

class FrameworkCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        gpTrace = &mTrace;
        mfc::gSetString(300,
                        "\nTest\nTest\nTest Files (*.tst)\n.tst\nTest.Document\nTest Document");
        mfc::gSetMenuResource(300, R"(
            POPUP "&Test"
            BEGIN
                MENUITEM "View only", 40002
                MENUITEM "Nobody", 40005
                MENUITEM SEPARATOR
                MENUITEM "App only", 40004
            END
        )");
        mfc::gSetAcceleratorTable(
            301, {{FVIRTKEY | FCONTROL, 'S', kCmdSave},
                  {FVIRTKEY, VK_F5, kCmdViewOnly},
                  {FVIRTKEY, VK_ESCAPE, kCmdShared},
                  {FVIRTKEY | FCONTROL, 'D', kCmdDialog}});
        mpApp = new TTestApp;
        mFrame = new TTestMainFrame;
        mFrame->mpFront = &mFront;
        ASSERT_TRUE(mFrame->LoadFrame(301));
        mpApp->m_pMainWnd = mFrame;
        mFrame->ShowWindow(SW_SHOW);
        mpTemplate = new CMultiDocTemplate(300, RUNTIME_CLASS(TTestDoc),
                                           RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TTestView));
        mpApp->AddDocTemplate(mpTemplate);
        mpDoc = static_cast<TTestDoc*>(mpTemplate->OpenDocumentFile(nullptr));
        ASSERT_NE(mpDoc, nullptr);
        POSITION pos = mpDoc->GetFirstViewPosition();
        mpView = static_cast<TTestView*>(mpDoc->GetNextView(pos));
        QApplication::processEvents();
    }
    void TearDown() override {
        mfc::gRemoveMessageFilter(mpApp);
        if (mpApp->m_pMainWnd) {
            mpApp->CloseAllDocuments(TRUE);
            mpApp->m_pMainWnd->DestroyWindow();
        }
        test::gFlushDeletes();
        delete mpApp;
        gpTrace = nullptr;
    }
    void Send(UINT id) { mFrame->SendMessage(WM_COMMAND, id, 0); }

    std::vector<std::string> mTrace;
    TTestApp* mpApp = nullptr;
    TTestMainFrame* mFrame = nullptr;
    TFrontTarget mFront{"front"};
    CMultiDocTemplate* mpTemplate = nullptr;
    TTestDoc* mpDoc = nullptr;
    TTestView* mpView = nullptr;
};

TEST_F(FrameworkCommandTest, CommandsTakeTheFirstHandlerOfTheChain) {
    struct TCase {
        UINT id;
        bool frontActive;
        std::string expected;
    };
    const TCase cases[] = {
        {kCmdShared, true, "front:shared"}, // the frame's own first target
        {kCmdShared, false, "view:shared"}, // then the active child's view
        {kCmdViewOnly, true, "view"},
        {kCmdDocOnly, true, "doc"}, // the view passes to its document
        {kCmdAppOnly, true, "app"}, // the application comes after the frame
        {kCmdRangeFirst + 3, true, "view:range:3"},
    };
    for (const TCase& c : cases) {
        mTrace.clear();
        mFrame->mbFrontActive = c.frontActive;
        Send(c.id);
        ASSERT_EQ(mTrace.size(), 1u) << c.id;
        EXPECT_EQ(mTrace[0], c.expected) << c.id;
    }
    mTrace.clear();
    Send(kCmdNobody);
    EXPECT_TRUE(mTrace.empty());
}

TEST_F(FrameworkCommandTest, DecliningHandlerLetsTheChainGoOn) {
    Send(kCmdDeclined);
    EXPECT_EQ(mTrace, (std::vector<std::string>{"view:declined", "later:declined-taken"}));
}

TEST_F(FrameworkCommandTest, WithoutActiveChildTheFrameAndApplicationAnswer) {
    mpView->GetParentFrame()->ShowWindow(SW_HIDE); // a hidden child is never active
    QApplication::processEvents();
    EXPECT_EQ(mFrame->MDIGetActive(), nullptr);
    mFrame->mbFrontActive = false;
    Send(kCmdShared);
    Send(kCmdViewOnly);
    Send(kCmdAppOnly);
    EXPECT_EQ(mTrace, (std::vector<std::string>{"frame:shared", "app"}));
}

TEST_F(FrameworkCommandTest, UpdateHandlersSetStateAndMissingHandlersDisable) {
    mfc::TCmdUIState handled(kCmdViewOnly);
    EXPECT_TRUE(handled.DoUpdate(mFrame, TRUE));
    EXPECT_TRUE(handled.mbEnabled);
    EXPECT_EQ(handled.mnCheck, 1);
    EXPECT_EQ(std::string(handled.msText), "View &Only");

    mpView->mbEnabled = false;
    mfc::TCmdUIState disabled(kCmdViewOnly);
    disabled.DoUpdate(mFrame, TRUE);
    EXPECT_FALSE(disabled.mbEnabled);

    mfc::TCmdUIState withHandlerOnly(kCmdAppOnly); // a command handler but no update handler
    withHandlerOnly.DoUpdate(mFrame, TRUE);
    EXPECT_TRUE(withHandlerOnly.mbEnabled);

    mfc::TCmdUIState nobody(kCmdNobody);
    nobody.DoUpdate(mFrame, TRUE);
    EXPECT_FALSE(nobody.mbEnabled);
}

TEST_F(FrameworkCommandTest, DisabledCommandIsNotExecuted) {
    mpView->mbEnabled = false;
    Send(kCmdViewOnly);
    EXPECT_TRUE(mTrace.empty());
}

TEST_F(FrameworkCommandTest, OpeningAPopupRunsTheUpdateHandlersOnItsItems) {
    CMenu* shown = mFrame->GetShownMenu();
    ASSERT_NE(shown, nullptr); // the template's menu while its child is active
    CMenu* popup = shown->GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    mFrame->OnInitMenuPopup(popup, 0, FALSE);
    CString text;
    popup->GetMenuString(kCmdViewOnly, text, MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "View &Only");
    EXPECT_EQ(popup->GetMenuState(kCmdViewOnly, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED),
              MF_CHECKED);
    EXPECT_EQ(popup->GetMenuState(kCmdNobody, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(popup->GetMenuState(kCmdAppOnly, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(FrameworkCommandTest, AcceleratorReachesTheApplicationBeforeTheShortcut) {
    // A widget shortcut on the same key must not win over the application's filter.
    int shortcutFired = 0;
    QWidget* focus = mpView->GetWidget();
    auto* action = new QAction(mFrame->GetWidget());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(action, &QAction::triggered, [&]() { ++shortcutFired; });
    mFrame->GetWidget()->addAction(action);
    mfc::gInstallMessageFilter(mpApp);
    mFrame->GetWidget()->activateWindow();
    focus->setFocus();

    mpApp->mbTakeCtrlS = true;
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shortcutFired, 0);
    ASSERT_GE(mTrace.size(), 2u);
    EXPECT_EQ(mTrace[0], "app:pretranslate");
    EXPECT_EQ(mTrace[1], "app:ctrl+s");

    // The frame's accelerator table comes next: F5 runs its command.
    mTrace.clear();
    QTest::keyClick(focus, Qt::Key_F5);
    EXPECT_EQ(mTrace, (std::vector<std::string>{"app:pretranslate", "view"}));

    // A key nobody translates still reaches the widget's own shortcut.
    int otherFired = 0;
    auto* other = new QAction(mFrame->GetWidget());
    other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    other->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(other, &QAction::triggered, [&]() { ++otherFired; });
    mFrame->GetWidget()->addAction(other);
    QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(otherFired, 1);
}

// The keys that close a command's dialog pass through the same filter while the command runs:
// the accelerator's own press must still be recognised afterwards, not run the command again.
TEST_F(FrameworkCommandTest, AnAcceleratorWhoseDialogIsClosedByAKeyRunsOnce) {
    mfc::gInstallMessageFilter(mpApp);
    QWidget* focus = mpView->GetWidget();
    mFrame->GetWidget()->activateWindow();
    focus->setFocus();

    QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "frame:dialog"), 1);

    // The next press of the key is a press of its own.
    mTrace.clear();
    QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "frame:dialog"), 1);
}

// A popup menu of the frame has the keyboard while it is open: the frame's accelerators (F5,
// and Escape, which the table binds too) run nothing, and Escape closes the menu unchosen.
TEST_F(FrameworkCommandTest, AnOpenPopupMenuTakesItsOwnKeys) {
    mfc::gInstallMessageFilter(mpApp);
    mFrame->GetWidget()->activateWindow();
    mpView->GetWidget()->setFocus();
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, kCmdAppOnly, "App only");

    bool opened = false, closedByEscape = false;
    QTimer::singleShot(0, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        opened = popup != nullptr;
        if (popup == nullptr) return;
        QTest::keyClick(popup, Qt::Key_F5);
        QTest::keyClick(popup, Qt::Key_Escape);
        closedByEscape = !popup->isVisible();
        // Still open: closed here, so that the case ends.
        if (!closedByEscape) popup->close();
    });
    const BOOL chosen = menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, mFrame);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(closedByEscape);
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(mTrace.empty()) << mTrace.front();

    // Closed, the frame has its keys again.
    QApplication::processEvents();
    QTest::keyClick(mpView->GetWidget(), Qt::Key_F5);
    EXPECT_EQ(mTrace, (std::vector<std::string>{"app:pretranslate", "view"}));
}

TEST_F(FrameworkCommandTest, RecentFilesFillTheMenuInPlaceOfTheirItem) {
    mpApp->LoadStdProfileSettings(4);
    CMenu file;
    ASSERT_TRUE(mfc::gParseMenuScript(R"(
        MENUITEM "&Open...", 57601
        MENUITEM SEPARATOR
        MENUITEM "Recent File", 57616
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 57665
    )",
                                      file));
    mFrame->OnInitMenuPopup(&file, 0, FALSE);
    EXPECT_EQ(file.GetMenuState(ID_FILE_MRU_FILE1, MF_BYCOMMAND) & MF_GRAYED,
              MF_GRAYED); // empty list
    mpApp->AddToRecentFileList("/w/a.sp");
    mpApp->AddToRecentFileList("/w/b & c.sp");
    for (int pass = 0; pass < 2; ++pass) { // opening the menu again rebuilds the same items
        mFrame->OnInitMenuPopup(&file, 0, FALSE);
        ASSERT_EQ(file.GetMenuItemCount(), 6u);
        CString text;
        file.GetMenuString(2, text, MF_BYPOSITION);
        EXPECT_EQ(std::string(text), "&1 /w/b && c.sp");
        file.GetMenuString(3, text, MF_BYPOSITION);
        EXPECT_EQ(std::string(text), "&2 /w/a.sp");
        EXPECT_EQ(file.GetMenuItemID(3), ID_FILE_MRU_FILE1 + 1);
    }
    // Choosing an entry whose file is gone takes it out of the list.
    test::TMessageBoxRecorder boxes;
    Send(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(mpApp->m_pRecentFileList->GetSize(), 4);
    EXPECT_EQ(std::string((*mpApp->m_pRecentFileList)[0]), "/w/b & c.sp");
    EXPECT_TRUE((*mpApp->m_pRecentFileList)[1].IsEmpty());
}

UINT gRegisteredMessage = 0;

class TMessageTarget : public CWnd {
public:
    LRESULT OnUser(WPARAM w, LPARAM l) {
        mThreads.push_back(QThread::currentThread());
        return static_cast<LRESULT>(w + static_cast<WPARAM>(l));
    }
    LRESULT OnRegistered(WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); }
    std::vector<QThread*> mThreads;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TMessageTarget, CWnd)
ON_MESSAGE(WM_USER + 1, &TMessageTarget::OnUser)
ON_REGISTERED_MESSAGE(gRegisteredMessage, &TMessageTarget::OnRegistered)
END_MESSAGE_MAP()

TEST(FrameworkMessageTest, MessagesReachTheirRowsAndPostsArriveOnTheGuiThread) {
    test::gEnsureQtApplication();
    gRegisteredMessage = 0xC123;
    TMessageTarget target;
    ASSERT_TRUE(target.Create(nullptr, "target", WS_CHILD, CRect(0, 0, 10, 10), nullptr, 7));
    EXPECT_EQ(target.SendMessage(WM_USER + 1, 40, 2), 42);
    EXPECT_EQ(target.SendMessage(0xC123, 21, 0), 42);
    EXPECT_EQ(target.SendMessage(WM_USER + 2, 1, 1), 0); // no row: default processing

    // A post from another thread is handled later, on the GUI thread.
    target.mThreads.clear();
    const HWND handle = target.m_hWnd;
    std::thread poster([handle]() { EXPECT_TRUE(mfc::gPostMessage(handle, WM_USER + 1, 1, 2)); });
    poster.join();
    EXPECT_TRUE(target.mThreads.empty());
    QApplication::processEvents();
    ASSERT_EQ(target.mThreads.size(), 1u);
    EXPECT_EQ(target.mThreads[0], QThread::currentThread());

    // A message sent from another thread is handled on the GUI thread while its event loop
    // runs, and the sender gets the result.
    target.mThreads.clear();
    std::atomic<LRESULT> answer{-1};
    std::thread sender([handle, &answer]() { answer = ::SendMessage(handle, WM_USER + 1, 5, 6); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (answer.load() != -1) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(testsupport::kPatience, &loop, &QEventLoop::quit);
    loop.exec();
    sender.join();
    EXPECT_EQ(answer.load(), 11);
    ASSERT_EQ(target.mThreads.size(), 1u);
    EXPECT_EQ(target.mThreads[0], QThread::currentThread());

    // Posting to a window that is gone fails instead of reaching freed memory.
    target.DestroyWindow();
    EXPECT_FALSE(mfc::gPostMessage(handle, WM_USER + 1, 1, 2));
}

} // namespace
