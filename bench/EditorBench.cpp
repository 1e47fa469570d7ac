// The editor library at size: a 50 MB netlist opened through a document template into a SPICE
// editor view with colouring, shown and painted (against reading and decoding the file, and
// against Qt's own plain-text editor); a million lines appended to a read-only log view
// (against appending them to a string), with the memory the view holds for them.
#include "RatioReporter.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 50u << 20 is 52,428,800 bytes; the generator stops after the first line that reaches this size,
// so the file ends slightly past it.
constexpr std::size_t kNetlistBytes = 50u << 20;
constexpr int kLogLines = 1000000;
// The targets are checked in Report: the worst run must stay strictly below them. The memory
// target is a ratio of heap growth to bytes of text appended.
constexpr double kOpenTargetMs = 3000;
constexpr double kAppendTargetMs = 5000;
constexpr double kMemoryTarget = 4.0;

// The benchmarks fill these once per timed iteration, and main reports them after all benchmarks
// have run. A vector stays empty when its benchmark is filtered out, and Report then prints
// nothing for it.
std::vector<double> gOpenMs;
std::vector<double> gAppendMs;
std::vector<double> gMemoryRatios;

const std::string& NetlistPath() {
    // The netlist is written once, on the first call, by this static initializer. The process id
    // in the name keeps concurrent runs apart, and main removes the file at the end.
    static const std::string path = [] {
        const std::string p = "/tmp/varkon_bench_netlist_" + std::to_string(getpid()) + ".sp";
        std::ofstream out(p, std::ios::binary);
        std::size_t size = 0;
        char line[160];
        // The lines cycle through ten kinds by i % 10: 0 is a comment, 1 a .param, 2 a MOSFET, and
        // 3 to 9 are resistors. For example, i = 13 gives "R13 n13 n14 {r12} tc1=0.001".
        for (int i = 0; size < kNetlistBytes; ++i) {
            int n = 0;
            switch (i % 10) {
            case 0:
                n = std::snprintf(line, sizeof line, "* stage %d of the ladder\n", i);
                break;
            case 1:
                n = std::snprintf(line, sizeof line, ".param r%d=%d.5k c%d=1.2p\n", i, i % 977, i);
                break;
            case 2:
                n = std::snprintf(line, sizeof line,
                                  "M%d d%d g%d s%d b nmos w=1u l=0.18u ; device\n", i, i, i, i);
                break;
            default:
                n = std::snprintf(line, sizeof line, "R%d n%d n%d {r%d} tc1=0.001\n", i, i, i + 1,
                                  i - 1);
                break;
            }
            // snprintf returns the length without the terminating null, so only the line's text is
            // written and counted.
            out.write(line, n);
            size += static_cast<std::size_t>(n);
        }
        return p;
    }();
    return path;
}

// For example, k = 8 gives "Transient step 8: time=8.000000e-09, 2 iterations, converged\n",
// because 8 % 7 + 1 = 2.
std::string LogLine(int k) {
    char line[128];
    const int n =
        std::snprintf(line, sizeof line, "Transient step %d: time=%.6e, %d iterations, converged\n",
                      k, k * 1e-9, k % 7 + 1);
    return std::string(line, static_cast<std::size_t>(n));
}

std::size_t HeapInUse() {
    // Trimming first hands freed memory back, so the figure is the bytes in use: arena blocks
    // (uordblks) plus mmapped blocks (hblkhd), as glibc reports them.
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// A frame with a SPICE template, as the application sets them up.
struct TSetting {
    // String id 2 holds the template's newline-separated document fields, and the same id is
    // passed to CMultiDocTemplate below. The frame is shown at a fixed 1000 by 700 so every view
    // is painted at the same size.
    TSetting() {
        mfc::gSetString(
            2,
            "Varkon\nVarkon\nVarkon\nSPICE Netlists (*.sp)\n.sp\nVarkon.Document\nSPICE Netlist");
        app = new CWinApp("EditorBench");
        frame = new CMDIFrameWnd;
        frame->LoadFrame(1);
        app->m_pMainWnd = frame;
        frame->GetWidget()->resize(1000, 700);
        frame->ShowWindow(SW_SHOW);
        spice =
            new CMultiDocTemplate(2, RUNTIME_CLASS(qedit::TSpiceDoc), RUNTIME_CLASS(CMDIChildWnd),
                                  RUNTIME_CLASS(qedit::TSpiceEditView));
        app->AddDocTemplate(spice);
    }
    ~TSetting() {
        // Documents are closed before the frame is destroyed. Deferred deletions are then
        // delivered, so widgets scheduled for deletion are gone before the application object is
        // deleted.
        app->CloseAllDocuments(TRUE);
        frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }
    CWinApp* app;
    CMDIFrameWnd* frame;
    CMultiDocTemplate* spice;
};

// Runs pending events and deferred deletions between iterations, with timing paused, so one
// iteration's teardown is not charged to the next.
void Flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each timed iteration opens the file through the application, lets pending events run, and grabs
// the view so it is laid out and painted inside the timed region. Closing is left out of the
// timing.
void BM_OpenNetlist_EditorView(benchmark::State& state) {
    const std::string& path = NetlistPath();
    TSetting setting;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto* doc =
            dynamic_cast<qedit::TEditDocument*>(setting.app->OpenDocumentFile(path.c_str()));
        if (doc == nullptr) {
            state.SkipWithError("the netlist did not open");
            // Returning ends the benchmark after the error, so the view code below never sees a
            // null document.
            return;
        }
        auto* view = dynamic_cast<qedit::TEditView*>(doc->GetFirstView());
        QCoreApplication::processEvents();
        // grab renders the widget into a pixmap, which forces the coloured paint to happen now
        // rather than later.
        const QImage shown = view->GetWidget()->grab().toImage(); // painted, coloured
        benchmark::DoNotOptimize(shown.constBits());
        gOpenMs.push_back(Ms(start));
        state.PauseTiming();
        doc->OnCloseDocument();
        Flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenNetlist_EditorView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// This baseline only reads the file and decodes it from UTF-8; main allows the editor view at most
// ten times this time.
void BM_OpenNetlist_ReadAndDecode(benchmark::State& state) {
    const std::string& path = NetlistPath();
    for (auto _ : state) {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_OpenNetlist_ReadAndDecode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// This is Qt's own editor given the same text and size, run once. main requires the editor view to
// be no slower than it (ratio 1.0).
void BM_OpenNetlist_QPlainTextEdit(benchmark::State& state) {
    const std::string& path = NetlistPath();
    for (auto _ : state) {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        QPlainTextEdit edit;
        edit.resize(1000, 700);
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        edit.show();
        const QImage shown = edit.grab().toImage();
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_OpenNetlist_QPlainTextEdit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The lines are built before any timing starts. textBytes is the divisor of the memory ratio:
// about 60 bytes per line gives roughly 60 MB for a million lines.
void BM_AppendLog_OutputView(benchmark::State& state) {
    std::vector<std::string> lines;
    lines.reserve(kLogLines);
    std::size_t textBytes = 0;
    for (int k = 0; k < kLogLines; ++k) {
        lines.push_back(LogLine(k));
        textBytes += lines.back().size();
    }
    TSetting setting;
    for (auto _ : state) {
        state.PauseTiming();
        // Passing no path to the template creates a new, empty document with its own view.
        auto* doc = dynamic_cast<qedit::TEditDocument*>(setting.spice->OpenDocumentFile(nullptr));
        auto* view = dynamic_cast<qedit::TEditView*>(doc->GetFirstView());
        view->SetReadOnly(TRUE);
        Flush();
        // The heap is measured after the empty view exists and events are flushed, so only the
        // appended text counts.
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& line : lines)
            view->AppendTextAndScroll(line.c_str());
        QCoreApplication::processEvents();
        const QImage shown = view->GetWidget()->grab().toImage();
        benchmark::DoNotOptimize(shown.constBits());
        gAppendMs.push_back(Ms(start));
        state.PauseTiming();
        const std::size_t after = HeapInUse();
        // The size_t subtraction is clamped to 0 when the heap shrank, since it would otherwise
        // wrap. For example, 180 MB of growth over 60 MB of text gives 3.0, which is under the
        // target of 4.0.
        gMemoryRatios.push_back(static_cast<double>(after > before ? after - before : 0) /
                                static_cast<double>(textBytes));
        // The modified state the appends may have set is cleared before the document is closed.
        doc->SetModifiedFlag(FALSE);
        doc->OnCloseDocument();
        Flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendLog_OutputView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// This baseline concatenates the same lines into one string; main allows the log view 50 times its
// time.
void BM_AppendLog_String(benchmark::State& state) {
    std::vector<std::string> lines;
    lines.reserve(kLogLines);
    for (int k = 0; k < kLogLines; ++k)
        lines.push_back(LogLine(k));
    for (auto _ : state) {
        std::string log;
        for (const std::string& line : lines)
            log += line;
        benchmark::DoNotOptimize(log.data());
    }
}
BENCHMARK(BM_AppendLog_String)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Only the worst of the runs is compared, strictly below the target.
void Report(const char* what, const std::vector<double>& values, double target, const char* unit) {
    if (values.empty()) return;
    const double worst = *std::max_element(values.begin(), values.end());
    std::printf("%s: worst %.2f %s of %zu runs (target < %.2f %s): %s\n", what, worst, unit,
                values.size(), target, unit, worst < target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used unless the caller chose one, so the widgets run without a
    // display. QApplication must exist before any benchmark creates widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each entry pairs two benchmark names with a number. The names must match exactly as Google
    // Benchmark forms them, including the iterations and real_time suffixes set at registration.
    const int rc =
        bench::RunWithRatios(argc, argv,
                             {{"BM_OpenNetlist_EditorView/iterations:3/real_time",
                               "BM_OpenNetlist_ReadAndDecode/iterations:3/real_time", 10.0},
                              {"BM_OpenNetlist_EditorView/iterations:3/real_time",
                               "BM_OpenNetlist_QPlainTextEdit/iterations:1/real_time", 1.0},
                              {"BM_AppendLog_OutputView/iterations:3/real_time",
                               "BM_AppendLog_String/iterations:3/real_time", 50.0}});
    Report("opening a 50 MB netlist in a coloured editor view", gOpenMs, kOpenTargetMs, "ms");
    Report("appending 1e6 lines to the log view", gAppendMs, kAppendTargetMs, "ms");
    Report("memory of the appended log, per byte of text", gMemoryRatios, kMemoryTarget, "x");
    std::remove(NetlistPath().c_str());
    return rc;
}
