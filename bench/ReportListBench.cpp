// The simulation manager's report list at size: 10,000 rows of long paths painted page by page
// offscreen, against the framework's plain list painting the same rows. A page's first paint
// fits every cell (paths abbreviated, texts cut); a repaint of a painted page draws what it
// fitted before.
#include "RatioReporter.h"

#include "simulation/CListCtrlVknEx.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kRows = 10000;
constexpr int kListWidth = 760;
constexpr int kListHeight = 600;
constexpr UINT kListId = 1301;

std::string OutputPath(int row) {
    return "/home/designer/projects/chip_" + std::to_string(row % 37) +
           "/analog/blocks/amplifier_stage_" + std::to_string(row % 97) +
           "/simulations/corner_tt_" + std::to_string(row) + "/results/transient_" +
           std::to_string(row) + ".raw";
}

std::string NetlistPath(int row) {
    return "/home/designer/projects/chip_" + std::to_string(row % 37) +
           "/analog/netlists/amplifier_stage_" + std::to_string(row % 97) + "/corner_tt_" +
           std::to_string(row) + "/amplifier_stage_" + std::to_string(row) + "_extracted.sp";
}

// Counts the rows it draws: a paint that drew nothing measured nothing.
class TCountingList : public CListCtrlVknEx {
public:
    long mnDrawn = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override {
        ++mnDrawn;
        CListCtrlVknEx::DrawItem(lpDrawItemStruct);
    }
};

// One list of the rows in a window of its own.
struct TListWindow {
    explicit TListWindow(CListCtrl& list) {
        owner.Create(nullptr, "bench", WS_OVERLAPPED, CRect(0, 0, kListWidth + 20, kListHeight + 20),
                     nullptr, 0);
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS,
                    CRect(0, 0, kListWidth, kListHeight), &owner, kListId);
        list.InsertColumn(0, "Netlist", LVCFMT_LEFT, 160);
        list.InsertColumn(1, "Output", LVCFMT_LEFT, 230);
        list.InsertColumn(2, "Input", LVCFMT_LEFT, 230);
        list.InsertColumn(3, "State", LVCFMT_RIGHT, 90);
        for (int row = 0; row < kRows; ++row) {
            list.InsertItem(row, ("amplifier_stage_" + std::to_string(row) + ".sp").c_str());
            list.SetItemText(row, 1, OutputPath(row).c_str());
            list.SetItemText(row, 2, NetlistPath(row).c_str());
            list.SetItemText(row, 3, row % 3 ? "Finished" : "Running 42 %");
            if (row % 7 == 0) list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        }
        owner.ShowWindow(SW_SHOW);
        view = qobject_cast<QTableView*>(list.GetWidget());
        image = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        Paint(0); // lays the view out
        rowsPerPage = view->rowAt(view->viewport()->height() - 1) + 1;
        pages = rowsPerPage > 0 ? kRows / rowsPerPage : 0;
    }
    ~TListWindow() { owner.DestroyWindow(); }
    void Paint(int page) {
        view->verticalScrollBar()->setValue(page * rowsPerPage);
        view->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }

    CWnd owner;
    QTableView* view = nullptr;
    QImage image;
    int rowsPerPage = 0;
    int pages = 0;
};

// Both lists, made on first use and gone before the application.
struct TLists {
    TCountingList report;
    CListCtrl plain;
    TListWindow reportWindow{report};
    TListWindow plainWindow{plain};
};
std::unique_ptr<TLists> gpLists;

TLists& Lists() {
    if (!gpLists) gpLists = std::make_unique<TLists>();
    return *gpLists;
}
TListWindow& ReportList() {
    return Lists().reportWindow;
}
TListWindow& PlainList() {
    return Lists().plainWindow;
}

long DrawnRows() {
    return Lists().report.mnDrawn;
}

// Paints pages: in turn (first paints), each painted again only after all the others, long
// after its fitted texts were dropped (page 0, painted when the list was made, is left out);
// or one page over and over (repaints).
void PaintPages(benchmark::State& state, TListWindow& window, bool counted, bool inTurn) {
    if (window.pages < 2) {
        state.SkipWithError("the list shows no page of rows");
        return;
    }
    int page = inTurn ? 1 : window.pages / 2;
    if (!inTurn) window.Paint(page);
    for (auto _ : state) {
        const long before = counted ? DrawnRows() : 0;
        window.Paint(page);
        if (counted && DrawnRows() - before < window.rowsPerPage) {
            state.SkipWithError("the rows were not drawn by the list");
            return;
        }
        if (inTurn) page = page + 1 < window.pages ? page + 1 : 1;
    }
}

void BM_FirstPaint_ReportList(benchmark::State& state) {
    PaintPages(state, ReportList(), true, true);
}
void BM_FirstPaint_PlainList(benchmark::State& state) {
    PaintPages(state, PlainList(), false, true);
}
void BM_Repaint_ReportList(benchmark::State& state) {
    PaintPages(state, ReportList(), true, false);
}
void BM_Repaint_PlainList(benchmark::State& state) {
    PaintPages(state, PlainList(), false, false);
}

BENCHMARK(BM_FirstPaint_ReportList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint_PlainList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint_ReportList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint_PlainList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rc =
        bench::RunWithRatios(argc, argv,
                             {{"BM_FirstPaint_ReportList", "BM_FirstPaint_PlainList", 5.0},
                              {"BM_Repaint_ReportList", "BM_Repaint_PlainList", 1.5}});
    gpLists.reset();
    return rc;
}
