#include "control/probe/ProbeServices.h"

#include "control/probe/Probe.h"

namespace control {

namespace {

class TProbeRequestImpl final : public simulation::TProbeRequest {
public:
    void SetTarget(int target) override { mProbe.SetTarget(static_cast<TeProbeTarget>(target)); }
    void SetArgumentText(const CStringU& text) override { mProbe.SetArgumentText(text); }
    // The request is delivered as any other; a started target has been waited for by then.
    bool Send(HWND sender, bool /*waitUntilReady*/, HWND* knownTarget) override {
        return mProbe.Send(sender, nullptr, knownTarget);
    }

private:
    TProbe mProbe;
};

} // namespace

std::unique_ptr<simulation::TProbeRequest> TProbeServicesImpl::CreateProbe() {
    return std::make_unique<TProbeRequestImpl>();
}

} // namespace control
