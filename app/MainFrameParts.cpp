/*
 * Connects the main window to the netlist-run, job-message and parameter-command modules through
 * small adapter classes. It also carries out the window's longer commands: help and web pages, the
 * folder view, the batch, packager and compile-list runs, encryption and the application settings
 * sheet. TMainFrameParts builds one adapter of each kind around the frame and hands them to
 * TNetlistRun and TJobMessages, so those modules reach the window only through these interfaces.
 * Its forwarding methods (StartSimulation, RunActiveDocument, HandleMessage, InterceptSave) pass
 * straight to those modules. A few free helpers cover translation, the thread count and the
 * simulation settings sheet.
 */
#include "app/MainFrameParts.h"

#include "app/MainFrame.h"
#include "app/AppCommands.h"
#include "app/EmChecker.h"
#include "app/JobMessages.h"
#include "app/NetlistRun.h"
#include "app/ParamCommands.h"
#include "app/VarkonApp.h"
#include "app/dialogs/TCompileVerilogDlg.h"
#include "app/dialogs/TSaveArchiveDlg.h"
#include "app/dialogs/TSetupApplicationDlg.h"
#include "app/dialogs/TSetupSimDlg.h"
#include "app/dialogs/TToolBarsDlg.h"
#include "app/Settings.h"
#include "control/probe/ProbeReception.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/View.h"
#include "platform/qedit/EditDocument.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimOutputDlg.h"
#include "platform/olh/OnlineHelp.h"
#include "platform/qcore/Wine.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/CommandLine.h"
#include "platform/win/ShellExecute.h"
#include "protection/TSaveEncryptedFileDlg.h"
#include "protection/VerilogAmsEncryption.h"
#include "simulation/RemoteCheck.h"
#include "simulation/TEngine.h"
#include "simulation/TMakeSimQueueDlg.h"
#include "simulation/TSimStruct.h"

#include <QApplication>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace app {

namespace {
// Thread count forced by tests; zero or less means the real hardware count is used. It is atomic,
// so a set and a read on different threads do not race.
std::atomic<int> gnHardwareThreadsForTesting{0};
} // namespace

// Translates text, adding the translatable prefix only when it is missing, so "Save" and an
// already prefixed "Save" reach gTranslate in the same form; null gives an empty string.
CString gTr(const char* text) {
    if (text == nullptr) return CString();
    if (std::strncmp(text, qlang::kTranslatablePrefix, std::strlen(qlang::kTranslatablePrefix)) == 0)
        return qlang::gTranslate(text);
    return qlang::gTranslate((std::string(qlang::kTranslatablePrefix) + text).c_str());
}

bool gIsWineForCombo() {
    return qcore::gIsWine();
}

// A forced count above zero wins; otherwise the hardware count is used, raised to 1 because
// hardware_concurrency returns 0 when it cannot tell.
int gHardwareThreads() {
    const int forced = gnHardwareThreadsForTesting.load();
    if (forced > 0) return forced;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void gSetHardwareThreadsForTesting(int threads) {
    gnHardwareThreadsForTesting.store(threads);
}

bool gVerifyRemoteConfiguration() {
    return VerifyRemoteConfiguration();
}

void gRunSimulationSettingsSheet(CWnd* pParent) {
    gRunSimulationSettings(pParent, gTr("Simulation Settings"));
}

namespace {

// What a peer's probe request reaches: the window's bar, the window, the application.
class TFrameProbeReceiver final : public TProbeReceiver {
public:
    explicit TFrameProbeReceiver(TMainFrame& frame) : mrFrame(frame) {}
    void AddSimulation(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                       std::uint32_t waveformOption, const CString& chartBook, bool bKeepAll, bool bParamMode,
                       const CString& database, const CString& outFile, const CString& header,
                       const CString& arguments) override {
        mrFrame.GetSimManagerBar().AddSimulation(netlist, probeTarget, kind, waveformOption, chartBook, bKeepAll,
                                                 bParamMode, database, outFile, header, arguments);
    }
    void BringToFront() override { mrFrame.BringToFront(); }
    void OpenDocument(const CString& path) override {
        // Opens the file through the application object; with no application nothing happens.
        if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(path);
    }
    // Sleeps the calling thread by usleep in microseconds: 250 ms becomes 250000.
    void Sleep(DWORD milliseconds) override { ::usleep(static_cast<useconds_t>(milliseconds) * 1000); }

private:
    TMainFrame& mrFrame;
};

// Every open document of every template, in template and document order.
std::vector<CDocument*> OpenDocuments() {
    // Collects into a vector first, so callers may close documents while walking the result
    // without disturbing the templates' position lists.
    std::vector<CDocument*> documents;
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return documents;
    POSITION pos = app->GetFirstDocTemplatePosition();
    while (pos) {
        CDocTemplate* docTemplate = app->GetNextDocTemplate(pos);
        POSITION docPos = docTemplate->GetFirstDocPosition();
        while (docPos) documents.push_back(docTemplate->GetNextDoc(docPos));
    }
    return documents;
}

} // namespace

// Adapter through which TNetlistRun reaches the window: the active editor document, the status
// page, the open documents, the file-in-use test and the manager bar's queue.
class TMainFrameParts::TRunHost final : public TNetlistRunHost {
public:
    explicit TRunHost(TMainFrame& frame) : mrFrame(frame) {}
    qedit::TEditDocument* GetActiveEditDocument() override { return mrFrame.GetActiveEditDocument(); }
    TOutputPage* GetActiveStatusPage() override {
        // Gives no page when another view is active, even if the status view is open.
        return mrFrame.IsStatusViewActive() ? mrFrame.GetStatusView()->GetCurrentPage() : nullptr;
    }
    std::vector<CDocument*> GetOpenDocuments() override { return OpenDocuments(); }
    bool IsFileUsedBySimulation(const CString& path) override { return gIsFileUsedBySimulation(&mrFrame, path); }
    void AddSimulation(const TSimulationsData& run) override { gQueueOnManagerBar(mrFrame.GetSimManagerBar(), run); }

private:
    TMainFrame& mrFrame;
};

// Adapter through which TJobMessages shows, raises and queries the window, and asks the
// application to open documents, run DDE commands and apply the interface language.
class TMainFrameParts::TJobFrame final : public TJobMessagesFrame {
public:
    explicit TJobFrame(TMainFrame& frame) : mrFrame(frame) {}
    HWND GetFrameWindow() override { return mrFrame.m_hWnd; }
    bool IsFrameEnabled() override { return mrFrame.IsWindowEnabled() != FALSE; }
    void BringToFront() override { mrFrame.BringToFront(); }
    void ShowFrame() override {
        mrFrame.ShowWindow(SW_SHOW);
        mrFrame.SetForegroundWindow();
    }
    // Shows the manager bar at once rather than at the next delayed layout.
    void ShowManagerBar() override { mrFrame.ShowControlBar(&mrFrame.GetSimManagerBar(), TRUE, FALSE); }
    void CloseEditorDocuments(const CStringU& path) override {
        // Only editor documents whose path matches by mfc::gSamePath are closed. Each is closed by
        // destroying the frame of its first view; a document without a view stays open.
        for (CDocument* document : OpenDocuments()) {
            if (dynamic_cast<qedit::TEditDocument*>(document) == nullptr) continue;
            if (!mfc::gSamePath(document->GetPathName(), path.ToAnsi())) continue;
            POSITION pos = document->GetFirstViewPosition();
            CView* view = pos ? document->GetNextView(pos) : nullptr;
            if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr) frame->DestroyWindow();
        }
    }
    void OpenSpiceDocument(const CStringU& path) override {
        TVarkonApp* app = gGetVarkonApp();
        if (app != nullptr && app->GetSpiceTemplate() != nullptr)
            app->GetSpiceTemplate()->OpenDocumentFile(path.ToAnsi(), TRUE);
    }
    void OpenDocumentFile(const char* path) override {
        if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(path);
    }
    void OnDdeCommand(LPSTR command) override {
        if (CWinApp* app = AfxGetApp()) app->OnDDECommand(command);
    }
    void ApplyUserInterfaceLanguage() override {
        if (TVarkonApp* app = gGetVarkonApp()) app->ApplyUserInterfaceLanguage();
    }

private:
    TMainFrame& mrFrame;
};

// Adapter through which parameter commands read the active editor path and the status job's output
// file, start runs and initialise the simulator.
class TMainFrameParts::TParamContext final : public TParamCommandContext {
public:
    explicit TParamContext(TMainFrame& frame) : mrFrame(frame) {}
    bool GetActiveEditorDocumentPath(CStringU& path) override {
        qedit::TEditDocument* document = mrFrame.GetActiveEditDocument();
        if (document == nullptr) return false;
        path = CStringU(document->GetPathName().GetString());
        return true;
    }
    CStringU GetStatusViewJobOutputFile() override {
        if (mrFrame.GetStatusView() == nullptr) return CStringU();
        // The current page and its job are read while the status lock is held, and the path is
        // copied into the returned string before the lock is released.
        win::TCriticalSectionLock lock(gStatusLock());
        TOutputPage* page = mrFrame.GetStatusView()->GetCurrentPage();
        return page && page->mpJob ? CStringU(page->mpJob->msOutputFile.GetString()) : CStringU();
    }
    void RunActiveDocument(const CStringU& extraArguments, UINT kind) override {
        mrFrame.RunActiveDocument(extraArguments, kind);
    }
    void OnUpdateRunSimulation(CCmdUI* pCmdUI) override { mrFrame.OnUpdateRunSimulation(pCmdUI); }
    // False when there is no application, no engines or no engine executable; otherwise it returns
    // the executable's own answer.
    bool InitializeSimulator() override {
        TVarkonApp* app = gGetVarkonApp();
        std::shared_ptr<TEngines> engines = app ? app->GetEngines() : nullptr;
        return engines && engines->mpEngineExe && engines->mpEngineExe->InitializeSimulator();
    }
    CWnd* GetMainWindow() override { return &mrFrame; }

private:
    TMainFrame& mrFrame;
};

// TNetlistRun and TJobMessages take references to mpRunHost and mpJobFrame, so those adapters must
// already be built when they are and must outlive them.
TMainFrameParts::TMainFrameParts(TMainFrame& frame)
    : mrFrame(frame), mpRunHost(std::make_unique<TRunHost>(frame)),
      mpRun(std::make_unique<TNetlistRun>(*mpRunHost)), mpJobFrame(std::make_unique<TJobFrame>(frame)),
      mpJobs(std::make_unique<TJobMessages>(frame.GetSimManagerBar(), *mpJobFrame)),
      mpParams(std::make_unique<TParamContext>(frame)) {}

TParamCommandContext& TMainFrameParts::ParamContext() {
    return *mpParams;
}

bool TMainFrameParts::StartSimulation(const CStringU& netlist, const CStringU& folderName,
                                      const CStringU& extraArguments, std::uint32_t kind) {
    return mpRun->StartSimulation(netlist, folderName, extraArguments, kind);
}

void TMainFrameParts::RunActiveDocument(const CStringU& extraArguments, std::uint32_t kind) {
    mpRun->RunActiveDocument(extraArguments, kind);
}

void TMainFrameParts::RunEmChecker(TEMcheckerDialog& dialog) {
    gRunEmChecker(dialog, mrFrame);
}

bool TMainFrameParts::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return mpJobs->HandleMessage(message, wParam, lParam, pResult);
}

bool TMainFrameParts::InterceptSave(CDocument& document) {
    return mpRun->InterceptSave(document);
}

LRESULT TMainFrameParts::ReceiveProbe(WPARAM wParam, LPARAM) {
    // A receiver is made on the stack for each probe message and holds only a reference to the
    // frame.
    TFrameProbeReceiver receiver(mrFrame);
    return gReceiveProbe(wParam, receiver);
}

TMainFrameParts::~TMainFrameParts() {
    // Ends the activation watch so the Qt lambda can no longer call into a frame being torn down.
    StopWatching();
}

simulation::TManagerBarHooks TMainFrameParts::ManagerBarHooks() {
    // Starts from the default hooks and replaces only runEmChecker. The lambda keeps a raw frame
    // pointer, so the hooks must not be called once the frame is gone.
    simulation::TManagerBarHooks hooks = simulation::gDefaultManagerBarHooks();
    TMainFrame* frame = &mrFrame;
    hooks.runEmChecker = [frame](const CString& database) { gRunEmCheckerCommand(frame, *frame, database); };
    return hooks;
}

void TMainFrameParts::WatchApplicationActivation() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Does nothing without a QApplication or when a watch already exists, so a second call makes
    // no second connection.
    if (app == nullptr || mpWatch != nullptr) return;
    // mpWatch is the connection's context object: deleting it in StopWatching ends the connection.
    mpWatch = new QObject;
    TMainFrame* frame = &mrFrame;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, mpWatch, [frame](Qt::ApplicationState state) {
        // Nothing is sent once the window handle is gone; states other than active and inactive
        // are ignored.
        if (frame->m_hWnd == nullptr) return;
        if (state == Qt::ApplicationActive)
            frame->OnActivateApp(TRUE, 0);
        else if (state == Qt::ApplicationInactive)
            frame->OnActivateApp(FALSE, 0);
    });
}

void TMainFrameParts::StopWatching() {
    delete mpWatch;
    mpWatch = nullptr;
}

void TMainFrameParts::ShowToolbarsDialog() {
    TToolBarsDlg dialog(mrFrame.GetCommandBars(), mrFrame.GetSimToolBarId(), &mrFrame);
    dialog.DoModal();
}

void TMainFrameParts::OpenHelpDocument(const char* name) {
    // A non-zero result counts as failure and is reported as the translated "Error opening
    // document" followed by a space and the document's name.
    if (OlhHelpCall(name, 0, 0) != 0) {
        CString text = gTr("Error opening document");
        text += " ";
        text += name;
        AfxMessageBox(text, MB_OK);
    }
}

void TMainFrameParts::OpenHelpPortal() {
    if (OlhKelvadoc("quorin_kd", "docs") != 0) AfxMessageBox(gTr("Error opening Kelvadoc"), MB_OK | MB_ICONERROR);
}

void TMainFrameParts::OpenWebPage(const char* international, const char* japanese) {
    // Opens the Japanese address when the interface is Japanese, otherwise the international one.
    win::ShellExecuteA(mrFrame.m_hWnd, "open", gIsJapaneseInterface() ? japanese : international, nullptr, "",
                       SW_SHOWNORMAL);
}

void TMainFrameParts::OpenFolder(const CString& file) {
    const std::string path = file.GetString();
    // Cuts at the last backslash, slash or colon. "/home/u/a.sp" opens "/home/u", and "/a.sp" (cut
    // at 0) keeps "/" rather than an empty path; a name with no separator opens nothing.
    const std::size_t cut = path.find_last_of("\\/:");
    if (cut == std::string::npos) return;
    const std::string folder = path.substr(0, cut == 0 ? 1 : cut);
    win::ShellExecuteA(mrFrame.m_hWnd, "explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TMainFrameParts::RunBatchDialog() {
    TMakeSimQueueDlg dialog(&mrFrame);
    // Cancel leaves the queue as it is. After OK every entry is started with kind 1, and an
    // entry's header file becomes extra arguments through gHeaderFileArguments.
    if (dialog.DoModal() != IDOK) return;
    for (int i = 0; i < dialog.GetQueueLength(); ++i) {
        const TSimStruct& entry = dialog.GetQueueEntry(i);
        const CStringU extra = entry.msHeaderFile.IsEmpty()
                                   ? CStringU()
                                   : gHeaderFileArguments(CStringU(entry.msHeaderFile.GetString()));
        // A queue entry holds its output folder in the output-file field.
        StartSimulation(CStringU(entry.msNetlist.GetString()), CStringU(entry.msOutputFile.GetString()), extra, 1);
    }
    // The queue is cleared only after every entry was handed to StartSimulation; a failed start
    // does not stop the loop.
    dialog.ClearQueue();
}

void TMainFrameParts::RunPackager(const CString& netlist) {
    // The packager's runs go through RunActiveDocument, and the callback reports true whatever the
    // run did.
    gRunTestCasePackager(netlist, &mrFrame, [this](const CString& arguments, int kind) {
        RunActiveDocument(CStringU(arguments.GetString()), static_cast<std::uint32_t>(kind));
        return true;
    });
}

void TMainFrameParts::EncryptVerilog(const CString& path) {
    AutoEncryptVerilog(path);
}

void TMainFrameParts::EncryptText(const CString& text, const CString& path) {
    gSaveEncryptedFileDialog(text, path);
}

void TMainFrameParts::RunCompileList() {
    // Each compile-list entry is started through StartSimulation, and its result is handed back to
    // the command.
    gRunCompileVerilogCommand(&mrFrame, [this](const CString& netlist, const CString& folder, const CString& arguments,
                                               int kind) {
        return StartSimulation(CStringU(netlist.GetString()), CStringU(folder.GetString()),
                               CStringU(arguments.GetString()), static_cast<std::uint32_t>(kind));
    });
}

void TMainFrameParts::RunApplicationSettings() {
    TVarkonApp* app = gGetVarkonApp();
    if (app == nullptr) return;
    // Records the optical simulator library and arguments before the sheet opens, so the simulator
    // is initialised again only when either of them changed.
    const CString dllBefore = settings::GetOpticalSimDll(*app);
    const CString argsBefore = settings::GetOpticalSimArgs(*app);
    TSetupApplicationDlg sheet(gTr("Setup Application"), app->GetTextDocumentMgr(), &mrFrame);
    // A language chosen on the sheet applies at once, so the menus follow it while it is open.
    TSetupLanguagePage::SetLanguageChangedHandler([this]() { mrFrame.RetranslateMenus(); });
    sheet.DoModal();
    // Cleared after the sheet closes, so later language changes no longer retranslate the menus
    // through this object.
    TSetupLanguagePage::SetLanguageChangedHandler(nullptr);
    // Compared without case, so changing only the case of the library path or the arguments is not
    // treated as a change.
    auto same = [](const CString& a, const CString& b) {
        return CStringU(a.GetString()).CompareNoCase(CStringU(b.GetString())) == 0;
    };
    if (same(settings::GetOpticalSimDll(*app), dllBefore) && same(settings::GetOpticalSimArgs(*app), argsBefore))
        return;
    // A wait cursor shows while the engine executable initialises the simulator again; nothing
    // runs when there are no engines or no executable.
    mrFrame.BeginWaitCursor();
    if (std::shared_ptr<TEngines> engines = app->GetEngines())
        if (engines->mpEngineExe) engines->mpEngineExe->InitializeSimulator();
    mrFrame.EndWaitCursor();
}

} // namespace app
