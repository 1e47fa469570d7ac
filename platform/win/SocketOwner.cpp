/*
 * Finds the uid that owns the peer socket of a connected TCP connection on this host. GetEnds
 * reads both addresses of the caller's socket into a TEnds, folding IPv4-mapped IPv6 addresses to
 * plain IPv4. gGetTcpPeerOwner then asks the kernel's socket-diagnostics netlink interface, and in
 * Any mode falls back to the /proc/net TCP tables when netlink cannot be asked. Both lookups
 * search for the peer's own socket by swapping the ends, because its local side is our peer side.
 * A TeFound result separates a definite "not owned" answer, which stops the search, from
 * "unavailable", which lets the next source try.
 */
#include "platform/win/SocketOwner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace win {

namespace {

// Both ends of a connection as the kernel's socket tables key them: addresses in network order,
// ports in host order.
struct TEnds {
    // mLocal and mPeer hold an IPv4 address in the first word only, with the other three words
    // zero.
    int mnFamily = 0;
    std::uint32_t mLocal[4] = {};
    std::uint32_t mPeer[4] = {};
    std::uint16_t mnLocalPort = 0;
    std::uint16_t mnPeerPort = 0;
};

// Fills the address words and the host-order port from one end; returns false for families other
// than IPv4 and IPv6.
bool ReadEnd(const sockaddr_storage& address, int& family, std::uint32_t (&words)[4],
             std::uint16_t& port) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        family = AF_INET;
        std::memcpy(words, &v4.sin_addr, 4);
        port = ntohs(v4.sin_port);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        family = AF_INET6;
        std::memcpy(words, &v6.sin6_addr, 16);
        port = ntohs(v6.sin6_port);
        // A dual-stack socket talks to an IPv4 peer, whose socket sits in the IPv4 table.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            family = AF_INET;
            words[0] = words[3];
            words[1] = words[2] = words[3] = 0;
        }
        return true;
    }
    return false;
}

bool GetEnds(int socket, TEnds& ends, std::string& error) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    // getpeername fails on an unconnected socket, so the two calls together require a connection.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        error = std::string("not a connected socket: ") + std::strerror(errno);
        return false;
    }
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM) {
        error = "not a TCP socket";
        return false;
    }
    int peerFamily = 0;
    // Families are compared after mapping, so a dual-stack socket talking to an IPv4 peer matches
    // when both of its ends are mapped.
    if (!ReadEnd(local, ends.mnFamily, ends.mLocal, ends.mnLocalPort) ||
        !ReadEnd(peer, peerFamily, ends.mPeer, ends.mnPeerPort) || peerFamily != ends.mnFamily) {
        error = "not an IPv4 or IPv6 connection";
        return false;
    }
    return true;
}

constexpr const char* kPeerClosed = "the peer has closed its end of the connection";
constexpr const char* kNoSuchPeer = "no socket of this host is the peer";

// What one source found: an answer (true or false) or that it could not be asked.
enum class TeFound { Owner, NotOwned, Unavailable };

// Owns a netlink socket and closes it on scope exit; copying is deleted, so the descriptor is
// closed once. A failed socket() leaves -1, which Get reports and the destructor skips.
class TNetlinkSocket {
public:
    TNetlinkSocket() : mnSocket(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~TNetlinkSocket() {
        if (mnSocket >= 0) close(mnSocket);
    }
    TNetlinkSocket(const TNetlinkSocket&) = delete;
    TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;
    int Get() const { return mnSocket; }

private:
    int mnSocket;
};

TeFound AskNetlink(const TEnds& ends, uid_t& owner, std::string& error) {
    TNetlinkSocket diag;
    if (diag.Get() < 0) {
        error = std::string("socket diagnostics: ") + std::strerror(errno);
        return TeFound::Unavailable;
    }
    // The kernel answers at once; the limit only keeps a broken kernel from holding the caller.
    timeval limit{1, 0};
    setsockopt(diag.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // The peer's own socket: its source is our peer end, its destination our local end.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = static_cast<std::uint8_t>(ends.mnFamily);
    request.sdiag_protocol = IPPROTO_TCP;
    // All states are requested, so a connection in any phase is found, including the closing ones;
    // the state is checked on the reply.
    request.idiag_states = ~0u;
    request.id.idiag_sport = htons(ends.mnPeerPort);
    request.id.idiag_dport = htons(ends.mnLocalPort);
    std::memcpy(request.id.idiag_src, ends.mPeer, sizeof ends.mPeer);
    std::memcpy(request.id.idiag_dst, ends.mLocal, sizeof ends.mLocal);
    // INET_DIAG_NOCOOKIE makes the kernel match by addresses and ports alone.
    request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // kernel is zeroed, so the message is addressed to the kernel itself.
    if (sendto(diag.Get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        error = std::string("socket diagnostics: ") + std::strerror(errno);
        return TeFound::Unavailable;
    }
    // One reply fits in this buffer, and its alignment keeps the header casts below valid.
    alignas(nlmsghdr) char answer[8192];
    ssize_t size;
    do {
        // A receive that times out after the 1-second limit ends with an error, and so the result
        // is Unavailable.
        size = recv(diag.Get(), answer, sizeof answer, 0);
    } while (size < 0 && errno == EINTR);
    if (size < 0) {
        error = std::string("socket diagnostics: ") + std::strerror(errno);
        return TeFound::Unavailable;
    }
    int length = static_cast<int>(size);
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
            // ENOENT means no socket has these ends; it is a definite answer, so the /proc tables
            // are not asked after it.
            if (code == ENOENT) {
                error = kNoSuchPeer;
                return TeFound::NotOwned;
            }
            error = std::string("socket diagnostics: ") + std::strerror(code);
            return TeFound::Unavailable;
        }
        // Messages of another type, or too short to hold an inet_diag_msg, are skipped.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The lookup falls back to a listening socket on the peer's port; only the connection
        // itself counts.
        if (found->id.idiag_sport != request.id.idiag_sport ||
            found->id.idiag_dport != request.id.idiag_dport ||
            std::memcmp(found->id.idiag_src, request.id.idiag_src, sizeof ends.mPeer) != 0 ||
            std::memcmp(found->id.idiag_dst, request.id.idiag_dst, sizeof ends.mLocal) != 0 ||
            found->idiag_state == TCP_LISTEN) {
            error = kNoSuchPeer;
            return TeFound::NotOwned;
        }
        // No process holds a socket without an inode; its owner then reads as root.
        if (found->idiag_inode == 0) {
            error = kPeerClosed;
            return TeFound::NotOwned;
        }
        // idiag_uid is the uid of the socket's owner as the kernel keeps it.
        owner = found->idiag_uid;
        return TeFound::Owner;
    }
    // The messages ran out without an answer or an error.
    error = "socket diagnostics: no answer for the peer";
    return TeFound::Unavailable;
}

// An address and port as the /proc tables print them: the address words as stored in memory.
std::string ProcNetEndpoint(const TEnds& ends, const std::uint32_t (&words)[4],
                            std::uint16_t port) {
    char text[64];
    if (ends.mnFamily == AF_INET)
        std::snprintf(text, sizeof text, "%08X:%04X", words[0], port);
    else
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2],
                      words[3], port);
    return text;
}

TeFound AskProcNet(const TEnds& ends, uid_t& owner, std::string& error) {
    const char* path = ends.mnFamily == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    std::ifstream table(path);
    if (!table) {
        error = std::string("cannot read ") + path;
        return TeFound::Unavailable;
    }
    // The peer's own line: its local address is our peer end.
    const std::string wantLocal = ProcNetEndpoint(ends, ends.mPeer, ends.mnPeerPort);
    const std::string wantRemote = ProcNetEndpoint(ends, ends.mLocal, ends.mnLocalPort);
    bool closed = false;
    std::string line;
    // The first line holds column titles and is skipped before the rows.
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        unsigned long timeout = 0;
        unsigned long inode = 0;
        // Columns are read in the table's order: slot, local, remote, state, the queues, timer,
        // retransmits, uid, timeout and inode; a row that does not parse is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (local != wantLocal || remote != wantRemote) continue;
        // A matching row without an inode marks a closed peer, but the scan goes on in case
        // another matching row has an inode.
        if (inode == 0) {
            closed = true;
            continue;
        }
        owner = static_cast<uid_t>(uid);
        return TeFound::Owner;
    }
    // owner is left untouched when no row answers.
    error = closed ? kPeerClosed : kNoSuchPeer;
    return TeFound::NotOwned;
}

} // namespace

// Any asks netlink first and reads /proc only when netlink is Unavailable; Netlink and ProcNet
// each ask their one source. A NotOwned answer ends the search in every mode.
bool gGetTcpPeerOwner(int socket, uid_t& owner, std::string& error, TeSocketOwnerSource source) {
    TEnds ends;
    if (!GetEnds(socket, ends, error)) return false;
    TeFound found = TeFound::Unavailable;
    if (source != TeSocketOwnerSource::ProcNet) found = AskNetlink(ends, owner, error);
    if (found == TeFound::Unavailable && source != TeSocketOwnerSource::Netlink)
        found = AskProcNet(ends, owner, error);
    return found == TeFound::Owner;
}

} // namespace win
