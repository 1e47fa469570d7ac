// The simulation manager bar in the started shell: a dozen netlists queued as the Run command
// queues them, run on the local engine up to "Concurrency" with their state and elapsed time in
// the rows; a run paused, resumed and stopped, another removed while it runs; the results opened,
// compared, renamed and deleted through the bar's commands; a finished job's waveforms handed to
// the stand-in viewer; a restart lists the jobs again with the interrupted run stopped.
#include "tests/app/ShellFixture.h"

#include "app/Settings.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/win/ShellExecute.h"
#include "simulation/ManagerBarCommands.h"
#include "simulation/TSimStruct.h"

#include <QImage>
#include <QWidget>

#include <regex>
#include <set>

namespace {

using namespace testshell;
namespace command = simulation::command;

class ManagerBarShellTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        win::gSetShellExecuteHook([this](const win::TShellExecuteCall& call) {
            mShell.push_back(call);
            return win::kShellExecuteSuccess;
        });
    }
    void TearDown() override {
        ShellFixture::TearDown();
        win::gSetShellExecuteHook(nullptr);
    }

    TSimManagerBar& Bar() { return Frame()->GetSimManagerBar(); }
    std::vector<TSimStruct*> Jobs() {
        const auto& jobs = Bar().Queue().Jobs();
        return std::vector<TSimStruct*>(jobs.begin(), jobs.end());
    }
    std::size_t Active() {
        std::size_t n = 0;
        for (const TSimStruct* job : Bar().Queue().Jobs()) n += job->IsActive() ? 1 : 0;
        return n;
    }
    // A copy of the example with its own delay line after the title.
    fs::path Netlist(const std::string& name, int delayMs) {
        const std::string text = ReadFile(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp");
        const std::size_t lineEnd = text.find('\n') + 1;
        const fs::path path = mFolder / (name + ".sp");
        std::ofstream(path) << text.substr(0, lineEnd) << "*#standin delay=" << delayMs << "\n" << text.substr(lineEnd);
        return path;
    }
    // Queued as the Run command queues the active netlist: its results folder beside it.
    TSimStruct* Queue(const fs::path& netlist) {
        const std::size_t before = Jobs().size();
        EXPECT_TRUE(Frame()->StartSimulation(CStringU(netlist.string().c_str()), CStringU(), CStringU(), 1));
        return Jobs().size() == before + 1 ? Jobs().back() : nullptr;
    }
    std::string Cell(TSimStruct* job, int column) {
        const std::ptrdiff_t row = Bar().Queue().IndexOf(job);
        return row < 0 ? std::string("<not listed>") : Bar().List().GetItemText(static_cast<int>(row), column).GetString();
    }
    // The user picks rows and gives a command through the main window.
    void Command(UINT id, std::initializer_list<TSimStruct*> jobs) {
        Bar().ClearSelection();
        for (TSimStruct* job : jobs) Bar().SelectJob(job, false);
        Frame()->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
    }
    std::vector<std::string> OpenDocuments() {
        std::vector<std::string> open;
        for (CDocTemplate* docTemplate : mpApp->GetOwnTemplates()) {
            POSITION pos = docTemplate->GetFirstDocPosition();
            while (pos) open.push_back(docTemplate->GetNextDoc(pos)->GetPathName().GetString());
        }
        return open;
    }
    // What the viewer was asked to do: each probe request it read names a file with the command,
    // which the viewer logged before deleting the file.
    std::string ViewerCommands() {
        std::string commands;
        const std::string log = ReadFile(mPeerLog);
        const std::regex argument("(^|\n)argument ([^\n]*)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), argument); it != std::sregex_iterator(); ++it)
            commands += (*it)[2].str() + "\n";
        return commands;
    }
    static bool Ended(const TSimStruct* job) {
        const TeSimState state = job->meState.load();
        return state == SimStateFinished || state == SimStateFailed || state == SimStateStopped;
    }

    std::vector<win::TShellExecuteCall> mShell;
};

TEST_F(ManagerBarShellTest, ADozenRunsGoUpToTheLimitAreCommandedAndComeBackAfterARestart) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", 1);
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "Concurrency", 3);
    // No viewer for the runs but one: its waveforms are shown at its end.
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", settings::kWaveformOption, 2);

    // Nine short runs, the viewer's run among them, then two that only end when told to.
    std::vector<TSimStruct*> shortRuns;
    for (int i = 0; i < 9; ++i) {
        if (i == 4) mpApp->CWinApp::WriteProfileInt("SimulationOptions", settings::kWaveformOption, 1);
        TSimStruct* job = Queue(Netlist("rc" + std::to_string(i), 1500));
        ASSERT_NE(job, nullptr);
        shortRuns.push_back(job);
        if (i == 4) mpApp->CWinApp::WriteProfileInt("SimulationOptions", settings::kWaveformOption, 2);
    }
    TSimStruct* viewed = shortRuns[4];
    TSimStruct* stopped = Queue(Netlist("held", 600000));
    TSimStruct* removed = Queue(Netlist("removed", 600000));
    TSimStruct* interrupted = Queue(Netlist("interrupted", 600000));
    ASSERT_TRUE(stopped && removed && interrupted);
    ASSERT_EQ(Jobs().size(), 12u);
    EXPECT_EQ(Cell(interrupted, 0), "queued");

    // Every turn of the event loop is watched: the count of running jobs reaches the limit and
    // never passes it; a running row shows its state and a growing elapsed time.
    std::size_t most = 0;
    std::string runningCells;
    const auto watch = [&] {
        most = std::max(most, Active());
        for (TSimStruct* job : Jobs())
            if (runningCells.empty() && job->meState.load() == SimStateRunning)
                runningCells = Cell(job, 0) + "|" + Cell(job, 3) + "|" + std::to_string(Cell(job, 2).size());
        return true;
    };
    ASSERT_TRUE(WaitFor([&] {
        watch();
        return stopped->meState.load() == SimStateRunning && removed->meState.load() == SimStateRunning &&
               interrupted->meState.load() == SimStateRunning;
    }, 180000));
    EXPECT_EQ(most, 3u);
    EXPECT_TRUE(std::regex_match(runningCells, std::regex("running\\|\\d+:\\d\\d:\\d\\d\\|[1-9]\\d*"))) << runningCells;
    // The refresh timer redraws a running row: its elapsed time moves on.
    const std::string elapsed = Cell(interrupted, 3);
    EXPECT_TRUE(WaitFor([&] { return Cell(interrupted, 3) != elapsed; })) << elapsed;
    for (TSimStruct* job : shortRuns) {
        ASSERT_TRUE(WaitFor([&] { return watch() && Ended(job); }));
        EXPECT_EQ(job->meState.load(), SimStateFinished) << job->msNetlist.GetString();
        EXPECT_EQ(Cell(job, 0), "finished");
        EXPECT_FALSE(Cell(job, 2).empty());
        EXPECT_FALSE(Cell(job, 3).empty());
    }
    EXPECT_LE(most, 3u);
    EXPECT_EQ(Active(), 3u);

    // Pause and resume, then stop; the bar's own Pause button follows.
    Command(simulation::kCommandPauseSimulation, {stopped});
    EXPECT_EQ(Cell(stopped, 0), "paused");
    Command(simulation::kCommandPauseSimulation, {stopped});
    EXPECT_EQ(Cell(stopped, 0), "running");
    Command(simulation::kCommandStopSimulation, {stopped});
    ASSERT_TRUE(WaitFor([&] { return Ended(stopped); }));
    EXPECT_EQ(Cell(stopped, 0), "stopped");

    // Removing a running job asks first; it leaves the list once its run has ended.
    mpBoxes->Answer(IDYES);
    Command(command::kRemove, {removed});
    ASSERT_EQ(mpBoxes->mTexts.size(), 1u);
    EXPECT_EQ(mpBoxes->mTexts[0], "Simulation is still running. Do you want to stop it?");
    ASSERT_TRUE(WaitFor([&] { return !Bar().Queue().Contains(removed); }));
    EXPECT_EQ(Jobs().size(), 11u);

    // The finished run that asked for the viewer at its end: the stand-in viewer was started and
    // the probe request reached it with the run's simulation file.
    const fs::path database = fs::path(viewed->msDatabase.GetString());
    ASSERT_TRUE(WaitFor([&] { return ViewerCommands().find("simulation add -file {") != std::string::npos; }))
        << ReadFile(mPeerLog);
    EXPECT_NE(ReadFile(mPeerLog).find("start viewer"), std::string::npos) << ReadFile(mPeerLog);
    const std::string commands = ViewerCommands();
    EXPECT_NE(commands.find("simulation add -file {" + database.string() + ".qsim}"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("simulation add -file {" + fs::path(shortRuns[0]->msDatabase.GetString()).string()),
              std::string::npos)
        << "no viewer for a run that did not ask for it";
    // View Waveforms on another finished run goes to the viewer that runs now.
    Command(command::kViewWaveforms, {shortRuns[1]});
    const std::string second = "simulation add -file {" + std::string(shortRuns[1]->msDatabase.GetString()) + ".qsim}";
    ASSERT_TRUE(WaitFor([&] { return ViewerCommands().find(second) != std::string::npos; })) << ReadFile(mPeerLog);

    // Open the log and the netlist of a result.
    Command(command::kOpenLog, {shortRuns[0]});
    Command(command::kOpenNetlist, {shortRuns[0]});
    const fs::path folder0 = shortRuns[0]->msDatabase.GetString();
    const auto open = OpenDocuments();
    EXPECT_NE(std::find(open.begin(), open.end(), (folder0 / "rc0.log").string()), open.end())
        << ::testing::PrintToString(open);
    EXPECT_NE(std::find(open.begin(), open.end(), (folder0 / "rc0.sp").string()), open.end())
        << ::testing::PrintToString(open);

    // Compare two logs with the diff program of the settings.
    const fs::path diff = mFolder / "diff tool";
    std::ofstream(diff) << "#!/bin/sh\n";
    fs::permissions(diff, fs::perms::owner_all);
    mpApp->CWinApp::WriteProfileString(settings::kSettings, settings::kDiff, diff.string().c_str());
    Command(command::kCompareLogs, {shortRuns[1], shortRuns[2]});
    ASSERT_EQ(mShell.size(), 1u);
    EXPECT_EQ(mShell[0].arguments,
              (std::vector<std::string>{diff.string(),
                                        (fs::path(shortRuns[1]->msDatabase.GetString()) / "rc1.log").string(),
                                        (fs::path(shortRuns[2]->msDatabase.GetString()) / "rc2.log").string()}));

    // Rename a result folder in its dialog: the folder, its simulation file and the job move.
    const fs::path oldFolder = shortRuns[2]->msDatabase.GetString();
    {
        TModalAnswer<CDialog> rename([](CDialog& dialog) {
            dialog.GetDlgItem(1033)->SetWindowText("renamed");
            dialog.SendMessage(WM_COMMAND, static_cast<WPARAM>(IDOK), 0);
        });
        Command(command::kRenameOutputFolder, {shortRuns[2]});
    }
    const fs::path newFolder = mFolder / "renamed";
    EXPECT_EQ(fs::path(shortRuns[2]->msDatabase.GetString()), newFolder);
    EXPECT_FALSE(fs::exists(oldFolder));
    EXPECT_TRUE(fs::exists(newFolder / "rc2.log"));
    EXPECT_TRUE(fs::exists(mFolder / "renamed.qsim"));
    EXPECT_FALSE(fs::exists(oldFolder.string() + ".qsim"));
    EXPECT_EQ(fs::path(shortRuns[2]->msOutputFile.GetString()), newFolder / "rc2.log");

    // Delete the results of two finished runs: their folders and simulation files go with them.
    const fs::path gone3 = shortRuns[3]->msDatabase.GetString();
    const fs::path gone5 = shortRuns[5]->msDatabase.GetString();
    Command(command::kDeleteResults, {shortRuns[3], shortRuns[5]});
    EXPECT_FALSE(fs::exists(gone3));
    EXPECT_FALSE(fs::exists(gone5));
    EXPECT_FALSE(fs::exists(gone3.string() + ".qsim"));
    EXPECT_TRUE(fs::exists(mFolder / "rc3.sp")) << "the netlist stays";
    EXPECT_EQ(Jobs().size(), 9u);
    EXPECT_EQ(mpBoxes->mTexts.size(), 1u) << mpBoxes->mTexts.back();

    // The rows are painted: the list's grab is not blank.
    const QImage grab = Bar().List().GetWidget()->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < grab.height(); y += 2)
        for (int x = 0; x < grab.width(); x += 2) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);

    // Close while one still runs: after the question, the restart lists every job, that one
    // stopped.
    std::vector<std::string> netlists;
    for (TSimStruct* job : Jobs()) netlists.push_back(job->msNetlist.GetString());
    ASSERT_EQ(interrupted->meState.load(), SimStateRunning);
    Close(true);
    ASSERT_TRUE(Start());
    const auto restored = Jobs();
    ASSERT_EQ(restored.size(), netlists.size());
    for (std::size_t i = 0; i < restored.size(); ++i) {
        EXPECT_EQ(std::string(restored[i]->msNetlist.GetString()), netlists[i]);
        const TeSimState expected = netlists[i] == (mFolder / "interrupted.sp").string() ? SimStateStopped
                                    : netlists[i] == (mFolder / "held.sp").string()      ? SimStateStopped
                                                                                         : SimStateFinished;
        EXPECT_EQ(restored[i]->meState.load(), expected) << netlists[i];
        EXPECT_EQ(Cell(restored[i], 0), expected == SimStateStopped ? "stopped" : "finished");
    }
    const auto renamed = std::find(netlists.begin(), netlists.end(), (mFolder / "rc2.sp").string());
    ASSERT_NE(renamed, netlists.end());
    EXPECT_EQ(fs::path(restored[static_cast<std::size_t>(renamed - netlists.begin())]->msDatabase.GetString()),
              newFolder)
        << "the renamed folder is kept";
}

} // namespace
