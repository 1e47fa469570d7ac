// The simulator's side of its ngspice host process ("vkn_ngspice", beside the simulator's own
// file): started for one run, given the deck, paused, resumed and stopped by signals, and always
// ended and waited for by its owner, so that no host outlives the run or the library's clean-up.
//
// Thread rule: one thread drives an object; gKillAllNgspiceProcesses may be called from any.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace standin {

class TNgspiceProcess {
public:
    // `cleanups`: gNgspiceCleanups() when the run began; a clean-up since then refuses a start.
    explicit TNgspiceProcess(std::uint64_t cleanups) : mnCleanups(cleanups) {}
    ~TNgspiceProcess();
    TNgspiceProcess(const TNgspiceProcess&) = delete;
    TNgspiceProcess& operator=(const TNgspiceProcess&) = delete;

    // Starts the host in `folder`, the netlist's. False with a reason.
    bool Start(const std::string& folder, std::string& error);
    // Hands over the whole input (frames of core/HostProtocol.h); false when the host has gone.
    bool Send(std::string_view frames);

    // Waits at most `limit` for the host to say something, and hands out what came: its frames
    // (`frame(type, payload)`) and the lines it printed on its own output (`line(text)`: a
    // library's message, a shell command's output), in the order read. The texts live until the
    // handler returns. False once the host has closed both and there is nothing more to read.
    bool Read(std::chrono::milliseconds limit,
              const std::function<void(char, std::string_view)>& frame,
              const std::function<void(std::string_view)>& line);

    void Pause();
    void Resume();
    // Ends the host at once.
    void Kill();
    // Waits for the host to end: its wait status (see waitpid). Kills it first when `kill`.
    int Wait(bool kill);
    // The wait status when the host has ended and been waited for.
    std::optional<int> GetStatus() const { return mStatus; }
    // Why the host was ended for breaking the protocol; empty when it did not.
    const std::string& GetBrokenFrame() const { return msBrokenFrame; }

    // The text of how a host ended that was not asked to ("Segmentation fault", "exit code 3").
    static std::string gDescribe(int status);

private:
    std::uint64_t mnCleanups;
    pid_t mnPid = 0;
    int mnSocket = -1;
    int mnOutput = -1; // the host's standard output and error
    std::string msFrameBuffer;
    std::string msLineBuffer;
    std::string msBrokenFrame;
    std::optional<int> mStatus;
};

// How many clean-ups this process has had.
std::uint64_t gNgspiceCleanups();

// Ends every host a run of this process still has, and lets no run that began before it start
// one; for the library's clean-up.
void gKillAllNgspiceProcesses();

} // namespace standin
