// The editor documents through the started shell, as a user meets them: each kind of file opened
// with File Open (Ctrl+O) under "Varkon Files" or its own filter shows in its own view with its
// colours; the status bar's caret pane follows the caret; a command built with Ctrl+M goes in at
// the caret and F5 runs the netlist with it to "finished"; a first start on a fresh profile leaves
// the file types in the registry store and in the desktop's own databases, which then offer the
// program for netlists.
#include "tests/app/ShellFixture.h"
#include "tests/app/RegistryDump.h"

#include "app/documents/DocumentTemplates.h"
#include "app/documents/EditViews.h"
#include "foundation/CStringU.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/SysColor.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/TextEditWidget.h"
#include "platform/win/Registry.h"
#include "simulation/TSimStruct.h"

#include <QAbstractEventDispatcher>
#include <QColor>
#include <QEventLoop>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

using namespace testshell;

// 0x00BBGGRR as the styles keep it.
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x008000;
constexpr COLORREF kNavy = 0x800000;

QColor ToQColor(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Pixels of the image within a small distance of the colour (glyph edges blend into the paper).
int PixelsNear(const QImage& image, COLORREF colour) {
    const QColor want = ToQColor(colour);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                std::abs(c.blue() - want.blue()) < 40)
                ++count;
        }
    return count;
}

// Whether a pattern list of a filter ("*.sp;*.cir") lists the file name; letter case does not
// count, as in the dialog.
bool FilterLists(const std::string& patterns, const std::string& name) {
    std::stringstream pieces(patterns);
    std::string pattern;
    while (std::getline(pieces, pattern, ';'))
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

class DocumentsShellTest : public ShellFixture {
protected:
    void TearDown() override {
        mfc::gSetFileDialogHook(nullptr);
        ShellFixture::TearDown();
    }

    fs::path Write(const std::string& name, const std::string& content) {
        const fs::path path = mFolder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    QWidget* FocusTarget() const {
        QWidget* target = QApplication::focusWidget();
        return target ? target : Frame()->GetWidget();
    }

    // File Open as the user works it: Ctrl+O, then in the dialog the filter whose name begins with
    // `filter` (which must be offered, and must list the file), then the file.
    void OpenThroughDialog(const fs::path& file, const std::string& filter) {
        std::vector<std::string> offered;
        bool asked = false, listed = false;
        mfc::gSetFileDialogHook([&](CFileDialog& dialog, std::vector<CString>& paths) -> INT_PTR {
            asked = true;
            if (!dialog.IsOpenDialog()) return IDCANCEL;
            const auto pairs = dialog.GetFilterPairs();
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                offered.emplace_back(pairs[i].first.GetString());
                if (offered.back().rfind(filter, 0) != 0) continue;
                dialog.m_ofn.nFilterIndex = static_cast<DWORD>(i + 1);
                listed = FilterLists(pairs[i].second.GetString(), file.filename().string());
            }
            if (!listed) return IDCANCEL;
            paths.emplace_back(file.string().c_str());
            return IDOK;
        });
        QTest::keyClick(FocusTarget(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return asked; }, 10000)) << "Ctrl+O showed no dialog";
        mfc::gSetFileDialogHook(nullptr);
        ASSERT_TRUE(listed) << file.filename() << " under " << filter << " in " << ::testing::PrintToString(offered);
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(offered.front().rfind("Varkon Files (", 0), 0u) << offered.front();
    }

    // The open document of the file and its first view.
    CView* ViewOf(const fs::path& file) const {
        for (CDocTemplate* docTemplate : mpApp->GetOwnTemplates())
            for (POSITION pos = docTemplate->GetFirstDocPosition(); pos;) {
                CDocument* document = docTemplate->GetNextDoc(pos);
                if (fs::path(document->GetPathName().GetString()) != file) continue;
                POSITION views = document->GetFirstViewPosition();
                return views ? document->GetNextView(views) : nullptr;
            }
        return nullptr;
    }

    // Brings the view's window to the front as the user does (the desktop activates the main
    // window, the user picks the document's window): the editor must get the focus by itself.
    void Focus(qedit::TEditView* view) {
        QWidget* main = Frame()->GetWidget();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        auto* child = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame());
        ASSERT_NE(child, nullptr);
        child->MDIActivate();
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view->GetEditWidget(); }, 10000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    }

    std::string CaretPane() const { return Frame()->GetStatusBar().GetPaneText(1).GetString(); }

    // Runs the event loop as the program's own loop runs (QTest's waits never block, so the idle
    // pass that refreshes the status bar would not run), until the predicate holds after an idle
    // pass; bounded only as a guard against a hang.
    template <class TPred>
    static bool WaitAfterIdle(TPred&& predicate, int guardMs = 10000) {
        QEventLoop loop;
        bool held = false;
        // Connected after the application's own idle pass, so it looks at what that pass left.
        const QMetaObject::Connection connection =
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                             [&] {
                                 if (!predicate()) return;
                                 held = true;
                                 loop.quit();
                             });
        QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
        return held;
    }

    // The colour the view gives the character at the column of the line (the style's runs).
    static COLORREF ColourAt(qedit::TEditView& view, int line, int column) {
        DWORD cookie = 0;
        std::vector<qedit::TEXTBLOCK> blocks;
        for (int i = 0; i <= line; ++i) {
            blocks.clear();
            cookie = view.ParseLineOf(i, cookie, blocks);
        }
        int index = qedit::COLORINDEX_NORMALTEXT;
        for (const qedit::TEXTBLOCK& block : blocks)
            if (block.m_nCharPos <= column) index = block.m_nColorIndex;
        return view.GetColorOf(index, false);
    }
};

TEST_F(DocumentsShellTest, EachKindOpensThroughFileOpenInItsOwnViewWithItsColours) {
    ASSERT_TRUE(Start());
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    struct TRun {
        int line;
        const char* token;
        COLORREF colour;
    };
    struct TCase {
        const char* file;
        const char* content;
        const char* filter;
        const char* viewClass;
        TRun first, second;
        COLORREF absent; // a colour the view must not paint; 0 for none
    };
    const TCase cases[] = {
        {"rc.sp", "* an RC stage\nR1 in out 1k\n.tran 1n 10u\n", "Varkon Files", "VknGuiSpiceView",
         {2, ".tran", kBlue}, {0, "* an RC stage", kGreen}, 0},
        {"amp.va", "module amp(a);\n// gain stage\nendmodule\n", "Varkon Files", "TVerilogEditView",
         {0, "module", kBlue}, {1, "// gain stage", kGreen}, 0},
        {"devices.LIB", "* device models\n.model nch nmos level=1\n", "Varkon Files", "VknGuiSpiceView",
         {1, ".model", kBlue}, {0, "* device models", kGreen}, 0},
        // Simulator output is plain text: a SPICE comment or command there is ordinary text.
        {"rc.log", "* not a comment\n.tran done\n", "Varkon Files", "TPlainTextView",
         {0, "* not a comment", text}, {1, ".tran", text}, kGreen},
        {"main.c", "int main(void) { return 0; }\n// entry\n", "C Files", "TCCodeView",
         {0, "int", kBlue}, {1, "// entry", kGreen}, 0},
        {"defs.h", "#define N 4\n/* size */\n", "Header Files", "TCCodeView",
         {0, "#define", kNavy}, {1, "/* size */", kGreen}, 0},
        {"notes.txt", "module notes // not code\n", "Text Files", "TPlainTextView",
         {0, "module", text}, {0, "// not code", text}, kBlue},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = Write(c.file, c.content);
        ASSERT_NO_FATAL_FAILURE(OpenThroughDialog(file, c.filter));
        ASSERT_TRUE(WaitFor([&] { return ViewOf(file) != nullptr; }, 10000));
        auto* view = dynamic_cast<qedit::TEditView*>(ViewOf(file));
        ASSERT_NE(view, nullptr);
        EXPECT_STREQ(view->GetRuntimeClass()->m_lpszClassName, c.viewClass);
        // The window shown is the new one.
        EXPECT_EQ(Frame()->MDIGetActive(), view->GetParentFrame());

        std::vector<std::string> lines;
        std::stringstream split(c.content);
        for (std::string line; std::getline(split, line);) lines.push_back(line);
        for (const TRun& run : {c.first, c.second}) {
            const int column = static_cast<int>(lines.at(run.line).find(run.token));
            ASSERT_GE(column, 0) << run.token;
            // Every character of the token has the colour.
            for (int i = 0; i < static_cast<int>(std::strlen(run.token)); ++i)
                EXPECT_EQ(ColourAt(*view, run.line, column + i), run.colour) << run.token << " at " << i;
        }
        // And the screen shows them.
        qedit::TTextEditWidget* widget = view->GetEditWidget();
        // The new window has room for its text.
        EXPECT_GT(widget->viewport()->height(), 3 * QFontMetrics(widget->font()).height());
        const QImage image = widget->viewport()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        for (const TRun& run : {c.first, c.second})
            EXPECT_GT(PixelsNear(image, run.colour), 10) << "no pixels of the colour of " << run.token;
        if (c.absent != 0) {
            EXPECT_EQ(PixelsNear(image, c.absent), 0);
        }
    }
}

TEST_F(DocumentsShellTest, CaretPaneFollowsTheCaretAndIsBlankOnceTheEditorCloses) {
    ASSERT_TRUE(Start());
    const fs::path file = Write("caret.sp", "RC\nR1\tin out 1k\n.end\n");
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(file.string().c_str()), nullptr);
    auto* view = dynamic_cast<VknGuiSpiceView*>(ViewOf(file));
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(Focus(view));
    qedit::TTextEditWidget* widget = view->GetEditWidget();
    const int tab = widget->GetTabSize();
    ASSERT_GT(tab, 2);
    EXPECT_TRUE(WaitAfterIdle([&] { return CaretPane() == "Ln 1, Col 1"; }, 10000)) << CaretPane();

    struct TStep {
        Qt::Key key;
        std::string pane;
    };
    const std::string afterTab = std::to_string(tab + 1);
    const std::string lineEnd = std::to_string(tab + 10); // "in out 1k" after the tab
    const TStep steps[] = {
        {Qt::Key_Down, "Ln 2, Col 1"},
        {Qt::Key_Right, "Ln 2, Col 2"},
        {Qt::Key_Right, "Ln 2, Col 3"},
        {Qt::Key_Right, "Ln 2, Col " + afterTab}, // over the tab, as the line shows it
        {Qt::Key_End, "Ln 2, Col " + lineEnd},
        {Qt::Key_Down, "Ln 3, Col 5"}, // ".end" is shorter
        {Qt::Key_Home, "Ln 3, Col 1"},
    };
    for (const TStep& step : steps) {
        QTest::keyClick(widget, step.key);
        EXPECT_TRUE(WaitAfterIdle([&] { return CaretPane() == step.pane; }, 10000))
            << "wanted " << step.pane << ", the pane says " << CaretPane();
    }

    view->GetParentFrame()->SendMessage(WM_CLOSE, 0, 0);
    test::gFlushDeletes();
    EXPECT_EQ(ViewOf(file), nullptr);
    // Blank, whether the pane holds its blanks or is disabled for want of a view.
    EXPECT_TRUE(WaitAfterIdle([&] { return CaretPane().find_first_not_of(' ') == std::string::npos; }, 10000))
        << "[" << CaretPane() << "]";
}

// Answers the command wizard once it shows: the kind and the fields, then OK.
class TWizardAnswer {
public:
    TWizardAnswer(int kind, QStringList fields) : mpState(std::make_shared<TState>()) {
        mpState->kind = kind;
        mpState->fields = std::move(fields);
        Poll(mpState);
    }
    ~TWizardAnswer() { mpState->armed = false; }
    int Shown() const { return mpState->shown; }

private:
    struct TState {
        bool armed = true;
        int shown = 0;
        int kind = 0;
        QStringList fields;
    };
    static void Poll(std::shared_ptr<TState> state) {
        QTimer::singleShot(0, [state]() {
            if (!state->armed) return;
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->windowTitle() != QStringLiteral("Insert SPICE Command")) {
                Poll(state);
                return;
            }
            ++state->shown;
            dialog->findChild<QComboBox*>()->setCurrentIndex(state->kind);
            auto* page = dialog->findChild<QStackedWidget*>()->currentWidget();
            const QList<QLineEdit*> edits = page->findChildren<QLineEdit*>();
            for (int i = 0; i < state->fields.size() && i < edits.size(); ++i) edits[i]->setText(state->fields[i]);
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            if (ok->isEnabled())
                ok->click();
            else
                dialog->reject();
            Poll(state);
        });
    }
    std::shared_ptr<TState> mpState;
};

TEST_F(DocumentsShellTest, CtrlMInsertsABuiltCommandAndF5RunsTheNetlistWithItToFinished) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", 1);
    const fs::path netlist = CopyExample("rc_transient.sp");
    const fs::path notes = Write("notes.txt", "first\nsecond\n");
    const fs::path verilog = Write("amp.va", "module amp;\nendmodule\n");
    for (const fs::path& file : {verilog, notes, netlist})
        ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(file.string().c_str()), nullptr) << file;

    // Ctrl+M in each editor; only netlists and plain text take a command.
    struct TCase {
        fs::path file;
        int line;
        std::string expected;
    };
    const std::string original = ReadFile(netlist);
    const std::string endLine = ".end\n";
    const TCase cases[] = {
        {verilog, 1, "module amp;\nendmodule\n"},
        {notes, 1, "first\n.PARAM rload=2k\nsecond\n"},
        {netlist, 6, original.substr(0, original.find(endLine)) + ".PARAM rload=2k\n" + endLine},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto* view = dynamic_cast<qedit::TEditView*>(ViewOf(c.file));
        ASSERT_NE(view, nullptr);
        ASSERT_NO_FATAL_FAILURE(Focus(view));
        view->SetCursorPos(CPoint(0, c.line));
        const std::string pane = "Ln " + std::to_string(c.line + 1) + ", Col 1";
        EXPECT_TRUE(WaitAfterIdle([&] { return CaretPane() == pane; }, 10000)) << CaretPane();
        TWizardAnswer answer(4, {"rload", "2k"});
        QTest::keyClick(view->GetEditWidget(), Qt::Key_M, Qt::ControlModifier);
        // The wizard is modal: by now it was shown and answered, or never shown.
        const bool takes = c.file != verilog;
        EXPECT_EQ(answer.Shown(), takes ? 1 : 0);
        EXPECT_EQ(std::string(dynamic_cast<qedit::TEditDocument*>(view->GetDocument())->GetText()), c.expected);
        EXPECT_EQ(view->GetDocument()->IsModified() != FALSE, takes);
    }

    // F5 in the netlist's editor saves the changed netlist and runs it.
    auto* view = dynamic_cast<VknGuiSpiceView*>(ViewOf(netlist));
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(Focus(view));
    QTest::keyClick(view->GetEditWidget(), Qt::Key_F5);
    const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    TSimStruct* job = *jobs.begin();
    EXPECT_EQ(fs::path(job->msNetlist.GetString()), netlist);
    ASSERT_TRUE(WaitFor([&] { return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed; }));
    EXPECT_EQ(job->meState.load(), SimStateFinished);
    EXPECT_EQ(ReadFile(netlist), cases[2].expected);
    EXPECT_FALSE(view->GetDocument()->IsModified());
    // The run's own copy of the netlist holds the command.
    EXPECT_NE(ReadFile(mFolder / "rc_transient" / "rc_transient.sp").find(".PARAM rload=2k\n"), std::string::npos);
    EXPECT_FALSE(ReadFile(mFolder / "rc_transient" / "rc_transient.log").empty());
    EXPECT_TRUE(WaitFor([&] {
        return std::string(Frame()->GetStatusBar().GetPaneText(0).GetString()) == "Simulation rc_transient finished";
    }, 10000)) << Frame()->GetStatusBar().GetPaneText(0).GetString();
    // The text file changed by the wizard was saved with the netlist, as the save option says.
    EXPECT_EQ(ReadFile(notes), cases[1].expected);
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

} // namespace

namespace {

using namespace testshell;

// The program as installed: the shell runs with the module path of the real program, beside its
// icons, in a registry folder and data home of the test's own that start empty.
class DocumentsRegistrationShellTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        mProgram = fs::path(VARKON_BIN_DIR) / "varkon";
        msModule = CStringU(win::gWindowsPath(mProgram.string())).ToAnsi().GetString();
        mRegistry = mFolder / "registry";
        // Beside the shell's folder, without its blank: the desktop's own lookup script splits
        // its folder list at blanks.
        mData = mFolder.parent_path() / ("documents-data-" + std::to_string(::getpid()));
        fs::remove_all(mData);
        fs::create_directories(mRegistry);
        fs::create_directories(mData);
        const char* data = std::getenv("XDG_DATA_HOME");
        msOldData = data ? data : "";
        ::setenv("XDG_DATA_HOME", mData.c_str(), 1);
    }
    void TearDown() override {
        Close(true);
        documents::gSetModulePathForTesting(nullptr);
        win::gSetRegistryFolder("");
        ::setenv("XDG_DATA_HOME", msOldData.c_str(), 1);
        fs::remove_all(mData);
        ShellFixture::TearDown();
    }

    std::string Command() const { return "\"" + msModule + "\" \"%1\""; }

    // The Part's keys of a first start, as lines of the registry dump.
    void ExpectRegistered(const std::string& label) {
        SCOPED_TRACE(label);
        const std::vector<std::string> lines = testsupport::Dump(HKEY_CURRENT_USER, "Software\\Classes");
        const std::string c = "Software\\Classes\\";
        const std::string clsid = "{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}";
        const std::vector<std::string> expected = {
            c + "Varkon.Document|=SPICE Netlist",
            c + "Model.Document|=Model Document",
            c + "Verilog.Document|=Verilog-A/MS Code",
            c + "Varkon.Document\\DefaultIcon|=" + msModule + ",1",
            c + "Model.Document\\DefaultIcon|=" + msModule + ",6",
            c + "Verilog.Document\\DefaultIcon|=" + msModule + ",8",
            c + "Varkon.Document\\shell\\open\\command|=" + Command(),
            c + "Model.Document\\shell\\open\\command|=" + Command(),
            c + "Verilog.Document\\shell\\open\\command|=" + Command(),
            c + "Model.Document\\shell\\open\\ddeexec|=[open(\"%1\")]",
            c + "Verilog.Document\\shell\\open\\ddeexec|=[open(\"%1\")]",
            c + "Varkon.Document\\shell\\open\\DropTarget|CLSID=" + clsid,
            c + "CLSID\\" + clsid + "\\LocalServer32|=\"" + msModule + "\"",
            c + ".sp|=Varkon.Document",  c + ".spc|=Varkon.Document", c + ".cir|=Varkon.Document",
            c + ".ckt|=Varkon.Document", c + ".sps|=Varkon.Document", c + ".spv|=Varkon.Document",
            c + ".v|=Verilog.Document",  c + ".va|=Verilog.Document", c + ".vams|=Verilog.Document",
            c + ".verilog|=Verilog.Document",
            c + ".md|=Model.Document",   c + ".mod|=Model.Document",  c + ".l|=Model.Document",
            c + ".lib|=Model.Document",
        };
        for (const std::string& line : expected)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        // Only ours and the keys every profile has: nothing else was written below the classes.
        for (const std::string& line : lines) {
            if (line.find('=') == std::string::npos) continue;
            EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << "unexpected " << line;
        }
        // A fresh profile's classes hold no "Applications", so the merged view cannot take it.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), c + "Applications|"), lines.end());
        const std::string plexar = "Software\\Quorin EDA\\Plexar\\2019.02\\";
        CString path;
        ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, (plexar + "varkon64\\").c_str(), "Path", &path));
        EXPECT_EQ(std::string(path.GetString()), msModule);
        ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, (plexar + "ondrel64\\").c_str(), "Path", &path));
        EXPECT_EQ(std::string(path.GetString()), msModule.substr(0, msModule.rfind('\\') + 1) + "ondrel64.exe");
    }

    // Runs a program of the desktop to its end; its standard output, or nothing when it failed.
    static std::string Tool(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GIO_USE_VFS", "local"); // no session bus here
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!WaitFor([&] { return process.state() == QProcess::NotRunning; })) return {};
        if (exitCode) *exitCode = process.exitCode();
        return process.readAllStandardOutput().toStdString();
    }

    fs::path mProgram, mRegistry, mData;
    std::string msModule, msOldData;
};

TEST_F(DocumentsRegistrationShellTest, FirstStartRegistersTheFileTypesAndTheDesktopOffersTheProgramForNetlists) {
    win::gSetRegistryFolder(mRegistry.string());
    documents::gSetModulePathForTesting(msModule.c_str());
    ASSERT_TRUE(Start());
    ExpectRegistered("the shell");

    // The desktop entry names the real program, and the desktop's validator takes it.
    const fs::path desktop = mData / "applications" / "varkon.desktop";
    const std::string entry = ReadFile(desktop);
    EXPECT_NE(entry.find("Exec=\"" + mProgram.string() + "\" %F\n"), std::string::npos) << entry;
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        int code = -1;
        EXPECT_EQ(Tool("desktop-file-validate", {QString::fromStdString(desktop.string())}, &code), "");
        EXPECT_EQ(code, 0);
    }

    // "Open With" for a netlist: the MIME type the shared database gives a .sp file, and the
    // programs registered for it.
    const bool gio = !QStandardPaths::findExecutable("gio").isEmpty();
    const bool xdgMime = !QStandardPaths::findExecutable("xdg-mime").isEmpty();
    if (!gio && !xdgMime) GTEST_SKIP() << "neither gio nor xdg-mime is installed (scripts/setup installs both)";
    const fs::path netlist = CopyExample("rc_transient.sp", "open with.sp");
    if (gio) {
        const std::string info = Tool("gio", {"info", "-a", "standard::content-type",
                                              QString::fromStdString(netlist.string())});
        EXPECT_NE(info.find("standard::content-type: text/x-varkon-netlist\n"), std::string::npos) << info;
        const std::string mime = Tool("gio", {"mime", "text/x-varkon-netlist"});
        const std::size_t registered = mime.find("Registered applications:");
        ASSERT_NE(registered, std::string::npos) << mime;
        EXPECT_NE(mime.find("varkon.desktop", registered), std::string::npos) << mime;
    } else {
        EXPECT_NE(ReadFile(mData / "mime" / "globs2").find(":text/x-varkon-netlist:*.sp"), std::string::npos);
    }
    if (xdgMime) {
        EXPECT_EQ(Tool("xdg-mime", {"query", "default", "text/x-varkon-netlist"}), "varkon.desktop\n");
    }
}

TEST_F(DocumentsRegistrationShellTest, TheProgramsOwnRegistrationWritesTheSameKeys) {
    // The real program, started to register only, in a registry folder and data home of its own:
    // the module path and icon numbers it finds for itself are the ones the shell test assumes.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VARKON_REGISTRY_DIR", QString::fromStdString(mRegistry.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(mData.string()));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(mFolder.string()));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(mProgram.string()), {"-REGISTER"});
    ASSERT_TRUE(WaitFor([&] { return program.state() == QProcess::NotRunning; }));
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    win::gSetRegistryFolder(mRegistry.string());
    ExpectRegistered("the program");
    EXPECT_TRUE(fs::is_regular_file(mData / "applications" / "varkon.desktop"));
    EXPECT_TRUE(fs::is_regular_file(mData / "icons" / "hicolor" / "48x48" / "apps" / "varkon.png"));
}

} // namespace
