// Saving without losing the old file: the new contents go to a file beside the target, created
// exclusively, and are renamed over the target only once they are complete on the disk. If
// anything fails the target is left as it was and the new file is removed.
//
// Every such new file is named "<stem>.~<pid>-<12 hex digits>.tmp" and locked (flock) by its
// writer until it is renamed or removed, so that a file of a writer that died (a kill, a crash)
// can be told from one that is being written, by this process or another, and removed later.
//
// Thread rule: one object is used by one thread at a time; the free functions may be called from
// any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace win {

// The new file of one save, made beside its target and locked while the object holds it. The
// object removes the file unless it was renamed into place.
class TSaveTemporary {
public:
    // `stem` is a host path: the target's, or its folder's followed by a name part of the
    // writer's. The file is created with `mode` (the umask applies); IsOpen false, with errno
    // set, when it cannot be.
    TSaveTemporary(const std::string& stem, mode_t mode);
    ~TSaveTemporary();
    TSaveTemporary(const TSaveTemporary&) = delete;
    TSaveTemporary& operator=(const TSaveTemporary&) = delete;

    bool IsOpen() const { return !msName.empty(); }
    const std::string& Name() const { return msName; }
    // The descriptor to write through (write only); -1 once closed or handed over.
    int Fd() const { return mnFd; }
    // Closes the descriptor, with close's answer; the file stays locked.
    bool Close();
    // Puts the file in the target's place; false with errno set (the file is then removed with
    // the object).
    bool RenameOver(const std::string& target);
    // The descriptor for the caller to keep, after RenameOver, unlocked; -1 when it was closed.
    int TakeFd();

private:
    std::string msName;
    int mnFd = -1;
    int mnLockFd = -1; // the lock, held apart from the descriptor the caller may close
};

// Whether a file name (no folder) has the form of a save's new file.
bool gIsSaveTemporaryName(std::string_view name);

// Removes from the folder the new files of saves whose writer is gone: named as above, owned by
// this user, not locked, and made by a process that no longer runs (or by an earlier process with
// this one's id). Files of running writers, of other users and of other forms are left alone.
// The number removed.
std::size_t gRemoveStaleSaveTemporaries(const std::string& folder);

class TReplacementFile {
public:
    // `target` is a host path; the new file is made in its folder. It takes the target's
    // permissions, or those of a new file; a private file (user data) is the user's alone (0600)
    // whatever the old one allowed.
    explicit TReplacementFile(const std::string& target, bool bPrivate = false);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    bool IsOpen() const { return mTemporary.Fd() >= 0; }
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
    TSaveTemporary mTemporary;
    int mnError = 0;
    int mnWriteError = 0;
    std::unique_ptr<char[]> mpStream; // made on the first Append
    std::size_t mnStreamed = 0;
};

} // namespace win
