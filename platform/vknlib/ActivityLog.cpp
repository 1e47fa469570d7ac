/*
 * Each log appends to one file per channel in the per-user "Logs" folder. The folder is created
 * with mode 0700 and the file with 0600, and a symbolic link is not followed when the file is
 * opened. Write builds the whole record outside the lock: the time to the millisecond, the process
 * and thread ids, the kind and the text. It then writes the record under the object's mutex,
 * looping over partial writes. When the folder or file cannot be had, mnFile stays -1 and every
 * Log call returns at once.
 */
#include "platform/vknlib/ActivityLog.h"

#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vknlib {

namespace {

// A channel names a file: anything but letters, digits, "-" and "_" becomes "_", so that no
// channel name reaches outside the log folder.
std::string FileNameOf(const CStringU& channel) {
    std::string name(channel.GetText(), channel.GetByteCount());
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        // This runs per byte, so a two-byte UTF-8 character becomes "__". For example, "Job Mgr"
        // gives "Job_Mgr.log".
        if (!plain) c = '_';
    }
    return (name.empty() ? std::string("Activity") : name) + ".log";
}

bool MakeFolder(const std::string& folder) {
    // An existing entry is accepted only if stat shows it is a directory, so a plain file with
    // that name fails.
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

std::string TimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // This is the milliseconds since the epoch, modulo 1000. For example, 1234567 ms gives ".567".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime wrote 19 characters, which leaves room for ".mmm" and the terminator in the 64
    // bytes.
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(millis));
    return text;
}

} // namespace

std::string TActivityLog::gGetLogFolder() {
    const CStringU data = gGetUserDataDirectory();
    if (data.IsEmpty()) return std::string();
    const auto host = win::gHostPath(data.ToStdWString());
    if (!host || host->empty()) return std::string();
    return *host + "/Logs";
}

TActivityLog* TActivityLog::gConstruct(const CStringU& channel, const char*) {
    return new TActivityLog(channel);
}

TActivityLog::TActivityLog(const CStringU& channel) {
    const std::string folder = gGetLogFolder();
    // Returning here leaves mnFile at -1 and msFilePath empty, so IsOpen is false.
    if (folder.empty() || !MakeFolder(folder)) return;
    msFilePath = folder + "/" + FileNameOf(channel);
    mnFile = win::gOpenRegularFile(msFilePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
}

TActivityLog::~TActivityLog() {
    if (mnFile >= 0) close(mnFile);
}

void TActivityLog::LogError(const CStringU& line) {
    Write("ERROR", line);
}
void TActivityLog::LogInfo(const CStringU& line) {
    Write("INFO", line);
}
void TActivityLog::LogDetail(const CStringU& line) {
    Write("DETAIL", line);
}
void TActivityLog::LogTrace(const CStringU& line) {
    Write("TRACE", line);
}

void TActivityLog::Write(const char* kind, const CStringU& line) {
    if (mnFile < 0) return;
    std::string text(line.GetText(), line.GetByteCount());
    // Trailing line ends are removed so that the record ends with exactly the one '\n' added
    // below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();

    std::string record = TimeStamp();
    record += ' ';
    record += std::to_string(getpid());
    record += ' ';
    record += std::to_string(static_cast<long>(syscall(SYS_gettid)));
    record += ' ';
    record += kind;
    record += ' ';
    record.reserve(record.size() + text.size() + 8);
    for (char c : text) {
        // '\r' is dropped and every '\n' is followed by a tab. For example, "a\r\nb" becomes
        // "a\n\tb".
        if (c == '\r') continue;
        record += c;
        if (c == '\n') record += '\t';
    }
    record += '\n';

    std::lock_guard<std::mutex> guard(mLock);
    const char* p = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(mnFile, p, left);
        // A write interrupted by a signal is retried. Any other error, or a write of zero bytes,
        // gives up on the rest of the record.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace vknlib
