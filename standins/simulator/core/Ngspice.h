// The one adapter over ngspice's shared library. The library is opened at run time, one copy per
// adapter, and closed with it: ngspice keeps process-wide state that only a fresh copy resets, so
// every run gets its own. ngspice speaks through callbacks, partly on its background thread;
// the adapter collects what they say and hands it out with TakeEvents.
//
// Thread rule: one thread drives the adapter; the callbacks run on ngspice's threads and touch
// only the event store, under its lock. At most one adapter exists at a time in a process.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class TNgspice {
public:
    struct TEvents {
        std::vector<std::string> mOutput; // lines, without ngspice's "stdout "/"stderr " marks
        std::vector<std::string> mErrors; // the lines among them that ngspice marks as errors
        std::vector<std::string> mStatus; // status texts ("tran: 45.2%", "--ready--")
        int mnNodeCount = -1;             // from the vectors of the first analysis, -1 before it
        bool mbExited = false;            // ngspice asked to be unloaded
    };

    TNgspice() = default;
    ~TNgspice();
    TNgspice(const TNgspice&) = delete;
    TNgspice& operator=(const TNgspice&) = delete;

    bool Load(std::string& error);
    // Closes the library; a running analysis is halted first.
    void Unload();
    bool IsLoaded() const { return mpLibrary != nullptr; }

    // Hands the netlist lines (the first is the title) to ngspice, which parses them at once.
    bool LoadCircuit(const std::vector<std::string>& lines);
    // Starts the analyses of the netlist on ngspice's background thread.
    bool Start();
    void Halt();
    void Resume();
    bool IsRunning() const;
    // Prints every vector of the current plot into the output (for a bias point: the node
    // voltages and branch currents).
    void PrintAllVectors() { Command("print all"); }
    // The name of the current plot ("tran1", "op1"; "const" when no analysis produced one).
    std::string GetCurrentPlot() const;

    TEvents TakeEvents();
    static std::string gGetVersion();

private:
    friend struct TNgspiceTrampolines;
    bool Command(const char* command);
    void OnOutput(const char* text);
    void OnStatus(const char* text);
    void OnNodeCount(int count);
    void OnExit();
    void OnBackgroundRunning(bool running);

    void* mpLibrary = nullptr;
    void* mpInit = nullptr;
    void* mpCircuit = nullptr;
    void* mpCommand = nullptr;
    void* mpRunning = nullptr;
    void* mpCurrentPlot = nullptr;

    std::mutex mLock; // guards mEvents
    TEvents mEvents;
    std::atomic<bool> mbDead{false};
    std::atomic<bool> mbBackground{false};
};

} // namespace standin
