#include "control/server/ListenThread.h"

#include "control/server/VknServer.h"
#include "foundation/Format.h"
#include "platform/qctrl/CrashReport.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Messages.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <memory>

IMPLEMENT_DYNCREATE(TListenThread, CWinThread)

namespace {

namespace asio = boost::asio;

// The listen thread's io_context while its hooks are set, and whether a wake reached it.
thread_local asio::io_context* tpIo = nullptr;
thread_local bool tbWoken = false;
std::atomic<void (*)()> gpStartHook{nullptr};

// Another thread posted: a handler that ends the wait below runs on the listen thread.
void WakeListenThread(void* pContext) {
    asio::post(*static_cast<asio::io_context*>(pContext), [] { tbWoken = true; });
}

// Runs the sockets' handlers until a wake arrives or the time-out passes.
void WaitInIoContext(DWORD timeoutMs) {
    asio::io_context& io = *tpIo;
    tbWoken = false;
    if (io.stopped()) io.restart();
    if (timeoutMs == win::kNoTimerDue) {
        while (!tbWoken && io.run_one() > 0) {
        }
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!tbWoken && io.run_one_until(deadline) > 0) {
    }
}

// Where a person finds the port the server took, which VARKON_SERVER_PORT=0 leaves to the system:
// the job manager's activity log, which names the job-data server's port too.
void LogListening(const vknserver::TVknServer& server, std::uint32_t wanted) {
    const std::unique_ptr<vknlib::TActivityLog> log(
        vknlib::TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
    const unsigned port = server.GetPort();
    if (!server.IsListening())
        log->LogError(gFormatU("Command server not listening on port %u: %s",
                               static_cast<unsigned>(wanted), server.GetLastError()));
    else if (server.IsListeningOnIpv6())
        log->LogInfo(gFormatU("Command server listening on 127.0.0.1:%u and [::1]:%u", port, port));
    else
        log->LogInfo(gFormatU("Command server listening on 127.0.0.1:%u", port));
}

} // namespace

TListenThread::TListenThread() = default;

TListenThread::~TListenThread() = default;

void gSetListenThreadStartHook(void (*hook)()) {
    gpStartHook = hook;
}

BOOL TListenThread::InitInstance() {
    if (void (*hook)() = gpStartHook.load()) hook();
    mpServer = std::make_unique<vknserver::TVknServer>(mnPort);
    // A failure shows to peers only as the listening flag staying false.
    mpServer->StartListening();
    // Before the port is published: a peer told the port finds it in the log too.
    LogListening(*mpServer, mnPort);
    if (mpPublication) mpPublication->Publish(mpServer->GetPort(), mpServer->IsListening());
    tpIo = &mpServer->GetIoContext();
    win::gSetThreadWakeCallback(WakeListenThread, tpIo);
    win::gSetThreadWaitHook(WaitInIoContext);
    return TRUE;
}

int TListenThread::Run() {
    try {
        return CWinThread::Run();
    } catch (...) {
        EXCEPTION_POINTERS pointers;
        pointers.exception = std::current_exception();
        gRecordExceptionInfo(&pointers, "Varkon.ListenThread", nullptr, "", nullptr);
        // The port must be free for a later start.
        EndServer();
        return 0;
    }
}

int TListenThread::ExitInstance() {
    EndServer();
    return CWinThread::ExitInstance();
}

void TListenThread::EndServer() {
    // No wake may reach the context once it is gone.
    win::gSetThreadWakeCallback(nullptr, nullptr);
    win::gSetThreadWaitHook(nullptr);
    tpIo = nullptr;
    if (mpPublication) mpPublication->Publish(0, false);
    if (mpServer) mpServer->StopListening();
    mpServer.reset();
}
