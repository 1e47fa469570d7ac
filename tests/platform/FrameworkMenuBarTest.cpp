// The frame's menu bar on Qt: it shows the menu of the active child or the frame's own, its
// popups hold the menu's items when they open, and switching between menus again and again
// leaves no menus behind.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test starts with an MDI main frame loaded from menu resource 860 (titles File and Help) and
// one document template whose child frames carry menu 862 (File with a Recent submenu, Edit,
// Window); the tests open and close documents of that template to switch the bar between the two.
class FrameworkMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        // Menu resources are registered before LoadFrame and the template are built, since both
        // look their menu up by id; ASSERT_TRUE ends the set-up at once if a script is rejected.
        ASSERT_TRUE(mfc::gSetMenuResource(860, R"(
            POPUP "&File"
            BEGIN
                MENUITEM "&New", 57600
                MENUITEM "E&xit", 57665
            END
            POPUP "&Help"
            BEGIN
                MENUITEM "&About", 57664
            END
        )"));
        ASSERT_TRUE(mfc::gSetMenuResource(862, R"(
            POPUP "&File"
            BEGIN
                MENUITEM "&New", 57600
                MENUITEM "&Close", 57602
                POPUP "&Recent"
                BEGIN
                    MENUITEM "One", 41201
                    MENUITEM "Two", 41202
                END
            END
            POPUP "&Edit"
            BEGIN
                MENUITEM "&Undo", 57643
            END
            POPUP "&Window"
            BEGIN
                MENUITEM "&Cascade", 57650
            END
        )"));
        // The template is constructed with id 862 below, so its string resource is registered
        // under the same id as its menu.
        mfc::gSetString(862, "\nText\nText\nText Files (*.txt)\n.txt\n\n");
        mpApp = new CWinApp("MenuBarTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(860));
        // Making the frame the main window lets TearDown find it through m_pMainWnd and destroy it
        // after the documents are closed.
        mpApp->m_pMainWnd = mpFrame;
        // A fixed width gives the bar a known room for titles; the overflow test counts on twelve
        // long titles not fitting into 800 pixels.
        mpFrame->GetWidget()->resize(800, 600);
        mpFrame->ShowWindow(SW_SHOW);
        mpText = new CMultiDocTemplate(862, RUNTIME_CLASS(qedit::TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                       RUNTIME_CLASS(qedit::TEditView));
        mpApp->AddDocTemplate(mpText);
        test::gFlushDeletes();
    }
    void TearDown() override {
        // Documents are closed before the main window goes, so their child frames are torn down
        // while the frame still exists; the app is deleted last, after the deferred deletions have
        // run.
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
    }

    // The bar of the frame's Qt main window; the framework rebuilds its actions whenever the shown
    // menu changes, so callers re-read it rather than keep actions.
    QMenuBar* Bar() { return mpFrame->GetMainWindowWidget()->menuBar(); }
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        // Texts keep their ampersands, so expectations are written as "&File", not "File".
        for (QAction* action : Bar()->actions()) titles.push_back(action->text().toStdString());
        return titles;
    }
    QMenu* Popup(const std::string& title) {
        // Returns the menu of the first title that matches exactly; a plain command title has no
        // menu and yields nullptr, as does a title that is absent.
        for (QAction* action : Bar()->actions())
            if (action->text().toStdString() == title) return action->menu();
        return nullptr;
    }
    // The popup's items as it opens: command ids, 0 for a separator, -1 for a submenu.
    static std::vector<int> Opened(QMenu* menu) {
        // Emitting the signal runs whatever fills the popup on opening, so the items can be read
        // without showing the popup or running an event loop.
        emit menu->aboutToShow();
        std::vector<int> items;
        for (QAction* action : menu->actions())
            items.push_back(action->menu() ? -1 : static_cast<int>(mfc::gActionCommandId(action)));
        return items;
    }

    CWinApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    CMultiDocTemplate* mpText = nullptr;
};

// A frame that shows no menu (a pane's frame inside a view) gets no bar for it.
TEST_F(FrameworkMenuBarTest, AFrameWithoutAMenuHasNoBar) {
    auto* pane = new CFrameWnd;
    // Resource id 0 and WS_CHILD make a frame nested in the main frame, with no menu of its own to
    // load.
    ASSERT_TRUE(pane->LoadFrame(0, WS_CHILD | WS_VISIBLE, mpFrame));
    ASSERT_NE(pane->GetMainWindowWidget(), nullptr);
    EXPECT_EQ(pane->GetMainWindowWidget()->menuWidget(), nullptr);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Help"})) << "the window's own bar stays";
    pane->DestroyWindow();
    test::gFlushDeletes();
}

TEST_F(FrameworkMenuBarTest, BarFollowsTheActiveChildAndPopupsHoldTheirItems) {
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Help"}));
    EXPECT_TRUE(Bar()->isVisible());
    ASSERT_NE(Popup("&File"), nullptr);
    // Items come out in the order of the resource script.
    EXPECT_EQ(Opened(Popup("&File")), (std::vector<int>{57600, 57665}));

    // Opened from the bar, a popup is shown with its items, sized to them, below its title.
    QMenu* help = Popup("&Help");
    ASSERT_NE(help, nullptr);
    // The title's rectangle is in the bar's coordinates; its center is clicked and its bottom-left
    // corner is mapped to screen coordinates below.
    const QRect title = Bar()->actionGeometry(help->menuAction());
    QTest::mouseClick(Bar(), Qt::LeftButton, Qt::NoModifier, title.center());
    // qWaitFor keeps processing events until the popup is visible or the default timeout runs out.
    ASSERT_TRUE(QTest::qWaitFor([help] { return help->isVisible(); }));
    ASSERT_EQ(help->actions().size(), 1);
    EXPECT_EQ(mfc::gActionCommandId(help->actions().front()), 57664u);
    EXPECT_EQ(help->size(), help->sizeHint());
    EXPECT_EQ(help->geometry().left(), Bar()->mapToGlobal(title.bottomLeft()).x());
    // Hiding the popup ends its display before the bar is switched to the document's menu.
    help->hide();

    // A null path creates a new untitled document with a child frame, and the active child's menu
    // 862 replaces the frame's.
    CDocument* document = mpText->OpenDocumentFile(nullptr);
    ASSERT_NE(document, nullptr);
    test::gFlushDeletes();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Edit", "&Window"}));
    EXPECT_TRUE(Bar()->isVisible());
    QMenu* file = Popup("&File");
    ASSERT_NE(file, nullptr);
    // The third item is the Recent submenu, so it reads as -1.
    EXPECT_EQ(Opened(file), (std::vector<int>{57600, 57602, -1}));
    QMenu* recent = file->actions().back()->menu();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(Opened(recent), (std::vector<int>{41201, 41202}));

    // With the only document closed no child is active, and the bar returns to the frame's menu
    // 860.
    document->OnCloseDocument();
    test::gFlushDeletes();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Help"}));
}

TEST_F(FrameworkMenuBarTest, SwitchingMenusAndOpeningPopupsLeavesNoMenusBehind) {
    // findChildren searches recursively, so submenus owned by popups are counted too.
    auto menusNow = [this] { return Bar()->findChildren<QMenu*>().size(); };
    CDocument* document = mpText->OpenDocumentFile(nullptr);
    ASSERT_NE(document, nullptr);
    test::gFlushDeletes();
    // Open every popup and submenu once, so that the count holds everything they make.
    Opened(Popup("&File"));
    Opened(Popup("&File")->actions().back()->menu());
    test::gFlushDeletes();
    // The baseline is taken after every popup and submenu has opened once, so later rounds that
    // make nothing new keep the same count.
    const auto withDocument = menusNow();

    for (int round = 0; round < 5; ++round) {
        Opened(Popup("&File"));
        Opened(Popup("&File")->actions().back()->menu());
        test::gFlushDeletes();
        EXPECT_EQ(menusNow(), withDocument) << "round " << round;
    }
    // Each round opens and closes a second document, so the bar is switched and rebuilt as the
    // active child changes, then the popups are opened again.
    for (int round = 0; round < 5; ++round) {
        CDocument* other = mpText->OpenDocumentFile(nullptr);
        ASSERT_NE(other, nullptr);
        test::gFlushDeletes();
        other->OnCloseDocument();
        test::gFlushDeletes();
        Opened(Popup("&File"));
        Opened(Popup("&File")->actions().back()->menu());
        test::gFlushDeletes();
        EXPECT_EQ(menusNow(), withDocument) << "round " << round;
    }
    document->OnCloseDocument();
    test::gFlushDeletes();
    // After the last document closes the frame's own titles are back.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Help"}));
}

TEST_F(FrameworkMenuBarTest, TitlesBothMenusHaveKeepTheirMenusAndOpenWithTheItemsOfTheirNewPlace) {
    // A document menu with a title between the two of the frame's, and a command of its own.
    ASSERT_TRUE(mfc::gSetMenuResource(866, R"(
        POPUP "&File"
        BEGIN
            MENUITEM "&Close", 57602
        END
        POPUP "&Edit"
        BEGIN
            MENUITEM "&Undo", 57643
        END
        MENUITEM "&Run", 41250
        POPUP "&Help"
        BEGIN
            MENUITEM "&Index", 57667
        END
    )"));
    mfc::gSetString(866, "\nNotes\nNotes\nNotes (*.not)\n.not\n\n");
    auto* notes = new CMultiDocTemplate(866, RUNTIME_CLASS(qedit::TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                        RUNTIME_CLASS(qedit::TEditView));
    mpApp->AddDocTemplate(notes);
    // QPointer turns null if the popup is deleted, so the checks below tell whether the rebuild
    // kept these menus or made new ones.
    const QPointer<QMenu> file = Popup("&File"), help = Popup("&Help");
    ASSERT_FALSE(file.isNull());
    ASSERT_FALSE(help.isNull());

    CDocument* document = notes->OpenDocumentFile(nullptr);
    ASSERT_NE(document, nullptr);
    test::gFlushDeletes();
    // The order comes from the document's menu: Run, a plain command, sits between Edit and Help.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Edit", "&Run", "&Help"}));
    EXPECT_TRUE(Bar()->isVisible());
    // The frame's File and Help popups are reused for the document's titles of the same text
    // rather than replaced.
    EXPECT_EQ(Popup("&File"), file.data());
    EXPECT_EQ(Popup("&Help"), help.data());
    EXPECT_EQ(Opened(file), std::vector<int>{57602});
    EXPECT_EQ(Opened(help), std::vector<int>{57667}) << "Help is the fourth title now, not the second";
    EXPECT_EQ(Opened(Popup("&Edit")), std::vector<int>{57643});
    // Index 2 is the Run title in the order checked above.
    QAction* run = Bar()->actions()[2];
    EXPECT_EQ(run->menu(), nullptr);
    EXPECT_EQ(mfc::gActionCommandId(run), 41250u);

    document->OnCloseDocument();
    test::gFlushDeletes();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Help"}));
    EXPECT_EQ(Popup("&Help"), help.data());
    // Back in the frame's menu, the same Help popup opens with the frame's item again, not the one
    // it held under the document.
    EXPECT_EQ(Opened(help), std::vector<int>{57664});
    EXPECT_EQ(Opened(file), (std::vector<int>{57600, 57665}));
}

TEST_F(FrameworkMenuBarTest, TheBarsOwnMenuForTitlesThatDoNotFitOutlivesTheRebuilds) {
    // A document whose menu has more titles than the window is wide.
    std::string script;
    for (int k = 0; k < 12; ++k)
        script += "POPUP \"A rather long menu title " + std::to_string(k) + "\"\nBEGIN\n MENUITEM \"Item\", " +
                  std::to_string(41300 + k) + "\nEND\n";
    ASSERT_TRUE(mfc::gSetMenuResource(864, script.c_str()));
    mfc::gSetString(864, "\nWide\nWide\nWide Files (*.wid)\n.wid\n\n");
    auto* wide = new CMultiDocTemplate(864, RUNTIME_CLASS(qedit::TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                       RUNTIME_CLASS(qedit::TEditView));
    mpApp->AddDocTemplate(wide);
    CDocument* document = wide->OpenDocumentFile(nullptr);
    ASSERT_NE(document, nullptr);
    test::gFlushDeletes();
    // Qt's menu bar shows a tool button with this object name when its titles do not fit; its menu
    // lists the titles left out.
    auto* more = Bar()->findChild<QToolButton*>("qt_menubar_ext_button");
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isVisible());
    // The extension menu belongs to the bar, not to the framework, so the QPointer checks that the
    // framework's rebuilds do not delete it.
    const QPointer<QMenu> hidden = more->menu();
    ASSERT_FALSE(hidden.isNull());

    // The shown menu changes back and forth: the bar is rebuilt each time.
    for (int round = 0; round < 3; ++round) {
        document->OnCloseDocument();
        test::gFlushDeletes();
        document = wide->OpenDocumentFile(nullptr);
        ASSERT_NE(document, nullptr);
        test::gFlushDeletes();
    }
    ASSERT_FALSE(hidden.isNull());
    EXPECT_EQ(more->menu(), hidden.data());
    ASSERT_TRUE(more->isVisible());
    // The button runs the menu's own loop; a turn of it sees the menu and closes it.
    bool shownWithTitles = false;
    // With the menu as context, the timer is dropped if the menu is deleted; the zero delay lets
    // the lambda run inside the menu's own loop once the click has started it.
    QTimer::singleShot(0, hidden.data(), [&hidden, &shownWithTitles] {
        shownWithTitles = hidden->isVisible() && !hidden->actions().isEmpty();
        hidden->close();
    });
    // The click only returns after the lambda closes the menu, so shownWithTitles is already set
    // when it is checked.
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(shownWithTitles);
    document->OnCloseDocument();
    test::gFlushDeletes();
}

} // namespace
