// The adapter over ngspice, driven directly: when a background run counts as running, and what a
// released adapter leaves for the next run of the process.
#include "standins/simulator/core/Ngspice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using standin::TNgspice;

const std::vector<std::string> kRcDeck = {
    "rc", "V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)", "R1 in out 1k", "C1 out 0 1n", ".tran 10n 20u",
    ".end"};

// Keeps the calling thread, and the threads it starts, on the processor it is on.
class TOneProcessor {
public:
    TOneProcessor() {
        mbSaved = pthread_getaffinity_np(pthread_self(), sizeof mSaved, &mSaved) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~TOneProcessor() {
        if (mbSaved) pthread_setaffinity_np(pthread_self(), sizeof mSaved, &mSaved);
    }
    TOneProcessor(const TOneProcessor&) = delete;
    TOneProcessor& operator=(const TOneProcessor&) = delete;

private:
    cpu_set_t mSaved{};
    bool mbSaved = false;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs one command to its end and returns what ngspice printed.
std::vector<std::string> RunToEnd(TNgspice& engine, const std::string& command) {
    EXPECT_TRUE(engine.RunInBackground(command)) << command;
    EXPECT_TRUE(engine.WaitUntilEnded(60s)) << command;
    return engine.TakeEvents().mOutput;
}

TEST(NgspiceTest, ARunCountsAsRunningFromItsStartUntilItsThreadReportsTheEnd) {
    // On one processor the new background thread seldom gets to run before the call that started
    // it returns: the moment in which ngspice itself does not know yet that it runs.
    TOneProcessor pinned;
    TNgspice& engine = TNgspice::gShared();
    std::string error;
    ASSERT_TRUE(engine.Acquire(error)) << error;
    ASSERT_TRUE(engine.LoadCircuit(kRcDeck));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(engine.RunInBackground("run"));
        EXPECT_TRUE(engine.IsRunning()) << "start " << i;
        ASSERT_TRUE(engine.WaitUntilEnded(60s));
        EXPECT_FALSE(engine.IsRunning());
    }
    EXPECT_EQ(engine.GetCurrentPlot().substr(0, 4), "tran");
    engine.Release();
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

TEST(NgspiceTest, TheNextRunFindsNgspiceAsAFreshCopy) {
    TNgspice& engine = TNgspice::gShared();
    std::string error;
    ASSERT_TRUE(engine.Acquire(error)) << error;
    const std::vector<std::string> greeting = engine.TakeEvents().mOutput;
    EXPECT_TRUE(AnyContains(greeting, "ngspice")) << "each run's log begins with the greeting";
    const std::vector<std::string> fresh = RunToEnd(engine, "print sunif(0)");
    engine.Release();

    // What a run adds is taken away again; what it changes brings a fresh copy.
    const std::vector<std::vector<std::string>> runs = {
        {"set stale_flag", "set stale_value = 3", "define stale_fn(x) x*2",
         "alias stale_alias echo", "setplot const", "let stale_const = 5", "setseed 42",
         // An unfinished block would take in every command that follows.
         "while 1"},
        {"set history = 5", "set sourcepath = ( /nowhere )"},
    };
    for (const std::vector<std::string>& commands : runs) {
        ASSERT_TRUE(engine.Acquire(error)) << error;
        EXPECT_EQ(engine.TakeEvents().mOutput, greeting);
        ASSERT_TRUE(engine.LoadCircuit(kRcDeck));
        RunToEnd(engine, "run");
        for (const std::string& command : commands)
            RunToEnd(engine, command);
        engine.Release();

        ASSERT_TRUE(engine.Acquire(error)) << error;
        engine.TakeEvents();
        const std::string after = "after \"" + commands.front() + "\"";
        EXPECT_EQ(engine.GetCurrentPlot(), "const") << after << ": no plot is left";
        EXPECT_TRUE(AnyContains(RunToEnd(engine, "remcirc"), "no circuit loaded"))
            << after << ": no circuit is left";
        EXPECT_TRUE(HasLine(RunToEnd(engine, "echo $?stale_flag $?stale_value"), "0 0")) << after;
        EXPECT_FALSE(AnyContains(RunToEnd(engine, "define"), "stale_fn")) << after;
        EXPECT_FALSE(AnyContains(RunToEnd(engine, "alias"), "stale_alias")) << after;
        EXPECT_FALSE(AnyContains(RunToEnd(engine, "display"), "stale_const")) << after;
        EXPECT_TRUE(HasLine(RunToEnd(engine, "echo $history"), "10000")) << after;
        EXPECT_FALSE(AnyContains(RunToEnd(engine, "echo $sourcepath"), "nowhere")) << after;
        EXPECT_EQ(RunToEnd(engine, "print sunif(0)"), fresh)
            << after << ": the random numbers start afresh";
        engine.Release();
    }
}

TEST(NgspiceTest, OneRunAtATimeHoldsTheAdapter) {
    TNgspice& engine = TNgspice::gShared();
    std::string error;
    ASSERT_TRUE(engine.Acquire(error)) << error;
    std::string second;
    EXPECT_FALSE(engine.Acquire(second));
    EXPECT_NE(second.find("in use"), std::string::npos) << second;
    engine.Release();
    EXPECT_TRUE(engine.Acquire(error)) << error;
    engine.Release();
}

} // namespace
