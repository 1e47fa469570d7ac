#include "TStatusPresenter.h"

#include "foundation/PathFunctions.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "simulation/ShellServices.h"
#include "simulation/TOutputPage.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace simulation {
namespace {

using TStatusGuard = std::lock_guard<win::TCriticalSection>;

// A run of status messages handled in one pass ends after this many, or once this much output
// is gathered (kept below the size the heap hands out as fresh pages, which cost a fault each).
constexpr std::size_t kMaxRunMessages = 4096;
constexpr std::size_t kMaxRunText = 32 * 1024;

CString FileNameOf(const CString& path) { return gGetPathFileName(CStringU().FromAnsi(path)).ToAnsi(); }

TStatusCounts CountsOf(const TOutputPage& page) {
    TStatusCounts counts;
    counts.mnNodes = page.mnNodeCount;
    counts.mnTotalDevices = page.mnTotalDeviceCount;
    counts.mnActiveDevices = page.mnActiveDeviceCount;
    counts.mnPassiveDevices = page.mnPassiveDeviceCount;
    counts.mnIndependentSources = page.mnIndependentSourceCount;
    counts.mnControlledSources = page.mnControlledSourceCount;
    counts.msTemperature = page.msTemperature;
    return counts;
}

} // namespace

std::unique_ptr<TStatusMessage> TStatusMessagePump::TakeNextStatus() { return nullptr; }

bool TThreadMessagePump::PeekNext(UINT& message) {
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) return false;
    message = msg.message;
    return true;
}

bool TThreadMessagePump::PumpOne() {
    TAppServices* app = gGetAppServices();
    return app ? app->PumpMessage() : win::gPumpMessage() != FALSE;
}

void TThreadMessagePump::PostQuit(int exitCode) { PostQuitMessage(exitCode); }

std::unique_ptr<TStatusMessage> TThreadMessagePump::TakeNextStatus() {
    LPARAM lParam = 0;
    if (mhWindow == nullptr || !win::gTakeNextPosted(mhWindow, kStatusMessage, nullptr, &lParam)) return nullptr;
    return std::unique_ptr<TStatusMessage>(reinterpret_cast<TStatusMessage*>(lParam));
}

TStatusPresenter::TStatusPresenter(TStatusViewSink& sink, TStatusMessagePump& pump) : mrSink(sink), mrPump(pump) {}

TStatusPresenter::~TStatusPresenter() {
    std::vector<TOutputPage*> pages;
    {
        TStatusGuard lock(gStatusLock());
        pages.swap(mPages);
        mpCurrent = mpOrphan = nullptr;
    }
    for (TOutputPage* page : pages) delete page;
}

TOutputPage* TStatusPresenter::AddPage() {
    auto page = std::make_unique<TOutputPage>();
    TStatusGuard lock(gStatusLock());
    mPages.push_back(page.get());
    return page.release();
}

void TStatusPresenter::RemovePage(TOutputPage* page) {
    if (!page) return;
    TOutputPage* doomed = nullptr;
    {
        TStatusGuard lock(gStatusLock());
        if (page == mpCurrent) {
            // Its job is going: nothing may reach it through the record any more.
            page->mpJob = nullptr;
            mpOrphan = page;
            return;
        }
        auto it = std::find(mPages.begin(), mPages.end(), page);
        if (it == mPages.end()) return;
        mPages.erase(it);
        doomed = page;
    }
    delete doomed;
}

void TStatusPresenter::RemovePages(const std::vector<TOutputPage*>& pages) {
    for (TOutputPage* page : TakePages(pages)) delete page;
}

std::vector<TOutputPage*> TStatusPresenter::TakePages(const std::vector<TOutputPage*>& pages) {
    std::vector<TOutputPage*> taken(pages.size(), nullptr);
    TStatusGuard lock(gStatusLock());
    if (mpCurrent != nullptr && std::find(pages.begin(), pages.end(), mpCurrent) != pages.end()) {
        mpCurrent->mpJob = nullptr;
        mpOrphan = mpCurrent;
    }
    const auto wanted = [&](std::size_t at) { return pages[at] != nullptr && pages[at] != mpCurrent; };
    // Records usually go in the order they were added: then one walk of the list finds them all,
    // with nothing allocated per record.
    std::size_t next = 0;
    while (next < pages.size() && !wanted(next)) ++next;
    for (TOutputPage* page : mPages) {
        if (next == pages.size()) break;
        if (page != pages[next]) continue;
        for (++next; next < pages.size() && !wanted(next);) ++next;
    }
    if (next == pages.size()) {
        next = 0;
        while (next < pages.size() && !wanted(next)) ++next;
        std::erase_if(mPages, [&](TOutputPage* page) {
            if (next == pages.size() || page != pages[next]) return false;
            taken[next] = page;
            for (++next; next < pages.size() && !wanted(next);) ++next;
            return true;
        });
        return taken;
    }
    std::unordered_map<TOutputPage*, std::size_t> position;
    for (std::size_t at = pages.size(); at-- > 0;)
        if (wanted(at)) position[pages[at]] = at;
    std::erase_if(mPages, [&](TOutputPage* page) {
        const auto it = position.find(page);
        if (it == position.end()) return false;
        taken[it->second] = page;
        position.erase(it);
        return true;
    });
    return taken;
}

TOutputPage* TStatusPresenter::GetCurrentPage() const {
    TStatusGuard lock(gStatusLock());
    return mpCurrent;
}

bool TStatusPresenter::HasPage(const TOutputPage* page) const {
    TStatusGuard lock(gStatusLock());
    return std::find(mPages.begin(), mPages.end(), page) != mPages.end();
}

std::size_t TStatusPresenter::GetPageCount() const {
    TStatusGuard lock(gStatusLock());
    return mPages.size();
}

void TStatusPresenter::SetPage(TOutputPage* page) {
    CString input, output, stage, progress, log;
    TStatusCounts counts;
    TOutputPage* orphan = nullptr;
    {
        TStatusGuard lock(gStatusLock());
        mpCurrent = page;
        if (mpOrphan && mpOrphan != page) {
            orphan = mpOrphan;
            mpOrphan = nullptr;
            mPages.erase(std::remove(mPages.begin(), mPages.end(), orphan), mPages.end());
        }
        if (page) {
            input = FileNameOf(page->GetInputFile());
            output = FileNameOf(page->GetOutputFile());
            stage = page->msStage;
            progress = page->msProgressText;
            counts = CountsOf(*page);
            log = page->msOutputLog;
        }
        // Every output text numbered so far is in that log (setters append and post at once).
        mnLoadedOutput = TOutputPage::GetLastOutputNumber();
    }
    delete orphan;

    mrSink.ShowInputName(input);
    mrSink.ShowOutputName(output);
    mrSink.ShowStage(stage);
    mrSink.ShowProgressText(progress);
    if (counts.AnyCount())
        mrSink.ShowStatistics(counts);
    else
        mrSink.ClearStatistics();
    mrSink.LoadLog(page ? &log : nullptr);
}

bool TStatusPresenter::OnStatusMessage(std::unique_ptr<TStatusMessage> message) {
    if (!message) return false;
    CString& output = msOutputRun; // empty between calls
    bool outputSeen = false;
    const bool shown = Handle(std::move(message), output, outputSeen);
    if (!outputSeen) return shown;
    // Nothing may run between two status messages queued back to back (the pump stops at the
    // next one), so they can be handled now; bounded, so that the pump gets its turn.
    for (std::size_t taken = 0; taken < kMaxRunMessages && static_cast<std::size_t>(output.GetLength()) < kMaxRunText;
         ++taken) {
        std::unique_ptr<TStatusMessage> next = mrPump.TakeNextStatus();
        if (!next) break;
        Handle(std::move(next), output, outputSeen);
    }
    FlushOutput(output);
    PumpAfterAppend();
    return shown;
}

void TStatusPresenter::FlushOutput(CString& output) {
    if (output.IsEmpty()) return;
    mrSink.AppendLog(output);
    output.Truncate(0);
}

bool TStatusPresenter::Handle(std::unique_ptr<TStatusMessage> message, CString& output, bool& outputSeen) {
    // Only this thread changes the record shown, so a message about another record is dropped,
    // and output (which reads no field of the record) is taken, without the status lock.
    TOutputPage* page = mpCurrent;
    if (!page || message->mpPage != page) return false;
    if (message->mnCode == StatusOutputText) {
        outputSeen = true;
        if (message->mnOutputNumber == 0 || message->mnOutputNumber > mnLoadedOutput) {
            mnLoadedOutput = std::max(mnLoadedOutput, message->mnOutputNumber);
            output.Append(message->msText.GetString(), message->msText.GetLength());
        }
        return true;
    }
    CString text;
    TStatusCounts counts;
    {
        TStatusGuard lock(gStatusLock());
        switch (message->mnCode) {
        case StatusInputFile: text = FileNameOf(page->GetInputFile()); break;
        case StatusOutputFile: text = FileNameOf(page->GetOutputFile()); break;
        case StatusNodeCount:
        case StatusTotalDeviceCount:
        case StatusActiveDeviceCount:
        case StatusPassiveDeviceCount:
        case StatusIndependentSourceCount:
        case StatusControlledSourceCount:
        case StatusTemperature: counts = CountsOf(*page); break;
        case StatusStage: text = page->msStage; break;
        case StatusProgress:
        case StatusProgressText: text = page->msProgressText; break;
        default: break;
        }
    }
    // The fields show in the order their messages came.
    FlushOutput(output);
    switch (message->mnCode) {
    case StatusInputFile: mrSink.ShowInputName(text); break;
    case StatusOutputFile: mrSink.ShowOutputName(text); break;
    case StatusNodeCount:
    case StatusTotalDeviceCount:
    case StatusActiveDeviceCount:
    case StatusPassiveDeviceCount:
    case StatusIndependentSourceCount:
    case StatusControlledSourceCount: mrSink.ShowStatistics(counts); break;
    case StatusTemperature:
        // The temperature shows beside the counts only.
        if (counts.AnyCount()) mrSink.ShowStatistics(counts);
        break;
    case StatusStage: mrSink.ShowStage(text); break;
    case StatusProgress:
    case StatusProgressText: mrSink.ShowProgressText(text); break;
    default: break;
    }
    return true;
}

void TStatusPresenter::PumpAfterAppend() {
    // Painting and input get through between two appends under a flood of output, but the next
    // status message waits for the next pass of the normal loop.
    UINT next = 0;
    while (mrPump.PeekNext(next)) {
        if (next == kStatusMessage) break;
        if (!mrPump.PumpOne()) {
            // The pump took the quit meant for the main loop: hand it back.
            mrPump.PostQuit(0);
            break;
        }
    }
}

CString gResolveSourcePath(const CString& netlistPath, const CString& fileName) {
    if (netlistPath.IsEmpty()) return CString();
    const CStringU netlist = CStringU().FromAnsi(netlistPath);
    const CStringU name = CStringU().FromAnsi(fileName);
    if (gGetPathFileName(netlist) == name) return netlistPath;
    return gResolvePath(gGetPathDirectory(netlist), name).ToAnsi();
}

bool TStatusPresenter::OpenSourceAtLine(const CString& fileName, int line) {
    CString netlist;
    {
        TStatusGuard lock(gStatusLock());
        if (mpCurrent) netlist = mpCurrent->GetInputFile();
    }
    const CString path = gResolveSourcePath(netlist, fileName);
    if (path.IsEmpty()) return false;
    TAppServices* app = gGetAppServices();
    CDocument* document = app ? app->OpenDocumentFile(CStringU().FromAnsi(path)) : nullptr;
    if (!document) return false;
    TSourceLineHook hook = gGetSourceLineHook();
    return hook && hook(document, line);
}

} // namespace simulation
