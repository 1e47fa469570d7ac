#include "standins/simulator/core/ChildProcess.h"

#include "standins/simulator/core/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace standin {

namespace {

using text::StartsWith;

std::mutex gChildrenLock;
std::set<pid_t> gChildren; // process groups of the children not yet collected
std::uint64_t gnCleanups = 0;

// The descriptors a child gets (0 to 3) are made from the caller's by copies in order: a caller's
// descriptor among those numbers could be overwritten before it is copied, so a copy above them
// is handed over instead.
constexpr int kFirstFree = 4;

constexpr const char* kNullDevice = "/dev/null";

class THandOver {
public:
    explicit THandOver(int fd) : mnFd(fd) {
        if (fd < 0 || fd >= kFirstFree) return;
        mnFd = mnCopy = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
        mbFailed = mnCopy < 0;
    }
    ~THandOver() {
        if (mnCopy >= 0) close(mnCopy);
    }
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;
    int Fd() const { return mnFd; }
    bool Failed() const { return mbFailed; }

private:
    int mnFd;
    int mnCopy = -1;
    bool mbFailed = false;
};

// What failed in a start that posix_spawn refused, which does not say which of its steps it was:
// the program, the folder and the null device are tried again here, and the first that fails is
// named with its reason.
std::string StartFailure(const TChildStart& start, int spawnError) {
    const char* program = start.msProgram.c_str();
    struct stat file {};
    int code = 0;
    if (stat(program, &file) != 0)
        code = errno;
    else if (!S_ISREG(file.st_mode))
        code = EACCES; // as exec answers for anything but a file
    else if (access(program, X_OK) != 0)
        code = errno;
    if (code != 0) return "cannot start \"" + start.msProgram + "\": " + std::strerror(code);

    if (!start.msFolder.empty()) {
        const int folder = open(start.msFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            code = errno;
        else if (access(start.msFolder.c_str(), X_OK) != 0)
            code = errno;
        if (folder >= 0) close(folder);
        if (code != 0)
            return "cannot change into the netlist's folder \"" + start.msFolder +
                   "\": " + std::strerror(code);
    }
    for (const int mode : {O_RDONLY, O_WRONLY}) {
        const int null = open(kNullDevice, mode | O_CLOEXEC);
        if (null < 0)
            return std::string("cannot open the null device \"") + kNullDevice +
                   "\": " + std::strerror(errno);
        close(null);
    }
    return "cannot start \"" + start.msProgram + "\": " + std::strerror(spawnError);
}

} // namespace

bool gStartChild(const TChildStart& start, std::uint64_t cleanups, pid_t& pid, std::string& error) {
    const THandOver output(start.mnOutput);
    const THandOver errors(start.mnError);
    const THandOver channel(start.mnChannel);
    for (const THandOver* given : {&output, &errors, &channel}) {
        if (given->Failed()) {
            error = std::string("cannot hand over its channels: ") + std::strerror(errno);
            return false;
        }
    }
    const std::string parent = std::string(kParentVariable) + "=" + std::to_string(getpid());
    std::vector<char*> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        bool dropped = StartsWith(*entry, std::string(kParentVariable) + "=");
        for (const std::string& prefix : start.mDroppedVariables)
            dropped = dropped || StartsWith(*entry, prefix);
        for (const std::string& added : start.mAddedVariables)
            dropped = dropped || StartsWith(*entry, added.substr(0, added.find('=') + 1));
        if (!dropped) environment.push_back(*entry);
    }
    for (const std::string& added : start.mAddedVariables)
        environment.push_back(const_cast<char*>(added.c_str()));
    environment.push_back(const_cast<char*>(parent.c_str()));
    environment.push_back(nullptr);
    std::vector<std::string> words{start.msProgram};
    words.insert(words.end(), start.mArguments.begin(), start.mArguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, kNullDevice, O_RDONLY, 0);
    int stream = 1;
    for (const THandOver* given : {&output, &errors}) {
        if (given->Fd() >= 0)
            posix_spawn_file_actions_adddup2(&actions, given->Fd(), stream);
        else if (given->Fd() == -1)
            posix_spawn_file_actions_addopen(&actions, stream, kNullDevice, O_WRONLY, 0);
        ++stream;
    }
    if (channel.Fd() >= 0) posix_spawn_file_actions_adddup2(&actions, channel.Fd(), 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, channel.Fd() >= 0 ? 4 : 3);
    if (!start.msFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, start.msFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    int result = 0;
    {
        // Registered before it can be cleaned up, so that no child escapes a clean-up.
        std::lock_guard<std::mutex> guard(gChildrenLock);
        if (gnCleanups != cleanups)
            result = ECANCELED;
        else
            result = posix_spawn(&pid, start.msProgram.c_str(), &actions, &attributes, argv.data(),
                                 environment.data());
        if (result == 0) gChildren.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result == 0) return true;
    error = result == ECANCELED ? "the simulator was cleaned up" : StartFailure(start, result);
    return false;
}

bool gHasChildEnded(pid_t pid) {
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    // A child that cannot be asked about counts as ended: nothing would ever tell otherwise.
    return result < 0 || info.si_pid == pid;
}

int gEndChild(pid_t pid, bool killFirst) {
    if (killFirst) {
        kill(-pid, SIGKILL);
    } else {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        // Until the child is collected its number still names its group: what it left behind
        // there is ended without a chance of reaching another process.
        kill(-pid, SIGKILL);
    }
    {
        // Forgotten before it is collected, after which its number may name another process.
        std::lock_guard<std::mutex> guard(gChildrenLock);
        gChildren.erase(pid);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void gReadWaiting(int fd, const std::function<void(const char*, std::size_t)>& take) {
    int waiting = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &waiting) != 0) return;
    char buffer[1 << 16];
    for (std::size_t left = static_cast<std::size_t>(waiting); left > 0;) {
        const ssize_t n = read(fd, buffer, std::min(left, sizeof buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        take(buffer, static_cast<std::size_t>(n));
        left -= static_cast<std::size_t>(n);
    }
}

void gSignalChild(pid_t pid, int signal) {
    kill(-pid, signal);
}

std::uint64_t gChildCleanups() {
    std::lock_guard<std::mutex> guard(gChildrenLock);
    return gnCleanups;
}

void gEndAllChildren() {
    std::lock_guard<std::mutex> guard(gChildrenLock);
    ++gnCleanups;
    for (const pid_t group : gChildren)
        kill(-group, SIGKILL);
}

int gAboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

void gOpenStandardDescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is taken: the one just found closed.
        const int opened = open(kNullDevice, fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

} // namespace standin
