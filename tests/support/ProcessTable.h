// The system's process table as /proc shows it, for tests that look for the processes a program
// started: by parent, by command line, by their state. A process that ends while it is looked at
// reads as gone.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// What a file holds; of a /proc file whose process ends meanwhile, what was read before.
inline std::string gReadAll(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

inline std::string gProcFile(pid_t pid, const char* name) {
    return gReadAll("/proc/" + std::to_string(pid) + "/" + name);
}

// The fields of /proc/PID/stat from field 3 (the state) on, after the command name in
// parentheses; empty when the process is gone.
inline std::vector<std::string> gStatFields(pid_t pid) {
    const std::string stat = gProcFile(pid, "stat");
    const std::size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos || close + 2 >= stat.size()) return fields;
    std::istringstream rest(stat.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// Neither gone nor a zombie.
inline bool gIsAlive(pid_t pid) {
    const std::vector<std::string> fields = gStatFields(pid);
    return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

// The command name, as the kernel keeps it (at most 15 bytes), without its line end.
inline std::string gCommandName(pid_t pid) {
    std::string name = gProcFile(pid, "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Every process there is now.
inline std::vector<pid_t> gAllProcesses() {
    std::vector<pid_t> pids;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const std::string name = entry->d_name;
            if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
                pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
        closedir(proc);
    }
    return pids;
}

// The live children of `parent`, of that command name when one is given.
inline std::vector<pid_t> gChildrenOf(pid_t parent, const std::string& name = {}) {
    std::vector<pid_t> found;
    for (const pid_t pid : gAllProcesses()) {
        const std::vector<std::string> fields = gStatFields(pid);
        if (fields.size() < 2 || std::stol(fields[1]) != parent || !gIsAlive(pid)) continue;
        if (name.empty() || gCommandName(pid) == name) found.push_back(pid);
    }
    return found;
}

// The live processes whose command line (arguments ended by zero bytes) holds `part`.
inline std::vector<pid_t> gProcessesRunning(const std::string& part) {
    std::vector<pid_t> found;
    for (const pid_t pid : gAllProcesses())
        if (gProcFile(pid, "cmdline").find(part) != std::string::npos && gIsAlive(pid))
            found.push_back(pid);
    return found;
}

} // namespace testsupport
