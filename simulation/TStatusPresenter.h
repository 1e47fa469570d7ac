// What the "Simulation Status" view does, without its widgets: the page list that owns every
// status record, the record shown, the handling of the records' status messages, the message
// pump after each appended output text, and the source file a double-clicked log line names.
// The view's widgets implement TStatusViewSink and only show what they are told.
//
// Thread rule: every member runs on the GUI thread. The status lock (gStatusLock) guards the
// current page and the page list against the records' setters on other threads, and is held
// only while fields are read or copied: the sink is called and messages are pumped after it is
// released, so a handler run by the pump may remove a job (taking the lock on its own way)
// without waiting for a setter that waits for the lock.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOutputPage;
struct TStatusMessage;

namespace simulation {

// The six circuit counts and the temperature of a record.
struct TStatusCounts {
    std::uint32_t mnNodes = 0;
    std::uint32_t mnTotalDevices = 0;
    std::uint32_t mnActiveDevices = 0;
    std::uint32_t mnPassiveDevices = 0;
    std::uint32_t mnIndependentSources = 0;
    std::uint32_t mnControlledSources = 0;
    CString msTemperature;

    bool AnyCount() const {
        return mnNodes || mnTotalDevices || mnActiveDevices || mnPassiveDevices || mnIndependentSources ||
               mnControlledSources;
    }
};

// The view's fields, as the presenter fills them. Called without the status lock.
class TStatusViewSink {
public:
    virtual ~TStatusViewSink() = default;
    virtual void ShowInputName(const CString& name) = 0;
    virtual void ShowOutputName(const CString& name) = 0;
    virtual void ShowStage(const CString& text) = 0;
    virtual void ShowProgressText(const CString& text) = 0;
    virtual void ShowStatistics(const TStatusCounts& counts) = 0;
    virtual void ClearStatistics() = 0;
    // The pane shows this whole log (null: no page); the cursor goes to its start.
    virtual void LoadLog(const CString* log) = 0;
    // The text goes after the pane's last line, which is scrolled into view.
    virtual void AppendLog(const CString& text) = 0;
};

// The GUI thread's queue, as the pump after an append sees it.
class TStatusMessagePump {
public:
    virtual ~TStatusMessagePump() = default;
    // The message waiting at the head of the queue, left there; false when none waits.
    virtual bool PeekNext(UINT& message) = 0;
    // Handles one message; false when it took the quit message.
    virtual bool PumpOne() = 0;
    virtual void PostQuit(int exitCode) = 0;
    // The status message for the view waiting at the head of the queue, taken out (the caller
    // owns it); null when anything else is next. A queue that answers null here is handled one
    // message per dispatch.
    virtual std::unique_ptr<TStatusMessage> TakeNextStatus();
};

// The calling thread's own queue, handled by the application's pump when the shell has set one.
class TThreadMessagePump : public TStatusMessagePump {
public:
    // The view's window, whose status messages TakeNextStatus takes; none before it is set.
    void SetWindow(HWND hWnd) { mhWindow = hWnd; }
    bool PeekNext(UINT& message) override;
    bool PumpOne() override;
    void PostQuit(int exitCode) override;
    std::unique_ptr<TStatusMessage> TakeNextStatus() override;

private:
    HWND mhWindow = nullptr;
};

class TStatusPresenter {
public:
    TStatusPresenter(TStatusViewSink& sink, TStatusMessagePump& pump);
    // Deletes every record of the page list.
    ~TStatusPresenter();
    TStatusPresenter(const TStatusPresenter&) = delete;
    TStatusPresenter& operator=(const TStatusPresenter&) = delete;

    // A new record in the page list; it takes the status view's window as its records do.
    TOutputPage* AddPage();
    // Takes the record out of the list and deletes it; the record shown is only orphaned (no
    // job) and deleted once another record is shown. Records not in the list are left alone.
    void RemovePage(TOutputPage* page);
    // RemovePage for many records in one pass over the list.
    void RemovePages(const std::vector<TOutputPage*>& pages);
    // As RemovePages, but the records are handed back, each at its position in `pages`, for the
    // caller to delete (null for the record shown, which is orphaned, and for records not in the
    // list), so that a caller can free each with what belongs to it.
    std::vector<TOutputPage*> TakePages(const std::vector<TOutputPage*>& pages);
    TOutputPage* GetCurrentPage() const;
    bool HasPage(const TOutputPage* page) const;
    std::size_t GetPageCount() const;

    // Shows the record (null: none): its fields and log are copied under the lock and shown
    // after it.
    void SetPage(TOutputPage* page);
    // WM_USER+2: true when the message was about the record shown. The message is freed. After
    // output of the record shown, the status messages queued right behind it are handled in the
    // same pass, in order, their output appended in one piece, before the pump runs: under a
    // flood of output the pane grows by runs of lines, not line by line.
    bool OnStatusMessage(std::unique_ptr<TStatusMessage> message);
    // Opens the file a log line names (resolved against the shown job's netlist folder) through
    // the application and the source-line hook; false when any step fails.
    bool OpenSourceAtLine(const CString& fileName, int line);

private:
    // Handles one message: output of the record shown goes to `output` (appended by the caller),
    // any other field of it is shown at once, after the output gathered before it. Answers
    // whether it was about the record shown; `outputSeen` is set by output of that record.
    bool Handle(std::unique_ptr<TStatusMessage> message, CString& output, bool& outputSeen);
    void FlushOutput(CString& output);
    void PumpAfterAppend();

    TStatusViewSink& mrSink;
    TStatusMessagePump& mrPump;
    // Guarded by the status lock. mpCurrent changes only on the GUI thread, which may therefore
    // read it without the lock.
    std::vector<TOutputPage*> mPages;
    TOutputPage* mpCurrent = nullptr;
    TOutputPage* mpOrphan = nullptr; // the current page, whose job is gone
    // GUI thread only: output texts numbered up to this are in the log the pane loaded.
    std::uint64_t mnLoadedOutput = 0;
    // GUI thread only: the output of a run of messages not yet appended; handed to the sink as
    // it is and emptied, keeping its room for the next run.
    CString msOutputRun;
};

// The path a log line's file name stands for: the netlist itself when the names are equal
// (exactly, case included), else the name resolved against the netlist's folder. Empty when
// there is no netlist.
CString gResolveSourcePath(const CString& netlistPath, const CString& fileName);

} // namespace simulation
