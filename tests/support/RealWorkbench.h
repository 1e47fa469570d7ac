// The real program as its users and peers meet it: `varkon` started from the build's program
// folder with a home, data, configuration, cache, state, runtime, temporary and registry folder of
// its own (removed with the object), a command server on a free port, and the message bus of the
// test program, so that the test sees its windows as a sibling program would. The test talks to it
// only as a peer does: HTTP, the bus, signals and files.
//
// Every wait ends on what the program does; the patience is only a guard against a hang.
#pragma once

#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "tests/platform/PeerProcess.h"
#include "tests/support/Patience.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

struct THttpAnswer {
    int status = 0; // 0: no answer (refused, closed without a status line, or the patience ran out)
    std::string body;
};

// One request on a connection of its own, read to the server's close or to its Content-Length.
inline THttpAnswer gHttpRequest(unsigned port, const std::string& method, const std::string& target,
                                const std::string& body = {},
                                std::chrono::milliseconds patience = std::chrono::milliseconds(kPatienceMs)) {
    THttpAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answer;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return answer;
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return answer;
        }
        sent += static_cast<std::size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + patience;
    std::string received;
    char buffer[8192];
    for (;;) {
        // Done once the header and as many body bytes as it announces are in.
        const std::size_t headerEnd = received.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::smatch length;
            const std::string header = received.substr(0, headerEnd);
            if (std::regex_search(header, length, std::regex("\r\n[Cc]ontent-[Ll]ength: *(\\d+)")) &&
                received.size() >= headerEnd + 4 + std::stoul(length[1]))
                break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            close(fd);
            return answer;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            close(fd);
            return answer;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::smatch status;
    if (!std::regex_search(received, status, std::regex("^HTTP/1\\.[01] (\\d{3})"))) return answer;
    answer.status = std::stoi(status[1]);
    const std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd != std::string::npos) answer.body = received.substr(headerEnd + 4);
    return answer;
}

// The number of jobs in a stored job list: its first four bytes, little-endian; 0xFFFFFFFF when
// there is no list.
inline std::uint32_t StoredJobCount(const std::filesystem::path& list) {
    const std::string bytes = ReadWholeFile(list.string());
    if (bytes.size() < 4) return 0xFFFFFFFFu;
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return count;
}

class TRealWorkbench {
public:
    static constexpr char kPortQuestion[] = "QUORINEDAVARKON_GETSERVERPORT-{6ba73976-31e2-44c2-a2ba-6921da50b94f}";
    static constexpr char kPortAnswer[] = "QUORINEDAVARKON_SERVERPORT-{ca51f942-fc02-4f77-9c58-f07580056f7d}";
    static constexpr char kAnnouncement[] = "QuorinPlexar_WinMsg_v1_001";

    // The folders are made at once; the program starts with Start.
    explicit TRealWorkbench(const std::string& name = "workbench") {
        namespace fs = std::filesystem;
        static std::atomic<int> count{0};
        const char* tmp = std::getenv("TMPDIR");
        mFolder = fs::path(tmp && *tmp ? tmp : "/tmp") /
                  (name + " " + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::remove_all(mFolder);
        for (const char* folder : {"home/.local/share", "home/.config", "home/.cache", "home/.local/state", "runtime",
                                   "tmp", "registry", "work"}) {
            fs::create_directories(mFolder / folder);
        }
        for (const char* folder : {"home", "runtime", "tmp", "registry"})
            fs::permissions(mFolder / folder, fs::perms::owner_all);
        const char* bus = std::getenv("VARKON_BUS_DIR");
        mEnvironment = {
            "HOME=" + (mFolder / "home").string(),
            "XDG_DATA_HOME=" + (mFolder / "home/.local/share").string(),
            "XDG_CONFIG_HOME=" + (mFolder / "home/.config").string(),
            "XDG_CACHE_HOME=" + (mFolder / "home/.cache").string(),
            "XDG_STATE_HOME=" + (mFolder / "home/.local/state").string(),
            "XDG_RUNTIME_DIR=" + (mFolder / "runtime").string(),
            "TMPDIR=" + (mFolder / "tmp").string(),
            "VARKON_REGISTRY_DIR=" + (mFolder / "registry").string(),
            "VARKON_BUS_DIR=" + std::string(bus ? bus : ""),
            "VARKON_SERVER_PORT=0",
            "VARKON_PEER_LOG=" + (mFolder / "peers.log").string(),
            "QT_QPA_PLATFORM=offscreen",
        };
    }
    ~TRealWorkbench() {
        if (mPid > 0 && !mExit) {
            kill(mPid, SIGKILL);
            Wait();
        }
        // Siblings it started (the viewer) are not children of the test: ended by their pid.
        KillLoggedPeers(PeerLogPath());
        mpListener.reset();
        std::error_code ec;
        std::filesystem::remove_all(mFolder, ec);
    }
    TRealWorkbench(const TRealWorkbench&) = delete;
    TRealWorkbench& operator=(const TRealWorkbench&) = delete;

    // A variable for the program (and the siblings started through it), replacing its value.
    void SetEnvironment(const std::string& name, const std::string& value) {
        const std::string prefix = name + "=";
        std::erase_if(mEnvironment, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        mEnvironment.push_back(prefix + value);
    }
    const std::vector<std::string>& Environment() const { return mEnvironment; }
    // The program Start runs, when not the build's own (a copy installed elsewhere).
    void SetProgram(const std::filesystem::path& program) { msProgram = program.string(); }
    // The program's standard output and error go to a pipe, as to a caller that reads them
    // (`varkon | tee run.log`), instead of a file; what comes through it is still Output().
    void SetOutputThroughPipe() { mbOutputPipe = true; }
    // Waits until every writer has closed that pipe: the program and whatever it left holding it.
    // false when it was still open at the patience's end.
    bool WaitForOutputEnd(std::chrono::milliseconds patience = kPatience) {
        return mpDrain && WaitUntil([&] { return mpDrain->ended.load(); }, patience);
    }
    // The processes besides the test that hold that pipe, "pid command line" a line each: who
    // keeps it open when WaitForOutputEnd fails.
    std::string OutputPipeHolders() const {
        struct stat own {};
        if (!mpDrain || fstat(mpDrain->mnFd, &own) != 0) return "no pipe";
        const std::string target = "pipe:[" + std::to_string(own.st_ino) + "]";
        std::string holders;
        std::error_code ec;
        for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string pid = process.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos ||
                pid == std::to_string(getpid()))
                continue;
            std::error_code listed;
            for (const auto& fd :
                 std::filesystem::directory_iterator(process.path() / "fd", listed)) {
                std::error_code read;
                if (std::filesystem::read_symlink(fd.path(), read).string() != target) continue;
                std::ifstream in(process.path() / "cmdline", std::ios::binary);
                std::string line((std::istreambuf_iterator<char>(in)), {});
                std::replace(line.begin(), line.end(), '\0', ' ');
                holders += pid + " " + line + "\n";
                break;
            }
        }
        return holders.empty() ? "none" : holders;
    }

    // A DWORD value of the program's profile (key Software\Quorin EDA\Varkon\<section>), written
    // into its user hive before the start, as a user would edit the file.
    void SetProfileInt(const std::string& section, const std::string& entry, unsigned value) {
        char number[16];
        std::snprintf(number, sizeof number, "%08x", value);
        AppendToHive(section, "\"" + entry + "\"=dword:" + number);
    }
    // A text value likewise; the text holds no double quote, backslash or line break.
    void SetProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) {
        AppendToHive(section, "\"" + entry + "\"=\"" + value + "\"");
    }

    std::filesystem::path Folder() const { return mFolder; }
    // Where a test puts its own files (netlists and the like).
    std::filesystem::path Work() const { return mFolder / "work"; }
    std::filesystem::path Home() const { return mFolder / "home"; }
    std::filesystem::path DataHome() const { return mFolder / "home/.local/share"; }
    std::filesystem::path Temp() const { return mFolder / "tmp"; }
    std::filesystem::path RegistryFolder() const { return mFolder / "registry"; }
    std::string PeerLogPath() const { return (mFolder / "peers.log").string(); }
    std::string PeerLog() const { return ReadWholeFile(PeerLogPath()); }
    // What the sibling that Start waits with has heard (its log), empty without one.
    std::string ListenerLog() const { return mpListener ? mpListener->Log() : std::string(); }
    // The announcement to the schematic editor as that sibling logs it.
    std::string AnnouncementLine() const {
        return std::string("message ") + std::to_string(RegisterWindowMessageA(kAnnouncement)) + " " +
               std::to_string(0x1106) + " " + std::to_string(mPid) + "\n";
    }
    // What the program wrote on its standard output and error.
    std::string Output() const { return ReadWholeFile((mFolder / "output.txt").string()); }
    // The job list the program stores at its end (StoredJobCount).
    std::filesystem::path JobList() const { return DataHome() / "Quorin_EDA" / "VarkonSim64.dat"; }

    // Starts the program and, unless told not to, waits until its start-up has ended: its
    // announcement to the schematic editor, the last step, reaches a sibling that listens.
    // false when it could not be started or ended before that (see Output and ExitCode).
    // A program that ended may be started again, with the same folders.
    bool Start(const std::vector<std::string>& arguments = {}, bool bWaitForStartUp = true) {
        if (mPid > 0 && !Ended()) return false;
        mPid = 0;
        mExit.reset();
        mnPort = 0;
        if (bWaitForStartUp) {
            mpListener = std::make_unique<TPeerProcess>(
                "plexar64.exe", std::vector<std::string>{"--lifetime", "600", "--title", "Listener"},
                (mFolder / "listener.log").string(), PeerEnvironment());
            if (!WaitUntil([&] { return mpListener->Handle() != 0; }, kPatience)) return false;
        }
        std::vector<std::string> argv{msProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> environment = Merged();
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string output = (mFolder / "output.txt").string();
        int pipeEnds[2] = {-1, -1};
        mpDrain.reset();
        if (mbOutputPipe && pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (mbOutputPipe) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        }
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
        // As a desktop starts it: no signal ignored or blocked, whatever the test runner did.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int error =
            posix_spawn(&mPid, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] >= 0) close(pipeEnds[1]);
        if (pipeEnds[0] >= 0) mpDrain = std::make_unique<TDrain>(pipeEnds[0], output);
        if (error != 0) {
            mPid = 0;
            return false;
        }
        if (!bWaitForStartUp) return true;
        const std::string announced = AnnouncementLine();
        return WaitUntil([&] { return !Ended() && mpListener->Log().find(announced) != std::string::npos; },
                         kPatience) &&
               !Ended();
    }

    pid_t Pid() const { return mPid; }
    // Whether the program has ended (reaped on the first look that finds it so).
    bool Ended() {
        if (mExit) return true;
        if (mPid <= 0) return true;
        int status = 0;
        const pid_t done = waitpid(mPid, &status, WNOHANG);
        if (done == mPid) mExit = Decode(status);
        return mExit.has_value();
    }
    // Waits for the end: the exit code, 128 + the signal's number when a signal ended it, -1 when
    // it had not ended within the patience.
    int Wait(std::chrono::milliseconds patience = kPatience) {
        if (!WaitUntil([&] { return Ended(); }, patience)) return -1;
        return *mExit;
    }
    void Signal(int signal) const {
        if (mPid > 0 && !mExit) kill(mPid, signal);
    }

    // The command server's port, as a sibling learns it: a port question on the bus. 0 when no
    // answer came.
    unsigned Port() {
        if (mnPort != 0) return mnPort;
        TPeerProcess asking("plexar64.exe", {"--announce", "--register", kPortAnswer, "--lifetime", "600"},
                            (mFolder / "asking.log").string(), PeerEnvironment());
        const std::string prefix = std::string("message ") + kPortAnswer + " ";
        std::string answer;
        WaitUntil(
            [&] {
                // Answers from other programs on the bus are not this one's.
                const std::string log = asking.Log();
                for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
                    const std::string line = log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size());
                    const HWND window = reinterpret_cast<HWND>(std::strtoul(line.c_str(), nullptr, 10));
                    if (IsOwnWindow(window)) answer = line;
                }
                return !answer.empty() || Ended();
            },
            kPatience);
        if (!answer.empty()) mnPort = static_cast<unsigned>(std::strtoul(answer.c_str() + answer.find(' ') + 1, nullptr, 10));
        return mnPort;
    }

    THttpAnswer Get(const std::string& query, std::chrono::milliseconds patience = kPatience) {
        return gHttpRequest(Port(), "GET", "/" + query, {}, patience);
    }
    THttpAnswer Post(const std::string& query, const std::string& body = {},
                     std::chrono::milliseconds patience = kPatience) {
        return gHttpRequest(Port(), "POST", "/" + query, body, patience);
    }
    // A peer's conversation: a new id, the request text for it, the start. The id, empty when the
    // server gave none.
    std::string Submit(const std::string& requestText) {
        std::smatch match;
        const std::string page = Post("?prepare").body;
        if (!std::regex_search(page, match, std::regex("<tr><td>id</td><td>(\\d+)</td>"))) return {};
        const std::string id = match[1];
        if (Post("?prepare&id=" + id, requestText).status != 202) return {};
        if (Post("?start&id=" + id).status != 202) return {};
        return id;
    }
    // The job's state and stage as the status page shows them; empty when the page names no job.
    std::pair<std::string, std::string> JobStatus(const std::string& id) {
        const std::string page = Get("?status&id=" + id).body;
        std::smatch state;
        std::smatch stage;
        std::regex_search(page, state, std::regex("<tr><td>status</td><td>([a-z ]+)</td></tr>"));
        std::regex_search(page, stage, std::regex("<td>stage</td><td>([^<]*)</td>"));
        return {state.empty() ? std::string() : state[1].str(), stage.empty() ? std::string() : stage[1].str()};
    }
    // Waits until the job has ended; its final state, or the state it still had at the patience's end.
    std::string WaitForJobEnd(const std::string& id) {
        std::string state;
        WaitUntil(
            [&] {
                state = JobStatus(id).first;
                return state == "finished" || state == "failed" || state == "stopped" || Ended();
            },
            kPatience);
        return state;
    }

    // The program's top-level windows as the bus lists them, message boxes ("#32770") included.
    std::vector<win::TBusWindow> Windows() const {
        std::vector<win::TBusWindow> own;
        for (const win::TBusWindow& w : win::gBusWindows())
            if (mPid > 0 && w.processId == static_cast<DWORD>(mPid)) own.push_back(w);
        return own;
    }
    std::vector<std::u16string> VisibleBoxes() const {
        std::vector<std::u16string> titles;
        for (const win::TBusWindow& w : Windows())
            if (w.className == u"#32770" && w.bVisible) titles.push_back(w.title);
        return titles;
    }
    HWND MainWindow() const {
        for (const win::TBusWindow& w : Windows())
            if (w.className == u"TMainFrame") return w.hWnd;
        return nullptr;
    }

private:
    // Reads the output pipe into the output file on a thread of its own until every writer has
    // closed it, or until the object goes (a writer the test could not end keeps it open).
    struct TDrain {
        TDrain(int fd, const std::string& file) : mnFd(fd), thread([this, file] { Run(file); }) {}
        ~TDrain() {
            stop = true;
            thread.join();
            close(mnFd);
        }
        TDrain(const TDrain&) = delete;
        TDrain& operator=(const TDrain&) = delete;
        void Run(const std::string& file) {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            char buffer[4096];
            while (!stop) {
                pollfd ready{mnFd, POLLIN, 0};
                if (poll(&ready, 1, 100) <= 0) continue;
                const ssize_t n = read(mnFd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                out.write(buffer, n);
                out.flush();
            }
            ended = true;
        }
        int mnFd;
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
        std::thread thread;
    };

    void AppendToHive(const std::string& section, const std::string& line) {
        const std::filesystem::path hive = RegistryFolder() / "user.reg";
        const bool bNew = !std::filesystem::exists(hive);
        std::ofstream out(hive, std::ios::app);
        if (bNew)
            out << "WINE REGISTRY Version 2\n;; All keys relative to "
                   "\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
        out << "\n[Software\\\\Quorin EDA\\\\Varkon\\\\" << section << "] 0\n" << line << "\n";
    }
    static int Decode(int status) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    bool IsOwnWindow(HWND window) const {
        for (const win::TBusWindow& w : Windows())
            if (w.hWnd == window) return true;
        return false;
    }
    // The program's variables for a sibling the harness starts, which logs to a file of its own.
    std::vector<std::string> PeerEnvironment() const {
        std::vector<std::string> environment = mEnvironment;
        std::erase_if(environment, [](const std::string& e) { return e.rfind("VARKON_PEER_LOG=", 0) == 0; });
        return environment;
    }
    // The test's environment with the program's own variables in place of the inherited ones.
    std::vector<std::string> Merged() const {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            const bool replaced = std::any_of(mEnvironment.begin(), mEnvironment.end(),
                                              [&](const std::string& own) { return own.rfind(name, 0) == 0; });
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), mEnvironment.begin(), mEnvironment.end());
        return environment;
    }

    std::filesystem::path mFolder;
    std::string msProgram = std::string(VARKON_BIN_DIR) + "/varkon";
    std::vector<std::string> mEnvironment;
    std::unique_ptr<TPeerProcess> mpListener;
    bool mbOutputPipe = false;
    std::unique_ptr<TDrain> mpDrain;
    pid_t mPid = 0;
    std::optional<int> mExit;
    unsigned mnPort = 0;
};

} // namespace testsupport
