// "vknutil": what the command-line simulator hands over because it needs libraries a simulation
// does not: the params file of a run in parameter mode, the initialization of the per-user data,
// a remote run of a packed netlist and the packing of a netlist. It takes the simulator's command
// line.
#include "standins/simulator/Initialize.h"
#include "standins/simulator/NetlistArchive.h"
#include "standins/simulator/ParamMode.h"
#include "standins/simulator/RemoteRun.h"
#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/core/Simulator.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Started by the simulator, it ends with it (a remote run's simulator that is killed takes
    // its utilities and their ngspice with it).
    standin::gEndWithParent();
    standin::gOpenStandardDescriptors();
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--write_params") {
        std::string error;
        if (standin::gWriteNetlistParams(arguments[1], arguments[2], error))
            return standin::kExitSuccess;
        std::cerr << error << '\n';
        return standin::kExitFailed;
    }
    standin::TSimulatorOptions options;
    std::string error;
    if (!standin::gParseSimulatorOptions(arguments, options, error)) {
        std::cerr << error << '\n';
        return standin::kExitUsage;
    }
    if (options.mbInitialize) return standin::gInitializeUserData(std::cerr);
    if (options.mbRemote && !options.mbArchive) return standin::gRunRemote(options, std::cerr);
    if (options.mbArchive) return standin::gPackNetlist(options, std::cerr);
    std::cerr << "vknutil: nothing to do\n";
    return standin::kExitUsage;
}
