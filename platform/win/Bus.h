// The per-user message bus: how registered window messages, broadcasts and the window lists reach
// the user's other processes, the way a window server would carry them.
//
// - The folder: $VARKON_BUS_DIR, else $XDG_RUNTIME_DIR/varkon-bus, else "bus" in the private
//   temporary folder; read once, from the environment the process starts with. It must be a
//   folder of this user and no link (it is narrowed to 0700); otherwise the bus is off, said once
//   on stderr, and the process runs alone with numbers of its own. A folder of any length will
//   do: a socket whose path is too long for an address (107 bytes) is reached through
//   /proc/self/fd; only where /proc is not mounted is such a folder refused the same way.
// - The name table ("names" in the folder, append-only under flock): number = 0xC000 + line.
//   RegisterWindowMessage reads it, so every process of the user gets the same numbers.
// - Endpoints: once the bus is started, each top-level window gets a handle claimed exclusively
//   in the folder (0x40000000 and up, multiples of 4), a SOCK_SEQPACKET socket (0600) and a
//   record (handle, pid, start time, class, title, visible, enabled) rewritten atomically.
// - Posting across processes never waits: only registered numbers cross; a full or dead peer
//   gives FALSE. Dead endpoints (process or start time gone) are removed by whoever finds them.
// - One receiver thread per process: every connection's SO_PEERCRED uid must be ours; each valid
//   record is posted to the window of the endpoint it arrived on. A malformed record (short, over
//   the header + 64 KiB, unknown kind, name and number not matching, number outside the
//   registered range) or 2 s of silence closes the connection; the receiver goes on.
//
// Thread rule: every function may be called from any thread; the bus state has its own lock and
// calls nothing of the message layer while holding it.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

// The folder the bus uses, once accepted; nullopt when it was refused.
std::optional<std::string> gBusFolder();

// The number of a name in the user's table, added when new. nullopt when the table is off (the
// caller then numbers the name itself); 0 when the table is on but the name cannot be had.
std::optional<UINT> gBusNameNumber(const std::u16string& name);

// Takes part from now on: later top-level windows get bus handles and endpoints, and the
// receiver thread runs. false when the folder is refused. Endpoints are removed at exit.
bool gStartBus();
bool gBusStarted();
// Closes every endpoint of the process and ends the receiver (exit, and tests).
void gStopBus();

// What EnumWindows and the window queries tell about a top-level window of this process; rewrites
// its record when it has an endpoint. Unknown handles are kept as well (a window made before the
// bus started is still listed in the process).
void gSetWindowRecord(HWND hWnd, const std::u16string& className, const std::u16string& title,
                      bool bVisible, bool bEnabled);

// One bus record as it travels: a message posted to an endpoint.
struct TBusRecordHeader {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t number;
    std::uint32_t size; // payload bytes after the header
    std::uint64_t wParam;
    std::uint64_t lParam;
    std::uint64_t sender;
};
constexpr std::uint32_t kBusMagic = 0x31424B56; // "VKB1"
constexpr std::uint32_t kBusKindMessage = 1;
constexpr std::size_t kBusMaxPayload = 64 * 1024;

// Whether a process (of this user) owns a living endpoint: how a started program is seen to be
// ready for input.
bool gBusProcessHasWindow(DWORD processId);

// A SOCK_SEQPACKET socket listening at the path (0600, non-blocking), or connected to it; -1 on
// failure. A non-blocking connection never waits for a full peer. The path may be of any length
// (see the folder above).
int gBusListen(const std::string& socketPath);
int gBusConnect(const std::string& socketPath, bool bNonBlocking);

// The socket path of an endpoint of a handle; empty when the bus is off.
std::string gBusSocketPath(HWND hWnd);

} // namespace win

namespace win {

// What EnumWindows lists, with each window's record as read in the same pass: for a caller that
// looks at many windows at once.
struct TBusWindow {
    HWND hWnd;
    DWORD processId;
    std::u16string className;
    std::u16string title;
    bool bVisible;
    bool bEnabled;
};
std::vector<TBusWindow> gBusWindows();

} // namespace win

using WNDENUMPROC = BOOL (*)(HWND hWnd, LPARAM lParam);

// Top-level windows: this process's own first, then those of the user's other processes in the
// order of their handles. Stops when the callback answers FALSE.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsWindowEnabled(HWND hWnd);
// Texts in the ANSI code page, cut to fit with a terminating zero; the length copied, 0 for an
// unknown handle.
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
