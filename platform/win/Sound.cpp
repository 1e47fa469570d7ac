/*
 * Plays a sound file by starting a host command-line player on it. PlaySound converts the ANSI
 * path to a host path, and gFindSoundPlayer picks the configured player or the first default
 * player on PATH. StartDetached then spawns the player with no standard streams and leaves its
 * reaping to a detached thread. The configured player name is the only shared state, guarded by
 * gPlayerLock.
 */
#include "platform/win/Sound.h"

#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex gPlayerLock;
// Empty means the default list in gFindSoundPlayer is searched.
std::string gPlayer;

bool IsExecutableFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A name without a slash is looked up in PATH, as a shell would.
std::string FindInPath(const std::string& program) {
    if (program.empty()) return {};
    // A name with a slash is taken as a path and must itself be an executable regular file.
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    // A fallback folder list is used when PATH is unset.
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The loop runs until start passes the end, so a trailing colon still yields one empty folder,
    // read as ".". Example: "/usr/bin:" tries "/usr/bin/aplay" and then "./aplay".
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.empty()) folder.assign(1, '.');
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

std::optional<std::string> HostFileName(const char* ansiPath) {
    const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, nullptr, 0);
    // The count includes the terminator, so 1 or less means an empty path.
    if (length <= 1) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return win::gHostPath(wide);
}

// Starts the player in a session of its own with no standard streams; a detached thread reaps
// it so that it never stays behind as a zombie.
bool StartDetached(const std::string& player, const std::string& file) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int stream = 0; stream < 3; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = player;
    std::string argument = file;
    // posix_spawn takes non-const argument strings, so the inputs are copied into modifiable
    // buffers.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn does no PATH search, so player must be a path, which gFindSoundPlayer supplies.
    const int error = posix_spawn(&pid, player.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return false;
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the ended player stays a zombie until this process ends.
    }
    return true;
}

} // namespace

namespace win {

void gSetSoundPlayer(const std::string& player) {
    std::lock_guard<std::mutex> lock(gPlayerLock);
    gPlayer = player;
}

std::string gFindSoundPlayer() {
    std::string chosen;
    {
        std::lock_guard<std::mutex> lock(gPlayerLock);
        chosen = gPlayer;
    }
    // A configured player that is not found yields empty, and the default list is not tried then.
    if (!chosen.empty()) return FindInPath(chosen);
    for (const char* name : {"pw-play", "paplay", "aplay"}) {
        std::string found = FindInPath(name);
        if (!found.empty()) return found;
    }
    return {};
}

} // namespace win

// The module and flags are ignored; every call starts the player and returns without waiting for
// it.
BOOL PlaySound(LPCSTR pszSound, HMODULE, DWORD) {
    if (!pszSound || !*pszSound) return FALSE;
    const std::optional<std::string> file = HostFileName(pszSound);
    if (!file || file->empty()) return FALSE;
    const std::string player = win::gFindSoundPlayer();
    if (player.empty()) return FALSE;
    return StartDetached(player, *file) ? TRUE : FALSE;
}
