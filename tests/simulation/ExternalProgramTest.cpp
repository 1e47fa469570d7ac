/*
 * Tests that starting an external program answers its process id, or zero when the start fails,
 * and that an optional log catches the child's output in a new owner-only file in the temporary
 * folder. Bare program names are found from the helper's folder, with or without quotes and
 * padding, while a quoted absolute path is used as written. Without a log, or when no log can be
 * made, the child's three standard handles are the null device. Without a wait, the call returns
 * while the child runs, and the child holds no descriptors beyond 0 to 2. Logs are named
 * Windows-style, so every read goes through the host path of that name.
 */
#include "simulation/ExternalProgram.h"

#include "foundation/PathFunctions.h"
#include "platform/mfc/AfxRes.h"
#include "tests/platform/helpers/ProcessTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// Reads the whole file as bytes. A file that is missing or cannot be opened gives an empty string,
// which is what the polling loop below waits on until the child has written its list.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Maps the ANSI Windows-style name, as the log name is handed back, to the host file system path.
// It gives an empty string when the name has no host mapping.
std::string HostPath(const CString& ansiPath) {
    return win::gHostPath(CStringU().FromAnsi(ansiPath).ToStdWString()).value_or(std::string());
}

TEST(MakeTempOutputFile, NameInTheTemporaryFolderWithNothingLeft) {
    const CStringU folder = gGetTempDirectory();
    ASSERT_FALSE(folder.IsEmpty());
    const CStringU viewer("C:\\tools\\viewer.exe");
    // Each case pairs the program the name is made for with the expected name prefix. With no
    // program it is "vkn"; for the viewer path it is the first three letters of that program's
    // file name.
    const std::pair<const CStringU*, const char*> cases[] = {{nullptr, "vkn"}, {&viewer, "vie"}};
    for (const auto& [program, prefix] : cases) {
        CString name;
        const CString& answer = MakeTempOutputFile(name, program);
        // The returned reference must be the out parameter itself, so callers can use either one.
        EXPECT_EQ(&answer, &name);
        const CStringU path = CStringU().FromAnsi(name);
        // Both sides go through the same directory split, the temp folder with a dummy file name
        // added, so a trailing separator on the folder cannot make them differ.
        EXPECT_EQ(gGetPathDirectory(path), gGetPathDirectory(folder + CStringU("x")));
        EXPECT_TRUE(gGetPathFileName(path).StartsWith(prefix)) << name.GetString();
        EXPECT_EQ(gGetPathExtension(path), CStringU("log"));
        // Only a name is made: no .log file exists yet, and no .tmp file is left beside it.
        EXPECT_FALSE(gFileExists(path));
        EXPECT_FALSE(gFileExists(gChangePathExtension(path, CStringU("tmp"))));
    }
}

TEST(RunExternalProgram, OutputCaughtInANewLog) {
    CString log;
    // The helper writes "one" to standard output and "two" to standard error, then exits with 4.
    // Both streams must reach the one log in that order, and a nonzero exit code still gives a
    // nonzero pid.
    const DWORD pid = RunExternalProgram(CStringU(HelperWindowsPath()),
                                         CStringU("out one err two exit 4"), SW_HIDE, TRUE, &log);
    EXPECT_NE(pid, 0u);
    ASSERT_FALSE(log.IsEmpty());
    const std::string path = HostPath(log);
    EXPECT_EQ(ReadFileText(path), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The log is readable and writable by its owner only (mode 0600), since it holds another
    // program's output.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(gGetPathFileName(CStringU().FromAnsi(log)).StartsWith("vkn"));
    std::filesystem::remove(path);
}

TEST(RunExternalProgram, BareNamesStartFromTheProgramsFolder) {
    // The helper's bare name is tried four ways: plain, quoted, padded with blanks, and quoted
    // without its extension. Each must start the helper, which then writes "started" to the log.
    const char* names[] = {"vknchild.exe", "\"vknchild.exe\"", "  vknchild.exe ", "\"vknchild\""};
    for (const char* name : names) {
        CString log;
        EXPECT_NE(
            RunExternalProgram(CStringU(name), CStringU("out started"), SW_SHOWNORMAL, TRUE, &log),
            0u)
            << name;
        const std::string path = HostPath(log);
        EXPECT_EQ(ReadFileText(path), "started\n") << name;
        std::filesystem::remove(path);
    }
    // A quoted absolute path stays what it names.
    CString log;
    const CStringU quoted(u"\"" + HelperWindowsPath() + u"\"");
    EXPECT_NE(RunExternalProgram(quoted, CStringU("out quoted"), SW_HIDE, TRUE, &log), 0u);
    EXPECT_EQ(ReadFileText(HostPath(log)), "quoted\n");
    std::filesystem::remove(HostPath(log));
}

TEST(RunExternalProgram, WithoutWaitReturnsWhileTheProgramRuns) {
    TTempFolder temp;
    // Given "fds", the helper writes the numbers of its open descriptors to this file after it
    // starts. The file stays absent until then.
    const std::string list = temp / "fds.txt";
    // It sleeps far longer than the test runs, and is stopped at the end.
    const CStringU arguments(u"fds \"" + Wide(list) + u"\" sleep 600000");
    const DWORD pid = RunExternalProgram(CStringU(HelperWindowsPath()), arguments, SW_SHOWMINIMIZED,
                                         FALSE, nullptr);
    ASSERT_NE(pid, 0u);
    // Signal 0 only checks that the process exists. So the call has already returned while the
    // child is still alive.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
    // The list comes some time after the start returns, so the loop polls every 10 ms for up to a
    // minute before it checks.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFileText(list).empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Nothing but the standard handles of this program reached it.
    EXPECT_EQ(ReadFileText(list), "0 1 2");
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// Without a log the program's standard handles are the null device, never this program's: its
// input is a pipe meanwhile, which a program that shared it would hold open. A log that cannot
// be made (no temporary folder, and its name in the current folder taken) counts as none.
TEST(RunExternalProgram, WithoutALogTheStandardHandlesAreTheNullDevice) {
    TTempFolder temp;
    const std::string targets = temp / "std.txt";
    // TMPDIR and the working folder are changed for the second pass, so both are saved here and
    // restored after each start.
    const std::string previousTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string previousFolder = std::filesystem::current_path();
    for (const bool askForLog : {false, true}) {
        SCOPED_TRACE(askForLog ? "log that cannot be made" : "no log asked for");
        std::filesystem::remove(targets);
        if (askForLog) {
            // The private temporary folder's name is taken by a file, and so is the name the log
            // would fall back on.
            std::ofstream(temp / ("varkon-" + std::to_string(getuid()))) << "x";
            std::ofstream(temp / "vknchild.log") << "kept";
            // TMPDIR now names the test folder, where the private subfolder's name is a plain
            // file, so no log can be made there.
            ASSERT_EQ(setenv("TMPDIR", temp.Path().c_str(), 1), 0);
            // The current folder now holds a file with the fallback log name.
            std::filesystem::current_path(temp.Path());
        }
        int ends[2];
        // Both pipe ends are close-on-exec, so the child cannot inherit them under their own
        // numbers. It could see the pipe only by sharing this program's descriptor 0.
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // The real standard input is kept in a close-on-exec copy numbered 3 or above. The pipe's
        // read end then takes descriptor 0 for the duration of the start.
        const int input = fcntl(0, F_DUPFD_CLOEXEC, 3);
        ASSERT_GE(input, 0);
        ASSERT_EQ(dup2(ends[0], 0), 0);
        CString log;
        const DWORD pid = RunExternalProgram(CStringU(HelperWindowsPath()),
                                             CStringU(u"std \"" + Wide(targets) + u"\""),
                                             SW_SHOWNORMAL, TRUE, askForLog ? &log : nullptr);
        // The real input returns to 0 right after the start, and all three extra descriptors are
        // closed, so the next pass and later tests see no pipe.
        dup2(input, 0);
        for (const int fd : {input, ends[0], ends[1]})
            close(fd);
        std::filesystem::current_path(previousFolder);
        if (previousTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", previousTmp.c_str(), 1);
        EXPECT_NE(pid, 0u);
        // In the second pass the log name stays empty too: a log that cannot be made is reported
        // as no log.
        EXPECT_TRUE(log.IsEmpty()) << log.GetString();
        EXPECT_EQ(ReadFileText(targets), "/dev/null /dev/null /dev/null");
    }
    // Neither pass overwrote the file that held the fallback name.
    EXPECT_EQ(ReadFileText(temp / "vknchild.log"), "kept");
}

TEST(RunExternalProgram, FailedStartAnswersZero) {
    // Handles are counted first, so the last check shows that neither failed start left a handle
    // open.
    const std::size_t handles = win::gCountHandles();
    EXPECT_EQ(RunExternalProgram(CStringU("varkon-no-such-viewer.exe"), CStringU("-n"), SW_HIDE,
                                 TRUE, nullptr),
              0u);
    // The log was made before the start failed; its name is handed back, the file is empty.
    CString log;
    EXPECT_EQ(RunExternalProgram(CStringU("varkon-no-such-viewer.exe"), CStringU("-n"), SW_HIDE,
                                 TRUE, &log),
              0u);
    ASSERT_FALSE(log.IsEmpty());
    // The prefix comes from the missing program's own name, "var".
    EXPECT_TRUE(gGetPathFileName(CStringU().FromAnsi(log)).StartsWith("var"));
    EXPECT_EQ(ReadFileText(HostPath(log)), "");
    std::filesystem::remove(HostPath(log));
    EXPECT_EQ(win::gCountHandles(), handles);
}

} // namespace
