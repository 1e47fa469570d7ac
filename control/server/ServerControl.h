// Start, stop and state of the command server for the application object, which forwards its
// StartServer, StopServer, GetServerState, GetServerPort and IsServerListening here.
//
// Thread rule: GUI thread only. The port and listening flag come from the listen thread's
// publication, never from the server object itself.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>

class TListenThread;
class TServerPublication;

// The port start-up uses: VARKON_SERVER_PORT when it holds a port number (0 included), else 5885.
std::uint32_t gGetServerStartPort();

class TServerControl {
public:
    TServerControl();
    // Posts the quit without waiting, as the application's end does.
    ~TServerControl();
    TServerControl(const TServerControl&) = delete;
    TServerControl& operator=(const TServerControl&) = delete;

    // 1 when a server thread runs afterwards (a running one keeps its port), 2 when no thread can
    // be made, or when a thread told to quit is still running after 5 s. Messages sent to the
    // calling thread are handled while it waits for such a thread.
    int StartServer(std::uint32_t port);
    // 2 when the server is not running or the quit was posted; 1 when it could not be posted.
    int StopServer();
    // 1 while the listen thread runs, else 2.
    int GetServerState() const;
    // The bound port while a server exists, else 0.
    std::uint32_t GetServerPort() const;
    bool IsServerListening() const;
    // Waits up to timeoutMs for a started listen thread to have tried to listen; true when it
    // has, or when no thread runs. A peer told that the program runs may ask for the port at once.
    bool WaitForStart(DWORD timeoutMs);
    // For the shell's exit, after win::gCancelSentMessages: posts the quit and waits up to
    // timeoutMs for the thread to end; true when it has.
    bool StopAndWait(DWORD timeoutMs = 5000);

private:
    bool WaitForEnd(DWORD timeoutMs);
    TListenThread* mpListenThread = nullptr;
    std::shared_ptr<TServerPublication> mpPublication;
    bool mbQuitPosted = false;
};
