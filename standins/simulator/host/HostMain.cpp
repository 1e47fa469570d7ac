// "vkn_ngspice": the process that holds ngspice for one run of the simulator, which starts it with
// the stream socket to it as descriptor 3 (core/HostProtocol.h).
#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/host/HostRun.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main() {
    // A simulator that ends, however it ends, takes its ngspice with it.
    standin::gEndWithParent();
    // What a deck starts (a shell command, in the background too) does not hold the simulator's
    // socket: the run's end is not held up by it. Its output goes where ngspice's goes.
    fcntl(3, F_SETFD, FD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit fails a write instead of ending the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    standin::host::THostInput input;
    std::string error;
    if (!standin::host::gReadHostInput(3, input, error)) {
        // Said on its own output, which the simulator logs.
        std::fprintf(stderr, "vkn_ngspice: %s\n", error.c_str());
        return 2;
    }
    const int code = standin::host::gRunHost(3, input);
    // ngspice's own tear-down is not needed: the process ends here.
    _exit(code);
}
