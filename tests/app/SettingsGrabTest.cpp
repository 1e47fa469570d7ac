// The settings windows as they are drawn offscreen: each sheet shows its tabs in order and every
// page and dialog draws more than a blank face.
#include "SettingsTestSupport.h"

#include "app/ServerControl.h"
#include "app/dialogs/TCompileVerilogDlg.h"
#include "app/dialogs/TSaveArchiveDlg.h"
#include "app/dialogs/TSetupApplicationDlg.h"
#include "app/dialogs/TSetupSimDlg.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <set>

namespace {

// Distinct colours of a drawn window: a blank face has one or two.
std::size_t Colours(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

class SettingsGrabTest : public test::TSettingsFixture {
protected:
    // Every page drawn in turn: the tab texts, and the colours of the page drawn least.
    std::pair<std::vector<std::string>, std::size_t> GrabSheet(CPropertySheet& sheet) {
        std::vector<std::string> tabs;
        std::size_t fewest = 0;
        QTimer::singleShot(0, [&]() {
            auto* tabWidget = sheet.GetWidget()->findChild<QTabWidget*>("tabs");
            for (int i = 0; i < tabWidget->count(); ++i) {
                tabs.push_back(tabWidget->tabText(i).toStdString());
                sheet.SetActivePage(i);
                const std::size_t colours = Colours(sheet.GetWidget());
                fewest = i == 0 ? colours : std::min(fewest, colours);
            }
            sheet.EndDialog(IDCANCEL);
        });
        sheet.DoModal();
        return {tabs, fewest};
    }
    std::size_t GrabDialog(CDialog& dialog) {
        std::size_t colours = 0;
        QTimer::singleShot(0, [&]() {
            colours = Colours(dialog.GetWidget());
            dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
        return colours;
    }
};

TEST_F(SettingsGrabTest, SheetsShowTheirTabsInOrderAndDrawEveryPage) {
    qcore::gSetWineForTesting(false);
    TSetupSimDlg simulation("Simulation Settings");
    const auto [simTabs, simColours] = GrabSheet(simulation);
    EXPECT_EQ(simTabs, (std::vector<std::string>{"Options", "Remote Simulations", "Output",
                                                 "Quorin Ondrel Viewer", "Verilog-AMS"}));
    EXPECT_GT(simColours, 4u);

    qedit::TTextDocumentMgr documents;
    TSetupApplicationDlg application("Setup Application", documents);
    const auto [appTabs, appColours] = GrabSheet(application);
    ASSERT_EQ(appTabs.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(appTabs.begin() + 2, appTabs.end()),
              (std::vector<std::string>{"Language", "Varkon Server", "External Programs"}));
    EXPECT_GT(appColours, 4u);
}

TEST_F(SettingsGrabTest, DialogsDrawTheirControls) {
    TCompileVerilogDlg compile;
    EXPECT_GT(GrabDialog(compile), 4u);
    TSaveArchiveDlg archive;
    archive.msInput = "/home/u/amp.sp";
    EXPECT_GT(GrabDialog(archive), 4u);
}

} // namespace
