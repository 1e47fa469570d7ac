// The command-line simulator "vkncmd64.exe". A simulation needs only the core, which starts fast;
// the packing, a remote run, the initialization and the writing of a params file are the
// utilities' ("vknutil", beside it), which this program becomes for them.
#include "standins/simulator/core/Siblings.h"
#include "standins/simulator/core/Simulator.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // A file-size limit fails a write, which the run reports, instead of ending it without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    standin::TSimulatorOptions options;
    std::string error;
    const bool parsed = !arguments.empty() && arguments[0] == "--write_params"
                            ? false
                            : standin::gParseSimulatorOptions(arguments, options, error);
    const bool utility = (!arguments.empty() && arguments[0] == "--write_params") ||
                         (parsed && !options.mbVersion &&
                          (options.mbInitialize || options.mbRemote || options.mbArchive));
    if (utility) {
        std::string program = standin::gSiblingPath(standin::kUtilities);
        argv[0] = program.data();
        execv(program.c_str(), argv);
        std::cerr << "Cannot start \"" << program << "\": " << std::strerror(errno) << '\n';
        return standin::kExitUsage;
    }
    if (!parsed) {
        std::cerr << error << '\n';
        return standin::kExitUsage;
    }
    standin::TRunHost host;
    if (options.mbParamMode)
        host.mAfterSimulation = [](const std::string& netlist, const std::string& outputLog,
                                   standin::TReportSink&, std::string& error) {
            return standin::gWriteParamsBeside(netlist, outputLog, error);
        };
    return standin::gRunSimulator(arguments, host, std::cout, std::cerr);
}
