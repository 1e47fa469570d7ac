/*
 * Lists and walks folders through the wide-character find functions. List gathers the entries of
 * one search pattern. Collect and FindByName recurse through subfolders and shortcuts, and each
 * public walk gives them one TWalkGuard. The guard holds the disk identity (device and inode) of
 * every folder and shortcut on the current recursion path. A TScope adds an identity on entry and
 * removes it on return, so a path is refused only while the walk is inside it.
 */
#include "foundation/FolderListing.h"

#include "foundation/PathFunctions.h"
#include "foundation/ShellShortcut.h"
#include "platform/win/FileSystem.h"

#include <algorithm>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

struct TEntry {
    CStringU name;
    DWORD attributes = 0;
};

std::u16string ToU16(const CStringU& text) {
    const CStringW wide = text.ToUtf16();
    return std::u16string(wide.GetString(), static_cast<std::size_t>(wide.GetLength()));
}

// Every listing holds these two entries, which name the folder itself and its parent; walking them
// would lead straight back into the walk.
bool IsDotEntry(const char16_t* name) {
    return (name[0] == u'.' && name[1] == 0) ||
           (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

// The entries that match the pattern, "." and ".." left out; the search is always closed.
std::vector<TEntry> List(const CStringU& pattern) {
    std::vector<TEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(ToU16(pattern).c_str(), &data);
    // An invalid handle means nothing matched or the search failed; no search is open, so there is
    // nothing to close.
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        if (IsDotEntry(data.cFileName)) continue;
        entries.push_back(TEntry{CStringU(data.cFileName), data.dwFileAttributes});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return entries;
}

// What a path is on the disk, after links: the same folder reached by two paths has one identity.
using TIdentity = std::pair<dev_t, ino_t>;

// Any failure, in mapping the path or in stat, gives no identity, and a path without an identity
// is always entered.
std::optional<TIdentity> Identity(const CStringU& path) {
    const auto host = win::gHostPath(ToU16(path));
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
    return TIdentity{st.st_dev, st.st_ino};
}

// The folders and shortcuts that the walk is inside; entering one of them again would repeat the
// walk without end.
class TWalkGuard {
public:
    // Marks the path as being walked for its lifetime; Entered is false when it already was.
    class TScope {
    public:
        TScope(TWalkGuard& guard, const CStringU& path) : mGuard(guard), mIdentity(Identity(path)) {
            // A failed insertion means the identity is already on the walk's path.
            mEntered = !mIdentity || mGuard.mInside.insert(*mIdentity).second;
        }
        ~TScope() {
            // Only the scope that inserted the identity removes it, so a refused inner scope
            // leaves the outer scope's mark in place.
            if (mEntered && mIdentity) mGuard.mInside.erase(*mIdentity);
        }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;
        bool Entered() const { return mEntered; }

    private:
        TWalkGuard& mGuard;
        std::optional<TIdentity> mIdentity;
        bool mEntered = false;
    };

private:
    std::set<TIdentity> mInside;
};

void Collect(const CStringU& path, const std::set<CStringU>& extensions, bool includeFolders,
             TWalkGuard& guard, std::vector<CStringU>& out) {
    TWalkGuard::TScope scope(guard, path);
    if (!scope.Entered()) return;

    // A shortcut is followed to its target while its own scope stays open; a target equal to the
    // shortcut is not followed.
    if (gIsShortcutPath(path)) {
        const CStringU target = gResolveShortcutOrSelf(path);
        if (target != path) Collect(target, extensions, includeFolders, guard, out);
        return;
    }
    if (!gDirectoryExists(path)) return;

    const std::vector<TEntry> entries = List(gMakeAbsolutePath(path, CStringU("*.*")));
    std::vector<CStringU> sources;
    std::vector<CStringU> taken;
    for (const TEntry& entry : entries) {
        const CStringU full = gMakeAbsolutePath(path, entry.name);
        const bool folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Folders and shortcuts are walked whatever the filter. Separately, a folder is taken only
        // with includeFolders, and any entry only when the extension of its name passes the
        // filter.
        if (folder || gIsShortcutPath(entry.name)) sources.push_back(full);
        if ((!folder || includeFolders) &&
            (extensions.empty() || extensions.count(gGetPathExtension(entry.name))))
            taken.push_back(full);
    }
    std::sort(sources.begin(), sources.end());
    // The contents of subfolders and shortcuts reach `out` before this folder's own entries, each
    // group in sorted path order.
    for (const CStringU& source : sources)
        Collect(source, extensions, includeFolders, guard, out);
    std::sort(taken.begin(), taken.end());
    out.insert(out.end(), taken.begin(), taken.end());
}

void FindByName(const CStringU& folder, const CStringU& name, TWalkGuard& guard,
                std::vector<CStringU>& out) {
    if (!gDirectoryExists(folder)) return;
    TWalkGuard::TScope scope(guard, folder);
    if (!scope.Entered()) return;
    for (const TEntry& entry : List(gMakeAbsolutePath(folder, CStringU("*")))) {
        const CStringU full = gMakeAbsolutePath(folder, entry.name);
        // A matching folder is both reported and searched below.
        if (entry.name.CompareNoCase(name) == 0) out.push_back(full);
        if (gIsShortcutPath(entry.name)) {
            const CStringU target = gResolveShortcutOrSelf(full);
            if (target != full) {
                // A shortcut to a shortcut is followed no further than the walk allows.
                TWalkGuard::TScope shortcut(guard, full);
                // Only a shortcut that leads somewhere else, and that is not already on the walk's
                // path, is searched.
                if (shortcut.Entered()) FindByName(target, name, guard, out);
            }
        }
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) FindByName(full, name, guard, out);
    }
}

} // namespace

// No existence check is made: a pattern that matches nothing gives an empty list.
std::vector<CStringU> gFindFileNames(const CStringU& pattern) {
    std::vector<CStringU> names;
    for (TEntry& entry : List(pattern))
        names.push_back(std::move(entry.name));
    return names;
}

std::vector<CStringU> gListFolder(const CStringU& folder) {
    if (!gDirectoryExists(folder)) return {};
    return gFindFileNames(gMakeAbsolutePath(folder, CStringU("*")));
}

std::vector<CStringU> gCollectFiles(const CStringU& path, const std::set<CStringU>& extensions,
                                    bool includeFolders) {
    // Each call has its own guard, so marks never carry over between walks.
    TWalkGuard guard;
    std::vector<CStringU> out;
    Collect(path, extensions, includeFolders, guard, out);
    return out;
}

std::vector<CStringU> gListFiles(const CStringU& folder, const CStringU& extension,
                                 bool includeFolders) {
    std::set<CStringU> extensions;
    if (!extension.IsEmpty() && extension != CStringU("*")) extensions.insert(extension);
    return gCollectFiles(folder, extensions, includeFolders);
}

std::vector<CStringU> gFindFilesByName(const CStringU& folder, const CStringU& name) {
    TWalkGuard guard;
    std::vector<CStringU> out;
    FindByName(folder, name, guard, out);
    return out;
}
