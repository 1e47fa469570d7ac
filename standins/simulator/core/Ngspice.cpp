/*
 * Loads the ngspice shared library at run time and lets one run at a time drive it through a
 * single shared adapter. Acquire loads the library when needed; a copy that earlier runs changed
 * is put back to the snapshot taken at load by Reset, or unloaded when that fails or mbOneRun is
 * set, and Release does the same after the run. ngspice reports through the C callbacks in
 * TNgspiceTrampolines: output, errors and status are added to mEvents under mLock, analysis points
 * go to the data sink, and the background thread's start and end are tracked. TakeEvents hands the
 * collected events over and starts a new batch. A background command starts only after the last
 * thread has left ngspice's code.
 */
#include "standins/simulator/core/Ngspice.h"

#include <ngspice/sharedspice.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace standin {

namespace {

using TInit = int (*)(SendChar*, SendStat*, ControlledExit*, SendData*, SendInitData*,
                      BGThreadRunning*, void*);
using TCirc = int (*)(char**);
using TCommand = int (*)(char*);
using TCurPlot = char* (*)();
using TAllVecs = char** (*)(char*);
using TAllPlots = char** (*)();

// Tried in this order, and the first that loads is kept.
const char* const kLibraryNames[] = {"libngspice.so.0", "libngspice.so"};
// Each "bg_halt" waits up to a second for the background thread.
constexpr int kHaltAttempts = 5;
// More circuits than any netlist's control block loads with "source".
constexpr int kMaxCircuits = 100;
// The lines after an error line ending in ":" that belong to it: the offending line and the reason.
constexpr int kMaxJoinedErrorLines = 3;
// How often (every 0.1 ms) to look whether a background thread that reported its end has left
// ngspice's code.
constexpr int kThreadExitPolls = 20000;

// Names of the scale vectors of the analyses; every other vector without "#" is a node.
bool IsScale(const char* name) {
    // Compared exactly and case-sensitively; the caller has already dropped names containing "#".
    static const char* const scales[] = {"time",    "frequency",  "v-sweep",
                                         "i-sweep", "temp-sweep", "res-sweep"};
    for (const char* s : scales)
        if (std::strcmp(name, s) == 0) return true;
    return false;
}

// The name at the front of a listing line: "myvar\t5", "f (x) = ...", "endif\tend".
std::string NameOf(const std::string& line) {
    // Cut at the first blank, tab or opening parenthesis, so "f (x) = ..." gives "f". A line with
    // none of them is its own name, because substr with npos takes the whole line.
    return line.substr(0, line.find_first_of(" \t("));
}

// Reset uses this to tell which entries appeared after the baseline: only names, not values, are
// compared.
bool HasName(const std::vector<std::string>& lines, const std::string& name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return NameOf(line) == name; });
}

bool ThreadExists(long thread) {
    // Linux keeps a /proc/self/task entry for each live thread of the process. Any failure of
    // access, not only a missing entry, reads as the thread being gone.
    return access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

} // namespace

// ngspice's C callbacks: each takes the adapter from its user argument and forwards.
struct TNgspiceTrampolines {
    static int SendCharText(char* text, int, void* user) {
        if (text) static_cast<TNgspice*>(user)->OnOutput(text);
        return 0;
    }
    static int SendStatText(char* text, int, void* user) {
        if (text) static_cast<TNgspice*>(user)->OnStatus(text);
        return 0;
    }
    // The process is not ended here; the copy is only marked dead, so later commands are refused
    // and the next Acquire or Release unloads it.
    static int Exit(int, NG_BOOL, NG_BOOL, int, void* user) {
        static_cast<TNgspice*>(user)->OnExit();
        return 0;
    }
    static int Data(pvecvaluesall values, int, int, void* user) {
        if (values) static_cast<TNgspice*>(user)->OnPoint(values);
        return 0;
    }
    // Counts the named vectors that have no "#" (as in "vdd#branch") and are not scales. For
    // example, time, v(out), v(in) and vdd#branch give 2.
    static int InitData(pvecinfoall info, int, void* user) {
        if (!info) return 0;
        static_cast<TNgspice*>(user)->OnAnalysis(info->type);
        int nodes = 0;
        for (int i = 0; i < info->veccount; ++i) {
            const char* name = info->vecs[i] ? info->vecs[i]->vecname : nullptr;
            if (name && !std::strchr(name, '#') && !IsScale(name)) ++nodes;
        }
        static_cast<TNgspice*>(user)->OnNodeCount(nodes);
        return 0;
    }
    // ngspice says whether the thread is not running, so the flag is inverted before it is passed
    // on.
    static int BackgroundRunning(NG_BOOL notRunning, int, void* user) {
        static_cast<TNgspice*>(user)->OnBackgroundRunning(!notRunning);
        return 0;
    }
};

TNgspice& TNgspice::gShared() {
    // Never destroyed: ngspice's threads may outlive the static destructors at exit.
    static TNgspice* shared = new TNgspice();
    return *shared;
}

std::string TNgspice::gGetVersion() {
    return NGSPICE_PACKAGE_VERSION;
}

// Fails at once when another run holds the engine, and also when the background thread of the last
// run still runs. The new run's events start with the greeting ngspice printed at load.
bool TNgspice::Acquire(std::string& error) {
    std::lock_guard<std::mutex> hold(mHoldLock);
    if (mbHeld) {
        error = "the simulation engine is in use by another run";
        return false;
    }
    if ((mbDirty || mbDead) && (mbOneRun || !Reset())) Unload();
    if (!mpLibrary && !Load(error)) return false;
    if (IsRunning()) {
        error = "the simulation engine does not stop its last run";
        return false;
    }
    mbHeld = true;
    // Drops events left from before, so the run sees only its own.
    TakeEvents();
    std::lock_guard<std::mutex> guard(mLock);
    mEvents.mOutput = mGreeting;
    return true;
}

void TNgspice::Release() {
    std::lock_guard<std::mutex> hold(mHoldLock);
    // A copy that cannot be put back goes; the next run loads a fresh one. A copy whose thread
    // does not stop stays, since its code cannot be taken from under the thread.
    if (!mbOneRun && (mbDirty || mbDead) && !Reset() && !IsRunning()) Unload();
    mpSink = nullptr;
    mbHeld = false;
}

bool TNgspice::Load(std::string& error) {
    for (const char* name : kLibraryNames) {
        // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails
        // here rather than during a run.
        mpLibrary = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (mpLibrary) break;
    }
    if (!mpLibrary) {
        const char* reason = dlerror();
        error = std::string("cannot load ngspice: ") + (reason ? reason : "not found");
        return false;
    }
    mpInit = dlsym(mpLibrary, "ngSpice_Init");
    mpCircuit = dlsym(mpLibrary, "ngSpice_Circ");
    mpCommand = dlsym(mpLibrary, "ngSpice_Command");
    mpCurrentPlot = dlsym(mpLibrary, "ngSpice_CurPlot");
    mpAllVectors = dlsym(mpLibrary, "ngSpice_AllVecs");
    mpAllPlots = dlsym(mpLibrary, "ngSpice_AllPlots");
    // All six entry points are needed; a library that lacks any of them is closed again, so a
    // later Acquire tries a fresh load.
    if (!mpInit || !mpCircuit || !mpCommand || !mpCurrentPlot || !mpAllVectors || !mpAllPlots) {
        error = "the ngspice library lacks its entry points";
        dlclose(mpLibrary);
        mpLibrary = nullptr;
        return false;
    }
    // A fresh copy starts alive and idle. The events and thread id of the former copy are cleared
    // before ngspice's init callbacks can add to them.
    mbDead = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mEvents = TEvents();
        mbBackground = false;
        mnThread = 0;
    }
    // Registers the trampolines with this adapter as their user argument. The output ngspice
    // produces during this call is kept as the greeting.
    reinterpret_cast<TInit>(mpInit)(&TNgspiceTrampolines::SendCharText,
                                    &TNgspiceTrampolines::SendStatText, &TNgspiceTrampolines::Exit,
                                    &TNgspiceTrampolines::Data, &TNgspiceTrampolines::InitData,
                                    &TNgspiceTrampolines::BackgroundRunning, this);
    mGreeting = TakeEvents().mOutput;
    // One-run copies are unloaded rather than reset by Acquire and Release, so they take no
    // snapshot.
    mBaseline = mbOneRun ? TState() : Snapshot();
    msSeed.clear();
    // The seed as set at load; for example, the listing line "rndseed\t42" gives "42". Reset sets
    // it again, so every reused copy starts from the same seed.
    for (const std::string& line : mBaseline.mVariables)
        if (NameOf(line) == "rndseed") msSeed = line.substr(line.find_first_of(" \t") + 1);
    mbDirty = false;
    return true;
}

// Halts a running background thread first, each "bg_halt" waiting up to a second. If the thread
// still runs, the library stays loaded, because its code must not be taken from under the thread.
// evenDead lets the halts reach a copy that has exited.
void TNgspice::Unload() {
    if (!mpLibrary) return;
    for (int i = 0; i < kHaltAttempts && IsRunning(); ++i)
        Command("bg_halt", true);
    if (IsRunning()) return;
    // "bg_halt" also joins a thread that has ended; its last steps after the end report are
    // still in ngspice's code, so the code stays until the thread is gone.
    Command("bg_halt", true);
    AwaitThreadExit();
    dlclose(mpLibrary);
    mpLibrary = nullptr;
    mpInit = mpCircuit = mpCommand = mpCurrentPlot = mpAllVectors = mpAllPlots = nullptr;
    TakeEvents();
}

// Halts the thread, destroys every plot and removes circuits until ngspice reports that none is
// loaded (at most kMaxCircuits times). It then removes every variable, function, alias and
// constant whose name the baseline lacks. A baseline name whose value a run changed is not
// restored, so the final comparison fails and the copy is reported as dirty.
bool TNgspice::Reset() {
    if (!mpLibrary || mbDead) return false;
    for (int i = 0; i < kHaltAttempts && IsRunning(); ++i)
        Command("bg_halt");
    if (IsRunning()) return false;
    // An unfinished block ("while" without its "end") would swallow every command below.
    reinterpret_cast<TCommand>(mpCommand)(nullptr);
    Command("destroy all");
    for (int i = 0; i < kMaxCircuits; ++i) {
        const std::vector<std::string> lines = Listing("remcirc");
        if (std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("no circuit loaded") != std::string::npos;
            }))
            break;
    }
    const TState now = Snapshot();
    const auto undo = [this](const std::vector<std::string>& lines,
                             const std::vector<std::string>& baseline, const char* command) {
        for (const std::string& line : lines)
            if (!HasName(baseline, NameOf(line)))
                Command((std::string(command) + " " + NameOf(line)).c_str());
    };
    undo(now.mVariables, mBaseline.mVariables, "unset");
    undo(now.mFunctions, mBaseline.mFunctions, "undefine");
    undo(now.mAliases, mBaseline.mAliases, "unalias");
    undo(now.mConstants, mBaseline.mConstants, "unlet");
    if (!msSeed.empty()) Command(("setseed " + msSeed).c_str());
    // Clean only when the copy is alive and every sorted listing equals the baseline line by line.
    const bool clean = !mbDead && Snapshot() == mBaseline;
    TakeEvents();
    // The plots' memory goes back to the system, not only to the allocator: in the library form
    // the process lives on after the run.
    malloc_trim(0);
    mbDirty = !clean;
    return clean;
}

// Sorts each listing so that two snapshots compare with == whatever order ngspice lists them in.
// The constants are the vector names of the "const" plot.
TNgspice::TState TNgspice::Snapshot() {
    TState state;
    for (std::string& line : Listing("set"))
        if (line.compare(0, 2, "* ") != 0) state.mVariables.push_back(std::move(line));
    state.mFunctions = Listing("define");
    state.mAliases = Listing("alias");
    std::string plot = "const";
    if (char** names = reinterpret_cast<TAllVecs>(mpAllVectors)(plot.data()))
        for (; *names; ++names)
            state.mConstants.emplace_back(*names);
    for (auto* list : {&state.mVariables, &state.mFunctions, &state.mAliases, &state.mConstants})
        std::sort(list->begin(), list->end());
    return state;
}

// Empties the batch first, so the returned lines are only this command's output; errors and status
// it produced are discarded with the batch.
std::vector<std::string> TNgspice::Listing(const char* command) {
    TakeEvents();
    Command(command);
    return TakeEvents().mOutput;
}

// Every command, listings included, marks the copy dirty, so Release resets or unloads it. Success
// needs a zero return and a copy that is still alive, so a command after which ngspice asked to
// exit counts as failed.
bool TNgspice::Command(const char* command, bool evenDead) {
    if (!mpLibrary || (mbDead && !evenDead)) return false;
    mbDirty = true;
    std::string text = command;
    return reinterpret_cast<TCommand>(mpCommand)(text.data()) == 0 && !mbDead;
}

// ngspice_Circ takes a null-terminated array of writable lines, so pointers to a local copy are
// passed; the copy lives until the call returns.
bool TNgspice::LoadCircuit(const std::vector<std::string>& lines) {
    if (!mpLibrary || mbDead) return false;
    mbDirty = true;
    std::vector<std::string> copy = lines;
    std::vector<char*> pointers;
    pointers.reserve(copy.size() + 1);
    for (std::string& line : copy)
        pointers.push_back(line.data());
    pointers.push_back(nullptr);
    return reinterpret_cast<TCirc>(mpCircuit)(pointers.data()) == 0 && !mbDead;
}

// Polls for up to two seconds (20000 times 0.1 ms) for the last thread that reported its start to
// disappear. It returns at once when no thread was recorded, and after the limit whether or not
// the thread is gone.
void TNgspice::AwaitThreadExit() {
    long thread = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        thread = mnThread;
    }
    for (int i = 0; thread != 0 && i < kThreadExitPolls && ThreadExists(thread); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Runs "bg_" plus the command, so "run" becomes "bg_run". mbBackground is set before the command,
// so IsRunning is true even before ngspice's thread reports; the flag is cleared again if the
// command fails.
bool TNgspice::RunInBackground(const std::string& command) {
    // The last thread reported its end before it left ngspice's code; two threads are never
    // inside ngspice at once.
    AwaitThreadExit();
    {
        std::lock_guard<std::mutex> guard(mLock);
        mbBackground = true;
    }
    if (Command(("bg_" + command).c_str())) return true;
    std::lock_guard<std::mutex> guard(mLock);
    mbBackground = false;
    return false;
}

bool TNgspice::Execute(const std::string& command) {
    AwaitThreadExit();
    return Command(command.c_str());
}

// Does not wait for the stop; WaitUntilEnded does that.
void TNgspice::Halt() {
    if (IsRunning()) Command("bg_halt");
}

void TNgspice::Resume() {
    RunInBackground("resume");
}

bool TNgspice::IsRunning() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mbBackground;
}

// True once the thread has reported its end (OnBackgroundRunning wakes the wait), and false when
// the limit passes first.
bool TNgspice::WaitUntilEnded(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(mLock);
    return mEnded.wait_for(guard, limit, [this] { return !mbBackground; });
}

std::string TNgspice::GetCurrentPlot() const {
    if (!mpLibrary || mbDead) return std::string();
    const char* plot = reinterpret_cast<TCurPlot>(mpCurrentPlot)();
    return plot ? plot : "";
}

std::vector<std::string> TNgspice::GetPlots() const {
    std::vector<std::string> plots;
    if (!mpLibrary || mbDead) return plots;
    if (char** names = reinterpret_cast<TAllPlots>(mpAllPlots)())
        for (; *names; ++names)
            plots.emplace_back(*names);
    return plots;
}

// The new batch has no node count yet (-1), so OnNodeCount keeps the next analysis's first count.
// The exit flag is carried over, so every later batch still reports that ngspice exited.
TNgspice::TEvents TNgspice::TakeEvents() {
    std::lock_guard<std::mutex> guard(mLock);
    TEvents events = std::move(mEvents);
    mEvents = TEvents();
    mEvents.mnNodeCount = -1;
    mEvents.mbExited = events.mbExited;
    return events;
}

void TNgspice::OnOutput(const char* text) {
    std::string line = text;
    bool error = false;
    const bool stderrLine = line.compare(0, 7, "stderr ") == 0;
    if (line.compare(0, 7, "stdout ") == 0) {
        line.erase(0, 7);
        // ngspice's note that the next command joined the last background thread.
        if (line.compare(0, 38, "Background thread stopped with timeout") == 0) return;
    } else if (line.compare(0, 7, "stderr ") == 0) {
        line.erase(0, 7);
        error = line.compare(0, 5, "Error") == 0 || line.compare(0, 5, "error") == 0 ||
                line.find("could not find a valid modelname") != std::string::npos ||
                line.find("Simulation interrupted due to error") != std::string::npos;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::lock_guard<std::mutex> guard(mLock);
    if (error) {
        mEvents.mErrors.push_back(line);
        // "Error on line 2 or its substitute:" gives its reason on the error lines after it.
        const std::size_t end = line.find_last_not_of(' ');
        mnErrorLinesToJoin = end != std::string::npos && line[end] == ':' ? kMaxJoinedErrorLines : 0;
    } else if (stderrLine && mnErrorLinesToJoin > 0 && !mEvents.mErrors.empty()) {
        --mnErrorLinesToJoin;
        const std::size_t end = line.find_last_not_of(' ');
        std::string& joined = mEvents.mErrors.back();
        joined += '\n';
        joined.append(line, 0, end == std::string::npos ? 0 : end + 1);
    } else {
        mnErrorLinesToJoin = 0;
    }
    mEvents.mOutput.push_back(std::move(line));
}

void TNgspice::OnStatus(const char* text) {
    std::lock_guard<std::mutex> guard(mLock);
    mEvents.mStatus.emplace_back(text);
}

// Keeps only the first count of a batch.
void TNgspice::OnNodeCount(int count) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mEvents.mnNodeCount < 0) mEvents.mnNodeCount = count;
}

// The sink is read atomically because this runs on ngspice's thread while Release may clear it.
void TNgspice::OnAnalysis(const char* type) {
    if (TDataSink* sink = mpSink.load()) sink->OnAnalysis(type ? type : "");
}

void TNgspice::OnPoint(const void* data) {
    TDataSink* sink = mpSink.load();
    if (!sink) return;
    const auto* values = static_cast<const vecvaluesall*>(data);
    // A negative vector count gives an empty point; mPoint is reused from call to call.
    mPoint.resize(static_cast<std::size_t>(std::max(values->veccount, 0)));
    for (std::size_t i = 0; i < mPoint.size(); ++i) {
        const vecvalues* v = values->vecsa[i];
        mPoint[i] = {v->name, v->creal, v->cimag, v->is_scale, v->is_complex};
    }
    sink->OnPoint(mPoint);
}

// From now on Command and LoadCircuit fail, except for the halts Unload sends with evenDead.
void TNgspice::OnExit() {
    mbDead = true;
    std::lock_guard<std::mutex> guard(mLock);
    mEvents.mbExited = true;
}

void TNgspice::OnBackgroundRunning(bool running) {
    std::lock_guard<std::mutex> guard(mLock);
    mbBackground = running;
    // The id of the thread reporting its start is kept after its end report, because that thread
    // is still inside ngspice; AwaitThreadExit watches it.
    if (running) mnThread = static_cast<long>(syscall(SYS_gettid));
    if (!running) mEnded.notify_all();
}

} // namespace standin
