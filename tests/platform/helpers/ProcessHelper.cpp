// A small program that the process tests start: it runs the commands of its command line in
// order and reports what it received and where it runs.
//
//   out TEXT | err TEXT    TEXT and a line break to standard output / error
//   bytes N | errbytes N   N bytes in lines of 64 to standard output / error
//   flood                  writes to standard output until it is stopped
//   exit N                 ends with exit code N
//   sleep MS               waits
//   args FILE              writes every argument (its own name first), each ended by a zero
//                          byte, to FILE ("-": standard output) and ends
//   cwd FILE               writes the working folder
//   fds FILE               writes the numbers of its open descriptors, separated by blanks
//   std FILE               writes what its descriptors 0 to 2 name ("/dev/null", "pipe:[12]",
//                          "-" for a closed one), separated by blanks
//   stdin                  reads standard input to its end and prints "stdin N"
//   env NAME               prints the variable's value, or "(unset)"
//   daemon MS FILE         leaves a child behind that holds the standard handles for MS
//                          milliseconds, and writes that child's id to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void WriteTo(const std::string& file, const std::string& data) {
    if (file == "-") {
        std::fwrite(data.data(), 1, data.size(), stdout);
        std::fflush(stdout);
        return;
    }
    std::ofstream out(file, std::ios::binary);
    out << data;
}

void WriteBytes(FILE* stream, long long count) {
    std::string line(63, ' ');
    for (int i = 0; i < 63; ++i)
        line[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    line += '\n';
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(count, 64));
        std::fwrite(line.data(), 1, n, stream);
        count -= static_cast<long long>(n);
    }
    std::fflush(stream);
}

std::string OpenDescriptors() {
    std::vector<int> numbers;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "?";
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) numbers.push_back(fd);
    }
    closedir(dir);
    std::string text;
    for (int fd : numbers)
        text += (text.empty() ? "" : " ") + std::to_string(fd);
    return text;
}

std::string StandardTargets() {
    std::string text;
    for (int fd = 0; fd < 3; ++fd) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        text +=
            (fd == 0 ? "" : " ") + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "-");
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (command == "out") {
            std::printf("%s\n", next().c_str());
            std::fflush(stdout);
        } else if (command == "err") {
            std::fprintf(stderr, "%s\n", next().c_str());
            std::fflush(stderr);
        } else if (command == "bytes") {
            WriteBytes(stdout, std::atoll(next().c_str()));
        } else if (command == "errbytes") {
            WriteBytes(stderr, std::atoll(next().c_str()));
        } else if (command == "flood") {
            for (;;)
                WriteBytes(stdout, 1 << 16);
        } else if (command == "exit") {
            return std::atoi(next().c_str());
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(next().c_str())));
        } else if (command == "args") {
            const std::string file = next();
            std::string data;
            for (int a = 0; a < argc; ++a) {
                data += argv[a];
                data += '\0';
            }
            WriteTo(file, data);
            return 0;
        } else if (command == "cwd") {
            const std::string file = next();
            char folder[4096];
            WriteTo(file, getcwd(folder, sizeof folder) ? folder : "?");
        } else if (command == "fds") {
            const std::string list = OpenDescriptors();
            WriteTo(next(), list);
        } else if (command == "std") {
            const std::string targets = StandardTargets();
            WriteTo(next(), targets);
        } else if (command == "stdin") {
            std::size_t total = 0;
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
                total += n;
            std::printf("stdin %zu\n", total);
            std::fflush(stdout);
        } else if (command == "env") {
            const char* value = std::getenv(next().c_str());
            std::printf("%s\n", value ? value : "(unset)");
            std::fflush(stdout);
        } else if (command == "daemon") {
            const long long ms = std::atoll(next().c_str());
            const std::string file = next();
            const pid_t child = fork();
            if (child == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                _exit(0);
            }
            WriteTo(file, std::to_string(child));
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 100;
        }
    }
    return 0;
}
