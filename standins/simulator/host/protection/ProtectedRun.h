// What ngspice's process does for a deck with protected blocks, around the batch mode's run
// (host/HostRun.h). Before ngspice starts, the process makes itself unreadable and loads no code
// of the user's. Before ngspice reads the deck, the blocks of every file it reads are opened and
// what they define renamed (ProtectedDeck.h), the masks, the guards of its commands and reads and
// the filter of its own output are set up, and the blocks' own output lines are taken out of the
// deck's. After each analysis the plots lose the blocks' vectors.
//
// Thread rule: the host's main thread.
#pragma once

#include "standins/simulator/host/Ngspice.h"
#include "standins/simulator/host/protection/OutputMask.h"
#include "standins/simulator/host/protection/OwnOutputFilter.h"
#include "standins/simulator/host/protection/ReadGuard.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin::host {

class TProtectedRun {
public:
    // `print` and `printError`: a line of the run's standard output and error.
    TProtectedRun(TNgspice& ngspice, std::function<void(const std::string&)> print,
                  std::function<void(const std::string&)> printError);

    // Before ngspice starts; false with the reason.
    bool Guard(std::string& failure);
    // Opens the blocks of the netlist `name` (its lines `deck`) and of every file it includes;
    // `outputLines`, the deck's with a mark where each of its blocks stands, lose the blocks' own.
    // False with the reason.
    bool Open(const std::string& name, std::vector<std::string> deck,
              std::vector<std::string>& outputLines, std::string& failure);
    // The name under which ngspice reads the deck from memory.
    const std::string& DeckName() const { return msDeckName; }

    // A line of what ngspice prints through its callbacks, masked.
    std::string Masked(std::string_view line) { return mMask.Line(line); }
    // An analysis began: its plot and its scale.
    void OnAnalysis(std::string_view plot, std::string_view scale) {
        mScales[std::string(plot)] = std::string(scale);
    }
    // What the process printed itself reaches the log; from now on nothing does.
    void StopOwnOutput() { mOwnOutput.Stop(); }

private:
    void TakeOutHiddenVectors();

    TNgspice& mNgspice;
    std::function<void(const std::string&)> mPrint;
    std::function<void(const std::string&)> mPrintError;
    TOutputMask mMask;
    std::unique_ptr<TReadGuard> mpReadGuard;
    TOwnOutputFilter mOwnOutput;
    std::string msDeckName;
    std::map<std::string, std::string> mScales; // of each plot, as its analysis began
};

} // namespace standin::host
