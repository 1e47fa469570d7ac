/*
 * Implements the job-data client on a private io_context that is run to completion for each
 * operation, so every call blocks until its exchange ends or its time limit passes. Open only
 * parses the URI. The connection is made on the first request and kept in mStream for the later
 * ones. Send repeats Exchange while the server answers 503, and Exchange writes one request and
 * reads one answer, trying once more on a fresh connection when a kept one failed. NoteGone counts
 * failures that look like a vanished server, and any answer clears that count; once mbGone is set,
 * nothing more is sent.
 */
#include "standins/simulator/core/JobDataClient.h"

#include "platform/vknlib/JobDataProtocol.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace standin {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// kConnectTimeout also bounds the whole write and read of SignalEnd. kExchangeTimeout bounds one
// request together with its answer.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr auto kExchangeTimeout = std::chrono::seconds(10);
// How long a report waits for room on a busy server before it is given up.
constexpr auto kBusyPatience = std::chrono::minutes(5);
// With five minutes of patience this allows at most 6000 pauses, and fewer since each exchange
// takes time too.
constexpr auto kBusyPause = std::chrono::milliseconds(50);
// The server-gone rule: this long, and at least this many exchanges, each of them refused or
// closed without an answer.
constexpr auto kServerGoneGrace = std::chrono::seconds(5);
constexpr int kServerGoneExchanges = 3;

using TClock = std::chrono::steady_clock;

// Failures taken as the server closing a connection without answering. A timeout is not among
// them, and a refusal is counted separately in Connect.
bool IsClosedUnanswered(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == http::error::end_of_stream ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

} // namespace

// Every asynchronous operation runs on mIo and is completed by RunAll before its caller returns,
// which is why the handlers may capture locals by reference.
struct TJobDataClient::TImpl {
    asio::io_context mIo;
    std::string msHost;
    std::string msPort;
    std::string msToken;
    std::uint64_t mnJobId = 0;
    // Empty while no connection is kept. mBuffer holds bytes read past an answer and is cleared
    // together with the stream in Drop.
    std::optional<beast::tcp_stream> mStream;
    beast::flat_buffer mBuffer;
    // The exchanges that found the server gone, one after the other, since the first of them.
    std::optional<TClock::time_point> mGoneSince;
    int mnGoneExchanges = 0;
    std::string msGoneReason;
    // Set only by NoteGone and never cleared. Only Open, by making a new TImpl, starts afresh.
    bool mbGone = false;

    // Any answered exchange, even a 503 or an error status, restarts the count.
    void NoteAnswer() {
        mGoneSince.reset();
        mnGoneExchanges = 0;
    }
    void NoteGone(const std::string& reason) {
        const TClock::time_point now = TClock::now();
        if (!mGoneSince) mGoneSince = now;
        ++mnGoneExchanges;
        msGoneReason = reason;
        // Both conditions must hold. Three refusals within one second stay under the grace, and
        // two refusals ten seconds apart stay under the count. A third failure 5.2 s after the
        // first sets mbGone and appends ", 3 times in 5.2 s".
        if (mnGoneExchanges < kServerGoneExchanges || now - *mGoneSince < kServerGoneGrace) return;
        mbGone = true;
        char span[64];
        std::snprintf(span, sizeof span, ", %d times in %.1f s", mnGoneExchanges,
                      std::chrono::duration<double>(now - *mGoneSince).count());
        msGoneReason += span;
    }

    // Runs the queued operations to their end; each carries its own time limit.
    void RunAll() {
        // run leaves the context stopped once its work is done. Without restart, the next run
        // would return at once.
        mIo.restart();
        mIo.run();
    }

    bool Connect(beast::tcp_stream& stream, std::string& error) {
        beast::error_code ec;
        tcp::resolver resolver(mIo);
        // Resolution runs synchronously, outside the expires_after limit set below.
        const auto endpoints = resolver.resolve(msHost, msPort, ec);
        if (ec) {
            error = "cannot resolve " + msHost + ": " + ec.message();
            return false;
        }
        stream.expires_after(kConnectTimeout);
        stream.async_connect(endpoints,
                             [&ec](beast::error_code e, const tcp::endpoint&) { ec = e; });
        RunAll();
        if (ec) {
            error = "cannot connect to " + msHost + ":" + msPort + ": " + ec.message();
            // Only a refusal counts toward the server being gone, not a timeout.
            if (ec == asio::error::connection_refused) NoteGone("it refuses connections");
            return false;
        }
        return true;
    }

    // Errors are ignored because the socket is discarded either way. Clearing mBuffer keeps bytes
    // left from the old connection out of the next read.
    void Drop() {
        if (!mStream) return;
        beast::error_code ignored;
        mStream->socket().shutdown(tcp::socket::shutdown_both, ignored);
        mStream->socket().close(ignored);
        mStream.reset();
        mBuffer.clear();
    }

    // One request and its answer on the kept connection; a stale connection is replaced once.
    bool Exchange(http::verb verb, const std::string& target, const std::string& body,
                  unsigned& status, std::string& answer, std::string& error) {
        // The second attempt follows only after a kept connection failed. It always connects
        // afresh, since Drop has emptied mStream.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool reused = mStream.has_value();
            if (!mStream) {
                mStream.emplace(mIo);
                if (!Connect(*mStream, error)) {
                    mStream.reset();
                    return false;
                }
            }
            // 11 selects HTTP/1.1, on which keep-alive relies.
            http::request<http::string_body> request(verb, target, 11);
            request.set(http::field::host, msHost);
            request.keep_alive(true);
            if (verb == http::verb::post) {
                request.set(http::field::content_type, "application/json; charset=utf-8");
                request.body() = body;
            }
            request.prepare_payload();

            beast::error_code ec;
            http::response<http::string_body> response;
            mStream->expires_after(kExchangeTimeout);
            // The read is started inside the write's handler, so one RunAll covers both under the
            // single expires_after limit.
            http::async_write(*mStream, request, [&](beast::error_code e, std::size_t) {
                ec = e;
                if (e) return;
                http::async_read(*mStream, mBuffer, response,
                                 [&ec](beast::error_code r, std::size_t) { ec = r; });
            });
            RunAll();
            if (ec) {
                error = "no answer from the job-data server: " + ec.message();
                Drop();
                // A kept connection may have been closed while idle; a fresh one closed
                // unanswered means the server does not know the run.
                if (reused) continue;
                if (IsClosedUnanswered(ec)) NoteGone("it closes connections without an answer");
                return false;
            }
            NoteAnswer();
            status = response.result_int();
            answer = response.body();
            // Dropping at once makes the next Exchange connect anew instead of spending its retry
            // on a closed connection.
            if (!response.keep_alive()) Drop();
            return true;
        }
        return false;
    }

    // Sends until the server takes the request; a full queue is waited out for a while.
    bool Send(http::verb verb, const std::string& target, const std::string& body,
              std::string& answer, std::string& error) {
        // The deadline is set once per Send. A 503 that comes after five minutes falls through as
        // an error status.
        const auto giveUp = std::chrono::steady_clock::now() + kBusyPatience;
        for (;;) {
            // Checked before each try, so once the server is gone, no later call sends anything.
            if (mbGone) {
                error = "the job-data server is gone: " + msGoneReason;
                return false;
            }
            unsigned status = 0;
            if (!Exchange(verb, target, body, status, answer, error)) return false;
            if (status == 503 && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(kBusyPause);
                continue;
            }
            if (status >= 200 && status < 300) return true;
            error = "the job-data server answered " + std::to_string(status);
            return false;
        }
    }

    // With token "abc" and job 7, a job operation's target is "/abc/", then the operation name,
    // then "?job=7". Reports carry no job.
    std::string Target(const char* operation, bool withJob) const {
        std::string target = "/" + msToken + "/" + operation;
        if (withJob) target += "?job=" + std::to_string(mnJobId);
        return target;
    }
};

TJobDataClient::TJobDataClient() = default;
TJobDataClient::~TJobDataClient() = default;

// Earlier state is dropped first, so a failed Open leaves the client unopened and sending nothing.
bool TJobDataClient::Open(const std::string& uri, std::uint64_t jobId, std::string& error) {
    mpImpl.reset();
    const std::string scheme = "http://";
    if (uri.compare(0, scheme.size(), scheme) != 0) {
        error = "The job-data URI \"" + uri + "\" does not begin with http://";
        return false;
    }
    const std::string rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string token = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    while (!token.empty() && token.back() == '/')
        token.pop_back();
    // The split is at the last colon: "h:8080/tok/" gives host "h", port "8080" and token "tok",
    // its trailing slashes removed.
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == authority.size() ||
        token.empty() || token.find_first_of("/?#% ") != std::string::npos) {
        error = "The job-data URI \"" + uri + "\" is not of the form http://HOST:PORT/TOKEN";
        return false;
    }
    auto impl = std::make_unique<TImpl>();
    impl->msHost = authority.substr(0, colon);
    impl->msPort = authority.substr(colon + 1);
    impl->msToken = token;
    impl->mnJobId = jobId;
    mpImpl = std::move(impl);
    return true;
}

bool TJobDataClient::IsOpen() const {
    return mpImpl != nullptr;
}

bool TJobDataClient::IsServerGone() const {
    return mpImpl && mpImpl->mbGone;
}

std::string TJobDataClient::GetServerGoneReason() const {
    if (!IsServerGone()) return std::string();
    return "the job-data server is gone (" + mpImpl->msGoneReason + ")";
}

bool TJobDataClient::Report(const std::string& json) {
    // Returns true without sending anything when the client is not opened.
    if (!mpImpl) return true;
    std::string answer;
    return mpImpl->Send(http::verb::post, mpImpl->Target(vknlib::jobdata::kReport, false), json,
                        answer, msLastError);
}

// Reports go one per line, each ending with a newline, into bodies of at most 256 reports and
// kMaxBodyBytes bytes. ok stays false once any request failed, but the remaining reports are still
// sent.
bool TJobDataClient::Report(const std::vector<std::string>& reports) {
    if (!mpImpl) return true;
    constexpr std::size_t kMaxReportsPerRequest = 256;
    bool ok = true;
    std::string batch;
    std::size_t count = 0;
    const auto send = [&] {
        if (count == 0) return;
        std::string answer;
        // The call comes before && ok, so an earlier failure never skips this request.
        ok = mpImpl->Send(http::verb::post, mpImpl->Target(vknlib::jobdata::kReports, false), batch,
                          answer, msLastError) &&
             ok;
        batch.clear();
        count = 0;
    };
    for (const std::string& report : reports) {
        // A report with a line end of its own (pretty-printed JSON) cannot share a request.
        if (report.find('\n') != std::string::npos ||
            report.size() + 1 > vknlib::jobdata::kMaxBodyBytes) {
            // The pending batch goes first so that the reports keep their order.
            send();
            ok = Report(report) && ok;
            continue;
        }
        // The +1 counts the appended newline, so a body never exceeds kMaxBodyBytes.
        if (count == kMaxReportsPerRequest ||
            batch.size() + report.size() + 1 > vknlib::jobdata::kMaxBodyBytes)
            send();
        batch += report;
        batch += '\n';
        ++count;
    }
    send();
    return ok;
}

bool TJobDataClient::Message(const std::string& text) {
    if (!mpImpl) return true;
    std::string answer;
    return mpImpl->Send(http::verb::post, mpImpl->Target(vknlib::jobdata::kMessage, true), text,
                        answer, msLastError);
}

// An unopened client answers "run". The answer must be one digit from 0 to 3; anything else gives
// -1, with at most 40 characters of it quoted in the error.
int TJobDataClient::Status() {
    if (!mpImpl) return vknlib::jobdata::kRun;
    std::string answer;
    if (!mpImpl->Send(http::verb::get, mpImpl->Target(vknlib::jobdata::kStatus, true),
                      std::string(), answer, msLastError))
        return -1;
    if (answer.size() != 1 || answer[0] < '0' || answer[0] > '3') {
        msLastError =
            "the job-data server answered the status query with \"" + answer.substr(0, 40) + "\"";
        return -1;
    }
    return answer[0] - '0';
}

// The kept connection is dropped and a connection of its own is used. The write and the read share
// the kConnectTimeout limit set again below.
void TJobDataClient::SignalEnd(int code) {
    if (!mpImpl || mpImpl->mbGone) return;
    mpImpl->Drop();
    beast::tcp_stream stream(mpImpl->mIo);
    if (!mpImpl->Connect(stream, msLastError)) return;
    http::request<http::empty_body> request(
        http::verb::post,
        mpImpl->Target(vknlib::jobdata::kSignal, true) + "&code=" + std::to_string(code), 11);
    request.set(http::field::host, mpImpl->msHost);
    request.keep_alive(false);
    request.prepare_payload();
    // The server serves only peers of its own account, and cannot tell the owner of a socket
    // that is already closed: the end stays open until the server has answered or closed.
    beast::error_code ec;
    beast::flat_buffer buffer;
    http::response<http::empty_body> response;
    stream.expires_after(kConnectTimeout);
    http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
        ec = e;
        if (e) return;
        beast::error_code ignored;
        // Closing only the sending side marks the request as complete while the socket stays open
        // for the answer. Only a write error is reported; the answer and any read error are
        // ignored.
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        http::async_read(stream, buffer, response, [](beast::error_code, std::size_t) {});
    });
    mpImpl->RunAll();
    if (ec) msLastError = "the end signal was not sent: " + ec.message();
    beast::error_code ignored;
    stream.socket().close(ignored);
}

} // namespace standin
