// The command-bars kit in a frame: toolbars from PNG strips, a combo box made by the frame and
// its execute notification, buttons showing their update handlers' state, status-bar panes,
// the toolbar context menu, the layout kept under a profile name, and a picture of a small
// frame with an editor child.
#include "FrameworkTestSupport.h"

#include "platform/cmdbars/CommandBars.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/StringTable.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <string>

namespace {

// These IDs appear in toolbar resource 138 registered in SetUp; the 25 in that list is
// kConcurrencyCombo.
constexpr UINT kRun = 32780;
constexpr UINT kStop = 32781;
constexpr UINT kEngineCombo = 24;
constexpr UINT kConcurrencyCombo = 25;
constexpr UINT kPositionPane = qedit::ID_INDICATOR_POSITION;

class TTestFrame : public CXTPMDIFrameWnd {
    DECLARE_DYNCREATE(TTestFrame)
public:
    // Builds the command bars after the base frame is created. It loads two toolbars from PNG
    // strips for resources 1 and 138 and docks Simulation right of Standard. Then it creates the
    // status bar with six panes. Any failure returns -1, which makes LoadFrame fail.
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override {
        if (CXTPMDIFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
        if (!InitCommandBars()) return -1;
        CXTPCommandBars* bars = GetCommandBars();
        mpStandard = bars->Add("Standard Toolbar");
        if (!CToolBarPng::LoadToolBar_Png(mpStandard, 1, 3201, 3208)) return -1;
        mpSimulation = bars->Add("Simulation Toolbar");
        if (!CToolBarPng::LoadToolBar_Png(mpSimulation, 138, 3221, 3228)) return -1;
        bars->DockRightOf(mpSimulation, mpStandard);
        // The order fixes the pane indices the tests read: 0 takes messages, 1 is the position
        // pane and 5 is OVR.
        static const UINT panes[] = {ID_SEPARATOR,     kPositionPane,     ID_INDICATOR_CAPS,
                                     ID_INDICATOR_NUM, ID_INDICATOR_SCRL, ID_INDICATOR_OVR};
        if (!mStatusBar.Create(this) || !mStatusBar.SetIndicators(panes, 6)) return -1;
        return 0;
    }
    // Reached through ON_BAR_CREATECONTROL. Returning TRUE with pControl set supplies the control
    // for that ID; other IDs return FALSE.
    int OnCreateControl(LPCREATECONTROLSTRUCT lpCreateControl) {
        if (lpCreateControl->nID == kConcurrencyCombo) {
            // Set up before the bar makes its box, as the system's frame does it.
            auto* combo = new CXTPControlComboBox;
            for (const char* n : {" 1", " 2", " 3"})
                combo->AddString(n);
            combo->SetWidth(50);
            combo->SetCurSel(1);
            combo->SetTooltip("Concurrent simulations");
            // Made disabled here, and the idle pass leaves it disabled because no update handler
            // covers ID 25.
            combo->SetEnabled(FALSE);
            lpCreateControl->pControl = combo;
            return TRUE;
        }
        if (lpCreateControl->nID != kEngineCombo) return FALSE;
        auto* combo = new CXTPControlComboBox;
        for (const char* e : {"In process", "Local process", "Remote"})
            combo->AddString(e);
        combo->SetCurSel(0);
        combo->SetWidth(120);
        lpCreateControl->pControl = combo;
        return TRUE;
    }
    // Bound by ON_BAR_EXECUTE to kEngineCombo. It records the selection of the control that sent
    // the notification, which only a user's activation does.
    void OnEngineExecute(NMHDR* pNMHDR, LRESULT* pResult) {
        auto* nm = reinterpret_cast<TControlNotify*>(pNMHDR);
        mnChosenEngine = static_cast<CXTPControlComboBox*>(nm->pControl)->GetCurSel();
        *pResult = 1;
    }
    void OnRun() { ++mnRuns; }
    // mbRunEnabled lets a test flip Run's state between idle passes.
    void OnUpdateRun(CCmdUI* pCmdUI) { pCmdUI->Enable(mbRunEnabled); }
    void OnUpdateStop(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
    // Sets the position pane's text on every idle pass.
    void OnUpdatePosition(CCmdUI* pCmdUI) {
        pCmdUI->Enable(TRUE);
        pCmdUI->SetText("Ln 1, Col 1");
    }

    CXTPToolBar* mpStandard = nullptr;
    CXTPToolBar* mpSimulation = nullptr;
    CXTPStatusBar mStatusBar;
    // Stays -1 until an execute notification arrives, so a test can tell that none came.
    int mnChosenEngine = -1;
    int mnRuns = 0;
    bool mbRunEnabled = true;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TTestFrame, CXTPMDIFrameWnd)
BEGIN_MESSAGE_MAP(TTestFrame, CXTPMDIFrameWnd)
ON_BAR_CREATECONTROL()
ON_BAR_EXECUTE(kEngineCombo, &TTestFrame::OnEngineExecute)
ON_COMMAND(kRun, &TTestFrame::OnRun)
ON_UPDATE_COMMAND_UI(kRun, &TTestFrame::OnUpdateRun)
ON_UPDATE_COMMAND_UI(kStop, &TTestFrame::OnUpdateStop)
ON_UPDATE_COMMAND_UI(kPositionPane, &TTestFrame::OnUpdatePosition)
END_MESSAGE_MAP()

// Command bars whose popups are answered by the test.
class TScriptedCommandBars : public CXTPCommandBars {
    DECLARE_DYNCREATE(TScriptedCommandBars)
public:
    // Returns mnAnswer instead of showing a menu, so a test chooses what the popup picks.
    UINT TrackPopup(CMenu*, CPoint) override { return mnAnswer; }
    UINT mnAnswer = 0;
};
IMPLEMENT_DYNCREATE(TScriptedCommandBars, CXTPCommandBars)

class CmdBarsFrameTest : public ::testing::Test {
protected:
    // Toolbar resources and strings are registered before LoadFrame because OnCreate reads them.
    // In the ID lists, zero entries are not counted as controls: resource 1 has 17 entries with
    // four zeros, giving 13 controls, and resource 138 has 12 entries with four zeros, giving 8.
    void SetUp() override {
        test::gEnsureQtApplication();
        qctrl::gSetPngResourceFolder(VARKON_RESOURCES_DIR "/png");
        cmdbars::gSetToolBarResource(1, {32825, 57601, 57603, 57607, 0, 57636, 57635, 57634, 57637,
                                         57643, 57644, 0, 32776, 0, 32803, 0, 32814});
        cmdbars::gSetToolBarResource(
            138, {32839, kRun, 0, kEngineCombo, 25, 0, kStop, 32782, 0, 32827, 0, 32869});
        // The text before the newline is the status prompt (checked after OnMenuSelect), and the
        // part after it is the tooltip.
        mfc::gSetString(kRun, "Run the active netlist\nRun Simulation");
        mfc::gSetString(kPositionPane, "             ");
        mfc::gSetString(ID_INDICATOR_CAPS, "CAP");
        mfc::gSetString(ID_INDICATOR_OVR, "OVR");
        // String for document template 602, used by the picture test.
        mfc::gSetString(602, "\nNetlist\nNetlist\nNetlists (*.sp)\n.sp\n\n");
        mpApp = new CWinApp("CmdBarsTest");
        mpFrame = new TTestFrame;
        ASSERT_TRUE(mpFrame->LoadFrame(600));
        mpApp->m_pMainWnd = mpFrame;
        mpFrame->GetWidget()->resize(900, 560);
        mpFrame->ShowWindow(SW_SHOW);
        // Processing events lets the shown frame lay itself out before the tests inspect it.
        QApplication::processEvents();
    }
    void TearDown() override {
        mpApp->CloseAllDocuments(TRUE);
        // m_pMainWnd may be null here, because the layout test clears it before destroying its own
        // frame.
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        // Deferred deletions are flushed while the application still exists.
        test::gFlushDeletes();
        delete mpApp;
    }
    CWinApp* mpApp = nullptr;
    TTestFrame* mpFrame = nullptr;
};

TEST_F(CmdBarsFrameTest, ToolbarsCarryTheirCommandsAndImages) {
    ASSERT_NE(mpFrame->mpStandard, nullptr);
    EXPECT_EQ(mpFrame->mpStandard->GetControlCount(), 13);
    EXPECT_EQ(mpFrame->mpSimulation->GetControlCount(), 8);
    EXPECT_EQ(mpFrame->mpStandard->GetImageSize(), 16);
    EXPECT_FALSE(mpFrame->mpStandard->FindControl(57601)->GetAction()->icon().isNull());
    EXPECT_EQ(mpFrame->mpSimulation->FindControl(kRun)->GetAction()->toolTip().toStdString(),
              "Run Simulation");
    // The two toolbars share one row.
    QMainWindow* window = mpFrame->GetMainWindowWidget();
    // DockRightOf puts Simulation in the top area with no break before it, so it sits on
    // Standard's row.
    EXPECT_EQ(window->toolBarArea(mpFrame->mpSimulation->GetQToolBar()), Qt::TopToolBarArea);
    EXPECT_FALSE(window->toolBarBreak(mpFrame->mpSimulation->GetQToolBar()));

    // A new toolbar's buttons are made whole: no button is changed once the bar has it (each
    // change lays the button out again), and each has its picture and its tooltip.
    struct TChangeCounter : QObject {
        int changed = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ActionChanged) ++changed;
            return false;
        }
    } counter;
    CXTPToolBar* another = mpFrame->GetCommandBars()->Add("Another");
    another->GetQToolBar()->installEventFilter(&counter);
    // A first load onto a fresh bar must raise no change events.
    ASSERT_TRUE(CToolBarPng::LoadToolBar_Png(another, 138, 3221, 3228));
    EXPECT_EQ(counter.changed, 0);
    EXPECT_EQ(another->GetImageSize(), 16);
    EXPECT_FALSE(another->FindControl(kRun)->GetAction()->icon().isNull());
    EXPECT_EQ(another->FindControl(kRun)->GetAction()->toolTip().toStdString(), "Run Simulation");
    // Loaded again (a new button size), the pictures change in place.
    ASSERT_TRUE(CToolBarPng::LoadToolBar_Png(another, 138, 3222, 3229));
    EXPECT_EQ(another->GetImageSize(), 24);
    EXPECT_GT(counter.changed, 0);
    another->GetQToolBar()->removeEventFilter(&counter);

    // A strip that is missing fails the load.
    CXTPToolBar* extra = mpFrame->GetCommandBars()->Add("Extra");
    EXPECT_FALSE(CToolBarPng::LoadToolBar_Png(extra, 1, 9999, 9998));
}

TEST_F(CmdBarsFrameTest, ButtonsFollowUpdateHandlersAndSendTheirCommands) {
    // The idle pass runs the update handlers and copies their enabled state onto the actions.
    mpFrame->OnIdleUpdateCmdUI();
    QAction* run = mpFrame->mpSimulation->FindControl(kRun)->GetAction();
    QAction* stop = mpFrame->mpSimulation->FindControl(kStop)->GetAction();
    QAction* pause = mpFrame->mpSimulation->FindControl(32782)->GetAction();
    EXPECT_TRUE(run->isEnabled());
    EXPECT_FALSE(stop->isEnabled());  // its handler says no
    EXPECT_FALSE(pause->isEnabled()); // nobody handles it
    run->trigger();
    // The triggered command is handled once events are processed, giving one run.
    QApplication::processEvents();
    EXPECT_EQ(mpFrame->mnRuns, 1);

    mpFrame->mbRunEnabled = false;
    mpFrame->OnIdleUpdateCmdUI();
    EXPECT_FALSE(run->isEnabled());
}

TEST_F(CmdBarsFrameTest, ComboBoxChoiceReachesTheFrameAsExecuteNotification) {
    auto* combo =
        dynamic_cast<CXTPControlComboBox*>(mpFrame->mpSimulation->FindControl(kEngineCombo));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 3);
    // SetCurSel from code sends no execute notification, so mnChosenEngine stays -1.
    combo->SetCurSel(1); // a program's choice is not the user's
    EXPECT_EQ(mpFrame->mnChosenEngine, -1);
    QComboBox* box = combo->GetComboBox();
    box->setCurrentIndex(2);
    // Emitting activated stands in for the user's choice; index 2 is "Remote".
    emit box->activated(2);
    EXPECT_EQ(mpFrame->mnChosenEngine, 2);
}

// A combo box reaches the frame by its execute notification, which no command handler stands
// for: the idle pass leaves it as the frame set it. It is never narrower than asked, and wider
// only as far as its widest item needs.
TEST_F(CmdBarsFrameTest, ComboBoxesKeepTheFramesStateAndRoomForTheirItems) {
    auto* engine = dynamic_cast<CXTPControlComboBox*>(mpFrame->mpSimulation->FindControl(kEngineCombo));
    auto* concurrency =
        dynamic_cast<CXTPControlComboBox*>(mpFrame->mpSimulation->FindControl(kConcurrencyCombo));
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(concurrency, nullptr);
    // No update handler exists for either combo ID, so the idle pass keeps the enabled states set
    // by the frame.
    mpFrame->OnIdleUpdateCmdUI();
    EXPECT_TRUE(engine->GetComboBox()->isEnabled());
    EXPECT_FALSE(concurrency->GetComboBox()->isEnabled()) << "as the frame made it";
    EXPECT_EQ(concurrency->GetComboBox()->currentText().toStdString(), " 2");
    EXPECT_EQ(concurrency->GetComboBox()->toolTip().toStdString(), "Concurrent simulations");
    concurrency->SetEnabled(TRUE);
    mpFrame->OnIdleUpdateCmdUI();
    EXPECT_TRUE(concurrency->GetComboBox()->isEnabled());

    // What the box's text field has room for, with the arrow and frame of the style in use.
    auto room = [](QComboBox* box) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.rect = QRect(0, 0, box->width(), box->height());
        return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    };
    // Asking for 20 pixels yields a wider box, and each item's text must fit the resulting field.
    engine->SetWidth(20);
    QComboBox* box = engine->GetComboBox();
    EXPECT_GT(box->width(), 20);
    for (int i = 0; i < box->count(); ++i)
        EXPECT_GE(room(box), box->fontMetrics().horizontalAdvance(box->itemText(i))) << box->itemText(i).toStdString();
    engine->SetWidth(400);
    EXPECT_EQ(box->width(), 400) << "the least width is kept";
    // Fifty pixels already fits " 1" to " 3", so that width is kept exactly.
    EXPECT_EQ(concurrency->GetComboBox()->width(), 50) << "its items fit the width asked for";
}

// View > Status Bar is the frame's own: enabled and ticked while the bar shows, and it hides and
// shows the bar.
TEST_F(CmdBarsFrameTest, TheStatusBarItemShowsAndHidesTheStatusBar) {
    // Builds a one-item popup and lets the frame's OnInitMenuPopup update it. It then returns only
    // the grayed and checked bits.
    auto state = [&]() {
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, ID_VIEW_STATUS_BAR, "&Status Bar");
        mpFrame->OnInitMenuPopup(&menu, 0, FALSE);
        return menu.GetMenuState(ID_VIEW_STATUS_BAR, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED);
    };
    EXPECT_EQ(state(), MF_CHECKED);
    // Each WM_COMMAND with this ID toggles the bar: the first hides it and the second shows it
    // again.
    mpFrame->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_TRUE(mpFrame->mStatusBar.GetWidget()->isHidden());
    EXPECT_EQ(state(), 0u) << "enabled, not ticked";
    mpFrame->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_FALSE(mpFrame->mStatusBar.GetWidget()->isHidden());
    EXPECT_EQ(state(), MF_CHECKED);
}

TEST_F(CmdBarsFrameTest, StatusPanesShowTextsAndUpdates) {
    EXPECT_EQ(mpFrame->mStatusBar.GetPaneCount(), 6);
    EXPECT_EQ(mpFrame->mStatusBar.CommandToIndex(kPositionPane), 1);
    // Message text goes to pane 0, the separator pane.
    mpFrame->SetMessageText("Ready to run");
    EXPECT_EQ(std::string(mpFrame->mStatusBar.GetPaneText(0)), "Ready to run");
    mpFrame->OnIdleUpdateCmdUI();
    EXPECT_EQ(std::string(mpFrame->mStatusBar.GetPaneText(1)), "Ln 1, Col 1");
    // No handler covers OVR, so its pane text is empty.
    EXPECT_EQ(std::string(mpFrame->mStatusBar.GetPaneText(5)), ""); // OVR: nobody says it is on
    // Selecting Run's menu item shows the part of its string before the newline.
    mpFrame->OnMenuSelect(kRun, 0, nullptr);                        // a menu item's prompt
    EXPECT_EQ(std::string(mpFrame->mStatusBar.GetPaneText(0)), "Run the active netlist");
}

TEST_F(CmdBarsFrameTest, ToolbarContextMenuListsToolbarsAndToggles) {
    // A frame with command bars of another class, as a system frame makes them.
    auto* frame = new TTestFrame;
    frame->InitCommandBars(RUNTIME_CLASS(TScriptedCommandBars));
    ASSERT_TRUE(frame->LoadFrame(600));
    auto* bars = dynamic_cast<TScriptedCommandBars*>(frame->GetCommandBars());
    ASSERT_NE(bars, nullptr);
    // The answer picks the second listed toolbar, Simulation; it was visible, so choosing it hides
    // it.
    bars->mnAnswer = ID_TOOLBAR_POPUP_FIRST + 1; // the user picks the second toolbar
    bars->ContextMenu(frame->mpStandard, CPoint(10, 10));
    const CMenu* shown = bars->GetLastContextMenu();
    ASSERT_NE(shown, nullptr);
    // Two items, one for each toolbar the frame made in OnCreate.
    ASSERT_EQ(shown->GetMenuItemCount(), 2u);
    CString title;
    shown->GetMenuString(0, title, MF_BYPOSITION);
    EXPECT_EQ(std::string(title), "Standard Toolbar");
    EXPECT_FALSE(frame->mpSimulation->IsVisible());
    // This frame is not the application's main window, so TearDown would not destroy it.
    frame->DestroyWindow();
}

TEST_F(CmdBarsFrameTest, LayoutIsKeptUnderTheProfileName) {
    mpFrame->mpSimulation->SetVisible(FALSE);
    mpFrame->SaveCommandBars("CommandBars");
    // Clearing m_pMainWnd first keeps TearDown from destroying the frame a second time.
    mpApp->m_pMainWnd = nullptr;
    mpFrame->DestroyWindow();
    QApplication::processEvents();

    mpFrame = new TTestFrame;
    ASSERT_TRUE(mpFrame->LoadFrame(600));
    mpApp->m_pMainWnd = mpFrame;
    mpFrame->ShowWindow(SW_SHOW);
    // A fresh frame shows Simulation until the saved layout is loaded over it.
    EXPECT_TRUE(mpFrame->mpSimulation->IsVisible());
    mpFrame->LoadCommandBars("CommandBars");
    EXPECT_FALSE(mpFrame->mpSimulation->IsVisible());
    EXPECT_TRUE(mpFrame->mpStandard->IsVisible());
}

TEST_F(CmdBarsFrameTest, PictureOfAFrameWithToolbarsStatusBarAndEditor) {
    // Template 602 uses the string set in SetUp. OpenDocumentFile(nullptr) makes a new document
    // shown in the editor view.
    auto* tmpl =
        new CMultiDocTemplate(602, RUNTIME_CLASS(qedit::TSpiceDoc), RUNTIME_CLASS(CMDIChildWnd),
                              RUNTIME_CLASS(qedit::TSpiceEditView));
    mpApp->AddDocTemplate(tmpl);
    auto* doc = dynamic_cast<qedit::TEditDocument*>(tmpl->OpenDocumentFile(nullptr));
    ASSERT_NE(doc, nullptr);
    doc->GetTextBuffer().LoadFromBuffer(
        "* RC low-pass\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1u\n.ac dec 10 1 1meg\n.end\n");
    // Maximising the child, if one is active, lets the editor fill the client area in the picture.
    if (CMDIChildWnd* child = mpFrame->MDIGetActive()) child->MDIMaximize();
    mpFrame->SetMessageText("Ready");
    mpFrame->OnIdleUpdateCmdUI();
    QApplication::processEvents();

    // The picture is saved beside the test executable so it can be inspected.
    const QImage picture = mpFrame->GetWidget()->grab().toImage();
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath("framework_frame.png");
    ASSERT_TRUE(picture.save(path));
    ASSERT_FALSE(picture.isNull());
    QSet<QRgb> colours;
    int keywordBlue = 0, runGreen = 0;
    // Counts distinct colours and the pixels that are strongly blue or strongly green, as the
    // comments on the tests name them.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            colours.insert(c.rgb());
            if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++keywordBlue; // ".ac", ".end"
            if (c.green() > 150 && c.red() < 90 && c.blue() < 120) ++runGreen;   // the Run button
        }
    }
    // More than 30 distinct colours means something was drawn.
    EXPECT_GT(colours.size(), 30) << "the picture is blank";
    EXPECT_GT(keywordBlue, 10) << "no coloured keyword in the editor";
    EXPECT_GT(runGreen, 10) << "no toolbar image";
}

} // namespace
