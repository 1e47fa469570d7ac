/*
 * Checks the faked display that win::gSetDisplayProvider installs, through the GetSystemMetrics
 * values it reports and through IntersectRect. TDisplaySwitch swaps in a TFixedDisplay built from
 * monitor rectangles, and its destructor puts the earlier provider back, so each block scope
 * confines one fake display. Read gathers the seven metrics into a Metrics value, and
 * ExpectMetrics compares them field by field. With no switch in place, the expected display is a
 * single 1920x1080 monitor at the origin.
 */
#include "platform/win/Display.h"

#include <gtest/gtest.h>

namespace {

// Installs a display for one test and brings back the one before.
class TDisplaySwitch {
public:
    // gSetDisplayProvider hands back the provider it replaces, and that provider is kept so the
    // destructor can restore it.
    explicit TDisplaySwitch(std::vector<RECT> monitors)
        : mPrevious(win::gSetDisplayProvider(std::make_shared<win::TFixedDisplay>(monitors))) {}
    // Restoring on destruction is what lets the tests check the default display again once a scope
    // closes.
    ~TDisplaySwitch() { win::gSetDisplayProvider(mPrevious); }

private:
    std::shared_ptr<win::TDisplayProvider> mPrevious;
};

struct Metrics {
    int x, y, cx, cy, screenX, screenY, monitors;
};

Metrics Read() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN),  GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
            GetSystemMetrics(SM_CXSCREEN),        GetSystemMetrics(SM_CYSCREEN),
            GetSystemMetrics(SM_CMONITORS)};
}

void ExpectMetrics(const Metrics& m, const Metrics& e) {
    EXPECT_EQ(m.x, e.x);
    EXPECT_EQ(m.y, e.y);
    EXPECT_EQ(m.cx, e.cx);
    EXPECT_EQ(m.cy, e.cy);
    EXPECT_EQ(m.screenX, e.screenX);
    EXPECT_EQ(m.screenY, e.screenY);
    EXPECT_EQ(m.monitors, e.monitors);
}

TEST(DisplayTest, DefaultIsOneFullHdMonitor) {
    ExpectMetrics(Read(), {0, 0, 1920, 1080, 1920, 1080, 1});
}

TEST(DisplayTest, VirtualScreenSpansEveryMonitorAndThePrimaryNamesTheScreen) {
    {
        // A monitor to the left of the primary one, and a taller one to its right, lower down.
        TDisplaySwitch display(
            {RECT{0, 0, 1920, 1080}, RECT{-1920, 0, 0, 1080}, RECT{1920, 200, 3120, 2120}});
        // The left edge is -1920, from the second monitor, and the right edge is 3120, from the
        // third, so the width is 3120 - (-1920) = 5040. The top is 0 and the bottom is 2120, so
        // the height is 2120. The screen size 1920x1080 comes from the monitor at the origin,
        // which is listed first.
        ExpectMetrics(Read(), {-1920, 0, 5040, 2120, 1920, 1080, 3});
    }
    {
        TDisplaySwitch display({});
        // An empty monitor list reports zero for every metric, the monitor count included.
        ExpectMetrics(Read(), {0, 0, 0, 0, 0, 0, 0});
    }
    // Both switches are gone by now, so the default single monitor must be back.
    ExpectMetrics(Read(), {0, 0, 1920, 1080, 1920, 1080, 1});
    EXPECT_EQ(GetSystemMetrics(89), 0); // a metric the display does not describe
}

TEST(DisplayTest, IntersectRectNeedsAnAreaInCommon) {
    struct Case {
        RECT a, b;
        BOOL meets;
        RECT overlap;
    };
    // Rectangles that only share an edge, or where one of them has no area, do not intersect, and
    // the overlap is expected to be all zeros.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}}, // an edge in common
        {{0, 0, 10, 10}, {-5, -5, -1, -1}, FALSE, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {2, 2, 2, 8}, FALSE, {0, 0, 0, 0}}, // an empty rectangle
        {{-1920, 0, 1920, 1080}, {-1000, 10, -200, 500}, TRUE, {-1000, 10, -200, 500}},
    };
    for (const Case& c : cases) {
        // The sevens act as a marker, so a failed call is seen to write zeros rather than leave
        // the output untouched.
        RECT r{7, 7, 7, 7};
        EXPECT_EQ(IntersectRect(&r, &c.a, &c.b), c.meets);
        EXPECT_EQ(r.left, c.overlap.left);
        EXPECT_EQ(r.top, c.overlap.top);
        EXPECT_EQ(r.right, c.overlap.right);
        EXPECT_EQ(r.bottom, c.overlap.bottom);
    }
}

} // namespace
