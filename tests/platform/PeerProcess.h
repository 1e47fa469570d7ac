// The stand-in sibling program in tests: started with an argument vector and its own log file,
// waited for by what it writes in the log.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the predicate holds, looking again after each short pause; false after the limit,
// which only a broken build reaches.
inline bool WaitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Ends the peers that the program under test started itself, as their "start" lines in the log
// name them: they are children of the test's process.
inline void KillLoggedPeers(const std::string& logPath) {
    const std::string log = ReadWholeFile(logPath);
    for (std::size_t at = log.find(" pid="); at != std::string::npos; at = log.find(" pid=", at + 1)) {
        const pid_t pid = static_cast<pid_t>(std::strtol(log.c_str() + at + 5, nullptr, 10));
        if (pid <= 0 || log.rfind("start ", at) == std::string::npos) continue;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// A program of another account reaches a socket in a folder it may enter but whose parents it
// may not pass (a private $TMPDIR) through a descriptor of the folder: the programs started while
// the object lives inherit it, and Path names the socket through it.
class TInheritedFolder {
public:
    explicit TInheritedFolder(const std::string& socketPath) {
        const std::size_t slash = socketPath.rfind('/');
        mnFd = open(socketPath.substr(0, slash).c_str(), O_PATH | O_DIRECTORY); // inherited
        msPath = "/proc/self/fd/" + std::to_string(mnFd) + socketPath.substr(slash);
    }
    ~TInheritedFolder() {
        if (mnFd >= 0) close(mnFd);
    }
    TInheritedFolder(const TInheritedFolder&) = delete;
    TInheritedFolder& operator=(const TInheritedFolder&) = delete;
    bool Open() const { return mnFd >= 0; }
    const std::string& Path() const { return msPath; }

private:
    int mnFd = -1;
    std::string msPath;
};

class TPeerProcess {
public:
    // program: a file name under the stand-ins' folder or a full path; env: extra "NAME=value".
    TPeerProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& logPath, const std::vector<std::string>& env = {},
                 const std::vector<std::string>& prefix = {})
        : msLog(logPath) {
        std::vector<std::string> argv = prefix;
        argv.push_back(program.find('/') == std::string::npos
                           ? std::string(VARKON_BIN_DIR) + "/" + program
                           : program);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // The given variables replace the inherited ones of the same name.
        std::vector<std::string> given = env;
        given.push_back("VARKON_PEER_LOG=" + logPath);
        auto replaced = [&](const std::string& entry) {
            for (const std::string& g : given)
                if (entry.compare(0, g.find('=') + 1, g, 0, g.find('=') + 1) == 0) return true;
            return false;
        };
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) environment.emplace_back(*e);
        environment.insert(environment.end(), given.begin(), given.end());
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&mPid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) mPid = 0;
    }
    ~TPeerProcess() {
        if (mPid > 0 && !mbReaped) {
            kill(mPid, SIGKILL);
            Wait();
        }
    }
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    bool Started() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }
    std::string Log() const { return ReadWholeFile(msLog); }
    bool WaitForLog(const std::string& text) const {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; });
    }
    // The handle of its window from the "ready" line; 0 until it is there.
    unsigned long Handle() const {
        const std::string log = Log();
        const std::size_t at = log.find("ready hwnd=");
        return at == std::string::npos ? 0 : std::strtoul(log.c_str() + at + 11, nullptr, 16);
    }
    // The exit code, 128 + signal for a signal.
    int Wait() {
        int status = 0;
        if (mbReaped) return mnExit;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {}
        mbReaped = true;
        mnExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return mnExit;
    }
    void Kill() {
        kill(mPid, SIGKILL);
        Wait();
    }

private:
    std::string msLog;
    pid_t mPid = 0;
    bool mbReaped = false;
    int mnExit = -1;
};

} // namespace testsupport
