// The main window in the started shell: which jobs protect a file, the job commands' states, the
// toolbar combos and toggles, the button sizes, the menus after a language change, the close
// sequence with and without unfinished jobs, and the save of a netlist a job uses.
#include "tests/app/ShellFixture.h"

#include "app/MainFrameParts.h"
#include "app/MainFrameResources.h"
#include "app/SaveUsedFileDlg.h"
#include "control/server/RegisteredMessages.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/qcore/Wine.h"
#include "platform/qctrl/Controls.h"
#include "platform/qedit/EditDocument.h"
#include "simulation/StoredJobList.h"
#include "simulation/TSimOutputDlg.h"
#include "simulation/TSimStruct.h"

#include <QAction>
#include <QImage>
#include <QMainWindow>
#include <QToolBar>

#include <sys/stat.h>

namespace {

using namespace testshell;

// Each test starts the shell itself through Start and drives the frame with messages; these
// helpers add jobs, read command states and read the simulation options.
class MainFrameTest : public ShellFixture {
protected:
    // The jobs these tests make never run: they are ended before the window closes, so the
    // close does not wait for them.
    void TearDown() override {
        // Frame() is null when the window is not open, and then there are no jobs to end.
        if (Frame() != nullptr)
            for (TSimStruct* job : Frame()->GetSimManagerBar().Queue().Jobs()) job->meState = SimStateFinished;
        ShellFixture::TearDown();
    }
    TSimStruct* AddJob(const std::string& netlist, TeSimState state) {
        // The job is added with fixed run arguments and its state is then set directly, so nothing
        // runs it; a refused add gives null, which callers check where they need the job.
        TSimStruct* job =
            Frame()->GetSimManagerBar().AddSimulation(netlist.c_str(), 0, 1, 2, "", false, false, "", "", "", "");
        if (job) job->meState = state;
        return job;
    }
    mfc::TCmdUIState Update(UINT id) {
        // The frame's update handler fills enabled, check and text for this one command, as a menu
        // or button would show them.
        mfc::TCmdUIState state(id);
        state.DoUpdate(Frame(), FALSE);
        return state;
    }
    int ProfileInt(const char* entry, int defaultValue) {
        // The qualified call reaches the base CWinApp version, bypassing any override in the app's
        // class.
        return static_cast<int>(mpApp->CWinApp::GetProfileInt("SimulationOptions", entry, defaultValue));
    }
};

TEST_F(MainFrameTest, UsedFilesAreThoseOfQueuedAndRunningJobsInAnySpelling) {
    ASSERT_TRUE(Start());
    AddJob("/home/u/a.sp", SimStateQueued);
    AddJob("\\home\\u\\b.sp", SimStateRunning);
    AddJob("/home/u/c.sp", SimStatePaused);
    AddJob("/home/u/d.sp", SimStateFinished);
    AddJob("/home/u/e.sp", SimStateStarting);
    struct TCase {
        const char* path;
        bool used;
    } cases[] = {
        {"/home/u/a.sp", true},   {"\\home\\u\\a.sp", true}, {"/HOME/U/A.SP", true},
        {"/home/u/b.sp", true},   {"/home/u/./b.sp", true},  {"/home/u/c.sp", false},
        {"/home/u/d.sp", false},  {"/home/u/e.sp", false},   {"/home/u/f.sp", false},
        {"", false},
    };
    // Queued and running jobs protect their netlist; paused, finished and starting ones do not.
    // The match ignores slash direction, letter case and a "./" segment, and an empty path is
    // never used.
    for (const TCase& c : cases) EXPECT_EQ(gIsFileUsedBySimulation(Frame(), c.path), c.used) << c.path;
}

TEST_F(MainFrameTest, PauseAndStopFollowTheSelectedJob) {
    ASSERT_TRUE(Start());
    TSimManagerBar& bar = Frame()->GetSimManagerBar();
    TSimStruct* first = AddJob("/w/one.sp", SimStateRunning);
    TSimStruct* second = AddJob("/w/two.sp", SimStatePaused);
    struct TCase {
        std::vector<TSimStruct*> selected;
        bool enabled;
        int check;
        const char* text;
    } cases[] = {
        {{first}, true, 0, "&Pause"},
        {{second}, true, 1, "R&esume"},
        {{first, second}, false, 0, "&Pause"},
        {{}, false, 0, "&Pause"},
    };
    // Pause and Stop are enabled with one job selected, while two or none disable both; on a
    // paused job Pause is checked and reads "R&esume".
    for (const TCase& c : cases) {
        bar.ClearSelection();
        for (TSimStruct* job : c.selected) bar.SelectJob(job, false);
        const mfc::TCmdUIState pause = Update(TMainFrame::ID_SIMULATION_PAUSE);
        EXPECT_EQ(pause.mbEnabled, c.enabled);
        EXPECT_EQ(pause.mnCheck, c.check);
        EXPECT_STREQ(pause.msText.GetString(), c.text);
        EXPECT_EQ(Update(TMainFrame::ID_SIMULATION_STOP).mbEnabled, c.enabled);
    }
    // Pause on a paused job resumes it; Stop asks a running one to stop.
    bar.ClearSelection();
    bar.SelectJob(second, false);
    // SendMessage runs the handler before returning, so the new state can be read at once.
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_PAUSE, 0);
    EXPECT_EQ(second->meState.load(), SimStateRunning);
    bar.ClearSelection();
    bar.SelectJob(first, false);
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STOP, 0);
    // Stop only has to move the job out of Running; the state it passes through is not fixed here.
    EXPECT_NE(first->meState.load(), SimStateRunning);
}

TEST_F(MainFrameTest, ConcurrencyComboOffersTheHardwareThreads) {
    struct TCase {
        int threads;
        int engineType;
        int concurrency;
        int count;
        int selection;
        bool enabled;
    } cases[] = {
        {4, 1, 9, 4, 3, true},
        {4, 0, 2, 4, 1, false},
        {8, 2, 0, 8, 0, true},
        {1, 1, 3, 1, 0, true},
    };
    // Each case restarts the shell with its thread count. The combo lists 1 up to the thread count
    // and selects the saved Concurrency clipped to that range: 9 with 4 threads selects index 3, 2
    // selects index 1, 0 selects index 0, and 3 with 1 thread selects index 0. It is enabled only
    // when EngineType is not 0.
    for (const TCase& c : cases) {
        app::gSetHardwareThreadsForTesting(c.threads);
        ASSERT_TRUE(Start());
        mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", c.engineType);
        mpApp->CWinApp::WriteProfileInt("SimulationOptions", "Concurrency", c.concurrency);
        CXTPControlComboBox combo(app::kConcurrencyCombo);
        CREATECONTROLSTRUCT create;
        create.nID = app::kConcurrencyCombo;
        // OnCreateControl returns 1 when it has built the control and leaves it in
        // create.pControl, which the test then owns.
        ASSERT_EQ(Frame()->OnCreateControl(&create), 1);
        std::unique_ptr<CXTPControl> made(create.pControl);
        auto* box = dynamic_cast<CXTPControlComboBox*>(made.get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetCount(), c.count) << c.threads;
        EXPECT_EQ(box->GetCurSel(), c.selection) << c.concurrency;
        EXPECT_EQ(box->GetEnabled() != FALSE, c.enabled) << c.engineType;
        EXPECT_STREQ(box->GetListBoxText(0).GetString(), " 1");
        Close(true);
    }
    // Resetting to 0 keeps the forced thread count out of later tests.
    app::gSetHardwareThreadsForTesting(0);
}

TEST_F(MainFrameTest, EngineTypeComboLacksRemoteUnderWineAndRevertsAFailedRemoteCheck) {
    // The flag given to EngineTypeItems drops the third item, "Remote"; the live combo below uses
    // the Wine check for it.
    EXPECT_EQ(TMainFrame::EngineTypeItems(true).size(), 2u);
    ASSERT_EQ(TMainFrame::EngineTypeItems(false).size(), 3u);
    EXPECT_STREQ(TMainFrame::EngineTypeItems(false)[2].GetString(), "Remote");

    ASSERT_TRUE(Start());
    CXTPToolBar* bar = Frame()->GetCommandBars()->GetToolBar(Frame()->GetSimToolBarId());
    ASSERT_NE(bar, nullptr);
    auto* engine = dynamic_cast<CXTPControlComboBox*>(bar->FindControl(app::kEngineTypeCombo));
    auto* concurrency = dynamic_cast<CXTPControlComboBox*>(bar->FindControl(app::kConcurrencyCombo));
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(concurrency, nullptr);
    // The fresh profile selects engine 0, and with engine 0 Concurrency is disabled.
    EXPECT_EQ(engine->GetCount(), qcore::gIsWine() ? 2 : 3);
    EXPECT_EQ(engine->GetCurSel(), 0);
    EXPECT_FALSE(concurrency->GetEnabled());

    // This copies a user's pick: the selection changes, then the frame gets the execute
    // notification the combo sends, and its handler stores the setting.
    auto choose = [&](CXTPControlComboBox* combo, int item) {
        combo->SetCurSel(item);
        TControlNotify notify{};
        notify.hdr.idFrom = combo->GetID();
        notify.hdr.code = CBN_XTP_EXECUTE;
        notify.pControl = combo;
        Frame()->SendMessage(WM_NOTIFY, combo->GetID(), reinterpret_cast<LPARAM>(&notify));
    };
    choose(engine, 1);
    EXPECT_EQ(ProfileInt("EngineType", 0), 1);
    EXPECT_TRUE(concurrency->GetEnabled());
    choose(concurrency, 2);
    // Index 2 is stored as 3, because the saved Concurrency is the index plus one.
    EXPECT_EQ(ProfileInt("Concurrency", 1), 3);

    // This runs only when Remote is offered, that is, not under Wine.
    if (engine->GetCount() == 3) {
        // No remote computer is set up: the check fails and the combo goes back.
        choose(engine, 2);
        EXPECT_EQ(engine->GetCurSel(), 1);
        EXPECT_EQ(ProfileInt("EngineType", 0), 1);
    }
    choose(engine, 0);
    // Going back to engine 0 disables Concurrency again.
    EXPECT_EQ(ProfileInt("EngineType", 1), 0);
    EXPECT_FALSE(concurrency->GetEnabled());
}

TEST_F(MainFrameTest, ErrorsToggleTwiceRestoresProfileAndToolbar) {
    ASSERT_TRUE(Start());
    const int before = ProfileInt("SendErrorsToPlexar", 1);
    const UINT barBefore = Frame()->GetSimToolBarId();
    // The bar follows the setting: a nonzero value shows the errors bar.
    EXPECT_EQ(barBefore, before ? app::kSimulationToolBarErrors : app::kSimulationToolBar);
    CXTPToolBar* bar = Frame()->GetCommandBars()->GetToolBar(barBefore);
    ASSERT_NE(bar, nullptr);
    // The two bars differ only in their last button, so that button shows which bar's buttons are
    // loaded.
    const UINT lastBefore = bar->GetButtonIds().back();

    // Each command flips the setting whatever its current value, as the two sends here bring it
    // back; the same toolbar object is refilled with the other bar's buttons.
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_ERRORS_SENT, 0);
    EXPECT_EQ(ProfileInt("SendErrorsToPlexar", 1), before ? 0 : 1);
    EXPECT_NE(Frame()->GetSimToolBarId(), barBefore);
    EXPECT_NE(bar->GetButtonIds().back(), lastBefore);

    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_ERRORS_NOT_SENT, 0);
    EXPECT_EQ(ProfileInt("SendErrorsToPlexar", 1), before);
    EXPECT_EQ(Frame()->GetSimToolBarId(), barBefore);
    EXPECT_EQ(bar->GetButtonIds().back(), lastBefore);
}

// What the message pane shows for a menu item: a command's status text, the idle text for a
// command without one, a recent file's path; the two error buttons' tooltips on either bar.
TEST_F(MainFrameTest, MenuItemsShowTheirTextsAndTheErrorButtonsTheirTooltips) {
    ASSERT_TRUE(Start());
    const fs::path recent = mFolder / "recent one.sp";
    // The file is written so the recent-file entry names an existing netlist.
    std::ofstream(recent) << "* r\n.end\n";
    mpApp->AddToRecentFileList(recent.c_str());
    const struct {
        UINT id;
        std::string pane;
    } items[] = {
        {32870, "Save the simulation as an aggregated archive file"},
        {32771, "Go to specified line number"},
        {32772, "Incremental search"},
        {32841, "Ready"},
        {ID_FILE_MRU_FILE1, recent.string()},
    };
    for (const auto& item : items) {
        // 32841 has no status text of its own, so pane 0 falls back to "Ready".
        Frame()->OnMenuSelect(item.id, 0, nullptr);
        EXPECT_EQ(Frame()->GetStatusBar().GetPaneText(0).GetString(), item.pane) << item.id;
    }

    const auto tooltip = [&](UINT id) {
        CXTPToolBar* bar = Frame()->GetCommandBars()->GetToolBar(Frame()->GetSimToolBarId());
        CXTPControl* button = bar ? bar->FindControl(id) : nullptr;
        // The result is an empty string when the bar, button or action is missing, so the
        // comparison fails.
        return button && button->GetAction() ? button->GetAction()->toolTip().toStdString() : std::string();
    };
    // Each round checks the button of the bar shown and then toggles, so both bars' tooltips are
    // checked whatever the saved setting was.
    for (int round = 0; round < 2; ++round) {
        if (Frame()->GetSimToolBarId() == app::kSimulationToolBarErrors)
            EXPECT_EQ(tooltip(32802), "Error messages are displayed in Plexar");
        else
            EXPECT_EQ(tooltip(32869), "Error messages are not displayed in Plexar");
        Frame()->SendMessage(WM_COMMAND, Frame()->GetSimToolBarId() == app::kSimulationToolBarErrors
                                             ? TMainFrame::ID_ERRORS_SENT
                                             : TMainFrame::ID_ERRORS_NOT_SENT,
                             0);
    }
}

TEST_F(MainFrameTest, ButtonSizesReloadTheImagesAndTickTheSize) {
    ASSERT_TRUE(Start());
    CXTPToolBar* standard = Frame()->GetCommandBars()->GetToolBar(app::kStandardToolBar);
    ASSERT_NE(standard, nullptr);
    auto grab = [&]() { return standard->GetQToolBar()->grab().toImage(); };

    // Size commands count from ID_BUTTON_SIZE_FIRST: +0 gives 16-pixel images and +2 gives 32, and
    // the update handler checks only the current size.
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_BUTTON_SIZE_FIRST + 0, 0);
    EXPECT_EQ(standard->GetImageSize(), 16);
    EXPECT_EQ(Update(TMainFrame::ID_BUTTON_SIZE_FIRST + 0).mnCheck, 1);
    EXPECT_EQ(Update(TMainFrame::ID_BUTTON_SIZE_FIRST + 2).mnCheck, 0);
    // Pending paint events run first, so the grab shows the reloaded images.
    QApplication::processEvents();
    const QImage small = grab();

    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_BUTTON_SIZE_FIRST + 2, 0);
    EXPECT_EQ(standard->GetImageSize(), 32);
    EXPECT_EQ(Update(TMainFrame::ID_BUTTON_SIZE_FIRST + 2).mnCheck, 1);
    QApplication::processEvents();
    const QImage large = grab();

    // An image counts as blank when it is null or when every pixel equals the top-left one.
    auto blank = [](const QImage& image) {
        if (image.isNull()) return true;
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != first) return false;
        return true;
    };
    EXPECT_FALSE(blank(small));
    EXPECT_FALSE(blank(large));
    // Different grab sizes show that the bar was laid out again for the larger images.
    EXPECT_NE(small.size(), large.size());
    // An id past the sizes does nothing.
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_BUTTON_SIZE_FIRST + 15, 0);
    EXPECT_EQ(standard->GetImageSize(), 32);
}

TEST_F(MainFrameTest, LanguageChangeRetranslatesTheMenus) {
    ASSERT_TRUE(Start());
    auto firstItem = [&]() {
        CMenu* menu = Frame()->GetDefaultMenu();
        return menu ? menu->Items().front().text : CString();
    };
    EXPECT_STREQ(firstItem().GetString(), "&File");
    // Only the profile changes here; the menus stay English until the message is handled.
    mpApp->CWinApp::WriteProfileString("SimulationOptions", "UserInterfaceLanguage", "German");
    // The sibling programs' broadcast: code 1 changes nothing here, code 0 applies the setting.
    ASSERT_NE(control::gnLanguageChangedMessage, 0u);
    Frame()->SendMessage(control::gnLanguageChangedMessage, 1, 0);
    EXPECT_STREQ(firstItem().GetString(), "&File");
    Frame()->SendMessage(control::gnLanguageChangedMessage, 0, 0);
    // Code 0 rereads UserInterfaceLanguage and applies it to the frame's menu.
    EXPECT_STREQ(firstItem().GetString(), "&Datei");
    // The templates' menus follow.
    CMenu* spiceMenu = mpApp->GetSpiceTemplate()->GetSharedMenu();
    ASSERT_NE(spiceMenu, nullptr);
    EXPECT_STREQ(spiceMenu->Items().front().text.GetString(), "&Datei");
    mpApp->CWinApp::WriteProfileString("SimulationOptions", "UserInterfaceLanguage", "English");
    // Calling ApplyUserInterfaceLanguage directly does the same without the broadcast.
    mpApp->ApplyUserInterfaceLanguage();
    EXPECT_STREQ(firstItem().GetString(), "&File");
}

// The item of a popup by command, searched in its own items only.
const CMenu::TItem* FindItem(const CMenu& popup, UINT id) {
    for (const CMenu::TItem& item : popup.Items())
        if (item.nID == id) return &item;
    // The result is null when the popup has no such command; callers ASSERT before using it.
    return nullptr;
}

TEST_F(MainFrameTest, OpenFolderItemNamesTheActiveFileAndIsHiddenWithoutOne) {
    ASSERT_TRUE(Start());
    const fs::path netlist = CopyExample("rc_transient.sp");
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
    CMenu* file = Frame()->GetShownMenu()->GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    // ID_FILE_NEW as the first item shows that submenu 0 is the File popup.
    ASSERT_EQ(file->GetMenuItemID(0), ID_FILE_NEW);
    // OnInitMenuPopup sets the item's text and hidden flag, so it runs before each check.
    Frame()->OnInitMenuPopup(file, 0, FALSE);
    const CMenu::TItem* item = FindItem(*file, TMainFrame::ID_OPEN_FOLDER);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->bHidden);
    EXPECT_NE(item->text.Find("rc_transient.sp"), -1) << item->text.GetString();

    // The status view without a record: no active file, the item is hidden in this popup only.
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    ASSERT_TRUE(Frame()->IsStatusViewActive());
    // The shown menu changes with the view, so the File popup is fetched again.
    CMenu* statusFile = Frame()->GetShownMenu()->GetSubMenu(0);
    Frame()->OnInitMenuPopup(statusFile, 0, FALSE);
    item = FindItem(*statusFile, TMainFrame::ID_OPEN_FOLDER);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->bHidden);

    // Back on the netlist, the shared menu still has it.
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    ASSERT_FALSE(Frame()->IsStatusViewActive());
    file = Frame()->GetShownMenu()->GetSubMenu(0);
    Frame()->OnInitMenuPopup(file, 0, FALSE);
    item = FindItem(*file, TMainFrame::ID_OPEN_FOLDER);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->bHidden);
}

TEST_F(MainFrameTest, ClosingWithoutUnfinishedJobsAsksNothingAndStoresListAndPlacement) {
    ASSERT_TRUE(Start());
    AddJob("/w/done.sp", SimStateFinished);
    AddJob("/w/failed.sp", SimStateFailed);
    // No job is unfinished, so closing shows no message box and mTexts stays empty.
    Close(false);
    EXPECT_TRUE(mpBoxes->mTexts.empty());
    ASSERT_TRUE(Start());
    // The restart reads both ended jobs back from the stored list.
    EXPECT_EQ(Frame()->GetSimManagerBar().Queue().Jobs().size(), 2u);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // A nonzero return shows that the placement was stored under "Main Window".
    EXPECT_NE(gReadWindowPlacement(&placement, "Main Window"), 0);
}

TEST_F(MainFrameTest, ClosingWithUnfinishedJobsAsksAndNoKeepsTheWindow) {
    ASSERT_TRUE(Start());
    AddJob("/w/queued.sp", SimStateQueued);
    // The question is answered No, which cancels the close.
    mpBoxes->Answer(IDNO);
    Frame()->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_EQ(mpBoxes->mTexts.size(), 1u);
    EXPECT_NE(mpBoxes->mTexts[0].find("not finished"), std::string::npos);
    ASSERT_NE(Frame(), nullptr);
    // The window and its queued job are still there.
    EXPECT_EQ(Frame()->GetSimManagerBar().Queue().Jobs().size(), 1u);

    // Yes: the queued job leaves the list and is not stored.
    Close(true);
    ASSERT_TRUE(Start());
    // The queued job was dropped on the confirmed close, so nothing comes back.
    EXPECT_TRUE(Frame()->GetSimManagerBar().Queue().Jobs().empty());
}

TEST_F(MainFrameTest, SavingANetlistARunningJobUsesGoesToANewNameAndLeavesTheFile) {
    ASSERT_TRUE(Start());
    const fs::path netlist = CopyExample("rc_transient.sp");
    const std::string original = ReadFile(netlist);
    CDocument* document = mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str());
    auto* edit = dynamic_cast<qedit::TEditDocument*>(document);
    ASSERT_NE(edit, nullptr);
    CPoint end;
    edit->GetTextBuffer().InsertText(CPoint(0, 0), QString("* edited\n"), end);
    // Inserting a marker line and setting the modified flag gives Save something to write that can
    // be found in the file later.
    edit->SetModifiedFlag(TRUE);
    // Running: the scheduler leaves the job as it is while the dialogs' loops run.
    TSimStruct* job = AddJob(netlist.string(), SimStateRunning);
    ASSERT_NE(job, nullptr);

    int dialogs = 0;
    // One save with the dialog answered by `button` (if it shows).
    auto save = [&](INT_PTR button) {
        TModalAnswer<TSaveUsedFileAsDlg> answer([&dialogs, button](TSaveUsedFileAsDlg& dialog) {
            ++dialogs;
            // Sending the button id as a command ends the dialog with that result.
            dialog.SendMessage(WM_COMMAND, static_cast<WPARAM>(button), 0);
        });
        Frame()->SendMessage(WM_COMMAND, ID_FILE_SAVE, 0);
    };
    // Cancel: nothing is written.
    save(IDCANCEL);
    EXPECT_EQ(dialogs, 1);
    // Cancel leaves the netlist unchanged and the document on its old path.
    EXPECT_EQ(ReadFile(netlist), original);
    EXPECT_EQ(edit->GetPathName(), CString(netlist.string().c_str()));

    // OK: the document goes to the offered name beside the file; the file stays.
    save(IDOK);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(ReadFile(netlist), original);
    // The new path is read from the document itself, since the name the dialog offers is not known
    // in advance.
    const fs::path saved(edit->GetPathName().GetString());
    EXPECT_NE(saved, netlist);
    EXPECT_EQ(saved.parent_path(), netlist.parent_path());
    EXPECT_NE(ReadFile(saved).find("* edited"), std::string::npos);

    // A paused job does not protect the file: Save writes it in place.
    job->meState = SimStatePaused;
    // The OK save moved the document to the new name, so it is pointed back at the netlist and
    // marked modified.
    edit->SetPathName(netlist.string().c_str(), FALSE);
    edit->SetModifiedFlag(TRUE);
    save(IDCANCEL);
    // With the job paused the dialog is not shown, so the count stays 2.
    EXPECT_EQ(dialogs, 2);
    EXPECT_NE(ReadFile(netlist).find("* edited"), std::string::npos);
}

} // namespace
