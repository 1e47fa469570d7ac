/*
 * Decides what ngspice reads in a protected run. Files the host prepared are served from memory
 * streams (fopencookie over a shared text), found by name or by device and inode. Any other file,
 * and any command output, is first scanned by TChecker and refused with EACCES when it holds the
 * run's tag or a protected block's start line. Regular files are scanned on the disk and then
 * rewound; devices, pipes and command output are read whole, up to a limit, and served from
 * memory. Prepare runs for each file before gGuardReads installs the guard that gReadGuard
 * returns.
 */
#include "standins/simulator/host/protection/ReadGuard.h"

#include "protection/BlockGrammar.h"
#include "standins/simulator/core/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace standin::host {

namespace {

// Null until gGuardReads sets it.
TReadGuard* gpGuard = nullptr;
// What is read whole into memory to be checked: a command's output, a device or a pipe.
constexpr std::size_t kMostReadWhole = 16u << 20;
// A protected block's start line is told by its beginning.
constexpr std::size_t kLineHead = 96;
// Size of each fread chunk, 64 KiB.
constexpr std::size_t kPiece = 1 << 16;

// Streams made by OpenCommand, so that ReleaseOwnStream can tell them apart; built on first use.
std::set<FILE*>& OwnStreams() {
    static std::set<FILE*> streams;
    return streams;
}

// Each open stream has its own position over a shared text, so two opens of one prepared file do
// not disturb each other.
struct TMemoryFile {
    std::shared_ptr<const std::string> mpText;
    std::size_t mnAt = 0;
};

// Copies what remains from mnAt on. If a seek moved mnAt past the end, the inner min makes n zero,
// which reads as end of file. Example: a 10-byte text, mnAt 8, size 64 gives n = 2.
ssize_t MemoryRead(void* cookie, char* buffer, size_t size) {
    auto* file = static_cast<TMemoryFile*>(cookie);
    const std::string& text = *file->mpText;
    const std::size_t n = std::min(size, text.size() - std::min(file->mnAt, text.size()));
    std::memcpy(buffer, text.data() + file->mnAt, n);
    file->mnAt += n;
    return static_cast<ssize_t>(n);
}

int MemorySeek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<TMemoryFile*>(cookie);
    return gSeekWithin(file->mpText->size(), file->mnAt, offset, whence);
}

// Runs when the stream is closed; the shared text is freed with the last stream or map entry that
// holds it.
int MemoryClose(void* cookie) {
    delete static_cast<TMemoryFile*>(cookie);
    return 0;
}

// Reads a stream, telling whether what it holds may be read: neither the tag nor a block's start.
class TChecker {
public:
    explicit TChecker(const std::string& tag) : msTag(tag) {}
    // The tag check keeps the last tag.size() - 1 lowered characters, so a tag split across two
    // pieces is still found. The text is lowered because the tag is lower case.
    void Take(std::string_view piece) {
        if (!msTag.empty()) {
            std::string lowered = msCarry;
            lowered.reserve(msCarry.size() + piece.size());
            for (const char c : piece)
                lowered += text::LowerChar(c);
            if (lowered.find(msTag) != std::string::npos) mbTag = true;
            const std::size_t keep = std::min(lowered.size(), msTag.size() - 1);
            msCarry = lowered.substr(lowered.size() - keep);
        }
        for (const char c : piece) {
            if (c == '\n') {
                EndLine();
                continue;
            }
            // Only the first kLineHead characters are kept, which is enough to classify a start
            // line.
            if (msLine.size() < kLineHead) msLine += c;
        }
    }
    void EndLine() {
        // A start line with a bad option still counts as a block.
        const auto kind = protection::gClassifyBlockLine(msLine);
        if (kind == protection::TeBlockLine::kStart || kind == protection::TeBlockLine::kBadOption)
            mbBlock = true;
        msLine.clear();
    }
    // Why it may not be read, or "".
    std::string Refusal() {
        // Classifies the last line, which may have no newline.
        EndLine();
        if (mbTag) return "it holds a name of what this run's protected blocks hide";
        if (mbBlock) return "it holds a protected block, which this run did not open";
        return std::string();
    }

private:
    // A reference, so the checker must not outlive the string it was given.
    const std::string& msTag;
    std::string msCarry;
    std::string msLine;
    bool mbTag = false;
    bool mbBlock = false;
};

} // namespace

// Example: size 10, at 4, SEEK_CUR with -6 gives -2, so EINVAL. SEEK_END with 5 gives at = 15,
// which is allowed; reads there return nothing.
int gSeekWithin(std::size_t size, std::size_t& at, off64_t* offset, int whence) {
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(at)
                                              : static_cast<off64_t>(size);
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    at = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(at);
    return 0;
}

// Stored by device and inode, so any other path to the same file finds it, and by name when byName
// is set, so a name that stat cannot find still works.
bool TReadGuard::Prepare(const std::string& path, std::string text, bool byName,
                         std::string& error) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
        mFiles[{status.st_dev, status.st_ino}] = shared;
    else if (!byName) {
        error = "Cannot find \"" + path + "\" again: " + std::strerror(errno);
        return false;
    }
    if (byName) mNames[path] = shared;
    return true;
}

FILE* TReadGuard::FromMemory(std::shared_ptr<const std::string> text) {
    auto* file = new TMemoryFile{std::move(text), 0};
    const cookie_io_functions_t io{MemoryRead, nullptr, MemorySeek, MemoryClose};
    FILE* stream = fopencookie(file, "r", io);
    // MemoryClose never runs when fopencookie fails, so the cookie is freed here.
    if (!stream) delete file;
    return stream;
}

std::string TReadGuard::Refusal(std::string_view text) const {
    TChecker checker(msTag);
    checker.Take(text);
    return checker.Refusal();
}

FILE* TReadGuard::Open(const char* path, const char* mode,
                       FILE* (*real)(const char*, const char*)) {
    if (!path) return real(path, mode);
    // Names are tried first, then file identity.
    const auto named = mNames.find(path);
    if (named != mNames.end()) return FromMemory(named->second);
    struct stat status {};
    const bool exists = stat(path, &status) == 0;
    if (exists) {
        const auto prepared = mFiles.find({status.st_dev, status.st_ino});
        if (prepared != mFiles.end()) return FromMemory(prepared->second);
    }
    FILE* file = real(path, mode);
    if (!file) return nullptr;
    // errno is set after fclose, so fclose cannot overwrite it.
    const auto refuse = [&](const std::string& why) {
        std::fclose(file);
        mReport("Error: \"" + std::string(path) + "\" is not read: " + why);
        errno = EACCES;
        return nullptr;
    };
    // Kernel files report size 0, and they go to the whole-read path below, as do empty files.
    if (exists && S_ISREG(status.st_mode) && status.st_size > 0) {
        // Read through and checked, then handed over from its start.
        TChecker checker(msTag);
        char piece[kPiece];
        for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;)
            checker.Take(std::string_view(piece, n));
        const std::string why = checker.Refusal();
        if (!why.empty()) return refuse(why);
        std::rewind(file);
        return file;
    }
    // A device, a pipe or a file of the kernel's: read once, here, and handed over from memory.
    std::string text;
    char piece[kPiece];
    // The loop stops once the text passes the limit, so a text over the limit means the source
    // itself was longer.
    for (std::size_t n;
         text.size() <= kMostReadWhole && (n = std::fread(piece, 1, sizeof piece, file)) > 0;)
        text.append(piece, n);
    if (text.size() > kMostReadWhole)
        return refuse("it is no regular file and longer than " +
                      std::to_string(kMostReadWhole >> 20) + " MiB");
    const std::string why = Refusal(text);
    if (!why.empty()) return refuse(why);
    std::fclose(file);
    return FromMemory(std::make_shared<const std::string>(std::move(text)));
}

FILE* TReadGuard::OpenCommand(const char* command, const char* mode,
                              FILE* (*realOpen)(const char*, const char*),
                              int (*realClose)(FILE*)) {
    // Write mode, or no mode, is passed through unchecked.
    if (!mode || std::strchr(mode, 'w')) return realOpen(command, mode);
    FILE* pipe = realOpen(command, mode);
    if (!pipe) return nullptr;
    std::string text;
    char piece[kPiece];
    for (std::size_t n;
         text.size() <= kMostReadWhole && (n = std::fread(piece, 1, sizeof piece, pipe)) > 0;)
        text.append(piece, n);
    realClose(pipe);
    std::string why = text.size() > kMostReadWhole
                          ? "it is longer than " + std::to_string(kMostReadWhole >> 20) + " MiB"
                          : Refusal(text);
    if (!why.empty()) {
        mReport("Error: the output of `" + std::string(command ? command : "") +
                "` is not read: " + why);
        // Refused output becomes an empty stream, not a null one, so ngspice reads nothing from
        // it.
        text.clear();
    }
    FILE* stream = FromMemory(std::make_shared<const std::string>(std::move(text)));
    if (stream) OwnStreams().insert(stream);
    return stream;
}

bool TReadGuard::ReleaseOwnStream(FILE* stream) {
    return OwnStreams().erase(stream) > 0;
}

void gGuardReads(TReadGuard* guard) {
    gpGuard = guard;
}

TReadGuard* gReadGuard() {
    return gpGuard;
}

} // namespace standin::host
