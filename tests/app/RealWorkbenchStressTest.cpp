// The real program under what another program of the same account may do to it: a FIFO in the
// message bus's folder, a thousand silent connections to the command server, and prepared
// requests without end. Each ends within seconds and the program answers on.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::TRealWorkbench;

// Only a guard: each answer comes at once once the program is sound.
constexpr std::chrono::seconds kGuard(20);

// The program's resident memory in KiB, from /proc; 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Anything of this account may make a FIFO under a window record's name. The program starts,
// announces itself and answers the requests that broadcast (show, pid) as if it were not there.
TEST(RealWorkbenchStressTest, AFifoInTheBusFolderHoldsNothingUp) {
    const char* bus = std::getenv("VARKON_BUS_DIR");
    ASSERT_TRUE(bus && *bus);
    const std::string fifo = std::string(bus) + "/w40000000.rec";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TRealWorkbench workbench;
    const bool bStarted = workbench.Start();
    // A writer lets an open that waits on the FIFO go on, so that the program can be ended.
    const auto release = [&] {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
        unlink(fifo.c_str());
    };
    if (!bStarted) release();
    ASSERT_TRUE(bStarted) << workbench.Output();
    EXPECT_EQ(workbench.Post("?show", "netlist=\n", kGuard).status, 202);
    EXPECT_EQ(workbench.Get("?pid", kGuard).status, 202);
    EXPECT_EQ(workbench.Get("?status", kGuard).status, 202);
    release();
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
}

// Silent connections of this account do not lock the command server out: with a thousand of them
// open, a request on a new connection is answered.
TEST(RealWorkbenchStressTest, AThousandSilentConnectionsLeaveTheServerAnswering) {
    constexpr std::size_t kSilent = 1000;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < kSilent + 256) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kSilent + 256)
            GTEST_SKIP() << "the hard limit of descriptors is below " << kSilent + 256;
        limit.rlim_cur = kSilent + 256;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const unsigned port = workbench.Port();
    ASSERT_NE(port, 0u);
    std::vector<int> silent;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < kSilent; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    }
    EXPECT_EQ(workbench.Get("?status", kGuard).status, 202);
    EXPECT_EQ(workbench.Post("?prepare", {}, kGuard).status, 200);
    for (const int fd : silent)
        close(fd);
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
}

// Five hundred requests of a megabyte each, prepared and never started, are not all kept: the
// program's memory grows by a bounded share of them, the newest request is still there to
// start and the oldest answers as an unknown id.
TEST(RealWorkbenchStressTest, PreparedRequestsWithoutEndKeepTheMemoryBounded) {
    TRealWorkbench workbench;
#if defined(__SANITIZE_ADDRESS__)
    // The checked build holds freed memory back to catch late uses; what is measured here is what
    // the program keeps, so nothing is held back.
    const char* options = std::getenv("ASAN_OPTIONS");
    workbench.SetEnvironment("ASAN_OPTIONS", std::string(options ? options : "") + " quarantine_size_mb=0");
#endif
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    ASSERT_NE(workbench.Port(), 0u);
    const long before = ResidentKiB(workbench.Pid());
    ASSERT_GT(before, 0);
    const std::string body = "chartbook=/w/" + std::string(1000000, 'c') + ".book\n";
    constexpr int kRequests = 500;
    for (int id = 1000; id < 1000 + kRequests; ++id)
        ASSERT_EQ(workbench.Post("?prepare&id=" + std::to_string(id), body, kGuard).status, 202) << id;
    const long grown = ResidentKiB(workbench.Pid()) - before;
    // The bound of stored requests is 64 MiB; their texts once more in flight and the heap's
    // slack stay well below what all 500 took (about 500 MB).
    EXPECT_LT(grown, 200 * 1024) << "KiB";
    EXPECT_EQ(workbench.Get("?start&id=1000", kGuard).status, 404);
    EXPECT_EQ(workbench.Get("?start&id=" + std::to_string(1000 + kRequests - 1), kGuard).status, 202);
    EXPECT_FALSE(workbench.Ended()) << workbench.Output();
}

} // namespace
