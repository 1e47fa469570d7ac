#include "standins/simulator/host/protection/CodeGuard.h"

#include "standins/simulator/core/Text.h"
#include "standins/simulator/host/LibraryImage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::host {

namespace {

using text::StartsWith;

// The system's folders: only the system's administrator writes there.
constexpr const char* kSystemFolders[] = {"/usr/lib/", "/lib/", "/usr/lib64/", "/lib64/"};
// Where ngspice's library looks for its init script, in the data folder it was built with.
constexpr const char* kInitScript = "/scripts/spinit";

bool gbOnlyCodeModels = false;
std::function<void(const std::string&)>* gpReport = nullptr;

// The path with its links resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The folder of `path` with its links resolved and a slash at its end; empty when there is none.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    const std::string folder = RealPath(path.substr(0, slash + 1));
    return folder.empty() ? folder : folder + (folder.back() == '/' ? "" : "/");
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The init script of ngspice's library: the one below an absolute folder named in its constants.
std::string InitScriptOf(const TLibraryImage& image) {
    for (const TRange& range : image.mReadOnly) {
        if (gInAny(image.mExecutable, range.mnBegin, 1)) continue;
        const auto* text = reinterpret_cast<const char*>(range.mnBegin);
        const std::size_t size = range.mnEnd - range.mnBegin;
        for (std::size_t at = 0; at < size; ++at) {
            if (text[at] != '/' || (at > 0 && text[at - 1] != '\0')) continue;
            const void* end =
                std::memchr(text + at, '\0', std::min<std::size_t>(size - at, PATH_MAX));
            if (!end) continue;
            const std::string script =
                std::string(text + at, static_cast<const char*>(end)) + kInitScript;
            if (IsRegularFile(script)) return script;
        }
    }
    return std::string();
}

// ngspice's installation as this process loaded it.
struct TInstallation {
    std::string msLibraryFolder;
    std::vector<std::string> mCodeModelFolders;
};

TInstallation FindInstallation() {
    TInstallation installation;
    TLibraryImage image;
    std::string error;
    if (!gNgspiceImage(image, error)) return installation;
    installation.msLibraryFolder = FolderOf(RealPath(image.msPath));
    std::ifstream script(InitScriptOf(image));
    for (std::string line; std::getline(script, line);) {
        std::istringstream words(line);
        std::string command, path;
        if (!(words >> command >> path) || text::Lower(command) != "codemodel" || path[0] != '/')
            continue;
        const std::string folder = FolderOf(path);
        if (!folder.empty() &&
            std::find(installation.mCodeModelFolders.begin(), installation.mCodeModelFolders.end(),
                      folder) == installation.mCodeModelFolders.end())
            installation.mCodeModelFolders.push_back(folder);
    }
    if (installation.mCodeModelFolders.empty() && !installation.msLibraryFolder.empty()) {
        const std::string beside = FolderOf(installation.msLibraryFolder + "ngspice/");
        if (!beside.empty()) installation.mCodeModelFolders.push_back(beside);
    }
    return installation;
}

// Found once; first asked before ngspice starts, on the process's main thread.
const TInstallation& Installation() {
    static const TInstallation installation = FindInstallation();
    return installation;
}

bool InCodeModelFolder(const std::string& real) {
    for (const std::string& folder : Installation().mCodeModelFolders)
        if (StartsWith(real, folder)) return true;
    return false;
}

bool InSystemFolder(const std::string& path) {
    const std::string real = RealPath(path);
    if (real.empty()) return false;
    const std::string& library = Installation().msLibraryFolder;
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](const char* folder) { return StartsWith(real, folder); }) ||
           (!library.empty() && StartsWith(real, library)) || InCodeModelFolder(real);
}

bool IsNgspiceObject(const std::string& path) {
    return path.find("libngspice") != std::string::npos || InCodeModelFolder(RealPath(path));
}

} // namespace

void gLoadOnlyCodeModels(std::function<void(const std::string&)> report) {
    static std::function<void(const std::string&)> kept;
    kept = std::move(report);
    gpReport = &kept;
    (void)Installation();
    gbOnlyCodeModels = true;
}

bool gMayLoad(const char* path) {
    if (!gbOnlyCodeModels || !path) return true; // a null path is the program, loaded already
    const std::string real = RealPath(path);
    if (!real.empty() && InCodeModelFolder(real)) return true;
    if (gpReport && *gpReport)
        (*gpReport)(std::string("Error: \"") + path +
                    "\" is not loaded: a run with protected blocks loads no code but ngspice's own "
                    "code models");
    return false;
}

std::vector<std::string> gUserLibraries() {
    std::vector<std::string> found;
    const auto vdso = static_cast<std::uintptr_t>(getauxval(AT_SYSINFO_EHDR));
    gForEachLoadedObject([&](const TLibraryImage& object) {
        // The program itself, and the kernel's own page of code.
        if (object.msPath.empty() || (vdso != 0 && object.mnBase == vdso)) return;
        if (!InSystemFolder(object.msPath)) found.push_back(object.msPath);
    });
    return found;
}

bool gIsTraced() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 10, "TracerPid:") == 0) return std::atoi(line.c_str() + 10) != 0;
    return true; // what cannot be read is not taken for untraced
}

std::vector<std::string> gWordsUnknownToNgspice(const std::vector<std::string>& words) {
    std::set<std::string> unknown(words.begin(), words.end());
    if (unknown.empty()) return {};
    gForEachLoadedObject([&](const TLibraryImage& object) {
        if (!IsNgspiceObject(object.msPath)) return;
        for (const TRange& range : object.mReadOnly) {
            if (gInAny(object.mExecutable, range.mnBegin, 1)) continue;
            const auto* text = reinterpret_cast<const char*>(range.mnBegin);
            const std::size_t size = range.mnEnd - range.mnBegin;
            std::string word;
            for (std::size_t i = 0; i <= size && !unknown.empty(); ++i) {
                const char c = i < size ? text[i] : '\0';
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    continue;
                }
                if (!word.empty()) unknown.erase(word);
                word.clear();
            }
        }
    });
    return std::vector<std::string>(unknown.begin(), unknown.end());
}

} // namespace standin::host
