// The job-data server over real loopback sockets: its URI and token, the order and thread of its
// callbacks, status answers while a callback is busy, limits, and a clean shut-down.
#include "platform/vknlib/ActivityLog.h"
#include "platform/vknlib/JobDataProtocol.h"
#include "platform/vknlib/JobMgrServer.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vknlib::TActivityLog;
using vknlib::TJobMgrServer;

// One raw connection: what is written is exactly what the test says.
class TConnection {
public:
    // A failed connect is recorded rather than thrown, because some tests expect it to fail. The
    // receive time-out uses kPatience's count as whole seconds. With it, ReadResponse and
    // SeesClose return when the server stays silent instead of hanging the test.
    explicit TConnection(unsigned port, const char* address = "127.0.0.1") {
        mnSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{testsupport::kPatience.count(), 0};
        setsockopt(mnSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &peer.sin_addr);
        mbConnected = connect(mnSocket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~TConnection() { close(mnSocket); }
    bool IsConnected() const { return mbConnected; }

    // Loops because send may write only part of the bytes. On an error it stops without reporting.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, which
    // would end the test process.
    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(mnSocket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // One response (status line, headers, Content-Length body); empty when the peer closed.
    std::string ReadResponse() {
        // Bytes are kept in mBuffer across calls, so a second response that arrived with the first
        // waits for the next call. The header end at index end plus the Content-Length (0 when
        // absent) give the size. For example, end=56 with "Content-Length: 1" returns the first
        // 56+4+1 = 61 bytes.
        for (;;) {
            const std::size_t end = mBuffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::smatch match;
                const std::string head = mBuffer.substr(0, end);
                if (std::regex_search(head, match,
                                      std::regex("Content-Length: (\\d+)", std::regex::icase)))
                    length = std::stoul(match[1]);
                if (mBuffer.size() >= end + 4 + length) {
                    std::string response = mBuffer.substr(0, end + 4 + length);
                    mBuffer.erase(0, end + 4 + length);
                    return response;
                }
            }
            char chunk[4096];
            const ssize_t n = recv(mnSocket, chunk, sizeof chunk, 0);
            // Both a peer close (0) and the receive time-out (-1) yield the empty string. The
            // token test reads that as "dropped unanswered".
            if (n <= 0) return std::string();
            mBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // True when the peer closes the connection within the receive time-out.
    bool SeesClose() {
        char c;
        return recv(mnSocket, &c, 1, 0) == 0;
    }

private:
    int mnSocket = -1;
    bool mbConnected = false;
    std::string mBuffer;
};

// Content-Length always matches the body, so the server can find where each request ends on a
// kept-alive connection.
std::string Post(const std::string& target, const std::string& body, bool keepAlive = true) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           (keepAlive ? "" : "\r\nConnection: close") + "\r\n\r\n" + body;
}

std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Parses from index 9, just past "HTTP/1.1 ", so "HTTP/1.1 204 No Content" gives 204. A response
// of 12 bytes or fewer, including the empty one, gives 0.
int StatusCode(const std::string& response) {
    return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
}

// Everything after the blank line, or empty when the response has no header end.
std::string Body(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// What the callbacks saw, in order, with the thread each ran on.
struct TRecord {
    std::string msKind;
    std::uint64_t mnJob = 0;
    int mnCode = 0;
    std::string msText;
    std::thread::id mThread;
};

class JobServerTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME is redirected to a temporary folder before the log is constructed. Whether it
    // was set, and its old value, are remembered so TearDown can restore it or unset it again.
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        msOldDataHome = old ? old : "";
        mbHadDataHome = old != nullptr;
        setenv("XDG_DATA_HOME", mData.Path().c_str(), 1);
        mpLog.reset(TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
    }
    void TearDown() override {
        // The server is deleted before the log because it was given the raw log pointer in Start.
        // Tests that delete it themselves leave nullptr, which makes this delete do nothing.
        delete mpServer;
        mpServer = nullptr;
        mpLog.reset();
        if (mbHadDataHome)
            setenv("XDG_DATA_HOME", msOldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Every callback funnels into Record with a kind tag. Without a status function, each job's
    // status is 1. The URI must be the loopback address, a port and 32 lowercase hex digits; the
    // port and token are kept for connections and Target.
    void Start(std::function<int(std::uint64_t)> status = nullptr) {
        mpServer = TJobMgrServer::gConstruct(
            mpLog.get(), [this](const CStringU& report) { Record("put", 0, 0, report); },
            status ? status : [](std::uint64_t) { return 1; },
            [this](std::uint64_t job, int code) { Record("signal", job, code, CStringU()); },
            [this](std::uint64_t job, const CStringU& text) { Record("message", job, 0, text); });
        ASSERT_TRUE(mpServer->IsListening());
        const std::string uri(mpServer->GetUri().GetText());
        std::smatch match;
        ASSERT_TRUE(std::regex_match(uri, match,
                                     std::regex("http://127\\.0\\.0\\.1:(\\d+)/([0-9a-f]{32})")));
        mnPort = static_cast<unsigned>(std::stoul(match[1]));
        msToken = match[2];
    }

    // The hook runs before the lock is taken. Holding it blocks only the callback thread, while
    // Records and WaitForRecords on the test thread still answer.
    void Record(const char* kind, std::uint64_t job, int code, const CStringU& text) {
        if (mBeforeRecord) mBeforeRecord();
        std::lock_guard<std::mutex> guard(mLock);
        mRecords.push_back({kind, job, code, std::string(text.GetText(), text.GetByteCount()),
                            std::this_thread::get_id()});
        mChanged.notify_all();
    }

    // Returns false if fewer than count records exist when kPatience runs out.
    bool WaitForRecords(std::size_t count) {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, testsupport::kPatience,
                                 [&] { return mRecords.size() >= count; });
    }

    std::vector<TRecord> Records() {
        std::lock_guard<std::mutex> guard(mLock);
        return mRecords;
    }

    // Sends a report on a connection of its own and waits for its callback. Callbacks run in
    // arrival order, so whatever had been queued before it has had its callback too: the records
    // then, the marker last.
    std::vector<TRecord> RecordsThroughMarker(const std::string& marker) {
        TConnection connection(mnPort);
        connection.Send(Post(Target("report"), marker));
        EXPECT_EQ(StatusCode(connection.ReadResponse()), 204);
        std::unique_lock<std::mutex> guard(mLock);
        EXPECT_TRUE(mChanged.wait_for(guard, testsupport::kPatience, [&] {
            return !mRecords.empty() && mRecords.back().msText == marker;
        }));
        // The result includes the marker itself. A size of 1 therefore means nothing but the
        // marker produced a callback.
        return mRecords;
    }

    std::string LogText() const {
        std::ifstream in(mpLog->GetFilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Every accepted request path begins with the token segment, for example "/<token>/report".
    std::string Target(const std::string& rest) const { return "/" + msToken + "/" + rest; }

    testsupport::TTempFolder mData;
    std::string msOldDataHome;
    bool mbHadDataHome = false;
    std::unique_ptr<TActivityLog> mpLog;
    TJobMgrServer* mpServer = nullptr;
    unsigned mnPort = 0;
    std::string msToken;
    // Set before Start, since the callbacks may run as soon as the server exists.
    std::function<void()> mBeforeRecord;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<TRecord> mRecords;
};

TEST_F(JobServerTest, UriNamesLoopbackPortAndAFreshTokenPerServer) {
    Start();
    // A second server built with no log and no callbacks still listens. Its token, the part from
    // the last '/', differs from the first server's.
    std::unique_ptr<TJobMgrServer> other(
        TJobMgrServer::gConstruct(nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(other->IsListening());
    EXPECT_NE(std::string(other->GetUri().GetText())
                  .substr(std::string(other->GetUri().GetText()).rfind('/')),
              "/" + msToken);

    char host[256] = {};
    // The array is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(mpServer->GetLocalHostName().GetText(), host);

    // Bound to 127.0.0.1 alone: another loopback address of this host is not served.
    TConnection elsewhere(mnPort, "127.0.0.2");
    EXPECT_FALSE(elsewhere.IsConnected());
    TConnection here(mnPort);
    EXPECT_TRUE(here.IsConnected());
}

TEST_F(JobServerTest, RequestsWithoutTheTokenAreDroppedUnansweredAndLogged) {
    Start();
    // The wrong token has the right form, 32 hex digits. The attempts also include a token one
    // character short and one with a character appended, so a prefix match is not enough.
    const std::string wrong(32, 'a');
    const std::vector<std::string> attempts = {
        Post("/" + wrong + "/report", "{\"JobId\":1}"),
        Post("/report", "{\"JobId\":1}"),
        Get("/status?job=1"),
        Get("/" + msToken.substr(0, 31) + "/status?job=1"),
        Post("/" + msToken + "x/signal?job=1&code=4", ""),
    };
    for (const std::string& request : attempts) {
        TConnection connection(mnPort);
        connection.Send(request);
        EXPECT_EQ(connection.ReadResponse(), "") << request;
    }
    // Only the marker reached a callback.
    EXPECT_EQ(RecordsThroughMarker("{\"JobId\":2}").size(), 1u)
        << "no dropped request reached a callback";

    // The first drop is logged at once, the rest of its second as a count; deleting the server
    // writes a count still waiting.
    delete mpServer;
    mpServer = nullptr;
    const std::string log = LogText();
    const std::regex drop(
        R"(dropped: wrong or missing token \((from [^)]*|(\d+) times? since the last line)\))");
    std::size_t drops = 0;
    // Lines with a count add their number, and each "from" line adds one. One "from" line plus a
    // "4 times" line make 5, which is attempts.size().
    for (std::sregex_iterator it(log.begin(), log.end(), drop), end; it != end; ++it)
        drops += (*it)[2].matched ? std::stoul((*it)[2]) : 1;
    EXPECT_EQ(drops, attempts.size());
    EXPECT_EQ(log.find(msToken), std::string::npos) << "the token is never written to the log";
}

TEST_F(JobServerTest, CallbacksRunInArrivalOrderOnOneThreadOfTheServer) {
    Start();
    TConnection first(mnPort);
    TConnection second(mnPort);
    // Even i go on the first connection and odd i on the second. i%5==3 sends a message, i%5==4 a
    // signal, the rest reports. Waiting for each 204 before the next send makes arrival order
    // equal to i.
    for (int i = 0; i < 20; ++i) {
        TConnection& connection = i % 2 ? second : first;
        if (i % 5 == 3)
            connection.Send(Post(Target("message?job=" + std::to_string(i)),
                                 "failure \xC3\xA9 " + std::to_string(i)));
        else if (i % 5 == 4)
            connection.Send(Post(Target("signal?job=" + std::to_string(i) + "&code=4"), ""));
        else
            connection.Send(Post(Target("report"), "{\"JobId\":" + std::to_string(i) + "}"));
        ASSERT_EQ(StatusCode(connection.ReadResponse()), 204) << i;
    }
    ASSERT_TRUE(WaitForRecords(20));
    const std::vector<TRecord> records = Records();
    for (int i = 0; i < 20; ++i) {
        const TRecord& r = records[static_cast<std::size_t>(i)];
        if (i % 5 == 3) {
            EXPECT_EQ(r.msKind, "message");
            EXPECT_EQ(r.mnJob, static_cast<std::uint64_t>(i));
            // The non-ASCII bytes in the text reach the callback unchanged.
            EXPECT_EQ(r.msText, "failure \xC3\xA9 " + std::to_string(i));
        } else if (i % 5 == 4) {
            EXPECT_EQ(r.msKind, "signal");
            EXPECT_EQ(r.mnJob, static_cast<std::uint64_t>(i));
            EXPECT_EQ(r.mnCode, 4);
        } else {
            EXPECT_EQ(r.msKind, "put");
            EXPECT_EQ(r.msText, "{\"JobId\":" + std::to_string(i) + "}");
        }
        EXPECT_EQ(r.mThread, records[0].mThread);
    }
    EXPECT_NE(records[0].mThread, std::this_thread::get_id());
}

TEST_F(JobServerTest, ReportsSentTogetherEachGetTheirOwnCallbackInOrder) {
    Start();
    TConnection connection(mnPort);
    connection.Send(Post(Target("report"), "{\"JobId\":1}"));
    ASSERT_EQ(StatusCode(connection.ReadResponse()), 204);
    // The batch is split at line ends. The empty line and the line of only spaces give no
    // callback, so three puts follow, all before the later message.
    connection.Send(Post(Target("reports"), "{\"JobId\":2}\n\n{\"JobId\":3}\r\n  \n{\"JobId\":4}"));
    ASSERT_EQ(StatusCode(connection.ReadResponse()), 204);
    connection.Send(Post(Target("message?job=5"), "after the batch"));
    ASSERT_EQ(StatusCode(connection.ReadResponse()), 204);
    ASSERT_TRUE(WaitForRecords(5));
    const std::vector<TRecord> records = Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].msText, "{\"JobId\":1}");
    EXPECT_EQ(records[1].msText, "{\"JobId\":2}");
    EXPECT_EQ(records[2].msText, "{\"JobId\":3}");
    EXPECT_EQ(records[3].msText, "{\"JobId\":4}");
    EXPECT_EQ(records[4].msKind, "message");

    std::string tooMany;
    for (int i = 0; i < 5000; ++i)
        tooMany += "{}\n";
    connection.Send(Post(Target("reports"), tooMany));
    // The refusal keeps the connection usable: the marker below is sent on its own connection and
    // counts 5 earlier records plus itself.
    EXPECT_EQ(StatusCode(connection.ReadResponse()), 413) << "more than the queue can ever hold";
    EXPECT_EQ(RecordsThroughMarker("{\"JobId\":6}").size(), 6u)
        << "nothing of the refused batch was queued";
}

TEST_F(JobServerTest, StatusIsAnsweredWhileACallbackIsBusy) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the callback thread until release is set, so the put for job 7 cannot finish.
    mBeforeRecord = [released] { released.wait(); };
    Start([](std::uint64_t job) {
        // Jobs other than 7 and 9, such as 5, get 0, which the body shows as "0".
        return job == 7 ? vknlib::jobdata::kPause : job == 9 ? vknlib::jobdata::kStop : 0;
    });

    TConnection reporter(mnPort);
    reporter.Send(Post(Target("report"), "{\"JobId\":7}"));
    ASSERT_EQ(StatusCode(reporter.ReadResponse()), 204) << "a report is answered once queued";

    // Answered while the put callback is still held: the status does not queue behind it.
    TConnection asker(mnPort);
    for (const auto& [job, answer] :
         std::vector<std::pair<int, std::string>>{{7, "2"}, {9, "3"}, {5, "0"}}) {
        asker.Send(Get(Target("status?job=" + std::to_string(job))));
        const std::string response = asker.ReadResponse();
        EXPECT_EQ(StatusCode(response), 200);
        EXPECT_EQ(Body(response), answer) << job;
    }
    // Status answers produce no record, and the held put has not recorded yet.
    EXPECT_TRUE(Records().empty()) << "the put callback is still held";
    release.set_value();
    EXPECT_TRUE(WaitForRecords(1));
}

TEST_F(JobServerTest, MalformedAndOversizedRequestsAreRefused) {
    Start();
    struct TCase {
        std::string request;
        int status;
    };
    // Refused with 400: a missing job, a non-numeric job, a job of 2^64 that overflows, the wrong
    // method for status and for report, a message without a job, a signal without a code or with a
    // non-numeric code, and an unknown action. A body one byte over kMaxBodyBytes is refused with
    // 413. Each case gets a fresh connection.
    const std::vector<TCase> cases = {
        {Get(Target("status")), 400},
        {Get(Target("status?job=abc")), 400},
        {Get(Target("status?job=18446744073709551616")), 400}, // one past the largest id
        {Post(Target("status?job=1"), ""), 400},
        {Get(Target("report")), 400},
        {Post(Target("message"), "text"), 400},
        {Post(Target("signal?job=1"), ""), 400},
        {Post(Target("signal?job=1&code=x"), ""), 400},
        {Post(Target("launch?job=1"), ""), 400},
        {Post(Target("report"), std::string(vknlib::jobdata::kMaxBodyBytes + 1, 'x')), 413},
    };
    for (const TCase& c : cases) {
        TConnection connection(mnPort);
        connection.Send(c.request);
        EXPECT_EQ(StatusCode(connection.ReadResponse()), c.status) << c.request.substr(0, 60);
    }
    TConnection connection(mnPort);
    // 2^64-1 still parses, and the default status function answers 1.
    connection.Send(Get(Target("status?job=18446744073709551615")));
    EXPECT_EQ(Body(connection.ReadResponse()), "1") << "the largest id is a job id";
    EXPECT_EQ(RecordsThroughMarker("{\"JobId\":1}").size(), 1u)
        << "none of the refused requests was queued";
}

TEST_F(JobServerTest, AFullQueueAnswersBusyUntilTheCallbacksCatchUp) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    mBeforeRecord = [released] { released.wait(); };
    Start();
    TConnection connection(mnPort);
    // Exactly kMaxBodyBytes is the largest body accepted; one more byte is refused. Large bodies
    // fill the queue quickly while every callback is held.
    const std::string big(vknlib::jobdata::kMaxBodyBytes, ' ');
    int accepted = 0;
    int status = 204;
    // The cap of 200 ends the loop if the queue never reports busy. The test then fails on the 503
    // check instead of looping forever.
    while (status == 204 && accepted < 200) {
        connection.Send(Post(Target("report"), big));
        status = StatusCode(connection.ReadResponse());
        if (status == 204) ++accepted;
    }
    EXPECT_EQ(status, 503);
    EXPECT_GT(accepted, 10);
    release.set_value();
    // Once released, every accepted report gets its callback, and the queue takes a report again.
    ASSERT_TRUE(WaitForRecords(static_cast<std::size_t>(accepted)));
    connection.Send(Post(Target("report"), "{\"JobId\":1}"));
    EXPECT_EQ(StatusCode(connection.ReadResponse()), 204);
}

TEST_F(JobServerTest, DeletingClosesConnectionsJoinsAndRunsNoCallbackAfterwards) {
    // The first callback is held until the deletion has begun, which the idle connection sees
    // as its close.
    std::promise<void> entered;
    std::promise<void> closing;
    std::shared_future<void> deletionBegun = closing.get_future().share();
    // An atomic flag, because the hook runs on the callback thread. exchange lets only the first
    // record hold.
    std::atomic<bool> first{true};
    mBeforeRecord = [&entered, deletionBegun, &first] {
        if (first.exchange(false)) {
            entered.set_value();
            deletionBegun.wait();
        }
    };
    Start();
    TConnection idle(mnPort); // a run's kept-alive connection, idle now
    // A served status request makes this a live kept-alive connection before the deletion starts.
    idle.Send(Get(Target("status?job=1")));
    ASSERT_EQ(StatusCode(idle.ReadResponse()), 200);
    // This thread blocks in SeesClose. When the server closes the idle connection it sets closing,
    // which releases the held callback so the deletion can finish waiting. If no close comes, the
    // receive time-out still sets closing and returns false, and the test fails rather than hangs.
    auto idleClosed = std::async(std::launch::async, [&idle, &closing] {
        const bool closed = idle.SeesClose();
        closing.set_value();
        return closed;
    });
    TConnection sender(mnPort);
    for (int i = 0; i < 5; ++i) {
        sender.Send(Post(Target("report"), "{\"JobId\":" + std::to_string(i) + "}"));
        ASSERT_EQ(StatusCode(sender.ReadResponse()), 204);
    }
    // The deletion must begin while the first callback is inside the hook.
    entered.get_future().wait();
    const unsigned port = mnPort;
    delete mpServer; // waits for the callback under way
    mpServer = nullptr;
    EXPECT_TRUE(idleClosed.get());
    // The held callback has ended; the deletion stopped the queue before it was released, so
    // none of the four behind it ran.
    const std::vector<TRecord> afterDelete = Records();
    ASSERT_EQ(afterDelete.size(), 1u);
    EXPECT_EQ(afterDelete[0].msText, "{\"JobId\":0}");
    std::this_thread::sleep_for(100ms); // a callback thread left running would show here
    EXPECT_EQ(Records().size(), afterDelete.size());
    // After deletion the port no longer accepts connections.
    TConnection late(port);
    EXPECT_FALSE(late.IsConnected());
}

} // namespace
