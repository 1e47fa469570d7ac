// The front end's overhead on simulator runs: 40 small netlists run through the local-process
// engine, 4 at a time (job ids, command lines, the job-data server with its reports and end
// signals, finalization and completion messages), against the same 40 runs of the simulator
// started directly, 4 at a time, by a plain loop. Target: at most 1.10 of the plain loop's time.
//
// The in-process engine's memory: 1,000 runs one after another, each in the simulator library
// loaded for it and unloaded after it, as the program runs them. The resident memory that runs
// 2 to 1,000 add together is measured against what the first run added (which loads the
// simulation engine). Target: at most 0.25, that is a thousand runs cost less than a quarter of
// loading the engine once.
#include "RatioReporter.h"
#include "platform/win/Messages.h"
#include "simulation/TEngineDll.h"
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
#include <cstdio>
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
constexpr int kInProcessRuns = 1000;
constexpr double kGrowthTarget = 0.25;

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
    explicit TJob(const std::string& netlist, TeEngineType type = EngineTypeLocalProcess) {
        page.mpJob = &job;
        job.msNetlist = CString(netlist.c_str());
        job.meEngineType = type;
    }
};

// The application's services, the manager bar and an engine set, as the program has them, for
// the life of the object.
struct TFrontEnd {
    testsupport::TFakeApp app;
    TBar bar;
    std::shared_ptr<TEngines> engines;
    TFrontEnd(std::shared_ptr<TEngine> inProcess, std::shared_ptr<TEngine> localProcess) {
        app.main.mhBar = win::gRegisterWindow(&bar);
        simulation::gSetAppServices(&app);
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        app.jobManager = std::make_unique<TJobMgr>();
        engines = std::make_shared<TEngines>(std::move(inProcess), std::move(localProcess), nullptr);
        app.SetEngines(engines);
    }
    ~TFrontEnd() {
        app.SetEngines(nullptr);
        engines.reset();
        app.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        win::gUnregisterWindow(app.main.mhBar);
    }
    TFrontEnd(const TFrontEnd&) = delete;
    TFrontEnd& operator=(const TFrontEnd&) = delete;
};

// Resident memory in KB, from the kernel's count of pages.
long ResidentKb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// What the in-process runs measured; `valid` once all of them ran without an error.
struct TGrowth {
    bool ran = false;
    bool valid = false;
    double firstRunKb = 0;
    double laterRunsKb = 0;
};
TGrowth gGrowth;

void EngineRuns(benchmark::State& state) {
    TFrontEnd front(nullptr, std::make_shared<TEngineExe>());
    TBar& bar = front.bar;
    TEngines* engines = front.engines.get();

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
}

void InProcessMemory(benchmark::State& state) {
    TFrontEnd front(std::make_shared<TEngineDll>(), nullptr);

    // One run to its completion; false when it was refused or failed. The job goes from the job
    // manager before it is deleted, as the manager bar does it.
    const auto run = [&front](int i) {
        TJob job(Netlists()[static_cast<std::size_t>(i % kRuns)], EngineTypeInProcess);
        const int completed = front.bar.mnCompleted;
        const bool started = front.engines->Run(&job.job);
        while (started && front.bar.mnCompleted == completed)
            win::gPumpMessage();
        front.app.jobManager->RemoveJob(&job.job);
        return started && job.job.mnExitCode == 0;
    };
    int failures = 0;
    gGrowth.ran = true;
    for (auto _ : state) {
        const long start = ResidentKb();
        if (!run(0)) ++failures;
        const long first = ResidentKb();
        for (int i = 1; i < kInProcessRuns; ++i)
            if (!run(i)) ++failures;
        const long end = ResidentKb();
        gGrowth.firstRunKb = static_cast<double>(first - start);
        gGrowth.laterRunsKb = static_cast<double>(end - first);
        state.counters["first_run_KB"] = gGrowth.firstRunKb;
        state.counters["later_runs_KB"] = gGrowth.laterRunsKb;
        state.counters["KB_per_later_run"] = gGrowth.laterRunsKb / (kInProcessRuns - 1);
    }
    if (failures != 0)
        state.SkipWithError("an in-process run failed");
    else
        gGrowth.valid = true;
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
// Once only: the first run of the process is the reference.
BENCHMARK(InProcessMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

} // namespace

int main(int argc, char** argv) {
    int code = bench::RunWithRatios(
        argc, argv,
        {{"EngineRuns/iterations:5/real_time", "DirectRuns/iterations:5/real_time", 1.10}});
    const char* const growth = "memory of in-process runs 2 to 1000 / memory of the first run";
    if (!gGrowth.ran) {
        std::printf("ratio %s: not measured, filtered out\n", growth);
    } else if (!gGrowth.valid || gGrowth.firstRunKb <= 0) {
        std::printf("ratio %s: ERROR (%s)\n", growth,
                    gGrowth.valid ? "the first run added no memory" : "an in-process run failed");
        code = 1;
    } else {
        const double ratio = gGrowth.laterRunsKb / gGrowth.firstRunKb;
        std::printf("ratio %s = %.3f (%.0f KB / %.0f KB; target <= %.2f): %s\n", growth, ratio,
                    gGrowth.laterRunsKb, gGrowth.firstRunKb, kGrowthTarget,
                    ratio <= kGrowthTarget ? "met" : "not met");
    }
    std::error_code ignored;
    fs::remove_all(fs::path(Netlists().front()).parent_path(), ignored);
    return code;
}
