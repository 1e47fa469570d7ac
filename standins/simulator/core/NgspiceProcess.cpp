#include "standins/simulator/core/NgspiceProcess.h"

#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/core/HostProtocol.h"
#include "standins/simulator/core/Siblings.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standin {

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kHostProgram = "vkn_ngspice";
// ngspice's own windows are not wanted: a "plot" in a deck draws nothing, as in batch mode.
const std::vector<std::string> kDroppedVariables = {"DISPLAY=", "WAYLAND_DISPLAY="};
// The loader's and ngspice's own: a library preloaded or found first, another init file or code
// model folder would run code of the user's in the process that opens protected blocks.
const std::vector<std::string> kProtectedDroppedVariables = {"LD_", "SPICE_"};
// The host reads its whole input before it does anything else: one that takes nothing of it for
// this long will not.
constexpr auto kInputStall = std::chrono::seconds(10);
constexpr int kSendPollMilliseconds = 100;
// ngspice's process asks the C library for transparent huge pages: a large circuit makes millions
// of small blocks over gigabytes, and with pages of 2 MiB instead of 4 KiB a bias point of 500,000
// resistors runs about a fifth faster. A caller's own tunables stay; one that says otherwise of
// huge pages wins.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

std::string TunablesWithHugePages() {
    const char* given = std::getenv(kTunables);
    std::string value = given ? given : "";
    if (value.find("glibc.malloc.hugetlb=") == std::string::npos)
        value += (value.empty() ? "" : ":") + std::string(kHugePages);
    return std::string(kTunables) + "=" + value;
}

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

bool TNgspiceProcess::Start(const std::string& folder, bool protectedRun, std::string& error) {
    TChildStart start;
    start.msProgram = gSiblingPath(kHostProgram);
    if (start.msProgram.empty()) {
        error = "the simulator cannot find its own folder";
        return false;
    }
    int sockets[2] = {-1, -1};
    int output[2] = {-1, -1};
    bool made = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0 &&
                pipe2(output, O_CLOEXEC) == 0;
    for (int* fd : {&sockets[0], &sockets[1], &output[0], &output[1]})
        if (made && (*fd = gAboveStandardDescriptors(*fd)) < 0) made = false;
    // The simulator's ends never block it: it waits in poll, with a limit.
    made = made && fcntl(sockets[0], F_SETFL, O_NONBLOCK) == 0 &&
           fcntl(output[0], F_SETFL, O_NONBLOCK) == 0;
    if (!made) {
        error = std::string("cannot make its channels: ") + std::strerror(errno);
        for (int* fd : {&sockets[0], &sockets[1], &output[0], &output[1]})
            CloseFd(*fd);
        return false;
    }
    start.msFolder = folder;
    start.mnOutput = output[1];
    start.mnError = output[1];
    start.mnChannel = sockets[1];
    start.mDroppedVariables = kDroppedVariables;
    start.mAddedVariables = {TunablesWithHugePages()};
    if (protectedRun)
        start.mDroppedVariables.insert(start.mDroppedVariables.end(),
                                       kProtectedDroppedVariables.begin(),
                                       kProtectedDroppedVariables.end());
    pid_t pid = 0;
    const bool started = gStartChild(start, mnCleanups, pid, error);
    CloseFd(sockets[1]);
    CloseFd(output[1]);
    if (!started) {
        CloseFd(sockets[0]);
        CloseFd(output[0]);
        return false;
    }
    mnPid = pid;
    mnSocket = sockets[0];
    mnOutput = output[0];
    return true;
}

bool TNgspiceProcess::Send(std::string_view frames, std::string& error) {
    std::size_t done = 0;
    TClock::time_point progress = TClock::now();
    bool outputOpen = true;
    while (done < frames.size()) {
        const ssize_t n = send(mnSocket, frames.data() + done, frames.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            progress = TClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) {
            error = "its process has ended";
            return false;
        }
        if (TClock::now() - progress >= kInputStall) {
            error = "its process took nothing of the input for " +
                    std::to_string(kInputStall.count()) + " seconds";
            return false;
        }
        // What the host prints meanwhile is taken, so that neither side waits for the other.
        pollfd fds[2] = {{mnSocket, POLLOUT, 0}, {outputOpen ? mnOutput : -1, POLLIN, 0}};
        if (poll(fds, 2, kSendPollMilliseconds) <= 0 || fds[1].revents == 0) continue;
        char buffer[1 << 16];
        const ssize_t got = read(mnOutput, buffer, sizeof buffer);
        if (got > 0)
            msLineBuffer.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            outputOpen = false; // Read finds its end
    }
    return true;
}

bool TNgspiceProcess::HasEnded() const {
    return mStatus || mnPid <= 0 || gHasChildEnded(mnPid);
}

void TNgspiceProcess::TakeOutput(const char* bytes, std::size_t size,
                                 const std::function<void(std::string_view)>& line) {
    if (size > 0) msLineBuffer.append(bytes, size);
    // What was looked through before holds no line feed: a line that comes in many reads is looked
    // through once, not again at each read.
    std::size_t start = 0;
    for (std::size_t end = msLineBuffer.find('\n', mnLookedThrough); end != std::string::npos;
         start = end + 1, end = msLineBuffer.find('\n', start))
        line(std::string_view(msLineBuffer).substr(start, end - start));
    msLineBuffer.erase(0, start);
    mnLookedThrough = msLineBuffer.size();
}

void TNgspiceProcess::CloseOutput(const std::function<void(std::string_view)>& line) {
    CloseFd(mnOutput);
    if (!msLineBuffer.empty()) line(msLineBuffer);
    msLineBuffer.clear();
    mnLookedThrough = 0;
}

void TNgspiceProcess::TakeReceived(const char* bytes, std::size_t size,
                                   const std::function<void(char, std::string_view)>& frame) {
    msFrameBuffer.append(bytes, size);
    const auto joined = [&](char type, std::string_view payload) {
        if (type == host::kContinued) {
            msContinued.append(payload);
        } else if (msContinued.empty()) {
            frame(type, payload);
        } else {
            msContinued.append(payload);
            frame(type, msContinued);
            std::string().swap(msContinued);
        }
    };
    if (host::gTakeFrames(msFrameBuffer, joined)) return;
    msBrokenFrame =
        "it sent a frame longer than " + std::to_string(host::kMaxPayload >> 20) + " MiB";
    Kill();
    CloseFd(mnSocket);
}

void TNgspiceProcess::ReadRest(const std::function<void(char, std::string_view)>& frame,
                               const std::function<void(std::string_view)>& line) {
    char buffer[1 << 16];
    // Nobody else holds the socket: it is read to its end.
    while (mnSocket >= 0) {
        const ssize_t n = recv(mnSocket, buffer, sizeof buffer, 0);
        if (n > 0) {
            TakeReceived(buffer, static_cast<std::size_t>(n), frame);
        } else if (n == 0 || errno != EINTR) {
            CloseFd(mnSocket);
        }
    }
    // The output only as far as it has come: what the deck left running may go on writing.
    gReadWaiting(mnOutput, [&](const char* bytes, std::size_t size) {
        TakeOutput(bytes, size, line);
    });
    if (mnOutput >= 0) CloseOutput(line);
}

bool TNgspiceProcess::Read(std::chrono::milliseconds limit,
                           const std::function<void(char, std::string_view)>& frame,
                           const std::function<void(std::string_view)>& line) {
    TakeOutput(nullptr, 0, line);
    if (mnSocket < 0 && mnOutput < 0) return false;
    pollfd fds[2] = {{mnSocket, POLLIN, 0}, {mnOutput, POLLIN, 0}};
    char buffer[1 << 16];
    if (poll(fds, 2, static_cast<int>(limit.count())) > 0) {
        if (fds[0].revents != 0) {
            const ssize_t n = recv(mnSocket, buffer, sizeof buffer, 0);
            if (n > 0) {
                TakeReceived(buffer, static_cast<std::size_t>(n), frame);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                CloseFd(mnSocket);
            }
        }
        if (fds[1].revents != 0) {
            const ssize_t n = read(mnOutput, buffer, sizeof buffer);
            if (n > 0)
                TakeOutput(buffer, static_cast<std::size_t>(n), line);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                CloseOutput(line);
        }
    }
    if (!HasEnded()) return true;
    ReadRest(frame, line);
    return false;
}

void TNgspiceProcess::Pause() {
    if (mnPid > 0 && !mStatus) gSignalChild(mnPid, SIGSTOP);
}

void TNgspiceProcess::Resume() {
    if (mnPid > 0 && !mStatus) gSignalChild(mnPid, SIGCONT);
}

void TNgspiceProcess::Kill() {
    if (mnPid > 0 && !mStatus) gSignalChild(mnPid, SIGKILL);
}

int TNgspiceProcess::Wait(bool killFirst) {
    if (mStatus) return *mStatus;
    if (mnPid <= 0) return 0;
    mStatus = gEndChild(mnPid, killFirst);
    return *mStatus;
}

std::string TNgspiceProcess::gDescribe(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return name ? name : "signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

} // namespace standin
