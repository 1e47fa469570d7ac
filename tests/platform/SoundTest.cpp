#include "platform/win/Sound.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A player that writes its arguments, one a line, into a pipe the test reads: the test waits for
// the player's report, not for a time.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Path().empty());
        mPipe = mFolder / "record";
        ASSERT_EQ(mkfifo(mPipe.c_str(), 0600), 0);
        mPlayer = mFolder / "player";
        std::ofstream(mPlayer) << "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" << mPipe << "'\n";
        ASSERT_EQ(chmod(mPlayer.c_str(), 0700), 0);
        // Opened without waiting for a writer; poll then waits for the player's lines.
        mnReader = open(mPipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(mnReader, 0);
    }
    void TearDown() override {
        win::gSetSoundPlayer("");
        if (mnReader >= 0) close(mnReader);
    }
    // Everything the player wrote, once it closed the pipe.
    std::string ReadRecord() {
        std::string record;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{mnReader, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(mnReader, buffer, sizeof buffer);
            if (n > 0) record.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 && !record.empty()) break; // the player closed its end
        }
        return record;
    }

    testsupport::TTempFolder mFolder;
    std::string mPipe;
    std::string mPlayer;
    int mnReader = -1;
};

TEST_F(SoundTest, TheSettingsPlayerGetsTheHostFileAsItsOneArgument) {
    win::gSetSoundPlayer(mPlayer);
    EXPECT_EQ(win::gFindSoundPlayer(), mPlayer);
    const std::string sound = mFolder / "done sound.wav";
    EXPECT_TRUE(PlaySound(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    EXPECT_EQ(ReadRecord(), "[" + sound + "]\n");
}

TEST_F(SoundTest, NothingToPlayOrNoPlayerIsRefused) {
    win::gSetSoundPlayer(mPlayer);
    EXPECT_FALSE(PlaySound(nullptr, nullptr, SND_FILENAME | SND_ASYNC));
    EXPECT_FALSE(PlaySound("", nullptr, SND_FILENAME | SND_ASYNC));
    win::gSetSoundPlayer(mFolder / "no-such-player");
    EXPECT_EQ(win::gFindSoundPlayer(), "");
    EXPECT_FALSE(PlaySound((mFolder / "a.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC));
}

TEST_F(SoundTest, TheDefaultIsTheFirstKnownPlayerInPath) {
    // Only the second and third of the known players are on this PATH: the second is chosen.
    const std::string bin = mFolder / "bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    for (const char* name : {"paplay", "aplay"}) {
        const std::string path = bin + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n";
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);
    const std::string found = win::gFindSoundPlayer();
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(found, bin + "/paplay");
}

} // namespace
