/*
 * Controls which code the host process loads and inspects what is already loaded. Once
 * gLoadOnlyCodeModels has run, gMayLoad admits only paths that resolve into kCodeModelFolder and
 * reports each refusal through the callback that was stored. gUserLibraries lists loaded objects
 * outside the system folders, and gIsTraced reads the process's tracer. gWordsUnknownToNgspice
 * scans ngspice's read-only, non-executable data for the given words.
 */
#include "standins/simulator/host/CodeGuard.h"

#include "standins/simulator/core/Text.h"
#include "standins/simulator/host/LibraryImage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/auxv.h>
#include <unistd.h>

namespace standin::host {

namespace {

using text::StartsWith;

// The system's folders: only the system's administrator writes there.
constexpr const char* kSystemFolders[] = {"/usr/lib/", "/lib/", "/usr/lib64/", "/lib64/"};

// Set by gLoadOnlyCodeModels and never cleared here; until then gMayLoad allows every path.
bool gbOnlyCodeModels = false;
std::function<void(const std::string&)>* gpReport = nullptr;

// The path with its links resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails on a missing path, and the empty result then matches no folder prefix.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool InSystemFolder(const std::string& path) {
    const std::string real = RealPath(path);
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](const char* folder) { return StartsWith(real, folder); });
}

bool IsNgspiceObject(const std::string& path) {
    return path.find("libngspice") != std::string::npos || StartsWith(path, kCodeModelFolder);
}

} // namespace

void gLoadOnlyCodeModels(std::function<void(const std::string&)> report) {
    // Static so gpReport stays valid after the call returns; a second call replaces the stored
    // callback.
    static std::function<void(const std::string&)> kept;
    kept = std::move(report);
    gpReport = &kept;
    gbOnlyCodeModels = true;
}

bool gMayLoad(const char* path) {
    if (!gbOnlyCodeModels || !path) return true; // a null path is the program, loaded already
    const std::string real = RealPath(path);
    // The resolved path is what is compared, so a link into the code-model folder is allowed and
    // one leading out of it is not.
    if (!real.empty() && StartsWith(real, kCodeModelFolder)) return true;
    if (gpReport && *gpReport)
        (*gpReport)(std::string("Error: \"") + path +
                    "\" is not loaded: a run with protected blocks loads no code but ngspice's own "
                    "code models");
    return false;
}

std::vector<std::string> gUserLibraries() {
    std::vector<std::string> found;
    // Zero when the kernel maps no such page, which the check below allows for.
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
            // A range whose first byte lies in executable memory is taken for code and skipped.
            if (gInAny(object.mExecutable, range.mnBegin, 1)) continue;
            const auto* text = reinterpret_cast<const char*>(range.mnBegin);
            const std::size_t size = range.mnEnd - range.mnBegin;
            std::string word;
            // Runs one past the end with a '\0' so that a word reaching the end of the range is
            // still closed; the scan stops once every word has been found.
            for (std::size_t i = 0; i <= size && !unknown.empty(); ++i) {
                const char c = i < size ? text[i] : '\0';
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                    // Scanned runs of letters, digits and underscores are lowered, so only words
                    // given in lower case can be erased.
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
