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

#include "standins/simulator/host/OutputMask.h"

#include <string>
#include <thread>

namespace standin::host {

class TMaskedOutput {
public:
    TMaskedOutput() = default;
    ~TMaskedOutput() { Stop(); }
    TMaskedOutput(const TMaskedOutput&) = delete;
    TMaskedOutput& operator=(const TMaskedOutput&) = delete;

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
