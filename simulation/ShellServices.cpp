#include "ShellServices.h"

#include "foundation/ErrorText.h"

#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"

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
std::atomic<TAppServices*> sAppServices{nullptr};
std::atomic<TProbeServices*> sProbeServices{nullptr};
} // namespace

TAppServices* gGetAppServices() { return sAppServices.load(); }
void gSetAppServices(TAppServices* services) { sAppServices.store(services); }
TProbeServices* gGetProbeServices() { return sProbeServices.load(); }
void gSetProbeServices(TProbeServices* services) { sProbeServices.store(services); }

CString gGetRecentFolder() {
    std::vector<char16_t> buffer(520, 0);
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    const CString current = n && n < buffer.size() ? CStringU(buffer.data()).ToAnsi() : CString();
    TAppServices* app = gGetAppServices();
    return app ? app->GetProfileString("", "MRPATH", current.GetString()) : current;
}

} // namespace simulation

namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Program names compare without case, and "x.exe" matches a program "x" as well.
bool SameProgramName(const std::string& running, const std::string& wanted) {
    if (strcasecmp(running.c_str(), wanted.c_str()) == 0) return true;
    const std::string exe = ".exe";
    return wanted.size() > exe.size() && strcasecmp(wanted.c_str() + wanted.size() - exe.size(), exe.c_str()) == 0 &&
           strcasecmp(running.c_str(), wanted.substr(0, wanted.size() - exe.size()).c_str()) == 0;
}

std::string FirstArgument(const std::string& procFolder) {
    std::ifstream in(procFolder + "/cmdline", std::ios::binary);
    std::string argument;
    std::getline(in, argument, '\0');
    return argument;
}

} // namespace

bool gCountUserProcesses(const CStringU& executable) {
    const std::u16string wanted16 = executable.ToStdWString();
    if (wanted16.empty()) return false;
    const bool absolute = executable.GetByteCount() > 1 &&
                          (wanted16[0] == u'/' || wanted16[0] == u'\\' || (wanted16.size() > 2 && wanted16[1] == u':'));
    const auto hostPath = absolute ? win::gHostPath(wanted16) : std::optional<std::string>();
    const std::string wantedName = BaseName(executable.ToUtf8().GetString());
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    bool mine = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        char image[4096];
        const ssize_t n = readlink((folder + "/exe").c_str(), image, sizeof image - 1);
        const std::string imagePath = n > 0 ? std::string(image, static_cast<std::size_t>(n)) : std::string();
        const std::string argument = FirstArgument(folder);
        const std::string name = !imagePath.empty() ? BaseName(imagePath) : BaseName(argument);
        if (name.empty() || !(SameProgramName(name, wantedName) || SameProgramName(BaseName(argument), wantedName)))
            continue;
        if (hostPath && !imagePath.empty() && imagePath != *hostPath) continue;
        struct stat st{};
        if (stat(folder.c_str(), &st) != 0) continue;
        found = true;
        mine = st.st_uid == getuid();
        break;
    }
    closedir(proc);
    return found && mine;
}

CStringU GetLastErrorMessage() { return gSystemMessageText(GetLastError()); }
