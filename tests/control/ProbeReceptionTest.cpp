// Reception of probe requests by the main window: what each request makes the shell do, and
// which request files go.
#include "control/probe/Probe.h"
#include "control/probe/ProbeReception.h"
#include "control/server/RegisteredMessages.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "tests/platform/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Records each receiver call as one string, so a test can compare the whole sequence of calls at
// once.
class TRecordingReceiver final : public TProbeReceiver {
public:
    std::vector<std::string> calls;
    void AddSimulation(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                       std::uint32_t waveformOption, const CString& chartBook, bool bKeepAll, bool bParamMode,
                       const CString& database, const CString& outFile, const CString& header,
                       const CString& arguments) override {
        // Laid out as add, netlist, target, kind, waveform option, [chart book], the two flags as
        // 0 or 1 run together, database, output file, [header] and [arguments].
        calls.push_back("add " + std::string(netlist.GetString()) + " " + std::to_string(probeTarget) + " " +
                        std::to_string(kind) + " " + std::to_string(waveformOption) + " [" + chartBook.GetString() +
                        "] " + std::to_string(bKeepAll) + std::to_string(bParamMode) + " " + database.GetString() +
                        " " + outFile.GetString() + " [" + header.GetString() + "] [" + arguments.GetString() + "]");
    }
    void BringToFront() override { calls.push_back("front"); }
    void OpenDocument(const CString& path) override { calls.push_back(std::string("open ") + path.GetString()); }
    // Records the requested wait instead of sleeping.
    void Sleep(DWORD ms) override { calls.push_back("sleep " + std::to_string(ms)); }
};

TEST(ProbeReceptionTest, RunRequestsForThisSystemQueueOrOpenAndTheRestIsIgnored) {
    const std::string out = std::string(std::getenv("TMPDIR")) + "/results/deep";
    struct TCase {
        const char* what;
        TeProbeTarget target;
        TeProbeType kind;
        const char* argument;
        std::vector<std::string> calls;
        bool bFileGone;
    };
    // With argument run, a request for this target queues the netlist with target 0, kind 1,
    // option 2 and both flags 0, using the context as database and context/amp.log as output file.
    // Run with a capital letter, or no argument, brings the window forward and opens the netlist
    // instead. A layout request keeps its file; another kind does nothing but loses its file.
    const TCase cases[] = {
        {"run", ProbeTargetVarkon, cnProbeRunSimulation, "run",
         {"add /d/amp.sp 0 1 2 [] 00 " + out + " " + out + "/amp.log [] []"}, true},
        {"Run opens", ProbeTargetVarkon, cnProbeRunSimulation, "Run", {"front", "open /d/amp.sp"}, true},
        {"no argument opens", ProbeTargetVarkon, cnProbeRunSimulation, "", {"front", "open /d/amp.sp"}, true},
        {"for the layout editor", ProbeTargetLayout, cnProbeRunSimulation, "run", {}, false},
        {"another kind", ProbeTargetVarkon, cnProbeRunTcl, "run", {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Removing the results folder lets the check below see whether this case made the output
        // folder.
        fs::remove_all(std::string(std::getenv("TMPDIR")) + "/results", ec);
        TProbe probe;
        probe.SetTarget(c.target);
        probe.SetKind(c.kind);
        probe.SetName(CStringU("/d/amp.sp"));
        probe.SetContext(CStringU(out.c_str()));
        probe.SetArgument(CStringU(c.argument));
        const std::uint64_t number = probe.WriteRequestFile();
        ASSERT_NE(number, 0u);
        TRecordingReceiver receiver;
        // gReceiveProbe returns 0 whether it acted on the request or not.
        EXPECT_EQ(gReceiveProbe(number, receiver), 0);
        EXPECT_EQ(receiver.calls, c.calls);
        const std::string path = TProbe::GetRequestFilePath(number).ToStdString();
        EXPECT_EQ(!fs::exists(path), c.bFileGone);
        EXPECT_EQ(fs::is_directory(out), std::string(c.what) == "run") << "the folder is made for a run only";
        // Removes the file that the layout case leaves behind.
        fs::remove(path, ec);
    }
    TRecordingReceiver receiver;
    // An absent request file makes no call on the receiver.
    EXPECT_EQ(gReceiveProbe(42, receiver), 0) << "a number never written";
    EXPECT_TRUE(receiver.calls.empty());
}

// The stand-in schematic editor finds this window by its title, announces itself, asks for the
// port and sends a run request, which queues the netlist and loses its file.
TEST(ProbeReceptionTest, TheSchematicEditorsRunRequestReachesTheWorkbench) {
    ASSERT_TRUE(win::gStartBus());
    // The probe message carries the request number in wParam. Every other message is recorded for
    // the checks below.
    class TMainWindow final : public win::TWindowTarget {
    public:
        TRecordingReceiver receiver;
        std::vector<std::pair<UINT, WPARAM>> others;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == control::gnProbeMessage) return gReceiveProbe(wParam, receiver);
            others.emplace_back(message, wParam);
            return 0;
        }
    } window;
    const HWND hWnd = win::gRegisterWindow(&window, true);
    // The peer finds this window by its class and title, so both must be set before the peer
    // starts.
    win::gSetWindowRecord(hWnd, u"TMainFrame", u"Varkon 2019.2 - amp.sp", true, true);
    const std::string out = std::string(std::getenv("TMPDIR")) + "/runs";
    testsupport::TPeerProcess schematic("plexar64.exe",
                                        {"--no-window", "--lifetime", "0", "--announce", "--run-request",
                                         "/d/amp.sp", out},
                                        std::string(std::getenv("TMPDIR")) + "/plexar.log");
    EXPECT_EQ(schematic.Wait(), 0);
    EXPECT_NE(schematic.Log().find("run request 1 to the workbench ok"), std::string::npos) << schematic.Log();
    // Pumps this thread's queue until the request has been handled and at least two other messages
    // have arrived.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        return !window.receiver.calls.empty() && window.others.size() >= 2;
    }));
    EXPECT_EQ(window.receiver.calls,
              std::vector<std::string>{"add /d/amp.sp 0 1 2 [] 00 " + out + " " + out + "/amp.log [] []"});
    // Handling the run request removed request file 1.
    EXPECT_FALSE(std::filesystem::exists(TProbe::GetRequestFilePath(1).ToStdString()));
    // Separate connections: their order is not kept.
    auto has = [&](UINT message, WPARAM wParam) {
        return std::count(window.others.begin(), window.others.end(), std::make_pair(message, wParam)) == 1;
    };
    EXPECT_TRUE(has(control::gnPlexarMessage, control::kAnnounceSchematic));
    EXPECT_TRUE(has(control::gnGetServerPortMessage, WPARAM{0}));
    // The window is unregistered before the bus stops.
    win::gUnregisterWindow(hWnd);
    win::gStopBus();
}

} // namespace
