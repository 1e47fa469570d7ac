// The splash window's ini switch, size and closing.
#include "app/Splash.h"

#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/Patience.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two empty temporary folders stand in for the search path, always passed in the order mFirst then
// mSecond, so each test controls which ini files exist and where.
class SplashIni : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mFirst.isValid() && mSecond.isValid()); }
    // The stream truncates on open, so each call replaces the file's whole text; the case loop
    // relies on this to start every case afresh.
    static void Write(const QTemporaryDir& folder, const char* name, const char* text) {
        std::ofstream(folder.path().toStdString() + "/" + name) << text;
    }
    TSplashSetting Read() {
        TSplashSetting setting;
        // mbFound takes the function's return value, and mbShow is only meaningful when that value
        // is true.
        setting.mbFound = ReadSplashScreenSetting(
            setting, {mFirst.path().toStdString(), mSecond.path().toStdString()});
        return setting;
    }

    QTemporaryDir mFirst;
    QTemporaryDir mSecond;
};

TEST_F(SplashIni, ValueDecidesInItsOwnSectionOnly) {
    struct TCase {
        const char* text;
        bool found, show;
    };
    // Section names match case-sensitively, keys ignore case and spaces around '=', comments and
    // blank lines are skipped, an empty value means no splash, and a following section header ends
    // the search.
    const TCase cases[] = {
        {"[Varkon GUI]\nShowSplashScreen=no\n", true, false},
        {"[Varkon GUI]\nshowsplashscreen = YES\n", true, true},
        {"[Varkon GUI]\n# comment\n\nShowSplashScreen=true\n", true, true},
        {"[Varkon GUI]\nShowSplashScreen=\n", true, false},
        {"[Other]\nShowSplashScreen=yes\n", false, false},
        {"[varkon gui]\nShowSplashScreen=yes\n", false, false},
        {"[Varkon GUI]\n[Next]\nShowSplashScreen=yes\n", false, false},
    };
    for (const TCase& c : cases) {
        Write(mFirst, "vknpro.ini", c.text);
        const TSplashSetting setting = Read();
        EXPECT_EQ(setting.mbFound, c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(setting.mbShow, c.show) << c.text;
        }
    }
}

// vknpro.ini is read first and vkngui.ini last; the last file found decides, even when it lacks
// the key.
TEST_F(SplashIni, LastFileFoundDecidesAndTheSearchTakesTheFirstHit) {
    EXPECT_FALSE(Read().mbFound); // no file: no opinion
    Write(mFirst, "vknpro.ini", "[Varkon GUI]\nShowSplashScreen=yes\n");
    Write(mFirst, "vkngui.ini", "[Something]\n");
    // vknpro.ini still says yes here, yet the existing vkngui.ini without the key leaves the
    // result not found.
    EXPECT_FALSE(Read().mbFound); // vkngui.ini, read last, has no opinion
    Write(mFirst, "vkngui.ini", "[Varkon GUI]\nShowSplashScreen=no\n");
    TSplashSetting setting = Read();
    EXPECT_TRUE(setting.mbFound);
    EXPECT_FALSE(setting.mbShow);
    // A second vkngui.ini later on the search path is not read.
    Write(mSecond, "vkngui.ini", "[Varkon GUI]\nShowSplashScreen=yes\n");
    // Only the first vkngui.ini along the folders is read, so mSecond's yes changes nothing and
    // mbShow stays false.
    EXPECT_FALSE(Read().mbShow);
}

TEST_F(SplashIni, TheSearchIsInTheProgramsFolderTheCurrentOneAndPathsEachOnceByTheirHostNames) {
    const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    const std::string first = mFirst.path().toStdString(), second = mSecond.path().toStdString();
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::filesystem::path current = std::filesystem::current_path();
    ::setenv("PATH", (first + "::" + second + ":" + first).c_str(), 1);
    std::filesystem::current_path(second);
    const std::vector<std::string> folders = gSplashIniFolders();
    // The current folder and PATH are restored before the check, so a failure cannot leave the
    // process changed for later tests.
    std::filesystem::current_path(current);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(folders, (std::vector<std::string>{program, second, first}));
}

// Percent is dpi*100/96 and sizes scale 518x302 by it, cut toward zero: 120 DPI gives 125%,
// 518*1.25 = 647.5 giving 647, and 302*1.25 = 377.5 giving 377.
TEST(SplashSize, ScaledFromNinetySixDpiCutTowardZero) {
    const struct {
        int dpi, percent, cx, cy;
    } cases[] = {{96, 100, 518, 302}, {144, 150, 777, 453}, {120, 125, 647, 377}, {192, 200, 1036, 604}};
    for (const auto& c : cases) {
        int cx = 0, cy = 0;
        gSplashWindowSize(c.dpi, cx, cy);
        EXPECT_EQ(gSplashScalePercent(c.dpi), c.percent) << c.dpi;
        EXPECT_EQ(cx, c.cx) << c.dpi;
        EXPECT_EQ(cy, c.cy) << c.dpi;
    }
}

TEST(SplashWindow, ShownOnceWhenEnabledAndClosedByItsTimer) {
    test::gEnsureQtApplication();
    // While disabled, ShowSplash creates nothing; once enabled, a second call keeps the first
    // instance.
    CSplashWnd::sbEnabled = false;
    CSplashWnd::ShowSplash(nullptr);
    EXPECT_EQ(CSplashWnd::spInstance, nullptr);

    CSplashWnd::sbEnabled = true;
    CSplashWnd::ShowSplash(nullptr);
    ASSERT_NE(CSplashWnd::spInstance, nullptr);
    CSplashWnd* first = CSplashWnd::spInstance;
    CSplashWnd::ShowSplash(nullptr);
    EXPECT_EQ(CSplashWnd::spInstance, first);
    QWidget* widget = first->GetWidget();
    EXPECT_TRUE(widget->isVisible());
    const QImage shot = widget->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_NE(shot.pixelColor(5, 5), shot.pixelColor(5, shot.height() - 5)); // a picture, not blank
    // The trace, three pixels high, where the damped sine starts and where it first peaks.
    ASSERT_EQ(shot.size(), QSize(CSplashWnd::kBitmapWidth, CSplashWnd::kBitmapHeight));
    const QRgb trace = qRgb(0xf0, 0xa0, 0x20);
    // The pixels one above and one below each point are trace-coloured, but three below is not.
    for (const QPoint at : {QPoint(30, 190), QPoint(56, 139)}) {
        EXPECT_EQ(shot.pixel(at.x(), at.y() - 1), trace) << at.x();
        EXPECT_EQ(shot.pixel(at.x(), at.y() + 1), trace) << at.x();
        EXPECT_NE(shot.pixel(at.x(), at.y() + 3), trace) << at.x();
    }

    // The timer must close the window within kPatience; afterwards spInstance is cleared.
    QSignalSpy gone(widget, &QObject::destroyed);
    ASSERT_TRUE(gone.wait(std::chrono::milliseconds(testsupport::kPatience).count()));
    EXPECT_EQ(CSplashWnd::spInstance, nullptr);
    // Switched off again so later tests do not get a splash.
    CSplashWnd::sbEnabled = false;
}

} // namespace
