// The "Simulation Status" view, its output pane and the manager bar in the started shell, as
// the user meets them: the window's command opens the view; a click on a running job's row
// shows that job's stage, counts and log, which follow the run while another job floods
// output; a double-click on an error line opens the netlist at that line; Save As writes the
// log; a drag on the docked bar's inner edge resizes it; the rows are highlighted across the
// whole list and long paths lose folders from their middle.
#include "tests/app/ShellFixture.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/SysColor.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/TextEditWidget.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimOutputDlg.h"
#include "simulation/TSimStruct.h"

#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace testshell;

// Records the texts a widget paints, where it paints them: what the user reads, apart from
// the fitting code that chose them.
class TTextRecorder final : public QPaintDevice {
public:
    explicit TTextRecorder(QSize size) : mSize(size) {}
    struct TText {
        QPointF at;
        QString text;
    };
    std::vector<TText> mTexts;

    QPaintEngine* paintEngine() const override { return &mEngine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return mSize.width();
        case PdmHeight: return mSize.height();
        case PdmWidthMM: return mSize.width() * 254 / 960;
        case PdmHeightMM: return mSize.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class TEngine final : public QPaintEngine {
    public:
        explicit TEngine(TTextRecorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), mrOwner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) mTransform = state.transform();
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            mrOwner.mTexts.push_back({mTransform.map(p), item.text()});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        Type type() const override { return QPaintEngine::User; }

    private:
        TTextRecorder& mrOwner;
        QTransform mTransform;
    };
    QSize mSize;
    mutable TEngine mEngine{*this};
};

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class StatusViewShellTest : public ShellFixture {
protected:
    TSimOutputDlg* View() { return Frame()->GetStatusView(); }
    TSimManagerBar& Bar() { return Frame()->GetSimManagerBar(); }
    // The list's rows: its own widget, or the view the dialog's item holds.
    QTableView* ListView() {
        QWidget* widget = Bar().List().GetWidget();
        if (auto* view = qobject_cast<QTableView*>(widget)) return view;
        return widget ? widget->findChild<QTableView*>() : nullptr;
    }

    std::string Label(UINT id) {
        CString text;
        View()->GetDlgItemText(static_cast<int>(id), text);
        return text.GetString();
    }

    // The pane's text, line by line, without the empty line after the last line end.
    std::vector<std::string> PaneLines() {
        std::vector<std::string> lines;
        TOutputEditView* pane = View()->GetPaneView();
        for (int i = 0; pane != nullptr && i < pane->GetLineCount(); ++i) lines.push_back(pane->GetLineChars(i).GetString());
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    static std::string LogOf(TSimStruct* job) {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        return job->mpOutputPage ? job->mpOutputPage->msOutputLog.GetString() : std::string();
    }

    TSimStruct* Add(const fs::path& netlist) {
        return Bar().AddSimulation(netlist.string().c_str(), 0, 1, 2, "", false, false,
                                   netlist.parent_path().string().c_str(),
                                   (netlist.parent_path() / (netlist.stem().string() + ".log")).string().c_str(), "", "");
    }

    static bool Ended(TSimStruct* job) {
        const TeSimState state = job->meState.load();
        return state == SimStateFinished || state == SimStateFailed || state == SimStateStopped;
    }

    // A click on the job's row, where the user clicks: on its first cell.
    void ClickRow(TSimStruct* job) {
        const std::ptrdiff_t row = Bar().Queue().IndexOf(job);
        ASSERT_GE(row, 0);
        QTableView* list = ListView();
        ASSERT_NE(list, nullptr);
        const QRect cell = list->visualRect(list->model()->index(static_cast<int>(row), 0));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }

    static void WriteNetlist(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Deep enough that the list's input column cannot show the whole path.
    fs::path Deep() const {
        return mFolder / "projects" / "chip_alpha" / "analog" / "blocks" / "amplifier_stage" / "simulations" /
               "corner_typical_typical" / "netlists";
    }
};

TEST_F(StatusViewShellTest, TheShownJobFollowsItsRunWhileAnotherFloodsAndAnErrorLineOpensTheNetlistAtItsLine) {
    ASSERT_TRUE(Start());
    // Jobs of their own processes, run side by side.
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", 1);
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "Concurrency", 3);
    Frame()->GetWidget()->resize(1200, 800);
    // The user's window has the input: a click gives a control the focus.
    Frame()->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()->GetWidget()));

    // The window's command shows the view.
    ASSERT_NE(View(), nullptr);
    EXPECT_FALSE(View()->GetParentFrame()->IsWindowVisible());
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    ASSERT_TRUE(View()->GetParentFrame()->IsWindowVisible());
    ASSERT_NE(View()->GetPaneView(), nullptr);

    const std::string rc = ReadFile(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp");
    const std::size_t titleEnd = rc.find('\n') + 1;
    // Held before its analysis until the test has seen it running and shown.
    const fs::path watched = Deep() / "watched.sp";
    WriteNetlist(watched, rc.substr(0, titleEnd) + "*#standin delay=15000\n" + rc.substr(titleEnd));
    // Tens of thousands of log lines: every time point printed.
    const fs::path flood = mFolder / "flood.sp";
    WriteNetlist(flood, "flood of output\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n"
                        ".control\ntran 5n 20u\nprint v(out)\n.endc\n.end\n");

    // A job held in its delay, then one that floods its log; each start selects and shows the
    // job that started.
    TSimStruct* shown = Add(watched);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(WaitFor([&] { return shown->meState.load() == SimStateRunning; }));
    TSimStruct* flooding = Add(flood);
    ASSERT_NE(flooding, nullptr);
    ASSERT_TRUE(WaitFor([&] { return flooding->meState.load() == SimStateRunning; }));
    if (!View()->GetParentFrame()->IsWindowVisible())
        Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    ASSERT_TRUE(View()->GetParentFrame()->IsWindowVisible());

    // The user picks the held job while the other floods.
    ASSERT_EQ(shown->meState.load(), SimStateRunning) << "the held job ended before it was picked";
    ClickRow(shown);
    {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        ASSERT_EQ(View()->GetCurrentPage(), shown->mpOutputPage);
    }
    EXPECT_EQ(Label(TSimOutputDlg::IDC_INPUT_NAME), "watched.sp");
    // Held in its delay after parsing: the stage and the counts it reported show.
    EXPECT_TRUE(WaitFor([&] { return Label(TSimOutputDlg::IDC_STAGE) == "Parsing netlist"; }))
        << Label(TSimOutputDlg::IDC_STAGE);
    EXPECT_EQ(Label(TSimOutputDlg::IDC_DEVICES), "3");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_PASSIVE), "2");
    EXPECT_TRUE(WaitFor([&] { return PaneLines() == Lines(LogOf(shown)); }, 10000));

    // The row is highlighted across the whole list, beyond its last column.
    {
        QTableView* list = ListView();
        const int row = static_cast<int>(Bar().Queue().IndexOf(shown));
        const QRect cells = list->visualRect(list->model()->index(row, 0));
        const int right = list->viewport()->width() - 3;
        ASSERT_LT(list->horizontalHeader()->length(), right) << "the columns fill the list";
        const QImage image = list->viewport()->grab().toImage();
        const QColor highlight = mfc::gToQColor(GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_EQ(image.pixelColor(cells.left() + 2, cells.center().y()).rgb(), highlight.rgb())
            << "selected, focused: " << Bar().List().GetItemState(row, LVIS_SELECTED) << " "
            << list->hasFocus();
        EXPECT_EQ(image.pixelColor(right, cells.center().y()).rgb(), highlight.rgb());
        // Below the rows nothing is highlighted.
        EXPECT_NE(image.pixelColor(right, cells.bottom() + cells.height() + 2).rgb(), highlight.rgb());

        // Its input path keeps its file name and loses folders from its middle.
        TTextRecorder recorder(list->viewport()->size());
        list->viewport()->render(&recorder);
        std::vector<std::string> rowTexts;
        for (const auto& text : recorder.mTexts)
            if (text.at.y() >= cells.top() && text.at.y() <= cells.bottom() + 1) rowTexts.push_back(text.text.toStdString());
        const std::string full = watched.string();
        bool abbreviated = false;
        for (const std::string& text : rowTexts) {
            EXPECT_NE(text, full);
            if (text.find("...") != std::string::npos && text.size() < full.size() && text.front() == '/' &&
                text.size() > 11 && text.compare(text.size() - 11, 11, "/watched.sp") == 0)
                abbreviated = true;
        }
        EXPECT_TRUE(abbreviated) << ::testing::PrintToString(rowTexts);
    }

    // The other job's flood never reaches the pane.
    ASSERT_TRUE(WaitFor([&] { return Ended(shown) && Ended(flooding); }, 180000));
    EXPECT_EQ(shown->meState.load(), SimStateFinished);
    EXPECT_EQ(flooding->meState.load(), SimStateFinished);
    EXPECT_GT(Lines(LogOf(flooding)).size(), 3000u);
    // The shown job's fields followed its run without another click.
    EXPECT_TRUE(WaitFor([&] { return PaneLines() == Lines(LogOf(shown)); }, 10000));
    EXPECT_EQ(PaneLines(), Lines(LogOf(shown)));
    ASSERT_FALSE(PaneLines().empty());
    EXPECT_EQ(PaneLines().back().rfind("Simulation completed", 0), 0u) << PaneLines().back();
    EXPECT_EQ(Label(TSimOutputDlg::IDC_STAGE), "Simulation completed");
    EXPECT_FALSE(Label(TSimOutputDlg::IDC_NODES).empty());
    EXPECT_NE(Label(TSimOutputDlg::IDC_NODES), "0");

    // A job the simulator reports an error for, at a line of its netlist.
    const fs::path broken = mFolder / "broken.sp";
    WriteNetlist(broken, "broken divider\n*#standin fail=Error : \"broken.sp\" line 4 the value of R2 is out of range\n"
                         "V1 in 0 DC 1\nR2 in out 1k\nR3 out 0 1k\n.op\n.end\n");
    TSimStruct* failing = Add(broken);
    ASSERT_NE(failing, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Ended(failing); }));
    EXPECT_EQ(failing->meState.load(), SimStateFailed);
    ClickRow(failing);
    ASSERT_TRUE(WaitFor([&] { return PaneLines() == Lines(LogOf(failing)); }, 10000));
    const std::vector<std::string> log = PaneLines();
    int errorLine = -1;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find("Error : \"broken.sp\" line 4 ") != std::string::npos) errorLine = static_cast<int>(i);
    ASSERT_GE(errorLine, 0) << ::testing::PrintToString(log);

    // The user points at the error line (a click puts the caret where it lands) and double-clicks.
    qedit::TTextEditWidget* paneWidget = View()->GetPaneView()->GetEditWidget();
    ASSERT_NE(paneWidget, nullptr);
    QWidget* lines = paneWidget->viewport();
    // The error is near the end of a long log: the user goes there first.
    paneWidget->setFocus();
    QTest::keyClick(paneWidget, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return paneWidget->verticalScrollBar()->value() > 0; }));
    QPoint onError(-1, -1);
    for (int y = 1; y < lines->height() && onError.y() < 0; y += 2) {
        QTest::mouseClick(lines, Qt::LeftButton, {}, QPoint(lines->width() / 3, y));
        if (View()->GetPaneView()->GetCursorPos().y == errorLine) onError = QPoint(lines->width() / 3, y);
    }
    ASSERT_GE(onError.y(), 0) << "the error line is not in view";
    QTest::mouseDClick(lines, Qt::LeftButton, {}, onError);

    qedit::TEditDocument* source = Frame()->GetActiveEditDocument();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(fs::path(source->GetPathName().GetString()), broken);
    auto* sourceView = dynamic_cast<qedit::TEditView*>(source->GetFirstView());
    ASSERT_NE(sourceView, nullptr);
    const int caret = sourceView->GetCursorPos().y;
    EXPECT_EQ(std::string(sourceView->GetLineChars(caret).GetString()), "R2 in out 1k");
    EXPECT_TRUE(sourceView->GetEditWidget()->GetBuffer()->GetLineFlags(caret) & qedit::LF_BOOKMARK);
    // No message but the simulator's failure reached the user.
    for (const std::string& text : mpBoxes->mTexts)
        EXPECT_NE(text.find("line 4 the value of R2 is out of range"), std::string::npos) << text;
    mpBoxes->mTexts.clear();

    // Save As from the status view writes its log where the user says.
    // The user brings the status view to the front again.
    if (!View()->GetParentFrame()->IsWindowVisible())
        Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    ASSERT_TRUE(View()->GetParentFrame()->IsWindowVisible());
    Frame()->MDIActivate(View()->GetParentFrame());
    ASSERT_EQ(Frame()->MDIGetActive(), View()->GetParentFrame());
    const fs::path saved = mFolder / "saved log.txt";
    mfc::TFileDialogHook previous = mfc::gSetFileDialogHook([&](CFileDialog&, std::vector<CString>& paths) -> INT_PTR {
        paths = {CString(saved.string().c_str())};
        return IDOK;
    });
    Frame()->SendMessage(WM_COMMAND, ID_FILE_SAVE_AS, 0);
    mfc::gSetFileDialogHook(previous);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(Lines(ReadFile(saved)), Lines(LogOf(failing)));
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

TEST_F(StatusViewShellTest, ADragOnTheDockedBarsInnerEdgeResizesItThroughItsRules) {
    ASSERT_TRUE(Start());
    Frame()->GetWidget()->resize(1200, 800);
    TSimManagerBar& bar = Bar();
    if (!bar.IsVisible()) Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_MANAGER, 0);
    ASSERT_TRUE(bar.IsVisible());
    ASSERT_EQ(bar.GetDockSide(), TeDockSide::Bottom);
    QWidget* barWidget = bar.GetWidget();
    QWidget* grip = barWidget->findChild<QWidget*>("ResizableBarGrip");
    ASSERT_NE(grip, nullptr);
    ASSERT_TRUE(WaitFor([&] { return grip->isVisible(); }, 10000));
    const int before = bar.GetCurrentSize().cy;
    ASSERT_TRUE(WaitFor([&] { return barWidget->height() == before; }, 10000)) << barWidget->height() << " " << before;

    struct TDrag {
        int by;        // pixels up (negative: down)
        bool applied;  // whether the release sizes the bar
    };
    // Up by 60; down past the bar's bottom, which no size fits.
    for (const TDrag drag : {TDrag{60, true}, TDrag{-(before + 120), false}}) {
        SCOPED_TRACE(drag.by);
        const int height = barWidget->height();
        const QPoint press = grip->rect().center();
        QTest::mousePress(grip, Qt::LeftButton, {}, press);
        ASSERT_TRUE(bar.IsTracking());
        QWidget* grabber = QWidget::mouseGrabber();
        ASSERT_EQ(grabber, barWidget);
        ASSERT_TRUE(barWidget->isAncestorOf(grip));
        const QPoint start = barWidget->mapFromGlobal(grip->mapToGlobal(press));
        const QPoint end = start - QPoint(0, drag.by);
        SendMouse(grabber, QEvent::MouseMove, end, Qt::LeftButton);
        QWidget* tracker = Frame()->GetWidget()->findChild<QWidget*>("ResizableBarTracker");
        ASSERT_NE(tracker, nullptr);
        EXPECT_TRUE(tracker->isVisible());
        SendMouse(grabber, QEvent::MouseButtonRelease, end, Qt::NoButton);
        EXPECT_FALSE(bar.IsTracking());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_FALSE(tracker->isVisible());
        const int expected = drag.applied ? height - end.y() : height;
        EXPECT_EQ(bar.GetCurrentSize().cy, expected);
        EXPECT_TRUE(WaitFor([&] { return barWidget->height() == expected; }, 10000)) << barWidget->height();
    }
}

} // namespace
