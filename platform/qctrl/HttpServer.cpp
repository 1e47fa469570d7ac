/*
 * Implements THttpSvr on one Boost.Asio io_context with Beast parsing. StartListening binds the
 * loopback acceptors, and each accepted socket whose peer belongs to the allowed uid becomes a
 * shared TSession. The session reads a request line and is admitted against the connection limit.
 * It then parses the whole request, fills the request socket's TRequest, calls HandleRequest and
 * writes the answer, then loops for the next request. TImpl holds the bookkeeping that decides
 * which connection gives way at a limit, and each session stays alive through the shared_ptr
 * captured in its pending handler.
 */
#include "platform/qctrl/HttpServer.h"

#include "platform/win/SocketOwner.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <list>
#include <optional>
#include <unistd.h>
#include <unordered_set>

namespace httpserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Ports tried for one that is free on both loopback addresses.
constexpr int kListenAttempts = 16;
// Read at a time while waiting for a request line: little of a body comes with it.
constexpr std::size_t kLineReadBytes = 4096;

// Lowers byte by byte through unsigned char, so bytes above 0x7F never reach tolower as negative
// values.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string PeerText(const tcp::endpoint& peer) {
    return peer.address().is_v6()
               ? "[" + peer.address().to_string() + "]:" + std::to_string(peer.port())
               : peer.address().to_string() + ":" + std::to_string(peer.port());
}

} // namespace

class TSession;

// Bookkeeping shared by all sessions on the io_context's thread. mnAdmitted counts sessions that
// got past their request line and have not left, and that is the count mnMaxConnections limits.
class THttpSvr::TImpl {
public:
    explicit TImpl(THttpSvr& owner) : mOwner(owner) {}
    void Accept(tcp::acceptor& acceptor);
    void Admit(tcp::socket socket);

    THttpSvr& mOwner;
    // Destroyed in reverse: the listeners, then the context with the connections its handlers
    // hold, which leave the set and the lists as they go.
    std::unordered_set<TSession*> mSessions;
    // The set's size, for any thread to read.
    std::atomic<std::size_t> mnSessions{0};
    // Connections without a request line yet, oldest first; and those that sent one and are not
    // writing an answer (waiting for their next request or still reading this one), longest first.
    std::list<TSession*> mWaiting;
    std::list<TSession*> mEvictable;
    std::size_t mnAdmitted = 0;
    // A concurrency hint of 1 because one thread runs the context. The work guard below keeps
    // run() from returning while no connection is open.
    asio::io_context mIo{1};
    asio::executor_work_guard<asio::io_context::executor_type> mWork{mIo.get_executor()};
    // Made on the first StartListening and kept across later restarts.
    std::unique_ptr<TListenSocket> mpListenSocket;
    std::vector<std::unique_ptr<tcp::acceptor>> mAcceptors;
};

// One connection: reads requests one after the other and answers each before the next.
class TSession : public std::enable_shared_from_this<TSession> {
public:
    // Each session enters the set and the waiting list as it is built. mEntry stays valid because
    // list iterators survive other insertions and erasures.
    TSession(tcp::socket socket, THttpSvr& server, std::unique_ptr<TRequestSocket> handler,
             std::string peer)
        : mStream(std::move(socket)), mServer(server), mImpl(*server.mpImpl),
          mpHandler(std::move(handler)) {
        mpHandler->msPeer = std::move(peer);
        mImpl.mSessions.insert(this);
        mImpl.mnSessions = mImpl.mSessions.size();
        mEntry = mImpl.mWaiting.insert(mImpl.mWaiting.end(), this);
    }
    // Runs when the last handler holding the shared_ptr ends. Leave does nothing for a session
    // that already left, so an evicted session is then only erased from the set.
    ~TSession() {
        Leave();
        mImpl.mSessions.erase(this);
        mImpl.mnSessions = mImpl.mSessions.size();
    }

    void Read() {
        // A fresh parser per request, with the limits set before any byte reaches it.
        mParser.emplace();
        mParser->header_limit(static_cast<std::uint32_t>(mServer.mLimits.mnMaxHeaderBytes));
        mParser->body_limit(mServer.mLimits.mnMaxBodyBytes);
        // A new connection (Waiting) gets the short first-line timeout; one that already answered
        // (Idle) gets the idle timeout for its next request.
        mStream.expires_after(meStanding == TeStanding::Waiting ? mServer.mLimits.mFirstLineTimeout
                                                                : mServer.mLimits.mIdleTimeout);
        ReadRequestLine();
    }

    void Close() {
        beast::error_code ignored;
        mStream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        mStream.socket().close(ignored);
    }

    // Makes room for another connection: this one is closed unanswered.
    void Evict() {
        Leave();
        Close();
    }

private:
    enum class TeStanding { Waiting, Reading, Writing, Idle, Leaving };

    // Out of the counts and lists; its handlers still end as the socket's close makes them.
    void Leave() {
        // A second call, as from Evict and later the destructor, does nothing.
        if (meStanding == TeStanding::Leaving) return;
        // A Waiting session was never admitted, so only the others give back an admitted slot.
        if (meStanding == TeStanding::Waiting) mImpl.mWaiting.erase(mEntry);
        else --mImpl.mnAdmitted;
        // A Writing session is in neither list, so its mEntry is left alone.
        if (meStanding == TeStanding::Reading || meStanding == TeStanding::Idle) mImpl.mEvictable.erase(mEntry);
        meStanding = TeStanding::Leaving;
    }

    void BecomeEvictable(TeStanding standing) {
        meStanding = standing;
        // Appended at the back, so the front is the session that entered Reading or Idle earliest.
        mEntry = mImpl.mEvictable.insert(mImpl.mEvictable.end(), this);
    }

    // Reads until the buffer holds a whole request line; a request sent right behind the last one
    // may already be there.
    void ReadRequestLine() {
        // After Leave nothing more is read.
        if (meStanding == TeStanding::Leaving) return;
        const std::string_view buffered(static_cast<const char*>(mBuffer.data().data()), mBuffer.size());
        // Only a line feed is looked for here; the parser checks the line itself later, taking the
        // bytes already in mBuffer.
        if (buffered.find('\n') != std::string_view::npos) return OnRequestLine();
        const std::size_t limit = mServer.mLimits.mnMaxHeaderBytes;
        // With the 8 KiB default, 8192 buffered bytes without a line feed get 431 and no further
        // read.
        if (buffered.size() >= limit) {
            Leave();
            // Leave frees the slot first; with the standing Leaving, the write's handler closes
            // after the 431 goes out.
            return Send(431, {}, "", false);
        }
        // Reads at most 4096 bytes and never past the header limit: with 6000 buffered and a limit
        // of 8192, room is 2192.
        const std::size_t room = std::min(kLineReadBytes, limit - buffered.size());
        mStream.async_read_some(mBuffer.prepare(room),
                                [self = shared_from_this()](beast::error_code error, std::size_t size) {
                                    // Bytes are committed before the error check. Any error, the
                                    // first-line timeout included, closes without an answer.
                                    self->mBuffer.commit(size);
                                    if (error) return self->Close();
                                    self->ReadRequestLine();
                                });
    }

    void OnRequestLine() {
        if (meStanding == TeStanding::Waiting) {
            // Admission happens only at the request line. A full server evicts its longest-waiting
            // evictable connection, and with none to evict the newcomer itself is closed
            // unanswered.
            if (mImpl.mnAdmitted >= mServer.mLimits.mnMaxConnections) {
                if (mImpl.mEvictable.empty()) {
                    Evict();
                    return;
                }
                mImpl.mEvictable.front()->Evict();
            }
            mImpl.mWaiting.erase(mEntry);
            ++mImpl.mnAdmitted;
        } else {
            // An Idle session leaves its Idle place and goes to the back again as Reading.
            mImpl.mEvictable.erase(mEntry);
        }
        BecomeEvictable(TeStanding::Reading);
        // From here the whole request, body included, has the idle timeout to arrive.
        mStream.expires_after(mServer.mLimits.mIdleTimeout);
        http::async_read(mStream, mBuffer, *mParser,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->OnRead(error);
                         });
    }

    void OnRead(beast::error_code error) {
        // An evicted session only closes; a request its parser finished is never handed on.
        if (meStanding == TeStanding::Leaving) return Close();
        if (error == http::error::header_limit) return Send(431, {}, "", false);
        if (error == http::error::body_limit) return Send(413, {}, "", false);
        // End of stream, timeout and aborted or reset sockets close without an answer.
        if (error == http::error::end_of_stream || error == beast::error::timeout ||
            error == asio::error::operation_aborted || error == asio::error::connection_reset ||
            error == asio::error::eof || error == asio::error::bad_descriptor)
            return Close();
        if (error) {
            // Bytes that are not a request: nothing of it reaches the handler.
            if (error.category() == http::make_error_code(http::error::bad_method).category())
                return Send(501, {}, "", false);
            return Close();
        }
        const http::request<http::string_body>& message = mParser->get();
        TRequestSocket& handler = *mpHandler;
        // A new TRequest for every request, so fields such as mbHasQuery and msQuery start from
        // their defaults.
        handler.mpRequest.reset(handler.CreateRequest());
        TRequest& request = *handler.mpRequest;
        request.msMethod.assign(message.method_string().data(), message.method_string().size());
        const std::string_view target(message.target().data(), message.target().size());
        // Only the text after the first '?' is kept: "/a?x=1?y" gives "x=1?y". The path itself is
        // not stored.
        if (const std::size_t mark = target.find('?'); mark != std::string_view::npos) {
            request.mbHasQuery = true;
            request.msQuery.assign(target.substr(mark + 1));
        }
        request.mnQueryWord = request.mbHasQuery ? 1 : 0;
        request.msBody = message.body();
        // The method is compared without case: "GET" with a 3-byte body gives 3, and any other
        // method gives 0.
        request.mnGetTest =
            Lower(request.msMethod) == "get" ? static_cast<std::uint64_t>(request.msBody.size()) : 0;
        for (const auto& field : message)
            request.mHeaders.emplace_back(Lower(std::string_view(field.name_string().data(),
                                                                 field.name_string().size())),
                                          std::string(field.value()));
        // One handler serves every request of the connection, so its answer fields are reset
        // before each call.
        handler.mnRequestState = 4;
        handler.mnStatus = 0;
        handler.mbError = false;
        handler.msAnswer.clear();
        handler.mAnswerHeaders.clear();
        const bool keepAlive = message.keep_alive();
        const unsigned version = message.version();
        handler.HandleRequest();
        // A handler that set no status gets 503, and the connection closes.
        if (handler.mnStatus == 0) return Send(503, {}, "", false);
        // After StuffError the connection closes even when the client asked to keep it.
        Send(handler.mnStatus, std::move(handler.mAnswerHeaders), std::move(handler.msAnswer),
             keepAlive && !handler.mbError, version);
    }

    // Answers made by the framework itself default to HTTP/1.1; a handler's answer takes the
    // request's version.
    void Send(unsigned status, std::vector<std::pair<std::string, std::string>> headers,
              std::string body, bool keepAlive, unsigned version = 11) {
        // An answer on its way is not cut off to make room.
        if (meStanding == TeStanding::Reading || meStanding == TeStanding::Idle) {
            mImpl.mEvictable.erase(mEntry);
            meStanding = TeStanding::Writing;
        }
        // The response is a member because async_write reads it until its handler runs.
        mResponse = http::response<http::string_body>(static_cast<http::status>(status), version);
        for (const auto& [name, value] : headers)
            mResponse.set(name, value);
        mResponse.body() = std::move(body);
        mResponse.keep_alive(keepAlive);
        mResponse.prepare_payload();
        mStream.expires_after(mServer.mLimits.mIdleTimeout);
        http::async_write(mStream, mResponse,
                          [self = shared_from_this(), keepAlive](beast::error_code error,
                                                                 std::size_t) {
                              // Closes on a failed write, on a non-keep-alive answer, or when the
                              // session had already left; otherwise it waits Idle for the next
                              // request.
                              if (error || !keepAlive || self->meStanding != TeStanding::Writing)
                                  return self->Close();
                              self->BecomeEvictable(TeStanding::Idle);
                              self->Read();
                          });
    }

    beast::tcp_stream mStream;
    beast::flat_buffer mBuffer;
    std::optional<http::request_parser<http::string_body>> mParser;
    http::response<http::string_body> mResponse;
    THttpSvr& mServer;
    THttpSvr::TImpl& mImpl;
    std::unique_ptr<TRequestSocket> mpHandler;
    TeStanding meStanding = TeStanding::Waiting;
    std::list<TSession*>::iterator mEntry; // in mWaiting or mEvictable, by the standing
};

TRequestSocket::~TRequestSocket() = default;

// The default answer is a 501 error, so the connection closes after it.
bool TRequestSocket::HandleRequest() {
    StuffError(501);
    return false;
}

// Searches in received order, so the first of several headers with the same name wins.
const std::string* TRequest::FindHeader(std::string_view name) const {
    const std::string lower = Lower(name);
    for (const auto& [key, value] : mHeaders)
        if (key == lower) return &value;
    return nullptr;
}

// The allowed owner starts as the effective uid at construction.
THttpSvr::THttpSvr(std::uint32_t port)
    : mnPort(port), mnOwner(geteuid()), mpImpl(std::make_unique<TImpl>(*this)) {}

// StopListening closes acceptors and connections before TImpl and its io_context are destroyed.
THttpSvr::~THttpSvr() {
    StopListening();
    mpImpl.reset();
}

asio::io_context& THttpSvr::GetIoContext() {
    return mpImpl->mIo;
}

std::size_t THttpSvr::GetConnectionCount() const {
    return mpImpl->mnSessions.load();
}

namespace {

// The acceptor is returned even on failure; code holds the first step that failed, and the caller
// checks it.
std::unique_ptr<tcp::acceptor> OpenAcceptor(asio::io_context& io, const tcp::endpoint& at,
                                            beast::error_code& code) {
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    acceptor->open(at.protocol(), code);
    // A restart on the same port must not wait for the old connections' TIME_WAIT.
    if (!code) acceptor->set_option(asio::socket_base::reuse_address(true), code);
    // Keeps the ::1 acceptor to IPv6 alone.
    if (!code && at.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), code);
    if (!code) acceptor->bind(at, code);
    if (!code) acceptor->listen(asio::socket_base::max_listen_connections, code);
    return acceptor;
}

} // namespace

bool THttpSvr::StartListening() {
    // A second call while listening changes nothing.
    if (mbListening) return true;
    TImpl& impl = *mpImpl;
    const std::uint32_t wanted = mnPort.load();
    // The port is held in 32 bits, so values above 65535 are refused before the cast to unsigned
    // short.
    if (wanted > 0xFFFF) {
        msLastError = "port out of range";
        return false;
    }
    // With port 0, IPv4 takes a port the system chooses and ::1 binds that same port. If ::1 has
    // it in use, both are opened again, up to 16 tries; after that ::1 is skipped. With a fixed
    // port any ::1 failure just skips ::1.
    for (int attempt = 1;; ++attempt) {
        // Clearing closes the acceptors of a failed try before the next one.
        impl.mAcceptors.clear();
        beast::error_code code;
        auto v4 = OpenAcceptor(impl.mIo,
                               tcp::endpoint(asio::ip::address_v4::loopback(),
                                             static_cast<unsigned short>(wanted)),
                               code);
        std::uint32_t port = 0;
        // The bound port differs from wanted only when wanted is 0.
        if (!code) port = v4->local_endpoint(code).port();
        if (code) {
            msLastError = code.message();
            return false;
        }
        impl.mAcceptors.push_back(std::move(v4));
        auto v6 = OpenAcceptor(
            impl.mIo,
            tcp::endpoint(asio::ip::address_v6::loopback(), static_cast<unsigned short>(port)),
            code);
        // A chosen port that another program holds on ::1: choose again.
        if (wanted == 0 && code == asio::error::address_in_use && attempt < kListenAttempts)
            continue;
        mbIpv6 = !code;
        if (mbIpv6) impl.mAcceptors.push_back(std::move(v6));
        mnPort = port;
        break;
    }
    if (!impl.mpListenSocket) impl.mpListenSocket.reset(CreateListenSocket());
    for (const std::unique_ptr<tcp::acceptor>& acceptor : impl.mAcceptors)
        impl.Accept(*acceptor);
    mbListening = true;
    return true;
}

void THttpSvr::TImpl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
        // Stops once StopListening closes the acceptor; any other error goes on to the next
        // accept.
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!error) Admit(std::move(socket));
        // A failed accept (out of descriptors) is tried again with the next connection.
        Accept(acceptor);
    });
}

void THttpSvr::TImpl::Admit(tcp::socket socket) {
    beast::error_code ignored;
    uid_t owner = 0;
    std::string error;
    // The peer's uid comes from the socket's native handle; a failed lookup and a different uid
    // both close the socket without a reply.
    if (!win::gGetTcpPeerOwner(socket.native_handle(), owner, error) || owner != mOwner.mnOwner) {
        socket.close(ignored);
        return;
    }
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    std::unique_ptr<TRequestSocket> handler(mpListenSocket->CreateRequestSocket());
    if (!handler) {
        socket.close(ignored);
        return;
    }
    // With the waiting list full, its oldest connection is closed before the newcomer joins, so
    // the count stays at the limit.
    if (!mWaiting.empty() && mWaiting.size() >= mOwner.mLimits.mnMaxWaiting) mWaiting.front()->Evict();
    // The peer is "?" when remote_endpoint failed. From here the session is kept alive only by the
    // handler that Read starts.
    std::make_shared<TSession>(std::move(socket), mOwner, std::move(handler),
                               ignored ? std::string("?") : PeerText(peer))
        ->Read();
}

void THttpSvr::StopListening() {
    TImpl& impl = *mpImpl;
    mbListening = false;
    beast::error_code ignored;
    for (const std::unique_ptr<tcp::acceptor>& acceptor : impl.mAcceptors)
        acceptor->close(ignored);
    // Closing a session only cancels its operations; the handlers that drop the last references
    // run in poll below.
    const std::vector<TSession*> sessions(impl.mSessions.begin(), impl.mSessions.end());
    for (TSession* session : sessions)
        session->Close();
    // The aborted handlers run now, so that the connections are gone when this returns.
    impl.mIo.restart();
    impl.mIo.poll();
    // Cleared only after poll, since the accept handlers hold references to these acceptors.
    impl.mAcceptors.clear();
}

} // namespace httpserver
