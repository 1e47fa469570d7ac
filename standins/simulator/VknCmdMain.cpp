// The command-line simulator "vkncmd64.exe". A simulation needs only the core, which starts fast;
// the packing, a remote run, the initialization and the writing of a params file are the
// utilities' ("vknutil", beside it).
#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/core/Simulator.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    standin::gOpenStandardDescriptors();
    // A file-size limit fails a write, which the run reports, instead of ending it without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return standin::gRunSimulator(arguments, standin::TRunHost{}, std::cout, std::cerr);
}
