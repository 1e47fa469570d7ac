// The owner of a TCP peer, over real loopback connections, from each source the kernel offers.
#include "platform/win/SocketOwner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using win::gGetTcpPeerOwner;
using win::TeSocketOwnerSource;

// TFd owns one descriptor, with -1 meaning none, and closes it on destruction or on Reset. Copying
// is deleted, so each descriptor is closed only once.
class TFd {
public:
    explicit TFd(int fd = -1) : mnFd(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return mnFd; }
    // The held descriptor is closed before the new one is taken, so Reset() with no argument
    // closes an end early.
    void Reset(int fd = -1) {
        if (mnFd >= 0) close(mnFd);
        mnFd = fd;
    }

private:
    int mnFd;
};

// A listener on the loopback address of one family, and connections to it.
class TLoopback {
public:
    // The listener binds to port 0 so the kernel picks a free port. getsockname then reads that
    // port back into mnPort for Connect.
    explicit TLoopback(int family) : mnFamily(family) {
        mListener.Reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_storage at = Address(0);
        // IPV6_V6ONLY keeps the IPv6 listener to IPv6 connections alone.
        if (family == AF_INET6) {
            const int only = 1;
            setsockopt(mListener.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        socklen_t size = sizeof at;
        // The && chain stops at the first failing call, and mbReady is true only if bind, listen
        // and getsockname all succeed.
        mbReady = bind(mListener.Get(), reinterpret_cast<sockaddr*>(&at), Size()) == 0 &&
                  listen(mListener.Get(), 8) == 0 &&
                  getsockname(mListener.Get(), reinterpret_cast<sockaddr*>(&at), &size) == 0;
        mnPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(at).sin_port
                                         : reinterpret_cast<sockaddr_in6&>(at).sin6_port);
    }
    bool IsReady() const { return mbReady; }

    // A new connection to the listener (-1 on failure).
    int Connect() const {
        const int fd = socket(mnFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage at = Address(mnPort);
        if (connect(fd, reinterpret_cast<sockaddr*>(&at), Size()) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Accept blocks until a connection is pending and returns -1 on failure.
    int Accept() const { return accept4(mListener.Get(), nullptr, nullptr, SOCK_CLOEXEC); }

private:
    // Address builds the loopback address of the listener's family, with the port in network byte
    // order. Port 0 asks the kernel for any free port.
    sockaddr_storage Address(unsigned port) const {
        sockaddr_storage at{};
        if (mnFamily == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(at);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(static_cast<uint16_t>(port));
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(at);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(static_cast<uint16_t>(port));
            v6.sin6_addr = in6addr_loopback;
        }
        return at;
    }
    // bind and connect are given the length of the family's own struct, not that of
    // sockaddr_storage.
    socklen_t Size() const {
        return mnFamily == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    }

    int mnFamily;
    TFd mListener;
    unsigned mnPort = 0;
    bool mbReady = false;
};

// Both ends of a fresh loopback connection; false when one could not be made.
bool ConnectedPair(int family, TFd& client, TFd& server) {
    // The connect completes through the listen backlog before accept, so one thread builds the
    // pair. The listener closes on return, and both ends stay open.
    TLoopback loopback(family);
    if (!loopback.IsReady()) return false;
    client.Reset(loopback.Connect());
    server.Reset(loopback.Accept());
    return client.Get() >= 0 && server.Get() >= 0;
}

struct TCase {
    int family;
    TeSocketOwnerSource source;
    const char* name;
};

// Each family is paired with each of the three sources, six cases in all, and the list is built
// once.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {AF_INET, TeSocketOwnerSource::Any, "IPv4, any source"},
        {AF_INET, TeSocketOwnerSource::Netlink, "IPv4, netlink"},
        {AF_INET, TeSocketOwnerSource::ProcNet, "IPv4, /proc/net/tcp"},
        {AF_INET6, TeSocketOwnerSource::Any, "IPv6, any source"},
        {AF_INET6, TeSocketOwnerSource::Netlink, "IPv6, netlink"},
        {AF_INET6, TeSocketOwnerSource::ProcNet, "IPv6, /proc/net/tcp6"},
    };
    return cases;
}

// Each end's peer is the other end, and both belong to this process, so the owner must be the
// effective uid.
TEST(SocketOwnerTest, BothEndsOfALoopbackConnectionAreOurs) {
    for (const TCase& c : Cases()) {
        TFd client;
        TFd server;
        ASSERT_TRUE(ConnectedPair(c.family, client, server)) << c.name;
        for (int end : {server.Get(), client.Get()}) {
            // The owner is preset to a value other than ours, so a success that never writes it
            // would show up.
            uid_t owner = 12345;
            std::string error;
            EXPECT_TRUE(gGetTcpPeerOwner(end, owner, error, c.source)) << c.name << ": " << error;
            EXPECT_EQ(owner, geteuid()) << c.name;
        }
    }
}

TEST(SocketOwnerTest, APeerThatHasClosedItsEndIsNotAnyonesAnyMore) {
    for (const TCase& c : Cases()) {
        TFd client;
        TFd server;
        ASSERT_TRUE(ConnectedPair(c.family, client, server)) << c.name;
        client.Reset();
        // The close has reached us; the peer's socket lingers in the kernel without an owner.
        pollfd wait{server.Get(), POLLIN, 0};
        // poll waits up to 60 s for the close to arrive, and a recv of 0 confirms end-of-file
        // before the query.
        ASSERT_EQ(poll(&wait, 1, 60000), 1) << c.name;
        char byte;
        ASSERT_EQ(recv(server.Get(), &byte, 1, 0), 0) << c.name;
        uid_t owner = 12345;
        std::string error;
        EXPECT_FALSE(gGetTcpPeerOwner(server.Get(), owner, error, c.source)) << c.name;
        EXPECT_EQ(error, "the peer has closed its end of the connection") << c.name;
        // On failure the owner must stay untouched, and the error must be exactly that sentence.
        EXPECT_EQ(owner, 12345u) << c.name;
    }
}

TEST(SocketOwnerTest, WhatIsNotAConnectedTcpSocketIsRefused) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    TFd readEnd(pipeEnds[0]);
    TFd writeEnd(pipeEnds[1]);
    TFd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    TFd datagram(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a datagram socket to port 9 needs no listener. It yields a connected socket that
    // is not TCP.
    ASSERT_EQ(connect(datagram.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    const std::vector<std::pair<int, const char*>> cases = {
        {readEnd.Get(), "not a connected socket"},
        {unconnected.Get(), "not a connected socket"},
        {datagram.Get(), "not a TCP socket"},
        {-1, "not a connected socket"},
    };
    for (const auto& [fd, reason] : cases) {
        uid_t owner = 0;
        std::string error;
        EXPECT_FALSE(gGetTcpPeerOwner(fd, owner, error)) << reason;
        // rfind at position 0 is a prefix test, so the error may carry detail after the reason.
        EXPECT_EQ(error.rfind(reason, 0), 0u) << error;
    }
}

// Needs the right to change the account of a child process.
TEST(SocketOwnerTest, APeerOfAnotherAccountIsToldApart) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can connect as another account";
    constexpr uid_t kNobody = 65534;
    for (const TCase& c : Cases()) {
        TLoopback loopback(c.family);
        ASSERT_TRUE(loopback.IsReady()) << c.name;
        int release[2];
        ASSERT_EQ(pipe(release), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child sets the group before the user, because after setuid it could no longer change
        // its group. It then blocks reading the release pipe, so its connection stays open while
        // the parent queries.
        if (child == 0) {
            // Connects as nobody and holds the connection until the parent has looked.
            close(release[1]);
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
            const int fd = loopback.Connect();
            char byte;
            const ssize_t ignored = read(release[0], &byte, 1);
            (void)ignored;
            // Exit 2 means the account switch failed and 3 means the connect failed, so a nonzero
            // status at the waitpid says which.
            _exit(fd >= 0 ? 0 : 3);
        }
        close(release[0]);
        TFd server(loopback.Accept());
        uid_t owner = 0;
        std::string error;
        EXPECT_TRUE(gGetTcpPeerOwner(server.Get(), owner, error, c.source)) << c.name << error;
        EXPECT_EQ(owner, kNobody) << c.name;
        // Closing the write end releases the child. waitpid then reaps it and checks that it
        // exited with 0.
        close(release[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
}

} // namespace
