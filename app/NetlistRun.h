// The Run command: the active netlist (or the job the status view shows) becomes a queued
// simulation job. On the way it saves the modified documents the user chooses, makes the output
// folder with a read-only copy of the netlist, works out the output file, writes the header file
// of the settings and assembles the simulator arguments. The main window owns one TNetlistRun
// and supplies what it knows through TNetlistRunHost.
//
// Files it writes are made anew (removed, then created exclusively without following a link,
// 0600); the netlist copy is read-only (0444). A header or compilation netlist that cannot be
// created is reported as the framework reports a file error, and no job is queued.
//
// Thread rule: GUI thread only. The status view's record is read under the status lock.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"
#include "simulation/TSimStruct.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

class CDocument;
class TOutputPage;
class TSaveUsedFileAsDlg;
class TSimManagerBar;
namespace qedit {
class TEditDocument;
}

namespace app {

// What saving before a run did: 0 nothing special; 1 a file in use was saved under a new
// time-stamped name; 2 the user cancelled such a save (the run ends).
struct TSaveForRunResult {
    std::uint32_t mnStatus = 0;
    // The netlist's new path when the netlist itself was saved under a new name, else empty.
    CString msNewNetlist;
};

// The main window's side.
class TNetlistRunHost {
public:
    virtual ~TNetlistRunHost() = default;
    // The active document when the active MDI child is an editor child frame whose active
    // document is an editor document; else null.
    virtual qedit::TEditDocument* GetActiveEditDocument() = 0;
    // The status view's current record when the status view is the active MDI child's active
    // view; else null.
    virtual TOutputPage* GetActiveStatusPage() = 0;
    // Every open document of every template, in template and document order.
    virtual std::vector<CDocument*> GetOpenDocuments() = 0;
    // Whether a queued or running job reads the file (gIsFileUsedBySimulation).
    virtual bool IsFileUsedBySimulation(const CString& path) = 0;
    // Queues the job (gQueueOnManagerBar); texts in the ANSI code page.
    virtual void AddSimulation(const TSimulationsData& run) = 0;
};

// The manager bar's AddSimulation with the run's fields.
TSimStruct* gQueueOnManagerBar(TSimManagerBar& bar, const TSimulationsData& run);

// The extra arguments of a batch entry with its header file (empty for none): the path is one
// argument however it is spelled.
CStringU gHeaderFileArguments(const CStringU& headerFile);

// The run kinds a job carries; 0 asks RunActiveDocument to derive it.
enum TeRunKind : std::uint32_t {
    RunKindDerive = 0,
    RunKindSimulation = 1,
    RunKindVerilogCompile = 2,
    RunKindPackaging = 3,
};

class TNetlistRun {
public:
    explicit TNetlistRun(TNetlistRunHost& host);

    // Tests fix the clock (the time-stamped folder and file names).
    void SetClock(std::function<std::time_t()> clock) { mClock = std::move(clock); }
    // Answers the used-file dialog in place of the user (tests); empty shows it.
    void SetUsedFileDialogHook(std::function<INT_PTR(TSaveUsedFileAsDlg&)> hook) {
        mUsedFileDialog = std::move(hook);
    }

    // Command 32780 (kind 0, no extra arguments), Evaluate Models (" -param_mode", kind 1) and
    // the packager (kind 3). True when a job was queued.
    bool RunActiveDocument(const CStringU& extraArguments, std::uint32_t kind);
    // The entry of the batch, the compile list and "run again": the folder name may be empty,
    // relative or absolute; extra arguments start with a blank. True when a job was queued.
    bool StartSimulation(const CStringU& netlist, const CStringU& folderName,
                         const CStringU& extraArguments, std::uint32_t kind);
    // Saves what the editor's save option says; false when the run must not go on. The result
    // may be null.
    bool SaveModifiedDocumentsForRun(const CStringU& netlist, TSaveForRunResult* result);

    // The save command's check (the main window's save interception): a document whose file a
    // queued or running job reads is saved under a new name the user picks instead of in place.
    // True when the document was such a file (handled here, saved or not); false leaves the
    // save to the framework.
    bool InterceptSave(CDocument& document);

private:
    bool StartSimulationOrThrow(CStringU netlist, const CStringU& folderName,
                                const CStringU& extraArguments, std::uint32_t kind);
    // The used-file road: false when the new-name save failed.
    bool SaveUsedFile(CDocument& document, const CStringU& netlist, TSaveForRunResult& result);
    INT_PTR AskUsedFileName(TSaveUsedFileAsDlg& dialog);
    CDocument* FindOpenDocument(const CString& pathOrTitle);
    std::time_t Now() const { return mClock ? mClock() : std::time(nullptr); }

    TNetlistRunHost& mrHost;
    std::function<std::time_t()> mClock;
    std::function<INT_PTR(TSaveUsedFileAsDlg&)> mUsedFileDialog;
};

} // namespace app
