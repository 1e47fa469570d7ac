// Stopwatches, time-outs and wall-clock helpers. Times are seconds as double unless a name says
// otherwise. The stopwatches read the performance counter (platform/win/PerformanceCounter.h),
// so tests drive them with a manual clock.
//
// Thread rule: a TTimer or TTimeOut2 belongs to one thread. A TTimeOut is created, read and
// destroyed by one thread; its worker only ever sets the flag.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

// A stopwatch that can be paused, resumed, stopped for good, read lap by lap and merged with
// another. Raw seconds run from the start, pauses included; measured seconds leave the pauses
// out. A stopped timer is frozen at its last measured time for the report, laps and deadlines.
class TTimer {
public:
    TTimer();

    // The measured seconds now, kept as the last seconds; reads the clock even when stopped.
    double GetSeconds();
    // The measured seconds since the last reading; 0.0 once stopped.
    double Lap();
    // As Lap, and stops the timer; 0.0 when it already was.
    double Stop();
    void Pause();
    void Resume();
    bool IsPaused() const { return mdPauseStart >= 0.0; }
    bool IsStopped() const { return mbStopped; }
    // All pauses, the one in progress included.
    double GetPausedSeconds() const;
    double GetRawSeconds() const;
    // Starts again from zero (paused at zero when asked); the second count survives. A stopped
    // timer stays as it is.
    void Restart(bool startPaused = false);

    ULONGLONG IncrementCount() { return ++mnCount; }
    ULONGLONG GetCount() const { return mnCount; }
    ULONGLONG IncrementCount2() { return ++mnCount2; }
    // Never goes below zero.
    ULONGLONG DecrementCount2() { return mnCount2 > 0 ? --mnCount2 : 0; }
    ULONGLONG GetCount2() const { return mnCount2; }

    // Takes over another timer's time: this timer's start moves earlier by the other's time
    // (pauses included), and the other's paused and last seconds are added to this one's.
    void Add(const TTimer& other);
    // "name: 1.5 3"; with style 2 a tab goes before the seconds and before the count.
    CStringU Report(const CStringU& name, int style = 0);

protected:
    double MeasuredSeconds() const;

    bool mbStopped = false;
    LONGLONG mnFrequency = 1;
    LONGLONG mnStart = 0;
    double mdLastSeconds = 0.0;
    double mdPausedSeconds = 0.0;
    double mdPauseStart = -1.0; // raw seconds at which the pause in progress began
    ULONGLONG mnCount = 0;
    ULONGLONG mnCount2 = 0;
};

// Raises its flag from a worker thread once the time-out has passed on the clock in use.
// 0xFFFFFFFF milliseconds never pass. Destruction wakes the worker and waits for it, so it
// returns at once, whatever time is left.
class TTimeOut {
public:
    explicit TTimeOut(DWORD milliseconds = 100);
    ~TTimeOut();
    TTimeOut(const TTimeOut&) = delete;
    TTimeOut& operator=(const TTimeOut&) = delete;

    bool IsOverTheLimit() const { return mbOverTheLimit.load(std::memory_order_acquire); }
    void SetOverTheLimit() { mbOverTheLimit.store(true, std::memory_order_release); }

private:
    DWORD mnTimeOutMs;
    std::atomic<bool> mbOverTheLimit{false};
    std::atomic<bool> mbStop{false}; // set, under mMutex, by the destructor
    std::mutex mMutex;
    std::condition_variable mWake;
    std::thread mWorker;
};

// A deadline on a timer, tested by reading the clock.
class TTimeOut2 : public TTimer {
public:
    explicit TTimeOut2(double seconds);
    // 0xFFFFFFFF milliseconds is never reached.
    explicit TTimeOut2(DWORD milliseconds);

    bool IsOverTheLimit();
    // The deadline becomes now, so the test answers true from then on.
    void SetOverTheLimit();

private:
    // The measured seconds now, or the frozen last seconds of a stopped timer.
    double Now();

    double mdDeadline = 0.0;
};

// Seconds since 1970 with millisecond resolution.
double gGetTimeInMs();
// The local date and time in the C library's asctime form ("Thu Jan  1 00:00:00 1970"), without
// its line end; English names whatever the locale.
CStringU gGetDateTimeText();
CStringU gGetDateTimeText(std::time_t time);
// Rounded half away from zero; NaN gives 0 and values beyond the range the nearest limit.
LONGLONG gRoundToInt64(double value);

// Measures the cost of the timing operations and shows each in a message box titled
// "Benchmarking". Takes about two seconds per operation on the machine's clock.
void RunTimingBenchmark();
