// Saving without losing the old file: the new contents go to a file beside the target, created
// exclusively, and are renamed over the target only once they are complete on the disk. If
// anything fails the target is left as it was and the new file is removed.
//
// Thread rule: one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace win {

class TReplacementFile {
public:
    // `target` is a host path; the new file is made in its folder. It takes the target's
    // permissions, or those of a new file; a private file (user data) is the user's alone (0600)
    // whatever the old one allowed.
    explicit TReplacementFile(const std::string& target, bool bPrivate = false);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    bool IsOpen() const { return mnFd >= 0; }
    // The errno of a failed creation.
    int GetError() const { return mnError; }
    // Appends every byte; false with errno set.
    bool Write(const char* bytes, std::size_t size);
    // The streaming write: many small pieces in order, gathered into blocks so that each does not
    // cost a system call of its own; a piece larger than a block goes straight through. Pieces
    // reach the file before anything written after them and before SyncAndClose. False with
    // errno set once any block failed.
    bool Append(std::string_view bytes);
    // Puts what was written on the disk and closes the file; false with errno set, also after
    // any failed write.
    bool SyncAndClose();
    bool WriteAndClose(const std::string& bytes) {
        return Write(bytes.data(), bytes.size()) && SyncAndClose();
    }
    // Puts the new file in the target's place; false with errno set.
    bool RenameOverTarget();
    bool Commit(const std::string& bytes) { return WriteAndClose(bytes) && RenameOverTarget(); }

private:
    static constexpr std::size_t kStreamBlock = 1 << 18;
    bool FlushStream();

    std::string msTarget;
    std::string msName;
    int mnFd = -1;
    int mnError = 0;
    int mnWriteError = 0;
    std::unique_ptr<char[]> mpStream; // made on the first Append
    std::size_t mnStreamed = 0;
};

} // namespace win
