/*
 * Keeps the registered shell services and hooks in atomic pointers, so their getters may read them
 * on any thread while the GUI thread sets them. It also works out the folder where file dialogs
 * start. It walks /proc to tell whether the current user runs a given program. Each process's name
 * comes from its executable link or, when that cannot be read, from its first command-line
 * argument.
 */
#include "ShellServices.h"

#include "foundation/ErrorText.h"
#include "foundation/PathFunctions.h"

#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simulation {
namespace {
// Only the pointer is atomic. The objects it points at are owned and kept alive by whoever
// registers them.
std::atomic<TAppServices*> sAppServices{nullptr};
std::atomic<TProbeServices*> sProbeServices{nullptr};
std::atomic<TSourceLineHook> sSourceLineHook{nullptr};
std::atomic<TSimulationSettingsHook> sSimulationSettingsHook{nullptr};
} // namespace

TAppServices* gGetAppServices() { return sAppServices.load(); }
void gSetAppServices(TAppServices* services) { sAppServices.store(services); }
TProbeServices* gGetProbeServices() { return sProbeServices.load(); }
void gSetProbeServices(TProbeServices* services) { sProbeServices.store(services); }
TSourceLineHook gGetSourceLineHook() { return sSourceLineHook.load(); }
void gSetSourceLineHook(TSourceLineHook hook) { sSourceLineHook.store(hook); }
TSimulationSettingsHook gGetSimulationSettingsHook() { return sSimulationSettingsHook.load(); }
void gSetSimulationSettingsHook(TSimulationSettingsHook hook) { sSimulationSettingsHook.store(hook); }

CString gGetRecentFolder() {
    // GetCurrentDirectoryW returns 0 on failure, and when the buffer is too small it returns the
    // size it needs. Both cases give an empty folder. Without app services the current folder
    // stands, and no profile value is looked at.
    std::vector<char16_t> buffer(520, 0);
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    const CString current = n && n < buffer.size() ? CStringU(buffer.data()).ToAnsi() : CString();
    TAppServices* app = gGetAppServices();
    return app ? app->GetProfileString("", "MRPATH", current.GetString()) : current;
}

} // namespace simulation

namespace {

// A path with no separator comes back whole. A path ending in a separator gives an empty name.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Program names compare without case, and "x.exe" matches a program "x" as well.
bool SameProgramName(const std::string& running, const std::string& wanted) {
    // The ".exe" branch needs the wanted name to be longer than ".exe" itself. For example, a
    // running "sim" matches "SIM.EXE", but a wanted name of just ".exe" is never stripped.
    if (strcasecmp(running.c_str(), wanted.c_str()) == 0) return true;
    const std::string exe = ".exe";
    return wanted.size() > exe.size() && strcasecmp(wanted.c_str() + wanted.size() - exe.size(), exe.c_str()) == 0 &&
           strcasecmp(running.c_str(), wanted.substr(0, wanted.size() - exe.size()).c_str()) == 0;
}

// cmdline holds NUL-separated arguments, so reading up to the first NUL gives argv[0]. A missing
// or empty file gives an empty string.
std::string FirstArgument(const std::string& procFolder) {
    std::ifstream in(procFolder + "/cmdline", std::ios::binary);
    std::string argument;
    std::getline(in, argument, '\0');
    return argument;
}

} // namespace

bool gCountUserProcesses(const CStringU& executable) {
    const std::string wantedName = gGetPathFileName(executable).ToUtf8().GetString();
    if (wantedName.empty()) return false;
    // A full path names a drive; only what follows the drive is compared with the image path.
    std::string wantedTail;
    if (gIsAbsolutePath(executable)) {
        const std::string text = executable.ToUtf8().GetString();
        // The tail keeps the separator after the colon. For example, "C:\tools\sim.exe" gives
        // "\tools\sim.exe", which becomes "/tools/sim.exe" after the replace below.
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos) wantedTail = text.substr(colon + 1);
    }
    std::replace(wantedTail.begin(), wantedTail.end(), '\\', '/');
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool counts = false;
    // The walk stops at the first process that passes every test.
    while (!counts) {
        const dirent* entry = readdir(proc);
        if (!entry) break;
        // Only entries starting with a digit from 1 to 9 are process folders. This skips ".",
        // "..", "self" and the other named entries.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        char image[4096];
        // readlink does not add a terminating NUL, so only the n bytes it returns are used. When
        // the link cannot be read, n is at most 0, the image path is empty and the name falls back
        // to the first argument.
        const ssize_t n = readlink((folder + "/exe").c_str(), image, sizeof image - 1);
        const std::string imagePath = n > 0 ? std::string(image, static_cast<std::size_t>(n)) : std::string();
        const std::string argument = FirstArgument(folder);
        const std::string name = !imagePath.empty() ? BaseName(imagePath) : BaseName(argument);
        // Either the image's base name or the argument's base name may match the wanted program.
        if (name.empty() || !(SameProgramName(name, wantedName) || SameProgramName(BaseName(argument), wantedName)))
            continue;
        // Processes of other users do not count; the walk goes on past them.
        struct stat st{};
        // The owner of the process folder is compared with the real user ID of this process.
        if (stat(folder.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        // When a tail is wanted, a process whose image path could not be read always fails this
        // comparison, because its empty path is shorter than the tail.
        if (!wantedTail.empty()) {
            if (imagePath.size() < wantedTail.size() ||
                strcasecmp(imagePath.c_str() + imagePath.size() - wantedTail.size(), wantedTail.c_str()) != 0)
                continue;
        }
        counts = true;
    }
    closedir(proc);
    return counts;
}

CStringU GetLastErrorMessage() { return gSystemMessageText(GetLastError()); }
