/*
 * Tests for the simulation output buffer. Text appended in pieces is split into lines on CR, LF or
 * CRLF, and a run of breaks never adds empty lines. A loaded log is continued by later appends.
 * Saving writes every line with CRLF and replaces the target file only when the whole write
 * succeeds. Each test builds its own buffer and reads it back through Lines. The save tests work
 * in a temporary folder, and the failure case forks a child whose file-size limit makes the write
 * run out of room.
 */
#include "simulation/TOutputTextBuffer.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Collects every line as UTF-8 in index order, so a whole buffer can be compared with one vector
// in a single assertion.
std::vector<std::string> Lines(const simulation::TOutputTextBuffer& buffer) {
    std::vector<std::string> lines;
    for (int i = 0; i < buffer.GetLineCount(); ++i) lines.emplace_back(buffer.GetLineUtf8(i));
    return lines;
}

// One table row: a label printed on failure, the pieces appended in order, and the lines expected
// once all of them are in.
struct TAppendCase {
    const char* name;
    std::vector<const char*> texts;
    std::vector<std::string> lines;
};

TEST(OutputTextBuffer, AppendedTextsSplitIntoLines) {
    const TAppendCase cases[] = {
        {"whole lines", {"a\r\n", "b\n"}, {"a", "b"}},
        {"several lines at once", {"a\r\nb\rc\n"}, {"a", "b", "c"}},
        {"runs of breaks add no empty lines", {"a\r\n\r\n\n", "b\n"}, {"a", "b"}},
        {"an unfinished line is continued by the first piece", {"ab", "cd\r\nef\r\n"}, {"abcd", "ef"}},
        {"only the first piece continues", {"ab", "cd\nef", "gh\nij"}, {"abcd", "efgh", "ij"}},
        {"a break first ends the unfinished line", {"ab", "\ncd"}, {"ab", "cd"}},
        {"empty texts change nothing", {"ab", "", "cd"}, {"abcd"}},
        {"a text of breaks only ends the line", {"ab", "\r\n", "cd"}, {"ab", "cd"}},
    };
    // Each case gets a fresh buffer, because the unfinished-line state carried from one append to
    // the next must not leak between cases. Every append is checked to return 0.
    for (const TAppendCase& c : cases) {
        simulation::TOutputTextBuffer buffer;
        buffer.InitNew();
        for (const char* text : c.texts) EXPECT_EQ(buffer.AppendText(CString(text)), 0);
        EXPECT_EQ(Lines(buffer), c.lines) << c.name;
    }
}

TEST(OutputTextBufferLoad, AppendsContinueALoadedLog) {
    simulation::TOutputTextBuffer buffer;
    // The log ends without a break, so "second" stays open and the next append's first piece, "
    // half", extends it to "second half".
    buffer.LoadLog("first\r\nsecond");
    EXPECT_FALSE(buffer.LastTextEndedWithBreak());
    buffer.AppendText(" half\nthird\n");
    EXPECT_EQ(Lines(buffer), (std::vector<std::string>{"first", "second half", "third"}));
    // Loading again replaces the earlier lines. This log ends with CRLF, so "two" starts a new
    // line instead of extending "one".
    buffer.LoadLog("one\r\n");
    buffer.AppendText("two");
    EXPECT_EQ(Lines(buffer), (std::vector<std::string>{"one", "two"}));
    // A buffer never initialised takes the first append too.
    simulation::TOutputTextBuffer fresh;
    fresh.AppendText("x\ny");
    EXPECT_EQ(Lines(fresh), (std::vector<std::string>{"x", "y"}));
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputTextBufferSave, TheLogIsWrittenWithCrLfAndReplacesTheFile) {
    testsupport::TTempFolder folder;
    const std::string target = folder / "run.log";
    // Existing contents show that the save replaces the file rather than appending to it.
    std::ofstream(target, std::ios::binary) << "old contents";
    simulation::TOutputTextBuffer buffer;
    buffer.AppendText("first\nsecond");
    std::string error;
    ASSERT_TRUE(buffer.SaveLog(target.c_str(), &error)) << error;
    // The last line had no break in the buffer, yet the file ends with CRLF.
    EXPECT_EQ(Contents(target), "first\r\nsecond\r\n");
    // A folder that does not exist: an error, and nothing made.
    EXPECT_FALSE(buffer.SaveLog((folder / "no/such/run.log").c_str(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

// A save that runs out of room mid-way leaves the chosen file as it was and no new file beside it.
TEST(OutputTextBufferSave, AFailedSaveLeavesTheOldFileWhole) {
    testsupport::TTempFolder folder;
    const std::string target = folder / "run.log";
    std::ofstream(target, std::ios::binary) << "old contents";
    // The size limit and the ignored signal are set only in the child, so they cannot reach the
    // test runner or later tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write report an error instead of
        // ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Each line is 33 bytes, or 34 with CRLF, so the 200 lines need about 6800 bytes, well
        // over the 4096 allowed. The child then exits 0 only if SaveLog reported failure, and
        // _exit skips the forked copy's test-framework cleanup.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        simulation::TOutputTextBuffer buffer;
        for (int i = 0; i < 200; ++i) buffer.AppendText("a line of the simulator's output\n");
        ::_exit(buffer.SaveLog(target.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 from the child means SaveLog returned false.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail";
    EXPECT_EQ(Contents(target), "old contents");
    std::size_t entries = 0;
    // Counts every entry other than the target; a leftover temporary or partial file from the
    // failed save would make the count non-zero.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) entries += entry.path() != target;
    EXPECT_EQ(entries, 0u);
}

} // namespace
