#include "standins/simulator/host/HostRun.h"

#include "standins/simulator/core/HostProtocol.h"
#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/core/Text.h"
#include "standins/simulator/host/BatchCards.h"
#include "standins/simulator/host/BatchSaves.h"
#include "standins/simulator/host/CircuitCounts.h"
#include "standins/simulator/host/Ngspice.h"
#include "standins/simulator/host/OutputSink.h"
#include "standins/simulator/host/ParameterTables.h"
#include "standins/simulator/host/ResultColumns.h"
#include "standins/simulator/host/protection/ProtectedDeck.h"
#include "standins/simulator/host/protection/ProtectedRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace standin::host {

namespace {

using text::EndsWith;
using text::Joined;
using text::StartsWith;

// The clock of the frame writer, read for every line ngspice prints: the coarse clock, which is a
// read of memory wherever the system keeps time (a precise clock is a system call where its source
// cannot be read from user space), and whose ticks of a few milliseconds are fine enough for
// kFlushInterval.
struct TClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<TClock, duration>;
    static time_point now() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

// Output is sent in pieces of about this size, or when this long has passed since the last piece
// and ngspice says something: a short line costs no system call of its own.
constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);
// The lines after "Error on line N or its substitute:" that give the line and the reason.
constexpr int kErrorReasonLines = 2;
// Letters and digits of a name no deck can have: more than a deck can try.
constexpr std::size_t kUnknownNameLetters = 10;
// The deck is written into its file in pieces of about this size.
constexpr std::size_t kDeckPiece = 1 << 20;
// ngspice's error lines while the analyses run that go into the reason of a failed run (the log
// has them all).
constexpr std::size_t kRunErrorLines = 10;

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
        // A text longer than a frame goes whole, in pieces that the simulator joins.
        for (; payload.size() > kMaxPayload; payload.remove_prefix(kMaxPayload))
            Add(kContinued, payload.substr(0, kMaxPayload));
        mbChanging = true;
        (void)gAppendFrame(msBuffer, type, payload);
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

// What ngspice printed before it failed reaches the simulator, then the signal ends the process as
// it would have.
void OnFatalSignal(int number, siginfo_t*, void*) {
    TFrameWriter::FlushOnCrash();
    signal(number, SIG_DFL);
    raise(number);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's handlers stay: its report of a fault is what must reach the tests.
constexpr bool kOwnFatalHandlers = false;
#else
constexpr bool kOwnFatalHandlers = true;
#endif

// After ngspice's initialisation, which puts back the handlers it found (`before`) with flags of
// its own.
void CatchFatalSignals(const struct sigaction (&before)[std::size(kFatalSignals)]) {
    if (!kOwnFatalHandlers) {
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
            sigaction(kFatalSignals[i], &before[i], nullptr);
        return;
    }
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
    for (const int number : kFatalSignals)
        sigaction(number, &action, nullptr);
}

// A line in which ngspice tells why a deck or an analysis failed, not a warning or a note.
bool IsErrorLine(std::string_view line) {
    return StartsWith(line, "Error") || StartsWith(line, "error") || StartsWith(line, "ERROR") ||
           StartsWith(line, "Fatal error") || StartsWith(line, "doAnalyses:") ||
           EndsWith(line, "simulation(s) aborted") || EndsWith(line, "simulation interrupted") ||
           EndsWith(line, "simulation not started");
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
    void OnAnalysis(std::string_view plot, const std::vector<std::string>& vectors,
                    std::string_view scale) override;
    void OnExit(int status, bool quit) override {
        mnExitStatus = status;
        mbQuit = quit;
    }

private:
    void Print(std::string_view line) { Send(kStdout, line); }
    void PrintError(std::string_view line) { Send(kStderr, line); }
    void Send(char type, std::string_view line) {
        if (mpProtected)
            mOut.Add(type, mpProtected->Masked(line));
        else
            mOut.Add(type, line);
    }
    // Opens the protected blocks of the netlist `name` and of every file it includes
    // (host/protection/ProtectedRun.h); false with msFailure.
    bool OpenProtectedBlocks(const std::string& name);
    // The deck the simulator sent, read back from its in-memory file, which is then closed; false
    // with msFailure.
    bool ReadDeck(std::vector<std::string>& lines);

    // What a command prints, kept from the simulator.
    std::vector<std::string> Query(const std::string& command) {
        std::vector<std::string> lines;
        const TNgspice::TQuiet quiet(mNgspice, &lines);
        mNgspice.Command(command);
        return lines;
    }
    std::string Variable(const std::string& name) {
        const std::vector<std::string> lines = Query("echo $" + name);
        return lines.empty() || lines[0] == "$" + name ? std::string() : lines[0];
    }
    // The circuit's counts, as soon as it is read: after its control blocks, before the batch
    // mode's analyses, and its analysis cards. False when ngspice holds no circuit (a deck that
    // quit has none left to count).
    // The listing comes through a sink and is counted as it comes: it is as long as the deck.
    bool SendCounts() {
        TCircuitCounter counter;
        std::size_t lines = 0;
        std::vector<std::string> said;
        {
            TOutputSink sink([&](std::string_view line) {
                ++lines;
                counter.Line(line);
                KeepAnalysisCard(line);
            });
            // What it says besides is kept from the simulator.
            said = Query("listing expand > " + sink.Path());
        }
        for (const std::string& line : said)
            if (line == "Error: no circuit loaded.") return false;
        if (lines >= 2) mOut.Add(kCounts, gCountsText(counter.Counts()));
        return true;
    }
    // "     6 : .tran 1n 1e-06": the card, without its dot, when it is an analysis.
    void KeepAnalysisCard(std::string_view line) {
        const std::size_t colon = line.find(" : ");
        if (colon == std::string_view::npos || line.find_first_not_of(" 0123456789") != colon + 1)
            return;
        // Element lines, nearly all of a long deck, are passed over without splitting them.
        const std::size_t dot = line.find_first_not_of(" \t", colon + 3);
        if (dot == std::string_view::npos || line[dot] != '.') return;
        const std::string card(line.substr(colon + 3));
        const std::vector<std::string> words = gWords(card);
        if (!words.empty() && words[0][0] == '.' && !gAnalysisOf(words[0]).empty())
            mAnalysisCards.push_back(Joined(words, 0).substr(1));
    }
    void Tail();
    // The deck's analyses, as the batch mode runs them: in one go, or one at a time when the
    // batch mode saves for each what the others do not get. False when they failed.
    bool RunAnalyses(const std::string& command = "run");
    bool RunEachAnalysis(const TBatchSaves& saves);
    // The reason of a failed run: ngspice's error lines while it ran.
    std::string AnalysesFailed() const {
        std::string reason = "The analyses failed";
        for (std::size_t i = 0; i < mRunErrors.size(); ++i)
            reason += (i ? "\n" : ":\n") + mRunErrors[i];
        return reason;
    }
    void PrintOutput();
    // A command whose printout may be long (a table of every point): straight to the host, not a
    // line at a time through the library.
    void PrintThroughSink(const std::string& command) {
        TOutputSink sink([this](std::string_view line) { Print(line); });
        mNgspice.Command(command + " > " + sink.Path());
    }
    // False, with msFailure, where the batch mode would end on a fault.
    bool PrintBiasPoint(const std::string& plot, bool models);
    int Finish();

    TFrameWriter mOut;
    THostInput& mInput;
    TNgspice mNgspice{*this};
    // In a run with protected blocks.
    std::unique_ptr<TProtectedRun> mpProtected;
    // While the batch mode's analyses run: what it saves for each.
    const TBatchSaves* mpSaves = nullptr;
    std::vector<std::string> mAnalysisCards; // "tran 1n 1e-06", in the deck's order
    std::vector<std::string> mRunErrors;
    std::vector<std::string> mLoadErrors;
    bool mbStarting = false;
    bool mbLoading = false;
    bool mbLoadFailed = false;
    bool mbRunningAnalyses = false;
    bool mbRunningEach = false; // the analyses one at a time
    bool mbNoJob = false;
    bool mbAnalysisRan = false;
    bool mbControlFailed = false; // an analysis of a control block failed
    int mnReasonLines = 0;
    std::string msLoadError;
    int mnExitStatus = 0;
    bool mbQuit = false;
    std::string msFailure;
};

void TBatchRun::OnOutput(std::string_view printed, bool error) {
    const std::string masked = mpProtected ? mpProtected->Masked(printed) : std::string();
    const std::string_view line = mpProtected ? std::string_view(masked) : printed;
    // The shared library's greeting: the batch program has none.
    if (mbStarting && StartsWith(line, "**")) return;
    // The shared library's own notes: on leaving, and on an analysis without vectors (an empty
    // circuit), which the batch program runs without a word.
    if (StartsWith(line, "Note: 'quit' asks for detaching") ||
        StartsWith(line, "Error: ngspice.dll cannot recover") ||
        line == "Error: There are no vectors currently active.")
        return;
    // A deck without analyses runs nothing, quietly, in batch mode, from its control blocks too.
    if ((mbRunningAnalyses || mbLoading) &&
        (StartsWith(line, "Warning: No job (tran, ac, op etc.) defined") ||
         line == "run simulation not started")) {
        mbNoJob = mbRunningAnalyses;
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
        if (IsErrorLine(line) && mLoadErrors.size() < kRunErrorLines)
            mLoadErrors.emplace_back(line);
        if (EndsWith(line, "simulation(s) aborted")) mbControlFailed = true;
    }
    if (mbRunningAnalyses && error) {
        // Each analysis run alone ends on a failure with a note of its own; the batch mode's one
        // run ends with one for all.
        const std::size_t blank = line.find(' ');
        if (mbRunningEach && blank != std::string_view::npos &&
            line.substr(blank) == " simulation(s) aborted")
            return;
        // The batch mode tells which of its names it cannot find before it refuses an analysis
        // that keeps none of them.
        constexpr std::string_view kNoData = "Error: no data saved for ";
        constexpr std::string_view kNotRun = "; analysis not run";
        if (mpSaves && StartsWith(line, kNoData) && EndsWith(line, kNotRun)) {
            const std::string description(
                line.substr(kNoData.size(), line.size() - kNoData.size() - kNotRun.size()));
            for (const std::string& name :
                 mpSaves->Unparsed(gAnalysisOfDescription(description), {}, ""))
                PrintError("Warning: can't parse '" + name + "': ignored");
        }
        if (IsErrorLine(line) && mRunErrors.size() < kRunErrorLines) mRunErrors.emplace_back(line);
    }
    mOut.Add(error ? kStderr : kStdout, line);
}

void TBatchRun::OnAnalysis(std::string_view plot, const std::vector<std::string>& vectors,
                           std::string_view scale) {
    mbAnalysisRan = true;
    if (mpProtected) mpProtected->OnAnalysis(plot, scale);
    mOut.Add(kAnalysis, plot);
    mOut.Flush();
    if (!mpSaves) return;
    // What the batch mode says as it begins the plot: its own saves name what it cannot find.
    const std::string analysis = gAnalysisOf(std::string(plot));
    static const std::set<std::string> scaled = {"tran", "ac", "dc", "noise", "disto", "sp", "pss"};
    for (const std::string& name :
         mpSaves->Unparsed(analysis, vectors, scaled.count(analysis) ? std::string(scale) : ""))
        PrintError("Warning: can't parse '" + name + "': ignored");
}

int TBatchRun::Run() {
    struct sigaction before[std::size(kFatalSignals)];
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], nullptr, &before[i]);
    const auto protectedNetlist = mInput.mSettings.find(std::string(kProtectedNetlist));
    const bool protectedRun = protectedNetlist != mInput.mSettings.end();
    if (protectedRun) {
        mpProtected = std::make_unique<TProtectedRun>(
            mNgspice, [this](const std::string& line) { Print(line); },
            [this](const std::string& line) { PrintError(line); });
        if (!mpProtected->Guard(msFailure)) return Finish();
    }
    mbStarting = true;
    mNgspice.Init();
    mbStarting = false;
    CatchFatalSignals(before);
    if (!gWithdrawUnsetParameters(msFailure)) {
        msFailure = "ngspice cannot be run safely: " + msFailure;
        return Finish();
    }
    if (mInput.mSettings.count(std::string(kCrash))) {
        // As a fault of ngspice's own, but none that a sanitizer should report.
        mOut.Flush();
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    // Decks ask for it to know how they are run; the shared library's own mark would tell them
    // otherwise.
    Query("set batchmode");
    Query("unset sharedmode");
    if (protectedRun && !OpenProtectedBlocks(protectedNetlist->second)) return Finish();
    std::string path;
    int deck = -1;
    const auto netlist = mInput.mSettings.find(std::string(kNetlistFile));
    if (protectedRun) {
        path = mpProtected->DeckName();
    } else if (netlist != mInput.mSettings.end()) {
        path = netlist->second;
    } else {
        if (!mInput.msDeckError.empty() || mInput.mnDeck < 0) {
            msFailure =
                "Cannot hand the deck to ngspice: " +
                (mInput.msDeckError.empty() ? std::string("no deck came") : mInput.msDeckError);
            return Finish();
        } else {
            deck = mInput.mnDeck;
            mInput.mnDeck = -1;
        }
        path = "/proc/self/fd/" + std::to_string(deck);
    }
    mbLoading = true;
    const bool read = mNgspice.Source(path);
    mbLoading = false;
    if (deck >= 0) close(deck);
    if (!read) {
        msFailure = "ngspice cannot be given the file \"" + path + "\"";
        return Finish();
    }
    if (!mNgspice.HasExited()) {
        const bool loaded = SendCounts();
        if (mbLoadFailed) {
            // As the batch mode: the circuit did not load, nothing of it runs.
            msFailure = msLoadError.empty() ? "ngspice cannot read the netlist" : msLoadError;
        } else if (!loaded) {
            // Nothing to run: a file it includes is missing, or the deck is only a script that
            // loads none. The batch mode ends here, on a failure.
            msFailure = "ngspice holds no circuit after reading the netlist";
            for (std::size_t i = 0; i < mLoadErrors.size(); ++i)
                msFailure += (i ? "\n" : ":\n") + mLoadErrors[i];
        } else {
            Tail();
        }
    }
    return Finish();
}

bool TBatchRun::OpenProtectedBlocks(const std::string& name) {
    std::vector<std::string> lines;
    const auto netlist = mInput.mSettings.find(std::string(kNetlistFile));
    if (netlist != mInput.mSettings.end()) {
        if (!gReadInputLines(netlist->second, "the netlist", lines, msFailure)) return false;
        mInput.mSettings.erase(netlist);
    } else if (!ReadDeck(lines)) {
        return false;
    }
    return mpProtected->Open(name, std::move(lines), mInput.mOutputLines, msFailure);
}

bool TBatchRun::ReadDeck(std::vector<std::string>& lines) {
    if (!mInput.msDeckError.empty() || mInput.mnDeck < 0) {
        msFailure = "Cannot hand the deck to ngspice: " +
                    (mInput.msDeckError.empty() ? std::string("no deck came") : mInput.msDeckError);
        return false;
    }
    std::string text;
    char piece[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = pread(mInput.mnDeck, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            msFailure = std::string("Cannot read the deck back: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        text.append(piece, static_cast<std::size_t>(n));
        at += n;
    }
    close(mInput.mnDeck);
    mInput.mnDeck = -1;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return true;
}

void TBatchRun::Tail() {
    // Whether the batch mode finds output lines to act on.
    bool some = false;
    for (const std::string& line : mInput.mOutputLines) {
        const std::vector<std::string> words = gWords(line);
        const std::string& keyword = words[0];
        if (keyword == ".plot" || keyword == ".print" || gHasPrefix(keyword, ".four")) {
            if (gSavedVectors(Joined(words, 2)).empty()) {
                PrintError("Warning: no nodes given: " + line);
                continue;
            }
            some = true;
        } else if (gHasPrefix(keyword, ".meas")) {
            std::vector<std::string> measured;
            some = gMeasuredVectors(line, measured) || some;
        } else if (keyword == ".op" || keyword == ".tf") {
            some = true;
        }
    }
    if (!some) {
        // The batch mode would stop here, on a failure; the workbench wants the deck's analyses
        // when nothing ran, and fails with those that failed.
        if (mbControlFailed) {
            mRunErrors = mLoadErrors;
            msFailure = AnalysesFailed();
        } else if (!mbAnalysisRan && !RunAnalyses()) {
            msFailure = AnalysesFailed();
        }
        return;
    }
    std::vector<std::string> own;
    for (const TStatusSave& save : gStatusSaves(Query("status")))
        own.push_back(save.msName);
    const TBatchSaves saves(own, mInput.mOutputLines);
    // One run serves when every analysis gets what the batch mode saves for it, if more.
    bool apart = false;
    for (const std::string& card : mAnalysisCards) {
        const std::string analysis = gAnalysisOf(gWords(card)[0]);
        apart = apart || saves.SavesNothing(analysis) || !saves.Lost(analysis).empty();
    }
    mpSaves = &saves;
    bool ran = false;
    if (apart) {
        ran = RunEachAnalysis(saves);
    } else {
        std::string command;
        for (const TBatchSave& save : saves.Added())
            command += " " + save.msName;
        bool all = false;
        for (const TBatchSave& save : saves.Added())
            all = all || save.msName == "all" || save.msName == "allv";
        if (all)
            mNgspice.Command("save all");
        else if (!command.empty())
            mNgspice.Command("save" + command);
        ran = RunAnalyses();
    }
    mpSaves = nullptr;
    if (mNgspice.HasExited()) return;
    PrintOutput();
    if (!ran && msFailure.empty()) msFailure = AnalysesFailed();
}

bool TBatchRun::RunAnalyses(const std::string& command) {
    mbRunningAnalyses = true;
    mbNoJob = false;
    mNgspice.Command(command);
    mbRunningAnalyses = false;
    if (mNgspice.HasExited()) return false;
    return mbNoJob || Variable("sim_status") != "1";
}

bool TBatchRun::RunEachAnalysis(const TBatchSaves& saves) {
    // The batch mode's order: by kind, and of one kind the last card first.
    static const char* const kinds[] = {"ac",    "dc",    "op",   "tran", "pz", "tf",
                                        "disto", "noise", "sens", "pss",  "sp"};
    std::vector<std::string> order;
    for (const char* kind : kinds)
        for (auto card = mAnalysisCards.rbegin(); card != mAnalysisCards.rend(); ++card)
            if (gAnalysisOf(gWords(*card)[0]) == kind) order.push_back(*card);
    // A transient or a bias point refused for want of saves goes first: alone, it sets the
    // circuit up again and stops before it computes anything, which would leave the devices'
    // values in "show" at nothing where the batch mode leaves the last analysis's. The others
    // compute a bias point or set a source before they stop, and stay where they are.
    std::stable_partition(order.begin(), order.end(), [&](const std::string& card) {
        const std::string kind = gAnalysisOf(gWords(card)[0]);
        return (kind == "tran" || kind == "op") && saves.SavesNothing(kind);
    });
    // A name no deck can have: saved alone, it leaves an analysis nothing, as the batch mode's
    // saves for the other analyses do.
    const std::string tag = gRandomTag(kUnknownNameLetters);
    if (tag.empty()) {
        msFailure = gRandomTagFailure();
        return false;
    }
    const std::string nothing = "nothing_" + tag;
    bool ran = true;
    mbRunningEach = true;
    for (const std::string& card : order) {
        const std::string kind = gAnalysisOf(gWords(card)[0]);
        std::string command;
        for (const TBatchSave& save : saves.For(kind))
            if (!save.msAnalysis.empty()) command += " " + save.msName;
        if (saves.SavesNothing(kind)) command = " " + nothing;
        int last = 0;
        for (const TStatusSave& save : gStatusSaves(Query("status")))
            last = std::max(last, save.mnNumber);
        if (!command.empty()) mNgspice.Command("save" + command);
        ran = RunAnalyses(card) && ran;
        if (mNgspice.HasExited()) break;
        // The next analysis gets its own.
        std::string added;
        for (const TStatusSave& save : gStatusSaves(Query("status")))
            if (save.mnNumber > last) added += " " + std::to_string(save.mnNumber);
        if (!added.empty()) Query("delete" + added);
    }
    mbRunningEach = false;
    if (mNgspice.HasExited()) return false;
    // What the batch mode says once, after all of them.
    if (!ran) {
        PrintError("run simulation(s) aborted");
        mRunErrors.push_back("run simulation(s) aborted");
    }
    return ran;
}

bool TBatchRun::PrintBiasPoint(const std::string& plot, bool models) {
    const std::string digits = Variable("numdgt");
    const int precision = std::atoi(digits.c_str());
    char text[1024];
    const auto row = [&](const std::string& name, const std::string& value) {
        std::snprintf(text, sizeof text, "\t%-30s%15s", name.c_str(), value.c_str());
        Print(text);
    };
    const auto valueRow = [&](std::string_view name, double value) {
        // As gPrintNumber prints it, in one go.
        std::snprintf(text, sizeof text, "\t%-30.*s%15.*e", static_cast<int>(name.size()),
                      name.data(), gPrintDigits(value, precision), value);
        Print(text);
    };
    // A current the device never gives (".options savecurrents"): the batch mode reads its value
    // all the same, and ends on a segmentation fault.
    const auto failEmpty = [&](std::string_view name) {
        msFailure = "The bias point's \"" + std::string(name) +
                    "\" has no value, on which ngspice's batch mode ends with a "
                    "segmentation fault";
        return false;
    };
    // Each vector is looked up once, in one pass, and a node's row goes out as it comes: a large
    // circuit has millions. The sources' rows follow the nodes'; their names are ngspice's own,
    // printed before the next command.
    struct TCurrent {
        std::string_view msName;
        double mdValue = 0;
        bool mbEmpty = false;
    };
    std::vector<TCurrent> currents;
    bool first = true;
    bool real = false;
    std::optional<std::string> empty;
    mNgspice.ForEachVector(plot, [&](std::string_view name, bool found,
                                     const TNgspice::TVector& vector) {
        if (first) {
            first = false;
            real = found && vector.mpReal;
            if (real) {
                row("Node", "Voltage");
                row("----", "-------");
                Print("\t----\t-------");
            }
        }
        if (!real || empty) return;
        const double value = !found ? 0 : vector.mpReal ? vector.mpReal[0] : vector.mpComplex[0];
        if (vector.mnType == 4) {
            currents.push_back({name, value, !found});
        } else if (vector.mnType == 3 && (name.empty() || name[0] != '@')) {
            if (found)
                valueRow(name, value);
            else
                empty = std::string(name);
        }
    });
    if (!real) return true;
    if (empty) return failEmpty(*empty);
    Print("");
    Print("\tSource\tCurrent");
    Print("\t------\t-------");
    Print("");
    for (const TCurrent& current : currents) {
        if (current.mbEmpty) return failEmpty(current.msName);
        valueRow(current.msName, current.mdValue);
    }
    Print("");
    // Straight to the host, as they come, not a line at a time through the library.
    TOutputSink sink([this](std::string_view line) { Print(line); });
    if (models) mNgspice.Command("showmod all > " + sink.Path());
    mNgspice.Command("show all > " + sink.Path());
    return true;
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
        if (!bias.empty() && !PrintBiasPoint(bias, !option("nomod"))) return;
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
                    PrintThroughSink(command);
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
                PrintThroughSink("fourier " + Joined(words, 1));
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
    // What the process printed itself reaches the log before the run's end.
    if (mpProtected) mpProtected->StopOwnOutput();
    std::string done;
    const auto columns = mInput.mSettings.find(std::string(kColumnsFile));
    if (columns != mInput.mSettings.end()) {
        const std::string error = gWriteResultColumns(mNgspice, columns->second);
        if (!error.empty()) done += std::string(kColumnsError) + "=" + error + "\n";
    }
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
        // Nothing ngspice starts inherits it; it is closed once ngspice has read it.
        if (input.mnDeck < 0) input.mnDeck = memfd_create("deck", MFD_CLOEXEC);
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
