// The "Simulation Status" view as the shell makes it: a form in an MDI child frame whose window
// handle the records post their status messages to, with the output pane's document, frame and
// view inside it.
#include "simulation/TSimOutputDlg.h"

#include "tests/platform/FrameworkTestSupport.h"
#include "tests/simulation/FakeShell.h"
#include "tests/support/TempFolder.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/qctrl/Controls.h"
#include "platform/qedit/Printing.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/COutputChildFrame.h"
#include "simulation/TOutputEditDoc.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Exists only so the document template can create a document at run time; it adds nothing to
// CDocument.
class TStatusDocument : public CDocument {
    DECLARE_DYNCREATE(TStatusDocument)
};
IMPLEMENT_DYNCREATE(TStatusDocument, CDocument)

// The main window: counts the "Simulation Status" commands that reach it.
class TMainFrame : public CMDIFrameWnd {
public:
    void OnSimulationStatus() { ++mnStatusCommands; }
    int mnStatusCommands = 0;
    DECLARE_MESSAGE_MAP()
};
// Routes the status command to the counter, and the close test expects exactly one.
BEGIN_MESSAGE_MAP(TMainFrame, CMDIFrameWnd)
ON_COMMAND(simulation::kCommandSimulationStatus, &TMainFrame::OnSimulationStatus)
END_MESSAGE_MAP()

struct TShellApp : testsupport::TFakeApp {
    // Forwards to the platform pump, so the presenter's pump after an append dispatches real
    // queued messages.
    bool PumpMessage() override { return win::gPumpMessage() != FALSE; }
    CDocument* OpenDocumentFile(const CStringU& path) override {
        opened.push_back(path.ToAnsi().GetString());
        return &document;
    }
    // Records the proposed name. An empty answer, or an open dialog, acts as a cancel; otherwise
    // the name is replaced by the answer.
    bool DoPromptFileName(CString& fileName, UINT, DWORD, bool openFileDialog, CDocTemplate*) override {
        prompts.push_back(fileName.GetString());
        if (answer.empty() || openFileDialog) return false;
        fileName = answer.c_str();
        return true;
    }
    std::vector<std::string> opened;
    std::vector<std::string> prompts;
    std::string answer;
    TStatusDocument document;
};

int gHookLine = -1;
bool RecordingHook(CDocument*, int line) {
    gHookLine = line;
    return true;
}

// Dispatches the Windows-style queue until it is empty, then runs Qt's pending events once, so
// posted status messages and the repaints they cause are done.
void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) win::gDispatchPending();
    QCoreApplication::processEvents();
}

class StatusView : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application must exist before any frame or widget is made.
        test::gEnsureQtApplication();
        simulation::gSetAppServices(&mApp);
        mpApp = new CWinApp("StatusViewTest");
        mpMain = new TMainFrame;
        ASSERT_TRUE(mpMain->LoadFrame(500));
        mpApp->m_pMainWnd = mpMain;
        mpMain->GetWidget()->resize(1100, 800);
        mpMain->ShowWindow(SW_SHOW);
        mpTemplate = new CMultiDocTemplate(10, RUNTIME_CLASS(TStatusDocument), RUNTIME_CLASS(COutputChildFrame),
                                           RUNTIME_CLASS(TSimOutputDlg));
        mpApp->AddDocTemplate(mpTemplate);
        // A null path makes a new untitled document, together with its child frame and the form
        // view the template names.
        CDocument* doc = mpTemplate->OpenDocumentFile(nullptr);
        ASSERT_NE(doc, nullptr);
        POSITION pos = doc->GetFirstViewPosition();
        mpView = pos ? dynamic_cast<TSimOutputDlg*>(doc->GetNextView(pos)) : nullptr;
        ASSERT_NE(mpView, nullptr);
        mpFrame = dynamic_cast<COutputChildFrame*>(mpView->GetParentFrame());
        ASSERT_NE(mpFrame, nullptr);
        // Records added later copy their post target from here; the first test checks that copy.
        mApp.main.mhStatusView = mpView->m_hWnd;
        ASSERT_NE(mpView->GetPaneView(), nullptr);
    }
    void TearDown() override {
        // Documents close while the main window still exists, and deferred deletes run before the
        // application goes. The jobs are cleared only after the views, and with them the pages
        // that point at the jobs, are gone.
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
        mJobs.clear();
        simulation::gSetSourceLineHook(nullptr);
        simulation::gSetAppServices(nullptr);
    }
    TOutputPage* AddJobPage(const char* netlist) {
        TOutputPage* page = mpView->AddPage();
        auto job = std::make_unique<TSimStruct>(page);
        job->msNetlist = netlist;
        job->msOutputFile = "/w/top.out";
        page->mpJob = job.get();
        mJobs.push_back(std::move(job));
        return page;
    }
    std::string Label(UINT id) {
        CString text;
        mpView->GetDlgItemText(static_cast<int>(id), text);
        return text.GetString();
    }
    // Empty lines are skipped, so line ends and a trailing blank line do not count.
    std::vector<std::string> PaneLines() {
        std::vector<std::string> lines;
        TOutputEditView* view = mpView->GetPaneView();
        for (int i = 0; i < view->GetLineCount(); ++i)
            if (view->GetLineLength(i) > 0) lines.emplace_back(view->GetLineChars(i).GetString());
        return lines;
    }

    TShellApp mApp;
    CWinApp* mpApp = nullptr;
    TMainFrame* mpMain = nullptr;
    CMultiDocTemplate* mpTemplate = nullptr;
    TSimOutputDlg* mpView = nullptr;
    COutputChildFrame* mpFrame = nullptr;
    std::vector<std::unique_ptr<TSimStruct>> mJobs;
};

TEST_F(StatusView, RecordsPostToTheViewWhichShowsOnlyTheShownRecord) {
    TOutputPage* shown = AddJobPage("/w/amp.sp");
    TOutputPage* other = AddJobPage("/w/other.sp");
    EXPECT_EQ(shown->mhStatusView, mpView->m_hWnd);
    shown->AppendOutput(CStringU("loaded before\n"));
    mpView->SetPage(shown);
    EXPECT_EQ(Label(TSimOutputDlg::IDC_INPUT_NAME), "amp.sp");
    // Zero counts: no captions and no temperature, even with a temperature text.
    shown->SetTemperature(27);
    Drain();
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES_CAPTION), "");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_TEMPERATURE), "");

    shown->SetStage(CStringU("Transient analysis"));
    shown->SetProgressText(CStringU("50 %"));
    shown->SetNodeCount(12);
    shown->SetControlledSourceCount(3);
    shown->AppendOutput(CStringU("Warning : \"amp.sp\" line 7 x\n"));
    other->SetStage(CStringU("not shown"));
    other->SetNodeCount(99);
    other->AppendOutput(CStringU("other log\n"));
    Drain();
    EXPECT_EQ(Label(TSimOutputDlg::IDC_STAGE), "Transient analysis");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_PROGRESS), "50 %");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES_CAPTION), "Total nodes:");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES), "12");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_CONTROLLED), "3");
    // Devices were never set, yet the field shows 0, because a nonzero count makes the whole block
    // visible.
    EXPECT_EQ(Label(TSimOutputDlg::IDC_DEVICES), "0");
    EXPECT_FALSE(Label(TSimOutputDlg::IDC_TEMPERATURE).empty());
    // The loaded log is not appended twice, and the other record's output stays out.
    EXPECT_EQ(PaneLines(), (std::vector<std::string>{"loaded before", "Warning : \"amp.sp\" line 7 x"}));

    // Selecting the other record shows its latest values.
    mpView->SetPage(other);
    EXPECT_EQ(Label(TSimOutputDlg::IDC_INPUT_NAME), "other.sp");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_STAGE), "not shown");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES), "99");
    EXPECT_EQ(PaneLines(), (std::vector<std::string>{"other log"}));
    mpView->SetPage(nullptr);
    EXPECT_EQ(Label(TSimOutputDlg::IDC_INPUT_NAME), "");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES), "");
    EXPECT_TRUE(PaneLines().empty());
}

TEST_F(StatusView, CloseOnlyHidesAndAsksTheMainWindow) {
    TOutputPage* page = AddJobPage("/w/amp.sp");
    mpView->SetPage(page);
    // Closing the frame from its system menu becomes the status command to the main window once
    // the queue is drained.
    mpFrame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    Drain();
    EXPECT_EQ(mpMain->mnStatusCommands, 1);
    // WM_CLOSE only hides the form; its window, its record and the shown record all remain.
    mpView->SendMessage(WM_CLOSE);
    EXPECT_FALSE(mpView->IsWindowVisible());
    EXPECT_TRUE(mpView->GetSafeHwnd() != nullptr);
    EXPECT_EQ(mpView->GetPageCount(), 1u);
    EXPECT_EQ(mpView->GetCurrentPage(), page);
    // Removing records in bulk spares the shown one, which only loses its job.
    TOutputPage* other = AddJobPage("/w/other.sp");
    mpView->RemovePages({page, other});
    EXPECT_EQ(mpView->GetPageCount(), 1u);
    EXPECT_EQ(mpView->GetCurrentPage(), page);
    EXPECT_TRUE(page->GetInputFile().IsEmpty());
    // The frame is never smaller than the form's frame box allows.
    const CSize minimum = mpView->GetMinimumFrameSize();
    EXPECT_GT(minimum.cx, 0);
    EXPECT_EQ(mpFrame->GetWidget()->minimumWidth(), minimum.cx);
    EXPECT_EQ(mpFrame->GetWidget()->minimumHeight(), minimum.cy);
}

TEST_F(StatusView, ItsPlacementIsWrittenWhenTheFrameGoes) {
    // Every view of these tests writes it when it goes; the width tells this one's.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    mpFrame->ActivateFrame(SW_SHOWNORMAL);
    // The width 901 is unusual enough to tell this view's saved placement from that of any other
    // test.
    mpFrame->GetWidget()->resize(901, 655);
    mpApp->CloseAllDocuments(TRUE);
    test::gFlushDeletes();
    ASSERT_NE(gReadWindowPlacement(&placement, "Simulation Status"), 0);
    EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 901);
}

TEST_F(StatusView, DoubleClickOnAnErrorLineOpensItsSourceAtTheLine) {
    simulation::gSetSourceLineHook(&RecordingHook);
    TOutputPage* page = AddJobPage("/w/top.sp");
    page->AppendOutput(CStringU("plain line\nError : \"sub.inc\" line 12 unknown model\n"));
    mpView->SetPage(page);
    TOutputEditView* pane = mpView->GetPaneView();
    struct TCase {
        int line;
        bool opens;
        const char* path;
    };
    for (const TCase& c : {TCase{1, true, "/w/sub.inc"}, TCase{0, false, ""}}) {
        mApp.opened.clear();
        gHookLine = -1;
        // The cursor is put on the tested line, and the double click then acts on that line.
        pane->SetCursorPos(CPoint(2, c.line));
        pane->OnLButtonDblClk(0, CPoint(2, 2));
        EXPECT_EQ(mApp.opened, c.opens ? std::vector<std::string>{c.path} : std::vector<std::string>{}) << c.line;
        EXPECT_EQ(gHookLine, c.opens ? 12 : -1) << c.line;
    }
}

TEST_F(StatusView, SaveAsWritesTheLogWhereTheUserChoseAndAFailureWritesNothing) {
    testsupport::TTempFolder folder;
    TOutputPage* page = AddJobPage("/w/top.sp");
    page->AppendOutput(CStringU("first\nSimulation completed\n"));
    mpView->SetPage(page);

    // Cancelled: nothing is written.
    EXPECT_FALSE(mpView->GetPane().SaveAs());
    ASSERT_EQ(mApp.prompts.size(), 1u);

    // A folder that does not exist: the save fails, reports it and creates nothing.
    mApp.answer = folder / "no/such/run.log";
    // The failure is reported once through the application's errors.
    EXPECT_FALSE(mpView->GetPane().SaveAs());
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
    EXPECT_EQ(mApp.Errors().size(), 1u);

    const std::string target = folder / "run.log";
    // The old content must be replaced completely; the written bytes use \r\n line ends.
    std::ofstream(target) << "old";
    mApp.answer = target;
    ASSERT_TRUE(mpView->GetPane().SaveAs());
    std::stringstream written;
    written << std::ifstream(target, std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), "first\r\nSimulation completed\r\n");
    // After a successful save the pane's document takes the chosen path.
    EXPECT_EQ(std::string(mpView->GetPane().GetDocument()->GetPathName().GetString()), target);
}

// The view's print command reaches the pane: the log comes out on the printer (a PDF file here).
TEST_F(StatusView, PrintCommandPrintsThePanesLog) {
    testsupport::TTempFolder folder;
    const std::string pdf = folder / "log.pdf";
    TOutputPage* page = AddJobPage("/w/top.sp");
    page->AppendOutput(CStringU("first\nSimulation completed\n"));
    mpView->SetPage(page);
    std::vector<qedit::TePrintDialog> dialogs;
    // Replaces the dialog: it records which dialog was asked for, sends the printer to a PDF file
    // and accepts.
    qedit::gSetPrintDialogHook([&](qedit::TePrintDialog kind, QPrinter& printer, const std::function<void(QPrinter&)>&) {
        dialogs.push_back(kind);
        qedit::gSetPdfOutput(printer, pdf.c_str());
        return true;
    });
    mpView->OnCmdMsg(ID_FILE_PRINT, CN_COMMAND, nullptr, nullptr);
    // Both the hook and the PDF output are reset so later printing is unaffected.
    qedit::gSetPrintDialogHook(nullptr);
    qedit::gSetPdfOutput(qedit::gGetPrinter(), nullptr);
    EXPECT_EQ(dialogs, std::vector<qedit::TePrintDialog>{qedit::TePrintDialog::Print});
    std::ifstream printed(pdf, std::ios::binary);
    std::string head(5, '\0');
    printed.read(head.data(), 5);
    // Any PDF file begins with these five bytes, which shows the printer wrote a file.
    EXPECT_EQ(head, "%PDF-");
}

// Rows of an image, top to bottom, reduced to the distinct colour bands they show: 'b' for a
// row with blue text, 'r' for red; consecutive rows of one colour count once.
std::string ColourBands(const QImage& image, const QRect& area) {
    std::string bands;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int blue = 0, red = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts only when one channel is strong and the other two are weak. Blue wins
            // over red in a row that has both, so rows b, b, r, b give "brb".
            if (c.blue() > 160 && c.red() < 90 && c.green() < 90) ++blue;
            if (c.red() > 160 && c.blue() < 90 && c.green() < 90) ++red;
        }
        const char band = blue > 0 ? 'b' : (red > 0 ? 'r' : '\0');
        if (band && (bands.empty() || bands.back() != band)) bands += band;
    }
    return bands;
}

TEST_F(StatusView, GrabShowsTheBlueNameCountsAndTheColouredLog) {
    TOutputPage* page = AddJobPage("/w/amplifier.sp");
    page->SetNodeCount(42);
    page->AppendOutput(CStringU("Circuit: amplifier\nWarning : \"amp.sp\" line 7 clipped\n"
                                "Error : \"amp.sp\" line 9 unknown\nSimulation completed\n"));
    mpView->SetPage(page);
    mpFrame->ActivateFrame(SW_SHOWNORMAL);
    mpFrame->GetWidget()->resize(900, 650);
    Drain();
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES), "42");

    const QImage form = mpView->GetWidget()->grab().toImage();
    CRect name;
    mpView->GetDlgItem(TSimOutputDlg::IDC_INPUT_NAME)->GetWindowRect(&name);
    // The label's rectangle is turned from screen coordinates into the form's own, so it matches
    // pixels in the grabbed image.
    mpView->ScreenToClient(&name);
    EXPECT_EQ(ColourBands(form, QRect(name.left, name.top, name.Width(), name.Height())), "b");

    QWidget* pane = mpView->GetPaneView()->GetWidget();
    const QImage log = pane->grab().toImage();
    // Plain text draws no band; the warning is blue, the error red, the final status blue again.
    EXPECT_EQ(ColourBands(log, log.rect()), "brb");
}

// Drains the GUI queue until the condition holds; the limit only ends a failing test.
bool WaitFor(const std::function<bool()>& condition) {
    // Sixty seconds bounds a hung run; a passing run ends as soon as the condition holds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Drain();
        // The pause gives the engine's threads time to post between drains.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(StatusView, StandInRunShowsItsStageCountsAndLog) {
    simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
    mApp.jobManager = std::make_unique<TJobMgr>();
    auto engines = std::make_shared<TEngines>();
    mApp.SetEngines(engines);
    testsupport::TTempFolder folder;
    const std::string netlist = folder / "rc_transient.sp";
    std::filesystem::copy_file(std::string(VARKON_EXAMPLES_DIR) + "/rc_transient.sp", netlist);

    TOutputPage* page = mpView->AddPage();
    // The job lives on the stack. The page's pointer to it is cleared under the lock further down,
    // before the job goes out of scope.
    TSimStruct job(page);
    job.msNetlist = netlist.c_str();
    job.meEngineType = EngineTypeLocalProcess;
    page->mpJob = &job;
    mpView->SetPage(page);
    ASSERT_TRUE(engines->Run(&job));
    // The result is asserted only after the cleanup below, so a failed run still stops its engine
    // and frees the job.
    const bool completed = WaitFor([&] {
        return Label(TSimOutputDlg::IDC_STAGE) == "Simulation completed" && !PaneLines().empty() &&
               PaneLines().back().rfind("Simulation completed", 0) == 0;
    });
    EXPECT_TRUE(WaitFor([&] { return !engines->IsAnyRunning(); }));
    // The job leaves the manager before the engines and the manager are released.
    mApp.jobManager->RemoveJob(&job);
    mApp.SetEngines(nullptr);
    engines.reset();
    mApp.jobManager.reset();
    Drain(); // what the run posted last
    std::vector<std::string> log;
    {
        // The status lock keeps the output log stable while it is read and mpJob is cleared.
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        std::istringstream lines(page->msOutputLog.GetString());
        for (std::string line; std::getline(lines, line);) {
            // Strips the \r of each \r\n line end, so the log compares with the pane's lines.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) log.push_back(line);
        }
        page->mpJob = nullptr;
    }
    ASSERT_TRUE(completed) << Label(TSimOutputDlg::IDC_STAGE);

    EXPECT_EQ(Label(TSimOutputDlg::IDC_INPUT_NAME), "rc_transient.sp");
    EXPECT_EQ(Label(TSimOutputDlg::IDC_NODES_CAPTION), "Total nodes:");
    EXPECT_GT(std::stoi(Label(TSimOutputDlg::IDC_NODES)), 0);
    EXPECT_GT(std::stoi(Label(TSimOutputDlg::IDC_DEVICES)), 0);
    // The pane holds the record's whole log, line for line.
    EXPECT_EQ(PaneLines(), log);
    // The final status line is drawn in the final-status colour: the pane's blue.
    TOutputEditView* pane = mpView->GetPaneView();
    // The last pane line may be empty after a final newline, in which case the line before it
    // holds the final status.
    const CString last = pane->GetLineChars(pane->GetLineCount() - 1).IsEmpty()
                             ? pane->GetLineChars(pane->GetLineCount() - 2)
                             : pane->GetLineChars(pane->GetLineCount() - 1);
    qedit::TEXTBLOCK blocks[4] = {};
    int count = 0;
    // ParseLine fills the blocks with the line's colour runs and sets count; the last run is the
    // one the final status is drawn in.
    pane->ParseLine(last.GetString(), last.GetLength(), 0, 0, blocks, count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(pane->GetColorOf(blocks[count - 1].m_nColorIndex, false), 0xFF0000u);
}

} // namespace
