// One run of the ngspice host: the deck goes to ngspice, which reads it and runs its control
// blocks itself, and then what ngspice's batch mode does after reading a deck follows: the deck's
// analyses run again with the vectors its output lines need (host/BatchSaves.h: one at a time
// when the batch mode saves for each what the others do not get), and the bias point, the
// transfer functions and the ".print", ".plot" and ".four" lines are printed, as `ngspice -b`
// prints them; a deck that leaves no circuit fails, as in batch mode. Unlike batch mode, a deck
// without output lines whose control blocks ran no analysis still has its analyses run: the
// workbench shows their waveforms.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace standin::host {

struct THostInput {
    THostInput() = default;
    ~THostInput();
    THostInput(const THostInput&) = delete;
    THostInput& operator=(const THostInput&) = delete;

    std::map<std::string, std::string> mSettings;
    // The deck's ".width", ".four", ".plot", ".print", ".op", ".meas" and ".tf" lines, included
    // files' too, in the deck's order, as ngspice reads them (joined, without comments, in lower
    // case).
    std::vector<std::string> mOutputLines;
    // The deck's lines, written as they come into a file that exists in memory only and that
    // nothing ngspice starts inherits, for ngspice to read (or, with protected blocks, for this
    // process to open them first); -1 when none came.
    int mnDeck = -1;
    // Why the deck could not be kept; ngspice is then not given it.
    std::string msDeckError;
};

// Reads the simulator's frames from the descriptor up to the end of the input; false with a
// reason when the stream ends or breaks before, or a frame announces more than a frame may hold
// (refused at once, whatever follows).
bool gReadHostInput(int fd, THostInput& input, std::string& error);

// Runs the deck, telling the simulator over the descriptor what happens; the host's exit code.
int gRunHost(int fd, THostInput& input);

} // namespace standin::host
