// The log of dropped requests: one line a period for each cause, every drop counted, on a clock
// the test steps by hand.
#include "platform/vknlib/RateLimitedLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vknlib::TRateLimitedLog;

class JobServerDropLogTest : public ::testing::Test {
protected:
    TRateLimitedLog MakeLog() {
        return TRateLimitedLog(
            "Job-data request", 1s, [this](const std::string& line) { mLines.push_back(line); },
            [this] { return mNow; });
    }

    // The drops a line stands for: 1 for a line written at once, else its count.
    static std::size_t DropsIn(const std::string& line) {
        std::smatch match;
        if (std::regex_search(line, match, std::regex(R"(\((\d+) times? since the last line\)$)")))
            return std::stoul(match[1]);
        return 1;
    }

    TRateLimitedLog::TClock::time_point mStart{};
    TRateLimitedLog::TClock::time_point mNow{};
    std::vector<std::string> mLines;
};

TEST_F(JobServerDropLogTest, TheFirstDropIsWrittenAtOnceAndTheRestOfItsSecondAsACount) {
    TRateLimitedLog log = MakeLog();
    log.Drop("wrong or missing token", "from 127.0.0.1:40000");
    ASSERT_EQ(mLines.size(), 1u);
    EXPECT_EQ(mLines[0], "Job-data request dropped: wrong or missing token (from 127.0.0.1:40000)");

    for (int i = 0; i < 5; ++i) {
        mNow += 100ms;
        log.Drop("wrong or missing token", "from 127.0.0.1:40001");
    }
    EXPECT_EQ(mLines.size(), 1u) << "counted, not written, within the second";
    const auto due = log.Flush();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due, mStart + 1s) << "the count falls due a second after the line";
    EXPECT_EQ(mLines.size(), 1u);

    mNow = *due;
    EXPECT_FALSE(log.Flush().has_value()) << "nothing waits once the count is out";
    ASSERT_EQ(mLines.size(), 2u);
    EXPECT_EQ(mLines[1], "Job-data request dropped: wrong or missing token (5 times since the "
                         "last line)");

    // The count line opens a period of its own: a drop right behind it is counted again.
    mNow += 10ms;
    log.Drop("wrong or missing token", "from 127.0.0.1:40002");
    EXPECT_EQ(mLines.size(), 2u);
    // A drop after a quiet period carries the count with it in one line.
    mNow += 2s;
    log.Drop("wrong or missing token", "from 127.0.0.1:40003");
    ASSERT_EQ(mLines.size(), 3u);
    EXPECT_EQ(mLines[2], "Job-data request dropped: wrong or missing token (2 times since the "
                         "last line)");
    // And once all is out, the next drop after a quiet second is written at once again.
    mNow += 2s;
    log.Drop("wrong or missing token", "from 127.0.0.1:40004");
    ASSERT_EQ(mLines.size(), 4u);
    EXPECT_EQ(mLines[3], "Job-data request dropped: wrong or missing token (from 127.0.0.1:40004)");
}

TEST_F(JobServerDropLogTest, CausesAreLimitedEachOnItsOwn) {
    TRateLimitedLog log = MakeLog();
    log.Drop("wrong or missing token", "from a");
    log.Drop("no request line in time", "from b");
    log.Drop("wrong or missing token", "from c");
    mNow += 300ms;
    log.Drop("no request line in time", "from d");
    log.Drop("no request line in time", "from e");
    ASSERT_EQ(mLines.size(), 2u);
    EXPECT_NE(mLines[1].find("no request line in time (from b)"), std::string::npos);

    mNow = mStart + 1s;
    log.Flush();
    ASSERT_EQ(mLines.size(), 4u);
    EXPECT_NE(mLines[2].find("no request line in time (2 times"), std::string::npos) << mLines[2];
    EXPECT_NE(mLines[3].find("wrong or missing token (1 time since"), std::string::npos)
        << mLines[3];
}

TEST_F(JobServerDropLogTest, AFloodGivesALineASecondAndEveryDropIsCounted) {
    TRateLimitedLog log = MakeLog();
    std::size_t dropped = 0;
    // Ten seconds of a drop every millisecond, with the timer's flushes when they fall due.
    std::optional<TRateLimitedLog::TClock::time_point> due;
    for (int ms = 0; ms < 10000; ++ms) {
        mNow = mStart + std::chrono::milliseconds(ms);
        if (due && mNow >= *due) due = log.Flush();
        log.Drop("wrong or missing token", "from x");
        ++dropped;
        if (!due) due = log.Flush();
    }
    EXPECT_LE(mLines.size(), 11u);
    EXPECT_GE(mLines.size(), 10u);
    // What the flood left is written at the end.
    log.FlushAll();
    EXPECT_FALSE(log.Flush().has_value());
    std::size_t counted = 0;
    for (const std::string& line : mLines)
        counted += DropsIn(line);
    EXPECT_EQ(counted, dropped);
}

} // namespace
