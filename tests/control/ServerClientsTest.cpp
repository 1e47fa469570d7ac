// Real clients against the command server in a program of its own (the test host: server and
// fake main window, port 0): curl and Debian's python3 (http.client and requests) hold the peer's
// conversation, a client of another account gets no reply, and the headless browser shows the
// pages while a page of another loopback port cannot reach the commands through an image.
#include "tests/support/HeadlessBrowser.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QImage>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawn is given this environment, so a variable set just before a spawn reaches the child.
extern char** environ;

namespace {

struct TRun {
    int code = -1;
    std::string out;
};

bool Executable(const char* path) {
    return access(path, X_OK) == 0;
}

// Starts the program with the argument vector; its output comes through a pipe.
class TChild {
public:
    // Both pipes are close-on-exec, so the child keeps only the ends copied onto its input and
    // output, and its error output stays the test's. If a pipe cannot be made, no process starts
    // and reads fail at once.
    TChild(const std::vector<std::string>& argv, bool keepInput) {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] must be a full path.
        if (posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. Its reads then end when the child exits, and the
        // child's input ends when CloseInput runs.
        close(out[1]);
        close(in[0]);
        mnOut = out[0];
        mnIn = in[1];
        if (!keepInput) CloseInput();
    }
    // Input is closed before waiting, because the host runs until its input ends and waitpid would
    // otherwise block.
    ~TChild() {
        CloseInput();
        if (mPid > 0) Wait();
        if (mnOut >= 0) close(mnOut);
    }
    void CloseInput() {
        if (mnIn >= 0) close(mnIn);
        mnIn = -1;
    }
    // One line of its output, without the line feed; false at its end.
    bool ReadLine(std::string& line) {
        line.clear();
        char c;
        while (read(mnOut, &c, 1) == 1) {
            if (c == '\n') return true;
            line += c;
        }
        return !line.empty();
    }
    std::string ReadAll() {
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = read(mnOut, buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
    // A child that did not exit normally is reported as 128. Later calls return the saved code.
    int Wait() {
        int status = 0;
        if (mPid > 0 && waitpid(mPid, &status, 0) == mPid) mnCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        mPid = -1;
        return mnCode;
    }

private:
    pid_t mPid = -1;
    int mnOut = -1;
    int mnIn = -1;
    int mnCode = -1;
};

// Output is read to its end before waiting, so a child with a lot of output cannot block on a full
// pipe.
TRun RunProgram(const std::vector<std::string>& argv) {
    TChild child(argv, false);
    TRun run;
    run.out = child.ReadAll();
    run.code = child.Wait();
    return run;
}

class ServerClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 applies to the host only: the variable is passed on at spawn and removed right
        // after. The host's first line names the port it got.
        setenv("VARKON_SERVER_PORT", "0", 1);
        mpHost = std::make_unique<TChild>(std::vector<std::string>{VARKON_SERVER_HOST}, true);
        unsetenv("VARKON_SERVER_PORT");
        std::string line;
        ASSERT_TRUE(mpHost->ReadLine(line));
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        msPort = line.substr(5);
        msBase = "http://127.0.0.1:" + msPort + "/";
    }
    // Ends the host; the job messages it got, one "0xNNNN W" per line.
    std::string Messages() {
        // Closing the host's input ends it; its remaining output is then read to the end.
        mpHost->CloseInput();
        std::string all, line;
        while (mpHost->ReadLine(line))
            if (line.rfind("message ", 0) == 0) all += line.substr(8) + "\n";
        EXPECT_EQ(mpHost->Wait(), 0);
        return all;
    }

    testsupport::TTempFolder mFolder;
    std::unique_ptr<TChild> mpHost;
    std::string msPort;
    std::string msBase;
};

TEST_F(ServerClientsTest, CurlHoldsThePeersConversation) {
    if (!Executable("/usr/bin/curl")) GTEST_SKIP() << "no curl";
    // The first POST ?prepare answers with a page holding the new job's id.
    const TRun prepare = RunProgram({"/usr/bin/curl", "-s", "-X", "POST", msBase + "?prepare"});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(prepare.out, match, std::regex("<tr><td>id</td><td>(\\d+)</td>")))
        << prepare.out;
    const std::string id = match[1];
    const auto code = [&](std::vector<std::string> argv) {
        // The body goes to /dev/null and -w prints only the status code, so the output is just the
        // three digits.
        argv.insert(argv.begin(), {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"});
        return RunProgram(argv).out;
    };
    EXPECT_EQ(code({"--data-binary", "/w/a.sp\n.tran 1n 10n\n", msBase + "?prepare&id=" + id}),
              "202");
    EXPECT_EQ(code({msBase + "?start&id=" + id}), "202");
    const TRun status = RunProgram({"/usr/bin/curl", "-s", msBase + "?status&id=" + id});
    EXPECT_NE(status.out.find("<caption>job status: &lt;" + id + "&gt; (/w/a.sp)</caption>"),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("<tr><td>status</td><td>finished</td></tr>"), std::string::npos);
    // A stop without an id gets 402. A stop sent with a foreign Origin header gets 403.
    EXPECT_EQ(code({msBase + "?stop"}), "402");
    EXPECT_EQ(code({"-H", "Origin: http://evil.example", msBase + "?stop&id=4"}), "403");
    // The messages follow request order: the bare prepare gives 0x8005 0, then prepare, start and
    // status each give their code with the id. The two refused stops give none.
    EXPECT_EQ(Messages(), "0x8005 0\n0x8006 " + id + "\n0x8002 " + id + "\n0x8001 " + id + "\n");
}

TEST_F(ServerClientsTest, PythonHoldsThePeersConversation) {
    if (!Executable("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    if (RunProgram({"/usr/bin/python3", "-c", "import requests"}).code != 0)
        GTEST_SKIP() << "no requests module for Debian's python3";
    // The script holds prepare on one http.client connection and does the rest through requests.
    // Status with id 0 must link the job exactly once, and POST ?status gets 501.
    const char* script = R"(
import http.client, re, sys, requests
port = int(sys.argv[1])
c = http.client.HTTPConnection("127.0.0.1", port)
c.request("POST", "/?prepare")
r = c.getresponse()
page = r.read().decode()
assert r.status == 200 and r.getheader("Content-Type") == "text/html; charset=utf-8", r.status
n = re.search(r"<tr><td>id</td><td>(\d+)</td>", page).group(1)
c.request("POST", "/?prepare&id=" + n, body="/w/b.sp\n.op\n")
r = c.getresponse(); r.read()
assert r.status == 202, r.status
base = "http://127.0.0.1:%d/" % port
assert requests.get(base + "?start&id=" + n).status_code == 202
s = requests.get(base + "?status&id=" + n)
assert s.status_code == 200 and "<td>finished</td>" in s.text, s.text
assert requests.get(base + "?status&id=0").text.count("?status&id=" + n + "\"") == 1
assert requests.post(base + "?status").status_code == 501
print("ok " + n)
)";
    const TRun run = RunProgram({"/usr/bin/python3", "-c", script, msPort});
    EXPECT_EQ(run.code, 0) << run.out;
    ASSERT_EQ(run.out.rfind("ok ", 0), 0u) << run.out;
    // Strips "ok " and the line feed: "ok 17\n" has size 6, so substr(3, 2) gives 17.
    const std::string id = run.out.substr(3, run.out.size() - 4);
    // Status with id 0 adds the last 0x8001 0, and the refused POST adds nothing.
    EXPECT_EQ(Messages(), "0x8005 0\n0x8006 " + id + "\n0x8002 " + id + "\n0x8001 " + id +
                              "\n0x8001 0\n");
}

TEST_F(ServerClientsTest, AClientOfAnotherAccountGetsNoReply) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another account";
    if (!Executable("/usr/bin/setpriv") || !Executable("/usr/bin/curl")) GTEST_SKIP();
    // setpriv runs curl under uid and gid 65534 with no supplementary groups.
    const TRun other = RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            "/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                            msBase + "?stop&id=4"});
    // curl prints 000 and exits non-zero when no reply came.
    EXPECT_EQ(other.out, "000") << "no reply";
    EXPECT_NE(other.code, 0);
    const TRun own = RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                          msBase + "?stop&id=4"});
    EXPECT_EQ(own.out, "202");
    // Only the stop sent from this test's own account reached the host.
    EXPECT_EQ(Messages(), "0x8003 4\n") << "only this account's request";
}

// Serves one page to every connection on a port of its own, until it goes.
class TPageServer {
public:
    // Members start in declaration order. The acceptor is therefore bound to a free loopback port,
    // and mbStop is set, before the thread starts serving.
    explicit TPageServer(std::string page)
        : mPage(std::move(page)),
          mAcceptor(mIo, {boost::asio::ip::address_v4::loopback(), 0}),
          mThread([this] { Serve(); }) {}
    // accept blocks, so once the stop flag is set a connection of its own wakes it. Serve then
    // sees the flag and leaves its loop.
    ~TPageServer() {
        mbStop = true;
        // Wakes the accept with a connection of its own.
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket poke(io);
        boost::system::error_code ignored;
        poke.connect(mAcceptor.local_endpoint(), ignored);
        mThread.join();
    }
    unsigned short Port() const { return mAcceptor.local_endpoint().port(); }

private:
    // Each connection's request is read up to its blank line and then ignored. The same page is
    // sent with its length, and the socket closes when it leaves scope. Errors are ignored.
    void Serve() {
        while (!mbStop) {
            boost::asio::ip::tcp::socket socket(mIo);
            boost::system::error_code error;
            mAcceptor.accept(socket, error);
            if (error || mbStop) continue;
            boost::asio::streambuf request;
            boost::asio::read_until(socket, request, "\r\n\r\n", error);
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                       "Connection: close\r\nContent-Length: " +
                                       std::to_string(mPage.size()) + "\r\n\r\n" + mPage;
            boost::asio::write(socket, boost::asio::buffer(answer), error);
        }
    }

    std::string mPage;
    boost::asio::io_context mIo;
    boost::asio::ip::tcp::acceptor mAcceptor;
    std::atomic<bool> mbStop{false};
    std::thread mThread;
};

TEST_F(ServerClientsTest, ABrowserShowsThePagesAndAnotherSitesPageReachesNothing) {
    const std::string profile = mFolder / "profile";
    if (const std::string why = testsupport::HeadlessBrowserUnusable(profile); !why.empty())
        GTEST_SKIP() << why;
    const auto browse = [&](std::vector<std::string> options, const std::string& url) {
        std::vector<std::string> argv = testsupport::HeadlessBrowserCommand(profile);
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(url);
        return RunProgram(argv);
    };
    const TRun status = browse({"--dump-dom"}, msBase + "?status&id=0");
    EXPECT_NE(status.out.find("job status: &lt;all&gt;"), std::string::npos) << status.out;
    // Job 4 is shown running as #2, with a link to its status page. The dumped DOM writes the & as
    // &amp;.
    EXPECT_NE(status.out.find("<td>running</td><td>#2: <a href=\"http://127.0.0.1:" + msPort +
                              "/?status&amp;id=4\">4</a>"),
              std::string::npos)
        << status.out;

    const std::string shot = mFolder / "help.png";
    const TRun help =
        browse({"--screenshot=" + shot, "--window-size=640,480", "--hide-scrollbars"}, msBase + "?help");
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull()) << help.out;
    // Any pixel that differs from the top-left one shows that something was drawn.
    QRgb first = image.pixel(0, 0);
    bool marked = false;
    for (int y = 0; y < image.height() && !marked; ++y)
        for (int x = 0; x < image.width() && !marked; ++x)
            marked = image.pixel(x, y) != first;
    EXPECT_TRUE(marked) << "the help page shows text";

    // A page of another loopback port aims an image at a command; a typed address reaches it.
    TPageServer other("<html><body><img src=\"" + msBase + "?stop&id=9\"></body></html>");
    // The other page must load with its image, yet the stop that image aims at reaches the host
    // only when the address is typed.
    const TRun page = browse({"--dump-dom"}, "http://127.0.0.1:" + std::to_string(other.Port()) + "/");
    EXPECT_NE(page.out.find("<img"), std::string::npos) << page.out;
    browse({"--dump-dom"}, msBase + "?stop&id=4");
    // The status page gives 0x8001 0 and the typed stop gives 0x8003 4. The help page and the
    // image aimed at id 9 give nothing.
    EXPECT_EQ(Messages(), "0x8001 0\n0x8003 4\n");
}

} // namespace
