// "vkn_ngspice": the process that holds ngspice for one run of the simulator, which starts it with
// the stream socket to it as descriptor 3 (core/HostProtocol.h). With "--commands" it lists the
// commands of ngspice's interpreter as its library holds them, each with its class in a run with
// protected blocks (host/protection/CommandTable.h), and ends.
#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/host/protection/CommandTable.h"
#include "standins/simulator/host/HostRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int ListCommands() {
    std::vector<std::pair<std::string, bool>> commands;
    std::string error;
    if (!standin::host::gLibraryCommands(commands, error)) {
        std::fprintf(stderr, "vkn_ngspice: %s\n", error.c_str());
        return 1;
    }
    for (const auto& [name, hasFunction] : commands) {
        const standin::host::TCommandClass* known = standin::host::gCommandClass(name);
        const char* kind = !known                                                   ? "unclassified"
                           : known->meKind == standin::host::TeCommandKind::kMasked ? "masked"
                           : known->meKind == standin::host::TeCommandKind::kAnalysis ? "analysis"
                           : known->meKind == standin::host::TeCommandKind::kRefused
                               ? "refused"
                               : "unreachable";
        std::printf("%s %s%s\n", name.c_str(), kind, hasFunction ? "" : " structure");
    }
    return 0;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// ngspice's library loses blocks of its own, as its batch program does, which the leak check
// passes over by library (scripts/lsan.supp). Each allocation keeps only the function that made
// it: a longer stack of a block that the host's own code loses in a call from ngspice would run
// into the library and be passed over too. ASAN_OPTIONS may ask for more when a report needs it.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=2";
}
#endif

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--commands") return ListCommands();
    // A simulator that ends, however it ends, takes its ngspice with it.
    standin::gEndWithParent();
    // What a deck starts (a shell command, in the background too) does not hold the simulator's
    // socket: the run's end is not held up by it. Its output goes where ngspice's goes.
    if (fcntl(3, F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "vkn_ngspice: cannot keep the simulator's socket from what a deck "
                             "starts: %s\n",
                     std::strerror(errno));
        return 2;
    }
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
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own leak check runs at exit, which _exit passes over. A leak ends the
    // process here with the sanitizer's report.
    __lsan_do_leak_check();
#endif
    // ngspice's own tear-down is not needed: the process ends here.
    _exit(code);
}
