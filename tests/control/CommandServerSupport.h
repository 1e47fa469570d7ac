// What the command server's tests share: a fake main window on a GUI test thread of its own that
// records the job messages it gets and answers them from a script, the application object that
// holds it, and a small HTTP client.
#pragma once

#include "control/server/ServerControl.h"
#include "control/server/ServerPages.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Messages.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One message as the fake main window got it.
struct TGotMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    std::string body; // what lParam pointed to, for WM_APP+6 and +7
    bool operator==(const TGotMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TGotMessage& m) {
    return out << "{0x" << std::hex << m.message << std::dec << ", " << m.wParam << ", \""
               << m.body << "\"}";
}

// The jobs of the examples: running 4 and 9, paused 7, finished 2, stopping 5.
inline TJobStatusMap gExampleJobs() {
    TJobStatusMap jobs;
    const auto add = [&](std::uint64_t id, std::uint32_t state, const char* netlist) {
        TJobStatusRecord& r = jobs[id];
        r.mnId = id;
        r.mnKind = 1;
        r.mnState = state;
        r.msInput = netlist;
        r.msOutput = "/w/out.log";
        r.msQueuedTime = "10:00:00 June 14, 2021";
        r.msStartTime = "10:00:01 June 14, 2021";
        r.msStopTime = "";
        r.msStage = "transient 40%";
        r.mnPercent = 40;
    };
    add(2, 7, "/w/two.sp");
    add(4, 3, "/w/four.sp");
    add(5, 5, "/w/five.sp");
    add(7, 4, "/w/seven.sp");
    add(9, 3, "/w/nine.sp");
    return jobs;
}

// The main window: a window of its own thread that records WM_APP+1..7 and broadcasts and
// answers like the shell's handlers: start, stop and pause name jobs of the map (start also the
// ids in mStoredRequests), prepare reserves mnNextId + 1 (0 when mnNextId is 0 after a reset).
class TFakeMainWindow : public win::TWindowTarget {
public:
    TFakeMainWindow() {
        std::unique_lock lock(mMutex);
        mThread = std::thread([this] { Loop(); });
        mChanged.wait(lock, [&] { return mWindow.m_hWnd != nullptr; });
    }
    ~TFakeMainWindow() {
        ::PostThreadMessage(mnThreadId, WM_QUIT, 0, 0);
        mThread.join();
        mWindow.m_hWnd = nullptr;
    }
    CWnd* Window() { return &mWindow; }
    std::vector<TGotMessage> Messages() {
        std::lock_guard lock(mMutex);
        return mMessages;
    }
    void ClearMessages() {
        std::lock_guard lock(mMutex);
        mMessages.clear();
    }
    // Waits until a message with that number has come; false when it never does.
    bool WaitFor(UINT message) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] {
            for (const TGotMessage& m : mMessages)
                if (m.message == message) return true;
            return false;
        });
    }

    // The script; set before requests come.
    TJobStatusMap mJobs = gExampleJobs();
    std::vector<std::uint64_t> mStoredRequests;
    LRESULT mnNextId = 41;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        TGotMessage got{message, wParam, {}};
        if ((message == WM_APP + 6 || message == WM_APP + 7) && lParam)
            got.body = reinterpret_cast<const char*>(lParam);
        if (message >= 0xC000) got.body = std::to_string(lParam);
        {
            std::lock_guard lock(mMutex);
            mMessages.push_back(got);
        }
        mChanged.notify_all();
        const auto job = [&]() -> const TJobStatusRecord* {
            const auto it = mJobs.find(wParam);
            return it == mJobs.end() ? nullptr : &it->second;
        };
        switch (message) {
        case WM_APP + 1: {
            auto& map = *reinterpret_cast<TJobStatusMap*>(lParam);
            for (const auto& [id, record] : mJobs)
                if (wParam == 0 || wParam == id) map[id] = record;
            return 0;
        }
        case WM_APP + 2:
            if (job()) return static_cast<LRESULT>(wParam);
            for (std::uint64_t id : mStoredRequests)
                if (id == wParam) return static_cast<LRESULT>(wParam);
            return 0;
        case WM_APP + 3: return job() && job()->mnState == 3 ? 1 : 0;
        case WM_APP + 4: return job() && job()->mnState == 3 ? 1 : 0;
        case WM_APP + 5: return mnNextId == 0 ? 0 : ++mnNextId;
        default: return 0;
        }
    }

private:
    void Loop() {
        {
            std::lock_guard lock(mMutex);
            mnThreadId = ::GetCurrentThreadId();
            mWindow.m_hWnd = win::gRegisterWindow(this, true);
        }
        mChanged.notify_all();
        MSG msg;
        while (::GetMessage(&msg, nullptr, 0, 0) > 0)
            ::DispatchMessage(&msg);
        win::gUnregisterWindow(mWindow.m_hWnd);
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<TGotMessage> mMessages;
    CWnd mWindow;
    DWORD mnThreadId = 0;
    std::thread mThread;
};

// The application object with the fake main window, and the server started on port 0.
class TServerHarness {
public:
    TServerHarness() : mApp("VarkonServerTest") {
        mApp.m_pMainWnd = mMain.Window();
        win::gResumeSentMessages();
    }
    ~TServerHarness() {
        mControl.StopAndWait(kPatienceMs);
        mApp.m_pMainWnd = nullptr;
    }
    // Starts and waits until the server listens; its port.
    std::uint32_t Start(std::uint32_t port = 0) {
        EXPECT_EQ(mControl.StartServer(port), 1);
        WaitListening();
        return mControl.GetServerPort();
    }
    bool WaitListening() {
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (!mControl.IsServerListening()) {
            if (mControl.GetServerState() != 1 || std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    CWinApp mApp;
    TFakeMainWindow mMain;
    TServerControl mControl;
};

// An answer: status 0 when the server closed the connection without one.
struct TAnswer {
    unsigned status = 0;
    std::string body;
    std::string contentType;
    bool keepAlive = false;
};

// A client of one connection to 127.0.0.1:port.
class THttpClient {
public:
    explicit THttpClient(std::uint32_t port) : mSocket(mIo) {
        mSocket.connect(boost::asio::ip::tcp::endpoint(
            boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    }
    TAnswer Send(const std::string& method, const std::string& target,
                 const std::string& body = std::string(),
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        namespace http = boost::beast::http;
        std::string raw = method + " " + target + " HTTP/1.1\r\n";
        for (const auto& [name, value] : headers)
            raw += name + ": " + value + "\r\n";
        if (!body.empty() || method == "POST")
            raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        raw += "\r\n" + body;
        boost::beast::error_code error;
        boost::asio::write(mSocket, boost::asio::buffer(raw), error);
        TAnswer answer;
        if (error) return answer;
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(mSocket, buffer, response, error);
        if (error) return answer;
        answer.status = response.result_int();
        answer.body = response.body();
        answer.contentType = std::string(response[http::field::content_type]);
        answer.keepAlive = response.keep_alive();
        return answer;
    }

private:
    boost::asio::io_context mIo;
    boost::asio::ip::tcp::socket mSocket;
};

} // namespace testsupport
