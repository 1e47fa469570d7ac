/*
 * Checks how saved window placements are prepared and restored against a fixed layout of two 1920
 * x 1080 monitors. Each test installs a display provider that lists the primary monitor and one to
 * its left. It then creates a hidden overlapping window at (100,100)-(500,400), and on tear down
 * it destroys the window and puts back the previous provider. Placements are built with Placement
 * and read back through NormalRect. Every check compares the window's normal rectangle, visibility
 * and show state after RestoreWindowPlacement or RestoreWindowPlacementHidden.
 */
#include "foundation/WindowPlacement.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Display.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <memory>

namespace {

// A monitor of 1920 x 1080 to the left of a primary one of the same size: the virtual screen
// starts at x = -1920 and is 3840 wide.
class WindowPlacementTest : public ::testing::Test {
protected:
    // Creates one offscreen QApplication for the whole suite, and only when none exists yet. argc
    // and argv are static because the application object keeps referring to them after this call
    // returns.
    static void SetUpTestSuite() {
        if (QApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_foundation";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        std::setlocale(LC_ALL, "C"); // the application object takes the environment's locale
    }

    void SetUp() override {
        // The old provider is kept so that TearDown can restore it and later suites see their own
        // displays.
        mPrevious = win::gSetDisplayProvider(std::make_shared<win::TFixedDisplay>(
            std::vector<RECT>{RECT{0, 0, 1920, 1080}, RECT{-1920, 0, 0, 1080}}));
        // The window is created without WS_VISIBLE, so it stays invisible until a placement shows
        // it; the first test relies on that.
        ASSERT_TRUE(mWindow.Create(nullptr, "placement", WS_OVERLAPPEDWINDOW,
                                   RECT{100, 100, 500, 400}, nullptr, 0));
    }
    void TearDown() override {
        mWindow.DestroyWindow();
        win::gSetDisplayProvider(mPrevious);
    }

    // Fills in a whole record: PrepareWindowPlacement sets the length, then come the given show
    // command and normal rectangle, with both the minimised and maximised positions at -1.
    static WINDOWPLACEMENT Placement(UINT showCmd, RECT normal) {
        WINDOWPLACEMENT p{};
        PrepareWindowPlacement(&p);
        p.showCmd = showCmd;
        p.ptMinPosition = POINT{-1, -1};
        p.ptMaxPosition = POINT{-1, -1};
        p.rcNormalPosition = normal;
        return p;
    }

    RECT NormalRect() const {
        WINDOWPLACEMENT now{};
        mWindow.GetWindowPlacement(&now);
        return now.rcNormalPosition;
    }

    std::shared_ptr<win::TDisplayProvider> mPrevious;
    CWnd mWindow;
};

TEST_F(WindowPlacementTest, PrepareSetsTheRecordLength) {
    WINDOWPLACEMENT p{};
    p.length = 7;
    EXPECT_EQ(PrepareWindowPlacement(&p), &p);
    // 44 is sizeof(WINDOWPLACEMENT): three UINTs, two POINTs and a RECT. The stale 7 must be
    // overwritten, and the same pointer must be returned so calls can be chained.
    EXPECT_EQ(p.length, 44u);
}

TEST_F(WindowPlacementTest, OnlyAPlacementThatMeetsTheVirtualScreenIsApplied) {
    // The screen ends at x = 1920, so a rectangle from x = 2500 lies wholly outside it. The
    // restore is refused without moving or showing the window.
    WINDOWPLACEMENT right = Placement(SW_SHOWNORMAL, RECT{2500, 100, 3000, 500});
    EXPECT_EQ(RestoreWindowPlacement(&right, &mWindow), FALSE);
    EXPECT_EQ(NormalRect().left, 100); // untouched
    EXPECT_FALSE(mWindow.IsWindowVisible());

    WINDOWPLACEMENT left = Placement(SW_SHOWNORMAL, RECT{-1000, 100, -400, 500});
    EXPECT_EQ(RestoreWindowPlacement(&left, &mWindow), TRUE);
    const RECT r = NormalRect();
    EXPECT_EQ(r.left, -1000);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, -400);
    EXPECT_EQ(r.bottom, 500);
    EXPECT_TRUE(mWindow.IsWindowVisible());
}

TEST_F(WindowPlacementTest, RectangleOnTheEdgeOrPartlyOffTheScreen) {
    struct Case {
        RECT normal;
        BOOL applied;
    };
    // Edges are exclusive. A rectangle that only shares the line x = 1920, x = -1920 or y = 1080
    // does not meet the screen. Any real overlap does, even the 120 x 10 corner (1800..1920,
    // 0..10) or a 20-pixel strip (-1920..-1900).
    const Case cases[] = {
        {{1920, 0, 2200, 300}, FALSE},    // touches the right edge only
        {{-2400, 0, -1920, 300}, FALSE},  // touches the left edge only
        {{100, 1080, 400, 1300}, FALSE},  // below the screen
        {{1800, -200, 2500, 10}, TRUE},   // a corner on the screen
        {{-2500, 500, -1900, 900}, TRUE}, // mostly off to the left
    };
    for (const Case& c : cases) {
        WINDOWPLACEMENT p = Placement(SW_SHOWNORMAL, c.normal);
        EXPECT_EQ(RestoreWindowPlacement(&p, &mWindow), c.applied) << c.normal.left;
        // gIsPlacementOnScreen must reach the same decision that RestoreWindowPlacement made.
        EXPECT_EQ(gIsPlacementOnScreen(p), c.applied != FALSE);
    }
}

TEST_F(WindowPlacementTest, MinimisedComesBackNormalAndMaximisedStays) {
    // The minimised show commands 2 and 6 are rewritten to 1 in the record itself, and the window
    // comes up shown and not iconic. The maximised command 3 is kept and applied.
    for (const UINT minimised : {2u, 6u}) {
        WINDOWPLACEMENT p = Placement(minimised, RECT{10, 10, 300, 300});
        EXPECT_EQ(RestoreWindowPlacement(&p, &mWindow), TRUE);
        EXPECT_EQ(p.showCmd, 1u) << minimised;
        EXPECT_FALSE(mWindow.IsIconic());
        EXPECT_TRUE(mWindow.IsWindowVisible());
    }
    WINDOWPLACEMENT p = Placement(3, RECT{10, 10, 300, 300});
    EXPECT_EQ(RestoreWindowPlacement(&p, &mWindow), TRUE);
    EXPECT_EQ(p.showCmd, 3u);
    EXPECT_TRUE(mWindow.IsZoomed());
}

TEST_F(WindowPlacementTest, HiddenRestoreAppliesTheRectangleButHides) {
    mWindow.ShowWindow(SW_SHOWNORMAL);
    WINDOWPLACEMENT p = Placement(SW_SHOWMAXIMIZED, RECT{-1500, 50, -900, 450});
    // The hidden variant applies the rectangle, writes show command 0 into the record and hides a
    // window that was visible. An off-screen rectangle returns FALSE and leaves the record's
    // command at 1.
    EXPECT_EQ(RestoreWindowPlacementHidden(&p, &mWindow), TRUE);
    EXPECT_EQ(p.showCmd, 0u);
    EXPECT_FALSE(mWindow.IsWindowVisible());
    EXPECT_EQ(NormalRect().left, -1500);

    WINDOWPLACEMENT off = Placement(SW_SHOWNORMAL, RECT{5000, 50, 5600, 450});
    EXPECT_EQ(RestoreWindowPlacementHidden(&off, &mWindow), FALSE);
    EXPECT_EQ(off.showCmd, 1u);
}

TEST_F(WindowPlacementTest, MissingRecordOrWindowIsNotApplied) {
    WINDOWPLACEMENT p = Placement(SW_SHOWNORMAL, RECT{10, 10, 300, 300});
    // A null record or a null window returns FALSE and nothing is applied.
    EXPECT_EQ(RestoreWindowPlacement(nullptr, &mWindow), FALSE);
    EXPECT_EQ(RestoreWindowPlacement(&p, nullptr), FALSE);
    EXPECT_EQ(RestoreWindowPlacementHidden(&p, nullptr), FALSE);
}

} // namespace
