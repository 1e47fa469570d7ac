// The simulation manager bar in a frame offscreen: its face, rows with cells on demand, the
// scheduler on its timer, completion through the posted message with viewer, mail and sound,
// removal in the list, the stored list loaded into it, and waiting for the runs.
#include "simulation/TSimManagerBar.h"

#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Messages.h"
#include "platform/win/ShellExecute.h"
#include "simulation/ManagerBarCommands.h"
#include "simulation/StoredJobList.h"
#include "simulation/TOutputPage.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/simulation/FakeQueueEngine.h"
#include "tests/simulation/FakeShell.h"
#include "tests/support/Patience.h"
#include "tests/support/StubDesktop.h"

#include <QImage>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the whole file unchanged. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
using testsupport::TFakeQueueEngine;

// Pumps real messages while the bar waits and reads the diff program from the Settings/Diff
// profile value. Each document the bar would open in the editor is recorded instead, and no
// document is returned.
struct TPumpingApp : testsupport::TFakeApp {
    bool PumpMessage() override { return win::gPumpMessage() != FALSE; }
    CString GetDiffProgram() override { return GetProfileString("Settings", "Diff", ""); }
    CDocument* OpenDocumentFile(const CStringU& path) override {
        opened.push_back(path.ToStdString());
        return nullptr;
    }
    std::vector<std::string> opened; // in the editor
};

// Probe requests recorded instead of sent.
struct TProbes : simulation::TProbeServices {
    // Each probe the bar creates appends its argument text to sent when it is sent. Send always
    // reports success and gives back no known viewer window.
    struct TRequest : simulation::TProbeRequest {
        explicit TRequest(std::vector<CStringU>& sent) : mrSent(sent) {}
        void SetTarget(int) override {}
        void SetArgumentText(const CStringU& text) override { msText = text; }
        bool Send(HWND, bool, HWND* known) override {
            mrSent.push_back(msText);
            if (known) *known = nullptr;
            return true;
        }
        std::vector<CStringU>& mrSent;
        CStringU msText;
    };
    std::unique_ptr<simulation::TProbeRequest> CreateProbe() override { return std::make_unique<TRequest>(sent); }
    std::vector<CStringU> sent;
};

// Pages stay in pages until removed. The page being shown is never removed, so a test can still
// inspect it.
struct TPages : simulation::TJobPageList {
    TOutputPage* AddPage() override {
        pages.push_back(std::make_unique<TOutputPage>());
        return pages.back().get();
    }
    void RemovePage(TOutputPage* page) override {
        if (page == shown) return;
        std::erase_if(pages, [page](const auto& p) { return p.get() == page; });
    }
    void SetPage(TOutputPage* page) override { shown = page; }
    std::vector<std::unique_ptr<TOutputPage>> pages;
    TOutputPage* shown = nullptr;
};

// Records what the hooks set in MakeBar received, one entry per viewer call, mail and sound, in
// call order.
struct TCalls {
    std::vector<std::pair<TSimStruct*, bool>> viewer;
    std::vector<std::vector<CStringU>> mails;
    std::vector<bool> sounds;
};

class SimManagerBarTest : public ::testing::Test {
protected:
    // The id counter is reset so each test numbers its jobs from the start. The three fake engines
    // are handed to the app as in-process, local and remote, and EngineType 1 applies to jobs
    // added later unless a test changes it.
    void SetUp() override {
        test::gEnsureQtApplication();
        gResetSimulationIdCounterForTesting();
        mApp.engines = std::make_shared<TEngines>(mInProcess, mLocal, mRemote);
        mApp.ints["SimulationOptions/EngineType"] = 1;
        simulation::gSetAppServices(&mApp);
        mpWinApp = std::make_unique<CWinApp>("SimManagerBarTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(0));
        mpWinApp->m_pMainWnd = mpFrame;
        mpFrame->EnableDocking(CBRS_ALIGN_ANY);
        mpFrame->GetWidget()->resize(900, 700);
    }
    // The bar goes before the frame it lives in. The frame is destroyed only if SetUp got as far
    // as creating it.
    void TearDown() override {
        mpBar.reset();
        if (mpFrame != nullptr) {
            mpWinApp->m_pMainWnd = nullptr;
            mpFrame->DestroyWindow();
        }
        test::gFlushDeletes();
        mpWinApp.reset();
        simulation::gSetAppServices(nullptr);
    }
    // The bar's hooks only record their calls into mCalls. The viewer and mail hooks report
    // success.
    TSimManagerBar& MakeBar() {
        mpBar = std::make_unique<TSimManagerBar>();
        EXPECT_TRUE(mpBar->Create(mpFrame));
        mpBar->EnableDocking(CBRS_ALIGN_ANY);
        mpBar->SetPageList(&mPages);
        simulation::TManagerBarHooks hooks;
        hooks.showWaveformViewer = [this](TSimStruct* job, bool direct) {
            mCalls.viewer.emplace_back(job, direct);
            return true;
        };
        hooks.sendEmail = [this](const CStringU& a, const CStringU& s, const CStringU& b) {
            mCalls.mails.push_back({a, s, b});
            return true;
        };
        hooks.playSound = [this](bool success) { mCalls.sounds.push_back(success); };
        mpBar->SetHooks(hooks);
        mpFrame->ShowWindow(SW_SHOW);
        return *mpBar;
    }
    // Every job gets /w/out as its results folder and /w/out/a.raw as its output file. The
    // waveform option is 2 unless a test passes another.
    TSimStruct* Add(const char* netlist, std::uint32_t waveformOption = 2) {
        return mpBar->AddSimulation(netlist, 0, 1, waveformOption, "", false, false, "/w/out", "/w/out/a.raw", "", "");
    }
    HWND BarWindow() const { return mpBar->GetSafeHwnd(); }
    std::string Cell(int row, int column) const {
        return mpBar->List().GetItemText(row, column).GetString();
    }

    TPumpingApp mApp;
    std::shared_ptr<TFakeQueueEngine> mInProcess = std::make_shared<TFakeQueueEngine>();
    std::shared_ptr<TFakeQueueEngine> mLocal = std::make_shared<TFakeQueueEngine>();
    std::shared_ptr<TFakeQueueEngine> mRemote = std::make_shared<TFakeQueueEngine>();
    std::unique_ptr<CWinApp> mpWinApp;
    CMDIFrameWnd* mpFrame = nullptr;
    std::unique_ptr<TSimManagerBar> mpBar;
    TPages mPages;
    TCalls mCalls;
};

TEST_F(SimManagerBarTest, ItsFaceIsTemplate141WithColumnWidthsClampedFromTheProfile) {
    mApp.ints["SimulationManager/StatusWidth"] = 20;
    mApp.ints["SimulationManager/InputWidth"] = 900;
    TSimManagerBar& bar = MakeBar();
    // The template size is converted from dialog units to pixels, and the bar starts at half of it
    // in each direction.
    EXPECT_EQ(bar.GetTemplateSize(), CSize(mfc::gDluToPixelsX(371), mfc::gDluToPixelsY(151)));
    EXPECT_EQ(bar.GetCurrentSize(), CSize(bar.GetTemplateSize().cx / 2, bar.GetTemplateSize().cy / 2));
    // The profile's 20 is raised to 50 and its 900 lowered to 800. Columns 2 and 3, given no
    // profile value here, come out at 150 and 100.
    const int widths[] = {50, 800, 150, 100};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(bar.List().GetColumnWidth(c), widths[c]) << "column " << c;

    // Docked the buttons hide; floating they show at their distance from the bottom-right corner.
    bar.RepositionControls(600, 200);
    // Control 1035 is hidden while the bar is docked.
    EXPECT_FALSE(bar.GetDlgItem(1035)->GetWidget()->isVisibleTo(bar.GetWidget()));
    mpFrame->FloatControlBar(&bar, CPoint(0, 0));
    ASSERT_TRUE(bar.IsFloating());
    bar.RepositionControls(600, 300);
    QWidget* run = bar.GetDlgItem(1035)->GetWidget();
    EXPECT_TRUE(run->isVisibleTo(bar.GetWidget()));
    // The offsets keep the control as far from the bar's right and bottom edges as it sits in the
    // template, whatever size the bar is given.
    EXPECT_EQ(run->x(), 600 - (bar.GetTemplateSize().cx - mfc::gDluToPixelsX(305)));
    EXPECT_EQ(run->y(), 300 - (bar.GetTemplateSize().cy - mfc::gDluToPixelsY(7)));

    mpBar->DestroyWindow();
    // Destroying the window writes back the clamped width, not the 20 first read.
    EXPECT_EQ(mApp.ints["SimulationManager/StatusWidth"], 50) << "widths are written back";
}

// Seven pixels a character.
struct TEvenMeasurer : TTextMeasurer {
    // Makes widths predictable: a text of n characters is 7 * n pixels wide.
    int Extent(std::u16string_view text) const override { return 7 * static_cast<int>(text.size()); }
};

// Only the input file is a path: a start time too wide for its column keeps its beginning and
// ends in "...", instead of losing everything up to its last colon as a path loses its folders.
TEST_F(SimManagerBarTest, AStartTimeTooWideForItsColumnIsCutAtItsEnd) {
    TSimManagerBar& bar = MakeBar();
    const TEvenMeasurer m;
    // The 26-character start time measures 182 pixels against a 120-pixel column, so it must be
    // shortened and is marked as cut.
    const TFittedText& time = bar.List().FitCellText(m, 2, "15:02:12 December 14, 2026", 120);
    EXPECT_TRUE(time.cut);
    const std::u16string& shown = time.text;
    EXPECT_EQ(shown.rfind(u"15:02:12", 0), 0u) << std::string(shown.begin(), shown.end());
    EXPECT_EQ(shown.substr(shown.size() - 3), u"...");

    // The 41-character path measures 287 pixels against 200. It is shortened by replacing folders
    // with "/.../" and is not marked as cut.
    const TFittedText& input = bar.List().FitCellText(m, 1, "/home/u/projects/amplifier/sim/netlist.sp", 200);
    EXPECT_FALSE(input.cut) << "abbreviated as a path";
    EXPECT_NE(std::u16string(input.text).find(u"/.../"), std::u16string::npos);
}

// With Concurrency 2 the timer starts a and b and leaves c queued. Rows follow the order in which
// jobs were added.
TEST_F(SimManagerBarTest, TheTimerStartsJobsUpToTheLimitAndTheRowsShowThem) {
    mApp.ints["SimulationOptions/Concurrency"] = 2;
    MakeBar();
    TSimStruct* a = Add("/w/a.sp");
    TSimStruct* b = Add("/w/b.sp");
    TSimStruct* c = Add("/w/c.sp");
    ASSERT_EQ(mpBar->List().GetItemCount(), 3);
    EXPECT_EQ(Cell(2, 0), "queued");
    EXPECT_EQ(Cell(2, 1), "/w/c.sp");
    // Waiting for b, the second to start, means a is running by then as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->meState == SimStateRunning; }));
    EXPECT_EQ(a->meState, SimStateRunning);
    EXPECT_EQ(c->meState, SimStateQueued);
    EXPECT_EQ(Cell(0, 0), "running");
    EXPECT_FALSE(Cell(0, 2).empty());
    EXPECT_EQ(mpBar->GetSelectedSimulation(), b) << "the job started last is selected";
    EXPECT_EQ(mPages.shown, b->mpOutputPage);

    // Its completion, posted as the engine does, frees a place for the third.
    a->mnExitCode = 0;
    // The fake engine stops counting a as running. The completion message then carries the job
    // pointer in its LPARAM.
    mLocal->running.erase(a);
    ASSERT_TRUE(PostMessage(BarWindow(), TSimManagerBar::kJobFinished, 1025, reinterpret_cast<LPARAM>(a)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->meState == SimStateRunning; }));
    EXPECT_EQ(a->meState, SimStateFinished);
    // The input column of a finished job joins the results folder /w/out with the netlist's file
    // name.
    EXPECT_EQ(Cell(0, 1), "/w/out/a.sp") << "a finished job shows the netlist in its results folder";
}

// Each case: exit code, waveform option, viewer requested, then the viewer call, the mail
// subject and the sound.
struct TCompletionCase {
    // One completion scenario together with its expected outcome.
    std::uint32_t exitCode;
    std::uint32_t waveformOption;
    std::uint32_t viewerRequested;
    bool viewer;
    const char* subject;
};

TEST_F(SimManagerBarTest, CompletionSendsWaveformsMailAndSoundAsTheSettingsSay) {
    mApp.ints["SimulationOptions/SendEmail"] = 1;
    mApp.ints["SimulationOptions/PlaySound"] = 1;
    mApp.strings["SimulationOptions/EmailAddr"] = "u@example.org";
    MakeBar();
    // The viewer is called only when it was requested and the waveform option is 1, whatever the
    // exit code. Mail and sound follow every case.
    const TCompletionCase cases[] = {
        {0, 1, 1, true, "Success: a.sp"},
        {3, 1, 1, true, "Failed: a.sp"},
        {0, 1, 0, false, "Success: a.sp"},
        {0, 0, 1, false, "Success: a.sp"}, // shown during the run already
        {0, 2, 1, false, "Success: a.sp"},
    };
    for (const TCompletionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit " << c.exitCode << " option " << c.waveformOption << " requested "
                                        << c.viewerRequested);
        mCalls = TCalls();
        TSimStruct* job = Add("/w/a.sp", c.waveformOption);
        // The job is set up as a run already under way that started at time 1000.
        job->meState = SimStateRunning;
        job->mnExitCode = c.exitCode;
        job->mnViewerRequested = c.viewerRequested;
        job->mbStarted = true;
        job->mnStartTime = 1000;
        // The clock returns 1005, so the run took 1005 - 1000 = 5, which the mail body shows as
        // 00:00:05.
        mpBar->SetClock([] { return std::int64_t{1005}; });
        mpBar->OnJobFinished(1025, reinterpret_cast<LPARAM>(job));
        // Exit code 3 fails the job; only 0 finishes it.
        EXPECT_EQ(job->meState, c.exitCode == 0 ? SimStateFinished : SimStateFailed);
        EXPECT_EQ(mCalls.viewer.size(), c.viewer ? 1u : 0u);
        ASSERT_EQ(mCalls.mails.size(), 1u);
        EXPECT_EQ(mCalls.mails[0][0], CStringU("u@example.org"));
        EXPECT_EQ(mCalls.mails[0][1], CStringU(c.subject));
        const std::string body = mCalls.mails[0][2].GetString();
        EXPECT_EQ(body, std::string("Simulation: /w/a.sp\nJob completed in 00:00:05\nSimState: ") +
                            (c.exitCode == 0 ? "SUCCESS\n" : "FAIL\n"));
        EXPECT_EQ(mCalls.sounds, std::vector<bool>{c.exitCode == 0});
    }

    // A stopping job ends stopped, quietly; a removed one goes; an unlisted one changes nothing.
    mCalls = TCalls();
    // A stopping job ends as stopped, with no viewer, mail or sound despite its viewer request and
    // the mail settings.
    TSimStruct* stopping = Add("/w/s.sp", 1);
    stopping->meState = SimStateStopping;
    stopping->mnViewerRequested = 1;
    mpBar->OnJobFinished(1025, reinterpret_cast<LPARAM>(stopping));
    EXPECT_EQ(stopping->meState, SimStateStopped);
    TSimStruct* removing = Add("/w/r.sp", 1);
    removing->meState = SimStateRemoving;
    const int rows = mpBar->List().GetItemCount();
    // A job in the removing state loses both its row and its place in the queue when its
    // completion arrives.
    mpBar->OnJobFinished(1025, reinterpret_cast<LPARAM>(removing));
    EXPECT_EQ(mpBar->List().GetItemCount(), rows - 1);
    EXPECT_FALSE(mpBar->Queue().Contains(removing));
    EXPECT_TRUE(mCalls.viewer.empty());
    EXPECT_TRUE(mCalls.mails.empty());
    EXPECT_TRUE(mCalls.sounds.empty());
}

TEST_F(SimManagerBarTest, MailSubjectsCarryNoLineBreaks) {
    // The subject keeps only the netlist's file name, with carriage returns and line feeds
    // dropped, so "/w/evil\r\nBcc x.sp" becomes "evilBcc x.sp".
    TSimStruct job;
    job.msNetlist = "/w/evil\r\nBcc x.sp";
    job.mnExitCode = 0;
    const simulation::TCompletionMail mail = simulation::gComposeCompletionMail(job);
    EXPECT_STREQ(mail.msSubject.GetString(), "Success: evilBcc x.sp");
}

TEST_F(SimManagerBarTest, RemovingSelectedRowsKeepsRowsAndJobsInStep) {
    MakeBar();
    mApp.ints["SimulationOptions/Concurrency"] = 0;
    std::vector<TSimStruct*> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(Add(("/w/j" + std::to_string(i) + ".sp").c_str()));
        jobs.back()->meState = SimStateFinished; // nothing for the scheduler
    }
    // Rows 1 and 3, that is j1 and j3, are selected.
    mpBar->List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    mpBar->List().SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(mpBar->GetSelectedSimulations(), (std::vector<TSimStruct*>{jobs[1], jobs[3]}));
    ASSERT_TRUE(mpBar->Queue().RemoveJobs(mpBar->GetSelectedSimulations(), true, false));
    ASSERT_EQ(mpBar->List().GetItemCount(), 3);
    // After removal, rows and queue must agree entry for entry: each row's item data is the job at
    // the same queue index.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(mpBar->List().GetItemData(row), reinterpret_cast<DWORD_PTR>(mpBar->Queue().At(row)));
    // Removing 1 selected 2, removing 3 selected 4: rows 1 and 2 now.
    EXPECT_EQ(mpBar->GetSelectedSimulations(), (std::vector<TSimStruct*>{jobs[2], jobs[4]}));
    // j4 now sits in row 2 and, as a finished job, shows its netlist under the results folder.
    EXPECT_EQ(Cell(2, 1), "/w/out/j4.sp");
}

TEST_F(SimManagerBarTest, TheStoredListComesBackNumberedFromOneWithStoppedRuns) {
    // A folder per process, so concurrent test runs do not share the list file.
    const fs::path dir = fs::temp_directory_path() / ("varkon-bar-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const CStringU path((dir / "VarkonSim64.dat").string().c_str());
    mApp.ints["SimulationOptions/Concurrency"] = 0;
    {
        // The first bar holds one finished job and one running job with half a log. It is saved
        // and then destroyed.
        MakeBar();
        TSimStruct* a = Add("/w/a.sp");
        TSimStruct* b = Add("/w/b.sp");
        a->meState = SimStateFinished;
        a->mnExitCode = 0;
        b->meState = SimStateRunning;
        b->mpOutputPage->msOutputLog = "half a log\r\n";
        mpBar->SaveSimulationList(path);
        mpBar->DestroyWindow();
        mpBar.reset();
    }
    // Without this, the first bar's pages would still be listed, and one of them still shown, when
    // the second bar starts.
    mPages.pages.clear();
    mPages.shown = nullptr;
    gResetSimulationIdCounterForTesting();
    MakeBar();
    // The job that was running when saved comes back stopped. Ids start again from 1 because the
    // counter was reset, and the stored log text returns byte for byte.
    mpBar->LoadSimulationList(path);
    ASSERT_EQ(mpBar->List().GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), "finished");
    EXPECT_EQ(Cell(1, 0), "stopped");
    EXPECT_EQ(mpBar->Queue().At(0)->mnSimulationId, 1u);
    EXPECT_EQ(mpBar->Queue().At(1)->mnSimulationId, 2u);
    EXPECT_STREQ(mpBar->Queue().At(1)->mpOutputPage->msOutputLog.GetString(), "half a log\r\n");

    // With EmptySimulationList set, saving deletes the stored file instead of writing it.
    mApp.ints["SimulationOptions/EmptySimulationList"] = 1;
    mpBar->SaveSimulationList(path);
    EXPECT_FALSE(fs::exists(dir / "VarkonSim64.dat"));
    fs::remove_all(dir);
}

// A per-user data folder whose path is longer than the system allows is no folder: the list is
// neither read from nor written to a bare file name in the current folder, and the save says why
// where it can (the job manager's log is in that folder too).
TEST_F(SimManagerBarTest, WithoutADataFolderTheListIsNotKeptInTheCurrentFolder) {
    const fs::path dir = fs::temp_directory_path() / ("varkon-nodata-" + std::to_string(getpid()));
    fs::create_directories(dir / "here");
    std::string deep = (dir / "data").string();
    // Segments are appended until the path is at least 300 characters long.
    while (deep.size() < 300)
        deep += "/a-folder-deep-below-the-user-s-own";
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    const fs::path savedFolder = fs::current_path();
    // Put back whatever fails.
    struct TRestore {
        std::function<void()> restore;
        // Runs on every way out of the test, including the early return of a failed ASSERT. It
        // puts back the current folder and XDG_DATA_HOME, then removes the scratch folder.
        ~TRestore() { restore(); }
    } restore{[&] {
        fs::current_path(savedFolder);
        if (saved)
            setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir);
    }};
    // With XDG_DATA_HOME on the overlong path there is no usable data folder. The current folder
    // becomes one where a bare file name would resolve.
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    fs::current_path(dir / "here");
    // A list a bare name would find.
    {
        // A real list is written where a bare file name would land, so any read or write through
        // such a name would show up.
        TOutputPage page;
        TSimStruct stray(&page);
        page.mpJob = &stray;
        stray.msNetlist = "/w/stray.sp";
        stray.meState = SimStateFinished;
        ASSERT_TRUE(simulation::gWriteJobList({&stray}, CStringU((dir / "here/VarkonSim64.dat").string().c_str())));
    }
    const std::string stray = ReadBytes(dir / "here/VarkonSim64.dat");

    CStringU error;
    // Without a data folder the list path is empty, and error carries the reason.
    EXPECT_TRUE(simulation::GetSimListFilePath(&error).IsEmpty());
    EXPECT_STREQ(error.GetText(),
                 "The per-user data folder cannot be found: The filename or extension is too long.");

    mApp.ints["SimulationOptions/Concurrency"] = 0;
    MakeBar();
    // The stray list in the current folder is not loaded.
    mpBar->LoadSimulationList();
    EXPECT_EQ(mpBar->List().GetItemCount(), 0);
    Add("/w/a.sp")->meState = SimStateFinished;
    // The save explains itself on standard error, captured here, using the same reason as above.
    testing::internal::CaptureStderr();
    mpBar->SaveSimulationList();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("The job list cannot be saved: " + std::string(error.GetText())),
              std::string::npos)
        << said;
    // The stray file is unchanged and is still the only entry in the current folder.
    EXPECT_EQ(ReadBytes(dir / "here/VarkonSim64.dat"), stray);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "here"), fs::directory_iterator()), 1);
}

// A list that cannot be saved at exit (a file-size limit stands in for a full disk) keeps the
// stored one whole and leaves nothing of the failed save; nothing is shown, and the job
// manager's log tells why.
TEST_F(SimManagerBarTest, AListThatCannotBeSavedKeepsTheOldOneAndIsLogged) {
    const fs::path dir = fs::temp_directory_path() / ("varkon-full-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const CStringU path((dir / "VarkonSim64.dat").string().c_str());
    mApp.ints["SimulationOptions/Concurrency"] = 0;
    MakeBar();
    TSimStruct* job = Add("/w/a.sp");
    job->meState = SimStateFinished;
    mpBar->SaveSimulationList(path);
    const std::string before = ReadBytes(dir / "VarkonSim64.dat");
    ASSERT_FALSE(before.empty());
    // 256 KiB of log makes the next save larger than the 64 KiB file-size limit set below.
    job->mpOutputPage->msOutputLog = CString(std::string(256 * 1024, 'x').c_str());

    std::vector<CString> boxes;
    auto previousBox = mfc::gSetMessageBoxHook([&](const CString& text, const CString&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    {
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the test process. With the signal
        // ignored, the write fails with an error the save has to handle.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limit = saved;
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        mpBar->SaveSimulationList(path);
        // The limit and the handler are put back before any check reads files.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    mfc::gSetMessageBoxHook(std::move(previousBox));

    // The old file must match byte for byte, and nothing else may be left beside it.
    EXPECT_TRUE(ReadBytes(dir / "VarkonSim64.dat") == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "nothing beside it";
    // No message box is shown. The reason appears only in JobMgr.log in the activity log folder,
    // with the list's full path in quotes.
    EXPECT_TRUE(boxes.empty());
    const std::string log =
        ReadBytes(fs::path(vknlib::TActivityLog::gGetLogFolder()) / "JobMgr.log");
    EXPECT_NE(log.find("ERROR The job list cannot be saved in \"" +
                       (dir / "VarkonSim64.dat").string() + "\": "),
              std::string::npos)
        << log;
    fs::remove_all(dir);
}

TEST_F(SimManagerBarTest, WaitingEndsWhenTheRunsEndTheDialogIsCancelledOrTheTimeIsUp) {
    mApp.ints["SimulationOptions/Concurrency"] = 0;
    MakeBar();
    TSimStruct* job = Add("/w/a.sp");
    job->meState = SimStateRunning;
    job->mnExitCode = 0;
    // The completion is posted rather than called, so WaitForSimulations has to process the bar's
    // messages to see the job end.
    ASSERT_TRUE(PostMessage(BarWindow(), TSimManagerBar::kJobFinished, 1025, reinterpret_cast<LPARAM>(job)));
    EXPECT_TRUE(mpBar->WaitForSimulations(nullptr));
    EXPECT_EQ(job->meState, SimStateFinished);
    // Nothing left to wait for and nothing in the queue: it returns without waiting for a message.
    EXPECT_TRUE(mpBar->WaitForSimulations(nullptr));

    // A registered window that handles nothing; only its message queue matters.
    struct TDialog : win::TWindowTarget {
        LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    } dialog;
    const HWND hDialog = win::gRegisterWindow(&dialog);
    TSimStruct* other = Add("/w/b.sp");
    other->meState = SimStateRunning;
    // A cancel posted to the dialog ends the wait with true, although the other job is still
    // running.
    ASSERT_TRUE(PostMessage(hDialog, WM_COMMAND, IDCANCEL, 0));
    EXPECT_TRUE(mpBar->WaitForSimulations(hDialog));
    EXPECT_EQ(other->meState, SimStateRunning) << "cancelled, not finished";
    MSG msg;
    // PM_NOREMOVE only looks, so an empty queue here shows that the wait itself took the cancel.
    EXPECT_FALSE(PeekMessage(&msg, hDialog, 0, 0, PM_NOREMOVE)) << "the cancel was taken from the queue";
    win::gUnregisterWindow(hDialog);

    // A run that never ends: a bounded wait gives up (the end of a session then kills it).
    EXPECT_FALSE(mpBar->WaitForSimulations(nullptr, 100));
    EXPECT_EQ(other->meState, SimStateRunning);
}

// Each row's band of the list as drawn: texts in ink on the background, the selected row on the
// highlight. Docked and floating alike.
TEST_F(SimManagerBarTest, TheBarIsPaintedDockedAndFloatingWithRowsInEveryState) {
    mApp.ints["SimulationOptions/Concurrency"] = 0;
    MakeBar();
    mpFrame->GetWidget()->resize(1000, 800);
    std::vector<TSimStruct*> jobs;
    // States 1 to 9 are cast to TeSimState, one row per state.
    for (std::uint32_t state = 1; state <= 9; ++state) {
        jobs.push_back(Add("/w/a.sp"));
        jobs.back()->meState = static_cast<TeSimState>(state);
    }
    const int selected = 6;
    // Row 6, the job in state 7, is selected.
    mpBar->SelectJob(jobs[selected], true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mpFrame->GetMainWindowWidget()));

    const auto bands = [&](const char* mode) {
        SCOPED_TRACE(mode);
        // Room for every row, as the user would drag the bar.
        mpBar->List().GetWidget()->resize(700, 400);
        // Item rectangles are in the list's client area, the header above the rows included.
        const QImage image = mpBar->List().GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The bottom-right pixel is taken as the background colour.
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        std::set<std::vector<QRgb>> looks;
        std::map<QRgb, int> selectedColours;
        // For each row the pixels of the first column's band are gathered. The selected row's
        // pixels are tallied by colour, and the other rows' non-background pixels are counted as
        // ink.
        for (int row = 0; row < 9; ++row) {
            CRect r;
            ASSERT_TRUE(mpBar->List().GetItemRect(row, &r, LVIR_BOUNDS));
            ASSERT_LE(r.bottom, image.height()) << "row " << row << " is in view";
            // The first column: the state's name.
            const int right = std::min<int>(r.left + mpBar->List().GetColumnWidth(0), image.width());
            std::vector<QRgb> band;
            int ink = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = std::max(0, static_cast<int>(r.left)); x < right; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    band.push_back(pixel);
                    if (row == selected) ++selectedColours[pixel];
                    else if (pixel != background) ++ink;
                }
            if (row != selected) {
                // More than 10 non-background pixels means the state name was drawn.
                EXPECT_GT(ink, 10) << "row " << row << " (" << Cell(row, 0) << ") has its text";
            }
            looks.insert(band);
        }
        // The set holds nine bands only if no two states are drawn alike.
        EXPECT_EQ(looks.size(), 9u) << "every state reads differently";
        // The highlight fills the selected row: its commonest colour is not the background.
        const auto commonest = std::max_element(selectedColours.begin(), selectedColours.end(),
                                                [](const auto& a, const auto& b) { return a.second < b.second; });
        ASSERT_NE(commonest, selectedColours.end());
        EXPECT_NE(commonest->first, background);
    };
    bands("docked");
    // The bar is floated and the same checks repeat in its floating window.
    mpFrame->FloatControlBar(mpBar.get(), CPoint(0, 0));
    ASSERT_FALSE(mpBar->IsFloating() == FALSE);
    bands("floating");
}

// The commands on results in a temporary folder: message boxes and shell calls recorded.
class SimManagerBarCommandTest : public SimManagerBarTest {
protected:
    // Each test gets a scratch folder from mkdtemp. Message boxes are recorded and answered with
    // IDYES, shell calls are recorded and reported successful, probes are recorded, and the viewer
    // lookup pause does nothing. The bar runs on the default hooks rather than the recording ones.
    void SetUp() override {
        SimManagerBarTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "varkon-barcmd-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so pattern then
        // names it.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        mPrevious = mfc::gSetMessageBoxHook([this](const CString& text, const CString&, UINT) {
            mBoxes.push_back(text.GetString());
            return IDYES;
        });
        win::gSetShellExecuteHook([this](const win::TShellExecuteCall& call) {
            mShell.push_back(call);
            return win::kShellExecuteSuccess;
        });
        simulation::gSetProbeServices(&mProbes);
        // No viewer starts here: its window is not waited for.
        simulation::gSetViewerLookupPauseForTesting([](DWORD) {});
        mApp.ints["SimulationOptions/Concurrency"] = 0;
        MakeBar();
        mpBar->SetHooks(simulation::gDefaultManagerBarHooks());
    }
    void TearDown() override {
        // The hooks are undone in reverse order before the base TearDown runs, and the folder is
        // removed last.
        simulation::gSetViewerLookupPauseForTesting(nullptr);
        simulation::gSetProbeServices(nullptr);
        win::gSetShellExecuteHook(nullptr);
        mfc::gSetMessageBoxHook(mPrevious);
        SimManagerBarTest::TearDown();
        fs::remove_all(mDir);
    }
    // A finished job with its results folder and database.
    TSimStruct* Finished(const std::string& name) {
        // The folder holds rc.log, and its database name.qsim sits beside the folder in mDir. The
        // job uses waveform option 1 and the folder's rc.out as its output file.
        fs::create_directories(mDir / name);
        std::ofstream(mDir / name / "rc.log") << "log";
        std::ofstream(mDir / (name + ".qsim")) << "QSDB: " << name << "\\";
        const std::string folder = (mDir / name).string();
        TSimStruct* job = mpBar->AddSimulation("/w/rc.sp", 0, 1, 1, "", false, false, folder.c_str(),
                                               (folder + "/rc.out").c_str(), "", "");
        job->meState = SimStateFinished;
        job->mnExitCode = 0;
        return job;
    }
    void Select(std::initializer_list<int> rows) {
        // Item -1 applies to every row, clearing all selections before the listed rows are
        // selected.
        mpBar->List().SetItemState(-1, 0, LVIS_SELECTED);
        for (int row : rows) mpBar->List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }

    fs::path mDir;
    mfc::TMessageBoxHook mPrevious;
    std::vector<std::string> mBoxes;
    std::vector<win::TShellExecuteCall> mShell;
    TProbes mProbes;
};

TEST_F(SimManagerBarCommandTest, DeleteResultsTakesFinishedJobsAndMarksRunningOnesAsFailed) {
    TSimStruct* done = Finished("done");
    TSimStruct* running = Finished("running");
    running->meState = SimStateRunning;
    running->mnExitCode = kNoExitCode;
    Select({0, 1});
    EXPECT_TRUE(mpBar->OnBarCommand(simulation::command::kDeleteResults));
    // The finished job's folder and its database are removed.
    EXPECT_FALSE(fs::exists(mDir / "done"));
    EXPECT_FALSE(fs::exists(mDir / "done.qsim"));
    EXPECT_TRUE(fs::exists(mDir / "running" / "rc.log")) << "its run still writes there";
    // The running job's files stay. It is marked as removing and remains in the queue, and one box
    // reports that not everything could be removed.
    EXPECT_EQ(running->meState, SimStateRemoving);
    EXPECT_EQ(mpBar->Queue().Jobs(), std::vector<TSimStruct*>{running});
    EXPECT_EQ(mBoxes, std::vector<std::string>{"Some results could not be removed"});
    (void)done;
}

TEST_F(SimManagerBarCommandTest, CompareHandsTheSelectedLogsToTheDiffProgram) {
    Finished("a");
    Finished("b");
    Finished("c");
    Select({0, 2});
    // With no diff program set, a box is shown and no shell call is made.
    mpBar->OnBarCommand(simulation::command::kCompareLogs);
    EXPECT_EQ(mBoxes.size(), 1u) << "no diff program set";
    EXPECT_TRUE(mShell.empty());
    const std::string diff = (mDir / "diff tool").string();
    // An executable script in a folder whose name holds a space serves as the diff program.
    std::ofstream(diff) << "#!";
    fs::permissions(diff, fs::perms::owner_all);
    mApp.strings["Settings/Diff"] = diff;
    Select({0, 1, 2});
    mpBar->OnBarCommand(simulation::command::kCompareLogs);
    ASSERT_EQ(mShell.size(), 1u);
    // The program comes first, then the logs of the selected rows in row order, each path a
    // separate argument.
    EXPECT_EQ(mShell[0].arguments,
              (std::vector<std::string>{diff, (mDir / "a" / "rc.log").string(), (mDir / "b" / "rc.log").string(),
                                        (mDir / "c" / "rc.log").string()}));
    Select({1});
    mpBar->OnBarCommand(simulation::command::kCompareLogs);
    // A single selection is refused with a box.
    EXPECT_EQ(mBoxes.back(), "Select 2 or 3 simulations to compare.");
    // The output folder of the selected job, b, is opened through xdg-open with the explore verb.
    mpBar->OnBarCommand(simulation::command::kOpenOutputFolder);
    ASSERT_EQ(mShell.size(), 2u);
    EXPECT_EQ(mShell[1].verb, "explore");
    EXPECT_EQ(mShell[1].arguments, (std::vector<std::string>{"xdg-open", (mDir / "b").string()}));
}

// The desktop's real opener: with no program for the results it says so, and they open in the
// editor; a program that takes them leaves the editor alone.
TEST_F(SimManagerBarCommandTest, CsvResultsOpenInTheEditorWhenTheDesktopHasNoProgramForThem) {
    Finished("run");
    const std::string csv = (mDir / "run" / "rc.csv").string();
    std::ofstream(csv) << "time,v(out)\n0,0\n";
    Select({0});
    // With the shell hook removed, the real opener runs against the stub desktop, with its
    // patience shortened to the test's value.
    win::gSetShellExecuteHook(nullptr);
    win::gSetOpenerPatience(std::chrono::milliseconds(testsupport::kPatienceMs));
    testsupport::TStubDesktop desktop;
    desktop.Apply();
    // No program claims .csv, so the file opens in the editor.
    mpBar->OnBarCommand(simulation::command::kOpenCsv);
    EXPECT_EQ(mApp.opened, std::vector<std::string>{csv});

    // Once "sheet" handles the file, that program receives the path and the editor is not used.
    desktop.HandleAsBrowser("sheet");
    mApp.opened.clear();
    mpBar->OnBarCommand(simulation::command::kOpenCsv);
    // Patience is restored before the checks.
    win::gSetOpenerPatience(win::kOpenerPatience);
    EXPECT_TRUE(mApp.opened.empty());
    EXPECT_EQ(desktop.Arguments("sheet"), std::vector<std::string>{csv});
}

TEST_F(SimManagerBarCommandTest, WaveformsGoToTheViewerAsAProbeCommandUnlessThePathCouldBreakIt) {
    TSimStruct* job = Finished("run");
    job->mnViewerRequested = 1;
    Select({0});
    // A null job means the selected one. Its database path goes inside braces as the argument of a
    // simulation add command.
    EXPECT_TRUE(mpBar->ShowWaveformViewer(nullptr, false));
    ASSERT_EQ(mProbes.sent.size(), 1u);
    EXPECT_EQ(mProbes.sent[0], CStringU("simulation add -file {") + CStringU((mDir / "run.qsim").string().c_str()) +
                                   CStringU("}"));
    // With a .cbk beside the database, the chartbook is opened instead.
    std::ofstream(mDir / "run.cbk") << "book";
    mpBar->ShowWaveformViewer(job, false);
    ASSERT_EQ(mProbes.sent.size(), 2u);
    EXPECT_EQ(mProbes.sent[1], CStringU("chartbook open -quiet {") + CStringU((mDir / "run.cbk").string().c_str()) +
                                   CStringU("}"));
    // A folder name with a brace would end the viewer's argument: nothing is sent.
    TSimStruct* braced = Finished("a}b");
    braced->mnViewerRequested = 1;
    // The bar refuses to send and returns false.
    EXPECT_FALSE(mpBar->ShowWaveformViewer(braced, false));
    EXPECT_EQ(mProbes.sent.size(), 2u);
    // The viewer's request during a run needs the database.
    fs::remove(mDir / "run.qsim");
    // Once the database is gone, the request yields 0 and sends no probe.
    EXPECT_EQ(simulation::gOnViewerRequested(*job), 0);
    EXPECT_EQ(mProbes.sent.size(), 2u);
}

} // namespace
