// The stored job list "VarkonSim64.dat": a count (u32) and each job's archive record with its
// status record, oldest first. Written through a replacement file, so a failed save leaves the
// previous list as it was; a file that fails to read is deleted, keeping the jobs read whole.
//
// Thread rule: GUI thread (the status records are made through the status view's page list).
// The save reads one job and its record at a time under the status lock, and writes it once the
// lock is let go: runs may go on reporting, and the save holds no more than one record besides.
#pragma once

#include "foundation/CStringU.h"

#include <cstdint>
#include <memory>
#include <vector>

class TSimStruct;

namespace simulation {

class TJobPageList;

// The list's file in the per-user data folder; empty, with the reason in `pError` when given,
// when there is no data folder.
CStringU GetSimListFilePath(CStringU* pError = nullptr);

// "LimitSimulationList" as a number: leading blanks skipped, 0 when it does not start with one.
std::int64_t gParseListLimit(const CString& text);
// The jobs the limit keeps: the newest `limit` when 0 < limit < their number, else all.
std::vector<TSimStruct*> gJobsWithinLimit(const std::vector<TSimStruct*>& jobs, std::int64_t limit);

// Writes the list; false when it could not be written (the file is then left as it was), with
// the reason in `pError` when given.
bool gWriteJobList(const std::vector<TSimStruct*>& jobs, const CStringU& path,
                   CStringU* pError = nullptr);

struct TLoadedJobList {
    std::vector<std::unique_ptr<TSimStruct>> jobs; // each with its record in the page list
    bool mbOpened = false;
    bool mbDamaged = false; // a record failed to read; the file was deleted
};
// Reads the list. Jobs that were unfinished come back stopped (6) and without a pending exit
// code; a record that fails to read takes its status record with it.
TLoadedJobList gReadJobList(const CStringU& path, TJobPageList& pages);

} // namespace simulation
