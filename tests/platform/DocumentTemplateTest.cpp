// Editor documents through document templates in an MDI frame: opened, edited, saved and read
// back; the save prompt; failing opens and saves; encodings and line ends kept on disk; the
// changed-on-disk check; the template chosen by extension.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

// Reads in binary mode so CR LF pairs and encoded bytes compare exactly, with no translation.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates any earlier contents, so each write leaves exactly the given bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Each test gets a fresh temporary directory, application, MDI frame and two templates. The SPICE
// template is added before the text template, and that order decides which one wins when neither
// claims a file natively.
class DocumentTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        ASSERT_TRUE(mDir.isValid());
        // The newline-separated fields give the "Netlist" base title, which later appears as
        // "Netlist1", and the .sp and .cir extensions the SPICE template claims.
        mfc::gSetString(
            402,
            "\nNetlist\nNetlist\nNetlists (*.sp;*.cir)\n.sp; *.cir\nNet.Document\nSPICE Netlist");
        mfc::gSetString(404, "\nText\nText\nText Files (*.txt)\n.txt\n\nText Document");
        mpApp = new CWinApp("DocumentTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(400));
        // Setting the frame as the main window is what lets TearDown destroy it through
        // m_pMainWnd.
        mpApp->m_pMainWnd = mpFrame;
        mpFrame->ShowWindow(SW_SHOW);
        mpSpice =
            new CMultiDocTemplate(402, RUNTIME_CLASS(qedit::TSpiceDoc), RUNTIME_CLASS(CMDIChildWnd),
                                  RUNTIME_CLASS(qedit::TSpiceEditView));
        mpText =
            new CMultiDocTemplate(404, RUNTIME_CLASS(qedit::TEditDocument),
                                  RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(qedit::TEditView));
        mpApp->AddDocTemplate(mpSpice);
        mpApp->AddDocTemplate(mpText);
    }
    // Documents are closed before the main window is destroyed, and pending deletes are flushed
    // before the application itself is deleted.
    void TearDown() override {
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
    }
    std::string Path(const char* name) const { return mDir.filePath(name).toStdString(); }
    // Returns the document's first view as a TEditView, or null when the document has no view or
    // the first view is some other type.
    qedit::TEditView* ViewOf(CDocument* doc) {
        POSITION pos = doc->GetFirstViewPosition();
        return pos ? dynamic_cast<qedit::TEditView*>(doc->GetNextView(pos)) : nullptr;
    }

    QTemporaryDir mDir;
    CWinApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    CMultiDocTemplate* mpSpice = nullptr;
    CMultiDocTemplate* mpText = nullptr;
};

TEST_F(DocumentTemplateTest, OpenEditSaveAndReadBackThroughTheTemplate) {
    const std::string path = Path("amp.sp");
    // The file uses CR LF line ends and a non-ASCII character. The document shows the text with
    // plain LF, and saving must bring back the CR LF.
    WriteBytes(path, "* Verstärker\r\nR1 in out 1k\r\n.end\r\n");
    test::TMessageBoxRecorder boxes;

    auto* doc = dynamic_cast<qedit::TSpiceDoc*>(mpApp->OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetDocTemplate(), mpSpice);
    EXPECT_EQ(std::string(doc->GetTitle()), "amp.sp");
    EXPECT_EQ(std::string(doc->GetText()), "* Verstärker\nR1 in out 1k\n.end\n");
    EXPECT_FALSE(doc->IsModified());

    qedit::TEditView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetCursorPos(CPoint(0, 2));
    view->InsertText("C1 out 0 1p\n");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(view->GetCursorPos(), CPoint(0, 3));

    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->IsModified());
    // Line ends and encoding stay as they were on disk.
    EXPECT_EQ(ReadBytes(path), "* Verstärker\r\nR1 in out 1k\r\nC1 out 0 1p\r\n.end\r\n");

    // Opening the same file again finds the open document.
    EXPECT_EQ(mpApp->OpenDocumentFile(path.c_str()), doc);
    doc->OnCloseDocument();
    QApplication::processEvents();

    // A fresh document is created here because the earlier one was closed, so its text shows what
    // actually reached the disk.
    auto* again = dynamic_cast<qedit::TEditDocument*>(mpApp->OpenDocumentFile(path.c_str()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again->GetText()), "* Verstärker\nR1 in out 1k\nC1 out 0 1p\n.end\n");
    // No message box appeared at any point while opening, editing, saving or reopening.
    EXPECT_TRUE(boxes.mTexts.empty());
}

TEST_F(DocumentTemplateTest, TemplateIsChosenByExtension) {
    struct TCase {
        const char* name;
        CDocTemplate* expected;
    };
    // "b.CIR" shows that the extension match ignores case. "d.unknown" and "noext" are claimed
    // natively by neither template, so they go to the SPICE template because it was added first.
    const TCase cases[] = {{"a.sp", mpSpice},
                           {"b.CIR", mpSpice},
                           {"c.txt", mpText},
                           {"d.unknown", mpSpice},
                           {"noext", mpSpice}};
    // With no native claim every template guesses; the first one wins.
    for (const TCase& c : cases) {
        WriteBytes(Path(c.name), "x\n");
        CDocument* doc = mpApp->OpenDocumentFile(Path(c.name).c_str());
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_EQ(doc->GetDocTemplate(), c.expected) << c.name;
    }
    CDocument* match = nullptr;
    // ".cir" is one of the SPICE template's own extensions, so it answers native. The text
    // template can only offer itself as foreign.
    EXPECT_EQ(mpSpice->MatchDocType(Path("x.cir").c_str(), match), CDocTemplate::yesAttemptNative);
    EXPECT_EQ(mpText->MatchDocType(Path("x.cir").c_str(), match), CDocTemplate::yesAttemptForeign);
}

TEST_F(DocumentTemplateTest, SavePromptAnswersDecideTheClose) {
    const std::string path = Path("prompt.sp");
    WriteBytes(path, "old\n");
    test::TMessageBoxRecorder boxes;
    auto* doc = dynamic_cast<qedit::TEditDocument*>(mpApp->OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    ViewOf(doc)->InsertText("new ");

    // Cancel makes SaveModified return FALSE, so the close stops, and the file on disk stays as it
    // was. The prompt names the file by its title.
    boxes.Answer(IDCANCEL);
    EXPECT_FALSE(doc->SaveModified());
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_EQ(boxes.mTexts[0], "Save changes to prompt.sp?");
    EXPECT_EQ(ReadBytes(path), "old\n");

    // No lets the close go ahead (TRUE) without writing anything.
    boxes.Answer(IDNO);
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(ReadBytes(path), "old\n");

    // Yes writes the file. "new " went in at the cursor, which sits at the start of the text, and
    // the LF line end read from disk is kept.
    boxes.Answer(IDYES);
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(ReadBytes(path), "new old\n"); // the line ends found on disk
    EXPECT_FALSE(doc->IsModified());

    // Not modified: no question at all.
    const std::size_t asked = boxes.mTexts.size();
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(boxes.mTexts.size(), asked);
}

TEST_F(DocumentTemplateTest, FailedOpenReportsAndMakesNoDocument) {
    test::TMessageBoxRecorder boxes;
    // A file that does not exist yields no document, exactly one message box naming the file, and
    // no document or child frame left behind.
    EXPECT_EQ(mpApp->OpenDocumentFile(Path("missing.sp").c_str()), nullptr);
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("missing.sp"), std::string::npos);
    EXPECT_EQ(mpApp->GetOpenDocumentCount(), 0);
    EXPECT_TRUE(mpFrame->GetChildFrames().empty());
}

TEST_F(DocumentTemplateTest, FailedSaveKeepsTheOldFileAndTheChanges) {
    const std::string path = Path("net.sp");
    WriteBytes(path, "keep me\n");
    test::TMessageBoxRecorder boxes;
    auto* doc = dynamic_cast<qedit::TEditDocument*>(mpApp->OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    // 64 KiB of text is far beyond the 16 KiB file-size limit set below, so the write must fail
    // part-way.
    ViewOf(doc)->InsertText(std::string(64 * 1024, 'x').c_str());

    // The disk refuses the write part-way (a file-size limit works for every user).
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Going past RLIMIT_FSIZE normally raises SIGXFSZ, which ends the process. With the signal
    // ignored, the write fails with an error instead.
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BOOL saved_ok = doc->DoFileSave();
    // The limit and the signal handler are restored right after the save and before any check, so
    // later writes in the process are not capped.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(saved_ok);
    // The original contents survive the failed save, and the edits are still marked as unsaved.
    EXPECT_EQ(ReadBytes(path), "keep me\n");
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("Cannot save file"), std::string::npos);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(DocumentTemplateTest, SaveAsTakesTheNewPathFromTheDialog) {
    test::TMessageBoxRecorder boxes;
    test::TFileDialogRecorder dialogs;
    // A null path creates a new, untitled document, titled from the template's base name plus a
    // counter, here "Netlist1".
    CDocument* doc = mpSpice->OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(std::string(doc->GetTitle()), "Netlist1");
    ViewOf(doc)->InsertText("V1 a 0 1\n");
    const std::string target = Path("saved.sp");
    dialogs.Answer(target);
    ASSERT_TRUE(doc->DoFileSave()); // no path yet: Save As
    EXPECT_EQ(std::string(doc->GetPathName()), target);
    // A new document with no file behind it saves with CR LF line ends.
    EXPECT_EQ(ReadBytes(target), "V1 a 0 1\r\n");
    // The dialog offered the template's filter and the all-files filter, and its extension.
    ASSERT_EQ(dialogs.mFilters.size(), 1u);
    ASSERT_EQ(dialogs.mFilters[0].size(), 2u);
    EXPECT_EQ(std::string(dialogs.mFilters[0][0].second), "*.sp; *.cir");
    EXPECT_EQ(dialogs.mDefaultExtensions[0], "sp");

    // A cancelled Save As saves nothing.
    ViewOf(doc)->InsertText("x");
    // DoSave with a null path asks the dialog again. A cancelled Save As returns FALSE and keeps
    // the document modified, so the edit is not lost.
    EXPECT_FALSE(doc->DoSave(nullptr));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocumentTemplateTest, EncodingsAndLineEndsSurviveARoundTrip) {
    struct TCase {
        const char* name;
        std::string bytes;
        std::string text; // as the document shows it (UTF-8)
        qedit::TeEncoding encoding;
    };
    // "cr.txt" keeps its lone CR line end and its missing final newline. The UTF-16 cases pass an
    // explicit length because of their embedded NUL bytes. A lone 0xB5 byte is not valid UTF-8,
    // and the document is expected to read it as Latin-1.
    const TCase cases[] = {
        {"lf.txt", "a\nb\n", "a\nb\n", qedit::TeEncoding::Utf8},
        {"cr.txt", "a\rb", "a\nb", qedit::TeEncoding::Utf8},
        {"bom.txt",
         "\xEF\xBB\xBF\xC2\xB5"
         "A\r\n",
         "µA\n", qedit::TeEncoding::Utf8Bom},
        {"utf16le.txt",
         std::string("\xFF\xFE"
                     "a\0\xB5\0\n\0",
                     8),
         "aµ\n", qedit::TeEncoding::Utf16LE},
        {"utf16be.txt", std::string("\xFE\xFF\0a\0\n", 6), "a\n", qedit::TeEncoding::Utf16BE},
        {"latin1.txt",
         "10 \xB5"
         "A\n",
         "10 µA\n", qedit::TeEncoding::Latin1},
    };
    for (const TCase& c : cases) {
        const std::string path = Path(c.name);
        WriteBytes(path, c.bytes);
        // A bare document with no template or view is enough for opening and saving directly.
        qedit::TEditDocument doc;
        ASSERT_TRUE(doc.OnOpenDocument(path.c_str())) << c.name;
        EXPECT_EQ(doc.GetTextBuffer().GetEncoding(), c.encoding) << c.name;
        EXPECT_EQ(std::string(doc.GetText()), c.text) << c.name;
        ASSERT_TRUE(doc.OnSaveDocument(path.c_str())) << c.name;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.name; // byte for byte
    }
}

TEST_F(DocumentTemplateTest, ChangedOnDiskIsSeenAndReloadedWithoutLosingEdits) {
    const std::string path = Path("watch.sp");
    WriteBytes(path, "first\n");
    auto* doc = dynamic_cast<qedit::TEditDocument*>(mpApp->OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    qedit::TEditView* view = ViewOf(doc);
    // Nothing has changed since the open, so the check reports no change.
    EXPECT_FALSE(view->CheckTimestamp());

    // Each new content has a new length, so the change shows however coarse the file times are.
    WriteBytes(path, "second version\n");
    EXPECT_TRUE(view->CheckTimestamp());
    // Updating the views of an unmodified document reloads it from disk. The check is false
    // afterwards, which shows the stored timestamp was refreshed.
    doc->UpdateAllViews(nullptr, 0); // as the application does when told to reload
    EXPECT_EQ(std::string(doc->GetText()), "second version\n");
    EXPECT_FALSE(view->CheckTimestamp());

    // A document with unsaved changes is not reloaded behind the user's back.
    view->InsertText("edit ");
    WriteBytes(path, "third\n");
    // The update leaves the modified document's text alone, and because the stored timestamp stays
    // old, the check keeps reporting the change.
    doc->UpdateAllViews(nullptr, 0);
    EXPECT_EQ(std::string(doc->GetText()), "edit second version\n");
    EXPECT_TRUE(view->CheckTimestamp());
}

TEST_F(DocumentTemplateTest, ClosingTheLastFrameClosesTheDocument) {
    CDocument* doc = mpText->OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    POSITION pos = doc->GetFirstViewPosition();
    CFrameWnd* frame = doc->GetNextView(pos)->GetParentFrame();
    ASSERT_NE(frame, nullptr);
    // Closing the only frame of the document closes the document too, and removes it from the
    // template's list.
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(mpApp->GetOpenDocumentCount(), 0);
    EXPECT_EQ(mpText->GetFirstDocPosition(), nullptr);
}

} // namespace
