#include "control/server/ServerControl.h"

#include "control/server/ListenThread.h"
#include "platform/win/Messages.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kQuitWaitMs = 5000;
// How often the wait looks at the thread between the messages it handles.
constexpr DWORD kQuitPollMs = 10;

} // namespace

std::uint32_t gGetServerStartPort() {
    const char* text = std::getenv("VARKON_SERVER_PORT");
    if (!text || !*text) return 5885;
    std::uint32_t port = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || port > 6553) return 5885;
        port = port * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    return port <= 65535 ? port : 5885;
}

TServerControl::TServerControl() = default;

TServerControl::~TServerControl() {
    StopServer();
    // The thread object stays with the ending thread, which no longer needs it after its loop;
    // one that has ended is deleted here.
    if (mpListenThread && GetServerState() != 1) delete mpListenThread;
}

int TServerControl::GetServerState() const {
    DWORD code = 0;
    return mpListenThread && GetExitCodeThread(mpListenThread->m_hThread, &code) &&
                   code == STILL_ACTIVE
               ? 1
               : 2;
}

std::uint32_t TServerControl::GetServerPort() const {
    return mpPublication ? mpPublication->GetPort() : 0;
}

bool TServerControl::IsServerListening() const {
    return mpPublication && mpPublication->IsListening();
}

bool TServerControl::WaitForStart(DWORD timeoutMs) {
    if (GetServerState() != 1 || !mpPublication) return true;
    return mpPublication->WaitPublished(std::chrono::milliseconds(timeoutMs));
}

bool TServerControl::WaitForEnd(DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (GetServerState() == 1) {
        // The thread may be in a SendMessage to a window of this thread.
        MSG msg;
        ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::WaitForSingleObject(mpListenThread->m_hThread, kQuitPollMs);
    }
    return true;
}

int TServerControl::StartServer(std::uint32_t port) {
    if (GetServerState() == 1) {
        if (!mbQuitPosted) return 1;
        if (!WaitForEnd(kQuitWaitMs)) return 2;
    }
    delete mpListenThread;
    mpListenThread = nullptr;
    mbQuitPosted = false;
    auto* thread = static_cast<TListenThread*>(AfxBeginThread(
        RUNTIME_CLASS(TListenThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!thread) return 2;
    thread->m_bAutoDelete = FALSE;
    thread->mnPort = port;
    // A new publication, so that an old thread still ending cannot write over the new one.
    mpPublication = std::make_shared<TServerPublication>();
    thread->mpPublication = mpPublication;
    mpListenThread = thread;
    thread->ResumeThread();
    return 1;
}

int TServerControl::StopServer() {
    if (GetServerState() != 1) return 2;
    if (!::PostThreadMessage(mpListenThread->m_nThreadID, WM_QUIT, 0, 0)) return 1;
    mbQuitPosted = true;
    return 2;
}

bool TServerControl::StopAndWait(DWORD timeoutMs) {
    StopServer();
    return GetServerState() != 1 || WaitForEnd(timeoutMs);
}
