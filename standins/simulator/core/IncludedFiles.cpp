#include "standins/simulator/core/IncludedFiles.h"

#include "standins/simulator/core/Netlist.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace standin {

namespace {

// ngspice's own test of a candidate: anything stat finds, a folder too.
bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::string Within(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(name);
}

// A library's lines are read beside its real file, wherever the name that found it points.
std::string RealFolder(const std::string& path) {
    char real[PATH_MAX];
    return gFolderOf(realpath(path.c_str(), real) ? std::string(real) : path);
}

} // namespace

TIncludedFiles::TIncludedFiles(std::string runFolder, std::optional<std::string> home)
    : msRunFolder(std::move(runFolder)), msHome(std::move(home)) {}

TIncludedFiles TIncludedFiles::ForNetlist(const std::string& path) {
    const char* home = std::getenv("HOME");
    return TIncludedFiles(gFolderOf(path), home ? std::optional<std::string>(home) : std::nullopt);
}

TIncludePlace TIncludedFiles::Deck(const std::string& path) const {
    const std::string folder = gFolderOf(path);
    return {folder, folder};
}

bool TIncludedFiles::Find(std::string_view name, bool library, const TIncludePlace& at,
                          std::string& path, TIncludePlace& inside) const {
    path.clear();
    if (name.empty()) return false;
    if (name[0] == '/') {
        if (Exists(std::string(name))) path = name;
    } else if (name.substr(0, 2) == "~/") {
        if (msHome && Exists(*msHome + std::string(name.substr(1))))
            path = *msHome + std::string(name.substr(1));
    } else {
        for (const std::string* folder :
             {&msRunFolder, library ? &at.msLibraryFolder : &at.msFolder}) {
            const std::string candidate = Within(*folder, name);
            if (Exists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    if (path.empty()) return false;
    if (library) {
        const std::string folder = RealFolder(path);
        inside = {folder, folder};
    } else {
        // What an included file holds is read where its line stands: in a library's lines, a
        // ".lib" still looks beside the library.
        inside = {gFolderOf(path), at.msLibraryFolder};
    }
    return true;
}

} // namespace standin
