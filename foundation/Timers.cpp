/*
 * Measures time on the performance counter and builds deadlines on it. TTimer turns counter ticks
 * since its start into raw seconds, then subtracts finished and running pauses to get measured
 * seconds. TTimeOut2 compares those seconds against a fixed deadline on each test. TTimeOut hands
 * the wait to a worker thread, which sleeps on the clock until the deadline or the destructor's
 * stop request and then raises an atomic flag. Wall-clock helpers format the time and round
 * doubles, and a benchmark shows what each operation costs.
 */
#include "foundation/Timers.h"

#include "foundation/Format.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win/PerformanceCounter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

LONGLONG ReadCounter() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

LONGLONG ReadFrequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    // A frequency of zero would make every raw reading a division by zero, so it is read as 1.
    return value.QuadPart > 0 ? value.QuadPart : 1;
}

} // namespace

// ---- TTimer

TTimer::TTimer() : mnFrequency(ReadFrequency()), mnStart(ReadCounter()) {}

double TTimer::GetRawSeconds() const {
    return static_cast<double>(ReadCounter() - mnStart) / static_cast<double>(mnFrequency);
}

double TTimer::MeasuredSeconds() const {
    const double raw = GetRawSeconds();
    double seconds = raw - mdPausedSeconds;
    // Measured time drops the completed pauses and the running one: raw 10 s, 2 s paused before,
    // and a pause begun at raw 7 give 10 - 2 - 3 = 5 s.
    if (IsPaused()) seconds -= raw - mdPauseStart;
    return seconds;
}

double TTimer::GetSeconds() {
    mdLastSeconds = MeasuredSeconds();
    return mdLastSeconds;
}

double TTimer::Lap() {
    if (mbStopped) return 0.0;
    const double now = MeasuredSeconds();
    // The lap is measured against the last reading of GetSeconds, Lap or Stop, so a GetSeconds
    // call in between shortens the next lap.
    const double lap = now - mdLastSeconds;
    mdLastSeconds = now;
    return lap;
}

double TTimer::Stop() {
    if (mbStopped) return 0.0;
    const double lap = Lap();
    mbStopped = true;
    return lap;
}

void TTimer::Pause() {
    if (!mbStopped && !IsPaused()) mdPauseStart = GetRawSeconds();
}

void TTimer::Resume() {
    if (!mbStopped && IsPaused()) {
        // A pause start of -1 marks no pause, so the finished pause's length is added to the
        // paused seconds before the start is cleared.
        mdPausedSeconds += GetRawSeconds() - mdPauseStart;
        mdPauseStart = -1.0;
    }
}

double TTimer::GetPausedSeconds() const {
    return IsPaused() ? mdPausedSeconds + GetRawSeconds() - mdPauseStart : mdPausedSeconds;
}

void TTimer::Restart(bool startPaused) {
    if (mbStopped) return;
    mnFrequency = ReadFrequency();
    mnStart = ReadCounter();
    mdLastSeconds = 0.0;
    mdPausedSeconds = 0.0;
    // A pause start at raw 0 keeps the measured seconds at zero until Resume.
    mdPauseStart = startPaused ? 0.0 : -1.0;
    mnCount = 0;
}

void TTimer::Add(const TTimer& other) {
    const double otherSeconds = other.mbStopped ? other.mdLastSeconds : other.GetRawSeconds();
    // The other's seconds become ticks of this clock, so raw readings here grow by them: 3 s at
    // frequency 10000000 moves the start back 30000000 ticks.
    mnStart -= gRoundToInt64(otherSeconds * static_cast<double>(mnFrequency));
    mdPausedSeconds += other.GetPausedSeconds();
    mdLastSeconds += other.mdLastSeconds;
}

CStringU TTimer::Report(const CStringU& name, int style) {
    const char* separator = style == 2 ? "\t" : "";
    const ULONGLONG count = GetCount();
    // A stopped timer reports its frozen last seconds; otherwise the reading also becomes the last
    // seconds.
    const double seconds = mbStopped ? mdLastSeconds : GetSeconds();
    return gFormatU("%s: %s%g %s%Iu", name, separator, seconds, separator, count);
}

// ---- TTimeOut

TTimeOut::TTimeOut(DWORD milliseconds) : mnTimeOutMs(milliseconds) {
    if (milliseconds == 0xFFFFFFFF) return; // never: no worker needed
    win::TClock& clock = win::gGetClock();
    const std::int64_t deadline =
        clock.GetTicks() + static_cast<std::int64_t>(milliseconds) * clock.GetFrequency() / 1000;
    try {
        // The worker captures this, so the destructor has to join it before any member goes away.
        mWorker = std::thread([this, &clock, deadline] {
            clock.WaitUntil(mMutex, mWake, deadline,
                            [this] { return mbStop.load(std::memory_order_acquire); });
            // Woken by the owner or by the time: either way the watch is over.
            SetOverTheLimit();
        });
    } catch (const std::system_error&) {
        // Without a worker nobody would ever raise the flag; better too early than never.
        SetOverTheLimit();
    }
}

TTimeOut::~TTimeOut() {
    if (!mWorker.joinable()) return;
    {
        // Setting the stop flag under the mutex keeps it from falling between the worker's test of
        // the predicate and its wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mMutex);
        mbStop.store(true, std::memory_order_release);
    }
    mWake.notify_all();
    mWorker.join();
}

// ---- TTimeOut2

TTimeOut2::TTimeOut2(double seconds) {
    mdDeadline = Now() + seconds;
}

TTimeOut2::TTimeOut2(DWORD milliseconds) {
    // The deadline counts in this timer's measured seconds; 1e100 seconds is beyond any reading,
    // so 0xFFFFFFFF never expires.
    mdDeadline = milliseconds == 0xFFFFFFFF ? 1e100 : milliseconds * 0.001 + Now();
}

double TTimeOut2::Now() {
    return mbStopped ? mdLastSeconds : GetSeconds();
}

bool TTimeOut2::IsOverTheLimit() {
    return Now() >= mdDeadline;
}

void TTimeOut2::SetOverTheLimit() {
    mdDeadline = Now();
}

// ---- wall clock and numbers

double gGetTimeInMs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Whole seconds and the millisecond remainder are converted separately: 1234567 ms gives 1234
    // + 0.567.
    return static_cast<double>(milliseconds / 1000) +
           static_cast<double>(milliseconds % 1000) * 0.001;
}

CStringU gGetDateTimeText() {
    return gGetDateTimeText(std::time(nullptr));
}

CStringU gGetDateTimeText(std::time_t time) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    // These range checks keep the day and month indices inside the name tables.
    if (!localtime_r(&time, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11)
        return CStringU();
    char text[64];
    // The day takes three places, so a one-digit day gets two blanks, as in asctime.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  1900 + local.tm_year);
    return CStringU(text);
}

LONGLONG gRoundToInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double beyond the range; every double below it converts exactly.
    if (value >= 9223372036854775808.0) return std::numeric_limits<LONGLONG>::max();
    // -2^63 itself fits, so only values below it clamp to the minimum.
    if (value < -9223372036854775808.0) return std::numeric_limits<LONGLONG>::min();
    return std::llround(value);
}

// ---- benchmark

namespace {

int snStatic;
// Because it is volatile, every benchmark run really reads and stores memory.
volatile int snVolatileStatic;

// Runs the operation n + 1 times, doubling n until that takes two seconds; the cost per run in
// nanoseconds, cut to two decimals.
template <typename Operation>
double MeasureCost(TTimer& timer, Operation operation) {
    constexpr ULONGLONG kMaxRuns = 1000000000;
    double seconds = 0.0;
    ULONGLONG n = 2;
    for (;; n *= 2) {
        timer.Restart(timer.IsPaused());
        for (ULONGLONG i = 0; i < n + 1; ++i)
            operation();
        seconds = timer.GetSeconds();
        // n doubles from 2; kMaxRuns ends the rounds for an operation too cheap to reach two
        // seconds.
        if (seconds >= 2.0 || n >= kMaxRuns) break;
    }
    // 2.5 s over n = 134217728 gives 18.626... ns, floored to 18.62.
    return std::floor(seconds * 1e9 / static_cast<double>(n) * 100.0) / 100.0;
}

template <typename Operation>
void ShowCost(TTimer& timer, const char* label, Operation operation) {
    const double cost = MeasureCost(timer, operation);
    CString text(label);
    text += gFormatA("\n\n%g ns", cost);
    mfc::gMessageBox(nullptr, text, "Benchmarking", MB_OK);
}

} // namespace

void RunTimingBenchmark() {
    TTimer timer;
    ShowCost(timer, "++nStatic", [] { ++snStatic; });
    ShowCost(timer, "++nVoliatileStatic", [] { snVolatileStatic = snVolatileStatic + 1; });
    ShowCost(timer, "static int volatile nVoliatileStatic; ++nVoliatileStatic", [] {
        static volatile int nLocal;
        nLocal = nLocal + 1;
    });
    ShowCost(timer, "MemoryBarrier()", [] { std::atomic_thread_fence(std::memory_order_seq_cst); });
    std::atomic<LONG> nLong{0};
    ShowCost(timer, "InterlockedExchange (&nLong, 0)", [&] { nLong.exchange(0); });
    // Objects made outside a lambda leave only the call itself in the measured loop.
    TTimer measured;
    ShowCost(timer, "Timer.GetSeconds()", [&] { measured.GetSeconds(); });
    ShowCost(timer, "TTimer()", [] { TTimer constructed; });
    ShowCost(timer, "gGetTimeInMs()", [] { gGetTimeInMs(); });
    ShowCost(timer, "time (NULL)", [] { std::time(nullptr); });
    ShowCost(timer, "TTimeOut2 (0.1)", [] { TTimeOut2 deadline(0.1); });
    TTimeOut2 deadline(0.1);
    ShowCost(timer, "TimeOut2.IsOverTheLimit()", [&] { deadline.IsOverTheLimit(); });
    // Each run starts a worker thread, which the destructor wakes and joins at once.
    ShowCost(timer, "TTimeOut()", [] { TTimeOut timeOut(100); });
    TTimeOut timeOut(100);
    ShowCost(timer, "TimeOut.IsOverTheLimit()", [&] { timeOut.IsOverTheLimit(); });
}
