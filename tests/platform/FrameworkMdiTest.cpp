// The MDI frame on Qt: a child that hides instead of closing, the active child and the window
// menu skipping hidden children, tiling and cascading, a subclassed MDI client that sees every
// child window's destruction, and the size and place of a new child.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <QIcon>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A child frame whose close button only hides it, as a status window's does.
class THidingChild : public CMDIChildWnd {
    DECLARE_DYNCREATE(THidingChild)
public:
    void OnSysCommand(UINT nID, LPARAM lParam) override {
        if (nID == SC_CLOSE) {
            ShowWindow(SW_HIDE);
            return;
        }
        CMDIChildWnd::OnSysCommand(nID, lParam);
    }
};
IMPLEMENT_DYNCREATE(THidingChild, CMDIChildWnd)

// The MDI client taken over by the frame, as a system frame does.
class TClientWnd : public CWnd {
public:
    LRESULT OnMDIDestroy(WPARAM wParam, LPARAM) {
        if (CWnd* child = CWnd::FromHandle(reinterpret_cast<HWND>(wParam))) {
            child->ShowWindow(SW_HIDE);
            mWasVisible.push_back(child->IsWindowVisible() != FALSE);
        }
        ++mnDestroyed;
        return Default();
    }
    int mnDestroyed = 0;
    std::vector<bool> mWasVisible;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TClientWnd, CWnd)
ON_MESSAGE(WM_MDIDESTROY, &TClientWnd::OnMDIDestroy)
END_MESSAGE_MAP()

class FrameworkMdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        mfc::gSetString(802, "\nText\nText\nText Files (*.txt)\n.txt\n\n");
        mfc::gSetString(810, "\nStatus\n\n\n\n\n");
        mpApp = new CWinApp("MdiTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(800));
        mpApp->m_pMainWnd = mpFrame;
        mpFrame->GetWidget()->resize(800, 600);
        mpFrame->ShowWindow(SW_SHOW);
        ASSERT_TRUE(mClient.SubclassWindow(mpFrame->m_hWndMDIClient));
        mpText =
            new CMultiDocTemplate(802, RUNTIME_CLASS(qedit::TEditDocument),
                                  RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(qedit::TEditView));
        mpStatus =
            new CMultiDocTemplate(810, RUNTIME_CLASS(qedit::TEditDocument),
                                  RUNTIME_CLASS(THidingChild), RUNTIME_CLASS(qedit::TEditView));
        mpApp->AddDocTemplate(mpText);
        mpApp->AddDocTemplate(mpStatus);
        mpStatusDoc = mpStatus->OpenDocumentFile(nullptr);
        mpFirst = mpText->OpenDocumentFile(nullptr);
        mpSecond = mpText->OpenDocumentFile(nullptr);
        ASSERT_TRUE(mpStatusDoc && mpFirst && mpSecond);
        test::gFlushDeletes();
    }
    void TearDown() override {
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
    }
    static CMDIChildWnd* FrameOf(CDocument* doc) {
        POSITION pos = doc->GetFirstViewPosition();
        return dynamic_cast<CMDIChildWnd*>(doc->GetNextView(pos)->GetParentFrame());
    }

    CWinApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    TClientWnd mClient;
    CMultiDocTemplate* mpText = nullptr;
    CMultiDocTemplate* mpStatus = nullptr;
    CDocument* mpStatusDoc = nullptr;
    CDocument* mpFirst = nullptr;
    CDocument* mpSecond = nullptr;
};

// A document window carries its template's icon, not the toolkit's logo.
TEST_F(FrameworkMdiTest, ChildrenCarryTheirTemplatesIcon) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 160));
    const QString path = folder.filePath("802.png");
    ASSERT_TRUE(image.save(path));
    mfc::gSetIconResource(802, path.toStdString());
    CDocument* doc = mpText->OpenDocumentFile(nullptr);
    mfc::gSetIconResource(802, std::string());
    ASSERT_NE(doc, nullptr);
    const QIcon icon = FrameOf(doc)->GetSubWindow()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(200, 30, 160));
}

TEST_F(FrameworkMdiTest, ChildThatHidesStaysAliveAndIsNeverActive) {
    CMDIChildWnd* status = FrameOf(mpStatusDoc);
    status->MDIActivate();
    EXPECT_EQ(mpFrame->MDIGetActive(), status);

    status->GetSubWindow()->close(); // the close button
    test::gFlushDeletes();
    EXPECT_FALSE(status->IsWindowVisible());
    EXPECT_EQ(mpFrame->GetChildFrames().size(), 3u); // still there
    CMDIChildWnd* active = mpFrame->MDIGetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_NE(active, status);
    EXPECT_EQ(mClient.mnDestroyed, 0);

    // The window menu lists the visible children only.
    CMenu windowMenu;
    ASSERT_TRUE(mfc::gParseMenuScript(R"(
        MENUITEM "&Cascade", 57650
        MENUITEM "Tile &Horizontally", 57651
    )",
                                      windowMenu));
    mpFrame->OnInitMenuPopup(&windowMenu, 0, FALSE);
    EXPECT_EQ(windowMenu.GetMenuItemCount(), 2u + 1u + 2u); // items, separator, two children
    EXPECT_EQ(windowMenu.GetMenuState(AFX_IDM_FIRST_MDICHILD + 2, MF_BYCOMMAND),
              static_cast<UINT>(-1));

    // Shown again, it is a child like the others.
    status->ActivateFrame(SW_SHOW);
    EXPECT_TRUE(status->IsWindowVisible());
    EXPECT_EQ(mpFrame->MDIGetActive(), status);
}

TEST_F(FrameworkMdiTest, ClosingAChildGoesThroughTheSubclassedClient) {
    CMDIChildWnd* first = FrameOf(mpFirst);
    const HWND client = mpFrame->m_hWndMDIClient;
    EXPECT_EQ(CWnd::FromHandle(client), &mClient); // subclassing kept the handle
    first->GetSubWindow()->close();
    test::gFlushDeletes();
    EXPECT_EQ(mClient.mnDestroyed, 1);
    ASSERT_EQ(mClient.mWasVisible.size(), 1u);
    EXPECT_FALSE(mClient.mWasVisible[0]); // hidden before it went
    EXPECT_EQ(mpFrame->GetChildFrames().size(), 2u);
    EXPECT_EQ(mpText->GetFirstDocPosition() != nullptr, true); // the second document is still open
    EXPECT_EQ(mpApp->GetOpenDocumentCount(), 2);
}

TEST_F(FrameworkMdiTest, TileAndCascadeArrangeTheVisibleChildren) {
    CMDIChildWnd* status = FrameOf(mpStatusDoc);
    status->ShowWindow(SW_HIDE);
    const QRect hiddenBefore = status->GetSubWindow()->geometry();
    mpFrame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_VERT, 0);
    const QRect a = FrameOf(mpFirst)->GetSubWindow()->geometry();
    const QRect b = FrameOf(mpSecond)->GetSubWindow()->geometry();
    EXPECT_EQ(a.top(), b.top());
    EXPECT_NE(a.left(), b.left());
    EXPECT_EQ(a.width() + b.width(), mpFrame->GetMdiArea()->viewport()->width());
    mpFrame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_HORZ, 0);
    EXPECT_EQ(FrameOf(mpFirst)->GetSubWindow()->geometry().left(),
              FrameOf(mpSecond)->GetSubWindow()->geometry().left());
    EXPECT_EQ(status->GetSubWindow()->geometry(), hiddenBefore);
    EXPECT_FALSE(status->IsWindowVisible());
}

TEST_F(FrameworkMdiTest, NewChildrenHaveRoomForTheirViewAndCascade) {
    // The fixture opened the status child, then two text children, each asking for no size.
    const QSize client = mpFrame->GetMdiArea()->viewport()->size();
    const QRect first = FrameOf(mpFirst)->GetSubWindow()->geometry();
    const QRect second = FrameOf(mpSecond)->GetSubWindow()->geometry();
    for (const QRect& child : {first, second}) {
        EXPECT_GE(child.width(), client.width() / 2);
        EXPECT_GE(child.height(), client.height() / 2);
        EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(child)) << child.x() << "," << child.y();
    }
    // One step down and right from the one before, so that both title bars show.
    EXPECT_GT(second.top(), first.top());
    EXPECT_EQ(second.top() - first.top(), second.left() - first.left());
    POSITION pos = mpFirst->GetFirstViewPosition();
    EXPECT_GT(mpFirst->GetNextView(pos)->GetWidget()->height(), client.height() / 3);
}

} // namespace
