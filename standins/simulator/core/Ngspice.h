// The one adapter over ngspice's shared library. Every fresh copy of ngspice costs the process
// memory that unloading never gives back, so one copy serves all runs of a process: the adapter
// is built into a small shared object of its own that is never unloaded (vkn64.dll is loaded and
// unloaded around it, and ngspice's callbacks point into it), and between runs it puts ngspice
// back as it was after loading: no plots, no circuits, and the variables, functions, aliases,
// constants and random seed of a fresh copy. A copy that asked to be unloaded ("quit") or that
// cannot be put back is replaced by a fresh one.
// ngspice speaks through callbacks, partly on its background thread; the adapter collects what
// they say and hands it out with TakeEvents.
//
// Thread rule: one run at a time holds the adapter (Acquire ... Release) and drives it from one
// thread; Acquire and Release, whichever thread calls them, take turns under mHoldLock. The
// callbacks run on ngspice's threads and touch only the event store, the background flag and
// the thread id, under mLock, and the dead flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// Takes an analysis's vectors point by point as ngspice computes them, on ngspice's background
// thread.
class TDataSink {
public:
    struct TValue {
        const char* mpName;
        double mdReal;
        double mdImaginary;
        bool mbScale;
        bool mbComplex;
    };
    virtual ~TDataSink() = default;
    // A new analysis begins; `type` is its plot's name ("tran1", "ac2", "op1").
    virtual void OnAnalysis(const std::string& type) = 0;
    // One point: every vector the analysis keeps, in ngspice's order.
    virtual void OnPoint(const std::vector<TValue>& values) = 0;
};

class __attribute__((visibility("default"))) TNgspice {
public:
    struct TEvents {
        std::vector<std::string> mOutput; // lines, without ngspice's "stdout "/"stderr " marks
        // The lines among them that ngspice marks as errors, each with the lines of its reason.
        std::vector<std::string> mErrors;
        std::vector<std::string> mStatus; // status texts ("tran: 45.2%", "--ready--")
        int mnNodeCount = -1;             // from the vectors of the first analysis, -1 before it
        bool mbExited = false;            // ngspice asked to be unloaded
    };

    // The process's one adapter; it lives as long as the process.
    static TNgspice& gShared();

    TNgspice(const TNgspice&) = delete;
    TNgspice& operator=(const TNgspice&) = delete;

    // Takes the adapter for a run, with ngspice loaded and as after loading; its first events
    // are ngspice's greeting. False with a reason when ngspice cannot be loaded or another run
    // holds the adapter.
    bool Acquire(std::string& error);
    // Halts what still runs, puts ngspice back and frees the adapter for the next run. Also
    // serves a run that ended without releasing: it may be called whether or not it is held,
    // but not while another thread drives the adapter.
    void Release();
    // For a process that makes one run and ends: ngspice is not made ready for another run, which
    // costs a short run a quarter of its work. A later run loads it afresh.
    void SetOneRunPerProcess() { mbOneRun = true; }

    // Hands the netlist lines (the first is the title) to ngspice, which parses them at once.
    bool LoadCircuit(const std::vector<std::string>& lines);
    // Runs one control command ("run", "tran 1n 1u", "print v(out)") on ngspice's background
    // thread, where halting and resuming reach it.
    bool RunInBackground(const std::string& command);
    // Runs a short command ("setplot tran1", "print col v(out)") on the calling thread, once the
    // last background thread has left; false when ngspice refused it.
    bool Execute(const std::string& command);
    void Halt();
    void Resume();
    // True from RunInBackground or Resume until the background thread reported its end.
    bool IsRunning() const;
    // Waits until the background thread ended, at most `limit`; true when it has ended.
    bool WaitUntilEnded(std::chrono::milliseconds limit);
    // Prints every vector of the current plot into the output (for a bias point: the node
    // voltages and branch currents).
    void PrintAllVectors() { Command("print all"); }
    // The name of the current plot ("tran1", "op1"; "const" when no analysis produced one).
    std::string GetCurrentPlot() const;
    // The names of all plots, the latest first.
    std::vector<std::string> GetPlots() const;

    // Where the points of the analyses go; null for nowhere. Set only while nothing runs.
    void SetDataSink(TDataSink* sink) { mpSink = sink; }

    TEvents TakeEvents();
    static std::string gGetVersion();

private:
    friend struct TNgspiceTrampolines;
    // What "put back" compares: the listings of variables, functions and aliases and the
    // vectors of the constants plot, each sorted.
    struct TState {
        std::vector<std::string> mVariables;
        std::vector<std::string> mFunctions;
        std::vector<std::string> mAliases;
        std::vector<std::string> mConstants;
        bool operator==(const TState&) const = default;
    };

    TNgspice() = default;
    bool Load(std::string& error);
    void Unload();
    bool Reset();
    // Until the last background thread, which reported its end, is gone.
    void AwaitThreadExit();
    TState Snapshot();
    // The output lines of one command, taken out of the event store.
    std::vector<std::string> Listing(const char* command);
    // False when ngspice refused the command or asked to be unloaded; a copy that asked is only
    // spoken to `evenDead` on its way out.
    bool Command(const char* command, bool evenDead = false);
    void OnOutput(const char* text);
    void OnStatus(const char* text);
    void OnNodeCount(int count);
    void OnAnalysis(const char* type);
    void OnPoint(const void* values);
    void OnExit();
    void OnBackgroundRunning(bool running);

    void* mpLibrary = nullptr;
    void* mpInit = nullptr;
    void* mpCircuit = nullptr;
    void* mpCommand = nullptr;
    void* mpCurrentPlot = nullptr;
    void* mpAllVectors = nullptr;
    void* mpAllPlots = nullptr;
    TState mBaseline;
    std::vector<std::string> mGreeting;
    std::string msSeed; // the random seed of a fresh copy, empty when it has none
    bool mbDirty = false; // something was said to ngspice since it was last put back
    bool mbOneRun = false; // the process ends after its run: nothing is put back

    std::mutex mHoldLock; // guards mbHeld; held through Acquire and Release
    bool mbHeld = false;

    mutable std::mutex mLock; // guards mEvents, mbBackground, mnErrorLinesToJoin, mnThread
    std::condition_variable mEnded;
    TEvents mEvents;
    bool mbBackground = false;
    int mnErrorLinesToJoin = 0; // lines still to add to the last error
    long mnThread = 0; // the kernel id of the last background thread
    std::atomic<bool> mbDead{false};
    std::atomic<TDataSink*> mpSink{nullptr};
    std::vector<TDataSink::TValue> mPoint; // the background thread's, reused for every point
};

} // namespace standin
