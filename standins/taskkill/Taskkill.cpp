// "taskkill /S computer /PID n [/F]": ends a process of this computer (whatever computer is
// named) that belongs to this user. Process ids 0 and 1 are never signalled: kill() would reach
// a whole process group or init.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string pidText;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "/S" || argument == "/U" || argument == "/P") && i + 1 < argc) {
            ++i;
        } else if (argument == "/PID" && i + 1 < argc) {
            pidText = argv[++i];
        }
    }
    char* end = nullptr;
    const long pid = pidText.empty() ? -1 : std::strtol(pidText.c_str(), &end, 10);
    if (pidText.empty() || *end != '\0') {
        std::cerr << "ERROR: Invalid syntax. Type \"TASKKILL /?\" for usage." << std::endl;
        return 1;
    }
    if (pid <= 1 || kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        std::cerr << "ERROR: The process \"" << pidText << "\" not found." << std::endl;
        return 128;
    }
    std::cout << "SUCCESS: The process with PID " << pid << " has been terminated." << std::endl;
    return 0;
}
