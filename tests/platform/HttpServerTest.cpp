// The HTTP server framework over real loopback connections: what a handler sees of a request,
// keep-alive, the answers the framework gives itself (bad bytes, limits, no status), the
// connection limit, silent connections, the idle time-out and the owner check on accept.
#include "platform/qctrl/HttpServer.h"

#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <cerrno>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Echoes what it was given; the query "nostatus" leaves the answer unset, "error" answers 418 as
// an error.
class TEchoSocket : public httpserver::TRequestSocket {
public:
    using TRequestSocket::TRequestSocket;
    bool HandleRequest() override {
        const httpserver::TRequest& request = *GetRequest();
        const char* query = request.GetQuery();
        if (query && std::string(query) == "nostatus") return false;
        if (query && std::string(query) == "error") {
            StuffError(418);
            return false;
        }
        const std::string* host = request.FindHeader("HOST");
        StuffStatus(200);
        StuffHeader("Content-Type", "text/plain");
        StuffString(request.msMethod + "|" + (query ? query : "(null)") + "|" + request.msBody +
                    "|" + (host ? *host : "-") + "|" + std::to_string(request.mnGetTest) + "|" +
                    std::to_string(GetRequestState()));
        return false;
    }
};

class TEchoListen : public httpserver::TListenSocket {
public:
    using TListenSocket::TListenSocket;
    httpserver::TRequestSocket* CreateRequestSocket() override {
        return new TEchoSocket(GetServer());
    }
};

class TEchoServer : public httpserver::THttpSvr {
public:
    using THttpSvr::THttpSvr;
    httpserver::TListenSocket* CreateListenSocket() override { return new TEchoListen(*this); }
};

class HttpServerTest : public ::testing::Test {
protected:
    void Start(const httpserver::THttpSvrLimits& limits = {}, uid_t owner = geteuid()) {
        mServer.SetLimits(limits);
        mServer.SetAllowedOwner(owner);
        ASSERT_TRUE(mServer.StartListening()) << mServer.GetLastError();
        mThread = std::thread([this] { mServer.GetIoContext().run(); });
    }
    void TearDown() override {
        if (mThread.joinable()) {
            mServer.GetIoContext().stop();
            mThread.join();
        }
        mServer.StopListening();
    }
    tcp::socket Connect(const char* address = "127.0.0.1") {
        tcp::socket socket(mClientIo);
        socket.connect(tcp::endpoint(asio::ip::make_address(address),
                                     static_cast<unsigned short>(mServer.GetPort())));
        return socket;
    }
    // The answer to the raw bytes; status 0 when the server closed without one.
    static http::response<http::string_body> Exchange(tcp::socket& socket, const std::string& raw) {
        asio::write(socket, asio::buffer(raw));
        return ReadAnswer(socket);
    }
    static http::response<http::string_body> ReadAnswer(tcp::socket& socket) {
        beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        beast::error_code error;
        http::read(socket, buffer, answer, error);
        if (error) answer.result(http::status::unknown);
        return answer;
    }
    // True when the server has closed the connection (the next read finds its end).
    static bool Closed(tcp::socket& socket) {
        char byte;
        beast::error_code error;
        socket.read_some(asio::buffer(&byte, 1), error);
        return error == asio::error::eof || error == asio::error::connection_reset;
    }
    // The same, false when the server has not closed it within the patience. The socket's own
    // reads wait without end, so this waits on its descriptor.
    static bool ClosedWithinPatience(tcp::socket& socket) {
        pollfd ready{socket.native_handle(), POLLIN, 0};
        const int waitMs = static_cast<int>(std::chrono::milliseconds(testsupport::kPatience).count());
        if (poll(&ready, 1, waitMs) != 1) return false;
        char byte;
        const ssize_t n = recv(socket.native_handle(), &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    // Room for this many descriptors, within the hard limit.
    static bool RaiseDescriptorLimit(rlim_t wanted) {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        if (limit.rlim_cur >= wanted) return true;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
        limit.rlim_cur = wanted;
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

    TEchoServer mServer{0};
    std::thread mThread;
    asio::io_context mClientIo;
};

TEST_F(HttpServerTest, PortZeroBindsOnePortOnBothLoopbackAddresses) {
    Start();
    EXPECT_TRUE(mServer.IsListening());
    EXPECT_NE(mServer.GetPort(), 0u);
    EXPECT_EQ(mServer.GetHostName(), "127.0.0.1");
    tcp::socket v4 = Connect();
    EXPECT_EQ(Exchange(v4, "GET /?a HTTP/1.1\r\nHost: x\r\n\r\n").result_int(), 200);
    if (!mServer.IsListeningOnIpv6()) GTEST_SKIP() << "no ::1 on this host";
    tcp::socket v6 = Connect("::1");
    EXPECT_EQ(Exchange(v6, "GET /?b HTTP/1.1\r\n\r\n").body(), "GET|b||-|0|4");
}

TEST_F(HttpServerTest, AHandlerSeesTheRequestAndTheConnectionStaysOpen) {
    Start();
    tcp::socket socket = Connect();
    struct TCase {
        std::string raw;
        std::string body;
    };
    const TCase cases[] = {
        {"GET /?status&id=3 HTTP/1.1\r\nHost: h:1\r\n\r\n", "GET|status&id=3||h:1|0|4"},
        {"GET / HTTP/1.1\r\n\r\n", "GET|(null)||-|0|4"},
        {"POST /?prepare HTTP/1.1\r\nContent-Length: 5\r\n\r\nab\ncd", "POST|prepare|ab\ncd|-|0|4"},
        {"GET /?x HTTP/1.1\r\nContent-Length: 2\r\n\r\nzz", "GET|x|zz|-|2|4"},
        {"PUT /?status HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "PUT|status||-|0|4"},
    };
    for (const TCase& c : cases) {
        const auto answer = Exchange(socket, c.raw);
        EXPECT_EQ(answer.result_int(), 200) << c.raw;
        EXPECT_EQ(answer.body(), c.body) << c.raw;
        EXPECT_EQ(answer[http::field::content_type], "text/plain");
        EXPECT_TRUE(answer.keep_alive());
    }
    EXPECT_EQ(mServer.GetConnectionCount(), 1u);
}

TEST_F(HttpServerTest, TheFrameworksOwnAnswersCloseTheConnection) {
    httpserver::THttpSvrLimits limits;
    Start(limits);
    struct TCase {
        const char* what;
        std::string raw;
        unsigned status;
    };
    const TCase cases[] = {
        {"no status set", "GET /?nostatus HTTP/1.1\r\n\r\n", 503},
        {"error answer", "GET /?error HTTP/1.1\r\n\r\n", 418},
        {"not HTTP", "HELLO THERE\r\n\r\n", 501},
        {"headers over the limit",
         "GET /?a HTTP/1.1\r\nX-Big: " + std::string(limits.mnMaxHeaderBytes, 'a') + "\r\n\r\n", 431},
        {"body over the limit",
         "POST /?a HTTP/1.1\r\nContent-Length: " + std::to_string(limits.mnMaxBodyBytes + 1) +
             "\r\n\r\n",
         413},
    };
    for (const TCase& c : cases) {
        tcp::socket socket = Connect();
        const auto answer = Exchange(socket, c.raw);
        EXPECT_EQ(answer.result_int(), c.status) << c.what;
        EXPECT_TRUE(answer.body().empty()) << c.what;
        EXPECT_TRUE(Closed(socket)) << c.what;
    }
    // A body just at the limit is served.
    tcp::socket socket = Connect();
    const auto answer =
        Exchange(socket, "POST /?a HTTP/1.1\r\nContent-Length: " +
                             std::to_string(limits.mnMaxBodyBytes) + "\r\n\r\n" +
                             std::string(limits.mnMaxBodyBytes, 'b'));
    EXPECT_EQ(answer.result_int(), 200);
}

// At the limit of connections that sent a request, the one that has waited longest for its next
// request gives way to a new request, which is answered; the others go on.
TEST_F(HttpServerTest, AtTheConnectionLimitTheLongestIdleGivesWay) {
    httpserver::THttpSvrLimits limits;
    limits.mnMaxConnections = 2;
    Start(limits);
    tcp::socket first = Connect();
    tcp::socket second = Connect();
    // Answered, so both are counted before the third comes.
    ASSERT_EQ(Exchange(first, "GET /?1 HTTP/1.1\r\n\r\n").result_int(), 200);
    ASSERT_EQ(Exchange(second, "GET /?2 HTTP/1.1\r\n\r\n").result_int(), 200);
    tcp::socket third = Connect();
    EXPECT_EQ(Exchange(third, "GET /?3 HTTP/1.1\r\n\r\n").result_int(), 200);
    EXPECT_TRUE(Closed(first));
    EXPECT_EQ(Exchange(second, "GET /?4 HTTP/1.1\r\n\r\n").result_int(), 200);
    EXPECT_EQ(Exchange(third, "GET /?5 HTTP/1.1\r\n\r\n").result_int(), 200);
}

// A connection that sends no whole request line in time is closed, however long an idle
// connection may stay; one that sends its line in time is served.
TEST_F(HttpServerTest, AConnectionWithoutARequestLineIsClosedSoon) {
    httpserver::THttpSvrLimits limits;
    limits.mFirstLineTimeout = std::chrono::milliseconds(50);
    limits.mIdleTimeout = std::chrono::hours(1);
    Start(limits);
    tcp::socket silent = Connect();
    tcp::socket partial = Connect();
    asio::write(partial, asio::buffer(std::string("GET /?a HTT")));
    EXPECT_TRUE(ClosedWithinPatience(silent));
    EXPECT_TRUE(ClosedWithinPatience(partial));
    tcp::socket served = Connect();
    EXPECT_EQ(Exchange(served, "GET /?b HTTP/1.1\r\n\r\n").result_int(), 200);
}

// A thousand connections of this account that send nothing neither lock the server out nor stay
// open: a request on a new connection is answered, and the oldest silent ones are closed.
TEST_F(HttpServerTest, AThousandSilentConnectionsDoNotLockTheServerOut) {
    constexpr std::size_t kSilent = 1000;
    ASSERT_TRUE(RaiseDescriptorLimit(2 * kSilent + 256));
    Start();
    std::vector<tcp::socket> silent;
    for (std::size_t i = 0; i < kSilent; ++i)
        silent.push_back(Connect());
    tcp::socket asking = Connect();
    EXPECT_EQ(Exchange(asking, "GET /?a HTTP/1.1\r\n\r\n").result_int(), 200);
    EXPECT_TRUE(ClosedWithinPatience(silent.front()));
    EXPECT_TRUE(ClosedWithinPatience(silent.back())) << "the newest goes after its time too";
}

TEST_F(HttpServerTest, AnIdleConnectionIsClosed) {
    httpserver::THttpSvrLimits limits;
    limits.mIdleTimeout = std::chrono::milliseconds(50);
    Start(limits);
    tcp::socket socket = Connect();
    ASSERT_EQ(Exchange(socket, "GET /?a HTTP/1.1\r\n\r\n").result_int(), 200);
    EXPECT_TRUE(Closed(socket));
}

TEST_F(HttpServerTest, APeerOfAnotherAccountGetsNoReply) {
    Start({}, geteuid() + 1);
    tcp::socket socket = Connect();
    EXPECT_EQ(Exchange(socket, "GET /?a HTTP/1.1\r\n\r\n").result_int(), 0u);
}

TEST_F(HttpServerTest, StopListeningClosesConnectionsAndFreesThePort) {
    Start();
    tcp::socket socket = Connect();
    ASSERT_EQ(Exchange(socket, "GET /?a HTTP/1.1\r\n\r\n").result_int(), 200);
    mServer.GetIoContext().stop();
    mThread.join();
    const std::uint32_t port = mServer.GetPort();
    mServer.StopListening();
    EXPECT_FALSE(mServer.IsListening());
    EXPECT_EQ(mServer.GetConnectionCount(), 0u);
    EXPECT_TRUE(Closed(socket));
    TEchoServer again(port);
    EXPECT_TRUE(again.StartListening()) << again.GetLastError();
    EXPECT_EQ(again.GetPort(), port);
}

} // namespace
