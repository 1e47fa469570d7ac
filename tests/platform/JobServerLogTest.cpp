// Activity logs: one file per channel in the per-user data folder, whole records from many threads.
#include "platform/vknlib/ActivityLog.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using vknlib::TActivityLog;

// Points XDG_DATA_HOME at a temporary folder for each test, so every log file lands under mData,
// and restores the variable afterwards.
class JobServerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // A separate flag is kept because an unset variable must be unset again in TearDown, not
        // set to an empty string.
        mbHad = old != nullptr;
        msOld = old ? old : "";
        setenv("XDG_DATA_HOME", mData.Path().c_str(), 1);
    }
    void TearDown() override {
        if (mbHad)
            setenv("XDG_DATA_HOME", msOld.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Reads the file line by line without the line breaks; a file that cannot be opened gives no
    // lines.
    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    testsupport::TTempFolder mData;
    bool mbHad = false;
    std::string msOld;
};

TEST_F(JobServerLogTest, EachChannelWritesItsOwnFileWithKindAndTime) {
    for (const char* channel : {"EngineDll", "EngineExe", "EngineRemote", "JobMgr"}) {
        // Each channel name becomes its own file name in the Logs folder under the data folder.
        std::unique_ptr<TActivityLog> log(TActivityLog::gConstruct(CStringU(channel), nullptr));
        ASSERT_TRUE(log->IsOpen()) << channel;
        EXPECT_EQ(log->GetFilePath(), mData.Path() + "/Quorin_EDA/Logs/" + channel + ".log");
        log->LogError(CStringU("[JobId 2] failed"));
        log->LogInfo(CStringU("started"));
        log->LogDetail(CStringU("detail"));
        log->LogTrace(CStringU("trace"));
    }
    // Only one channel's file is checked; all four calls, detail and trace included, must each
    // leave one record.
    const std::vector<std::string> lines = Lines(mData.Path() + "/Quorin_EDA/Logs/JobMgr.log");
    ASSERT_EQ(lines.size(), 4u);
    // A record is a date, a time to the millisecond, two numbers, the kind in capitals, then the
    // text.
    const std::regex record(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+ \d+ (ERROR|INFO|DETAIL|TRACE) .*)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, record)) << line;
    EXPECT_NE(lines[0].find(" ERROR [JobId 2] failed"), std::string::npos);
    EXPECT_NE(lines[3].find(" TRACE trace"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat((mData.Path() + "/Quorin_EDA/Logs/JobMgr.log").c_str(), &st), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "logs are the user's own";
}

// A FIFO in the log's place is refused at once: the log takes lines and drops them.
TEST_F(JobServerLogTest, AFifoInTheLogsPlaceIsNotWaitedOn) {
    // The folder must exist first so the FIFO can be made where the log file would go.
    std::filesystem::create_directories(mData.Path() + "/Quorin_EDA/Logs");
    const std::string fifo = mData.Path() + "/Quorin_EDA/Logs/JobMgr.log";
    ASSERT_TRUE(testsupport::gMakeFifo(fifo));
    std::unique_ptr<TActivityLog> log;
    // Constructing the log and writing to it happen inside the helper, which must report that they
    // returned.
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] {
        log.reset(TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
        log->LogError(CStringU("dropped"));
    }));
    EXPECT_FALSE(log->IsOpen());
}

TEST_F(JobServerLogTest, LaterLinesOfATextAreIndentedAndLogsAppend) {
    {
        std::unique_ptr<TActivityLog> log(TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
        // Traced: the parts are the first line, "message = {}" (the "\r\n" counts as one break),
        // an empty line and "bad"; the final "\n" adds no line, so four lines come from this
        // record.
        log->LogError(
            CStringU("Caught Exception in PutJobDataCallback()\nmessage = {}\r\n\nbad\n"));
    }
    // Opening the channel again must append: the first record's four lines are still there, giving
    // five.
    std::unique_ptr<TActivityLog> again(TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
    again->LogInfo(CStringU("after reopening"));
    const std::vector<std::string> lines = Lines(again->GetFilePath());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("ERROR Caught Exception in PutJobDataCallback()"), std::string::npos);
    EXPECT_EQ(lines[1], "\tmessage = {}");
    EXPECT_EQ(lines[2], "\t");
    EXPECT_EQ(lines[3], "\tbad");
    EXPECT_NE(lines[4].find("INFO after reopening"), std::string::npos);
}

TEST_F(JobServerLogTest, ChannelNamesCannotLeaveTheLogFolder) {
    std::unique_ptr<TActivityLog> log(TActivityLog::gConstruct(CStringU("../../escape"), nullptr));
    // Each of the six characters ".", ".", "/", ".", ".", "/" becomes "_", so the name stays
    // inside the Logs folder.
    EXPECT_EQ(log->GetFilePath(), mData.Path() + "/Quorin_EDA/Logs/______escape.log");
}

TEST_F(JobServerLogTest, RecordsFromManyThreadsAndLogsStayWhole) {
    // Two log objects write to one file, so each record must stay whole across objects as well as
    // across threads.
    std::unique_ptr<TActivityLog> first(TActivityLog::gConstruct(CStringU("EngineExe"), nullptr));
    std::unique_ptr<TActivityLog> second(TActivityLog::gConstruct(CStringU("EngineExe"), nullptr));
    const std::string payload(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Odd threads use the first object and even ones the second, four threads each; 8
            // threads times 200 records gives 1600 lines.
            TActivityLog& log = t % 2 ? *first : *second;
            for (int i = 0; i < 200; ++i)
                log.LogInfo(CStringU(("T" + std::to_string(t) + " " + payload).c_str()));
        });
    for (auto& thread : threads)
        thread.join();
    const std::vector<std::string> lines = Lines(first->GetFilePath());
    ASSERT_EQ(lines.size(), 1600u);
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, std::regex(R"(.* INFO T\d x{300})")))
            << line.substr(0, 80);
}

} // namespace
