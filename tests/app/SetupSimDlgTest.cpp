// The simulation settings sheet: what it reads and writes and in which order, its tabs in both
// branches, the results-folder check when the Output page is left, the folder browser's replace
// and append modes, and the sound scheme keys made only where missing.
#include "SettingsTestSupport.h"

#include "app/Settings.h"
#include "app/dialogs/BrowseForFolder.h"
#include "app/dialogs/TSetupSimDlg.h"
#include "platform/mfc/ProfileStore.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Records the order of reads and writes, keeping the values in memory.
class TRecordingStore : public mfc::TMemoryProfileStore {
public:
    // Each read override records the entry name before delegating, so a read is logged whether or
    // not the in-memory lookup finds a value.
    bool GetInt(const CString& s, const CString& e, DWORD& v) override {
        mReads.emplace_back(e.GetString());
        return TMemoryProfileStore::GetInt(s, e, v);
    }
    bool GetString(const CString& s, const CString& e, CString& v) override {
        mReads.emplace_back(e.GetString());
        return TMemoryProfileStore::GetString(s, e, v);
    }
    // Writes are logged the same way, in call order; the section is not recorded, so the expected
    // lists compare entry names only.
    bool WriteInt(const CString& s, const CString& e, DWORD v) override {
        mWrites.emplace_back(e.GetString());
        return TMemoryProfileStore::WriteInt(s, e, v);
    }
    bool WriteString(const CString& s, const CString& e, const CString& v) override {
        mWrites.emplace_back(e.GetString());
        return TMemoryProfileStore::WriteString(s, e, v);
    }
    // Compared whole against kOrder, so an extra, missing or reordered access fails the test.
    std::vector<std::string> mReads;
    std::vector<std::string> mWrites;
};

// Expected order both for the reads the constructor makes and for the writes SaveSettings makes:
// 22 distinct entries, each exactly once.
const std::vector<std::string> kOrder = {
    "CommandLineArgs", "IncludePath", "AddlSpice", "RemoteComputer", "RemoteUsername",
    "RemoteWorkingDirectory", "RemoteKeepLog", "RemoteKeepMeasurements", "RemoteKeepQSimdb",
    "RemoteKeepOthers", "OutputFolder", "AutoCreateFolders", "OverwriteWithoutPrompting",
    "PlaySound", "SendEmail", "EmailAddr", "EmptySimulationList", "LimitSimulationList",
    "WaveformOption", "IncludePathVerilogA", "DigitalGui", "VerilogSettings"};

// Takes the sheet's first QDialogButtonBox and answers null when there is none or when the box
// lacks that standard button; the Apply check below relies on that null.
QPushButton* SheetButton(CPropertySheet& sheet, QDialogButtonBox::StandardButton which) {
    auto* box = sheet.GetWidget()->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// The cast answers null when the control with that id is not a QLineEdit.
QLineEdit* Edit(CWnd& dlg, UINT id) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(static_cast<int>(id))->GetWidget());
}

// Runs the sheet modally with `actions` once it shows; a sheet that is still open afterwards
// is cancelled. Answers the sheet's result and whether it was still open.
std::pair<INT_PTR, bool> RunSheet(CPropertySheet& sheet, std::function<void()> actions) {
    // Captured by reference: the timer lambda runs inside DoModal's loop, so the flag is set
    // before DoModal returns and it is read.
    bool stillOpen = false;
    // A zero-delay single shot fires only once the event loop turns, which first happens inside
    // DoModal below, so the actions run against a shown sheet.
    QTimer::singleShot(0, [&]() {
        actions();
        // A negative modal result means no button has ended the sheet yet; pressing Cancel then
        // ends the loop so the test cannot hang.
        stillOpen = sheet.GetModalResult() < 0;
        if (stillOpen) SheetButton(sheet, QDialogButtonBox::Cancel)->click();
    });
    // Returns once the sheet has ended, either through the actions or through the Cancel above.
    const INT_PTR result = sheet.DoModal();
    return {result, stillOpen};
}

class SetupSimDlgTest : public test::TSettingsFixture {};

// The recording store goes in before the sheet exists, because constructing the sheet is what
// makes all the reads.
TEST_F(SetupSimDlgTest, ReadsAndWritesTheValuesInOrderWithTheStoresDefaults) {
    auto store = std::make_unique<TRecordingStore>();
    // The reference is taken before the move; ownership passes to the app, but the object stays
    // where it is.
    TRecordingStore& recorder = *store;
    App().SetProfileStore(std::move(store));

    TSetupSimDlg sheet("Simulation Settings");
    // Construction alone reads every entry in kOrder and writes nothing.
    EXPECT_EQ(recorder.mReads, kOrder);
    EXPECT_TRUE(recorder.mWrites.empty());
    // A fresh profile: waveforms during the run, overwrite without asking, 20 listed jobs, all
    // four remote result kinds copied back.
    EXPECT_EQ(sheet.mOndrelPage.mnWaveformOption, 0);
    EXPECT_EQ(sheet.mOutputPage.mnOverwrite, 1);
    EXPECT_EQ(std::string(sheet.mOutputPage.msLimit), "20");
    EXPECT_EQ(sheet.mOutputPage.mnKeepAll, 0);
    for (int keep : {sheet.mRemotePage.mnKeepLog, sheet.mRemotePage.mnKeepMeasurements,
                     sheet.mRemotePage.mnKeepQSimdb, sheet.mRemotePage.mnKeepOthers})
        EXPECT_EQ(keep, 1);
    EXPECT_NE(std::string(sheet.mVerilogPage.msSupportedSettings).find("-top <arg>"),
              std::string::npos);

    sheet.mOutputPage.msLimit = ""; // stored as typed: empty
    sheet.mOptionsPage.msAddlSpice = ".option reltol=1e-4\r\n.temp 27";
    // SaveSettings writes all 22 entries in the read order, including those the test left
    // untouched.
    sheet.SaveSettings();
    EXPECT_EQ(recorder.mWrites, kOrder);
    // The default "20" is passed so that an empty answer shows an empty string was stored, not
    // that the entry was missing.
    EXPECT_EQ(std::string(App().GetProfileString("SimulationOptions", "LimitSimulationList", "20")),
              "");
    // The CRLF between the two lines survives the round trip through the store.
    EXPECT_EQ(std::string(settings::GetAddlSpice()), ".option reltol=1e-4\r\n.temp 27");
    // The default 0 is passed, so an answer of 1 shows the fresh-profile value was written.
    EXPECT_EQ(App().GetProfileInt("SimulationOptions", "RemoteKeepQSimdb", 0), 1u);
}

TEST_F(SetupSimDlgTest, TabsOfEachBranchAndRemoteValuesKeptUnderWine) {
    // Non-default remote values are preset so that saving in the branch without a Remote page can
    // be seen to keep them.
    App().WriteProfileString("SimulationOptions", "RemoteComputer", "farm07");
    App().WriteProfileInt("SimulationOptions", "RemoteKeepOthers", 0);
    const struct {
        bool wine;
        std::vector<std::string> tabs;
    } cases[] = {
        {true, {"Options", "Output", "Quorin Ondrel Viewer", "Verilog-AMS"}},
        {false, {"Options", "Remote Simulations", "Output", "Quorin Ondrel Viewer", "Verilog-AMS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wine ? "Wine" : "Windows");
        // Set before each sheet is built; the tab lists expected for the two settings differ only
        // by the Remote Simulations page.
        qcore::gSetWineForTesting(c.wine);
        TSetupSimDlg sheet("Simulation Settings");
        std::vector<std::string> tabs;
        bool hasApply = true;
        auto [result, stillOpen] = RunSheet(sheet, [&]() {
            auto* tabWidget = sheet.GetWidget()->findChild<QTabWidget*>("tabs");
            for (int i = 0; i < tabWidget->count(); ++i)
                tabs.push_back(tabWidget->tabText(i).toStdString());
            // Null means the button box has no Apply button.
            hasApply = SheetButton(sheet, QDialogButtonBox::Apply) != nullptr;
            SheetButton(sheet, QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_FALSE(hasApply);
        // SaveSettings runs only after OK; in both branches the remote entries must come back as
        // preset, RemoteKeepOthers as 0 against a default of 1.
        ASSERT_EQ(result, IDOK);
        sheet.SaveSettings();
        EXPECT_EQ(std::string(App().GetProfileString("SimulationOptions", "RemoteComputer", "")),
                  "farm07");
        EXPECT_EQ(App().GetProfileInt("SimulationOptions", "RemoteKeepOthers", 1), 0u);
    }
}

TEST_F(SetupSimDlgTest, ResultsFolderIsCheckedWhenTheOutputPageIsLeft) {
    // The temporary directory goes away at the end of the test, together with every folder the
    // cases create.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString existing = work.path() + "/results";
    ASSERT_TRUE(QDir().mkpath(existing));
    // A plain file, so that a folder beneath it cannot be made: the "creation fails" case.
    QFile plain(work.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    constexpr int kNoBox = 0;
    const struct {
        const char* name;
        QString folder;
        int answer; // the answer to the creation question, kNoBox when none is expected
        bool closes;
        const char* firstMessage; // a part of the first message, empty for none
        bool created;
    } cases[] = {
        {"empty", "", kNoBox, true, "", false},
        {"star", work.path() + "/a*b/c", kNoBox, false, "is not a valid folder name.", false},
        {"exists", existing, kNoBox, true, "", false},
        {"create: Yes", work.path() + "/new/deeper", IDYES, true, "does not exist. Create it?", true},
        {"create: No", work.path() + "/declined", IDNO, false, "does not exist. Create it?", false},
        {"creation fails", work.path() + "/plain/below", IDYES, false, "does not exist. Create it?",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TMessageBoxRecorder boxes;
        // Only cases that expect the creation question queue an answer for it.
        if (c.answer != kNoBox) boxes.Answer(c.answer);
        TSetupSimDlg sheet("Simulation Settings");
        // Stays -1 if the actions never ran.
        int activeAfter = -1;
        auto [result, stillOpen] = RunSheet(sheet, [&]() {
            // The check runs when the Output page is left, so that page must be active before OK
            // is pressed.
            ASSERT_TRUE(sheet.SetActivePage(&sheet.mOutputPage));
            // The text goes into the widget only; the sheet sees it through its own data exchange
            // when OK is pressed.
            Edit(sheet.mOutputPage, 1267)->setText(c.folder);
            SheetButton(sheet, QDialogButtonBox::Ok)->click();
            // Read while the sheet may still be open: a rejected folder keeps the Output page
            // active.
            activeAfter = sheet.GetActiveIndex();
        });
        // For example, "create: No" gives a result other than IDOK, and RunSheet found the sheet
        // open and cancelled it.
        EXPECT_EQ(result == IDOK, c.closes);
        EXPECT_EQ(stillOpen, !c.closes);
        if (!c.closes) {
            EXPECT_EQ(activeAfter, sheet.GetPageIndex(&sheet.mOutputPage));
        }
        // An empty firstMessage means no box at all.
        if (c.firstMessage[0] == '\0') {
            EXPECT_TRUE(boxes.mTexts.empty());
        } else {
            ASSERT_FALSE(boxes.mTexts.empty());
            EXPECT_NE(boxes.mTexts[0].find(c.firstMessage), std::string::npos) << boxes.mTexts[0];
            // Each first message names the folder as typed.
            EXPECT_NE(boxes.mTexts[0].find(c.folder.toStdString()), std::string::npos);
        }
        if (std::string(c.name) == "creation fails") {
            ASSERT_EQ(boxes.mTexts.size(), 2u); // the reason comes as its own error box
            EXPECT_FALSE(boxes.mTexts[1].empty());
            // The second box carries the error icon bit.
            EXPECT_EQ(boxes.mTypes[1] & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
        }
        // Counts as created only when the folder exists now but did not before: the empty path and
        // the pre-made folder are excluded; for "create: Yes" both "new" and "deeper" must now
        // exist.
        EXPECT_EQ(QDir(c.folder).exists() && !c.folder.isEmpty() && c.folder != existing,
                  c.created);
        if (c.closes) {
            // On a close, the member holds the folder exactly as typed.
            EXPECT_EQ(std::string(sheet.mOutputPage.msOutputFolder), c.folder.toStdString());
        }
    }
}

TEST_F(SetupSimDlgTest, OutputPageEnablesItsEditsByTheirCheckBoxes) {
    // AutoCreateFolders 1 and OverwriteWithoutPrompting 0 set the starting check states that give
    // the "before" pattern below.
    App().WriteProfileInt("SimulationOptions", "AutoCreateFolders", 1);
    App().WriteProfileInt("SimulationOptions", "OverwriteWithoutPrompting", 0);
    TSetupSimDlg sheet("Simulation Settings");
    std::vector<bool> before, after;
    // Enabled states of the same three controls, in the same order on each call.
    auto state = [&]() {
        return std::vector<bool>{sheet.mOutputPage.GetDlgItem(1202)->GetWidget()->isEnabled(),
                                 sheet.mOutputPage.GetDlgItem(1263)->GetWidget()->isEnabled(),
                                 sheet.mOutputPage.GetDlgItem(1269)->GetWidget()->isEnabled()};
    };
    auto [result, stillOpen] = RunSheet(sheet, [&]() {
        sheet.SetActivePage(&sheet.mOutputPage);
        before = state();
        // One click on each of the three check boxes; the expected states show that each dependent
        // control flips.
        for (UINT id : {1250u, 1262u, 1251u})
            qobject_cast<QAbstractButton*>(sheet.mOutputPage.GetDlgItem(id)->GetWidget())->click();
        after = state();
        SheetButton(sheet, QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(before, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(after, (std::vector<bool>{true, true, false}));
    // Disabled, the overwrite box kept its value.
    EXPECT_EQ(sheet.mOutputPage.mnOverwrite, 0);
}

// A label that ends where the next control begins is cut in a font wider than the one the
// template was laid out in: each one-line label of each page has room for its text.
TEST_F(SetupSimDlgTest, EveryOneLineLabelShowsItsWholeText) {
    TSetupSimDlg sheet("Simulation Settings");
    std::vector<std::string> cut;
    int labels = 0;
    RunSheet(sheet, [&]() {
        // Each page is made active before its labels are measured.
        for (int page = 0; page < sheet.GetPageCount(); ++page) {
            sheet.SetActivePage(page);
            for (QLabel* label : sheet.GetPage(page)->GetWidget()->findChildren<QLabel*>()) {
                // Wrapped labels may grow downward and empty ones show nothing, so neither is
                // measured or counted.
                if (label->wordWrap() || label->text().isEmpty()) continue;
                ++labels;
                // A label counts as cut when its preferred width exceeds its actual width; the
                // entry reads "text (actual < wanted)".
                if (label->sizeHint().width() > label->width())
                    cut.push_back(label->text().toStdString() + " (" + std::to_string(label->width()) + " < " +
                                  std::to_string(label->sizeHint().width()) + ")");
            }
        }
    });
    // More than five labels measured, so the test cannot pass on pages where no labels were found.
    EXPECT_GT(labels, 5);
    EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST_F(SetupSimDlgTest, BrowseForFolderReplacesOrAppends) {
    // A minimal dialog holding one edit, 1100, registered as template 1099 so that BrowseForFolder
    // can be tried without the sheet.
    mfc::TDialogTemplate t("Browse", 200, 40);
    t.Edit(1100, 7, 7, 180, 12);
    mfc::gSetDialogTemplate(1099, t);
    struct TBrowseDlg : CDialog {
        TBrowseDlg() : CDialog(1099) {}
        // DDX ties edit 1100 to msText in both directions.
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1100, msText); }
        CString msText;
    };
    // Append adds the choice after a semicolon unless it already is a whole entry: "/a;/bb" plus
    // "/b" gives "/a;/bb;/b", while "/a;/b" plus "/b" stays. Replace opens at the current text,
    // and a cancel keeps it.
    const struct {
        bool append;
        const char* current;
        const char* chosen; // null: cancelled
        const char* expected;
        const char* opensAt;
    } cases[] = {
        {true, "/a;/b", "/b", "/a;/b", ""},
        {true, "/a;/b", "/c", "/a;/b;/c", ""},
        {true, "", "/c", "/c", ""},
        {true, "/a;/bb", "/b", "/a;/bb;/b", ""},
        {true, "/a", nullptr, "/a", ""},
        {false, "/old", "/new", "/new", "/old"},
        {false, "", "/new", "/new", ""},
        {false, "/old", nullptr, "/old", "/old"},
    };
    // The Windows branch, with the folders users see there.
    const struct {
        const char* current;
        const char* chosen;
        const char* expected;
    } windows[] = {
        {"C:\\a;C:\\b", "C:\\b", "C:\\a;C:\\b"},
        {"C:\\a;C:\\b", "C:\\c", "C:\\a;C:\\b;C:\\c"},
        {"", "C:\\c", "C:\\c"},
    };
    // The Windows branch first, always in append mode; its opening folder is not checked.
    qcore::gSetWineForTesting(false);
    for (const auto& c : windows) {
        SCOPED_TRACE(std::string("Windows: ") + c.current + " + " + c.chosen);
        // The hook stands in for the folder dialog and answers true with the chosen path.
        app::gSetFolderBrowserHook([&](const CString&, const CString&, CString& out) {
            out = c.chosen;
            return true;
        });
        TBrowseDlg dlg;
        dlg.msText = c.current;
        // BrowseForFolder runs inside DoModal's loop; EndDialog(IDOK) then ends that loop.
        QTimer::singleShot(0, [&]() {
            BrowseForFolder(&dlg, 1100, true, "Pick");
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        // Cleared after each case, so no later call reaches a lambda that captures this case by
        // reference.
        app::gSetFolderBrowserHook(nullptr);
        EXPECT_EQ(std::string(dlg.msText), c.expected);
    }
    qcore::gSetWineForTesting(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + (c.append ? " + " : " <- ") +
                     (c.chosen ? c.chosen : "(cancel)"));
        // Stays "not asked" if the hook is never called.
        std::string opensAt = "not asked";
        app::gSetFolderBrowserHook([&](const CString& title, const CString& initial, CString& out) {
            EXPECT_EQ(std::string(title), "Pick");
            opensAt = initial.GetString();
            // Answering false acts as a cancel: the text stays as it was.
            if (!c.chosen) return false;
            out = c.chosen;
            return true;
        });
        TBrowseDlg dlg;
        dlg.msText = c.current;
        QTimer::singleShot(0, [&]() {
            BrowseForFolder(&dlg, 1100, c.append, "Pick");
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        app::gSetFolderBrowserHook(nullptr);
        // In append mode the browser opens at an empty folder; in replace mode it opens at the
        // current text.
        EXPECT_EQ(opensAt, c.opensAt);
        EXPECT_EQ(std::string(dlg.msText), c.expected); // read back into the member
    }
}

TEST_F(SetupSimDlgTest, SoundSchemeKeysAreMadeOnceAndAUserChoiceStays) {
    const char* success = "AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Success\\.Current";
    const char* errors = "AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Errors\\.Current";
    // The user's own sound for errors, set before the sheet exists; it must survive both presses.
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, errors, "", "/home/u/sounds/oops.wav"));
    test::TMessageBoxRecorder boxes; // the sound settings cannot be opened here: nothing is said
    TSetupSimDlg sheet("Simulation Settings");
    auto [result, stillOpen] = RunSheet(sheet, [&]() {
        sheet.SetActivePage(&sheet.mOutputPage);
        // The same button is pressed twice, before and after a user choice appears.
        auto* button = qobject_cast<QAbstractButton*>(sheet.mOutputPage.GetDlgItem(1261)->GetWidget());
        button->click();
        // Between the presses the user chooses a sound for success; the second press must not
        // overwrite it.
        ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, success, "", "/home/u/sounds/yes.wav"));
        button->click();
        SheetButton(sheet, QDialogButtonBox::Cancel)->click();
    });
    // The sheet ended with Cancel, so the profile section key must not exist afterwards.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(boxes.mTexts.empty());
    CString value;
    // The application's scheme key gets "Varkon" as its default value.
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, "AppEvents\\Schemes\\Apps\\Varkon", "", &value));
    EXPECT_EQ(std::string(value), "Varkon");
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, success, "", &value));
    EXPECT_EQ(std::string(value), "/home/u/sounds/yes.wav"); // made at the first press, then the user's
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, errors, "", &value));
    EXPECT_EQ(std::string(value), "/home/u/sounds/oops.wav");
    // Cancel wrote nothing to the profile.
    EXPECT_FALSE(gRegKeyExists(HKEY_CURRENT_USER, test::ProfileKey("SimulationOptions").c_str()));
}

TEST_F(SetupSimDlgTest, SoundSchemeGetsTheDefaultSoundsWhereMissing) {
    // A fresh registry: neither event key exists before the handler runs.
    TSetupSimDlg sheet("Simulation Settings");
    RunSheet(sheet, [&]() {
        sheet.SetActivePage(&sheet.mOutputPage);
        // The handler is called directly rather than through the button.
        sheet.mOutputPage.OnConfigureSound();
    });
    CString value;
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER,
                              "AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Success\\.Current",
                              "", &value));
    // Missing keys get these default sounds, one for each event.
    EXPECT_EQ(std::string(value), "DING.WAV");
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER,
                              "AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Errors\\.Current",
                              "", &value));
    EXPECT_EQ(std::string(value), "CHORD.WAV");
}

} // namespace

#include "simulation/ShellServices.h"

namespace {

// The sheet as the simulation code reaches it (the batch dialog's "Simulation Settings"): OK
// saves, Cancel does not.
TEST_F(SetupSimDlgTest, SettingsHookSavesOnOkOnly) {
    // Simulation code reaches the sheet only through this hook; it is cleared at the end so later
    // tests do not see it.
    simulation::gSetSimulationSettingsHook(&gRunSimulationSettings);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // The timer fires inside the hook's modal run; the sheet is found as the active modal
        // widget, since no pointer to it is held.
        QTimer::singleShot(0, [ok]() {
            QWidget* sheet = QApplication::activeModalWidget();
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->windowTitle().toStdString(), "Simulation Settings");
            // The first visible, enabled, writable edit gets "-M"; the final check reads it back
            // as CommandLineArgs, so that edit must be the first one found.
            for (QLineEdit* edit : sheet->findChildren<QLineEdit*>())
                if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly()) {
                    edit->setText("-M");
                    break;
                }
            sheet->findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        // Called with a null parent; it answers true for OK and false for Cancel.
        EXPECT_EQ(simulation::gGetSimulationSettingsHook()(nullptr, "Simulation Settings"), ok);
        // Cancel runs first, so the empty value shows Cancel saved nothing before OK writes "-M".
        EXPECT_EQ(std::string(settings::GetCommandLineArgs()), ok ? "-M" : "");
    }
    simulation::gSetSimulationSettingsHook(nullptr);
}

} // namespace
