// The stored job list: its bytes against a hand-built file, the limit, and loading damaged files
// (every truncation, flipped bytes, huge lengths and counts) in a temporary folder.
#include "simulation/StoredJobList.h"
#include "tests/simulation/FakePages.h"

#include "platform/mfc/Archive.h"
#include "platform/win/ReplacementFile.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimStruct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using simulation::gReadJobList;
using simulation::gWriteJobList;

using testsupport::TPages;

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes of the framework's archive, built by hand.
struct TBytes {
    std::string s;
    template <class T>
    TBytes& num(T value) {
        s.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    TBytes& str(const std::string& text) { // shorter than 255 bytes
        s.push_back(static_cast<char>(text.size()));
        s += text;
        return *this;
    }
};

class StoredJobListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varkon-joblist-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        mPath = (mDir / "VarkonSim64.dat").string();
    }
    void TearDown() override { fs::remove_all(mDir); }
    CStringU Path() const { return CStringU(mPath.c_str()); }
    std::string FileBytes() const { return ReadFileBytes(mPath); }
    void WriteBytes(const std::string& bytes) const {
        std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A job with its record, as the bar keeps them.
    struct TJob {
        TOutputPage page;
        TSimStruct job{&page};
        explicit TJob(const char* netlist, TeSimState state = SimStateFinished) {
            page.mpJob = &job;
            job.msNetlist = netlist;
            job.meState = state;
            job.mnExitCode = state == SimStateFinished ? 0 : kNoExitCode;
            page.msOutputLog = "line 1\r\nline 2\r\n";
        }
    };

    fs::path mDir;
    std::string mPath;
};

TEST_F(StoredJobListTest, TheFileHoldsTheCountThenEachRecordAsBuiltByHand) {
    TJob a("/w/a.sp");
    a.job.msDatabase = "/w/a";
    a.job.mnSimulationId = 7;
    a.job.mnKind = 1;
    a.job.mnWaveformOption = 1;
    a.job.mnCreatedTime = 100;
    a.job.mnStartTime = 101;
    a.job.mnEndTime = 160;
    a.job.mnPercent = 100;
    a.job.msStatusText = "done";
    a.job.msCreatedTimeText = "c";
    a.job.msElapsedTimeText = "00:00:59";
    a.job.mbStarted = true;
    a.job.mnOrigin = 2;
    a.page.mnNodeCount = 3;
    a.page.msStage = "end";
    ASSERT_TRUE(gWriteJobList({&a.job}, Path()));

    TBytes expected;
    expected.num(std::uint32_t{1});
    expected.str("/w/a").str("").num(std::uint32_t{7}).num(std::uint64_t{7}).str("/w/a.sp");
    expected.num(std::uint32_t{1}).num(std::uint32_t{1}).num('\0').num('\0');
    expected.num(std::uint32_t{0}).num(std::uint32_t{0}).num(std::uint32_t{0});
    expected.str("").str("").num(std::int64_t{100}).num(std::int64_t{101}).num(std::int64_t{160});
    expected.num(std::uint64_t{100}).str("done").str("c").str("00:00:59").num('\1').num(std::uint32_t{2});
    expected.str("end").str("").str("line 1\r\nline 2\r\n");
    for (std::uint32_t count : {3u, 0u, 0u, 0u, 0u, 0u}) expected.num(count);
    expected.str("");
    EXPECT_EQ(FileBytes(), expected.s);

    ASSERT_TRUE(gWriteJobList({}, Path()));
    EXPECT_EQ(FileBytes(), std::string(4, '\0')) << "an empty list is the count 0 alone";
}

TEST_F(StoredJobListTest, ReadingBackStopsUnfinishedJobsAndKeepsTheRest) {
    TJob done("/w/done.sp");
    TJob running("/w/run.sp", SimStateRunning);
    TJob removing("/w/rm.sp", SimStateRemoving);
    TJob failed("/w/fail.sp", SimStateFailed);
    failed.job.mnExitCode = 3;
    ASSERT_TRUE(gWriteJobList({&done.job, &running.job, &removing.job, &failed.job}, Path()));
    TPages pages;
    auto loaded = gReadJobList(Path(), pages);
    ASSERT_FALSE(loaded.mbDamaged);
    ASSERT_EQ(loaded.jobs.size(), 4u);
    EXPECT_EQ(loaded.jobs[0]->meState, SimStateFinished);
    EXPECT_EQ(loaded.jobs[0]->mnExitCode, 0u);
    EXPECT_EQ(loaded.jobs[1]->meState, SimStateStopped);
    EXPECT_EQ(loaded.jobs[1]->mnExitCode, 0xFFFFFFFFu);
    EXPECT_FALSE(loaded.jobs[1]->IsActive());
    EXPECT_EQ(loaded.jobs[2]->meState, SimStateStopped);
    EXPECT_EQ(loaded.jobs[3]->mnExitCode, 3u);
    ASSERT_EQ(pages.pages.size(), 4u);
    EXPECT_EQ(loaded.jobs[2]->mpOutputPage, pages.pages[2].get());
    EXPECT_EQ(pages.pages[2]->mpJob, loaded.jobs[2].get());
    EXPECT_STREQ(pages.pages[2]->msOutputLog.GetString(), "line 1\r\nline 2\r\n");
    EXPECT_TRUE(fs::exists(mPath));
}

TEST_F(StoredJobListTest, TheLimitKeepsTheNewestJobs) {
    std::vector<TSimStruct*> jobs(25);
    std::vector<TSimStruct> storage(25);
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i] = &storage[i];
    const struct {
        const char* text;
        std::size_t kept;
    } cases[] = {{"20", 20}, {"0", 25}, {"-3", 25}, {"abc", 25}, {"", 25}, {"25", 25}, {"40", 25}, {" 7", 7}, {"7x", 7}};
    for (const auto& c : cases) {
        const auto kept = simulation::gJobsWithinLimit(jobs, simulation::gParseListLimit(CString(c.text)));
        ASSERT_EQ(kept.size(), c.kept) << '"' << c.text << '"';
        EXPECT_EQ(kept.back(), jobs.back()) << "the newest stay";
    }
}

TEST_F(StoredJobListTest, AFailedSaveLeavesThePreviousList) {
    TJob a("/w/a.sp");
    ASSERT_TRUE(gWriteJobList({&a.job}, Path()));
    const std::string before = FileBytes();
    EXPECT_FALSE(gWriteJobList({&a.job}, CStringU((mDir / "missing" / "VarkonSim64.dat").string().c_str())));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()), 1) << "no file left beside it";
}

// The list holds each kept job's whole output log: it is the user's alone, whether it is new, was
// left open to others by an older save, or the umask would allow more.
TEST_F(StoredJobListTest, TheListIsReadableByTheUserAlone) {
    TJob a("/w/a.sp");
    const mode_t umaskBefore = umask(022);
    for (const fs::perms before : {fs::perms::none, fs::perms(0644), fs::perms(0666)}) {
        SCOPED_TRACE(static_cast<int>(before));
        fs::remove(mPath);
        if (before != fs::perms::none) {
            WriteBytes("old");
            fs::permissions(mPath, before);
        }
        ASSERT_TRUE(gWriteJobList({&a.job}, Path()));
        EXPECT_EQ(fs::status(mPath).permissions(), fs::perms(0600));
    }
    umask(umaskBefore);
}

// Loading a damaged file: the jobs read whole stay, the failed record's status record goes, the
// file is deleted, nothing crashes.
TEST_F(StoredJobListTest, DamagedFilesEndInTheirDeletionWithTheWholeRecordsKept) {
    TJob a("/w/a.sp"), b("/w/b.sp"), c("/w/c.sp");
    ASSERT_TRUE(gWriteJobList({&a.job, &b.job, &c.job}, Path()));
    const std::string good = FileBytes();
    ASSERT_TRUE(gWriteJobList({&a.job}, Path()));
    const std::size_t oneEnd = FileBytes().size(); // the count and the first record
    ASSERT_TRUE(gWriteJobList({&a.job, &b.job}, Path()));
    const std::size_t twoEnd = FileBytes().size();

    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        WriteBytes(good.substr(0, cut));
        TPages pages;
        const auto loaded = gReadJobList(Path(), pages);
        EXPECT_TRUE(loaded.mbDamaged);
        EXPECT_FALSE(fs::exists(mPath));
        EXPECT_EQ(pages.pages.size(), loaded.jobs.size()) << "the failed record's status record is gone";
        EXPECT_EQ(loaded.jobs.size(), cut < oneEnd ? 0u : cut < twoEnd ? 1u : 2u);
    }

    // Lengths and counts that promise far more than the file holds.
    std::vector<std::string> forged;
    forged.push_back(TBytes().num(std::uint32_t{0x7FFFFFFF}).s);
    forged.push_back(TBytes().num(std::uint32_t{1}).num('\xFF').num(std::uint16_t{0xFFFF}).num(std::uint32_t{0xFFFFFFF0}).s);
    forged.push_back(TBytes()
                         .num(std::uint32_t{1})
                         .num('\xFF')
                         .num(std::uint16_t{0xFFFF})
                         .num(std::uint32_t{0xFFFFFFFF})
                         .num(std::uint64_t{0x7FFFFFFFFFFFFFFF})
                         .s);
    forged.push_back(TBytes().num(std::uint32_t{1}).num('\xFF').num(std::uint16_t{0xFFFE}).num('\xFF').num(std::uint16_t{0xFFF0}).s);
    std::mt19937 random(17);
    for (int i = 0; i < 300; ++i) {
        std::string flipped = good;
        for (int k = 0; k < 3; ++k) flipped[random() % flipped.size()] = static_cast<char>(random());
        forged.push_back(flipped);
    }
    for (const std::string& bytes : forged) {
        WriteBytes(bytes);
        TPages pages;
        const auto loaded = gReadJobList(Path(), pages);
        EXPECT_EQ(pages.pages.size(), loaded.jobs.size());
        EXPECT_LE(loaded.jobs.size(), 3u);
        EXPECT_EQ(fs::exists(mPath), !loaded.mbDamaged);
    }
    // A count read as a negative number reads nothing and is no damage.
    WriteBytes(TBytes().num(std::uint32_t{0xFFFFFFFF}).s);
    TPages pages;
    const auto loaded = gReadJobList(Path(), pages);
    EXPECT_FALSE(loaded.mbDamaged);
    EXPECT_TRUE(loaded.jobs.empty());
}

// Runs may still report while the list is saved, as the watcher of a simulator killed at the end
// of the session does on the job-data server's thread: every save holds each record whole, its
// log the lines appended so far in their order, and its exit code set or not. The log grows to
// megabytes, moved in memory as it grows: a save that read it without the status lock would read
// it where it was. A plain build shows that in about half the rounds (a crash or a torn record),
// so in most runs of these three; ThreadSanitizer reports it in every one.
TEST_F(StoredJobListTest, ASaveWhileARunStillReportsStoresEachRecordWhole) {
    constexpr int kLines = 4000;
    const std::string text(2000, 'x');
    const auto line = [&text](int i) { return "line " + std::to_string(i) + " " + text; };
    std::string whole;
    for (int i = 0; i < kLines; ++i)
        whole += line(i) + "\r\n";
    const CStringU other = CStringU((mDir / "other.dat").string().c_str());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TJob job("/w/run.sp", SimStateRunning);
        job.page.msOutputLog.Empty();
        std::atomic<bool> ended{false};
        std::thread run([&] {
            for (int i = 0; i < kLines; ++i)
                job.page.AppendOutput(CStringU((line(i) + "\n").c_str()));
            job.page.SetStage(CStringU("Simulation failed"));
            job.job.SetExitCode(9);
            ended = true;
        });
        // Another save goes on meanwhile, so that one is reading the log whenever it grows.
        std::thread saving([&] {
            while (!ended)
                gWriteJobList({&job.job}, other);
        });
        // A failed check returns at once: the threads, which end by themselves, are joined all
        // the same.
        struct TJoin {
            std::thread& thread;
            ~TJoin() {
                if (thread.joinable()) thread.join();
            }
        } joinRun{run}, joinSaving{saving};
        int saves = 0;
        for (bool last = false; !last; ++saves) {
            last = ended.load();
            ASSERT_TRUE(gWriteJobList({&job.job}, Path()));
            TPages pages;
            const auto loaded = gReadJobList(Path(), pages);
            ASSERT_EQ(loaded.jobs.size(), 1u);
            ASSERT_FALSE(loaded.mbDamaged);
            const std::string log = pages.pages[0]->msOutputLog.GetString();
            ASSERT_TRUE(log == whole.substr(0, log.size())) << "save " << saves;
            ASSERT_TRUE(log.empty() || log.back() == '\n') << "save " << saves << " ends inside a line";
            const std::uint32_t code = loaded.jobs[0]->mnExitCode;
            EXPECT_TRUE(code == 9u || code == 0xFFFFFFFFu) << code;
            if (last) {
                EXPECT_EQ(log.size(), whole.size());
                EXPECT_EQ(code, 9u);
                EXPECT_STREQ(pages.pages[0]->msStage.GetString(), "Simulation failed");
            }
        }
        run.join();
        saving.join();
    }
}

// The writes and syncs of a save that went to files of its folder, and how many of them came
// while the status lock was held; or why they could not be watched.
struct TListWrites {
    std::string refused;
    int count = 0;
    int underLock = 0;
};

// Runs `save` on a thread of its own whose every write and sync is held, by a filter of that
// thread's system calls, until this thread has looked whether the status lock is free.
TListWrites WatchListWrites(const fs::path& folder, const std::function<void()>& save) {
    TListWrites writes;
    std::promise<int> listening;
    std::atomic<bool> ended{false};
    std::thread saving([&] {
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 4, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        const long listener = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                      SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        listening.set_value(listener < 0 ? -errno : static_cast<int>(listener));
        if (listener >= 0) save();
        ended = true;
    });
    const int listener = listening.get_future().get();
    if (listener < 0) {
        saving.join();
        writes.refused = std::string("no filter of system calls: ") + std::strerror(-listener);
        return writes;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < end) {
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0 || !(ready.revents & POLLIN)) continue;
        seccomp_notif call{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;
        char target[4096] = {};
        const std::string fd = "/proc/self/fd/" + std::to_string(call.data.args[0]);
        const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, n).rfind(folder.string() + "/", 0) == 0) {
            ++writes.count;
            if (gStatusLock().TryLock())
                gStatusLock().Unlock();
            else
                ++writes.underLock;
        }
        seccomp_notif_resp go{};
        go.id = call.id;
        go.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &go);
    }
    // A call the thread makes after this fails instead of waiting for an answer.
    close(listener);
    saving.join();
    return writes;
}

// A save reads the records under the status lock and writes the disk after it has let it go: a
// run's report never waits for the disk.
TEST_F(StoredJobListTest, TheDiskIsWrittenWithoutTheStatusLock) {
    TJob job("/w/run.sp");
    job.page.msOutputLog = CString(std::string(1 << 20, 'x').c_str());
    bool saved = false;
    const TListWrites writes =
        WatchListWrites(mDir, [&] { saved = gWriteJobList({&job.job}, Path()); });
    ASSERT_EQ(writes.refused, "");
    EXPECT_TRUE(saved);
    EXPECT_GT(writes.count, 0);
    EXPECT_EQ(writes.underLock, 0) << "of " << writes.count << " writes and syncs of the list";
    TPages pages;
    const auto loaded = gReadJobList(Path(), pages);
    ASSERT_EQ(loaded.jobs.size(), 1u);
    EXPECT_EQ(pages.pages[0]->msOutputLog.GetLength(), 1 << 20);
}

// A job that notes, as its record is read for a save, what the save's new file in the folder
// holds at that moment.
class TWatchedJob : public TSimStruct {
public:
    TWatchedJob(TOutputPage* page, fs::path folder)
        : TSimStruct(page), mFolder(std::move(folder)) {}
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            for (const auto& entry : fs::directory_iterator(mFolder))
                if (win::gIsSaveTemporaryName(entry.path().filename().string())) {
                    std::ifstream in(entry.path(), std::ios::binary);
                    msSeen.assign(std::istreambuf_iterator<char>(in), {});
                }
        }
        TSimStruct::Serialize(ar);
    }
    std::string msSeen;

private:
    fs::path mFolder;
};

// A save holds one record at a time: the first job's record is in the file before the second
// job is read, and nothing is written while the status lock is held.
TEST_F(StoredJobListTest, EachRecordReachesTheFileBeforeTheNextIsRead) {
    TJob first("/w/first.sp");
    first.page.msOutputLog = CString(std::string(1 << 20, 'x').c_str());
    TOutputPage page;
    page.msOutputLog = "the second's log\r\n";
    TWatchedJob second(&page, mDir);
    page.mpJob = &second;
    second.msNetlist = "/w/second.sp";
    second.meState = SimStateFinished;

    const CStringU alone = CStringU((mDir / "alone.dat").string().c_str());
    ASSERT_TRUE(gWriteJobList({&first.job}, alone));
    const std::string firstRecord = ReadFileBytes(mDir / "alone.dat").substr(4);
    fs::remove(mDir / "alone.dat");

    bool saved = false;
    const TListWrites writes = WatchListWrites(mDir, [&] {
        saved = gWriteJobList({&first.job, &second}, Path());
    });
    ASSERT_EQ(writes.refused, "");
    ASSERT_TRUE(saved);
    EXPECT_EQ(writes.underLock, 0) << "of " << writes.count << " writes and syncs of the list";
    EXPECT_TRUE(second.msSeen == TBytes().num(std::uint32_t{2}).s + firstRecord)
        << "the file held " << second.msSeen.size() << " bytes, not the count and the first's "
        << firstRecord.size();
    TPages pages;
    const auto loaded = gReadJobList(Path(), pages);
    ASSERT_EQ(loaded.jobs.size(), 2u);
    EXPECT_STREQ(loaded.jobs[1]->msNetlist.GetString(), "/w/second.sp");
}

TEST_F(StoredJobListTest, AMissingFileLoadsNothing) {
    TPages pages;
    const auto loaded = gReadJobList(Path(), pages);
    EXPECT_FALSE(loaded.mbOpened);
    EXPECT_TRUE(loaded.jobs.empty());
    EXPECT_TRUE(pages.pages.empty());
}

} // namespace
