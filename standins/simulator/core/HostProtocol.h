// What the simulator and its ngspice host process say to each other over one stream socket.
//
// ngspice runs in a process of its own (the host, "vkn_ngspice"), so that nothing a netlist does
// to ngspice (a crash, an abort, an endless loop) reaches the program that runs the simulation:
// in the library form that program is the workbench. The simulator hands the host the deck and
// what ngspice's batch mode does after it; the host tells what ngspice prints and reports. The
// simulator pauses the host with SIGSTOP, resumes it with SIGCONT and stops it with SIGKILL.
//
// A frame is one type byte, the payload's length as 4 little-endian bytes, and the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace standin::host {

// The simulator's frames, in this order: the settings, the output commands, the deck's lines,
// then kEndOfInput.
inline constexpr char kSetting = 'C';    // "key=value"
inline constexpr char kOutputLine = 'K'; // one of the deck's ".print", ".plot", ".four", ... lines
inline constexpr char kDeckLine = 'L';
inline constexpr char kEndOfInput = 'E';

// The host's frames.
inline constexpr char kStdout = 'o';   // a line ngspice printed
inline constexpr char kStderr = 'e';   // a line ngspice printed as an error or warning
inline constexpr char kStatus = 's';   // a status text ("tran: 45.2%")
inline constexpr char kAnalysis = 'a'; // an analysis began: its plot's name ("tran1")
inline constexpr char kCounts = 'n';   // the circuit's counts, "key=value" lines (gCountsText)
inline constexpr char kFailure = 'f';  // why ngspice's batch mode would have failed (lines)
inline constexpr char kDone = 'd'; // the run ended as ngspice's batch mode would: "key=value" lines
// A piece of a text longer than kMaxPayload (a line ngspice printed, a failure that quotes one):
// its payload goes on in the next frame, whose type the whole takes.
inline constexpr char kContinued = '+';

// Settings.
inline constexpr std::string_view kColumnsFile = "columns"; // where to write the columns file
// The netlist file, which ngspice reads itself as its batch mode does; without it the deck's lines
// are given and read from memory.
inline constexpr std::string_view kNetlistFile = "netlist";
// The netlist has protected blocks, which ngspice's process opens itself (the value names the
// file in messages): nothing they define reaches what the process prints or writes.
inline constexpr std::string_view kProtectedNetlist = "protected";
// A test's request: ngspice's process ends on a segmentation fault before it reads the deck.
inline constexpr std::string_view kCrash = "crash";

// Keys of the done frame.
inline constexpr std::string_view kColumnsError = "columns_error";

// Upper bound of one frame's payload, on both sides: a longer one is never sent, and a frame that
// announces more is refused as soon as its header is in.
inline constexpr std::uint32_t kMaxPayload = 16u << 20;
inline constexpr std::size_t kFrameHeader = 5;

// False, with nothing appended, when the payload is longer than kMaxPayload (the host sends it
// in pieces, see kContinued).
[[nodiscard]] inline bool gAppendFrame(std::string& out, char type, std::string_view payload) {
    if (payload.size() > kMaxPayload) return false;
    const auto length = static_cast<std::uint32_t>(payload.size());
    out += type;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out.append(payload.data(), length);
    return true;
}

// Takes the frames out of `buffer` as far as they are whole; `handle(type, payload)` for each.
// False when a frame announces more than kMaxPayload: the stream is broken, and what follows in
// it is not to be read, let alone kept.
template <typename THandler>
[[nodiscard]] bool gTakeFrames(std::string& buffer, THandler&& handle) {
    std::size_t at = 0;
    while (buffer.size() - at >= kFrameHeader) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[at + 1 + i]))
                      << (8 * i);
        if (length > kMaxPayload) {
            buffer.clear();
            return false;
        }
        if (buffer.size() - at - kFrameHeader < length) break;
        handle(buffer[at], std::string_view(buffer).substr(at + kFrameHeader, length));
        at += kFrameHeader + length;
    }
    buffer.erase(0, at);
    return true;
}

} // namespace standin::host
