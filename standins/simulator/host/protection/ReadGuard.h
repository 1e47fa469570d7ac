// What ngspice's process reads in a run with protected blocks.
//
// ngspice reads every file through the C library's fopen, which this process provides
// (host/ProcessLibcOverrides.cpp), and a back-quoted shell command's output through popen. Once the
// blocks are open, a file the host prepared (the deck and every file it includes, their blocks
// opened and what they define renamed) is handed to ngspice from memory, never its armour nor a
// plain text from the disk; any other file or command output is read first and refused when it
// holds a protected block (which the host did not open) or the run's tag (with which a deck that
// learned it could name what the blocks define).
//
// Thread rule: ngspice's thread, the host's main thread.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>

namespace standin::host {

class TReadGuard {
public:
    // `tag`: lower case; `report`: an error line for the run's log.
    TReadGuard(std::string tag, std::function<void(const std::string&)> report)
        : msTag(std::move(tag)), mReport(std::move(report)) {}

    // What ngspice is handed when it opens `path` (or another name of the same file); false with
    // a reason when the path names no file, unless `byName` (then that name alone finds it).
    bool Prepare(const std::string& path, std::string text, bool byName, std::string& error);

    // What fopen(path, mode) gives for reading; `real` is the C library's.
    FILE* Open(const char* path, const char* mode, FILE* (*real)(const char*, const char*));
    // What popen(command, "r") gives: the command's whole output from memory, or null.
    FILE* OpenCommand(const char* command, const char* mode,
                      FILE* (*realOpen)(const char*, const char*), int (*realClose)(FILE*));
    // Whether `stream` came from OpenCommand, which it then forgets: pclose closes it as a file.
    static bool ReleaseOwnStream(FILE* stream);

private:
    // Why `text` may not be read ("" when it may).
    std::string Refusal(std::string_view text) const;
    FILE* FromMemory(std::shared_ptr<const std::string> text);

    std::string msTag;
    std::function<void(const std::string&)> mReport;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const std::string>> mFiles;
    std::map<std::string, std::shared_ptr<const std::string>> mNames;
};

// A stream of memory's seek ("fopencookie"): `at` moves within a text of `size` bytes.
int gSeekWithin(std::size_t size, std::size_t& at, off64_t* offset, int whence);

// Guards what the process reads from now on; nullptr stops.
void gGuardReads(TReadGuard* guard);
TReadGuard* gReadGuard();

} // namespace standin::host
