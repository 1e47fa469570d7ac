// The simulator's inputs (netlists, included files, header files) are read only when they are
// regular files, opened without waiting (a FIFO or a device is refused at once) and within a size
// that a netlist can have: a wrong path never blocks a run or fills the memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Far beyond any netlist the editor opens (tens of megabytes), well below what hurts the machine.
inline constexpr std::uint64_t kMaxInputFileBytes = 1ull << 30;

// The file's lines without their line ends ("\n" or "\r\n"). False with a reason naming `what`
// and the path when the file is missing, not a regular file, too long or unreadable.
bool gReadInputLines(const std::string& path, const std::string& what,
                     std::vector<std::string>& lines, std::string& error);

// Whether the path names something that exists (of whatever kind).
bool gPathExists(const std::string& path);

} // namespace standin
