// The shell's editor views and documents in an offscreen MDI frame: the caret's line and column,
// the changed-file check that waits while a simulation runs, F5, the command wizard's insertion,
// styles saved by one view and read by the next, the colours a Verilog view paints, the focus
// after a switch of windows, the folder remembered on opening, and the save of a netlist a
// simulation uses.
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/simulation/FakeShell.h"

#include "app/documents/ChildFrame.h"
#include "app/documents/DocumentShell.h"
#include "app/documents/EditDocuments.h"
#include "app/documents/EditViews.h"
#include "app/documents/SyntaxStyles.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/TextEditWidget.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qedit;

// An engine that runs when the test says so.
class TFakeEngine : public TEngine {
public:
    TFakeEngine() : TEngine("EngineFake") {}
    // Never starts a job; the tests only read whether one is running.
    bool Run(TSimStruct*) override { return false; }
    // The activation test sets mbRunning to decide whether the changed-file check is skipped.
    bool IsRunning() override { return mbRunning; }
    void Kill(TSimStruct*) override {}
    void Finalize(TSimStruct*) override {}
    void ReportFailure(TSimStruct*, const CStringU&) override {}
    bool mbRunning = false;
};

class TFakeDocumentShell : public documents::TDocumentShell {
public:
    // Compares ignoring letter case, so the save test can store the upper-cased path and still
    // match; an empty msUsed means no file is in use.
    bool IsFileUsedBySimulation(const CString& path) override {
        return !msUsed.IsEmpty() && CString(path).MakeLower() == CString(msUsed).MakeLower();
    }
    // Stands in for the save-as dialog: counts each call and hands back msNewName and mnAnswer as
    // the user's choice.
    INT_PTR SaveUsedFileAs(const CString& path, CDocument*, CString& newName) override {
        ++mnDialogs;
        newName = msNewName;
        return mnAnswer;
    }
    // Only counts the calls; the activation test compares the count after each OnActivateView.
    void ReloadModifiedDocuments(bool activate) override { ++mnReloadChecks; }
    // Keeps every pane text in order, so a test can read the last one written.
    void SetStatusPaneText(int pane, const CString& text) override {
        mPanes.emplace_back(pane, std::string(text));
    }
    CString msUsed;
    CString msNewName;
    // IDCANCEL until a test sets another answer.
    INT_PTR mnAnswer = IDCANCEL;
    int mnDialogs = 0;
    int mnReloadChecks = 0;
    std::vector<std::pair<int, std::string>> mPanes;
};

// The main window: counts the run command.
class TRunCountingFrame : public CMDIFrameWnd {
public:
    // Counts each ID_SIMULATION_RUN routed to the main window, which is how the F5 test sees a
    // run.
    void OnRun() { ++mnRuns; }
    int mnRuns = 0;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TRunCountingFrame, CMDIFrameWnd)
ON_COMMAND(documents::ID_SIMULATION_RUN, &TRunCountingFrame::OnRun)
END_MESSAGE_MAP()

class EditViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        // Document template strings in the usual MFC layout, fields split by newlines: title,
        // document name, new-file name, filter name and extension, one per document kind.
        mfc::gSetString(9902, "\nSPICE\nSPICE\nSPICE (*.sp)\n.sp\n\n");
        mfc::gSetString(9911, "\nVerilog\nVerilog\nVerilog (*.va)\n.va\n\n");
        mfc::gSetString(9904, "\nText\nText\nText (*.txt)\n.txt\n\n");
        mfc::gSetString(9907, "\nC\nC\nC (*.c)\n.c\n\n");
        // The thirteen-space text the position pane falls back to; the caret test expects it once
        // the last view closes.
        mfc::gSetString(documents::IDS_INDICATOR_POSITION_BLANK, "             ");
        mpApp = new CWinApp("EditViewsTest");
        // Profile values such as MRPATH and saved styles stay in memory for the life of this app
        // object.
        mpApp->SetProfileStore(std::make_unique<mfc::TMemoryProfileStore>());
        mpFrame = new TRunCountingFrame;
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        mpApp->m_pMainWnd = mpFrame;
        mpFrame->ShowWindow(SW_SHOW);
        mTemplates.spice = Add(9902, RUNTIME_CLASS(TSpiceEditDoc), RUNTIME_CLASS(VknGuiSpiceView));
        mTemplates.verilog =
            Add(9911, RUNTIME_CLASS(TVerilogEditDoc), RUNTIME_CLASS(TVerilogEditView));
        mTemplates.text = Add(9904, RUNTIME_CLASS(TEditDocument), RUNTIME_CLASS(TPlainTextView));
        mTemplates.c = Add(9907, RUNTIME_CLASS(TEditDocument), RUNTIME_CLASS(TCCodeView));
        mEngine = std::make_shared<TFakeEngine>();
        // The fake engine sits in the middle slot with the other two null; the activation test
        // reaches its IsRunning through these services.
        mFakeApp.SetEngines(std::make_shared<TEngines>(nullptr, mEngine, nullptr));
        simulation::gSetAppServices(&mFakeApp);
        // Both globals are set back to null in TearDown, after every document has closed.
        documents::gSetDocumentShell(&mShell);
        // Every file a test writes lives in this folder, which TearDown removes.
        mDir = fs::path(std::getenv("TMPDIR")) / "EditViewsTest";
        fs::create_directories(mDir);
    }
    // Modified flags are cleared first so CloseAllDocuments asks nothing. Deferred deletes are
    // flushed before the app object goes, and the shell globals are unset only after the documents
    // and frames are gone.
    void TearDown() override {
        // The wizard test installs a hook; removing it here keeps it from reaching the next test.
        vknwiz::gSetSpiceCommandWizardHook(nullptr);
        for (CDocTemplate* t : {mTemplates.spice, mTemplates.verilog, mTemplates.text, mTemplates.c})
            for (POSITION pos = t->GetFirstDocPosition(); pos;)
                t->GetNextDoc(pos)->SetModifiedFlag(FALSE);
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
        documents::gSetDocumentShell(nullptr);
        simulation::gSetAppServices(nullptr);
        fs::remove_all(mDir);
    }
    CMultiDocTemplate* Add(UINT id, CRuntimeClass* doc, CRuntimeClass* view) {
        // Every kind uses CChildFrame as its MDI child window; once added, the template belongs to
        // the app.
        auto* t = new CMultiDocTemplate(id, doc, RUNTIME_CLASS(CChildFrame), view);
        mpApp->AddDocTemplate(t);
        return t;
    }
    template <class V>
    V* NewView(CDocTemplate* t, const char* text = "") {
        // A null path makes the template create a new untitled document with its frame and view.
        auto* doc = dynamic_cast<TEditDocument*>(t->OpenDocumentFile(nullptr));
        if (doc == nullptr) return nullptr;
        doc->GetTextBuffer().LoadFromBuffer(text);
        auto* view = dynamic_cast<V*>(doc->GetFirstView());
        if (view) view->SetCursorPos(CPoint(0, 0));
        return view;
    }
    fs::path Write(const char* name, const std::string& content) {
        const fs::path path = mDir / name;
        // Binary mode writes the bytes exactly as given, with no line-end conversion.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string TextOf(CView* view) {
        return std::string(dynamic_cast<TEditDocument*>(view->GetDocument())->GetText());
    }

    CWinApp* mpApp = nullptr;
    TRunCountingFrame* mpFrame = nullptr;
    struct {
        CMultiDocTemplate *spice, *verilog, *text, *c;
    } mTemplates{};
    std::shared_ptr<TFakeEngine> mEngine;
    testsupport::TFakeApp mFakeApp;
    TFakeDocumentShell mShell;
    fs::path mDir;
};

// With a tab size of 4 the second line "\tC1\tx 1p" shows how tabs count: caret column 1 sits
// after the first tab, which ends at column 4, so the pane says Col 5. Caret column 4 is after the
// second tab: C1 fills columns 4 and 5 and the tab runs to 8, giving Col 9. Lines and columns
// count from one.
TEST_F(EditViewsTest, StatusPaneShowsLineAndColumnFromOne) {
    auto* view = NewView<VknGuiSpiceView>(mTemplates.spice, "R1 a b 1k\n\tC1\tx 1p\n");
    ASSERT_NE(view, nullptr);
    view->GetEditWidget()->SetTabSize(4);
    struct TCase {
        CPoint caret;
        const char* text;
    };
    // Each case is a caret as (column, line) and the pane text it should produce.
    const TCase cases[] = {{{0, 0}, "Ln 1, Col 1"},
                           {{3, 0}, "Ln 1, Col 4"},
                           {{1, 1}, "Ln 2, Col 5"},  // after a tab
                           {{4, 1}, "Ln 2, Col 9"},  // after two tabs
                           {{5, 1}, "Ln 2, Col 10"}};
    for (const TCase& c : cases) {
        view->SetCursorPos(c.caret);
        // DoUpdate runs the view's update handler for the position pane; mbTextChanged shows it
        // set a text.
        mfc::TCmdUIState state(ID_INDICATOR_POSITION);
        state.DoUpdate(view, TRUE);
        EXPECT_TRUE(state.mbTextChanged);
        EXPECT_EQ(std::string(state.msText), c.text);
    }
    // Closing the last view leaves the pane blank.
    mShell.mPanes.clear();
    view->GetDocument()->OnCloseDocument();
    // Flushes the deferred deletes so the view's teardown, which blanks the pane, has run before
    // the check.
    test::gFlushDeletes();
    ASSERT_FALSE(mShell.mPanes.empty());
    // Pane 1 gets exactly the thirteen spaces stored in SetUp.
    EXPECT_EQ(mShell.mPanes.back(), std::make_pair(1, std::string(13, ' ')));
}

TEST_F(EditViewsTest, ActivationLooksForChangedFilesOnlyWhileNoSimulationRuns) {
    auto* first = NewView<VknGuiSpiceView>(mTemplates.spice);
    auto* second = NewView<TPlainTextView>(mTemplates.text);
    ASSERT_TRUE(first && second);
    mShell.mnReloadChecks = 0;
    // The check runs once when this view is the one being activated.
    second->OnActivateView(TRUE, second, first);
    EXPECT_EQ(mShell.mnReloadChecks, 1);
    // Neither a deactivation nor an activation naming another view as the active one triggers a
    // check.
    second->OnActivateView(FALSE, first, second); // deactivation
    second->OnActivateView(TRUE, first, second);  // another view becomes active
    EXPECT_EQ(mShell.mnReloadChecks, 1);
    // While the engine reports a run, even a real activation skips the check.
    mEngine->mbRunning = true;
    first->OnActivateView(TRUE, first, second);
    EXPECT_EQ(mShell.mnReloadChecks, 1);
    mEngine->mbRunning = false;
    // Once the run ends, the next activation checks again, bringing the count to two.
    first->OnActivateView(TRUE, first, second);
    EXPECT_EQ(mShell.mnReloadChecks, 2);
}

TEST_F(EditViewsTest, F5RunsTheNetlistOnlyInSpiceViews) {
    auto* spice = NewView<VknGuiSpiceView>(mTemplates.spice, "V1 1 0 1\n.op\n.end\n");
    auto* verilog = NewView<TVerilogEditView>(mTemplates.verilog, "module m;\n");
    ASSERT_TRUE(spice && verilog);
    // F5 in the Verilog view sends no run command.
    QTest::keyClick(verilog->GetEditWidget(), Qt::Key_F5);
    EXPECT_EQ(mpFrame->mnRuns, 0);
    QTest::keyClick(spice->GetEditWidget(), Qt::Key_F5);
    EXPECT_EQ(mpFrame->mnRuns, 1);
    // The key only sends the command; nothing is typed into the netlist.
    EXPECT_EQ(TextOf(spice), "V1 1 0 1\n.op\n.end\n");
}

TEST_F(EditViewsTest, WizardInsertsAtTheCaretInSpiceAndPlainViewsOnly) {
    // Replaces the wizard dialog: it fills in a .TRAN command with step 1n and stop 10u and
    // answers OK.
    vknwiz::gSetSpiceCommandWizardHook([](vknwiz::TSpiceCommand& c) -> INT_PTR {
        c.kind = vknwiz::CommandTran;
        c.tranStep = "1n";
        c.tranStop = "10u";
        return IDOK;
    });
    auto* spice = NewView<VknGuiSpiceView>(mTemplates.spice, "* t\n.end\n");
    auto* plain = NewView<TPlainTextView>(mTemplates.text, "a\nb\n");
    auto* verilog = NewView<TVerilogEditView>(mTemplates.verilog, "x\n");
    auto* c = NewView<TCCodeView>(mTemplates.c, "y\n");
    ASSERT_TRUE(spice && plain && verilog && c);
    spice->SetCursorPos(CPoint(0, 1));
    EXPECT_TRUE(spice->OnCmdMsg(documents::ID_INSERT_COMMAND, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(TextOf(spice), "* t\n.TRAN 1n 10u\n.end\n");
    plain->SetCursorPos(CPoint(1, 0));
    EXPECT_TRUE(plain->OnCmdMsg(documents::ID_INSERT_COMMAND, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(TextOf(plain), "a.TRAN 1n 10u\n\nb\n");
    for (TEditView* other : {static_cast<TEditView*>(verilog), static_cast<TEditView*>(c)}) {
        const std::string before = TextOf(other);
        // Verilog and C views have no handler for the command, so routing it leaves their text as
        // it was.
        EXPECT_FALSE(mfc::gHasCommandHandler(other, documents::ID_INSERT_COMMAND));
        other->OnCmdMsg(documents::ID_INSERT_COMMAND, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(TextOf(other), before);
    }
}

TEST_F(EditViewsTest, SourceLineFromTheStatusViewIsShownAndBookmarked) {
    // Installs the hook the simulation side reads through gGetSourceLineHook.
    documents::gInstallSourceLineHook();
    const simulation::TSourceLineHook hook = simulation::gGetSourceLineHook();
    ASSERT_NE(hook, nullptr);
    auto* spice = NewView<VknGuiSpiceView>(mTemplates.spice, "a\nb\nc\nd\n");
    auto* plain = NewView<TPlainTextView>(mTemplates.text, "a\nb\nc\n");
    auto* verilog = NewView<TVerilogEditView>(mTemplates.verilog, "a\nb\nc\n");
    ASSERT_TRUE(spice && plain && verilog);
    for (TEditView* view : {static_cast<TEditView*>(spice), static_cast<TEditView*>(plain)}) {
        // The bookmark on the first line is set before the hook runs, so the test can see the hook
        // remove it.
        view->ToggleBookmarkAt(0);
        EXPECT_TRUE(hook(view->GetDocument(), 3));
        EXPECT_EQ(view->GetCursorPos().y, 2);
        // The old bookmark went, the new one is the only one: both jumps land on line 3.
        view->SetCursorPos(CPoint(0, 0));
        view->OnNextBookmark();
        EXPECT_EQ(view->GetCursorPos().y, 2);
        view->OnNextBookmark();
        EXPECT_EQ(view->GetCursorPos().y, 2);
    }
    verilog->SetCursorPos(CPoint(0, 0));
    // A Verilog document is not handled: the hook returns false, the caret stays and no bookmark
    // is added.
    EXPECT_FALSE(hook(verilog->GetDocument(), 3));
    EXPECT_EQ(verilog->GetCursorPos().y, 0);
    EXPECT_FALSE(verilog->GetEditWidget()->HasBookmarks());
    // A null document also returns false.
    EXPECT_FALSE(hook(nullptr, 1));
    simulation::gSetSourceLineHook(nullptr);
}

TEST_F(EditViewsTest, StyleChangedInOneViewIsReadByTheNext) {
    auto* first = NewView<TVerilogEditView>(mTemplates.verilog);
    ASSERT_NE(first, nullptr);
    TDocumentStyle* style = first->CreateStyle();
    ASSERT_NE(dynamic_cast<TVerilogAStyle*>(style), nullptr);
    // A second call hands back the same style object.
    EXPECT_EQ(first->CreateStyle(), style); // made once
    style->SetCommentsColor(0x0000FF, 1, 0);
    // Marks the change, so the next Verilog view, opened after this document closes, reads the new
    // comment colour.
    style->SetModified();
    first->GetDocument()->OnCloseDocument();
    test::gFlushDeletes();
    auto* second = NewView<TVerilogEditView>(mTemplates.verilog);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->CreateStyle()->GetCommentsColor(1, 0), 0x0000FFu);
    // A C view is not touched by the Verilog colours.
    auto* c = NewView<TCCodeView>(mTemplates.c);
    ASSERT_NE(c, nullptr);
    // The C view keeps its own comment colour, 0x008000.
    EXPECT_EQ(c->CreateStyle()->GetCommentsColor(1, 0), 0x008000u);
    EXPECT_NE(dynamic_cast<TCCodeStyle*>(c->CreateStyle()), nullptr);
    auto* plain = NewView<TPlainTextView>(mTemplates.text);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(dynamic_cast<TTxtStyle*>(plain->CreateStyle()), nullptr);
    // The caption ends in a space.
    EXPECT_EQ(std::string(plain->GetCaption()), "Plain Text ");
    // Plain text, C and Verilog views report kinds 1, 2 and 9.
    EXPECT_EQ(plain->GetDocumentType(), 1);
    EXPECT_EQ(c->GetDocumentType(), 2);
    EXPECT_EQ(second->GetDocumentType(), 9);
}

TEST_F(EditViewsTest, VerilogViewPaintsKeywordsBlueAndCommentsGreen) {
    auto* view = NewView<TVerilogEditView>(mTemplates.verilog,
                                           "module module module // comment comment comment\n");
    ASSERT_NE(view, nullptr);
    TTextEditWidget* widget = view->GetEditWidget();
    // A fixed size keeps the whole line in view; with line numbers off, text starts at the left
    // edge, so the font metrics match pixel columns.
    widget->resize(800, 200);
    widget->SetShowLineNumbers(false);
    const QImage image = widget->viewport()->grab().toImage();
    const QString line = QStringLiteral("module module module // comment comment comment");
    const QFontMetrics metrics(widget->font());
    // "module module module " is 3 × 7 = 21 characters, so this is where "//" begins.
    const int commentStart = metrics.horizontalAdvance(line.left(21));
    const int commentEnd = metrics.horizontalAdvance(line);
    const int lineHeight = metrics.height();
    int blue = 0, green = 0, wrongInKeyword = 0;
    for (int y = 0; y < lineHeight && y < image.height(); ++y)
        for (int x = 0; x < image.width() && x < commentEnd + 40; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Loose colour bands, so smoothed edges of glyphs still count as blue or green.
            const bool isBlue = c.blue() > 150 && c.red() < 100 && c.green() < 100;
            const bool isGreen = c.green() > 90 && c.red() < 60 && c.blue() < 60;
            // Four pixels on each side of the keyword/comment boundary are skipped; the keyword
            // side must show blue and no green at all.
            if (x < commentStart - 4) {
                blue += isBlue;
                wrongInKeyword += isGreen;
            } else if (x > commentStart + 4) {
                green += isGreen;
            }
        }
    // More than 20 pixels of each colour show that both kinds of text were painted.
    EXPECT_GT(blue, 20);
    EXPECT_GT(green, 20);
    EXPECT_EQ(wrongInKeyword, 0);
}

TEST_F(EditViewsTest, OpeningRemembersTheFolderOfNetlistsAndVerilogOnly) {
    fs::create_directories(mDir / "nets" / "va" / "txt");
    struct TCase {
        CDocTemplate* docTemplate;
        fs::path file;
        bool remembered;
    };
    // Spice and Verilog files set MRPATH to their own folder; the text file in a deeper folder
    // leaves the value from before.
    const TCase cases[] = {
        {mTemplates.spice, Write("nets/a.sp", "* a\n"), true},
        {mTemplates.verilog, Write("nets/va/b.va", "module b;\n"), true},
        {mTemplates.text, Write("nets/va/txt/c.txt", "c\n"), false},
    };
    for (const TCase& c : cases) {
        const CString before = mpApp->GetProfileString("", "MRPATH", "");
        ASSERT_NE(c.docTemplate->OpenDocumentFile(c.file.c_str()), nullptr);
        const std::string after(mpApp->GetProfileString("", "MRPATH", ""));
        EXPECT_EQ(after, c.remembered ? c.file.parent_path().string() : std::string(before))
            << c.file;
    }
    // A file that cannot be read changes nothing.
    test::TMessageBoxRecorder boxes;
    // The failed open's message box goes to the recorder; MRPATH keeps nets/va from the Verilog
    // case.
    EXPECT_EQ(mTemplates.spice->OpenDocumentFile((mDir / "gone" / "x.sp").c_str()), nullptr);
    EXPECT_EQ(std::string(mpApp->GetProfileString("", "MRPATH", "")),
              (mDir / "nets" / "va").string());
}

TEST_F(EditViewsTest, SavingANetlistASimulationUses) {
    struct TCase {
        const char* name;
        bool modified;
        bool used;
        INT_PTR answer;
        BOOL result;
        int dialogs;
        int frameworkPrompts;
    };
    // Unchanged: no question at all. Not used: only the framework's prompt. Used: the shell's
    // dialog instead, where cancel fails the close and both no and OK let it go.
    const TCase cases[] = {
        {"unchanged", false, true, IDOK, TRUE, 0, 0},
        {"not used", true, false, IDOK, TRUE, 0, 1},
        {"used, cancel", true, true, IDCANCEL, FALSE, 1, 0},
        {"used, no", true, true, IDNO, TRUE, 1, 0},
        {"used, ok", true, true, IDOK, TRUE, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh original file and no used_1.sp.
        const fs::path file = Write("used.sp", "* original\n");
        fs::remove(mDir / "used_1.sp");
        auto* doc = dynamic_cast<TSpiceEditDoc*>(mTemplates.spice->OpenDocumentFile(file.c_str()));
        ASSERT_NE(doc, nullptr);
        doc->GetTextBuffer().LoadFromBuffer("* changed\n");
        doc->SetModifiedFlag(c.modified);
        // Other letter case: still the same file for the job list.
        mShell.msUsed = c.used ? CString(file.c_str()).MakeUpper() : CString();
        mShell.msNewName = "used_1.sp";
        mShell.mnAnswer = c.answer;
        mShell.mnDialogs = 0;
        test::TMessageBoxRecorder boxes;
        boxes.Answer(IDNO); // the framework's prompt: do not save
        EXPECT_EQ(doc->SaveModified(), c.result);
        EXPECT_EQ(mShell.mnDialogs, c.dialogs);
        EXPECT_EQ(static_cast<int>(boxes.mTexts.size()), c.frameworkPrompts);
        EXPECT_EQ(Read(file), "* original\n"); // the used file is never written
        // Only an OK from the shell's dialog writes the changed text to the new name and moves the
        // document to that path.
        if (c.answer == IDOK && c.dialogs == 1) {
            EXPECT_EQ(Read(mDir / "used_1.sp"), "* changed\n");
            EXPECT_EQ(std::string(doc->GetPathName()), (mDir / "used_1.sp").string());
        } else {
            EXPECT_FALSE(fs::exists(mDir / "used_1.sp"));
        }
        // The flag is cleared before closing so closing asks nothing.
        doc->SetModifiedFlag(FALSE);
        doc->OnCloseDocument();
        test::gFlushDeletes();
    }
    // A netlist never saved counts as unused: the framework's prompt.
    auto* fresh = NewView<VknGuiSpiceView>(mTemplates.spice, "* new\n");
    ASSERT_NE(fresh, nullptr);
    fresh->GetDocument()->SetModifiedFlag(TRUE);
    mShell.msUsed = "";
    mShell.mnDialogs = 0;
    test::TMessageBoxRecorder boxes;
    boxes.Answer(IDNO);
    EXPECT_TRUE(fresh->GetDocument()->SaveModified());
    EXPECT_EQ(mShell.mnDialogs, 0);
    EXPECT_EQ(boxes.mTexts.size(), 1u);
}

TEST_F(EditViewsTest, FocusLandsInTheEditorAfterASwitchOfWindows) {
    auto* first = NewView<VknGuiSpiceView>(mTemplates.spice, "first\n");
    auto* second = NewView<TPlainTextView>(mTemplates.text, "second\n");
    ASSERT_TRUE(first && second);
    // The main window must be the active one before Qt reports a focus widget.
    mpFrame->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mpFrame->GetWidget()));
    // Switching first, then second, then back to first checks both a new activation and a return
    // to an earlier window.
    for (TEditView* view : {static_cast<TEditView*>(first), static_cast<TEditView*>(second),
                            static_cast<TEditView*>(first)}) {
        auto* frame = dynamic_cast<CMDIChildWnd*>(view->EnsureParentFrame());
        ASSERT_NE(frame, nullptr);
        frame->MDIActivate();
        // Waits until the activated child's editor widget holds the keyboard focus.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view->GetEditWidget(); }))
            << TextOf(view);
    }
}

} // namespace
