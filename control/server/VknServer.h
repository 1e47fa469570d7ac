// The command server's classes on the HTTP server framework: the server, its listening socket
// and the per-connection request socket whose HandleRequest is the dispatcher of the command
// protocol. A request reaches jobs only through SendMessage (WM_APP+1..7) to the application's
// main window; the "pid" command posts the shell's announcement through TServerAnnouncer.
//
// Thread rule: everything here runs on the listen thread, except gSetServerAnnouncer.
#pragma once

#include "platform/qctrl/HttpServer.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

// The shell's announcement record, as the "pid" command needs it.
class TServerAnnouncer {
public:
    // The registered message of the announcement; 0 while there is no record.
    virtual UINT GetAnnouncementMessage() = 0;

protected:
    ~TServerAnnouncer() = default;
};

// Set by the shell once its record exists, cleared before the record goes; null: "pid" posts
// nothing.
void gSetServerAnnouncer(TServerAnnouncer* pAnnouncer);

namespace vknserver {

class TVknServer : public httpserver::THttpSvr {
public:
    explicit TVknServer(std::uint32_t port) : THttpSvr(port) {}
    ~TVknServer() override = default;
    httpserver::TListenSocket* CreateListenSocket() override;
};

class TVknListenSocket : public httpserver::TListenSocket {
public:
    explicit TVknListenSocket(TVknServer& server) : TListenSocket(server) {}
    httpserver::TRequestSocket* CreateRequestSocket() override;
};

class TVknRequestSocket : public httpserver::TRequestSocket {
public:
    explicit TVknRequestSocket(httpserver::THttpSvr& server) : TRequestSocket(server) {}
    bool HandleRequest() override;
    httpserver::TRequest* CreateRequest() override { return new httpserver::TRequest; }
};

// Whether a browser's request may reach the commands: the Host names a loopback address with
// the server's port (or is absent), no cross-site or same-site fetch other than a user's
// top-level navigation, and no foreign Origin.
bool gIsRequestFromOwnPages(const httpserver::TRequest& request, std::uint32_t port);

} // namespace vknserver
