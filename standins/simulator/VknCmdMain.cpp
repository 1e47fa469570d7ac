// The command-line simulator "vkncmd64.exe".
#include "standins/simulator/Initialize.h"
#include "standins/simulator/ParamMode.h"
#include "standins/simulator/RemoteRun.h"
#include "standins/simulator/core/Ngspice.h"
#include "standins/simulator/core/Simulator.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A write past a file-size limit (ulimit -f) fails as on a full disk instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The library form's parameter mode hands its params file to this program.
    if (arguments.size() == 3 && arguments[0] == "--write_params") {
        std::string error;
        if (standin::gWriteNetlistParams(arguments[1], arguments[2], error)) return standin::kExitSuccess;
        std::cerr << error << '\n';
        return standin::kExitFailed;
    }
    standin::TSimulatorOptions options;
    std::string error;
    if (!standin::gParseSimulatorOptions(arguments, options, error)) {
        std::cerr << error << '\n';
        return standin::kExitUsage;
    }
    // One run, then the process ends.
    standin::TNgspice::gShared().SetOneRunPerProcess();
    if (options.mbInitialize && !options.mbVersion) return standin::gInitializeUserData(std::cerr);
    if (options.mbRemote && !options.mbVersion && !options.mbArchive)
        return standin::gRunRemote(options, std::cerr);
    standin::TRunHost host;
    if (options.mbParamMode)
        host.mAfterSimulation = [](const std::string& netlist, const std::string& outputLog,
                                   standin::TReportSink&, std::string& error) {
            return standin::gWriteNetlistParams(netlist, outputLog, error);
        };
    return standin::gRunSimulator(arguments, host, std::cout, std::cerr);
}
