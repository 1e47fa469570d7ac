// A sibling program as a stand-in: the schematic editor, the waveform viewer, the layout editor or
// the design-flow tool, by the file name it runs under. It shows one top-level window on the bus,
// titled "<title> 2019.2 - <file>", logs every bus message and probe request it reads (deleting the
// request file and its argument file) to the file named by $VARKON_PEER_LOG, and ends itself after a time limit.
//
// Options: -n, -x, -norestore and -d <chart> are accepted and logged, as the real programs take
// them. For tests: --no-window, --file NAME, --title TEXT, --class NAME, --lifetime SECONDS,
// --register NAME (in the order given), --post HANDLE NAME WPARAM LPARAM, --broadcast NAME WPARAM
// LPARAM, --announce (the schematic editor's announcement and port question), --run-request
// NETLIST FOLDER (a run request to the workbench's window, found by its title), --after-announcement
// (the announcement, port question and run request wait until the workbench has announced itself,
// as the schematic editor talks to a workbench only once it knows one runs), --raw SOCKET NUMBER
// NAME WPARAM LPARAM (one bare record to a socket, then exit 0 once connected; nothing else is
// touched).
#include "platform/win/Bus.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct TRole {
    const char* file;
    const char* name;
    const char* title;
};

constexpr TRole kRoles[] = {
    {"plexar64.exe", "schematic", "Plexar"},
    {"ondrelviewer64.exe", "viewer", "Quorin Ondrel Viewer"},
    {"ondrel64.exe", "viewer", "Quorin Ondrel Viewer"},
    {"gravlin64.exe", "layout", "Gravlin"},
    {"marsten64.exe", "marsten", "Quorin Marsten"},
};

constexpr char kVersion[] = "2019.2";
constexpr UINT kPlexarAnnounce = 0x1105;
constexpr UINT kVarkonAnnounce = 0x1106;
constexpr char kPlexarMessage[] = "QuorinPlexar_WinMsg_v1_001";

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void Log(const std::string& line) {
    const char* path = std::getenv("VARKON_PEER_LOG");
    if (!path || !*path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
    close(fd);
}

UINT Register(const std::string& name) {
    const UINT number = RegisterWindowMessageA(name.c_str());
    char text[32];
    std::snprintf(text, sizeof text, "0x%X", number);
    Log("number " + name + " " + text);
    return number;
}

// A request whose argument names a text file of the sender's (a "TPr..." file in the temporary
// folder) carries its command in that file: the command is logged too, and the file deleted, as
// the receiver of a request owns its files.
void LogArgumentFile(const std::string& folder, const std::string& lines) {
    std::size_t start = 0;
    for (int line = 0; line < 6 && start != std::string::npos; ++line) {
        start = lines.find('|', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return;
    const std::string argument = lines.substr(start, lines.find('|', start) - start);
    if (argument.rfind(folder + "/TPr", 0) != 0) return;
    const int fd = win::gOpenRegularFile(argument.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    unlink(argument.c_str());
    Log("argument " + text);
}

// The request file of number N: its lines, as read, then it is deleted.
void LogProbe(WPARAM number) {
    const auto folder = win::gPrivateTempFolder();
    if (!folder) return;
    const std::string path = *folder + "/~tprobe" + std::to_string(number) + ".tmp";
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Log("probe " + std::to_string(number) + " missing");
        return;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::string lines;
    for (char c : text) {
        if (c == '\r') continue;
        lines += c == '\n' ? '|' : c;
    }
    Log("probe " + std::to_string(number) + " " + lines);
    unlink(path.c_str());
    LogArgumentFile(*folder, lines);
}

// The workbench's window by its title before " - ", as the siblings look for it; null for none.
HWND FindWorkbench() {
    HWND found = nullptr;
    EnumWindows([](HWND hWnd, LPARAM result) {
        char title[512];
        if (!IsWindowVisible(hWnd) || GetWindowTextA(hWnd, title, sizeof title) <= 0) return TRUE;
        std::string text = title;
        text = text.substr(0, text.find(" - "));
        if (text != "Varkon 2019.2") return TRUE;
        *reinterpret_cast<HWND*>(result) = hWnd;
        return FALSE;
    }, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Writes a run request for the workbench under the first free number; 0 when none was written.
unsigned long long WriteRunRequest(const std::string& netlist, const std::string& folder) {
    const auto temp = win::gPrivateTempFolder();
    if (!temp) return 0;
    const std::string text = "\xEF\xBB\xBF" + netlist + "\n" + folder +
                             "\n<case>\n<allownewprocess>\ntargetvarkon\nproberunsimulation\nrun\n";
    for (unsigned long long number = 1; number < 10000; ++number) {
        const std::string path = *temp + "/~tprobe" + std::to_string(number) + ".tmp";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        const bool bWritten = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return bWritten ? number : 0;
    }
    return 0;
}

class TPeerWindow final : public win::TWindowTarget {
public:
    UINT mnProbe = 0;
    UINT mnPlexar = 0;
    bool mbHeardWorkbench = false;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const std::u16string name = win::gRegisteredMessageName(message);
        Log("message " + (name.empty() ? std::to_string(message) : Narrow(name)) + " " +
            std::to_string(wParam) + " " + std::to_string(lParam));
        if (message == mnProbe && mnProbe) LogProbe(wParam);
        if (message == mnPlexar && mnPlexar && wParam == kVarkonAnnounce) mbHeardWorkbench = true;
        return 0;
    }
};

int SendRaw(const char* socketPath, const char* number, const char* name, const char* wParam,
            const char* lParam) {
    win::TBusRecordHeader header{win::kBusMagic, win::kBusKindMessage,
                                 static_cast<std::uint32_t>(std::strtoul(number, nullptr, 0)),
                                 static_cast<std::uint32_t>(std::strlen(name)),
                                 std::strtoull(wParam, nullptr, 0), std::strtoull(lParam, nullptr, 0),
                                 0};
    std::string packet(reinterpret_cast<const char*>(&header), sizeof header);
    packet += name;
    const int fd = win::gBusConnect(socketPath, false);
    if (fd < 0) {
        std::perror("connect");
        return 1;
    }
    // A receiver that refuses the peer may close before the record is even sent; reaching the
    // socket is what counts here.
    send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    // It closes the connection once it has read what came: waiting for that shows the record was
    // taken or refused.
    shutdown(fd, SHUT_WR);
    char byte;
    [[maybe_unused]] ssize_t n = recv(fd, &byte, 1, 0);
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::strcmp(argv[1], "--raw") == 0)
        return SendRaw(argv[2], argv[3], argv[4], argv[5], argv[6]);

    std::string program = argv[0];
    // Started from a Windows command line, the name may follow backslashes.
    program = Lower(program.substr(program.find_last_of("/\\") + 1));
    const TRole* pRole = &kRoles[0];
    for (const TRole& role : kRoles)
        if (program == role.file) pRole = &role;

    std::string title = pRole->title;
    std::string file = "untitled";
    std::string className = "QuorinPeerFrame";
    bool bWindow = true;
    bool bAnnounce = false;
    bool bAfterAnnouncement = false;
    std::vector<std::string> runRequest; // netlist, folder
    long lifetime = 120;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> posts; // handle or "*", name, wParam, lParam
    std::string all;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        all += (i > 1 ? "|" : "") + a;
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) return {};
            all += std::string("|") + argv[i + 1];
            return argv[++i];
        };
        if (a == "--no-window") bWindow = false;
        else if (a == "--file") file = next();
        else if (a == "--title") title = next();
        else if (a == "--class") className = next();
        else if (a == "--lifetime") lifetime = std::strtol(next().c_str(), nullptr, 10);
        else if (a == "--register") names.push_back(next());
        else if (a == "--announce") bAnnounce = true;
        else if (a == "--after-announcement") bAfterAnnouncement = true;
        else if (a == "--run-request") runRequest = {next(), next()};
        else if (a == "--post" || a == "--broadcast") {
            std::vector<std::string> post{a == "--post" ? next() : "*"};
            for (int k = 0; k < 3; ++k)
                post.push_back(next());
            posts.push_back(post);
        } else if (a == "-d") next();
    }
    Log(std::string("start ") + pRole->name + " pid=" + std::to_string(getpid()) + " args=" + all);

    for (const std::string& name : names)
        Register(name);
    TPeerWindow window;
    window.mnProbe = Register("QuorinProbeMsg");
    if (bAfterAnnouncement) window.mnPlexar = Register(kPlexarMessage);
    HWND hWnd = nullptr;
    if (bWindow) {
        if (!win::gStartBus()) {
            Log("bus refused");
            return 2;
        }
        hWnd = win::gRegisterWindow(&window, true);
        const std::string text = title + " " + kVersion + " - " + file;
        win::gSetWindowRecord(hWnd, std::u16string(className.begin(), className.end()),
                              std::u16string(text.begin(), text.end()), true, true);
        char ready[48];
        std::snprintf(ready, sizeof ready, "ready hwnd=0x%lx",
                      static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hWnd)));
        Log(ready);
    }
    for (const auto& post : posts) {
        const UINT number = Register(post[1]);
        const HWND target = post[0] == "*" ? HWND_BROADCAST
                                           : reinterpret_cast<HWND>(std::strtoul(post[0].c_str(), nullptr, 0));
        const BOOL ok = PostMessage(target, number, std::strtoull(post[2].c_str(), nullptr, 0),
                                    std::strtoll(post[3].c_str(), nullptr, 0));
        Log("posted " + post[0] + " " + post[1] + (ok ? " ok" : " failed"));
    }
    // The schematic editor's side of the conversation: it announces itself, asks the port and
    // sends its run request.
    const auto talk = [&] {
        if (bAnnounce) {
            PostMessage(HWND_BROADCAST, Register(kPlexarMessage), kPlexarAnnounce,
                        static_cast<LPARAM>(getpid()));
            PostMessage(HWND_BROADCAST,
                        Register("QUORINEDAVARKON_GETSERVERPORT-{6ba73976-31e2-44c2-a2ba-6921da50b94f}"),
                        reinterpret_cast<WPARAM>(hWnd), 0);
            Log("announced");
        }
        if (runRequest.size() == 2) {
            const unsigned long long number = WriteRunRequest(runRequest[0], runRequest[1]);
            const HWND workbench = FindWorkbench();
            const BOOL ok = number && PostMessage(workbench ? workbench : HWND_BROADCAST, window.mnProbe,
                                                  static_cast<WPARAM>(number), reinterpret_cast<LPARAM>(hWnd));
            Log("run request " + std::to_string(number) + (workbench ? " to the workbench" : " to all") +
                (ok ? " ok" : " failed"));
        }
    };
    if (bAnnounce) Register("QUORINEDAVARKON_SERVERPORT-{ca51f942-fc02-4f77-9c58-f07580056f7d}");
    bool bTalked = !(bAfterAnnouncement && hWnd);
    if (bTalked) talk();

    SetTimer(nullptr, 0, static_cast<UINT>(lifetime * 1000), nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_TIMER) break;
        DispatchMessage(&msg);
        if (!bTalked && window.mbHeardWorkbench) {
            bTalked = true;
            talk();
        }
    }
    Log("exit");
    if (hWnd) win::gUnregisterWindow(hWnd);
    win::gStopBus();
    return 0;
}
