// Starting the workbench, measured in this process on the offscreen platform:
// - start-up: TVarkonApp::InitInstance as the program runs it, then the event loop until its
//   first idle pass has updated the shown window's bars, against a bare QMainWindow with a
//   QMdiArea, two toolbars made from the same PNG strips and a status bar, shown at the size the
//   workbench's window starts with and run to its first idle moment the same way. Painting grows
//   with the area, so windows of two sizes would compare their sizes too. Target: at most 4
//   times.
// - a file for the running workbench: a second start's command line handed over the bus to the
//   running instance until the file is open there, against a cold start that opens the file
//   from its command line. Target: at most 0.3 times. Neither side counts the loading of the
//   program itself, which a second process pays on both sides alike.
// Both are timed by the clock on the wall: start-up reads and writes the profile and files, and
// the hand-over waits on another thread.
#include "RatioReporter.h"
#include "StartedShell.h"

#include "app/MainFrameResources.h"
#include "app/SingleInstance.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/ProcessArguments.h"
#include "platform/qctrl/ToolBarPng.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QPixmap>
#include <QSize>
#include <QStatusBar>
#include <QToolBar>

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder of this run, removed by main.
const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "varkon-bench-XXXXXX").string();
        return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }();
    return folder;
}

const std::string& NetlistPath() {
    static const std::string path = [] {
        const fs::path target = WorkFolder() / "rc_transient.sp";
        fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp", target, fs::copy_options::overwrite_existing);
        return target.string();
    }();
    return path;
}

// The command line a start sees: the program alone, or with the netlist.
struct TArguments {
    explicit TArguments(std::vector<std::string> args) : mStore(std::move(args)) {
        for (std::string& arg : mStore) mPointers.push_back(arg.data());
        mPointers.push_back(nullptr);
        mfc::gSetArguments(static_cast<int>(mStore.size()), mPointers.data());
    }
    ~TArguments() { mfc::gSetArguments(0, nullptr); }
    std::vector<std::string> mStore;
    std::vector<char*> mPointers;
};

// Runs the event loop until the dispatcher is about to wait: the application's idle pass is
// connected to the same moment earlier, so it has run when this returns.
void RunToFirstIdle() {
    QEventLoop loop;
    QObject context;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context,
                     [&loop] { loop.quit(); });
    loop.exec();
}

using bench::TStartedShell;

bool IsOpen(TVarkonApp& app, const std::string& path) {
    return app.FindOpenDocument(CStringU(path.c_str())) != nullptr;
}

void CloseDocument(TVarkonApp& app, const std::string& path) {
    if (CDocument* document = app.FindOpenDocument(CStringU(path.c_str()))) document->OnCloseDocument();
    bench::gFlushDeletes();
}

void BM_Startup_Workbench(benchmark::State& state) {
    TArguments arguments({"varkon"});
    for (auto _ : state) {
        TStartedShell shell;
        if (!shell.Start()) {
            state.SkipWithError("the workbench did not start");
            break;
        }
        RunToFirstIdle();
        state.PauseTiming();
        const QSize size = shell.App().GetMainFrame()->GetWidget()->size();
        shell.Close();
        if (size != QSize(mfc::kDefaultFrameWidth, mfc::kDefaultFrameHeight)) {
            state.SkipWithError("the window is not at the size the bare window is shown at");
            break;
        }
        state.ResumeTiming();
    }
    if (bench::gnMessageBoxes.load() != 0) state.SkipWithError("a message box came up");
}
BENCHMARK(BM_Startup_Workbench)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The toolbar's buttons from its normal and disabled strips at 16 pixels.
void AddStripToolBar(QMainWindow& window, UINT toolBar) {
    QToolBar* bar = window.addToolBar(QString::number(toolBar));
    const QImage normal = qctrl::gLoadPngResource(app::gToolBarStrip(toolBar, 16, false));
    const QImage disabled = qctrl::gLoadPngResource(app::gToolBarStrip(toolBar, 16, true));
    const int size = normal.height();
    for (int i = 0; size > 0 && (i + 1) * size <= normal.width(); ++i) {
        QIcon icon(QPixmap::fromImage(normal.copy(i * size, 0, size, size)));
        if ((i + 1) * size <= disabled.width())
            icon.addPixmap(QPixmap::fromImage(disabled.copy(i * size, 0, size, size)), QIcon::Disabled);
        bar->addAction(icon, QString());
    }
    bar->setIconSize(QSize(size, size));
}

void BM_Startup_BareMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        auto window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QMdiArea(window.get()));
        AddStripToolBar(*window, app::kStandardToolBar);
        AddStripToolBar(*window, app::kSimulationToolBar);
        window->statusBar()->showMessage("Ready");
        window->resize(mfc::kDefaultFrameWidth, mfc::kDefaultFrameHeight);
        window->show();
        RunToFirstIdle();
        if (window->findChildren<QToolBar*>().size() != 2 || window->findChildren<QToolBar*>()[0]->actions().isEmpty()) {
            state.SkipWithError("the strips did not load");
            break;
        }
        state.PauseTiming();
        window.reset();
        bench::gFlushDeletes();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Startup_BareMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_OpenFile_HandedToRunningInstance(benchmark::State& state) {
    TArguments arguments({"varkon"});
    TStartedShell shell;
    if (!shell.Start()) {
        state.SkipWithError("the workbench did not start");
        return;
    }
    RunToFirstIdle();
    const std::string netlist = NetlistPath();
    for (auto _ : state) {
        // The second start's part, on a thread of its own: it waits for the answer while the
        // running instance opens the file on this thread.
        QEventLoop loop;
        std::atomic<bool> taken{false};
        std::thread second([&] {
            taken = app::gHandOverToRunningInstance({"varkon", netlist}, WorkFolder().string());
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        second.join();
        if (!taken || !IsOpen(shell.App(), netlist)) {
            state.SkipWithError("the running instance did not open the file");
            break;
        }
        state.PauseTiming();
        CloseDocument(shell.App(), netlist);
        state.ResumeTiming();
    }
    if (bench::gnMessageBoxes.load() != 0) state.SkipWithError("a message box came up");
}
BENCHMARK(BM_OpenFile_HandedToRunningInstance)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_OpenFile_ColdStart(benchmark::State& state) {
    TArguments arguments({"varkon", NetlistPath()});
    for (auto _ : state) {
        TStartedShell shell;
        if (!shell.Start() || !IsOpen(shell.App(), NetlistPath())) {
            state.SkipWithError("the cold start did not open the file");
            break;
        }
        state.PauseTiming();
        shell.Close();
        state.ResumeTiming();
    }
    if (bench::gnMessageBoxes.load() != 0) state.SkipWithError("a message box came up");
}
BENCHMARK(BM_OpenFile_ColdStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    bench::gPrepareShellEnvironment();
    QApplication qtApp(argc, argv);
    bench::gPointShellAtTheBuild();
    if (WorkFolder().empty()) return 1;
    const int rc = bench::RunWithRatios(argc, argv,
                                        {{"BM_Startup_Workbench/iterations:10/real_time",
                                          "BM_Startup_BareMainWindow/iterations:10/real_time", 4.0},
                                         {"BM_OpenFile_HandedToRunningInstance/iterations:10/real_time",
                                          "BM_OpenFile_ColdStart/iterations:10/real_time", 0.3}},
                                        3);
    std::error_code ignored;
    fs::remove_all(WorkFolder(), ignored);
    return rc;
}
