// varkonopen FILE...: opens files in the running workbench the way the shell's open verb does:
// the files go to the drop-target class object the workbench published on the bus; exit 0 when
// it accepted them as a copy, else 1. With no workbench running, the program the per-user class
// registration names (its LocalServer32 command) is started with the files, or "varkon" beside
// this program when none is registered.
#include "control/handover/DropTarget.h"
#include "platform/win/Com.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAnswerMs = 15000;

std::u16string Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::u16string& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
}

// The registered server command, empty when there is none.
std::u16string RegisteredCommand() {
    const std::string key =
        "Software\\Classes\\CLSID\\" + win::gGuidText(control::kDropTargetClassId) + "\\LocalServer32";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
    char value[4096] = {};
    DWORD type = 0;
    DWORD size = sizeof value - 1;
    const bool bRead = RegQueryValueExA(hKey, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                           ERROR_SUCCESS &&
                       type == REG_SZ;
    RegCloseKey(hKey);
    return bRead ? Wide(value) : std::u16string();
}

// The registered command as arguments; empty when it names no program. A quoted program path
// ends at its closing quote (the Windows rules). An unquoted one, as older registrations wrote
// it, is taken whole when it names a file: cut at a blank, it could name a program planted in a
// parent folder, so no shorter part of it is ever tried.
std::vector<std::u16string> RegisteredArguments(const std::u16string& command) {
    const std::size_t start = command.find_first_not_of(u" \t");
    if (start == std::u16string::npos) return {};
    if (command[start] == u'"') return win::TCommandLine::Split(command.substr(start));
    const DWORD attributes = GetFileAttributesW(command.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {command};
    if (command.find_first_of(u" \t") == std::u16string::npos) return {command};
    return {};
}

std::u16string ProgramBesideThis() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return u"varkon";
    std::string path(self, static_cast<std::size_t>(n));
    return Wide(path.substr(0, path.find_last_of('/') + 1) + "varkon");
}

int StartWorkbench(const std::vector<std::string>& files) {
    const std::u16string command = RegisteredCommand();
    std::vector<std::u16string> arguments =
        command.empty() ? std::vector<std::u16string>{ProgramBesideThis()} : RegisteredArguments(command);
    if (arguments.empty() || arguments[0].empty()) {
        std::fprintf(stderr, "varkonopen: the registered workbench names no program: %s\n", Narrow(command).c_str());
        return 1;
    }
    for (const std::string& file : files)
        arguments.push_back(Wide(file));
    std::string line = Narrow(win::TCommandLine::FromArguments(arguments).GetText());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "varkonopen: the workbench could not be started: %s\n", line.c_str());
        return 1;
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: varkonopen FILE...\n");
        return 1;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        files.push_back(Absolute(argv[i]));
    if (files.size() > win::kMaxHandOverEntries) {
        std::fprintf(stderr, "varkonopen: at most %zu files at once\n", win::kMaxHandOverEntries);
        return 1;
    }
    const std::string endpoint = win::gClassEndpointPath(control::kDropTargetClassId);
    if (!endpoint.empty() && access(endpoint.c_str(), F_OK) == 0) {
        const long long answer = win::gHandOver(endpoint, win::kBusKindOpenFiles, files, kAnswerMs);
        if (answer >= 0) return answer == 0 ? 0 : 1;
    }
    return StartWorkbench(files);
}
