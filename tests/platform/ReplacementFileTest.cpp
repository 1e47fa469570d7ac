#include "platform/win/ReplacementFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ReplacementFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Path().empty());
        std::ofstream(msTarget, std::ios::binary) << "old contents";
    }

    std::string Contents() const {
        std::ifstream in(msTarget, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the folder holds besides the target: a new file left behind.
    std::size_t Others() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder.Path()))
            n += entry.path() != msTarget;
        return n;
    }

    testsupport::TTempFolder mFolder;
    std::string msTarget = mFolder / "target";
};

// Pieces written one after another make the new file, which replaces the target only when
// renamed over it.
TEST_F(ReplacementFile, PiecesMakeTheNewFile) {
    win::TReplacementFile file(msTarget);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("new ", 4));
    EXPECT_TRUE(file.Write("", 0));
    EXPECT_TRUE(file.Write("contents", 8));
    ASSERT_TRUE(file.SyncAndClose());
    EXPECT_EQ(Contents(), "old contents");
    ASSERT_TRUE(file.RenameOverTarget());
    EXPECT_EQ(Contents(), "new contents");
    EXPECT_EQ(Others(), 0u);
}

// Streamed pieces, small and large, mixed with plain writes, arrive in order and whole, also
// across the streaming block's boundary; nothing reaches the target before the rename.
TEST_F(ReplacementFile, StreamedPiecesKeepTheirOrder) {
    std::string expected;
    win::TReplacementFile file(msTarget);
    ASSERT_TRUE(file.IsOpen());
    std::size_t n = 0;
    for (int round = 0; round < 120; ++round) {
        const std::string small = ".PROTECT\n" + std::to_string(round) + "\n";
        const std::string large((round % 9) * 40000 + 1, static_cast<char>('a' + round % 26));
        ASSERT_TRUE(file.Append(small));
        ASSERT_TRUE(round % 5 == 0 ? file.Write(large.data(), large.size()) : file.Append(large));
        ASSERT_TRUE(file.Append(""));
        expected += small + large;
        n += small.size() + large.size();
    }
    ASSERT_TRUE(file.SyncAndClose());
    EXPECT_EQ(Contents(), "old contents");
    ASSERT_TRUE(file.RenameOverTarget());
    const std::string written = Contents();
    EXPECT_EQ(written.size(), n);
    EXPECT_TRUE(written == expected); // no dump of hundreds of megabytes on failure
}

// Once a piece could not be written, the file is never closed as complete: the target keeps its
// old contents and the new file goes away.
TEST_F(ReplacementFile, AFailedPieceKeepsTheNewFileOutOfPlace) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 0;
        {
            win::TReplacementFile file(msTarget);
            const std::string big(8192, 'x');
            if (!file.IsOpen()) code |= 1;
            if (file.Write(big.data(), big.size())) code |= 2; // past the size limit
            if (file.SyncAndClose()) code |= 4;
            if (file.RenameOverTarget()) code |= 8;
        }
        {
            // Streamed pieces fail when their block is written, at the latest on closing.
            win::TReplacementFile file(msTarget);
            const std::string piece(1000, 'y');
            bool failed = false;
            for (int i = 0; i < 10 && !failed; ++i)
                failed = !file.Append(piece);
            if (file.SyncAndClose()) code |= 16;
            if (file.RenameOverTarget()) code |= 32;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(), "old contents");
    EXPECT_EQ(Others(), 0u);
}

} // namespace
