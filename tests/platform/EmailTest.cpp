/*
 * Tests for qctrl::gSendEmail against a loopback SMTP server that runs one session on a thread, on
 * a port the system picks. The app profile keys Email/Server, Port and Sender point the sender at
 * that server. Each test compares the count gWaitForSentEmails returns before and after a send,
 * and then Joins the server before reading what it received. The tests cover line breaks smuggled
 * into the address and subject, CR LF line ends, dot lines, missing settings and a refused
 * connection.
 */
#include "platform/qctrl/Email.h"
#include "platform/mfc/WinApp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback SMTP server for one session: it takes every command, records the envelope and the
// message as it came over the wire, and ends with the session.
class TLoopbackSmtpServer {
public:
    // The address is zeroed, so the port is 0 and bind takes a free port, which getsockname reads
    // back. On any failure mnPort stays 0 and no thread starts; the tests assert a non-zero port.
    TLoopbackSmtpServer() {
        mnListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (mnListener < 0 || bind(mnListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(mnListener, 1) != 0 ||
            getsockname(mnListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        mnPort = ntohs(address.sin_port);
        mThread = std::thread([this] { Serve(); });
    }
    // Shutting down the listener makes a blocked accept return, so the join cannot hang when no
    // client ever connected.
    ~TLoopbackSmtpServer() {
        if (mThread.joinable()) {
            shutdown(mnListener, SHUT_RDWR);
            mThread.join();
        }
        if (mnListener >= 0) close(mnListener);
    }
    int Port() const { return mnPort; }
    // Waits for the session to end.
    void Join() {
        if (mThread.joinable()) mThread.join();
    }

    // Each RCPT line is appended exactly as received, CR LF included. The server thread writes
    // these members, so they are read only after Join.
    std::string mRecipients;
    std::string mData; // between DATA and the lone dot, exactly as sent

private:
    // The server accepts one client, greets it with 220 and reads CR LF terminated lines,
    // answering by the first four characters of each. DATA collects lines until a lone "." line,
    // and QUIT ends the session.
    void Serve() {
        const int client = accept(mnListener, nullptr, nullptr);
        if (client < 0) return;
        std::string pending;
        // Lines are returned with their CR LF; a partial recv stays in pending until its
        // terminator arrives. The result is false once the peer closes or recv fails.
        auto readLine = [&](std::string& line) {
            for (;;) {
                const std::size_t end = pending.find("\r\n");
                if (end != std::string::npos) {
                    line = pending.substr(0, end + 2);
                    pending.erase(0, end + 2);
                    return true;
                }
                char buffer[4096];
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return false;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
        };
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        auto reply = [&](const char* text) { return send(client, text, strlen(text), MSG_NOSIGNAL) >= 0; };
        reply("220 loopback ready\r\n");
        std::string line;
        while (readLine(line)) {
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO" || verb == "HELO" || verb == "MAIL") reply("250 ok\r\n");
            else if (verb == "RCPT") {
                mRecipients += line;
                reply("250 ok\r\n");
            } else if (verb == "DATA") {
                reply("354 go on\r\n");
                while (readLine(line) && line != ".\r\n") mData += line;
                reply("250 taken\r\n");
            } else if (verb == "QUIT") {
                reply("221 bye\r\n");
                break;
            } else reply("250 ok\r\n");
        }
        close(client);
    }

    int mnListener = -1;
    int mnPort = 0;
    std::thread mThread;
};

class EmailTest : public ::testing::Test {
protected:
    void SetUp() override { mpApp = std::make_unique<CWinApp>("EmailTest"); }
    std::unique_ptr<CWinApp> mpApp;
};

// The address and subject carry CR LF followed by a second RCPT command or a Bcc header. The body
// mixes "\n" with "\r\n" and has lines starting with one or two dots.
TEST_F(EmailTest, TheMessageArrivesWithCrLfAndItsDotLinesAsWritten) {
    TLoopbackSmtpServer server;
    ASSERT_NE(server.Port(), 0);
    mpApp->WriteProfileString("Email", "Server", "127.0.0.1");
    mpApp->WriteProfileInt("Email", "Port", server.Port());
    mpApp->WriteProfileString("Email", "Sender", "varkon@localhost");
    const int before = qctrl::gWaitForSentEmails();

    // An injected header in the subject and a second recipient in the address go nowhere.
    ASSERT_TRUE(qctrl::gSendEmail("user@example.org\r\nRCPT TO:<other@example.org>",
                                  "Success: rc.sp\r\nBcc: other@example.org",
                                  "Simulation: /home/u/rc.sp\n.hidden line\n..two dots\nJob completed in 00:00:01\r\n"
                                  "SimState: SUCCESS\n"));
    // The count rises by exactly one; Join then waits for QUIT so that the recorded envelope and
    // data are complete.
    EXPECT_EQ(qctrl::gWaitForSentEmails(), before + 1);
    server.Join();

    // One recipient only: the line breaks that would have started a second command are gone.
    EXPECT_EQ(server.mRecipients, "RCPT TO: <user@example.orgRCPT TO:<other@example.org>>\r\n");
    const std::string& data = server.mData;
    EXPECT_NE(data.find("Subject: Success: rc.spBcc: other@example.org\r\n"), std::string::npos) << data;
    EXPECT_EQ(data.find("\nBcc:"), std::string::npos) << data;
    // Every line ends in CR LF.
    for (std::size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && data[at - 1] == '\r') << "bare line feed at " << at << " in\n" << data;
    // A line that starts with a dot goes with one more, which the server takes off again.
    const std::size_t body = data.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    std::string received;
    std::size_t start = body + 4;
    while (start < data.size()) {
        const std::size_t end = data.find("\r\n", start);
        std::string line = data.substr(start, end - start);
        // One leading dot is taken off each line, as an SMTP server does: "..hidden line" becomes
        // ".hidden line" and "...two dots" becomes "..two dots".
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        received += line + "\n";
        start = end + 2;
    }
    EXPECT_EQ(received, "Simulation: /home/u/rc.sp\n.hidden line\n..two dots\nJob completed in 00:00:01\n"
                        "SimState: SUCCESS\n");
}

// With no server configured, or with an address that is empty or only a line break, the call
// returns false and the count does not move.
TEST_F(EmailTest, NoServerOrNoAddressSendsNothing) {
    const int before = qctrl::gWaitForSentEmails();
    EXPECT_FALSE(qctrl::gSendEmail("user@example.org", "s", "b")); // nothing set
    mpApp->WriteProfileString("Email", "Server", "127.0.0.1");
    EXPECT_FALSE(qctrl::gSendEmail("", "s", "b"));
    EXPECT_FALSE(qctrl::gSendEmail("\r\n", "s", "b"));
    EXPECT_EQ(qctrl::gWaitForSentEmails(), before);
}

TEST_F(EmailTest, AServerThatRefusesTheConnectionIsNotCountedAsSent) {
    int port = 0;
    {
        // The server object is destroyed at the end of this block, closing its listener, so the
        // port it held is left with nobody listening.
        TLoopbackSmtpServer closed; // a port that was just free, now with nobody listening
        port = closed.Port();
    }
    mpApp->WriteProfileString("Email", "Server", "127.0.0.1");
    mpApp->WriteProfileInt("Email", "Port", port);
    const int before = qctrl::gWaitForSentEmails();
    // The call itself reports true; only the unchanged count shows that nothing was delivered.
    EXPECT_TRUE(qctrl::gSendEmail("user@example.org", "s", "b"));
    EXPECT_EQ(qctrl::gWaitForSentEmails(), before);
}

} // namespace
