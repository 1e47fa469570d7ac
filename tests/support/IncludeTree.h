// A netlist whose include tree doubles at each level: each level's file includes the next one
// twice, down to a leaf. No file includes itself and the nesting stays shallow, yet expanded whole
// it holds 2^levels copies of the leaf.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// Writes "level0.inc" ... "level<levels>.inc" (the last holding `leaf`) and the netlist "tree.sp"
// that includes the first, into `folder`; returns the netlist's path.
inline std::string gWriteDoublingTree(const std::filesystem::path& folder, int levels,
                                      const std::string& leaf = "R1 a 0 1k\n") {
    for (int level = 0; level < levels; ++level) {
        const std::string next = "level" + std::to_string(level + 1) + ".inc";
        std::ofstream(folder / ("level" + std::to_string(level) + ".inc"))
            << ".include " << next << "\n.include " << next << "\n";
    }
    std::ofstream(folder / ("level" + std::to_string(levels) + ".inc")) << leaf;
    const std::filesystem::path netlist = folder / "tree.sp";
    std::ofstream(netlist)
        << "An include tree that doubles\nV1 a 0 1\n.include level0.inc\n.op\n.end\n";
    return netlist.string();
}

} // namespace testsupport
