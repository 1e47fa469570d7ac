#include "standins/simulator/host/HostRun.h"

#include "standins/simulator/core/HostProtocol.h"
#include "standins/simulator/host/BatchCards.h"
#include "standins/simulator/host/CircuitCounts.h"
#include "standins/simulator/host/Ngspice.h"
#include "standins/simulator/host/ResultColumns.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin::host {

namespace {

using TClock = std::chrono::steady_clock;

// Output is sent in pieces of about this size, or when this long has passed since the last piece
// and ngspice says something: a short line costs no system call of its own.
constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);
// The lines after "Error on line N or its substitute:" that give the line and the reason.
constexpr int kErrorReasonLines = 2;
// The deck is written into its file in pieces of about this size.
constexpr std::size_t kDeckPiece = 1 << 20;
// Where a line ngspice prints is cut when no frame can carry it, leaving room for the note.
constexpr std::size_t kCutLine = kMaxPayload - 64;

// The frames to the simulator. A simulator that has gone is not waited for: the host ends.
class TFrameWriter {
public:
    explicit TFrameWriter(int fd) : mnFd(fd) { gpCrashWriter = this; }
    ~TFrameWriter() { gpCrashWriter = nullptr; }
    // From a handler of a fatal signal: what ngspice printed last is what tells why it ended.
    // Only plain writes of what is buffered, and only when the buffer is not being changed.
    static void FlushOnCrash() {
        TFrameWriter* writer = gpCrashWriter;
        if (!writer || writer->mbChanging) return;
        const std::string& buffer = writer->msBuffer;
        for (std::size_t done = 0; done < buffer.size();) {
            const ssize_t n =
                send(writer->mnFd, buffer.data() + done, buffer.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void Add(char type, std::string_view payload) {
        mbChanging = true;
        if (!gAppendFrame(msBuffer, type, payload)) {
            // A line of ngspice's that no frame can carry goes out cut, and says so.
            const std::string note =
                " [... " + std::to_string(payload.size() - kCutLine) + " more bytes cut]";
            (void)gAppendFrame(msBuffer, type, std::string(payload.substr(0, kCutLine)) + note);
        }
        mbChanging = false;
        if (msBuffer.size() >= kFlushBytes || TClock::now() - mLastFlush >= kFlushInterval) Flush();
    }
    void Flush() {
        std::size_t done = 0;
        while (done < msBuffer.size()) {
            const ssize_t n =
                send(mnFd, msBuffer.data() + done, msBuffer.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(4);
            done += static_cast<std::size_t>(n);
        }
        mbChanging = true;
        msBuffer.clear();
        mbChanging = false;
        mLastFlush = TClock::now();
    }

private:
    static inline TFrameWriter* gpCrashWriter = nullptr;
    int mnFd;
    volatile bool mbChanging = false;
    std::string msBuffer;
    TClock::time_point mLastFlush = TClock::now();
};

// While ngspice's "show" and "showmod" print, a read of memory that is not there finds zeros:
// the shared library's voltage source has a text parameter ("external") that it never fills in, so
// printing it reads a pointer left on the stack by the parameter before; the batch program has no
// such parameter. The page is mapped once, readable only; a null pointer still ends the run.
volatile sig_atomic_t gbToleratingWildReads = 0;
constexpr int kMaxToleratedPages = 64;
int gnToleratedPages = 0;

bool TolerateWildRead(const siginfo_t* info) {
    if (!gbToleratingWildReads || info->si_code != SEGV_MAPERR ||
        gnToleratedPages >= kMaxToleratedPages)
        return false;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address < 65536) return false;
    void* page = reinterpret_cast<void*>(address & ~static_cast<std::uintptr_t>(pageSize - 1));
    void* mapped = mmap(page, static_cast<std::size_t>(pageSize), PROT_READ,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped != page) {
        if (mapped != MAP_FAILED) munmap(mapped, static_cast<std::size_t>(pageSize));
        return false;
    }
    ++gnToleratedPages;
    return true;
}

// What ngspice printed before it failed reaches the simulator, then the signal ends the process as
// it would have.
void OnFatalSignal(int number, siginfo_t* info, void*) {
    if (number == SIGSEGV && TolerateWildRead(info)) return;
    TFrameWriter::FlushOnCrash();
    signal(number, SIG_DFL);
    raise(number);
}

// After ngspice's initialisation, which puts back the handlers it found with its own flags.
void CatchFatalSignals() {
    // Its own stack: a recursion without end in ngspice ends on a full stack.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(number, &action, nullptr);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string Joined(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i)
        text += (text.empty() ? "" : " ") + words[i];
    return text;
}

class TBatchRun : public TNgspiceListener {
public:
    TBatchRun(int fd, THostInput& input) : mOut(fd), mInput(input) {}

    int Run();

    void OnOutput(std::string_view line, bool error) override;
    void OnStatus(std::string_view text) override {
        mOut.Add(kStatus, text);
        mOut.Flush();
    }
    void OnAnalysis(std::string_view plot) override {
        mbAnalysisRan = true;
        mOut.Add(kAnalysis, plot);
        mOut.Flush();
    }
    void OnExit(int status, bool quit) override {
        mnExitStatus = status;
        mbQuit = quit;
    }

private:
    void Print(std::string_view line) { mOut.Add(kStdout, line); }
    void PrintError(std::string_view line) { mOut.Add(kStderr, line); }
    // What a command prints, kept from the simulator.
    std::vector<std::string> Query(const std::string& command) {
        std::vector<std::string> lines;
        mpCapture = &lines;
        mNgspice.Command(command);
        mpCapture = nullptr;
        return lines;
    }
    std::string Variable(const std::string& name) {
        const std::vector<std::string> lines = Query("echo $" + name);
        return lines.empty() || lines[0] == "$" + name ? std::string() : lines[0];
    }
    // The circuit's counts, as soon as it is read: after its control blocks, before the batch
    // mode's analyses. A deck that quit has no circuit left to count.
    void SendCounts() {
        const std::vector<std::string> listing = Query("listing expand");
        if (listing.size() < 2 || StartsWith(listing[0], "Error")) return;
        mOut.Add(kCounts, gCountsText(gCountCircuit(listing)));
    }
    void Tail();
    // The deck's analyses, as the batch mode runs them; false when they failed.
    bool RunAnalyses();
    void PrintOutput();
    void PrintBiasPoint(const std::string& plot, bool models);
    int Finish();

    TFrameWriter mOut;
    THostInput& mInput;
    TNgspice mNgspice{*this};
    std::vector<std::string>* mpCapture = nullptr;
    bool mbStarting = false;
    bool mbLoading = false;
    bool mbLoadFailed = false;
    bool mbRunningAnalyses = false;
    bool mbNoJob = false;
    bool mbAnalysisRan = false;
    int mnReasonLines = 0;
    std::string msLoadError;
    int mnExitStatus = 0;
    bool mbQuit = false;
    std::string msFailure;
};

void TBatchRun::OnOutput(std::string_view line, bool error) {
    if (mpCapture) {
        mpCapture->emplace_back(line);
        return;
    }
    // The shared library's greeting: the batch program has none.
    if (mbStarting && StartsWith(line, "**")) return;
    // The shared library's own notes: on leaving, and on an analysis without vectors (an empty
    // circuit), which the batch program runs without a word.
    if (StartsWith(line, "Note: 'quit' asks for detaching") ||
        StartsWith(line, "Error: ngspice.dll cannot recover") ||
        line == "Error: There are no vectors currently active.")
        return;
    // A deck without analyses runs nothing, quietly, in batch mode.
    if (mbRunningAnalyses && (StartsWith(line, "Warning: No job (tran, ac, op etc.) defined") ||
                              line == "run simulation not started")) {
        mbNoJob = true;
        return;
    }
    if (mbLoading && error) {
        // The shared library takes the blanks off the front of every line.
        if (line == "Simulation interrupted due to error!") {
            mbLoadFailed = true;
        } else if (StartsWith(line, "Error on line")) {
            if (msLoadError.empty()) {
                msLoadError = line;
                mnReasonLines = kErrorReasonLines;
            }
        } else if (mnReasonLines > 0) {
            --mnReasonLines;
            msLoadError += "\n" + std::string(line);
        }
    }
    mOut.Add(error ? kStderr : kStdout, line);
}

int TBatchRun::Run() {
    mbStarting = true;
    mNgspice.Init();
    mbStarting = false;
    CatchFatalSignals();
    if (mInput.mSettings.count(std::string(kCrash))) raise(SIGSEGV);
    // Decks ask for it to know how they are run.
    Query("set batchmode");
    std::string path;
    const auto netlist = mInput.mSettings.find(std::string(kNetlistFile));
    if (netlist != mInput.mSettings.end()) {
        path = netlist->second;
    } else {
        if (!mInput.msDeckError.empty() || mInput.mnDeck < 0) {
            msFailure =
                "Cannot hand the deck to ngspice: " +
                (mInput.msDeckError.empty() ? std::string("no deck came") : mInput.msDeckError);
            return Finish();
        }
        path = "/proc/self/fd/" + std::to_string(mInput.mnDeck);
    }
    mbLoading = true;
    const bool read = mNgspice.Source(path);
    mbLoading = false;
    if (!read) {
        msFailure = "ngspice cannot be given the file \"" + path + "\"";
        return Finish();
    }
    if (!mNgspice.HasExited()) {
        SendCounts();
        if (mbLoadFailed) {
            // As the batch mode: the circuit did not load, nothing of it runs.
            msFailure = msLoadError.empty() ? "ngspice cannot read the netlist" : msLoadError;
        } else {
            Tail();
        }
    }
    return Finish();
}

void TBatchRun::Tail() {
    // What the batch mode keeps for the output lines, and whether there are any.
    bool some = false;
    bool everything = false;
    std::vector<std::string> saved;
    for (const std::string& line : mInput.mOutputLines) {
        const std::vector<std::string> words = gWords(line);
        const std::string& keyword = words[0];
        const bool plot = keyword == ".plot";
        if (plot || keyword == ".print" || gHasPrefix(keyword, ".four")) {
            std::vector<std::string> vectors = gSavedVectors(Joined(words, 2));
            if (vectors.empty()) {
                PrintError("Warning: no nodes given: " + line);
                continue;
            }
            some = true;
            for (const std::string& vector : vectors)
                if (!plot || (vector != "linear" && vector != "xlog" && vector != "ylog" &&
                              vector != "loglog"))
                    saved.push_back(vector);
        } else if (gHasPrefix(keyword, ".meas")) {
            some = gMeasuredVectors(line, saved) || some;
        } else if (keyword == ".op" || keyword == ".tf") {
            // A bias point or a transfer function keeps every vector.
            some = true;
            everything = true;
        }
    }
    if (!some) {
        // The batch mode would stop here; the workbench wants the deck's analyses when nothing ran.
        if (!mbAnalysisRan && !RunAnalyses()) msFailure = "The analyses failed";
        return;
    }
    if (!everything && !saved.empty()) {
        std::string command = "save";
        std::set<std::string> seen;
        for (const std::string& vector : saved)
            if (seen.insert(vector).second) command += " " + vector;
        mNgspice.Command(command);
    }
    const bool ran = RunAnalyses();
    if (mNgspice.HasExited()) return;
    PrintOutput();
    if (!ran && msFailure.empty()) msFailure = "The analyses failed";
}

bool TBatchRun::RunAnalyses() {
    mbRunningAnalyses = true;
    mbNoJob = false;
    mNgspice.Command("run");
    mbRunningAnalyses = false;
    if (mNgspice.HasExited()) return false;
    return mbNoJob || Variable("sim_status") != "1";
}

void TBatchRun::PrintBiasPoint(const std::string& plot, bool models) {
    const std::vector<std::string> vectors = mNgspice.Vectors(plot);
    TNgspice::TVector first;
    if (vectors.empty() || !mNgspice.Vector(plot + "." + vectors[0], first) || !first.mpReal)
        return;
    const std::string digits = Variable("numdgt");
    const int precision = std::atoi(digits.c_str());
    char text[1024];
    const auto row = [&](const std::string& name, const std::string& value) {
        std::snprintf(text, sizeof text, "\t%-30s%15s", name.c_str(), value.c_str());
        Print(text);
    };
    row("Node", "Voltage");
    row("----", "-------");
    Print("\t----\t-------");
    for (const int type : {3, 4}) {
        if (type == 4) {
            Print("");
            Print("\tSource\tCurrent");
            Print("\t------\t-------");
            Print("");
        }
        for (const std::string& name : vectors) {
            TNgspice::TVector vector;
            if (!mNgspice.Vector(plot + "." + name, vector) || vector.mnType != type) continue;
            if (type == 3 && name[0] == '@') continue;
            row(name,
                gPrintNumber(vector.mpReal ? vector.mpReal[0] : vector.mpComplex[0], precision));
        }
    }
    Print("");
    gbToleratingWildReads = 1;
    if (models) mNgspice.Command("showmod all");
    mNgspice.Command("show all");
    gbToleratingWildReads = 0;
}

void TBatchRun::PrintOutput() {
    const std::string options = [&] {
        std::string text;
        for (const std::string& line : Query("set"))
            text += " " + line;
        return text + " ";
    }();
    const auto option = [&](const char* name) {
        return options.find(std::string(" ") + name + " ") != std::string::npos ||
               options.find(std::string(" ") + name + "\t") != std::string::npos;
    };
    std::vector<std::string> plots = mNgspice.Plots();
    const auto firstOf = [&](const std::string& prefix) {
        for (const std::string& plot : plots)
            if (gHasPrefix(plot, prefix)) return plot;
        return std::string();
    };
    const std::string bias = firstOf("op");
    if (!mInput.mOutputLines.empty() || !bias.empty()) {
        if (option("list")) mNgspice.Command("listing expand deck");
        if (!bias.empty()) PrintBiasPoint(bias, !option("nomod"));
        for (const std::string& plot : plots) {
            if (!gHasPrefix(plot, "tf")) continue;
            Print("Transfer function information:");
            mNgspice.Command("setplot " + plot);
            mNgspice.Command("print all");
            Print("");
        }
        for (const std::string& line : mInput.mOutputLines) {
            if (mNgspice.HasExited()) return;
            std::vector<std::string> words = gCommandWords(line);
            const std::string keyword = words[0];
            if (keyword == ".width") {
                for (std::size_t i = 1; i < words.size(); ++i) {
                    if (!gHasPrefix(words[i], "out")) continue;
                    const std::size_t equals = words[i].find('=');
                    if (equals == std::string::npos || equals + 1 == words[i].size())
                        PrintError("Error: bad line " + line);
                    else
                        Query("set width=" +
                              std::to_string(std::atoi(words[i].c_str() + equals + 1)));
                    break;
                }
            } else if (keyword == ".print" || keyword == ".plot") {
                if (words.size() < 2) {
                    PrintError("Error: bad line " + line);
                    continue;
                }
                const std::string type = words[1];
                std::vector<std::string> arguments(words.begin() + 2, words.end());
                std::string command;
                if (keyword == ".print") {
                    for (std::string& argument : arguments)
                        argument = gFixOutputArgument(argument);
                    command = "print col " + Joined(arguments, 0);
                } else {
                    std::string error;
                    const bool limits = gFixPlotArguments(arguments, error);
                    if (!limits) PrintError(error);
                    command = "asciiplot " + Joined(arguments, 0);
                }
                bool found = false;
                for (const std::string& plot : mNgspice.Plots()) {
                    if (!gHasPrefix(plot, type)) continue;
                    found = true;
                    Query("setplot " + plot);
                    mNgspice.Command(command);
                    Print("");
                }
                if (!found) PrintError("Error: " + keyword + ": no " + type + " analysis found.");
            } else if (gHasPrefix(keyword, ".four")) {
                plots = mNgspice.Plots();
                const std::string transient = firstOf("tran");
                if (transient.empty()) {
                    PrintError("No transient data available for fourier analysis");
                    continue;
                }
                Query("setplot " + transient);
                mNgspice.Command("fourier " + Joined(words, 1));
                Print("");
                Print("");
            }
        }
    }
    if (option("opts")) {
        Print("Options:");
        Print("");
        mNgspice.Command("set");
        Print("");
    }
    if (option("acct"))
        mNgspice.Command("rusage everything");
    else if (!option("noacct"))
        mNgspice.Command("rusage");
    Print("");
}

int TBatchRun::Finish() {
    if (mNgspice.HasExited()) {
        if (!mbQuit) {
            // What the batch program says as it ends on such an error.
            if (mnExitStatus != 0)
                PrintError("ERROR: fatal error in ngspice, exit(" + std::to_string(mnExitStatus) +
                           ")");
            msFailure = "ngspice stopped on an error it cannot recover from";
        } else if (mnExitStatus != 0)
            msFailure = "ngspice quit with exit code " + std::to_string(mnExitStatus);
    }
    if (!msFailure.empty()) mOut.Add(kFailure, msFailure);
    std::string done;
    const auto columns = mInput.mSettings.find(std::string(kColumnsFile));
    if (columns != mInput.mSettings.end()) {
        const std::string error = gWriteResultColumns(mNgspice, columns->second);
        if (!error.empty()) done += std::string(kColumnsError) + "=" + error + "\n";
    }
    done += std::string(kLastAnalysis) + "=" + mNgspice.CurrentPlot() + "\n";
    mOut.Add(kDone, done);
    mOut.Flush();
    return 0;
}

} // namespace

THostInput::~THostInput() {
    if (mnDeck >= 0) close(mnDeck);
}

bool gReadHostInput(int fd, THostInput& input, std::string& error) {
    std::string buffer;
    // The deck's text goes into its file in pieces.
    std::string deck;
    const auto keepDeck = [&input, &deck](bool all) {
        if (!input.msDeckError.empty() || (!all && deck.size() < kDeckPiece)) return;
        if (input.mnDeck < 0) input.mnDeck = memfd_create("deck", 0);
        if (input.mnDeck < 0) input.msDeckError = std::strerror(errno);
        for (std::size_t done = 0; input.msDeckError.empty() && done < deck.size();) {
            const ssize_t n = write(input.mnDeck, deck.data() + done, deck.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) input.msDeckError = n < 0 ? std::strerror(errno) : "it took no more";
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        deck.clear();
    };
    bool ended = false;
    char chunk[65536];
    while (!ended) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n == 0 ? "the simulator ended its input early"
                           : std::string("the simulator's input broke: ") + std::strerror(errno);
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        const bool whole = gTakeFrames(buffer, [&](char type, std::string_view payload) {
            if (type == kSetting) {
                const std::size_t equals = payload.find('=');
                input.mSettings[std::string(payload.substr(0, equals))] =
                    equals == std::string_view::npos ? std::string()
                                                     : std::string(payload.substr(equals + 1));
            } else if (type == kOutputLine) {
                if (!gWords(std::string(payload)).empty()) input.mOutputLines.emplace_back(payload);
            } else if (type == kDeckLine) {
                deck.append(payload);
                deck += '\n';
                keepDeck(false);
            } else if (type == kEndOfInput) {
                ended = true;
            }
        });
        if (!whole) {
            error = "the simulator sent a frame longer than " + std::to_string(kMaxPayload >> 20) +
                    " MiB";
            return false;
        }
    }
    if (!deck.empty()) keepDeck(true);
    return true;
}

int gRunHost(int fd, THostInput& input) {
    TBatchRun run(fd, input);
    return run.Run();
}

} // namespace standin::host
