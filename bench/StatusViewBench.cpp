// The status view under a flood of output: 200,000 log lines waiting as status messages for
// the shown record, with as many for three other records that the view drops, drained by the
// Qt event loop through the status presenter into the output pane's view; against appending
// the same lines one call each to a read-only editor view. Posting is the setters' part and
// is not timed.
#include "RatioReporter.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/win/Messages.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"
#include "simulation/TStatusPresenter.h"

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

struct TSetting {
    TSetting() {
        mfc::gSetString(3, "\nLog\nLog\n\n\n\nLog");
        app = new CWinApp("StatusViewBench");
        frame = new CMDIFrameWnd;
        frame->LoadFrame(1);
        app->m_pMainWnd = frame;
        frame->GetWidget()->resize(1000, 700);
        frame->ShowWindow(SW_SHOW);
        ours = new CMultiDocTemplate(3, RUNTIME_CLASS(qedit::TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                     RUNTIME_CLASS(TOutputEditView));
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

// The pane as the status view fills it.
struct TPaneSink : simulation::TStatusViewSink {
    void ShowInputName(const CString&) override {}
    void ShowOutputName(const CString&) override {}
    void ShowStage(const CString&) override {}
    void ShowProgressText(const CString&) override {}
    void ShowStatistics(const simulation::TStatusCounts&) override {}
    void ClearStatistics() override {}
    void LoadLog(const CString*) override {}
    void AppendLog(const CString& text) override {
        gMoveCursorToEnd(view);
        view->AppendTextAndScroll(text.GetString(), FALSE, FALSE);
        ++appended;
    }
    qedit::TEditView* view = nullptr;
    int appended = 0;
};

struct TViewWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        if (message != kStatusMessage) return 0;
        std::unique_ptr<TStatusMessage> m(reinterpret_cast<TStatusMessage*>(lParam));
        return presenter->OnStatusMessage(std::move(m));
    }
    simulation::TStatusPresenter* presenter = nullptr;
};

bool Post(HWND window, TOutputPage* page, const std::string& text) {
    auto message = std::make_unique<TStatusMessage>();
    message->mnCode = StatusOutputText;
    message->mpPage = page;
    message->msText = text.c_str();
    return win::gPostMessageOwned(window, kStatusMessage, kStatusMessage, std::move(message)) != FALSE;
}

void BM_OutputFlood_StatusView(benchmark::State& state) {
    const std::vector<std::string> lines = LogLines();
    TSetting setting;
    for (auto _ : state) {
        state.PauseTiming();
        TPaneSink sink;
        sink.view = setting.Open(setting.ours);
        simulation::TThreadMessagePump pump;
        simulation::TStatusPresenter presenter(sink, pump);
        TViewWindow window;
        window.presenter = &presenter;
        const HWND handle = win::gRegisterWindow(&window);
        TOutputPage* shown = presenter.AddPage();
        TOutputPage* others[kOtherRecords];
        for (TOutputPage*& other : others) other = presenter.AddPage();
        presenter.SetPage(shown);
        QCoreApplication::processEvents();
        // The records' setters post from their own threads; the view's part is the draining.
        bool posted = true;
        for (int k = 0; k < kLogLines; ++k) {
            posted = Post(handle, shown, lines[static_cast<std::size_t>(k)]) && posted;
            posted = Post(handle, others[k % kOtherRecords], lines[static_cast<std::size_t>(k)]) && posted;
        }
        state.ResumeTiming();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) QCoreApplication::processEvents();
        const QImage shownImage = sink.view->GetWidget()->grab().toImage();
        benchmark::DoNotOptimize(shownImage.constBits());
        state.PauseTiming();
        win::gUnregisterWindow(handle);
        if (!posted || sink.appended != kLogLines || sink.view->GetLineCount() < kLogLines) {
            state.SkipWithError("not every line reached the pane");
            break;
        }
        sink.view->GetDocument()->OnCloseDocument();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OutputFlood_StatusView)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OutputFlood_EditorAppend(benchmark::State& state) {
    const std::vector<std::string> lines = LogLines();
    TSetting setting;
    for (auto _ : state) {
        state.PauseTiming();
        qedit::TEditView* view = setting.Open(setting.reference);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (const std::string& line : lines) view->AppendTextAndScroll(line.c_str(), FALSE, FALSE);
        QCoreApplication::processEvents();
        const QImage shownImage = view->GetWidget()->grab().toImage();
        benchmark::DoNotOptimize(shownImage.constBits());
        state.PauseTiming();
        if (view->GetLineCount() < kLogLines) {
            state.SkipWithError("not every line reached the view");
            break;
        }
        view->GetDocument()->OnCloseDocument();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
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
