// The started shell's splash and its reload question, through the real window: the splash shows
// at start as the ini switch says and closes on the first key or click, which do nothing else,
// or by itself; it never outlives the window. With the reload setting "ask", activating another
// editor asks about the files changed on disk in the real check-list dialog, and only the
// ticked ones reload.
#include "tests/app/ShellFixture.h"

#include "app/AppCommands.h"
#include "foundation/PathFunctions.h"

#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/View.h"
#include "platform/qctrl/CrashReport.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditorSettings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

using namespace testshell;

// Keeps the process in a folder for the test's time (the ini search looks at the current one).
class TCurrentFolder {
public:
    explicit TCurrentFolder(const fs::path& folder) {
        // A folder removed under the process (by an earlier test) is no place to return to.
        std::error_code gone;
        mPrevious = fs::current_path(gone);
        if (gone) mPrevious = fs::temp_directory_path();
        fs::current_path(folder);
    }
    ~TCurrentFolder() {
        std::error_code ignored;
        fs::current_path(mPrevious, ignored);
    }

private:
    fs::path mPrevious;
};

// Answers the real check-list dialog whenever it shows: the first time with OK as the user
// leaves it, any later time with Cancel; records what each one listed.
class TCheckListAnswers {
public:
    struct TEntry {
        std::string text;
        bool ticked;
        bool coloured;
        bool operator==(const TEntry&) const = default;
    };
    struct TList {
        std::string title;
        std::vector<TEntry> entries;
    };

    TCheckListAnswers() : mpState(std::make_shared<TState>()) { Poll(mpState); }
    ~TCheckListAnswers() { mpState->armed = false; }
    const std::vector<TList>& Lists() const { return mpState->lists; }

private:
    struct TState {
        bool armed = true;
        std::vector<TList> lists;
    };
    static void Poll(std::shared_ptr<TState> state) {
        QTimer::singleShot(0, [state] {
            if (!state->armed) return;
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* list = dialog ? dialog->findChild<QListWidget*>() : nullptr;
            if (list != nullptr) {
                TList seen{dialog->windowTitle().toStdString(), {}};
                const QColor normal = list->palette().color(QPalette::Text);
                for (int i = 0; i < list->count(); ++i) {
                    const QListWidgetItem* item = list->item(i);
                    const QBrush foreground = item->foreground();
                    seen.entries.push_back({item->text().toStdString(), item->checkState() == Qt::Checked,
                                            foreground.style() != Qt::NoBrush && foreground.color() != normal});
                }
                state->lists.push_back(seen);
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                buttons->button(state->lists.size() == 1 ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            }
            Poll(state);
        });
    }
    std::shared_ptr<TState> mpState;
};

class StartShellTest : public ShellFixture {
protected:
    qedit::TEditDocument* Open(const std::string& name, const std::string& text) {
        const fs::path path = mFolder / name;
        std::ofstream(path, std::ios::binary) << text;
        return dynamic_cast<qedit::TEditDocument*>(mpApp->CWinApp::OpenDocumentFile(path.string().c_str()));
    }
    static CView* FirstView(CDocument* document) {
        POSITION pos = document->GetFirstViewPosition();
        return document->GetNextView(pos);
    }
    // Another writer changed the file: new text and a later time stamp.
    void ChangeOnDisk(const std::string& name, const std::string& text) {
        const fs::path path = mFolder / name;
        const auto before = fs::last_write_time(path);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(path, before + std::chrono::seconds(10));
    }
};

// Where the splash shows: no ini file, or one whose switch says yes; one saying no keeps it away.
TEST_F(StartShellTest, SplashShowsAtStartAsTheIniSwitchSays) {
    struct TCase {
        const char* ini; // vknpro.ini in the start folder; null: none
        bool shown;
    };
    const TCase cases[] = {
        {nullptr, true},
        {"[Varkon GUI]\nShowSplashScreen=no\n", false},
        {"[Varkon GUI]\nShowSplashScreen=YES\n", true},
        {"[Other]\nShowSplashScreen=no\n", true},
    };
    TCurrentFolder here(mFolder);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no ini");
        fs::remove(mFolder / "vknpro.ini");
        if (c.ini) std::ofstream(mFolder / "vknpro.ini") << c.ini;
        ASSERT_TRUE(Start(true));
        EXPECT_EQ(CSplashWnd::spInstance != nullptr, c.shown);
        if (CSplashWnd::spInstance) {
            QWidget* splash = CSplashWnd::spInstance->GetWidget();
            EXPECT_TRUE(splash->isVisible());
            EXPECT_EQ(splash->size(), QSize(518, 302)); // the offscreen screen has 96 DPI
            EXPECT_TRUE(Frame()->IsWindowVisible());
        }
        Close(false);
        // The window took the splash with it: none is left behind for the next start.
        EXPECT_EQ(CSplashWnd::spInstance, nullptr);
    }
}

// The first key in the editor closes the splash and goes nowhere else; the next one types. A
// click on the window closes it too, and an untouched splash closes by itself.
TEST_F(StartShellTest, SplashClosesOnTheFirstKeyOrClickWhichDoNothingElseOrByItself) {
    enum TeCloser { Key, Click, Timer };
    for (TeCloser closer : {Key, Click, Timer}) {
        SCOPED_TRACE(closer);
        ASSERT_TRUE(Start(true));
        qedit::TEditDocument* document = Open("typed.sp", "* typed\n");
        ASSERT_NE(document, nullptr);
        ASSERT_NE(CSplashWnd::spInstance, nullptr);
        QPointer<QWidget> splash = CSplashWnd::spInstance->GetWidget();
        QWidget* editor = FirstView(document)->GetWidget();
        switch (closer) {
        case Key:
            QTest::keyClick(editor, Qt::Key_X);
            EXPECT_EQ(CSplashWnd::spInstance, nullptr);
            EXPECT_FALSE(document->IsModified());
            EXPECT_EQ(std::string(document->GetText()), "* typed\n");
            QTest::keyClick(editor, Qt::Key_X);
            EXPECT_TRUE(document->IsModified());
            EXPECT_NE(std::string(document->GetText()).find('x'), std::string::npos);
            break;
        case Click:
            QTest::mouseClick(editor, Qt::LeftButton);
            EXPECT_EQ(CSplashWnd::spInstance, nullptr);
            EXPECT_FALSE(document->IsModified());
            break;
        case Timer:
            // Nothing touches it: it goes when its own time is up.
            EXPECT_TRUE(WaitFor([] { return CSplashWnd::spInstance == nullptr; }));
            break;
        }
        EXPECT_TRUE(WaitFor([&] { return splash.isNull(); }));
        document->SetModifiedFlag(FALSE);
        Close(false);
        EXPECT_TRUE(mpBoxes->mTexts.empty());
    }
}

// "Ask": activating another editor lists the documents changed on disk in the real dialog, an
// edited one unticked, an unchanged one and the status view not at all; OK reloads the ticked.
TEST_F(StartShellTest, AskingReloadListsTheChangedDocumentsAndReloadsTheTickedOnes) {
    ASSERT_TRUE(Start());
    qedit::SetRegistryAutoLoad(1);
    qedit::TEditDocument* changed = Open("changed.sp", "* changed\n");
    qedit::TEditDocument* same = Open("same.sp", "* same\n");
    qedit::TEditDocument* edited = Open("edited.sp", "* edited\n");
    ASSERT_TRUE(changed && same && edited);
    // The user types into the active editor.
    ASSERT_EQ(Frame()->GetActiveEditDocument(), edited);
    QTest::keyClicks(FirstView(edited)->GetWidget(), "zz");
    ASSERT_TRUE(edited->IsModified());
    const std::string editedText = edited->GetText().GetString();
    ChangeOnDisk("changed.sp", "* changed on disk, longer\n");
    ChangeOnDisk("edited.sp", "* edited on disk, longer\n");

    TCheckListAnswers answers;
    Frame()->MDIActivate(FirstView(changed)->GetParentFrame());
    ASSERT_TRUE(WaitFor([&] { return !answers.Lists().empty(); }));
    const TCheckListAnswers::TList list = answers.Lists().front();
    EXPECT_EQ(list.title, "Text Files Modified");
    EXPECT_EQ(list.entries, (std::vector<TCheckListAnswers::TEntry>{
                           {(mFolder / "changed.sp").string(), true, false},
                           {(mFolder / "edited.sp").string(), false, true},
                       }));
    EXPECT_TRUE(WaitFor([&] { return std::string(changed->GetText()) == "* changed on disk, longer\n"; }));
    EXPECT_FALSE(changed->IsModified());
    EXPECT_EQ(std::string(edited->GetText()), editedText);
    EXPECT_TRUE(edited->IsModified());
    EXPECT_EQ(std::string(same->GetText()), "* same\n");
    EXPECT_TRUE(mpBoxes->mTexts.empty());

    // Closing the windows asks nothing about the file still changed on disk: each editor that
    // becomes active as another goes is going too. Close All, then the main window's close.
    edited->SetModifiedFlag(FALSE);
    const std::size_t asked = answers.Lists().size();
    Frame()->SendMessage(WM_COMMAND, app::ID_FILE_CLOSE_ALL, 0);
    EXPECT_EQ(Frame()->GetActiveEditDocument(), nullptr);
    EXPECT_EQ(answers.Lists().size(), asked);
    qedit::TEditDocument* first = Open("first.sp", "* first\n");
    ASSERT_NE(Open("second.sp", "* second\n"), nullptr);
    ASSERT_NE(first, nullptr);
    Frame()->MDIActivate(FirstView(first)->GetParentFrame());
    ChangeOnDisk("second.sp", "* second, changed on disk\n");
    Close(false);
    EXPECT_EQ(answers.Lists().size(), asked);
    EXPECT_TRUE(mpBoxes->mTexts.empty());
}

// A record of an exception that the started workbench catches lands in its data folder on this
// system, whatever folder the process is in: the folder's Windows form ("Z:\\...") taken as a
// file name would make the record a relative path there.
TEST_F(StartShellTest, ExceptionRecordsLandInTheDataFolderWhateverTheCurrentFolder) {
    const fs::path elsewhere = mFolder / "elsewhere";
    fs::create_directories(elsewhere);
    TCurrentFolder here(elsewhere);
    ASSERT_TRUE(Start());
    const auto data = win::gHostPath(gGetUserDataDirectory().ToStdWString());
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(std::string(qctrl::gGetCrashReportFolder()), *data);

    EXCEPTION_POINTERS pointers;
    pointers.exception = std::make_exception_ptr(std::runtime_error("caught by a handler"));
    EXPECT_EQ(gRecordExceptionInfo(&pointers, "Varkon", "first", "second", nullptr), EXCEPTION_EXECUTE_HANDLER);
    const fs::path record(qctrl::gGetLastCrashRecord().GetString());
    EXPECT_TRUE(record.is_absolute()) << record;
    EXPECT_TRUE(fs::is_regular_file(record)) << record;
    EXPECT_EQ(record.parent_path(), fs::path(*data));
    EXPECT_TRUE(fs::is_empty(elsewhere)); // nothing was written where the process stood
    Close(false);
    std::error_code ignored;
    fs::remove(record, ignored);
}

} // namespace
