#include "platform/vknlib/DesignFlow.h"

#include "platform/win/FileSystem.h"

#include <string>
#include <sys/stat.h>

namespace vknlib {

bool gIsaQuorinMarstenSimulation(const CStringU& path) {
    if (path.IsEmpty()) return false;
    const auto host = win::gHostPath(path.ToStdWString());
    if (!host || host->empty()) return false;
    std::string folder = *host;
    // Folders up to the root; the bound only guards against a path of absurd depth.
    for (int depth = 0; depth < 256; ++depth) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return false;
        folder.erase(slash);
        struct stat st {};
        if (stat((folder + "/" + kDesignFlowProjectFile).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
        if (folder.empty()) return false;
    }
    return false;
}

} // namespace vknlib
