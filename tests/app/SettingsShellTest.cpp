// The settings through the started window: both settings sheets, opened by the window's commands
// and answered as a user would, keep their values over a restart and shape what the next run and
// the command server do; the language page re-translates the menus at once; the server page stops
// and starts the real command server; the compile list compiles through the stand-in; the
// packager leaves the active netlist in an archive under the name its preview showed.
#include "tests/app/ShellFixture.h"

#include "app/dialogs/TCompileVerilogDlg.h"
#include "app/dialogs/TSaveArchiveDlg.h"
#include "app/dialogs/TSetupApplicationDlg.h"
#include "app/dialogs/TSetupSimDlg.h"
#include "control/server/ServerControl.h"
#include "platform/win/Registry.h"
#include "platform/win/ReplacementFile.h"
#include "simulation/TSimStruct.h"

#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipStream.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

using namespace testshell;

// Dialog controls by id, as the user reaches them.
QLineEdit* Edit(CWnd& dialog, UINT id) {
    // Each helper expects the id to exist. GetDlgItem's result is used without a null check.
    return qobject_cast<QLineEdit*>(dialog.GetDlgItem(static_cast<int>(id))->GetWidget());
}
QAbstractButton* Button(CWnd& dialog, UINT id) {
    return qobject_cast<QAbstractButton*>(dialog.GetDlgItem(static_cast<int>(id))->GetWidget());
}
std::string Text(CWnd& dialog, UINT id) {
    CString text;
    dialog.GetDlgItem(static_cast<int>(id))->GetWindowText(text);
    return text.GetString();
}
QPushButton* SheetButton(CPropertySheet& sheet, QDialogButtonBox::StandardButton which) {
    auto* box = sheet.GetWidget()->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}
void SetChecked(CWnd& dialog, UINT id, bool checked) {
    // Clicks only when the state differs, so the page's handlers run as after a user's toggle. A
    // repeat call with the same value does nothing.
    if (Button(dialog, id)->isChecked() != checked) Button(dialog, id)->click();
}

// Whether a TCP connection to the port on loopback is accepted.
bool Connects(unsigned port) {
    // SOCK_CLOEXEC keeps the probe socket out of any process the application starts meanwhile.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback connect fails at once when nothing listens on the port.
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // With no newline left, rfind gives npos, npos + 1 wraps to 0, and the whole text is returned.
    return text.substr(text.rfind('\n') + 1);
}

class SettingsShellTest : public ShellFixture {
protected:
    void TearDown() override {
        ShellFixture::TearDown();
        // The language is the process's; the next test starts in English whatever happened here.
        qlang::gSetLanguage("English");
    }

    // Runs one of the window's commands; a modal dialog it opens is answered by a TModalAnswer.
    void Command(UINT id) { Frame()->SendMessage(WM_COMMAND, id, 0); }

    std::vector<TSimStruct*> Jobs() {
        const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
        // Copies the queue's jobs so the caller holds a snapshot that later queue changes do not
        // alter.
        return std::vector<TSimStruct*>(jobs.begin(), jobs.end());
    }
    static bool Ended(const TSimStruct* job) {
        // The atomic state is loaded once, so all three comparisons test the same value.
        const TeSimState state = job->meState.load();
        return state == SimStateFinished || state == SimStateFailed || state == SimStateStopped;
    }
    // The newest job once it has ended.
    TSimStruct* LastJobEnded() {
        const auto jobs = Jobs();
        if (jobs.empty()) return nullptr;
        TSimStruct* job = jobs.back();
        // Waits only on the newest job. Gives null when the queue is empty or WaitFor gives up.
        return WaitFor([&] { return Ended(job); }) ? job : nullptr;
    }

    std::vector<std::string> MenuTitles() {
        std::vector<std::string> titles;
        for (QAction* action : Frame()->GetMainWindowWidget()->menuBar()->actions())
            titles.push_back(action->text().toStdString());
        return titles;
    }

    fs::path OpenExample(const std::string& name) {
        const fs::path netlist = CopyExample(name);
        // Opens through CWinApp's own OpenDocumentFile, qualified by name, and expects a document
        // back.
        EXPECT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
        return netlist;
    }
};

TEST_F(SettingsShellTest, SimulationSettingsSurviveARestartAndShapeTheNextRun) {
    ASSERT_TRUE(Start());
    const fs::path results = mFolder / "results";
    fs::create_directories(results);
    {
        // The answer object is scoped to this block, so it handles only the sheet that the next
        // Command opens.
        TModalAnswer<TSetupSimDlg> answer([&](TSetupSimDlg& sheet) {
            sheet.SetActivePage(&sheet.mOptionsPage);
            Edit(sheet.mOptionsPage, 1018)->setText("-shell_marker");
            sheet.SetActivePage(&sheet.mOutputPage);
            Edit(sheet.mOutputPage, 1267)->setText(QString::fromStdString(results.string()));
            sheet.SetActivePage(&sheet.mVerilogPage);
            sheet.mVerilogPage.GetDlgItem(1271)->SetWindowText("-top tb");
            SheetButton(sheet, QDialogButtonBox::Ok)->click();
        });
        // SendMessage returns only after the command's modal sheet has closed, so the values are
        // stored by the next line.
        Command(TMainFrame::ID_SIMULATION_SETTINGS);
    }
    // Restarting proves the values come back from the stored profile, not from the previous
    // window.
    Close(false);
    ASSERT_TRUE(Start());

    // The sheet of the new start shows what was entered.
    std::vector<std::string> shown;
    {
        TModalAnswer<TSetupSimDlg> answer([&](TSetupSimDlg& sheet) {
            shown.push_back(sheet.GetWidget()->windowTitle().toStdString());
            sheet.SetActivePage(&sheet.mOptionsPage);
            shown.push_back(Text(sheet.mOptionsPage, 1018));
            sheet.SetActivePage(&sheet.mOutputPage);
            shown.push_back(Text(sheet.mOutputPage, 1267));
            sheet.SetActivePage(&sheet.mVerilogPage);
            shown.push_back(Text(sheet.mVerilogPage, 1271));
            SheetButton(sheet, QDialogButtonBox::Cancel)->click();
        });
        Command(TMainFrame::ID_SIMULATION_SETTINGS);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Simulation Settings", "-shell_marker", results.string(), "-top tb"}));

    // The next run goes to the results folder and hands the simulator the arguments.
    OpenExample("rc_transient.sp");
    Command(TMainFrame::ID_SIMULATION_RUN);
    TSimStruct* job = LastJobEnded();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->meState.load(), SimStateFinished);
    const fs::path log = results / "rc_transient" / "rc_transient.log";
    EXPECT_EQ(fs::path(job->msOutputFile.GetString()), log);
    const std::string text = ReadFile(log);
    // These notes show that both arguments reached the simulator, since the run's log mentions
    // each one.
    EXPECT_NE(text.find("Note: \"-shell_marker\" is not used"), std::string::npos) << text;
    EXPECT_NE(text.find("Note: \"-top\" is not used"), std::string::npos) << text;
    // Nothing is written beside the netlist once an output folder is set.
    EXPECT_FALSE(fs::exists(mFolder / "rc_transient"));
    // gtest evaluates the streamed message only on failure, so front() is reached only when the
    // list is not empty.
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

TEST_F(SettingsShellTest, ApplicationSettingsSurviveARestartAndTheServerLogsTheNextRequests) {
    if (!fs::exists("/usr/bin/curl")) GTEST_SKIP() << "no curl";
    ASSERT_TRUE(Start());
    const fs::path serverLog = mFolder / "server.log";
    {
        TModalAnswer<TSetupApplicationDlg> answer([&](TSetupApplicationDlg& sheet) {
            sheet.SetActivePage(&sheet.mServerPage);
            SetChecked(sheet.mServerPage, 1236, true);
            Edit(sheet.mServerPage, 1237)->setText(QString::fromStdString(serverLog.string()));
            sheet.SetActivePage(&sheet.mProgramsPage);
            Edit(sheet.mProgramsPage, 1255)->setText("/usr/bin/diff");
            SheetButton(sheet, QDialogButtonBox::Ok)->click();
        });
        Command(TMainFrame::ID_SETUP_APPLICATION);
    }
    // OK made the log file, and nothing has been logged yet.
    ASSERT_TRUE(fs::is_regular_file(serverLog));
    // OK creates the log file at once, but nothing is written until requests arrive.
    EXPECT_EQ(fs::file_size(serverLog), 0u);
    Close(false);
    ASSERT_TRUE(Start());

    std::vector<std::string> shown;
    bool logging = false;
    {
        TModalAnswer<TSetupApplicationDlg> answer([&](TSetupApplicationDlg& sheet) {
            sheet.SetActivePage(&sheet.mServerPage);
            logging = Button(sheet.mServerPage, 1236)->isChecked();
            shown.push_back(Text(sheet.mServerPage, 1237));
            sheet.SetActivePage(&sheet.mProgramsPage);
            shown.push_back(Text(sheet.mProgramsPage, 1255));
            SheetButton(sheet, QDialogButtonBox::Cancel)->click();
        });
        Command(TMainFrame::ID_SETUP_APPLICATION);
    }
    EXPECT_TRUE(logging);
    EXPECT_EQ(shown, (std::vector<std::string>{serverLog.string(), "/usr/bin/diff"}));

    ::TServerControl* server = mpApp->GetServer();
    ASSERT_NE(server, nullptr);
    // After a restart the server may not be listening yet, so the test polls rather than checking
    // once.
    ASSERT_TRUE(WaitFor([&] { return server->IsServerListening(); }));
    Curl({"-X", "POST", QString("http://127.0.0.1:%1/?prepare").arg(server->GetServerPort())});
    const std::string logged = ReadFile(serverLog);
    // The request is logged in the file chosen before the restart, so the logging setting outlived
    // the restart.
    EXPECT_NE(logged.find("{Prepare} Request received:"), std::string::npos) << logged;
}

TEST_F(SettingsShellTest, TheServerPageStopsAndStartsTheCommandServer) {
    ASSERT_TRUE(Start());
    ::TServerControl* server = mpApp->GetServer();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(WaitFor([&] { return server->IsServerListening(); }));
    // The port of the server as it started, used to test that Stop closes it.
    const unsigned first = server->GetServerPort();
    ASSERT_TRUE(Connects(first));

    struct TStep {
        std::string status;
        std::string port;
        bool connects;
    };
    std::vector<TStep> steps;
    unsigned second = 0;
    {
        TModalAnswer<TSetupApplicationDlg> answer([&](TSetupApplicationDlg& sheet) {
            THttpServerSetup& page = sheet.mServerPage;
            sheet.SetActivePage(&page);
            // Each step records the status text, the port field and whether the first port still
            // accepts connections.
            steps.push_back({Text(page, 1247), Text(page, 1242), Connects(first)});
            Button(page, 1245)->click(); // Stop
            steps.push_back({Text(page, 1247), Text(page, 1242), Connects(first)});
            // Port 0 lets the system choose a free port. The page then shows the chosen port,
            // which is read back.
            Edit(page, 1242)->setText("0");
            Button(page, 1243)->click(); // Start on a port of the system's choosing
            second = static_cast<unsigned>(std::strtoul(Text(page, 1242).c_str(), nullptr, 10));
            // The check on second keeps a failed parse from probing port 0.
            steps.push_back({Text(page, 1247), Text(page, 1242), second != 0 && Connects(second)});
            SheetButton(sheet, QDialogButtonBox::Cancel)->click();
        });
        Command(TMainFrame::ID_SETUP_APPLICATION);
    }
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].status, "Server running.");
    EXPECT_EQ(steps[0].port, std::to_string(first));
    EXPECT_TRUE(steps[0].connects);
    EXPECT_EQ(steps[1].status, "Server stopped.");
    EXPECT_FALSE(steps[1].connects);
    EXPECT_EQ(steps[2].status, "Server running.");
    EXPECT_NE(second, 0u);
    EXPECT_TRUE(steps[2].connects);
    // Cancel does not undo Start: the server stays on the new port.
    EXPECT_EQ(server->GetServerPort(), second);
    EXPECT_TRUE(Connects(second));
}

TEST_F(SettingsShellTest, TheLanguagePageReTranslatesTheMenusAtOnceAndAtTheNextStart) {
    ASSERT_TRUE(Start());
    const std::vector<std::string> english = MenuTitles();
    ASSERT_NE(std::find(english.begin(), english.end(), "&File"), english.end())
        << ::testing::PrintToString(english);

    std::vector<std::string> captions;
    // Returns the menu titles seen while the sheet is still open, or an empty list when the
    // language is not offered.
    const auto choose = [&](const char* language) {
        std::vector<std::string> whileOpen;
        TModalAnswer<TSetupApplicationDlg> answer([&](TSetupApplicationDlg& sheet) {
            captions.push_back(sheet.GetWidget()->windowTitle().toStdString());
            sheet.SetActivePage(&sheet.mLanguagePage);
            auto* combo = qobject_cast<QComboBox*>(sheet.mLanguagePage.GetDlgItem(1296)->GetWidget());
            const int index = combo->findText(language);
            if (index >= 0) {
                combo->setCurrentIndex(index);
                // setCurrentIndex does not emit activated, which answers only a user's choice, so
                // it is emitted by hand to apply the language.
                emit combo->activated(index);
                whileOpen = MenuTitles();
            }
            // The choice is kept even when the sheet is cancelled.
            SheetButton(sheet, QDialogButtonBox::Cancel)->click();
        });
        Command(TMainFrame::ID_SETUP_APPLICATION);
        return whileOpen;
    };

    const std::vector<std::string> german = choose("German");
    EXPECT_NE(std::find(german.begin(), german.end(), "&Datei"), german.end()) << ::testing::PrintToString(german);
    EXPECT_EQ(german.size(), english.size());
    // The menus stay translated after the sheet is cancelled.
    EXPECT_EQ(MenuTitles(), german);
    EXPECT_EQ(std::string(mpApp->CWinApp::GetProfileString("SimulationOptions", "UserInterfaceLanguage", "")),
              "German");

    Close(false);
    // The process language is reset before the restart, so German menus after Start can only come
    // from the stored choice.
    qlang::gSetLanguage("English");
    ASSERT_TRUE(Start());
    EXPECT_EQ(MenuTitles(), german);

    EXPECT_EQ(choose("English"), english);
    EXPECT_EQ(MenuTitles(), english);
    // The second sheet opens while German is active, so its caption is translated too.
    EXPECT_EQ(captions, (std::vector<std::string>{"Setup Application", "Anwendung einrichten"}));
}

TEST_F(SettingsShellTest, TheCompileListCompilesItsSourcesThroughTheStandIn) {
    ASSERT_TRUE(Start());
    const fs::path first = mFolder / "amp.va";
    // The quotes and the space test that the name survives the command line's quoting into the
    // record.
    const fs::path second = mFolder / "bias \"b\".vams";
    for (const fs::path& source : {first, second})
        std::ofstream(source) << "`include \"disciplines.vams\"\nmodule m(a); electrical a; endmodule\n";
    const fs::path database = mFolder / "va db";
    std::vector<std::string> listed;
    {
        TModalAnswer<TCompileVerilogDlg> answer([&](TCompileVerilogDlg& dialog) {
            // Adds both files as a drag and drop would.
            dialog.OnDropFiles({first.string().c_str(), second.string().c_str()});
            for (const CString& input : dialog.GetInputs())
                listed.push_back(input.GetString());
            Edit(dialog, TCompileVerilogDlg::kDatabase)->setText(QString::fromStdString(database.string()));
            Edit(dialog, TCompileVerilogDlg::kOptions)->setText("-top m");
            Button(dialog, IDOK)->click();
        });
        Command(TMainFrame::ID_COMPILE_VERILOG);
    }
    ASSERT_EQ(listed.size(), 2u);
    // The compile list queues exactly one job for both sources.
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = LastJobEnded();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mnKind, 2u);
    EXPECT_EQ(job->meState.load(), SimStateFinished);
    EXPECT_EQ(LastLine(ReadFile(job->msOutputFile.GetString())), "Verilog-AMS compiler completed");
    const std::string record = ReadFile(database / "varkon_vams.record");
    EXPECT_NE(record.find("source " + first.string() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("source " + second.string() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("setting -top m\n"), std::string::npos) << record;
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

TEST_F(SettingsShellTest, ThePackagerArchivesTheActiveNetlistUnderThePreviewedName) {
    ASSERT_TRUE(Start());
    const fs::path netlist = OpenExample("rc_transient.sp");
    const fs::path cases = mFolder / "cases";
    std::string preview, previewTimeOn;
    {
        TModalAnswer<TSaveArchiveDlg> answer([&](TSaveArchiveDlg& dialog) {
            Edit(dialog, 1305)->setText(QString::fromStdString(cases.string()));
            Edit(dialog, 1304)->setText("_case");
            SetChecked(dialog, 1018, true);  // Append Date
            SetChecked(dialog, 1295, true);  // Append Time
            // The preview is read with the time on, then with it off. The longer one must be the
            // shorter one plus "_" and the time.
            previewTimeOn = Text(dialog, 1306);
            SetChecked(dialog, 1295, false);
            preview = Text(dialog, 1306);
            // Run stores the choices as left, with the time off, and queues the packaging job.
            Button(dialog, IDOK)->click(); // Run
        });
        Command(TMainFrame::ID_PACKAGER);
    }
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(preview.rfind("rc_transient_case_20", 0), 0u) << preview;
    EXPECT_EQ(previewTimeOn.rfind(preview + "_", 0), 0u) << previewTimeOn;
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = LastJobEnded();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mnKind, 3u);
    EXPECT_EQ(job->meState.load(), SimStateFinished);

    // The simulator takes the date itself: only a day that turned during the run may differ.
    fs::path archive = cases / (preview + ".zip");
    // The simulator stamps the date when it runs. If the day turned meanwhile, the name is rebuilt
    // by a fresh dialog from the stored choices at the current time.
    if (!fs::exists(archive)) {
        TSaveArchiveDlg after; // the choices Run stored, at the time now
        after.msInput = netlist.string().c_str();
        const std::string later = std::string(after.BuildFileName());
        // An unchanged name means the archive is truly missing, so the test stops here.
        ASSERT_NE(later, preview) << "no archive " << archive;
        archive = cases / (later + ".zip");
    }
    std::vector<std::string> inCases;
    for (const auto& entry : fs::directory_iterator(cases))
        inCases.push_back(entry.path().filename().string());
    // The chosen folder holds the archive and nothing else.
    EXPECT_EQ(inCases, std::vector<std::string>{archive.filename().string()});

    std::ifstream in(archive, std::ios::binary);
    const Poco::Zip::ZipArchive zip(in);
    const auto header = zip.findHeader("rc_transient.sp");
    ASSERT_NE(header, zip.headerEnd());
    // Reading the directory leaves the stream at its end. Clearing eof and seeking to the start
    // lets ZipInputStream read the entry at its header's offset.
    in.clear();
    in.seekg(0);
    Poco::Zip::ZipInputStream entry(in, header->second);
    const std::string packed((std::istreambuf_iterator<char>(entry)), {});
    EXPECT_EQ(packed, ReadFile(netlist));
}

// A file-size limit stands in for a full disk while the settings are saved. It ends with the
// object, however the test ends.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        // SIGXFSZ would end the process when a write passes the limit. Ignoring it makes that
        // write fail with EFBIG, so the error reaches the code that saves.
        mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mPrevious);
        rlimit limit = mPrevious;
        // Only the soft limit is changed. The hard limit is kept, so the destructor can restore
        // the old soft limit.
        limit.rlim_cur = bytes;
        // When setrlimit fails, mbSet stays false and the destructor leaves the limit alone.
        mbSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() {
        if (mbSet) ::setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mPreviousHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool IsSet() const { return mbSet; }

private:
    rlimit mPrevious{};
    // The previous SIGXFSZ handler, put back by the destructor whatever setrlimit did.
    void (*mPreviousHandler)(int) = SIG_DFL;
    bool mbSet = false;
};

// Each sheet whose values cannot be written says so once, with the system's reason, after OK;
// the stored settings stay as they were and nothing of the failed saves is left.
TEST_F(SettingsShellTest, ASheetWhoseSaveFailsSaysSoOnceAndTheOldSettingsStay) {
    ASSERT_TRUE(Start());
    // Settings are stored in user.reg in this folder. Its content before any change is the
    // baseline every round compares with.
    const fs::path folder = win::gGetRegistryFolder();
    const std::string before = ReadFile(folder / "user.reg");
    ASSERT_FALSE(before.empty());
    const struct {
        const char* name;
        std::function<void()> change;
    } sheets[] = {
        {"simulation settings",
         [&] {
             TModalAnswer<TSetupSimDlg> answer([&](TSetupSimDlg& sheet) {
                 sheet.SetActivePage(&sheet.mOptionsPage);
                 Edit(sheet.mOptionsPage, 1018)->setText("-arguments_that_make_the_file_longer");
                 SheetButton(sheet, QDialogButtonBox::Ok)->click();
             });
             Command(TMainFrame::ID_SIMULATION_SETTINGS);
         }},
        {"application settings",
         [&] {
             TModalAnswer<TSetupApplicationDlg> answer([&](TSetupApplicationDlg& sheet) {
                 sheet.SetActivePage(&sheet.mProgramsPage);
                 Edit(sheet.mProgramsPage, 1255)
                     ->setText("/usr/bin/a_diff_program_with_a_long_name");
                 SheetButton(sheet, QDialogButtonBox::Ok)->click();
             });
             Command(TMainFrame::ID_SETUP_APPLICATION);
         }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        mpBoxes->mTexts.clear();
        {
            // The limit equals the file's current size. Both changes make the file longer, so the
            // save fails. The block lifts the limit before the checks read files.
            const TFileSizeLimit full(before.size());
            ASSERT_TRUE(full.IsSet());
            sheet.change();
        }
        ASSERT_EQ(mpBoxes->mTexts.size(), 1u) << testing::PrintToString(mpBoxes->mTexts);
        const std::string& text = mpBoxes->mTexts[0];
        EXPECT_EQ(text.rfind("The settings could not be saved.\n", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("The settings could not be saved.\n").size())
            << "the reason follows";
        // The file must match the baseline byte for byte after the failed save.
        EXPECT_TRUE(ReadFile(folder / "user.reg") == before);
        // No temporary file from the failed save may remain in the folder.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(win::gIsSaveTemporaryName(entry.path().filename().string()))
                << entry.path();
    }
}

} // namespace
