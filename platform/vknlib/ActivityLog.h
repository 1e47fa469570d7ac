// Activity logs of the engine library: one file per channel ("EngineDll", "EngineExe",
// "EngineRemote", "JobMgr") in the "Logs" folder of the per-user data folder, one line per call:
//
//   2024-03-01 14:03:09.125 4711 4712 ERROR text
//
// with the local time, the process and thread ids and the kind. Further lines of a text with line
// ends follow indented by a tab, so that every record starts with its time. Files are opened for
// appending and each record goes out in one write, so several logs of one channel, in this
// process or in others, never mix their records.
//
// Thread rule: every operation may be called from any thread at the same time.
#pragma once

#include "foundation/CStringU.h"

#include <mutex>
#include <string>

namespace vknlib {

class TActivityLog {
public:
    // A new log for the channel; the caller owns it. `reserved` is always null. A log whose file
    // cannot be opened still takes lines and drops them (see IsOpen).
    static TActivityLog* gConstruct(const CStringU& channel, const char* reserved);

    virtual ~TActivityLog();
    virtual void LogError(const CStringU& line);
    virtual void LogInfo(const CStringU& line);
    virtual void LogDetail(const CStringU& line);
    virtual void LogTrace(const CStringU& line);

    bool IsOpen() const { return mnFile >= 0; }
    // The host path of the channel's file.
    const std::string& GetFilePath() const { return msFilePath; }

    // The host path of the folder that holds the channel files; empty when the per-user data
    // folder cannot be found.
    static std::string gGetLogFolder();

    TActivityLog(const TActivityLog&) = delete;
    TActivityLog& operator=(const TActivityLog&) = delete;

protected:
    explicit TActivityLog(const CStringU& channel);

private:
    void Write(const char* kind, const CStringU& line);

    std::string msFilePath;
    int mnFile = -1;
    std::mutex mLock; // one record at a time from this object
};

} // namespace vknlib
