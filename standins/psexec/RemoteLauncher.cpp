// The remote launchers "psexec.exe" and "paexec.exe" (built with VARKON_PAEXEC): they take the
// tool's command line, "\\computer [-u user] [-p password] [-d] [-accepteula] [-nobanner]
// [-lo logfile] program [arguments]", and run the program on this computer, whatever computer is
// named. With -d the program is started detached and the tool ends at once, printing the
// program's process id ("... with process ID N."): PsExec's exit code is then that id (only its
// low byte survives here, and never 0), PAExec's 0. Without -d the tool waits and ends with the
// program's exit code, the program's output passing through. PAExec writes its messages to the
// -lo file too.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

#ifdef VARKON_PAEXEC
constexpr bool kPaExec = true;
#else
constexpr bool kPaExec = false;
#endif

struct TOptions {
    std::string msComputer;
    bool mbDetached = false;
    std::string msLogFile;
    std::vector<std::string> mProgram;
};

// A Windows path as this host names it: "Z:" is the Unix root and "\" separates; other texts
// (host paths, bare names) stay as they are.
std::string HostPath(std::string path) {
    const bool drive = path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':';
    if (drive) path.erase(0, 2);
    if (drive || (!path.empty() && path[0] == '\\'))
        for (char& c : path)
            if (c == '\\') c = '/';
    return path;
}

bool ParseArguments(int argc, char** argv, TOptions& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("\\\\", 0) == 0) {
            options.msComputer = argument.substr(2);
        } else if (argument == "-u" || argument == "-p" || argument == "-lo" || argument == "-w" ||
                   argument == "-n") {
            if (i + 1 >= argc) {
                error = "The option " + argument + " needs a value.";
                return false;
            }
            if (argument == "-lo") options.msLogFile = HostPath(argv[i + 1]);
            ++i;
        } else if (argument == "-d") {
            options.mbDetached = true;
        } else if (!argument.empty() && argument[0] == '-') {
            continue; // -accepteula, -nobanner, -i, -s, -h ...
        } else {
            break;
        }
    }
    if (i < argc) options.mProgram.push_back(HostPath(argv[i++]));
    for (; i < argc; ++i)
        options.mProgram.emplace_back(argv[i]);
    if (options.msComputer.empty())
        error = "No computer was named.";
    else if (options.mProgram.empty())
        error = "No program was named.";
    return error.empty();
}

void Report(const TOptions& options, const std::string& text, bool toError) {
    (toError ? std::cerr : std::cout) << text << std::endl;
    if (kPaExec && !options.msLogFile.empty()) {
        std::ofstream log(options.msLogFile, std::ios::app);
        log << text << '\n';
    }
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    std::string error;
    if (!ParseArguments(argc, argv, options, error)) {
        Report(options, error, true);
        return kPaExec ? -1 & 0xFF : 1;
    }
    std::vector<char*> arguments;
    for (std::string& argument : options.mProgram)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.mbDetached) {
        // The program outlives the tool: it gets a session of its own and none of the tool's
        // handles, so whoever reads the tool's output sees its end when the tool ends.
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    pid_t pid = 0;
    const int result =
        posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    const std::string program = options.mProgram[0];
    if (result != 0) {
        Report(options,
               "Error creating process " + program + " on " + options.msComputer + ": " +
                   std::string(strerror(result)),
               true);
        return kPaExec ? -1 & 0xFF : 2;
    }
    if (options.mbDetached) {
        Report(options,
               program + " started on " + options.msComputer + " with process ID " +
                   std::to_string(pid) + ".",
               false);
        if (kPaExec) return 0;
        return pid % 255 + 1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Report(options,
           program + " exited on " + options.msComputer + " with error code " +
               std::to_string(code) + ".",
           true);
    return code;
}
