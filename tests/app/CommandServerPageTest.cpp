// The application settings sheet's server page against the command server itself, on a port of
// the system's choosing: Start shows the port it listens on, Stop waits for its thread, and it
// starts again.
#include "SettingsTestSupport.h"

#include "app/ServerControl.h"
#include "app/dialogs/TSetupApplicationDlg.h"
#include "control/server/ServerControl.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

class CommandServerPageTest : public test::TSettingsFixture {
protected:
    // Clears the process-wide server control, which otherwise keeps pointing at the test's adapter
    // after that adapter is destroyed when the test body ends.
    void TearDown() override {
        app::gSetServerControl(nullptr);
        test::TSettingsFixture::TearDown();
    }
};

TEST_F(CommandServerPageTest, StartShowsThePortStopWaitsAndItStartsAgain) {
    ::TServerControl server;
    const std::unique_ptr<app::TServerControl> control = app::gAdaptServerControl(server);
    app::gSetServerControl(control.get());
    qedit::TTextDocumentMgr documents;
    TSetupApplicationDlg sheet("Setup Application", documents);
    THttpServerSetup& page = sheet.mServerPage;
    const auto edit = [&](UINT id) { return qobject_cast<QLineEdit*>(page.GetDlgItem(static_cast<int>(id))->GetWidget()); };
    const auto click = [&](UINT id) {
        qobject_cast<QAbstractButton*>(page.GetDlgItem(static_cast<int>(id))->GetWidget())->click();
    };
    std::vector<std::pair<std::string, std::string>> shown; // port, status
    std::vector<int> states;
    std::vector<UINT> ports;
    // DoModal blocks until EndDialog, so the steps are queued with a zero delay and run once the
    // dialog's own event loop is going.
    QTimer::singleShot(0, [&]() {
        sheet.SetActivePage(&page);
        // Each record pairs what the page shows (port edit 1242, status edit 1247) with the
        // server's own state and port at that moment.
        const auto record = [&]() {
            shown.emplace_back(edit(1242)->text().toStdString(), edit(1247)->text().toStdString());
            states.push_back(server.GetServerState());
            ports.push_back(server.GetServerPort());
        };
        record();
        // The port field starts at "0", so the server takes a port of the system's choosing;
        // ports[1] must be that real port, not zero.
        click(1243); // Start on port 0
        record();
        click(1245); // Stop
        record();
        // The field is set back to "0" so the second Start again asks the system for a port.
        edit(1242)->setText("0");
        click(1243); // and Start again
        record();
        click(1245);
        record();
        sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    ASSERT_EQ(shown.size(), 5u);
    ASSERT_NE(ports[1], 0u);
    EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"0", "Server stopped."}));
    EXPECT_EQ(shown[1], (std::pair<std::string, std::string>{std::to_string(ports[1]), "Server running."}));
    EXPECT_EQ(shown[2].second, "Server stopped.");
    EXPECT_EQ(shown[3], (std::pair<std::string, std::string>{std::to_string(ports[3]), "Server running."}));
    EXPECT_NE(ports[3], 0u);
    EXPECT_EQ(shown[4].second, "Server stopped.");
    // State 2 goes with "Server stopped." and 1 with "Server running.", alternating with each
    // click.
    EXPECT_EQ(states, (std::vector<int>{2, 1, 2, 1, 2}));
    // Stopping an already stopped server must still report success.
    EXPECT_TRUE(server.StopAndWait());
}

} // namespace
