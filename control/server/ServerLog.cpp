/*
 * Writes the command server's log entries. Each writer builds one line with a local-time stamp and
 * hands it to Append, which reads the path setting afresh, converts it to a Unix path and appends
 * the line through one open, a write loop and a close. The stamp's clock can be replaced through
 * gSetServerLogClock. The request and socket-failure writers skip the logging setting;
 * LogServerText checks it.
 */
#include "control/server/ServerLog.h"

#include "control/server/ServerRequest.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "platform/win/SystemMessages.h"
#include "simulation/ShellServices.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Null means the system time; it is atomic because the setter and the writers may run on different
// threads.
std::atomic<std::time_t (*)()> sClock{nullptr};

std::string Stamp(const char* format) {
    std::time_t (*pfnClock)() = sClock.load();
    const std::time_t now = pfnClock ? pfnClock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// One entry in one write, to a regular file only.
void Append(const std::string& entry) {
    const CString setting = GetServerLogPath();
    if (setting.IsEmpty()) return;
    // The setting holds a Windows-style path; an empty conversion result drops the entry.
    const CString path = gToUnixPath(CStringU().FromAnsi(setting));
    if (path.IsEmpty()) return;
    const int fd =
        win::gOpenRegularFile(path.GetString(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    // A short write continues from where it stopped and an interrupted one is retried; an error or
    // a zero-byte write abandons the rest of the entry.
    while (done < entry.size()) {
        const ssize_t n = write(fd, entry.data() + done, entry.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

} // namespace

CString GetServerLogPath() {
    if (CWinApp* app = AfxGetApp()) {
        const CString name = app->GetProfileString("Settings", "VknServerLogFilename", "");
        if (!name.IsEmpty()) return name;
    }
    // With no application object or an empty setting, the default file in the temporary folder is
    // used.
    return gMakeAbsolutePath(gGetTempDirectory(), CStringU("VarkonServer.log")).ToAnsi();
}

bool gIsServerLoggingOn() {
    CWinApp* app = AfxGetApp();
    return app && app->GetProfileInt("Settings", "VknServerEnableLogging", 0) != 0;
}

void LogServerRequest(const TServerRequest& request) {
    std::string line = "[" + Stamp("%m/%d/%y %H:%M:%S") + "]" +
                       gServerCommandTag(request.mnCommand) + " Request received:\t";
    for (const auto& [key, value] : request.mParameters)
        line += "{" + key + ", " + value + "} ";
    line += '\n';
    Append(line);
}

void LogServerText(const std::string& text) {
    if (!gIsServerLoggingOn()) return;
    Append("[" + Stamp("%m/%d/%y %H:%M:%S") + "] " + text + "\n");
}

void LogServerSocketFailure() {
    const CString reason = GetLastErrorMessage().ToAnsi();
    Append("[" + Stamp("%H:%M:%S") + "] Failed to initialize socket library: " +
           std::string(reason.GetString(), static_cast<std::size_t>(reason.GetLength())) + "\n");
}

void gSetServerLogClock(std::time_t (*pfnClock)()) {
    sClock.store(pfnClock);
}
