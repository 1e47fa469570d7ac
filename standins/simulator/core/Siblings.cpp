#include "standins/simulator/core/Siblings.h"

#include "standins/simulator/core/Simulator.h"

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <ostream>
#include <spawn.h>
#include <sstream>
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

int gRunUtilities(const std::vector<std::string>& arguments, std::ostream& err) {
    std::string program = gSiblingPath(kUtilities);
    if (program.empty()) {
        err << "The simulator cannot find its own folder\n";
        return kExitUsage;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        err << "Cannot start \"" << program << "\"\n";
        return kExitUsage;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
