// The manager bar's commands, its context menu, the rename dialog and the hand-over of
// waveforms to the viewer.
#include "simulation/TSimManagerBar.h"

#include "foundation/PathFunctions.h"
#include "foundation/RegistryAccess.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/MessageBox.h"
#include "platform/qctrl/Email.h"
#include "platform/qctrl/Translator.h"
#include "platform/qsimdb/DistributedSimulationJobs.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "platform/win/ShellExecute.h"
#include "platform/win/Sound.h"
#include "simulation/ExternalProgram.h"
#include "simulation/ManagerBarCommands.h"
#include "simulation/ShellServices.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <strings.h>
#include <thread>

namespace simulation {

namespace {

constexpr UINT kMenuId = 135;
constexpr UINT kRenameDialogId = 1847;
constexpr UINT kRenameEditId = 1033;
constexpr UINT kHideCommand = 32789;
// Every viewer request goes to this probe target, and the last viewer window a request reached is
// stored under the same key.
constexpr int kViewerTarget = 3;
// Thirty looks 100 ms apart give a newly started viewer about three seconds to show its window.
// After that, gFindWaveformViewer gives up and returns null.
constexpr int kViewerLookups = 30;
constexpr DWORD kViewerLookupPauseMs = 100;
// A window matches when this text appears anywhere in its title, so a title with more words around
// it still counts.
constexpr char kViewerTitle[] = "Quorin Ondrel Viewer";

// The window a probe request last reached, by target; tested for existence before each use.
std::map<int, HWND>& KnownViewerWindows() {
    // A function-local static, built on first use and shared by every call. gFindWaveformViewer
    // checks IsWindow before reusing an entry, but gGetKnownViewerWindow returns the stored handle
    // as it is, even if that window has closed.
    static std::map<int, HWND> windows;
    return windows;
}

void SleepBetweenLookups(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
// gSetViewerLookupPauseForTesting replaces this pause; passing null to it restores the sleeping
// pause.
void (*sViewerLookupPause)(DWORD) = SleepBetweenLookups;

// EnumWindows callback that keeps only windows that exist, are enabled and are visible. It always
// returns TRUE so the listing runs through every top-level window.
BOOL CollectViewerCandidate(HWND hWnd, LPARAM lParam) {
    if (IsWindow(hWnd) && IsWindowEnabled(hWnd) && IsWindowVisible(hWnd))
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
    return TRUE;
}

// The last viewer window in the listing; null for none.
HWND LookForViewerWindow() {
    // The title and class tests run on the collected list only after EnumWindows has returned.
    std::vector<HWND> candidates;
    EnumWindows(CollectViewerCandidate, reinterpret_cast<LPARAM>(&candidates));
    HWND found = nullptr;
    for (HWND hWnd : candidates) {
        char title[512] = {};
        char className[256] = {};
        GetWindowTextA(hWnd, title, sizeof title);
        GetClassNameA(hWnd, className, sizeof className);
        // Each match overwrites the previous one, so the last matching window in enumeration order
        // wins. Tooltip windows carrying the same title are skipped, with the class compared
        // case-insensitively.
        if (std::strstr(title, kViewerTitle) != nullptr && strcasecmp(className, "tooltips") != 0) found = hWnd;
    }
    return found;
}

// Turns an ANSI CString into the Unicode string type that the path helpers take.
CStringU U(const CString& ansi) {
    return CStringU().FromAnsi(ansi);
}

// Searches the UTF-8 bytes, which works for single-byte ASCII characters such as braces and
// quotes. Bytes of a multi-byte UTF-8 character are never in the ASCII range, so they never match.
bool HoldsAny(const CStringU& text, const char* characters) {
    const std::string bytes = text.ToUtf8().GetString();
    return bytes.find_first_of(characters) != std::string::npos;
}

// Resource script that becomes menu 135 on the first right-click when no such menu is registered.
// OnRightClick shows only the second popup.
const char* const kBarMenu = R"(
    POPUP "Bar"
    BEGIN
        MENUITEM "Docking view", 108
    END
    POPUP "SimManager"
    BEGIN
        MENUITEM "View &Waveforms...", 32805
        MENUITEM "&Remove from List", 1037
        MENUITEM "&Empty List", 1038
        MENUITEM SEPARATOR
        POPUP "Open Results"
        BEGIN
            MENUITEM "&Netlist...", 32811
            MENUITEM "Operating Point Results...", 32852
            MENUITEM "Simulation Log...", 32854
            MENUITEM "Assert Log...", 32853
            MENUITEM "Measure Log...", 32863
            MENUITEM "Monte Carlo Log...", 32857
            MENUITEM "CSV Results...", 32862
        END
        POPUP "Compare Results"
        BEGIN
            MENUITEM "Netlists...", 32844
            MENUITEM "Operating Point Results...", 32860
            MENUITEM "Simulation &Logs...", 32843
            MENUITEM "Assert Logs...", 32859
            MENUITEM "Measure Logs...", 32864
            MENUITEM "Monte Carlo Logs...", 32858
            MENUITEM "CSV Results...", 32865
        END
        MENUITEM SEPARATOR
        MENUITEM "Open Input Folder...", 32856
        MENUITEM "Open Output Folder...", 32855
        MENUITEM "Rename Output Folder...", 32866
        MENUITEM "Delete Results", 1256
    END
)";

// Reads the sound file from the default value of the scheme's key. A failed read, an empty value
// or a path of 1025 characters or more plays nothing. SND_ASYNC returns without waiting for the
// sound to finish.
void PlayCompletionSound(bool success) {
    const char* key = success ? "AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Success\\.Current"
                              : "AppEvents\\Schemes\\Apps\\Varkon\\Sim Completed with Errors\\.Current";
    CString file;
    if (!gRegGetString(HKEY_CURRENT_USER, key, "", &file) || file.IsEmpty() || file.GetLength() >= 1025) return;
    PlaySound(file.GetString(), nullptr, SND_ASYNC | SND_FILENAME);
}

// An empty path counts as missing without asking the file system.
bool FileExists(const CString& path) {
    return !path.IsEmpty() && gFileExists(U(path));
}

// The rename dialog (template 1847): the new name of the job's output folder.
class CRenameOutputFolderDlg : public CDialog {
public:
    // The edit field starts with the last component of the job's database path, which is the
    // folder being renamed.
    CRenameOutputFolderDlg(CWnd* parent, TSimStruct& job) : CDialog(kRenameDialogId, parent), mrJob(job) {
        msNewName = gGetPathFileName(U(job.msDatabase)).ToAnsi();
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kRenameEditId, msNewName); }
    // The dialog stays open on failure so the user can try another name. An empty error string
    // from gRenameOutputFolder means success. askReplace returns true only for a Yes answer.
    void OnOK() override {
        if (!UpdateData(TRUE)) return;
        const auto askReplace = [] {
            const CString question = qlang::gTranslate("__$$Translatable$$_Folder already exists.") + "\n" +
                                     qlang::gTranslate("__$$Translatable$$_Do you wish to replace it?");
            return AfxMessageBox(question, MB_YESNO) == IDYES;
        };
        const CStringU error = gRenameOutputFolder(mrJob, msNewName, askReplace);
        if (error.IsEmpty()) {
            EndDialog(IDOK);
            return;
        }
        // The error text from gRenameOutputFolder is shown in quotes, followed by a hint that the
        // results may be open elsewhere.
        const CString text = qlang::gTranslate("__$$Translatable$$_Operation failed") + ": \"" + error.ToAnsi() +
                             "\"\n" +
                             qlang::gTranslate("__$$Translatable$$_Results may be open in Quorin Ondrel Viewer or "
                                               "another application.");
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
    }

private:
    TSimStruct& mrJob;
    CString msNewName;
};

// Registered again each time the rename command runs, just before the dialog is built from
// template 1847. 0xFFFF is the customary id of a static label.
void RegisterRenameTemplate() {
    mfc::TDialogTemplate t("Rename Output Folder", 220, 62);
    t.Static(0xFFFF, "Output folder:", 7, 9, 60, 8);
    t.Edit(kRenameEditId, 70, 7, 143, 14);
    t.Button(IDOK, "OK", 109, 41, 50, 14);
    t.Button(IDCANCEL, "Cancel", 163, 41, 50, 14);
    mfc::gSetDialogTemplate(kRenameDialogId, t);
}

} // namespace

// Builds the simulation file path from the output file and resolves the chart book, then either
// starts the viewer on the book (direct) or sends a viewer command through a probe request. It
// returns false for a rejected path or when a viewer window received the request. A missing book
// in direct mode, or having no probe to send, returns true.
bool gShowWaveforms(const TSimStruct& job, bool exclusive, bool direct) {
    TAppServices* app = gGetAppServices();
    // Without the application services, a fixed program name is used.
    const CStringU viewer = app ? app->GetWaveformViewerName() : CStringU("OndrelViewer64.exe");
    const CStringU sim = gGetUnixPath(qsimdb::gGetSimulationFilePath(U(job.msOutputFile)));
    CStringU chart;
    if (!job.msChartBook.IsEmpty()) {
        const CStringU book = U(job.msChartBook);
        // A relative chart book is resolved against the folder of the simulation file; an absolute
        // one is only converted to Unix form.
        chart = gIsAbsolutePath(book) ? gGetUnixPath(book) : gMakeAbsolutePath(gGetPathDirectory(sim), book);
    }
    if (direct) {
        // With no book given, direct mode tries the book next to the simulation file, e.g. run.sim
        // gives run.cbk. If that file is missing, nothing starts but the call still returns true.
        if (chart.IsEmpty()) chart = gChangePathExtension(sim, CStringU("cbk"));
        if (!gFileExists(chart)) return true;
        // The chart book goes in quotes: a quote of its own would end them.
        if (HoldsAny(chart, "\"")) return false;
        // The viewer starts minimized, and the result of RunExternalProgram is ignored.
        RunExternalProgram(viewer, CStringU("-n -d \"") + chart + CStringU("\""), SW_SHOWMINIMIZED, FALSE, nullptr);
        return true;
    }
    CStringU command;
    // Without a given book, an existing sibling .cbk is opened. Otherwise the simulation file
    // itself is added to the viewer.
    if (chart.IsEmpty()) {
        const CStringU book = gChangePathExtension(sim, CStringU("cbk"));
        command = gFileExists(book) ? CStringU("chartbook open -quiet {") + book + CStringU("}")
                                    : CStringU("simulation add -file {") + sim + CStringU("}");
    } else {
        command = CStringU("chartbook open -quiet {") + chart + CStringU("}");
    }
    // Braces and quotes belong to the viewer's command language; such a path is never sent.
    if (HoldsAny(sim, "{}\"") || HoldsAny(chart, "{}\"")) return false;
    // May start the viewer and wait up to about three seconds. The handle is passed to Send by
    // address, and whatever it holds afterwards is what gets remembered.
    HWND known = gFindWaveformViewer(exclusive);
    TProbeServices* probes = gGetProbeServices();
    std::unique_ptr<TProbeRequest> probe = probes ? probes->CreateProbe() : nullptr;
    if (!probe) return true;
    probe->SetTarget(kViewerTarget);
    probe->SetArgumentText(command);
    TMainWindowServices* main = app ? app->GetMainWindow() : nullptr;
    probe->Send(main ? main->GetWindowHandle() : nullptr, false, &known);
    // Only a non-null window is stored, so a request that reached no window keeps the earlier
    // entry.
    if (known != nullptr) KnownViewerWindows()[kViewerTarget] = known;
    return known == nullptr;
}

HWND gFindWaveformViewer(bool exclusive) {
    TAppServices* app = gGetAppServices();
    const CStringU viewer = app ? app->GetWaveformViewerName() : CStringU("OndrelViewer64.exe");
    // A running viewer's window is the probe request's own to find.
    if (gCountUserProcesses(viewer)) return nullptr;
    const auto known = KnownViewerWindows().find(kViewerTarget);
    // A remembered window is reused only while it still exists. Otherwise a new viewer is started,
    // with -x added in exclusive mode.
    if (known != KnownViewerWindows().end() && IsWindow(known->second)) return known->second;
    RunExternalProgram(viewer, CStringU(exclusive ? "-n -x" : "-n"), SW_SHOWNORMAL, FALSE, nullptr);
    // Each round looks first and then pauses, so the worst case is 30 looks and 30 pauses of 100
    // ms, about 3 s.
    for (int lookup = 0; lookup < kViewerLookups; ++lookup) {
        if (HWND found = LookForViewerWindow()) return found;
        sViewerLookupPause(kViewerLookupPauseMs);
    }
    return nullptr;
}

HWND gGetKnownViewerWindow() {
    const auto known = KnownViewerWindows().find(kViewerTarget);
    return known == KnownViewerWindows().end() ? nullptr : known->second;
}

void gSetViewerLookupPauseForTesting(void (*pause)(DWORD milliseconds)) {
    sViewerLookupPause = pause ? pause : SleepBetweenLookups;
}

LRESULT gOnViewerRequested(const TSimStruct& job) {
    // Returns 0 when the result database is missing. Otherwise the result is 1 exactly when
    // gShowWaveforms returns true.
    if (!FileExists(gGetResultDatabasePath(job))) return 0;
    return gShowWaveforms(job, true, false) ? 1 : 0;
}

TManagerBarHooks gDefaultManagerBarHooks() {
    TManagerBarHooks hooks;
    // Both viewer hooks dereference job, so callers must pass a non-null job. The default viewer
    // hook never asks for exclusive mode.
    hooks.showWaveformViewer = [](TSimStruct* job, bool direct) { return gShowWaveforms(*job, false, direct); };
    hooks.onViewerRequested = [](TSimStruct* job) { return gOnViewerRequested(*job); };
    hooks.sendEmail = [](const CStringU& address, const CStringU& subject, const CStringU& body) {
        return qctrl::gSendEmail(address.ToAnsi(), subject.ToAnsi(), body.ToAnsi());
    };
    // runEmChecker is left empty, so with the default hooks the checker command does nothing.
    hooks.playSound = PlayCompletionSound;
    return hooks;
}

} // namespace simulation

using namespace simulation;

bool TSimManagerBar::ShowWaveformViewer(TSimStruct* job, bool direct) {
    // A null job falls back to the single selected row. With no row or several rows selected, the
    // viewer is only found or started, and false is returned.
    if (job == nullptr) job = GetSelectedSimulation();
    if (job == nullptr) {
        // Nothing to show: the viewer comes up empty.
        gFindWaveformViewer(false);
        return false;
    }
    // Without a result database on disk nothing is sent. An empty hook also gives false.
    if (!FileExists(gGetResultDatabasePath(*job))) return false;
    return mHooks.showWaveformViewer && mHooks.showWaveformViewer(job, direct);
}

bool TSimManagerBar::DeleteJobResults(TSimStruct* job) {
    // Only jobs that the queue holds are handled; any other pointer gives false.
    if (!mQueue.Contains(job)) return false;
    if (gHasRunUnderWay(job->meState)) {
        // Its run still writes there: the job goes when the run ends, its files stay.
        mQueue.RemoveJob(job, false);
        return false;
    }
    std::vector<CStringU> messages;
    // Each message from the deletion is shown in turn. The job leaves the queue and is deleted
    // whether or not all its files went, so the pointer is invalid after this. ok reflects only
    // the file deletion.
    const bool ok = gDeleteJobResultFiles(*job, messages);
    for (const CStringU& message : messages) AfxMessageBox(message.ToAnsi(), MB_OK | MB_ICONERROR);
    mQueue.RemoveAndDelete(job);
    return ok;
}

void TSimManagerBar::CompareResults(int kind) {
    TAppServices* app = gGetAppServices();
    const CString program = app ? app->GetDiffProgram() : CString();
    if (program.IsEmpty()) {
        AfxMessageBox(qlang::gTranslate("__$$Translatable$$_Configure external diff program in Setup > "
                                        "Application... > External Programs."),
                      MB_OK | MB_ICONERROR);
        return;
    }
    const std::vector<TSimStruct*> selected = GetSelectedSimulations();
    // Comparing needs exactly 2 or 3 selected jobs. Any other count shows an error and stops.
    if (selected.size() != 2 && selected.size() != 3) {
        AfxMessageBox(qlang::gTranslate("__$$Translatable$$_Select 2 or 3 simulations to compare."),
                      MB_OK | MB_ICONERROR);
        return;
    }
    const std::vector<const TSimStruct*> jobs(selected.begin(), selected.end());
    // The return value of ShellExecute is not checked, so a failed start shows nothing.
    win::ShellExecuteA(GetSafeHwnd(), nullptr, program.GetString(), gCompareArguments(kind, jobs).GetString(), nullptr,
                       SW_SHOWNORMAL);
}

BOOL TSimManagerBar::OnBarCommand(UINT nID) {
    TSimStruct* one = GetSelectedSimulation();
    TAppServices* app = gGetAppServices();
    const auto open = [&](const CString& path) {
        if (app && FileExists(path)) app->OpenDocumentFile(U(path));
    };
    // Compare commands are recognised first, where a negative kind means the command is not a
    // compare. Result-file openers come next, recognised by a non-empty extension.
    if (const int kind = gCompareKindOf(nID); kind >= 0) {
        CompareResults(kind);
        return TRUE;
    }
    if (const char* extension = gResultExtensionOf(nID); *extension != '\0') {
        if (one == nullptr) return TRUE;
        const CString path = GetResultFilePath(one, extension);
        // Only the CSV opener tries the shell's own file association first. A return above 32
        // means success; otherwise the file is opened as a document in the application.
        const bool shell = nID == command::kOpenCsv;
        if (shell && reinterpret_cast<INT_PTR>(win::ShellExecuteA(GetSafeHwnd(), nullptr, path.GetString(), nullptr,
                                                                  nullptr, SW_SHOWNORMAL)) > 32)
            return TRUE;
        open(path);
        return TRUE;
    }
    switch (nID) {
    case command::kViewWaveforms:
        ShowWaveformViewer(one, false);
        break;
    case command::kRemove: {
        std::vector<TSimStruct*> jobs = GetSelectedSimulations();
        // The selection is reversed before being passed to RemoveJobs, so the jobs are handed over
        // in the opposite order.
        std::reverse(jobs.begin(), jobs.end());
        mQueue.RemoveJobs(jobs, true, false);
        Invalidate();
        break;
    }
    case command::kEmptyList:
        EmptyJobList();
        break;
    case command::kDeleteResults: {
        bool ok = true;
        // The call comes before && ok so that every job is tried even after a failure. A job with
        // a run under way counts as a failure.
        for (TSimStruct* job : GetSelectedSimulations()) ok = DeleteJobResults(job) && ok;
        if (!ok)
            AfxMessageBox(qlang::gTranslate("__$$Translatable$$_Some results could not be removed"),
                          MB_OK | MB_ICONERROR);
        break;
    }
    case command::kOpenNetlist:
        if (one) open(TJobQueue::InputDisplayText(one));
        break;
    case command::kEmChecker:
        if (one && mHooks.runEmChecker) mHooks.runEmChecker(gGetResultDatabasePath(*one));
        break;
    case command::kOpenInputFolder:
    case command::kOpenOutputFolder:
        if (one) {
            // The input folder is the netlist's folder, while the output folder is the database
            // path itself. Either is opened with the shell's explore verb.
            const CString folder = nID == command::kOpenInputFolder ? gGetPathDirectory(U(one->msNetlist)).ToAnsi()
                                                                    : one->msDatabase;
            win::ShellExecuteA(GetSafeHwnd(), "explore", folder.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
        }
        break;
    case command::kRenameOutputFolder:
        if (one) {
            RegisterRenameTemplate();
            CRenameOutputFolderDlg dialog(this, *one);
            dialog.DoModal();
            Invalidate();
            UpdateWindow();
        }
        break;
    case command::kRunAgain:
    case command::kStartQueued:
        // Both commands skip a job that is still queued. Otherwise they start a new simulation of
        // the same netlist with the job's kind.
        if (one && !one->IsQueued() && app && app->GetMainWindow())
            app->GetMainWindow()->StartSimulation(U(one->msNetlist), CStringU(), CStringU(),
                                                  static_cast<int>(one->mnKind));
        break;
    case command::kDockingView:
        // Toggles between docked at the bottom and floating at the screen origin. Docking stays
        // off while the bar floats, until this command runs again.
        if (m_pDockSite != nullptr) {
            if (IsFloating()) {
                EnableDocking(CBRS_ALIGN_ANY);
                m_pDockSite->DockControlBar(this, AFX_IDW_DOCKBAR_BOTTOM);
            } else {
                m_pDockSite->FloatControlBar(this, CPoint(0, 0), CBRS_ALIGN_TOP);
                EnableDocking(0);
            }
        }
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

void TSimManagerBar::OnUpdateBarCommand(CCmdUI* pCmdUI) {
    // The enabled state comes from gIsCommandEnabled over the selected jobs, with FileExists as
    // its file test. The docking item is checked while the bar is docked.
    TCommandState state;
    for (TSimStruct* job : GetSelectedSimulations()) state.selected.push_back(job);
    state.fileExists = FileExists;
    pCmdUI->Enable(gIsCommandEnabled(pCmdUI->m_nID, state));
    if (pCmdUI->m_nID == command::kDockingView) pCmdUI->SetCheck(IsFloating() ? 0 : 1);
}

void TSimManagerBar::OnRightClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    // Menu 135 is registered from kBarMenu only when none exists. On every click, Hide and Docking
    // view are appended to the second popup before it is shown.
    if (!mfc::gHasMenuResource(kMenuId)) mfc::gSetMenuResource(kMenuId, kBarMenu);
    CMenu menu;
    if (!menu.LoadMenu(kMenuId)) return;
    CMenu* popup = menu.GetSubMenu(1);
    if (popup == nullptr) return;
    popup->AppendMenu(MF_SEPARATOR);
    popup->AppendMenu(MF_STRING, kHideCommand, qlang::gTranslate("__$$Translatable$$_&Hide"));
    popup->AppendMenu(MF_STRING, command::kDockingView, qlang::gTranslate("__$$Translatable$$_Docking view"));
    POINT point = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->ptAction;
    mList.ClientToScreen(&point);
    // The owner receives the menu's WM_COMMAND, so this is the dock site when there is one, else
    // the bar itself.
    CWnd* owner = m_pDockSite != nullptr ? static_cast<CWnd*>(m_pDockSite) : this;
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, owner);
}

void TSimManagerBar::OnDoubleClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // Calls the hook directly, so unlike ShowWaveformViewer it does not check that the result
    // database exists.
    if (TSimStruct* job = GetSelectedSimulation(); job && mHooks.showWaveformViewer) mHooks.showWaveformViewer(job, false);
}
