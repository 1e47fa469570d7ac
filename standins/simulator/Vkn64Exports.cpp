// The simulator library "vkn64.dll": one whole run per call of _varkon_main, on the caller's
// thread; _varkon_cleanup after each run.
#include "standins/simulator/core/Simulator.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ngspice exists once per process: runs take turns.
std::mutex gRunLock;

} // namespace

// The text is "varkon " and the simulator's options, in the ANSI code page (UTF-8 here).
extern "C" __attribute__((visibility("default"))) int _varkon_main(char* commandLine) {
    if (!commandLine) return standin::kExitUsage;
    std::unique_lock<std::mutex> guard(gRunLock, std::try_to_lock);
    if (!guard.owns_lock()) {
        std::cerr << "vkn64: a run is already under way in this process\n";
        return standin::kExitUsage;
    }
    std::vector<std::string> arguments = standin::gSplitCommandLine(commandLine, true);
    arguments.erase(arguments.begin());
    standin::TRunHost host;
    host.mbInProcess = true;
    return standin::gRunSimulator(arguments, host, std::cout, std::cerr);
}

// No process of a run (ngspice's, the utilities') outlives the clean-up: a run still under way
// loses it and ends, failed; it is given a moment to leave the library before its caller unloads
// it.
extern "C" __attribute__((visibility("default"))) void _varkon_cleanup(int) {
    standin::gCleanupSimulator();
    std::unique_lock<std::mutex> guard(gRunLock, std::try_to_lock);
    for (int i = 0; i < 100 && !guard.owns_lock(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        guard.try_lock();
    }
}
