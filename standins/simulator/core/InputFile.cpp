#include "standins/simulator/core/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

} // namespace

bool gReadInputLines(const std::string& path, const std::string& what,
                     std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    const std::string named = what + " \"" + path + "\"";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "Cannot open " + named + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "Cannot read " + named + ": it is " + KindOf(status.st_mode);
        close(fd);
        return false;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxInputFileBytes) {
        error = "Cannot read " + named + ": it is longer than " +
                std::to_string(kMaxInputFileBytes >> 20) + " MiB";
        close(fd);
        return false;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "Cannot read " + named + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (text.size() + static_cast<std::size_t>(n) > kMaxInputFileBytes) {
            error = "Cannot read " + named + ": it is longer than " +
                    std::to_string(kMaxInputFileBytes >> 20) + " MiB";
            close(fd);
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return true;
}

bool gPathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

} // namespace standin
