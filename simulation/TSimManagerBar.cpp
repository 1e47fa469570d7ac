/*
 * Lists simulation jobs in an owner-drawn report list inside a bar docked at the bottom of its
 * parent frame, with buttons that are shown only while the bar floats. The bar hosts the job queue
 * mQueue in both directions: the queue calls back into the bar to insert, remove, redraw and
 * select rows and to add or show status records, while the bar forwards its two timers,
 * finished-job messages and the list's requests for cell text to the queue. Settings are read from
 * the application profile when App() returns services, and built-in defaults are used otherwise.
 * Create must run first; list calls made before it check the list's window handle and return
 * early.
 */
#include "simulation/TSimManagerBar.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/MessageBox.h"
#include "platform/qctrl/Translator.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/Messages.h"
#include "simulation/ShellServices.h"
#include "simulation/StoredJobList.h"
#include "simulation/TEngine.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimOutputDlg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace simulation {

namespace {

// The application's services, or null; the code below checks for null and then falls back to
// defaults such as a concurrency of 1 or a list limit of "20".
TAppServices* App() {
    return gGetAppServices();
}

// Drops every CR and LF wherever it occurs, not only at the ends, so the text becomes one line;
// only the mail subject goes through it.
CString WithoutLineBreaks(CString text) {
    text.Remove('\r');
    text.Remove('\n');
    return text;
}

// One report column: the key its title is translated from, the profile entry that keeps its width,
// and the width used when the profile has no entry.
struct TColumnSpec {
    const char* title;
    const char* widthEntry;
    int defaultWidth;
};
// Array order is the list's subitem order; index 1, the input file, is the column Create marks as
// a path with the bit 1 << 1.
constexpr TColumnSpec kColumns[] = {
    {"__$$Translatable$$_Status", "StatusWidth", 75},
    {"__$$Translatable$$_Input file", "InputWidth", 300},
    {"__$$Translatable$$_Start Time/Date", "StartTimeWidth", 150},
    {"__$$Translatable$$_Elapsed Time", "ElapsedTimeWidth", 100},
};
// Bounds for widths read from the profile: a stored 20 becomes 50 and a stored 1000 becomes 800.
constexpr int kMinColumnWidth = 50;
constexpr int kMaxColumnWidth = 800;

// Ids of the buttons that follow the bar's lower right corner; the constructor copies them into
// mButtons by index, and Create matches template items to them by id.
constexpr UINT kButtonIds[8] = {32805, 32811, 32810, 32781, 32782, 1038, 1037, 1035};

// Template 141 in dialog units.
mfc::TDialogTemplate ManagerBarTemplate() {
    // An empty title and a size of 371 by 151 dialog units; the list fills the left side, five
    // buttons stack on the right and three sit along the bottom. Create reads these positions back
    // to anchor the controls.
    mfc::TDialogTemplate t("", 371, 151);
    t.Custom(TSimManagerBar::kListId, 5, 5, 297, 122);
    t.Button(1035, "Run Simulation", 305, 7, 59, 14);
    t.Button(32781, "Stop", 305, 58, 59, 14);
    t.Button(32782, "Pause", 305, 76, 59, 14);
    t.Button(1037, "Delete", 305, 94, 59, 14);
    t.Button(1038, "Empty List", 305, 112, 59, 14);
    t.Button(32805, "Open Waveform", 82, 130, 70, 14);
    t.Button(32811, "Open Netlist", 157, 130, 70, 14);
    t.Button(32810, "Open Simulation Log", 232, 130, 70, 14);
    return t;
}

} // namespace

// Without a status view the jobs have no status records.
class TNoPageList final : public TJobPageList {
public:
    // Returns no record, so a job read through this list gets no status record, and removing or
    // showing a record does nothing.
    TOutputPage* AddPage() override { return nullptr; }
    void RemovePage(TOutputPage*) override {}
    void SetPage(TOutputPage*) override {}
};

// The subject is the netlist's file name, as gGetPathFileName gives it, prefixed "Success: " when
// the exit code is 0 and "Failed: " otherwise. The body holds the full netlist path, the
// elapsed-time text and SUCCESS or FAIL.
TCompletionMail gComposeCompletionMail(const TSimStruct& job) {
    const CString name = gGetPathFileName(CStringU().FromAnsi(job.msNetlist)).ToAnsi();
    const bool success = job.mnExitCode == 0;
    TCompletionMail mail;
    // Only the subject is stripped of breaks; the body keeps its own \n separators between its
    // lines.
    mail.msSubject = WithoutLineBreaks(CString(success ? "Success: " : "Failed: ") + name);
    mail.msBody = CString("Simulation: ") + job.msNetlist + "\nJob completed in " + job.msElapsedTimeText +
                  (success ? "\nSimState: SUCCESS\n" : "\nSimState: FAIL\n");
    return mail;
}

} // namespace simulation

using namespace simulation;

IMPLEMENT_DYNAMIC(TSimManagerBar, CResizableBar)

BEGIN_MESSAGE_MAP(TSimManagerBar, CResizableBar)
ON_MESSAGE(TSimManagerBar::kJobFinished, &TSimManagerBar::OnJobFinished)
ON_MESSAGE(TSimManagerBar::kViewerRequested, &TSimManagerBar::OnWaveformViewerRequested)
ON_NOTIFY(LVN_GETDISPINFO, TSimManagerBar::kListId, &TSimManagerBar::OnGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, TSimManagerBar::kListId, &TSimManagerBar::OnItemChanged)
ON_BN_CLICKED(kCommandStopSimulation, &TSimManagerBar::OnStopButton)
ON_BN_CLICKED(kCommandPauseSimulation, &TSimManagerBar::OnPauseButton)
ON_NOTIFY(NM_RCLICK, TSimManagerBar::kListId, &TSimManagerBar::OnRightClick)
ON_NOTIFY(NM_DBLCLK, TSimManagerBar::kListId, &TSimManagerBar::OnDoubleClick)
ON_COMMAND_EX(32805, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(1037, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(1038, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(1256, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32811, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32852, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32854, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32810, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32853, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32863, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32857, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32862, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32868, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32844, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32860, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32843, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32859, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32864, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32858, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32865, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32856, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32855, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32866, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(1035, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(32812, &TSimManagerBar::OnBarCommand)
ON_COMMAND_EX(108, &TSimManagerBar::OnBarCommand)
ON_UPDATE_COMMAND_UI(32805, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(1037, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(1038, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(1256, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32811, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32852, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32854, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32810, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32853, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32863, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32857, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32862, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32868, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32844, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32860, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32843, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32859, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32864, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32858, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32865, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32856, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32855, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32866, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(1035, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(32812, &TSimManagerBar::OnUpdateBarCommand)
ON_UPDATE_COMMAND_UI(108, &TSimManagerBar::OnUpdateBarCommand)
END_MESSAGE_MAP()

TSimManagerBar::TSimManagerBar() : mHooks(gDefaultManagerBarHooks()) {
    // The ids let Create find each button's template item and its window.
    for (std::size_t i = 0; i < mButtons.size(); ++i) mButtons[i].id = kButtonIds[i];
}

TSimManagerBar::~TSimManagerBar() = default;

BOOL TSimManagerBar::Create(CWnd* pParentWnd) {
    // The template is registered under kTemplateId before the base Create looks it up; t points
    // into that registry and is read below for item positions.
    mfc::gSetDialogTemplate(kTemplateId, ManagerBarTemplate());
    const mfc::TDialogTemplate* t = mfc::gFindDialogTemplate(kTemplateId);
    if (!CResizableBar::Create(pParentWnd, kTemplateId, CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP | CBRS_SIZE_DYNAMIC,
                               kBarId))
        return FALSE;
    // The bar starts at half the template's size in each direction.
    const CSize size = GetTemplateSize();
    SetCurrentSize(CSize(size.cx / 2, size.cy / 2));
    // The list is set up only when subclassing succeeds; otherwise its handle stays null and every
    // list method below returns early.
    if (mList.SubclassDlgItem(kListId, this)) {
        mList.ModifyStyle(LVS_TYPEMASK, LVS_REPORT | LVS_OWNERDRAWFIXED);
        mList.EnableFullRowSelect(TRUE);
        // Only the input file is a path; the start time is cut at its end like any text.
        mList.SetPathColumns(1u << 1);
    }
    // Widths come from the "SimulationManager" profile section and are clamped; OnDestroy writes
    // the current widths back under the same entries.
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        int width = App() ? App()->GetProfileInt("SimulationManager", kColumns[c].widthEntry, kColumns[c].defaultWidth)
                          : kColumns[c].defaultWidth;
        width = std::clamp(width, kMinColumnWidth, kMaxColumnWidth);
        mList.InsertColumn(static_cast<int>(c), qlang::gTranslate(kColumns[c].title), LVCFMT_LEFT, width);
    }
    // Each template item is converted from dialog units to pixels. For the list this records its
    // offset from the top left and its margin to the right and bottom edges; for a button it
    // records its distance from the lower right corner, which RepositionControls subtracts from
    // the bar's size.
    for (const mfc::TDialogItem& item : t->mItems) {
        const CRect place(mfc::gDluToPixelsX(item.x), mfc::gDluToPixelsY(item.y),
                          mfc::gDluToPixelsX(item.x + item.cx), mfc::gDluToPixelsY(item.y + item.cy));
        if (item.id == kListId) {
            mListOffset = CPoint(place.left, place.top);
            mListMargin = CSize(size.cx - place.right, size.cy - place.bottom);
            continue;
        }
        for (TButtonPlace& button : mButtons) {
            if (button.id != item.id) continue;
            button.wnd = GetDlgItem(static_cast<int>(item.id));
            button.distance = CPoint(size.cx - place.left, size.cy - place.top);
        }
    }
    // The 100 ms scheduler timer drives mQueue.Tick through OnTimer; without it no job would
    // start, so Create fails after telling the user.
    if (SetTimer(kSchedulerTimer, 100) == 0) {
        AfxMessageBox(qlang::gTranslate("__$$Translatable$$_Could not create a timer."));
        return FALSE;
    }
    return TRUE;
}

// ---- layout

BOOL TSimManagerBar::CanResize(int cx, int cy) {
    // Refuses a height that leaves the list no room below its top offset (offset 8 and bottom
    // margin 40 refuse any cy up to 48), a width equal to the default width, and a width with no
    // room for the list. kAnyBarSize leaves that axis unchecked.
    if (cy != kAnyBarSize && cy - mListMargin.cy <= mListOffset.y) return FALSE;
    if (cx != kAnyBarSize && cx == m_sizeDefault.cx) return FALSE;
    if (cx != kAnyBarSize && cx - mListMargin.cx <= mListOffset.x) return FALSE;
    return TRUE;
}

// Docked, the list is inset by its offset on all four sides (cx 600 with an x offset of 8 gives a
// width of 584). Floating, it keeps the template's right and bottom margins, which leaves room for
// the buttons.
void TSimManagerBar::RepositionControls(int cx, int cy) {
    if (mList.GetSafeHwnd() == nullptr) return;
    const bool floating = IsFloating();
    if (!floating) {
        mList.MoveWindow(mListOffset.x, mListOffset.y, cx - 2 * mListOffset.x, cy - 2 * mListOffset.y);
    } else {
        mList.MoveWindow(mListOffset.x, mListOffset.y, cx - mListMargin.cx - mListOffset.x,
                         cy - mListMargin.cy - mListOffset.y);
    }
    // Buttons keep their size and move only while floating; while docked they are hidden.
    for (TButtonPlace& button : mButtons) {
        if (button.wnd == nullptr) continue;
        if (floating) {
            CRect r;
            button.wnd->GetClientRect(&r);
            button.wnd->MoveWindow(cx - button.distance.x, cy - button.distance.y, r.Width(), r.Height());
        }
        button.wnd->ShowWindow(floating ? SW_SHOW : SW_HIDE);
    }
}

// ---- jobs

namespace {

// Copies the arguments into a request. Only kind 1 reads the engine type from the profile: 1
// selects the local process, 2 selects remote, and any other value selects in-process. A remote
// engine also gets the user, computer and folder, with folder mode 1 when the application's remote
// working directory is not empty.
TNewJob MakeRequest(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                    std::uint32_t waveformOption, const CString& chartBook, bool keepAll, bool parameterMode,
                    const CString& database, const CString& outputFile, const CString& headerFile,
                    const CString& userArguments) {
    TNewJob r;
    r.msNetlist = netlist;
    r.mnProbeTarget = probeTarget;
    r.mnKind = kind;
    r.mnWaveformMode = waveformOption;
    r.msChartBook = chartBook;
    r.mbKeepAllResults = keepAll;
    r.mbParameterBrowserMode = parameterMode;
    r.msDatabase = database;
    r.msOutputFile = outputFile;
    r.msHeaderFile = headerFile;
    r.msUserArguments = userArguments;
    if (kind == 1 && App()) {
        const int engine = App()->GetProfileInt("SimulationOptions", "EngineType", 0);
        r.meEngineType = engine == 1 ? EngineTypeLocalProcess : engine == 2 ? EngineTypeRemote : EngineTypeInProcess;
        if (r.meEngineType == EngineTypeRemote) {
            r.mnRemoteFolderMode = App()->GetRemoteWorkingDirectory().IsEmpty() ? 0 : 1;
            r.msRemoteUser = App()->GetProfileString("SimulationOptions", "RemoteUsername", "");
            r.msRemoteComputer = App()->GetProfileString("SimulationOptions", "RemoteComputer", "");
            r.msRemoteFolder = App()->GetProfileString("SimulationOptions", "RemoteWorkingDirectory", "");
        }
    }
    return r;
}

} // namespace

// Builds the same request as AddSimulationWithId; the queue assigns the id.
TSimStruct* TSimManagerBar::AddSimulation(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                                          std::uint32_t waveformOption, const CString& chartBook, bool keepAll,
                                          bool parameterMode, const CString& database, const CString& outputFile,
                                          const CString& headerFile, const CString& userArguments) {
    return mQueue.AddSimulation(MakeRequest(netlist, probeTarget, kind, waveformOption, chartBook, keepAll,
                                            parameterMode, database, outputFile, headerFile, userArguments));
}

TSimStruct* TSimManagerBar::AddSimulationWithId(std::uint64_t id, const CString& netlist, std::uint64_t probeTarget,
                                                std::uint32_t kind, std::uint32_t waveformOption,
                                                const CString& chartBook, bool keepAll, bool parameterMode,
                                                const CString& database, const CString& outputFile,
                                                const CString& headerFile, const CString& userArguments) {
    return mQueue.AddSimulationWithId(id, MakeRequest(netlist, probeTarget, kind, waveformOption, chartBook, keepAll,
                                                      parameterMode, database, outputFile, headerFile,
                                                      userArguments));
}

// Null unless exactly one row is selected. A row index is the job's queue index, because
// InsertRows fills rows from mQueue.At at the same positions.
TSimStruct* TSimManagerBar::GetSelectedSimulation() const {
    if (mList.GetSafeHwnd() == nullptr || mList.GetSelectedCount() != 1) return nullptr;
    POSITION pos = mList.GetFirstSelectedItemPosition();
    return mQueue.At(static_cast<std::size_t>(mList.GetNextSelectedItem(pos)));
}

// Selected rows that have no job at their index are skipped.
std::vector<TSimStruct*> TSimManagerBar::GetSelectedSimulations() const {
    std::vector<TSimStruct*> jobs;
    if (mList.GetSafeHwnd() == nullptr) return jobs;
    POSITION pos = mList.GetFirstSelectedItemPosition();
    while (pos != nullptr) {
        const int row = mList.GetNextSelectedItem(pos);
        if (TSimStruct* job = mQueue.At(static_cast<std::size_t>(row))) jobs.push_back(job);
    }
    return jobs;
}

TSimStruct* TSimManagerBar::GetLastListedSimulation() const {
    return mQueue.Count() == 0 ? nullptr : mQueue.At(mQueue.Count() - 1);
}

// With clearFirst, the selection and the shown record are cleared even when the job turns out not
// to be listed. SelectRow sets mbSelecting, which suppresses OnItemChanged, so the job's record is
// shown here directly.
bool TSimManagerBar::SelectJob(TSimStruct* job, bool clearFirst) {
    if (clearFirst) ClearSelection();
    const std::ptrdiff_t row = mQueue.IndexOf(job);
    if (row < 0) return false;
    SelectRow(static_cast<std::size_t>(row));
    ShowPage(job->mpOutputPage);
    return true;
}

void TSimManagerBar::ClearSelection() {
    SetSelectedRows({});
    ShowPage(nullptr);
}

// Only rows of running, paused or stopping jobs are redrawn; the other rows keep what was last
// drawn.
void TSimManagerBar::RefreshActiveRows() {
    for (std::size_t i = 0; i < mQueue.Count(); ++i) {
        const TeSimState state = mQueue.At(i)->meState;
        if (state == SimStateRunning || state == SimStatePaused || state == SimStateStopping) RedrawRow(i);
    }
}

// Returns the queue's answer and repaints the whole bar afterwards.
bool TSimManagerBar::EmptyJobList() {
    const bool answer = mQueue.EmptyJobList();
    Invalidate();
    return answer;
}

// Uses the given path, or the stored list path when none is given. When the profile's
// EmptySimulationList option is set, the file is deleted instead of written. Otherwise the jobs
// within the profile's limit (default "20") are written.
void TSimManagerBar::SaveSimulationList(const CStringU& given) {
    CStringU error;
    const CStringU path = given.IsEmpty() ? GetSimListFilePath(&error) : given;
    const CString limit = App() ? App()->GetProfileString("SimulationOptions", "LimitSimulationList", "20") : "20";
    // The path in the form gToUnixPath gives, used both for deleting the file and in the error
    // text.
    const std::string host = [&] {
        const CString h = gToUnixPath(path);
        return std::string(h.GetString(), static_cast<std::size_t>(h.GetLength()));
    }();
    if (!path.IsEmpty() && App() &&
        App()->GetProfileInt("SimulationOptions", "EmptySimulationList", 0) != 0) {
        std::remove(host.c_str());
        return;
    }
    // A successful write returns here; an empty path or a failed write falls through to the
    // report.
    if (!path.IsEmpty() &&
        gWriteJobList(gJobsWithinLimit(mQueue.Jobs(), gParseListLimit(limit)), path, &error))
        return;
    // Nothing is shown at exit; the job manager's log keeps the reason.
    const CStringU reason =
        path.IsEmpty() ? gFormatU(CStringU("The job list cannot be saved: %s"), error)
                       : gFormatU(CStringU("The job list cannot be saved in \"%s\": %s"),
                                  CStringU(host.c_str()), error);
    // A "JobMgr" activity log is opened for each failure; stderr takes the reason when the log
    // cannot be opened.
    const std::unique_ptr<vknlib::TActivityLog> log(
        vknlib::TActivityLog::gConstruct(CStringU("JobMgr"), nullptr));
    log->LogError(reason);
    if (!log->IsOpen()) std::fprintf(stderr, "%s\n", reason.GetText());
}

// Without a status view (mpPages null), TNoPageList is read through, so loaded jobs carry no
// records. Loaded jobs are appended after those already queued.
void TSimManagerBar::LoadSimulationList(const CStringU& given) {
    const CStringU path = given.IsEmpty() ? GetSimListFilePath() : given;
    if (path.IsEmpty()) return;
    TNoPageList none;
    TLoadedJobList loaded = gReadJobList(path, mpPages ? *mpPages : static_cast<TJobPageList&>(none));
    mQueue.AppendLoaded(std::move(loaded.jobs));
}

// TRUE when every job has finished, when the wait dialog's Cancel arrives, or when pumping reports
// that the application should end. FALSE when the deadline passes or WaitMessage fails.
BOOL TSimManagerBar::WaitForSimulations(HWND hWaitDialog, DWORD timeoutMs) {
    // With nothing left to wait for, no message may ever come to end the wait.
    if (mQueue.AreAllFinished()) return TRUE;
    // kNoWaitLimit makes the wait unbounded, and within() is then always true.
    const bool bounded = timeoutMs != kNoWaitLimit;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    // Its message wakes the wait when no job ends in time.
    const UINT_PTR timer = bounded ? ::SetTimer(nullptr, 0, timeoutMs, nullptr) : 0;
    const auto within = [&] { return !bounded || std::chrono::steady_clock::now() < deadline; };
    BOOL result = FALSE;
    while (within()) {
        if (!WaitMessage()) break;
        // The GUI thread's drain may have handled the message that ended the last job.
        if (mQueue.AreAllFinished()) {
            result = TRUE;
            break;
        }
        // Cancel is peeked without removal first, so other WM_COMMAND messages for the dialog stay
        // queued for the pump; only the Cancel itself is removed.
        MSG msg;
        if (hWaitDialog != nullptr && PeekMessage(&msg, hWaitDialog, WM_COMMAND, WM_COMMAND, PM_NOREMOVE) &&
            LOWORD(msg.wParam) == IDCANCEL) {
            PeekMessage(&msg, hWaitDialog, WM_COMMAND, WM_COMMAND, PM_REMOVE);
            result = TRUE;
            break;
        }
        // Pumping waits for a message: only when one is there.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) continue;
        // A false return from pumping ends the wait with TRUE and stops further pumping.
        if (App() ? !App()->PumpMessage() : !win::gPumpMessage()) {
            result = TRUE;
            break;
        }
        if (mQueue.AreAllFinished()) {
            result = TRUE;
            break;
        }
    }
    // The thread timer is killed on every path out of the loop.
    if (timer != 0) ::KillTimer(nullptr, timer);
    return result;
}

// ---- messages

LRESULT TSimManagerBar::OnJobFinished(WPARAM, LPARAM lParam) {
    // lParam carries the job pointer from the poster; the queue handles it, and 1 is returned.
    mQueue.OnJobFinished(reinterpret_cast<TSimStruct*>(lParam));
    return 1;
}

// Returns 0 when the job is no longer listed or no viewer hook is set; otherwise the hook's
// answer.
LRESULT TSimManagerBar::OnWaveformViewerRequested(WPARAM, LPARAM lParam) {
    auto* job = reinterpret_cast<TSimStruct*>(lParam);
    // Only a listed job: a removed one may be gone by the time the message arrives.
    if (!mQueue.Contains(job) || !mHooks.onViewerRequested) return 0;
    return mHooks.onViewerRequested(job);
}

// The scheduler timer drives Tick and the refresh timer drives RefreshTick; any other id goes to
// the base bar.
void TSimManagerBar::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kSchedulerTimer)
        mQueue.Tick();
    else if (nIDEvent == kRefreshTimer)
        mQueue.RefreshTick();
    else
        CResizableBar::OnTimer(nIDEvent);
}

// Only the scheduler stops here; the refresh timer runs until OnDestroy.
void TSimManagerBar::OnClose() {
    KillTimer(kSchedulerTimer);
    CResizableBar::OnClose();
}

// Column widths are saved while the list window still exists, before the base destroys it.
void TSimManagerBar::OnDestroy() {
    KillTimer(kSchedulerTimer);
    KillTimer(kRefreshTimer);
    if (App() && mList.GetSafeHwnd() != nullptr) {
        for (std::size_t c = 0; c < std::size(kColumns); ++c)
            App()->WriteProfileInt("SimulationManager", kColumns[c].widthEntry,
                                   mList.GetColumnWidth(static_cast<int>(c)));
    }
    CResizableBar::OnDestroy();
}

// Nothing is written for a row with no job, a request without LVIF_TEXT, or a null or empty
// buffer.
void TSimManagerBar::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
    *pResult = 0;
    TSimStruct* job = mQueue.At(static_cast<std::size_t>(info->item.iItem));
    if (job == nullptr || !(info->item.mask & LVIF_TEXT) || info->item.pszText == nullptr || info->item.cchTextMax <= 0)
        return;
    const CString text = mQueue.CellText(job, info->item.iSubItem);
    // At most cchTextMax-1 characters are copied and the text is always terminated: "Running" with
    // cchTextMax 5 becomes "Runn".
    const int length = std::min(text.GetLength(), info->item.cchTextMax - 1);
    std::copy_n(text.GetString(), length, info->item.pszText);
    info->item.pszText[length] = '\0';
}

// mbSelecting is set while the bar itself changes rows, so only the user's changes switch the
// record. With exactly one row selected, the bar repaints before showing that job's record.
void TSimManagerBar::OnItemChanged(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    if (mbSelecting) return;
    if (TSimStruct* job = GetSelectedSimulation()) {
        Invalidate();
        UpdateWindow();
        ShowPage(job->mpOutputPage);
    }
}

void TSimManagerBar::OnStopButton() {
    // Stop and Pause go through the main window's commands rather than the queue.
    if (App() && App()->GetMainWindow()) App()->GetMainWindow()->RunCommand(kCommandStopSimulation);
}

void TSimManagerBar::OnPauseButton() {
    if (App() && App()->GetMainWindow()) App()->GetMainWindow()->RunCommand(kCommandPauseSimulation);
}

// ---- the queue's host

std::int64_t TSimManagerBar::Now() {
    // A set mClock replaces gCurrentTime as the queue's clock.
    return mClock ? mClock() : gCurrentTime();
}

// The number of jobs the queue may run at once; 1 without services or a profile entry.
int TSimManagerBar::GetConcurrency() {
    return App() ? App()->GetProfileInt("SimulationOptions", "Concurrency", 1) : 1;
}

std::shared_ptr<TEngines> TSimManagerBar::GetEngines() {
    return App() ? App()->GetEngines() : nullptr;
}

TJobMgr* TSimManagerBar::GetJobManager() {
    return App() ? App()->GetJobManager() : nullptr;
}

// Without a status view no record is created and the job's record stays null.
TOutputPage* TSimManagerBar::AddPage() {
    return mpPages ? mpPages->AddPage() : nullptr;
}

void TSimManagerBar::RemovePages(const std::vector<TOutputPage*>& pages) {
    if (mpPages != nullptr) mpPages->RemovePages(pages);
}

std::vector<TOutputPage*> TSimManagerBar::TakePages(const std::vector<TOutputPage*>& pages) {
    // One null per requested page keeps the result the same length as the input.
    if (mpPages == nullptr) return std::vector<TOutputPage*>(pages.size(), nullptr);
    return mpPages->TakePages(pages);
}

void TSimManagerBar::ShowPage(TOutputPage* page) {
    if (mpPages) mpPages->SetPage(page);
}

// Each row's item data is the job at the same queue index, so the queue must hold the jobs before
// their rows are inserted. Cell text comes later through OnGetDispInfo. Returns false when there
// is no list or the insert returns a negative index.
bool TSimManagerBar::InsertRows(std::size_t first, std::size_t count) {
    if (mList.GetSafeHwnd() == nullptr) return false;
    std::vector<LPARAM> data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = reinterpret_cast<LPARAM>(mQueue.At(first + i));
    return mList.InsertCallbackItems(static_cast<int>(first), data.data(), static_cast<int>(count)) >= 0;
}

void TSimManagerBar::RemoveRows(const std::vector<std::size_t>& rows) {
    if (mList.GetSafeHwnd() == nullptr) return;
    const std::vector<int> items(rows.begin(), rows.end());
    // Deleting rows changes the selection; the flag keeps OnItemChanged from switching the shown
    // record meanwhile.
    mbSelecting = true;
    mList.DeleteItems(items.data(), static_cast<int>(items.size()));
    mbSelecting = false;
}

void TSimManagerBar::RedrawRow(std::size_t row) {
    if (mList.GetSafeHwnd() != nullptr) mList.RedrawItems(static_cast<int>(row), static_cast<int>(row));
}

std::vector<std::size_t> TSimManagerBar::GetSelectedRows() {
    std::vector<std::size_t> rows;
    if (mList.GetSafeHwnd() == nullptr) return rows;
    POSITION pos = mList.GetFirstSelectedItemPosition();
    while (pos != nullptr) rows.push_back(static_cast<std::size_t>(mList.GetNextSelectedItem(pos)));
    return rows;
}

// Every selected row loses both selection and focus before the given rows are selected and the
// first is scrolled into view; an empty vector only clears.
void TSimManagerBar::SetSelectedRows(const std::vector<std::size_t>& rows) {
    if (mList.GetSafeHwnd() == nullptr) return;
    mbSelecting = true;
    for (std::size_t row : GetSelectedRows()) mList.SetItemState(static_cast<int>(row), 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (std::size_t row : rows) mList.SetItemState(static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
    if (!rows.empty()) mList.EnsureVisible(static_cast<int>(rows.front()), FALSE);
    mbSelecting = false;
}

void TSimManagerBar::SelectRow(std::size_t row) {
    if (mList.GetSafeHwnd() == nullptr) return;
    mbSelecting = true;
    mList.EnsureVisible(static_cast<int>(row), FALSE);
    mList.SetItemState(static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
    mbSelecting = false;
}

// The pause button shows "P&ause" while a job runs and "&Resume" while it is paused. Taskbar
// progress is indeterminate for running or removing, paused, error for failure, and cleared for
// stopping, stopped or finished; other states leave it unchanged.
void TSimManagerBar::OnStateChanged(TSimStruct* job, TeSimState state) {
    TMainWindowServices* main = App() ? App()->GetMainWindow() : nullptr;
    CWnd* pause = GetDlgItem(static_cast<int>(kCommandPauseSimulation));
    if (state == SimStateRunning && pause) pause->SetWindowText("P&ause");
    if (state == SimStatePaused && pause) pause->SetWindowText("&Resume");
    if (main == nullptr) return;
    if (main->HasTaskbarProgress()) {
        switch (state) {
        case SimStateRunning:
        case SimStateRemoving:
            main->SetTaskbarProgress(TaskbarIndeterminate, 0, 0);
            break;
        case SimStatePaused:
            main->SetTaskbarProgress(TaskbarPaused, 0, 0);
            break;
        case SimStateFailed:
            main->SetTaskbarProgress(TaskbarError, 0, 0);
            break;
        case SimStateStopping:
        case SimStateStopped:
        case SimStateFinished:
            main->SetTaskbarProgress(TaskbarNoProgress, 0, 0);
            break;
        default:
            break;
        }
    }
    // Status bar pane 0 gets "Simulation " followed by the netlist's file title, a space and the
    // state's name.
    const CStringU title = gGetPathFileTitle(CStringU().FromAnsi(job->msNetlist));
    CStringU text("Simulation ");
    text += title;
    text += " ";
    text += GetSimStateName(state);
    main->SetStatusBarText(0, text);
}

// The refresh timer fires every 1000 ms and feeds RefreshTick.
void TSimManagerBar::SetRefreshTimer(bool on) {
    if (on)
        SetTimer(kRefreshTimer, 1000);
    else
        KillTimer(kRefreshTimer);
}

void TSimManagerBar::OnJobStarted(TSimStruct*) {
    TMainWindowServices* main = App() ? App()->GetMainWindow() : nullptr;
    if (main == nullptr) return;
    // The window's command toggles the view: it would hide a view the user has open.
    TSimOutputDlg* view = main->GetStatusView();
    // A visible status view only has its MDI child activated. The status command is run only when
    // the view is missing or hidden, since that command would hide an open view.
    auto* child = view ? dynamic_cast<CMDIChildWnd*>(view->GetParentFrame()) : nullptr;
    if (child != nullptr && child->IsWindowVisible())
        child->MDIActivate();
    else
        main->RunCommand(kCommandSimulationStatus);
}

void TSimManagerBar::ShowLaunchError() {
    // Shown after the tick: the scheduler goes on while the box waits for a person.
    mfc::gPostMessageBox(
        qlang::gTranslate("__$$Translatable$$_Could not run simulation.\nSimulation launch error."),
        nullptr, MB_OK);
}

bool TSimManagerBar::AskStopRunning() {
    // Any answer other than No counts as yes.
    return AfxMessageBox(qlang::gTranslate("__$$Translatable$$_Simulation is still running. Do you want to stop it?"),
                         MB_YESNO) != IDNO;
}

void TSimManagerBar::OnRunCompleted(TSimStruct* job) {
    const bool designFlow = job->IsDesignFlowSimulation();
    // The viewer opens only when mnViewerRequested is 1 and the job either shows waveforms at its
    // end or is a design-flow run; the hook receives the design-flow flag.
    if (job->mnViewerRequested == 1 && (job->ShowsWaveformsAtEnd() || designFlow) && mHooks.showWaveformViewer)
        mHooks.showWaveformViewer(job, designFlow);
    if (App() == nullptr) return;
    // Mail goes only when the profile's SendEmail is non-zero and a mail hook is set; the address,
    // subject and body are converted from ANSI.
    if (App()->GetProfileInt("SimulationOptions", "SendEmail", 0) != 0 && mHooks.sendEmail) {
        const TCompletionMail mail = gComposeCompletionMail(*job);
        const CString address = App()->GetProfileString("SimulationOptions", "EmailAddr", "");
        mHooks.sendEmail(CStringU().FromAnsi(address), CStringU().FromAnsi(mail.msSubject),
                         CStringU().FromAnsi(mail.msBody));
    }
    // The sound hook receives true for exit code 0 and false for any other code.
    if (App()->GetProfileInt("SimulationOptions", "PlaySound", 0) != 0 && mHooks.playSound)
        mHooks.playSound(job->mnExitCode == 0);
}
