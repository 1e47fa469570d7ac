// The stand-in simulator ("vkncmd64.exe", as the local-process engine starts it, writing its log
// and result files into a database folder) against `ngspice -b` on the same netlist, each a child
// process: RC ladders of 3,000 and 10,000 sections over 10,000 time points whose node at the far
// end is printed, a control block of 30 commands, a long transient that prints 200,000 rows, a
// post-layout netlist of about 200 MB that is light to solve (its reading and expansion are what
// cost), a bias point of 2,000,000 resistors (about 190 MB) whose node and device tables make
// about 550 MB of text, and the ngspice example netlists of examples/ngspice. Targets: time at
// most 1.2 (1.1 for the long print) and peak memory at most 1.5 of ngspice's. Besides, the 10,000
// sections as a subcircuit in a protected block against the same in plain text, both run by the
// stand-in: the same targets; and 10 sections the same way, for the memory a protected run holds
// whatever its size. The stand-in is two processes, the simulator and ngspice's process: its peak
// is the sum of both peaks; ngspice's is its own. Each peak is read from /proc while the process
// runs.
#include "RatioReporter.h"
#include "protection/ProtectedText.h"
#include "protection/TSaveEncryptedFileState.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kTimeTarget = 1.2;
// The long print is mostly ngspice's own work, printed as it comes: nearer to ngspice's time.
constexpr double kLongPrintTarget = 1.1;

double TimeTarget(const std::string& name) {
    return name == "longprint" ? kLongPrintTarget : kTimeTarget;
}
constexpr double kMemoryTarget = 1.5;
constexpr int kRepetitions = 3;
// The long print's runs are short and its target is near ngspice's own time, where the least of
// three runs still moves with a machine's bursts: more runs a side, for about 10 s more.
constexpr int kLongPrintRepetitions = 7;

const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "varkon-simulator-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

std::string Ladder(int sections) {
    const fs::path path = Folder() / ("ladder" + std::to_string(sections) + ".sp");
    if (!fs::exists(path)) {
        std::ofstream out(path);
        out << "RC ladder of " << sections << " sections\nV1 n0 0 PULSE(0 1 0 1n 1n 50u 100u)\n";
        for (int i = 1; i <= sections; ++i)
            out << 'R' << i << " n" << i - 1 << " n" << i << " 10\nC" << i << " n" << i << " 0 1p\n";
        out << ".tran 1n 10u\n.print tran v(n" << sections << ")\n.end\n";
    }
    return path.string();
}

// The same ladder as a vendor ships it: a subcircuit the deck instantiates, in plain text or in a
// protected block encrypted as the Encrypt command writes it. The protected run against the plain
// one: what opening and hiding the block cost.
std::string BlockLadder(int sections, bool encrypted) {
    const fs::path path =
        Folder() / ("ladder" + std::to_string(sections) + (encrypted ? "_protected.sp" : "_block.sp"));
    if (!fs::exists(path)) {
        std::string text = "RC ladder of " + std::to_string(sections) +
                           " sections in a block\nV1 in 0 PULSE(0 1 0 1n 1n 50u 100u)\nX1 in out ladder\n"
                           ".PROTECT\n.subckt ladder n0 n" + std::to_string(sections) + "\n";
        for (int i = 1; i <= sections; ++i)
            text += "R" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" + std::to_string(i) +
                    " 10\nC" + std::to_string(i) + " n" + std::to_string(i) + " 0 1p\n";
        text += ".ends\n.UNPROTECT\n.tran 1n 10u\n.print tran v(out)\n.end\n";
        std::string written;
        if (encrypted) {
            for (const TProtectedSegment& s : EncryptProtectedSegments(
                     ParseProtectedText(CString(text.data(), static_cast<int>(text.size()))), CString()))
                written += FormatProtectedSegment(s).GetString();
        } else {
            // A block of plain text hides nothing: the run reads it as the plain circuit.
            for (const char* keyword : {".PROTECT\n", ".UNPROTECT\n"})
                text.erase(text.find(keyword), std::string(keyword).size());
            written = text;
        }
        std::ofstream(path) << written;
    }
    return path.string();
}

// 30 commands, each short: what each command costs beyond ngspice's own work shows.
std::string ControlBlock() {
    const fs::path path = Folder() / "control30.sp";
    if (!fs::exists(path)) {
        std::ofstream out(path);
        out << "A control block of 30 commands\nV1 in 0 DC 1\nR1 in out 1k\nR2 out 0 1k\nC1 out 0 1n\n.control\n";
        for (int i = 1; i <= 6; ++i)
            out << "op\nprint v(out)\nlet x" << i << " = v(out) * " << i << "\necho step " << i << "\nalter r2 = " << i
                << "k\n";
        out << ".endc\n.end\n";
    }
    return path.string();
}

// A transient whose print has 200,000 rows: what is printed is written as it comes.
std::string LongPrint() {
    const fs::path path = Folder() / "longprint.sp";
    if (!fs::exists(path))
        std::ofstream(path) << "A long transient printed whole\nV1 in 0 SIN(0 1 1meg)\nR1 in out 1k\nC1 out 0 100p\n"
                               ".tran 1n 200u 0 1n\n.print tran v(in) v(out)\n.end\n";
    return path.string();
}

// A post-layout netlist of about 200 MB: a main file and the cell library it includes, each about
// 100 MB of subcircuits of parasitic resistors and capacitors, of which the top level uses one
// small cell. ngspice reads and expands it all, and solves a divider. Empty when it cannot be
// written.
std::string PostLayout() {
    constexpr std::size_t kHalfBytes = 100u * 1000 * 1000;
    const fs::path path = Folder() / "postlayout.sp";
    const fs::path library = Folder() / "postlayout_cells.inc";
    if (fs::exists(path)) return path.string();
    const auto write = [](const fs::path& file, const std::string& head, const char* prefix, const std::string& tail) {
        std::FILE* out = std::fopen(file.c_str(), "w");
        if (!out) return false;
        bool written = std::fputs(head.c_str(), out) >= 0;
        std::string text;
        char line[128];
        for (std::size_t size = 0, cell = 0; written && size < kHalfBytes; ++cell) {
            text = ".subckt " + std::string(prefix) + "_cell" + std::to_string(cell) + " a b\n";
            for (int i = 0; i < 1000; ++i) {
                const int n = std::snprintf(line, sizeof line, "Rp%d a_%zu:%d a_%zu:%d 12.5\nCp%d a_%zu:%d 0 1.5f\n", i,
                                            cell, i, cell, i + 1, i, cell, i);
                text.append(line, static_cast<std::size_t>(n));
            }
            text += ".ends\n";
            size += text.size();
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        }
        written = written && std::fputs(tail.c_str(), out) >= 0;
        return std::fclose(out) == 0 && written;
    };
    // The main file last, under its name only when whole.
    const fs::path part = Folder() / "postlayout.part";
    if (!write(library, ".subckt cell a b\nR1 a b 1k\n.ends\n", "lib", "") ||
        !write(part, "A post-layout netlist\nV1 in 0 DC 1\nX1 in out cell\nR1 out 0 1k\n.include " +
                         library.filename().string() + "\n",
               "top", ".op\n.print op v(out)\n.end\n"))
        return std::string();
    std::error_code ec;
    fs::rename(part, path, ec);
    return ec ? std::string() : path.string();
}

// A chain of 2,000,000 resistors at its bias point: ngspice prints a row for each node and a
// column for each resistor. Empty when it cannot be written.
std::string BiasPointTables() {
    constexpr int kResistors = 2000000;
    const fs::path path = Folder() / "op2m.sp";
    if (fs::exists(path)) return path.string();
    const fs::path part = Folder() / "op2m.part";
    std::FILE* out = std::fopen(part.c_str(), "w");
    if (!out) return std::string();
    bool written = std::fputs("Two million resistors at their bias point\nV1 node_0000000 0 DC 1\n", out) >= 0;
    for (int i = 0; written && i < kResistors; ++i)
        written = std::fprintf(out, "Rchain_section_%07d node_%07d node_%07d 1.25k tc1=0 tc2=0 ; one of the chain\n",
                               i, i, i + 1) > 0;
    written = written && std::fprintf(out, "Rload node_%07d 0 1k\n.op\n.end\n", kResistors) > 0;
    if (std::fclose(out) != 0 || !written) return std::string();
    std::error_code ec;
    fs::rename(part, path, ec);
    return ec ? std::string() : path.string();
}

std::string Example(const std::string& name) {
    const fs::path path = Folder() / name;
    if (!fs::exists(path)) fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / "ngspice" / name, path);
    return path.string();
}

// The least peak (KiB) and the least processor time (user and system, seconds) of each side's
// runs: the processor time, unlike the real time, does not grow while the child waits for a
// processor on a loaded machine. For the stand-in, also the least peak of ngspice's process.
struct TLeast {
    long peakKb = 0;
    long ngspiceKb = 0;
    double cpuSeconds = 0;
};
std::map<std::string, TLeast>& Least() {
    static std::map<std::string, TLeast> least;
    return least;
}

// The lesser of a kept least and a new value; a kept 0 is none yet.
template <typename T>
T Lesser(T kept, T value) {
    return kept == 0 ? value : std::min(kept, value);
}

// The high-water mark of a process's resident set (KiB), 0 when it cannot be read.
long HighWaterMark(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The processes that any thread of `pid` has started and not yet reaped.
std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

// Runs the program to its end, its output into a file; false when it did not exit with one of
// the codes allowed. The peak is the child's own high-water mark, read while it runs; with `sum`,
// plus those of the processes it starts (ngspice's process, whose peak goes to `childrenKb`): an
// upper bound of what they held at once. Not the child's maximum resident set from wait4: a child
// spawned from this process counts this process's pages until it loads its own program, which
// outweighs a small run.
bool RunChild(const std::vector<std::string>& arguments, std::vector<int> allowed, bool sum, long& peakKb,
              long& childrenKb, double& seconds, double& cpuSeconds) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (Folder() / "output.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, Folder().c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = 0;
    rusage usage{};
    // Read beside the wait, so that the wait ends the moment the child does; a process's last
    // mark is read at most a millisecond before it ends.
    std::atomic<bool> ended{false};
    // A process once seen is read until it ends: the list of a process's children may miss one
    // while it changes.
    std::map<pid_t, long> peaks{{pid, 0}};
    std::thread watcher([&] {
        while (!ended) {
            if (sum)
                for (const pid_t child : Children(pid))
                    peaks.emplace(child, 0);
            for (auto& [process, peak] : peaks)
                peak = std::max(peak, HighWaterMark(process));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ended = true;
    watcher.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKb = 0;
    childrenKb = 0;
    for (const auto& [process, peak] : peaks) {
        peakKb += peak;
        if (process != pid) childrenKb += peak;
    }
    const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    return WIFEXITED(status) && std::find(allowed.begin(), allowed.end(), WEXITSTATUS(status)) != allowed.end();
}

void Measure(benchmark::State& state, const std::string& key, const std::vector<std::string>& arguments,
             std::vector<int> allowed, bool sum) {
    TLeast least;
    for (auto _ : state) {
        long peak = 0;
        long children = 0;
        double seconds = 0;
        double cpu = 0;
        if (!RunChild(arguments, allowed, sum, peak, children, seconds, cpu)) {
            state.SkipWithError(("the run failed: " + arguments[0]).c_str());
            return;
        }
        if (peak <= 0 || (sum && children <= 0)) {
            state.SkipWithError(("the peak memory of a process of the run was not read: " + arguments[0]).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        least.peakKb = Lesser(least.peakKb, peak);
        least.ngspiceKb = Lesser(least.ngspiceKb, children);
        least.cpuSeconds = Lesser(least.cpuSeconds, cpu);
    }
    TLeast& kept = Least()[key];
    kept.peakKb = Lesser(kept.peakKb, least.peakKb);
    kept.ngspiceKb = Lesser(kept.ngspiceKb, least.ngspiceKb);
    kept.cpuSeconds = Lesser(kept.cpuSeconds, least.cpuSeconds);
    state.counters["peak_MiB"] = static_cast<double>(least.peakKb) / 1024.0;
    if (sum) state.counters["ngspice_MiB"] = static_cast<double>(least.ngspiceKb) / 1024.0;
    state.counters["cpu_ms"] = least.cpuSeconds * 1000.0;
}

// Each netlist is made when a run first needs it: a filter that leaves it out costs nothing.
using TMakeNetlist = std::function<std::string()>;

void StandIn(benchmark::State& state, const std::string& name, const TMakeNetlist& netlist) {
    const std::string path = netlist();
    if (path.empty()) {
        state.SkipWithError(("the netlist could not be written: " + name).c_str());
        return;
    }
    Measure(state, "stand-in/" + name,
            {std::string(VARKON_BIN_DIR) + "/vkncmd64.exe", "-database", (Folder() / "db").string(), path}, {0}, true);
}

// ngspice -b ends 1 when a control block ran the analyses and nothing was left for it to run.
void Ngspice(benchmark::State& state, const std::string& name, const TMakeNetlist& netlist) {
    const std::string path = netlist();
    if (path.empty()) {
        state.SkipWithError(("the netlist could not be written: " + name).c_str());
        return;
    }
    Measure(state, "ngspice/" + name, {"/usr/bin/ngspice", "-b", path}, {0, 1}, false);
}

// The protected runs and their plain references, both of the stand-in: the large ladder for the
// time and memory that grow with the block, the small one for what a protected run holds whatever
// its size.
constexpr int kProtectedSections[] = {10000, 10};

std::string ProtectedName(int sections, bool encrypted) {
    return "ladder" + std::to_string(sections) + (encrypted ? "_protected" : "_block");
}

std::vector<std::pair<std::string, TMakeNetlist>> ProtectedNetlists() {
    std::vector<std::pair<std::string, TMakeNetlist>> netlists;
    for (const int sections : kProtectedSections)
        for (const bool encrypted : {false, true})
            netlists.emplace_back(ProtectedName(sections, encrypted),
                                  [sections, encrypted] { return BlockLadder(sections, encrypted); });
    return netlists;
}

const std::vector<std::string> kExamples = {"rc_ac_control.sp", "rc_tran_print_meas.sp",
                                            "rc_print_after_control.sp", "rc_fourier_plot.sp", "xspice_gain.sp"};

void Register() {
    std::vector<std::pair<std::string, TMakeNetlist>> netlists = {{"ladder3000", [] { return Ladder(3000); }},
                                                                  {"ladder10000", [] { return Ladder(10000); }},
                                                                  {"control30", ControlBlock},
                                                                  {"longprint", LongPrint},
                                                                  {"postlayout200", PostLayout},
                                                                  {"op2m", BiasPointTables}};
    for (const std::string& example : kExamples)
        netlists.emplace_back(fs::path(example).stem().string(), [example] { return Example(example); });
    for (const auto& [name, netlist] : ProtectedNetlists())
        benchmark::RegisterBenchmark(("BM_StandIn/" + name).c_str(), StandIn, name, netlist)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    for (const auto& [name, netlist] : netlists) {
        auto* ours = benchmark::RegisterBenchmark(("BM_StandIn/" + name).c_str(), StandIn, name, netlist)
                         ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        auto* reference = benchmark::RegisterBenchmark(("BM_Ngspice/" + name).c_str(), Ngspice, name, netlist)
                              ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        if (name == "longprint") {
            ours->Repetitions(kLongPrintRepetitions);
            reference->Repetitions(kLongPrintRepetitions);
        }
    }
}

std::vector<std::string> Names() {
    std::vector<std::string> names = {"ladder3000", "ladder10000", "control30", "longprint", "postlayout200",
                                      "op2m"};
    for (const std::string& example : kExamples) names.push_back(fs::path(example).stem().string());
    return names;
}

} // namespace

int main(int argc, char** argv) {
    Register();
    std::vector<bench::TRatio> ratios;
    // The library names a benchmark with repetitions of its own by their number.
    const auto run = [](const std::string& side, const std::string& name) {
        return side + "/" + name + "/iterations:1" +
               (name == "longprint" ? "/repeats:" + std::to_string(kLongPrintRepetitions) : "") +
               "/manual_time";
    };
    for (const std::string& name : Names())
        ratios.push_back({run("BM_StandIn", name), run("BM_Ngspice", name), TimeTarget(name)});
    ratios.push_back({"BM_StandIn/ladder10000_protected/iterations:1/manual_time",
                      "BM_StandIn/ladder10000_block/iterations:1/manual_time", kTimeTarget});
    int rc = bench::RunWithRatios(argc, argv, ratios, kRepetitions);
    for (const int sections : kProtectedSections) {
        const auto protectedRun = Least().find("stand-in/" + ProtectedName(sections, true));
        const auto plainRun = Least().find("stand-in/" + ProtectedName(sections, false));
        if (protectedRun == Least().end() || plainRun == Least().end() || plainRun->second.peakKb <= 0 ||
            plainRun->second.ngspiceKb <= 0) {
            std::printf("peak memory ladder%d in a protected block: not measured\n", sections);
            continue;
        }
        const TLeast& a = protectedRun->second;
        const TLeast& b = plainRun->second;
        const double memory = static_cast<double>(a.peakKb) / static_cast<double>(b.peakKb);
        std::printf("peak memory ladder%d in a protected block: %.1f MiB / in plain text %.1f MiB = %.2f "
                    "(ngspice's process %.1f MiB / %.1f MiB = %.2f; target <= %.2f): %s\n",
                    sections, a.peakKb / 1024.0, b.peakKb / 1024.0, memory, a.ngspiceKb / 1024.0,
                    b.ngspiceKb / 1024.0, static_cast<double>(a.ngspiceKb) / static_cast<double>(b.ngspiceKb),
                    kMemoryTarget, memory <= kMemoryTarget ? "met" : "not met");
    }
    for (const std::string& name : Names()) {
        const auto ours = Least().find("stand-in/" + name);
        const auto reference = Least().find("ngspice/" + name);
        if (ours == Least().end() || reference == Least().end() || ours->second.peakKb <= 0 ||
            reference->second.peakKb <= 0) {
            std::printf("peak memory %s: not measured\n", name.c_str());
            continue;
        }
        const TLeast& a = ours->second;
        const TLeast& b = reference->second;
        const double memory = static_cast<double>(a.peakKb) / static_cast<double>(b.peakKb);
        std::printf("peak memory %s: stand-in %.1f MiB / ngspice -b %.1f MiB = %.2f (target <= %.2f): %s\n",
                    name.c_str(), a.peakKb / 1024.0, b.peakKb / 1024.0, memory, kMemoryTarget,
                    memory <= kMemoryTarget ? "met" : "not met");
        if (b.cpuSeconds > 0)
            std::printf("processor time %s: stand-in %.0f ms / ngspice -b %.0f ms = %.2f (target <= %.2f): %s\n",
                        name.c_str(), a.cpuSeconds * 1000, b.cpuSeconds * 1000, a.cpuSeconds / b.cpuSeconds,
                        TimeTarget(name), a.cpuSeconds / b.cpuSeconds <= TimeTarget(name) ? "met" : "not met");
    }
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return rc;
}
