// What the application settings sheet needs of the command server: start it on a port, ask
// whether its listen thread runs and whether it listens, and stop it. The shell registers the
// object that drives the real server; tests register fakes.
//
// Thread rule: GUI thread only (the server is started and stopped from there).
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>

class TServerControl;

namespace app {

enum TeServerState : int { ServerRunning = 1, ServerNotRunning = 2 };

class TServerControl {
public:
    virtual ~TServerControl() = default;
    // Starts the listen thread on the port (0: the server picks one); the state it reached.
    virtual TeServerState StartServer(UINT port) = 0;
    // Posts the quit message to a running listen thread; false when posting failed.
    virtual bool StopServer() = 0;
    // Whether the listen thread exists and is still active.
    virtual bool IsListenThreadRunning() = 0;
    // Whether a server object exists and listens; its port (0 without one).
    virtual bool IsServerListening() = 0;
    virtual UINT GetServerPort() = 0;
    // Waits up to timeoutMs until a just started listen thread has tried to listen; true when it
    // has or none runs. A control whose start is done when StartServer returns has nothing to wait for.
    virtual bool WaitForServerStart(DWORD) { return true; }
};

// The command server's own control object, as the sheet uses it. It must outlive the adapter.
std::unique_ptr<TServerControl> gAdaptServerControl(::TServerControl& control);

// Null until the shell (or a test) sets one.
TServerControl* gGetServerControl();
void gSetServerControl(TServerControl* control);

} // namespace app
