/*
 * Tests the platform's Win32 process calls on a POSIX host: starting programs, exit codes,
 * termination, waits, handle bookkeeping, argument quoting, program lookup, working folder and
 * environment. Most tests start the helper program through HelperLine with a command word such as
 * exit, sleep, args, daemon, cwd or env. They then compare what the Win32 calls report with what
 * the host shows through kill, getpgid and /proc, since the Win32 process id is the host pid.
 * Start is the usual way in: it fills a TStarted whose info holds the process and thread handles
 * and ids. Tests that change the current folder or the ANSI code page set them back before they
 * end.
 */
#include "platform/win/Process.h"
#include "platform/win/LastError.h"
#include "tests/platform/helpers/ProcessTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// Copies the command line into a local buffer because CreateProcessW takes a writable one, then
// starts without handle inheritance. Flags, working folder and environment block pass straight
// through, and the handles and ids land in started.info. The call's BOOL comes back unchanged, so
// a test can read GetLastError after a failure.
BOOL Start(const std::u16string& commandLine, TStarted& started, DWORD flags = 0,
           const char16_t* folder = nullptr, void* environment = nullptr) {
    std::u16string line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, environment, folder,
                          &startup, &started.info);
}

// Whether the process table still holds the id (as a zombie or alive).
bool ProcessExists(pid_t pid) {
    // Signal 0 sends nothing and only checks that the id can be signalled, so a zombie that has
    // not been collected still counts as existing.
    return ::kill(pid, 0) == 0;
}

// Whether the process ends (is gone or a zombie) within the patience.
bool EndsWithinPatience(pid_t pid) {
    // Polls /proc/<pid>/stat every 10 ms until kPatience has passed; at least one read happens
    // even when the deadline is already close.
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // An empty line means the stat file could not be read, so the process is gone. ") Z" is
        // the state field right after the parenthesised command name, where Z marks a process that
        // has ended but has not been collected.
        if (line.empty() || line.find(") Z") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(ProcessExit, CodesArriveAsGiven) {
    // Codes stay within 0 to 255, since a host exit status carries only eight bits.
    for (const DWORD code : {0u, 1u, 3u, 42u, 255u}) {
        TStarted started;
        ASSERT_TRUE(Start(HelperLine({u"exit", Wide(std::to_string(code))}), started));
        EXPECT_NE(started.info.dwProcessId, 0u);
        EXPECT_EQ(GetProcessId(started.info.hProcess), started.info.dwProcessId);
        ASSERT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
        // Preset to a value none of the codes use, so a call that leaves it untouched cannot pass
        // by chance.
        DWORD got = 12345;
        ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &got));
        EXPECT_EQ(got, code);
        // The thread handle is signalled with the process.
        EXPECT_EQ(WaitForSingleObject(started.info.hThread, 0), WAIT_OBJECT_0);
    }
}

TEST(ProcessExit, StillActiveUntilTerminatedWithTheGivenCode) {
    TStarted started;
    ASSERT_TRUE(Start(HelperLine({u"sleep", u"30000"}), started));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A 50 ms wait must time out while the helper still sleeps, and the thread handle must be
    // unsignalled too.
    EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 50), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(started.info.hThread, 0), WAIT_TIMEOUT);

    // TerminateProcess sets the exit code it is given; the wait confirms the process has really
    // ended before the code is read.
    ASSERT_TRUE(TerminateProcess(started.info.hProcess, 77));
    EXPECT_EQ(WaitForSingleObject(started.info.hProcess, kPatienceMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 77u);
    // A second kill finds the process ended and changes nothing.
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(started.info.hProcess, 5));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 77u);
}

TEST(ProcessExit, EndedProcessIsNotKilled) {
    TStarted started;
    ASSERT_TRUE(Start(HelperLine({u"exit", u"4"}), started));
    // Let it end without asking for its code first: the kill must still see it ended.
    ASSERT_TRUE(EndsWithinPatience(static_cast<pid_t>(started.info.dwProcessId)))
        << "the program did not end";
    // The kill must report failure rather than replace the helper's own code 4.
    EXPECT_FALSE(TerminateProcess(started.info.hProcess, 9));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 4u);
}

// A program started in a group of its own is ended with what it started there; one started in
// the caller's group is not ended that way, since its group is the caller's.
TEST(ProcessExit, AGroupOfItsOwnEndsWithWhatItStarted) {
    TTempFolder folder;
    const std::string childFile = folder / "child";
    // Starts the helper as a daemon that writes its child's pid to childFile, then polls that file
    // every 10 ms until a non-zero pid appears or kPatience passes. It answers 0 when the start
    // fails or no pid arrives. Removing the file lets the second call reuse the path without
    // reading the first child's pid.
    const auto childOf = [&](TStarted& started, DWORD flags) -> pid_t {
        if (!Start(HelperLine({u"daemon", u"600000", Wide(childFile), u"sleep", u"600000"}),
                   started, flags))
            return 0;
        pid_t child = 0;
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (child == 0 && std::chrono::steady_clock::now() < giveUp) {
            // A missing or half-written file leaves child at 0, so the loop simply tries again.
            std::ifstream(childFile) >> child;
            if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::filesystem::remove(childFile);
        return child;
    };

    TStarted own;
    const pid_t child = childOf(own, CREATE_NEW_PROCESS_GROUP);
    ASSERT_NE(child, 0);
    // With CREATE_NEW_PROCESS_GROUP the helper leads a host process group whose id is its own pid,
    // and the daemon's child inherits that group.
    EXPECT_EQ(getpgid(static_cast<pid_t>(own.info.dwProcessId)),
              static_cast<pid_t>(own.info.dwProcessId));
    EXPECT_EQ(getpgid(child), static_cast<pid_t>(own.info.dwProcessId));
    // Ends the whole group with code 9. The code is read right after, with no wait, so the test
    // expects the ended state to be visible as soon as the call returns.
    ASSERT_TRUE(win::gTerminateProcessGroup(own.info.hProcess, 9));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(own.info.hProcess, &code));
    EXPECT_EQ(code, 9u);
    // The child, no longer the test's, is collected by whoever took it over.
    EXPECT_TRUE(EndsWithinPatience(child)) << "the child of the ended group still runs";

    TStarted shared;
    // Flags 0 leave the helper in the test program's own process group, which getpgrp reports.
    const pid_t sharedChild = childOf(shared, 0);
    ASSERT_NE(sharedChild, 0);
    EXPECT_EQ(getpgid(static_cast<pid_t>(shared.info.dwProcessId)), getpgrp());
    SetLastError(0);
    // Ending this group would end the test program as well, so the call must refuse with
    // ERROR_INVALID_PARAMETER and leave the helper running.
    EXPECT_FALSE(win::gTerminateProcessGroup(shared.info.hProcess, 9));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(GetExitCodeProcess(shared.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Cleanup: the helper is ended through its handle, and the daemon's long-sleeping child is
    // killed directly by its pid.
    ASSERT_TRUE(TerminateProcess(shared.info.hProcess, 1));
    ::kill(sharedChild, SIGKILL);
}

TEST(ProcessExit, SignalEndsReportTheSignal) {
    TStarted started;
    ASSERT_TRUE(Start(HelperLine({u"sleep", u"30000"}), started));
    // Ends the helper with a host SIGTERM instead of TerminateProcess.
    ASSERT_EQ(::kill(static_cast<pid_t>(started.info.dwProcessId), SIGTERM), 0);
    ASSERT_EQ(WaitForSingleObject(started.info.hProcess, kPatienceMs), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    // An end by signal is reported as 128 plus the signal number; SIGTERM is 15, so the code is
    // 143.
    EXPECT_EQ(code, 128u + SIGTERM);
}

TEST(ProcessExit, WaitForSeveral) {
    TStarted quick, slow;
    ASSERT_TRUE(Start(HelperLine({u"exit", u"0"}), quick));
    ASSERT_TRUE(Start(HelperLine({u"sleep", u"30000"}), slow));
    // The slow process is listed first, so the quick one's end shows up as index 1, that is
    // WAIT_OBJECT_0 + 1.
    const HANDLE both[] = {slow.info.hProcess, quick.info.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kPatienceMs), WAIT_OBJECT_0 + 1);
    // Waiting for all must time out while the slow one sleeps; once it is killed, wait-all answers
    // WAIT_OBJECT_0.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(slow.info.hProcess, 1));
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kPatienceMs), WAIT_OBJECT_0);
}

TEST(ProcessExit, ClosedWithoutWaitingLeavesNoZombie) {
    TStarted started;
    // The short sleep lets the helper outlive the Close call, so it ends after no handle refers to
    // it any more.
    ASSERT_TRUE(Start(HelperLine({u"sleep", u"100"}), started));
    const pid_t pid = static_cast<pid_t>(started.info.dwProcessId);
    started.Close();
    // The process ends on its own; nobody here waits for it, yet it must be collected.
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    bool gone = false;
    // ProcessExists still sees a zombie, so only a process that has really been collected counts
    // as gone.
    while (!gone && std::chrono::steady_clock::now() < giveUp) {
        gone = !ProcessExists(pid);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(ProcessHandles, InvalidAndClosedHandlesFail) {
    // gCountHandles counts the open handles. Starting a process adds two, the process handle and
    // the thread handle, and Close must give both back.
    const std::size_t before = win::gCountHandles();
    TStarted started;
    ASSERT_TRUE(Start(HelperLine({u"exit", u"0"}), started));
    EXPECT_EQ(win::gCountHandles(), before + 2);
    const HANDLE process = started.info.hProcess;
    ASSERT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    started.Close();
    EXPECT_EQ(win::gCountHandles(), before);

    // The old handle value now names nothing: closing it again, waiting on it, reading its code
    // and killing through it all fail, and so do null and INVALID_HANDLE_VALUE.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_FAILED);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(process, &code));
    EXPECT_FALSE(TerminateProcess(process, 1));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

TEST(ProcessHandles, ProtectedHandleIsNotClosed) {
    TStarted started;
    ASSERT_TRUE(Start(HelperLine({u"exit", u"0"}), started));
    // With HANDLE_FLAG_PROTECT_FROM_CLOSE set, CloseHandle must fail and the flag must still be
    // reported.
    ASSERT_TRUE(SetHandleInformation(started.info.hProcess, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                     HANDLE_FLAG_PROTECT_FROM_CLOSE));
    EXPECT_FALSE(CloseHandle(started.info.hProcess));
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(started.info.hProcess, &flags));
    EXPECT_EQ(flags, HANDLE_FLAG_PROTECT_FROM_CLOSE);
    // Clears the flag at the end so the handle can be closed again.
    ASSERT_TRUE(SetHandleInformation(started.info.hProcess, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
}

TEST(ProcessArguments, ArriveIntact) {
    // Arguments that test the command-line quoting rules: spaces, an empty argument and a tab;
    // embedded quotes and runs of backslashes before a quote or at the end; lone quotes and
    // backslashes; leading and trailing spaces; and non-ASCII text, including a character outside
    // the BMP that needs a surrogate pair.
    const std::vector<std::vector<std::u16string>> vectors = {
        {u"plain", u"two words", u"", u"tab\there"},
        {uR"(say "hi")", uR"(\\server\share\)", uR"(C:\path with\)", uR"(a\\"b)"},
        {uR"(")", uR"(\")", uR"(\\)", u"\"\"", u" leading", u"trailing "},
        {u"\u00E9t\u00E9", u"\u65E5\u672C \u8A9E", u"\U0001F600 smile", u"mixed \u00E9\"\\"},
    };
    for (const auto& arguments : vectors) {
        std::vector<std::u16string> commands{u"args", u"-"};
        commands.insert(commands.end(), arguments.begin(), arguments.end());
        std::string output;
        DWORD code = 1;
        ASSERT_TRUE(RunHelper(HelperLine(commands), &output, &code));
        EXPECT_EQ(code, 0u);
        // The expected output is argv[0] as the helper's Windows path, then the two command words,
        // then each argument in UTF-8; SplitZeros splits the output at zero bytes to match.
        std::vector<std::string> expected{Utf8(HelperWindowsPath()), "args", "-"};
        for (const std::u16string& a : arguments)
            expected.push_back(Utf8(a));
        EXPECT_EQ(SplitZeros(output), expected);
    }
}

TEST(ProcessArguments, AnsiLineInAMultiByteCodePage) {
    // Skips rather than fails where the host has no converter for code page 932.
    if (!win::gIsCodePageSupported(932)) GTEST_SKIP() << "iconv has no code page 932";
    ASSERT_TRUE(win::gSetAnsiCodePage(932));
    const std::u16string line =
        HelperLine({u"args", u"-", u"\u65E5\u672C\u8A9E \u30C6\u30B9\u30C8", u"\u8868"});
    // Each UTF-16 unit of this line takes at most two bytes in code page 932, and one more byte is
    // added for the terminator.
    std::string ansi(line.size() * 2 + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, ansi.data(),
                                      static_cast<int>(ansi.size()), nullptr, nullptr);
    // Both pipe ends are inheritable and CreateProcessA is told to inherit handles, so the write
    // end becomes the helper's standard output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    TStarted started;
    // Starts the helper only when the conversion produced bytes; n counts the terminator too.
    const BOOL ok = n > 0 && CreateProcessA(nullptr, ansi.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &started.info);
    // Puts UTF-8 back before any assertion, so a failed start cannot leave code page 932 in place
    // for later tests.
    win::gSetAnsiCodePage(CP_UTF8);
    ASSERT_TRUE(ok);
    // Closing the test's copy of the write end lets ReadAll see end of file once the helper exits.
    writeEnd.Reset();
    const std::vector<std::string> got = SplitZeros(ReadAll(readEnd.Get()));
    // Five fields are expected: argv[0], "args", "-" and the two arguments.
    ASSERT_EQ(got.size(), 5u);
    // "\u8868" ends in a backslash byte in code page 932; it must not escape anything.
    EXPECT_EQ(got[3], "\u65E5\u672C\u8A9E \u30C6\u30B9\u30C8");
    EXPECT_EQ(got[4], "\u8868");
}

TEST(ProcessStart, FailuresNameTheCause) {
    TTempFolder temp;
    // Prepares a file that is not a program and a folder whose name ends in .exe.
    std::ofstream(temp / "plain.exe") << "not a program";
    std::filesystem::create_directory(temp / "folder.exe");
    const std::u16string folder = win::gWindowsPath(temp.Path());
    struct TCase {
        std::u16string line;
        const char16_t* workingFolder;
        LONG error;
    };
    // Each case gives a command line, an optional working folder and the error it must produce:
    // missing file, missing folder, a file that is not a program, a folder, an unknown bare name,
    // an empty line, and a working folder that does not exist.
    const TCase cases[] = {
        {u"\"" + folder + u"\\missing.exe\" a", nullptr, ERROR_FILE_NOT_FOUND},
        {u"\"" + folder + u"\\no such folder\\x.exe\"", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\"" + folder + u"\\plain.exe\"", nullptr, ERROR_ACCESS_DENIED},
        {u"\"" + folder + u"\\folder.exe\"", nullptr, ERROR_FILE_NOT_FOUND},
        {u"varkon-no-such-program.exe", nullptr, ERROR_FILE_NOT_FOUND},
        {u"", nullptr, ERROR_FILE_NOT_FOUND},
        {HelperLine({u"exit", u"0"}), u"Z:\\no\\such\\folder", ERROR_DIRECTORY},
    };
    const std::size_t handles = win::gCountHandles();
    for (const TCase& c : cases) {
        TStarted started;
        SetLastError(0);
        EXPECT_FALSE(Start(c.line, started, 0, c.workingFolder)) << Utf8(c.line);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << Utf8(c.line);
        EXPECT_EQ(started.info.hProcess, nullptr);
    }
    // Failed starts must leave the handle count exactly as it was.
    EXPECT_EQ(win::gCountHandles(), handles);
    TStarted started;
    // CREATE_SUSPENDED is refused outright with ERROR_NOT_SUPPORTED.
    EXPECT_FALSE(Start(HelperLine({u"exit", u"0"}), started, CREATE_SUSPENDED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(ProcessStart, ProgramNamesAreLookedUp) {
    TTempFolder temp;
    // Two links to the helper: "tool" has no extension but is reached as tool.exe, and
    // "cwdonly.exe" could only be found by searching the current folder.
    std::filesystem::create_symlink(HelperHostPath(), temp / "tool");
    std::filesystem::create_symlink(HelperHostPath(), temp / "cwdonly.exe");
    const std::u16string folder = win::gWindowsPath(temp.Path());
    const std::u16string lines[] = {
        u"vknchild.exe exit 7",                  // in the program's own folder
        u"vknchild exit 7",                      // ".exe" added
        u"VKNCHILD.exe exit 7",                  // the host's names keep their case
        u"\"" + folder + u"\\tool.exe\" exit 7", // ".exe" dropped when only that exists
        HelperLine({u"exit", u"7"}),             // a Windows path
        Wide(HelperHostPath()) + u" exit 7",     // a host path
    };
    // ~0u marks the line that must not start; every other line must start and exit with 7.
    const DWORD expected[] = {7, 7, ~0u, 7, 7, 7};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        TStarted started;
        const BOOL ok = Start(lines[i], started);
        if (expected[i] == ~0u) {
            EXPECT_FALSE(ok) << Utf8(lines[i]);
            continue;
        }
        ASSERT_TRUE(ok) << Utf8(lines[i]);
        DWORD code = 0;
        ASSERT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
        ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
        EXPECT_EQ(code, expected[i]) << Utf8(lines[i]);
    }

    // A system program found through PATH under its Windows name.
    DWORD error = 0;
    // Found through PATH, the .exe name resolves to the host file without an extension.
    const auto truePath = win::gFindProgramFile(u"true.exe", true, &error);
    ASSERT_TRUE(truePath.has_value());
    EXPECT_EQ(std::filesystem::path(*truePath).filename(), "true");

    // The current folder is never searched for a bare name.
    const std::string previous = std::filesystem::current_path();
    // Changes the process-wide current folder, so it is set back at the end for the tests that
    // follow.
    std::filesystem::current_path(temp.Path());
    EXPECT_FALSE(win::gFindProgramFile(u"cwdonly.exe", true, &error).has_value());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A relative path with a folder is taken against the current folder.
    EXPECT_TRUE(win::gFindProgramFile(u".\\cwdonly.exe", true, &error).has_value());
    std::filesystem::current_path(previous);
}

TEST(ProcessStart, ApplicationNameIsNotSearched) {
    // The first word names no program. Because the application name is given, the helper runs
    // anyway, and the exit code 9 shows it acted on the rest of the line.
    std::u16string line = u"anything exit 9";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    TStarted started;
    const std::u16string application = HelperWindowsPath();
    ASSERT_TRUE(CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &started.info));
    DWORD code = 0;
    ASSERT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 9u);

    // A bare application name is a file in the current folder, not one searched for.
    TTempFolder temp;
    const std::string previous = std::filesystem::current_path();
    // In an empty temporary folder the bare application name does not exist, although the same
    // name on a command line is found in the program's folder.
    std::filesystem::current_path(temp.Path());
    TStarted bare;
    EXPECT_FALSE(CreateProcessW(u"vknchild.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &bare.info));
    std::filesystem::current_path(previous);
}

TEST(ProcessStart, WorkingFolderAndEnvironment) {
    TTempFolder temp;
    // The folder name has a space and accented letters, so the working folder must survive
    // conversion between Windows and host paths.
    const std::string folder = temp / "dossier \u00E9t\u00E9";
    std::filesystem::create_directory(folder);
    const std::u16string windowsFolder = win::gWindowsPath(folder);
    std::string output;
    DWORD code = 1;
    ASSERT_TRUE(RunHelper(HelperLine({u"cwd", u"-"}), &output, &code, windowsFolder.c_str()));
    EXPECT_EQ(output, folder);

    // A block of its own replaces this program's environment.
    char16_t block[] = u"VARKON_PROBE=\u00E9 1\0OTHER=2\0";
    // The helper prints VARKON_PROBE and then HOME. The block ends with its explicit zero followed
    // by the literal's own terminator and holds no HOME, so the second line reads "(unset)".
    std::u16string line = HelperLine({u"env", u"VARKON_PROBE", u"env", u"HOME"});
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    TStarted started;
    // CREATE_UNICODE_ENVIRONMENT marks the block as UTF-16; inheritance is on so the pipe's write
    // end reaches the helper.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT, block, nullptr, &startup,
                               &started.info));
    // Closes the test's write end so ReadAll stops once the helper has written and exited.
    writeEnd.Reset();
    EXPECT_EQ(ReadAll(readEnd.Get()), "\u00E9 1\n(unset)\n");
}

TEST(ProcessWaitForInputIdle, AnswersAtOnceForAProcess) {
    TStarted started;
    ASSERT_TRUE(Start(HelperLine({u"sleep", u"30000"}), started));
    // Must answer 0 for a running process rather than wait out the 20000 ms limit; a null handle
    // fails with WAIT_FAILED.
    EXPECT_EQ(WaitForInputIdle(started.info.hProcess, 20000), 0u);
    EXPECT_EQ(WaitForInputIdle(nullptr, 0), WAIT_FAILED);
    TerminateProcess(started.info.hProcess, 1);
}

} // namespace
