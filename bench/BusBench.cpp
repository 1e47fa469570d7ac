// The per-user bus: registered-message posts to a stand-in sibling against the same records sent
// over a bare SOCK_SEQPACKET connect/send/close loop, and finding a program's windows among 200
// endpoints against reading their records alone. The bus folder and temporary folder are the
// run's own, made before anything reads them and removed at the end.
#include "RatioReporter.h"
#include "control/probe/Probe.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPosts = 200;
constexpr int kEndpoints = 200;
// Posting may take this many times as long as the bare loop (half its rate or better).
constexpr double kPostTarget = 2.0;
// Finding among the records may likewise take at most twice as long as reading them.
constexpr double kFindTarget = 2.0;
constexpr char kMessageName[] = "VarkonBusBenchMessage";
constexpr char kPeerTitle[] = "Quorin Ondrel Viewer 2019.2 - bench.sp";

std::string gRoot;
pid_t gPeer = 0;
// Cached after the first successful start, so later benchmarks share one peer process.
HWND gPeerWindow = nullptr;

// Stops enumerating at the first window whose title equals kPeerTitle, by returning FALSE; returns
// null when no window matches.
HWND FindPeerWindow() {
    HWND found = nullptr;
    EnumWindows([](HWND hWnd, LPARAM result) {
        char title[256];
        if (GetWindowTextA(hWnd, title, sizeof title) > 0 && std::strcmp(title, kPeerTitle) == 0) {
            *reinterpret_cast<HWND*>(result) = hWnd;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The stand-in viewer, started once; null when it did not come up.
HWND PeerWindow() {
    if (gPeerWindow) return gPeerWindow;
    std::string program = std::string(VARKON_BIN_DIR) + "/OndrelViewer64.exe";
    std::vector<char*> args{program.data(), const_cast<char*>("--file"), const_cast<char*>("bench.sp"),
                            const_cast<char*>("--lifetime"), const_cast<char*>("600"), nullptr};
    if (posix_spawn(&gPeer, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) return nullptr;
    // Polls every 10 ms for up to 30 seconds; after that gPeerWindow stays null and callers skip.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(gPeerWindow = FindPeerWindow()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return gPeerWindow;
}

// Builds one record as the raw bytes of the header followed by the message name; the header
// carries the name's length, so the receiver knows where the name ends.
std::string Packet(UINT number, WPARAM wParam) {
    const std::string name = kMessageName;
    win::TBusRecordHeader header{win::kBusMagic, win::kBusKindMessage, number,
                                 static_cast<std::uint32_t>(name.size()), wParam, 0, 0};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + name;
}

// Between batches, untimed: the peer reads what came, so that no batch meets a full backlog.
void LetThePeerCatchUp(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.ResumeTiming();
}

void BM_PostToPeer(benchmark::State& state) {
    const HWND peer = PeerWindow();
    // Registering returns 0 on failure, which is treated like a missing peer.
    const UINT number = RegisterWindowMessageA(kMessageName);
    if (!peer || !number) {
        state.SkipWithError("the stand-in viewer did not come up");
        return;
    }
    long failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i)
            failed += PostMessage(peer, number, static_cast<WPARAM>(i), 0) ? 0 : 1;
        LetThePeerCatchUp(state);
    }
    // Failures are summed over all batches and reported before the benchmark is skipped.
    state.counters["failed"] = static_cast<double>(failed);
    if (failed) state.SkipWithError("posts failed: the peer did not keep up");
    // An iteration-invariant rate of kPosts items per iteration, inverted, reports the time taken
    // per post.
    state.counters["per_post"] = benchmark::Counter(
        kPosts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PostToPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same records to the same socket, each over its own connection.
void BM_BareSeqpacket(benchmark::State& state) {
    const HWND peer = PeerWindow();
    const UINT number = RegisterWindowMessageA(kMessageName);
    if (!peer || !number) {
        state.SkipWithError("the stand-in viewer did not come up");
        return;
    }
    // Connects to the peer's own socket path, the same endpoint the posts reach.
    const std::string path = win::gBusSocketPath(peer);
    long failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            const std::string packet = Packet(number, static_cast<WPARAM>(i));
            const int fd = win::gBusConnect(path, true);
            // MSG_DONTWAIT makes a full peer queue fail at once instead of blocking; MSG_NOSIGNAL
            // turns a closed peer into an error instead of SIGPIPE.
            const bool bSent = fd >= 0 && send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                                              static_cast<ssize_t>(packet.size());
            if (fd >= 0) close(fd);
            failed += bSent ? 0 : 1;
        }
        LetThePeerCatchUp(state);
    }
    state.counters["failed"] = static_cast<double>(failed);
    if (failed) state.SkipWithError("posts failed: the peer did not keep up");
    state.counters["per_post"] = benchmark::Counter(
        kPosts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareSeqpacket)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 endpoint records of the living peer process, one of them a viewer's; made once.
std::vector<std::string> EndpointRecords() {
    // Filled once and returned by copy; an empty result means the records could not be made.
    static std::vector<std::string> paths;
    if (!paths.empty() || !PeerWindow()) return paths;
    const std::string folder = *win::gBusFolder();
    char statPath[64];
    std::snprintf(statPath, sizeof statPath, "/proc/%d/stat", static_cast<int>(gPeer));
    std::string stat(4096, '\0');
    const int statFd = open(statPath, O_RDONLY);
    // A failed open makes read return -1, clamped to an empty text; the start time then becomes 0.
    stat.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(statFd, stat.data(), stat.size()))));
    close(statFd);
    // The search starts from the last ')' because the command name inside parentheses may itself
    // hold blanks. The loop steps from the blank before field 3 to the blank before field 22, the
    // process start time.
    std::size_t at = stat.rfind(')');
    if (at != std::string::npos) ++at; // the blank before field 3
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    const unsigned long long start = at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 1, nullptr, 10);
    for (int i = 0; i < kEndpoints; ++i) {
        // Each record gets a distinct handle, and its file name is built from that handle.
        const unsigned long handle = 0x50000000ul + static_cast<unsigned long>(i) * 4;
        char name[32];
        std::snprintf(name, sizeof name, "/w%08lx.rec", handle);
        // Only record 100 carries the matching title; the other 199 must be read and rejected.
        const std::string title = i == kEndpoints / 2 ? "Gravlin 2019.2 - top.gds" : "Editor " + std::to_string(i);
        char text[512];
        // Every record names the living peer's pid and start time.
        std::snprintf(text, sizeof text,
                      "varkon-bus 1\nhandle %lx\npid %d\nstart %llu\nvisible 1\nenabled 1\nclass Frame\ntitle %s\n",
                      handle, static_cast<int>(gPeer), start, title.c_str());
        const std::string path = folder + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool bWritten = fd >= 0 && write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
        if (fd >= 0) close(fd);
        // Any failed write gives an empty result, and both record benchmarks skip.
        if (!bWritten) return {};
        paths.push_back(path);
    }
    return paths;
}

void BM_FindAmong200(benchmark::State& state) {
    if (EndpointRecords().size() != kEndpoints) {
        state.SkipWithError("the endpoint records could not be made");
        return;
    }
    TProbe probe;
    for (auto _ : state) {
        // Exactly one match is expected: the record with the matching title.
        const std::set<HWND> found = probe.FindTargetWindows(CString("Gravlin 2019.2"));
        if (found.size() != 1) {
            state.SkipWithError("the one matching window was not found");
            break;
        }
    }
}
BENCHMARK(BM_FindAmong200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the 200 records read, each opened, read and closed.
void BM_ReadRecords200(benchmark::State& state) {
    const std::vector<std::string> paths = EndpointRecords();
    if (paths.size() != kEndpoints) {
        state.SkipWithError("the endpoint records could not be made");
        return;
    }
    char buffer[4096];
    for (auto _ : state)
        for (const std::string& path : paths) {
            // Each record is opened, read and closed separately, matching the per-record cost of
            // the search.
            const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
            close(fd);
        }
}
BENCHMARK(BM_ReadRecords200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The bus reads its folder in the static set-up: the program starts itself again with the
    // run's own folders in its environment, and that run removes them.
    if (const char* own = std::getenv("VARKON_BUS_BENCH_ROOT")) {
        // Kept so this run removes the folders that the first run made.
        gRoot = own;
        // Cleared before the peer is spawned, so the peer inherits the environment without it.
        unsetenv("VARKON_PEER_LOG");
        const int rc = bench::RunWithRatios(
            argc, argv,
            {{"BM_PostToPeer/real_time", "BM_BareSeqpacket/real_time", kPostTarget},
             {"BM_FindAmong200/real_time", "BM_ReadRecords200/real_time", kFindTarget}},
            5);
        if (gPeer > 0) {
            kill(gPeer, SIGKILL);
            waitpid(gPeer, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(gRoot, ec);
        return rc;
    }
    // Initial run: makes the folders, sets them in the environment and runs itself again.
    std::string root = (fs::temp_directory_path() / "varkon-bus-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 1;
    std::error_code ec;
    fs::create_directory(root + "/bus", ec);
    fs::create_directory(root + "/tmp", ec);
    // The bus folder is readable and writable by the owner alone.
    fs::permissions(root + "/bus", fs::perms::owner_all, ec);
    setenv("VARKON_BUS_DIR", (root + "/bus").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("VARKON_BUS_BENCH_ROOT", root.c_str(), 1);
    // On success this never returns; the new image inherits the variables just set and takes the
    // branch above.
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "ERROR: the benchmark could not start itself again: %s\n", std::strerror(errno));
    fs::remove_all(root, ec);
    return 1;
}
