// The workbench among its sibling programs, all of them real processes: the real program
// (offscreen, in the test program's private home, registry, bus and temporary folders) with the
// stand-in schematic editor and waveform viewer and varkonopen beside it in the program folder. The
// test sees only what a sibling would: the bus, the files and the command server.
#include "control/probe/Probe.h"
#include "platform/win/Bus.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Messages.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/platform/PeerProcess.h"
#include "tests/support/Patience.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TPeerProcess;

// Guards against a hang; every wait ends on what the programs do.
constexpr int kGuardMs = static_cast<int>(testsupport::kPatienceMs);
constexpr char kPortAnswer[] = "QUORINEDAVARKON_SERVERPORT-{ca51f942-fc02-4f77-9c58-f07580056f7d}";
constexpr char kPortQuestion[] = "QUORINEDAVARKON_GETSERVERPORT-{6ba73976-31e2-44c2-a2ba-6921da50b94f}";
constexpr char kAnnouncement[] = "QuorinPlexar_WinMsg_v1_001";
constexpr char kTitle[] = "Varkon 2019.2";

bool WaitFor(const std::function<bool()>& predicate) {
    return QTest::qWaitFor(predicate, kGuardMs);
}

std::string ReadFile(const fs::path& path) {
    return testsupport::ReadWholeFile(path.string());
}

// The last line of the log that starts with the prefix, without it; empty when there is none.
std::string LogLine(const std::string& log, const std::string& prefix) {
    std::string found;
    std::size_t at = 0;
    while ((at = log.find(prefix, at)) != std::string::npos) {
        if (at == 0 || log[at - 1] == '\n') {
            const std::size_t end = log.find('\n', at);
            found = log.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
        }
        at += prefix.size();
    }
    return found;
}

std::size_t CountLines(const std::string& log, const std::string& prefix) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = log.find(prefix, at)) != std::string::npos; at += prefix.size())
        if (at == 0 || log[at - 1] == '\n') ++count;
    return count;
}

class PeersShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        const char* tmp = std::getenv("TMPDIR");
        mFolder = fs::path(tmp ? tmp : "/tmp") / ("peers " + std::to_string(::getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        mViewerLog = mFolder / "viewer.log";
    }
    void TearDown() override {
        if (mpWorkbench) {
            mpWorkbench->kill();
            mpWorkbench->waitForFinished(kGuardMs);
            mpWorkbench.reset();
        }
        // A viewer the workbench started is not this process's child: it is ended by its pid.
        const std::string viewer = LogLine(ReadFile(mViewerLog), "start viewer pid=");
        if (!viewer.empty()) kill(static_cast<pid_t>(std::atol(viewer.c_str())), SIGKILL);
        fs::remove_all(mFolder);
    }

    // Starts the program as a user does and waits until its start-up has ended: the announcement
    // to the schematic editor, its last step, reaches a sibling that listens.
    void StartWorkbench() {
        mpListener = std::make_unique<TPeerProcess>("plexar64.exe", std::vector<std::string>{"--lifetime", "600"},
                                                    (mFolder / "listener.log").string());
        ASSERT_TRUE(WaitFor([&] { return mpListener->Handle() != 0; })) << mpListener->Log();
        mpWorkbench = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("VARKON_SERVER_PORT", "0");
        environment.insert("VARKON_PEER_LOG", QString::fromStdString(mViewerLog.string()));
        mpWorkbench->setProcessEnvironment(environment);
        mpWorkbench->setWorkingDirectory(QString::fromStdString(mFolder.string()));
        mpWorkbench->setProgram(VARKON_BIN_DIR "/varkon");
        mpWorkbench->setProcessChannelMode(QProcess::ForwardedChannels);
        mpWorkbench->start();
        ASSERT_TRUE(mpWorkbench->waitForStarted(kGuardMs));
        const std::string announced = std::string("message ") + std::to_string(RegisterWindowMessageA(kAnnouncement)) +
                                      " " + std::to_string(0x1106) + " " + std::to_string(mpWorkbench->processId()) + "\n";
        ASSERT_TRUE(WaitFor([&] {
            return mpWorkbench->state() == QProcess::Running && mpListener->Log().find(announced) != std::string::npos;
        })) << mpListener->Log();
    }

    // The workbench's top-level window as the bus lists it; null when there is none.
    HWND WorkbenchWindow() const {
        for (const win::TBusWindow& w : win::gBusWindows())
            if (static_cast<qint64>(w.processId) == mpWorkbench->processId() && w.className == u"TMainFrame")
                return w.hWnd;
        return nullptr;
    }
    std::string WorkbenchTitle() const {
        char title[512] = {};
        const HWND hWnd = WorkbenchWindow();
        return hWnd && GetWindowTextA(hWnd, title, sizeof title) > 0 ? std::string(title) : std::string();
    }

    // A schematic editor that asks the port: its answer's window and port.
    std::pair<unsigned long, unsigned long> AskPort() {
        TPeerProcess peer("plexar64.exe", {"--announce", "--register", kPortAnswer, "--lifetime", "60"},
                          (mFolder / "asking.log").string());
        const std::string prefix = std::string("message ") + kPortAnswer + " ";
        EXPECT_TRUE(WaitFor([&] { return !LogLine(peer.Log(), prefix).empty(); })) << peer.Log();
        const std::string answer = LogLine(peer.Log(), prefix);
        return {std::strtoul(answer.c_str(), nullptr, 10),
                std::strtoul(answer.c_str() + answer.find(' ') + 1, nullptr, 10)};
    }

    std::string Curl(const std::vector<std::string>& arguments) {
        QProcess curl;
        QStringList list{"-s"};
        for (const std::string& a : arguments) list << QString::fromStdString(a);
        curl.start("/usr/bin/curl", list);
        EXPECT_TRUE(WaitFor([&] { return curl.state() == QProcess::NotRunning; }));
        return curl.readAllStandardOutput().toStdString();
    }
    // Asks the command server's status page until the job of the id has ended; its state name.
    std::string WaitForEnd(unsigned long port, const std::string& id) {
        const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/?status&id=" + id;
        std::string state;
        WaitFor([&] {
            std::smatch match;
            const std::string status = Curl({page});
            if (std::regex_search(status, match, std::regex("<tr><td>status</td><td>([a-z ]+)</td></tr>")))
                state = match[1];
            return state == "finished" || state == "failed" || state == "stopped";
        });
        return state;
    }
    // The ids of the jobs the status page lists, in its order.
    std::vector<std::string> JobIds(unsigned long port) {
        const std::string status = Curl({"http://127.0.0.1:" + std::to_string(port) + "/?status&id=0"});
        std::vector<std::string> ids;
        const std::regex link("status&(?:amp;)?id=(\\d+)");
        for (auto it = std::sregex_iterator(status.begin(), status.end(), link); it != std::sregex_iterator(); ++it)
            if (std::find(ids.begin(), ids.end(), (*it)[1].str()) == ids.end()) ids.push_back((*it)[1]);
        return ids;
    }

    fs::path CopyExample(const std::string& name, const std::string& as) {
        const fs::path target = mFolder / as;
        fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / name, target, fs::copy_options::overwrite_existing);
        return target;
    }

    fs::path mFolder;
    fs::path mViewerLog;
    std::unique_ptr<QProcess> mpWorkbench;
    std::unique_ptr<TPeerProcess> mpListener;
};

// The schematic editor runs first. It hears the workbench announce itself, finds its window by
// the title, learns the command server's port, and its run request queues a simulation of its
// netlist into the folder it names, which finishes; the request file is gone.
TEST_F(PeersShellTest, TheSchematicEditorHearsFindsAsksAndHasItsNetlistRun) {
    const fs::path netlist = CopyExample("rc_transient.sp", "filter.sp");
    const fs::path context = mFolder / "from schematic";
    TPeerProcess schematic("plexar64.exe",
                           {"--after-announcement", "--announce", "--register", kPortAnswer, "--run-request",
                            netlist.string(), context.string()},
                           (mFolder / "schematic.log").string());
    ASSERT_TRUE(WaitFor([&] { return schematic.Handle() != 0; })) << schematic.Log();
    ASSERT_NO_FATAL_FAILURE(StartWorkbench());

    const std::string announced = std::string("message ") + kAnnouncement + " " + std::to_string(0x1106) + " " +
                                  std::to_string(mpWorkbench->processId()) + "\n";
    ASSERT_TRUE(WaitFor([&] { return schematic.Log().find(announced) != std::string::npos; })) << schematic.Log();
    ASSERT_TRUE(WaitFor([&] { return !LogLine(schematic.Log(), "run request ").empty(); })) << schematic.Log();
    const std::string request = LogLine(schematic.Log(), "run request ");
    EXPECT_NE(request.find(" to the workbench ok"), std::string::npos) << request << ", title " << WorkbenchTitle();
    const unsigned long number = std::strtoul(request.c_str(), nullptr, 10);
    ASSERT_NE(number, 0u);

    const std::string prefix = std::string("message ") + kPortAnswer + " ";
    ASSERT_TRUE(WaitFor([&] { return !LogLine(schematic.Log(), prefix).empty(); })) << schematic.Log();
    const std::string answer = LogLine(schematic.Log(), prefix);
    const unsigned long window = std::strtoul(answer.c_str(), nullptr, 10);
    const unsigned long port = std::strtoul(answer.c_str() + answer.find(' ') + 1, nullptr, 10);
    EXPECT_EQ(window, reinterpret_cast<UINT_PTR>(WorkbenchWindow())) << "the answer names the workbench's window";
    ASSERT_NE(port, 0u) << "the server listens";

    // The command server at the learned port knows the job the request queued: the one of its
    // netlist (a job list stored by an earlier start may add others).
    std::string id;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& candidate : JobIds(port))
            if (Curl({"http://127.0.0.1:" + std::to_string(port) + "/?status&id=" + candidate})
                    .find("(" + netlist.string() + ")") != std::string::npos)
                id = candidate;
        return !id.empty();
    })) << schematic.Log() << Curl({"http://127.0.0.1:" + std::to_string(port) + "/?status&id=0"});
    EXPECT_EQ(WaitForEnd(port, id), "finished");
    EXPECT_FALSE(ReadFile(context / "filter.log").empty()) << "the run's log is in the context folder";
    EXPECT_FALSE(fs::exists(TProbe::GetRequestFilePath(number).ToStdString())) << "the workbench took the request";
}

// Waveforms of a run that shows them at its end go to the viewer, which the workbench starts
// from its program folder when none runs; a second run's waveforms go to the running one.
TEST_F(PeersShellTest, WaveformsReachTheViewerWhichIsStartedOnlyWhenNoneRuns) {
    ASSERT_NO_FATAL_FAILURE(StartWorkbench());
    const auto [window, port] = AskPort();
    ASSERT_NE(port, 0u);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    for (const std::string name : {"first", "second"}) {
        SCOPED_TRACE(name);
        const fs::path netlist = CopyExample("rc_transient.sp", name + ".sp");
        std::smatch match;
        const std::string prepare = Curl({"-X", "POST", base + "?prepare"});
        ASSERT_TRUE(std::regex_search(prepare, match, std::regex("<tr><td>id</td><td>(\\d+)</td>"))) << prepare;
        const std::string id = match[1];
        const fs::path log = mFolder / name / (name + ".log");
        Curl({"--data-binary", "netlist=" + netlist.string() + "\nfile=" + log.string() + "\nwemode=after\n",
              base + "?prepare&id=" + id});
        Curl({base + "?start&id=" + id});
        ASSERT_EQ(WaitForEnd(port, id), "finished");
        // The viewer is told to add the run's simulation file.
        const std::string command = "argument simulation add -file {" + (mFolder / name).string() + ".qsim}";
        ASSERT_TRUE(WaitFor([&] { return ReadFile(mViewerLog).find(command) != std::string::npos; }))
            << ReadFile(mViewerLog);
    }
    const std::string viewer = ReadFile(mViewerLog);
    EXPECT_EQ(CountLines(viewer, "start viewer "), 1u) << viewer;
    EXPECT_EQ(CountLines(viewer, "start "), 1u) << "no other sibling was started\n" << viewer;
    EXPECT_NE(viewer.find("start viewer pid="), std::string::npos);
    EXPECT_EQ(CountLines(viewer, "probe "), 2u) << viewer;
    EXPECT_EQ(viewer.find("probe 1 missing"), std::string::npos) << viewer;
    // Each command came in an argument file of the temporary folder, which the viewer owns once
    // it has read it: none is left behind.
    const auto temp = win::gPrivateTempFolder();
    ASSERT_TRUE(temp);
    std::string left;
    for (const auto& entry : fs::directory_iterator(*temp))
        if (entry.path().filename().string().rfind("TPr", 0) == 0) left += entry.path().string() + "\n";
    EXPECT_EQ(left, "");
}

// "varkonopen FILE" hands the file to the running workbench, which opens it: its window's title
// names the file and the file heads the recent files; the schematic editor still finds the
// window by the title's first part.
TEST_F(PeersShellTest, VarkonopenOpensTheFileInTheRunningWorkbench) {
    ASSERT_NO_FATAL_FAILURE(StartWorkbench());
    ASSERT_TRUE(WaitFor([&] { return WorkbenchTitle().rfind(kTitle, 0) == 0; })) << WorkbenchTitle();
    const fs::path netlist = CopyExample("operating_point.sp", "opened.sp");
    QProcess open;
    open.setProcessChannelMode(QProcess::ForwardedChannels);
    open.start(VARKON_BIN_DIR "/varkonopen", {QString::fromStdString(netlist.string())});
    ASSERT_TRUE(WaitFor([&] { return open.state() == QProcess::NotRunning; }));
    EXPECT_EQ(open.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(open.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return WorkbenchTitle() == std::string(kTitle) + " - opened.sp"; })) << WorkbenchTitle();
    EXPECT_EQ(mpWorkbench->state(), QProcess::Running) << "one workbench, no second one";

    const fs::path context = mFolder / "run";
    TPeerProcess schematic("plexar64.exe", {"--run-request", netlist.string(), context.string()},
                           (mFolder / "schematic.log").string());
    ASSERT_TRUE(WaitFor([&] { return !LogLine(schematic.Log(), "run request ").empty(); })) << schematic.Log();
    const std::string request = LogLine(schematic.Log(), "run request ");
    EXPECT_NE(request.find(" to the workbench ok"), std::string::npos) << request;
}

// A process of another account reaches nothing although the bus folder and the workbench's
// socket are opened to everyone after the start: its port question is not answered, while the
// same record from this account is.
TEST_F(PeersShellTest, AnotherAccountsProcessPostsNothingToTheWorkbench) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sibling under another account";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
    ASSERT_NO_FATAL_FAILURE(StartWorkbench());
    HWND workbench = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (workbench = WorkbenchWindow()) != nullptr; }));
    TPeerProcess foreignTarget("plexar64.exe", {"--register", kPortAnswer}, (mFolder / "foreign target.log").string());
    TPeerProcess ownTarget("plexar64.exe", {"--register", kPortAnswer}, (mFolder / "own target.log").string());
    ASSERT_TRUE(WaitFor([&] { return foreignTarget.Handle() != 0 && ownTarget.Handle() != 0; }));

    const std::string socketPath = win::gBusSocketPath(workbench);
    ASSERT_FALSE(socketPath.empty());
    ASSERT_TRUE(win::gBusFolder());
    ASSERT_EQ(chmod(win::gBusFolder()->c_str(), 0711), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
    const testsupport::TInheritedFolder reach(socketPath);
    ASSERT_TRUE(reach.Open());
    const std::string number = std::to_string(RegisterWindowMessageA(kPortQuestion));
    TPeerProcess foreign(
        "plexar64.exe",
        {"--raw", reach.Path(), number, kPortQuestion, std::to_string(foreignTarget.Handle()), "0"},
        (mFolder / "foreign.log").string(), {},
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(foreign.Wait(), 0) << "it reached the socket";
    TPeerProcess own("plexar64.exe", {"--raw", socketPath, number, kPortQuestion, std::to_string(ownTarget.Handle()), "0"},
                     (mFolder / "own.log").string());
    EXPECT_EQ(own.Wait(), 0);

    const std::string prefix = std::string("message ") + kPortAnswer + " ";
    ASSERT_TRUE(WaitFor([&] { return !LogLine(ownTarget.Log(), prefix).empty(); })) << ownTarget.Log();
    EXPECT_EQ(std::strtoul(LogLine(ownTarget.Log(), prefix).c_str(), nullptr, 10), reinterpret_cast<UINT_PTR>(workbench));
    EXPECT_TRUE(LogLine(foreignTarget.Log(), prefix).empty()) << foreignTarget.Log();
    EXPECT_EQ(mpWorkbench->state(), QProcess::Running);
}

} // namespace
