// The command protocol over loopback: each method and query gives its status and body, and sends
// the main window exactly the messages it should; the checks that keep web pages of other sites
// away; the answers when nothing can be set; the "pid" broadcast.
#include "control/server/ServerRequest.h"
#include "control/server/VknServer.h"
#include "tests/control/CommandServerSupport.h"

#include <unistd.h>

namespace {

using testsupport::TGotMessage;
using THeaders = std::vector<std::pair<std::string, std::string>>;

// The message numbers the harness's main window records, one per command. The table rows below
// name the messages they expect through these constants, so each row checks which command reached
// the window.
constexpr UINT kStatusMsg = WM_APP + 1, kStartMsg = WM_APP + 2, kStopMsg = WM_APP + 3,
               kPauseMsg = WM_APP + 4, kReserveMsg = WM_APP + 5, kStoreMsg = WM_APP + 6,
               kShowMsg = WM_APP + 7;

// Each test gets its own harness and a server started in SetUp. Send opens a new client for every
// request, so the rows of a table never share a connection.
class ServerDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start reads back the port the server bound. A zero means there is no server, and the
        // ASSERT ends the test before any request is sent.
        mnPort = mHarness.Start();
        ASSERT_NE(mnPort, 0u);
    }
    testsupport::TAnswer Send(const std::string& method, const std::string& target,
                              const std::string& body = {}, const THeaders& headers = {}) {
        testsupport::THttpClient client(mnPort);
        return client.Send(method, target, body, headers);
    }
    // The status page the server should give for the id and the query's "id" text.
    std::string StatusPage(std::uint64_t id, const char* query) {
        // Builds the expected status page the same way the server does. It parses the query,
        // copies the harness's jobs into a map (every job for id 0, otherwise only that id) and
        // renders with a zero result. For "status:7:status&id=7" that is id 7 and a map holding
        // job 7 alone, if the harness has one.
        TServerRequest request;
        ParseServerRequest(query, request);
        TJobStatusMap map;
        for (const auto& [key, record] : mHarness.mMain.mJobs)
            if (id == 0 || key == id) map[key] = record;
        return RenderStatusReport({&request, "127.0.0.1", mnPort}, id, 0, map);
    }

    testsupport::TServerHarness mHarness;
    std::uint32_t mnPort = 0;
};

TEST_F(ServerDispatchTest, EachRequestGetsItsAnswerAndItsMessages) {
    struct TCase {
        std::string method;
        std::string target;
        std::string body;
        unsigned status;
        std::vector<TGotMessage> messages;
        std::string page; // "status:N:query", "prepare:N", "help" or empty for no body
    };
    // The rows show these rules. A command word and "ID" match in any case, and the page's query
    // comes out lower-cased. Leading zeros are read ("0042" is 42), but the text is kept for the
    // page. An id above the 64-bit range, or one with trailing text, gets 400. A GET start, stop
    // or pause without an id gets 402. A status without an id gets 202 and sends nothing. A GET
    // with a body gets 501. A method a command does not accept also gets 501.
    const TCase cases[] = {
        {"GET", "/?status", "", 202, {}, ""},
        {"GET", "/?status&", "", 202, {}, ""},
        {"GET", "/?status&id=0", "", 200, {{kStatusMsg, 0, ""}}, "status:0:status&id=0"},
        {"GET", "/?status&id=", "", 200, {{kStatusMsg, 0, ""}}, "status:0:status&id="},
        {"GET", "/?status&x=1", "", 200, {{kStatusMsg, 0, ""}}, "status:0:status&x=1"},
        {"GET", "/?STATUS&ID=7", "", 200, {{kStatusMsg, 7, ""}}, "status:7:status&id=7"},
        {"GET", "/?status&id=0042", "", 200, {{kStatusMsg, 42, ""}}, "status:42:status&id=0042"},
        {"GET", "/?status&id=99", "", 200, {{kStatusMsg, 99, ""}}, "status:99:status&id=99"},
        {"GET", "/?status&id=abc", "", 400, {}, ""},
        {"GET", "/?status&id=18446744073709551616", "", 400, {}, ""},
        {"GET", "/?start&id=4", "", 202, {{kStartMsg, 4, ""}}, ""},
        {"GET", "/?start&id=8", "", 404, {{kStartMsg, 8, ""}}, ""},
        {"GET", "/?start&&id=9", "", 202, {{kStartMsg, 9, ""}}, ""},
        {"GET", "/?start", "", 402, {}, ""},
        {"GET", "/?stop", "", 402, {}, ""},
        {"GET", "/?pause", "", 402, {}, ""},
        {"GET", "/?stop&id=4", "", 202, {{kStopMsg, 4, ""}}, ""},
        {"GET", "/?stop&id=7", "", 404, {{kStopMsg, 7, ""}}, ""},
        {"GET", "/?pause&id=9", "", 202, {{kPauseMsg, 9, ""}}, ""},
        {"GET", "/?pause&id=2", "", 404, {{kPauseMsg, 2, ""}}, ""},
        {"GET", "/?stop&x=1", "", 400, {}, ""},
        {"GET", "/?pause&id=-", "", 400, {}, ""},
        {"GET", "/?start&id=4x", "", 400, {}, ""},
        {"GET", "/?help", "", 200, {}, "help"},
        {"GET", "/?pid", "", 202, {}, ""},
        {"GET", "/?result", "", 501, {}, ""},
        {"GET", "/?prepare", "", 501, {}, ""},
        {"GET", "/?show", "", 501, {}, ""},
        {"GET", "/?nonsense", "", 501, {}, ""},
        {"GET", "/", "", 501, {}, ""},
        {"GET", "/?status&id=0", "a body", 501, {}, ""},
        {"POST", "/?prepare", "", 200, {{kReserveMsg, 0, ""}}, "prepare:42"},
        {"POST", "/?prepare&id=5", "line 1\nline 2\n", 202, {{kStoreMsg, 5, "line 1\nline 2\n"}}, ""},
        {"POST", "/?prepare&id=five", "x", 400, {}, ""},
        {"POST", "/?prepare&name=5", "x", 400, {}, ""},
        {"POST", "/?start", "", 404, {}, ""},
        {"POST", "/?start&x=1", "", 404, {}, ""},
        {"POST", "/?start&id=8", "", 202, {{kStartMsg, 8, ""}}, ""},
        {"POST", "/?start&id=+", "", 400, {}, ""},
        {"POST", "/?show", "/w/a.sp", 202, {{kShowMsg, 0, "/w/a.sp"}}, ""},
        {"POST", "/?status&id=0", "", 501, {}, ""},
        {"POST", "/?stop&id=4", "", 501, {}, ""},
        {"POST", "/?pause&id=4", "", 501, {}, ""},
        {"POST", "/?pid", "", 501, {}, ""},
        {"POST", "/?help", "", 501, {}, ""},
        {"POST", "/?result", "", 501, {}, ""},
        {"PUT", "/?status&id=0", "", 501, {}, ""},
        {"DELETE", "/?stop&id=4", "", 501, {}, ""},
    };
    for (const TCase& c : cases) {
        // The reset before every row keeps the prepare row's "prepare:42" right, whichever rows
        // ran before it. Clearing the messages means each row sees only its own.
        mHarness.mMain.mnNextId = 41;
        mHarness.mMain.ClearMessages();
        const testsupport::TAnswer answer = Send(c.method, c.target, c.body);
        const std::string what = c.method + " " + c.target;
        EXPECT_EQ(answer.status, c.status) << what;
        EXPECT_EQ(mHarness.mMain.Messages(), c.messages) << what;
        std::string page;
        // Splits "status:N:query" at the colon found after the prefix. For
        // "status:42:status&id=0042" the text between the colons gives 42 and the rest gives
        // "status&id=0042".
        if (c.page.rfind("status:", 0) == 0) {
            const std::size_t colon = c.page.find(':', 7);
            page = StatusPage(std::stoull(c.page.substr(7, colon - 7)),
                              c.page.substr(colon + 1).c_str());
        } else if (c.page.rfind("prepare:", 0) == 0) {
            // "prepare:" is eight characters long, so the id starts right after it.
            page = BuildPrepareReport(std::stoull(c.page.substr(8)));
        } else if (c.page == "help") {
            page = BuildServerHelp();
        }
        // A row with no page expects an empty body. The content type is checked only when a page
        // is expected.
        EXPECT_EQ(answer.body, page) << what;
        if (!page.empty()) {
            EXPECT_EQ(answer.contentType, "text/html; charset=utf-8") << what;
        }
    }
}

// Three requests on one connection. The two reserves give the consecutive ids 42 and 43, the
// second answer still keeps the connection alive, and the stop after them is still served.
TEST_F(ServerDispatchTest, OneConnectionServesOneRequestAfterAnother) {
    testsupport::THttpClient client(mnPort);
    const auto first = client.Send("POST", "/?prepare");
    const auto second = client.Send("POST", "/?prepare");
    EXPECT_EQ(first.body, BuildPrepareReport(42));
    EXPECT_EQ(second.body, BuildPrepareReport(43)) << "consecutive ids";
    EXPECT_TRUE(second.keepAlive);
    EXPECT_EQ(client.Send("GET", "/?stop&id=4").status, 202u);
}

TEST_F(ServerDispatchTest, OnlyPagesOfThisServerReachTheCommands) {
    const std::string own = "127.0.0.1:" + std::to_string(mnPort);
    // At 65535 the other port becomes 1, so it never equals the own port and never leaves the
    // 16-bit range.
    const std::string other = "127.0.0.1:" + std::to_string(mnPort == 65535 ? 1 : mnPort + 1);
    struct TCase {
        THeaders headers;
        unsigned status;
    };
    const TCase cases[] = {
        {{}, 202},
        {{{"Host", own}}, 202},
        {{{"Host", "localhost:" + std::to_string(mnPort)}}, 202},
        {{{"Host", "LOCALHOST:" + std::to_string(mnPort)}}, 202},
        {{{"Host", "[::1]:" + std::to_string(mnPort)}}, 202},
        {{{"Host", "127.0.0.1"}}, 403},
        {{{"Host", other}}, 403},
        {{{"Host", "evil.example:" + std::to_string(mnPort)}}, 403},
        {{{"Host", "127.0.0.1.evil.example:" + std::to_string(mnPort)}}, 403},
        {{{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}}, 202},
        {{{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}, 202},
        {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}}, 403},
        {{{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "no-cors"}}, 403},
        {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}}, 403},
        {{{"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-User", "?1"}},
         202},
        {{{"Origin", "http://" + own}}, 202},
        {{{"Origin", "http://" + other}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", "https://" + own}}, 403},
    };
    for (const TCase& c : cases) {
        mHarness.mMain.ClearMessages();
        const auto answer = Send("GET", "/?stop&id=4", "", c.headers);
        std::string what;
        for (const auto& [name, value] : c.headers)
            what += name + ": " + value + "; ";
        EXPECT_EQ(answer.status, c.status) << what;
        // A 202 must deliver exactly one stop message and a 403 none, so a refused request never
        // reaches the main window.
        EXPECT_EQ(mHarness.mMain.Messages().size(), c.status == 202 ? 1u : 0u) << what;
    }
}

TEST_F(ServerDispatchTest, NothingSetAnswersUnavailableAndServingGoesOn) {
    // A next id of zero stands for no id to reserve: the reserve answers 503.
    mHarness.mMain.mnNextId = 0;
    EXPECT_EQ(Send("POST", "/?prepare").status, 503u) << "no id reserved";
    // Without a main window the status also answers 503. Restoring the window makes the same
    // server answer 200 again, so serving goes on after the failures.
    mHarness.mApp.m_pMainWnd = nullptr;
    EXPECT_EQ(Send("GET", "/?status&id=0").status, 503u) << "no main window";
    mHarness.mApp.m_pMainWnd = mHarness.mMain.Window();
    EXPECT_EQ(Send("GET", "/?status&id=0").status, 200u);
}

class TAnnouncer : public TServerAnnouncer {
public:
    // Zero means no announcement message. The first pid request must then answer 202 and broadcast
    // nothing.
    UINT GetAnnouncementMessage() override { return mnMessage; }
    UINT mnMessage = 0;
};

TEST_F(ServerDispatchTest, PidBroadcastsTheAnnouncementWhenTheShellHasOne) {
    TAnnouncer announcer;
    gSetServerAnnouncer(&announcer);
    EXPECT_EQ(Send("GET", "/?pid").status, 202u) << "no record yet";
    announcer.mnMessage = RegisterWindowMessageA("VarkonServerTestAnnouncement");
    EXPECT_EQ(Send("GET", "/?pid").status, 202u);
    // The test waits until the window has the message before it reads the list. The expected list
    // holds a single entry.
    ASSERT_TRUE(mHarness.mMain.WaitFor(announcer.mnMessage));
    gSetServerAnnouncer(nullptr);
    const std::vector<TGotMessage> expected{
        {announcer.mnMessage, 0x1106, std::to_string(getpid())}};
    EXPECT_EQ(mHarness.mMain.Messages(), expected) << "one broadcast, for the record only";
}

} // namespace
