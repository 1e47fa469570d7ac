#include "standins/simulator/core/NgspiceProcess.h"

#include "standins/simulator/core/HostProtocol.h"
#include "standins/simulator/core/Siblings.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace standin {

namespace {

constexpr const char* kHostProgram = "vkn_ngspice";
// ngspice's own windows are not wanted: a "plot" in a deck draws nothing, as in batch mode.
constexpr const char* kDroppedVariables[] = {"DISPLAY=", "WAYLAND_DISPLAY="};

std::mutex gHostsLock;
std::set<pid_t> gHosts; // process groups of the hosts not yet waited for
std::uint64_t gnCleanups = 0;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

TNgspiceProcess::~TNgspiceProcess() {
    if (mnPid > 0 && !mStatus) Wait(true);
    CloseFd(mnSocket);
    CloseFd(mnOutput);
}

bool TNgspiceProcess::Start(const std::string& folder, std::string& error) {
    const std::string program = gSiblingPath(kHostProgram);
    if (program.empty()) {
        error = "the simulator cannot find its own folder";
        return false;
    }
    int sockets[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0 ||
        pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot make its channels: ") + std::strerror(errno);
        for (int fd : {sockets[0], sockets[1], output[0], output[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    std::vector<char*> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        bool dropped = false;
        for (const char* name : kDroppedVariables)
            dropped = dropped || std::strncmp(*entry, name, std::strlen(name)) == 0;
        if (!dropped) environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 3);
    // Nothing else of the caller's reaches ngspice: in the library form the caller is the
    // workbench, with its windows, sockets and files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGXFSZ, SIGHUP})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own, so that what ngspice starts (a shell command) pauses and ends with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    int result = 0;
    {
        // Registered before it can be cleaned up, so that no host escapes a clean-up.
        // A run that began before a clean-up starts no host after it.
        std::lock_guard<std::mutex> guard(gHostsLock);
        if (gnCleanups != mnCleanups)
            result = ECANCELED;
        else
            result =
                posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment.data());
        if (result == 0) gHosts.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(sockets[1]);
    close(output[1]);
    if (result != 0) {
        close(sockets[0]);
        close(output[0]);
        error = result == ECANCELED ? "the simulator was cleaned up"
                                    : "cannot start \"" + program + "\": " + std::strerror(result);
        return false;
    }
    mnPid = pid;
    mnSocket = sockets[0];
    mnOutput = output[0];
    return true;
}

bool TNgspiceProcess::Send(std::string_view frames) {
    std::size_t done = 0;
    while (done < frames.size()) {
        const ssize_t n = send(mnSocket, frames.data() + done, frames.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TNgspiceProcess::Read(std::chrono::milliseconds limit,
                           const std::function<void(char, std::string_view)>& frame,
                           const std::function<void(std::string_view)>& line) {
    if (mnSocket < 0 && mnOutput < 0) return false;
    pollfd fds[2] = {{mnSocket, POLLIN, 0}, {mnOutput, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(limit.count()));
    if (ready <= 0) return true;
    char buffer[1 << 16];
    if (fds[0].revents != 0) {
        const ssize_t n = recv(mnSocket, buffer, sizeof buffer, 0);
        if (n > 0) {
            msFrameBuffer.append(buffer, static_cast<std::size_t>(n));
            if (!host::gTakeFrames(msFrameBuffer, frame)) {
                // A host that breaks the protocol is not read further: it is ended.
                msBrokenFrame = "it sent a frame longer than " +
                                std::to_string(host::kMaxPayload >> 20) + " MiB";
                Kill();
                CloseFd(mnSocket);
            }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            CloseFd(mnSocket);
        }
    }
    if (fds[1].revents != 0) {
        const ssize_t n = read(mnOutput, buffer, sizeof buffer);
        if (n > 0) {
            msLineBuffer.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = msLineBuffer.find('\n', start)) != std::string::npos;
                 start = end + 1)
                line(std::string_view(msLineBuffer).substr(start, end - start));
            msLineBuffer.erase(0, start);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            CloseFd(mnOutput);
            if (!msLineBuffer.empty()) line(msLineBuffer);
            msLineBuffer.clear();
        }
    }
    return true;
}

void TNgspiceProcess::Pause() {
    if (mnPid > 0 && !mStatus) kill(-mnPid, SIGSTOP);
}

void TNgspiceProcess::Resume() {
    if (mnPid > 0 && !mStatus) kill(-mnPid, SIGCONT);
}

void TNgspiceProcess::Kill() {
    if (mnPid > 0 && !mStatus) kill(-mnPid, SIGKILL);
}

int TNgspiceProcess::Wait(bool killFirst) {
    if (mStatus) return *mStatus;
    if (mnPid <= 0) return 0;
    if (killFirst) Kill();
    int status = 0;
    while (waitpid(mnPid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> guard(gHostsLock);
        gHosts.erase(mnPid);
    }
    mStatus = status;
    return status;
}

std::string TNgspiceProcess::gDescribe(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return name ? name : "signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

std::uint64_t gNgspiceCleanups() {
    std::lock_guard<std::mutex> guard(gHostsLock);
    return gnCleanups;
}

void gKillAllNgspiceProcesses() {
    std::lock_guard<std::mutex> guard(gHostsLock);
    ++gnCleanups;
    for (const pid_t group : gHosts)
        kill(-group, SIGKILL);
}

} // namespace standin
