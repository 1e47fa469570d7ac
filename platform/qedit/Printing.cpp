/*
 * Lays a text buffer out on QPrinter pages and wires the print commands to one program-wide
 * printer. gPrintText works out the lines per page from the font metrics and draws a header on
 * each page with the title, the page number and a rule. It hands every line and its colour blocks
 * to TLinePainter, which expands tabs and draws each coloured piece. Ask shows the Qt setup, print
 * or preview dialog, or calls the hook set by gSetPrintDialogHook instead. TViewPrintSource packs
 * an editor view's buffer, colours, tab size and title for the view commands at the end.
 */
#include "platform/qedit/Printing.h"

#include "platform/mfc/Document.h"
#include "platform/mfc/GuiThread.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/TextBuffer.h"
#include "platform/qedit/TextEditWidget.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace qedit {
namespace {

// A function-local static; an empty hook means the real dialogs are shown.
TPrintDialogHook& Hook() {
    static TPrintDialogHook hook;
    return hook;
}

// COLORREF keeps red in the low byte, then green, then blue.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// One line's coloured pieces, tabs expanded, drawn from column 0 at the baseline.
class TLinePainter {
public:
    // Column width comes from 'M' in the fixed-pitch font, so column times width gives x; width
    // and tab size are held at 1 or more so no division or product collapses to zero.
    TLinePainter(QPainter& painter, const QFontMetrics& metrics, int tabSize)
        : mrPainter(painter), mnCharWidth(std::max(1, metrics.horizontalAdvance(QLatin1Char('M')))),
          mnAscent(metrics.ascent()), mnHeight(metrics.lineSpacing()), mnTabSize(std::max(1, tabSize)) {}

    // Each block starts a colour run at its m_nCharPos; the loop runs one past the last block to
    // draw the final run. Example: "int x;" with blocks at 0 and 3 draws "int" in the first
    // block's colours and " x;" in the second's.
    void Draw(std::string_view text, const std::vector<TEXTBLOCK>& blocks, TLineColorizer* colorizer, int top) {
        mnColumn = 0;
        const int n = static_cast<int>(text.size());
        // Text before the first block, and a line without blocks, has the ordinary colours.
        int start = 0;
        int textIndex = COLORINDEX_NORMALTEXT, backIndex = COLORINDEX_BKGND_NORMALTEXT;
        for (std::size_t k = 0; k <= blocks.size(); ++k) {
            // Block positions are clamped to the line; a position before the current start yields
            // no piece, and start never moves backwards.
            const int end = k < blocks.size() ? std::clamp(blocks[k].m_nCharPos, 0, n) : n;
            if (end > start) Piece(text.substr(start, end - start), textIndex, backIndex, colorizer, top);
            if (k < blocks.size()) {
                start = std::max(start, end);
                textIndex = blocks[k].m_nColorIndex;
                backIndex = blocks[k].m_nBgColorIndex;
            }
        }
    }

private:
    // Columns continue from the previous piece, so a tab stop depends on everything already drawn
    // on the line: with tab size 4 at column 6, a tab becomes 2 spaces.
    void Piece(std::string_view bytes, int textIndex, int backIndex, TLineColorizer* colorizer, int top) {
        QString shown;
        int column = mnColumn;
        for (const QChar c : QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()))) {
            if (c == QLatin1Char('\t')) {
                const int spaces = mnTabSize - column % mnTabSize;
                shown += QString(spaces, QLatin1Char(' '));
                column += spaces;
            } else {
                shown += c;
                ++column;
            }
        }
        // Position and width follow from columns because the font is fixed-pitch.
        const int x = mnColumn * mnCharWidth;
        const int width = (column - mnColumn) * mnCharWidth;
        if (colorizer != nullptr) {
            const COLORREF back = colorizer->GetColorOf(backIndex, false);
            // Background is filled only where it differs from the normal text background, so the
            // page stays unpainted elsewhere.
            if (back != colorizer->GetColorOf(COLORINDEX_BKGND_NORMALTEXT, false))
                mrPainter.fillRect(x, top, width, mnHeight, ToQColor(back));
            mrPainter.setPen(ToQColor(colorizer->GetColorOf(textIndex, false)));
        } else {
            mrPainter.setPen(Qt::black);
        }
        mrPainter.drawText(x, top + mnAscent, shown);
        mnColumn = column;
    }

    QPainter& mrPainter;
    const int mnCharWidth;
    const int mnAscent;
    const int mnHeight;
    const int mnTabSize;
    int mnColumn = 0;
};

// Returns false without showing a dialog when mfc::gCheckModalLoop refuses; a set hook replaces
// all three dialogs.
bool Ask(TePrintDialog kind, QPrinter& printer, const std::function<void(QPrinter&)>& render) {
    if (!mfc::gCheckModalLoop("print dialog")) return false;
    if (Hook()) return Hook()(kind, printer, render);
    switch (kind) {
    case TePrintDialog::Setup: {
        QPageSetupDialog dialog(&printer);
        return dialog.exec() == QDialog::Accepted;
    }
    case TePrintDialog::Print: {
        QPrintDialog dialog(&printer);
        return dialog.exec() == QDialog::Accepted;
    }
    case TePrintDialog::Preview: {
        QPrintPreviewDialog dialog(&printer);
        // The preview asks for the pages on each repaint and gets them through render.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&render](QPrinter* p) { render(*p); });
        return dialog.exec() == QDialog::Accepted;
    }
    }
    return false;
}

} // namespace

int gPrintText(QPrinter& printer, const TPrintSource& source) {
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font, &printer);
    const int lineHeight = std::max(1, metrics.lineSpacing());
    const int headerHeight = 2 * lineHeight;
    const int pageWidth = printer.width();
    const int linesPerPage = std::max(1, (printer.height() - headerHeight) / lineHeight);
    const int lineCount = source.buffer ? source.buffer->GetLineCount() : 0;
    // An empty or missing buffer still gives one page with its header.
    const int pages = std::max(1, (lineCount + linesPerPage - 1) / linesPerPage);
    const QString title = QString::fromUtf8(source.title ? source.title : "");

    TLinePainter line(painter, metrics, source.tabSize);
    std::vector<TEXTBLOCK> blocks;
    // The cookie also carries across page breaks, since every line is parsed once, in order from
    // the first.
    DWORD cookie = 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0) printer.newPage();
        painter.setPen(Qt::black);
        painter.drawText(0, metrics.ascent(), title);
        const QString number = QStringLiteral("Page %1").arg(page + 1);
        painter.drawText(pageWidth - metrics.horizontalAdvance(number), metrics.ascent(), number);
        // The rule sits a quarter line below the title line, inside the two-line header band.
        painter.drawLine(0, lineHeight + lineHeight / 4, pageWidth, lineHeight + lineHeight / 4);
        const int first = page * linesPerPage;
        const int last = std::min(lineCount, first + linesPerPage);
        for (int n = first; n < last; ++n) {
            blocks.clear();
            // Colouring runs line after line, so a state that spans lines carries over.
            if (source.colorizer != nullptr) cookie = source.colorizer->ParseLineOf(n, cookie, blocks);
            line.Draw(source.buffer->GetLineUtf8(n), blocks, source.colorizer, headerHeight + (n - first) * lineHeight);
        }
    }
    painter.end();
    return pages;
}

QPrinter& gGetPrinter() {
    // Made on the first call and kept for the program's life, so the setup dialog's choices stay
    // for later prints.
    static std::unique_ptr<QPrinter> printer;
    if (!printer) printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

void gSetPdfOutput(QPrinter& printer, const char* path) {
    // A null or empty path switches back to the native printer format and clears the output file.
    const bool pdf = path != nullptr && *path != '\0';
    printer.setOutputFormat(pdf ? QPrinter::PdfFormat : QPrinter::NativeFormat);
    printer.setOutputFileName(pdf ? QString::fromUtf8(path) : QString());
}

bool gWithPrinter(const char* name, const std::function<void()>& print) {
    const QString wanted = QString::fromUtf8(name ? name : "");
    // Empty names and names the system does not list are refused before the printer is touched.
    if (wanted.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(wanted)) return false;
    QPrinter& printer = gGetPrinter();
    // The previous name is put back once print returns.
    const QString previous = printer.printerName();
    printer.setPrinterName(wanted);
    print();
    printer.setPrinterName(previous);
    return true;
}

TPrintDialogHook gSetPrintDialogHook(TPrintDialogHook hook) {
    // Moving out the old hook leaves the slot empty until the new one is assigned.
    TPrintDialogHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

bool gPrintSetup() { return Ask(TePrintDialog::Setup, gGetPrinter(), {}); }

bool gPrintWithDialog(const TPrintSource& source) {
    QPrinter& printer = gGetPrinter();
    if (!Ask(TePrintDialog::Print, printer, {})) return false;
    // A printer that could not be opened gives 0 pages and so false.
    return gPrintText(printer, source) > 0;
}

bool gPrintDirect(const TPrintSource& source) { return gPrintText(gGetPrinter(), source) > 0; }

bool gPrintPreview(const TPrintSource& source) {
    // The result is the preview dialog's; the pages are drawn only through render.
    return Ask(TePrintDialog::Preview, gGetPrinter(), [&source](QPrinter& printer) { gPrintText(printer, source); });
}

// ---- the editor views' print commands

namespace {

// The header title is the file name without its folder, the document's title when it has no path,
// or empty when the view has no document.
std::string PrintTitle(TEditView& view) {
    CDocument* doc = view.GetDocument();
    if (doc == nullptr) return std::string();
    const CString& path = doc->GetPathName();
    if (path.IsEmpty()) return doc->GetTitle().GetString();
    return QFileInfo(QString::fromLocal8Bit(path.GetString())).fileName().toStdString();
}

// A view's text as a printout shows it; it points into the view and lives for one command.
class TViewPrintSource {
public:
    // msTitle is declared before mSource, so the string exists before mSource.title points into
    // it; copying is deleted so no copy holds a pointer into another object's string. Without an
    // edit widget the tab size is 4.
    explicit TViewPrintSource(TEditView& view) : msTitle(PrintTitle(view)) {
        mSource.buffer = view.LocateTextBuffer();
        mSource.colorizer = &view;
        mSource.tabSize = view.GetEditWidget() ? view.GetEditWidget()->GetTabSize() : 4;
        mSource.title = msTitle.c_str();
    }
    TViewPrintSource(const TViewPrintSource&) = delete;
    TViewPrintSource& operator=(const TViewPrintSource&) = delete;
    const TPrintSource& Get() const { return mSource; }

private:
    const std::string msTitle;
    TPrintSource mSource;
};

} // namespace

void TEditView::OnFilePrintSetup() { gPrintSetup(); }
// Each temporary source lives until the end of the full expression, which covers the print call.
void TEditView::OnFilePrint() { gPrintWithDialog(TViewPrintSource(*this).Get()); }
void TEditView::OnFilePrintDirect() { gPrintDirect(TViewPrintSource(*this).Get()); }
void TEditView::OnFilePrintPreview() { gPrintPreview(TViewPrintSource(*this).Get()); }

} // namespace qedit
