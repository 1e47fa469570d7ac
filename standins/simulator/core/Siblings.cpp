#include "standins/simulator/core/Siblings.h"

#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/core/Simulator.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace standin {

namespace {

// How often the wait for the utilities looks whether they have ended.
constexpr int kEndCheckMilliseconds = 100;

} // namespace

// The loader knows a program by the name it was started under, which may be relative to a folder
// it has left: the kernel's name for it is taken instead.
std::string gSiblingPath(const char* name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gSiblingPath), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    if (path.empty() || path[0] != '/' || path == program_invocation_name) {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return std::string();
        path.assign(self, static_cast<std::size_t>(length));
    }
    return path.substr(0, path.rfind('/')) + "/" + name;
}

int gRunUtilities(const std::vector<std::string>& arguments, std::ostream& err) {
    TChildStart start;
    start.msProgram = gSiblingPath(kUtilities);
    if (start.msProgram.empty()) {
        err << "The simulator cannot find its own folder\n";
        return kExitUsage;
    }
    start.mArguments = arguments;
    start.mnOutput = kInheritDescriptor;
    // Their error text goes where the caller wants it: into a failure's reason, in the library.
    int errors[2] = {-1, -1};
    bool made = pipe2(errors, O_CLOEXEC) == 0;
    for (int* fd : {&errors[0], &errors[1]})
        if (made && (*fd = gAboveStandardDescriptors(*fd)) < 0) made = false;
    if (!made) {
        for (const int fd : errors)
            if (fd >= 0) close(fd);
        err << "Cannot start \"" << start.msProgram << "\": " << std::strerror(errno) << '\n';
        return kExitUsage;
    }
    start.mnError = errors[1];
    pid_t pid = 0;
    std::string error;
    const bool started = gStartChild(start, gChildCleanups(), pid, error);
    close(errors[1]);
    if (!started) {
        close(errors[0]);
        err << "The utilities cannot be started: " << error << '\n';
        return kExitUsage;
    }
    // Read until the utilities have ended; a program they left behind may hold the pipe open, so
    // what came before their end is read, and no more.
    char buffer[4096];
    for (;;) {
        pollfd ready{errors[0], POLLIN, 0};
        if (poll(&ready, 1, kEndCheckMilliseconds) > 0) {
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            if (n > 0) err.write(buffer, n);
            if (n == 0) break;
        }
        if (!gHasChildEnded(pid)) continue;
        gReadWaiting(errors[0], [&err](const char* bytes, std::size_t size) {
            err.write(bytes, static_cast<std::streamsize>(size));
        });
        break;
    }
    close(errors[0]);
    const int status = gEndChild(pid, false);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed;
}

bool gWriteParamsBeside(const std::string& netlist, const std::string& outputLog,
                        std::string& error) {
    std::ostringstream err;
    const int code = gRunUtilities({"--write_params", netlist, outputLog}, err);
    if (code == kExitSuccess) return true;
    error = err.str().empty() ? "The params file beside \"" + outputLog + "\" could not be written"
                              : err.str();
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    return false;
}

} // namespace standin
