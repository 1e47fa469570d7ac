// Lines about dropped requests, at most one a period for each cause, so that a peer that floods
// a server cannot flood its log too. The first drop of a quiet cause is written at once; the drops
// that follow within the period are counted, and the count goes out as one line when the period
// is over (Flush) or when the log is closed (FlushAll). Nothing is dropped without being counted.
//
//   Job-data request dropped: wrong or missing token (from 127.0.0.1:40404)
//   Job-data request dropped: wrong or missing token (37 times since the last line)
//
// The clock is a parameter, so that tests step it by hand.
//
// Thread rule: one thread at a time; the write function is called on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vknlib {

class TRateLimitedLog {
public:
    using TClock = std::chrono::steady_clock;
    using TNow = std::function<TClock::time_point()>;
    using TWrite = std::function<void(const std::string& line)>;

    // `subject` begins every line ("Job-data request"); `now` defaults to the steady clock.
    TRateLimitedLog(std::string subject, TClock::duration period, TWrite write, TNow now = nullptr);

    // One drop. `cause` is a fixed text, the key of its count; `detail` (who, from where) goes
    // into the line only when the drop is written at once.
    void Drop(const std::string& cause, const std::string& detail);
    // Writes the counts whose period is over; answers when the next waiting count falls due,
    // nothing when none waits.
    std::optional<TClock::time_point> Flush();
    // Writes every waiting count, due or not.
    void FlushAll();

private:
    struct TCause {
        TClock::time_point mLastLine;
        std::size_t mnWaiting = 0;
    };

    void WriteCount(const std::string& cause, TCause& state, TClock::time_point now);

    std::string msSubject;
    TClock::duration mPeriod;
    TWrite mWrite;
    TNow mNow;
    std::map<std::string, TCause> mCauses;
};

} // namespace vknlib
