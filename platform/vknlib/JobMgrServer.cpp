#include "platform/vknlib/JobMgrServer.h"

#include "foundation/Format.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/vknlib/JobDataProtocol.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vknlib {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Enough for every run of a busy workstation; a peer that opens more only waits.
constexpr std::size_t kMaxConnections = 128;
// Reports wait here while a callback is slow (a message box on the callback thread); past these
// limits a report is refused with 503 and the simulator sends it again.
constexpr std::size_t kMaxQueuedTasks = 4096;
constexpr std::size_t kMaxQueuedBytes = 64u << 20;
// A run asks for its status several times a second; a connection silent for this long is gone.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(30);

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

struct TTask {
    enum class TeKind { Report, Message, Signal } meKind = TeKind::Report;
    std::uint64_t mnJob = 0;
    int mnCode = 0;
    std::string msBody;
};

class TServer;

// One connection: reads requests one after the other and answers each before reading the next.
// Lives on the I/O thread only.
class TSession : public std::enable_shared_from_this<TSession> {
public:
    TSession(tcp::socket socket, TServer& server);
    ~TSession();
    void Start() { DoRead(); }

private:
    void DoRead();
    void OnRead(beast::error_code error);
    void Reply(http::status status, std::string body, bool keepAlive);
    void Close();

    beast::tcp_stream mStream;
    beast::flat_buffer mBuffer;
    std::optional<http::request_parser<http::string_body>> mParser;
    http::response<http::string_body> mResponse;
    TServer& mServer;
    std::string msPeer;
};

class TServer final : public TJobMgrServer {
public:
    TServer(TActivityLog* log, TPutJobDataCallback putData, TGetJobStatusCallback getStatus,
            TSignalJobCallback signal, TJobMessageCallback message);
    ~TServer() override;

    bool IsListening() const override { return mbListening; }
    CStringU GetLocalHostName() const override;
    CStringU GetUri() const override { return CStringU().FromUtf8(msUri.c_str()); }

    // I/O thread: what to do with one request. No answer means: drop the connection.
    std::optional<std::pair<http::status, std::string>>
    Handle(const http::request<http::string_body>& request, const std::string& peer);

    void LogError(const CStringU& text) const {
        if (mpLog) mpLog->LogError(text);
    }

    std::atomic<std::size_t> mnSessions{0};

private:
    void DoAccept();
    bool Enqueue(std::vector<TTask> tasks);
    void RunCallbacks();
    void RunTask(const TTask& task);

    TActivityLog* mpLog;
    TPutJobDataCallback mPutData;
    TGetJobStatusCallback mGetStatus;
    TSignalJobCallback mSignal;
    TJobMessageCallback mMessage;

    // Written once in the constructor, before the threads start; read-only afterwards.
    std::string msToken;
    std::string msUri;
    bool mbListening = false;

    std::unique_ptr<asio::io_context> mpIo;
    std::unique_ptr<tcp::acceptor> mpAcceptor;
    std::unique_ptr<asio::steady_timer> mpRetryTimer;
    std::thread mIoThread;

    // The callback queue: guarded by mQueueLock.
    std::mutex mQueueLock;
    std::condition_variable mQueueChanged;
    std::deque<TTask> mQueue;
    std::size_t mnQueuedBytes = 0;
    bool mbStopping = false;
    std::thread mCallbackThread;
};

// ---------------------------------------------------------------- session

TSession::TSession(tcp::socket socket, TServer& server)
    : mStream(std::move(socket)), mServer(server) {
    ++mServer.mnSessions;
    beast::error_code error;
    const tcp::endpoint peer = mStream.socket().remote_endpoint(error);
    msPeer =
        error ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port());
}

TSession::~TSession() {
    --mServer.mnSessions;
}

void TSession::DoRead() {
    mParser.emplace();
    mParser->header_limit(static_cast<std::uint32_t>(jobdata::kMaxHeaderBytes));
    mParser->body_limit(jobdata::kMaxBodyBytes);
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
                 TSignalJobCallback signal, TJobMessageCallback message)
    : mpLog(log), mPutData(std::move(putData)), mGetStatus(std::move(getStatus)),
      mSignal(std::move(signal)), mMessage(std::move(message)) {
    mpIo = std::make_unique<asio::io_context>(1);
    mpAcceptor = std::make_unique<tcp::acceptor>(*mpIo);
    mpRetryTimer = std::make_unique<asio::steady_timer>(*mpIo);

    if (!MakeToken(msToken)) {
        LogError(
            gFormatU("Job-data server not started: no random token (%s)", std::strerror(errno)));
        return;
    }
    beast::error_code error;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    mpAcceptor->open(loopback.protocol(), error);
    if (!error) mpAcceptor->bind(loopback, error);
    if (!error) mpAcceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        LogError(gFormatU("Job-data server not started: %s", error.message()));
        return;
    }
    const unsigned port = mpAcceptor->local_endpoint(error).port();
    msUri = "http://127.0.0.1:" + std::to_string(port) + "/" + msToken;
    mbListening = true;
    if (mpLog) mpLog->LogInfo(gFormatU("Job-data server listening on 127.0.0.1:%u", port));

    DoAccept();
    mIoThread = std::thread([this] { mpIo->run(); });
    mCallbackThread = std::thread([this] { RunCallbacks(); });
}

TServer::~TServer() {
    if (mIoThread.joinable()) {
        mpIo->stop();
        mIoThread.join();
    }
    // Connections and pending operations go with the context, while the counters they touch
    // still exist.
    mpRetryTimer.reset();
    mpAcceptor.reset();
    mpIo.reset();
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

void TServer::DoAccept() {
    mpAcceptor->async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (error) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            LogError(gFormatU("Job-data server cannot accept a connection: %s", error.message()));
            mpRetryTimer->expires_after(std::chrono::milliseconds(100));
            mpRetryTimer->async_wait([this](beast::error_code e) {
                if (!e) DoAccept();
            });
            return;
        }
        if (mnSessions.load() >= kMaxConnections) {
            LogError(CStringU("Job-data server refused a connection: too many open connections"));
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<TSession>(std::move(socket), *this)->Start();
        }
        DoAccept();
    });
}

std::optional<std::pair<http::status, std::string>>
TServer::Handle(const http::request<http::string_body>& request, const std::string& peer) {
    using TAnswer = std::pair<http::status, std::string>;
    const std::string_view target(request.target().data(), request.target().size());

    // "/TOKEN/op?query"
    std::string_view path = target;
    std::string_view query;
    if (const std::size_t mark = path.find('?'); mark != std::string_view::npos) {
        query = path.substr(mark + 1);
        path = path.substr(0, mark);
    }
    std::string_view token;
    std::string_view operation;
    if (!path.empty() && path[0] == '/') {
        path.remove_prefix(1);
        const std::size_t slash = path.find('/');
        token = path.substr(0, slash);
        if (slash != std::string_view::npos) operation = path.substr(slash + 1);
    }
    if (!SameToken(token, msToken)) {
        LogError(gFormatU("Job-data request from %s dropped: wrong or missing token", peer));
        return std::nullopt;
    }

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
        mnQueuedBytes += bytes;
        for (TTask& task : tasks)
            mQueue.push_back(std::move(task));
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
    return new TServer(log, std::move(putData), std::move(getStatus), std::move(signal),
                       std::move(message));
}

} // namespace vknlib
