#include "platform/vknlib/JobMgrServer.h"

#include "foundation/Format.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/vknlib/JobDataProtocol.h"
#include "platform/vknlib/RateLimitedLog.h"
#include "platform/win/SocketOwner.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vknlib {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Connections that have shown the token: enough for every run of a busy workstation.
constexpr std::size_t kMaxConnections = 128;
// Connections that have not: a few at a time, the oldest giving way to a newcomer, and a short time
// to show it, so that idle connections cannot crowd out a run's fresh connection.
constexpr std::size_t kMaxPendingConnections = 16;
constexpr auto kFirstLineTimeout = std::chrono::seconds(2);
// Reports wait here while a callback is slow (a message box on the callback thread); past these
// limits a report is refused with 503 and the simulator sends it again.
constexpr std::size_t kMaxQueuedTasks = 4096;
constexpr std::size_t kMaxQueuedBytes = 64u << 20;
// A run asks for its status several times a second; a connection silent for this long is gone.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// One log line a second for each reason requests are dropped.
constexpr auto kDropLogPeriod = std::chrono::seconds(1);
// Ports tried for one that is free on both loopback addresses.
constexpr int kListenAttempts = 16;
// Read at a time while waiting for a request line: little of a body comes with it.
constexpr std::size_t kLineReadBytes = 4096;

bool MakeToken(std::string& token) {
    unsigned char bytes[jobdata::kTokenLength / 2];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    token.clear();
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return true;
}

// Compares in time that does not depend on where the texts differ.
bool SameToken(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

bool ParseJobId(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool ParseCode(std::string_view text, int& value) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    if (!ParseJobId(text, magnitude) || magnitude > 0x7FFFFFFFu) return false;
    value = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    return true;
}

// The value of `key` in a query "a=1&b=2"; false when absent.
bool QueryValue(std::string_view query, std::string_view key, std::string_view& value) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == key) {
            value = pair.substr(equals + 1);
            return true;
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return false;
}

// The parts of a request target "/TOKEN/operation?query".
struct TTarget {
    std::string_view token;
    std::string_view operation;
    std::string_view query;
};

TTarget SplitTarget(std::string_view target) {
    TTarget parts;
    if (const std::size_t mark = target.find('?'); mark != std::string_view::npos) {
        parts.query = target.substr(mark + 1);
        target = target.substr(0, mark);
    }
    if (!target.empty() && target[0] == '/') {
        target.remove_prefix(1);
        const std::size_t slash = target.find('/');
        parts.token = target.substr(0, slash);
        if (slash != std::string_view::npos) parts.operation = target.substr(slash + 1);
    }
    return parts;
}

// The target of a request line "METHOD SP TARGET SP VERSION"; empty when it is not of that form.
std::string_view RequestLineTarget(std::string_view line) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::string_view();
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::string_view();
    return line.substr(first + 1, second - first - 1);
}

std::string PeerText(const tcp::endpoint& peer) {
    return peer.address().is_v6()
               ? "[" + peer.address().to_string() + "]:" + std::to_string(peer.port())
               : peer.address().to_string() + ":" + std::to_string(peer.port());
}

struct TTask {
    enum class TeKind { Report, Message, Signal, Call } meKind = TeKind::Report;
    std::uint64_t mnJob = 0;
    int mnCode = 0;
    std::string msBody;
    std::function<void()> mCall; // for Call
};

class TServer;

// One connection: reads requests one after the other and answers each before reading the next.
// Each request line is checked for the token before the rest of the request is read. Lives on
// the I/O thread only.
class TSession : public std::enable_shared_from_this<TSession> {
public:
    TSession(tcp::socket socket, TServer& server, std::string peer);
    ~TSession();
    void Start() { DoRead(); }
    // Closes a connection that has not shown the token, to make room for a newer one.
    void Evict();

private:
    void DoRead();
    void ReadRequestLine();
    void OnRequestLine(std::string_view line);
    void OnRead(beast::error_code error);
    void Reply(http::status status, std::string body, bool keepAlive);
    void Drop(const char* cause);
    void Close();

    beast::tcp_stream mStream;
    beast::flat_buffer mBuffer;
    std::optional<http::request_parser<http::string_body>> mParser;
    http::response<http::string_body> mResponse;
    TServer& mServer;
    std::string msPeer;
    // Where the server counts this connection: among those without the token (with its place
    // there), among those with it, or no longer (on its way out).
    enum class TeStanding { Pending, Admitted, Leaving } meStanding = TeStanding::Pending;
    std::list<TSession*>::iterator mPendingEntry;
};

class TServer final : public TJobMgrServer {
public:
    TServer(TActivityLog* log, TPutJobDataCallback putData, TGetJobStatusCallback getStatus,
            TSignalJobCallback signal, TJobMessageCallback message,
            const TJobMgrServerLimits& limits);
    ~TServer() override;

    bool IsListening() const override { return mbListening; }
    CStringU GetLocalHostName() const override;
    CStringU GetUri() const override { return CStringU().FromUtf8(msUri.c_str()); }
    bool Post(std::function<void()> task) override;

    // I/O thread: what to do with one request. No answer means: drop the connection.
    std::optional<std::pair<http::status, std::string>>
    Handle(const http::request<http::string_body>& request, const std::string& peer);

    // I/O thread, for the sessions: the token check, their standing and the log of drops.
    bool HasToken(std::string_view target) const {
        return SameToken(SplitTarget(target).token, msToken);
    }
    const TJobMgrServerLimits& Limits() const { return mLimits; }
    std::list<TSession*>::iterator AddPending(TSession* session) {
        return mPending.insert(mPending.end(), session);
    }
    void RemovePending(std::list<TSession*>::iterator entry) { mPending.erase(entry); }
    // False when the connections with the token are at their limit.
    bool AddAdmitted() {
        if (mnAdmitted >= mLimits.mnMaxConnections) return false;
        ++mnAdmitted;
        return true;
    }
    void RemoveAdmitted() { --mnAdmitted; }
    void Dropped(const std::string& cause, const std::string& detail);

    void LogError(const CStringU& text) const {
        if (mpLog) mpLog->LogError(text);
    }

private:
    // One listening socket, with its own pause after a failed accept.
    struct TListener {
        explicit TListener(asio::io_context& io) : mAcceptor(io), mRetry(io) {}
        tcp::acceptor mAcceptor;
        asio::steady_timer mRetry;
    };

    std::unique_ptr<TListener> OpenListener(const tcp::endpoint& at, beast::error_code& code);
    bool Listen(unsigned& port, bool& both, std::string& error);
    void DoAccept(TListener& listener);
    void Admit(tcp::socket socket);
    void FlushDropLog();
    bool Enqueue(std::vector<TTask> tasks);
    bool StartCallbacksLocked();
    void RunCallbacks();
    void RunTask(const TTask& task);

    TActivityLog* mpLog;
    TPutJobDataCallback mPutData;
    TGetJobStatusCallback mGetStatus;
    TSignalJobCallback mSignal;
    TJobMessageCallback mMessage;
    const TJobMgrServerLimits mLimits;

    // Written once in the constructor, before the threads start; read-only afterwards.
    std::string msToken;
    std::string msUri;
    bool mbListening = false;

    std::unique_ptr<asio::io_context> mpIo;
    std::vector<std::unique_ptr<TListener>> mListeners;
    std::thread mIoThread;

    // I/O thread only (and the destructor once it has ended): the connections without the token,
    // oldest first; the count of those with it; the log of drops, flushed by its timer.
    std::list<TSession*> mPending;
    std::size_t mnAdmitted = 0;
    TRateLimitedLog mDropLog;
    std::unique_ptr<asio::steady_timer> mpDropLogTimer;
    bool mbDropLogTimerSet = false;

    // The callback queue: guarded by mQueueLock.
    std::mutex mQueueLock;
    std::condition_variable mQueueChanged;
    std::deque<TTask> mQueue;
    std::size_t mnQueuedBytes = 0;
    bool mbStopping = false;
    std::thread mCallbackThread; // started with the first task: a start that runs no job needs none
};

// ---------------------------------------------------------------- session

TSession::TSession(tcp::socket socket, TServer& server, std::string peer)
    : mStream(std::move(socket)), mServer(server), msPeer(std::move(peer)),
      mPendingEntry(server.AddPending(this)) {}

TSession::~TSession() {
    if (meStanding == TeStanding::Pending) mServer.RemovePending(mPendingEntry);
    if (meStanding == TeStanding::Admitted) mServer.RemoveAdmitted();
}

void TSession::Evict() {
    Drop("too many connections without the token");
}

void TSession::Drop(const char* cause) {
    mServer.Dropped(cause, "from " + msPeer);
    if (meStanding == TeStanding::Pending) mServer.RemovePending(mPendingEntry);
    if (meStanding == TeStanding::Admitted) mServer.RemoveAdmitted();
    meStanding = TeStanding::Leaving;
    Close();
}

void TSession::DoRead() {
    mParser.emplace();
    mParser->header_limit(static_cast<std::uint32_t>(jobdata::kMaxHeaderBytes));
    mParser->body_limit(jobdata::kMaxBodyBytes);
    if (meStanding == TeStanding::Pending)
        mStream.expires_after(mServer.Limits().mFirstLineTimeout);
    else
        mStream.expires_after(kIdleTimeout);
    ReadRequestLine();
}

// Reads until the buffer holds a whole request line; a request sent right behind the last one
// may already be there.
void TSession::ReadRequestLine() {
    if (meStanding == TeStanding::Leaving) return; // evicted while a read was finishing
    const std::string_view buffered(static_cast<const char*>(mBuffer.data().data()),
                                    mBuffer.size());
    if (const std::size_t end = buffered.find("\r\n"); end != std::string_view::npos) {
        OnRequestLine(buffered.substr(0, end));
        return;
    }
    if (buffered.size() >= jobdata::kMaxHeaderBytes) {
        Drop("request line too long");
        return;
    }
    const std::size_t room = std::min(kLineReadBytes, jobdata::kMaxHeaderBytes - buffered.size());
    mStream.async_read_some(mBuffer.prepare(room), [self = shared_from_this()](
                                                       beast::error_code error, std::size_t size) {
        self->mBuffer.commit(size);
        if (error == beast::error::timeout && self->meStanding == TeStanding::Pending) {
            self->Drop("no request line in time");
            return;
        }
        if (error) {
            self->Close();
            return;
        }
        self->ReadRequestLine();
    });
}

void TSession::OnRequestLine(std::string_view line) {
    if (!mServer.HasToken(RequestLineTarget(line))) {
        Drop("wrong or missing token");
        return;
    }
    if (meStanding == TeStanding::Pending) {
        if (!mServer.AddAdmitted()) {
            Drop("too many connections");
            return;
        }
        mServer.RemovePending(mPendingEntry);
        meStanding = TeStanding::Admitted;
    }
    mStream.expires_after(kIdleTimeout);
    http::async_read(
        mStream, mBuffer, *mParser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
}

void TSession::OnRead(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset ||
        error == asio::error::eof) {
        Close();
        return;
    }
    if (error == http::error::body_limit) {
        mServer.LogError(gFormatU("Job-data request from %s refused: body over %zu bytes", msPeer,
                                  jobdata::kMaxBodyBytes));
        Reply(http::status::payload_too_large, "", false);
        return;
    }
    if (error) {
        mServer.LogError(gFormatU("Job-data request from %s refused: %s", msPeer, error.message()));
        Close();
        return;
    }
    const http::request<http::string_body>& request = mParser->get();
    auto answer = mServer.Handle(request, msPeer);
    if (!answer) {
        Close();
        return;
    }
    Reply(answer->first, std::move(answer->second), request.keep_alive());
}

void TSession::Reply(http::status status, std::string body, bool keepAlive) {
    mResponse = http::response<http::string_body>(status, 11);
    mResponse.set(http::field::server, "vknlib");
    if (!body.empty()) mResponse.set(http::field::content_type, "text/plain");
    mResponse.body() = std::move(body);
    mResponse.keep_alive(keepAlive);
    mResponse.prepare_payload();
    mStream.expires_after(kWriteTimeout);
    http::async_write(mStream, mResponse,
                      [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                          if (error || !keepAlive) {
                              self->Close();
                              return;
                          }
                          self->DoRead();
                      });
}

void TSession::Close() {
    beast::error_code ignored;
    mStream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    mStream.socket().close(ignored);
}

// ---------------------------------------------------------------- server

TServer::TServer(TActivityLog* log, TPutJobDataCallback putData, TGetJobStatusCallback getStatus,
                 TSignalJobCallback signal, TJobMessageCallback message,
                 const TJobMgrServerLimits& limits)
    : mpLog(log), mPutData(std::move(putData)), mGetStatus(std::move(getStatus)),
      mSignal(std::move(signal)), mMessage(std::move(message)), mLimits(limits),
      mDropLog("Job-data request", kDropLogPeriod,
               [this](const std::string& line) { LogError(CStringU().FromUtf8(line.c_str())); }) {
    mpIo = std::make_unique<asio::io_context>(1);
    mpDropLogTimer = std::make_unique<asio::steady_timer>(*mpIo);

    if (!MakeToken(msToken)) {
        LogError(
            gFormatU("Job-data server not started: no random token (%s)", std::strerror(errno)));
        return;
    }
    unsigned port = 0;
    bool both = false;
    std::string error;
    if (!Listen(port, both, error)) {
        LogError(gFormatU("Job-data server not started: %s", error));
        return;
    }
    msUri = "http://127.0.0.1:" + std::to_string(port) + "/" + msToken;
    mbListening = true;
    if (mpLog)
        mpLog->LogInfo(
            both ? gFormatU("Job-data server listening on 127.0.0.1:%u and [::1]:%u", port, port)
                 : gFormatU("Job-data server listening on 127.0.0.1:%u", port));

    for (const std::unique_ptr<TListener>& listener : mListeners)
        DoAccept(*listener);
    mIoThread = std::thread([this] { mpIo->run(); });
}

TServer::~TServer() {
    // Stop the callbacks first: none may start once the owner has begun to delete the server.
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        mbStopping = true;
    }
    mQueueChanged.notify_all();
    if (mIoThread.joinable()) {
        mpIo->stop();
        mIoThread.join();
    }
    // Connections and pending operations go with the context, while the lists and counters they
    // touch still exist.
    mpDropLogTimer.reset();
    mListeners.clear();
    mpIo.reset();
    mDropLog.FlushAll();
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        mbStopping = true;
        mQueue.clear();
        mnQueuedBytes = 0;
    }
    mQueueChanged.notify_all();
    if (mCallbackThread.joinable()) mCallbackThread.join();
}

CStringU TServer::GetLocalHostName() const {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return CStringU();
    return CStringU().FromUtf8(name);
}

std::unique_ptr<TServer::TListener> TServer::OpenListener(const tcp::endpoint& at,
                                                          beast::error_code& code) {
    auto listener = std::make_unique<TListener>(*mpIo);
    listener->mAcceptor.open(at.protocol(), code);
    if (!code && at.address().is_v6())
        listener->mAcceptor.set_option(asio::ip::v6_only(true), code);
    if (!code) listener->mAcceptor.bind(at, code);
    if (!code) listener->mAcceptor.listen(asio::socket_base::max_listen_connections, code);
    return listener;
}

// 127.0.0.1 on a port of the system's choosing, and ::1 on the same port when the host has it.
bool TServer::Listen(unsigned& port, bool& both, std::string& error) {
    for (int attempt = 1;; ++attempt) {
        mListeners.clear();
        beast::error_code code;
        auto v4 = OpenListener(tcp::endpoint(asio::ip::address_v4::loopback(), 0), code);
        if (!code) port = v4->mAcceptor.local_endpoint(code).port();
        if (code) {
            error = code.message();
            return false;
        }
        mListeners.push_back(std::move(v4));
        auto v6 = OpenListener(
            tcp::endpoint(asio::ip::address_v6::loopback(), static_cast<unsigned short>(port)),
            code);
        // Another program has that port on ::1: try another, or serve 127.0.0.1 alone at last.
        if (code == asio::error::address_in_use && attempt < kListenAttempts) continue;
        both = !code;
        if (both) mListeners.push_back(std::move(v6));
        return true;
    }
}

void TServer::DoAccept(TListener& listener) {
    listener.mAcceptor.async_accept([this, &listener](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (error) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            Dropped("cannot accept a connection: " + error.message(), std::string());
            listener.mRetry.expires_after(std::chrono::milliseconds(100));
            listener.mRetry.async_wait([this, &listener](beast::error_code e) {
                if (!e) DoAccept(listener);
            });
            return;
        }
        Admit(std::move(socket));
        DoAccept(listener);
    });
}

void TServer::Admit(tcp::socket socket) {
    beast::error_code ignored;
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    std::string from = ignored ? std::string("?") : PeerText(peer);
    uid_t owner = 0;
    std::string error;
    if (!win::gGetTcpPeerOwner(socket.native_handle(), owner, error)) {
        Dropped("owner of the peer unknown: " + error, "from " + from);
        socket.close(ignored);
        return;
    }
    if (owner != mLimits.mnOwner) {
        Dropped("peer of another account", "from " + from + ", uid " + std::to_string(owner));
        socket.close(ignored);
        return;
    }
    if (!mPending.empty() && mPending.size() >= mLimits.mnMaxPending) mPending.front()->Evict();
    std::make_shared<TSession>(std::move(socket), *this, std::move(from))->Start();
}

void TServer::Dropped(const std::string& cause, const std::string& detail) {
    mDropLog.Drop(cause, detail);
    if (!mbDropLogTimerSet) FlushDropLog();
}

// Writes the counts that are due and sets the timer for the next.
void TServer::FlushDropLog() {
    const std::optional<TRateLimitedLog::TClock::time_point> next = mDropLog.Flush();
    mbDropLogTimerSet = next.has_value();
    if (!next) return;
    mpDropLogTimer->expires_at(*next);
    mpDropLogTimer->async_wait([this](beast::error_code error) {
        if (!error) FlushDropLog();
    });
}

std::optional<std::pair<http::status, std::string>>
TServer::Handle(const http::request<http::string_body>& request, const std::string& peer) {
    using TAnswer = std::pair<http::status, std::string>;
    const TTarget target =
        SplitTarget(std::string_view(request.target().data(), request.target().size()));
    // The request line was checked before; this guards against the two readings of it differing.
    if (!SameToken(target.token, msToken)) {
        Dropped("wrong or missing token", "from " + peer);
        return std::nullopt;
    }
    const std::string_view operation = target.operation;
    const std::string_view query = target.query;

    const auto bad = [&](const char* why) {
        LogError(gFormatU("Job-data request from %s refused: %s", peer, why));
        return TAnswer(http::status::bad_request, std::string());
    };
    std::uint64_t job = 0;
    std::string_view text;
    const bool hasJob = QueryValue(query, "job", text) && ParseJobId(text, job);

    if (operation == jobdata::kStatus) {
        if (request.method() != http::verb::get) return bad("status must be asked with GET");
        if (!hasJob) return bad("status without a job id");
        int status = jobdata::kNoSuchJob;
        try {
            if (mGetStatus) status = mGetStatus(job);
        } catch (...) {
            LogError(gFormatU("[JobId %I64u] The status callback failed", job));
            return TAnswer(http::status::internal_server_error, std::string());
        }
        return TAnswer(http::status::ok, std::to_string(status));
    }

    if (operation == jobdata::kReports) {
        if (request.method() != http::verb::post) return bad("reports are sent with POST");
        std::vector<TTask> tasks;
        std::string_view body(request.body());
        while (!body.empty()) {
            const std::size_t end = body.find('\n');
            std::string_view line = body.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
                tasks.emplace_back();
                tasks.back().msBody.assign(line.data(), line.size());
            }
            if (end == std::string_view::npos) break;
            body.remove_prefix(end + 1);
        }
        if (tasks.size() > kMaxQueuedTasks) {
            LogError(gFormatU("Job-data request from %s refused: %zu reports in one request", peer,
                              tasks.size()));
            return TAnswer(http::status::payload_too_large, std::string());
        }
        if (!Enqueue(std::move(tasks)))
            return TAnswer(http::status::service_unavailable, std::string());
        return TAnswer(http::status::no_content, std::string());
    }

    TTask task;
    if (operation == jobdata::kReport) {
        task.meKind = TTask::TeKind::Report;
    } else if (operation == jobdata::kMessage) {
        if (!hasJob) return bad("message without a job id");
        task.meKind = TTask::TeKind::Message;
    } else if (operation == jobdata::kSignal) {
        int code = 0;
        if (!hasJob || !QueryValue(query, "code", text) || !ParseCode(text, code))
            return bad("signal without a job id and a code");
        task.meKind = TTask::TeKind::Signal;
        task.mnCode = code;
    } else {
        return bad("unknown request");
    }
    if (request.method() != http::verb::post)
        return bad("reports, messages and signals are sent with POST");
    task.mnJob = job;
    task.msBody = request.body();
    std::vector<TTask> tasks;
    tasks.push_back(std::move(task));
    if (!Enqueue(std::move(tasks)))
        return TAnswer(http::status::service_unavailable, std::string());
    return TAnswer(http::status::no_content, std::string());
}

// All or nothing, so that a refused request can be sent again without changing the order.
bool TServer::Enqueue(std::vector<TTask> tasks) {
    std::size_t bytes = 0;
    for (const TTask& task : tasks)
        bytes += task.msBody.size();
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        if (mbStopping) return false;
        if (mQueue.size() + tasks.size() > kMaxQueuedTasks ||
            mnQueuedBytes + bytes > kMaxQueuedBytes)
            return false;
        if (!StartCallbacksLocked()) return false;
        mnQueuedBytes += bytes;
        for (TTask& task : tasks)
            mQueue.push_back(std::move(task));
    }
    mQueueChanged.notify_one();
    return true;
}

bool TServer::StartCallbacksLocked() {
    if (mCallbackThread.joinable()) return true;
    try {
        mCallbackThread = std::thread([this] { RunCallbacks(); });
    } catch (const std::system_error& e) {
        LogError(gFormatU("Job-data callbacks not started: %s", e.what()));
        return false;
    }
    return true;
}

bool TServer::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        // A server that could not listen has no callback thread.
        if (mbStopping || !mbListening || !StartCallbacksLocked()) return false;
        mQueue.emplace_back();
        mQueue.back().meKind = TTask::TeKind::Call;
        mQueue.back().mCall = std::move(task);
    }
    mQueueChanged.notify_one();
    return true;
}

void TServer::RunCallbacks() {
    for (;;) {
        TTask task;
        {
            std::unique_lock<std::mutex> guard(mQueueLock);
            mQueueChanged.wait(guard, [this] { return mbStopping || !mQueue.empty(); });
            if (mbStopping) return;
            task = std::move(mQueue.front());
            mQueue.pop_front();
            mnQueuedBytes -= task.msBody.size();
        }
        RunTask(task);
    }
}

void TServer::RunTask(const TTask& task) {
    try {
        switch (task.meKind) {
        case TTask::TeKind::Report:
            if (mPutData)
                mPutData(CStringU().FromCodePage(task.msBody.data(), CP_UTF8, task.msBody.size()));
            break;
        case TTask::TeKind::Message:
            if (mMessage)
                mMessage(task.mnJob,
                         CStringU().FromCodePage(task.msBody.data(), CP_UTF8, task.msBody.size()));
            break;
        case TTask::TeKind::Signal:
            if (mSignal) mSignal(task.mnJob, task.mnCode);
            break;
        case TTask::TeKind::Call:
            if (task.mCall) task.mCall();
            break;
        }
    } catch (const std::exception& e) {
        LogError(gFormatU("[JobId %I64u] A job-data callback failed: %s", task.mnJob, e.what()));
    } catch (...) {
        LogError(gFormatU("[JobId %I64u] A job-data callback failed", task.mnJob));
    }
}

} // namespace

TJobMgrServer* TJobMgrServer::gConstruct(TActivityLog* log, TPutJobDataCallback putData,
                                         TGetJobStatusCallback getStatus, TSignalJobCallback signal,
                                         TJobMessageCallback message) {
    return gConstruct(log, std::move(putData), std::move(getStatus), std::move(signal),
                      std::move(message), gDefaultLimits());
}

TJobMgrServer* TJobMgrServer::gConstruct(TActivityLog* log, TPutJobDataCallback putData,
                                         TGetJobStatusCallback getStatus, TSignalJobCallback signal,
                                         TJobMessageCallback message,
                                         const TJobMgrServerLimits& limits) {
    return new TServer(log, std::move(putData), std::move(getStatus), std::move(signal),
                       std::move(message), limits);
}

TJobMgrServerLimits TJobMgrServer::gDefaultLimits() {
    return {std::chrono::duration_cast<std::chrono::milliseconds>(kFirstLineTimeout),
            kMaxPendingConnections, kMaxConnections, geteuid()};
}

} // namespace vknlib
