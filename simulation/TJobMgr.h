// The job manager: hands out the job ids under which runs are known to the simulator, keeps the
// table from job id to job, owns the job-data server and turns the simulator's reports, signals
// and messages into changes of the jobs.
//
// Thread rule: construction, destruction, AddJob and RemoveJob run on the GUI thread; the four
// server callbacks (GetJobStatus, PutJobDataCallback, SignalJob, JobMessage) and the tasks of
// QueueJobTask run on the server's thread. The job table is guarded by its own mutex; a job
// removed from the manager bar is taken out of the table before it is deleted, so no callback can
// reach it afterwards. Reports, signals and messages reach only the job's open run (gOpenJobRun):
// once an engine has claimed the end of a run, what still comes for it is logged and dropped.
#pragma once

#include "foundation/CStringU.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TSimStruct;

namespace vknlib {
class TActivityLog;
class TJobMgrServer;
} // namespace vknlib

class TJobMgr {
public:
    TJobMgr();
    ~TJobMgr();
    TJobMgr(const TJobMgr&) = delete;
    TJobMgr& operator=(const TJobMgr&) = delete;

    // Hands out the next id and opens the job's run under it.
    std::uint64_t AddJob(TSimStruct* job);
    // Takes every entry of the job out of the table (the job is about to be deleted) and waits
    // until a report, signal or message that is being applied to it is done. Not to be called
    // while holding the status lock, which the reports take.
    void RemoveJob(const TSimStruct* job);
    // The job under exactly that id; else, unless the table is empty, the job under the highest id.
    TSimStruct* FindJob(std::uint64_t jobId) const;
    // 0 no such job, 1 run, 2 pause, 3 stop.
    int GetJobStatus(std::uint64_t jobId) const;
    void SignalJob(std::uint64_t jobId, int code);
    void JobMessage(std::uint64_t jobId, const CStringU& message);
    void PutJobDataCallback(const CStringU& report);
    CStringU GetLocalHostName() const;
    CStringU GetUri() const;
    // Runs the task with the job of `jobId` on the server's thread, behind every report, message
    // and signal the server has taken so far; not at all when the job has left the table by then.
    // False, with the task dropped, when the server does not run.
    bool QueueJobTask(std::uint64_t jobId, std::function<void(TSimStruct* job)> task);
    std::uint64_t GetNextJobId() const { return mnNextJobId; }

private:
    // The job a report, signal or message names, held in use until the holder goes: a stray id is
    // logged and ignored, and RemoveJob waits for the holder. The server applies one at a time.
    class TJobUse {
    public:
        TJobUse(const TJobMgr& manager, std::uint64_t jobId);
        ~TJobUse();
        TJobUse(const TJobUse&) = delete;
        TJobUse& operator=(const TJobUse&) = delete;
        TSimStruct* Get() const { return mpJob; }

    private:
        const TJobMgr& mManager;
        TSimStruct* mpJob = nullptr;
    };
    void ReportError(const CStringU& text);

    std::unique_ptr<vknlib::TJobMgrServer> mpServer;
    std::unique_ptr<vknlib::TActivityLog> mpLog;
    std::uint64_t mnNextJobId = 0;
    mutable std::mutex mTableMutex;
    mutable std::condition_variable mJobReleased;
    mutable const TSimStruct* mpJobInUse = nullptr;
    std::map<std::uint64_t, TSimStruct*> mJobs;
};

// The simulator asks for the waveform viewer during a run (job-data server's thread).
void gRequestWaveformViewer(TSimStruct* job);

// The job-data keys and their codes (2-20); 0 for any other key.
int gJobDataKeyCode(const std::string& key);
