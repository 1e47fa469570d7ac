// For the stand-in tests: a job-data server that records what runs tell it, child processes of
// the command-line simulator, and a fresh working folder with copies of the example netlists.
#pragma once

#include "platform/vknlib/JobMgrServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace standintest {

using namespace std::chrono_literals;

inline std::string BinDir() {
    return VARKON_BIN_DIR;
}
inline std::string ExamplesDir() {
    return VARKON_EXAMPLES_DIR;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One thing the server's callbacks were told.
struct TEvent {
    std::string msKind; // "report", "message", "signal"
    std::uint64_t mnJob = 0;
    int mnCode = 0;
    std::string msText;
    Poco::JSON::Object::Ptr mpReport; // for reports
};

class TRecordingServer {
public:
    TRecordingServer() {
        mpServer.reset(vknlib::TJobMgrServer::gConstruct(
            nullptr,
            [this](const CStringU& text) {
                TEvent e;
                e.msKind = "report";
                e.msText.assign(text.GetText(), text.GetByteCount());
                Poco::JSON::Parser parser;
                e.mpReport = parser.parse(e.msText).extract<Poco::JSON::Object::Ptr>();
                Add(std::move(e));
            },
            [this](std::uint64_t job) {
                std::function<int(std::uint64_t)> status;
                {
                    std::lock_guard<std::mutex> guard(mStatusLock);
                    status = mStatus;
                }
                const int answer = status ? status(job) : 1;
                {
                    std::lock_guard<std::mutex> guard(mLock);
                    ++mnStatusQueries;
                }
                mChanged.notify_all();
                return answer;
            },
            [this](std::uint64_t job, int code) {
                TEvent e;
                e.msKind = "signal";
                e.mnJob = job;
                e.mnCode = code;
                Add(std::move(e));
            },
            [this](std::uint64_t job, const CStringU& text) {
                TEvent e;
                e.msKind = "message";
                e.mnJob = job;
                e.msText.assign(text.GetText(), text.GetByteCount());
                Add(std::move(e));
            }));
    }

    // The server goes first: none of its callbacks may find the recorder half gone.
    ~TRecordingServer() { mpServer.reset(); }

    std::string Uri() const { return mpServer->GetUri().GetText(); }
    // Answers to status queries; set before a run starts or from the test thread while it runs.
    void SetStatus(std::function<int(std::uint64_t)> status) {
        std::lock_guard<std::mutex> guard(mStatusLock);
        mStatus = std::move(status);
    }

    // The limits are only for a test that fails, never part of what is tested.
    bool WaitForSignal(std::uint64_t job, std::chrono::milliseconds limit = 60000ms) {
        return WaitFor(
            [job](const std::vector<TEvent>& events, std::size_t) {
                for (const TEvent& e : events)
                    if (e.msKind == "signal" && e.mnJob == job) return true;
                return false;
            },
            limit);
    }

    // Until the condition holds for what the server was told and the number of status queries
    // it answered.
    bool WaitFor(const std::function<bool(const std::vector<TEvent>&, std::size_t)>& condition,
                 std::chrono::milliseconds limit = 60000ms) {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, limit,
                                 [&] { return condition(mEvents, mnStatusQueries); });
    }

    // Until a report has set the key to the value.
    bool WaitForValue(const std::string& key, const std::string& value) {
        return WaitFor([&](const std::vector<TEvent>& events, std::size_t) {
            for (const TEvent& e : events)
                if (e.mpReport && e.mpReport->has(key) && e.mpReport->get(key).toString() == value)
                    return true;
            return false;
        });
    }

    std::size_t StatusQueries() {
        std::lock_guard<std::mutex> guard(mLock);
        return mnStatusQueries;
    }

    std::vector<TEvent> Events() {
        std::lock_guard<std::mutex> guard(mLock);
        return mEvents;
    }

    // Every value a key took, in report order, as text.
    std::vector<std::string> Values(const std::string& key) {
        std::vector<std::string> values;
        for (const TEvent& e : Events())
            if (e.mpReport && e.mpReport->has(key))
                values.push_back(e.mpReport->get(key).toString());
        return values;
    }

    std::string Last(const std::string& key) {
        const auto values = Values(key);
        return values.empty() ? std::string("<none>") : values.back();
    }

    std::string AllLogMessages() {
        std::string text;
        for (const std::string& piece : Values("LogMessage"))
            text += piece;
        return text;
    }

private:
    void Add(TEvent e) {
        std::lock_guard<std::mutex> guard(mLock);
        mEvents.push_back(std::move(e));
        mChanged.notify_all();
    }

    std::unique_ptr<vknlib::TJobMgrServer> mpServer;
    std::mutex mStatusLock;
    std::function<int(std::uint64_t)> mStatus;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<TEvent> mEvents;
    std::size_t mnStatusQueries = 0;
};

// The command-line simulator as a child process, its standard output into a file; the build's
// own unless another copy is named. Given a folder, it runs there, and its standard error goes
// into the file too.
class TSimulatorProcess {
public:
    TSimulatorProcess(const std::vector<std::string>& arguments, const std::string& outputFile,
                      std::string program = {}, const std::string& folder = {}) {
        if (program.empty()) program = BinDir() + "/vkncmd64.exe";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!folder.empty()) {
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        }
        mbStarted =
            posix_spawn(&mnPid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TSimulatorProcess() {
        if (mbStarted && !mStatus) {
            kill(mnPid, SIGKILL);
            int ignored = 0;
            waitpid(mnPid, &ignored, 0);
        }
    }

    pid_t Pid() const { return mnPid; }
    bool Started() const { return mbStarted; }

    // The wait status when the process ended within the limit.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mbStarted && !mStatus) {
            int status = 0;
            const pid_t done = waitpid(mnPid, &status, WNOHANG);
            if (done == mnPid)
                mStatus = status;
            else if (std::chrono::steady_clock::now() >= end)
                break;
            else
                std::this_thread::sleep_for(10ms);
        }
        return mStatus;
    }

    // The exit code, or -1 when the process did not exit normally within the limit.
    int ExitCode(std::chrono::milliseconds limit = 60000ms) {
        const auto status = Wait(limit);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

private:
    pid_t mnPid = 0;
    bool mbStarted = false;
    std::optional<int> mStatus;
};

// ngspice's process started by hand, its standard output and error into `output` and `channel`
// (when not -1) as its descriptor 3, where the simulator hands it its socket; nothing else is
// inherited. Its pid, or 0 when it did not start.
inline pid_t StartHostProcess(const std::string& output, int channel = -1) {
    const std::string program = BinDir() + "/vkn_ngspice";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (channel >= 0) posix_spawn_file_actions_adddup2(&actions, channel, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, channel >= 0 ? 4 : 3);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

using TMain = int (*)(char*);
using TCleanup = void (*)(int);

// The simulator library as the in-process engine loads it; unloaded when it goes.
class TLibrary {
public:
    TLibrary() {
        mpHandle = dlopen((BinDir() + "/vkn64.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!mpHandle) return;
        mMain = reinterpret_cast<TMain>(dlsym(mpHandle, "_varkon_main"));
        mCleanup = reinterpret_cast<TCleanup>(dlsym(mpHandle, "_varkon_cleanup"));
    }
    ~TLibrary() {
        if (mpHandle) dlclose(mpHandle);
    }
    bool IsLoaded() const { return mpHandle && mMain && mCleanup; }

    // On a thread of its own, as the engine's worker runs it.
    int Run(const std::string& commandLine) {
        return std::async(std::launch::async,
                          [&] {
                              std::vector<char> buffer(commandLine.begin(), commandLine.end());
                              buffer.push_back('\0');
                              return mMain(buffer.data());
                          })
            .get();
    }
    void Cleanup() { mCleanup(2); }

private:
    void* mpHandle = nullptr;
    TMain mMain = nullptr;
    TCleanup mCleanup = nullptr;
};

// Runs `program` with `arguments` in `folder`, in a child of this process that `prepare` readies
// first (after the fork, so only with calls that are safe there: no allocation, no lock); the
// wait status, or nothing when it did not end within two minutes (it is ended then).
inline std::optional<int> RunForked(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& folder,
                                    const std::function<bool()>& prepare) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (!prepare()) _exit(125);
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + 120s;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

// `ngspice -b` on a netlist, in the netlist's folder, its standard output and error into one
// file (its standard error into `errorFile` when one is named): the reference for what the
// stand-in prints. The exit code, or -1.
inline int RunNgspiceBatch(const std::string& netlist, const std::string& outputFile,
                           const std::string& errorFile = std::string()) {
    const std::string program = "/usr/bin/ngspice";
    const std::string folder = std::filesystem::path(netlist).parent_path().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-b"),
                            const_cast<char*>(netlist.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errorFile.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lines of `ngspice -b`'s output that the stand-in's log must hold too, blanks collapsed:
// all but its closing accounts, the dates in table headers, its batch-only notes and the progress
// it overwrites in place ("Reference value : <time>\r"), which it prints only when a run takes
// long enough, as on a loaded machine, and the stand-in leaves out of its log.
inline std::vector<std::string> NgspicePrintedLines(const std::string& output) {
    static const std::regex skipped(
        "^$|^Total |DRAM|program size|pages =|^Stack =|^Note: No \".plot\"|"
        "[A-Z][a-z][a-z] [A-Z][a-z][a-z] +[0-9]+ [0-9:]+ +[0-9]{4}$");
    static const std::regex progress(" *Reference value *: *[-+0-9.eE]*\r");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, progress, "");
        line = std::regex_replace(line, std::regex("[ \\t\\r\\f]+"), " ");
        line = std::regex_replace(line, std::regex("^ | $"), "");
        if (!std::regex_search(line, skipped)) lines.push_back(line);
    }
    return lines;
}

// The lines of `expected` that `log` lacks, blanks in both collapsed.
inline std::vector<std::string> MissingLines(const std::vector<std::string>& expected, const std::string& log) {
    std::set<std::string> have;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, std::regex("[ \\t\\r\\f]+"), " ");
        have.insert(std::regex_replace(line, std::regex("^ | $"), ""));
    }
    std::vector<std::string> missing;
    for (const std::string& line : expected)
        if (!have.count(line)) missing.push_back(line);
    return missing;
}

// A working folder with the per-user data folder inside it and copies of the examples.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        mbHadDataHome = old != nullptr;
        msOldDataHome = old ? old : "";
        setenv("XDG_DATA_HOME", (mFolder / "data").c_str(), 1);
    }
    void TearDown() override {
        if (mbHadDataHome)
            setenv("XDG_DATA_HOME", msOldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Copies an example netlist to `relative` in the working folder; returns its path.
    std::string Example(const std::string& name, const std::string& relative) {
        const std::string path = mFolder / relative;
        WriteFile(path, ReadFile(ExamplesDir() + "/" + name));
        return path;
    }

    // Writes the deck to `netlist` and runs `ngspice -b` on it: what it printed on its standard
    // output, and on its standard error too unless `outputOnly`.
    std::string NgspiceBatchOutput(const std::string& netlist, const std::string& deck,
                                   bool outputOnly = false) {
        WriteFile(netlist, deck);
        EXPECT_GE(RunNgspiceBatch(netlist, mFolder / "ngspice.txt",
                                  outputOnly ? std::string(mFolder / "errors.txt") : std::string()),
                  0);
        return ReadFile(mFolder / "ngspice.txt");
    }

    int Run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = 60000ms) {
        TSimulatorProcess process(arguments, mFolder / "stdout.txt");
        EXPECT_TRUE(process.Started());
        mnLastPid = process.Pid();
        return process.ExitCode(limit);
    }

    testsupport::TTempFolder mFolder;
    pid_t mnLastPid = 0;
    bool mbHadDataHome = false;
    std::string msOldDataHome;
};

} // namespace standintest
