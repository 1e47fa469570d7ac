// Printing of the editor's texts: the print commands of an editor view print to a PDF file
// through the dialog hook; pdfinfo counts the pages, pdftotext reads the header and the
// expanded tabs back, and pdftoppm's picture shows the style's colours.
#include "platform/qedit/Printing.h"

#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/TempFolder.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// posix_spawnp is handed environ so that the tool inherits this process's environment, PATH
// included.
extern char** environ;

namespace {

// Runs a program found on PATH with its output in a file; its output, or "<failed>".
std::string RunTool(const std::vector<std::string>& args, const std::string& outputFile) {
    // argv points into the strings of args, which outlive the spawn; the trailing nullptr ends the
    // array as exec requires.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's standard output goes to outputFile, created or truncated, and its error output to
    // /dev/null, so warnings never mix into the text read back.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A failed spawn or wait, a death by signal or a nonzero exit all give "<failed>", and the
    // file is then not read.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<failed>";
    std::stringstream text;
    // The file is read only after the tool has exited, so its output is complete.
    text << std::ifstream(outputFile).rdbuf();
    return text.str();
}

int PdfPages(const testsupport::TTempFolder& folder, const std::string& pdf) {
    const std::string info = RunTool({"pdfinfo", pdf}, folder / "info.txt");
    const auto at = info.find("Pages:");
    // "Pages:" is 6 characters and stoi skips the spaces after it, so "Pages:   3" gives 3; no
    // such line, as in "<failed>", gives -1.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        // Template 504 below reads its names and file filter from this newline-separated string.
        mfc::gSetString(504, "\nNetlist\nNetlist\nNetlists (*.sp)\n.sp\n\nNetlist");
        mpApp = new CWinApp("PrintingTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        mpApp->m_pMainWnd = mpFrame;
        // Ties the netlist document to an MDI child frame and the spice edit view.
        mpTemplate = new CMultiDocTemplate(504, RUNTIME_CLASS(qedit::TSpiceDoc), RUNTIME_CLASS(CMDIChildWnd),
                                           RUNTIME_CLASS(qedit::TSpiceEditView));
        mpApp->AddDocTemplate(mpTemplate);
        // Long enough for several pages; a comment line in the style's colour, tabs to expand.
        std::ofstream netlist(mFolder / "amp.sp");
        // The first line is a netlist comment for the colour check; the two tab lines test tab
        // expansion.
        netlist << "* amplifier under test\n" << "a\tb\n" << "abc\tb\n";
        // 150 resistor lines make several pages; the last one, "R149 n149 n150 1k", is searched
        // for in the printed text.
        for (int i = 0; i < 150; ++i) netlist << "R" << i << " n" << i << " n" << i + 1 << " 1k\n";
        netlist.close();
        mpDoc = mpTemplate->OpenDocumentFile((mFolder / "amp.sp").c_str());
        ASSERT_NE(mpDoc, nullptr);
        POSITION pos = mpDoc->GetFirstViewPosition();
        // A view that is not a TEditView casts to null and fails the setup.
        mpView = dynamic_cast<qedit::TEditView*>(mpDoc->GetNextView(pos));
        ASSERT_NE(mpView, nullptr);
    }
    void TearDown() override {
        // The hook and the PDF output sit on the shared printer, so they are cleared for the next
        // test.
        qedit::gSetPrintDialogHook(nullptr);
        qedit::gSetPdfOutput(qedit::gGetPrinter(), nullptr);
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        // Pending deletions are flushed before the application object is deleted.
        test::gFlushDeletes();
        delete mpApp;
    }
    // Answers every dialog with OK and a PDF file as the printer; the preview draws its pages.
    void AnswerWithPdf(const std::string& pdf, std::vector<qedit::TePrintDialog>* kinds) {
        // The hook records each dialog kind, points the dialog's printer at the PDF, draws the
        // pages when a render function is given and answers OK by returning true.
        qedit::gSetPrintDialogHook([pdf, kinds](qedit::TePrintDialog kind, QPrinter& printer,
                                                const std::function<void(QPrinter&)>& render) {
            kinds->push_back(kind);
            qedit::gSetPdfOutput(printer, pdf.c_str());
            if (render) render(printer);
            return true;
        });
    }

    testsupport::TTempFolder mFolder;
    CWinApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    CMultiDocTemplate* mpTemplate = nullptr;
    CDocument* mpDoc = nullptr;
    qedit::TEditView* mpView = nullptr;
};

TEST_F(Printing, PrintCommandWritesPagesWithHeaderExpandedTabsAndColours) {
    const std::string pdf = mFolder / "print.pdf";
    std::vector<qedit::TePrintDialog> kinds;
    AnswerWithPdf(pdf, &kinds);
    // Sent through the view's command routing, as a menu command would be.
    mpView->OnCmdMsg(ID_FILE_PRINT, CN_COMMAND, nullptr, nullptr);
    // Printing asks exactly one dialog, of the Print kind.
    ASSERT_EQ(kinds, std::vector<qedit::TePrintDialog>{qedit::TePrintDialog::Print});

    const int pages = PdfPages(mFolder, pdf);
    EXPECT_GE(pages, 2);
    const std::string text = RunTool({"pdftotext", "-layout", pdf, "-"}, mFolder / "text.txt");
    // Every page carries "Page n" in its header; finding no "Page n+1" shows the header count
    // matches the page count.
    for (int page = 1; page <= pages; ++page)
        EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << page;
    EXPECT_EQ(text.find("Page " + std::to_string(pages + 1)), std::string::npos);
    EXPECT_NE(text.find("amp.sp"), std::string::npos);
    EXPECT_NE(text.find("R149 n149 n150 1k"), std::string::npos);
    std::istringstream lines(text);
    std::vector<std::size_t> columns;
    for (std::string line; std::getline(lines, line);) {
        const auto a = line.find_first_not_of(' ');
        // For "abc b" the search for b starts at a+2, past the b inside "abc"; either way the
        // column is counted from the first letter, so "abc b" gives 4.
        if (a != std::string::npos && (line.compare(a, 2, "a ") == 0 || line.compare(a, 4, "abc ") == 0))
            columns.push_back(line.find('b', line.compare(a, 4, "abc ") == 0 ? a + 2 : a) - a);
    }
    ASSERT_EQ(columns.size(), 2u) << text.substr(0, 400);
    // The view's tab size is 4: "a\tb" and "abc\tb" both put b in column 4.
    EXPECT_EQ(columns, (std::vector<std::size_t>{4, 4}));

    // The comment line keeps the style's comment colour on paper.
    ASSERT_NE(RunTool({"pdftoppm", "-png", "-r", "150", "-f", "1", "-l", "1", pdf, mFolder / "page"}, mFolder / "ppm.txt"),
              "<failed>");
    // pdftoppm may pad the page number in the file name, so both names are tried.
    QImage page(QString::fromStdString(mFolder / "page-1.png"));
    if (page.isNull()) page.load(QString::fromStdString(mFolder / "page-01.png"));
    ASSERT_FALSE(page.isNull());
    const COLORREF comment = mpView->GetColorOf(qedit::COLORINDEX_COMMENT, false);
    // A COLORREF keeps red in its low byte, then green, then blue.
    const QColor want(comment & 0xFF, (comment >> 8) & 0xFF, (comment >> 16) & 0xFF);
    int matching = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel counts when every channel is within 40 of the comment colour and it is
            // neither pure white nor pure black; the bool adds as 0 or 1.
            matching += std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                        std::abs(c.blue() - want.blue()) < 40 && c != QColor(Qt::white) && c != QColor(Qt::black);
        }
    // More than 5 matching pixels shows the comment line printed in its colour.
    EXPECT_GT(matching, 5);
}

TEST_F(Printing, CommandsOfTheEditorView) {
    struct TCase {
        UINT command;
        std::vector<qedit::TePrintDialog> dialogs;
        bool prints;
    };
    // Setup asks its dialog and prints nothing; preview asks its dialog and prints through the
    // render function; direct printing asks no dialog and prints.
    const TCase cases[] = {
        {ID_FILE_PRINT_SETUP, {qedit::TePrintDialog::Setup}, false},
        {ID_FILE_PRINT_PREVIEW, {qedit::TePrintDialog::Preview}, true},
        {ID_FILE_PRINT_DIRECT, {}, true},
    };
    int n = 0;
    for (const TCase& c : cases) {
        const std::string pdf = mFolder / ("out" + std::to_string(n++) + ".pdf");
        // Print direct uses the printer as it stands, without a dialog.
        qedit::gSetPdfOutput(qedit::gGetPrinter(), pdf.c_str());
        std::vector<qedit::TePrintDialog> kinds;
        qedit::gSetPrintDialogHook([&kinds](qedit::TePrintDialog kind, QPrinter&,
                                            const std::function<void(QPrinter&)>& render) {
            kinds.push_back(kind);
            // Pages are drawn on the shared printer, whose output is the PDF set above.
            if (render) render(qedit::gGetPrinter());
            return true;
        });
        mpView->OnCmdMsg(c.command, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(kinds, c.dialogs) << c.command;
        // PdfPages gives -1 for a missing file, so a command that prints nothing fails the
        // two-page test.
        EXPECT_EQ(PdfPages(mFolder, pdf) >= 2, c.prints) << c.command;
    }
}

TEST_F(Printing, CancelledOrImpossiblePrintsWriteNothing) {
    const std::string pdf = mFolder / "cancelled.pdf";
    // The hook points the printer at a file and then answers Cancel, so no page may be written
    // there.
    qedit::gSetPrintDialogHook([&pdf](qedit::TePrintDialog, QPrinter& printer, const std::function<void(QPrinter&)>&) {
        qedit::gSetPdfOutput(printer, pdf.c_str());
        return false;
    });
    mpView->OnCmdMsg(ID_FILE_PRINT, CN_COMMAND, nullptr, nullptr);
    EXPECT_FALSE(std::ifstream(pdf).good());

    // A printer that cannot be opened prints no page and says so.
    const std::string nowhere = mFolder / "no/such/folder/x.pdf";
    // The folder does not exist, so this PDF cannot be opened.
    qedit::gSetPdfOutput(qedit::gGetPrinter(), nowhere.c_str());
    qedit::TPrintSource source;
    // Printing through the unopenable printer reports 0 pages.
    EXPECT_EQ(qedit::gPrintText(qedit::gGetPrinter(), source), 0);
    mpView->OnCmdMsg(ID_FILE_PRINT_DIRECT, CN_COMMAND, nullptr, nullptr);
    EXPECT_FALSE(std::ifstream(nowhere).good());
}

} // namespace
