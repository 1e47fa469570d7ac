#include "app/VarkonApp.h"

#include "app/AppCommands.h"
#include "app/MainFrame.h"
#include "app/MainFrameParts.h"
#include "app/MainFrameResources.h"
#include "app/SaveUsedFileDlg.h"
#include "app/ServerControl.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/TextFileIO.h"
#include "app/WaitSimDlg.h"
#include "app/dialogs/TSetupSimDlg.h"
#include "app/documents/DocumentTemplates.h"
#include "app/documents/EditViews.h"
#include "app/documents/FileTypeRegistration.h"
#include "control/desktop/ForceForeground.h"
#include "control/handover/DropTarget.h"
#include "control/probe/Probe.h"
#include "control/probe/ProbeServices.h"
#include "control/server/RegisteredMessages.h"
#include "control/server/ServerControl.h"
#include "control/server/ServerLog.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/VersionTexts.h"
#include "foundation/WindowPlacement.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/View.h"
#include "platform/olh/OnlineHelp.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/CrashReport.h"
#include "platform/qctrl/StandardIcons.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/qctrl/Translator.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Bus.h"
#include "platform/win/Com.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Messages.h"
#include "platform/win/Registry.h"
#include "platform/win/ReplacementFile.h"
#include "platform/win/ShellExecute.h"
#include "simulation/COutputChildFrame.h"
#include "simulation/EnginePrefetch.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TSimOutputDlg.h"

#include <QMdiArea>

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

IMPLEMENT_DYNAMIC(TVarkonApp, TApp)

namespace {

constexpr UINT IDS_OLE_INIT_FAILED = 1000;
constexpr UINT IDS_OVERWRITE_OUTPUT = 1039;
constexpr UINT IDS_DOES_NOT_EXIST = 1040;
constexpr UINT IDS_CANNOT_MODIFY = 1041;
constexpr UINT IDS_CLOSE_UNFINISHED = 1042;
constexpr UINT IDS_OUTPUT_IN_USE = 1046;
constexpr UINT IDS_UNREGISTERED = 61707;
constexpr UINT IDS_UNREGISTER_FAILED = 61708;
// How long the exit waits for the shell to let go of the process reference.
constexpr UINT kProcessReferenceWaitMs = 10000;
// How long the exit waits for the command server's thread.
constexpr DWORD kServerStopWaitMs = 5000;
// How long a second start waits for an instance that holds the lock but has not published its
// class object: a start gets there in milliseconds, so only a holder without a bus waits it out.
constexpr int kInstanceStartWaitMs = 5000;

TVarkonApp::TStartupSeams& Seams() {
    static TVarkonApp::TStartupSeams seams;
    return seams;
}

void RegisterStrings() {
    // The main window's title: the sibling programs find the workbench by it.
    mfc::gSetString(1, gProbeTargetTitle(ProbeTargetVarkon).GetString());
    mfc::gSetString(IDS_OLE_INIT_FAILED,
                    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.");
    mfc::gSetString(IDS_OVERWRITE_OUTPUT, "Do you want to overwrite \"%1\"?");
    mfc::gSetString(IDS_DOES_NOT_EXIST, "\"%1\" does not exist!");
    mfc::gSetString(IDS_CANNOT_MODIFY, "\"%1\" can not be modified!");
    mfc::gSetString(IDS_CLOSE_UNFINISHED,
                    "One or more simulations are not finished yet.\nDo you want to close the application anyway?");
    mfc::gSetString(IDS_OUTPUT_IN_USE,
                    "More than one process is using the output file.\n  Output file can not be deleted!");
}


// A command-line path made absolute against the folder the program started in.
CString AbsoluteFromStart(const CString& path) {
    if (path.IsEmpty()) return path;
    return gMakeAbsolutePath(gGetCurrentDirectory(), CStringU(path.GetString())).ToAnsi();
}

// The input must be an existing file, the output a file that may be replaced; an existing
// output is deleted (after the question unless overwriting without asking).
bool CheckSimulationFiles(const CString& input, const CString& output) {
    struct stat in {};
    if (input.IsEmpty() || ::stat(input.GetString(), &in) != 0 || S_ISDIR(in.st_mode)) {
        if (input.IsEmpty()) {
            AfxMessageBox(app::gTr("Specify input file name."), MB_OK | MB_ICONERROR);
        } else {
            CString text;
            AfxFormatString1(text, IDS_DOES_NOT_EXIST, input.GetString());
            AfxMessageBox(text, MB_OK | MB_ICONERROR);
        }
        return false;
    }
    struct stat out {};
    if (::stat(output.GetString(), &out) != 0) return true;
    if (S_ISDIR(out.st_mode) || ::access(output.GetString(), W_OK) != 0) {
        CString text;
        AfxFormatString1(text, IDS_CANNOT_MODIFY, output.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
        return false;
    }
    CWinApp* app = AfxGetApp();
    const bool ask = app->GetProfileInt(settings::kSimulationOptions, settings::kOverwriteWithoutPrompting, 1) == 0;
    if (ask) {
        CString text;
        AfxFormatString1(text, IDS_OVERWRITE_OUTPUT, output.GetString());
        if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    }
    if (::unlink(output.GetString()) != 0) {
        AfxMessageBox(IDS_OUTPUT_IN_USE, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// What saves cut short by a kill left beside the list, the settings and the recent files goes, on
// a thread of its own: a folder on a slow network must not hold up the start.
void RemoveStaleSaveFiles(const std::optional<std::string>& dataFolder,
                          const CRecentFileList& recent) {
    std::vector<std::string> folders;
    if (dataFolder) folders.push_back(*dataFolder);
    folders.push_back(win::gGetRegistryFolder());
    for (int i = 0; i < recent.GetSize(); ++i) {
        if (recent[i].IsEmpty()) continue;
        const CStringU folder = gGetPathDirectory(CStringU().FromAnsi(recent[i]));
        if (const auto host = win::gHostPath(folder.ToStdWString())) folders.push_back(*host);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::erase(folders, std::string());
    try {
        std::thread([folders = std::move(folders)] {
            for (const std::string& folder : folders)
                win::gRemoveStaleSaveTemporaries(folder);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the files stay until a later start.
    }
}

// Every open document of every template, in template and document order.
template <class TFn>
void ForEachDocument(CWinApp& app, TFn&& fn) {
    POSITION pos = app.GetFirstDocTemplatePosition();
    while (pos) {
        CDocTemplate* docTemplate = app.GetNextDocTemplate(pos);
        POSITION docPos = docTemplate->GetFirstDocPosition();
        while (docPos) {
            if (!fn(docTemplate->GetNextDoc(docPos))) return;
        }
    }
}

} // namespace

BEGIN_MESSAGE_MAP(TVarkonApp, TApp)
ON_COMMAND(ID_APP_ABOUT, &TVarkonApp::OnAppAbout)
ON_COMMAND(app::ID_FILE_NEW_SPICE, &TVarkonApp::OnNewSpice)
ON_COMMAND(ID_FILE_NEW, &TVarkonApp::OnNewFile)
ON_COMMAND(app::ID_FILE_CLOSE_ALL, &TVarkonApp::OnCloseAll)
ON_UPDATE_COMMAND_UI(app::ID_FILE_CLOSE_ALL, &TVarkonApp::OnUpdateCloseAll)
ON_COMMAND_RANGE(app::ID_HELP_RELEASE_HIGHLIGHTS, app::ID_HELP_TUTORIAL, &TVarkonApp::OnHelpDocument)
ON_COMMAND(app::ID_HELP_EXAMPLES_GUIDE, &TVarkonApp::OnExamplesGuide)
END_MESSAGE_MAP()

TVarkonApp* gGetVarkonApp() {
    return dynamic_cast<TVarkonApp*>(AfxGetApp());
}

TVarkonApp::TVarkonApp() : TApp("Varkon") {
    RegisterStrings();
    qctrl::gInstallCrashHandlers("Varkon");
}

TVarkonApp::~TVarkonApp() {
    // Their action calls this object.
    app::gRemoveTerminationSignals();
    StopServer();
    ForgetAnnouncement();
    mpEngines.reset();
    // What a start began ahead and nobody took (the library, the toolbars' pictures) goes too.
    simulation::gEndEnginePrefetch();
    qctrl::gEndPngPrefetch();
    mpJobMgr.reset();
}

CString TVarkonApp::GetVersionString() {
    return gGetVersionNumberText();
}

void TVarkonApp::SetStartupSeamsForTesting(TStartupSeams seams) {
    Seams() = std::move(seams);
}

BOOL TVarkonApp::InitInstance() {
    mbEndedByDesign = false;
    mbEndingSession = false;
    if (!TApp::InitInstance()) return FALSE;
    qctrl::gKeepStandardIcons();
    if (IsAnotherInstanceRunning() && mfc::gGetArgc() > 0) {
        const std::vector<std::string> arguments(mfc::gGetArgv(), mfc::gGetArgv() + mfc::gGetArgc());
        // Two starts at once (two files opened together): the one holding the lock may not have
        // published its class object yet. Once it lets the lock go, this start takes it.
        if (app::gHandOverToStartingInstance(arguments, "", [this] { return !TakeInstanceLockIfFree(); },
                                             kInstanceStartWaitMs)) {
            mbEndedByDesign = true;
            return FALSE;
        }
    }

    if (Seams().oleInit && !Seams().oleInit()) {
        AfxMessageBox(IDS_OLE_INIT_FAILED, MB_OK);
        return FALSE;
    }
    // The request log hears of it whatever the logging setting.
    if (Seams().socketInit && !Seams().socketInit()) LogServerSocketFailure();

    TVarkonCommandInfo info;
    ParseCommandLine(info);
    CSplashWnd::sbEnabled = info.m_bShowSplash != FALSE;
    const bool registering = info.mbRegister || info.m_bRunAutomated;
    auto applySplashSetting = [this, &info](TSplashSetting setting) {
        mSplashSetting = setting;
        if (info.m_bShowSplash && mSplashSetting.mbFound) CSplashWnd::sbEnabled = mSplashSetting.mbShow;
    };
    // Work that needs no window is done meanwhile on the thread that decodes the toolbars'
    // pictures: the search of the splash's ini files through many folders, which only the
    // splash waits for, and the simulator library's load. A start that only registers makes no
    // window and searches here.
    std::vector<std::function<void()>> meanwhile;
    std::future<TSplashSetting> splashSetting;
    if (registering) {
        TSplashSetting setting;
        ReadSplashScreenSetting(setting);
        applySplashSetting(setting);
    } else {
        auto promise = std::make_shared<std::promise<TSplashSetting>>();
        splashSetting = promise->get_future();
        meanwhile.push_back([promise] {
            try {
                TSplashSetting setting;
                ReadSplashScreenSetting(setting);
                promise->set_value(setting);
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        if (std::function<void()> load = simulation::gEnginePrefetchJob()) meanwhile.push_back(std::move(load));
    }

    SetRegistryKey("Quorin EDA");
    LoadStdProfileSettings(10);
    delete m_pRecentFileList;
    m_pRecentFileList = new TRecentFileList(0, "Recent File List", "File%d", 10);
    m_pRecentFileList->ReadList();
    if (!registering) gPrefetchToolBarImages(std::move(meanwhile));
    // The recorder writes with the system's own calls, which know no drive letters: a folder in
    // its Windows form would land, relative, in whatever folder the process is in.
    const CStringU dataFolder = gGetUserDataDirectory();
    const std::optional<std::string> hostDataFolder = win::gHostPath(dataFolder.ToStdWString());
    RemoveStaleSaveFiles(hostDataFolder, *m_pRecentFileList);
    qctrl::gSetCrashReportFolder(hostDataFolder ? hostDataFolder->c_str() : dataFolder.ToAnsi().GetString());

    // What the other parts need of the shell, before the first document or job exists.
    simulation::gSetAppServices(this);
    documents::gSetDocumentShell(this);
    static control::TProbeServicesImpl probeServices;
    simulation::gSetProbeServices(&probeServices);
    simulation::gSetSimulationSettingsHook(&gRunSimulationSettings);
    mbServicesSet = true;
    app::gInstallTextFileIO();
    documents::gRegisterDocumentStrings();
    documents::gInstallSourceLineHook();
    app::gRegisterMainFrameResources();
    gRegisterWaitSimTemplate();
    gRegisterSaveUsedFileTemplate();

    m_pDocManager = new TVarkonDocManager;
    const documents::TDocTemplates templates =
        documents::gAddDocTemplates(*this, RUNTIME_CLASS(TSimOutputDlg), RUNTIME_CLASS(COutputChildFrame));
    mpSpiceTemplate = templates.spice;
    mpVerilogTemplate = templates.verilog;
    mpCCodeTemplate = templates.cCode;
    mpTextTemplate = templates.text;
    mpStatusTemplate = templates.status;
    for (CMultiDocTemplate* docTemplate : {mpSpiceTemplate, mpVerilogTemplate, mpCCodeTemplate, mpTextTemplate}) {
        CString name;
        docTemplate->GetDocString(name, CDocTemplate::regFileTypeName);
        mTextDocumentMgr.AddDocument(name, docTemplate->m_pViewClass);
    }

    // The shell's open verb: the bus carries the drop target's class object.
    if (win::gStartBus()) {
        control::gpProcessReference = new control::TProcessReference;
        SHSetInstanceExplorer(control::gpProcessReference);
        mnClassObjectResult = CoRegisterClassObject(control::kDropTargetClassId, &control::gDropTargetFactory,
                                                    CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &mnClassObjectCookie);
        if (mnClassObjectResult >= 0) {
            app::gServeInstanceHandOver([this](const std::vector<std::string>& arguments) {
                std::vector<std::string> copy(arguments);
                std::vector<char*> argv;
                for (std::string& argument : copy) argv.push_back(argument.data());
                argv.push_back(nullptr);
                ProcessCommandLine(static_cast<int>(copy.size()), argv.data());
                if (TMainFrame* frame = GetMainFrame()) frame->BringToFront();
            });
        }
    }
    documents::gRegisterPerUserFileTypes(*this);

    if (info.mbRegister || info.m_bRunAutomated) {
        mbEndedByDesign = true;
        return FALSE;
    }

    // The in-process engine loads the simulator library once the window stands; it is loaded
    // meanwhile (above), or from here on a thread of its own.
    simulation::gStartEnginePrefetch();
    auto* frame = new TMainFrame;
    if (!frame->LoadFrame(1)) {
        delete frame;
        return FALSE;
    }
    m_pMainWnd = frame;
    if (!qlang::gInitializeTranslator()) return FALSE;
    ApplyUserInterfaceLanguage();

    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!(gReadWindowPlacement(&placement, "Main Window") && RestoreWindowPlacement(&placement, frame))) {
        frame->ShowWindow(m_nCmdShow);
        frame->UpdateWindow();
    }
    if (m_nCmdShow != SW_HIDE && m_nCmdShow != SW_SHOWNOACTIVATE && m_nCmdShow != SW_MINIMIZE &&
        m_nCmdShow != SW_SHOWMINNOACTIVE && m_nCmdShow != SW_SHOWNA)
        gForceForegroundWindow(frame->m_hWnd);
    frame->DragAcceptFiles(TRUE);
    control::gAllowRegisteredMessages(frame->m_hWnd);

    mpJobMgr = std::make_unique<TJobMgr>();
    mpEngines = std::make_shared<TEngines>();

    // The status view exists before the command line queues jobs: their records need it.
    if (!CreateStatusView()) return FALSE;

    if (!ProcessBatchCommandLine(mfc::gGetArgc(), mfc::gGetArgv())) {
        info.m_strFileName = AbsoluteFromStart(info.m_strFileName);
        if (!ProcessShellCommand(info)) return FALSE;
        if (info.m_nShellCommand == CCommandLineInfo::FileOpen) StartCommandLineSimulation(info);
    }

    // The bars take their commands' states before the window's first paint, which the splash
    // brings about: painted enabled and then changed, every bar would be painted twice.
    frame->OnIdleUpdateCmdUI();
    // With no document open the keyboard starts in the window's client. Left to Qt, the first
    // control that takes it (the manager bar's job list) would, and be painted again once the
    // window is active.
    if (QMdiArea* area = frame->GetMdiArea(); area != nullptr && frame->MDIGetActive() == nullptr)
        area->setFocus(Qt::OtherFocusReason);
    if (splashSetting.valid()) {
        TSplashSetting setting;
        try {
            setting = splashSetting.get();
        } catch (...) {
            ReadSplashScreenSetting(setting); // the search failed there: once more here
        }
        applySplashSetting(setting);
    }
    CSplashWnd::ShowSplash(frame->GetWidget());

    frame->GetSimManagerBar().LoadSimulationList();
    // From here on an end asked for by a signal saves the list it would otherwise lose; before,
    // the stored list is still the one on disk.
    app::gInstallTerminationSignals([this](int) { EndSession(); });
    StartServer(gGetServerStartPort());

    auto announcement = std::make_unique<TPlexarAnnouncement>();
    announcement->mnMessage = control::gnPlexarMessage;
    announcement->mbSent = true;
    // The server reads the record on its own thread: it is handed over complete.
    gSetServerAnnouncer(announcement.get());
    mpAnnouncement = std::move(announcement);
    control::gAnnounceToSchematic();

    const CString module = documents::gGetModulePath();
    const CString docs = module.IsEmpty()
                             ? CString("docs")
                             : gMakeAbsolutePath(gGetPathDirectory(CStringU(module.GetString())), CStringU("docs")).ToAnsi();
    OlhSetDocPath(docs);
    qctrl::gSetDocumentsFolder(docs);
    // The user sees the command's own message when the desktop cannot open a file; why, the log.
    win::gSetShellExecuteReport([](const std::string& line) {
        static const std::unique_ptr<vknlib::TActivityLog> log(
            vknlib::TActivityLog::gConstruct(CStringU("Shell"), nullptr));
        log->LogError(CStringU().FromUtf8(line.c_str()));
    });
    return TRUE;
}

bool TVarkonApp::CreateStatusView() {
    TMainFrame* frame = GetMainFrame();
    if (mpStatusTemplate == nullptr || frame == nullptr) return false;
    CDocument* document = mpStatusTemplate->CreateNewDocument();
    if (document == nullptr) return false;
    document->SetTitle(app::gTr("__$$Translatable$$_Simulation Status"));
    CFrameWnd* statusFrame = mpStatusTemplate->CreateNewFrame(document, nullptr);
    if (statusFrame == nullptr) return false;
    mpStatusTemplate->InitialUpdateFrame(statusFrame, document, FALSE);
    statusFrame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    POSITION pos = document->GetFirstViewPosition();
    auto* view = dynamic_cast<TSimOutputDlg*>(document->GetNextView(pos));
    if (view == nullptr) return false;
    frame->SetStatusView(view);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (gReadWindowPlacement(&placement, "Simulation Status")) RestoreWindowPlacementHidden(&placement, statusFrame);
    return true;
}

void TVarkonApp::StartServer(UINT port) {
    if (!mpServerControl) {
        // An earlier exit in this process cancelled every send; this server's must arrive.
        win::gResumeSentMessages();
        mpServerControl = std::make_unique<::TServerControl>();
        mpServerAdapter = app::gAdaptServerControl(*mpServerControl);
        app::gSetServerControl(mpServerAdapter.get());
    }
    mpServerControl->StartServer(port);
}

void TVarkonApp::StopServer() {
    if (!mpServerControl) return;
    win::gCancelSentMessages();
    mpServerControl->StopAndWait(kServerStopWaitMs);
    if (app::gGetServerControl() == mpServerAdapter.get()) app::gSetServerControl(nullptr);
    mpServerAdapter.reset();
    mpServerControl.reset();
}

void TVarkonApp::ForgetAnnouncement() {
    // The server's thread reads the record: it is cleared there before it goes.
    if (mpAnnouncement) gSetServerAnnouncer(nullptr);
    mpAnnouncement.reset();
}

void TVarkonApp::EndSession() {
    mbEndingSession = true;
    // The runs are stopped and the list saved here, in whatever loop the signal came: a wait for
    // the runs under this loop (the waiting dialog's) ends only once they have.
    if (TMainFrame* frame = GetMainFrame()) frame->EndSession();
    // Then every loop ends as the framework's quit ends them, and ExitInstance closes the rest.
    mfc::gEndEventLoops(0);
}

int TVarkonApp::ExitInstance() {
    app::gRemoveTerminationSignals();
    if (mbEndingSession && m_pMainWnd != nullptr) {
        CloseAllDocuments(TRUE);
        if (m_pMainWnd != nullptr) m_pMainWnd->DestroyWindow();
    }
    // The server's thread sends to this thread: it goes before the engines and the jobs.
    StopServer();
    app::gStopInstanceHandOver();
    if (control::gpProcessReference != nullptr) {
        SHSetInstanceExplorer(nullptr);
        control::gpProcessReference->Release();
        // Releasing the last reference posts WM_NULL here; a thread timer bounds the wait.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, kProcessReferenceWaitMs, nullptr);
        while (control::gpProcessReference->GetCount() != 0) {
            MSG msg{};
            if (::GetMessage(&msg, nullptr, 0, 0) <= 0) break;
            if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) break;
            ::DispatchMessage(&msg);
        }
        ::KillTimer(nullptr, timer);
        delete control::gpProcessReference;
        control::gpProcessReference = nullptr;
        if (mnClassObjectResult >= 0) CoRevokeClassObject(mnClassObjectCookie);
        mnClassObjectResult = -1;
    }
    ForgetAnnouncement();
    mpEngines.reset();
    // A start that failed before the engines were made still holds the early load, and one that
    // failed before its toolbars may still be decoding their pictures.
    simulation::gEndEnginePrefetch();
    qctrl::gEndPngPrefetch();
    mpJobMgr.reset();
    if (mbServicesSet) {
        simulation::gSetAppServices(nullptr);
        simulation::gSetProbeServices(nullptr);
        simulation::gSetSimulationSettingsHook(nullptr);
        documents::gSetDocumentShell(nullptr);
        mbServicesSet = false;
    }
    const int code = TApp::ExitInstance();
    return mbEndedByDesign ? 0 : code;
}

void TVarkonApp::ApplyUserInterfaceLanguage() {
    CString name = CWinApp::GetProfileString(settings::kSimulationOptions, settings::kUserInterfaceLanguage, "");
    CString trimmed = name;
    trimmed.Trim();
    if (trimmed.IsEmpty()) name = "Windows";
    if (qlang::gSetLanguage(name) && GetMainFrame() != nullptr) GetMainFrame()->RetranslateMenus();
}

TMainFrame* TVarkonApp::GetMainFrame() const {
    return dynamic_cast<TMainFrame*>(m_pMainWnd);
}

std::vector<CDocTemplate*> TVarkonApp::GetOwnTemplates() const {
    std::vector<CDocTemplate*> own;
    POSITION pos = GetFirstDocTemplatePosition();
    while (pos) own.push_back(GetNextDocTemplate(pos));
    return own;
}

// ---- message filter

BOOL TVarkonApp::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_DDE_EXECUTE) {
        if (m_pMainWnd != nullptr) {
            pMsg->hwnd = m_pMainWnd->m_hWnd;
            m_pMainWnd->SendMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
        }
        return TRUE;
    }
    if (CSplashWnd::spInstance != nullptr) {
        switch (pMsg->message) {
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            CSplashWnd::spInstance->Hide();
            if (m_pMainWnd != nullptr) m_pMainWnd->UpdateWindow();
            return TRUE;
        default:
            break;
        }
    }
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == 0x53 && GetKeyState(VK_CONTROL) < 0) {
        TMainFrame* frame = GetMainFrame();
        CMDIChildWnd* child = frame ? frame->MDIGetActive() : nullptr;
        CView* view = child ? child->GetActiveView() : nullptr;
        auto* document = view ? dynamic_cast<qedit::TEditDocument*>(view->GetDocument()) : nullptr;
        // The key is used up either way: the file in use is never written in place.
        if (document != nullptr && frame->InterceptSave(*document)) return TRUE;
    }
    return TApp::PreTranslateMessage(pMsg);
}

// ---- documents

void TVarkonApp::AddToRecentFileList(LPCSTR lpszPathName) {
    app::gAddToRecentFileList(*this, lpszPathName);
    // Kept at once, so a second start or another instance sees it.
    if (m_pRecentFileList != nullptr) m_pRecentFileList->WriteList();
}

CDocument* TVarkonApp::FindOpenDocument(const CStringU& text) {
    if (text.IsEmpty()) return nullptr;
    const CString wanted = text.ToAnsi();
    CDocument* found = nullptr;
    ForEachDocument(*this, [&](CDocument* document) {
        const bool match = document->GetPathName().IsEmpty() ? document->GetTitle() == wanted
                                                             : document->GetPathName() == wanted;
        if (match) found = document;
        return !match;
    });
    return found;
}

BOOL TVarkonApp::SaveAllModified() {
    TCheckListDialog dialog(1, app::gTr("__$$Translatable$$_Save Modified Files"),
                                   app::gTr("__$$Translatable$$_Changes to unchecked document will be lost."),
                                   &qedit::UpdateDocumentView);
    ForEachDocument(*this, [&](CDocument* document) {
        if (document->IsModified()) {
            const CString text = document->GetPathName().IsEmpty() ? document->GetTitle() : document->GetPathName();
            dialog.AddString(text, 1);
        }
        return true;
    });
    if (dialog.GetCount() == 0) return TRUE;
    if (dialog.DoModal() != IDOK) return FALSE;
    for (int i = 0; i < dialog.GetCount(); ++i) {
        CString text;
        DWORD flags = 0;
        dialog.GetString(i, text, flags);
        if ((flags & 1) == 0) continue;
        CDocument* document = FindOpenDocument(CStringU(text.GetString()));
        if (document == nullptr) continue;
        if (!document->GetPathName().IsEmpty()) {
            if (!document->OnSaveDocument(text)) {
                const CString message =
                    gFormat(app::gTr("__$$Translatable$$_File: %s cannot be saved.").GetString(), text);
                AfxMessageBox(message, MB_OK | MB_ICONERROR);
                return FALSE;
            }
        } else if (!document->DoFileSave()) {
            // A cancelled or failed save keeps the program open.
            return FALSE;
        }
    }
    return TRUE;
}

BOOL TVarkonApp::OnDDECommand(LPSTR lpszCommand) {
    return TApp::OnDDECommand(lpszCommand) ? TRUE : FALSE;
}

CString TVarkonApp::GetRecentFilePath(UINT nID) const {
    return app::gGetRecentFilePath(*this, nID);
}

void TVarkonApp::ReloadModifiedDocuments(bool activate) {
    app::gReloadModifiedDocuments(*this, activate ? TRUE : FALSE);
}

// ---- the application's commands

void TVarkonApp::OnAppAbout() {
    app::gShowAbout(*this);
}
void TVarkonApp::OnNewSpice() {
    app::gNewSpiceDocument(mpSpiceTemplate);
}
void TVarkonApp::OnNewFile() {
    app::gNewFile({mpSpiceTemplate, mpVerilogTemplate, mpTextTemplate}, m_pMainWnd);
}
void TVarkonApp::OnCloseAll() {
    app::gCloseAll(*this);
}
void TVarkonApp::OnUpdateCloseAll(CCmdUI* pCmdUI) {
    pCmdUI->Enable(app::gCanCloseAll(*this));
}
void TVarkonApp::OnHelpDocument(UINT nID) {
    app::gOpenHelpDocument(nID);
}
void TVarkonApp::OnExamplesGuide() {
    app::gOpenExamplesGuide();
}

// ---- command lines

BOOL TVarkonApp::ProcessShellCommand(TVarkonCommandInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileOpen:
    case CCommandLineInfo::FileDDE:
        if (info.m_strFileName.IsEmpty()) return TRUE;
        return CWinApp::OpenDocumentFile(info.m_strFileName) != nullptr;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo:
        app::gPrintCommandLineFile(*this, info);
        mbEndedByDesign = true;
        return FALSE;
    case CCommandLineInfo::AppUnregister: {
        if (auto* manager = dynamic_cast<TVarkonDocManager*>(m_pDocManager)) manager->RemoveShellFileTypes();
        documents::gUnregisterDesktopFiles();
        const BOOL done = Unregister();
        if (!info.m_bRunEmbedded) AfxMessageBox(done ? IDS_UNREGISTERED : IDS_UNREGISTER_FAILED, MB_OK);
        mbEndedByDesign = true;
        return FALSE;
    }
    default:
        return TRUE;
    }
}

BOOL TVarkonApp::StartCommandLineSimulation(TVarkonCommandInfo& info) {
    if (info.mnRunMode == 0) return TRUE;
    TMainFrame* frame = GetMainFrame();
    if (frame == nullptr) return TRUE;
    const CString input = info.m_strFileName;
    const CString output = gChangePathExtension(CStringU(input.GetString()), CStringU("log")).ToAnsi();
    if (!CheckSimulationFiles(input, output)) return TRUE;
    const CString database = gGetPathDirectory(CStringU(output.GetString())).ToAnsi();
    frame->GetSimManagerBar().AddSimulation(input, 0, 1, info.mnRunMode == 1 ? 2 : 1, "", false, false, database,
                                            output, "", "");
    return TRUE;
}

BOOL TVarkonApp::ProcessBatchCommandLine(int argc, char** argv) {
    TBatchCommandLine batch = gParseBatchCommandLine(argc, argv);
    for (const CString& document : batch.mDocuments) CWinApp::OpenDocumentFile(AbsoluteFromStart(document));
    if (!batch.mbHasInput) return batch.IsHandled() ? TRUE : FALSE;
    const CString input = AbsoluteFromStart(batch.msInput);
    const CString output = AbsoluteFromStart(batch.msOutput);
    if (mpSpiceTemplate != nullptr) mpSpiceTemplate->OpenDocumentFile(input, TRUE);
    const CString database = gGetPathDirectory(CStringU(output.GetString())).ToAnsi();
    if (TMainFrame* frame = GetMainFrame())
        frame->GetSimManagerBar().AddSimulation(input, 0, 1, batch.mnWaveformOption, "", batch.mbKeepAll,
                                                batch.mbParamMode, database, output, "", batch.msArguments);
    return TRUE;
}

void TVarkonApp::ProcessCommandLine(int argc, char** argv) {
    TVarkonCommandInfo info;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool flag = mfc::gIsCommandLineFlag(arg);
        info.ParseParam(flag ? arg + 1 : arg, flag ? TRUE : FALSE, i + 1 == argc ? TRUE : FALSE);
    }
    ProcessShellCommand(info);
}

// ---- simulation::TAppServices

int TVarkonApp::GetProfileInt(const char* section, const char* entry, int defaultValue) {
    return static_cast<int>(CWinApp::GetProfileInt(section, entry, defaultValue));
}

CString TVarkonApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) {
    return CWinApp::GetProfileString(section, entry, defaultValue);
}

void TVarkonApp::WriteProfileInt(const char* section, const char* entry, int value) {
    CWinApp::WriteProfileInt(section, entry, value);
}

void TVarkonApp::WriteProfileString(const char* section, const char* entry, const char* value) {
    CWinApp::WriteProfileString(section, entry, value);
}

simulation::TMainWindowServices* TVarkonApp::GetMainWindow() {
    return GetMainFrame();
}

bool TVarkonApp::PumpMessage() {
    return win::gPumpMessage() != FALSE;
}

CDocument* TVarkonApp::OpenDocumentFile(const CStringU& path) {
    return CWinApp::OpenDocumentFile(path.ToAnsi());
}

bool TVarkonApp::DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, bool openFileDialog,
                                  CDocTemplate* pTemplate) {
    return CWinApp::DoPromptFileName(fileName, titleId, flags, openFileDialog ? TRUE : FALSE, pTemplate) != FALSE;
}

CString TVarkonApp::GetDiffProgram() {
    return settings::GetDiffProgram();
}

CString TVarkonApp::GetRemoteWorkingDirectory() {
    return settings::GetRemoteWorkingDirectory();
}

void TVarkonApp::ShowErrorMessage(const CStringU& text) {
    // Job-data reports and engines ask from their own threads, and on the GUI thread from inside
    // the scheduler's tick: the box follows, and neither they nor the tick wait for a person.
    mfc::gPostMessageBox(text.ToAnsi(), nullptr, MB_OK | MB_ICONERROR);
}

// ---- documents::TDocumentShell

bool TVarkonApp::IsFileUsedBySimulation(const CString& path) {
    return gIsFileUsedBySimulation(GetMainFrame(), path);
}

INT_PTR TVarkonApp::SaveUsedFileAs(const CString& path, CDocument* document, CString& newName) {
    TSaveUsedFileAsDlg dialog(CStringU(path.GetString()), document);
    const INT_PTR answer = dialog.DoModal();
    if (answer == IDOK) newName = dialog.GetChosenPath();
    return answer;
}

void TVarkonApp::SetStatusPaneText(int pane, const CString& text) {
    if (TMainFrame* frame = GetMainFrame()) frame->SetStatusBarText(pane, CStringU(text.GetString()));
}

// ---- what the main window asks

namespace app {

bool gHasStatusDocument() {
    TVarkonApp* app = gGetVarkonApp();
    CDocTemplate* status = app ? app->GetStatusTemplate() : nullptr;
    return status != nullptr && status->GetFirstDocPosition() != nullptr;
}

void gReloadModifiedDocuments(bool activate) {
    if (TVarkonApp* app = gGetVarkonApp()) app->ReloadModifiedDocuments(activate);
}

CString gGetRecentFilePath(UINT nID) {
    TVarkonApp* app = gGetVarkonApp();
    return app ? app->GetRecentFilePath(nID) : CString();
}

std::vector<CDocTemplate*> gOwnTemplates() {
    TVarkonApp* app = gGetVarkonApp();
    return app ? app->GetOwnTemplates() : std::vector<CDocTemplate*>();
}

} // namespace app

namespace {

// The framework's start, loop and exit inside the crash guard; an end by design (registration,
// printing, unregistering, a hand-over to the running instance) is a success.
int VarkonWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    const int code = gCrashReportAfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    TVarkonApp* app = gGetVarkonApp();
    return app != nullptr && app->EndedByDesign() ? 0 : code;
}

} // namespace

int app::gVarkonMain(int argc, char** argv) {
    return mfc::gWinMain(argc, argv, &VarkonWinMain);
}
