/*
 * Dispatches the frame's job-control, file, DDE, drag-and-drop, server-port and language messages
 * to handlers that act on the simulation manager bar and the frame. Submitted requests are stored
 * by id in mSimulationRequests with a byte cost and an order number; the order sits in
 * mWaitingOrder until OnJobStart makes the job and moves it to mStartedOrder. ForgetRequest and
 * BoundStoredRequests keep the two order maps and mnStoredRequestBytes in step with the request
 * map. A start for an id that is neither on the bar nor stored answers 0, so a submit must come
 * before its start.
 */
#include "app/JobMessages.h"

#include "app/ServerControl.h"
#include "app/SimulationRequest.h"
#include "control/handover/DropTarget.h"
#include "control/server/RegisteredMessages.h"
#include "control/server/ServerLog.h"
#include "control/server/ServerPages.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/qsimdb/DistributedSimulationJobs.h"
#include "platform/win/Com.h"
#include "platform/win/Messages.h"
#include "simulation/TSimManagerBar.h"

#include <cstring>

namespace app {

namespace {

// Binding a port takes milliseconds; this only bounds a thread that never gets there.
constexpr DWORD kServerStartWaitMs = 2000;

struct TDdeCommand {
    std::string text;
};

CStringU Ansi(const CString& text) {
    return CStringU().FromAnsi(text);
}

} // namespace

// The command string moves into a heap object handed to gPostMessageOwned; OnDdeExecute takes the
// pointer from its LPARAM and frees it.
BOOL gPostDdeExecute(HWND hTarget, HWND hClient, std::string command) {
    return win::gPostMessageOwned(hTarget, kDdeExecuteMessage, reinterpret_cast<WPARAM>(hClient),
                                  std::make_unique<TDdeCommand>(TDdeCommand{std::move(command)}));
}

TJobMessages::TJobMessages(TSimManagerBar& bar, TJobMessagesFrame& frame)
    : mrBar(bar), mrFrame(frame) {}

// True when the message is one of these, with the handler's result written through pResult when
// given; false means the message is not one of them.
bool TJobMessages::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    switch (message) {
    case kJobStatusMessage:
        result = OnJobStatus(wParam, lParam);
        break;
    case kJobStartMessage:
        result = OnJobStart(wParam);
        break;
    case kJobStopMessage:
        result = OnJobStop(wParam);
        break;
    case kJobPauseMessage:
        result = OnJobPause(wParam);
        break;
    case kReserveJobIdMessage:
        result = OnReserveJobId();
        break;
    case kJobSubmitMessage:
        result = OnJobSubmit(wParam, lParam);
        break;
    case kShowFileMessage:
        result = OnShowFile(lParam);
        break;
    case kDdeExecuteMessage:
        result = OnDdeExecute(wParam, lParam);
        break;
    case control::kOpenDroppedDataMessage:
        result = OnOpenDroppedData(lParam);
        break;
    default:
        // Registered numbers are known only at run time; 0 means the name could not be registered.
        if (message == 0) return false;
        if (message == control::gnGetServerPortMessage)
            result = OnServerPortQuery(wParam);
        else if (message == control::gnPlexarMessage)
            result = OnSchematicAnnouncement(wParam, lParam);
        else if (message == control::gnLanguageChangedMessage)
            result = OnLanguageChanged(wParam);
        else
            return false;
    }
    if (pResult) *pResult = result;
    return true;
}

LRESULT TJobMessages::OnJobStatus(WPARAM id, LPARAM statusMap) {
    auto* pMap = reinterpret_cast<TJobStatusMap*>(statusMap);
    if (!pMap) return 0;
    // Straight into the caller's map: no second map to build and free per request. Ids mostly
    // come in ascending order, so the end is the usual place.
    mrBar.VisitJobStatus(static_cast<std::uint64_t>(id), [pMap](TSimJobStatus& status) {
        const auto key = static_cast<std::uint64_t>(status.mnSimulationId);
        // An id already in the map keeps its entry with every field overwritten; the strings are
        // moved out of the visitor's status, which is left without them.
        TJobStatusRecord& record = pMap->try_emplace(pMap->end(), key)->second;
        record.mnId = key;
        record.mnKind = status.mnKind;
        record.mnState = status.mnState;
        record.msInput = std::move(status.msInput);
        record.msOutput = std::move(status.msOutput);
        record.msQueuedTime = std::move(status.msCreated);
        record.msStartTime = std::move(status.msStarted);
        record.msStopTime = std::move(status.msEnded);
        record.msStage = std::move(status.msStatus);
        record.mnPercent = status.mnPercent;
    });
    return 0;
}

LRESULT TJobMessages::OnJobStart(WPARAM id) {
    // Id 0 never names a job.
    if (id == 0) return 0;
    if (TSimStruct* job = mrBar.FindSimulation(id)) {
        // A job already on the bar is resumed only from Paused; queued, starting and running jobs
        // just answer their id, and any other state answers 0.
        switch (job->meState.load()) {
        case SimStateQueued:
        case SimStateStarting: // the scheduler starts it in its turn
        case SimStateRunning:
            return static_cast<LRESULT>(job->mnSimulationId);
        case SimStatePaused:
            return mrBar.SetJobState(job, SimStateRunning)
                       ? static_cast<LRESULT>(job->mnSimulationId)
                       : 0;
        default:
            return 0;
        }
    }
    // Otherwise the request stored by an earlier submit makes a new job that keeps the same id.
    const auto it = mSimulationRequests.find(id);
    if (it == mSimulationRequests.end()) return 0;
    const TSimulationsData& r = *it->second.mpRecord;
    TSimStruct* job =
        mrBar.AddSimulationWithId(id, r.msNetlist, r.mnProbeTarget, r.mnKind, r.mnWaveformMode,
                                  r.msChartBook, r.mbKeepAllResults, r.mbParameterBrowserMode,
                                  r.msDatabase, r.msOutputFile, r.msHeaderFile, r.msUserArguments);
    if (!job) return 0;
    // The order moves from waiting to started only on the first job made from the request.
    if (!it->second.mbStarted) {
        it->second.mbStarted = true;
        mWaitingOrder.erase(it->second.mnOrder);
        mStartedOrder.emplace(it->second.mnOrder, id);
    }
    return static_cast<LRESULT>(job->mnSimulationId);
}

LRESULT TJobMessages::OnJobStop(WPARAM id) {
    TSimStruct* job = id ? mrBar.FindSimulation(id) : nullptr;
    if (!job) return 0;
    const TeSimState state = job->meState;
    // Only queued, running and paused jobs can be stopped; 1 means the bar accepted the change.
    if (state != SimStateQueued && state != SimStateRunning && state != SimStatePaused) return 0;
    return mrBar.SetJobState(job, SimStateStopped) ? 1 : 0;
}

LRESULT TJobMessages::OnJobPause(WPARAM id) {
    TSimStruct* job = id ? mrBar.FindSimulation(id) : nullptr;
    if (!job) return 0;
    // Pausing a paused job answers 1 without change; only a running job can be paused.
    switch (job->meState.load()) {
    case SimStatePaused:
        return 1;
    case SimStateRunning:
        return mrBar.SetJobState(job, SimStatePaused) ? 1 : 0;
    default:
        return 0;
    }
}

LRESULT TJobMessages::OnReserveJobId() {
    return static_cast<LRESULT>(gAdvanceSimulationIdCounter());
}

LRESULT TJobMessages::OnJobSubmit(WPARAM id, LPARAM body) {
    const CString text = gRequestTextFromBody(reinterpret_cast<const char*>(body));
    if (id == 0) return 0;
    auto record = std::make_shared<TSimulationsData>();
    // Resubmitting an id first removes its old entry, so the byte count and order maps do not
    // count it twice.
    if (const auto old = mSimulationRequests.find(id); old != mSimulationRequests.end()) ForgetRequest(old);
    ParseSimulationRequest(text, record);
    // Submitted requests are stored with kind 1 whatever the text said.
    record->mnKind = 1;
    // Example: with only a 20-character netlist and a 30-character output path set, the cost is
    // kStoredRequestOverhead + sizeof(TSimulationsData) + 50.
    const std::size_t bytes = kStoredRequestOverhead + sizeof(TSimulationsData) +
                              record->msNetlist.GetLength() + record->msChartBook.GetLength() +
                              record->msDatabase.GetLength() + record->msOutputFile.GetLength() +
                              record->msHeaderFile.GetLength() + record->msUserArguments.GetLength();
    const std::uint64_t order = mnNextOrder++;
    mSimulationRequests[id] = TStoredRequest{record, bytes, order, false};
    mWaitingOrder.emplace(order, id);
    mnStoredRequestBytes += bytes;
    // The bound runs after the new request is counted and does not drop the one just submitted.
    BoundStoredRequests(id);

    const CStringU outputFile = Ansi(record->msOutputFile);
    const bool olderFormat =
        qsimdb::TDebugUtilitySettings::Instance().GetSetting("UseBoostSerialization", false);
    // The debug setting picks version 1 of the job store when set and 2 otherwise; the output path
    // gives it the simulation root and project name.
    qsimdb::TDistributedSimulationJobs jobs(olderFormat ? 1 : 2);
    jobs.SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(outputFile);
    // The run makes the folder too; one that cannot be made here shows there.
    const CStringU folder = gGetPathDirectory(outputFile);
    if (!folder.IsEmpty()) gCreateDirectoryTree(folder);
    return 0;
}

LRESULT TJobMessages::OnShowFile(LPARAM body) {
    const CString text = gRequestTextFromBody(reinterpret_cast<const char*>(body));
    // The frame comes forward even when the request names no output file.
    mrFrame.BringToFront();
    auto record = std::make_shared<TSimulationsData>();
    ParseSimulationRequest(text, record);
    if (!record->msOutputFile.IsEmpty()) {
        const CStringU path = gMakeAbsolutePath(gGetCurrentDirectory(), Ansi(record->msOutputFile));
        // A window on the file may hold changes; the peer asked for what is on disk.
        mrFrame.CloseEditorDocuments(path);
        mrFrame.OpenSpiceDocument(path);
    }
    mrFrame.ShowFrame();
    mrFrame.ShowManagerBar();
    // The schematic editor is told only after the frame and the manager bar are shown.
    control::gAnnounceToSchematic();
    return 0;
}

LRESULT TJobMessages::OnDdeExecute(WPARAM client, LPARAM command) {
    // Adopted at once, so the command is freed on every return path, including the early ones.
    const std::unique_ptr<TDdeCommand> owned(reinterpret_cast<TDdeCommand*>(command));
    // A command that would not fit with its terminator in the fixed buffer is dropped without an
    // acknowledgement; a size of kMaxDdeCommand - 1 still fits.
    if (!owned || owned->text.size() >= kMaxDdeCommand) return 0;
    char buffer[kMaxDdeCommand] = {};
    std::memcpy(buffer, owned->text.c_str(), owned->text.size() + 1);
    // The positive acknowledgement goes to the client before the command runs, and is sent even
    // when a disabled frame skips the command.
    if (client)
        ::PostMessage(reinterpret_cast<HWND>(client), kDdeAckMessage,
                      reinterpret_cast<WPARAM>(mrFrame.GetFrameWindow()), kDdeAckPositive);
    // A disabled window has a modal box up: nothing runs behind its back.
    if (mrFrame.IsFrameEnabled()) mrFrame.OnDdeCommand(buffer);
    return 0;
}

LRESULT TJobMessages::OnOpenDroppedData(LPARAM dataObject) {
    auto* pData = reinterpret_cast<IDataObject*>(dataObject);
    if (!pData) return 0;
    // Asks only for the file-drop format in global memory.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(pData->GetData(&format, &medium))) {
        // The index 0xFFFFFFFF asks DragQueryFileA for the number of files instead of a name.
        const UINT count = DragQueryFileA(medium.hGlobal, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Measured first: a name cut to fit the buffer would open another file.
            const UINT length = DragQueryFileA(medium.hGlobal, i, nullptr, 0);
            if (length == 0 || length >= kDroppedNameBuffer) continue;
            char name[kDroppedNameBuffer];
            // The copy is used only when its length equals the measured one.
            if (DragQueryFileA(medium.hGlobal, i, name, kDroppedNameBuffer) == length)
                mrFrame.OpenDocumentFile(name);
        }
        // The medium is released only when GetData filled it; the data object's reference is
        // released in every case after the null check.
        ReleaseStgMedium(&medium);
    }
    pData->Release();
    return 0;
}

LRESULT TJobMessages::OnServerPortQuery(WPARAM askingWindow) {
    TServerControl* control = gGetServerControl();
    // The announcement follows the server's start at once, and whoever hears it may ask before
    // the listen thread has bound its port: that asker must get the port, not 0.
    if (control) control->WaitForServerStart(kServerStartWaitMs);
    // Port 0 is the answer when there is no server control or it is still not listening after the
    // wait.
    const UINT port = control && control->IsServerListening() ? control->GetServerPort() : 0;
    control::gAnswerServerPort(mrFrame.GetFrameWindow(), askingWindow, port);
    return 0;
}

LRESULT TJobMessages::OnSchematicAnnouncement(WPARAM, LPARAM) {
    // The schematic editor would be allowed to take the foreground when the one selected job is
    // the program's own; no window system here hands out that right, so there is nothing to do.
    return 0;
}

LRESULT TJobMessages::OnLanguageChanged(WPARAM code) {
    // Only codes 0 and 3 make the frame apply the interface language again; other codes are
    // ignored.
    if (code == 0 || code == 3) mrFrame.ApplyUserInterfaceLanguage();
    return 0;
}

// The shared record stays valid for the caller even if the request is later forgotten.
std::shared_ptr<const TSimulationsData> TJobMessages::FindRequest(std::uint64_t id) const {
    const auto it = mSimulationRequests.find(id);
    return it == mSimulationRequests.end() ? nullptr : it->second.mpRecord;
}

// Removes the order entry from the map that matches the started flag, subtracts the bytes, then
// erases the request; the iterator is invalid afterwards.
void TJobMessages::ForgetRequest(std::map<std::uint64_t, TStoredRequest>::iterator it) {
    (it->second.mbStarted ? mStartedOrder : mWaitingOrder).erase(it->second.mnOrder);
    mnStoredRequestBytes -= it->second.mnBytes;
    mSimulationRequests.erase(it);
}

void TJobMessages::BoundStoredRequests(std::uint64_t keep) {
    // Example: with waiting orders {5, 6} and started {2}, waiting holds more than one, so the
    // request of order 5 goes first; with waiting {6} alone and started {2}, the started one goes.
    while (mnStoredRequestBytes > kMaxStoredRequestBytes) {
        // Requests that wait are what a peer preparing without end leaves: they go first. A started
        // one has its job already and goes only when nothing else waits.
        std::map<std::uint64_t, std::uint64_t>& order = mWaitingOrder.size() > 1 || mStartedOrder.empty()
                                                            ? mWaitingOrder
                                                            : mStartedOrder;
        auto oldest = order.begin();
        // The request being kept is skipped when it is the oldest; if it is the only entry in the
        // chosen map, the loop ends even though the total is still over the limit.
        if (oldest != order.end() && oldest->second == keep) ++oldest;
        if (oldest == order.end()) return;
        const std::uint64_t id = oldest->second;
        const auto it = mSimulationRequests.find(id);
        const bool bStarted = it->second.mbStarted;
        ForgetRequest(it);
        // Each drop is logged with its id, whether it had started, and the byte limit.
        LogServerText("Prepared request " + std::to_string(id) + (bStarted ? " (started)" : " (not started)") +
                      " dropped: the stored requests are over " + std::to_string(kMaxStoredRequestBytes) +
                      " bytes");
    }
}

} // namespace app
