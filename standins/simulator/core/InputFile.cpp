/*
 * Reads input files a line at a time through one buffer that holds the unread tail of what has
 * been read. Open checks the file and sizes the buffer. Next cuts lines out of the buffer and
 * refills it with read(), moving an unfinished line to the front and doubling the buffer when one
 * line fills it. The size bound is checked twice: against fstat's size at open, and against the
 * bytes read. A read error or the bound ends the reading, with msError set. gReadInputLines drives
 * one TInputLines to its end.
 */
#include "standins/simulator/core/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

// Pieces this large keep the system calls few and the memory small.
constexpr std::size_t kPieceBytes = 256 * 1024;

// Names the kind of file that Open refuses. When fstat itself failed, the zeroed mode falls
// through to "not a regular file".
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// kMaxInputFileBytes >> 20 gives the bound in MiB: 1 << 30 bytes reads as 1024 MiB.
std::string TooLong(const std::string& named) {
    return "Cannot read " + named + ": it is longer than " +
           std::to_string(kMaxInputFileBytes >> 20) + " MiB";
}

} // namespace

TInputLines::~TInputLines() {
    Close();
}

void TInputLines::Close() {
    if (mnFd >= 0) close(mnFd);
    mnFd = -1;
}

// Every field is reset before anything can fail, so one TInputLines can be opened again for
// another file. The buffer is kept and only ever grown.
bool TInputLines::Open(const std::string& path, const std::string& what, std::string& error) {
    Close();
    msNamed = what + " \"" + path + "\"";
    mnStart = mnEnd = 0;
    mnRead = 0;
    mbEnded = false;
    msError.clear();
    // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer, and the fstat
    // check below then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "Cannot open " + msNamed + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "Cannot read " + msNamed + ": it is " + KindOf(status.st_mode);
        close(fd);
        return false;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxInputFileBytes) {
        error = TooLong(msNamed);
        close(fd);
        return false;
    }
    mnFd = fd;
    // A small file needs no more than its size: an include tree has many.
    const std::size_t wanted = std::min(kPieceBytes, static_cast<std::size_t>(status.st_size) + 1);
    // A 100-byte file asks for 101 bytes, so the whole file fits with room left for the read that
    // finds its end. A file of 256 KiB or more gets 256 KiB.
    if (mnCapacity < wanted) Grow(wanted);
    return true;
}

// Only the unread bytes are kept. They move to the front of the new buffer, so mnStart becomes 0
// and mnEnd becomes their count.
void TInputLines::Grow(std::size_t capacity) {
    std::unique_ptr<char[]> buffer(new char[capacity]);
    if (mnEnd > mnStart) std::memcpy(buffer.get(), mpBuffer.get() + mnStart, mnEnd - mnStart);
    mnEnd -= mnStart;
    mnStart = 0;
    mpBuffer = std::move(buffer);
    mnCapacity = capacity;
}

bool TInputLines::Next(std::string_view& line) {
    for (;;) {
        const char* data = mpBuffer.get();
        const void* newline =
            mnEnd > mnStart ? std::memchr(data + mnStart, '\n', mnEnd - mnStart) : nullptr;
        if (newline) {
            std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(newline) - data);
            const std::size_t next = stop + 1;
            // The check stop > mnStart keeps an empty line from looking back into the bytes of the
            // previous line.
            if (stop > mnStart && data[stop - 1] == '\r') --stop;
            line = std::string_view(data + mnStart, stop - mnStart);
            mnStart = next;
            return true;
        }
        // After end of file, or after a failed read closed the descriptor, the bytes left without
        // a final newline are the last line. Once they are handed out, mnStart == mnEnd and the
        // next call returns false.
        if (mbEnded || mnFd < 0) {
            if (mnStart == mnEnd) return false;
            std::size_t stop = mnEnd;
            if (data[stop - 1] == '\r') --stop;
            line = std::string_view(data + mnStart, stop - mnStart);
            mnStart = mnEnd;
            return true;
        }
        // The line begun goes to the front; a line longer than the buffer doubles it.
        if (mnStart > 0) {
            std::memmove(mpBuffer.get(), data + mnStart, mnEnd - mnStart);
            mnEnd -= mnStart;
            mnStart = 0;
        }
        // Only a buffer holding one unfinished line grows: 101 bytes become 4096, then 8192, and
        // so on.
        if (mnEnd == mnCapacity) Grow(std::max<std::size_t>(mnCapacity * 2, 4096));
        const ssize_t n = read(mnFd, mpBuffer.get() + mnEnd, mnCapacity - mnEnd);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            msError = "Cannot read " + msNamed + ": " + std::strerror(errno);
            Close();
            mnStart = mnEnd = 0;
            return false;
        }
        // The loop goes round once more so that a last line without a newline is still handed out.
        if (n == 0) {
            mbEnded = true;
            Close();
            continue;
        }
        mnRead += static_cast<std::uint64_t>(n);
        // A file that grows while it is read is held to the same bound.
        if (mnRead > kMaxInputFileBytes) {
            msError = TooLong(msNamed);
            Close();
            mnStart = mnEnd = 0;
            return false;
        }
        mnEnd += static_cast<std::size_t>(n);
    }
}

// A failure leaves `lines` empty, never partly filled.
bool gReadInputLines(const std::string& path, const std::string& what,
                     std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    TInputLines file;
    if (!file.Open(path, what, error)) return false;
    for (std::string_view line; file.Next(line);)
        lines.emplace_back(line);
    if (file.Error().empty()) return true;
    error = file.Error();
    lines.clear();
    return false;
}

bool gPathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

} // namespace standin
