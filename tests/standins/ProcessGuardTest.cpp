// What ngspice's process hands on to the programs a deck starts: its capabilities are given up on
// a thread of the test's own (they belong to a thread, and so does no-new-privileges), and a
// program started from that thread shows what it holds.
#include "StandinTestSupport.h"

#include "standins/simulator/host/ProcessGuard.h"

#include <linux/capability.h>
#include <map>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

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
        {"one, without the right to change the bounding set", true, true,
         Bit(CAP_NET_BIND_SERVICE), false, false},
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
                ambientSet = prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0,
                                   0) == 0;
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
        EXPECT_EQ(Hex(own["CapPrm"]),
                  Hex(StatusFields(before)["CapPrm"]) & ~Bit(CAP_SYS_PTRACE));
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

} // namespace
