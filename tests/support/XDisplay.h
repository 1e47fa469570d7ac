// A private X display for tests that drive the real program as a person does: an Xvfb server on
// a free display number, and the X tools run against it (xdotool presses keys and clicks through
// the XTEST extension; xwininfo and xprop read what is on the screen). A ping through the server
// tells when a program has handled the input sent before it.
//
// Window 0, which a search that found nothing gives, is no window: the X tools would take it for
// the root or the focused window, so nothing is sent to it or read of it.
//
// The server listens on its abstract socket only (no TCP, no socket file), so that it leaves
// nothing in the shared temporary folder and clashes with no other display. It ends with the
// object.
#pragma once

#include "tests/support/Patience.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// A picture of a window as the screen shows it, pixel by pixel (0xRRGGBB).
struct TXImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<std::size_t>(y) * width + x] : 0;
    }
};

// A window's place and size on the screen, as xwininfo reports them.
struct TXGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class TXDisplay {
public:
    explicit TXDisplay(int width = 1280, int height = 1024) {
        // Neighbouring test programs start near each other's numbers; a taken number makes the
        // server end at once, and the next one is tried.
        const int first = 100 + static_cast<int>(getpid() % 700);
        for (int number = first; number < first + 64 && mnDisplay < 0; ++number)
            TryDisplay(number, width, height);
        if (mnDisplay < 0 && msError.empty()) msError = "no free display number from :" + std::to_string(first);
    }
    ~TXDisplay() {
        if (mServer > 0) {
            kill(mServer, SIGTERM);
            waitpid(mServer, nullptr, 0);
        }
    }
    TXDisplay(const TXDisplay&) = delete;
    TXDisplay& operator=(const TXDisplay&) = delete;

    bool Ready() const { return mnDisplay >= 0; }
    // Why there is no display (the server is missing or would not start).
    const std::string& Error() const { return msError; }
    // The value of DISPLAY for a program on this display.
    std::string Name() const { return ":" + std::to_string(mnDisplay); }

    struct TRun {
        int exit = -1; // 127: the program could not be started
        std::string output;
        std::string errors; // what it printed on its standard error
        // Xlib's default handler prints this and ends the tool: a request of it failed, as one
        // about a window that went away in the meantime does.
        bool XError() const { return errors.find("X Error of failed request") != std::string::npos; }
    };
    // Runs an X tool on this display and collects what it prints.
    TRun Run(const std::vector<std::string>& arguments) const {
        TRun run;
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return run;
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return run;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv = arguments;
        std::vector<std::string> environment = WithDisplay();
        const std::vector<char*> args = Pointers(argv);
        const std::vector<char*> envp = Pointers(environment);
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (error != 0) {
            close(out[0]);
            close(err[0]);
            run.exit = 127;
            return run;
        }
        // Both pipes are read as they fill, so that neither blocks the tool.
        pollfd pipes[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* texts[2] = {&run.output, &run.errors};
        for (int open = 2; open > 0;) {
            if (poll(pipes, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = read(pipes[i].fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --open;
            }
        }
        for (const pollfd& p : pipes)
            if (p.fd >= 0) close(p.fd);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    // The visible windows of a process whose title matches the regular expression, as xdotool
    // finds them by the process id the window carries. A window of any program that goes away
    // while xdotool looks at it ends the search with an X error and no answer at all, which says
    // nothing of the windows asked for: that search is made again, within the patience.
    std::vector<unsigned long> VisibleWindows(pid_t pid, const std::string& titleRegex) const {
        const std::vector<std::string> search{"xdotool", "search",  "--all",   "--onlyvisible",
                                              "--pid",   std::to_string(pid), "--name", titleRegex};
        const auto end = std::chrono::steady_clock::now() + kPatience;
        TRun run = Run(search);
        while (run.XError() && std::chrono::steady_clock::now() < end)
            run = Run(search);
        std::vector<unsigned long> windows;
        if (run.XError()) return windows;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) windows.push_back(std::strtoul(line.c_str(), nullptr, 10));
        return windows;
    }
    // The window's title; empty when it has none or is gone.
    std::string Title(unsigned long window) const {
        if (window == 0) return {};
        std::string title = Run({"xdotool", "getwindowname", std::to_string(window)}).output;
        while (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }
    std::optional<TXGeometry> Geometry(unsigned long window) const {
        if (window == 0) return std::nullopt;
        const TRun run = Run({"xwininfo", "-id", std::to_string(window)});
        if (run.exit != 0) return std::nullopt;
        auto value = [&](const char* label) {
            std::smatch match;
            const std::regex pattern(std::string(label) + ":\\s*(-?\\d+)");
            return std::regex_search(run.output, match, pattern) ? std::stoi(match[1]) : 0;
        };
        return TXGeometry{value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                          value("Height")};
    }
    // What the window shows (the part of it on the screen), from xwd's dump in the server's
    // 32-bit true-colour format; empty when it cannot be taken.
    TXImage Capture(unsigned long window) const {
        if (window == 0) return {};
        const TRun run = Run({"xwd", "-silent", "-id", std::to_string(window)});
        TXImage image;
        const std::string& dump = run.output;
        auto word = [&](std::size_t index) {
            const std::size_t at = index * 4;
            if (at + 4 > dump.size()) return std::uint32_t{0};
            const auto* b = reinterpret_cast<const unsigned char*>(dump.data() + at);
            return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        };
        const std::uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7),
                            bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
        const std::size_t start = headerSize + std::size_t{colours} * 12;
        if (run.exit != 0 || bitsPerPixel != 32 || width == 0 || start + std::size_t{bytesPerLine} * height > dump.size())
            return image;
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.resize(std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(dump.data() + start + y * bytesPerLine + x * 4);
                const std::uint32_t value = byteOrder == 0 ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                                              std::uint32_t{p[1]} << 8 | p[0])
                                                           : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                                              std::uint32_t{p[2]} << 8 | p[3]);
                image.pixels[std::size_t{y} * width + x] = value & 0xFFFFFF;
            }
        }
        return image;
    }
    // The window that has the keyboard focus, 0 for none.
    unsigned long FocusedWindow() const {
        return std::strtoul(Run({"xdotool", "getwindowfocus", "-f"}).output.c_str(), nullptr, 10);
    }
    // Asks the window's program whether it answers, as a window manager does (_NET_WM_PING), and
    // waits for the answer. The X server hands the program its events in order, and the program
    // answers the ping only when it reaches it: by then it has taken every key and click sent
    // before. false when no answer came within the patience.
    bool Ping(unsigned long window) const {
        if (window == 0) return false;
        xcb_connection_t* connection = xcb_connect(Name().c_str(), nullptr);
        bool answered = false;
        if (xcb_connection_has_error(connection) == 0)
            answered = Ping(connection, static_cast<xcb_window_t>(window));
        xcb_disconnect(connection);
        return answered;
    }
    // Gives the window the keyboard focus, as a window manager would on a click on its frame.
    bool Focus(unsigned long window) const {
        if (window == 0) return false;
        return Run({"xdotool", "windowfocus", "--sync", std::to_string(window)}).exit == 0;
    }
    // Presses and releases keys ("ctrl+o", "F5", "Escape") on whatever window has the focus.
    bool Keys(const std::string& keys) const { return Run({"xdotool", "key", "--clearmodifiers", keys}).exit == 0; }
    // Types the text on whatever window has the focus.
    bool Type(const std::string& text) const { return Run({"xdotool", "type", "--delay", "20", text}).exit == 0; }
    // Clicks at a point of the screen, with the left button unless told another (3: the right).
    bool Click(int x, int y, int button = 1) const {
        return Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                    std::to_string(button)})
                   .exit == 0;
    }
    // Moves a window, as a person dragging its title does.
    bool Move(unsigned long window, int x, int y) const {
        if (window == 0) return false;
        return Run({"xdotool", "windowmove", "--sync", std::to_string(window), std::to_string(x), std::to_string(y)})
                   .exit == 0;
    }
    // Sets a window's size, as a person dragging its frame does.
    bool Resize(unsigned long window, int width, int height) const {
        if (window == 0) return false;
        return Run({"xdotool", "windowsize", "--sync", std::to_string(window), std::to_string(width),
                    std::to_string(height)})
                   .exit == 0;
    }

    // The text the clipboard holds, as a program that pastes asks its owner for it (UTF-8);
    // empty when nobody owns the clipboard or its owner gives no text.
    std::string ClipboardText() const {
        xcb_connection_t* connection = xcb_connect(Name().c_str(), nullptr);
        std::string text;
        if (xcb_connection_has_error(connection) == 0) text = ClipboardText(connection);
        xcb_disconnect(connection);
        return text;
    }

private:
    std::string ClipboardText(xcb_connection_t* connection) const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
        const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
        const xcb_atom_t property = Atom(connection, "VARKON_TEST_PASTE");
        if (clipboard == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return {};
        // The owner writes the text into a property of a window of ours and says so.
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const bool notified = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
                const xcb_atom_t given = notified
                                             ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property
                                             : xcb_atom_t{XCB_ATOM_NONE};
                std::free(event);
                if (!notified) continue;
                if (given == XCB_ATOM_NONE) return {};
                xcb_get_property_reply_t* reply = xcb_get_property_reply(
                    connection, xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
                    nullptr);
                std::string text;
                if (reply != nullptr)
                    text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
                std::free(reply);
                return text;
            }
            if (xcb_connection_has_error(connection) != 0) return {};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return {};
        }
    }

    static xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }
    bool Ping(xcb_connection_t* connection, xcb_window_t window) const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
        const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
        if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return false;
        // The answer goes to the root window, to those who listen there for changes of its own
        // or of its children's structure.
        const std::uint32_t listen =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &listen);
        // The ping's time stamp tells its answer from another's.
        static std::uint32_t pings = 0;
        const std::uint32_t stamp = 0x7A000000u + ++pings;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const bool ours = (event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                                  answer->type == protocols && answer->data.data32[0] == ping &&
                                  answer->data.data32[1] == stamp;
                std::free(event);
                if (ours) return true;
            }
            if (xcb_connection_has_error(connection) != 0) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        }
    }

    // The null-ended vector posix_spawn takes, over strings that outlive it.
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (std::string& text : strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }
    std::vector<std::string> WithDisplay() const {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) environment.emplace_back(*e);
        environment.push_back("DISPLAY=" + Name());
        return environment;
    }

    // Starts the server on the number; it writes the number on descriptor 3 once it accepts
    // clients, and ends at once when the number is taken.
    void TryDisplay(int number, int width, int height) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            msError = "no pipe";
            return;
        }
        std::vector<std::string> argv{"Xvfb",      ":" + std::to_string(number),
                                      "-displayfd", "3",
                                      "-nolisten", "tcp",
                                      "-nolisten", "unix",
                                      "-noreset",  "-screen",
                                      "0",         std::to_string(width) + "x" + std::to_string(height) + "x24"};
        const std::vector<char*> args = Pointers(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (error != 0) {
            close(ready[0]);
            msError = "Xvfb cannot be started (scripts/setup installs it)";
            return;
        }
        std::string answer;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{ready[0], POLLIN, 0};
            const int n = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (n < 0 && errno == EINTR) continue;
            char buffer[32];
            const ssize_t got = n > 0 ? read(ready[0], buffer, sizeof buffer) : 0;
            if (got > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
                if (answer.find('\n') == std::string::npos) continue;
            }
            break;
        }
        close(ready[0]);
        if (answer.find('\n') != std::string::npos) {
            mServer = pid;
            mnDisplay = std::atoi(answer.c_str());
            return;
        }
        // Taken (the server has ended) or hanging: this number is not ours.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    pid_t mServer = 0;
    int mnDisplay = -1;
    std::string msError;
};

} // namespace testsupport
