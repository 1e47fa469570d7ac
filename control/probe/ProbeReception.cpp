/*
 * Loads the request whose number came with the message and acts only when it loaded and targets
 * this system. Only run-simulation requests do anything beyond that. The request file of every
 * such request is then removed, whatever its kind.
 */
#include "control/probe/ProbeReception.h"

#include "control/probe/Probe.h"
#include "control/probe/ProbePaths.h"

#include "foundation/PathFunctions.h"

#include <unistd.h>

namespace {

// The pause before the one retry at removing the request file.
constexpr DWORD kDeleteRetryMs = 400;
constexpr std::uint32_t kSimulationKind = 1;
constexpr std::uint32_t kNoWaveforms = 2;

// A second failure is ignored and the file stays.
void DeleteRequestFile(std::uint64_t number, TProbeReceiver& receiver) {
    const CString path = TProbe::GetRequestFilePath(number).ToUtf8();
    if (unlink(path.GetString()) == 0) return;
    receiver.Sleep(kDeleteRetryMs);
    unlink(path.GetString());
}

} // namespace

LRESULT gReceiveProbe(WPARAM requestNumber, TProbeReceiver& receiver) {
    const auto number = static_cast<std::uint64_t>(requestNumber);
    TProbe probe(number);
    // Returning here leaves the file in place for the program it was meant for.
    if (!probe.IsLoaded() || probe.GetTarget() != ProbeTargetVarkon) return 0;
    if (probe.GetKind() == cnProbeRunSimulation) {
        const CStringU netlist = probe.GetName();
        const CStringU folder = probe.GetContext();
        if (probe.GetArgument() == CStringU("run")) {
            gCreateDirectoryTree(folder);
            // The log lands in the requested folder, named from the netlist's file name with its
            // extension changed to "log". The folder is created first, so the path can be written
            // to.
            const CStringU outFile = gJoinProbePath(
                folder, gChangePathExtension(gGetPathFileName(netlist), CStringU("log")));
            receiver.AddSimulation(netlist.ToAnsi(), 0, kSimulationKind, kNoWaveforms, CString(), false,
                                   false, folder.ToAnsi(), outFile.ToAnsi(), CString(), CString());
        } else {
            receiver.BringToFront();
            receiver.OpenDocument(netlist.ToAnsi());
        }
    }
    DeleteRequestFile(number, receiver);
    return 0;
}
