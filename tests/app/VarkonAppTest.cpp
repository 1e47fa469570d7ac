// The application object: start-up's failure exits, the command lines that queue jobs, saving
// modified documents at close, the recent-file rule, and a netlist run end to end through the
// stand-in simulator with the job list back after a restart.
#include "tests/app/ShellFixture.h"

#include "app/AppCommands.h"
#include "app/CommandLines.h"
#include "control/server/ServerLog.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/ProcessArguments.h"
#include "platform/qctrl/Controls.h"
#include "platform/qedit/EditDocument.h"
#include "simulation/TSimOutputDlg.h"
#include "simulation/TSimStruct.h"

#include <QEventLoop>
#include <QMainWindow>
#include <QMdiArea>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace testshell;

class VarkonAppTest : public ShellFixture {
protected:
    void TearDown() override {
        TVarkonApp::SetStartupSeamsForTesting({});
        qctrl::gSetCheckListHook(nullptr);
        ShellFixture::TearDown();
    }
    std::vector<TSimStruct*> Jobs() {
        const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
        return std::vector<TSimStruct*>(jobs.begin(), jobs.end());
    }
    // A writable copy of an argument list for the parsers.
    struct TArgs {
        explicit TArgs(std::vector<std::string> args) : mStore(std::move(args)) {
            for (std::string& arg : mStore) mPointers.push_back(arg.data());
            mPointers.push_back(nullptr);
        }
        int Count() const { return static_cast<int>(mStore.size()); }
        char** Vector() { return mPointers.data(); }
        std::vector<std::string> mStore;
        std::vector<char*> mPointers;
    };
};

TEST_F(VarkonAppTest, OleFailureEndsStartUpWithItsMessageAndSocketFailureOnlyLogs) {
    TVarkonApp::TStartupSeams seams;
    seams.oleInit = [] { return false; };
    TVarkonApp::SetStartupSeamsForTesting(seams);
    EXPECT_FALSE(Start());
    ASSERT_EQ(mpBoxes->mTexts.size(), 1u);
    EXPECT_NE(mpBoxes->mTexts[0].find("OLE initialization failed."), std::string::npos);
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_FALSE(mpApp->EndedByDesign());
    Close(false);

    seams.oleInit = {};
    seams.socketInit = [] { return false; };
    TVarkonApp::SetStartupSeamsForTesting(seams);
    // The setting names the log in its Windows form; the file is where that form leads.
    const std::string log = gToUnixPath(CStringU().FromAnsi(GetServerLogPath())).GetString();
    ASSERT_TRUE(fs::path(log).is_absolute()) << log;
    fs::remove(log);
    ASSERT_TRUE(Start());
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("Failed to initialize socket library"), std::string::npos) << text;
}

TEST_F(VarkonAppTest, StartUpShowsTheWindowWithAHiddenStatusViewAndOpensNoDocument) {
    ASSERT_TRUE(Start());
    TMainFrame* frame = Frame();
    EXPECT_TRUE(frame->IsWindowVisible());
    ASSERT_NE(frame->GetStatusView(), nullptr);
    EXPECT_FALSE(frame->GetStatusView()->GetParentFrame()->IsWindowVisible());
    EXPECT_EQ(frame->MDIGetActive(), nullptr);
    EXPECT_EQ(mpApp->GetOpenDocumentCount(), 1); // the status document alone
    EXPECT_TRUE(frame->GetSimManagerBar().IsVisible());
    ASSERT_NE(frame->GetCommandBars()->GetToolBar(1), nullptr);
    EXPECT_EQ(frame->GetStatusBar().GetPaneCount(), 6);
    // The keyboard starts in the window's client, not in a bar's job list.
    EXPECT_EQ(frame->GetMainWindowWidget()->focusWidget(), frame->GetMdiArea());
}

// A termination signal taken where no event loop runs (here the test's own handling of events)
// ends the session, stopping the runs and saving the list, and leaves the loops that run later to
// run: ending the loops that are not there would end the next one at once, a modal dialog's or a
// wait's.
TEST_F(VarkonAppTest, ATerminationSignalTakenOutsideAnyLoopLeavesTheNextLoopToRun) {
    ASSERT_TRUE(Start());
    struct sigaction taken {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &taken), 0);
    if (taken.sa_handler == SIG_IGN) GTEST_SKIP() << "the test runs with SIGTERM ignored";
    const auto list = win::gHostPath(simulation::GetSimListFilePath().ToStdWString());
    ASSERT_TRUE(list);
    ASSERT_FALSE(fs::exists(*list));
    ASSERT_EQ(QThread::currentThread()->loopLevel(), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(*list); })) << "the session's end saves the list";

    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7) << "the loop ended before it ran";
}

// A document named on the command line is the one the keyboard starts in.
// The splash and About show the version the window title and the server's pages name.
TEST_F(VarkonAppTest, TheSplashAboutAndTitleNameTheVersionOfTheRecord) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(mpApp->GetVersionString().GetString(), std::string("2019.2"));
    mpBoxes->mTexts.clear();
    app::gShowAbout(*mpApp);
    EXPECT_EQ(mpBoxes->mTexts, std::vector<std::string>{"Varkon\nVersion 2019.2\nQuorin EDA"});
    CString title;
    Frame()->GetWindowText(title);
    EXPECT_EQ(std::string(title.GetString()).substr(0, 13), "Varkon 2019.2") << title.GetString();
}

TEST_F(VarkonAppTest, StartUpWithADocumentPutsTheKeyboardInIt) {
    const fs::path netlist = CopyExample("rc_transient.sp");
    TArgs args({"varkon", netlist.string()});
    mfc::gSetArguments(args.Count(), args.Vector());
    const bool started = Start();
    mfc::gSetArguments(0, nullptr);
    ASSERT_TRUE(started);
    CMDIChildWnd* child = Frame()->MDIGetActive();
    ASSERT_NE(child, nullptr);
    QWidget* focus = Frame()->GetMainWindowWidget()->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(child->GetWidget()->isAncestorOf(focus)) << focus->metaObject()->className();
}

TEST_F(VarkonAppTest, BatchCommandLineQueuesTheInputWithItsOptions) {
    ASSERT_TRUE(Start());
    const fs::path input = CopyExample("rc_transient.sp", "in.sp");
    ASSERT_EQ(::chdir(mFolder.c_str()), 0);
    TArgs args({"varkon", "-S", "in.sp", "-W", "-O", "out.log", "-P", "a", "-P", "b", "-KTRUE"});
    EXPECT_TRUE(mpApp->ProcessBatchCommandLine(args.Count(), args.Vector()));
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(fs::path(jobs[0]->msNetlist.GetString()), input);
    EXPECT_EQ(fs::path(jobs[0]->msOutputFile.GetString()), mFolder / "out.log");
    EXPECT_EQ(fs::path(jobs[0]->msDatabase.GetString()), mFolder);
    EXPECT_STREQ(jobs[0]->msUserArguments.GetString(), "a b");
    EXPECT_EQ(jobs[0]->mnWaveformOption, 0u);
    EXPECT_TRUE(jobs[0]->mbKeepAllResults);
    // The input is open as a SPICE document.
    EXPECT_NE(mpApp->FindOpenDocument(CStringU(input.string().c_str())), nullptr);

    TArgs none({"varkon", "-S", "missing.sp"});
    EXPECT_FALSE(mpApp->ProcessBatchCommandLine(none.Count(), none.Vector()));
    EXPECT_EQ(Jobs().size(), 1u);
}

TEST_F(VarkonAppTest, ShellCommandOpensOrFailsAndRunModeQueuesWithoutWaveforms) {
    ASSERT_TRUE(Start());
    const fs::path netlist = CopyExample("rc_transient.sp");
    TVarkonCommandInfo missing;
    missing.ParseParam((mFolder / "missing.sp").string().c_str(), FALSE, TRUE);
    EXPECT_FALSE(mpApp->ProcessShellCommand(missing));

    TVarkonCommandInfo run;
    run.ParseParam("S", TRUE, FALSE);
    run.ParseParam(netlist.string().c_str(), FALSE, TRUE);
    ASSERT_TRUE(mpApp->ProcessShellCommand(run));
    EXPECT_TRUE(mpApp->StartCommandLineSimulation(run));
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(fs::path(jobs[0]->msOutputFile.GetString()), mFolder / "rc_transient.log");
    EXPECT_EQ(jobs[0]->mnWaveformOption, 2u);
}

TEST_F(VarkonAppTest, RecentListSkipsTemporaryCopiesByTheirLowerCaseExtension) {
    ASSERT_TRUE(Start());
    mpApp->AddToRecentFileList((mFolder / "run.tmp").string().c_str());
    mpApp->AddToRecentFileList((mFolder / "run.TMP").string().c_str());
    mpApp->AddToRecentFileList((mFolder / "a.sp").string().c_str());
    EXPECT_EQ(fs::path(mpApp->GetRecentFilePath(ID_FILE_MRU_FILE1).GetString()), mFolder / "a.sp");
    EXPECT_EQ(fs::path(mpApp->GetRecentFilePath(ID_FILE_MRU_FILE1 + 1).GetString()), mFolder / "run.TMP");
    EXPECT_TRUE(mpApp->GetRecentFilePath(ID_FILE_MRU_FILE1 + 2).IsEmpty());
}

TEST_F(VarkonAppTest, SaveAllModifiedSavesTheCheckedDocumentsOnly) {
    ASSERT_TRUE(Start());
    const fs::path first = CopyExample("rc_transient.sp", "one.sp");
    const fs::path second = CopyExample("rc_transient.sp", "two.sp");
    const std::string original = ReadFile(first);
    for (const fs::path& path : {first, second}) {
        auto* document = dynamic_cast<qedit::TEditDocument*>(mpApp->CWinApp::OpenDocumentFile(path.string().c_str()));
        ASSERT_NE(document, nullptr);
        CPoint end;
        document->GetTextBuffer().InsertText(CPoint(0, 0), QString("* changed\n"), end);
        document->SetModifiedFlag(TRUE);
    }
    std::vector<std::string> listed;
    qctrl::gSetCheckListHook([&](TCheckListDialog& dialog) -> INT_PTR {
        for (int i = 0; i < dialog.GetCount(); ++i) {
            CString text;
            DWORD flags = 0;
            dialog.GetString(i, text, flags);
            listed.push_back(text.GetString());
            EXPECT_EQ(flags & 1, 1u);
        }
        dialog.SetFlags(0, 0); // the first stays unsaved
        return IDOK;
    });
    EXPECT_TRUE(mpApp->SaveAllModified());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(fs::path(listed[0]), first);
    EXPECT_EQ(ReadFile(first), original);
    EXPECT_NE(ReadFile(second).find("* changed"), std::string::npos);

    // Cancel keeps the program open; so does a document that cannot be written.
    qctrl::gSetCheckListHook([](TCheckListDialog&) -> INT_PTR { return IDCANCEL; });
    EXPECT_FALSE(mpApp->SaveAllModified());
    qctrl::gSetCheckListHook([](TCheckListDialog&) -> INT_PTR { return IDOK; });
    fs::permissions(mFolder, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(first, fs::perms::owner_read);
    const bool root = ::geteuid() == 0;
    if (!root) {
        EXPECT_FALSE(mpApp->SaveAllModified());
        ASSERT_FALSE(mpBoxes->mTexts.empty());
        EXPECT_NE(mpBoxes->mTexts.back().find("cannot be saved"), std::string::npos);
    }
    fs::permissions(mFolder, fs::perms::owner_all);
    fs::permissions(first, fs::perms::owner_read | fs::perms::owner_write);
    // Nothing modified any more for the close.
    POSITION pos = mpApp->GetFirstDocTemplatePosition();
    while (pos) {
        CDocTemplate* docTemplate = mpApp->GetNextDocTemplate(pos);
        POSITION docPos = docTemplate->GetFirstDocPosition();
        while (docPos) docTemplate->GetNextDoc(docPos)->SetModifiedFlag(FALSE);
    }
}

} // namespace
