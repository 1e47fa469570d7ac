/*
 * Tests the Windows-style pipe, process-start and file calls on this platform. Most tests make a
 * pipe, hand its write end to a helper program as standard output or error through StartWith or
 * RunHelper, close the local write end and drain the read end until every writer is gone.
 * Inheritance is checked from both sides: the child gets a handle only when it is started with
 * inheritance and the handle is inheritable, and no other descriptor reaches it. The file tests
 * check the mode of new files, exclusive creation, deletion and that creation never follows a
 * symbolic link.
 */
#include "platform/win/LastError.h"
#include "platform/win/Pipe.h"
#include "platform/win/Process.h"
#include "tests/platform/helpers/ProcessTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Handles created with these attributes are inheritable by children started with inheritance.
SECURITY_ATTRIBUTES gInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the helper with the given standard handles.
BOOL StartWith(const std::u16string& commandLine, TStarted& started, BOOL inheritHandles,
               HANDLE output, HANDLE error = nullptr, HANDLE input = nullptr) {
    // A copy, since CreateProcessW takes a writable command-line buffer.
    std::u16string line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored; a null input handle leaves the child
    // no input, as the stdin test shows.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                          nullptr, &startup, &started.info);
}

TEST(Pipe, BytesEndAndBrokenEnds) {
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    DWORD flags = 1;
    ASSERT_TRUE(GetHandleInformation(readEnd.Get(), &flags));
    // flags starts at 1 so a call that changed nothing would show; a pipe made without attributes
    // is not inheritable.
    EXPECT_EQ(flags, 0u);
    // An empty pipe with a writer is not signalled.
    EXPECT_EQ(WaitForSingleObject(readEnd.Get(), 0), WAIT_TIMEOUT);

    DWORD n = 0;
    ASSERT_TRUE(WriteFile(writeEnd.Get(), "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    DWORD available = 0;
    ASSERT_TRUE(PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 5u);
    // With bytes waiting, the read end is signalled.
    EXPECT_EQ(WaitForSingleObject(readEnd.Get(), 0), WAIT_OBJECT_0);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(readEnd.Get(), buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "hello");

    // With every writer gone the end is there to wait for, and reading it fails as a broken pipe.
    writeEnd.Reset();
    EXPECT_EQ(WaitForSingleObject(readEnd.Get(), 0), WAIT_OBJECT_0);
    // Cleared so that the error checked below comes from these calls.
    SetLastError(0);
    EXPECT_FALSE(PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr));
    EXPECT_FALSE(ReadFile(readEnd.Get(), buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    // The failed read also sets the byte count to 0.
    EXPECT_EQ(n, 0u);

    // Writing without a reader fails the call and leaves this process running.
    THandle readEnd2, writeEnd2;
    ASSERT_TRUE(CreatePipe(readEnd2.Out(), writeEnd2.Out(), nullptr, 0));
    readEnd2.Reset();
    EXPECT_FALSE(WriteFile(writeEnd2.Get(), "x", 1, &n, nullptr));
    // Without a reader the write reports ERROR_NO_DATA.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
}

TEST(ProcessStandardHandles, OutputAndErrorReachThePipe) {
    std::string output;
    DWORD code = 1;
    // The helper writes "to out" to output, "to err" to error and exits with 3; RunHelper collects
    // both streams in one pipe, in order.
    ASSERT_TRUE(RunHelper(HelperLine({u"out", u"to out", u"err", u"to err", u"exit", u"3"}),
                          &output, &code));
    EXPECT_EQ(output, "to out\nto err\n");
    EXPECT_EQ(code, 3u);
}

TEST(ProcessStandardHandles, InputIsEmptyWhenNoneIsGiven) {
    std::string output;
    DWORD code = 1;
    ASSERT_TRUE(RunHelper(HelperLine({u"stdin"}), &output, &code));
    // The helper reports 0 for its standard input when none was given.
    EXPECT_EQ(output, "stdin 0\n");
}

TEST(ProcessStandardHandles, GivenOnlyWhenInheritedAndInheritable) {
    // Not inherited at all, and inherited but the handle refuses: nothing reaches the pipe.
    for (const bool inheritHandles : {false, true}) {
        THandle readEnd, writeEnd;
        ASSERT_TRUE(
            CreatePipe(readEnd.Out(), writeEnd.Out(), inheritHandles ? nullptr : &gInherit, 0));
        TStarted started;
        ASSERT_TRUE(StartWith(HelperLine({u"out", u"lost"}), started, inheritHandles,
                              writeEnd.Get(), writeEnd.Get()));
        // The local write end is closed so that ReadAll sees the end once the child is done.
        writeEnd.Reset();
        EXPECT_EQ(ReadAll(readEnd.Get()), "");
        ASSERT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 1;
        ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
        // The helper still exits with 0 though its output went nowhere.
        EXPECT_EQ(code, 0u);
    }
}

TEST(ProcessStandardHandles, NoOtherDescriptorReachesTheProgram) {
    TTempFolder temp;
    // An inheritable pipe and file are open here while the program starts with inheritance.
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), &gInherit, 0));
    const std::u16string log = win::gWindowsPath(temp / "open.log");
    THandle file(CreateFileW(log.c_str(), GENERIC_WRITE, 0, &gInherit, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(file.Get(), INVALID_HANDLE_VALUE);
    // So is a descriptor that other code opened without close-on-exec.
    const int foreign = ::open(temp.Path().c_str(), O_RDONLY);
    ASSERT_GE(foreign, 0);
    const std::string list = temp / "fds.txt";
    std::u16string line = HelperLine({u"fds", Wide(list)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    TStarted started;
    // Started with inheritance but without STARTF_USESTDHANDLES.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &started.info));
    ASSERT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
    ::close(foreign);
    // The helper writes its open descriptors to the list: only 0, 1 and 2 may be there.
    EXPECT_EQ(ReadFileText(list), "0 1 2");
}

TEST(ProcessStandardHandles, PipeEndsWhileAnotherProgramRuns) {
    // A program started while the pipe is open must not keep its write end: the reader has to
    // see the end as soon as the writing program is done.
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), &gInherit, 0));
    // CreatePipe made both ends inheritable; the read end is narrowed so no child can hold it.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    TStarted bystander;
    {
        std::u16string line = HelperLine({u"sleep", u"60000"});
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // The bystander starts with inheritance while the inheritable write end is open, but is
        // given no standard handles.
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &bystander.info));
    }
    TStarted writer;
    ASSERT_TRUE(StartWith(HelperLine({u"out", u"hello"}), writer, TRUE, writeEnd.Get()));
    writeEnd.Reset();
    // ReadAll returning shows the bystander holds no copy of the write end, though it is still
    // running, as checked below.
    EXPECT_EQ(ReadAll(readEnd.Get()), "hello\n");
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(bystander.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Ends the bystander, which would otherwise sleep for 60 seconds.
    TerminateProcess(bystander.info.hProcess, 1);
}

TEST(ProcessStandardHandles, LargeOutputIsReadWhileTheProgramRuns) {
    // 8 MiB of output and 1 MiB of error, far more than a pipe holds, so the helper finishes only
    // if it is read while it runs.
    const long long outBytes = 8 << 20;
    const long long errBytes = 1 << 20;
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), &gInherit, 0));
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    TStarted started;
    ASSERT_TRUE(StartWith(HelperLine({u"bytes", Wide(std::to_string(outBytes)), u"errbytes",
                                      Wide(std::to_string(errBytes))}),
                          started, TRUE, writeEnd.Get(), writeEnd.Get()));
    writeEnd.Reset();
    // Wait for the program or for output, whichever comes, as a runner with a time-out does.
    const HANDLE objects[] = {readEnd.Get(), started.info.hProcess};
    std::string data;
    char buffer[4096];
    bool open = true;
    for (;;) {
        // While the pipe is open both handles are waited on; after its end only the process handle
        // is, from objects + 1; kPatienceMs bounds each wait so a hang fails.
        const DWORD r =
            WaitForMultipleObjects(open ? 2 : 1, open ? objects : objects + 1, FALSE, kPatienceMs);
        ASSERT_NE(r, WAIT_TIMEOUT);
        ASSERT_NE(r, WAIT_FAILED);
        // Index 0 is the read end: a read that fails means every writer is gone.
        if (open && r == WAIT_OBJECT_0) {
            DWORD n = 0;
            if (ReadFile(readEnd.Get(), buffer, sizeof buffer, &n, nullptr))
                data.append(buffer, n);
            else
                open = false;
            continue;
        }
        // Any other result is the process ending; bytes still in the pipe are read after the loop.
        break;
    }
    data += ReadAll(readEnd.Get());
    EXPECT_EQ(data.size(), static_cast<std::size_t>(outBytes + errBytes));
    // The output begins with 63 letters of the repeating alphabet and a newline.
    EXPECT_EQ(data.substr(0, 64),
              std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk\n"));
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 0u);
}

TEST(ProcessStandardHandles, ChattyProgramBlockedOnAFullPipeCanBeKilled) {
    THandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), &gInherit, 0));
    TStarted started;
    // The flood helper writes to its output without end.
    ASSERT_TRUE(StartWith(HelperLine({u"flood"}), started, TRUE, writeEnd.Get()));
    // Nobody reads: the program soon blocks on the full pipe.
    EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 100), WAIT_TIMEOUT);
    // Killing the blocked program works and leaves 6 as its exit code.
    ASSERT_TRUE(TerminateProcess(started.info.hProcess, 6));
    ASSERT_EQ(WaitForSingleObject(started.info.hProcess, kPatienceMs), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 6u);
}

TEST(ProcessStandardHandles, RedirectedToAFile) {
    TTempFolder temp;
    const std::string path = temp / "out.log";
    const std::u16string name = win::gWindowsPath(path);
    THandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &gInherit, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr));
    ASSERT_NE(file.Get(), INVALID_HANDLE_VALUE);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A new file allows only its owner to read and write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TStarted started;
    // One handle for output and error, so both lines land in the file in the order written.
    ASSERT_TRUE(StartWith(HelperLine({u"out", u"one", u"err", u"two"}), started, TRUE, file.Get(),
                          file.Get()));
    ASSERT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
    // Closed before the file is read back.
    file.Reset();
    EXPECT_EQ(ReadFileText(path), "one\ntwo\n");
}

TEST(FileHandles, CreationNeverFollowsALink) {
    TTempFolder temp;
    const std::string victim = temp / "victim.txt";
    std::ofstream(victim) << "keep me";
    std::filesystem::create_symlink(victim, temp / "planted.log");
    const std::u16string planted = win::gWindowsPath(temp / "planted.log");
    // Each disposition that may create or write is refused when the name is a symbolic link.
    for (const DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        SetLastError(0);
        const HANDLE h = CreateFileW(planted.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << disposition;
        // A case that opened the file anyway has its handle closed, so the loop goes on.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // The link's target is untouched.
    EXPECT_EQ(ReadFileText(victim), "keep me");

    // A name that is taken fails an exclusive creation, and reading finds what is there.
    const std::u16string taken = win::gWindowsPath(victim);
    EXPECT_EQ(CreateFileW(taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    // Exclusive creation on an existing name fails with ERROR_FILE_EXISTS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    THandle reader(CreateFileW(taken.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(reader.Get(), INVALID_HANDLE_VALUE);
    char buffer[32];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(reader.Get(), buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "keep me");
    // At the end of the file a read succeeds with 0 bytes.
    ASSERT_TRUE(ReadFile(reader.Get(), buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);
    reader.Reset();

    EXPECT_TRUE(DeleteFileW(taken.c_str()));
    // Deleting a second time fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFileW(taken.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
