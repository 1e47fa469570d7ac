// Saving without losing the old file: the new contents go to a file beside the target, created
// exclusively, and are renamed over the target only once they are complete on the disk. If
// anything fails the target is left as it was and the new file is removed.
//
// Thread rule: one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace win {

class TReplacementFile {
public:
    // `target` is a host path; the new file is made in its folder.
    explicit TReplacementFile(const std::string& target);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    bool IsOpen() const { return mnFd >= 0; }
    // The errno of a failed creation.
    int GetError() const { return mnError; }
    // Appends every byte; false with errno set. The file takes the target's permissions.
    bool Write(const char* bytes, std::size_t size);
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
    std::string msTarget;
    std::string msName;
    int mnFd = -1;
    int mnError = 0;
    int mnWriteError = 0;
};

} // namespace win
