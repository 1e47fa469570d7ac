// The request log with a fixed clock: off writes nothing, the request and body entries, help
// logged twice, and paths that must not be written (a FIFO, a missing folder, a link) while the
// answers stay the same.
#include "control/server/ServerLog.h"
#include "simulation/ShellServices.h"
#include "control/server/ServerRequest.h"
#include "tests/control/CommandServerSupport.h"
#include "tests/support/TempFolder.h"
#include "foundation/WineBridge.h"
#include "platform/win/LastError.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// 14 June 2021 10:22:33 local time.
std::time_t FixedClock() {
    // tm_year counts from 1900 and tm_mon from zero, so 121 and 5 mean 2021 and June. A tm_isdst
    // of -1 lets mktime choose daylight saving, so the local time reads 10:22:33.
    std::tm t{};
    t.tm_year = 121;
    t.tm_mon = 5;
    t.tm_mday = 14;
    t.tm_hour = 10;
    t.tm_min = 22;
    t.tm_sec = 33;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

class ServerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is set before the server starts, so every entry carries kStamp.
        gSetServerLogClock(FixedClock);
        mnPort = mHarness.Start();
    }
    void TearDown() override { gSetServerLogClock(nullptr); }
    // The settings are written through the application profile while the server runs. The loop in
    // the path test changes the file between requests this way.
    void Log(bool on, const std::string& path) {
        mHarness.mApp.WriteProfileInt("Settings", "VknServerEnableLogging", on ? 1 : 0);
        mHarness.mApp.WriteProfileString("Settings", "VknServerLogFilename", path.c_str());
    }
    unsigned Send(const std::string& method, const std::string& target,
                  const std::string& body = {}) {
        return testsupport::THttpClient(mnPort).Send(method, target, body).status;
    }

    testsupport::TTempFolder mFolder;
    testsupport::TServerHarness mHarness;
    std::uint32_t mnPort = 0;
};

// The fixed clock in month/day/year form, as the entries print it.
const char* const kStamp = "[06/14/21 10:22:33]";

TEST_F(ServerLogTest, OffWritesNothing) {
    const std::string path = mFolder / "server.log";
    Log(false, path);
    EXPECT_EQ(Send("GET", "/?stop&id=4"), 202u);
    EXPECT_EQ(Send("POST", "/?prepare&id=5", "x\n"), 202u);
    EXPECT_FALSE(Exists(path));
}

TEST_F(ServerLogTest, RequestsAndBodiesAreLogged) {
    const std::string path = mFolder / "server.log";
    Log(true, path);
    EXPECT_EQ(Send("GET", "/?start&id=8"), 404u);
    EXPECT_EQ(Send("GET", "/?status"), 202u);
    EXPECT_EQ(Send("GET", "/?help"), 200u);
    EXPECT_EQ(Send("POST", "/?prepare&id=5", "line 1\nline 2\n"), 202u);
    EXPECT_EQ(Send("GET", "/?what&%s%n=%d"), 501u);
    const std::string s = kStamp;
    // The expected log shows these rules. An entry holds the command in braces, then each key and
    // value pair. Help appears twice for one request. A body follows its request entry between
    // BODY markers. An unknown command is written as "{!unknown!}", with its percent signs copied
    // as text.
    EXPECT_EQ(Read(path), s + " {Start} Request received:\t{id, 8} \n" + s +
                              " {Status} Request received:\t\n" + s +
                              " {Help} Request received:\t\n" + s +
                              " {Help} Request received:\t\n" + s +
                              " {Prepare} Request received:\t{id, 5} \n" + s +
                              " \n<<<BODY\nline 1\nline 2\n>>>BODY\n\n" + s +
                              " {!unknown!} Request received:\t{%s%n, %d} \n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The log file is created readable and writable only by its owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ServerLogTest, PathsThatMustNotBeWrittenLoseOnlyTheEntry) {
    const std::string fifo = mFolder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = mFolder / "target";
    const std::string link = mFolder / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // A FIFO, a symbolic link and a path in a missing folder each get both requests. The answers
    // stay 202, and neither the link's target nor the folder comes into being.
    for (const std::string& path : {fifo, link, mFolder / "missing/server.log"}) {
        Log(true, path);
        EXPECT_EQ(Send("GET", "/?stop&id=4"), 202u) << path;
        EXPECT_EQ(Send("POST", "/?show", "/w/a.sp"), 202u) << path;
    }
    EXPECT_FALSE(Exists(target)) << "not through a link";
    EXPECT_FALSE(Exists(mFolder / "missing"));
}

TEST_F(ServerLogTest, TheStartUpLineIsWrittenWhateverTheSetting) {
    const std::string path = mFolder / "server.log";
    Log(false, path);
    SetLastError(ERROR_FILE_NOT_FOUND);
    const std::string reason = GetLastErrorMessage().ToAnsi().GetString();
    EXPECT_EQ(reason, "The system cannot find the file specified.\r\n");
    // The code is set again before the call, so the call sees ERROR_FILE_NOT_FOUND whatever the
    // message lookup left behind.
    SetLastError(ERROR_FILE_NOT_FOUND);
    LogServerSocketFailure();
    // The start-up line carries only the time and is written even with logging off.
    EXPECT_EQ(Read(path), "[10:22:33] Failed to initialize socket library: " + reason + "\n");
    SetLastError(0x7FFFFFF0);
    EXPECT_TRUE(GetLastErrorMessage().IsEmpty()) << "a code without text";
}

TEST_F(ServerLogTest, TheDefaultFileIsInTheTemporaryFolder) {
    Log(true, "");
    // The per-user folder below the temporary folder, in its host form.
    const std::string path = gToUnixPath(CStringU().FromAnsi(GetServerLogPath())).GetString();
    EXPECT_EQ(std::filesystem::path(path).filename(), "VarkonServer.log");
    // The file must lie below the temporary directory, and its folder must be open to its owner
    // only.
    EXPECT_EQ(path.rfind(std::filesystem::temp_directory_path().string() + "/", 0), 0u) << path;
    struct stat folder {};
    ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(Send("GET", "/?stop&id=4"), 202u);
    EXPECT_EQ(Read(path), std::string(kStamp) + " {Stop} Request received:\t{id, 4} \n");
    // The file lies outside the test's temporary folder, so it is removed here.
    std::filesystem::remove(path);
}

} // namespace
