// The command server against what it stands on.
// - GET status&id=0 with 1,000 jobs over one kept-alive connection, through the listen thread and
//   the main window's message, against a bare Beast server that answers the same bytes from
//   memory. Target: at least half its rate (our time at most twice).
// - The all-jobs page of 10,000 jobs against appending the same bytes to one string. Target: at
//   most twice.
#include "RatioReporter.h"
#include "control/server/ServerControl.h"
#include "control/server/ServerPages.h"
#include "control/server/ServerRequest.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Messages.h"

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kRequests = 100;

// Jobs in every state the pages know, ids 1..count.
TJobStatusMap Jobs(std::size_t count) {
    TJobStatusMap jobs;
    for (std::size_t i = 1; i <= count; ++i) {
        TJobStatusRecord& r = jobs[i];
        r.mnId = i;
        r.mnState = static_cast<std::uint32_t>(i % 10);
        r.msInput = ("/home/user/designs/block" + std::to_string(i) + ".sp").c_str();
        r.msStage = "transient";
        r.mnPercent = i % 100;
    }
    return jobs;
}

// The main window on a thread of its own, answering the status message from its jobs.
class TMainWindow : public win::TWindowTarget {
public:
    explicit TMainWindow(std::size_t jobs) : mJobs(Jobs(jobs)) {
        std::unique_lock lock(mMutex);
        mThread = std::thread([this] {
            {
                std::lock_guard guard(mMutex);
                mnThread = GetCurrentThreadId();
                mWindow.m_hWnd = win::gRegisterWindow(this, true);
            }
            mReady.notify_all();
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0)
                DispatchMessage(&msg);
            win::gUnregisterWindow(mWindow.m_hWnd);
        });
        mReady.wait(lock, [&] { return mWindow.m_hWnd != nullptr; });
    }
    ~TMainWindow() {
        PostThreadMessage(mnThread, WM_QUIT, 0, 0);
        mThread.join();
        mWindow.m_hWnd = nullptr;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_APP + 1) return 0;
        auto& map = *reinterpret_cast<TJobStatusMap*>(lParam);
        for (const auto& [id, record] : mJobs)
            if (wParam == 0 || wParam == id) map.emplace(id, record);
        return 0;
    }
    CWnd mWindow;

private:
    TJobStatusMap mJobs;
    std::mutex mMutex;
    std::condition_variable mReady;
    DWORD mnThread = 0;
    std::thread mThread;
};

// Sends the requests over one connection; false when an answer is not 200.
bool Exchange(tcp::socket& socket, int count, std::size_t& bytes) {
    const std::string request = "GET /?status&id=0 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(socket.remote_endpoint().port()) + "\r\n\r\n";
    beast::flat_buffer buffer;
    for (int i = 0; i < count; ++i) {
        asio::write(socket, asio::buffer(request));
        http::response<http::string_body> answer;
        http::read(socket, buffer, answer);
        if (answer.result_int() != 200) return false;
        bytes += answer.body().size();
    }
    return true;
}

// The benchmark's loop over one connection; the socket is closed afterwards.
void MeasureRequests(benchmark::State& state, tcp::socket& socket) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (!Exchange(socket, kRequests, bytes)) {
            state.SkipWithError("an answer was not 200");
            break;
        }
    }
    socket.close();
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void StatusThroughServer(benchmark::State& state) {
    CWinApp app("VarkonBench");
    TMainWindow main(1000);
    app.m_pMainWnd = &main.mWindow;
    TServerControl control;
    control.StartServer(0);
    while (!control.IsServerListening() && control.GetServerState() == 1)
        std::this_thread::yield();
    if (!control.IsServerListening()) {
        state.SkipWithError("the server does not listen");
        return;
    }
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"),
                    static_cast<unsigned short>(control.GetServerPort())});
    MeasureRequests(state, socket);
    control.StopAndWait();
    app.m_pMainWnd = nullptr;
}

// A Beast server on one thread that answers every request with the page from memory.
void StatusFromMemory(benchmark::State& state) {
    TServerRequest request;
    ParseServerRequest("status&id=0", request);
    const std::string page = RenderStatusReport({&request, "127.0.0.1", 1}, 0, 0, Jobs(1000));
    asio::io_context serverIo;
    tcp::acceptor acceptor(serverIo, {asio::ip::address_v4::loopback(), 0});
    std::thread server([&] {
        tcp::socket peer(serverIo);
        acceptor.accept(peer);
        beast::flat_buffer buffer;
        beast::error_code error;
        for (;;) {
            http::request<http::string_body> in;
            http::read(peer, buffer, in, error);
            if (error) return;
            http::response<http::string_body> out(http::status::ok, in.version());
            out.set(http::field::content_type, "text/html; charset=utf-8");
            out.body() = page;
            out.keep_alive(in.keep_alive());
            out.prepare_payload();
            http::write(peer, out, error);
            if (error) return;
        }
    });
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(acceptor.local_endpoint());
    MeasureRequests(state, socket);
    server.join();
}

struct TPageFixture {
    TServerRequest request;
    TJobStatusMap jobs = Jobs(10000);
    TServerPageContext context{&request, "127.0.0.1", 5885};
    std::string page;
    // The page cut where the renderer appends: at each link and row.
    std::vector<std::string> pieces;
    TPageFixture() {
        ParseServerRequest("status&id=0", request);
        page = RenderStatusReport(context, 0, 0, jobs);
        std::size_t from = 0;
        for (std::size_t at = page.find('<', 1); at != std::string::npos; at = page.find('<', at + 1)) {
            pieces.push_back(page.substr(from, at - from));
            from = at;
        }
        pieces.push_back(page.substr(from));
    }
};

const TPageFixture& PageFixture() {
    static const TPageFixture fixture;
    return fixture;
}

void AllJobsPage(benchmark::State& state) {
    const TPageFixture& f = PageFixture();
    for (auto _ : state) {
        std::string page = RenderStatusReport(f.context, 0, 0, f.jobs);
        benchmark::DoNotOptimize(page.data());
        if (page.size() != f.page.size()) state.SkipWithError("the page changed");
    }
}

void AppendSameBytes(benchmark::State& state) {
    const TPageFixture& f = PageFixture();
    for (auto _ : state) {
        std::string page;
        for (const std::string& piece : f.pieces)
            page += piece;
        benchmark::DoNotOptimize(page.data());
        if (page.size() != f.page.size()) state.SkipWithError("the bytes changed");
    }
}

BENCHMARK(StatusThroughServer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StatusFromMemory)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AllJobsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppendSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Pages of a megabyte come from the heap on both sides; otherwise whether the C library maps
    // them afresh (and faults in every page) depends on what ran before, not on the code measured.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return bench::RunWithRatios(argc, argv,
                                {{"StatusThroughServer/real_time", "StatusFromMemory/real_time", 2.0},
                                 {"AllJobsPage", "AppendSameBytes", 2.0}},
                                5);
}
