// The Verilog-AMS compile list: reading a list file as its format allows (comments, lines
// without a comma, keys in any case, blanks, missing inputs asked about, quotes), saving and
// reading back, drops, the buttons' pictures as the selection moves, and the run that Submit
// makes.
#include "SettingsTestSupport.h"

#include "app/dialogs/TCompileVerilogDlg.h"
#include "foundation/TTextFile.h"
#include "platform/qctrl/ToolBarPng.h"
#include "simulation/ShellServices.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace {

// Fixture shared by every case in this file. Each test gets its own temporary folder, `mWork`.
// `Write` puts files into it, and `Run` drives the modal dialog through a script of actions.
class CompileVerilogDlgTest : public test::TSettingsFixture {
protected:
    // The base SetUp runs first. The picture folder is then pointed at the PNG resources, so the
    // button pictures compared in the button test can load. If the temporary folder could not be
    // made, the case stops here. `mDir` keeps its path for building the absolute paths the cases
    // expect.
    void SetUp() override {
        test::TSettingsFixture::SetUp();
        qctrl::gSetPngResourceFolder(VARKON_EXAMPLES_DIR "/../resources/png");
        ASSERT_TRUE(mWork.isValid());
        mDir = mWork.path().toStdString();
    }
    // `section('/', 0, -2)` drops the last path part, so "dir/lists/compile.csv" makes "dir/lists"
    // first. Binary mode keeps "\r\n" and lone "\n" exactly as given, which the list-format case
    // depends on. Returns the full path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = mDir + "/" + name;
        QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Runs the dialog with `actions` once it shows, then cancels it.
    static void Run(TCompileVerilogDlg& dlg, const std::function<void()>& actions) {
        // The zero-delay timer fires only once `DoModal` has started its loop, so `actions` run
        // against a shown dialog. Capturing by reference is sound because `DoModal` blocks until
        // `EndDialog` returns here. Every dialog run this way ends with IDCANCEL.
        QTimer::singleShot(0, [&]() {
            actions();
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    // Copies the dialog's inputs into `std::string`s so whole lists compare with `EXPECT_EQ` and
    // print on failure.
    static std::vector<std::string> Inputs(const TCompileVerilogDlg& dlg) {
        std::vector<std::string> inputs;
        for (const CString& input : dlg.GetInputs())
            inputs.emplace_back(input.GetString());
        return inputs;
    }

    QTemporaryDir mWork;
    std::string mDir;
};

TEST_F(CompileVerilogDlgTest, ListFileIsReadAsItsFormatAllows) {
    Write("src/a.va", "module a; endmodule\n");
    Write("b.vams", "module b; endmodule\n");
    Write("q\"uote.v", "module q; endmodule\n");
    const std::string list = Write("lists/compile.csv",
                                   "# comment line\r\n"
                                   "* another comment\r\n"
                                   "\r\n"
                                   "  Input , ../src/a.va  \r\n"
                                   "../b.vams\n" // no comma, LF only
                                   "INPUT,../missing1.va\r\n"
                                   "input,../missing2.va\r\n"
                                   "input,../q\"uote.v\r\n"
                                   "  options , -x -define \"W=1\"  \r\n"
                                   "DataBase,../db\r\n");
    for (const int firstAnswer : {IDYES, IDNO}) {
        SCOPED_TRACE(firstAnswer == IDYES ? "Yes" : "No");
        test::TMessageBoxRecorder boxes;
        // Answers are used in order, one per box: the first box gets `firstAnswer`, the second
        // gets Yes. In the No case the second answer is never asked for.
        boxes.Answer(firstAnswer);
        boxes.Answer(IDYES);
        TCompileVerilogDlg dlg;
        // Starts true, so the No branch's `EXPECT_FALSE` shows that `LoadList` itself returned
        // false.
        bool loaded = true;
        Run(dlg, [&]() { loaded = dlg.LoadList(list.c_str()); });
        if (firstAnswer == IDYES) {
            EXPECT_TRUE(loaded);
            ASSERT_EQ(boxes.mTexts.size(), 2u);
            // The expected path shows that ".." is resolved away, giving mDir + "/missing1.va"
            // rather than a path through "lists/..".
            EXPECT_EQ(boxes.mTexts[0], "Error at line 6.\nInput file \"" + mDir +
                                           "/missing1.va\" does not exist.\nContinue reading Verilog file list?");
            EXPECT_NE(boxes.mTexts[1].find("line 7."), std::string::npos);
            EXPECT_EQ(Inputs(dlg), (std::vector<std::string>{mDir + "/src/a.va", mDir + "/b.vams",
                                                             mDir + "/q\"uote.v"}));
            // The options value keeps its inner quotes, and spaces around the key and the value
            // are trimmed.
            EXPECT_EQ(std::string(dlg.msOptions), "-x -define \"W=1\"");
            EXPECT_EQ(std::string(dlg.msDatabase), mDir + "/db");
        } else {
            // No stops the reading where it is: what came before stays.
            EXPECT_FALSE(loaded);
            EXPECT_EQ(boxes.mTexts.size(), 1u);
            EXPECT_EQ(Inputs(dlg), (std::vector<std::string>{mDir + "/src/a.va", mDir + "/b.vams"}));
            EXPECT_EQ(std::string(dlg.msOptions), "");
        }
    }
}

// `SaveList` writes each path relative to the list file's folder, for example mDir + "/src/b.vams"
// becomes "src/b.vams". It writes the options and database from their edit controls, with CRLF
// endings. Loading the same list twice appends its inputs again, while options and database keep a
// single value.
TEST_F(CompileVerilogDlgTest, SavedListReadsBackAndLoadingTwiceListsTwice) {
    Write("src/a.va", "");
    Write("src/b.vams", "");
    const std::string list = mDir + "/compile.csv";
    {
        TCompileVerilogDlg dlg;
        Run(dlg, [&]() {
            dlg.AddInput((mDir + "/src/a.va").c_str());
            dlg.AddInput((mDir + "/src/b.vams").c_str());
            dlg.SetDlgItemText(TCompileVerilogDlg::kOptions, "-top \"tb\"");
            dlg.SetDlgItemText(TCompileVerilogDlg::kDatabase, (mDir + "/db").c_str());
            EXPECT_TRUE(dlg.SaveList(list.c_str()));
        });
    }
    EXPECT_EQ(test::ReadFile(list), "Input,src/a.va\r\nInput,src/b.vams\r\nOptions,-top \"tb\"\r\nDatabase,db\r\n");
    TCompileVerilogDlg dlg;
    Run(dlg, [&]() {
        EXPECT_TRUE(dlg.LoadList(list.c_str()));
        EXPECT_TRUE(dlg.LoadList(list.c_str()));
    });
    EXPECT_EQ(Inputs(dlg), (std::vector<std::string>{mDir + "/src/a.va", mDir + "/src/b.vams",
                                                     mDir + "/src/a.va", mDir + "/src/b.vams"}));
    EXPECT_EQ(std::string(dlg.msOptions), "-top \"tb\"");
    EXPECT_EQ(std::string(dlg.msDatabase), mDir + "/db");
}

// "plain" is a file, so "plain/below.csv" has a file as its parent and cannot be created.
// `rfind(prefix, 0) == 0` checks that the message starts with the prefix, the quoted path and a
// newline.
TEST_F(CompileVerilogDlgTest, UnreadableAndUnwritableListsAreReported) {
    Write("plain", "");
    const struct {
        bool save;
        std::string path;
        const char* message;
    } cases[] = {
        {false, mDir + "/none.csv", "Cannot open input text file \""},
        {true, mDir + "/plain/below.csv", "Cannot open output text file \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::TMessageBoxRecorder boxes;
        TCompileVerilogDlg dlg;
        bool result = true;
        Run(dlg, [&]() { result = c.save ? dlg.SaveList(c.path.c_str()) : dlg.LoadList(c.path.c_str()); });
        EXPECT_FALSE(result);
        ASSERT_EQ(boxes.mTexts.size(), 1u);
        EXPECT_EQ(boxes.mTexts[0].rfind(c.message + c.path + "\"\n", 0), 0u) << boxes.mTexts[0];
    }
    // The failed save leaves no file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(mDir + "/plain/below.csv")));
}

// The second line is 306 characters ("Input," plus 300 x), over the 200 limit. Only the first
// input is added, and the third line is never read.
TEST_F(CompileVerilogDlgTest, OverlongLineEndsTheReadingWithTheReadersError) {
    Write("a.va", "");
    const std::string list = Write("long.csv", "Input,a.va\r\nInput," + std::string(300, 'x') + "\r\nInput,a.va\r\n");
    gSetTextFileLineLimitForTesting(200);
    test::TMessageBoxRecorder boxes;
    TCompileVerilogDlg dlg;
    bool loaded = true;
    Run(dlg, [&]() { loaded = dlg.LoadList(list.c_str()); });
    // Reset right after the run, before the `ASSERT_EQ` below can end the case, so later cases
    // never read with the 200 limit.
    gSetTextFileLineLimitForTesting(0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Inputs(dlg), (std::vector<std::string>{mDir + "/a.va"}));
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_FALSE(boxes.mTexts[0].empty());
}

// "x.VA" is taken as a source despite its capitals, and "more.txt" is read as a list, adding mDir
// + "/y.v". A dropped folder brings a box: OK goes on with the rest of the drop, while Cancel adds
// nothing, not even the source dropped after it.
TEST_F(CompileVerilogDlgTest, DropsAddSourcesReadListsAndRefuseFolders) {
    const std::string source = Write("x.VA", "");
    const std::string list = Write("more.txt", "Input,y.v\r\n");
    Write("y.v", "");
    QDir().mkpath(QString::fromStdString(mDir + "/folder"));
    const struct {
        const char* name;
        std::vector<std::string> dropped;
        std::vector<int> answers;
        std::vector<std::string> inputs;
        std::size_t boxes;
    } cases[] = {
        {"source and list", {source, list}, {}, {source, mDir + "/y.v"}, 0},
        {"folder, OK", {mDir + "/folder", source}, {IDOK}, {source}, 1},
        {"folder, Cancel", {mDir + "/folder", source}, {IDCANCEL}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TMessageBoxRecorder boxes;
        for (int answer : c.answers)
            boxes.Answer(answer);
        TCompileVerilogDlg dlg;
        Run(dlg, [&]() {
            std::vector<CString> paths;
            for (const std::string& p : c.dropped)
                paths.emplace_back(p.c_str());
            dlg.OnDropFiles(paths);
        });
        EXPECT_EQ(Inputs(dlg), c.inputs);
        ASSERT_EQ(boxes.mTexts.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.mTexts[0], "You cannot drag and drop a directory into the Verilog file list.\nIgnoring " +
                                           mDir + "/folder");
        }
    }
}

// Each step does an action, then checks the inputs, the selection and the four button pictures.
// Remove is grey without a selection. Up is grey at index 0 or without a selection, and Down at
// the last index or without one. Moves and removes that cannot apply change nothing. Removing the
// last item selects the new last one (index 2 of 3 becomes 1). Emptying the list leaves -1.
TEST_F(CompileVerilogDlgTest, ButtonsMoveRemoveAndShowTheirPictures) {
    using D = TCompileVerilogDlg;
    struct TStep {
        const char* action; // "select N", "up", "down", "remove"
        std::vector<std::string> inputs;
        int selected;
        std::vector<UINT> pictures; // add, remove, up, down
    };
    const std::vector<TStep> steps = {
        {"none", {"a.va", "b.va", "c.va"}, -1, {D::kPictureAdd, D::kPictureRemoveGrey, D::kPictureUpGrey, D::kPictureDownGrey}},
        {"up", {"a.va", "b.va", "c.va"}, -1, {D::kPictureAdd, D::kPictureRemoveGrey, D::kPictureUpGrey, D::kPictureDownGrey}},
        {"select 0", {"a.va", "b.va", "c.va"}, 0, {D::kPictureAdd, D::kPictureRemove, D::kPictureUpGrey, D::kPictureDown}},
        {"up", {"a.va", "b.va", "c.va"}, 0, {D::kPictureAdd, D::kPictureRemove, D::kPictureUpGrey, D::kPictureDown}},
        {"down", {"b.va", "a.va", "c.va"}, 1, {D::kPictureAdd, D::kPictureRemove, D::kPictureUp, D::kPictureDown}},
        {"down", {"b.va", "c.va", "a.va"}, 2, {D::kPictureAdd, D::kPictureRemove, D::kPictureUp, D::kPictureDownGrey}},
        {"down", {"b.va", "c.va", "a.va"}, 2, {D::kPictureAdd, D::kPictureRemove, D::kPictureUp, D::kPictureDownGrey}},
        {"remove", {"b.va", "c.va"}, 1, {D::kPictureAdd, D::kPictureRemove, D::kPictureUp, D::kPictureDownGrey}},
        {"select 0", {"b.va", "c.va"}, 0, {D::kPictureAdd, D::kPictureRemove, D::kPictureUpGrey, D::kPictureDown}},
        {"remove", {"c.va"}, 0, {D::kPictureAdd, D::kPictureRemove, D::kPictureUpGrey, D::kPictureDownGrey}},
        {"remove", {}, -1, {D::kPictureAdd, D::kPictureRemoveGrey, D::kPictureUpGrey, D::kPictureDownGrey}},
        {"remove", {}, -1, {D::kPictureAdd, D::kPictureRemoveGrey, D::kPictureUpGrey, D::kPictureDownGrey}},
    };
    TCompileVerilogDlg dlg;
    Run(dlg, [&]() {
        for (const char* input : {"a.va", "b.va", "c.va"})
            dlg.AddInput(input);
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.action);
            const std::string action = step.action;
            // "select " is 7 characters, so `substr(7)` is the index. "none" matches no branch and
            // checks the state straight after the three adds.
            if (action.rfind("select ", 0) == 0) dlg.SelectItem(std::stoi(action.substr(7)));
            else if (action == "up") dlg.OnUp();
            else if (action == "down") dlg.OnDown();
            else if (action == "remove") dlg.OnRemove();
            EXPECT_EQ(Inputs(dlg), step.inputs);
            EXPECT_EQ(dlg.GetSelectedItem(), step.selected);
            std::vector<UINT> pictures;
            for (UINT id : {D::kAdd, D::kRemove, D::kUp, D::kDown})
                pictures.push_back(dlg.GetButtonPicture(id));
            EXPECT_EQ(pictures, step.pictures);
            // Each button shows its picture.
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                // Same order as the ids read above, so index i pairs each button with
                // `step.pictures[i]`.
                const UINT id = std::array<UINT, 4>{D::kAdd, D::kRemove, D::kUp, D::kDown}[i];
                // Reads the bitmap actually set on the button and compares its pixels with the
                // resource of the expected id. This proves the button shows the picture, not just
                // that the dialog reports the right id.
                const QImage shown = mfc::gGetBitmapImage(static_cast<CButton*>(dlg.GetDlgItem(id))->GetBitmap());
                EXPECT_FALSE(shown.isNull());
                EXPECT_EQ(shown, qctrl::gLoadPngResource(step.pictures[i])) << "button " << id;
            }
        }
    });
}

// The extension test ignores case, and "va" without a dot is not Verilog. The netlist is the first
// input. In the arguments, options go inside quotes after "-vasettings" with inner quotes escaped
// as \". Each input gets its own "-verilog_file", with quotes escaped and the backslash in
// "q\"b\\.v" left single. An empty database gets a default ending in "/CompileVerilogAMS".
TEST_F(CompileVerilogDlgTest, SubmitMakesOneRunOfAllInputs) {
    EXPECT_TRUE(IsVerilogFileName("/a/b.VAMS"));
    EXPECT_TRUE(IsVerilogFileName("x.verilog"));
    EXPECT_FALSE(IsVerilogFileName("x.vhd"));
    EXPECT_FALSE(IsVerilogFileName("va"));

    const TCompileRun run = gMakeCompileRun("-top \"tb\"", "", {"/s/a.va", "/s/q\"b\\.v"});
    EXPECT_EQ(std::string(run.msNetlist), "/s/a.va");
    EXPECT_EQ(std::string(run.msArguments),
              " -vasettings \"-top \\\"tb\\\"\" -verilog_file \"/s/a.va\" -verilog_file \"/s/q\\\"b\\.v\"");
    EXPECT_TRUE(std::string(run.msDatabase).ends_with("/CompileVerilogAMS")) << run.msDatabase.GetString();
    const TCompileRun empty = gMakeCompileRun("", "/db", {});
    EXPECT_EQ(std::string(empty.msNetlist), "");
    EXPECT_EQ(std::string(empty.msArguments), "");
    EXPECT_EQ(std::string(empty.msDatabase), "/db");
}

} // namespace

namespace {

// Reuses the fixture under a separate suite name.
class CompileCommandTest : public CompileVerilogDlgTest {};

TEST_F(CompileCommandTest, SubmitQueuesOneCompilationAndCancelNothing) {
    Write("a.va", "");
    Write("b.va", "");
    const std::string list = Write("compile.csv", "Input,a.va\r\nInput,b.va\r\nOptions,-top tb\r\nDatabase,out/db\r\n");
    std::vector<std::vector<std::string>> runs;
    // Records each call's four arguments as strings and reports the start as succeeded. It creates
    // no folder.
    const TStartRun start = [&](const CString& netlist, const CString& folder, const CString& arguments, int kind) {
        runs.push_back({netlist.GetString(), folder.GetString(), arguments.GetString(), std::to_string(kind)});
        return true;
    };
    // Cancel runs first and must start nothing, so the single recorded run belongs to Submit.
    for (const bool submit : {false, true}) {
        test::TFileDialogRecorder files;
        files.Answer(list);
        // Fires once the command's dialog is modal, finds the buttons by their text, loads the
        // list through the recorded file dialog, then clicks Submit or Cancel.
        QTimer::singleShot(0, [submit]() {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            QPushButton* load = nullptr;
            QPushButton* end = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                if (b->text() == "&Load from file...") load = b;
                if (b->text() == (submit ? "Submit" : "Cancel")) end = b;
            }
            ASSERT_TRUE(load && end);
            load->click();
            end->click();
        });
        EXPECT_EQ(gRunCompileVerilogCommand(nullptr, start), submit);
    }
    ASSERT_EQ(runs.size(), 1u);
    // The database "out/db" is resolved against the list's folder. The last field is the `kind`
    // value passed to `start`.
    EXPECT_EQ(runs[0], (std::vector<std::string>{
                           mDir + "/a.va", mDir + "/out/db",
                           " -vasettings \"-top tb\" -verilog_file \"" + mDir + "/a.va\" -verilog_file \"" + mDir + "/b.va\"",
                           "2"}));
    // Since `start` makes no folder, the command itself created it.
    EXPECT_TRUE(QDir(QString::fromStdString(mDir + "/out/db")).exists()); // made before the run
}

} // namespace

namespace {

// Enter in the options edit triggers the default button, Load. The one file dialog asks for "csv",
// and the recorded Cancel leaves the dialog open until `Run` ends it.
TEST_F(CompileVerilogDlgTest, EnterRunsLoadTheDefaultButton) {
    test::TFileDialogRecorder files; // answers Cancel
    TCompileVerilogDlg dlg;
    Run(dlg, [&]() {
        QWidget* options = dlg.GetDlgItem(TCompileVerilogDlg::kOptions)->GetWidget();
        options->setFocus();
        QTest::keyClick(options, Qt::Key_Return);
    });
    ASSERT_EQ(files.mDefaultExtensions.size(), 1u); // the list file's open dialog was shown
    EXPECT_EQ(files.mDefaultExtensions[0], "csv");
    EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
}

} // namespace
