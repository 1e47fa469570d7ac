// Create Batch through the started shell: the user opens it from the window's Simulation menu,
// loads a batch file and saves it back, adds netlists one at a time, several at once and by
// dropping them, reorders and removes entries, edits the simulation settings and submits. The
// manager bar then lists the entries in queue order, each in its own output folder, and they run
// through the stand-in simulator to "finished".
#include "tests/app/ShellFixture.h"

#include "app/dialogs/TSetupSimDlg.h"
#include "platform/mfc/QtBridge.h"
#include "simulation/TAddSimDlg.h"
#include "simulation/TMakeSimQueueDlg.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimStruct.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace testshell;

class BatchShellTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The add dialog moves the process into the folder it browses, as the user's would.
        mCurrent = fs::current_path();
        for (const char* name : {"one/a.sp", "one/b.sp", "two/c.sp", "two/d.sp", "many/m1.sp", "many/m2.sp",
                                 "drop/e.sp", "drop/g.sp", "lists/l.sp"})
            Netlist(name);
        std::ofstream(mFolder / "h.inc") << ".param hdr=1\n";
        fs::create_directories(mFolder / "drop" / "folder");
        fs::create_directories(mFolder / "results");
        std::ofstream(mFolder / "drop" / "more.CSV", std::ios::binary) << "g.sp\r\n";
    }

    void TearDown() override {
        ShellFixture::TearDown();
        fs::current_path(mCurrent);
    }

    void Netlist(const std::string& name) {
        fs::create_directories((mFolder / name).parent_path());
        fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / "operating_point.sp", mFolder / name,
                      fs::copy_options::overwrite_existing);
    }
    std::string P(const std::string& name) const { return (mFolder / name).string(); }

    // The Simulation menu's "Batch Simulations..." item of the window's real menu bar, after the
    // menu ran its update handlers as it does when it opens.
    QAction* BatchMenuItem() {
        QMainWindow* window = Frame()->GetMainWindowWidget();
        if (window == nullptr) return nullptr;
        for (QAction* top : window->menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (menu == nullptr || top->text() != "&Simulation") continue;
            emit menu->aboutToShow();
            for (QAction* item : menu->actions())
                if (mfc::gActionCommandId(item) == TMainFrame::ID_BATCH) return item;
        }
        return nullptr;
    }

    static void Click(CWnd* dialog, int id) {
        CWnd* button = dialog->GetDlgItem(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button->GetWidget(), Qt::LeftButton);
    }

    // A click on the row, as the user selects it.
    static void ClickRow(TMakeSimQueueDlg& dialog, int row) {
        auto* view = qobject_cast<QTableView*>(dialog.mList.GetWidget());
        if (view == nullptr) view = dialog.mList.GetWidget()->findChild<QTableView*>();
        ASSERT_NE(view, nullptr);
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid()) << row;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Files dragged from a file manager and dropped on the dialog.
    static bool Drop(TMakeSimQueueDlg& dialog, const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        data.setUrls(urls);
        QWidget* target = dialog.GetWidget();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    static std::vector<std::string> Queue(const TMakeSimQueueDlg& dialog) {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.GetQueueLength(); ++i)
            names.push_back(fs::path(dialog.GetQueueEntry(i).msNetlist.GetString()).stem().string());
        return names;
    }
    // What the rows show in their first column, in row order.
    static std::vector<std::string> Rows(TMakeSimQueueDlg& dialog) {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.GetRowCount(); ++i)
            rows.push_back(fs::path(dialog.mList.GetItemText(i, 0).GetString()).stem().string());
        return rows;
    }
    static std::vector<UINT> Pictures(const TMakeSimQueueDlg& dialog) {
        return {dialog.GetButtonPicture(TMakeSimQueueDlg::kRemove), dialog.GetButtonPicture(TMakeSimQueueDlg::kMoveUp),
                dialog.GetButtonPicture(TMakeSimQueueDlg::kMoveDown)};
    }

    std::vector<TSimStruct*> Jobs() {
        const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
        return std::vector<TSimStruct*>(jobs.begin(), jobs.end());
    }

    // The user's session in the dialog, up to Submit.
    void Assemble(TMakeSimQueueDlg& dialog);

    fs::path mCurrent;
    const std::string mBatch = "l.sp\r\n../two/c.sp,../h.inc,runC\r\n../two/d.sp,,../outD\r\n";
};

constexpr UINT R = TMakeSimQueueDlg::kPictureRemove;
constexpr UINT U = TMakeSimQueueDlg::kPictureUp, u = TMakeSimQueueDlg::kPictureUpGrey;
constexpr UINT D = TMakeSimQueueDlg::kPictureDown, d = TMakeSimQueueDlg::kPictureDownGrey;

void BatchShellTest::Assemble(TMakeSimQueueDlg& dialog) {
    using V = std::vector<std::string>;
    // A batch file loaded and saved back elsewhere comes out byte for byte the same.
    std::ofstream(mFolder / "lists" / "batch.csv", std::ios::binary) << mBatch;
    {
        test::TFileDialogRecorder files;
        files.Answer(P("lists/batch.csv"));
        files.Answer(P("lists/saved.csv"));
        Click(&dialog, TMakeSimQueueDlg::kLoad);
        EXPECT_EQ(Queue(dialog), (V{"l", "c", "d"}));
        Click(&dialog, TMakeSimQueueDlg::kSave);
        EXPECT_EQ(files.mDefaultExtensions, (V{"csv", "csv"}));
    }
    EXPECT_EQ(ReadFile(mFolder / "lists" / "saved.csv"), mBatch);

    // One at a time: the first press without an input is refused and the dialog stays; the input
    // is then browsed for, the header typed in full and an output folder named.
    {
        test::TFileDialogRecorder files;
        files.Answer(P("one/a.sp"));
        std::vector<std::string> shownAfterBrowse;
        TModalAnswer<TAddSimDlg> add([&](TAddSimDlg& sim) {
            sim.SetDlgItemText(TAddSimDlg::kInput, "");
            sim.SetDlgItemText(TAddSimDlg::kHeader, P("h.inc").c_str());
            sim.SetDlgItemText(TAddSimDlg::kOutputFolder, "runA");
            Click(&sim, IDOK);
            EXPECT_EQ(mpBoxes->mTexts, (V{"Specify input file name."}));
            EXPECT_TRUE(sim.GetWidget()->isVisible());
            Click(&sim, TAddSimDlg::kBrowseInput);
            CString text;
            sim.GetDlgItemText(TAddSimDlg::kInput, text);
            shownAfterBrowse.push_back(text.GetString());
            sim.GetDlgItemText(TAddSimDlg::kWorkingDirectory, text);
            shownAfterBrowse.push_back(text.GetString());
            Click(&sim, IDOK);
        });
        Click(&dialog, TMakeSimQueueDlg::kAddSimulation);
        EXPECT_EQ(shownAfterBrowse, (V{"a.sp", P("one")}));
    }
    mpBoxes->mTexts.clear();
    ASSERT_EQ(Queue(dialog), (V{"l", "c", "d", "a"}));
    EXPECT_EQ(std::string(dialog.GetQueueEntry(3).msHeaderFile), P("h.inc"));
    EXPECT_EQ(std::string(dialog.GetQueueEntry(3).msOutputFile), "runA");
    EXPECT_EQ(std::string(mpApp->CWinApp::GetProfileString("SimulationOptions", "Header File", "")), P("h.inc"));

    // A bare name is found in the folder the last browse went to; the remembered header is
    // cleared for this one.
    {
        TModalAnswer<TAddSimDlg> add([&](TAddSimDlg& sim) {
            CString header;
            sim.GetDlgItemText(TAddSimDlg::kHeader, header);
            EXPECT_EQ(std::string(header), P("h.inc"));
            sim.SetDlgItemText(TAddSimDlg::kInput, "b.sp");
            sim.SetDlgItemText(TAddSimDlg::kHeader, "");
            Click(&sim, IDOK);
        });
        Click(&dialog, TMakeSimQueueDlg::kAddSimulation);
    }
    ASSERT_EQ(Queue(dialog), (V{"l", "c", "d", "a", "b"}));
    EXPECT_EQ(std::string(dialog.GetQueueEntry(4).msNetlist), P("one/b.sp"));
    EXPECT_TRUE(dialog.GetQueueEntry(4).msHeaderFile.IsEmpty());

    // Several at once, in the order the file dialog reports them.
    {
        auto previous = mfc::gSetFileDialogHook([&](CFileDialog& files, std::vector<CString>& paths) -> INT_PTR {
            EXPECT_TRUE(files.m_ofn.Flags & OFN_ALLOWMULTISELECT);
            paths = {P("many/m1.sp").c_str(), P("many/m2.sp").c_str()};
            return IDOK;
        });
        Click(&dialog, TMakeSimQueueDlg::kAddFiles);
        mfc::gSetFileDialogHook(previous);
    }
    ASSERT_EQ(Queue(dialog), (V{"l", "c", "d", "a", "b", "m1", "m2"}));

    // Dropped: a netlist is queued, a folder refused with its message (OK goes on), a batch file
    // with an upper-case extension read.
    mpBoxes->Answer(IDOK);
    EXPECT_TRUE(Drop(dialog, {P("drop/e.sp"), P("drop/folder"), P("drop/more.CSV")}));
    EXPECT_EQ(mpBoxes->mTexts,
              (V{"You cannot drag and drop a directory into the batch queue.\nIgnoring " + P("drop/folder")}));
    mpBoxes->mTexts.clear();
    ASSERT_EQ(Queue(dialog), (V{"l", "c", "d", "a", "b", "m1", "m2", "e", "g"}));
    EXPECT_EQ(Rows(dialog), Queue(dialog));

    // Reordering and removing with clicks on the rows and the picture buttons; the selection
    // follows the entry.
    ClickRow(dialog, 3);
    Click(&dialog, TMakeSimQueueDlg::kMoveUp);
    EXPECT_EQ(dialog.GetSelectedRow(), 2);
    ClickRow(dialog, 8);
    EXPECT_EQ(Pictures(dialog), (std::vector<UINT>{R, U, d}));
    Click(&dialog, TMakeSimQueueDlg::kMoveDown); // the last row cannot go down
    ClickRow(dialog, 6);
    Click(&dialog, TMakeSimQueueDlg::kMoveDown);
    EXPECT_EQ(dialog.GetSelectedRow(), 7);
    ClickRow(dialog, 0);
    Click(&dialog, TMakeSimQueueDlg::kRemove);
    EXPECT_EQ(dialog.GetSelectedRow(), 0);
    EXPECT_EQ(Pictures(dialog), (std::vector<UINT>{R, u, D}));
    EXPECT_EQ(Queue(dialog), (V{"c", "a", "d", "b", "m1", "e", "m2", "g"}));
    EXPECT_EQ(Rows(dialog), Queue(dialog));

    // The settings sheet: a results folder for the runs, saved on OK.
    {
        std::string caption;
        TModalAnswer<TSetupSimDlg> settings([&](TSetupSimDlg& sheet) {
            caption = sheet.GetWidget()->windowTitle().toStdString();
            sheet.SetActivePage(&sheet.mOutputPage);
            sheet.mOutputPage.msOutputFolder = P("results").c_str();
            sheet.mOutputPage.UpdateData(FALSE);
            auto* box = sheet.GetWidget()->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            box->button(QDialogButtonBox::Ok)->click();
        });
        Click(&dialog, TMakeSimQueueDlg::kSettings);
        EXPECT_EQ(caption, "Simulation Settings");
    }
    EXPECT_EQ(std::string(mpApp->CWinApp::GetProfileString("SimulationOptions", "OutputFolder", "")), P("results"));
}

TEST_F(BatchShellTest, AQueueAssembledInCreateBatchRunsInOrderIntoItsOutputFolders) {
    ASSERT_TRUE(Start());
    QAction* item = BatchMenuItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());

    bool submitted = false;
    TModalAnswer<TMakeSimQueueDlg> batch([&](TMakeSimQueueDlg& dialog) {
        EXPECT_EQ(dialog.GetWidget()->windowTitle().toStdString(), "Create Batch");
        Assemble(dialog);
        // Whatever happened above, the dialog ends, so the test never waits on it.
        submitted = true;
        Click(&dialog, IDOK);
    });
    item->trigger();
    ASSERT_TRUE(WaitFor([&] { return submitted; }));

    struct TExpected {
        const char* netlist;
        std::string folder; // the run's output folder
        bool header;
    } expected[] = {
        {"two/c.sp", P("lists/runC"), true},  // a batch file's output, relative to the batch file
        {"one/a.sp", P("results/runA"), true}, // a folder name, under the results folder
        {"two/d.sp", P("outD"), false},
        {"one/b.sp", P("results/b"), false},   // no output: the netlist's name
        {"many/m1.sp", P("results/m1"), false},
        {"drop/e.sp", P("results/e"), false},
        {"many/m2.sp", P("results/m2"), false},
        {"drop/g.sp", P("results/g"), false},
    };
    ASSERT_TRUE(WaitFor([&] { return Jobs().size() == std::size(expected); })) << Jobs().size();
    const std::vector<TSimStruct*> jobs = Jobs();
    CListCtrlVknEx& list = Frame()->GetSimManagerBar().List();
    ASSERT_EQ(list.GetItemCount(), static_cast<int>(jobs.size()));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const TExpected& e = expected[i];
        TSimStruct* job = jobs[i];
        SCOPED_TRACE(e.netlist);
        EXPECT_EQ(std::string(job->msNetlist.GetString()), P(e.netlist));
        EXPECT_EQ(job->mnKind, 1u);
        EXPECT_EQ(std::string(job->msDatabase.GetString()), e.folder);
        const std::string arguments = job->msUserArguments.GetString();
        EXPECT_EQ(arguments.find("-header_file \"" + P("h.inc") + "\"") != std::string::npos, e.header) << arguments;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TSimStruct* job = jobs[i];
        SCOPED_TRACE(expected[i].netlist);
        ASSERT_TRUE(WaitFor([&] {
            const TeSimState state = job->meState.load();
            return state == SimStateFinished || state == SimStateFailed;
        }));
        EXPECT_EQ(job->meState.load(), SimStateFinished);
        EXPECT_FALSE(ReadFile(job->msOutputFile.GetString()).empty()) << job->msOutputFile.GetString();
        EXPECT_EQ(fs::path(job->msOutputFile.GetString()).parent_path().string(), expected[i].folder);
        // The bar's row i is this job: its state, and the netlist's copy in its output folder.
        const int row = static_cast<int>(i);
        EXPECT_EQ(std::string(list.GetItemText(row, 0).GetString()), "finished");
        EXPECT_EQ(std::string(list.GetItemText(row, 1).GetString()),
                  expected[i].folder + "/" + fs::path(expected[i].netlist).filename().string());
    }
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

// Paths are outside input: commas, blanks and non-ASCII letters in the netlist and the output
// folder, and double quotes in the header, reach the simulator as given and the run finishes.
TEST_F(BatchShellTest, OddPathsRunAsGiven) {
    ASSERT_TRUE(Start());
    const std::string netlist = "odd, dir \xC3\xBC x/n 1.sp";
    const std::string header = "hdr \"q\"/h \"1\".inc";
    // The netlist runs only when the header gives it its load.
    fs::create_directories((mFolder / netlist).parent_path());
    std::ofstream(mFolder / netlist) << "Load from the header\nV1 a 0 DC 1\nR1 a 0 {rload}\n.op\n.end\n";
    fs::create_directories((mFolder / header).parent_path());
    std::ofstream(mFolder / header) << ".param rload=1k\n";
    QAction* item = BatchMenuItem();
    ASSERT_NE(item, nullptr);
    bool submitted = false;
    TModalAnswer<TMakeSimQueueDlg> batch([&](TMakeSimQueueDlg& dialog) {
        test::TFileDialogRecorder files;
        files.Answer(P(netlist));
        TModalAnswer<TAddSimDlg> add([&](TAddSimDlg& sim) {
            Click(&sim, TAddSimDlg::kBrowseInput);
            sim.SetDlgItemText(TAddSimDlg::kHeader, P(header).c_str());
            sim.SetDlgItemText(TAddSimDlg::kOutputFolder, "run, 2");
            Click(&sim, IDOK);
        });
        Click(&dialog, TMakeSimQueueDlg::kAddSimulation);
        EXPECT_EQ(dialog.GetQueueLength(), 1);
        submitted = true;
        Click(&dialog, IDOK);
    });
    item->trigger();
    ASSERT_TRUE(WaitFor([&] { return submitted; }));
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
    const std::vector<TSimStruct*> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    TSimStruct* job = jobs.front();
    EXPECT_EQ(std::string(job->msNetlist.GetString()), P(netlist));
    EXPECT_EQ(std::string(job->msDatabase.GetString()), P("odd, dir \xC3\xBC x/run, 2"));
    ASSERT_TRUE(WaitFor([&] {
        const TeSimState state = job->meState.load();
        return state == SimStateFinished || state == SimStateFailed;
    }));
    EXPECT_EQ(job->meState.load(), SimStateFinished) << job->msUserArguments.GetString();
    const std::string log = ReadFile(job->msOutputFile.GetString());
    // The operating point's table holds node a at one volt.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\s*a\s+1\.000000e\+00\n)"))) << log;
}

// Cancel throws the queue away: nothing is queued, and the settings were not touched.
TEST_F(BatchShellTest, CancelQueuesNothing) {
    ASSERT_TRUE(Start());
    QAction* item = BatchMenuItem();
    ASSERT_NE(item, nullptr);
    bool cancelled = false;
    TModalAnswer<TMakeSimQueueDlg> batch([&](TMakeSimQueueDlg& dialog) {
        auto previous = mfc::gSetFileDialogHook([&](CFileDialog&, std::vector<CString>& paths) -> INT_PTR {
            paths = {P("one/a.sp").c_str(), P("one/b.sp").c_str()};
            return IDOK;
        });
        Click(&dialog, TMakeSimQueueDlg::kAddFiles);
        mfc::gSetFileDialogHook(previous);
        EXPECT_EQ(dialog.GetQueueLength(), 2);
        cancelled = true;
        Click(&dialog, IDCANCEL);
    });
    item->trigger();
    // The wait looks between events, so the window's command has returned by then.
    ASSERT_TRUE(WaitFor([&] { return cancelled && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(Jobs().empty());
    EXPECT_TRUE(mpBoxes->mTexts.empty());
}

} // namespace
