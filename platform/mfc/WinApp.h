// The application object: start, message loop and exit; the profile functions over a profile
// store; the document templates and the recent-file list; the application-level message filter
// that gives PreTranslateMessage (and through it the main frame's accelerator table) every key
// and mouse press before any widget or shortcut sees it; the idle pass that refreshes the
// update handlers of toolbars and status bars.
//
// Thread rule: GUI thread only, except AfxGetApp.
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/ProfileStore.h"

#include <memory>
#include <vector>

class CDocManager;
class CDocTemplate;
class CDocument;
class CWnd;
class QObject;

class CWinApp;
class CCommandLineInfo;
namespace mfc {
class TAppEventFilter;
// Whether a command-line argument is a flag: it begins with "-", or with "/" when no other "/"
// follows and it names no existing path.
bool gIsCommandLineFlag(const char* argument);
// Hands each argument after the program's to the record, a flag without its first character.
void gParseCommandLine(CCommandLineInfo& rCmdInfo, int argc, char** argv);
void gInstallMessageFilter(CWinApp* pApp);
void gRemoveMessageFilter(CWinApp* pApp);
} // namespace mfc

class CCommandLineInfo : public CObject {
public:
    enum TeShellCommand {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        RestartByRestartManager,
        FileNothing = -1,
    };

    CCommandLineInfo() = default;
    ~CCommandLineInfo() override = default;
    // One argument; a flag comes without its leading "-" or "/".
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    BOOL m_bRegisterPerUser = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;

protected:
    void ParseParamFlag(const char* pszParam);
    void ParseParamNotFlag(const char* pszParam);
    void ParseLast(BOOL bLast);
};

class CCmdUI;

// The recent-file list: paths kept in profile values ("File1", "File2", ... in a section) and
// shown as numbered items in place of the menu's first recent-file item.
class CRecentFileList {
public:
    CRecentFileList(UINT nStart, LPCSTR lpszSection, LPCSTR lpszEntryFormat, int nSize,
                    int nMaxDispLen = 128);
    virtual ~CRecentFileList();

    int GetSize() const { return static_cast<int>(m_arrNames.size()); }
    const CString& operator[](int nIndex) const {
        return m_arrNames[static_cast<std::size_t>(nIndex)];
    }
    // Puts the path first (moving it up when it is there already, compared as the same file).
    virtual void Add(LPCSTR lpszPathName);
    virtual void Remove(int nIndex);
    virtual void ReadList();
    virtual void WriteList();
    // Fills the menu in place of the item being updated (its first recent-file item).
    virtual void UpdateMenu(CCmdUI* pCmdUI);
    // The menu text of an entry ("&1 path").
    virtual BOOL GetDisplayName(CString& strName, int nIndex, LPCSTR lpszCurDir, int nCurDir,
                                BOOL bAtLeastName = TRUE) const;

    int m_nSize;
    std::vector<CString> m_arrNames; // empty texts are unused places
    CString m_strSectionName;
    CString m_strEntryFormat;
    UINT m_nStart;
    int m_nMaxDisplayLength;
    CString m_strOriginal; // the menu text shown while the list is empty
};

struct SECURITY_ATTRIBUTES;
namespace mfc {
class TThreadObject;
} // namespace mfc

// A framework thread. The application object is the GUI thread's own (its Run is the Qt event
// loop); CreateThread starts another on a thread of its own with its own message queue, whose
// Run pumps that queue until WM_QUIT (platform/mfc/WinThread.h has the rest of its interface).
//
// Thread rule: CreateThread, SuspendThread, ResumeThread and PostThreadMessage may be called from
// any thread; InitInstance, Run and ExitInstance run on the thread itself. A thread object that
// does not delete itself (m_bAutoDelete FALSE) must outlive its thread.
class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    ~CWinThread() override;
    // Starts the thread (held until ResumeThread with CREATE_SUSPENDED); its queue exists when
    // this returns, so messages may be posted to it at once. FALSE when the thread cannot be
    // made or was made already. The stack size and security attributes are not used.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      SECURITY_ATTRIBUTES* lpSecurityAttrs = nullptr);
    virtual BOOL InitInstance() { return TRUE; }
    // The default: the code of the WM_QUIT that ended the loop, else 0.
    virtual int ExitInstance();
    virtual int Run();
    // The chain of PreTranslateMessage calls from the message's window up to the main window,
    // then the main window's accelerators. TRUE when the message was taken.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL OnIdle(LONG lCount);
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    // Deletes the object when m_bAutoDelete is set; the thread calls it as it ends.
    virtual void Delete();

    // The previous suspend count; (DWORD)-1 without a started thread. A suspended thread takes
    // no further message (at most one that was already waiting) until the count is back at 0.
    DWORD SuspendThread();
    DWORD ResumeThread();
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Kept for the callers; threads run at the host's normal priority.
    int GetThreadPriority() const { return mnPriority; }
    BOOL SetThreadPriority(int nPriority);
    operator HANDLE() const { return m_hThread; }

    CWnd* m_pMainWnd = nullptr;
    // Signalled when the thread has ended; GetExitCodeThread gives its exit code.
    HANDLE m_hThread = nullptr;
    // The id PostThreadMessage reaches the thread's queue by.
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    // The message the loop is handling (after the loop: the WM_QUIT that ended it).
    MSG m_msgCur{};

private:
    friend class mfc::TThreadObject;
    int RunThreadLoop();
    std::shared_ptr<mfc::TThreadObject> mpThread;
    int mnPriority = 0;
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Installs the message filter and the idle pass, runs the Qt event loop, then ExitInstance.
    int Run() override;
    BOOL OnIdle(LONG lCount) override;

    // ---- profile
    // Makes the registry the profile store: "Software\<key>\<application name>".
    void SetRegistryKey(LPCSTR lpszRegistryKey);
    // Replaces the profile store (tests use an in-memory store).
    void SetProfileStore(std::unique_ptr<mfc::TProfileStore> store);
    mfc::TProfileStore* GetProfileStore() const { return mpProfile.get(); }
    // The value, or the default when it is missing or of the other type.
    UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
    CString GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault = nullptr);
    BOOL WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue);
    BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);
    // The writes that failed so far and the error code of the last one: a caller that writes
    // many values (a settings sheet) compares the count before and after and reports once.
    UINT GetProfileWriteFailures() const { return mnProfileWriteFailures; }
    DWORD GetLastProfileWriteError() const { return mnLastProfileWriteError; }
    // Reads the recent-file list with nMaxMRU entries ("Recent File List", "File%d").
    void LoadStdProfileSettings(UINT nMaxMRU = 4);

    // ---- documents
    void AddDocTemplate(CDocTemplate* pTemplate);
    POSITION GetFirstDocTemplatePosition() const;
    CDocTemplate* GetNextDocTemplate(POSITION& pos) const;
    virtual CDocument* OpenDocumentFile(LPCSTR lpszFileName);
    virtual CDocument* OpenDocumentFile(LPCSTR lpszFileName, BOOL bAddToMRU);
    virtual void AddToRecentFileList(LPCSTR lpszPathName);
    virtual BOOL SaveAllModified();
    void CloseAllDocuments(BOOL bEndSession);
    int GetOpenDocumentCount();
    BOOL DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                          CDocTemplate* pTemplate);

    // ---- command line and shell
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    virtual BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
    void EnableShellOpen() {}
    void RegisterShellFileTypes(BOOL bCompat = FALSE);
    void UnregisterShellFileTypes();
    virtual BOOL OnDDECommand(LPSTR lpszCommand);
    BOOL Unregister() { return TRUE; }

    // ---- commands the application answers
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup() {}
    void OnAppExit();
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);
    BOOL OnOpenRecentFile(UINT nID);

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;
    LPCSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 1;
    CDocManager* m_pDocManager = nullptr;
    CRecentFileList* m_pRecentFileList = nullptr;
    CCommandLineInfo* m_pCmdInfo = nullptr;

protected:
    std::unique_ptr<mfc::TProfileStore> mpProfile;
    UINT mnProfileWriteFailures = 0;
    DWORD mnLastProfileWriteError = 0;
    CString msAppName;
    CString msRegistryKey;
    CString msProfileName;
    mfc::TAppEventFilter* mpEventFilter = nullptr;
    friend class mfc::TAppEventFilter;
    friend void mfc::gInstallMessageFilter(CWinApp* pApp);
    friend void mfc::gRemoveMessageFilter(CWinApp* pApp);

    DECLARE_MESSAGE_MAP()

private:
    BOOL NoteProfileWrite(bool written);
};

class CWinAppEx : public CWinApp {
    DECLARE_DYNAMIC(CWinAppEx)
public:
    explicit CWinAppEx(LPCSTR lpszAppName = nullptr) : CWinApp(lpszAppName) {}
};

using SHORT = short;
// The state of a modifier key (VK_SHIFT, VK_CONTROL, VK_MENU) while the message being handled
// was made: negative when held.
SHORT GetKeyState(int nVirtKey);

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
void AfxPostQuitMessage(int nExitCode);

namespace mfc {

// Installs the application's message filter on the running Qt application (Run does this; tests
// that drive their own loop call it). Idempotent.
void gInstallMessageFilter(CWinApp* pApp);
void gRemoveMessageFilter(CWinApp* pApp);

// Lets the Qt event loop drain the GUI thread's message queue (posted and sent messages, timers
// of the message layer) and makes the layer's waits on the GUI thread run the event loop.
// Called by Run and gWinMain on the GUI thread; idempotent.
void gInstallMessagePump();

// The process's arguments as the framework's WinMain received them.
int gGetArgc();
char** gGetArgv();

// The framework's WinMain: makes the Qt application over argc/argv (offscreen when there is no
// display), joins the arguments into a command line and calls the program's entry with it.
using TWinMainProc = int (*)(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                             int nCmdShow);
int gWinMain(int argc, char** argv, TWinMainProc afxWinMain);

// The framework's application start, message loop and exit: InitInstance, then Run (which ends
// with ExitInstance) or, when InitInstance fails, the main window's destruction and
// ExitInstance. Returns the process's exit code.
int gRunApplication(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// Translates a Qt key to a virtual-key code, 0 when there is none.
UINT gVirtualKeyFromQt(int qtKey);

} // namespace mfc
