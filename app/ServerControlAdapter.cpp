/*
 * Wraps the command server's own control object in the settings sheet's interface, turning its
 * states into ServerRunning or ServerNotRunning and forwarding the other queries. The adapter
 * holds only a reference, so the wrapped control must outlive it.
 */
#include "app/ServerControl.h"

#include "control/server/ServerControl.h"

namespace app {

namespace {

class TServerControlAdapter : public TServerControl {
public:
    explicit TServerControlAdapter(::TServerControl& control) : mControl(control) {}
    TeServerState StartServer(UINT port) override {
        // Any state other than running is reported as not running.
        return mControl.StartServer(port) == ServerRunning ? ServerRunning : ServerNotRunning;
    }
    // The server answers "not running" once the quit is posted.
    bool StopServer() override { return mControl.StopServer() == ServerNotRunning; }
    // Whether the listen thread runs is read from the server's state rather than from the thread
    // itself.
    bool IsListenThreadRunning() override { return mControl.GetServerState() == ServerRunning; }
    bool IsServerListening() override { return mControl.IsServerListening(); }
    UINT GetServerPort() override { return mControl.GetServerPort(); }
    bool WaitForServerStart(DWORD timeoutMs) override { return mControl.WaitForStart(timeoutMs); }

private:
    ::TServerControl& mControl;
};

} // namespace

std::unique_ptr<TServerControl> gAdaptServerControl(::TServerControl& control) {
    return std::make_unique<TServerControlAdapter>(control);
}

} // namespace app
