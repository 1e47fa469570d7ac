// The simulator's inputs (netlists, included files, header files) are read only when they are
// regular files, opened without waiting (a FIFO or a device is refused at once) and within a size
// that a netlist can have: a wrong path never blocks a run or fills the memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Far beyond any netlist the editor opens (tens of megabytes), well below what hurts the machine.
inline constexpr std::uint64_t kMaxInputFileBytes = 1ull << 30;

// A file's lines one at a time, read in pieces: whatever the file's size, what is held is about
// its longest line.
class TInputLines {
public:
    TInputLines() = default;
    ~TInputLines();
    TInputLines(const TInputLines&) = delete;
    TInputLines& operator=(const TInputLines&) = delete;

    // False with a reason naming `what` and the path when the file is missing, not a regular file
    // or too long.
    bool Open(const std::string& path, const std::string& what, std::string& error);
    // The next line without its line end ("\n" or "\r\n"), valid until the next call. False at the
    // end of the file, or when it cannot be read further: then Error() says why.
    bool Next(std::string_view& line);
    const std::string& Error() const { return msError; }

private:
    void Close();
    void Grow(std::size_t capacity);
    int mnFd = -1;
    std::string msNamed; // `what` and the path, for the reasons
    std::unique_ptr<char[]> mpBuffer;
    std::size_t mnCapacity = 0;
    std::size_t mnStart = 0; // the unread part of the buffer
    std::size_t mnEnd = 0;
    std::uint64_t mnRead = 0;
    bool mbEnded = false;
    std::string msError;
};

// The file's lines without their line ends. False with a reason as TInputLines gives it.
bool gReadInputLines(const std::string& path, const std::string& what,
                     std::vector<std::string>& lines, std::string& error);

// Whether the path names something that exists (of whatever kind).
bool gPathExists(const std::string& path);

} // namespace standin
