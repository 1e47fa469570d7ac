#include "standins/simulator/core/Siblings.h"

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace standin {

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

bool gWriteParamsBeside(const std::string& netlist, const std::string& outputLog,
                        std::string& error) {
    std::string program = gSiblingPath(kUtilities);
    if (program.empty()) {
        error = "The simulator cannot find its own folder to write the params file";
        return false;
    }
    std::string option = "--write_params";
    std::vector<char*> argv{program.data(), option.data(), const_cast<char*>(netlist.c_str()),
                            const_cast<char*>(outputLog.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        error = "Cannot start \"" + program + "\" to write the params file";
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "The params file beside \"" + outputLog + "\" could not be written";
        return false;
    }
    return true;
}

} // namespace standin
