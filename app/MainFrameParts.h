// What the main window hands to the pieces beside it: the run of the active netlist, the job
// messages, the dialogs of its commands, the help and web openers. One object per window.
//
// Thread rule: GUI thread only.
#pragma once

#include "foundation/CStringU.h"
#include "simulation/TSimManagerBar.h"

#include <cstdint>
#include <memory>

class TMainFrame;
class TEMcheckerDialog;
class QObject;
class CWnd;
class CDocument;

namespace app {

class TNetlistRun;
class TJobMessages;
class TParamCommandContext;

class TMainFrameParts {
public:
    explicit TMainFrameParts(TMainFrame& frame);
    ~TMainFrameParts();

    // The manager bar's viewer, mail, sound and checker hooks.
    simulation::TManagerBarHooks ManagerBarHooks();
    // Calls the frame's OnActivateApp when the application gains or loses activation.
    void WatchApplicationActivation();
    void StopWatching();

    bool StartSimulation(const CStringU& netlist, const CStringU& folderName, const CStringU& extraArguments,
                         std::uint32_t kind);
    void RunActiveDocument(const CStringU& extraArguments, std::uint32_t kind);
    void RunEmChecker(TEMcheckerDialog& dialog);

    void ShowToolbarsDialog();
    void OpenHelpDocument(const char* name);
    void OpenHelpPortal();
    void OpenWebPage(const char* international, const char* japanese);
    void RunBatchDialog();
    void OpenFolder(const CString& file);
    void RunPackager(const CString& netlist);
    void EncryptVerilog(const CString& path);
    void EncryptText(const CString& text, const CString& path);
    void RunCompileList();
    void RunApplicationSettings();
    // A peer's probe request (the registered probe message).
    LRESULT ReceiveProbe(WPARAM wParam, LPARAM lParam);
    // The job, DDE, drop and peer messages; true when the message was one of them.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The save of a document a queued or running job reads goes to a new name; true when it
    // was such a document (saved or not).
    bool InterceptSave(CDocument& document);
    TNetlistRun& NetlistRun() { return *mpRun; }
    TJobMessages& JobMessages() { return *mpJobs; }
    // What the parameter commands need of the window.
    TParamCommandContext& ParamContext();

private:
    class TRunHost;
    class TJobFrame;
    class TParamContext;
    TMainFrame& mrFrame;
    QObject* mpWatch = nullptr;
    std::unique_ptr<TRunHost> mpRunHost;
    std::unique_ptr<TNetlistRun> mpRun;
    std::unique_ptr<TJobFrame> mpJobFrame;
    std::unique_ptr<TJobMessages> mpJobs;
    std::unique_ptr<TParamContext> mpParams;
};

// The translation of an interface text (the translator's marker is added when missing).
CString gTr(const char* text);

// The engine-type combo's Wine rule, the hardware threads the concurrency combo offers (tests
// set a number; 0 puts the platform's back) and the remote check.
bool gIsWineForCombo();
int gHardwareThreads();
void gSetHardwareThreadsForTesting(int threads);
bool gVerifyRemoteConfiguration();
// The simulation settings sheet, saved on OK.
void gRunSimulationSettingsSheet(CWnd* pParent);

} // namespace app
