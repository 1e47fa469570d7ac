// Finding the waveform viewer's window on the bus before its probe request is sent: the stand-in
// viewer started and its window found, a running viewer left to the request, a known window
// reused while it lives, and the window candidates by title and class.
#include "simulation/TSimManagerBar.h"

#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/platform/PeerProcess.h"
#include "tests/simulation/FakeShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TPeerProcess;

struct TViewerApp : testsupport::TFakeApp {
    CStringU GetWaveformViewerName() override { return viewer; }
    CStringU viewer;
};

// Probe requests recorded with the window they were given as the known target.
struct TProbes : simulation::TProbeServices {
    struct TRequest : simulation::TProbeRequest {
        explicit TRequest(TProbes& owner) : mrOwner(owner) {}
        void SetTarget(int target) override { mrOwner.targets.push_back(target); }
        void SetArgumentText(const CStringU& text) override { mrOwner.texts.push_back(text); }
        bool Send(HWND, bool, HWND* known) override {
            mrOwner.known.push_back(known ? *known : nullptr);
            return true;
        }
        TProbes& mrOwner;
    };
    std::unique_ptr<simulation::TProbeRequest> CreateProbe() override { return std::make_unique<TRequest>(*this); }
    std::vector<int> targets;
    std::vector<CStringU> texts;
    std::vector<HWND> known;
};

struct TOwnWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

// The pause between two looks: counted, and instead of sleeping it waits for what the test waits
// for (the started viewer's window), so that the looks never run out on a slow machine.
int sPauses = 0;
std::function<void()> sPauseWait;
void CountingPause(DWORD milliseconds) {
    EXPECT_EQ(milliseconds, 100u);
    ++sPauses;
    if (sPauseWait) sPauseWait();
}

class WaveformViewerLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        ASSERT_TRUE(win::gStartBus());
        std::string pattern = (fs::temp_directory_path() / "varkon-viewer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        mLog = (mDir / "viewer.log").string();
        ::setenv("VARKON_PEER_LOG", mLog.c_str(), 1);
        simulation::gSetAppServices(&mApp);
        simulation::gSetProbeServices(&mProbes);
        sPauses = 0;
        sPauseWait = nullptr;
        simulation::gSetViewerLookupPauseForTesting(CountingPause);
        // A program that is nowhere: its start fails and no process of its name runs.
        mApp.viewer = CStringU((mDir / "absent" / "NoViewerHere.exe").string().c_str());
    }
    void TearDown() override {
        // The viewers the lookup started are this test's own children.
        testsupport::KillLoggedPeers(mLog);
        ::unsetenv("VARKON_PEER_LOG");
        simulation::gSetViewerLookupPauseForTesting(nullptr);
        simulation::gSetProbeServices(nullptr);
        simulation::gSetAppServices(nullptr);
        fs::remove_all(mDir);
    }
    // A finished job whose result database is there.
    TSimStruct Job() {
        fs::create_directories(mDir / "run");
        std::ofstream(mDir / "run.qsim") << "QSDB: run\\";
        TSimStruct job;
        job.msDatabase = (mDir / "run").string().c_str();
        job.msOutputFile = (mDir / "run" / "rc.out").string().c_str();
        job.msNetlist = "/w/rc.sp";
        return job;
    }
    unsigned long ReadyHandle() const {
        const std::string log = testsupport::ReadWholeFile(mLog);
        const std::size_t at = log.find("ready hwnd=");
        return at == std::string::npos ? 0 : std::strtoul(log.c_str() + at + 11, nullptr, 16);
    }

    TViewerApp mApp;
    TProbes mProbes;
    fs::path mDir;
    std::string mLog;
};

TEST_F(WaveformViewerLookupTest, TheStartedViewersWindowIsFoundAndTheRequestGoesToIt) {
    // A copy of its own under a full path with a drive: viewers that other programs of the user
    // run from elsewhere do not count as this one running.
    fs::copy_file(VARKON_BIN_DIR "/OndrelViewer64.exe", mDir / "OndrelViewer64.exe");
    mApp.viewer = CStringU(("Z:" + (mDir / "OndrelViewer64.exe").string()).c_str());
    sPauseWait = [this] { testsupport::WaitUntil([this] { return ReadyHandle() != 0; }); };
    const TSimStruct job = Job();

    // The viewer's own request during a run asks for a window of its own.
    EXPECT_EQ(simulation::gOnViewerRequested(job), 0) << "a window received the request";
    const std::string log = testsupport::ReadWholeFile(mLog);
    EXPECT_NE(log.find("start viewer"), std::string::npos) << log;
    EXPECT_NE(log.find("args=-n|-x\n"), std::string::npos) << log;
    const HWND viewer = reinterpret_cast<HWND>(static_cast<UINT_PTR>(ReadyHandle()));
    ASSERT_NE(viewer, nullptr);
    EXPECT_LE(sPauses, 1);
    ASSERT_EQ(mProbes.known.size(), 1u);
    EXPECT_EQ(mProbes.known[0], viewer);
    EXPECT_EQ(mProbes.targets, std::vector<int>{3});
    EXPECT_EQ(mProbes.texts[0], CStringU("simulation add -file {") + CStringU((mDir / "run.qsim").string().c_str()) +
                                    CStringU("}"));
    EXPECT_EQ(simulation::gGetKnownViewerWindow(), viewer);

    // With the viewer running, its window is the request's own to find: nothing more is started.
    sPauses = 0;
    EXPECT_EQ(simulation::gFindWaveformViewer(false), nullptr);
    EXPECT_EQ(sPauses, 0);
}

TEST_F(WaveformViewerLookupTest, AKnownWindowServesWhileItLivesAndThenThirtyLooksFindNone) {
    TOwnWindow own;
    const HWND window = win::gRegisterWindow(&own, true);
    ASSERT_NE(window, nullptr);
    // A request that reached a window makes it the known viewer window.
    struct TReaching : TProbes {
        std::unique_ptr<simulation::TProbeRequest> CreateProbe() override {
            struct TRequest : TProbes::TRequest {
                using TProbes::TRequest::TRequest;
                HWND reached = nullptr;
                bool Send(HWND sender, bool wait, HWND* known) override {
                    TProbes::TRequest::Send(sender, wait, known);
                    *known = reached;
                    return true;
                }
            };
            auto request = std::make_unique<TRequest>(*this);
            request->reached = reached;
            return request;
        }
        HWND reached = nullptr;
    } reaching;
    reaching.reached = window;
    simulation::gSetProbeServices(&reaching);
    const TSimStruct job = Job();
    EXPECT_FALSE(simulation::gShowWaveforms(job, false, false));
    EXPECT_EQ(sPauses, 30) << "the viewer could not be started, so no window showed";
    ASSERT_EQ(reaching.known.size(), 1u);
    EXPECT_EQ(reaching.known[0], nullptr);
    EXPECT_EQ(simulation::gGetKnownViewerWindow(), window);

    sPauses = 0;
    EXPECT_EQ(simulation::gFindWaveformViewer(false), window);
    EXPECT_EQ(sPauses, 0);
    win::gUnregisterWindow(window);
    EXPECT_EQ(simulation::gFindWaveformViewer(false), nullptr);
    EXPECT_EQ(sPauses, 30);
}

// Windows of other programs, each shown before the lookup: only a viewer's title outside a tool
// tip counts, and the last one listed wins.
TEST_F(WaveformViewerLookupTest, CandidatesNeedTheViewersTitleAndNoToolTipClass) {
    struct TCase {
        const char* name;
        std::vector<std::vector<std::string>> peers; // each: title, class
        int found; // index of the peer found, -1 for none, 2 for the one listed last
    };
    const TCase cases[] = {
        {"another program's title", {{"Plexar", "QuorinPeerFrame"}}, -1},
        {"a tool tip with the title", {{"Quorin Ondrel Viewer", "tooltips"}}, -1},
        {"the title within a longer one", {{"Quorin Ondrel Viewer", "QuorinPeerFrame"}}, 0},
        {"the tool tip beside a window",
         {{"Quorin Ondrel Viewer", "tooltips"}, {"Quorin Ondrel Viewer", "QuorinViewerFrame"}}, 1},
        {"two windows", {{"Quorin Ondrel Viewer", "QuorinPeerFrame"}, {"Quorin Ondrel Viewer", "QuorinPeerFrame"}}, 2},
    };
    int run = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        std::vector<std::unique_ptr<TPeerProcess>> peers;
        std::vector<HWND> handles;
        for (std::size_t i = 0; i < c.peers.size(); ++i) {
            const std::string log = (mDir / ("peer" + std::to_string(run) + "-" + std::to_string(i) + ".log")).string();
            peers.push_back(std::make_unique<TPeerProcess>(
                "gravlin64.exe", std::vector<std::string>{"--title", c.peers[i][0], "--class", c.peers[i][1]}, log));
            ASSERT_TRUE(peers.back()->WaitForLog("ready hwnd=")) << peers.back()->Log();
            handles.push_back(reinterpret_cast<HWND>(static_cast<UINT_PTR>(peers.back()->Handle())));
        }
        sPauses = 0;
        const HWND found = simulation::gFindWaveformViewer(false);
        // Other processes' windows are listed in the order of their handles.
        const HWND expected = c.found < 0    ? nullptr
                              : c.found == 2 ? std::max(handles[0], handles[1])
                                             : handles[static_cast<std::size_t>(c.found)];
        EXPECT_EQ(found, expected);
        EXPECT_EQ(sPauses, c.found < 0 ? 30 : 0);
    }
}

} // namespace
