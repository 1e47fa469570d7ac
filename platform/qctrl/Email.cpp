/*
 * Builds one SMTP message from the application's profile settings and the caller's texts, and
 * delivers it on a detached worker thread. gSendEmail reads and cleans every text on the calling
 * thread and moves the result into a TMail that the worker owns. The worker shares nothing but the
 * two counters under gSendLock. gPending counts workers started and not yet finished;
 * gWaitForSentEmails sleeps on gSendDone until it is zero, then reports gDelivered.
 */
#include "platform/qctrl/Email.h"

#include "platform/mfc/WinApp.h"

#include <Poco/Exception.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/SMTPClientSession.h>
#include <Poco/Timespan.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr int kDefaultPort = 25;
constexpr long kSessionTimeoutSeconds = 60;

std::mutex gSendLock;
std::condition_variable gSendDone;
int gPending = 0;
int gDelivered = 0;

// Drops one leading 0x80 byte and keeps the rest unchanged; "\x80abc" of length 4 gives "abc". An
// empty text stays empty, and a 0x80 anywhere later is left in place.
std::string Utf8Of(const CString& text) {
    const char* begin = text.GetString();
    std::size_t length = static_cast<std::size_t>(text.GetLength());
    if (length > 0 && static_cast<unsigned char>(begin[0]) == 0x80) {
        ++begin;
        --length;
    }
    return std::string(begin, length);
}

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// Every line end becomes CR LF, whether it came as LF, CR LF or a lone CR.
std::string WithCrLf(const std::string& text) {
    std::string out;
    // Leaves room for about one extra byte per 32, for the CR that each bare LF gains.
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // CR followed by LF is one line end: the LF is skipped, so "a\r\nb" gives a single CR
            // LF.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

struct TMail {
    std::string server;
    int port = kDefaultPort;
    std::string sender;
    std::string address;
    std::string subject;
    std::string body;
};

// Any Poco or standard exception from connecting, logging in or sending ends in false; the worker
// only counts the result.
bool Deliver(const TMail& mail) {
    try {
        Poco::Net::MailMessage message;
        message.setSender(mail.sender);
        message.addRecipient(Poco::Net::MailRecipient(Poco::Net::MailRecipient::PRIMARY_RECIPIENT, mail.address));
        message.setSubject(Poco::Net::MailMessage::encodeWord(mail.subject, "UTF-8"));
        message.setContentType("text/plain; charset=UTF-8");
        // The session stuffs a leading dot of a line itself; the body goes as it is.
        message.setContent(mail.body, Poco::Net::MailMessage::ENCODING_8BIT);
        Poco::Net::SMTPClientSession session(mail.server, static_cast<Poco::UInt16>(mail.port));
        // A silent server ends the worker after 60 s instead of holding it.
        session.setTimeout(Poco::Timespan(kSessionTimeoutSeconds, 0));
        session.login();
        session.sendMessage(message);
        session.close();
        return true;
    } catch (const Poco::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

namespace qctrl {

bool gSendEmail(const CString& address, const CString& subject, const CString& body) {
    CWinApp* app = AfxGetApp();
    if (!app) return false;
    TMail mail;
    mail.server = WithoutLineBreaks(Utf8Of(app->GetProfileString("Email", "Server", "")));
    const int port = static_cast<int>(app->GetProfileInt("Email", "Port", kDefaultPort));
    // A profile port outside 1..65535, such as 0 or 70000, falls back to 25.
    mail.port = port > 0 && port < 65536 ? port : kDefaultPort;
    mail.address = WithoutLineBreaks(Utf8Of(address));
    mail.sender = WithoutLineBreaks(Utf8Of(app->GetProfileString("Email", "Sender", "")));
    if (mail.sender.empty()) mail.sender = mail.address;
    mail.subject = WithoutLineBreaks(Utf8Of(subject));
    mail.body = WithCrLf(Utf8Of(body));
    // Nothing is counted and no worker is started when this returns false.
    if (mail.server.empty() || mail.address.empty()) return false;

    {
        std::lock_guard<std::mutex> lock(gSendLock);
        // Counted before the thread exists, so a waiter cannot see zero between the start and the
        // worker's finish.
        ++gPending;
    }
    try {
        // The mail is moved into the lambda, so the detached worker owns its copy after gSendEmail
        // returns.
        std::thread([mail = std::move(mail)] {
            const bool delivered = Deliver(mail);
            std::lock_guard<std::mutex> lock(gSendLock);
            --gPending;
            if (delivered) ++gDelivered;
            gSendDone.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(gSendLock);
        --gPending;
        return false;
    }
    return true;
}

int gWaitForSentEmails() {
    std::unique_lock<std::mutex> lock(gSendLock);
    // The predicate absorbs spurious wakeups and returns at once when nothing is pending.
    gSendDone.wait(lock, [] { return gPending == 0; });
    return gDelivered;
}

} // namespace qctrl
