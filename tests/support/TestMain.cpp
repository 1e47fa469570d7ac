// The main of every test program. Each run gets a home, data, configuration, runtime, registry,
// message-bus and temporary folder of its own, inherited by the programs it starts and removed at
// the end, so that no test reads the user's settings or leaves anything in the home or the
// temporary folder. ctest runs each case as its own process, so each case starts clean.
// The folders are made before any other static set-up runs, since some of it (the message bus's
// name table) reads them.
//
// A run ends within its time limit, and what its tests started ends with it: every program a test
// starts inherits the variable that names the run's folder, by which the ones still running at
// the end are found, also those whose parent has gone, and ended.
//
// A sanitizer in a program that a test starts writes its report into the run's folder, and the
// report fails that test: on the program's standard error it could go unread, as a program that
// only fails is what some tests expect. A program that a test runs as root under another account
// writes its report there too, and reads copies of the suppression files the sanitizers' options
// name, kept in the run's folder: the originals may lie in a folder only the tests' account reads.
#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TPlace {
    const char* variable;
    const char* folder; // below the run's own folder
    fs::perms access;
};

// Private, as the runtime folder must be for Qt; the temporary folder only lets others pass
// through, so that a test may run a program of its own under another account.
constexpr fs::perms kPrivate = fs::perms::owner_all;
constexpr fs::perms kPassable = kPrivate | fs::perms::group_exec | fs::perms::others_exec;

constexpr TPlace kPlaces[] = {
    {"HOME", "home", kPrivate},
    {"XDG_DATA_HOME", "home/.local/share", kPrivate},
    {"XDG_CONFIG_HOME", "home/.config", kPrivate},
    {"XDG_CACHE_HOME", "home/.cache", kPrivate},
    {"XDG_STATE_HOME", "home/.local/state", kPrivate},
    {"XDG_RUNTIME_DIR", "runtime", kPrivate},
    {"TMPDIR", "tmp", kPassable},
    {"VARKON_REGISTRY_DIR", "registry", kPrivate},
    {"VARKON_BUS_DIR", "bus", kPrivate},
};

// A test may leave a folder it made read-only; removal needs to enter and empty it.
void MakeRemovable(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// Below the run's own folder; each report is "report.<program>.<process id>", so that it names
// the program that made it.
constexpr char kSanitizerReports[] = "sanitizer";
// Programs of other accounts, which only root runs, write there too; as in the shared temporary
// folder, none of them may list or remove another's reports.
constexpr fs::perms kReportsOfEveryAccount = kPrivate | fs::perms::group_write |
                                             fs::perms::group_exec | fs::perms::others_write |
                                             fs::perms::others_exec | fs::perms::sticky_bit;
// Below the run's own folder, the copies of the suppression files, each named after its variable.
constexpr char kSuppressionCopies[] = "suppressions";
constexpr fs::perms kReadable = fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::others_read;
constexpr const char* kSanitizerVariables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
                                               "UBSAN_OPTIONS"};

constexpr char kOwnerVariable[] = "VARKON_TEST_ROOT_OWNER";
constexpr char kRootVariable[] = "VARKON_TEST_ROOT";
// Within ctest's own limit for the test, which ends the run without its clean-up.
constexpr std::chrono::seconds kTimeLimit{VARKON_TEST_TIME_LIMIT};
constexpr char kTimeLimitVariable[] = "VARKON_TEST_TIME_LIMIT";

// The limit; a test of this main sets a shorter one in the variable.
std::chrono::seconds TimeLimit() {
    const char* value = std::getenv(kTimeLimitVariable);
    const long seconds = value ? std::strtol(value, nullptr, 10) : 0;
    return seconds > 0 ? std::chrono::seconds(seconds) : kTimeLimit;
}

// The environment of a process, empty for one of another user or gone.
std::string EnvironmentOf(const std::string& pid) {
    const int fd = open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string environment;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) environment.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return environment;
}

// Whether the process's environment holds the entry. A program reads as having none for a moment
// while it replaces its image; a process that runs a program is looked at again until it has one.
bool HasEnvironmentEntry(const std::string& pid, const std::string& entry) {
    const std::string wanted = '\0' + entry + '\0';
    for (int look = 0; look < 200; ++look) {
        const std::string environment = EnvironmentOf(pid);
        if (!environment.empty()) return ('\0' + environment).find(wanted) != std::string::npos;
        char image[8];
        // Kernel threads, zombies and processes that are gone have no image.
        if (readlink(("/proc/" + pid + "/exe").c_str(), image, sizeof image) < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Whether the process has ended: gone, or a zombie that its parent has not reaped yet.
bool HasEnded(pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char stat[512] = {};
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    const char* close = n > 0 ? std::strrchr(stat, ')') : nullptr;
    return close == nullptr || close[1] == '\0' || close[2] == 'Z';
}

// Ends every other program that carries the run's folder and tells which; those of its own
// children among them are reaped.
void EndProgramsOfTheRun(const std::string& root) {
    const std::string entry = std::string(kRootVariable) + "=" + root;
    const std::string self = std::to_string(getpid());
    // Each round ends what the last one found; what they were starting meanwhile comes next.
    for (int round = 0; round < 8; ++round) {
        std::vector<pid_t> found;
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* e = readdir(proc)) {
                const std::string pid = e->d_name;
                if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
                    continue;
                if (HasEnvironmentEntry(pid, entry))
                    found.push_back(static_cast<pid_t>(std::stol(pid)));
            }
            closedir(proc);
        }
        if (found.empty()) return;
        for (const pid_t pid : found) {
            char name[64] = {};
            const int fd =
                open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t n = read(fd, name, sizeof name - 1);
                close(fd);
            }
            std::string program = name;
            if (!program.empty() && program.back() == '\n') program.pop_back();
            std::fprintf(stderr, "the tests left %s (process %d) running; it is ended\n",
                         program.c_str(), static_cast<int>(pid));
            kill(pid, SIGKILL);
        }
        // Gone before the next round looks, so that none is found twice.
        for (const pid_t pid : found) {
            waitpid(pid, nullptr, WNOHANG); // one of its own children is reaped
            for (int look = 0; look < 1000 && !HasEnded(pid); ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waitpid(pid, nullptr, WNOHANG);
            }
        }
    }
}

void RemoveFolders(const std::string& root, int& result) {
    std::error_code ec;
    MakeRemovable(root);
    fs::remove_all(root, ec);
    if (ec || fs::exists(root)) {
        std::fprintf(stderr, "the tests' own folder %s could not be removed: %s\n", root.c_str(),
                     ec ? ec.message().c_str() : "still there");
        result = 1;
    }
}

// Ends the run when a test has not ended within its time limit, as ctest would, but with the
// clean-up: a test hanging on a program that never answers leaves neither it nor its folders.
class TTimeLimit final : public ::testing::EmptyTestEventListener {
public:
    explicit TTimeLimit(std::string root) : msRoot(std::move(root)), mThread([this] { Watch(); }) {}
    ~TTimeLimit() override {
        {
            std::lock_guard lock(mMutex);
            mbEnded = true;
        }
        mChanged.notify_one();
        mThread.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override {
        std::lock_guard lock(mMutex);
        msTest = std::string(test.test_suite_name()) + "." + test.name();
        mDeadline = std::chrono::steady_clock::now() + mLimit;
        ++mnTest;
        mChanged.notify_one();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(mMutex);
        ++mnTest;
        mChanged.notify_one();
    }

private:
    void Watch() {
        std::unique_lock lock(mMutex);
        for (;;) {
            const unsigned long test = mnTest;
            const auto changed = [&] { return mbEnded || mnTest != test; };
            if (test % 2 == 0) {
                mChanged.wait(lock, changed); // between tests
            } else if (!mChanged.wait_until(lock, mDeadline, changed)) {
                break;
            }
            if (mbEnded) return;
        }
        std::fprintf(stderr, "%s did not end within its time limit of %lld s; it is ended\n",
                     msTest.c_str(), static_cast<long long>(mLimit.count()));
        EndProgramsOfTheRun(msRoot);
        int result = 1;
        RemoveFolders(msRoot, result);
        std::fflush(nullptr);
        _exit(result);
    }

    const std::chrono::seconds mLimit = TimeLimit();
    std::string msRoot;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mbEnded = false;
    unsigned long mnTest = 0; // odd while a test runs
    std::string msTest;
    std::chrono::steady_clock::time_point mDeadline;
    std::thread mThread;
};

// Fails the test after which a program it started has left a sanitizer's report, and shows it.
class TSanitizerReports final : public ::testing::EmptyTestEventListener {
public:
    explicit TSanitizerReports(const std::string& root)
        : mFolder(fs::path(root) / kSanitizerReports) {}

    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::string reports = Take();
        if (!reports.empty()) ADD_FAILURE() << "a program this test started reported:\n" << reports;
    }
    // The reports not taken yet, one after the other; empty when there are none.
    std::string Take() {
        std::string text;
        std::error_code ec;
        for (auto it = fs::directory_iterator(mFolder, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (!mTaken.insert(it->path()).second) continue;
            std::FILE* file = std::fopen(it->path().c_str(), "rb");
            text += it->path().filename().string() + ":\n";
            char buffer[8192];
            for (std::size_t n; file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            if (file) std::fclose(file);
        }
        return text;
    }

private:
    fs::path mFolder;
    std::set<fs::path> mTaken;
};

int RunAndRemove(int argc, char** argv, const std::string& root) {
    ::testing::InitGoogleTest(&argc, argv);
    // Only the run that made the folders removes them; a child started by a test does not.
    const char* owner = std::getenv(kOwnerVariable);
    if (!owner || std::to_string(getpid()) != owner) return RUN_ALL_TESTS();
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    auto* limit = new TTimeLimit(root);
    listeners.Append(limit);
    // Told of a test's end before the result is printed, as listeners hear of it in reverse.
    auto* reports = new TSanitizerReports(root);
    listeners.Append(reports);
    int result = RUN_ALL_TESTS();
    listeners.Release(reports);
    listeners.Release(limit);
    delete limit;
    EndProgramsOfTheRun(root);
    if (const std::string late = reports->Take(); !late.empty()) {
        std::fprintf(stderr, "a program the tests started reported after its test:\n%s\n",
                     late.c_str());
        result = 1;
    }
    delete reports;
    RemoveFolders(root, result);
    return result;
}

// Makes the folders and points the variables at them; a program started by a test inherits
// them and makes none. An error is kept for main to report, as nothing may be printed yet.
std::string& PreparationError() {
    static std::string error;
    return error;
}

// Adds to each sanitizer's options where its reports go and the copy of the suppression file it
// names; false with the reason kept for main when a copy cannot be made. The sanitizers read a
// value in quotes whole, whatever blanks or colons it holds: a folder whose name has a quote
// leaves the reports on the programs' standard error and the suppression files where they are.
bool PointSanitizersIntoTheRun(const std::string& root, const fs::path& reports) {
    if (root.find('\'') != std::string::npos) return true;
    const fs::path copies = fs::path(root) / kSuppressionCopies;
    std::error_code ec;
    fs::create_directory(copies, ec);
    if (!ec) fs::permissions(copies, kPassable, ec);
    if (ec) {
        PreparationError() = "cannot prepare " + copies.string() + " for the tests: " + ec.message();
        return false;
    }
    for (const char* variable : kSanitizerVariables) {
        const char* old = std::getenv(variable);
        std::string value = old && *old ? std::string(old) + ":" : std::string();
        // One that cannot be read is left for the sanitizer to say so in its own words.
        const std::string suppressions = testsupport::gSanitizerOption(value, "suppressions");
        if (!suppressions.empty() && suppressions[0] == '/' &&
            access(suppressions.c_str(), R_OK) == 0) {
            const fs::path copy = copies / variable;
            fs::copy_file(suppressions, copy, ec);
            if (!ec) fs::permissions(copy, kReadable, ec);
            if (ec) {
                PreparationError() = "cannot copy " + suppressions + " to " + copy.string() +
                                     " for the tests: " + ec.message();
                return false;
            }
            value += "suppressions='" + copy.string() + "':";
        }
        value += "log_path='" + (reports / "report").string() + "':log_exe_name=1";
        setenv(variable, value.c_str(), 1);
    }
    return true;
}

void PrepareOwnFolders() {
    if (std::getenv(kRootVariable)) return;
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && base[0] == '/' ? base : "/tmp") + "/varkon-tests-XXXXXX";
    if (!mkdtemp(root.data())) {
        PreparationError() = "cannot make the tests' own folder " + root + ": " + std::strerror(errno);
        return;
    }
    std::error_code ec;
    fs::permissions(root, kPassable, ec);
    for (const TPlace& place : kPlaces) {
        const fs::path folder = fs::path(root) / place.folder;
        fs::create_directories(folder, ec);
        if (!ec) fs::permissions(folder, place.access, ec);
        if (ec || setenv(place.variable, folder.c_str(), 1) != 0) {
            PreparationError() = "cannot prepare " + folder.string() + " for the tests: " +
                                 (ec ? ec.message() : std::string(std::strerror(errno)));
            fs::remove_all(root, ec);
            return;
        }
    }
    const fs::path reports = fs::path(root) / kSanitizerReports;
    fs::create_directory(reports, ec);
    if (!ec) fs::permissions(reports, geteuid() == 0 ? kReportsOfEveryAccount : kPrivate, ec);
    if (ec) {
        PreparationError() = "cannot prepare " + reports.string() + " for the tests: " + ec.message();
        fs::remove_all(root, ec);
        return;
    }
    if (!PointSanitizersIntoTheRun(root, reports)) {
        fs::remove_all(root, ec);
        return;
    }
    setenv(kRootVariable, root.c_str(), 1);
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
}

// Before every initialiser of default priority in the program.
__attribute__((constructor(101))) void PrepareBeforeStaticSetUp() { PrepareOwnFolders(); }

} // namespace

int main(int argc, char** argv) {
    PrepareOwnFolders(); // in case the loader ran no constructor of ours
    if (const char* root = std::getenv(kRootVariable)) return RunAndRemove(argc, argv, root);
    std::fprintf(stderr, "%s\n", PreparationError().c_str());
    return 2;
}
