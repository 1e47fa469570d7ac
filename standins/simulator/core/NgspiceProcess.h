// The simulator's side of its ngspice host process ("vkn_ngspice", beside the simulator's own
// file): started for one run (core/ChildProcess.h), given the deck, paused, resumed and stopped by
// signals, and always ended and waited for by its owner, so that no host, nor anything a deck
// started through it, outlives the run or the library's clean-up.
//
// Thread rule: one thread drives an object.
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
    // `cleanups`: gChildCleanups() when the run began; a clean-up since then refuses a start.
    explicit TNgspiceProcess(std::uint64_t cleanups) : mnCleanups(cleanups) {}
    ~TNgspiceProcess();
    TNgspiceProcess(const TNgspiceProcess&) = delete;
    TNgspiceProcess& operator=(const TNgspiceProcess&) = delete;

    // Starts the host in `folder`, the netlist's; for a netlist with protected blocks
    // (`protectedRun`) without the variables that would have it load code of the user's (LD_*)
    // or read ngspice's files from elsewhere (SPICE_*). False with a reason.
    bool Start(const std::string& folder, bool protectedRun, std::string& error);
    // Hands over the whole input (frames of core/HostProtocol.h). False with a reason when the
    // host has ended, or has taken nothing of it for a long while; what it printed meanwhile is
    // kept for Read.
    bool Send(std::string_view frames, std::string& error);

    // Waits at most `limit` for the host to say something, and hands out what came: its frames
    // (`frame(type, payload)`) and the lines it printed on its own output (`line(text)`: a
    // library's message, a shell command's output), in the order read. The texts live until the
    // handler returns. False once the host has ended and what it left has been read: a program a
    // deck started in the background may hold the output open for as long as it likes.
    bool Read(std::chrono::milliseconds limit,
              const std::function<void(char, std::string_view)>& frame,
              const std::function<void(std::string_view)>& line);

    // Whether the host has ended (it may not be waited for yet).
    bool HasEnded() const;

    void Pause();
    void Resume();
    // Ends the host at once.
    void Kill();
    // Waits for the host to end: its wait status (see waitpid). Kills it first when `kill`.
    // Whatever the deck started and left running ends with it.
    int Wait(bool kill);
    // The wait status when the host has ended and been waited for.
    std::optional<int> GetStatus() const { return mStatus; }
    // Why the host was ended for breaking the protocol; empty when it did not.
    const std::string& GetBrokenFrame() const { return msBrokenFrame; }

    // The text of how a host ended that was not asked to ("Segmentation fault", "exit code 3").
    static std::string gDescribe(int status);

private:
    // Takes the bytes read from the host's output; whole lines, those kept before too, go to
    // `line`.
    void TakeOutput(const char* bytes, std::size_t size,
                    const std::function<void(std::string_view)>& line);
    // Reads what the ended host left in its channels, then closes them.
    void ReadRest(const std::function<void(char, std::string_view)>& frame,
                  const std::function<void(std::string_view)>& line);
    void CloseOutput(const std::function<void(std::string_view)>& line);
    // Received bytes: whole frames go to `frame`, a text sent in pieces joined; a host that breaks
    // the protocol is not read further, it is ended.
    void TakeReceived(const char* bytes, std::size_t size,
                      const std::function<void(char, std::string_view)>& frame);

    std::uint64_t mnCleanups;
    pid_t mnPid = 0;
    int mnSocket = -1;
    int mnOutput = -1; // the host's standard output and error
    std::string msFrameBuffer;
    std::string msContinued; // the pieces so far of a text longer than a frame
    std::string msLineBuffer; // output not yet handed out: a part line, or what came during Send
    std::size_t mnLookedThrough = 0; // of msLineBuffer, the part that holds no line feed
    std::string msBrokenFrame;
    std::optional<int> mStatus;
};

} // namespace standin
