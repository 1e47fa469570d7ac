// The electromigration checker: the ".EMcheck" line from the stored settings, the value rules,
// the messages Run and Save Settings show and their order, the database resolved against the
// recent folder, the input netlist's bytes and the job queued on a real manager bar.
#include "SettingsTestSupport.h"

#include "app/EmChecker.h"
#include "app/Settings.h"
#include "app/dialogs/TEMcheckerDialog.h"
#include "platform/mfc/Frame.h"
#include "simulation/TSimManagerBar.h"
#include "tests/simulation/FakeQueueEngine.h"
#include "tests/simulation/FakeShell.h"

#include <QApplication>
#include <QDir>
#include <QAbstractButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fake main window gives gRunEmChecker the manager bar (null until MakeBar) and records the
// database and command of each dialog handed to RunEmChecker.
struct TMain : testsupport::TFakeMain {
    TSimManagerBar* GetManagerBar() override { return mpBar; }
    void RunEmChecker(TEMcheckerDialog& dialog) override {
        mDatabases.emplace_back(dialog.GetDatabasePath().GetString());
        mCommands.emplace_back(dialog.BuildEmCheckCommand().GetString());
    }
    TSimManagerBar* mpBar = nullptr;
    std::vector<std::string> mDatabases;
    std::vector<std::string> mCommands;
};

class EmCheckerTest : public test::TSettingsFixture {
protected:
    void SetUp() override {
        test::TSettingsFixture::SetUp();
        ASSERT_TRUE(mWork.isValid());
        mDir = mWork.path().toStdString();
        // Nothing starts: a queued job stays as it was queued.
        mShell.ints["SimulationOptions/Concurrency"] = 0;
        // The same fake queue engine fills all three slots.
        mShell.engines = std::make_shared<TEngines>(mEngine, mEngine, mEngine);
        // The recent folder is the temp folder, so relative database names resolve inside it.
        mShell.strings["/MRPATH"] = mDir;
        simulation::gSetAppServices(&mShell);
        // Browse and one Run test change the current folder; TearDown restores it.
        mCurrent = QDir::currentPath();
    }
    // The bar goes before its frame; m_pMainWnd is cleared before the frame is destroyed, and
    // deferred deletes are flushed before the services are unset.
    void TearDown() override {
        QDir::setCurrent(mCurrent);
        mpBar.reset();
        if (mpFrame != nullptr) {
            App().m_pMainWnd = nullptr;
            mpFrame->DestroyWindow();
        }
        test::gFlushDeletes();
        simulation::gSetAppServices(nullptr);
        test::TSettingsFixture::TearDown();
    }
    // Only tests that queue a job build the frame and bar; mMain then hands this bar to
    // gRunEmChecker.
    TSimManagerBar& MakeBar() {
        mpFrame = new CMDIFrameWnd;
        EXPECT_TRUE(mpFrame->LoadFrame(0));
        App().m_pMainWnd = mpFrame;
        mpBar = std::make_unique<TSimManagerBar>();
        EXPECT_TRUE(mpBar->Create(mpFrame));
        mMain.mpBar = mpBar.get();
        return *mpBar;
    }
    std::string Write(const std::string& name, const std::string& text = "data") {
        const std::string path = mDir + "/" + name;
        // section('/', 0, -2) drops the file name, so the parent folders exist before writing.
        QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void Store(const char* entry, const char* value) { App().WriteProfileString(settings::kEMchecker, entry, value); }
    void Store(const char* entry, int value) { App().WriteProfileInt(settings::kEMchecker, entry, value); }
    std::string Stored(const char* entry) {
        return App().GetProfileString(settings::kEMchecker, entry, "<none>").GetString();
    }
    // Runs the dialog, does `actions` once it shows and presses `button` ("Run", "Cancel", ...).
    static INT_PTR Run(TEMcheckerDialog& dlg, const std::function<void()>& actions, const char* button) {
        // A zero-delay timer fires once DoModal's loop runs. If the button is missing, or its
        // check kept the dialog open, the dialog is ended with IDCANCEL so DoModal always returns.
        QTimer::singleShot(0, [&dlg, actions, button]() {
            actions();
            if (dlg.IsActive()) PressButton(button);
            if (dlg.IsActive()) dlg.EndDialog(IDCANCEL);
        });
        return dlg.DoModal();
    }
    static void PressButton(const char* text) {
        // Looks for the button by its label in the active modal window and fails the test if none
        // matches.
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->text() == text) return b->click();
        FAIL() << "no button " << text;
    }

    QTemporaryDir mWork;
    std::string mDir;
    QString mCurrent;
    testsupport::TFakeApp mShell;
    std::shared_ptr<testsupport::TFakeQueueEngine> mEngine = std::make_shared<testsupport::TFakeQueueEngine>();
    TMain mMain;
    CMDIFrameWnd* mpFrame = nullptr;
    std::unique_ptr<TSimManagerBar> mpBar;
};

struct TCommandCase {
    int function;
    const char* window;
    const char* threshold;
    const char* limit;
    const char* begin;
    const char* end;
    int gravlin;
    int log;
    const char* expected;
};

// The stored index picks the function: 0 maximum, 1 average, 2 moving average. Keywords follow in
// a fixed order: function, window, threshold, limit, begin, end, then the report flags.
TEST_F(EmCheckerTest, CommandLineComesFromTheStoredSettingsInItsOrder) {
    const TCommandCase cases[] = {
        {2, "10n", "1e6", "10", "", "", 1, 1,
         ".EMcheck function='moving average' window=10n threshold=1e6 limit=10 GenerateGravlinReport GenerateLogReport"},
        // The window belongs to the moving average only.
        {0, "10n", "", "", "", "", 0, 1, ".EMcheck function=maximum GenerateLogReport"},
        {1, "", "2.5meg", "", "1us", "5u", 1, 0,
         ".EMcheck function=average threshold=2.5meg begin=1us end=5u GenerateGravlinReport"},
        {2, "", "", "", "", "", 0, 0, ".EMcheck function='moving average'"},
        // A stored index outside the list reads as the maximum.
        {3, "10n", "", "", "", "", 0, 0, ".EMcheck function=maximum"},
        {-1, "", "", "7", "", "", 0, 0, ".EMcheck function=maximum limit=7"},
    };
    // Every case rewrites every entry, so nothing carries over from the case before.
    for (const TCommandCase& c : cases) {
        SCOPED_TRACE(c.expected);
        Store("Function", c.function);
        Store("Window", c.window);
        Store("Threshold", c.threshold);
        Store("Limit", c.limit);
        Store("BeginTime", c.begin);
        Store("EndTime", c.end);
        Store("GenerateGravlinReport", c.gravlin);
        Store("GenerateLogReport", c.log);
        // The constructor reads the stored settings; an empty stored value drops its keyword, the
        // limit too.
        const TEMcheckerDialog dlg;
        EXPECT_EQ(std::string(dlg.BuildEmCheckCommand()), c.expected);
    }
}

TEST_F(EmCheckerTest, DefaultsAndTheGivenDatabaseWinOverTheStoredOne) {
    {
        const TEMcheckerDialog dlg;
        // With nothing stored: no database, limit 10, the maximum, and no report.
        EXPECT_EQ(std::string(dlg.msDatabase), "");
        EXPECT_EQ(std::string(dlg.msLimit), "10");
        EXPECT_EQ(dlg.mnFunction, 0);
        EXPECT_FALSE(dlg.mbGravlinReport || dlg.mbLogReport);
    }
    Store("Database", "/stored/a.qsim");
    EXPECT_EQ(std::string(TEMcheckerDialog().msDatabase), "/stored/a.qsim");
    // A database passed to the constructor overrides the stored one.
    EXPECT_EQ(std::string(TEMcheckerDialog("/given/b.qsim").msDatabase), "/given/b.qsim");
}

// A value may be empty or a number with an optional suffix and unit. Spaces, '=', quotes, line
// breaks or digits after the suffix make it "Not a number"; "1e999" is reported as an exponent
// overflow.
TEST_F(EmCheckerTest, AValueIsANumberWithSuffixAndAtMostAUnitAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"10", ""},
        {"10n", ""},
        {"10ns", ""},
        {"1e6", ""},
        {"-2.5MEG", ""},
        {"3.3uF", ""},
        {"5%", ""},
        {"1e6 limit=1", "Not a number"},
        {"10n ", "Not a number"},
        {" 10n", "Not a number"},
        {"1=2", "Not a number"},
        {"1'", "Not a number"},
        {"1\"", "Not a number"},
        {"10n\nx", "Not a number"},
        {"10n2", "Not a number"},
        {"abc", "Not a number"},
        {"=", "Not a number"},
        {"1e999", "Exponent overflow"},
    };
    for (const auto& [value, message] : cases)
        EXPECT_EQ(std::string(gCheckEmValue(value).ToUtf8()), message) << "value \"" << value << "\"";
}

struct TValidationCase {
    const char* name;
    int function;
    const char* window;
    const char* threshold;
    const char* end;
    bool report;
    std::vector<std::string> messages;
};

// Only the first bad field gets a box, then a separate box for a missing report; the window is
// checked even when the function does not use it.
TEST_F(EmCheckerTest, ValidationShowsTheFirstBadFieldThenTheMissingReport) {
    const std::string noReport = "You must select at least one type of output report (Gravlin or file).\n";
    const TValidationCase cases[] = {
        {"all good", 2, "10ns", "1e6", "", true, {}},
        {"window read also for the maximum", 0, "1 0", "", "", true,
         {"Invalid \"Moving average window\" value.\nNot a number"}},
        {"first bad field only", 1, "", "x", "y", true, {"Invalid \"Current density threshold\" value.\nNot a number"}},
        {"two errors, the field first", 2, "1e6 limit=1", "", "", false,
         {"Invalid \"Moving average window\" value.\nNot a number", noReport}},
        {"no report alone", 0, "", "", "1u", false, {noReport}},
        {"end time", 0, "", "", "5=", true, {"Invalid \"End time\" value.\nNot a number"}},
    };
    for (const TValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TMessageBoxRecorder boxes;
        TEMcheckerDialog dlg;
        dlg.mnFunction = c.function;
        dlg.msWindow = c.window;
        dlg.msThreshold = c.threshold;
        dlg.msEndTime = c.end;
        dlg.mbLogReport = c.report;
        // ValidateValues returns true exactly when it showed at least one box, that is, when
        // something was wrong.
        EXPECT_EQ(dlg.ValidateValues(), !c.messages.empty());
        EXPECT_EQ(boxes.mTexts, c.messages);
        for (const UINT type : boxes.mTypes) EXPECT_EQ(type, static_cast<UINT>(MB_OK)) << "OK button, no icon";
    }
}

struct TRunCase {
    const char* name;
    std::string database;
    std::string message; // empty: the dialog ends with OK
};

// amp and CAPS have their .db data; nodata lacks it; folder.qsim is a folder, not a file.
TEST_F(EmCheckerTest, RunChecksTheDatabaseAndItsDataAgainstTheRecentFolder) {
    Write("s/amp.qsim");
    Write("s/amp/amp.db");
    Write("s/CAPS.QSIM");
    Write("s/CAPS/CAPS.db");
    Write("s/nodata.qsim");
    QDir().mkpath(QString::fromStdString(mDir + "/s/folder.qsim"));
    // The process's folder holds a database of that name too; the recent folder's must count.
    const std::string elsewhere = mDir + "/elsewhere";
    QDir().mkpath(QString::fromStdString(elsewhere + "/s"));
    // The process's current folder also holds s/nodata.qsim; the error must still name the recent
    // folder's path.
    std::ofstream(elsewhere + "/s/nodata.qsim") << "x";
    QDir::setCurrent(QString::fromStdString(elsewhere));
    const std::string emsetup = "\nVarkon must be run with \".options EMsetup\"\nprior to performing "
                                "Electro-migration analysis";
    const TRunCase cases[] = {
        {"empty", "", "Database name (*.qsim) is required."},
        {"wrong extension", mDir + "/s/amp.db", "Database must be a Varkon qsim database (*.qsim)."},
        {"missing", mDir + "/s/none.qsim", "\"" + mDir + "/s/none.qsim\" does not exist!"},
        {"a folder", mDir + "/s/folder.qsim", "\"" + mDir + "/s/folder.qsim\" does not exist!"},
        {"no data", "s/nodata.qsim", "\"" + mDir + "/s/nodata/nodata.db\" does not exist!" + emsetup},
        {"capitals", mDir + "/s/CAPS.QSIM", ""},
        {"relative to the recent folder", "s/amp.qsim", ""},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TMessageBoxRecorder boxes;
        TEMcheckerDialog dlg;
        const INT_PTR result = Run(
            dlg,
            [&]() {
                dlg.SetDlgItemText(TEMcheckerDialog::kDatabase, c.database.c_str());
                // The log report is ticked so a missing report never blocks these cases.
                dlg.CheckDlgButton(TEMcheckerDialog::kLogReport, BST_CHECKED);
            },
            "Run");
        if (c.message.empty()) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(boxes.mTexts.empty());
        } else {
            EXPECT_EQ(result, IDCANCEL) << "a failed check keeps the dialog open";
            EXPECT_EQ(boxes.mTexts, std::vector<std::string>{c.message});
        }
    }
    test::TMessageBoxRecorder boxes;
    // A relative name given to the constructor is resolved against the recent folder when Run is
    // pressed.
    TEMcheckerDialog dlg("s/amp.qsim");
    dlg.mbGravlinReport = TRUE;
    ASSERT_EQ(Run(dlg, [] {}, "Run"), IDOK);
    EXPECT_EQ(std::string(dlg.GetDatabasePath()), mDir + "/s/amp.qsim");
    EXPECT_EQ(std::string(dlg.GetEmDataPath()), mDir + "/s/amp/amp.db");
    // Once resolved, a later change of the recent folder moves nothing.
    mShell.strings["/MRPATH"] = elsewhere;
    // The path resolved during Run stays, even after MRPATH changes.
    EXPECT_EQ(std::string(dlg.GetEmDataPath()), mDir + "/s/amp/amp.db");
}

// The data folder is the database title; the file is the title plus ".db", unless the title
// already ends in .db in any letter case.
TEST_F(EmCheckerTest, DataPathKeepsATitleEndingInDb) {
    const std::pair<const char*, const char*> cases[] = {
        {"/s/amp.qsim", "/s/amp/amp.db"},
        {"/s/amp.db.qsim", "/s/amp.db/amp.db"},
        {"/s/amp.DB.qsim", "/s/amp.DB/amp.DB"},
        {"/s/a.b.qsim", "/s/a.b/a.b.db"},
    };
    for (const auto& [database, data] : cases)
        EXPECT_EQ(std::string(TEMcheckerDialog(database).GetEmDataPath()), data) << database;
}

// Save Settings validates first: with the threshold "2 meg" it shows one box and writes nothing,
// not even the database.
TEST_F(EmCheckerTest, SaveSettingsWritesAllValuesOnlyWhenTheyAreValid) {
    for (const bool valid : {false, true}) {
        SCOPED_TRACE(valid ? "valid" : "invalid threshold");
        test::TMessageBoxRecorder boxes;
        TEMcheckerDialog dlg;
        Run(
            dlg,
            [&]() {
                dlg.SetDlgItemText(TEMcheckerDialog::kDatabase, "/d/x.qsim");
                dlg.SetDlgItemText(TEMcheckerDialog::kThreshold, valid ? "2meg" : "2 meg");
                dlg.SetDlgItemText(TEMcheckerDialog::kWindow, "4n");
                dlg.SetDlgItemText(TEMcheckerDialog::kLimit, "25");
                dlg.SetDlgItemText(TEMcheckerDialog::kBeginTime, "1n");
                dlg.SetDlgItemText(TEMcheckerDialog::kEndTime, "9n");
                dlg.CheckDlgButton(TEMcheckerDialog::kGravlinReport, BST_CHECKED);
                // The test calls OnFunctionChanged itself after changing the selection.
                dlg.mFunctionCombo.SetCurSel(2);
                dlg.OnFunctionChanged();
                PressButton("Save Settings");
                EXPECT_TRUE(dlg.IsActive()) << "the dialog stays open";
            },
            "Cancel");
        if (!valid) {
            EXPECT_EQ(boxes.mTexts, std::vector<std::string>{"Invalid \"Current density threshold\" value.\nNot a number"});
            EXPECT_EQ(Stored("Threshold"), "<none>");
            EXPECT_EQ(Stored("Database"), "<none>");
            continue;
        }
        EXPECT_TRUE(boxes.mTexts.empty());
        const std::vector<std::string> stored = {Stored("Database"),  Stored("Window"),    Stored("Threshold"),
                                                 Stored("Limit"),     Stored("BeginTime"), Stored("EndTime")};
        EXPECT_EQ(stored, (std::vector<std::string>{"/d/x.qsim", "4n", "2meg", "25", "1n", "9n"}));
        // Moving average stored as 2, Gravlin ticked as 1, the log report left off as 0.
        EXPECT_EQ(App().GetProfileInt(settings::kEMchecker, "Function", -1), 2u);
        EXPECT_EQ(App().GetProfileInt(settings::kEMchecker, "GenerateGravlinReport", -1), 1u);
        EXPECT_EQ(App().GetProfileInt(settings::kEMchecker, "GenerateLogReport", -1), 0u);
    }
}

// The list has three entries; the stored 1 selects average with the window disabled, and choosing
// 2 enables it.
TEST_F(EmCheckerTest, TheFunctionListSelectsTheStoredOneAndEnablesTheWindowForTheMovingAverage) {
    Store("Function", 1);
    TEMcheckerDialog dlg;
    Run(
        dlg,
        [&]() {
            EXPECT_EQ(dlg.mFunctionCombo.GetCount(), 3);
            EXPECT_EQ(dlg.mFunctionCombo.GetCurSel(), 1);
            EXPECT_EQ(std::string(dlg.msFunction), "average");
            EXPECT_FALSE(dlg.GetDlgItem(TEMcheckerDialog::kWindow)->IsWindowEnabled());
            dlg.mFunctionCombo.SetCurSel(2);
            dlg.OnFunctionChanged();
            EXPECT_EQ(dlg.mnFunction, 2);
            EXPECT_EQ(std::string(dlg.msFunction), "moving average");
            EXPECT_TRUE(dlg.GetDlgItem(TEMcheckerDialog::kWindow)->IsWindowEnabled());
        },
        "Cancel");
}

TEST_F(EmCheckerTest, BrowseTakesTheChosenDatabaseIntoTheField) {
    test::TFileDialogRecorder files;
    // The recorder answers only the first browse; the second acts as a cancelled dialog.
    files.Answer(mDir + "/picked.qsim");
    TEMcheckerDialog dlg;
    Run(
        dlg,
        [&]() {
            dlg.OnBrowseDatabase();
            dlg.OnBrowseDatabase(); // cancelled: the field keeps the first choice
            dlg.UpdateData(TRUE);
        },
        "Cancel");
    EXPECT_EQ(std::string(dlg.msDatabase), mDir + "/picked.qsim");
    // Both browses opened a dialog with default extension "qsim" and a single *.qsim filter.
    ASSERT_EQ(files.mDefaultExtensions.size(), 2u);
    EXPECT_EQ(files.mDefaultExtensions[0], "qsim");
    ASSERT_EQ(files.mFilters[0].size(), 1u);
    EXPECT_EQ(std::string(files.mFilters[0][0].second), "*.qsim");
    // Browsing made the recent folder the current one.
    EXPECT_EQ(QDir::currentPath().toStdString(), mDir) << "the recent folder became the current one";
}

TEST_F(EmCheckerTest, RunWritesTheInputWithCrLfAndQueuesTheJob) {
    MakeBar();
    Write("s/amp.qsim");
    Write("s/amp/amp.db");
    App().WriteProfileInt(settings::kSimulationOptions, settings::kWaveformOption, 1);
    // Waveform option 1 goes to the job; the folder setting of 1 shows up as mbKeepAllResults.
    App().WriteProfileInt(settings::kSimulationOptions, settings::kAutoCreateFolders, 1);
    Store("Function", 2);
    Store("Window", "10n");
    Store("Threshold", "1e6");
    Store("GenerateGravlinReport", 1);
    Store("GenerateLogReport", 1);
    // An input left by an earlier check is replaced without a question.
    const std::string input = Write("s/amp/amp_EM.sp", "old input that is longer than the new one\r\n");

    test::TMessageBoxRecorder boxes;
    TEMcheckerDialog dlg("s/amp.qsim");
    ASSERT_EQ(Run(dlg, [] {}, "Run"), IDOK);
    TSimStruct* job = gRunEmChecker(dlg, mMain);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(boxes.mTexts.empty());
    // A comment line and the .EMcheck line, each ending in CR LF.
    EXPECT_EQ(test::ReadFile(input), "* Varkon electro-migration checker input file\r\n"
                                     ".EMcheck function='moving average' window=10n threshold=1e6 limit=10 "
                                     "GenerateGravlinReport GenerateLogReport\r\n");
    EXPECT_EQ(std::string(job->msNetlist), input);
    EXPECT_EQ(job->mnProbeTarget, 0u);
    EXPECT_EQ(job->mnKind, 1u);
    EXPECT_EQ(job->mnWaveformOption, 1u);
    EXPECT_EQ(std::string(job->msChartBook), "");
    EXPECT_TRUE(job->mbKeepAllResults);
    EXPECT_FALSE(job->mbParameterMode);
    // The job's database is the data folder; the log sits beside the input as amp_EM.log.
    EXPECT_EQ(std::string(job->msDatabase), mDir + "/s/amp");
    EXPECT_EQ(std::string(job->msOutputFile), mDir + "/s/amp/amp_EM.log");
    EXPECT_EQ(std::string(job->msHeaderFile), "");
    EXPECT_EQ(std::string(job->msUserArguments), "-em_checker ");
    EXPECT_EQ(job->meState, SimStateQueued);
    EXPECT_EQ(mpBar->Queue().FindSimulation(job->mnSimulationId), job);
    // The setting keeps the relative name as typed, not the resolved path.
    EXPECT_EQ(Stored("Database"), "s/amp.qsim") << "settings saved as entered";

    // The defaults: no waveform option stored, folders not kept.
    App().WriteProfileInt(settings::kSimulationOptions, settings::kWaveformOption, 0);
    App().WriteProfileInt(settings::kSimulationOptions, settings::kAutoCreateFolders, 0);
    TSimStruct* second = gRunEmChecker(dlg, mMain);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mnWaveformOption, 0u);
    EXPECT_FALSE(second->mbKeepAllResults);
}

TEST_F(EmCheckerTest, AnInputThatCannotBeWrittenIsReportedAndQueuesNothing) {
    MakeBar();
    Write("s/amp.qsim");
    Write("s/amp/amp.db");
    // A folder where the input belongs cannot be replaced by a file.
    QDir().mkpath(QString::fromStdString(mDir + "/s/amp/amp_EM.sp"));
    TEMcheckerDialog dlg((mDir + "/s/amp.qsim").c_str());
    dlg.mbLogReport = TRUE;
    test::TMessageBoxRecorder boxes;
    EXPECT_EQ(gRunEmChecker(dlg, mMain), nullptr);
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    // The message starts with the input path and may go on with more detail.
    EXPECT_EQ(boxes.mTexts[0].rfind("Cannot open output text file \"" + mDir + "/s/amp/amp_EM.sp\"\n", 0), 0u)
        << boxes.mTexts[0];
    // The manager bar's list stays empty, the folder survives and no extra file is left in amp.
    EXPECT_EQ(mpBar->List().GetItemCount(), 0);
    EXPECT_TRUE(QDir(QString::fromStdString(mDir + "/s/amp/amp_EM.sp")).exists());
    EXPECT_EQ(QDir(QString::fromStdString(mDir + "/s/amp")).entryList(QDir::Files), QStringList{"amp.db"})
        << "no temporary file left behind";
}

TEST_F(EmCheckerTest, TheCommandHandsTheDialogToTheWindowOnlyAfterRun) {
    Write("s/amp.qsim");
    Write("s/amp/amp.db");
    test::TMessageBoxRecorder boxes;
    for (const char* button : {"Cancel", "Run"}) {
        SCOPED_TRACE(button);
        // Runs once the dialog is up: it ticks the log report so validation passes, then presses
        // Cancel or Run.
        QTimer::singleShot(0, [button]() {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Electro-Migration Checker");
            PressButton("Generate text file report (*_EM.log)");
            PressButton(button);
        });
        // gRunEmCheckerCommand returns true only when Run ends the dialog.
        EXPECT_EQ(gRunEmCheckerCommand(nullptr, mMain, (mDir + "/s/amp.qsim").c_str()), button[0] == 'R');
    }
    EXPECT_TRUE(boxes.mTexts.empty());
    // Only the Run pass reached mMain, so one database and one command were recorded; the command
    // has the default maximum and limit 10.
    EXPECT_EQ(mMain.mDatabases, std::vector<std::string>{mDir + "/s/amp.qsim"});
    EXPECT_EQ(mMain.mCommands, std::vector<std::string>{".EMcheck function=maximum limit=10 GenerateLogReport"});
}

} // namespace
