/*
 * Drives TTimer, TTimeOut2 and TTimeOut against a manual clock that the fixture installs with
 * gSetClockForTesting and puts back in TearDown, then checks the rounding, date and wall-clock
 * helpers and the timing benchmark. TTimer splits raw time into counted and paused seconds and
 * keeps a last reading for Lap. TTimeOut2 checks its deadline when asked, while TTimeOut's worker
 * waits on the clock and raises a flag, which is why those tests wait for waiters and poll with a
 * patience limit.
 */
#include "foundation/Timers.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win/PerformanceCounter.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Timers read a manual clock in milliseconds: time passes only when a test says so.
class Timers : public ::testing::Test {
protected:
    // Keeps the clock that was installed before, so TearDown can restore it; otherwise later
    // tests, including those on the machine's clock, would still read this fixture's clock after
    // it is gone.
    void SetUp() override { mpPrevious = win::gSetClockForTesting(&mClock); }
    void TearDown() override { win::gSetClockForTesting(mpPrevious); }
    void Pass(std::int64_t milliseconds) { mClock.Advance(milliseconds); }

    win::TManualClock mClock{1000000};
    win::TClock* mpPrevious = nullptr;
};

// The flag is raised by the worker once it sees the time; give it the chance.
bool BecomesOverTheLimit(const TTimeOut& timeOut) {
    // Polls every 100 µs on the real steady clock, which the manual clock does not move, until the
    // flag rises or kPatience has passed; the final read decides the result.
    const auto giveUp = std::chrono::steady_clock::now() + testsupport::kPatience;
    while (!timeOut.IsOverTheLimit() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return timeOut.IsOverTheLimit();
}

TEST_F(Timers, MeasuresLapsAndLastSeconds) {
    TTimer timer;
    Pass(1500);
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 1.5);
    Pass(500);
    EXPECT_DOUBLE_EQ(timer.Lap(), 0.5);
    Pass(250);
    EXPECT_DOUBLE_EQ(timer.Lap(), 0.25);
    EXPECT_DOUBLE_EQ(timer.GetRawSeconds(), 2.25);
}

// Trace: 1 s running, then a pause whose start the second Pause keeps, so it lasts 2 + 1 = 3 s;
// another 0.5 s running gives 1.5 s counted and 4.5 s raw.
TEST_F(Timers, PausesNeverCount) {
    TTimer timer;
    Pass(1000);
    timer.Pause();
    Pass(2000);
    EXPECT_TRUE(timer.IsPaused());
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 1.0); // a pause in progress does not count
    EXPECT_DOUBLE_EQ(timer.GetPausedSeconds(), 2.0);
    timer.Pause(); // already paused: the pause keeps its start
    Pass(1000);
    timer.Resume();
    EXPECT_FALSE(timer.IsPaused());
    timer.Resume(); // not paused: nothing happens
    Pass(500);
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(timer.GetPausedSeconds(), 3.0);
    EXPECT_DOUBLE_EQ(timer.GetRawSeconds(), 4.5);
}

// Restart(true) zeroes the time and the first count and leaves the timer paused, so the 0.7 s
// after it is not counted; Count2 survives, and Restart() without an argument runs at once.
TEST_F(Timers, RestartsPausedAtZeroAndKeepsTheSecondCount) {
    TTimer timer;
    timer.IncrementCount();
    timer.IncrementCount2();
    Pass(3000);
    timer.Restart(true);
    Pass(700);
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 0.0);
    EXPECT_EQ(timer.GetCount(), 0u);
    EXPECT_EQ(timer.GetCount2(), 1u);
    timer.Resume();
    Pass(200);
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 0.2);

    timer.Restart();
    EXPECT_FALSE(timer.IsPaused());
    Pass(100);
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 0.1);
}

// Stop freezes the time at 1 s, so a second Stop and a Lap find nothing new; a stopped TTimeOut2
// never reaches its 1.5 s limit, even 2 s later.
TEST_F(Timers, AStoppedTimerIsFrozenForReportsAndDeadlines) {
    TTimer timer;
    Pass(1000);
    EXPECT_DOUBLE_EQ(timer.Stop(), 1.0);
    Pass(1000);
    EXPECT_DOUBLE_EQ(timer.Stop(), 0.0);
    EXPECT_DOUBLE_EQ(timer.Lap(), 0.0);
    EXPECT_STREQ(timer.Report(CStringU("t")).GetText(), "t: 1 0");
    timer.Pause(); // no effect once stopped
    EXPECT_FALSE(timer.IsPaused());
    timer.Restart(true);
    EXPECT_TRUE(timer.IsStopped());
    EXPECT_FALSE(timer.IsPaused());
    // Reading the seconds still reads the clock.
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 2.0);

    TTimeOut2 deadline(1.5);
    Pass(1000);
    deadline.Stop();
    Pass(1000);
    EXPECT_FALSE(deadline.IsOverTheLimit());
}

// DecrementCount2 at zero answers zero instead of wrapping around.
TEST_F(Timers, CountsNeverGoBelowZero) {
    TTimer timer;
    EXPECT_EQ(timer.DecrementCount2(), 0u);
    EXPECT_EQ(timer.IncrementCount2(), 1u);
    EXPECT_EQ(timer.IncrementCount2(), 2u);
    EXPECT_EQ(timer.DecrementCount2(), 1u);
    EXPECT_EQ(timer.DecrementCount2(), 0u);
    EXPECT_EQ(timer.DecrementCount2(), 0u);
    EXPECT_EQ(timer.IncrementCount(), 1u);
    EXPECT_EQ(timer.GetCount(), 1u);
}

// Report writes the name, a colon, the seconds and the count; a second argument of 2 puts a tab
// before each number, while 1 adds none, and a name given as UTF-16 comes out in its CStringU
// narrow bytes.
TEST_F(Timers, ReportLines) {
    TTimer timer;
    for (int i = 0; i < 3; ++i)
        timer.IncrementCount();
    Pass(1500);
    EXPECT_STREQ(timer.Report(CStringU("name")).GetText(), "name: 1.5 3");
    EXPECT_STREQ(timer.Report(CStringU("name"), 2).GetText(), "name: \t1.5 \t3");
    EXPECT_STREQ(timer.Report(CStringU(u"Zeit \u00FC"), 1).GetText(), "Zeit \xC3\xBC: 1.5 3");
}

// Add counts a pause still in progress in the other timer as paused time, so merged gets 1.5 s
// raw, 0.5 s paused and 1 s counted; a stopped timer gives only its frozen 2 s, not the 5 s after
// Stop.
TEST_F(Timers, AddTakesOverAnotherTimersTime) {
    TTimer running;
    Pass(1000);
    running.Pause();
    Pass(500); // raw 1.5 s of which 0.5 s paused, still pausing
    TTimer merged;
    merged.Add(running);
    EXPECT_DOUBLE_EQ(merged.GetRawSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(merged.GetPausedSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(merged.GetSeconds(), 1.0);

    TTimer stopped;
    Pass(2000);
    stopped.Stop(); // 2 s, frozen
    Pass(5000);
    TTimer other;
    Pass(1000);
    other.GetSeconds(); // last 1 s
    other.Add(stopped);
    EXPECT_DOUBLE_EQ(other.Lap(), 0.0); // last seconds became 1 + 2, as the time did
    EXPECT_DOUBLE_EQ(other.GetRawSeconds(), 3.0);
    EXPECT_DOUBLE_EQ(other.GetSeconds(), 3.0);
}

// The limit is reached once elapsed time equals it: 499 ms is under 0.5 s, 500 ms is not. A DWORD
// argument is in milliseconds, 0xFFFFFFFF never expires by time, and SetOverTheLimit raises any
// deadline.
TEST_F(Timers, DeadlinesOnTheClock) {
    TTimeOut2 half(0.5);
    Pass(499);
    EXPECT_FALSE(half.IsOverTheLimit());
    Pass(1);
    EXPECT_TRUE(half.IsOverTheLimit());

    TTimeOut2 milliseconds(DWORD(250));
    Pass(249);
    EXPECT_FALSE(milliseconds.IsOverTheLimit());
    milliseconds.SetOverTheLimit();
    EXPECT_TRUE(milliseconds.IsOverTheLimit());

    TTimeOut2 never(DWORD(0xFFFFFFFF));
    Pass(std::int64_t(1) << 50);
    EXPECT_FALSE(never.IsOverTheLimit());
    never.SetOverTheLimit();
    EXPECT_TRUE(never.IsOverTheLimit());
}

// WaitForWaiters(1) blocks until the worker waits on the clock, so the advance to 99 ms surely
// reaches it; a zero time-out raises its flag with no advance at all.
TEST_F(Timers, TimeOutRaisesItsFlagWhenTheTimeHasPassed) {
    TTimeOut timeOut(100);
    mClock.WaitForWaiters(1);
    Pass(99); // returns once the worker has seen 99 ms and gone back to waiting
    EXPECT_FALSE(timeOut.IsOverTheLimit());
    Pass(1);
    EXPECT_TRUE(BecomesOverTheLimit(timeOut));

    TTimeOut immediate(0);
    EXPECT_TRUE(BecomesOverTheLimit(immediate));
}

// A 0xFFFFFFFF time-out registers no waiter, and SetOverTheLimit raises the flag for it and for an
// ordinary one long before its time.
TEST_F(Timers, TimeOutThatNeverPasses) {
    TTimeOut never(0xFFFFFFFF);
    Pass(std::int64_t(1) << 40);
    EXPECT_EQ(mClock.GetWaiterCount(), 0u); // nothing to wait for
    EXPECT_FALSE(never.IsOverTheLimit());
    never.SetOverTheLimit();
    EXPECT_TRUE(never.IsOverTheLimit());

    TTimeOut set(1000);
    set.SetOverTheLimit();
    EXPECT_TRUE(set.IsOverTheLimit());
}

// The destructor must withdraw its worker's wait from the clock. The fifty time-outs run from 0 to
// 490 ms, so after 245 ms those up to 240 ms have reached their time and the rest still wait;
// clearing them empties the waiter list either way.
TEST_F(Timers, DestroyingATimeOutEndsItsWatch) {
    {
        TTimeOut hour(3600000);
        mClock.WaitForWaiters(1);
        EXPECT_FALSE(hour.IsOverTheLimit());
    }
    EXPECT_EQ(mClock.GetWaiterCount(), 0u);

    // Many at once, each destroyed while its worker may still be starting.
    std::vector<std::unique_ptr<TTimeOut>> timeOuts;
    for (int i = 0; i < 50; ++i)
        timeOuts.push_back(std::make_unique<TTimeOut>(DWORD(10 * i)));
    Pass(245);
    timeOuts.clear();
    EXPECT_EQ(mClock.GetWaiterCount(), 0u);
}

TEST(TimeOutOnTheMachinesClock, DestructionDoesNotWaitForTheTime) {
    // Would hang for an hour if destruction waited for the time-out.
    TTimeOut hour(3600000);
    EXPECT_FALSE(hour.IsOverTheLimit());
}

// gRoundToInt64 rounds halves away from zero and maps NaN to 0. Anything beyond the LONGLONG
// range, including 2^63, one past the maximum, is clamped to the nearest end, while -2^63 is
// exactly the minimum.
TEST(TimeNumbers, RoundsHalfAwayFromZero) {
    const std::pair<double, LONGLONG> cases[] = {
        {0.5, 1},
        {-0.5, -1},
        {1.4999999, 1},
        {2.5, 3},
        {-2.5, -3},
        {9007199254740993.0, 9007199254740992}, // the double nearest to it
        {1e300, std::numeric_limits<LONGLONG>::max()},
        {-1e300, std::numeric_limits<LONGLONG>::min()},
        {9223372036854775808.0, std::numeric_limits<LONGLONG>::max()},
        {-9223372036854775808.0, std::numeric_limits<LONGLONG>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(gRoundToInt64(value), expected) << value;
}

// Sets the time zone for one test.
class TTimeZone {
public:
    // Keeps the old value and whether TZ existed, so the destructor can unset a TZ that was absent
    // rather than set it empty; tzset makes the C library reread TZ after each change.
    explicit TTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) msOld = old;
        mbHadOld = std::getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TTimeZone() {
        if (mbHadOld)
            setenv("TZ", msOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string msOld;
    bool mbHadOld = false;
};

// Dates take the 24-character asctime form with no newline, and a year past 9999 makes them
// longer; without an argument the current time is used, so its length is 24.
TEST(TimeTexts, AsctimeFormInEnglish) {
    TTimeZone utc("UTC");
    const std::pair<std::time_t, const char*> cases[] = {
        {0, "Thu Jan  1 00:00:00 1970"},
        {1000000000, "Sun Sep  9 01:46:40 2001"},
        {1557865605, "Tue May 14 20:26:45 2019"},
        {253402300800, "Sat Jan  1 00:00:00 10000"},
    };
    for (const auto& [time, expected] : cases)
        EXPECT_STREQ(gGetDateTimeText(time).GetText(), expected) << time;
    EXPECT_EQ(gGetDateTimeText().GetByteCount(), 24u);
}

TEST(TimeTexts, WallClockInMilliseconds) {
    // Bounds in whole milliseconds of the same clock: time() may run a tick behind it.
    const auto Millis = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto before = Millis();
    const double now = gGetTimeInMs();
    const auto after = Millis();
    // gGetTimeInMs answers seconds since the epoch; the 1e-6 s slack covers the division, and the
    // fraction must be a whole number of milliseconds.
    EXPECT_GE(now, static_cast<double>(before) / 1000.0 - 1e-6);
    EXPECT_LE(now, static_cast<double>(after) / 1000.0 + 1e-6);
    const double milliseconds = (now - std::floor(now)) * 1000.0;
    EXPECT_NEAR(milliseconds, std::round(milliseconds), 1e-3);
}

TEST(TimingBenchmark, ShowsEveryOperationsCost) {
    // Every reading of the clock moves it by two seconds, so each operation is measured once.
    win::TManualClock clock(0, 2000);
    win::TClock* previous = win::gSetClockForTesting(&clock);
    struct TBox {
        std::string text;
        std::string caption;
        UINT type;
    };
    std::vector<TBox> boxes;
    // The hook records each message box instead of showing it and answers IDOK; hook and clock are
    // restored before any assertion, so a failed check cannot leave them installed.
    auto previousHook =
        mfc::gSetMessageBoxHook([&](const CString& text, const CString& caption, UINT type) {
            boxes.push_back({text.GetString(), caption.GetString(), type});
            return IDOK;
        });
    RunTimingBenchmark();
    mfc::gSetMessageBoxHook(previousHook);
    win::gSetClockForTesting(previous);

    const char* labels[] = {"++nStatic",
                            "++nVoliatileStatic",
                            "static int volatile nVoliatileStatic; ++nVoliatileStatic",
                            "MemoryBarrier()",
                            "InterlockedExchange (&nLong, 0)",
                            "Timer.GetSeconds()",
                            "TTimer()",
                            "gGetTimeInMs()",
                            "time (NULL)",
                            "TTimeOut2 (0.1)",
                            "TimeOut2.IsOverTheLimit()",
                            "TTimeOut()",
                            "TimeOut.IsOverTheLimit()"};
    ASSERT_EQ(boxes.size(), std::size(labels));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].caption, "Benchmarking");
        EXPECT_EQ(boxes[i].type, UINT(MB_OK));
        // Each text must begin with its label and a blank line, in the order the benchmark runs.
        EXPECT_EQ(boxes[i].text.rfind(std::string(labels[i]) + "\n\n", 0), 0u) << boxes[i].text;
    }
    // Two seconds for n = 2 runs: 1e9 ns each.
    EXPECT_EQ(boxes[0].text, "++nStatic\n\n1e+09 ns");
    // Three runs read the clock three times more: (2 + 6) s over 2 runs.
    EXPECT_EQ(boxes[5].text, "Timer.GetSeconds()\n\n4e+09 ns");
}

} // namespace
