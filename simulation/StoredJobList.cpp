#include "simulation/StoredJobList.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FileException.h"
#include "platform/win/LastError.h"
#include "platform/win/ReplacementFile.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimStruct.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace simulation {

namespace {

constexpr int kArchiveBuffer = 4096;

std::string HostPath(const CStringU& path) {
    const CString host = gToUnixPath(path);
    return std::string(host.GetString(), static_cast<std::size_t>(host.GetLength()));
}

// The archive's file in memory, one record at a time: each is read under the status lock and
// goes to the disk once the lock is let go, so that the save holds no more than one record. The
// bytes are kept in blocks, which a record of hundreds of megabytes fills without being copied
// as it grows.
class TRecordCFile : public CFile {
public:
    void Write(const void* buffer, UINT count) override {
        const char* bytes = static_cast<const char*>(buffer);
        mnPosition += count;
        while (count > 0) {
            if (mBlocks.empty() || mBlocks.back().size() == kRecordBlock) {
                mBlocks.emplace_back();
                mBlocks.back().reserve(kRecordBlock);
            }
            std::string& block = mBlocks.back();
            const UINT part =
                static_cast<UINT>(std::min<std::size_t>(count, kRecordBlock - block.size()));
            block.append(bytes, part);
            bytes += part;
            count -= part;
        }
    }
    ULONGLONG GetPosition() const override { return mnPosition; }
    ULONGLONG GetLength() const override { return mnPosition; }
    void Flush() override {}
    void Close() override {}
    // Writes what came since the last call and lets it go; false with errno set.
    bool MoveTo(win::TReplacementFile& file) {
        bool written = true;
        for (const std::string& block : mBlocks)
            written = written && file.Write(block.data(), block.size());
        mBlocks.clear();
        return written;
    }

private:
    static constexpr std::size_t kRecordBlock = 1 << 20;
    std::vector<std::string> mBlocks;
    ULONGLONG mnPosition = 0;
};

} // namespace

CStringU GetSimListFilePath(CStringU* pError) {
    const CStringU folder = gGetUserDataDirectory(pError);
    return folder.IsEmpty() ? CStringU() : gMakeAbsolutePath(folder, CStringU("VarkonSim64.dat"));
}

std::int64_t gParseListLimit(const CString& text) {
    const CStringU value = CStringU().FromAnsi(text);
    CStringU::const_iterator position = value.begin();
    return CStringU::ParseInteger(position);
}

std::vector<TSimStruct*> gJobsWithinLimit(const std::vector<TSimStruct*>& jobs, std::int64_t limit) {
    if (limit <= 0 || static_cast<std::uint64_t>(limit) >= jobs.size()) return jobs;
    return std::vector<TSimStruct*>(jobs.end() - limit, jobs.end());
}

bool gWriteJobList(const std::vector<TSimStruct*>& jobs, const CStringU& path, CStringU* pError) {
    // Each kept job's whole output log is in it: the user's alone.
    win::TReplacementFile file(HostPath(path), true);
    DWORD code = 0;
    if (file.IsOpen()) {
        try {
            TRecordCFile record;
            CArchive ar(&record, CArchive::store, kArchiveBuffer);
            ar << static_cast<std::uint32_t>(jobs.size());
            bool written = true;
            for (auto job = jobs.begin(); written && job != jobs.end(); ++job) {
                {
                    // Runs may still report while the list is saved (a killed simulator's end
                    // comes on the job-data server's thread): each record is read as the status
                    // view reads it, whole; their reports wait for that, not for the disk.
                    std::lock_guard<win::TCriticalSection> statusLock(gStatusLock());
                    (*job)->Serialize(ar);
                    ar.Flush();
                }
                written = record.MoveTo(file);
            }
            if (written) {
                ar.Close();
                written = record.MoveTo(file) && file.SyncAndClose() && file.RenameOverTarget();
            }
            if (written) return true;
            code = win::gSetLastErrorFromErrno(errno);
        } catch (const CFileException& e) {
            code = e.m_lOsError > 0 ? static_cast<DWORD>(e.m_lOsError)
                                    : static_cast<DWORD>(ERROR_WRITE_FAULT);
        } catch (...) {
            code = ERROR_OUTOFMEMORY;
        }
    } else {
        code = win::gSetLastErrorFromErrno(file.GetError());
    }
    // The replacement file goes with `file`; the old list stays.
    if (pError) {
        *pError = gErrorText(code).TrimRight();
        if (pError->IsEmpty())
            *pError = gFormatU(CStringU("error %u"), static_cast<unsigned>(code));
    }
    return false;
}

TLoadedJobList gReadJobList(const CStringU& path, TJobPageList& pages) {
    TLoadedJobList result;
    const std::string host = HostPath(path);
    CFile file;
    if (!file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return result;
    result.mbOpened = true;
    TOutputPage* pending = nullptr;
    try {
        CArchive ar(&file, CArchive::load, kArchiveBuffer);
        std::uint32_t count = 0;
        ar >> count;
        // Nothing is reserved by the count: a damaged one ends at the file's end.
        for (std::int32_t read = 0; read < static_cast<std::int32_t>(count); ++read) {
            auto job = std::make_unique<TSimStruct>();
            pending = pages.AddPage();
            job->mpOutputPage = pending;
            if (pending) pending->mpJob = job.get();
            job->Serialize(ar);
            pending = nullptr;
            if (job->IsUnfinished() || job->meState == SimStateNone) job->meState = SimStateStopped;
            if (job->mnExitCode == kNoExitCode) job->mnExitCode = 0xFFFFFFFFu;
            result.jobs.push_back(std::move(job));
        }
        ar.Close();
    } catch (...) {
        if (pending) pages.RemovePage(pending);
        result.mbDamaged = true;
    }
    file.Close();
    if (result.mbDamaged) std::remove(host.c_str());
    return result;
}

} // namespace simulation
