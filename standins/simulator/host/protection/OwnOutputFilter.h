// ngspice's process's own standard output and error, masked.
//
// What ngspice prints through its callbacks is masked by the run; but parts of its library print
// with the C library's printf (its matrix printer), its code models may too, and a deck's shell
// command writes to the same descriptors. In a run with protected blocks, descriptors 1 and 2 are
// a pipe of the host's own, which a thread reads, masks a line at a time with a copy of the run's
// mask, and passes on to what they were (the simulator's log): nothing the process writes reaches
// it unmasked.
//
// Thread rule: Start and Stop on the host's main thread; the reading thread owns its copy of the
// mask and the descriptor it writes to.
#pragma once

#include "standins/simulator/host/protection/OutputMask.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace standin::host {

// What the process writes, masked a line at a time as it comes. A line without a line feed is held
// up to kMaxHeldLine bytes, then passed through the mask and on in a piece that keeps back only
// what the mask needs whole (TOutputMask::CutPoint); where the mask hid a piece's end (a name,
// and the value beside it), the rest of that line is hidden too.
//
// Thread rule: one thread.
class TMaskedLines {
public:
    static constexpr std::size_t kMaxHeldLine = std::size_t{16} << 20;

    // `write`: the masked text, in pieces of any size.
    TMaskedLines(TOutputMask mask, std::function<void(std::string_view)> write)
        : mMask(std::move(mask)), mWrite(std::move(write)) {}

    void Take(std::string_view bytes);
    // The last line, when it has no line feed, is ended with one.
    void End();

private:
    void Hold(std::string_view part);
    void PassPiece();
    void EndLine(std::string_view rest);
    void Flush();

    TOutputMask mMask;
    std::function<void(std::string_view)> mWrite;
    std::string msHeld;         // the line so far, less what went on in pieces
    std::string msOut;          // whole lines, masked, written together
    bool mbPassedPiece = false; // of the line being held
    bool mbRestHidden = false;
};

class TOwnOutputFilter {
public:
    TOwnOutputFilter() = default;
    ~TOwnOutputFilter() { Stop(); }
    TOwnOutputFilter(const TOwnOutputFilter&) = delete;
    TOwnOutputFilter& operator=(const TOwnOutputFilter&) = delete;

    // False with a reason when the pipe or the thread cannot be made; the descriptors are then
    // left as they were.
    bool Start(const TOutputMask& mask, std::string& error);
    // What the process wrote so far is passed on; descriptors 1 and 2 lead nowhere from now on,
    // whatever a program the deck left running writes.
    void Stop();

private:
    void Pass(TOutputMask mask);

    int mnRead = -1;     // the pipe's end the thread reads
    int mnOriginal = -1; // where descriptors 1 and 2 led
    int mnStop = -1;     // an event that tells the thread to finish
    std::thread mReader;
};

} // namespace standin::host
