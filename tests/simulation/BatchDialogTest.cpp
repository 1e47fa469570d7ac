/*
 * Exercises the batch-simulation queue dialog, the add-simulation dialog and the duplicate-output
 * question through their handlers, with a fake application-services object whose strings map
 * stands in for the stored settings. Dialogs are usually created modeless with Create, filled and
 * driven by direct calls or WM_COMMAND messages, then destroyed; message boxes and file dialogs
 * are caught by recorders or a hook that returns canned paths. Modal dialogs are answered from the
 * event loop by AnswerModal. A temporary folder holding a.sp, b.sp, c.sp, h.inc and batch/list.csv
 * backs every test, and the fixture restores the current directory and clears the global hooks
 * afterwards.
 */
#include "simulation/TAddSimDlg.h"
#include "simulation/TDuplicateOutfileDlg.h"
#include "simulation/TMakeSimQueueDlg.h"
#include "simulation/TSimStruct.h"

#include "FakeShell.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/TempFolder.h"

#include "platform/qctrl/ToolBarPng.h"
#include "platform/win/FileSystem.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first so nested names such as batch/list.csv work; the content only
// needs to exist.
void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "* netlist\n";
}

// Widths of a fixed-pitch font: 7 pixels a character.
class TFixedMeasurer : public TTextMeasurer {
public:
    // Every UTF-16 unit is 7 pixels wide, so text fitting is the same on any machine whatever
    // fonts are installed.
    int Extent(std::u16string_view text) const override { return static_cast<int>(text.size()) * 7; }
};

// A queue dialog whose duplicate-output question is answered by the test.
class TTestQueueDlg : public TMakeSimQueueDlg {
public:
    // Counts each question and returns the canned answer instead of showing the real dialog; IDOK
    // by default.
    INT_PTR AskDuplicateOutput() override {
        ++mnAsked;
        return mnAnswer;
    }
    int mnAsked = 0;
    INT_PTR mnAnswer = IDOK;
};

int gnSettingsRuns = 0;
CString gSettingsCaption;
// Settings hook that records how often it ran and with which caption, and reports success.
bool RecordSettings(CWnd*, const CString& caption) {
    ++gnSettingsRuns;
    gSettingsCaption = caption;
    return true;
}

// Answers the next modal dialog of type T once it shows: waits for it by re-queueing itself on
// the event loop, never by time.
template <class T>
void AnswerModal(std::function<void(T&)> answer) {
    // A zero-delay single shot runs from the event loop, so it fires only once the modal loop is
    // spinning; if the active modal widget is not yet a T, it schedules itself again. A nested
    // AnswerModal can therefore be queued before the call that opens its dialog.
    QTimer::singleShot(0, [answer]() {
        auto* dialog = dynamic_cast<T*>(CWnd::FromWidget(QApplication::activeModalWidget()));
        if (!dialog) {
            AnswerModal<T>(answer);
            return;
        }
        answer(*dialog);
    });
}

class BatchDialogTest : public ::testing::Test {
protected:
    // Services and the picture folder are set before any dialog is built, since the dialogs read
    // settings and button pictures while they are created.
    void SetUp() override {
        test::gEnsureQtApplication();
        ASSERT_FALSE(mFolder.Path().empty());
        simulation::gSetAppServices(&mApp);
        qctrl::gSetPngResourceFolder(VARKON_EXAMPLES_DIR "/../resources/png");
        for (const char* name : {"a.sp", "b.sp", "c.sp", "h.inc", "batch/list.csv"}) Touch(mFolder / name);
        // The current directory is saved because one test changes it with chdir, and TearDown puts
        // it back.
        std::vector<char16_t> cwd(4096);
        GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
        mCurrent = cwd.data();
    }
    void TearDown() override {
        // Restores the directory and clears both global hooks so no later test sees this test's
        // services or settings sheet.
        SetCurrentDirectoryW(mCurrent.c_str());
        simulation::gSetAppServices(nullptr);
        simulation::gSetSimulationSettingsHook(nullptr);
        test::gFlushDeletes();
    }
    std::string P(const std::string& name) const { return mFolder / name; }

    // A dialog made modeless, with the three netlists queued.
    void Open(TMakeSimQueueDlg& dlg, int entries = 3) {
        // Create makes the dialog modeless; the first entries names are queued with empty header
        // and output, and UpdateButtons sets the pictures to match.
        ASSERT_TRUE(dlg.Create(TMakeSimQueueDlg::IDD));
        const char* names[] = {"a.sp", "b.sp", "c.sp"};
        for (int i = 0; i < entries; ++i) dlg.AddToQueue(P(names[i]).c_str(), "", "");
        dlg.UpdateButtons();
    }
    // Concatenates the stems of the queued netlists, so a queue of a.sp, c.sp, b.sp reads "acb".
    static std::string Order(const TMakeSimQueueDlg& dlg) {
        std::string order;
        for (int i = 0; i < dlg.GetQueueLength(); ++i)
            order += fs::path(dlg.GetQueueEntry(i).msNetlist.GetString()).stem().string();
        return order;
    }
    // Pictures in the order remove, up, down, the same order as the cases' pictures column.
    static std::vector<UINT> Pictures(const TMakeSimQueueDlg& dlg) {
        return {dlg.GetButtonPicture(TMakeSimQueueDlg::kRemove), dlg.GetButtonPicture(TMakeSimQueueDlg::kMoveUp),
                dlg.GetButtonPicture(TMakeSimQueueDlg::kMoveDown)};
    }
    // Clears selection and focus from every row, then selects one row (none for -1) and calls
    // UpdateButtons so the pictures follow the new selection.
    static void Select(TMakeSimQueueDlg& dlg, int row) {
        for (int i = 0; i < dlg.GetRowCount(); ++i) dlg.mList.SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
        if (row >= 0) dlg.mList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        dlg.UpdateButtons();
    }

    testsupport::TTempFolder mFolder;
    testsupport::TFakeApp mApp;
    std::u16string mCurrent;
};

// Upper-case letters are the active pictures, lower-case the grey ones, so {R, u, D} means remove
// and down active and up greyed.
constexpr UINT R = TMakeSimQueueDlg::kPictureRemove, r = TMakeSimQueueDlg::kPictureRemoveGrey;
constexpr UINT U = TMakeSimQueueDlg::kPictureUp, u = TMakeSimQueueDlg::kPictureUpGrey;
constexpr UINT D = TMakeSimQueueDlg::kPictureDown, d = TMakeSimQueueDlg::kPictureDownGrey;

// Each case starts from a fresh queue a, b, c; moving the first row up or the last row down leaves
// the order alone, and removing the last row selects the row that becomes last.
TEST_F(BatchDialogTest, QueueOperationsOnFirstMiddleAndLastRows) {
    struct TCase {
        int selected;
        UINT command;
        const char* order;
        int selectedAfter;
        std::vector<UINT> pictures; // remove, up, down
    } cases[] = {
        {0, TMakeSimQueueDlg::kMoveUp, "abc", 0, {R, u, D}},
        {1, TMakeSimQueueDlg::kMoveUp, "bac", 0, {R, u, D}},
        {2, TMakeSimQueueDlg::kMoveUp, "acb", 1, {R, U, D}},
        {0, TMakeSimQueueDlg::kMoveDown, "bac", 1, {R, U, D}},
        {1, TMakeSimQueueDlg::kMoveDown, "acb", 2, {R, U, d}},
        {2, TMakeSimQueueDlg::kMoveDown, "abc", 2, {R, U, d}},
        {0, TMakeSimQueueDlg::kRemove, "bc", 0, {R, u, D}},
        {1, TMakeSimQueueDlg::kRemove, "ac", 1, {R, U, d}},
        {2, TMakeSimQueueDlg::kRemove, "ab", 1, {R, U, d}}, // the new last row
        {-1, TMakeSimQueueDlg::kRemove, "abc", -1, {r, u, d}},
        {-1, TMakeSimQueueDlg::kMoveUp, "abc", -1, {r, u, d}},
    };
    for (const TCase& c : cases) {
        TMakeSimQueueDlg dlg;
        Open(dlg);
        Select(dlg, c.selected);
        // The command goes through the dialog's WM_COMMAND handling, the same path as a button
        // click.
        dlg.SendMessage(WM_COMMAND, c.command, 0);
        EXPECT_EQ(Order(dlg), c.order) << c.selected << " " << c.command;
        EXPECT_EQ(dlg.GetSelectedRow(), c.selectedAfter) << c.selected << " " << c.command;
        EXPECT_EQ(Pictures(dlg), c.pictures) << c.selected << " " << c.command;
        EXPECT_EQ(dlg.GetButtonPicture(TMakeSimQueueDlg::kAddSimulation), TMakeSimQueueDlg::kPictureAddSimulation);
        EXPECT_EQ(dlg.GetButtonPicture(TMakeSimQueueDlg::kAddFiles), TMakeSimQueueDlg::kPictureAddFiles);
        // Each row shows its entry: the cells follow the queue.
        for (int i = 0; i < dlg.GetRowCount(); ++i)
            EXPECT_EQ(std::string(dlg.mList.GetItemText(i, 0)), std::string(dlg.GetQueueEntry(i).msNetlist));
        dlg.DestroyWindow();
    }
    // Removing the only row leaves nothing selected and every picture grey.
    TMakeSimQueueDlg dlg;
    Open(dlg, 1);
    Select(dlg, 0);
    dlg.OnRemove();
    EXPECT_EQ(dlg.GetRowCount(), 0);
    EXPECT_EQ(dlg.GetQueueLength(), 0);
    EXPECT_EQ(Pictures(dlg), (std::vector<UINT>{r, u, d}));
    dlg.DestroyWindow();
}

TEST_F(BatchDialogTest, DropsQueueNetlistsReadCsvOfAnyCaseAndRefuseFolders) {
    // A CSV line holds a netlist, optionally followed by header and output; names are taken
    // relative to the CSV's folder, so ../c.sp,../h.inc,out give c.sp, h.inc and batch/out.
    std::ofstream(P("batch/A.CSV")) << "../b.sp\n../c.sp,../h.inc,out\n";
    Touch(P("notes.txt"));
    for (int answer : {IDOK, IDCANCEL}) {
        TMakeSimQueueDlg dlg;
        Open(dlg, 0);
        test::TMessageBoxRecorder boxes;
        boxes.Answer(answer);
        // The folder gives the only message box; with OK the drop goes on, queuing a.sp, both CSV
        // netlists and notes.txt, which needs no netlist extension.
        dlg.OnDropFiles({P("a.sp").c_str(), P("batch").c_str(), P("batch/A.CSV").c_str(), P("notes.txt").c_str()});
        ASSERT_EQ(boxes.mTexts.size(), 1u);
        EXPECT_EQ(boxes.mTexts[0], "You cannot drag and drop a directory into the batch queue.\nIgnoring " + P("batch"));
        EXPECT_EQ(boxes.mTypes[0], UINT(MB_OKCANCEL | MB_ICONERROR));
        if (answer == IDCANCEL) {
            EXPECT_EQ(Order(dlg), "a"); // Cancel drops the rest
        } else {
            EXPECT_EQ(Order(dlg), "abcnotes");
            EXPECT_EQ(std::string(dlg.GetQueueEntry(2).msHeaderFile), P("h.inc"));
            EXPECT_EQ(std::string(dlg.GetQueueEntry(2).msOutputFile), P("batch/out"));
            EXPECT_EQ(dlg.GetRowCount(), 4);
        }
        dlg.DestroyWindow();
    }
}

// 40 names of about 250 characters each add up to far more than 9999 characters, so no fixed-size
// file-name buffer could hold the selection.
TEST_F(BatchDialogTest, AddFilesQueuesEverySelectedFileAndRemembersTheFolder) {
    std::vector<std::string> chosen;
    for (int i = 0; i < 40; ++i) { // more names than any fixed buffer of 9999 characters holds
        chosen.push_back(P(std::string(240, 'n') + std::to_string(i) + ".sp"));
    }
    std::vector<std::pair<CString, CString>> filter;
    // The hook stands in for the file dialog, recording its filters, and gSetFileDialogHook
    // returns the hook it replaces, put back straight after OnAddFiles.
    auto previous = mfc::gSetFileDialogHook([&](CFileDialog& dialog, std::vector<CString>& paths) -> INT_PTR {
        filter = dialog.GetFilterPairs();
        EXPECT_TRUE(dialog.m_ofn.Flags & OFN_ALLOWMULTISELECT);
        for (const std::string& path : chosen) paths.push_back(path.c_str());
        return IDOK;
    });
    TMakeSimQueueDlg dlg;
    Open(dlg, 0);
    dlg.OnAddFiles();
    mfc::gSetFileDialogHook(previous);
    ASSERT_EQ(dlg.GetQueueLength(), 40);
    EXPECT_EQ(std::string(dlg.GetQueueEntry(39).msNetlist), chosen[39]);
    EXPECT_EQ(std::string(dlg.mList.GetItemText(39, 0)), chosen[39]); // whole, past 260 bytes
    ASSERT_EQ(filter.size(), 2u);
    EXPECT_EQ(std::string(filter[0].second), "*.sp; *.spc; *.cir");
    // rfind at position 0 tests a prefix: the remembered folder must begin with the temporary
    // folder.
    EXPECT_EQ(mApp.strings["/MRPATH"].rfind(mFolder.Path(), 0), 0u);
    dlg.DestroyWindow();
}

// ConfirmOutputFile asks only when the name matches a queued output, ignoring case, and returns
// true only when the answer is IDOK.
TEST_F(BatchDialogTest, DuplicateOutputsAreAskedAboutAndNoDropsTheNewEntry) {
    TTestQueueDlg dlg;
    Open(dlg, 0);
    dlg.AddToQueue(P("a.sp").c_str(), "", "Run1");
    EXPECT_TRUE(dlg.ConfirmOutputFile("other"));
    EXPECT_EQ(dlg.mnAsked, 0);
    dlg.mnAnswer = IDCANCEL;
    EXPECT_FALSE(dlg.ConfirmOutputFile("run1")); // without case
    dlg.mnAnswer = IDOK;
    EXPECT_TRUE(dlg.ConfirmOutputFile("RUN1"));
    EXPECT_EQ(dlg.mnAsked, 2);
    dlg.DestroyWindow();
}

// First pass: c.sp is queued with output "shared", so adding b.sp with the same output asks, and
// Yes adds it (a, c, b). Second pass: No drops the new entry, leaving the order unchanged.
TEST_F(BatchDialogTest, AddingOneSimulationAsksBeforeReusingAnOutputAndSubmitKeepsTheOrder) {
    TMakeSimQueueDlg dlg;
    Open(dlg, 1);
    std::vector<std::string> duplicateTexts;
    for (int answer : {IDOK, IDCANCEL}) {
        AnswerModal<TAddSimDlg>([this, &duplicateTexts, answer](TAddSimDlg& add) {
            add.SetDlgItemText(TAddSimDlg::kInput, P("b.sp").c_str());
            add.SetDlgItemText(TAddSimDlg::kOutputFolder, "shared");
            // Queued before add.OnOK, which opens the duplicate question; the nested AnswerModal
            // keeps re-queueing until that question is the active modal widget.
            AnswerModal<TDuplicateOutfileDlg>([&duplicateTexts, answer](TDuplicateOutfileDlg& question) {
                duplicateTexts.clear();
                for (QLabel* label : question.GetWidget()->findChildren<QLabel*>())
                    duplicateTexts.push_back(label->text().toStdString());
                // The button whose ID equals the answer is clicked, so IDOK and IDCANCEL map to
                // Yes and No.
                QTest::mouseClick(question.GetDlgItem(answer)->GetWidget(), Qt::LeftButton);
            });
            add.OnOK();
        });
        if (answer == IDOK) dlg.AddToQueue(P("c.sp").c_str(), "", "shared"); // the output in use
        dlg.OnAddSimulation();
    }
    // Yes added the second "shared" entry, No dropped the third.
    EXPECT_EQ(Order(dlg), "acb");
    EXPECT_EQ(std::string(dlg.GetQueueEntry(2).msOutputFile), "shared");
    EXPECT_EQ(duplicateTexts, (std::vector<std::string>{"The ouput file will overwrite a previous one.",
                                                        "Is this really what you want?"}));

    // Submit ends the dialog with the queue as it stands.
    dlg.DestroyWindow();
    // The single shot runs inside DoModal's loop: it fills the queue and clicks OK, and the queue
    // must still be readable after DoModal returns.
    TMakeSimQueueDlg modal;
    QTimer::singleShot(0, [&]() {
        modal.AddToQueue(P("c.sp").c_str(), "", "");
        modal.AddToQueue(P("a.sp").c_str(), "", "");
        QTest::mouseClick(modal.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
    });
    EXPECT_EQ(modal.DoModal(), IDOK);
    EXPECT_EQ(Order(modal), "ca");
}

TEST_F(BatchDialogTest, SettingsRunThroughTheShellsSheet) {
    TMakeSimQueueDlg dlg;
    Open(dlg, 0);
    // No hook is set yet (TearDown clears it), so OnSettings must return without calling anything.
    dlg.OnSettings(); // no sheet registered: nothing happens
    simulation::gSetSimulationSettingsHook(&RecordSettings);
    gnSettingsRuns = 0;
    dlg.SendMessage(WM_COMMAND, TMakeSimQueueDlg::kSettings, 0);
    EXPECT_EQ(gnSettingsRuns, 1);
    EXPECT_EQ(std::string(gSettingsCaption), "Simulation Settings");
    dlg.DestroyWindow();
}

// The output folder setting and a folder path of over 300 characters give cells longer than 260
// characters, checked whole in the list and then fitted.
TEST_F(BatchDialogTest, GrabShowsLongPathsWithTheirFileNamesAndThePictures) {
    mApp.strings["SimulationOptions/OutputFolder"] = P("results");
    std::string deep = P("");
    while (deep.size() < 300) deep += "a_rather_long_folder_name/";
    const std::string longOutput = deep + "final_run";
    TMakeSimQueueDlg dlg;
    Open(dlg, 0);
    dlg.AddToQueue(P("a.sp").c_str(), P("h.inc").c_str(), longOutput.c_str());
    dlg.AddToQueue((deep + "b.sp").c_str(), "", "");
    dlg.AddToQueue(P("c.sp").c_str(), "", "short");
    Select(dlg, 0);
    // Resizing and processing events lets layout and painting finish before the grab.
    dlg.GetWidget()->resize(900, 420);
    QApplication::processEvents();

    ASSERT_GT(longOutput.size(), 260u);
    const CString cell = dlg.mList.GetItemText(0, 2);
    EXPECT_EQ(std::string(cell), longOutput); // whole before it is fitted
    EXPECT_EQ(std::string(dlg.mList.GetItemText(1, 0)), deep + "b.sp");
    TFixedMeasurer measurer;
    // At 7 pixels a character a 200-pixel cell holds about 28 characters, so the fitted text is
    // shorter but must keep "/final_run" at its end.
    const TFittedText& shown = dlg.mList.FitCellText(measurer, 2, cell, 200);
    const std::string text = QString::fromStdU16String(shown.text).toStdString();
    EXPECT_LT(text.size(), longOutput.size());
    EXPECT_EQ(text.substr(text.size() - 10), "/final_run") << text;

    const QImage image = dlg.GetWidget()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The red cross of the remove button is drawn.
    const QImage button = dlg.GetDlgItem(TMakeSimQueueDlg::kRemove)->GetWidget()->grab().toImage();
    // Stops at the first strongly red pixel (red above 180, green and blue below 80) of the remove
    // button's grab.
    bool red = false;
    for (int y = 0; y < button.height() && !red; ++y)
        for (int x = 0; x < button.width() && !red; ++x) {
            const QColor c = button.pixelColor(x, y);
            red = c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red);
    dlg.DestroyWindow();
}

// ---- the add dialog

class AddSimDialogTest : public BatchDialogTest {
protected:
    // Runs OK on a modeless dialog with the fields as typed; the messages shown.
    std::vector<std::string> PressOk(TAddSimDlg& dlg, const char* input, const char* header, const char* output,
                                     bool& closed) {
        // The working directory is set before Create because the fields show names relative to it;
        // the recorder is made before OnOK so it catches every box of the one press.
        dlg.msWorkingDirectory = mFolder.Path().c_str();
        EXPECT_TRUE(dlg.Create(TAddSimDlg::IDD));
        dlg.SetDlgItemText(TAddSimDlg::kInput, input);
        dlg.SetDlgItemText(TAddSimDlg::kHeader, header);
        dlg.SetDlgItemText(TAddSimDlg::kOutputFolder, output);
        test::TMessageBoxRecorder boxes;
        dlg.OnOK();
        closed = dlg.GetModalResult() == IDOK;
        return boxes.mTexts;
    }
};

TEST_F(AddSimDialogTest, OkChecksEveryFieldAndShowsEveryMessageOfOnePress) {
    fs::create_directories(P("sub"));
    Touch(P("sub/rel.sp"));
    // Relative inputs that contain a folder are checked as typed, against the current directory,
    // so the test moves into the temporary folder.
    ASSERT_EQ(chdir(mFolder.Path().c_str()), 0);
    const std::string invalid = "\nIt should not be a path, just the final folder name that\nwill be in the Simulation "
                                "Results directory for this simulation.";
    struct TCase {
        const char* input;
        const char* header;
        const char* output;
        std::vector<std::string> messages; // "@" stands for the folder
        const char* resolvedInput;
    } cases[] = {
        {"", "missing.inc", "", {"Specify input file name.", "\"@/missing.inc\" does not exist!"}, ""},
        {"  a.sp  ", "h.inc", "run", {}, "@/a.sp"},                 // bare names in the working directory
        {"sub/rel.sp", "", "", {}, "sub/rel.sp"},                    // tested as typed
        {"nosub/rel.sp", "", "", {"\"nosub/rel.sp\" does not exist!"}, "nosub/rel.sp"},
        {"sub", "", "", {"\"@/sub\" does not exist!"}, "@/sub"},      // a folder is no input
        {"a.sp", "", "x/y", {"Output folder \"x/y\" is not a valid name." + invalid}, "@/a.sp"},
        {"a.sp", "", "..\\up", {"Output folder \"..\\up\" is not a valid name." + invalid}, "@/a.sp"},
    };
    // Replaces every '@' with the temporary folder's path.
    auto expand = [this](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, mFolder.Path());
        return text;
    };
    for (const TCase& c : cases) {
        TAddSimDlg dlg;
        bool closed = false;
        // Each case shows all messages of one press, so an empty input and a missing header both
        // appear; the dialog closes only when there are none.
        const auto messages = PressOk(dlg, c.input, c.header, c.output, closed);
        std::vector<std::string> expected;
        for (const std::string& m : c.messages) expected.push_back(expand(m));
        EXPECT_EQ(messages, expected) << c.input;
        EXPECT_EQ(closed, expected.empty()) << c.input;
        EXPECT_EQ(std::string(dlg.msInput), expand(c.resolvedInput)) << c.input;
        dlg.DestroyWindow();
    }
}

TEST_F(AddSimDialogTest, TheHeaderIsStoredOnOkAndKeptOnCancel) {
    mApp.strings["SimulationOptions/Header File"] = "/old/h.inc";
    {
        TAddSimDlg dlg;
        // The constructor reads the stored header setting.
        EXPECT_EQ(std::string(dlg.msHeader), "/old/h.inc");
        bool closed = false;
        PressOk(dlg, "a.sp", "h.inc", "", closed);
        EXPECT_TRUE(closed);
        dlg.DestroyWindow();
    }
    EXPECT_EQ(mApp.strings["SimulationOptions/Header File"], P("h.inc"));
    {
        TAddSimDlg dlg;
        dlg.msWorkingDirectory = mFolder.Path().c_str();
        ASSERT_TRUE(dlg.Create(TAddSimDlg::IDD));
        dlg.SetDlgItemText(TAddSimDlg::kHeader, "/elsewhere/other.inc");
        // UpdateData copies the typed header into the dialog's fields, yet OnCancel must still
        // leave the stored setting as it was.
        dlg.UpdateData(TRUE);
        dlg.OnCancel();
        dlg.DestroyWindow();
    }
    EXPECT_EQ(mApp.strings["SimulationOptions/Header File"], P("h.inc"));
}

// A bare name is shown only for a file directly in the working directory; a file one folder deeper
// keeps its full path.
TEST_F(AddSimDialogTest, FieldsShowBareNamesOnlyForFilesInTheWorkingDirectory) {
    Touch(P("deeper/x.sp"));
    struct TCase {
        const char* input;
        const char* shown;
    } cases[] = {
        {"@/a.sp", "a.sp"},
        {"@/deeper/x.sp", "@/deeper/x.sp"}, // the working directory only begins its path
    };
    for (const TCase& c : cases) {
        auto expand = [this](std::string text) {
            for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, mFolder.Path());
            return text;
        };
        TAddSimDlg dlg;
        dlg.msWorkingDirectory = mFolder.Path().c_str();
        dlg.msInput = expand(c.input).c_str();
        ASSERT_TRUE(dlg.Create(TAddSimDlg::IDD));
        CString shown;
        dlg.GetDlgItemText(TAddSimDlg::kInput, shown);
        EXPECT_EQ(std::string(shown), expand(c.shown));
        dlg.GetDlgItemText(TAddSimDlg::kWorkingDirectory, shown);
        EXPECT_EQ(std::string(shown), mFolder.Path());
        dlg.DestroyWindow();
    }
}

// The recorder answers the browse with sub2/n.sp; the input field then shows the bare name, and
// both the working directory and /MRPATH move to sub2.
TEST_F(AddSimDialogTest, BrowsingForTheInputShowsItsNameAndMovesTheWorkingDirectory) {
    test::TFileDialogRecorder files;
    files.Answer(P("sub2/n.sp"));
    Touch(P("sub2/n.sp"));
    TAddSimDlg dlg;
    dlg.msWorkingDirectory = mFolder.Path().c_str();
    ASSERT_TRUE(dlg.Create(TAddSimDlg::IDD));
    dlg.SendMessage(WM_COMMAND, TAddSimDlg::kBrowseInput, 0);
    CString shown;
    dlg.GetDlgItemText(TAddSimDlg::kInput, shown);
    EXPECT_EQ(std::string(shown), "n.sp");
    EXPECT_EQ(std::string(dlg.msWorkingDirectory), P("sub2"));
    EXPECT_EQ(mApp.strings["/MRPATH"], P("sub2"));
    ASSERT_EQ(files.mFilters.size(), 1u);
    EXPECT_EQ(std::string(files.mFilters[0][0].first), "Varkon Files (*.sp;*.spc;*.cir)");
    dlg.DestroyWindow();
}

TEST_F(AddSimDialogTest, TheBrowsersStartWhereTheirFilesAreAndTheHeaderShowsInFull) {
    struct TSeen {
        bool open;
        std::string folder;
    };
    std::vector<TSeen> seen;
    std::string answer;
    // The hook records whether each dialog opens or saves and the folder it starts in; an empty
    // answer cancels, otherwise the answer is returned as the chosen path.
    auto previous = mfc::gSetFileDialogHook([&](CFileDialog& dialog, std::vector<CString>& paths) -> INT_PTR {
        seen.push_back({dialog.IsOpenDialog() != FALSE, dialog.m_ofn.lpstrInitialDir});
        if (answer.empty()) return IDCANCEL;
        paths.push_back(answer.c_str());
        return IDOK;
    });
    Touch(P("headers/h1.inc"));
    TAddSimDlg dlg;
    dlg.msHeader = "";
    dlg.msWorkingDirectory = mFolder.Path().c_str();
    ASSERT_TRUE(dlg.Create(TAddSimDlg::IDD));
    // Order of calls: a cancelled input browse, a cancelled header browse, a header browse that
    // picks headers/h1.inc, then another that must start in that header's folder.
    dlg.OnBrowseInput(); // cancelled: nothing changes
    dlg.OnBrowseHeader();
    answer = P("headers/h1.inc");
    dlg.OnBrowseHeader();
    dlg.OnBrowseHeader(); // now from the header's own folder
    mfc::gSetFileDialogHook(previous);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].open);
    EXPECT_EQ(seen[0].folder, mFolder.Path());
    EXPECT_FALSE(seen[1].open); // a save-style dialog
    EXPECT_EQ(seen[1].folder, mFolder.Path());
    EXPECT_EQ(seen[3].folder, P("headers"));
    CString shown;
    dlg.GetDlgItemText(TAddSimDlg::kHeader, shown);
    EXPECT_EQ(std::string(shown), P("headers/h1.inc"));
    dlg.GetDlgItemText(TAddSimDlg::kInput, shown);
    EXPECT_EQ(std::string(shown), "");
    EXPECT_EQ(mApp.strings["/MRPATH"], P("headers"));
    dlg.DestroyWindow();
}

} // namespace
