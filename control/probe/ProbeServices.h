// The probe requests the simulation manager sends (the waveform viewer's launch), served by
// TProbe. The shell installs them at start-up.
#pragma once

#include "simulation/ShellServices.h"

namespace control {

class TProbeServicesImpl final : public simulation::TProbeServices {
public:
    std::unique_ptr<simulation::TProbeRequest> CreateProbe() override;
};

} // namespace control
