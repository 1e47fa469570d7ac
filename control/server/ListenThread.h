// The command server's listen thread: one loop serves both the thread's message queue (WM_QUIT
// by PostThreadMessage ends it) and the HTTP server's io_context. The thread's wait hook runs the
// io_context; a post to the thread's queue interrupts it through the thread's wake callback.
//
// The server lives on this thread only. What the GUI thread may read of it, the port and the
// listening flag, is published in one atomic word (TServerPublication) that outlives the server.
#pragma once

#include "platform/mfc/WinThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vknserver {
class TVknServer;
} // namespace vknserver

// The port (low 32 bits) and the listening flag (bit 32), changed together.
class TServerPublication {
public:
    void Publish(std::uint32_t port, bool listening) {
        mnWord.store(static_cast<std::uint64_t>(port) | (listening ? 1ULL << 32 : 0));
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mbPublished = true;
        }
        mPublished.notify_all();
    }
    std::uint32_t GetPort() const { return static_cast<std::uint32_t>(mnWord.load()); }
    bool IsListening() const { return (mnWord.load() >> 32) != 0; }
    // True once the thread has published what its start reached, false after the time-out.
    bool WaitPublished(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mPublished.wait_for(lock, timeout, [this] { return mbPublished; });
    }

private:
    std::atomic<std::uint64_t> mnWord{0};
    std::mutex mMutex;
    std::condition_variable mPublished;
    bool mbPublished = false;
};

// For tests: called on the listen thread before its server tries to listen.
void gSetListenThreadStartHook(void (*hook)());

class TListenThread : public CWinThread {
    DECLARE_DYNCREATE(TListenThread)
public:
    TListenThread();
    ~TListenThread() override;

    BOOL InitInstance() override;
    // The framework's loop inside the guard: an exception that escapes is recorded as
    // "Varkon.ListenThread", the sockets are closed and the thread ends with 0.
    int Run() override;
    int ExitInstance() override;

    std::uint32_t mnPort = 5885;
    // Set before the thread is resumed.
    std::shared_ptr<TServerPublication> mpPublication;

private:
    void EndServer();
    std::unique_ptr<vknserver::TVknServer> mpServer;
};
