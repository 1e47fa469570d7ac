// The resizable docking bar: its geometry as tables, then a bar docked in a frame offscreen,
// dragged by its inner edge with synthetic mouse events, floated, and holding the report list.
#include "simulation/CResizableBar.h"

#include "platform/mfc/SysColor.h"
#include "platform/mfc/WinApp.h"
#include "simulation/CListCtrlVknEx.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/Patience.h"

#include <QCursor>
#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// ---- geometry

TEST(ResizableBarGeometry, TheDragZoneIsTheFivePixelsAlongTheInnerEdge) {
    // The client is 400 by 100. A bar docked at the bottom is dragged by rows 1 to 5 and a top bar
    // by rows 95 to 99; a left bar uses columns 395 to 399 and a right bar columns 1 to 5. So row
    // or column 0 of the inner edge is outside the zone, while a far edge's last row or column is
    // inside. An undocked bar has no zone at all.
    const CRect client(0, 0, 400, 100);
    struct TCase {
        TeDockSide side;
        CPoint point;
        bool inZone;
    } cases[] = {
        {TeDockSide::Bottom, {200, 0}, false}, {TeDockSide::Bottom, {200, 1}, true},
        {TeDockSide::Bottom, {200, 5}, true},  {TeDockSide::Bottom, {200, 6}, false},
        {TeDockSide::Top, {200, 94}, false},   {TeDockSide::Top, {200, 95}, true},
        {TeDockSide::Top, {200, 99}, true},    {TeDockSide::Top, {200, 100}, false},
        {TeDockSide::Left, {394, 50}, false},  {TeDockSide::Left, {395, 50}, true},
        {TeDockSide::Left, {399, 50}, true},   {TeDockSide::Left, {400, 50}, false},
        {TeDockSide::Right, {0, 50}, false},   {TeDockSide::Right, {1, 50}, true},
        {TeDockSide::Right, {5, 50}, true},    {TeDockSide::Right, {6, 50}, false},
        {TeDockSide::None, {200, 1}, false},   {TeDockSide::None, {399, 99}, false},
    };
    // Each point is checked twice: once by the hit test and once by the zone's rectangle. The two
    // must agree point for point.
    for (const TCase& c : cases) {
        EXPECT_EQ(gHitTestSplitter(c.side, client, c.point), c.inZone)
            << static_cast<int>(c.side) << " at " << c.point.x << "," << c.point.y;
        // The zone's rectangle (where the sizing cursor shows) holds exactly these points.
        EXPECT_EQ(gSplitterZone(c.side, client).PtInRect(c.point), c.inZone)
            << static_cast<int>(c.side) << " at " << c.point.x << "," << c.point.y;
    }
}

// For a top bar the size is the bar point's y, and for a left bar it is its x. For a bottom bar it
// is 100 minus y, so y = -40 gives 140; for a right bar it is 400 minus x, so x = -50 gives 450. A
// size of 0 or less, a refusal, or a frame point on or past the frame's edge gives -1.
TEST(ResizableBarGeometry, ADragPointGivesASizeWhenTheBarAndTheFrameAllowIt) {
    const CRect bar(0, 0, 400, 100);
    const CRect frame(0, 0, 800, 600);
    // Records every question put to the bar's rule, so the loop below can check which dimension
    // was asked.
    std::vector<CSize> asked;
    // The bar accepts at least 30 wide and 20 high. kAnyBarSize passes for the dimension the
    // caller is not asking about.
    const TCanResize canResize = [&](int cx, int cy) {
        asked.emplace_back(cx, cy);
        return (cx == kAnyBarSize || cx >= 30) && (cy == kAnyBarSize || cy >= 20);
    };
    struct TCase {
        TeDockSide side;
        CPoint barPoint;
        CPoint framePoint;
        int size;
    } cases[] = {
        {TeDockSide::Top, {10, 50}, {10, 150}, 50},
        {TeDockSide::Top, {10, 0}, {10, 100}, -1},    // no height left
        {TeDockSide::Top, {10, 10}, {10, 110}, -1},   // the bar refuses it
        {TeDockSide::Top, {10, 500}, {10, 599}, 500}, // the frame's last row
        {TeDockSide::Top, {10, 501}, {10, 600}, -1},  // past the frame
        {TeDockSide::Bottom, {10, -40}, {10, 400}, 140},
        {TeDockSide::Bottom, {10, 100}, {10, 540}, -1}, // below the bar
        {TeDockSide::Bottom, {10, 90}, {10, 530}, -1},  // 10 high: refused
        {TeDockSide::Bottom, {10, -439}, {10, 1}, 539},
        {TeDockSide::Bottom, {10, -440}, {10, 0}, -1}, // the frame's top
        {TeDockSide::Left, {120, 10}, {120, 90}, 120},
        {TeDockSide::Left, {0, 10}, {0, 90}, -1},
        {TeDockSide::Left, {20, 10}, {20, 90}, -1},
        {TeDockSide::Left, {800, 10}, {800, 90}, -1},
        {TeDockSide::Right, {-50, 10}, {300, 90}, 450},
        {TeDockSide::Right, {400, 10}, {750, 90}, -1},
        {TeDockSide::Right, {-350, 10}, {0, 90}, -1},
        {TeDockSide::None, {10, 3}, {10, 3}, -1},
    };
    for (const TCase& c : cases) {
        // Cleared per case, so the check below sees only the questions this case caused.
        asked.clear();
        EXPECT_EQ(gTrackSize(c.side, c.barPoint, c.framePoint, bar, frame, canResize), c.size)
            << static_cast<int>(c.side) << " at " << c.barPoint.x << "," << c.barPoint.y;
        // The bar is asked for the one dimension the side decides.
        for (const CSize& size : asked)
            EXPECT_EQ(gIsHorizontalSide(c.side) ? size.cx : size.cy, kAnyBarSize);
    }
}

// With a view of 700 by 400, a horizontal bar in a dock bar takes the view width plus the border
// allowance (702) and its current height (150). A vertical one takes its current width (201) and
// the dock bar height plus the allowance (382). Without a main window, or floating without
// stretch, the default size comes back and nothing is repositioned.
TEST(ResizableBarGeometry, FixedLayoutAnswersForEachState) {
    TFixedLayoutQuestion base;
    base.viewSize = CSize(700, 400);
    base.dockBarHeight = 380;
    base.borderAllowance = 2;
    base.defaultSize = CSize(300, 120);
    base.currentSize = CSize(201, 150);
    struct TCase {
        const char* what;
        bool mainWindow, floating, stretch, horizontal, inDockBar;
        CSize size;
        bool reposition;
    } cases[] = {
        {"no main window", false, false, true, true, true, {300, 120}, false},
        {"floating", true, true, false, true, true, {300, 120}, false},
        {"floating, stretched", true, true, true, true, true, {702, 150}, true},
        {"docked at the bottom", true, false, false, true, true, {702, 150}, true},
        {"horizontal, in no dock bar", true, false, false, true, false, {700, 150}, false},
        {"docked at the left", true, false, false, false, true, {201, 382}, true},
        {"vertical, in no dock bar", true, false, false, false, false, {100, 400}, false},
    };
    for (const TCase& c : cases) {
        // Each case starts from a copy of the same question, so a flag set in one case does not
        // carry into the next.
        TFixedLayoutQuestion q = base;
        q.mainWindow = c.mainWindow;
        q.floating = c.floating;
        q.stretch = c.stretch;
        q.horizontal = c.horizontal;
        q.inDockBar = c.inDockBar;
        const TBarLayout layout = gFixedLayout(q);
        EXPECT_EQ(layout.size, c.size) << c.what << ": " << layout.size.cx << "x" << layout.size.cy;
        EXPECT_EQ(layout.reposition, c.reposition) << c.what;
        // The control layout is only defined when a reposition is asked for. In that case it
        // matches the bar's size.
        if (c.reposition) {
            EXPECT_EQ(layout.controls, c.size) << c.what;
        }
    }
}

// Without LM_LENGTHY the length is a width, and with it a height. A refused length (below 100)
// leaves the size as it was but still answers true. Stretch or dock modes, or a zero starting
// width, answer false and leave the size alone.
TEST(ResizableBarGeometry, AFloatingBarTakesTheLengthsItAgreesTo) {
    const TCanResize atLeast100 = [](int cx, int cy) { return cx >= 100 && cy >= 100; };
    struct TCase {
        CSize before;
        int length;
        DWORD mode;
        bool floating;
        CSize after;
    } cases[] = {
        {{300, 200}, 150, LM_LENGTHY | LM_COMMIT, true, {300, 150}},
        {{300, 200}, 50, LM_LENGTHY, true, {300, 200}}, // refused
        {{300, 200}, 450, LM_COMMIT, true, {450, 200}},
        {{300, 200}, 99, 0, true, {300, 200}},
        {{300, 200}, 300, LM_HORZ, true, {300, 200}}, // no change
        {{300, 200}, 150, LM_LENGTHY | LM_STRETCH, false, {300, 200}},
        {{300, 200}, 150, LM_HORZDOCK, false, {300, 200}},
        {{300, 200}, 150, LM_VERTDOCK | LM_LENGTHY, false, {300, 200}},
        {{0, 200}, 150, LM_LENGTHY, false, {0, 200}},
    };
    for (const TCase& c : cases) {
        // The size is passed in and out: the call may overwrite it with the accepted length.
        CSize size = c.before;
        EXPECT_EQ(gFloatingLayout(size, c.length, c.mode, atLeast100), c.floating)
            << c.length << " mode " << c.mode;
        EXPECT_EQ(size, c.after) << c.length << " mode " << c.mode;
    }
}

// ---- the bar in a frame

constexpr UINT kListId = 1401;

// The simulation manager bar's shape: a report list inside, a least height and width.
class TSimBar : public CResizableBar {
public:
    CListCtrlVknEx mList;
    // Both minima start at 1, so any positive size passes until a test raises one.
    int mnMinWidth = 1;
    int mnMinHeight = 1;
    // Records every layout call in order; the tests read the last entry to see the latest layout.
    std::vector<CSize> mRepositioned;

    // kAnyBarSize is what the caller passes for the dimension it does not ask about. Letting it
    // through makes only the asked dimension decide.
    BOOL CanResize(int cx, int cy) override {
        return (cx == kAnyBarSize || cx >= mnMinWidth) && (cy == kAnyBarSize || cy >= mnMinHeight);
    }
    // The list fills the bar but for a margin that leaves the drag zone free.
    void RepositionControls(int cx, int cy) override {
        // Recorded even when the list has no window yet, because the bar is created and laid out
        // before its list exists.
        mRepositioned.emplace_back(cx, cy);
        // Each side loses a 6-pixel margin, 12 in all. The clamp keeps a bar smaller than 12
        // pixels from giving the list a negative size.
        if (mList.GetSafeHwnd() != nullptr)
            mList.MoveWindow(6, 6, std::max(cx - 12, 0), std::max(cy - 12, 0));
    }
};

// Turns a system colour into a QColor, so it can be compared with pixels from a grabbed image.
QColor Colour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

class ResizableBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        // The dialog template is registered before any bar is created, because Create reads its
        // sizes from it. It is 300 by 80 dialog units.
        mfc::TDialogTemplate bar("Simulations", 300, 80);
        mfc::gSetDialogTemplate(CResizableBar::kTemplateId, bar);
        mpApp = std::make_unique<CWinApp>("ResizableBarTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(0));
        // Registered as the main window, which the fixed layout's main-window case depends on.
        mpApp->m_pMainWnd = mpFrame;
        // The frame must accept docking before any bar can dock into it.
        mpFrame->EnableDocking(CBRS_ALIGN_ANY);
        // A frame of 900 by 700 leaves room above a bottom bar for the upward drags in the tests.
        mpFrame->GetWidget()->resize(900, 700);
    }
    void TearDown() override {
        if (mpFrame != nullptr) {
            // The main window pointer is cleared before the frame is destroyed, so the app never
            // holds a dangling frame.
            mpApp->m_pMainWnd = nullptr;
            mpFrame->DestroyWindow(); // the frame deletes itself
        }
        // Deferred deletions run before the app goes away; the app is reset last.
        test::gFlushDeletes();
        mpApp.reset();
    }
    QMainWindow* Window() const { return mpFrame->GetMainWindowWidget(); }
    static QWidget* Widget(CWnd& wnd) { return wnd.GetWidget(); }
    // A docked or floating bar's widget sits inside a QDockWidget. The cast gives null if the
    // parent is anything else.
    static QDockWidget* Dock(CWnd& bar) {
        return qobject_cast<QDockWidget*>(bar.GetWidget()->parentWidget());
    }
    // The drag line is looked up by object name on the main window; tests assert it exists before
    // using it.
    QWidget* Tracker() const { return Window()->findChild<QWidget*>("ResizableBarTracker"); }
    static QWidget* Grip(CWnd& bar) {
        return bar.GetWidget()->findChild<QWidget*>("ResizableBarGrip");
    }

    // A bar with its list, docked at the bottom and shown at its held height.
    void MakeBar(TSimBar& bar, CSize initial) {
        // The bar is created before its list, so its first layout calls happen while mList has no
        // window.
        ASSERT_TRUE(bar.Create(mpFrame, initial));
        bar.EnableDocking(CBRS_ALIGN_ANY);
        // This starting rectangle is temporary; the next RepositionControls call moves the list to
        // the bar's size less the margins.
        ASSERT_TRUE(bar.mList.Create(WS_CHILD | WS_VISIBLE | LVS_SHOWSELALWAYS, CRect(6, 6, 200, 80),
                                     &bar, kListId));
        // The three columns come to 410 pixels, which the highlight test relies on.
        bar.mList.InsertColumn(0, "Netlist", LVCFMT_LEFT, 160);
        bar.mList.InsertColumn(1, "Output", LVCFMT_LEFT, 160);
        bar.mList.InsertColumn(2, "State", LVCFMT_LEFT, 90);
        for (int i = 0; i < 3; ++i) {
            bar.mList.InsertItem(i, ("stage" + std::to_string(i) + ".sp").c_str());
            bar.mList.SetItemText(i, 1, "/home/u/runs/stage.raw");
        }
        mpFrame->ShowWindow(SW_SHOW);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
        // Waits until the bar widget actually shows at its held height, because docking lays it
        // out asynchronously.
        WaitForHeight(bar, bar.GetCurrentSize().cy);
    }
    static void WaitForHeight(CResizableBar& bar, int height) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Widget(bar)->height() == height; }))
            << "the bar is " << Widget(bar)->height() << " high, not " << height;
    }
    // The frame as painted, and the grey pixels of the tracker on one of its rows or columns.
    QImage Painted() const { return Window()->grab().toImage(); }
    // Walks along x when both points share a row, and along y otherwise. Both end points are
    // included, so (0,3) to (w-1,3) visits w pixels. Only pixels exactly equal to the grey-text
    // colour count.
    static int TrackerPixels(const QImage& image, QPoint from, QPoint to) {
        const QColor grey = Colour(GetSysColor(COLOR_GRAYTEXT));
        int count = 0;
        for (int x = from.x(), y = from.y(); x <= to.x() && y <= to.y();
             from.y() == to.y() ? ++x : ++y)
            count += image.pixelColor(x, y) == grey;
        return count;
    }
    // The tracker is painted on the frame, so bar coordinates are mapped into the main window's
    // coordinates before pixels are sampled.
    QPoint InFrame(CWnd& bar, QPoint p) const { return Widget(bar)->mapTo(Window(), p); }

    std::unique_ptr<CWinApp> mpApp;
    CMDIFrameWnd* mpFrame = nullptr;
};

TEST_F(ResizableBarTest, TakesItsSizesFromTheTemplateUnlessGivenOne) {
    TSimBar fromTemplate;
    // A zero size means no size was given, so both the current size and the default size fall back
    // to the template's size.
    ASSERT_TRUE(fromTemplate.Create(mpFrame, CSize(0, 0)));
    EXPECT_EQ(fromTemplate.GetTemplateSize(),
              CSize(mfc::gDluToPixelsX(300), mfc::gDluToPixelsY(80)));
    EXPECT_EQ(fromTemplate.GetCurrentSize(), fromTemplate.GetTemplateSize());
    EXPECT_EQ(fromTemplate.m_sizeDefault, fromTemplate.GetTemplateSize());
    EXPECT_EQ(fromTemplate.GetDlgCtrlID(), static_cast<int>(CResizableBar::kBarId));
    EXPECT_EQ(fromTemplate.GetBarStyle(), CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP | CBRS_SIZE_DYNAMIC);
    TSimBar missing;
    // Template 9999 was never registered, so Create must fail.
    EXPECT_FALSE(missing.Create(mpFrame, 9999, CBRS_ALIGN_BOTTOM, CResizableBar::kBarId))
        << "no template";
}

TEST_F(ResizableBarTest, IsDockedAtTheBottomAtItsCurrentSize) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    EXPECT_EQ(bar.GetCurrentSize(), CSize(260, 150));
    EXPECT_EQ(bar.GetDockSide(), TeDockSide::Bottom);
    // The frame's layout question laid the list out for the view's width and the bar's height.
    ASSERT_FALSE(bar.mRepositioned.empty());
    // The last layout call uses the view's width and the bar's held height, not the 260 held
    // width.
    EXPECT_EQ(bar.mRepositioned.back(), CSize(Window()->centralWidget()->width(), 150));
    // 150 less the 12 pixels of margin.
    EXPECT_EQ(Widget(bar.mList)->height(), 150 - 12);
}

// The view area and the bar are laid out in the same pass, in no promised order: the list takes
// the view's final width whichever of the two comes last.
TEST_F(ResizableBarTest, TheListFollowsTheFrameAsItGrowsAndShrinks) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    // The frame grows, shrinks and grows again. The list must track the view width each time,
    // whichever was laid out last.
    for (const QSize size : {QSize(1300, 800), QSize(700, 600), QSize(1100, 650)}) {
        Window()->resize(size);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return Window()->centralWidget()->width() > 0 &&
                   Widget(bar.mList)->width() == Window()->centralWidget()->width() - 12;
        }, testsupport::kPatienceMs)) << "frame " << size.width() << ": list " << Widget(bar.mList)->width() << ", view "
            << Window()->centralWidget()->width();
    }
}

TEST_F(ResizableBarTest, DraggingTheTopEdgeOfABottomBarResizesItThroughItsRules) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    QWidget* w = Widget(bar);
    const int x = w->width() / 2;

    // Row 0 and row 6 are not the edge; rows 1 to 5 are, with the sizing cursor.
    for (int y : {0, 6}) {
        // Rows 0 and 6 fall outside the zone, so a press there must not start a drag.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, y));
        EXPECT_FALSE(bar.IsTracking()) << y;
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, y));
    }
    // The sizing cursor shows over those rows, not over the list below them.
    QWidget* grip = Grip(bar);
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    // The grip covers exactly rows 1 to 5 across the full width, matching the zone from the
    // geometry test.
    EXPECT_EQ(grip->geometry(), QRect(0, 1, w->width(), 5));
    EXPECT_EQ(w->childAt(x, 3), grip);
    EXPECT_EQ(grip->cursor().shape(), Qt::SizeVerCursor);
    // At row 40 the widget under the mouse is the list, which keeps the arrow cursor.
    EXPECT_EQ(w->childAt(x, 40)->cursor().shape(), Qt::ArrowCursor);

    // Row 3 is inside the zone, so this press starts tracking and shows the line.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, 3));
    ASSERT_TRUE(bar.IsTracking());
    ASSERT_NE(Tracker(), nullptr);
    EXPECT_TRUE(Tracker()->isVisible());
    const QPoint left = InFrame(bar, QPoint(0, 3));
    const QPoint right = InFrame(bar, QPoint(w->width() - 1, 3));
    QImage image = Painted();
    // More than half the row is grey but not all of it, which shows a broken (dash-dot) line
    // rather than a solid one.
    const int drawn = TrackerPixels(image, left, right);
    EXPECT_GT(drawn, w->width() / 2) << "a line across the bar";
    EXPECT_LT(drawn, w->width()) << "dash-dot, not solid";

    // The tracker follows the mouse above the bar.
    QTest::mouseMove(w, QPoint(x, -57));
    // Grabbed again after the move; the line must have moved to row -57, 57 pixels above the bar.
    image = Painted();
    EXPECT_EQ(TrackerPixels(image, left, right), 0) << "the old line is gone";
    EXPECT_GT(TrackerPixels(image, InFrame(bar, QPoint(0, -57)), InFrame(bar, QPoint(w->width() - 1, -57))),
              w->width() / 2);

    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, -57));
    EXPECT_FALSE(bar.IsTracking());
    EXPECT_FALSE(Tracker()->isVisible());
    // For a bottom bar the height is the bar's bottom minus the drop row: 150 minus (-57) is 207.
    // The width stays 260.
    EXPECT_EQ(bar.GetCurrentSize(), CSize(260, 150 + 57));
    WaitForHeight(bar, 207);
    EXPECT_EQ(bar.mRepositioned.back().cy, 207);
}

TEST_F(ResizableBarTest, RefusedPointsSnapTheCursorBackAndChangeNothing) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    // Any height under 100 is now refused.
    bar.mnMinHeight = 100;
    QWidget* w = Widget(bar);
    const int x = w->width() / 2;
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, 3));
    ASSERT_TRUE(bar.IsTracking());
    // Row -10 gives 150 + 10 = 160, which is accepted, so the line moves there.
    QTest::mouseMove(w, QPoint(x, -10)); // 160 high: valid
    const QPoint line = InFrame(bar, QPoint(x, -10));

    // Row 70 gives 150 - 70 = 80, below the minimum. The cursor keeps its x but is put back on the
    // last accepted row.
    QTest::mouseMove(w, QPoint(x, 70)); // 80 high: refused
    EXPECT_EQ(QCursor::pos(), Window()->mapToGlobal(QPoint(InFrame(bar, QPoint(x, 70)).x(), line.y())));
    EXPECT_GT(TrackerPixels(Painted(), InFrame(bar, QPoint(0, -10)),
                            InFrame(bar, QPoint(w->width() - 1, -10))),
              0)
        << "the line stays where it was";
    // Above the frame's top: refused as well.
    const int aboveFrame = -InFrame(bar, QPoint(0, 0)).y() - 1;
    QTest::mouseMove(w, QPoint(x, aboveFrame));
    EXPECT_EQ(QCursor::pos().y(), Window()->mapToGlobal(line).y());

    // Releasing on a refused point keeps the last committed height, 150, and still removes the
    // line.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, 70));
    EXPECT_FALSE(bar.IsTracking());
    EXPECT_FALSE(Tracker()->isVisible()) << "the line goes even when nothing changes";
    EXPECT_EQ(bar.GetCurrentSize().cy, 150);
    // One event pass lets any relayout happen before the widget's height is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->height(), 150);
}

TEST_F(ResizableBarTest, TheDocksSeparatorCannotGoAroundTheRules) {
    // A plain dialog bar at the top shows that the separator drag is real: it resizes that one.
    CDialogBar plain;
    // A plain dialog bar at the top uses the same template. Its separator shows that a drag
    // reaches the frame at all.
    ASSERT_TRUE(plain.Create(mpFrame, CResizableBar::kTemplateId, CBRS_ALIGN_TOP, 0xE822));
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    bar.mnMinHeight = 100;
    // The frame moves a separator at its next event-loop pass after a mouse move.
    auto dragSeparator = [&](int fromY, int toY) {
        // The drag is sent to the main window itself, where the dock separators live.
        const int x = Window()->width() / 2;
        QTest::mousePress(Window(), Qt::LeftButton, {}, QPoint(x, fromY));
        QTest::mouseMove(Window(), QPoint(x, toY));
        QCoreApplication::processEvents();
        QTest::mouseRelease(Window(), Qt::LeftButton, {}, QPoint(x, toY));
        QCoreApplication::processEvents();
    };
    const QRect view = Window()->centralWidget()->geometry();
    const int plainHeight = Dock(plain)->height();
    // The top separator is taken as midway between the top dock's bottom and the view's top.
    const int topSeparator = (Dock(plain)->geometry().bottom() + view.top()) / 2;
    dragSeparator(topSeparator, topSeparator + 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dock(plain)->height() > plainHeight; }))
        << "the separator drag did not reach the frame";

    const QRect after = Window()->centralWidget()->geometry();
    // Taken from the view's geometry after the first drag, because the top bar grew and the view
    // moved.
    const int bottomSeparator = (after.bottom() + Dock(bar)->geometry().top()) / 2;
    // Dragging the separator up 80 would give 230, which the bar's rule allows; the height must
    // still stay 150.
    dragSeparator(bottomSeparator, bottomSeparator - 80);
    // Resizing the docks directly is a second route around the bar's rule, and must also leave it
    // at 150.
    Window()->resizeDocks({Dock(bar)}, {400}, Qt::Vertical);
    QCoreApplication::processEvents();
    EXPECT_EQ(Widget(bar)->height(), 150);
    EXPECT_EQ(bar.GetCurrentSize().cy, 150);
    plain.DestroyWindow();
}

TEST_F(ResizableBarTest, ABarAtTheLeftIsDraggedByItsRightEdge) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    // Docking at the left changes the inner edge from the top to the right side.
    mpFrame->DockControlBar(&bar, AFX_IDW_DOCKBAR_LEFT);
    ASSERT_EQ(bar.GetDockSide(), TeDockSide::Left);
    QWidget* w = Widget(bar);
    // Laid out down the frame's left side, at the held width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->width() == 260 && w->height() > 400; }));
    const int y = w->height() / 2;
    // At 260 wide, the zone is columns 255 to 259, the left-side rule from the geometry test.
    EXPECT_EQ(Grip(bar)->geometry(), QRect(255, 0, 5, w->height()));
    EXPECT_EQ(Grip(bar)->cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(257, y));
    ASSERT_TRUE(bar.IsTracking());
    const QImage image = Painted();
    EXPECT_GT(TrackerPixels(image, InFrame(bar, QPoint(257, 0)), InFrame(bar, QPoint(257, w->height() - 1))),
              w->height() / 2)
        << "a vertical line down the bar";
    // For a left bar the width is the drop x, so 320. The held height of 150 is untouched.
    QTest::mouseMove(w, QPoint(320, y));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(320, y));
    EXPECT_EQ(bar.GetCurrentSize(), CSize(320, 150));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->width() == 320; })) << w->width();
}

TEST_F(ResizableBarTest, AFloatingBarIsSizedThroughItsDynamicLayout) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    // The floating size is kept apart from the docked size.
    const CSize floating = bar.m_sizeDefault;
    mpFrame->FloatControlBar(&bar, CPoint(100, 100));
    ASSERT_TRUE(bar.IsFloating());
    EXPECT_EQ(bar.GetDockSide(), TeDockSide::None);
    QWidget* w = Widget(bar);
    QDockWidget* dock = Dock(bar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(floating.cx, floating.cy); }))
        << w->width() << "x" << w->height();

    // No drag zone on a floating bar.
    EXPECT_FALSE(Grip(bar)->isVisible());
    // Row 3 would be in the zone when docked; floating, the press must not start a drag.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 3));
    EXPECT_FALSE(bar.IsTracking());
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, 3));

    // A height the bar refuses is undone; one it takes becomes its floating size.
    bar.mnMinHeight = floating.cy - 10;
    dock->resize(dock->width(), dock->height() - 40);
    // The refused height is undone, so the widget returns to its floating height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->height() == floating.cy; })) << w->height();
    EXPECT_EQ(bar.m_sizeDefault, floating);
    // Growing by 30 and 25 is accepted, and becomes the new floating size.
    dock->resize(dock->width() + 30, dock->height() + 25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.m_sizeDefault.cy == floating.cy + 25; }));
    EXPECT_EQ(bar.m_sizeDefault, CSize(floating.cx + 30, floating.cy + 25));
    // The last layout used the new floating size.
    EXPECT_EQ(bar.mRepositioned.back(), bar.m_sizeDefault);
    EXPECT_EQ(bar.GetCurrentSize(), CSize(260, 150)) << "the docked size is another one";
}

TEST_F(ResizableBarTest, ADockedBarsListIsHighlightedAcrossTheWholeRow) {
    TSimBar bar;
    MakeBar(bar, CSize(260, 150));
    CListCtrlVknEx& list = bar.mList;
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Waits until the list's client width matches its widget, so the row bounds below use the
    // final width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.GetClientWidth() == Widget(list)->width(); }));
    // Columns total 410 pixels; the extra 60 keeps the sample point, 30 pixels in from the right
    // edge, clear of the last column.
    ASSERT_GT(Widget(list)->width(), 160 + 160 + 90 + 60) << "room right of the columns";
    const QImage image = Painted();
    RECT row1, row0;
    list.GetItemRect(1, &row1, LVIR_BOUNDS);
    list.GetItemRect(0, &row0, LVIR_BOUNDS);
    const int right = Widget(list)->width() - 30;
    const QPoint selected = Widget(list)->mapTo(Window(), QPoint(right, (row1.top + row1.bottom) / 2));
    const QPoint other = Widget(list)->mapTo(Window(), QPoint(right, (row0.top + row0.bottom) / 2));
    // The selected row's highlight reaches past the columns, while the unselected row shows the
    // list's text background there.
    EXPECT_EQ(image.pixelColor(selected), Colour(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(image.pixelColor(other), Colour(list.GetRememberedTextBkColor()));
}

} // namespace
