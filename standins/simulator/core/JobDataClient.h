// The simulator's side of the job-data conversation (protocol in
// platform/vknlib/JobDataProtocol.h): one kept-alive connection to the server named by "-uri", with
// time limits on every exchange. A client opened without a URI sends nothing and answers every
// status query with "run", so a run started by hand works alone.
//
// The server is gone when its workbench is: connections to it are refused, or closed without an
// answer (a server in its place does not know the run's token), one exchange after another for a
// few seconds. A busy server's 503 and a kept connection it closed while idle are not that. Once
// gone, the client sends nothing more.
//
// Thread rule: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

class TJobDataClient {
public:
    TJobDataClient();
    ~TJobDataClient();
    TJobDataClient(const TJobDataClient&) = delete;
    TJobDataClient& operator=(const TJobDataClient&) = delete;

    // Takes "http://HOST:PORT/TOKEN"; false with a reason when the URI is not of that form.
    bool Open(const std::string& uri, std::uint64_t jobId, std::string& error);
    bool IsOpen() const;

    // Each true when the server took the request. A full queue on the server (503) is waited out.
    bool Report(const std::string& json);
    // Several reports, sent together in as few requests as the limits allow, in their order.
    bool Report(const std::vector<std::string>& reports);
    bool Message(const std::string& text);
    // 0 no such job, 1 run, 2 pause, 3 stop; -1 when the server could not be asked.
    int Status();
    // The last call of a run: the request is written on a fresh connection, which is closed once
    // the server has answered (the answer is not used; the server needs the connection open to
    // tell who sent it).
    void SignalEnd(int code);

    // The last failure, for the output log.
    const std::string& GetLastError() const { return msLastError; }

    bool IsServerGone() const;
    // Why the server is taken to be gone, for the output log.
    std::string GetServerGoneReason() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> mpImpl;
    std::string msLastError;
};

} // namespace standin
