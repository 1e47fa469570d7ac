/*
 * Keeps a count of dropped requests for each cause. Drop writes a line at once when a cause is new
 * or its period has run out, and otherwise only counts. Flush and FlushAll turn the waiting counts
 * into single lines through WriteCount, which clears the count and restarts the period. Each call
 * reads mNow once and measures every cause against the time of its last written line.
 */
#include "platform/vknlib/RateLimitedLog.h"

#include <utility>

namespace vknlib {

TRateLimitedLog::TRateLimitedLog(std::string subject, TClock::duration period, TWrite write,
                                 TNow now)
    : msSubject(std::move(subject)), mPeriod(period), mWrite(std::move(write)),
      mNow(now ? std::move(now) : TNow(&TClock::now)) {}

void TRateLimitedLog::Drop(const std::string& cause, const std::string& detail) {
    const TClock::time_point now = mNow();
    // try_emplace creates a TCause only for a cause not seen before. Then `first` is true, so the
    // period test below is skipped.
    const auto [entry, first] = mCauses.try_emplace(cause);
    TCause& state = entry->second;
    // With a period of 10 s and a last line at t=100, a drop at t=105 only raises the count. A
    // drop at t=110 goes on, because 10 is not less than 10.
    if (!first && now - state.mLastLine < mPeriod) {
        ++state.mnWaiting;
        return;
    }
    // A period is over: this drop goes out now, with those still counted if any.
    if (state.mnWaiting > 0) {
        // This drop joins the count, so 3 waiting plus this one writes "4 times". Its detail is
        // not written.
        ++state.mnWaiting;
        WriteCount(cause, state, now);
        return;
    }
    // Restarts the period, so drops that follow within it are counted instead of written.
    state.mLastLine = now;
    if (mWrite)
        mWrite(msSubject + " dropped: " + cause + (detail.empty() ? "" : " (" + detail + ")"));
}

std::optional<TRateLimitedLog::TClock::time_point> TRateLimitedLog::Flush() {
    const TClock::time_point now = mNow();
    std::optional<TClock::time_point> next;
    for (auto& [cause, state] : mCauses) {
        if (state.mnWaiting == 0) continue;
        const TClock::time_point due = state.mLastLine + mPeriod;
        if (now >= due)
            WriteCount(cause, state, now);
        else if (!next || due < *next)
            next = due;
    }
    return next;
}

void TRateLimitedLog::FlushAll() {
    const TClock::time_point now = mNow();
    for (auto& [cause, state] : mCauses)
        if (state.mnWaiting > 0) WriteCount(cause, state, now);
}

void TRateLimitedLog::WriteCount(const std::string& cause, TCause& state, TClock::time_point now) {
    const std::size_t count = state.mnWaiting;
    state.mnWaiting = 0;
    // A count line also restarts the period, so later drops are held for another full period.
    state.mLastLine = now;
    if (mWrite)
        mWrite(msSubject + " dropped: " + cause + " (" + std::to_string(count) +
               (count == 1 ? " time" : " times") + " since the last line)");
}

} // namespace vknlib
