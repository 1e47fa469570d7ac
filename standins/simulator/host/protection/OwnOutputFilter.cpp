/*
 * Sends the process's descriptors 1 and 2 into a pipe and masks what arrives, line by line, on a
 * reader thread that writes the result to a saved copy of the original descriptor 1. TMaskedLines
 * splits bytes at newlines and keeps an unfinished line up to kMaxHeldLine. It passes a longer
 * line in pieces cut at CutPoint, and drops the rest of a line once a piece ends hidden. Start
 * must precede Stop, and the thread works on its own copy of the mask.
 */
#include "standins/simulator/host/protection/OwnOutputFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace standin::host {

namespace {

// write may take only part of the text, so this loops until all is written or a write fails.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // nobody reads any more
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Whether the mask hid the piece's end (not the piece's own text of the mask).
bool EndsHidden(std::string_view piece, std::string_view masked) {
    // Trailing blanks are ignored, so "a ***  " still counts as ending with the mask.
    const auto endsWithMask = [](std::string_view text) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text.size() >= kProtectedMask.size() &&
               text.substr(text.size() - kProtectedMask.size()) == kProtectedMask;
    };
    // The second test keeps a piece whose own text already ends with the mask from being taken as
    // hidden.
    return endsWithMask(masked) && !endsWithMask(piece);
}

} // namespace

void TMaskedLines::Take(std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
        const std::string_view part = bytes.substr(start, end - start);
        // With nothing held, a whole line is masked in place without copying.
        if (msHeld.empty()) {
            EndLine(part);
        } else {
            Hold(part);
            EndLine(msHeld);
            msHeld.clear();
        }
    }
    // The tail after the last newline waits for the next Take; only completed lines are flushed.
    Hold(bytes.substr(start));
    Flush();
}

void TMaskedLines::End() {
    // A line whose pieces already went out still needs its newline, even when nothing of it
    // remains held.
    if (!msHeld.empty() || mbPassedPiece) EndLine(msHeld);
    std::string().swap(msHeld);
    Flush();
}

void TMaskedLines::Hold(std::string_view part) {
    while (!part.empty()) {
        // room is never zero here, because PassPiece erases at least one character whenever the
        // buffer fills.
        const std::size_t room = kMaxHeldLine - msHeld.size();
        msHeld.append(part.substr(0, room));
        part.remove_prefix(std::min(room, part.size()));
        if (msHeld.size() == kMaxHeldLine) PassPiece();
    }
}

void TMaskedLines::PassPiece() {
    std::size_t cut = mMask.CutPoint(msHeld);
    if (cut == 0) cut = msHeld.size();
    // After a hidden end, later pieces of the same line are erased without being written.
    if (!mbRestHidden) {
        const std::string_view piece(msHeld.data(), cut);
        std::string masked = mMask.Line(piece);
        mbRestHidden = EndsHidden(piece, masked);
        // As the mask leaves a line that it hides to its end: without the blanks after it.
        if (mbRestHidden) masked.erase(masked.find_last_not_of(" \t") + 1);
        // Flushing first keeps earlier whole lines ahead of this piece.
        Flush();
        mWrite(masked);
    }
    mbPassedPiece = true;
    msHeld.erase(0, cut);
}

void TMaskedLines::EndLine(std::string_view rest) {
    if (!mbRestHidden) msOut += mMask.Line(rest);
    msOut += '\n';
    mbPassedPiece = mbRestHidden = false;
}

void TMaskedLines::Flush() {
    if (msOut.empty()) return;
    mWrite(msOut);
    msOut.clear();
}

bool TOwnOutputFilter::Start(const TOutputMask& mask, std::string& error) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error =
            std::string("Cannot make the pipe of ngspice's own output: ") + std::strerror(errno);
        return false;
    }
    // Duplicating at 3 or above keeps the saved descriptor out of the 0–2 range that dup2 replaces
    // below.
    mnOriginal = fcntl(1, F_DUPFD_CLOEXEC, 3);
    mnStop = eventfd(0, EFD_CLOEXEC);
    // Flushing before the swap makes text already buffered reach the original descriptors.
    std::fflush(stdout);
    std::fflush(stderr);
    // Descriptors 1 and 2 go to what a deck's shell command starts, as ngspice's own do.
    if (mnOriginal < 0 || mnStop < 0 || dup2(ends[1], 1) < 0 || dup2(ends[1], 2) < 0) {
        error = std::string("Cannot put the pipe of ngspice's own output in place: ") +
                std::strerror(errno);
        if (mnOriginal >= 0) {
            dup2(mnOriginal, 1);
            dup2(mnOriginal, 2);
            close(mnOriginal);
        }
        for (int fd : {ends[0], ends[1], mnStop})
            if (fd >= 0) close(fd);
        mnOriginal = mnStop = -1;
        return false;
    }
    close(ends[1]);
    mnRead = ends[0];
    mReader = std::thread(&TOwnOutputFilter::Pass, this, mask);
    return true;
}

void TOwnOutputFilter::Pass(TOutputMask mask) {
    TMaskedLines lines(std::move(mask),
                       [this](std::string_view text) { WriteAll(mnOriginal, text); });
    char buffer[1 << 16];
    bool stopping = false;
    for (;;) {
        pollfd fds[2] = {{mnRead, POLLIN, 0}, {mnStop, POLLIN, 0}};
        // Once told to stop, only what is in the pipe already is read.
        const int ready = poll(fds, stopping ? 1 : 2, stopping ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (!stopping && (fds[1].revents & POLLIN)) stopping = true;
        if (!(fds[0].revents & (POLLIN | POLLHUP))) {
            if (stopping) continue;
            break;
        }
        const ssize_t n = read(mnRead, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file: every write end is closed.
        if (n <= 0) break;
        lines.Take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // Emits a last line that had no newline.
    lines.End();
}

void TOwnOutputFilter::Stop() {
    if (!mReader.joinable()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // The process's own ends close; a program the deck left running may hold others.
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, 1);
        dup2(nowhere, 2);
        close(nowhere);
    }
    const std::uint64_t one = 1;
    (void)!write(mnStop, &one, sizeof one);
    mReader.join();
    // Each descriptor is reset to -1 after closing so none is closed twice.
    for (int* fd : {&mnRead, &mnOriginal, &mnStop}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

} // namespace standin::host
