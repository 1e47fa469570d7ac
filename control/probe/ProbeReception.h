// The main window's handling of the probe message: a run-simulation request addressed to this
// system queues a simulation of the netlist into the given folder ("run") or brings the window
// forward and opens the netlist; every other request for this system only loses its request
// file; requests for other programs are left alone. Runs on the GUI thread.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

// What reception reaches in the shell: the simulation manager bar, the main window and the
// application's document opening.
class TProbeReceiver {
public:
    virtual ~TProbeReceiver() = default;
    // TSimManagerBar::AddSimulation with its arguments, texts in the ANSI code page.
    virtual void AddSimulation(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                               std::uint32_t waveformOption, const CString& chartBook, bool bKeepAll,
                               bool bParamMode, const CString& database, const CString& outFile,
                               const CString& header, const CString& arguments) = 0;
    virtual void BringToFront() = 0;
    virtual void OpenDocument(const CString& path) = 0;
    // The pause before the second try at deleting the request file.
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The handler of the registered probe message: wParam is the request number; answers 0.
LRESULT gReceiveProbe(WPARAM requestNumber, TProbeReceiver& receiver);
