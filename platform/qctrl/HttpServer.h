// The controls library's HTTP server framework: a server on one io_context that listens on the
// loopback addresses only (127.0.0.1, and ::1 on the same port when the host has it), keeps
// HTTP/1.1 connections open, reads each request whole and hands it to a request socket, whose
// HandleRequest answers through StuffStatus, StuffString, StuffHeader and StuffError.
//
// A connection is served only for a peer process of the server's account; others are closed
// without a reply. Headers over 8 KiB get 431, a body over 1 MiB 413, a request that cannot be
// parsed 501, each closing the connection; a request left without a status gets 503 and closes
// it. A new connection has 2 s to send its request line, and at most 16 wait for theirs, the
// oldest giving way to a newcomer; so idle connections cannot lock the server out. At most 32
// connections that sent a request are open: past that the one waiting longest for its next
// request, or still reading its request, gives way; one that is silent for 30 s is closed.
//
// Thread rule: everything runs on the thread that runs the server's io_context (the listen
// thread), except GetPort, IsListening and GetConnectionCount, which any thread may read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace httpserver {

class THttpSvr;

struct THttpSvrLimits {
    std::size_t mnMaxHeaderBytes = 8 * 1024;
    std::size_t mnMaxBodyBytes = 1024 * 1024;
    std::size_t mnMaxConnections = 32;
    std::chrono::milliseconds mIdleTimeout{30000};
    // Connections that have not sent a whole request line yet, and how long they may take.
    std::size_t mnMaxWaiting = 16;
    std::chrono::milliseconds mFirstLineTimeout{2000};
};

// One parsed request.
class TRequest {
public:
    virtual ~TRequest() = default;
    // The header's value (names compare without case); null when the request has none.
    const std::string* FindHeader(std::string_view name) const;
    // The text after the "?" of the target; null when the target has no "?".
    const char* GetQuery() const { return mbHasQuery ? msQuery.c_str() : nullptr; }

    std::string msMethod;
    std::string msQuery;
    bool mbHasQuery = false;
    std::string msBody;
    // Lower-case names, in the order received.
    std::vector<std::pair<std::string, std::string>> mHeaders;
    // Filled by the request socket's owner; the framework does not read it.
    std::string msPeerAddress;
    // The bytes of body a GET carried (0 for a proper one), whether the target had a query, and
    // whether reading went wrong.
    std::uint64_t mnGetTest = 0;
    std::uint32_t mnQueryWord = 0;
    std::uint32_t mnErrorWord = 0;
};

// One connection's handler of requests.
class TRequestSocket {
public:
    explicit TRequestSocket(THttpSvr& server) : mServer(server) {}
    virtual ~TRequestSocket();
    TRequestSocket(const TRequestSocket&) = delete;
    TRequestSocket& operator=(const TRequestSocket&) = delete;

    // Called for each complete request; the default answers 501. The result is not used.
    virtual bool HandleRequest();
    virtual TRequest* CreateRequest() { return new TRequest; }

    THttpSvr& GetServer() const { return mServer; }
    TRequest* GetRequest() const { return mpRequest.get(); }
    // 4 once the request, body included, has been read.
    std::uint32_t GetRequestState() const { return mnRequestState; }
    // "address:port" of the peer ("[address]:port" for IPv6).
    const std::string& GetPeerName() const { return msPeer; }

    void StuffStatus(unsigned status) { mnStatus = status; }
    void StuffString(std::string_view body) { msAnswer.append(body); }
    void StuffString(const char* body) { msAnswer.append(body); }
    // A page built for the answer is taken over, not copied.
    void StuffString(std::string&& body) {
        if (msAnswer.empty()) msAnswer = std::move(body);
        else msAnswer.append(body);
    }
    void StuffHeader(std::string_view name, std::string_view value) {
        mAnswerHeaders.emplace_back(name, value);
    }
    // An error answer without a body; the connection closes after it.
    void StuffError(unsigned status) {
        mnStatus = status;
        mbError = true;
        msAnswer.clear();
    }

private:
    friend class TSession;
    THttpSvr& mServer;
    std::unique_ptr<TRequest> mpRequest;
    std::uint32_t mnRequestState = 0;
    std::string msPeer;
    unsigned mnStatus = 0;
    bool mbError = false;
    std::string msAnswer;
    std::vector<std::pair<std::string, std::string>> mAnswerHeaders;
};

// The listening socket: makes a request socket for each accepted connection.
class TListenSocket {
public:
    explicit TListenSocket(THttpSvr& server) : mServer(server) {}
    virtual ~TListenSocket() = default;
    virtual TRequestSocket* CreateRequestSocket() { return new TRequestSocket(mServer); }
    THttpSvr& GetServer() const { return mServer; }

private:
    THttpSvr& mServer;
};

class THttpSvr {
public:
    // Port 0: one the system chooses, the same on both addresses.
    explicit THttpSvr(std::uint32_t port);
    virtual ~THttpSvr();
    THttpSvr(const THttpSvr&) = delete;
    THttpSvr& operator=(const THttpSvr&) = delete;

    virtual TListenSocket* CreateListenSocket() { return new TListenSocket(*this); }

    // Binds and starts accepting; false (IsListening false, the reason in GetLastError) when
    // 127.0.0.1 cannot be bound. ::1 is skipped when it cannot be bound.
    bool StartListening();
    // Closes the listening sockets and every connection. Not from inside a request's handling.
    void StopListening();

    // The bound port once listening (the constructor's port before).
    std::uint32_t GetPort() const { return mnPort.load(); }
    bool IsListening() const { return mbListening.load(); }
    // The host text of the links the server's pages carry.
    const std::string& GetHostName() const { return msHostName; }
    const std::string& GetLastError() const { return msLastError; }
    bool IsListeningOnIpv6() const { return mbIpv6; }
    // Every open connection, those still waiting for their request line included.
    std::size_t GetConnectionCount() const;

    // Before StartListening.
    void SetLimits(const THttpSvrLimits& limits) { mLimits = limits; }
    const THttpSvrLimits& GetLimits() const { return mLimits; }
    // The account whose processes are served (default: this process's effective uid).
    void SetAllowedOwner(uid_t owner) { mnOwner = owner; }
    uid_t GetAllowedOwner() const { return mnOwner; }

    boost::asio::io_context& GetIoContext();

private:
    friend class TSession;
    class TImpl;
    std::atomic<std::uint32_t> mnPort;
    std::atomic<bool> mbListening{false};
    std::string msHostName{"127.0.0.1"};
    std::string msLastError;
    bool mbIpv6 = false;
    THttpSvrLimits mLimits;
    uid_t mnOwner;
    std::unique_ptr<TImpl> mpImpl;
};

} // namespace httpserver
