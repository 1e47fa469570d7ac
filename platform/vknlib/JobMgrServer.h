// The job-data server: simulator runs report their progress to it, ask it whether to go on,
// pause or stop, report failures and signal their end (the protocol is in JobDataProtocol.h).
// It listens on 127.0.0.1, and on ::1 where the host has it, on one port of the system's choosing,
// and knows a run by the random token of its URI.
//
// Who is served: only peers of the account the server runs under, and of those only requests
// whose request line names the token; anything else is closed unanswered before its body is read.
// A connection has a short time to show the token; once it has, it may stay idle as long as a run
// keeps it. Connections without the token are few at a time and the oldest gives way to a new
// one, so that idle connections cannot keep a run from being answered. Drops are logged at most
// once a second for each cause, with a count.
//
// Threads and who may call what:
// - The server has two threads of its own: the I/O thread, which accepts connections, reads
//   requests and calls the status callback itself, so that a status query is answered at once
//   even while a long callback runs; and the callback thread, which calls the put-data, message
//   and signal callbacks one at a time, in the order their requests arrived.
// - GetLocalHostName, GetUri, IsListening and Post may be called from any thread.
// - The owner deletes the server on a thread of its own, never from inside a callback. Deleting
//   closes the listening socket and every connection, lets a callback that is running finish,
//   drops what is still queued and joins both threads: no callback runs after the destructor has
//   returned.
// - The activity log handed in must outlive the server; the server writes to it from its threads.
#pragma once

#include "foundation/CStringU.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace vknlib {

class TActivityLog;

using TPutJobDataCallback = std::function<void(const CStringU& report)>;
// 0 no such job, 1 run, 2 pause, 3 stop.
using TGetJobStatusCallback = std::function<int(std::uint64_t jobId)>;
using TSignalJobCallback = std::function<void(std::uint64_t jobId, int code)>;
using TJobMessageCallback = std::function<void(std::uint64_t jobId, const CStringU& message)>;

// The server's limits; gDefaultLimits holds its own, tests shorten them.
struct TJobMgrServerLimits {
    // A connection without the token is closed when no whole request line came within this.
    std::chrono::milliseconds mFirstLineTimeout;
    // Connections that have not shown the token yet; the oldest is closed to admit a new one.
    std::size_t mnMaxPending;
    // Connections that have shown the token; one more is closed.
    std::size_t mnMaxConnections;
    // The account whose processes are served.
    uid_t mnOwner;
};

class TJobMgrServer {
public:
    // Creates and starts a server. When it cannot listen, the reason goes to the log as an error,
    // IsListening is false and GetUri is empty; the object is still a server to delete.
    static TJobMgrServer* gConstruct(TActivityLog* log, TPutJobDataCallback putData,
                                     TGetJobStatusCallback getStatus, TSignalJobCallback signal,
                                     TJobMessageCallback message);
    static TJobMgrServer* gConstruct(TActivityLog* log, TPutJobDataCallback putData,
                                     TGetJobStatusCallback getStatus, TSignalJobCallback signal,
                                     TJobMessageCallback message,
                                     const TJobMgrServerLimits& limits);
    // The limits gConstruct uses; the owner is this process's effective user.
    static TJobMgrServerLimits gDefaultLimits();

    virtual ~TJobMgrServer() = default;
    virtual bool IsListening() const = 0;
    virtual CStringU GetLocalHostName() const = 0;
    // "http://127.0.0.1:PORT/TOKEN"; empty when the server does not listen.
    virtual CStringU GetUri() const = 0;
    // Runs the task on the callback thread after every report, message and signal taken so far,
    // so that it sees all a run has said. False, with the task dropped, once the server stops; a
    // full queue does not refuse it.
    virtual bool Post(std::function<void()> task) = 0;

protected:
    TJobMgrServer() = default;
    TJobMgrServer(const TJobMgrServer&) = delete;
    TJobMgrServer& operator=(const TJobMgrServer&) = delete;
};

} // namespace vknlib
