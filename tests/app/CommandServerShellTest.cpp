// The command server of the started shell, from outside: a browser lists the jobs on the status
// page and the page's own links stop, pause and start a job the stand-in runs; a script holds a
// peer's whole conversation over HTTP until its simulation has finished; the settings page shows
// whether the server really runs after it was stopped and started there.
//
// The test's thread keeps its event loop running while a client waits, as the window serves the
// server's messages there.
#include "tests/app/ShellFixture.h"

#include "app/MainFrame.h"
#include "app/dialogs/TSetupApplicationDlg.h"
#include "control/server/ServerControl.h"
#include "simulation/TSimStruct.h"
#include "tests/support/HeadlessBrowser.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <cstdio>
#include <regex>

namespace {

using namespace testshell;

constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kPython = "/usr/bin/python3";

struct TRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CommandServerShellTest : public ShellFixture {
protected:
    // Runs a client to its end while this thread serves the window.
    TRun Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; }));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }
    // The body and, after a line of its own, the HTTP status (000: no answer).
    std::pair<std::string, std::string> Get(const std::string& url, const QStringList& headers = {}) {
        QStringList arguments{"-s", "-w", "\n%{http_code}"};
        for (const QString& header : headers) arguments << "-H" << header;
        const TRun run = Run(kCurl, arguments << QString::fromStdString(url));
        const std::size_t cut = run.out.rfind('\n');
        if (cut == std::string::npos) return {"", run.out};
        return {run.out.substr(0, cut), run.out.substr(cut + 1)};
    }
    // The page as a browser shows it.
    std::string Browse(const std::string& url) {
        const std::vector<std::string> command = testsupport::HeadlessBrowserCommand(Profile());
        QStringList arguments;
        for (auto it = command.begin() + 1; it != command.end(); ++it)
            arguments << QString::fromStdString(*it);
        arguments << "--dump-dom" << QString::fromStdString(url);
        return Run(QString::fromStdString(command.front()), arguments).out;
    }
    std::string Profile() const { return (mFolder / "profile").string(); }
    bool StartWithServer() {
        if (!Start() || mpApp->GetServer() == nullptr) return false;
        return WaitFor([&] { return mpApp->GetServer()->IsServerListening(); });
    }
    std::string Base() const {
        return "http://127.0.0.1:" + std::to_string(mpApp->GetServer()->GetServerPort()) + "/";
    }
    // The example transient run, held by the stand-in until it is stopped.
    fs::path SlowNetlist() {
        const fs::path slow = mFolder / "slow.sp";
        const std::string text = ReadFile(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp");
        const std::size_t lineEnd = text.find('\n') + 1;
        std::ofstream(slow) << text.substr(0, lineEnd) << "*#standin delay=600000\n" << text.substr(lineEnd);
        return slow;
    }
    TSimStruct* AddJob(const fs::path& netlist, const std::string& log) {
        return Frame()->GetSimManagerBar().AddSimulation(netlist.string().c_str(), 0, 1, 2, "", false, false,
                                                         mFolder.string().c_str(), (mFolder / log).string().c_str(),
                                                         "", "");
    }
    static TeSimState State(const TSimStruct* job) { return job->meState.load(); }
};

// The href of the link named `label` ("[stop]", "[pause]", "[start]") for job `id`; a browser's
// DOM writes "&" in an attribute as "&amp;".
std::string LinkOf(const std::string& page, std::uint64_t id, const std::string& label) {
    const std::regex link("<a href=\"([^\"]*[?&](?:amp;)?id=" + std::to_string(id) + ")\">" +
                          std::regex_replace(label, std::regex(R"([\[\]])"), R"(\$&)") + "</a>");
    std::smatch match;
    if (!std::regex_search(page, match, link)) return "";
    return std::regex_replace(match[1].str(), std::regex("&amp;"), "&");
}

// The row of the all-jobs page for the state: "<td>running</td><td>#1: ...</td>"; empty when the
// page has none.
std::string RowOf(const std::string& page, const std::string& state) {
    const std::size_t at = page.find("<td>" + state + "</td><td>#");
    if (at == std::string::npos) return "";
    return page.substr(at, page.find("</tr>", at) - at);
}

TEST_F(CommandServerShellTest, TheStatusPageListsTheJobsAndItsLinksStopPauseAndStartARunningOne) {
    if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "no curl";
    ASSERT_TRUE(StartWithServer());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", 1);
    TSimStruct* done = AddJob(CopyExample("rc_transient.sp"), "done.log");
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(WaitFor([&] { return State(done) == SimStateFinished || State(done) == SimStateFailed; }));
    ASSERT_EQ(State(done), SimStateFinished);
    TSimStruct* job = AddJob(SlowNetlist(), "slow.log");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(WaitFor([&] { return State(job) == SimStateRunning; }));
    const std::uint64_t id = job->mnSimulationId;
    const std::string port = std::to_string(mpApp->GetServer()->GetServerPort());

    // What a browser shows, where one can run; the links are the same bytes for every client.
    const std::string noBrowser = testsupport::HeadlessBrowserUnusable(Profile());
    if (!noBrowser.empty()) std::printf("the page is read with curl: %s\n", noBrowser.c_str());
    const bool browser = noBrowser.empty();
    std::string page = browser ? Browse(Base() + "?status&id=0") : Get(Base() + "?status&id=0").first;
    EXPECT_NE(page.find("job status: &lt;all&gt;"), std::string::npos) << page;
    EXPECT_NE(RowOf(page, "running").find("#1: "), std::string::npos) << page;
    EXPECT_NE(RowOf(page, "finished").find(">" + std::to_string(done->mnSimulationId) + "</a>"), std::string::npos)
        << page;
    EXPECT_EQ(LinkOf(page, done->mnSimulationId, "[stop]"), "") << "a finished job offers no stop";

    // Each step follows the link the page offers at that moment, as a user clicking it would:
    // the request carries what a browser sends for a click on a link of the same page.
    const QStringList click{"Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: navigate", "Sec-Fetch-User: ?1",
                            QString::fromStdString("Referer: " + Base() + "?status&id=0")};
    const struct {
        const char* row;   // the row the job is listed in before the click
        const char* label; // the link followed
        TeSimState after;
    } steps[] = {
        {"running", "[pause]", SimStatePaused},
        {"paused", "[start]", SimStateRunning},
        {"running", "[stop]", SimStateStopped},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.row) + " " + step.label);
        page = Get(Base() + "?status&id=0").first;
        ASSERT_NE(RowOf(page, step.row), "") << page;
        const std::string href = LinkOf(RowOf(page, step.row), id, step.label);
        ASSERT_EQ(href.rfind("http://127.0.0.1:" + port + "/?", 0), 0u) << page;
        EXPECT_EQ(Get(href, click).second, "202");
        ASSERT_TRUE(WaitFor([&] { return State(job) == step.after; })) << GetSimStateName(State(job)).GetString();
    }
    page = Get(Base() + "?status&id=0").first;
    EXPECT_EQ(RowOf(page, "running"), "") << page;
    EXPECT_NE(RowOf(page, "stopped").find(">" + std::to_string(id) + "</a>"), std::string::npos) << page;
    EXPECT_EQ(LinkOf(page, id, "[start]"), "") << "a stopped job offers no link but its status";
    const auto [one, code] = Get(Base() + "?status&id=" + std::to_string(id));
    EXPECT_EQ(code, "200");
    EXPECT_NE(one.find("<tr><td>status</td><td>stopped</td></tr>"), std::string::npos) << one;

    // A page of another site cannot use the same link: nothing reaches the job.
    TSimStruct* other = AddJob(SlowNetlist(), "other.log");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(WaitFor([&] { return State(other) == SimStateRunning; }));
    page = Get(Base() + "?status&id=0").first;
    const std::string stop = LinkOf(page, other->mnSimulationId, "[stop]");
    ASSERT_NE(stop, "") << page;
    EXPECT_EQ(Get(stop, {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Origin: http://127.0.0.1:1"}).second,
              "403");
    EXPECT_EQ(Get(Base() + "?status&id=0").second, "200") << "serving goes on";
    EXPECT_EQ(State(other), SimStateRunning);
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

// The peer's conversation as a script holds it, knowing nothing but the port: reserve an id,
// hand over the netlist, the results' folder and the log's path, start, and poll the job's page
// until it is done.
constexpr const char* kPeerScript = R"(
import http.client, re, sys, time
port, netlist, database, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def ask(method, query, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request(method, "/?" + query, body=body)
    r = c.getresponse()
    text = r.read().decode("utf-8")
    c.close()
    return r.status, text
status, page = ask("POST", "prepare")
assert status == 200, (status, page)
job = re.search(r"<tr><td>id</td><td>(\d+)</td>", page).group(1)
status, _ = ask("POST", "prepare&id=" + job, ("netlist=%s\ndatabase=%s\nfile=%s\n" % (netlist, database, log)).encode("utf-8"))
assert status == 202, status
status, _ = ask("GET", "start&id=" + job)
assert status == 202, status
seen = []
while True:
    status, page = ask("GET", "status&id=" + job)
    assert status == 200, (status, page)
    state = re.search(r"<tr><td>status</td><td>([^<]*)</td>", page).group(1)
    if not seen or seen[-1] != state:
        seen.append(state)
    if state in ("finished", "failed", "stopped", "not found"):
        break
    time.sleep(0.05)
print(job)
print(" ".join(seen))
)";

TEST_F(CommandServerShellTest, AScriptDrivesASimulationOverHttpUntilItHasFinished) {
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
    ASSERT_TRUE(StartWithServer());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", 1);
    const fs::path netlist = CopyExample("rc_transient.sp", "peer run.sp");
    const fs::path database = mFolder / "peer run";
    const fs::path log = database / "peer run.log";
    const TRun run = Run(kPython, {"-c", kPeerScript, QString::number(mpApp->GetServer()->GetServerPort()),
                                   QString::fromStdString(netlist.string()), QString::fromStdString(database.string()),
                                   QString::fromStdString(log.string())});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::istringstream lines(run.out);
    std::string id, states;
    std::getline(lines, id);
    std::getline(lines, states);
    // What the script saw last is what the window holds, and the run wrote its log.
    EXPECT_EQ(states.substr(states.rfind(' ') + 1), "finished") << states;
    TSimStruct* job = Frame()->GetSimManagerBar().FindSimulation(std::stoull(id));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(State(job), SimStateFinished);
    EXPECT_EQ(fs::path(job->msNetlist.GetString()), netlist);
    EXPECT_EQ(fs::path(job->msOutputFile.GetString()), log);
    std::string files;
    for (const auto& entry : fs::recursive_directory_iterator(mFolder))
        files += entry.path().string() + "\n";
    EXPECT_FALSE(ReadFile(log).empty()) << files;
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

QLineEdit* Edit(CWnd& page, UINT id) {
    return qobject_cast<QLineEdit*>(page.GetDlgItem(static_cast<int>(id))->GetWidget());
}
QAbstractButton* Button(CWnd& page, UINT id) {
    return qobject_cast<QAbstractButton*>(page.GetDlgItem(static_cast<int>(id))->GetWidget());
}

TEST_F(CommandServerShellTest, TheSettingsPageShowsWhetherTheServerRunsAfterStopAndStartThere) {
    if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "no curl";
    ASSERT_TRUE(StartWithServer());
    TServerControl& server = *mpApp->GetServer();
    const std::string firstPort = std::to_string(server.GetServerPort());
    constexpr UINT kPort = 1242, kStart = 1243, kStop = 1245, kStatus = 1247;
    struct TShown {
        std::string status, port;
        bool start, stop;
        int threadState;       // the control's answer at that moment
        std::string pageCode;  // what a client got from the port the page showed
    };
    std::vector<TShown> shown;
    // Opens the settings through the window's command, shows the server page and runs `actions`
    // in it; the sheet is then cancelled.
    const auto inSheet = [&](const std::function<void(THttpServerSetup&)>& actions) {
        bool answered = false;
        TModalAnswer<TSetupApplicationDlg> answer([&](TSetupApplicationDlg& sheet) {
            answered = true;
            sheet.SetActivePage(&sheet.mServerPage);
            actions(sheet.mServerPage);
            sheet.GetWidget()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SETUP_APPLICATION, 0);
        EXPECT_TRUE(answered);
    };
    const auto record = [&](THttpServerSetup& page) {
        const std::string port = Edit(page, kPort)->text().toStdString();
        shown.push_back({Edit(page, kStatus)->text().toStdString(), port, Button(page, kStart)->isEnabled(),
                         Button(page, kStop)->isEnabled(), server.GetServerState(),
                         Get("http://127.0.0.1:" + port + "/?status&id=0").second});
    };
    inSheet([&](THttpServerSetup& page) {
        record(page); // as started
        Button(page, kStop)->click();
        record(page);
        Edit(page, kPort)->setText("0");
        Button(page, kStart)->click();
        record(page);
    });
    inSheet([&](THttpServerSetup& page) {
        record(page); // a new sheet asks the server again
        Button(page, kStop)->click();
    });
    inSheet(record);

    ASSERT_EQ(shown.size(), 5u);
    const std::string secondPort = shown[2].port;
    EXPECT_NE(secondPort, "0");
    const std::vector<std::tuple<std::string, std::string, bool, bool, int, std::string>> expected = {
        {"Server running.", firstPort, false, true, 1, "200"},
        {"Server stopped.", firstPort, true, false, 2, "000"},
        {"Server running.", secondPort, false, true, 1, "200"},
        {"Server running.", secondPort, false, true, 1, "200"},
        // A stopped server has no port to show.
        {"Server stopped.", "0", true, false, 2, "000"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const TShown& s = shown[i];
        EXPECT_EQ(std::make_tuple(s.status, s.port, s.start, s.stop, s.threadState, s.pageCode), expected[i]);
    }
    EXPECT_FALSE(server.IsServerListening());
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

} // namespace
