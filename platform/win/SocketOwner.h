// Who is at the other end of a TCP connection on this host: the account (uid) that owns the
// peer's socket. A loopback server uses it to serve the processes of its own user only, since a
// token on a command line can be read by every user of the host.
//
// The kernel is asked through its socket-diagnostics netlink interface, which finds the one
// socket by its addresses; when that is not available, /proc/net/tcp and /proc/net/tcp6 are read.
//
// A peer that has already closed its end cannot be told any more (the kernel keeps no owner for
// a socket that no process holds): the answer is then a failure, never a guess. A client that
// wants to be served must keep its end open until it has its answer.
//
// Thread rule: every call may run on any thread.
#pragma once

#include <string>
#include <sys/types.h>

namespace win {

enum class TeSocketOwnerSource {
    Any,     // netlink, then the /proc tables
    Netlink, // only the socket-diagnostics netlink interface
    ProcNet, // only /proc/net/tcp and /proc/net/tcp6
};

// The owner of the peer of the connected TCP socket `socket` (IPv4 or IPv6); false, with a reason
// in `error`, when the peer is not a socket of this host that some process holds, or when the
// kernel does not say.
bool gGetTcpPeerOwner(int socket, uid_t& owner, std::string& error,
                      TeSocketOwnerSource source = TeSocketOwnerSource::Any);

} // namespace win
