// The real program at the edges of its life: a start whose command line names a FIFO, the end a
// signal asks for (a logout, `kill`, a closed terminal) with simulations running, a save of the
// job list on a full disk or past a file-size limit, a start with activity logs over that
// limit, and the start that clears what saves cut short by `kill -9` left.
#include "tests/support/ProcessTable.h"
#include "tests/support/RealWorkbench.h"
#include "tests/support/SmallDisk.h"

#include "platform/win/ReplacementFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::gReadAll;
using testsupport::gStatFields;
using testsupport::StoredJobCount;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

// The stage of a stand-in run that hangs, once it hangs.
constexpr char kAnswersNoMore[] = "Simulation completed";

// A netlist the stand-in simulator runs at once, with its steering lines.
fs::path WriteNetlist(const fs::path& path, const std::string& steering = {}) {
    std::ofstream(path) << "Resistive divider\n"
                        << steering << "V1 vdd 0 DC 5\nR1 vdd mid 1k\nR2 mid 0 2k\n.op\n.end\n";
    return path;
}

// A process as /proc shows it: its id and its start time, which tells it from a later one of
// the same id.
struct TProcess {
    pid_t pid;
    std::uint64_t start;
};

// The simulator processes the program started (the command-line simulator's runs).
std::vector<TProcess> SimulatorsOf(pid_t parent) {
    std::vector<TProcess> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::vector<std::string> fields = gStatFields(pid);
        if (fields.size() < 20 || std::stol(fields[1]) != parent) continue;
        if (gReadAll(entry.path() / "comm").rfind("vkncmd64", 0) != 0) continue;
        found.push_back({pid, std::stoull(fields[19])});
    }
    return found;
}

bool IsRunning(const TProcess& process) {
    const std::vector<std::string> fields = gStatFields(process.pid);
    return fields.size() >= 20 && fields[0] != "Z" && std::stoull(fields[19]) == process.start;
}

// Simulators the test saw; any still running when the test ends (it failed) are killed, so that
// none outlives it.
struct TSimulators : std::vector<TProcess> {
    TSimulators() = default;
    TSimulators(const TSimulators&) = delete;
    TSimulators& operator=(const TSimulators&) = delete;
    TSimulators& operator=(std::vector<TProcess> found) {
        std::vector<TProcess>::operator=(std::move(found));
        return *this;
    }
    ~TSimulators() {
        for (const TProcess& process : *this)
            if (IsRunning(process)) kill(process.pid, SIGKILL);
    }
};

std::vector<std::string> SaveTemporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (win::gIsSaveTemporaryName(entry.path().filename().string()))
            names.push_back(entry.path().filename());
    return names;
}

// A start with a FIFO in place of a file: the program must neither wait for a writer nor take it
// as a file, but show what it shows for a missing file, on each road that opens a named file.
TEST(RealWorkbenchEndTest, AFifoOnTheCommandLineIsRefusedLikeAMissingFile) {
    for (const char* option : {"-S", "-F", "/S"}) {
        std::vector<std::u16string> boxes[2];
        for (const bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(option) + (fifo ? " FIFO" : " missing file"));
            TRealWorkbench workbench;
            const fs::path input = workbench.Work() / "in.sp";
            if (fifo) {
                ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
            }
            ASSERT_TRUE(workbench.Start({option, input.string()}, false));
            ASSERT_TRUE(WaitUntil([&] {
                return !workbench.VisibleBoxes().empty() || workbench.Ended();
            })) << "the start still waits\n"
                << workbench.Output();
            EXPECT_FALSE(workbench.Ended()) << "exit " << workbench.Wait() << "\n"
                                            << workbench.Output();
            boxes[fifo] = workbench.VisibleBoxes();
        }
        EXPECT_FALSE(boxes[0].empty()) << option;
        EXPECT_EQ(boxes[1], boxes[0]) << option;
    }
}

// What saves cut short by `kill -9` left beside the job list, the settings and a recent
// document goes at the next start; a file being written by a running process, one of another
// form and one of another user stay.
TEST(RealWorkbenchEndTest, AStartRemovesWhatKilledSavesLeftAndNothingElse) {
    TRealWorkbench workbench;
    const fs::path data = workbench.DataHome() / "Quorin_EDA";
    const fs::path documents = workbench.Work() / "documents";
    fs::create_directories(data);
    fs::create_directories(documents);
    const fs::path document = documents / "amp.sp";
    WriteNetlist(document);
    workbench.SetProfileString("Recent File List", "File1", document.string());
    const std::vector<std::string> stems = {(data / "VarkonSim64.dat").string(),
                                            (workbench.RegistryFolder() / "user.reg").string(),
                                            (documents / ".vk").string(), document.string()};
    // Writers that die in the middle of their saves.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (const std::string& stem : stems) {
            auto* killed = new win::TSaveTemporary(stem, 0600);
            if (!killed->IsOpen() || ::write(killed->Fd(), "half", 4) != 4) ::_exit(1);
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<fs::path> stale;
    for (const fs::path& folder : {data, workbench.RegistryFolder(), documents})
        for (const std::string& name : SaveTemporariesIn(folder))
            stale.push_back(folder / name);
    ASSERT_EQ(stale.size(), stems.size());

    // A save of this process that is still under way, a file of another form, another user's.
    const win::TSaveTemporary running(document.string(), 0600);
    ASSERT_TRUE(running.IsOpen());
    std::vector<fs::path> kept = {running.Name(), documents / ".vk0123456789ab.tmp"};
    std::ofstream(kept[1]) << "not a save of this form";
    if (geteuid() == 0) {
        kept.push_back(stems[0] + ".~" + std::to_string(writer) + "-0123456789ab.tmp");
        std::ofstream(kept.back()) << "another user's";
        ASSERT_EQ(chown(kept.back().c_str(), 4242, 4242), 0);
    }

    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    EXPECT_TRUE(WaitUntil([&] {
        return std::none_of(stale.begin(), stale.end(),
                            [](const fs::path& file) { return fs::exists(file); });
    })) << "left: "
        << testing::PrintToString(stale);
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// Eight jobs, six finished and two running on the command-line simulator: one that stops when
// asked and one that has stopped answering. A termination signal ends the program within
// seconds: the runs are stopped or killed, no simulator of it outlives it, the list holds all
// eight, and the next start shows the two running ones as stopped.
TEST(RealWorkbenchEndTest, ATerminationSignalStopsTheRunsSavesTheListAndEnds) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    workbench.SetProfileInt("SimulationOptions", "Concurrency", 2);
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    for (int i = 0; i < 6; ++i) {
        const fs::path netlist =
            WriteNetlist(workbench.Work() / ("quick" + std::to_string(i) + ".sp"));
        const std::string id = workbench.Submit("netlist=" + netlist.string() + "\n");
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(workbench.WaitForJobEnd(id), "finished") << workbench.Output();
    }
    const std::string waiting = workbench.Submit(
        "netlist=" +
        WriteNetlist(workbench.Work() / "waiting.sp", "*#standin delay=600000\n").string() + "\n");
    const std::string hanging = workbench.Submit(
        "netlist=" + WriteNetlist(workbench.Work() / "hanging.sp", "*#standin hang=1\n").string() +
        "\n");
    ASSERT_FALSE(waiting.empty());
    ASSERT_FALSE(hanging.empty());
    TSimulators simulators;
    ASSERT_TRUE(WaitUntil([&] {
        simulators = SimulatorsOf(workbench.Pid());
        // The one that stops answering does so once its analysis is done.
        return simulators.size() == 2 && workbench.JobStatus(waiting).first == "running" &&
               workbench.JobStatus(hanging) ==
                   std::pair<std::string, std::string>("running", kAnswersNoMore);
    })) << workbench.Output();

    workbench.Signal(SIGTERM);
    EXPECT_EQ(workbench.Wait(), 0) << workbench.Output();
    for (const TProcess& simulator : simulators)
        EXPECT_FALSE(IsRunning(simulator)) << simulator.pid;
    EXPECT_EQ(StoredJobCount(workbench.JobList()), 8u);
    EXPECT_TRUE(SaveTemporariesIn(workbench.JobList().parent_path()).empty());

    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const std::string page = workbench.Get("?status&id=0").body;
    EXPECT_NE(page.find("<tr><td>stopped</td><td>#2:"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr><td>finished</td><td>#6:"), std::string::npos) << page;
    EXPECT_EQ(page.find("<tr><td>running</td>"), std::string::npos) << page;
}

// Each signal that asks for the end, alone or as a logout sends them (SIGTERM and SIGHUP at
// once), also while a box waits for a person and with a run in the program's own simulator
// library: the program ends with its job list saved and no simulator of it left.
TEST(RealWorkbenchEndTest, EverySignalThatAsksForTheEndSavesTheListAndEnds) {
    const struct {
        std::vector<int> signals;
        bool box;
        unsigned engineType;
    } cases[] = {
        {{SIGTERM}, false, 1},         {{SIGHUP}, false, 1}, {{SIGINT}, false, 1},
        {{SIGTERM, SIGHUP}, false, 1}, {{SIGTERM}, true, 1}, {{SIGTERM}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "signal " << c.signals[0] << (c.signals.size() > 1 ? " and more" : "")
                     << (c.box ? " with a box open" : "") << ", engine " << c.engineType);
        TRealWorkbench workbench;
        workbench.SetProfileInt("SimulationOptions", "EngineType", c.engineType);
        ASSERT_TRUE(workbench.Start()) << workbench.Output();
        const std::string id = workbench.Submit(
            "netlist=" +
            WriteNetlist(workbench.Work() / "hanging.sp", "*#standin hang=1\n").string() + "\n");
        ASSERT_FALSE(id.empty());
        const std::size_t processes = c.engineType == 1 ? 1 : 0;
        TSimulators simulators;
        ASSERT_TRUE(WaitUntil([&] {
            simulators = SimulatorsOf(workbench.Pid());
            return simulators.size() == processes &&
                   workbench.JobStatus(id) ==
                       std::pair<std::string, std::string>("running", kAnswersNoMore);
        })) << workbench.Output();
        if (c.box) {
            EXPECT_EQ(
                workbench.Post("?show", "file=" + (workbench.Work() / "missing.sp").string() + "\n")
                    .status,
                202);
            ASSERT_TRUE(WaitUntil([&] { return !workbench.VisibleBoxes().empty(); }))
                << workbench.Output();
        }

        for (const int signal : c.signals)
            workbench.Signal(signal);
        EXPECT_EQ(workbench.Wait(), 0) << workbench.Output();
        for (const TProcess& simulator : simulators)
            EXPECT_FALSE(IsRunning(simulator)) << simulator.pid;
        EXPECT_EQ(StoredJobCount(workbench.JobList()), 1u);
    }
}

// The processes of the simulator (its programs, its utilities and ngspice's) that the program's
// runs started, on any engine: those that carry the program's own temporary folder in their
// environment, wherever they were started from (a remote run is detached from its launcher).
std::vector<TProcess> SimulatorProcessesOf(const TRealWorkbench& workbench) {
    const std::string mark = std::string(1, '\0') + "TMPDIR=" + workbench.Temp().string() + '\0';
    std::vector<TProcess> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string program = gReadAll(entry.path() / "comm");
        if (program != "vkncmd64.exe\n" && program != "vknutil\n" && program != "vkn_ngspice\n")
            continue;
        if (('\0' + gReadAll(entry.path() / "environ")).find(mark) == std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::vector<std::string> fields = gStatFields(pid);
        if (fields.size() >= 20 && fields[0] != "Z") found.push_back({pid, std::stoull(fields[19])});
    }
    return found;
}

class RealWorkbenchKillTest : public ::testing::TestWithParam<unsigned> {};

// `kill -9` leaves the program's runs with nobody to report to or to stop them, an endless one
// too: on every engine they end within seconds, the remote one included.
TEST_P(RealWorkbenchKillTest, AfterAKillOfTheProgramItsRunsEnd) {
    const unsigned engineType = GetParam();
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", engineType);
    // The remote launchers run the simulator on this computer.
    workbench.SetProfileString("SimulationOptions", "RemoteComputer", "localhost");
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const fs::path netlist = workbench.Work() / "endless.sp";
    std::ofstream(netlist) << "Endless\nV1 a 0 1\nR1 a 0 1k\n.control\nlet i = 0\nwhile 1\n"
                              "let i = i + 1\nend\n.endc\n.end\n";
    const std::string id = workbench.Submit("netlist=" + netlist.string() + "\n");
    ASSERT_FALSE(id.empty());
    // ngspice's process; the simulator's too, unless it runs in the program; and the utilities,
    // which run a remote job.
    const std::size_t processes = engineType == 0 ? 1 : engineType == 1 ? 2 : 3;
    TSimulators simulators;
    ASSERT_TRUE(WaitUntil([&] {
        simulators = SimulatorProcessesOf(workbench);
        return simulators.size() == processes && workbench.JobStatus(id).first == "running";
    })) << simulators.size() << "\n"
        << workbench.Output();

    workbench.Signal(SIGKILL);
    EXPECT_EQ(workbench.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::none_of(simulators.begin(), simulators.end(),
                                [](const TProcess& p) { return IsRunning(p); });
        },
        std::chrono::seconds(15)));
}

std::string EngineName(const ::testing::TestParamInfo<unsigned>& info) {
    const char* const names[] = {"InProcess", "LocalProcess", "Remote"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Engines, RealWorkbenchKillTest, ::testing::Values(0u, 1u, 2u),
                         EngineName);

// A session that ends with one finished job stored; `before` receives what the list file then
// holds.
void StoreOneFinishedJob(TRealWorkbench& workbench, const fs::path& list, std::string& before) {
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const std::string first =
        workbench.Submit("netlist=" + WriteNetlist(workbench.Work() / "a.sp").string() + "\n");
    ASSERT_EQ(workbench.WaitForJobEnd(first), "finished") << workbench.Output();
    workbench.Signal(SIGTERM);
    ASSERT_EQ(workbench.Wait(), 0) << workbench.Output();
    ASSERT_EQ(StoredJobCount(list), 1u);
    before = gReadAll(list);
}

// The end of a session whose save of the list fails: the program ends as asked, the old list
// stays whole, nothing of the failed save is left, and the job manager's log tells why.
void ExpectTheEndKeepsTheOldList(TRealWorkbench& workbench, const fs::path& list,
                                 const std::string& before) {
    workbench.Signal(SIGTERM);
    EXPECT_EQ(workbench.Wait(), 0) << workbench.Output();
    EXPECT_TRUE(gReadAll(list) == before) << "the old list stays as it was";
    EXPECT_TRUE(SaveTemporariesIn(list.parent_path()).empty());
    const std::string log = gReadAll(list.parent_path() / "Logs" / "JobMgr.log");
    EXPECT_NE(log.find("ERROR The job list cannot be saved in \"" + list.string() + "\""),
              std::string::npos)
        << log;
}

// The job list saved at the end on a full disk: the old list stays whole, nothing of the failed
// save is left, no box holds the end, and the job manager's log tells why.
TEST(RealWorkbenchEndTest, OnAFullDiskTheListKeepsItsOldFileAndTheLogSaysWhy) {
    TRealWorkbench workbench;
    const testsupport::TSmallDisk disk(workbench.Folder() / "disk", "3m");
    if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not the superuser)";
    const fs::path data = workbench.Folder() / "disk" / "data";
    workbench.SetEnvironment("XDG_DATA_HOME", data.string());
    workbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    const fs::path list = data / "Quorin_EDA" / "VarkonSim64.dat";
    std::string before;
    ASSERT_NO_FATAL_FAILURE(StoreOneFinishedJob(workbench, list, before));

    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const std::string second =
        workbench.Submit("netlist=" + WriteNetlist(workbench.Work() / "b.sp").string() + "\n");
    ASSERT_EQ(workbench.WaitForJobEnd(second), "finished") << workbench.Output();
    disk.Fill();
    ExpectTheEndKeepsTheOldList(workbench, list, before);
}

// A file-size limit (ulimit -f) as the shell that starts the program sets it: the program runs
// under prlimit, which hands its limits on to the program.
constexpr std::uintmax_t kFileSizeLimit = 64 * 1024;
const char kLimitedStart[] = "/usr/bin/prlimit";

std::vector<std::string> UnderFileSizeLimit() {
    return {"--fsize=" + std::to_string(kFileSizeLimit), std::string(VARKON_BIN_DIR) + "/varkon"};
}

// A netlist whose run writes a log of about three times the limit.
fs::path WriteLongLogNetlist(const fs::path& folder) {
    const fs::path netlist = folder / "long.sp";
    std::ofstream(netlist)
        << "RC with a long printout\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\n"
           "C1 out 0 1n\n.tran 10n 40u\n.print tran v(in) v(out)\n.end\n";
    return netlist;
}

// Activity logs that have outgrown the limit: every write to them fails from now on, which ends
// neither the start, nor the runs, nor the end.
TEST(RealWorkbenchEndTest, ActivityLogsOverAFileSizeLimitEndNothing) {
    if (!fs::exists(kLimitedStart)) GTEST_SKIP() << kLimitedStart << " is not installed";
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    const fs::path logs = workbench.DataHome() / "Quorin_EDA" / "Logs";
    fs::create_directories(logs);
    for (const char* channel : {"Shell", "JobMgr", "EngineDll", "EngineExe", "EngineRemote"}) {
        const fs::path log = logs / (std::string(channel) + ".log");
        std::ofstream(log).close();
        fs::resize_file(log, kFileSizeLimit + 1);
    }
    workbench.SetProgram(kLimitedStart);

    ASSERT_TRUE(workbench.Start(UnderFileSizeLimit())) << "exit " << workbench.Wait() << "\n"
                                                       << workbench.Output();
    const std::string id =
        workbench.Submit("netlist=" + WriteNetlist(workbench.Work() / "a.sp").string() + "\n");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(id), "finished") << workbench.Output();
    workbench.Signal(SIGTERM);
    EXPECT_EQ(workbench.Wait(), 0) << workbench.Output();
    EXPECT_EQ(StoredJobCount(workbench.JobList()), 1u);
}

// A simulator under the limit whose log outgrows it: the run fails with the simulator's own
// reason, the write that failed, instead of the simulator being ended by the system. The reason
// comes as the simulator's message just before its end, which the job manager's log records
// whenever it comes; the engine takes it up only when the simulator has exited by then (a report
// while the simulator still runs changes nothing), which depends on how fast the process exits.
TEST(RealWorkbenchEndTest, ARunWhoseLogOutgrowsAFileSizeLimitFailsWithItsReason) {
    if (!fs::exists(kLimitedStart)) GTEST_SKIP() << kLimitedStart << " is not installed";
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    workbench.SetProgram(kLimitedStart);
    ASSERT_TRUE(workbench.Start(UnderFileSizeLimit())) << workbench.Output();
    const std::string id =
        workbench.Submit("netlist=" + WriteLongLogNetlist(workbench.Work()).string() + "\n");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(workbench.WaitForJobEnd(id), "failed") << workbench.Output();
    const fs::path logs = workbench.DataHome() / "Quorin_EDA" / "Logs";
    const std::string reasons = gReadAll(logs / "JobMgr.log");
    EXPECT_NE(reasons.find("File too large"), std::string::npos) << reasons << workbench.Output();
    const std::string engine = gReadAll(logs / "EngineExe.log");
    EXPECT_EQ(engine.find("signal"), std::string::npos) << engine;
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
}

// The job list saved at the end past the limit: as on a full disk, the old list stays whole,
// nothing of the failed save is left, and the job manager's log tells why.
TEST(RealWorkbenchEndTest, PastAFileSizeLimitTheListKeepsItsOldFileAndTheLogSaysWhy) {
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    const fs::path list = workbench.JobList();
    std::string before;
    ASSERT_NO_FATAL_FAILURE(StoreOneFinishedJob(workbench, list, before));

    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    // A job's record holds its log, which this one makes larger than the limit.
    const std::string second =
        workbench.Submit("netlist=" + WriteLongLogNetlist(workbench.Work()).string() + "\n");
    ASSERT_EQ(workbench.WaitForJobEnd(second), "finished") << workbench.Output();
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    ASSERT_EQ(prlimit(workbench.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
    ExpectTheEndKeepsTheOldList(workbench, list, before);
}

} // namespace
