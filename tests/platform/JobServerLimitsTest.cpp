// The job-data server against peers that do not play by the rules: idle connections by the
// thousand, wrong tokens, bodies announced and never sent, peers of another account. Each waits
// for what the server does (an answer, a close), never for a time.
#include "platform/vknlib/ActivityLog.h"
#include "platform/vknlib/JobMgrServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vknlib::TActivityLog;
using vknlib::TJobMgrServer;
using vknlib::TJobMgrServerLimits;

// Only a guard against hanging: every wait below ends on an event long before.
constexpr int kGuardMs = 60000;

// A raw connection that writes exactly what the test says and reads what comes back.
class TPeer {
public:
    TPeer(unsigned port, int family = AF_INET) {
        mnFd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage at{};
        socklen_t size = 0;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(at);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(static_cast<uint16_t>(port));
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(at);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(static_cast<uint16_t>(port));
            v6.sin6_addr = in6addr_loopback;
            size = sizeof v6;
        }
        mbConnected = mnFd >= 0 && connect(mnFd, reinterpret_cast<sockaddr*>(&at), size) == 0;
    }
    ~TPeer() {
        if (mnFd >= 0) close(mnFd);
    }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    bool IsConnected() const { return mbConnected; }

    bool Send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = send(mnFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The status code and body of the next answer; code 0 when the server closed instead.
    std::pair<int, std::string> Answer() {
        for (;;) {
            const std::size_t head = mIn.find("\r\n\r\n");
            if (head != std::string::npos) {
                const std::size_t length = ContentLength(mIn.substr(0, head));
                if (mIn.size() >= head + 4 + length) {
                    const int code = std::atoi(mIn.c_str() + 9);
                    std::string body = mIn.substr(head + 4, length);
                    mIn.erase(0, head + 4 + length);
                    return {code, body};
                }
            }
            if (!Receive()) return {0, std::string()};
        }
    }

    // True when the server closes the connection without a word.
    bool ClosedUnanswered() {
        while (Receive()) {
        }
        return mbClosed && mIn.empty();
    }

private:
    static std::size_t ContentLength(const std::string& head) {
        static const char kName[] = "\r\ncontent-length:";
        for (std::size_t at = head.find("\r\n"); at != std::string::npos;
             at = head.find("\r\n", at + 2))
            if (strncasecmp(head.c_str() + at, kName, sizeof kName - 1) == 0)
                return std::strtoul(head.c_str() + at + sizeof kName - 1, nullptr, 10);
        return 0;
    }

    // Waits for bytes or the close; false on the close (or the guard running out).
    bool Receive() {
        pollfd ready{mnFd, POLLIN, 0};
        if (poll(&ready, 1, kGuardMs) != 1) return false;
        char chunk[4096];
        const ssize_t n = recv(mnFd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            mbClosed = true;
            return false;
        }
        mIn.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int mnFd = -1;
    bool mbConnected = false;
    bool mbClosed = false;
    std::string mIn;
};

// An activity log that keeps its lines for the test.
class TKeptLog : public TActivityLog {
public:
    TKeptLog() : TActivityLog(CStringU("JobMgrLimitsTest")) {}
    void LogError(const CStringU& line) override { Keep(line); }
    void LogInfo(const CStringU& line) override { Keep(line); }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(mLock);
        return mLines;
    }
    // The drops the lines with `cause` stand for: one for a line written at once, else its count.
    std::size_t Drops(const std::string& cause) {
        std::size_t drops = 0;
        const std::regex count(R"(\((\d+) times? since the last line\)$)");
        for (const std::string& line : Lines()) {
            if (line.find("dropped: " + cause + " (") == std::string::npos) continue;
            std::smatch match;
            drops += std::regex_search(line, match, count) ? std::stoul(match[1]) : 1;
        }
        return drops;
    }

private:
    void Keep(const CStringU& line) {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.emplace_back(line.GetText(), line.GetByteCount());
    }
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// Raises the soft limit of open files to the hard one for the test, and puts it back.
class TOpenFileLimit {
public:
    TOpenFileLimit() {
        getrlimit(RLIMIT_NOFILE, &mOld);
        rlimit raised = mOld;
        raised.rlim_cur = raised.rlim_max;
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    ~TOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &mOld); }
    static rlim_t Current() {
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur;
    }

private:
    rlimit mOld{};
};

// The test program gives each run a data folder of its own, where the log file goes.
class JobServerLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { mpLog = std::make_unique<TKeptLog>(); }
    void TearDown() override {
        mpServer.reset();
        mpLog.reset();
    }

    void Start(const TJobMgrServerLimits& limits = TJobMgrServer::gDefaultLimits()) {
        mpServer.reset(TJobMgrServer::gConstruct(
            mpLog.get(), [this](const CStringU&) { ++mnCallbacks; },
            [](std::uint64_t job) { return job == 7 ? 2 : 1; },
            [this](std::uint64_t, int) { ++mnCallbacks; },
            [this](std::uint64_t, const CStringU&) { ++mnCallbacks; }, limits));
        ASSERT_TRUE(mpServer->IsListening());
        std::smatch match;
        const std::string uri(mpServer->GetUri().GetText());
        ASSERT_TRUE(std::regex_match(uri, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/(.*)")));
        mnPort = static_cast<unsigned>(std::stoul(match[1]));
        msToken = match[2];
    }
    // Deleting the server writes the drop counts still waiting.
    void Stop() { mpServer.reset(); }

    std::string Status(int job = 7) const {
        return "GET /" + msToken + "/status?job=" + std::to_string(job) +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    std::string Signal() const {
        return "POST /" + msToken +
               "/signal?job=7&code=4 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
               "0\r\nConnection: close\r\n\r\n";
    }

    std::unique_ptr<TKeptLog> mpLog;
    std::unique_ptr<TJobMgrServer> mpServer;
    unsigned mnPort = 0;
    std::string msToken;
    std::atomic<int> mnCallbacks{0};
};

TEST_F(JobServerLimitsTest, IdleConnectionsByTheThousandCannotKeepARunFromItsAnswers) {
    TOpenFileLimit raised;
    const std::size_t idleCount =
        std::min<std::size_t>(1000, static_cast<std::size_t>(TOpenFileLimit::Current()) - 200);
    ASSERT_GE(idleCount, 500u) << "too few descriptors for the test";
    Start();

    TPeer run(mnPort); // a running simulator's kept-alive connection
    ASSERT_TRUE(run.Send(Status()));
    ASSERT_EQ(run.Answer(), std::make_pair(200, std::string("2")));

    std::vector<std::unique_ptr<TPeer>> idle;
    for (std::size_t i = 0; i < idleCount; ++i) {
        idle.push_back(std::make_unique<TPeer>(mnPort));
        ASSERT_TRUE(idle.back()->IsConnected()) << i;
    }

    // The running simulator is answered, a new run's first connection is too, and so is an end
    // signal on a fresh connection.
    ASSERT_TRUE(run.Send(Status()));
    EXPECT_EQ(run.Answer(), std::make_pair(200, std::string("2")));
    TPeer newRun(mnPort);
    ASSERT_TRUE(newRun.Send(Status(3)));
    EXPECT_EQ(newRun.Answer(), std::make_pair(200, std::string("1")));
    TPeer end(mnPort);
    ASSERT_TRUE(end.Send(Signal()));
    EXPECT_EQ(end.Answer().first, 204);

    // The server holds none of the idle ones: each is closed, made room for or timed out.
    std::size_t closed = 0;
    for (const std::unique_ptr<TPeer>& peer : idle)
        closed += peer->ClosedUnanswered() ? 1 : 0;
    EXPECT_EQ(closed, idleCount);
    ASSERT_TRUE(run.Send(Status()));
    EXPECT_EQ(run.Answer(), std::make_pair(200, std::string("2")));

    Stop();
    // Every one of them is in the log, in a few lines.
    EXPECT_EQ(mpLog->Drops("too many connections without the token") +
                  mpLog->Drops("no request line in time"),
              idleCount);
    EXPECT_LT(mpLog->Lines().size(), 20u);
}

TEST_F(JobServerLimitsTest, AWrongTokenIsClosedRightAfterItsRequestLine) {
    // Long enough that only the request line can be what closes them.
    TJobMgrServerLimits limits = TJobMgrServer::gDefaultLimits();
    limits.mFirstLineTimeout = 10min;
    Start(limits);
    const std::string wrong(32, 'a');
    const std::vector<std::string> requests = {
        "POST /" + wrong + "/report HTTP/1.1\r\n",
        // The body announced is never sent: the server must not wait for it.
        "POST /" + wrong + "/report HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n",
        "GET /status?job=7 HTTP/1.1\r\n",
        "GET /" + msToken + "x/status?job=7 HTTP/1.1\r\n",
        "GET  /" + msToken + "/status?job=7 HTTP/1.1\r\n", // not a request line
        "hello\r\n",
    };
    for (const std::string& request : requests) {
        TPeer peer(mnPort);
        ASSERT_TRUE(peer.Send(request));
        EXPECT_TRUE(peer.ClosedUnanswered()) << request;
    }
    // A request line too long to hold a token is not waited out either.
    TPeer endless(mnPort);
    ASSERT_TRUE(endless.Send("GET /" + std::string(9000, 'a')));
    EXPECT_TRUE(endless.ClosedUnanswered());

    Stop();
    EXPECT_EQ(mpLog->Drops("wrong or missing token"), requests.size());
    EXPECT_EQ(mpLog->Drops("request line too long"), 1u);
    EXPECT_EQ(mnCallbacks.load(), 0);
}

TEST_F(JobServerLimitsTest, OnlyConnectionsWithoutTheTokenHaveTheShortTimeLimit) {
    TJobMgrServerLimits limits = TJobMgrServer::gDefaultLimits();
    limits.mFirstLineTimeout = 50ms;
    Start(limits);

    TPeer run(mnPort);
    ASSERT_TRUE(run.Send(Status()));
    ASSERT_EQ(run.Answer().first, 200);
    // A request line with the token, the rest of the request still to come.
    TPeer slow(mnPort);
    ASSERT_TRUE(slow.Send("GET /" + msToken + "/status?job=7 HTTP/1.1\r\n"));

    // Nothing, and a request line that never ends, are both closed at the limit.
    TPeer silent(mnPort);
    TPeer partial(mnPort);
    ASSERT_TRUE(partial.Send("GET /" + msToken + "/status?job=7 HTTP/1.1"));
    EXPECT_TRUE(silent.ClosedUnanswered());
    EXPECT_TRUE(partial.ClosedUnanswered());

    // Both connections with the token have been idle for longer, and are still served.
    ASSERT_TRUE(run.Send(Status()));
    EXPECT_EQ(run.Answer(), std::make_pair(200, std::string("2")));
    ASSERT_TRUE(slow.Send("Host: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(slow.Answer(), std::make_pair(200, std::string("2")));

    Stop();
    EXPECT_EQ(mpLog->Drops("no request line in time"), 2u);
}

TEST_F(JobServerLimitsTest, ConnectionsWithAndWithoutTheTokenHaveLimitsOfTheirOwn) {
    TJobMgrServerLimits limits = TJobMgrServer::gDefaultLimits();
    limits.mnMaxConnections = 2;
    limits.mnMaxPending = 1;
    Start(limits);
    TPeer first(mnPort);
    ASSERT_TRUE(first.Send(Status()));
    ASSERT_EQ(first.Answer().first, 200);
    // A connection still without the token gives way to a newer one, which is then served.
    TPeer waiting(mnPort);
    TPeer newer(mnPort);
    EXPECT_TRUE(waiting.ClosedUnanswered());
    ASSERT_TRUE(newer.Send(Status()));
    EXPECT_EQ(newer.Answer().first, 200);
    // With two served, a third with the token is closed; the two go on.
    TPeer third(mnPort);
    ASSERT_TRUE(third.Send(Status()));
    EXPECT_TRUE(third.ClosedUnanswered());
    for (TPeer* peer : {&first, &newer}) {
        ASSERT_TRUE(peer->Send(Status()));
        EXPECT_EQ(peer->Answer().first, 200);
    }

    Stop();
    EXPECT_EQ(mpLog->Drops("too many connections without the token"), 1u);
    EXPECT_EQ(mpLog->Drops("too many connections"), 1u);
}

TEST_F(JobServerLimitsTest, PeersOfAnotherAccountAreClosedUnanswered) {
    TJobMgrServerLimits limits = TJobMgrServer::gDefaultLimits();
    limits.mnOwner = geteuid() + 1; // this process is then the other account
    Start(limits);
    TPeer peer(mnPort);
    ASSERT_TRUE(peer.Send(Signal()));
    EXPECT_TRUE(peer.ClosedUnanswered());
    Stop();
    EXPECT_EQ(mnCallbacks.load(), 0);
    EXPECT_EQ(mpLog->Drops("peer of another account"), 1u);
}

TEST_F(JobServerLimitsTest, TheIpv6LoopbackIsServedOnTheSamePort) {
    {
        const int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_addr = in6addr_loopback;
        const bool hasV6 = v6 >= 0 && bind(v6, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (v6 >= 0) close(v6);
        if (!hasV6) GTEST_SKIP() << "this host has no ::1";
    }
    Start();
    TPeer peer(mnPort, AF_INET6);
    ASSERT_TRUE(peer.IsConnected());
    ASSERT_TRUE(peer.Send(Status()));
    EXPECT_EQ(peer.Answer(), std::make_pair(200, std::string("2")));
    const std::vector<std::string> lines = mpLog->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Job-data server listening on 127.0.0.1:" + std::to_string(mnPort) +
                            " and [::1]:" + std::to_string(mnPort));
}

} // namespace
