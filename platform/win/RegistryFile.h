// Hive files: their text in Wine's registry-file format, and how they are read, locked and
// replaced on disk.
#pragma once

#include "platform/win/RegistryTree.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace win::registry {

extern const char* const kHiveHeader; // "WINE REGISTRY Version 2"

// Reads hive text into `root` (which should be empty). Tolerates what it does not know:
// comments are skipped; options, malformed lines and sections nested deeper than kMaxKeyDepth
// are kept in msUnreadLines of their key (of the root outside a section), which
// gFormatHiveText writes back as read. Answers false only when the header is
// missing, so that a file of another kind is never taken for a hive and overwritten. An empty
// text is an empty hive.
bool gParseHiveText(std::string_view text, TRegKey& root);

// The text of a hive: every non-volatile key gets a section, in creation order, so that a reload
// rebuilds the same enumeration order. `relativeTo` names the hive in the header comment.
std::string gFormatHiveText(const TRegKey& root, std::string_view relativeTo);

// A hive file as last read or written by this process, to tell whether another process has
// replaced or changed it since. Holding the file open keeps its identity unique: a replaced
// file keeps its inode until we let go of it and shows no links.
class THiveFileState {
public:
    THiveFileState() = default;
    THiveFileState(const THiveFileState&) = delete;
    THiveFileState& operator=(const THiveFileState&) = delete;
    ~THiveFileState() { Reset(); }

    // Takes over an open descriptor of the file (or -1: the file did not exist).
    void Assign(int fd);
    void Reset();
    // Whether `path` now holds something other than what was assigned.
    bool HasChanged(const std::string& path) const;

private:
    int mnFd = -1;
    std::uint64_t mnDevice = 0;
    std::uint64_t mnInode = 0;
    std::int64_t mnSize = 0;
    std::int64_t mnModified = 0; // nanoseconds
};

// Reads a whole file. Answers false when it cannot be read; `missing` tells that it does not
// exist. `fd` receives the open descriptor (for THiveFileState), or -1.
bool gReadHiveFile(const std::string& path, std::string& text, bool& missing, int& fd);

// Writes `text` to a new temporary file beside `path` (created exclusively, mode 0600) and
// renames it over `path`. Answers the descriptor of the new file, or -1 (nothing was replaced).
int gReplaceHiveFile(const std::string& path, const std::string& text);

// Creates a folder and its missing parents (mode 0700).
bool gMakeFolders(const std::string& folder);

// An exclusive lock on a lock file, held between processes until destroyed.
class THiveLock {
public:
    explicit THiveLock(const std::string& lockPath);
    THiveLock(const THiveLock&) = delete;
    THiveLock& operator=(const THiveLock&) = delete;
    ~THiveLock();
    bool IsHeld() const { return mnFd >= 0; }

private:
    int mnFd = -1;
};

} // namespace win::registry
