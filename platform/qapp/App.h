// The application base of the maker's libraries: the framework's application object with the
// single-instance lock, the handing over of a command line, the batch form of the command line
// and the version text, and the facts about the system it runs on.
#pragma once

#include "platform/mfc/WinApp.h"

class TOsInfo {
public:
    virtual ~TOsInfo() = default;
    // "Linux": the system the program runs on, as the platform texts name it.
    static CString GetOsName();
    // The kernel's release.
    static CString GetOsVersion();
    static CString GetComputerName();
    static CString GetUserName();
};

class TApp : public CWinAppEx, public TOsInfo {
    DECLARE_DYNAMIC(TApp)
public:
    explicit TApp(LPCSTR lpszAppName = nullptr);
    ~TApp() override;

    // The framework's start, then the single-instance lock when the application asks for one.
    // Another instance holding the lock does not stop this one (IsAnotherInstanceRunning tells).
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The name of the single-instance lock; null for none.
    virtual const char* GetInstanceMutexName() { return nullptr; }
    // Whether the application runs as a single instance.
    virtual BOOL IsSingleInstance() { return FALSE; }
    // A command line handed over while the application runs.
    virtual void ProcessCommandLine(int argc, char** argv) {}
    // The batch form of the command line; non-zero when it did something.
    virtual BOOL ProcessBatchCommandLine(int argc, char** argv) { return FALSE; }
    // The program's version text, as the program set it for the Qt application.
    virtual CString GetVersionString();

    BOOL IsAnotherInstanceRunning() const { return mbOtherInstance; }
    // Takes the lock that another instance held when this one started, if it has been let go
    // since; TRUE when this instance holds it afterwards.
    BOOL TakeInstanceLockIfFree();
    // The lock file's path for a mutex name (a per-user folder); empty when the fallback folder
    // in the temporary folder is not safely this user's (then no lock is taken).
    static CString LockPath(const char* lpszMutexName);

private:
    void TakeLock();
    void ReleaseLock();
    int mnLockFd = -1;
    bool mbOtherInstance = false;
};
