/*
 * Tests for launching a program, collecting its output and waiting for it to end. They drive a
 * helper program whose command line Command assembles from verbs such as out, err, exit, sleep,
 * bytes, daemon, cwd and args. RunProcess is checked for putting standard output and error into
 * one string and for reading large output while the program runs. It is also checked for taking
 * the output in the ANSI code page and for its exact error texts when the program is missing or
 * times out. LaunchProcess and WaitForProcess are tested alone as well, with each test closing
 * both returned handles itself.
 */
#include "simulation/ProcessRunner.h"

#include "foundation/ErrorText.h"
#include "platform/win/LastError.h"
#include "tests/platform/helpers/ProcessTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace testsupport;

namespace {

// Preset into error strings so a test can show that a successful call left the error as it was.
const CStringU kUntouched("untouched");

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns std::string so a failing comparison prints readable text.
std::string Text(const CStringU& s) {
    return s.GetText();
}

// A command line for the helper, as the engines hand it over.
CStringU Command(const std::vector<std::u16string>& commands) {
    return CStringU(HelperLine(commands));
}

TEST(RunProcess, CatchesOutputErrorAndExitCode) {
    // The error is preset and the code is given a value no run produces, so the checks show which
    // of them RunProcess overwrote.
    CStringU output, error = kUntouched;
    DWORD code = 12345;
    ASSERT_TRUE(RunProcess(Command({u"out", u"to out", u"err", u"to err", u"exit", u"3"}), output,
                           error, code, 10000));
    // Standard error arrives in the same output after standard output, and each line ends with a
    // bare LF.
    EXPECT_EQ(Text(output), "to out\nto err\n");
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(error, kUntouched);

    // A program that prints nothing.
    output = "stale";
    // The output held "stale" before this call: a successful run replaces it, leaving it empty
    // when nothing was printed.
    ASSERT_TRUE(RunProcess(Command({u"exit", u"0"}), output, error, code, 10000));
    EXPECT_TRUE(output.IsEmpty());
    EXPECT_EQ(code, 0u);
}

TEST(RunProcess, LargeOutputDoesNotStallTheProgram) {
    // Far more than a pipe holds: the program could not end if nobody read while it runs.
    const long long size = 6 << 20;
    CStringU output, error;
    DWORD code = 1;
    // A 60-second limit leaves time to move that much data. On failure the error text is printed.
    ASSERT_TRUE(
        RunProcess(Command({u"bytes", Wide(std::to_string(size))}), output, error, code, 60000))
        << Text(error);
    EXPECT_EQ(output.GetByteCount(), static_cast<std::size_t>(size));
    EXPECT_EQ(code, 0u);
}

TEST(RunProcess, OutputIsTakenInTheAnsiCodePage) {
    if (!win::gIsCodePageSupported(1252)) GTEST_SKIP() << "iconv has no code page 1252";
    // The ANSI code page is process-wide, so it is changed only around the single call and put
    // back before any assertion can return early.
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    CStringU output, error;
    DWORD code = 1;
    // The helper writes the UTF-8 bytes C3 A9; in code page 1252 they are two characters.
    const bool ok = RunProcess(Command({u"out", u"\u00E9"}), output, error, code, 10000);
    // Restored ahead of ASSERT_TRUE: an early return would otherwise leave the whole process in
    // code page 1252.
    win::gSetAnsiCodePage(CP_UTF8);
    ASSERT_TRUE(ok);
    EXPECT_EQ(output, CStringU(u"\u00C3\u00A9\n"));
}

TEST(RunProcess, MissingProgramFails) {
    // Critical-error dialogs are turned off. A later check shows RunProcess left the process error
    // mode as it found it, and the old mode is put back last.
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
    CStringU output, error;
    DWORD code = 12345;
    EXPECT_FALSE(
        RunProcess(CStringU("varkon-no-such-program.exe -version"), output, error, code, 10000));
    // A failure before the program starts leaves the output empty and the code at its preset
    // 12345.
    EXPECT_EQ(Text(error), "CreateProcess() failed");
    EXPECT_TRUE(output.IsEmpty());
    EXPECT_EQ(code, 12345u);
    EXPECT_EQ(GetErrorMode(), SEM_FAILCRITICALERRORS);
    SetErrorMode(mode);
}

TEST(RunProcess, TimeOutKeepsWhatWasWritten) {
    // Open handles before the run. An equal count afterwards shows the time-out path closed every
    // handle it opened.
    const std::size_t handles = win::gCountHandles();
    CStringU output, error;
    DWORD code = 12345;
    // The time-out is what is tested; it leaves the program ample time to start and write.
    EXPECT_FALSE(
        RunProcess(Command({u"out", u"early", u"sleep", u"15000"}), output, error, code, 3000));
    // The 3000 ms limit appears in the message as whole seconds.
    EXPECT_EQ(Text(error), "timed out after waiting 3 seconds for process to complete.");
    // What the program wrote before the time-out is still returned, and the exit code is not set.
    EXPECT_EQ(Text(output), "early\n");
    EXPECT_EQ(code, 12345u);
    EXPECT_EQ(win::gCountHandles(), handles);
}

TEST(RunProcess, DoesNotWaitForWhatTheProgramLeftBehind) {
    // The program ends but leaves a child that holds its output open for a minute.
    TTempFolder temp;
    // The helper writes the process id of the child it leaves behind into this file, so the test
    // can check on it and kill it.
    const std::string pidFile = temp / "child.pid";
    CStringU output, error;
    DWORD code = 1;
    // The limit of 30 seconds is shorter than the child's minute, so the call can succeed only if
    // it stops reading once the program itself has ended.
    ASSERT_TRUE(RunProcess(Command({u"daemon", u"60000", Wide(pidFile), u"out", u"done"}), output,
                           error, code, 30000))
        << Text(error);
    EXPECT_EQ(Text(output), "done\n");
    EXPECT_EQ(code, 0u);
    const pid_t child = static_cast<pid_t>(std::stol(ReadFileText(pidFile)));
    // Signal 0 only tests whether the process exists: the child must still be alive after
    // RunProcess has returned.
    EXPECT_EQ(::kill(child, 0), 0) << "the left-behind child was waited for";
    ::kill(child, SIGKILL);
}

TEST(WaitForProcess, EndedProcessAnswersAtOnce) {
    PROCESS_INFORMATION info{};
    CStringU error = kUntouched;
    // An empty folder argument keeps the caller's folder, as a later test shows.
    ASSERT_TRUE(LaunchProcess(Command({u"exit", u"5"}), CStringU(), info, error)) << Text(error);
    // The program has already ended, so a zero time-out is enough for WaitForProcess to give its
    // exit code.
    ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForProcess(info.hProcess, 0, error), 5u);
    EXPECT_EQ(error, kUntouched);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(WaitForProcess, WaitsForTheEnd) {
    PROCESS_INFORMATION info{};
    CStringU error = kUntouched;
    ASSERT_TRUE(LaunchProcess(Command({u"sleep", u"200", u"exit", u"7"}), CStringU(), info, error));
    EXPECT_EQ(WaitForProcess(info.hProcess, 30000, error), 7u);
    EXPECT_EQ(error, kUntouched);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(WaitForProcess, TimeOutGivesStillActive) {
    PROCESS_INFORMATION info{};
    CStringU error;
    ASSERT_TRUE(LaunchProcess(Command({u"sleep", u"30000"}), CStringU(), info, error));
    // 259 is STILL_ACTIVE, returned when the 1000 ms wait ends with the program still running. The
    // message gives the time in whole seconds.
    EXPECT_EQ(WaitForProcess(info.hProcess, 1000, error), 259u);
    EXPECT_EQ(Text(error), "timed out after 1 seconds waiting for process completion");
    // The time-out left the sleeping program running, so it is ended here before its handles are
    // closed.
    TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(WaitForProcess, UnreadableHandle) {
    CStringU error;
    // A handle the system rejects gives (DWORD)-1, and the error holds the system's own text for
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForProcess(reinterpret_cast<HANDLE>(0x7FFFFFF0), 1000, error), 4294967295u);
    EXPECT_EQ(error, gErrorText(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(error.IsEmpty());
}

TEST(LaunchProcess, MultiByteCommandLineAndFolderArriveWhole) {
    if (!win::gIsCodePageSupported(932)) GTEST_SKIP() << "iconv has no code page 932";
    TTempFolder temp;
    // The second byte of U+8868 in code page 932 is a backslash.
    const std::string folder = temp / "\u65E5\u672C\u8A9E \u8868";
    std::filesystem::create_directory(folder);
    const std::string cwdFile = temp / "cwd.txt";
    const std::string argsFile = temp / "args.txt";
    const CStringU command =
        Command({u"cwd", Wide(cwdFile), u"args", Wide(argsFile), u"\u8868 \u30C6\u30B9\u30C8\\"});
    ASSERT_TRUE(win::gSetAnsiCodePage(932));
    PROCESS_INFORMATION info{};
    CStringU error;
    // The launch runs while the ANSI code page is 932. The page is reset before the assertion, so
    // a failure cannot leave it set.
    const bool ok = LaunchProcess(command, CStringU(win::gWindowsPath(folder)), info, error);
    win::gSetAnsiCodePage(CP_UTF8);
    ASSERT_TRUE(ok) << Text(error);
    CStringU waitError;
    EXPECT_EQ(WaitForProcess(info.hProcess, 30000, waitError), 0u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_EQ(ReadFileText(cwdFile), folder);
    // The helper records its arguments separated by NUL bytes. Index 5 is the last of the six, the
    // multi-byte argument with its trailing backslash.
    const std::vector<std::string> arguments = SplitZeros(ReadFileText(argsFile));
    ASSERT_EQ(arguments.size(), 6u);
    EXPECT_EQ(arguments[5], "\u8868 \u30C6\u30B9\u30C8\\");
}

TEST(LaunchProcess, EmptyFolderIsTheCallersFolder) {
    TTempFolder temp;
    const std::string cwdFile = temp / "cwd.txt";
    PROCESS_INFORMATION info{};
    CStringU error;
    ASSERT_TRUE(LaunchProcess(Command({u"cwd", Wide(cwdFile)}), CStringU(), info, error));
    EXPECT_EQ(WaitForProcess(info.hProcess, 30000, error), 0u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // The child's recorded folder equals the test's own current folder.
    EXPECT_EQ(ReadFileText(cwdFile), std::filesystem::current_path().string());
}

TEST(LaunchProcess, FailureNamesCommandAndReason) {
    struct TCase {
        CStringU command;
        CStringU folder;
        const char* reason;
    };
    // Each reason is the system message, which ends in CRLF. The error wraps it between the
    // command line and a final LF, joined by LF. An argument of 5000 characters and a folder name
    // of 4096 characters both give the too-long message.
    const TCase cases[] = {
        {CStringU("varkon-no-such-program.exe --initialize"), CStringU(),
         "The system cannot find the file specified.\r\n"},
        {Command({u"exit", u"0"}), CStringU("Z:\\no\\such\\folder"),
         "The directory name is invalid.\r\n"},
        {Command({u"out", std::u16string(5000, u'x')}), CStringU(),
         "The filename or extension is too long.\r\n"},
        {Command({u"exit", u"0"}), CStringU(std::string(4096, 'f').c_str()),
         "The filename or extension is too long.\r\n"},
    };
    for (const TCase& c : cases) {
        PROCESS_INFORMATION info{};
        CStringU error;
        EXPECT_FALSE(LaunchProcess(c.command, c.folder, info, error));
        EXPECT_EQ(Text(error), "Failed to create process :\n" + Text(c.command) +
                                   "\nSystem error message:\n" + c.reason + "\n");
        // A failed launch leaves info zeroed, so there is no handle to close.
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

} // namespace
