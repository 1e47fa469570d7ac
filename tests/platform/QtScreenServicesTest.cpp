/*
 * Checks that after gInstallQtScreenServices the Win32 clipboard and monitor calls go through the
 * Qt application. Text set with SetClipboardData must be what QClipboard reads, and text set
 * through QClipboard must be what GetClipboardData returns. The monitor list must match Qt's
 * primary screen width and SM_CMONITORS. Both backends are reset to null at the end.
 */
#include "platform/win/Clipboard.h"
#include "platform/win/Display.h"
#include "platform/win/QtScreenServices.h"
#include "tests/platform/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>

namespace {

TEST(QtScreenServices, ClipboardAndScreensGoThroughQt) {
    test::gEnsureQtApplication(); // one application object for the whole test program
    ASSERT_TRUE(win::gInstallQtScreenServices());

    const char16_t text[] = u"netlist \u00E9";
    // sizeof text counts the terminating zero, so the block holds a terminated string.
    HGLOBAL block = GlobalAlloc(0, sizeof text);
    std::memcpy(GlobalLock(block), text, sizeof text);
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    CloseClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf16(text));

    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(data))), u"from elsewhere");
    GlobalUnlock(data);
    CloseClipboard();

    const std::vector<RECT> monitors = win::gGetMonitors();
    ASSERT_FALSE(monitors.empty());
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(monitors[0].right - monitors[0].left, g.width());
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), static_cast<int>(monitors.size()));

    // Clearing both backends keeps later tests in this program from reaching the Qt services.
    win::gSetClipboardBackend(nullptr);
    win::gSetDisplayProvider(nullptr);
}

} // namespace
