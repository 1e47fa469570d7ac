// The real program through a long day of runs: what it opens for a run or a request (process
// handles, pipes, sockets, files) is closed again, so that the descriptors it holds stay where
// they were however many runs it has done, on each engine.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

// What each descriptor of the process refers to ("anon_inode:[pidfd]", "socket:[123]", a
// path), by number; empty when the process is gone.
std::map<int, std::string> DescriptorsOf(pid_t pid) {
    std::map<int, std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(entry.path(), ec);
        // A descriptor closed between the listing and the look is not counted.
        if (!ec) found[std::stoi(entry.path().filename().string())] = target.string();
    }
    return found;
}

// The kinds of descriptors with their counts, a line each ("anon_inode:[pidfd] x 3"): sockets
// and pipes without their numbers, anything else as it is.
std::string Kinds(const std::map<int, std::string>& descriptors) {
    std::map<std::string, int> kinds;
    for (const auto& [number, target] : descriptors) {
        const bool numbered = target.rfind("socket:[", 0) == 0 || target.rfind("pipe:[", 0) == 0;
        ++kinds[numbered ? target.substr(0, target.find('[')) : target];
    }
    std::ostringstream text;
    for (const auto& [kind, count] : kinds)
        text << kind << " x " << count << "\n";
    return text.str();
}

// The threads of Qt's pool (the paint engine's helpers) that the process has now. Each holds a
// descriptor of its own (its event loop's) and ends 30 s after its last task, so that their
// number comes and goes with what was painted lately.
std::size_t PooledThreadsOf(pid_t pid) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Thread (pooled)") ++count;
    }
    return count;
}

fs::path WriteNetlist(const fs::path& path, const std::string& steering) {
    std::ofstream(path) << "Resistive divider\n"
                        << steering << "V1 vdd 0 DC 5\nR1 vdd mid 1k\nR2 mid 0 2k\n.op\n.end\n";
    return path;
}

// A run of the day: how its netlist steers the stand-in simulator, the engines (by type) that
// it is run on, whether a peer stops it, and the state it ends in.
struct TRun {
    const char* steering;
    std::vector<int> engines;
    bool stop;
    const char* end;
};

const TRun kRuns[] = {
    {"", {0, 1, 2}, false, "finished"},
    {"*#standin exit=3\n", {0, 1}, false, "failed"},
    // A failure report: the in-process engine shows it in a box while its run goes on.
    {"*#standin fail=no model\n", {1, 2}, false, "failed"},
    {"*#standin delay=600000\n", {0, 1, 2}, true, "stopped"},
    // A crash inside the program's own simulator library would take the program with it, and a
    // remote simulator's crash reaches no one.
    {"*#standin crash=1\n", {1}, false, "failed"},
};

class RealWorkbenchLongDayTest : public ::testing::TestWithParam<int> {};

// Sixty runs, finished, failed (a crash too, where the simulator runs as a process of its own)
// and stopped, each submitted and followed over the command server as a peer does, with the
// server's other requests (logged) and refused ones among them. The program then holds the
// descriptors it held after its first runs: no process handle, pipe, socket or file of a run or
// request stays open.
TEST_P(RealWorkbenchLongDayTest, SixtyRunsLeaveTheDescriptorsAsTheyWere) {
    const int engineType = GetParam();
    TRealWorkbench workbench;
    workbench.SetProfileInt("SimulationOptions", "EngineType", static_cast<unsigned>(engineType));
    // The remote launchers run the simulator on this computer.
    workbench.SetProfileString("SimulationOptions", "RemoteComputer", "localhost");
    // Each request is written to the server's log, which is opened for it.
    workbench.SetProfileInt("Settings", "VknServerEnableLogging", 1);
    ASSERT_TRUE(workbench.Start()) << workbench.Output();

    std::vector<const TRun*> runs;
    std::vector<fs::path> netlists;
    for (const TRun& run : kRuns) {
        if (std::find(run.engines.begin(), run.engines.end(), engineType) == run.engines.end())
            continue;
        runs.push_back(&run);
        netlists.push_back(WriteNetlist(
            workbench.Work() / ("run" + std::to_string(netlists.size()) + ".sp"), run.steering));
    }
    const auto run = [&](std::size_t i) {
        const TRun& kind = *runs[i % runs.size()];
        const std::string id =
            workbench.Submit("netlist=" + netlists[i % runs.size()].string() + "\n");
        ASSERT_FALSE(id.empty()) << workbench.Output();
        if (kind.stop) {
            ASSERT_TRUE(WaitUntil([&] { return workbench.JobStatus(id).first == "running"; }))
                << workbench.Output();
            EXPECT_EQ(workbench.Get("?stop&id=" + id).status, 202);
        }
        EXPECT_EQ(workbench.WaitForJobEnd(id), kind.end)
            << i << " " << kind.steering << workbench.Output();
        // The other requests of a peer, and refused ones: an id that names no job, a word the
        // server does not know.
        EXPECT_EQ(workbench.Get("?help").status, 200);
        EXPECT_EQ(workbench.Get("?pid").status, 202);
        EXPECT_EQ(workbench.Get("?stop&id=999999").status, 404);
        EXPECT_EQ(workbench.Get("?nosuchword").status, 501);
    };

    // What the program opens once, at its first run of a kind, is open from here on.
    for (std::size_t i = 0; i < runs.size(); ++i)
        run(i);
    const std::map<int, std::string> before = DescriptorsOf(workbench.Pid());
    const std::size_t pooledBefore = PooledThreadsOf(workbench.Pid());
    ASSERT_FALSE(before.empty());
    constexpr std::size_t kDay = 60;
    for (std::size_t i = 0; i < kDay && !HasFailure(); ++i)
        run(i);
    ASSERT_FALSE(workbench.Ended()) << workbench.Output();

    // A connection the server is closing may still be open for a moment.
    std::map<int, std::string> after;
    std::size_t pooledAfter = 0;
    EXPECT_TRUE(WaitUntil([&] {
        pooledAfter = PooledThreadsOf(workbench.Pid());
        after = DescriptorsOf(workbench.Pid());
        return after.size() <=
               before.size() + (pooledAfter > pooledBefore ? pooledAfter - pooledBefore : 0);
    })) << "before "
        << before.size() << ", " << pooledBefore << " pooled threads:\n"
        << Kinds(before) << "after " << kDay << " runs " << after.size() << ", " << pooledAfter
        << " pooled threads:\n"
        << Kinds(after);
}

std::string EngineName(const ::testing::TestParamInfo<int>& info) {
    const char* const names[] = {"InProcess", "LocalProcess", "Remote"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Engines, RealWorkbenchLongDayTest, ::testing::Values(0, 1, 2), EngineName);

} // namespace
