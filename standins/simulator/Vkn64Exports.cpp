// The simulator library "vkn64.dll": one whole run per call of _varkon_main, on the caller's
// thread; _varkon_cleanup after each run.
#include "standins/simulator/core/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// ngspice exists once per process: runs take turns.
std::mutex gRunLock;

// The params file of "-param_mode" is written by the command-line form, which carries the
// parameter model: this library stays free of it. The program lies beside the library.
bool WriteParamsBeside(const std::string& netlist, const std::string& outputLog, std::string& error) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&WriteParamsBeside), &info) == 0 || info.dli_fname == nullptr) {
        error = "The simulator cannot find its own folder to write the params file";
        return false;
    }
    std::string program = info.dli_fname;
    program = program.substr(0, program.find_last_of('/') + 1) + "vkncmd64.exe";
    std::string option = "--write_params";
    std::vector<char*> argv{program.data(), option.data(), const_cast<char*>(netlist.c_str()),
                            const_cast<char*>(outputLog.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        error = "Cannot start \"" + program + "\" to write the params file";
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "The params file beside \"" + outputLog + "\" could not be written";
        return false;
    }
    return true;
}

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
    if (std::find(arguments.begin(), arguments.end(), "-param_mode") != arguments.end())
        host.mAfterSimulation = [](const std::string& netlist, const std::string& outputLog,
                                   standin::TReportSink&, std::string& error) {
            return WriteParamsBeside(netlist, outputLog, error);
        };
    return standin::gRunSimulator(arguments, host, std::cout, std::cerr);
}

// No ngspice process outlives the clean-up: a run still under way loses its ngspice and ends,
// failed; it is given a moment to leave the library before its caller unloads it.
extern "C" __attribute__((visibility("default"))) void _varkon_cleanup(int) {
    standin::gCleanupSimulator();
    std::unique_lock<std::mutex> guard(gRunLock, std::try_to_lock);
    for (int i = 0; i < 100 && !guard.owns_lock(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        guard.try_lock();
    }
}
