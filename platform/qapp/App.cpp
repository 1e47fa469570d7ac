/*
 * Answers questions about the running system from the kernel and the user database, and gives the
 * application object a single-instance lock built on flock. InitInstance takes the lock when the
 * application names one and asks for a single instance. The open descriptor in mnLockFd is the
 * lock, and mbOtherInstance records that another process held it. TakeInstanceLockIfFree tries
 * again later, and ExitInstance or the destructor let the lock go.
 */
#include "platform/qapp/App.h"

#include "platform/mfc/QtBridge.h"
#include "platform/win/FileSystem.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(TApp, CWinAppEx)

CString TOsInfo::GetOsName() {
    return CString("Linux");
}

CString TOsInfo::GetOsVersion() {
    struct utsname names {};
    return uname(&names) == 0 ? CString(names.release) : CString();
}

CString TOsInfo::GetComputerName() {
    char name[256] = {0};
    // One byte less than the zeroed buffer is passed, so a name that is cut short still ends in a
    // zero.
    return gethostname(name, sizeof name - 1) == 0 ? CString(name) : CString();
}

CString TOsInfo::GetUserName() {
    // The user database is tried first, then the USER variable, and an empty text is the last
    // resort.
    if (const passwd* pw = getpwuid(getuid())) return CString(pw->pw_name);
    const char* user = std::getenv("USER");
    return CString(user ? user : "");
}

TApp::TApp(LPCSTR lpszAppName) : CWinAppEx(lpszAppName) {}

TApp::~TApp() {
    ReleaseLock();
}

CString TApp::LockPath(const char* lpszMutexName) {
    // A per-user folder: the runtime folder, else one of our own in the temporary folder,
    // checked to be ours alone.
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        folder = runtime;
    } else if (const auto own = win::gPrivateTempFolder()) {
        folder = *own;
    } else {
        return CString();
    }
    // Slashes become underscores so the name stays one file inside the folder: "a/b" gives
    // "<folder>/a_b.lock".
    std::string name = lpszMutexName ? lpszMutexName : "";
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return CString((folder + "/" + name + ".lock").c_str());
}

BOOL TApp::InitInstance() {
    if (!CWinAppEx::InitInstance()) return FALSE;
    mbOtherInstance = false;
    const char* mutexName = GetInstanceMutexName();
    if (IsSingleInstance() && mutexName != nullptr && *mutexName != 0 && mnLockFd < 0) TakeLock();
    return TRUE;
}

void TApp::TakeLock() {
    const CString path = LockPath(GetInstanceMutexName());
    // O_NOFOLLOW refuses a symbolic link planted at the path, and 0600 keeps the file to this
    // user.
    const int fd = path.IsEmpty() ? -1 : open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        mnLockFd = fd;
        mbOtherInstance = false;
    } else {
        // Only EWOULDBLOCK means another holder; any other failure leaves this instance with
        // neither the lock nor that answer.
        mbOtherInstance = errno == EWOULDBLOCK;
        close(fd);
    }
}

BOOL TApp::TakeInstanceLockIfFree() {
    // A retry happens only when the earlier attempt found another holder.
    if (mnLockFd < 0 && mbOtherInstance) TakeLock();
    return mnLockFd >= 0 ? TRUE : FALSE;
}

int TApp::ExitInstance() {
    ReleaseLock();
    return CWinAppEx::ExitInstance();
}

void TApp::ReleaseLock() {
    if (mnLockFd >= 0) {
        flock(mnLockFd, LOCK_UN);
        close(mnLockFd);
        mnLockFd = -1;
    }
}

CString TApp::GetVersionString() {
    // The version the program set for itself (QCoreApplication::setApplicationVersion).
    return mfc::gFromQString(QCoreApplication::applicationVersion());
}
