// The front end's overhead on simulator runs: 40 small netlists run through the local-process
// engine, 4 at a time (job ids, command lines, the job-data server with its reports and end
// signals, finalization and completion messages), against the same 40 runs of the simulator
// started directly, 4 at a time, by a plain loop. Target: at most 1.10 of the plain loop's time.
#include "RatioReporter.h"
#include "platform/win/Messages.h"
#include "simulation/TEngineExe.h"
#include "simulation/TOutputPage.h"
#include "tests/simulation/FakeShell.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 40;
constexpr std::size_t kAtOnce = 4;

// The two examples in turn, written once into a folder of this process.
const std::vector<std::string>& Netlists() {
    static const std::vector<std::string> netlists = [] {
        const fs::path folder =
            fs::temp_directory_path() / ("varkon-engine-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::vector<std::string> paths;
        const char* const examples[] = {"rc_transient.sp", "operating_point.sp"};
        for (int i = 0; i < kRuns; ++i) {
            const fs::path path = folder / (std::to_string(i) + "_" + examples[i % 2]);
            fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / examples[i % 2], path,
                          fs::copy_options::overwrite_existing);
            paths.push_back(path.string());
        }
        return paths;
    }();
    return netlists;
}

struct TBar : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_USER + 1 && wParam == 1025) ++mnCompleted;
        return 0;
    }
    int mnCompleted = 0;
};

struct TJob {
    TOutputPage page;
    TSimStruct job{&page};
    explicit TJob(const std::string& netlist) {
        page.mpJob = &job;
        job.msNetlist = CString(netlist.c_str());
        job.meEngineType = EngineTypeLocalProcess;
    }
};

void EngineRuns(benchmark::State& state) {
    testsupport::TFakeApp app;
    TBar bar;
    app.main.mhBar = win::gRegisterWindow(&bar);
    simulation::gSetAppServices(&app);
    simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
    app.jobManager = std::make_unique<TJobMgr>();
    auto engines = std::make_shared<TEngines>(nullptr, std::make_shared<TEngineExe>(), nullptr);
    app.SetEngines(engines);

    int failures = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<TJob>> jobs;
        for (const std::string& netlist : Netlists())
            jobs.push_back(std::make_unique<TJob>(netlist));
        bar.mnCompleted = 0;
        int started = 0;
        int refused = 0;
        while (bar.mnCompleted + refused < kRuns) {
            while (started < kRuns &&
                   static_cast<std::size_t>(started - bar.mnCompleted - refused) < kAtOnce) {
                if (!engines->Run(&jobs[static_cast<std::size_t>(started)]->job)) ++refused;
                ++started;
            }
            if (bar.mnCompleted + refused < kRuns) win::gPumpMessage();
        }
        failures += refused;
        for (const auto& job : jobs)
            if (job->job.mnExitCode != 0) ++failures;
    }
    if (failures != 0) state.SkipWithError("a run through the engine failed");

    app.SetEngines(nullptr);
    engines.reset();
    app.jobManager.reset();
    simulation::gSetAppServices(nullptr);
    win::gUnregisterWindow(app.main.mhBar);
}

// What a plain script does: start the simulator on each netlist, 4 at a time, in the netlist's
// folder, and wait for each.
void DirectRuns(benchmark::State& state) {
    const std::string program = std::string(VARKON_BIN_DIR) + "/vkncmd64.exe";
    int failures = 0;
    for (auto _ : state) {
        std::vector<pid_t> pids;
        std::vector<pollfd> waits;
        std::size_t next = 0;
        while (next < Netlists().size() || !pids.empty()) {
            while (next < Netlists().size() && pids.size() < kAtOnce) {
                std::string netlist = Netlists()[next++];
                const std::string folder = fs::path(netlist).parent_path().string();
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                std::string name = program;
                char* argv[] = {name.data(), netlist.data(), nullptr};
                pid_t pid = 0;
                const int error =
                    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
                posix_spawn_file_actions_destroy(&actions);
                if (error != 0) {
                    ++failures;
                    continue;
                }
                pids.push_back(pid);
                waits.push_back({static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), POLLIN, 0});
            }
            if (pids.empty()) break;
            while (poll(waits.data(), waits.size(), -1) < 0 && errno == EINTR) {
            }
            for (std::size_t i = 0; i < pids.size();) {
                if (waits[i].revents == 0 && waits[i].fd >= 0) {
                    ++i;
                    continue;
                }
                int status = 0;
                while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
                }
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
                if (waits[i].fd >= 0) ::close(waits[i].fd);
                pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
                waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (failures != 0) state.SkipWithError("a direct run failed");
}

BENCHMARK(EngineRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(DirectRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    const int code = bench::RunWithRatios(
        argc, argv,
        {{"EngineRuns/iterations:5/real_time", "DirectRuns/iterations:5/real_time", 1.10}});
    std::error_code ignored;
    fs::remove_all(fs::path(Netlists().front()).parent_path(), ignored);
    return code;
}
