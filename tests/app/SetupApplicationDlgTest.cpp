// The application settings sheet: the language list from a language folder and the code-page
// check, the server page driving a command server through its control object (a fake here:
// the server's own control object is not in the tree yet), the server log created only as a new
// file of the user's own, and the optical-library check that reads a library's symbols without
// ever loading it.
#include "SettingsTestSupport.h"

#include "app/ElfSymbols.h"
#include "app/ServerControl.h"
#include "app/dialogs/BrowseForFolder.h"
#include "app/Settings.h"
#include "app/dialogs/TSetupApplicationDlg.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/CodePage.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// A command server whose listen thread starts at once and ends only once the GUI thread has
// served the quit it was posted, as the real one ends after its message loop took it.
class TFakeServer : public app::TServerControl {
public:
    // Counts each start and reports the server running at once, with no thread or socket involved.
    // A requested port of 0 is stored as 43210, so a later GetServerPort shows whether the page
    // started on port 0 (43210) or on a port typed by the user (for example 5885).
    app::TeServerState StartServer(UINT port) override {
        ++mnStarts;
        mnPort = port == 0 ? 43210 : port;
        mbRunning = true;
        return app::ServerRunning;
    }
    // Returns success at once but leaves the server running until the queued lambda runs on a
    // later pass of the event loop. Straight after this call, every state query still answers
    // running, and a page that showed "stopped" before letting the loop run would fail the
    // threadRunning check below.
    bool StopServer() override {
        ++mnStops;
        QTimer::singleShot(0, [this] {
            mbRunning = false;
            mnPort = 0;
        });
        return true;
    }
    // Both state queries follow the same flag, so the fake never listens without a thread or keeps
    // a thread without listening.
    bool IsListenThreadRunning() override { return mbRunning; }
    bool IsServerListening() override { return mbRunning; }
    // A stopped server reports port 0, not the last port it held.
    UINT GetServerPort() override { return mbRunning ? mnPort : 0; }

    // mbRunning and mnPort are the fake's whole state. mnStarts and mnStops only count calls for
    // the assertions at the end of the server test.
    bool mbRunning = false;
    UINT mnPort = 0;
    int mnStarts = 0;
    int mnStops = 0;
};

// Looks up the control by its resource id and casts its Qt widget. Callers rely on the id naming a
// line edit on that page.
QLineEdit* Edit(CWnd& dlg, UINT id) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(static_cast<int>(id))->GetWidget());
}
QAbstractButton* Button(CWnd& dlg, UINT id) {
    return qobject_cast<QAbstractButton*>(dlg.GetDlgItem(static_cast<int>(id))->GetWidget());
}
// Takes the sheet's first QDialogButtonBox child and returns the requested standard button. Tests
// use it to press OK or Cancel as a user would.
QPushButton* SheetButton(CPropertySheet& sheet, QDialogButtonBox::StandardButton which) {
    return sheet.GetWidget()->findChild<QDialogButtonBox*>()->button(which);
}

// Adds a work folder per test and installs the fake server as the global server control for every
// sheet built during the test.
class SetupApplicationDlgTest : public test::TSettingsFixture {
protected:
    void SetUp() override {
        test::TSettingsFixture::SetUp();
        ASSERT_TRUE(mWork.isValid());
        mDir = mWork.path().toStdString();
        app::gSetServerControl(&mServer);
    }
    void TearDown() override {
        // The global is cleared before the base tear-down so it never points at this fixture's
        // fake once the fixture is gone.
        app::gSetServerControl(nullptr);
        test::TSettingsFixture::TearDown();
    }
    // Runs the sheet with `actions` once it shows; a sheet still open afterwards is cancelled.
    INT_PTR Run(TSetupApplicationDlg& sheet, const std::function<void()>& actions) {
        // A zero-delay timer runs the actions on the first event-loop pass, which only comes once
        // DoModal has entered its loop, so the actions see a shown sheet. A negative modal result
        // is taken to mean the sheet is still open. Pressing Cancel then makes DoModal return
        // instead of leaving the test waiting.
        QTimer::singleShot(0, [&]() {
            actions();
            if (sheet.GetModalResult() < 0) SheetButton(sheet, QDialogButtonBox::Cancel)->click();
        });
        // Yields IDOK after an OK press that closed the sheet, or IDCANCEL when the fallback
        // Cancel had to close it.
        return sheet.DoModal();
    }

    QTemporaryDir mWork;
    std::string mDir;
    TFakeServer mServer;
    qedit::TTextDocumentMgr mDocuments;
};

// Each file in the language folder gets a one-line tab-separated table. The file names, without
// ".txt", are expected to appear in the list after the "Windows" and "English" entries.
TEST_F(SetupApplicationDlgTest, LanguagesOfTheFolderAndTheCodePageCheck) {
    const QString lang = mWork.path() + "/lang";
    ASSERT_TRUE(QDir().mkpath(lang));
    for (const char* name : {"German", "Japanese", "traditional Chinese"}) {
        QFile table(lang + "/" + name + ".txt");
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("Server stopped.\tServer gestoppt.\n");
    }
    qlang::gSetLanguageFolder(lang.toUtf8().constData());
    // LANG is copied at once because a later setenv may invalidate the pointer getenv returned.
    const char* savedLang = std::getenv("LANG");
    const std::string keepLang = savedLang ? savedLang : "";
    // LC_ALL and LC_MESSAGES are removed so LANG alone sets the system language. No French table
    // exists, so the first entry reads "currently French - not supported".
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "fr_FR.UTF-8", 1);
    qlang::gSetLanguage("Windows");

    // Under code page 1252, choosing Japanese or traditional Chinese is refused with one message
    // and nothing is stored. Under 932 or 65001, Japanese is accepted and stored by name.
    const struct {
        UINT codePage;
        const char* choice;
        bool refused;
        const char* stored; // "" when nothing is stored
    } cases[] = {
        {1252, "Japanese", true, ""},
        {1252, "traditional Chinese", true, ""},
        {1252, "German", false, "German"},
        {932, "Japanese", false, "Japanese"},
        {65001, "Japanese", false, "Japanese"},
        {65001, "Windows (currently French - not supported)", false, "Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " under " + std::to_string(c.codePage));
        // The code page, the stored language and the current language are reset each round, so no
        // case inherits the one before.
        ASSERT_TRUE(win::gSetAnsiCodePage(c.codePage));
        App().WriteProfileString("SimulationOptions", "UserInterfaceLanguage", "");
        qlang::gSetLanguage("Windows");
        test::TMessageBoxRecorder boxes;
        TSetupApplicationDlg sheet("Setup Application", mDocuments);
        std::vector<CString> entries;
        std::string shownAfter;
        Run(sheet, [&]() {
            entries = sheet.mLanguagePage.GetEntries();
            auto* combo = static_cast<CComboBox*>(sheet.mLanguagePage.GetDlgItem(1296));
            const int index = combo->FindStringExact(-1, c.choice);
            ASSERT_GE(index, 0);
            combo->SetCurSel(index);
            // The selection is set from code, and the page's handler is called directly after it.
            sheet.mLanguagePage.OnSelectionChanged();
            CString shown;
            // The text shown after the handler tells whether a refusal returned the combo to its
            // first entry.
            combo->GetLBText(combo->GetCurSel(), shown);
            shownAfter = shown.GetString();
        });
        std::vector<std::string> texts(entries.begin(), entries.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"Windows (currently French - not supported)", "English",
                                                   "German", "Japanese", "traditional Chinese"}));
        EXPECT_EQ(boxes.mTexts.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes.mTexts[0], std::string("You must change your locale in the Windows Control Panel in "
                                                   "order to display characters in ") + c.choice + ".");
            EXPECT_EQ(shownAfter, "Windows (currently French - not supported)"); // back to the start
        }
        // The "Windows" entry is stored as the bare word "Windows", not as its displayed label.
        EXPECT_EQ(std::string(App().GetProfileString("SimulationOptions", "UserInterfaceLanguage", "")),
                  c.stored);
    }
    // Restores the process-wide code page, language, language folder and LANG that this test
    // changed.
    win::gSetAnsiCodePage(65001);
    qlang::gSetLanguage("English");
    qlang::gSetLanguageFolder("");
    if (savedLang) setenv("LANG", keepLang.c_str(), 1);
    else unsetenv("LANG");
}

TEST_F(SetupApplicationDlgTest, ServerPageStartsAndStopsTheServer) {
    test::TMessageBoxRecorder boxes;
    TSetupApplicationDlg sheet("Setup Application", mDocuments);
    THttpServerSetup& page = sheet.mServerPage;
    // One snapshot of the page after each step, taken together with the fake's thread state at the
    // same moment.
    struct TShown {
        std::string port, status;
        bool start, stop, portEnabled;
        bool threadRunning; // what the server's state query said while the page showed this
    };
    std::vector<TShown> shown;
    auto record = [&]() {
        shown.push_back({Edit(page, 1242)->text().toStdString(), Edit(page, 1247)->text().toStdString(),
                         Button(page, 1243)->isEnabled(), Button(page, 1245)->isEnabled(),
                         Edit(page, 1242)->isEnabled(), mServer.IsListenThreadRunning()});
    };
    Run(sheet, [&]() {
        sheet.SetActivePage(&page);
        record();                    // stopped
        // The port edit still shows 0, so the fake picks 43210 and the page is expected to show
        // that port.
        Button(page, 1243)->click(); // Start on port 0
        record();
        Button(page, 1245)->click(); // Stop
        record();
        // 70000 is above 65535, so one message box appears. The next Start reuses 43210, which the
        // page held before, rather than the typed value.
        Edit(page, 1242)->setText("70000"); // out of range: reported, the port held before is used
        Button(page, 1243)->click();
        record();
        // This stop is not recorded, but it still counts: three starts and two stops in all, and
        // the server is left running at 5885.
        Button(page, 1245)->click();
        Edit(page, 1242)->setText("5885");
        Button(page, 1243)->click();
        record();
    });
    ASSERT_EQ(shown.size(), 5u);
    // Start and Stop are always enabled opposite to each other, and the port edit can be changed
    // only while the server is stopped.
    const std::vector<std::tuple<std::string, std::string, bool, bool, bool>> expected = {
        {"0", "Server stopped.", true, false, true},
        {"43210", "Server running.", false, true, false},
        {"43210", "Server stopped.", true, false, true},
        {"43210", "Server running.", false, true, false},
        {"5885", "Server running.", false, true, false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].port, std::get<0>(expected[i]));
        EXPECT_EQ(shown[i].status, std::get<1>(expected[i]));
        EXPECT_EQ(shown[i].start, std::get<2>(expected[i]));
        EXPECT_EQ(shown[i].stop, std::get<3>(expected[i]));
        EXPECT_EQ(shown[i].portEnabled, std::get<4>(expected[i]));
        // Never "stopped" while the listen thread still runs.
        EXPECT_EQ(shown[i].threadRunning, shown[i].status == "Server running.");
    }
    EXPECT_EQ(mServer.mnStarts, 3);
    EXPECT_EQ(mServer.mnStops, 2);
    // The range message is the only box. Starting and stopping raise none.
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_EQ(boxes.mTexts[0], "Please enter an integer between 0 and 65535.");
}

TEST_F(SetupApplicationDlgTest, ServerLogIsCreatedNewAndOnlyAsAFileOfItsOwn) {
    // "plain" is an ordinary file, so "plain/below.log" cannot be created beneath it.
    std::ofstream(mDir + "/plain") << "x";
    // link.log points at target.log, which does not exist, so the link dangles.
    ASSERT_EQ(symlink((mDir + "/target.log").c_str(), (mDir + "/link.log").c_str()), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(mDir + "/folder.log")));
    // Every reported case leaves the stored log name empty. An empty path is neither reported nor
    // stored.
    const struct {
        std::string file;
        bool reported;
        std::string stored;
    } cases[] = {
        {mDir + "/new.log", false, mDir + "/new.log"},
        {mDir + "/plain/below.log", true, ""},
        {mDir + "/link.log", true, ""}, // a dangling link is not followed
        {mDir + "/folder.log", true, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TMessageBoxRecorder boxes;
        TSetupApplicationDlg sheet("Setup Application", mDocuments);
        const INT_PTR result = Run(sheet, [&]() {
            sheet.SetActivePage(&sheet.mServerPage);
            // The check box is clicked only when it is clear, because a click toggles it and would
            // turn logging off on a later round.
            if (!Button(sheet.mServerPage, 1236)->isChecked()) Button(sheet.mServerPage, 1236)->click();
            Edit(sheet.mServerPage, 1237)->setText(QString::fromStdString(c.file));
            SheetButton(sheet, QDialogButtonBox::Ok)->click();
        });
        // A log file that cannot be created does not keep the sheet open: OK still closes it with
        // IDOK.
        EXPECT_EQ(result, IDOK);
        ASSERT_EQ(boxes.mTexts.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // Only the prefix is compared, since rfind with position 0 matches only at the start.
            // Whatever the message says after it may vary.
            EXPECT_EQ(boxes.mTexts[0].rfind("Varkon server log file\n\"" + c.file + "\"\ncould not be created.\n", 0), 0u)
                << boxes.mTexts[0];
        }
        EXPECT_EQ(App().GetProfileInt("Settings", "VknServerEnableLogging", 0), 1u);
        // The default "x" separates a value that was never stored from one stored empty.
        EXPECT_EQ(std::string(App().GetProfileString("Settings", "VknServerLogFilename", "x")), c.stored);
    }
    struct stat info {};
    ASSERT_EQ(stat((mDir + "/new.log").c_str(), &info), 0);
    // Only the owner may read and write the new log (mode 0600).
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // target.log still being absent shows that the dangling link was not followed to create it.
    EXPECT_NE(access((mDir + "/target.log").c_str(), F_OK), 0);
}

class OpticalLibraryTest : public SetupApplicationDlgTest {
protected:
    // Builds a shared object whose constructor would leave a marker file if it were ever loaded.
    bool Build(const std::string& name, bool withExport) {
        // Every build's constructor would create loaded-marker in the work folder. withExport
        // decides whether GetModelSystem is a function or only a global int of that name, with
        // GetOtherSystem as the library's function.
        const std::string source = mDir + "/" + name + ".c";
        std::ofstream(source) << "#include <stdio.h>\n"
                                 "__attribute__((constructor)) static void mark(void) {\n"
                                 "  FILE* f = fopen(\"" << mDir << "/loaded-marker\", \"w\"); if (f) fclose(f);\n}\n"
                              << (withExport ? "int GetModelSystem(void) { return 1; }\n"
                                             : "int GetOtherSystem(void) { return 1; }\n"
                                               "int GetModelSystem;\n");
        QProcess cc;
        // Compiles with the system's cc. The call waits without a time limit and succeeds only on
        // a normal exit with code 0.
        cc.start("cc", {"-shared", "-fPIC", "-o", QString::fromStdString(mDir + "/" + name),
                        QString::fromStdString(source)});
        return cc.waitForFinished(-1) && cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0;
    }
};

TEST_F(OpticalLibraryTest, LibraryIsCheckedByItsSymbolsWithoutBeingLoaded) {
    ASSERT_TRUE(Build("libwith.so", true));
    ASSERT_TRUE(Build("libwithout.so", false));
    // A text file whose first bytes are "MZ", not a shared object.
    std::ofstream(mDir + "/text.dll") << "MZ not a library";
    const char* saved = std::getenv("LD_LIBRARY_PATH");
    const std::string keep = saved ? saved : "";
    // LD_LIBRARY_PATH lists a relative entry and then the absolute work folder. Together with the
    // chdir below, any search of the current folder would find libwith.so, so the refusal of
    // "./libwith.so" shows that no such search happens.
    setenv("LD_LIBRARY_PATH", ("relative:" + mDir).c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(mDir.c_str()), 0);

    const struct {
        std::string path;
        bool valid;
    } cases[] = {
        {"", true},
        {mDir + "/libwith.so", true},
        {mDir + "/libwithout.so", false}, // defines the name, but not as a function
        {mDir + "/text.dll", false},
        {mDir + "/none.so", false},
        {"libwith.so", true},    // found through LD_LIBRARY_PATH
        {"./libwith.so", false}, // the current folder is never searched
        {"libnone.so", false},
    };
    // A single page is reused and checked directly, without showing a sheet.
    TExternalProgramsPage page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::TMessageBoxRecorder boxes;
        EXPECT_EQ(page.ValidateOpticalSimDll(c.path.c_str()), c.valid);
        // Each refusal raises exactly one box that names the path as given. An accepted path, the
        // empty one included, raises none.
        ASSERT_EQ(boxes.mTexts.size(), c.valid ? 0u : 1u);
        if (!c.valid) {
            EXPECT_EQ(boxes.mTexts[0], "\"" + c.path + "\"\nis not a valid optical simulator DLL for Varkon.");
        }
    }
    // A prefix of the exported name does not match.
    EXPECT_FALSE(app::gElfDefinesFunction(mDir + "/libwith.so", "GetModelSys"));
    EXPECT_FALSE(app::gElfDefinesFunction(mDir + "/libwith.so", "fopen")); // imported, not defined
    // The folder and environment are restored before the marker check, so the process is left as
    // it was even if that check fails.
    ASSERT_EQ(chdir(cwd), 0);
    if (saved) setenv("LD_LIBRARY_PATH", keep.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    // No marker means no library's constructor ever ran, during any of the checks above.
    EXPECT_NE(access((mDir + "/loaded-marker").c_str(), F_OK), 0) << "a library was loaded";
}

TEST_F(OpticalLibraryTest, OkStaysOnTheProgramsPageWithAnInvalidLibraryAndSavesAValidOne) {
    ASSERT_TRUE(Build("libwith.so", true));
    ASSERT_TRUE(Build("libwithout.so", false));
    for (const char* name : {"libwithout.so", "libwith.so"}) {
        SCOPED_TRACE(name);
        const bool valid = std::string(name) == "libwith.so";
        test::TMessageBoxRecorder boxes;
        TSetupApplicationDlg sheet("Setup Application", mDocuments);
        int activeAfter = -1;
        const INT_PTR result = Run(sheet, [&]() {
            sheet.SetActivePage(&sheet.mProgramsPage);
            Edit(sheet.mProgramsPage, 1302)->setText(QString::fromStdString(mDir + "/" + name));
            Edit(sheet.mProgramsPage, 1255)->setText("meld");
            // Another page is made active before OK, so the active index read afterwards shows
            // whether the sheet moved back to the programs page.
            sheet.SetActivePage(&sheet.mLanguagePage);
            SheetButton(sheet, QDialogButtonBox::Ok)->click();
            activeAfter = sheet.GetActiveIndex();
        });
        // With the invalid library the sheet stays open after OK, and Run's fallback cancels it.
        // Nothing is saved, not even the diff program typed on the same page.
        EXPECT_EQ(result, valid ? IDOK : IDCANCEL);
        if (!valid) {
            EXPECT_EQ(activeAfter, sheet.GetPageIndex(&sheet.mProgramsPage));
        }
        EXPECT_EQ(std::string(settings::GetOpticalSimDll(App())), valid ? mDir + "/" + name : "");
        EXPECT_EQ(std::string(settings::GetDiffProgram()), valid ? "meld" : "");
        EXPECT_EQ(boxes.mTexts.size(), valid ? 0u : 1u);
    }
    // The page active at that OK opens the next sheet.
    EXPECT_EQ(TSetupApplicationDlg::GetRememberedPage(), 2);
    EXPECT_NE(access((mDir + "/loaded-marker").c_str(), F_OK), 0);
}

} // namespace

namespace {

TEST_F(SetupApplicationDlgTest, DigitalSimulatorFolderWithoutItsProgramIsWarnedAbout) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(mDir + "/dg")));
    // An empty dgsim.exe is enough for the folder to count as holding the program.
    std::ofstream(mDir + "/dg/dgsim.exe") << "";
    for (const bool withProgram : {false, true}) {
        SCOPED_TRACE(withProgram ? "with dgsim.exe" : "cancelled on an empty path");
        const std::string chosen = withProgram ? mDir + "/dg" : "";
        // Stands in for the folder browser. An empty choice answers false, as a cancelled browse
        // would, and the warning is still expected then.
        app::gSetFolderBrowserHook([&](const CString&, const CString&, CString& out) {
            if (chosen.empty()) return false;
            out = chosen.c_str();
            return true;
        });
        test::TMessageBoxRecorder boxes;
        TSetupApplicationDlg sheet("Setup Application", mDocuments);
        Run(sheet, [&]() {
            sheet.SetActivePage(&sheet.mProgramsPage);
            Button(sheet.mProgramsPage, 1042)->click();
        });
        // The hook is removed after each round so the next round installs its own.
        app::gSetFolderBrowserHook(nullptr);
        // A cancelled browse leaves the stored path empty.
        EXPECT_EQ(std::string(sheet.mProgramsPage.msDigitalSimPath), chosen);
        ASSERT_EQ(boxes.mTexts.size(), withProgram ? 0u : 1u);
        if (!withProgram) {
            EXPECT_EQ(boxes.mTexts[0], "Invalid directory.\nDigital Simulator Path\nshould be an executable "
                                       "directory\ncontaining dgsim.exe.\n");
            EXPECT_EQ(boxes.mTypes[0] & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
        }
    }
}

} // namespace

namespace {

TEST_F(OpticalLibraryTest, BrowsingTakesOnlyAValidLibraryAndTheDiffProgramAsChosen) {
    ASSERT_TRUE(Build("libwith.so", true));
    ASSERT_TRUE(Build("libwithout.so", false));
    test::TFileDialogRecorder files;
    // The answers are consumed in order, one per browse click below.
    files.Answer(mDir + "/libwithout.so");
    files.Answer(mDir + "/libwith.so");
    files.Answer(mDir + "/bin/meld.exe");
    test::TMessageBoxRecorder boxes;
    TSetupApplicationDlg sheet("Setup Application", mDocuments);
    std::vector<std::string> shown;
    Run(sheet, [&]() {
        sheet.SetActivePage(&sheet.mProgramsPage);
        // The refused library leaves the edit unchanged (still empty) and raises one message box.
        Button(sheet.mProgramsPage, 1043)->click(); // refused
        shown.push_back(Edit(sheet.mProgramsPage, 1302)->text().toStdString());
        Button(sheet.mProgramsPage, 1043)->click(); // taken
        shown.push_back(Edit(sheet.mProgramsPage, 1302)->text().toStdString());
        // The diff program is taken as chosen, although bin/meld.exe does not exist.
        Button(sheet.mProgramsPage, 1041)->click();
        shown.push_back(Edit(sheet.mProgramsPage, 1255)->text().toStdString());
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"", mDir + "/libwith.so", mDir + "/bin/meld.exe"}));
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_EQ(boxes.mTexts[0], "\"" + mDir + "/libwithout.so\"\nis not a valid optical simulator DLL for Varkon.");
    // One filter list is recorded per file dialog. The two library browses share the library
    // filter, and the diff browse offers programs.
    ASSERT_EQ(files.mFilters.size(), 3u);
    EXPECT_EQ(std::string(files.mFilters[0].at(0).first), "Optical simulator DLL (*.dll)");
    EXPECT_EQ(std::string(files.mFilters[2].at(0).first), "Programs (*.exe)");
    EXPECT_NE(access((mDir + "/loaded-marker").c_str(), F_OK), 0);
}

} // namespace
