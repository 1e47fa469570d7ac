// A FIFO put where a program opens a file would hold a blocking open until a peer came. A test
// runs the call on a thread of its own: when it has not returned within the patience, the FIFO is
// opened once from here, which lets the stuck open go on, and the call is counted as held up.
#pragma once

#include "tests/support/Patience.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// Makes a FIFO of this user at the path; false when it cannot.
inline bool gMakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}

// True when `call` returned within the patience though a FIFO stood at `fifo`.
inline bool gReturnsDespiteFifo(const std::string& fifo, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(kPatience) == std::future_status::ready) {
        done.get();
        return true;
    }
    // The stuck side wakes once a partner has come, even when it has gone again; a writer then
    // meets no reader, which must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    const int partner = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (partner >= 0) close(partner);
    done.wait();
    return false;
}

} // namespace testsupport
