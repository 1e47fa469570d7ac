#include "platform/win/ReplacementFile.h"

#include "platform/win/RegistryFile.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class ReplacementFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Path().empty());
        std::ofstream(msTarget, std::ios::binary) << "old contents";
    }

    std::string Contents() const {
        std::ifstream in(msTarget, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the folder holds besides the target: a new file left behind.
    std::size_t Others() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder.Path()))
            n += entry.path() != msTarget;
        return n;
    }

    // The names in the folder of the form of a save's new file.
    std::vector<std::string> SaveTemporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder.Path()))
            if (win::gIsSaveTemporaryName(entry.path().filename().string()))
                names.push_back(entry.path().filename());
        return names;
    }
    static bool IsLocked(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return locked;
    }

    testsupport::TTempFolder mFolder;
    std::string msTarget = mFolder / "target";
};

TEST(SaveTemporaryName, OnlyTheWritersFormCounts) {
    const struct {
        const char* name;
        bool form;
    } cases[] = {
        {"VarkonSim64.dat.~4711-0123456789ab.tmp", true},
        {".vk.~1-ffffffffffff.tmp", true},
        {"user.reg.~123456789-000000000000.tmp", true},
        {".~4711-0123456789ab.tmp", true},
        {"a.~4711-0123456789AB.tmp", false}, // upper-case digits
        {"a.~4711-0123456789a.tmp", false},  // eleven digits
        {"a.~0711-0123456789ab.tmp", false}, // a leading zero
        {"a.~-0123456789ab.tmp", false},     // no process id
        {"a.~1234567890-0123456789ab.tmp", false},
        {"a.~4711-0123456789ab.tmp~", false},
        {"a~4711-0123456789ab.tmp", false},
        {"a.~12345678.tmp", false}, // the form of earlier builds
        {".vk0123456789ab.tmp", false},
        {"user.reg.tmp4711-1f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::gIsSaveTemporaryName(c.name), c.form) << c.name;
}

// The new file bears its writer's process id and stays locked until it is in place, also once it
// is closed; a sweep meanwhile leaves it alone.
TEST_F(ReplacementFile, TheNewFileIsNamedForItsWriterAndLockedUntilItIsInPlace) {
    win::TReplacementFile file(msTarget);
    ASSERT_TRUE(file.IsOpen());
    const std::vector<std::string> names = SaveTemporaries();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("target.~" + std::to_string(getpid()) + "-", 0), 0u) << names[0];
    const std::string path = mFolder / names[0];
    EXPECT_TRUE(IsLocked(path));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.SyncAndClose());
    EXPECT_TRUE(IsLocked(path));
    EXPECT_EQ(win::gRemoveStaleSaveTemporaries(mFolder.Path()), 0u);
    ASSERT_TRUE(file.RenameOverTarget());
    EXPECT_EQ(Contents(), "new");
    EXPECT_EQ(Others(), 0u);
}

// Forty saves killed midway, each writer frozen while its new file exists and then killed, leave
// their files behind; the sweep removes every one of them and nothing that is not such a file of
// a writer that is gone: not a save under way here, not an unlocked one of a running process,
// not one locked by a writer the process ids do not show, not a link, not another user's, not
// another form.
TEST_F(ReplacementFile, TheSweepRemovesWhatKilledWritersLeftAndNothingElse) {
    const std::string hive = mFolder / "user.reg";
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, mFolder.Path().c_str(), IN_CREATE), 0);
    // Waits for a file of the writer to be made in the folder.
    const auto waitForNewFile = [&](pid_t writer) {
        const std::string mark = ".~" + std::to_string(writer) + "-";
        for (;;) {
            pollfd ready{events, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(testsupport::kPatienceMs)) <= 0) return false;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name).find(mark) != std::string::npos)
                    return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    };
    // A writer still going when the test ends early is ended with it.
    struct TWriter {
        pid_t pid = -1;
        ~TWriter() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } current;
    std::vector<pid_t> killed;
    while (killed.size() < 40) {
        const pid_t writer = current.pid = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            const std::string bytes(1 << 20, 'x');
            for (;;) {
                win::TReplacementFile(msTarget).Commit(bytes);
                const int fd = win::registry::gReplaceHiveFile(hive, bytes);
                if (fd >= 0) ::close(fd);
            }
        }
        const std::string mark = ".~" + std::to_string(writer) + "-";
        for (bool caught = false; !caught;) {
            ASSERT_TRUE(waitForNewFile(writer));
            ASSERT_EQ(::kill(writer, SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
            for (const std::string& name : SaveTemporaries())
                caught |= name.find(mark) != std::string::npos;
            if (!caught) ::kill(writer, SIGCONT);
        }
        ::kill(writer, SIGKILL);
        current.pid = -1;
        ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
        killed.push_back(writer);
    }
    ::close(events);
    const std::size_t left = SaveTemporaries().size();
    ASSERT_GE(left, killed.size());

    const std::string dead = std::to_string(killed.front());
    // An earlier process with this one's id: its file is unlocked.
    std::ofstream(msTarget + ".~" + std::to_string(getpid()) + "-aaaaaaaaaaaa.tmp") << "earlier";
    std::set<std::string> kept;
    const win::TSaveTemporary underWay(msTarget, 0600);
    ASSERT_TRUE(underWay.IsOpen());
    kept.insert(std::filesystem::path(underWay.Name()).filename());
    const std::string running = "target.~" + std::to_string(getppid()) + "-bbbbbbbbbbbb.tmp";
    std::ofstream(mFolder / running) << "a running process's, not yet locked";
    kept.insert(running);
    const std::string elsewhere = "target.~" + dead + "-cccccccccccc.tmp";
    std::ofstream(mFolder / elsewhere) << "locked by a writer of another host";
    const int lock = ::open((mFolder / elsewhere).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    kept.insert(elsewhere);
    const std::string link = "target.~" + dead + "-dddddddddddd.tmp";
    std::filesystem::create_symlink(msTarget, mFolder / link);
    kept.insert(link);
    for (const char* other : {"target.~12345678.tmp", ".vk0123456789ab.tmp"}) {
        std::ofstream(mFolder / other) << "another form";
        kept.insert(other);
    }
    if (geteuid() == 0) {
        const std::string foreign = "target.~" + dead + "-eeeeeeeeeeee.tmp";
        std::ofstream(mFolder / foreign) << "another user's";
        ASSERT_EQ(::chown((mFolder / foreign).c_str(), 4242, 4242), 0);
        kept.insert(foreign);
    }

    EXPECT_EQ(win::gRemoveStaleSaveTemporaries(mFolder.Path()), left + 1);
    ::close(lock);
    std::set<std::string> remaining;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder.Path()))
        remaining.insert(entry.path().filename());
    remaining.erase("target");
    remaining.erase("user.reg");
    EXPECT_EQ(remaining, kept);
}

// Pieces written one after another make the new file, which replaces the target only when
// renamed over it.
TEST_F(ReplacementFile, PiecesMakeTheNewFile) {
    win::TReplacementFile file(msTarget);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("new ", 4));
    EXPECT_TRUE(file.Write("", 0));
    EXPECT_TRUE(file.Write("contents", 8));
    ASSERT_TRUE(file.SyncAndClose());
    EXPECT_EQ(Contents(), "old contents");
    ASSERT_TRUE(file.RenameOverTarget());
    EXPECT_EQ(Contents(), "new contents");
    EXPECT_EQ(Others(), 0u);
}

// Streamed pieces, small and large, mixed with plain writes, arrive in order and whole, also
// across the streaming block's boundary; nothing reaches the target before the rename.
TEST_F(ReplacementFile, StreamedPiecesKeepTheirOrder) {
    std::string expected;
    win::TReplacementFile file(msTarget);
    ASSERT_TRUE(file.IsOpen());
    std::size_t n = 0;
    for (int round = 0; round < 120; ++round) {
        const std::string small = ".PROTECT\n" + std::to_string(round) + "\n";
        const std::string large((round % 9) * 40000 + 1, static_cast<char>('a' + round % 26));
        ASSERT_TRUE(file.Append(small));
        ASSERT_TRUE(round % 5 == 0 ? file.Write(large.data(), large.size()) : file.Append(large));
        ASSERT_TRUE(file.Append(""));
        expected += small + large;
        n += small.size() + large.size();
    }
    ASSERT_TRUE(file.SyncAndClose());
    EXPECT_EQ(Contents(), "old contents");
    ASSERT_TRUE(file.RenameOverTarget());
    const std::string written = Contents();
    EXPECT_EQ(written.size(), n);
    EXPECT_TRUE(written == expected); // no dump of hundreds of megabytes on failure
}

// Once a piece could not be written, the file is never closed as complete: the target keeps its
// old contents and the new file goes away.
TEST_F(ReplacementFile, AFailedPieceKeepsTheNewFileOutOfPlace) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 0;
        {
            win::TReplacementFile file(msTarget);
            const std::string big(8192, 'x');
            if (!file.IsOpen()) code |= 1;
            if (file.Write(big.data(), big.size())) code |= 2; // past the size limit
            if (file.SyncAndClose()) code |= 4;
            if (file.RenameOverTarget()) code |= 8;
        }
        {
            // Streamed pieces fail when their block is written, at the latest on closing.
            win::TReplacementFile file(msTarget);
            const std::string piece(1000, 'y');
            bool failed = false;
            for (int i = 0; i < 10 && !failed; ++i)
                failed = !file.Append(piece);
            if (file.SyncAndClose()) code |= 16;
            if (file.RenameOverTarget()) code |= 32;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(), "old contents");
    EXPECT_EQ(Others(), 0u);
}

} // namespace
