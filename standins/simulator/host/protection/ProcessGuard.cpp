/*
 * Takes away what other programs could use to read this process. gMakeNotDumpable clears the
 * dumpable flag and reads it back to check. gDropCapabilities reads the thread's capability sets
 * through the raw capget and capset system calls. It then empties the bounding set where it can,
 * clears the ambient set, writes the sets back without CAP_SYS_PTRACE and with an empty
 * inheritable set, and sets no-new-privileges last. Each failing step fills `error` through Failed
 * and returns false, leaving the steps after it undone.
 */
#include "standins/simulator/host/protection/ProcessGuard.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace standin::host {

namespace {

// A thread's capability sets, one bit a capability.
struct TCapabilities {
    std::uint64_t mnEffective = 0;
    std::uint64_t mnPermitted = 0;
    std::uint64_t mnInheritable = 0;
};

constexpr std::uint64_t Bit(int capability) {
    return std::uint64_t{1} << capability;
}

bool GetCapabilities(TCapabilities& sets) {
    // Version 3 of the interface with pid 0 names the calling thread, and it carries each set as
    // two 32-bit words.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // data[0] holds capabilities 0 to 31 and data[1] holds 32 to 63: low 1 and high 1 give bits 0
    // and 32.
    const auto join = [](std::uint32_t low, std::uint32_t high) {
        return std::uint64_t{low} | std::uint64_t{high} << 32;
    };
    sets.mnEffective = join(data[0].effective, data[1].effective);
    sets.mnPermitted = join(data[0].permitted, data[1].permitted);
    sets.mnInheritable = join(data[0].inheritable, data[1].inheritable);
    return true;
}

bool SetCapabilities(const TCapabilities& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // The reverse of the join in GetCapabilities: half 0 takes the low 32 bits of each set and
    // half 1 takes the high 32.
    for (int half = 0; half < 2; ++half) {
        data[half].effective = static_cast<std::uint32_t>(sets.mnEffective >> (32 * half));
        data[half].permitted = static_cast<std::uint32_t>(sets.mnPermitted >> (32 * half));
        data[half].inheritable = static_cast<std::uint32_t>(sets.mnInheritable >> (32 * half));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// Returns false so that a caller can write `return Failed(...)`; the error number is passed in
// because building the message could change errno.
bool Failed(std::string& error, const char* what, int number) {
    error = std::string("ngspice's process cannot ") + what + ": " + std::strerror(number);
    return false;
}

} // namespace

bool gMakeNotDumpable(std::string& error) {
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return Failed(error, "be made unreadable to other programs", errno);
    // Reading the flag back is the proof. A negative value means the read failed and errno tells
    // why; any other nonzero value means the process is still dumpable, reported as EPERM.
    const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (dumpable != 0)
        return Failed(error, "be made unreadable to other programs", dumpable < 0 ? errno : EPERM);
    return true;
}

bool gDropCapabilities(std::string& error) {
    TCapabilities sets;
    if (!GetCapabilities(sets)) return Failed(error, "read its capabilities", errno);
    // What a program it starts as root would get; the kernel says where the list ends.
    std::uint64_t bounding = 0;
    // PR_CAPBSET_READ fails for a number past the kernel's last capability, which ends the loop;
    // it returns 1 for a capability the bounding set holds.
    for (int capability = 0; capability < 64; ++capability) {
        const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
        if (held < 0) break;
        if (held == 1) bounding |= Bit(capability);
    }
    if (bounding != 0) {
        // Dropping from the bounding set needs CAP_SETPCAP in the effective set, so it is raised
        // there, and only when the permitted set allows it.
        if (sets.mnPermitted & Bit(CAP_SETPCAP)) {
            TCapabilities raised = sets;
            raised.mnEffective |= Bit(CAP_SETPCAP);
            if (!SetCapabilities(raised)) return Failed(error, "empty its bounding set", errno);
            for (int capability = 0; capability < 64; ++capability)
                if ((bounding & Bit(capability)) &&
                    prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
                    return Failed(error, "empty its bounding set", errno);
        } else if (sets.mnPermitted != 0) {
            // With no-new-privileges a program it starts gets no more than the process holds:
            // with nothing held, the bounding set hands on nothing.
            error = "ngspice's process holds capabilities but cannot empty its bounding set, "
                    "which would hand them to the programs it starts: it lacks CAP_SETPCAP";
            // A process that holds nothing and lacks CAP_SETPCAP falls through with its bounding
            // set unchanged.
            return false;
        }
    }
    // A kernel without ambient capabilities has none to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return Failed(error, "empty its ambient capabilities", errno);
    // The inheritable set stays zero, so it is emptied. The effective set is built from the sets
    // read at the start, so a CAP_SETPCAP raised above is lowered again unless it was effective
    // before. This step has to follow the bounding-set drops, which need that capability.
    TCapabilities lowered;
    lowered.mnEffective = sets.mnEffective & ~Bit(CAP_SYS_PTRACE);
    lowered.mnPermitted = sets.mnPermitted & ~Bit(CAP_SYS_PTRACE);
    if (!SetCapabilities(lowered)) return Failed(error, "give up CAP_SYS_PTRACE", errno);
    // No-new-privileges cannot be undone, so it is the last step.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return Failed(error, "set no-new-privileges", errno);
    return true;
}

} // namespace standin::host
