// The application's own commands over the real templates, editor documents and status view: the
// recent-file rule, Close All, the New File offers, the reload list, the help documents in the
// system's language, the Toolbars dialog, and printing a command line's file to a PDF file.
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/TempFolder.h"

#include "app/AppCommands.h"
#include "app/MainFrameResources.h"
#include "app/dialogs/TNewFileDlg.h"
#include "app/dialogs/TToolBarsDlg.h"
#include "app/documents/DocumentTemplates.h"
#include "platform/cmdbars/CommandBars.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/View.h"
#include "platform/olh/OnlineHelp.h"
#include "platform/qapp/App.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/Translator.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/qedit/Printing.h"
#include "platform/win/ShellExecute.h"
#include "simulation/COutputChildFrame.h"
#include "simulation/TSimOutputDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// posix_spawnp in PdfText hands this environment to pdftotext, so the child runs with the
// process's current variables.
extern char** environ;

namespace {

// The application's AddToRecentFileList, as the application object overrides it.
class TRecentApp : public CWinApp {
public:
    using CWinApp::CWinApp;
    // Every document opened through the fixture's application reaches the application's
    // recent-file rule through this override. The recent-list test depends on that.
    void AddToRecentFileList(LPCSTR lpszPathName) override { app::gAddToRecentFileList(*this, lpszPathName); }
};

// A recent list whose Add always throws. It checks that a failing list neither escapes
// gAddToRecentFileList nor makes an open fail.
class TFailingRecentList : public CRecentFileList {
public:
    // This uses the same section, entry format and four slots as the fixture's list, but command
    // id 0.
    TFailingRecentList() : CRecentFileList(0, "Recent File List", "File%d", 4) {}
    // Every path throws, whatever its extension, so any call into Add shows up as an exception.
    void Add(LPCSTR) override { throw std::runtime_error("full"); }
};

// Sets an environment variable for the test's time (unset when the value is null).
class TEnvironment {
public:
    // Values are restored in the reverse order of Set. If one name is set twice, the value saved
    // first, the one from before the test, is applied last and wins.
    ~TEnvironment() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) Apply(it->first.c_str(), it->second);
    }
    // The old value is copied into a std::string at once, because setenv or unsetenv may
    // invalidate the pointer getenv returned. An unset variable is saved as nullopt so it is unset
    // again afterwards.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        Apply(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

private:
    // nullopt unsets the variable; any other value overwrites it, because setenv's third argument
    // is 1.
    static void Apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Names and their earlier values, in the order Set saw them; the destructor walks this
    // backwards.
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

// Builds an application with an in-memory profile store, the application's document manager, a
// four-entry recent list starting at ID_FILE_MRU_FILE1, an MDI main frame and the registered
// templates. It also opens the status document that the tests expect to survive Close All.
class AppCommandsTest : public ::testing::Test {
protected:
    // The Qt application exists before any window is made. The document strings are registered
    // before the templates are added, and the main window is set before the status document opens
    // its frame.
    void SetUp() override {
        test::gEnsureQtApplication();
        documents::gRegisterDocumentStrings();
        mpApp = new TRecentApp("AppCommandsTest");
        mpApp->SetProfileStore(std::make_unique<mfc::TMemoryProfileStore>());
        mpApp->m_pDocManager = new TVarkonDocManager;
        mpApp->m_pRecentFileList = new CRecentFileList(ID_FILE_MRU_FILE1, "Recent File List", "File%d", 4);
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        mpApp->m_pMainWnd = mpFrame;
        // mKept keeps the templates the tests use directly: status, spice, verilog and text.
        mKept = documents::gAddDocTemplates(*mpApp, RUNTIME_CLASS(TSimOutputDlg), RUNTIME_CLASS(COutputChildFrame));
        // The status view exists from start-up, hidden.
        mpStatusDoc = mKept.status->OpenDocumentFile(nullptr, FALSE);
        // A failed ASSERT here ends SetUp early, but TearDown still runs, so TearDown must cope
        // with a partly built fixture.
        ASSERT_NE(mpStatusDoc, nullptr);
        // The frame is kept so the Close All test can check it stays the same object and is only
        // hidden.
        mpStatusFrame = FirstView(mpStatusDoc)->GetParentFrame();
        ASSERT_NE(mpStatusFrame, nullptr);
    }
    // Documents are closed and the main window destroyed before deferred deletions are flushed.
    // Only then are the recent list and the application deleted. The list pointer is cleared so
    // nothing reads the freed list.
    void TearDown() override {
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp->m_pRecentFileList;
        mpApp->m_pRecentFileList = nullptr;
        delete mpApp;
    }
    // The file is written in binary and truncated, so calling Write again on an existing name
    // replaces its contents on disk. The tests rely on this to change files behind open documents.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = mFolder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns null for a document without views.
    static CView* FirstView(CDocument* doc) {
        POSITION pos = doc->GetFirstViewPosition();
        return pos ? doc->GetNextView(pos) : nullptr;
    }
    // Documents come out template by template, in each template's own order, so exact vector
    // comparisons depend on that order.
    std::vector<CDocument*> OpenDocuments() const {
        std::vector<CDocument*> docs;
        for (POSITION tp = mpApp->GetFirstDocTemplatePosition(); tp;) {
            CDocTemplate* t = mpApp->GetNextDocTemplate(tp);
            for (POSITION dp = t->GetFirstDocPosition(); dp;) docs.push_back(t->GetNextDoc(dp));
        }
        return docs;
    }
    // Empty slots are skipped; index 0 is the newest entry.
    std::vector<std::string> RecentList() const {
        std::vector<std::string> names;
        for (int i = 0; i < mpApp->m_pRecentFileList->GetSize(); ++i)
            if (!(*mpApp->m_pRecentFileList)[i].IsEmpty()) names.push_back((*mpApp->m_pRecentFileList)[i].GetString());
        return names;
    }

    testsupport::TTempFolder mFolder;
    TRecentApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    documents::TDocTemplates mKept;
    CDocument* mpStatusDoc = nullptr;
    CFrameWnd* mpStatusFrame = nullptr;
};

// Only the exact lower-case extension ".tmp" keeps a file off the list. "run.TMP" and "run.Tmp"
// are listed, and so is "a.tmp.sp", whose last extension is ".sp", as well as "noext".
TEST_F(AppCommandsTest, TemporaryFilesStayOffTheRecentList) {
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"run.tmp", false}, {"run.TMP", true},    {"run.Tmp", true},
        {"a.sp", true},     {"a.tmp.sp", true},   {"noext", true},
    };
    // Each case opens a fresh file and checks whether it became the newest entry. The listed files
    // accumulate, so with four slots "run.TMP" is pushed out by the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, "* netlist\n");
        ASSERT_NE(mpApp->OpenDocumentFile(path.c_str()), nullptr);
        const std::vector<std::string> names = RecentList();
        EXPECT_EQ(!names.empty() && names.front() == path, c.listed);
    }
    // The command ids of the entries give their paths, newest first; others give nothing.
    EXPECT_EQ(std::string(app::gGetRecentFilePath(*mpApp, ID_FILE_MRU_FILE1)), mFolder / "noext");
    // After the loop the listed files, newest first, are noext, a.tmp.sp, a.sp and run.Tmp, so the
    // fourth id, FILE1 + 3, gives run.Tmp.
    EXPECT_EQ(std::string(app::gGetRecentFilePath(*mpApp, ID_FILE_MRU_FILE1 + 3)), mFolder / "run.Tmp");
    // FILE1 + 4 is past the four slots, and FILE1 - 1 is before them.
    EXPECT_EQ(std::string(app::gGetRecentFilePath(*mpApp, ID_FILE_MRU_FILE1 + 4)), "");
    EXPECT_EQ(std::string(app::gGetRecentFilePath(*mpApp, ID_FILE_MRU_FILE1 - 1)), "");

    // A list that fails is no reason for the open to fail.
    delete mpApp->m_pRecentFileList;
    // From here on every Add throws.
    mpApp->m_pRecentFileList = new TFailingRecentList;
    // A direct call with the throwing list must not raise.
    EXPECT_NO_THROW(app::gAddToRecentFileList(*mpApp, (mFolder / "b.sp").c_str()));
    // Opening still returns the document even though its recent-list entry failed.
    EXPECT_NE(mpApp->OpenDocumentFile(Write("c.sp", "* c\n").c_str()), nullptr);
    delete mpApp->m_pRecentFileList;
    mpApp->m_pRecentFileList = nullptr;
    // With no recent list at all, any id gives an empty path.
    EXPECT_EQ(std::string(app::gGetRecentFilePath(*mpApp, ID_FILE_MRU_FILE1)), "");
}

TEST_F(AppCommandsTest, CloseAllAsksKeepsWhatTheUserKeepsAndOnlyHidesTheStatusView) {
    // Only the hidden status document is open at this point, and Close All is still offered.
    EXPECT_TRUE(app::gCanCloseAll(*mpApp)); // the status view counts
    CDocument* edited = mpApp->OpenDocumentFile(Write("edited.sp", "* edited\n").c_str());
    CDocument* plain = mpApp->OpenDocumentFile(Write("plain.txt", "text\n").c_str());
    ASSERT_NE(edited, nullptr);
    ASSERT_NE(plain, nullptr);
    edited->SetModifiedFlag(TRUE);
    // The status frame is shown so the test can see Close All hide it.
    mpStatusFrame->ShowWindow(SW_SHOW);

    // Only the modified document prompts. The unmodified text file closes silently, which is why
    // exactly one box is expected. Cancel on that prompt keeps the netlist open.
    test::TMessageBoxRecorder boxes;
    boxes.Answer(IDCANCEL); // keep the edited netlist
    app::gCloseAll(*mpApp);
    // Closed documents are deleted later, so the flush is needed before they disappear from the
    // template lists.
    test::gFlushDeletes();
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("edited.sp"), std::string::npos) << boxes.mTexts[0];
    // What is left is the kept netlist and the status document, in template order.
    EXPECT_EQ(OpenDocuments(), (std::vector<CDocument*>{edited, mpStatusDoc}));
    EXPECT_FALSE(mpStatusFrame->IsWindowVisible());
    EXPECT_EQ(FirstView(mpStatusDoc)->GetParentFrame(), mpStatusFrame);

    // "No" to the save prompt closes the netlist and drops its edits.
    boxes.Answer(IDNO); // now let it go without saving
    app::gCloseAll(*mpApp);
    test::gFlushDeletes();
    EXPECT_EQ(OpenDocuments(), std::vector<CDocument*>{mpStatusDoc});
    EXPECT_EQ(FirstView(mpStatusDoc)->GetParentFrame(), mpStatusFrame);
    EXPECT_FALSE(mpStatusFrame->IsWindowVisible());
    // Even after everything else is closed, the status document keeps Close All available.
    EXPECT_TRUE(app::gCanCloseAll(*mpApp));
}

// The dialog lists the three templates' file type names in the order given, with the first row
// selected. OK opens an unnamed document of the chosen type; Cancel opens nothing.
TEST_F(AppCommandsTest, NewCommandsOfferTheThreeTypesFirstSelectedAndOpenTheChosenOne) {
    const app::TNewFileTemplates offered{mKept.spice, mKept.verilog, mKept.text};
    // The rows are expected to show each template's regFileTypeName string.
    const auto names = [](CDocTemplate* t) {
        CString name;
        t->GetDocString(name, CDocTemplate::regFileTypeName);
        return std::string(name.GetString());
    };
    const struct {
        int pick; // -1: Cancel
        CDocTemplate* opened;
    } cases[] = {{0, mKept.spice}, {1, mKept.verilog}, {2, mKept.text}, {-1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pick);
        std::vector<std::string> shown;
        // Starting at -2 separates a callback that never ran from a list with no current row (-1).
        int selected = -2;
        // A zero-delay single shot runs once the modal loop inside gNewFile spins. It reads the
        // rows and the initial row before changing the selection, then presses OK or Cancel by
        // button text. A failed ASSERT inside it only leaves the callback.
        QTimer::singleShot(0, [&]() {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto* list = dialog->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i) shown.push_back(list->item(i)->text().toStdString());
            selected = list->currentRow();
            if (c.pick >= 0) list->setCurrentRow(c.pick);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == (c.pick >= 0 ? "OK" : "Cancel")) b->click();
        });
        // The count before the call shows that exactly one document, or none, was added.
        const std::size_t before = OpenDocuments().size();
        CDocument* doc = app::gNewFile(offered);
        EXPECT_EQ(shown, (std::vector<std::string>{names(mKept.spice), names(mKept.verilog), names(mKept.text)}));
        EXPECT_EQ(selected, 0);
        if (c.opened == nullptr) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_EQ(OpenDocuments().size(), before);
        } else {
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->GetDocTemplate(), c.opened);
            // A new document has no path until it is saved.
            EXPECT_TRUE(doc->GetPathName().IsEmpty());
            EXPECT_EQ(OpenDocuments().size(), before + 1);
        }
    }
    // The toolbar's New opens a SPICE netlist at once, asking nothing.
    test::TMessageBoxRecorder boxes;
    // This goes straight to the spice template with no dialog, and the recorder proves no message
    // box appeared.
    CDocument* netlist = app::gNewSpiceDocument(mKept.spice);
    ASSERT_NE(netlist, nullptr);
    EXPECT_EQ(netlist->GetDocTemplate(), mKept.spice);
    EXPECT_TRUE(netlist->GetPathName().IsEmpty());
    EXPECT_TRUE(boxes.mTexts.empty());
}

// With auto-load 1 the user is asked through a check-list of documents whose files changed.
// Unmodified ones are ticked, edited ones are unticked and flagged 2. The status view's title and
// unchanged files never appear.
TEST_F(AppCommandsTest, AskingListsDocumentsChangedOnDiskTickedUnlessEditedAndNeverTheStatusView) {
    // 0 reloads without asking and 2 looks at nothing, as the later tests show.
    qedit::SetRegistryAutoLoad(1);
    CDocument* changed = mpApp->OpenDocumentFile(Write("changed.sp", "* one\n").c_str());
    CDocument* edited = mpApp->OpenDocumentFile(Write("edited.txt", "one\n").c_str());
    CDocument* same = mpApp->OpenDocumentFile(Write("same.sp", "* same\n").c_str());
    // An editor document under the status view's title is left out even when its file changed.
    CDocument* titled = mpApp->OpenDocumentFile(Write("titled.txt", "one\n").c_str());
    ASSERT_TRUE(changed && edited && same && titled);
    // The exclusion goes by title, so this editor document is treated like the status view.
    titled->SetTitle("Simulation Status");
    edited->SetModifiedFlag(TRUE);
    // same.sp is not rewritten, so it stays off the list.
    for (const char* name : {"changed.sp", "edited.txt", "titled.txt"}) Write(name, "changed on disk, longer\n");

    // Records what the hooked dialog held: type, title, and each entry's text with its flags.
    struct TSeen {
        int type;
        std::string title;
        std::vector<std::pair<std::string, DWORD>> entries;
    };
    std::vector<TSeen> seen;
    // The hook stands in for the user and returns IDOK with the ticks as offered.
    qctrl::gSetCheckListHook([&seen](TCheckListDialog& dialog) -> INT_PTR {
        TSeen s{dialog.GetType(), dialog.GetTitle().GetString(), {}};
        for (int i = 0; i < dialog.GetCount(); ++i) {
            CString text;
            DWORD flags = 0;
            dialog.GetString(i, text, flags);
            s.entries.emplace_back(text.GetString(), flags);
        }
        seen.push_back(s);
        return IDOK; // as the user leaves it: the ticked ones reload
    });
    app::gReloadModifiedDocuments(*mpApp, FALSE); // not activated: nothing is looked at
    EXPECT_TRUE(seen.empty());
    app::gReloadModifiedDocuments(*mpApp, TRUE);
    qctrl::gSetCheckListHook(nullptr);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, 0);
    EXPECT_EQ(seen[0].title, "Text Files Modified");
    // Flag 1 is the ticked, unmodified changed.sp. Flag 2 is the edited file. titled.txt and
    // same.sp are absent.
    EXPECT_EQ(seen[0].entries, (std::vector<std::pair<std::string, DWORD>>{
                                   {mFolder / "changed.sp", 1}, // ticked
                                   {mFolder / "edited.txt", 2}, // unticked, in colour
                               }));
    // The list's answer went to the editor: the ticked document holds the new text, the other
    // keeps the user's edits.
    EXPECT_EQ(std::string(static_cast<qedit::TEditDocument*>(changed)->GetText()), "changed on disk, longer\n");
    // The unticked edited document keeps both its modified flag and its old text.
    EXPECT_TRUE(edited->IsModified());
    EXPECT_EQ(std::string(static_cast<qedit::TEditDocument*>(edited)->GetText()), "one\n");

    // Nothing changed any more apart from the edited and the titled ones: no list without entries.
    seen.clear();
    // This hook records any call and returns Cancel, so an empty seen proves no dialog was shown.
    qctrl::gSetCheckListHook([&seen](TCheckListDialog&) -> INT_PTR {
        seen.push_back({});
        return IDCANCEL;
    });
    // Clearing the flag and reloading brings the edited document in line with its file. After that
    // only the titled document differs from disk, and it is excluded.
    edited->SetModifiedFlag(FALSE);
    static_cast<qedit::TEditDocument*>(edited)->ReloadFromDisk();
    app::gReloadModifiedDocuments(*mpApp, TRUE);
    EXPECT_TRUE(seen.empty());
    // Other settings than 0 and 1 look at nothing.
    Write("same.sp", "* same, but changed\n");
    // same.sp has just changed on disk, yet mode 2 neither asks nor reloads it.
    qedit::SetRegistryAutoLoad(2);
    app::gReloadModifiedDocuments(*mpApp, TRUE);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(std::string(static_cast<qedit::TEditDocument*>(same)->GetText()), "* same\n");
    // The hook is cleared so later tests get the real dialog path.
    qctrl::gSetCheckListHook(nullptr);
}

// In mode 0 unmodified documents take the disk text silently, and edited ones keep their text and
// modified flag.
TEST_F(AppCommandsTest, ReloadingWithoutAskingKeepsUnsavedEdits) {
    qedit::SetRegistryAutoLoad(0);
    auto* clean = static_cast<qedit::TEditDocument*>(mpApp->OpenDocumentFile(Write("clean.sp", "* one\n").c_str()));
    auto* edited = static_cast<qedit::TEditDocument*>(mpApp->OpenDocumentFile(Write("edited.sp", "* one\n").c_str()));
    ASSERT_TRUE(clean && edited);
    edited->SetModifiedFlag(TRUE);
    Write("clean.sp", "* two, from disk\n");
    Write("edited.sp", "* two, from disk\n");
    bool asked = false;
    // The hook would accept, but it must never be called in this mode.
    qctrl::gSetCheckListHook([&asked](TCheckListDialog&) -> INT_PTR {
        asked = true;
        return IDOK;
    });
    app::gReloadModifiedDocuments(*mpApp, TRUE);
    qctrl::gSetCheckListHook(nullptr);
    EXPECT_FALSE(asked);
    EXPECT_EQ(std::string(clean->GetText()), "* two, from disk\n");
    EXPECT_EQ(std::string(edited->GetText()), "* one\n");
    EXPECT_TRUE(edited->IsModified());
}

TEST_F(AppCommandsTest, ToolbarsDialogShowsAndTogglesTheTwoToolbars) {
    // The toolbar resources must be registered before LoadToolBar can find their ids.
    app::gRegisterMainFrameResources();
    // This uses a separate command-bar frame rather than the fixture's, and it is destroyed at the
    // end of the test.
    auto* frame = new CXTPMDIFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(500));
    ASSERT_TRUE(frame->InitCommandBars());
    CXTPCommandBars* bars = frame->GetCommandBars();
    CXTPToolBar* command = bars->Add("Standard");
    CXTPToolBar* simulation = bars->Add("Simulation");
    ASSERT_TRUE(command->LoadToolBar(app::kStandardToolBar));
    ASSERT_TRUE(simulation->LoadToolBar(app::kSimulationToolBarErrors));
    // The simulation toolbar starts hidden, so the boxes open ticked {true, false}.
    simulation->SetVisible(FALSE);

    // Runs the dialog, clicking the named boxes in order and noting the two toolbars after each
    // click, then Close; the boxes' ticks as the dialog opened.
    std::vector<bool> shown;
    // "Close" is appended to the clicks, and both toolbars' visibility is recorded after every
    // click, Close included. For Command, Simulation, Command, Close that gives {false,false},
    // {false,true}, {true,true}, {true,true}.
    const auto run = [&](CXTPCommandBars* withBars, UINT simulationId, std::vector<const char*> clicks) {
        std::vector<bool> ticks;
        // ticks is a local of run, filled inside the callback and read after DoModal returns.
        QTimer::singleShot(0, [&]() {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            const auto buttons = dialog->findChildren<QAbstractButton*>();
            for (QAbstractButton* b : buttons)
                if (b->isCheckable()) ticks.push_back(b->isChecked());
            clicks.push_back("Close");
            for (const char* text : clicks) {
                for (QAbstractButton* b : buttons)
                    if (b->text() == text) b->click();
                shown.push_back(command->IsVisible());
                shown.push_back(simulation->IsVisible());
            }
        });
        // The dialog finds the simulation toolbar by this id in the given bars.
        TToolBarsDlg dlg(withBars, simulationId, frame);
        dlg.DoModal();
        return ticks;
    };
    const char* kCommand = "&Command toolbar";
    const char* kSimulation = "&Simulation toolbar";
    EXPECT_EQ(run(bars, app::kSimulationToolBarErrors, {kCommand, kSimulation, kCommand}),
              (std::vector<bool>{true, false}));
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true, true, true, true, true}));

    // A toolbar the main window does not have, or no command bars: the boxes change nothing.
    shown.clear();
    // kSimulationToolBar is not a loaded toolbar, so its box opens unticked and clicking it
    // changes nothing. With null bars both boxes open unticked and do nothing.
    EXPECT_EQ(run(bars, app::kSimulationToolBar, {kSimulation}), (std::vector<bool>{true, false}));
    EXPECT_EQ(run(nullptr, app::kSimulationToolBarErrors, {kCommand}), (std::vector<bool>{false, false}));
    // Two runs of two clicks each (one named click plus Close) give eight entries, all true, as
    // the first run left both toolbars visible.
    EXPECT_EQ(shown, std::vector<bool>(8, true));
    frame->DestroyWindow();
    test::gFlushDeletes();
}

TEST(AboutTest, TheAboutBoxShowsTheProgramsVersion) {
    test::gEnsureQtApplication();
    // The application version is global, so it is saved and restored after the scope that uses it.
    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("12.3.4");
    {
        // The application object is destroyed before the old version is put back.
        TApp application("AboutTest");
        test::TMessageBoxRecorder boxes;
        app::gShowAbout(application);
        // The version goes in as the build too, so no separate build line shows.
        EXPECT_EQ(boxes.mTexts, std::vector<std::string>{"Varkon\nVersion 12.3.4\nQuorin EDA"});
    }
    QCoreApplication::setApplicationVersion(previous);
}

// LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value counts as unset. C, POSIX and
// C.UTF-8 mean English, and anything starting "ja" or "japanese" means Japanese. Other locales
// give their language's English name, ignoring territory, codeset and modifier. For example {"C",
// ja, ja} gives English because LC_ALL wins.
TEST(SystemLanguageTest, JapaneseForEveryJaLocaleElseTheLanguagesEnglishName) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", "Japanese"},
        {nullptr, nullptr, "ja_JP.eucJP", "Japanese"},
        {nullptr, nullptr, "ja", "Japanese"},
        {nullptr, nullptr, "japanese", "Japanese"},
        {"", "ja_JP.UTF-8", "de_DE.UTF-8", "Japanese"}, // an empty variable does not count
        {nullptr, "de_DE.UTF-8", "ja_JP.UTF-8", "German"},
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", "English"},
        {"POSIX", nullptr, nullptr, "English"},
        {"C.UTF-8", nullptr, nullptr, "English"},
        {"de_AT.UTF-8@euro", nullptr, nullptr, "German"},
        {"fr_CA.UTF-8", nullptr, nullptr, "French"},
        {nullptr, nullptr, nullptr, "English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // A fresh TEnvironment for each case restores the three variables at the end of the
        // iteration. Null values unset them so the outer environment cannot leak in.
        TEnvironment environment;
        environment.Set("LC_ALL", c.all);
        environment.Set("LC_MESSAGES", c.messages);
        environment.Set("LANG", c.lang);
        EXPECT_EQ(std::string(TLanguage::GetWindowsLanguage()), c.expected);
    }
}

// The documents folder is a temporary folder, and shell execution is hooked: it records the last
// argument, the opened path, and reports success, so no viewer starts.
class HelpDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        OlhSetDocPath(mDocs.Path().c_str());
        qctrl::gSetDocumentsFolder(mDocs.Path().c_str());
        win::gSetShellExecuteHook([this](const win::TShellExecuteCall& call) -> INT_PTR {
            mOpened.push_back(call.arguments.empty() ? std::string() : call.arguments.back());
            return win::kShellExecuteSuccess;
        });
    }
    // The documents path, the documents folder and the interface language are set back to their
    // defaults for later tests.
    void TearDown() override {
        win::gSetShellExecuteHook(nullptr);
        OlhSetDocPath("docs");
        qctrl::gSetDocumentsFolder(nullptr);
        qlang::gSetLanguage("");
    }
    // Each shipped file holds just a PDF header line.
    void Ship(const std::vector<std::string>& names) {
        for (const std::string& name : names) std::ofstream(mDocs / name) << "%PDF-1.4\n";
    }

    testsupport::TTempFolder mDocs;
    std::vector<std::string> mOpened;
};

// Interface "Windows", or an empty interface, follows the system language; "windows" in lower case
// does not. Japanese names differ by document: "_Japanese" for release notes and " (Japanese)" for
// the tutorial. On a Japanese system with "Windows", the guide falls back to English, but an
// explicit "Japanese" interface reports the missing Japanese file.
TEST_F(HelpDocumentsTest, DocumentsFollowTheInterfaceOrTheSystemLanguage) {
    Ship({"quorin_rh.pdf", "quorin_rn.pdf", "quorin_rn_Japanese.pdf", "quorin_tutorial_4.pdf",
          "quorin_tutorial_4 (Japanese).pdf", "quorin_examples_guide.pdf"});
    // The guide has its own entry point, so this id only marks which call the case makes.
    constexpr UINT kGuide = app::ID_HELP_EXAMPLES_GUIDE;
    const struct {
        const char* interface;
        const char* system;
        UINT command;
        const char* opened; // else the message names it
    } cases[] = {
        {"Windows", "ja_JP.UTF-8", app::ID_HELP_RELEASE_NOTES, "quorin_rn_Japanese.pdf"},
        {"Windows", "ja_JP.UTF-8", kGuide, "quorin_examples_guide.pdf"},
        {"Windows", "ja_JP.UTF-8", app::ID_HELP_TUTORIAL, "quorin_tutorial_4 (Japanese).pdf"},
        {"", "ja_JP.UTF-8", app::ID_HELP_RELEASE_NOTES, "quorin_rn_Japanese.pdf"},
        {"Windows", "de_DE.UTF-8", app::ID_HELP_RELEASE_NOTES, "quorin_rn.pdf"},
        {"German", "ja_JP.UTF-8", app::ID_HELP_RELEASE_NOTES, "quorin_rn.pdf"},
        {"windows", "ja_JP.UTF-8", app::ID_HELP_RELEASE_NOTES, "quorin_rn.pdf"}, // exactly "Windows" only
        {"Japanese", "C", app::ID_HELP_RELEASE_NOTES, "quorin_rn_Japanese.pdf"},
        {"Japanese", "C", app::ID_HELP_RELEASE_HIGHLIGHTS, nullptr}, // not shipped
        {"Japanese", "C", kGuide, nullptr},
        {"English", "ja_JP.UTF-8", app::ID_HELP_TUTORIAL, "quorin_tutorial_4.pdf"},
        {"English", "C", app::ID_HELP_RELEASE_HIGHLIGHTS, "quorin_rh.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interface) + " on " + c.system + ", command " + std::to_string(c.command));
        TEnvironment environment;
        // Only LC_ALL is set, since it overrides whatever LC_MESSAGES or LANG hold outside the
        // test.
        environment.Set("LC_ALL", c.system);
        qlang::gSetLanguage(c.interface);
        mOpened.clear();
        test::TMessageBoxRecorder boxes;
        if (c.command == kGuide)
            app::gOpenExamplesGuide();
        else
            app::gOpenHelpDocument(c.command);
        // Exactly one full path inside the documents folder is opened, and no message appears.
        if (c.opened != nullptr) {
            EXPECT_EQ(mOpened, std::vector<std::string>{mDocs / c.opened});
            EXPECT_TRUE(boxes.mTexts.empty());
        } else {
            EXPECT_TRUE(mOpened.empty());
            ASSERT_EQ(boxes.mTexts.size(), 1u);
            // rfind at position 0 checks that the text starts with the prefix.
            EXPECT_EQ(boxes.mTexts[0].rfind("Error opening document ", 0), 0u) << boxes.mTexts[0];
            EXPECT_NE(boxes.mTexts[0].find("Japanese"), std::string::npos) << boxes.mTexts[0];
        }
    }
}

// Nothing is shipped here. Release notes report the missing file by name, while the tutorial and
// the guide offer the examples setup. An unknown command does nothing, which is why there are
// exactly three boxes.
TEST_F(HelpDocumentsTest, MissingDocumentsAreReportedOrOfferTheExamplesSetUp) {
    TEnvironment environment;
    environment.Set("LC_ALL", "C");
    qlang::gSetLanguage("English");
    test::TMessageBoxRecorder boxes;
    app::gOpenHelpDocument(app::ID_HELP_RELEASE_NOTES);
    app::gOpenHelpDocument(app::ID_HELP_TUTORIAL);
    app::gOpenExamplesGuide();
    app::gOpenHelpDocument(12345); // not a help command
    EXPECT_TRUE(mOpened.empty());
    ASSERT_EQ(boxes.mTexts.size(), 3u);
    EXPECT_EQ(boxes.mTexts[0], "Error opening document quorin_rn.pdf");
    for (int i : {1, 2}) EXPECT_EQ(boxes.mTexts[i].rfind("The examples are not installed", 0), 0u) << boxes.mTexts[i];
}

// The text of a PDF file as pdftotext reads it; "<failed>" when it cannot.
std::string PdfText(const std::string& pdf, const std::string& text) {
    // -layout keeps the page layout, and the text is written to the second path.
    const char* argv[] = {"pdftotext", "-layout", pdf.c_str(), text.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    // The program is looked up on PATH. A failed start or wait, an abnormal end or a non-zero exit
    // all give "<failed>", which the callers' finds then print.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<failed>";
    std::stringstream read;
    // Reads the whole text file in one go.
    read << std::ifstream(text).rdbuf();
    return read.str();
}

TEST_F(AppCommandsTest, PrintCommandLinesPrintTheFileOnTheProgramsPrinter) {
    const std::string netlist = Write("amp.sp", "* amplifier\nR1 in out 1k\nC1 out 0 1n\n.end\n");
    const std::string pdf = mFolder / "printed.pdf";
    // The program's printer is sent to a PDF file so the printout can be read back as text.
    QPrinter& printer = qedit::gGetPrinter();
    qedit::gSetPdfOutput(printer, pdf.c_str());
    // The arguments are taken by value so data() yields mutable char pointers that stay valid
    // during parsing.
    const auto parse = [](std::vector<std::string> args) {
        CCommandLineInfo info;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        mfc::gParseCommandLine(info, static_cast<int>(argv.size()), argv.data());
        return info;
    };

    // "/p" with a file parses as FilePrint.
    CCommandLineInfo print = parse({"varkon", "/p", netlist});
    ASSERT_EQ(print.m_nShellCommand, CCommandLineInfo::FilePrint);
    // A print-only run hides the main window and leaves no command-line info behind.
    EXPECT_TRUE(app::gPrintCommandLineFile(*mpApp, print));
    EXPECT_EQ(mpApp->m_nCmdShow, SW_HIDE);
    EXPECT_EQ(mpApp->m_pCmdInfo, nullptr);
    // The page should carry both the file's name and its lines.
    const std::string text = PdfText(pdf, mFolder / "printed.txt");
    EXPECT_NE(text.find("amp.sp"), std::string::npos) << text;
    EXPECT_NE(text.find("R1 in out 1k"), std::string::npos) << text;

    // A printer the system does not have, and a file that cannot be opened: reported, nothing
    // printed.
    std::filesystem::remove(pdf);
    // The PDF was removed above, so its absence at the end shows that neither failure printed
    // anything.
    test::TMessageBoxRecorder boxes;
    // "/pt" takes a printer, a driver and a port after the file. An unknown printer fails, and its
    // message names the printer.
    CCommandLineInfo printTo = parse({"varkon", "/pt", netlist, "No Such Printer", "driver", "port"});
    ASSERT_EQ(printTo.m_nShellCommand, CCommandLineInfo::FilePrintTo);
    EXPECT_FALSE(app::gPrintCommandLineFile(*mpApp, printTo));
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("No Such Printer"), std::string::npos) << boxes.mTexts[0];
    // A missing file also fails and adds a second message.
    CCommandLineInfo missing = parse({"varkon", "/p", mFolder / "missing.sp"});
    EXPECT_FALSE(app::gPrintCommandLineFile(*mpApp, missing));
    EXPECT_EQ(boxes.mTexts.size(), 2u);
    EXPECT_EQ(mpApp->m_pCmdInfo, nullptr);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // The global printer's PDF output is cleared so later tests do not write into this temporary
    // folder.
    qedit::gSetPdfOutput(printer, "");
}

} // namespace
