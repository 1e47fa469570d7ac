// What ngspice's process does before it opens a protected block: what it hands on to the programs a
// deck starts (its capabilities are given up on a thread of the test's own, since they belong to a
// thread, and so does no-new-privileges, and a program started from that thread shows what it
// holds), and how a run ends where the system refuses what the process asks of it (a filter of
// system calls on the simulator that the test starts).
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/host/protection/ProcessGuard.h"

#include <cstddef>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

using namespace protectedtest;
using namespace standintest;

// "CapBnd" -> "000001ffffffffff", "NoNewPrivs" -> "1", of a status file's text.
std::map<std::string, std::string> StatusFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

// The status file of a program started from the calling thread.
std::string StartedProgramsStatus(const std::string& folder) {
    const std::string output = folder + "/status.txt";
    TSimulatorProcess cat({"/proc/self/status"}, output, "/bin/cat");
    return cat.ExitCode() == 0 ? ReadFile(output) : std::string();
}

bool SetCapabilities(std::uint64_t effective, std::uint64_t permitted, std::uint64_t inheritable) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    for (int half = 0; half < 2; ++half) {
        data[half].effective = static_cast<std::uint32_t>(effective >> (32 * half));
        data[half].permitted = static_cast<std::uint32_t>(permitted >> (32 * half));
        data[half].inheritable = static_cast<std::uint32_t>(inheritable >> (32 * half));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr std::uint64_t Bit(int capability) {
    return std::uint64_t{1} << capability;
}

std::uint64_t Hex(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 16);
}

// Whatever it held, a program ngspice's process starts holds no capability, and it holds no
// CAP_SYS_PTRACE itself; a process that holds none goes on with its bounding set as it was, and
// one that holds some it may not take out of its bounding set fails, saying why.
TEST(ProcessGuardTest, NoProgramThatNgspicesProcessStartsHoldsACapability) {
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        bool root; // the case needs capabilities to begin with
        // What the thread holds first (all it may, when not `narrow`), and an ambient one.
        bool narrow;
        std::uint64_t held;
        bool ambient;
        bool succeeds;
    } cases[] = {
        {"every capability, one of them ambient", true, false, 0, true, true},
        {"none", false, true, 0, false, true},
        {"one, without the right to change the bounding set", true, true, Bit(CAP_NET_BIND_SERVICE),
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root && !root) continue;
        testsupport::TTempFolder folder;
        std::string before, after, started, error;
        bool ambientSet = false;
        bool dropped = false;
        std::thread([&] {
            if (c.narrow) {
                ASSERT_TRUE(SetCapabilities(c.held, c.held, 0)) << std::strerror(errno);
            }
            if (c.ambient) {
                // An ambient capability must be permitted and inheritable.
                const std::string own = ReadFile("/proc/thread-self/status");
                const std::uint64_t permitted = Hex(StatusFields(own)["CapPrm"]);
                ASSERT_TRUE(SetCapabilities(permitted, permitted, Bit(CAP_NET_BIND_SERVICE)));
                ambientSet =
                    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0, 0) == 0;
            }
            before = ReadFile("/proc/thread-self/status");
            dropped = standin::host::gDropCapabilities(error);
            after = ReadFile("/proc/thread-self/status");
            started = StartedProgramsStatus(folder.Path());
        }).join();
        if (c.ambient) {
            ASSERT_TRUE(ambientSet);
            ASSERT_NE(Hex(StatusFields(before)["CapAmb"]), 0u);
        }
        ASSERT_EQ(dropped, c.succeeds) << error;
        std::map<std::string, std::string> own = StatusFields(after);
        if (!c.succeeds) {
            EXPECT_TRUE(error.find("CAP_SETPCAP") != std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(own["NoNewPrivs"], "1");
        EXPECT_EQ(Hex(own["CapPrm"]) & Bit(CAP_SYS_PTRACE), 0u) << own["CapPrm"];
        EXPECT_EQ(Hex(own["CapEff"]) & Bit(CAP_SYS_PTRACE), 0u) << own["CapEff"];
        // What it kept besides.
        EXPECT_EQ(Hex(own["CapPrm"]), Hex(StatusFields(before)["CapPrm"]) & ~Bit(CAP_SYS_PTRACE));
        for (const char* set : {"CapInh", "CapAmb"})
            EXPECT_EQ(Hex(own[set]), 0u) << set;
        EXPECT_EQ(own["CapBnd"], Hex(StatusFields(before)["CapPrm"]) == 0
                                     ? StatusFields(before)["CapBnd"]
                                     : "0000000000000000");
        const std::map<std::string, std::string> program = StatusFields(started);
        ASSERT_FALSE(program.empty()) << "the program ran";
        for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            EXPECT_EQ(Hex(program.at(set)), 0u) << set << " " << program.at(set);
    }
}

// A filter that answers the system call `number` with `error` (only where its first argument is
// `first`, when given) and lets every other through.
std::vector<sock_filter> Refusing(int number, std::optional<unsigned> first, int error) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0,
                 static_cast<std::uint8_t>(first ? 3 : 1))};
    if (first) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *first, 0, 1));
    }
    filter.push_back(BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return filter;
}

// Runs the command-line simulator on `netlist`, in its folder, under `filter`; its wait status.
std::optional<int> RunFiltered(const std::string& netlist, std::vector<sock_filter> filter) {
    sock_fprog filters{static_cast<unsigned short>(filter.size()), filter.data()};
    return RunForked(BinDir() + "/vkncmd64.exe", {netlist},
                     std::filesystem::path(netlist).parent_path(), [&filters] {
                         return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                                syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filters) == 0;
                     });
}

// Where the system refuses what ngspice's process asks for before it opens a block (to become
// not dumpable, a tag from the random source), the run fails, saying why, and opens nothing: the
// same deck runs when nothing is refused.
TEST_F(StandinTest, AProtectedRunFailsWithTheReasonWhereTheProcessCannotBeGuarded) {
    const std::string netlist = mFolder / "guarded.sp";
    WriteFile(netlist,
              EncryptedCopy(std::string(testsupport::kSecretDeckHead) + testsupport::kSecretBlock +
                            ".control\nop\nprint all\n.endc\n.end\n"));
    const struct {
        const char* name;
        std::vector<sock_filter> filter;
        std::string reason; // empty: the run completes
    } cases[] = {
        {"nothing it asks for refused", Refusing(SYS_kexec_load, std::nullopt, EPERM), ""},
        {"not dumpable", Refusing(SYS_prctl, PR_SET_DUMPABLE, EPERM),
         "ngspice's process cannot be made unreadable to other programs: " +
             std::string(std::strerror(EPERM))},
        {"no random source", Refusing(SYS_getrandom, std::nullopt, ENOSYS),
         "The system's random source failed: " + std::string(std::strerror(ENOSYS))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(mFolder / "guarded.log");
        const std::optional<int> status = RunFiltered(netlist, c.filter);
        const std::string log = ReadFile(mFolder / "guarded.log");
        ASSERT_TRUE(status && WIFEXITED(*status)) << (status ? *status : -1) << "\n" << log;
        if (c.reason.empty()) {
            EXPECT_EQ(WEXITSTATUS(*status), 0) << log;
            EXPECT_TRUE(Contains(log, "Simulation completed")) << log;
            continue;
        }
        EXPECT_NE(WEXITSTATUS(*status), 0) << log;
        EXPECT_TRUE(Contains(log, c.reason)) << log;
        EXPECT_TRUE(Contains(log, "Simulation failed")) << log;
        EXPECT_FALSE(Contains(log, "<protected>")) << "no block was opened\n" << log;
    }
}

} // namespace
