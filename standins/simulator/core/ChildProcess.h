// The programs a run of the simulator starts (ngspice's process, the utilities), started and ended
// alike. Each gets a process group of its own, so that it pauses and ends together with what it
// starts in turn (a deck's shell command); nothing of its caller's but what it is handed (in the
// library form the caller is the workbench, with its windows, sockets and files); its signals at
// their defaults and unblocked; and it ends when the simulator that started it ends, however that
// ends. The library's clean-up ends every one still running and lets no run that began before it
// start another.
//
// Thread rule: any thread may call; one child is started, waited for and ended by one thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace standin {

// What a child gets as its standard output or error when it is to keep the caller's.
inline constexpr int kInheritDescriptor = -2;

struct TChildStart {
    std::string msProgram;
    std::vector<std::string> mArguments; // after the program's own name
    std::string msFolder;                // where it starts (the netlist's); empty: the caller's
    // The caller's descriptors that become the child's standard output and error
    // (kInheritDescriptor: the caller's own; -1: "/dev/null") and its descriptor 3 (-1: none).
    int mnOutput = -1;
    int mnError = -1;
    int mnChannel = -1;
    // Prefixes ("DISPLAY=") of the caller's variables that the child does not get.
    std::vector<std::string> mDroppedVariables;
    // Variables ("NAME=value") the child gets in place of the caller's of the same name.
    std::vector<std::string> mAddedVariables;
};

// Starts the child; false with a reason, also when a clean-up came after `cleanups`
// (gChildCleanups() when the run began). A start the system refuses names the first of the
// program, the folder and the null device that fails, with its path and the system's reason.
bool gStartChild(const TChildStart& start, std::uint64_t cleanups, pid_t& pid, std::string& error);

// Whether the child has ended; it is not collected.
bool gHasChildEnded(pid_t pid);

// Waits for the child to end (kills it first when `kill`), ends what is left of its group, and
// collects it: its wait status.
int gEndChild(pid_t pid, bool kill);

// Reads what waits in the pipe now, and no more: what a child left behind may hold the pipe open
// and write on for as long as it likes. `take` gets the bytes as they are read.
void gReadWaiting(int fd, const std::function<void(const char*, std::size_t)>& take);

// Sends the signal to the child and its group.
void gSignalChild(pid_t pid, int signal);

// How many clean-ups this process has had.
std::uint64_t gChildCleanups();

// Ends every child a run of this process still has; for the library's clean-up.
void gEndAllChildren();

// The descriptor moved above the standard ones, close-on-exec (the old one closed); -1 with errno
// when it cannot be. A process started with descriptors 0 to 2 closed gets those numbers for the
// next pipe or socket it makes, which then would be taken for its standard streams.
int gAboveStandardDescriptors(int fd);

// For the main of the simulator's programs: descriptors 0 to 2 open, on "/dev/null" where they
// were closed, so that no file the program opens is taken for a standard stream.
void gOpenStandardDescriptors();

// Names the simulator's process in its child's environment, for gEndWithParent.
inline constexpr const char* kParentVariable = "VARKON_SIMULATOR_PARENT";

// For the main of a child: it is killed when the simulator that started it ends, and ends at once
// when that has happened already, before it could ask for that.
inline void gEndWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(kParentVariable);
    if (!parent) return; // started by hand
    const pid_t expected = static_cast<pid_t>(std::strtol(parent, nullptr, 10));
    unsetenv(kParentVariable);
    if (getppid() != expected) _exit(1);
}

} // namespace standin
