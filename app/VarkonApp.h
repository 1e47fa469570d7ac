// The application object: start-up in its fixed order with every way it can fail, the command
// lines, the message filter (DDE, the splash window, Ctrl+S on a file in use), saving modified
// documents at close, and the shut-down that stops the command server before the engines and the
// job manager go. It serves the simulation code (simulation::TAppServices) and the editor
// documents (documents::TDocumentShell).
//
// Thread rule: GUI thread only.
#pragma once

#include "app/CommandLines.h"
#include "app/Splash.h"
#include "app/documents/DocumentShell.h"
#include "control/server/VknServer.h"
#include "platform/qapp/App.h"
#include "platform/qedit/EditorSettings.h"
#include "simulation/ShellServices.h"

#include <cstdint>
#include <functional>
#include <memory>

class TEngines;
class TJobMgr;
class TMainFrame;
class TServerControl;
class CMultiDocTemplate;

namespace app {
class TServerControl;
}

// The announcement to the schematic editor, made at the end of start-up; the command server's
// "pid" repeats it while the record exists.
struct TPlexarAnnouncement final : TServerAnnouncer {
    UINT mnMessage = 0;
    bool mbSent = false;
    UINT GetAnnouncementMessage() override { return mnMessage; }
};

class TVarkonApp : public TApp, public simulation::TAppServices, public documents::TDocumentShell {
    DECLARE_DYNAMIC(TVarkonApp)
public:
    TVarkonApp();
    ~TVarkonApp() override;

    // ---- framework
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void AddToRecentFileList(LPCSTR lpszPathName) override;
    BOOL SaveAllModified() override;
    BOOL OnDDECommand(LPSTR lpszCommand) override;
    const char* GetInstanceMutexName() override { return "VarkonV12InstanceMutex"; }
    BOOL IsSingleInstance() override { return TRUE; }
    // The splash's and About's version: the version record's numbers ("2019.2").
    CString GetVersionString() override;
    void ProcessCommandLine(int argc, char** argv) override;
    BOOL ProcessBatchCommandLine(int argc, char** argv) override;

    BOOL ProcessShellCommand(TVarkonCommandInfo& info);
    BOOL StartCommandLineSimulation(TVarkonCommandInfo& info);
    void ApplyUserInterfaceLanguage();
    // The end a signal asks for (SIGTERM, SIGHUP, SIGINT): the main window's close without its
    // questions, then the end of every loop; documents are closed unsaved.
    void EndSession();
    // The first open document whose path equals the text (case counts), or, without a path,
    // whose title does; null for an empty text.
    CDocument* FindOpenDocument(const CStringU& text);
    // The full path of a recent-file item, empty for another id.
    CString GetRecentFilePath(UINT nID) const;
    // Looks for open documents changed on disk (on activation).
    void ReloadModifiedDocuments(bool activate) override;

    TMainFrame* GetMainFrame() const;
    qedit::TTextDocumentMgr& GetTextDocumentMgr() { return mTextDocumentMgr; }
    CMultiDocTemplate* GetSpiceTemplate() const { return mpSpiceTemplate; }
    CMultiDocTemplate* GetStatusTemplate() const { return mpStatusTemplate; }
    // The templates this application made, in the manager's order.
    std::vector<CDocTemplate*> GetOwnTemplates() const;
    ::TServerControl* GetServer() const { return mpServerControl.get(); }

    // ---- the application's commands
    void OnAppAbout();
    void OnNewSpice();
    void OnNewFile();
    void OnCloseAll();
    void OnUpdateCloseAll(CCmdUI* pCmdUI);
    void OnHelpDocument(UINT nID);
    void OnExamplesGuide();
    // The exit code ProcessShellCommand asks for when start-up ends by design (print, unregister).
    bool EndedByDesign() const { return mbEndedByDesign; }

    // ---- simulation::TAppServices
    int GetProfileInt(const char* section, const char* entry, int defaultValue) override;
    CString GetProfileString(const char* section, const char* entry, const char* defaultValue) override;
    void WriteProfileInt(const char* section, const char* entry, int value) override;
    void WriteProfileString(const char* section, const char* entry, const char* value) override;
    TJobMgr* GetJobManager() override { return mpJobMgr.get(); }
    std::shared_ptr<TEngines> GetEngines() override { return mpEngines; }
    simulation::TMainWindowServices* GetMainWindow() override;
    bool PumpMessage() override;
    CDocument* OpenDocumentFile(const CStringU& path) override;
    bool DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, bool openFileDialog,
                          CDocTemplate* pTemplate) override;
    CStringU GetWaveformViewerName() override { return msWaveformViewer; }
    CString GetDiffProgram() override;
    CString GetRemoteWorkingDirectory() override;
    void ShowErrorMessage(const CStringU& text) override;
    using CWinApp::OpenDocumentFile;

    // ---- documents::TDocumentShell
    bool IsFileUsedBySimulation(const CString& path) override;
    INT_PTR SaveUsedFileAs(const CString& path, CDocument* document, CString& newName) override;
    void SetStatusPaneText(int pane, const CString& text) override;

    // ---- test seams: start-up steps that cannot fail here
    struct TStartupSeams {
        std::function<bool()> oleInit;    // step 2
        std::function<bool()> socketInit; // step 3
    };
    static void SetStartupSeamsForTesting(TStartupSeams seams);

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool CreateStatusView();
    void StartServer(UINT port);
    void StopServer();
    void ForgetAnnouncement();

    std::shared_ptr<TEngines> mpEngines;
    qedit::TTextDocumentMgr mTextDocumentMgr;
    CMultiDocTemplate* mpSpiceTemplate = nullptr;
    CMultiDocTemplate* mpStatusTemplate = nullptr;
    CMultiDocTemplate* mpTextTemplate = nullptr;
    CMultiDocTemplate* mpCCodeTemplate = nullptr;
    CMultiDocTemplate* mpVerilogTemplate = nullptr;
    CStringU msWaveformViewer{"OndrelViewer64.exe"};
    std::unique_ptr<TPlexarAnnouncement> mpAnnouncement;
    TSplashSetting mSplashSetting;
    std::int32_t mnClassObjectResult = -1; // HRESULT
    DWORD mnClassObjectCookie = 0;
    std::unique_ptr<::TServerControl> mpServerControl;
    std::unique_ptr<app::TServerControl> mpServerAdapter;
    std::unique_ptr<TJobMgr> mpJobMgr;
    bool mbServicesSet = false;
    bool mbEndedByDesign = false;
    bool mbEndingSession = false;
};

// The running application object, or null.
TVarkonApp* gGetVarkonApp();

namespace app {
// What the main window asks of the application; each does nothing (or answers empty) without one.
bool gHasStatusDocument();
void gReloadModifiedDocuments(bool activate);
CString gGetRecentFilePath(UINT nID);
std::vector<CDocTemplate*> gOwnTemplates();
// The entry of the program: the framework's start, loop and exit in the crash guard.
int gVarkonMain(int argc, char** argv);
} // namespace app
