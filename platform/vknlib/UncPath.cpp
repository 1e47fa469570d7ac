/*
 * Keeps a list of local-folder to UNC-folder mappings for the whole process, behind one mutex, and
 * translates paths in either direction by the longest matching head. Each lookup holds the lock
 * through both the search and the compose, so gSetUncMapping cannot replace the chosen mapping
 * while it is in use. Paths are compared and rebuilt as raw UTF-8 bytes, and only ASCII letters
 * are folded for case.
 */
#include "platform/vknlib/UncPath.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vknlib {

namespace {

struct TMapping {
    std::string msLocal; // without a trailing separator
    std::string msUnc;   // with "\" separators, without a trailing one
};

// Function-local statics are created on first use, so the lock and the list exist before any
// caller reaches them.
std::mutex& MappingLock() {
    static std::mutex lock;
    return lock;
}

std::vector<TMapping>& Mappings() {
    static std::vector<TMapping> mappings;
    return mappings;
}

std::string Bytes(const CStringU& text) {
    return std::string(text.GetText(), text.GetByteCount());
}

CStringU FromBytes(const std::string& text) {
    return CStringU().FromUtf8(text.c_str(), text.size());
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string WithoutTrailingSeparators(std::string text) {
    while (text.size() > 1 && IsSeparator(text.back()))
        text.pop_back();
    return text;
}

// Windows paths with a drive ignore case; Unix paths do not.
bool LocalIgnoresCase(const std::string& local) {
    return local.size() >= 2 && local[1] == ':';
}

char Lower(char c) {
    // Only ASCII capitals change. Bytes of multi-byte UTF-8 characters pass through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Whether `path` begins with the folder `head` at a component boundary; separators match each
// other.
bool HasHead(std::string_view path, std::string_view head, bool ignoreCase) {
    if (path.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char a = path[i];
        const char b = head[i];
        // Any separator matches any other, so the head "C:/sim" matches "C:\sim\x".
        if (IsSeparator(a) && IsSeparator(b)) continue;
        if (ignoreCase ? Lower(a) != Lower(b) : a != b) return false;
    }
    // Stops at component boundaries: "/home/u/sim" matches "/home/u/sim/a" but not
    // "/home/u/simple". The head "/" is kept whole by WithoutTrailingSeparators and ends in a
    // separator itself.
    return path.size() == head.size() || IsSeparator(path[head.size()]) || IsSeparator(head.back());
}

// The head's replacement followed by what came after the head, joined with `separator`.
CStringU Compose(const std::string& head, std::string_view rest, char separator) {
    std::string out = head;
    if (!out.empty() && IsSeparator(out.back())) {
        while (!rest.empty() && IsSeparator(rest[0]))
            rest.remove_prefix(1);
    } else if (!rest.empty() && !IsSeparator(rest[0])) {
        out += separator;
    }
    const std::size_t tail = out.size();
    out += rest;
    // Only the text from the end of the head on takes `separator`, so the stored head is kept as
    // it is. For example, head "\\ws7\sim" with rest "/a/b" and '\' gives "\\ws7\sim\a\b".
    std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(std::min(tail, head.size())),
                    out.end(), IsSeparator, separator);
    return FromBytes(out);
}

} // namespace

CStringU gGetUncFromPath(const CStringU& path) {
    const std::string text = Bytes(path);
    std::lock_guard<std::mutex> guard(MappingLock());
    const TMapping* best = nullptr;
    for (const TMapping& m : Mappings())
        if (HasHead(text, m.msLocal, LocalIgnoresCase(m.msLocal)) &&
            (!best || m.msLocal.size() > best->msLocal.size()))
            best = &m;
    if (!best) return path;
    return Compose(best->msUnc, std::string_view(text).substr(best->msLocal.size()), '\\');
}

CStringU gGetPathFromUnc(const CStringU& path) {
    const std::string text = Bytes(path);
    std::lock_guard<std::mutex> guard(MappingLock());
    const TMapping* best = nullptr;
    for (const TMapping& m : Mappings())
        if (HasHead(text, m.msUnc, true) && (!best || m.msUnc.size() > best->msUnc.size()))
            best = &m;
    if (!best) return path;
    // A local folder with a drive gets "\" separators; any other local folder gets "/".
    const char separator = LocalIgnoresCase(best->msLocal) ? '\\' : '/';
    return Compose(best->msLocal, std::string_view(text).substr(best->msUnc.size()), separator);
}

void gSetUncMapping(const CStringU& localFolder, const CStringU& uncFolder) {
    TMapping mapping{WithoutTrailingSeparators(Bytes(localFolder)),
                     WithoutTrailingSeparators(Bytes(uncFolder))};
    // The test comes after trimming, so a text made only of separators is kept as a one-character
    // folder and not ignored.
    if (mapping.msLocal.empty() || mapping.msUnc.empty()) return;
    std::replace(mapping.msUnc.begin(), mapping.msUnc.end(), '/', '\\');
    std::lock_guard<std::mutex> guard(MappingLock());
    auto& all = Mappings();
    // Local folders are compared byte for byte here, so "C:\Sim" and "c:\sim" are stored as two
    // mappings.
    auto same = std::find_if(all.begin(), all.end(),
                             [&](const TMapping& m) { return m.msLocal == mapping.msLocal; });
    if (same != all.end())
        *same = mapping;
    else
        all.push_back(mapping);
}

void gClearUncMappings() {
    std::lock_guard<std::mutex> guard(MappingLock());
    Mappings().clear();
}

} // namespace vknlib
