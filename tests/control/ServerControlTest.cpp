// Starting and stopping the command server through its control object: state, port and the
// listening flag across restarts, a start right after a stop, a port that is taken, waiting for
// a start, and the port start-up takes from the environment.
#include "control/server/ListenThread.h"
#include "control/server/ServerControl.h"
#include "control/server/VknServer.h"
#include "platform/qctrl/CrashReport.h"
#include "platform/vknlib/ActivityLog.h"
#include "tests/control/CommandServerSupport.h"
#include "tests/support/TempFolder.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// A port that was free a moment ago.
std::uint32_t FreePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

TEST(ServerControlTest, StartStopAndRestart) {
    testsupport::TServerHarness harness;
    TServerControl& control = harness.mControl;
    EXPECT_EQ(control.GetServerState(), 2);
    EXPECT_EQ(control.GetServerPort(), 0u);
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_EQ(control.StopServer(), 2) << "not running";

    const std::uint32_t first = harness.Start(0);
    EXPECT_NE(first, 0u) << "port 0 reads back the bound port";
    EXPECT_EQ(control.GetServerState(), 1);
    EXPECT_EQ(testsupport::THttpClient(first).Send("GET", "/?stop&id=4").status, 202u);

    EXPECT_EQ(control.StartServer(first == 65535 ? 1 : first + 1), 1) << "already running";
    EXPECT_EQ(control.GetServerPort(), first) << "keeps its port";

    // Stop, and start at once on another port: the old thread is waited for.
    const std::uint32_t second = FreePort();
    EXPECT_EQ(control.StopServer(), 2);
    EXPECT_EQ(control.StartServer(second), 1);
    ASSERT_TRUE(harness.WaitListening());
    EXPECT_EQ(control.GetServerPort(), second);
    EXPECT_EQ(testsupport::THttpClient(second).Send("GET", "/?pause&id=9").status, 202u);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket old(io);
    boost::system::error_code refused;
    old.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(first)},
                refused);
    EXPECT_TRUE(refused) << "the old port is closed";

    // And back on the first port, right after the stop.
    EXPECT_EQ(control.StopServer(), 2);
    EXPECT_EQ(control.StartServer(first), 1);
    ASSERT_TRUE(harness.WaitListening());
    EXPECT_EQ(control.GetServerPort(), first);

    EXPECT_TRUE(control.StopAndWait(testsupport::kPatienceMs));
    EXPECT_EQ(control.GetServerState(), 2);
    EXPECT_EQ(control.GetServerPort(), 0u);
    EXPECT_FALSE(control.IsServerListening());
    EXPECT_EQ(control.StopServer(), 2);
}

// A taken port leaves the thread running without a server; the job manager's activity log, where a
// person finds the port the server took, says why there is none.
TEST(ServerControlTest, ATakenPortRunsTheThreadWithoutListening) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const std::uint32_t port = taken.local_endpoint().port();
    testsupport::TServerHarness harness;
    EXPECT_EQ(harness.mControl.StartServer(port), 1);
    // The thread answers its queue once it has tried: a stop is handled only after the start.
    EXPECT_TRUE(harness.mControl.StopAndWait(testsupport::kPatienceMs));
    EXPECT_FALSE(harness.mControl.IsServerListening());
    EXPECT_EQ(harness.mControl.GetServerPort(), 0u);
    std::ifstream in(vknlib::TActivityLog::gGetLogFolder() + "/JobMgr.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find(" ERROR Command server not listening on port " + std::to_string(port) +
                       ": " + std::strerror(EADDRINUSE) + "\n"),
              std::string::npos)
        << log;
}

// The listen thread held at its start until the test lets it go.
struct THeldStart {
    static std::mutex sMutex;
    static std::condition_variable sChanged;
    static bool sReached;
    static bool sReleased;
    static void Hold() {
        std::unique_lock<std::mutex> lock(sMutex);
        sReached = true;
        sChanged.notify_all();
        sChanged.wait(lock, [] { return sReleased; });
    }
    THeldStart() {
        sReached = sReleased = false;
        gSetListenThreadStartHook(&Hold);
    }
    ~THeldStart() {
        Release();
        gSetListenThreadStartHook(nullptr);
    }
    void WaitReached() {
        std::unique_lock<std::mutex> lock(sMutex);
        sChanged.wait(lock, [] { return sReached; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(sMutex);
        sReleased = true;
        sChanged.notify_all();
    }
};
std::mutex THeldStart::sMutex;
std::condition_variable THeldStart::sChanged;
bool THeldStart::sReached = false;
bool THeldStart::sReleased = false;

TEST(ServerControlTest, WaitingForTheStartEndsOnceTheThreadHasTriedToListen) {
    testsupport::TServerHarness harness;
    EXPECT_TRUE(harness.mControl.WaitForStart(0)) << "no thread: nothing to wait for";
    {
        THeldStart held;
        EXPECT_EQ(harness.mControl.StartServer(0), 1);
        held.WaitReached();
        EXPECT_FALSE(harness.mControl.WaitForStart(20)) << "the thread has not tried yet";
        EXPECT_FALSE(harness.mControl.IsServerListening());
        std::thread release([&held] { held.Release(); });
        EXPECT_TRUE(harness.mControl.WaitForStart(testsupport::kPatienceMs));
        release.join();
        // No polling: what the wait returned on is already published.
        EXPECT_TRUE(harness.mControl.IsServerListening());
        EXPECT_NE(harness.mControl.GetServerPort(), 0u);
    }
    EXPECT_TRUE(harness.mControl.StopAndWait(testsupport::kPatienceMs));

    // A port that is taken: the wait ends too, with the server not listening.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    EXPECT_EQ(harness.mControl.StartServer(taken.local_endpoint().port()), 1);
    EXPECT_TRUE(harness.mControl.WaitForStart(testsupport::kPatienceMs));
    EXPECT_FALSE(harness.mControl.IsServerListening());
}

// The main window on the test's own thread, which handles what is sent to it only when the test
// lets it; a request whose SendMessage waits for it is sent by a client thread.
class TMainWindowHere : public win::TWindowTarget {
public:
    TMainWindowHere() : mApp("VarkonServerTest") {
        mWindow.m_hWnd = win::gRegisterWindow(this, true);
        mApp.m_pMainWnd = &mWindow;
        EXPECT_EQ(mControl.StartServer(0), 1);
        WaitListening();
    }
    ~TMainWindowHere() {
        if (mClient.joinable()) mClient.join();
        win::gSetWakeHook(nullptr);
        mControl.StopAndWait(testsupport::kPatienceMs);
        mApp.m_pMainWnd = nullptr;
        win::gUnregisterWindow(mWindow.m_hWnd);
        mWindow.m_hWnd = nullptr;
    }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        ++mnCalls;
        return message == WM_APP + 3 ? 1 : 0;
    }
    void WaitListening() {
        while (!mControl.IsServerListening())
            ASSERT_EQ(mControl.GetServerState(), 1);
    }
    // Sends the request from a client thread and returns once the listen thread waits in its
    // SendMessage to this thread.
    void SendWaitingRequest(const std::string& target) {
        static std::atomic<DWORD> sMainThread;
        static std::atomic<bool> sSent;
        sMainThread = GetCurrentThreadId();
        sSent = false;
        win::gSetWakeHook([](DWORD thread) {
            if (thread == sMainThread) sSent = true;
        });
        const std::uint32_t port = mControl.GetServerPort();
        mClient = std::thread([this, port, target] {
            mAnswer = testsupport::THttpClient(port).Send("GET", target);
        });
        while (!sSent)
            std::this_thread::yield();
        win::gSetWakeHook(nullptr);
    }
    testsupport::TAnswer Answer() {
        mClient.join();
        return mAnswer;
    }

    CWinApp mApp;
    CWnd mWindow;
    TServerControl mControl;
    int mnCalls = 0;

private:
    std::thread mClient;
    testsupport::TAnswer mAnswer;
};

TEST(ServerControlTest, AStopWhileARequestWaitsForTheMainWindowEndsCleanly) {
    TMainWindowHere here;
    here.SendWaitingRequest("/?stop&id=4");
    EXPECT_EQ(here.mnCalls, 0);
    EXPECT_EQ(here.mControl.StopServer(), 2);
    EXPECT_EQ(here.mControl.StartServer(0), 1) << "after handling the message the old thread waits for";
    EXPECT_EQ(here.mnCalls, 1);
    EXPECT_EQ(here.Answer().status, 202u);
    here.WaitListening();
}

TEST(ServerControlTest, TheExitStopsAThreadWaitingForAMainWindowThatNoLongerAnswers) {
    // As at the shell's exit: the cancelled sends let the listen thread go.
    TMainWindowHere here;
    here.SendWaitingRequest("/?stop&id=4");
    win::gCancelSentMessages();
    EXPECT_TRUE(here.mControl.StopAndWait(testsupport::kPatienceMs));
    const testsupport::TAnswer answer = here.Answer();
    win::gResumeSentMessages();
    EXPECT_EQ(answer.status, 404u) << "the main window did nothing";
    EXPECT_EQ(here.mnCalls, 0);
    EXPECT_EQ(here.mControl.GetServerState(), 2);
}

class TThrowingAnnouncer : public TServerAnnouncer {
public:
    UINT GetAnnouncementMessage() override { throw std::runtime_error("announcement broken"); }
};

TEST(ServerControlTest, AnExceptionOnTheListenThreadIsRecordedAndFreesThePort) {
    testsupport::TTempFolder crashes;
    qctrl::gSetCrashReportFolder(crashes.Path().c_str());
    testsupport::TServerHarness harness;
    const std::uint32_t port = harness.Start(0);
    TThrowingAnnouncer announcer;
    gSetServerAnnouncer(&announcer);
    EXPECT_EQ(testsupport::THttpClient(port).Send("GET", "/?pid").status, 0u) << "no answer";
    gSetServerAnnouncer(nullptr);
    EXPECT_TRUE(harness.mControl.StopAndWait(testsupport::kPatienceMs)) << "the thread ended";
    EXPECT_FALSE(harness.mControl.IsServerListening());
    EXPECT_EQ(harness.mControl.GetServerPort(), 0u);
    const std::string record = qctrl::gGetLastCrashRecord().GetString();
    ASSERT_FALSE(record.empty());
    std::ifstream in(record);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Varkon.ListenThread"), std::string::npos) << text;

    EXPECT_EQ(harness.Start(port), port) << "the same port again";
    EXPECT_EQ(testsupport::THttpClient(port).Send("GET", "/?stop&id=4").status, 202u);
    qctrl::gSetCrashReportFolder(nullptr);
}

TEST(ServerControlTest, StartUpPortFromTheEnvironment) {
    struct TCase {
        const char* value; // null: unset
        std::uint32_t port;
    };
    const TCase cases[] = {
        {nullptr, 5885}, {"", 5885},     {"0", 0},         {"6000", 6000},
        {"65535", 65535}, {"65536", 5885}, {"-1", 5885},   {"80x", 5885},
        {" 80", 5885},   {"99999999999", 5885},
    };
    for (const TCase& c : cases) {
        if (c.value)
            setenv("VARKON_SERVER_PORT", c.value, 1);
        else
            unsetenv("VARKON_SERVER_PORT");
        EXPECT_EQ(gGetServerStartPort(), c.port) << (c.value ? c.value : "(unset)");
    }
    unsetenv("VARKON_SERVER_PORT");
}

} // namespace
