/*
 * Starts host programs for the process-creation calls and tracks them as waitable kernel objects.
 * CreateProcessA and CreateProcessW turn their arguments into one TStartRequest, with ANSI text
 * going through UTF-16. Start resolves the program file with gFindProgramFile, records the
 * standard streams, folder, signals and group as posix_spawn actions, then spawns. Both returned
 * handles refer to one TProcessObject, which collects the child's status with waitpid under its
 * lock and remembers the exit code. The error mode is a process-wide atomic value.
 */
#include "Process.h"

#include "CodePage.h"
#include "CommandLine.h"
#include "FileSystem.h"
#include "LastError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Measures first with a null output, then converts into a string of exactly that size; a failed
// measure (n of 0 or less) gives an empty string instead of a negative size.
std::string ToUtf8(const std::u16string& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

// Same two-pass conversion, from the ANSI code page; the explicit length means no terminator is
// needed.
std::u16string AnsiToUtf16(const char* text, std::size_t length) {
    if (length == 0) return std::u16string();
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), n);
    return out;
}

std::u16string AnsiToUtf16(const char* text) {
    return text ? AnsiToUtf16(text, std::char_traits<char>::length(text)) : std::u16string();
}

// The pid descriptor is what GetWaitDescriptor hands out; it is -1 when the headers lack
// pidfd_open or the call fails.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    return -1;
#endif
}

// One started process. Its handles share this object; the last one closed hands a process that
// still runs to a reaper, so that no ended program stays behind as a zombie.
class TProcessObject : public win::TKernelObject {
public:
    TProcessObject(pid_t pid, bool ownGroup)
        : mnPid(pid), mnPidFd(OpenPidFd(pid)), mbOwnGroup(ownGroup) {}

    // A child still running at the last close gets a detached thread that blocks in waitpid for
    // it, retrying on EINTR. The pid is copied into the thread because this object is gone by
    // then. The descriptor is closed after the lock is released.
    ~TProcessObject() override {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (!mbEnded && !ReapLocked(false)) {
                const pid_t pid = mnPid;
                try {
                    std::thread([pid] {
                        int status;
                        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                        }
                    }).detach();
                } catch (const std::system_error&) {
                    // No thread to spare: the ended process stays a zombie until this one ends.
                }
            }
        }
        if (mnPidFd >= 0) ::close(mnPidFd);
    }

    // This check does not block; once a reap succeeds, mbEnded stays true and later calls skip
    // waitpid.
    bool IsSignalled() override {
        std::lock_guard<std::mutex> guard(mLock);
        return mbEnded || ReapLocked(false);
    }

    int GetWaitDescriptor() const override { return mnPidFd; }

    pid_t GetPid() const { return mnPid; }

    // False when the code was lost (someone else collected the process).
    bool GetExitCode(DWORD* code) {
        std::lock_guard<std::mutex> guard(mLock);
        // A child that has not ended yet answers STILL_ACTIVE with success.
        if (!mbEnded && !ReapLocked(false)) {
            *code = STILL_ACTIVE;
            return true;
        }
        if (mbCodeLost) return false;
        *code = mnExitCode;
        return true;
    }

    // Sends SIGKILL, then blocks until the child is collected, so the stored code is the one
    // passed in. Group termination needs the child to lead its own group, because kill with a
    // negative pid targets the group with that id.
    bool Terminate(UINT code, bool group) {
        std::lock_guard<std::mutex> guard(mLock);
        if (group && !mbOwnGroup) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // Whether it ended by itself, looked at without collecting it: until it is collected its
        // id still names it and its group, and what it started there is ended with it, also when
        // it has ended itself. The group's end takes the process too, which must not count as
        // having ended by itself.
        bool endedBefore = mbEnded;
        if (!endedBefore) {
            // info starts zeroed, so si_pid stays 0 when WNOHANG finds the child still running.
            siginfo_t info{};
            int r;
            do {
                r = waitid(P_PID, static_cast<id_t>(mnPid), &info, WEXITED | WNOHANG | WNOWAIT);
            } while (r < 0 && errno == EINTR);
            endedBefore = r == 0 && info.si_pid == mnPid;
        }
        if (group && !mbEnded) ::kill(-mnPid, SIGKILL);
        if (endedBefore) {
            // A child that ended by itself is collected with its own code, and mbTerminated stays
            // false.
            if (!mbEnded) ReapLocked(true);
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // ESRCH is not treated as a failure: the requested code is still recorded and the blocking
        // reap follows.
        if (::kill(mnPid, SIGKILL) != 0 && errno != ESRCH) {
            win::gSetLastErrorFromErrno(errno);
            return false;
        }
        // This is set before reaping, so ReapLocked stores the requested code instead of one
        // derived from the signal.
        mbTerminated = true;
        mnTerminateCode = code;
        ReapLocked(true);
        return true;
    }

private:
    // The caller holds mLock. The result is false only when WNOHANG finds the child still running.
    // A failed waitpid still marks the child ended: its code is the requested one after Terminate,
    // and otherwise it is lost. A death by signal maps to 128 plus the signal number, so SIGKILL
    // (9) gives 137.
    bool ReapLocked(bool block) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(mnPid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        mbEnded = true;
        if (r < 0) {
            mbCodeLost = !mbTerminated;
            mnExitCode = mbTerminated ? mnTerminateCode : 0;
        } else if (mbTerminated) {
            mnExitCode = mnTerminateCode;
        } else if (WIFEXITED(status)) {
            mnExitCode = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            mnExitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
        }
        return true;
    }

    const pid_t mnPid;
    const int mnPidFd;
    const bool mbOwnGroup;
    std::mutex mLock;
    bool mbEnded = false;
    bool mbCodeLost = false;
    bool mbTerminated = false;
    DWORD mnExitCode = 0;
    DWORD mnTerminateCode = 0;
};

std::atomic<UINT> sErrorMode{0};

// readlink does not terminate its output, hence the explicit length. "/opt/app/tool" gives
// "/opt/app", and a program at the root gives "/" instead of an empty string. Any failure gives an
// empty string, which the search skips.
std::string OwnFolder() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string CurrentFolder() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

// Avoids a doubled slash: ("/", "a") gives "/a" and ("/usr/bin", "a") gives "/usr/bin/a".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Case only folds for ASCII letters, so "RUN.EXE" matches.
bool EndsWithExe(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string tail = name.substr(name.size() - 4);
    for (char16_t& c : tail)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    return tail == u".exe";
}

// The names to try, in order.
std::vector<std::u16string> NameForms(const std::u16string& program) {
    // The last component starts after any backslash, slash or colon. "tool.exe" tries "tool.exe"
    // then "tool", and "tool" tries "tool.exe" then "tool". "tool.sh" is tried only as it is, and
    // so is a bare ".exe", since it holds a dot.
    const std::size_t cut = program.find_last_of(u"\\/:");
    const std::u16string last = cut == std::u16string::npos ? program : program.substr(cut + 1);
    if (EndsWithExe(program) && last.size() > 4)
        return {program, program.substr(0, program.size() - 4)};
    if (last.find(u'.') == std::u16string::npos) return {program + u".exe", program};
    return {program};
}

enum class TeCandidate { Missing, NotExecutable, Found };

// A directory counts as missing, so the search goes on. A file that exists without execute
// permission is remembered, so a failed search answers ERROR_ACCESS_DENIED.
TeCandidate Probe(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return TeCandidate::Missing;
    return access(path.c_str(), X_OK) == 0 ? TeCandidate::Found : TeCandidate::NotExecutable;
}

// Walks a block of terminated strings that ends with an empty one: u"A=1\0B=2\0\0" gives {"A=1",
// "B=2"}.
std::vector<std::string> SplitTexts(const char16_t* block) {
    std::vector<std::string> texts;
    for (const char16_t* p = block; *p; p += std::char_traits<char16_t>::length(p) + 1)
        texts.push_back(ToUtf8(p));
    return texts;
}

std::vector<std::string> SplitTexts(const char* block) {
    std::vector<std::string> texts;
    for (const char* p = block; *p; p += std::char_traits<char>::length(p) + 1)
        texts.push_back(ToUtf8(AnsiToUtf16(p)));
    return texts;
}

// The pointers end with the null that argv and envp need. They stay valid only while texts lives
// unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Scope releases the spawn objects on every early return in Start.
struct TSpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    TSpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~TSpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// The has flags tell a null argument from an empty string. environment and folder stay unset when
// the caller passed none, and then the child inherits this process's.
struct TStartRequest {
    std::u16string applicationName; // empty: none
    bool hasApplicationName = false;
    std::u16string commandLine;
    bool hasCommandLine = false;
    BOOL inheritHandles = FALSE;
    DWORD flags = 0;
    std::optional<std::vector<std::string>> environment;
    std::optional<std::u16string> folder;
    DWORD startFlags = 0;
    HANDLE standard[3] = {nullptr, nullptr, nullptr};
    bool processInheritable = false;
    bool threadInheritable = false;
};

BOOL Start(const TStartRequest& request, PROCESS_INFORMATION* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (request.flags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!request.hasApplicationName && !request.hasCommandLine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // Without a command line, the application name alone becomes argv[0].
    std::vector<std::u16string> arguments;
    if (request.hasCommandLine)
        arguments = win::TCommandLine::Split(request.commandLine);
    else
        arguments.push_back(request.applicationName);

    DWORD error = ERROR_SUCCESS;
    // An application name is taken as given, with no search; otherwise the first argument is
    // searched for in the program's own folder and then in PATH.
    const std::optional<std::string> file =
        request.hasApplicationName ? win::gFindProgramFile(request.applicationName, false, &error)
                                   : win::gFindProgramFile(arguments.front(), true, &error);
    if (!file) {
        SetLastError(error);
        return FALSE;
    }

    std::string folder;
    // The folder is checked here, so a missing folder fails with ERROR_DIRECTORY before any spawn.
    if (request.folder) {
        const auto host = win::gHostPath(*request.folder);
        struct stat st {};
        if (!host || host->empty() || stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        folder = *host;
    }

    TSpawnActions spawn;
    // Keep the objects of the standard handles alive until the program has its copies.
    std::vector<std::shared_ptr<win::TDescriptorObject>> kept;
    // Without one of these flags the child shares this process's streams; with one, any stream not
    // given explicitly is bound to /dev/null.
    const bool ownConsole =
        (request.flags & (CREATE_NO_WINDOW | CREATE_NEW_CONSOLE | DETACHED_PROCESS)) != 0;
    for (int stream = 0; stream < 3; ++stream) {
        const int nullMode = stream == 0 ? O_RDONLY : O_WRONLY;
        // A given handle passes only when handles are inherited and that handle is inheritable.
        // Any other, including null or an object that is not a descriptor, becomes /dev/null.
        if (request.startFlags & STARTF_USESTDHANDLES) {
            bool inheritable = false;
            auto object =
                win::gFindHandleAs<win::TDescriptorObject>(request.standard[stream], &inheritable);
            if (object && request.inheritHandles && inheritable) {
                posix_spawn_file_actions_adddup2(&spawn.actions, object->GetDescriptor(), stream);
                kept.push_back(std::move(object));
                continue;
            }
            posix_spawn_file_actions_addopen(&spawn.actions, stream, "/dev/null", nullMode, 0);
        } else if (ownConsole) {
            posix_spawn_file_actions_addopen(&spawn.actions, stream, "/dev/null", nullMode, 0);
        }
    }
    // Every descriptor above 2 is closed in the child, whatever the handles' inherit flags, so
    // only the three standard streams pass.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, folder.c_str());

    // The child starts with no blocked signals and with every signal at its default disposition,
    // whatever this process blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    const bool ownGroup = (request.flags & CREATE_NEW_PROCESS_GROUP) != 0;
    // Group 0 means the child's own pid, which makes it a new group led by itself. This takes
    // effect only when POSIX_SPAWN_SETPGROUP is set.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                    (ownGroup ? POSIX_SPAWN_SETPGROUP : 0));

    std::vector<std::string> argumentTexts;
    for (const std::u16string& a : arguments)
        argumentTexts.push_back(ToUtf8(a));
    std::vector<char*> argv = Pointers(argumentTexts);
    std::vector<std::string> environmentTexts;
    std::vector<char*> envp;
    if (request.environment) {
        environmentTexts = *request.environment;
        envp = Pointers(environmentTexts);
    }

    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno, hence the result passed to
    // gSetLastErrorFromErrno.
    const int result = posix_spawn(&pid, file->c_str(), &spawn.actions, &spawn.attributes,
                                   argv.data(), request.environment ? envp.data() : environ);
    if (result != 0) {
        win::gSetLastErrorFromErrno(result);
        return FALSE;
    }
    // hThread is a second handle to the same process object, and dwThreadId repeats the pid.
    auto process = std::make_shared<TProcessObject>(pid, ownGroup);
    info->hProcess = win::gInsertHandle(process, request.processInheritable);
    info->hThread = win::gInsertHandle(process, request.threadInheritable);
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Serves both startup structures, which share these field names; a null startup redirects nothing.
template <typename TStartup>
void TakeStartup(const TStartup* startup, TStartRequest& request) {
    if (!startup) return;
    request.startFlags = startup->dwFlags;
    request.standard[0] = startup->hStdInput;
    request.standard[1] = startup->hStdOutput;
    request.standard[2] = startup->hStdError;
}

} // namespace

namespace win {

// Answers the host path of the first executable candidate with ERROR_SUCCESS. Otherwise it answers
// nullopt with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED, written to
// *error when given.
std::optional<std::string> gFindProgramFile(const std::u16string& program, bool search,
                                            DWORD* error) {
    DWORD ignored;
    DWORD& code = error ? *error : ignored;
    code = ERROR_FILE_NOT_FOUND;
    if (program.empty()) return std::nullopt;
    // A slash, backslash or drive letter means the name carries its folder, and it is not searched
    // for even when a search is asked.
    const bool hasFolder = program.find_first_of(u"\\/") != std::u16string::npos ||
                           (program.size() >= 2 && program[1] == u':');
    const std::vector<std::u16string> forms = NameForms(program);

    std::vector<std::string> folders;
    if (!hasFolder && search) {
        const std::string own = OwnFolder();
        if (!own.empty()) folders.push_back(own);
        // Only absolute PATH entries are kept: "/usr/bin::bin" gives just "/usr/bin".
        if (const char* path = std::getenv("PATH")) {
            std::string list = path;
            std::size_t start = 0;
            // Clamping end to the size takes the last entry, even after a trailing colon; start
            // then becomes size plus one, which ends the loop.
            while (start <= list.size()) {
                const std::size_t end = std::min(list.find(':', start), list.size());
                const std::string entry = list.substr(start, end - start);
                if (!entry.empty() && entry[0] == '/') folders.push_back(entry); // never "."
                start = end + 1;
            }
        }
    }

    bool refused = false;
    // Forms form the outer loop, so every folder is tried with "x.exe" before any folder is tried
    // with "x".
    for (const std::u16string& form : forms) {
        std::vector<std::string> candidates;
        if (!folders.empty()) {
            for (const std::string& folder : folders)
                candidates.push_back(Join(folder, ToUtf8(form)));
        } else {
            // With no folders, the form is mapped to a host path, and a relative result is taken
            // against the current folder. A form that cannot be mapped stops the search with
            // ERROR_PATH_NOT_FOUND.
            const auto host = gHostPath(form);
            if (!host || host->empty()) {
                code = ERROR_PATH_NOT_FOUND;
                return std::nullopt;
            }
            candidates.push_back((*host)[0] == '/' ? *host : Join(CurrentFolder(), *host));
        }
        for (const std::string& candidate : candidates) {
            switch (Probe(candidate)) {
            case TeCandidate::Found:
                code = ERROR_SUCCESS;
                return candidate;
            case TeCandidate::NotExecutable:
                // The search keeps looking, so a later executable candidate still wins.
                refused = true;
                break;
            case TeCandidate::Missing:
                break;
            }
        }
    }
    // Access denied outranks not found. For a name with a folder, a parent that is missing or is
    // not a directory gives ERROR_PATH_NOT_FOUND; otherwise ERROR_FILE_NOT_FOUND stays.
    if (refused) {
        code = ERROR_ACCESS_DENIED;
    } else if (hasFolder) {
        const auto host = gHostPath(program);
        const std::size_t slash = host ? host->find_last_of('/') : std::string::npos;
        struct stat st {};
        if (host && slash != std::string::npos && slash > 0 &&
            (stat(host->substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            code = ERROR_PATH_NOT_FOUND;
    }
    return std::nullopt;
}

} // namespace win

BOOL CreateProcessW(const char16_t* applicationName, char16_t* commandLine,
                    SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const char16_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
    TStartRequest request;
    request.hasApplicationName = applicationName != nullptr;
    if (applicationName) request.applicationName = applicationName;
    request.hasCommandLine = commandLine != nullptr;
    if (commandLine) request.commandLine = commandLine;
    request.inheritHandles = inheritHandles;
    request.flags = creationFlags;
    // CREATE_UNICODE_ENVIRONMENT decides how the block is read, whichever text form the call
    // takes.
    if (environment) {
        request.environment = (creationFlags & CREATE_UNICODE_ENVIRONMENT)
                                  ? SplitTexts(static_cast<const char16_t*>(environment))
                                  : SplitTexts(static_cast<const char*>(environment));
    }
    if (currentDirectory) request.folder = std::u16string(currentDirectory);
    TakeStartup(startupInfo, request);
    request.processInheritable = processAttributes && processAttributes->bInheritHandle;
    request.threadInheritable = threadAttributes && threadAttributes->bInheritHandle;
    return Start(request, processInformation);
}

// Every text argument goes from the ANSI code page to UTF-16; after that, the path is the same as
// CreateProcessW's.
BOOL CreateProcessA(const char* applicationName, char* commandLine,
                    SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const char* currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
    TStartRequest request;
    request.hasApplicationName = applicationName != nullptr;
    if (applicationName) request.applicationName = AnsiToUtf16(applicationName);
    request.hasCommandLine = commandLine != nullptr;
    if (commandLine) request.commandLine = AnsiToUtf16(commandLine);
    request.inheritHandles = inheritHandles;
    request.flags = creationFlags;
    if (environment) {
        request.environment = (creationFlags & CREATE_UNICODE_ENVIRONMENT)
                                  ? SplitTexts(static_cast<const char16_t*>(environment))
                                  : SplitTexts(static_cast<const char*>(environment));
    }
    if (currentDirectory) request.folder = AnsiToUtf16(currentDirectory);
    TakeStartup(startupInfo, request);
    request.processInheritable = processAttributes && processAttributes->bInheritHandle;
    request.threadInheritable = threadAttributes && threadAttributes->bInheritHandle;
    return Start(request, processInformation);
}

// A missing object is reported before a missing out pointer. A code lost to another collector
// answers ERROR_WAIT_NO_CHILDREN.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    const auto object = win::gFindHandleAs<TProcessObject>(process);
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->GetExitCode(exitCode)) {
        SetLastError(ERROR_WAIT_NO_CHILDREN);
        return FALSE;
    }
    return TRUE;
}

// Only the child itself is killed; gTerminateProcessGroup also ends its group.
BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    const auto object = win::gFindHandleAs<TProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Terminate(exitCode, false) ? TRUE : FALSE;
}

namespace win {

// Fails with ERROR_INVALID_PARAMETER unless the child was started with CREATE_NEW_PROCESS_GROUP.
BOOL gTerminateProcessGroup(HANDLE process, UINT exitCode) {
    const auto object = gFindHandleAs<TProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Terminate(exitCode, true) ? TRUE : FALSE;
}

} // namespace win

DWORD GetProcessId(HANDLE process) {
    const auto object = win::gFindHandleAs<TProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(object->GetPid());
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

// Only checks the handle and answers 0 at once, whatever the timeout.
DWORD WaitForInputIdle(HANDLE process, DWORD) {
    if (!win::gFindHandleAs<TProcessObject>(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return 0;
}

// Answers the previous mode.
UINT SetErrorMode(UINT mode) {
    return sErrorMode.exchange(mode);
}

UINT GetErrorMode() {
    return sErrorMode.load();
}
