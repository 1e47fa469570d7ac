// The splash window on a real X display: an X server of the test's own (Xvfb on a free display
// number, its screen kept in a file) and the real program on it. What the screen shows is read
// from that file, the server's own frame buffer, not from a grab through the X protocol.
#include "tests/support/RealWorkbench.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using testsupport::TRealWorkbench;

struct TRgb {
    int r = 0, g = 0, b = 0;
};

// An X server with a 1280x1024 screen of 24 bits, ended and its files removed with the object.
class TXvfb {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1024;

    TXvfb() {
        mbHadSocketFolder = access("/tmp/.X11-unix", F_OK) == 0;
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                      std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten",
                                      "tcp", "-wr", "-fbdir", mFolder.Path()};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], ready[1]); // keeps it across the exec
        posix_spawn_file_actions_addopen(&actions, 2, (mFolder / "xvfb.log").c_str(), O_WRONLY | O_CREAT, 0600);
        if (posix_spawnp(&mPid, "Xvfb", &actions, nullptr, args.data(), environ) != 0) mPid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        std::string number;
        for (pollfd p{ready[0], POLLIN, 0}; mPid > 0 && poll(&p, 1, testsupport::kPatienceMs) > 0;) {
            char c = 0;
            if (read(ready[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(ready[0]);
        if (!number.empty()) msDisplay = ":" + number;
    }
    ~TXvfb() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
        }
        // The server leaves the folder of its sockets behind; a folder that was not there goes.
        if (!mbHadSocketFolder) rmdir("/tmp/.X11-unix");
    }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return msDisplay; }
    std::string Log() const {
        std::ifstream in(mFolder / "xvfb.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A pixel on the screen now, from the frame-buffer file (an X window dump: a header of
    // big-endian words, a colour table, then rows of 32-bit pixels); none while it is not there.
    std::optional<TRgb> Pixel(int x, int y) const {
        std::ifstream in(mFolder / "Xvfb_screen0", std::ios::binary);
        std::array<unsigned char, 100> header{};
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
        const auto word = [&](int index) {
            const unsigned char* p = header.data() + 4 * index;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        };
        if (word(11) != 32 || word(4) != kWidth || word(5) != kHeight) return std::nullopt;
        const std::streamoff at = word(0) + 12 * std::streamoff(word(19)) + std::streamoff(y) * word(12) + 4 * x;
        unsigned char bgr[4];
        if (!in.seekg(at) || !in.read(reinterpret_cast<char*>(bgr), 4)) return std::nullopt;
        return TRgb{bgr[2], bgr[1], bgr[0]};
    }

private:
    testsupport::TTempFolder mFolder;
    pid_t mPid = 0;
    std::string msDisplay;
    bool mbHadSocketFolder = true;
};

// Where the splash picture is looked at: right of the screen's centre, clear of its title and of
// the pointer, which the server draws into the frame buffer at the centre.
constexpr int kProbeX = TXvfb::kWidth / 2 + 150;
constexpr int kProbeDy[3] = {-90, 0, 110};

// The splash picture, centred on the screen: a gradient from a dark blue at its top to a light
// grey at its foot. Neither a black window nor the main window's plain grey looks like that.
bool ShowsThePicture(const TXvfb& server) {
    std::optional<TRgb> p[3];
    for (int i = 0; i < 3; ++i) p[i] = server.Pixel(kProbeX, TXvfb::kHeight / 2 + kProbeDy[i]);
    return p[0] && p[1] && p[2] && p[0]->b > p[0]->r + 20 && p[1]->b > p[1]->r && p[0]->b < p[1]->b &&
           p[1]->b < p[2]->b && p[2]->r > 150;
}

std::string Describe(const TXvfb& server) {
    std::string text;
    for (const int dy : kProbeDy) {
        const auto p = server.Pixel(kProbeX, TXvfb::kHeight / 2 + dy);
        text += p ? " (" + std::to_string(p->r) + "," + std::to_string(p->g) + "," + std::to_string(p->b) + ")" : " none";
    }
    return text;
}

// A fresh start on a fresh display, and a second one where the first has run: the splash window
// shows its picture while it is up. It is up for three seconds from the end of the start-up, so
// the screen is watched from the program's start on.
TEST(SplashDisplayTest, TheSplashShowsItsPictureOnAFreshDisplay) {
    TXvfb server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start: " << server.Log();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        ASSERT_FALSE(ShowsThePicture(server)) << "nothing is left of an earlier splash";
        TRealWorkbench workbench("splash");
        workbench.SetEnvironment("QT_QPA_PLATFORM", "xcb");
        workbench.SetEnvironment("DISPLAY", server.Display());
        ASSERT_TRUE(workbench.Start({}, false)) << workbench.Output();
        bool shown = false;
        testsupport::WaitUntil([&] { return (shown = ShowsThePicture(server)) || workbench.Ended(); },
                               testsupport::kPatience);
        EXPECT_TRUE(shown) << "the screen:" << Describe(server) << "\n" << workbench.Output();
        // Gone with its program, so that the next start shows its own.
        workbench.Signal(SIGKILL);
        workbench.Wait();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !ShowsThePicture(server); }, testsupport::kPatience));
    }
}

} // namespace
