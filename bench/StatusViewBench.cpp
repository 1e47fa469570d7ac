// The status view under a flood of output: 200,000 log lines waiting as status messages for
// the shown record, with as many for three other records that the view drops, drained by the
// Qt event loop through the status view (its window, presenter and output pane); against appending
// the same lines one call each to a read-only editor view. Posting is the setters' part and
// is not timed.
//
// Both sides end alike, with the view painted once at the log's end, as the user sees it. That
// paint colours only the lines it shows (a log line's colours carry nothing over from the lines
// above), so it costs a few lines on either side and leaves the ratio to the path under test:
// the messages through the view into the pane against the plain appends. Were the paint to
// colour the whole log, that cost, the same on both sides, would hide the path's.
#include "RatioReporter.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/TextEditWidget.h"
#include "platform/win/Messages.h"
#include "simulation/COutputChildFrame.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimOutputDlg.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLogLines = 200000;
constexpr int kOtherRecords = 3;

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    lines.reserve(kLogLines);
    for (int k = 0; k < kLogLines; ++k)
        lines.push_back(k % 50 == 0 ? "Warning : \"amp.sp\" line " + std::to_string(k) + " value clipped\n"
                                    : "  time step " + std::to_string(k) + " converged in 3 iterations\n");
    return lines;
}

// The shell's document of the status view holds nothing of its own.
class TStatusDocument : public CDocument {
    DECLARE_DYNCREATE(TStatusDocument)
};
IMPLEMENT_DYNCREATE(TStatusDocument, CDocument)

struct TSetting {
    TSetting() {
        mfc::gSetString(3, "\nLog\nLog\n\n\n\nLog");
        app = new CWinApp("StatusViewBench");
        frame = new CMDIFrameWnd;
        frame->LoadFrame(1);
        app->m_pMainWnd = frame;
        frame->GetWidget()->resize(1000, 700);
        frame->ShowWindow(SW_SHOW);
        ours = new CMultiDocTemplate(10, RUNTIME_CLASS(TStatusDocument), RUNTIME_CLASS(COutputChildFrame),
                                     RUNTIME_CLASS(TSimOutputDlg));
        reference = new CMultiDocTemplate(3, RUNTIME_CLASS(qedit::TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                          RUNTIME_CLASS(qedit::TEditView));
        app->AddDocTemplate(ours);
        app->AddDocTemplate(reference);
    }
    ~TSetting() {
        app->CloseAllDocuments(TRUE);
        frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }
    TSimOutputDlg* OpenStatusView() {
        CDocument* doc = ours->OpenDocumentFile(nullptr);
        POSITION pos = doc ? doc->GetFirstViewPosition() : nullptr;
        return pos ? dynamic_cast<TSimOutputDlg*>(doc->GetNextView(pos)) : nullptr;
    }
    qedit::TEditView* Open(CMultiDocTemplate* docTemplate) {
        auto* doc = dynamic_cast<qedit::TEditDocument*>(docTemplate->OpenDocumentFile(nullptr));
        auto* view = doc ? dynamic_cast<qedit::TEditView*>(doc->GetFirstView()) : nullptr;
        if (view) view->SetReadOnly(TRUE);
        return view;
    }
    CWinApp* app;
    CMDIFrameWnd* frame;
    CMultiDocTemplate* ours;
    CMultiDocTemplate* reference;
};

bool Post(HWND window, TOutputPage* page, const std::string& text) {
    auto message = std::make_unique<TStatusMessage>();
    message->mnCode = StatusOutputText;
    message->mpPage = page;
    message->msText = text.c_str();
    return win::gPostMessageOwned(window, kStatusMessage, kStatusMessage, std::move(message)) != FALSE;
}

// Pauses the clock around what is not measured; a warm-up pass has no clock.
struct TClock {
    benchmark::State* state;
    void Pause() const {
        if (state) state->PauseTiming();
    }
    void Resume() const {
        if (state) state->ResumeTiming();
    }
};

// The grab shows the view where the appends left it, at the log's end: whether the view's
// deferred scroll had already run by then depended on the timer's turn, and with it whether a
// grab coloured the last lines or the first.
void ShownAtItsEnd(qedit::TEditView& view) {
    if (qedit::TTextEditWidget* widget = view.GetEditWidget()) benchmark::DoNotOptimize(widget->GetTopLine());
}

// One flood through a new status view; an error text when a step failed.
std::string FloodStatusView(TSetting& setting, const std::vector<std::string>& lines, TClock clock) {
    clock.Pause();
    TSimOutputDlg* view = setting.OpenStatusView();
    if (view == nullptr || view->GetPaneView() == nullptr) return "the status view could not be made";
    const HWND handle = view->m_hWnd;
    TOutputPage* shown = view->AddPage();
    TOutputPage* others[kOtherRecords];
    for (TOutputPage*& other : others) other = view->AddPage();
    view->SetPage(shown);
    QCoreApplication::processEvents();
    // The records' setters post from their own threads; the view's part is the draining.
    bool posted = true;
    for (int k = 0; k < kLogLines; ++k) {
        posted = Post(handle, shown, lines[static_cast<std::size_t>(k)]) && posted;
        posted = Post(handle, others[k % kOtherRecords], lines[static_cast<std::size_t>(k)]) && posted;
    }
    clock.Resume();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) QCoreApplication::processEvents();
    TOutputEditView* pane = view->GetPaneView();
    ShownAtItsEnd(*pane);
    const QImage shownImage = pane->GetWidget()->grab().toImage();
    benchmark::DoNotOptimize(shownImage.constBits());
    clock.Pause();
    // The log starts with the empty line of a new pane; every line must have arrived.
    if (!posted || pane->GetLineCount() != kLogLines + 1 ||
        pane->GetLineChars(pane->GetLineCount() - 2) != CString(lines.back().substr(0, lines.back().size() - 1).c_str()))
        return "not every line reached the pane";
    view->GetDocument()->OnCloseDocument();
    QCoreApplication::processEvents();
    clock.Resume();
    return std::string();
}

// The same lines appended one call each to a new read-only editor view.
std::string FloodEditor(TSetting& setting, const std::vector<std::string>& lines, TClock clock) {
    clock.Pause();
    qedit::TEditView* view = setting.Open(setting.reference);
    if (view == nullptr) return "the editor view could not be made";
    QCoreApplication::processEvents();
    clock.Resume();
    for (const std::string& line : lines) view->AppendTextAndScroll(line.c_str(), FALSE, FALSE);
    QCoreApplication::processEvents();
    ShownAtItsEnd(*view);
    const QImage shownImage = view->GetWidget()->grab().toImage();
    benchmark::DoNotOptimize(shownImage.constBits());
    clock.Pause();
    if (view->GetLineCount() < kLogLines) return "not every line reached the view";
    view->GetDocument()->OnCloseDocument();
    QCoreApplication::processEvents();
    clock.Resume();
    return std::string();
}

// Each side first runs once unmeasured: the process's heap grows to the flood's size in
// whichever runs first, and that one-off cost is neither side's.
template <class TFlood>
void Measure(benchmark::State& state, TFlood flood) {
    const std::vector<std::string> lines = LogLines();
    TSetting setting;
    std::string error = flood(setting, lines, TClock{nullptr});
    for (auto _ : state) {
        if (error.empty()) error = flood(setting, lines, TClock{&state});
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

void BM_OutputFlood_StatusView(benchmark::State& state) { Measure(state, FloodStatusView); }
BENCHMARK(BM_OutputFlood_StatusView)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OutputFlood_EditorAppend(benchmark::State& state) { Measure(state, FloodEditor); }
BENCHMARK(BM_OutputFlood_EditorAppend)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    mfc::gInstallMessagePump();
    return bench::RunWithRatios(argc, argv,
                                {{"BM_OutputFlood_StatusView/iterations:2", "BM_OutputFlood_EditorAppend/iterations:2",
                                  2.0}});
}
