/*
 * Writes crash records as text files into a per-user folder, from three entries: a handler for
 * fatal signals, a terminate handler for exceptions nobody caught, and explicit calls from
 * exception filters and the guarded main. The signal path can use nothing that allocates, so the
 * folder, the product name and the last record's path live in fixed buffers. For the same reason,
 * text is copied and numbers and dates are formatted by hand. gInstallCrashHandlers should run
 * early, since it settles the folder and warms backtrace before any signal arrives. gInCrash stops
 * a second crash from recording over the first.
 */
#include "platform/qctrl/CrashReport.h"

#include "platform/mfc/WinApp.h"
#include "platform/win/FileSystem.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed buffers: the signal handler must not allocate.
char gFolder[1024] = {0};
char gProduct[128] = "Varkon";
char gLastRecord[1200] = {0};
// The folder was chosen (possibly none): the signal handler must not look for one, that allocates.
volatile sig_atomic_t gFolderChosen = 0;
volatile sig_atomic_t gInCrash = 0;

// Copies without the C library, so that the signal handler may use it.
void CopyText(char* out, std::size_t size, const char* text) {
    // Stops one short of size so the terminating zero always fits; a null text gives an empty one.
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i)
        out[i] = text[i];
    out[i] = 0;
}

void DefaultFolder() {
    // A folder set by the caller, or one already chosen (even none), returns at once. After the
    // first call, the signal handler never reaches getenv or snprintf here.
    if (gFolder[0] != 0 || gFolderChosen) return;
    gFolderChosen = 1;
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used; a relative one falls through to HOME.
    if (data != nullptr && *data == '/') {
        std::snprintf(gFolder, sizeof gFolder, "%s/Quorin_EDA", data);
        return;
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::snprintf(gFolder, sizeof gFolder, "%s/.local/share/Quorin_EDA", home);
        return;
    }
    // Without a home, a folder of our own: in a shared one others could read the records or
    // plant links where they are written. None at all when even that is not safely ours.
    if (const auto own = win::gPrivateTempFolder())
        std::snprintf(gFolder, sizeof gFolder, "%s/Quorin_EDA", own->c_str());
}

// Appends text to a fixed buffer (signal-safe).
struct TWriter {
    char* p;
    std::size_t left;
    void Put(const char* s) {
        // Stops with one byte left, so the buffer always ends in a zero even when the text is cut.
        while (s && *s && left > 1) {
            *p++ = *s++;
            --left;
        }
        *p = 0;
    }
    // Digits come out lowest first and are reversed, and width pads with leading zeros: 3 at width
    // 2 gives "03", and 7 at width 4 gives "0007".
    void PutNumber(unsigned long long v, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 && n < 23);
        for (int i = n; i < width; ++i)
            Put("0");
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        out[n] = 0;
        Put(out);
    }
};

// UTC civil date of a time, without the C library (signal-safe).
void CivilTime(long long t, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    // Trace for t = 0: days 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which give day
    // 1, month 1 and year 1970.
    long long days = t / 86400;
    long long rest = t % 86400;
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>(rest % 3600 / 60);
    second = static_cast<int>(rest % 60);
    days += 719468;
    const long long era = days / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March, so mp 0..9 are March to December, and 10 and 11 are January
    // and February, which add one to the year below.
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void MakeFolder() {
    // Each missing parent of the folder, as "mkdir -p" does.
    char path[1024];
    CopyText(path, sizeof path, gFolder);
    // Each slash is cut off in turn so that parent can be created; an mkdir on an existing folder
    // simply fails and the loop goes on.
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(path, 0700);
        *p = '/';
    }
    mkdir(path, 0700);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "fatal signal";
    }
}

// Writes the record; returns its path in gLastRecord. Signal-safe when reason is static text.
void WriteRecord(const char* product, const char* reason, const char* text1, const char* text2,
                 void* address) {
    // Cleared first, so a failed write leaves no stale path for gGetLastCrashRecord or the
    // callback.
    gLastRecord[0] = 0;
    DefaultFolder();
    if (gFolder[0] == 0) return;
    MakeFolder();
    int year, month, day, hour, minute, second;
    CivilTime(static_cast<long long>(time(nullptr)), year, month, day, hour, minute, second);
    char path[1200];
    // The name is <folder>/<product>_YYYYMMDD-HHMMSS_<pid>.crash.txt; the process id keeps apart
    // two processes that crash in the same second.
    TWriter name{path, sizeof path};
    name.Put(gFolder);
    name.Put("/");
    name.Put(product && *product ? product : gProduct);
    name.Put("_");
    name.PutNumber(static_cast<unsigned long long>(year), 4);
    name.PutNumber(static_cast<unsigned long long>(month), 2);
    name.PutNumber(static_cast<unsigned long long>(day), 2);
    name.Put("-");
    name.PutNumber(static_cast<unsigned long long>(hour), 2);
    name.PutNumber(static_cast<unsigned long long>(minute), 2);
    name.PutNumber(static_cast<unsigned long long>(second), 2);
    name.Put("_");
    name.PutNumber(static_cast<unsigned long long>(getpid()));
    name.Put(".crash.txt");
    // O_APPEND adds to a record of the same second and process instead of truncating it, and
    // O_NOFOLLOW refuses a link at the path.
    const int fd = win::gOpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    char head[2048];
    TWriter w{head, sizeof head};
    w.Put("Crash record of ");
    w.Put(product && *product ? product : gProduct);
    w.Put("\nProcess: ");
    w.PutNumber(static_cast<unsigned long long>(getpid()));
    w.Put("\nTime (UTC): ");
    w.PutNumber(static_cast<unsigned long long>(year), 4);
    w.Put("-");
    w.PutNumber(static_cast<unsigned long long>(month), 2);
    w.Put("-");
    w.PutNumber(static_cast<unsigned long long>(day), 2);
    w.Put(" ");
    w.PutNumber(static_cast<unsigned long long>(hour), 2);
    w.Put(":");
    w.PutNumber(static_cast<unsigned long long>(minute), 2);
    w.Put(":");
    w.PutNumber(static_cast<unsigned long long>(second), 2);
    w.Put("\nReason: ");
    w.Put(reason);
    if (address != nullptr) {
        w.Put("\nAddress: ");
        w.PutNumber(reinterpret_cast<unsigned long long>(address));
    }
    if (text1 && *text1) {
        w.Put("\n");
        w.Put(text1);
    }
    if (text2 && *text2) {
        w.Put("\n");
        w.Put(text2);
    }
    w.Put("\nStack:\n");
    // The head goes out first because backtrace_symbols_fd writes the frames straight to the
    // descriptor, not into a buffer.
    [[maybe_unused]] ssize_t written = write(fd, head, static_cast<std::size_t>(w.p - head));
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
    // Only the path of a record that was opened is published.
    CopyText(gLastRecord, sizeof gLastRecord, path);
}

std::string DescribeException(std::exception_ptr e) {
    // A null pointer, as at a terminate without an active exception, gives "unknown exception".
    if (!e) return "unknown exception";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return std::string("exception: ") + x.what();
    } catch (...) {
        return "exception of an unknown type";
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    // _exit skips atexit handlers and destructors in the crashed process; the status is 128 plus
    // the signal number, as shells report a death by signal.
    if (gInCrash) _exit(128 + sig); // a crash while recording one
    gInCrash = 1;
    WriteRecord(gProduct, SignalName(sig), nullptr, nullptr, info ? info->si_addr : nullptr);
    _exit(128 + sig);
}

void OnTerminate() {
    if (!gInCrash) {
        gInCrash = 1;
        // Allocation is allowed here because this runs from std::terminate, not from a signal.
        const std::string reason = DescribeException(std::current_exception());
        WriteRecord(gProduct, reason.c_str(), "An exception was not handled.", nullptr, nullptr);
    }
    _exit(255);
}

} // namespace

void qctrl::gSetCrashReportFolder(const char* lpszFolder) {
    CopyText(gFolder, sizeof gFolder, lpszFolder);
    // A non-empty folder makes DefaultFolder return at once; an empty one lets it pick the default
    // at its next call.
    gFolderChosen = 0; // an empty one asks for the default again
}

CString qctrl::gGetCrashReportFolder() {
    DefaultFolder();
    return CString(gFolder);
}

CString qctrl::gGetLastCrashRecord() {
    return CString(gLastRecord);
}

void qctrl::gInstallCrashHandlers(const char* lpszProductName) {
    if (lpszProductName && *lpszProductName) CopyText(gProduct, sizeof gProduct, lpszProductName);
    // Settled now so that the signal handler finds the folder already chosen.
    DefaultFolder();
    // The first backtrace loads what it needs; a signal handler must not do that.
    void* warm[2];
    backtrace(warm, 2);
    // The product name and folder are refreshed on every call, but the handlers are installed only
    // once.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The handler runs on a stack of its own, so that a stack overflow is recorded too.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_SIGINFO gives the handler si_addr, and SA_ONSTACK runs it on altStack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &action, nullptr);
    std::set_terminate(OnTerminate);
}

LONG gRecordExceptionInfo(EXCEPTION_POINTERS* pPointers, const char* lpszName,
                          const char* lpszText1, const char* lpszText2,
                          TCrashReportCallback pCallback) {
    std::string reason = "exception";
    void* address = nullptr;
    if (pPointers != nullptr) {
        // An exception is described first, then a signal number; otherwise the reason stays
        // "exception".
        if (pPointers->exception)
            reason = DescribeException(pPointers->exception);
        else if (pPointers->nSignal)
            reason = SignalName(pPointers->nSignal);
        address = pPointers->pAddress;
    }
    WriteRecord(lpszName, reason.c_str(), lpszText1, lpszText2, address);
    // The callback gets an empty text when no record was written.
    if (pCallback != nullptr) pCallback(gLastRecord);
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG gWineRecordExceptionInfo(const char* lpszName) {
    return gRecordExceptionInfo(nullptr, lpszName, nullptr, nullptr, nullptr);
}

int gCrashReportAfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                           int nCmdShow) {
    qctrl::gInstallCrashHandlers(nullptr);
    try {
        return mfc::gRunApplication(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    } catch (...) {
        EXCEPTION_POINTERS pointers;
        // Inside the catch block, current_exception holds the caught exception, so the record
        // names its what() text or an unknown type.
        pointers.exception = std::current_exception();
        gRecordExceptionInfo(&pointers, gProduct, "An exception was not handled.", nullptr,
                             nullptr);
        return 255; // a crash is never a success
    }
}
