// The main window's side of the command server's job messages (WM_APP+1 to WM_APP+7), of the
// in-process DDE execute message, of the drop target's hand-over (WM_APP+0x258) and of the
// registered messages of other programs (server-port question, schematic-editor announcement,
// interface language changed). The main window owns one TJobMessages, gives every message to
// HandleMessage first, and offers what the handlers need of it through TJobMessagesFrame.
//
// The submitted requests (by simulation id) live here; an entry is replaced by a new submission
// for the same id and otherwise kept for the life of the object, within a bound in bytes: past it
// the oldest request not yet started goes (the oldest started one when none is left), with a line
// in the command server's log, and its id is unknown from then on.
//
// Thread rule: GUI thread only, like the manager bar. Other threads reach it only through the
// message layer (the command server's listen thread uses a cross-thread SendMessage and waits);
// the status map and the body texts they pass belong to the sender and are used only during the
// call, so nothing here takes a lock.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CStringU;
class TSimManagerBar;
struct TSimulationsData;

namespace app {

// The message numbers served here besides the registered ones.
constexpr UINT kJobStatusMessage = 0x8001;
constexpr UINT kJobStartMessage = 0x8002;
constexpr UINT kJobStopMessage = 0x8003;
constexpr UINT kJobPauseMessage = 0x8004;
constexpr UINT kReserveJobIdMessage = 0x8005;
constexpr UINT kJobSubmitMessage = 0x8006;
constexpr UINT kShowFileMessage = 0x8007;
constexpr UINT kDdeExecuteMessage = 0x03E8; // WM_DDE_EXECUTE
constexpr UINT kDdeAckMessage = 0x03E4;     // WM_DDE_ACK
constexpr LPARAM kDdeAckPositive = 0x8000;
// A DDE command of this many characters or more is refused.
constexpr std::size_t kMaxDdeCommand = 520;
// A dropped file's name must be shorter than this.
constexpr UINT kDroppedNameBuffer = 2048;
// What the stored requests may hold, counted as their texts and a share for each entry: a request
// names a few paths, so this is thousands of them, while a peer that prepares without end cannot
// take the memory.
constexpr std::size_t kMaxStoredRequestBytes = 64u << 20;
constexpr std::size_t kStoredRequestOverhead = 512;

// There is no DDE between programs here: the in-process execute message carries its command as
// an owned text (lParam), which the handler frees whatever it decides, or the layer frees when
// the message is not delivered. wParam is the client window that receives the acknowledgement.
BOOL gPostDdeExecute(HWND hTarget, HWND hClient, std::string command);

// What the handlers need of the main window and the application object.
class TJobMessagesFrame {
public:
    virtual ~TJobMessagesFrame() = default;
    // The main window's handle: sender of the DDE acknowledgement and of the port answer.
    virtual HWND GetFrameWindow() = 0;
    virtual bool IsFrameEnabled() = 0;
    // Restores the window when it is minimized (SW_SHOWNORMAL) and makes it the foreground window.
    virtual void BringToFront() = 0;
    // SW_SHOW and the foreground window.
    virtual void ShowFrame() = 0;
    // ShowControlBar(manager bar, TRUE, FALSE).
    virtual void ShowManagerBar() = 0;
    // The paths below are absolute: a Unix path as the peer gave it, else made absolute against
    // the current folder.
    // Closes every open editor document (qedit::TEditDocument) of any template whose path equals
    // `path` without regard to case, by destroying the frame of its first view, without asking.
    virtual void CloseEditorDocuments(const CStringU& path) = 0;
    // The SPICE document template (template 2) opens the file and shows it.
    virtual void OpenSpiceDocument(const CStringU& path) = 0;
    // The application's OpenDocumentFile and OnDDECommand.
    virtual void OpenDocumentFile(const char* path) = 0;
    virtual void OnDdeCommand(LPSTR command) = 0;
    // TVarkonApp::ApplyUserInterfaceLanguage.
    virtual void ApplyUserInterfaceLanguage() = 0;
};

class TJobMessages {
public:
    // Both outlive this object.
    TJobMessages(TSimManagerBar& bar, TJobMessagesFrame& frame);
    TJobMessages(const TJobMessages&) = delete;
    TJobMessages& operator=(const TJobMessages&) = delete;

    // True when the message is one of those above or one of the three registered ones; its
    // answer is then in *pResult (0 unless a handler says otherwise).
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // WM_APP+1: lParam a TJobStatusMap (control/server/ServerPages.h) filled for every job, or for
    // the job of a non-zero id.
    LRESULT OnJobStatus(WPARAM id, LPARAM statusMap);
    // WM_APP+2: a listed job running or queued/starting answers its id; a paused one is resumed;
    // stopping, ended or removed ones answer 0. Without a listed job the stored request of the id
    // becomes a queued job with that id and origin 1. 0 when nothing is started.
    LRESULT OnJobStart(WPARAM id);
    // WM_APP+3: a queued, running or paused job is stopped (1); else 0.
    LRESULT OnJobStop(WPARAM id);
    // WM_APP+4: a running job is paused (1), a paused one answers 1; else 0.
    LRESULT OnJobPause(WPARAM id);
    // WM_APP+5: the process-wide id counter advanced; its new value.
    LRESULT OnReserveJobId();
    // WM_APP+6: lParam the posted body (NUL-terminated bytes); id 0 drops it.
    LRESULT OnJobSubmit(WPARAM id, LPARAM body);
    // WM_APP+7: lParam the posted body naming the file to show.
    LRESULT OnShowFile(LPARAM body);
    LRESULT OnDdeExecute(WPARAM client, LPARAM command);
    // lParam an IDataObject holding one reference for this handler, released here in every case.
    LRESULT OnOpenDroppedData(LPARAM dataObject);
    LRESULT OnServerPortQuery(WPARAM askingWindow);
    LRESULT OnSchematicAnnouncement(WPARAM code, LPARAM processId);
    LRESULT OnLanguageChanged(WPARAM code);

    // The stored request of an id; null without one.
    std::shared_ptr<const TSimulationsData> FindRequest(std::uint64_t id) const;
    // What the stored requests count for against kMaxStoredRequestBytes.
    std::size_t GetStoredRequestBytes() const { return mnStoredRequestBytes; }

private:
    struct TStoredRequest {
        std::shared_ptr<TSimulationsData> mpRecord;
        std::size_t mnBytes = 0;
        std::uint64_t mnOrder = 0; // when it was submitted, among all submissions
        bool mbStarted = false;
    };
    void ForgetRequest(std::map<std::uint64_t, TStoredRequest>::iterator it);
    // Drops requests, oldest first, until the stored ones are within the bound; `keep` stays.
    void BoundStoredRequests(std::uint64_t keep);

    TSimManagerBar& mrBar;
    TJobMessagesFrame& mrFrame;
    std::map<std::uint64_t, TStoredRequest> mSimulationRequests;
    // The ids by their order of submission, those not started apart from those started.
    std::map<std::uint64_t, std::uint64_t> mWaitingOrder;
    std::map<std::uint64_t, std::uint64_t> mStartedOrder;
    std::uint64_t mnNextOrder = 0;
    std::size_t mnStoredRequestBytes = 0;
};

} // namespace app
