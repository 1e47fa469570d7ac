// Printing of the editor's texts on Qt Print Support: pages in the style's colours with tabs
// expanded, each under a header of the document's file name and the page number. The editor
// views' print commands (Print Setup, Print, print without a dialog, Print Preview) end here;
// other views print a buffer with gPrintText.
//
// The program keeps one printer: the setup dialog's choices hold for every later print. Tests
// answer the dialogs with gSetPrintDialogHook (a PDF file as the printer, say).
//
// Thread rule: the GUI thread only.
#pragma once

#include "platform/qedit/DocumentStyle.h"

#include <functional>

class QPrinter;
class QString;

namespace qedit {

class TEditTextBuffer;

// What a printout shows: the buffer's lines, coloured by the colorizer (null: black on white),
// with tabs every tabSize columns; the header names the title (a file name).
struct TPrintSource {
    const TEditTextBuffer* buffer = nullptr;
    TLineColorizer* colorizer = nullptr;
    int tabSize = 4;
    const char* title = ""; // UTF-8
};

// Draws the text onto the printer's pages; the number of pages printed, 0 when the printer
// could not be opened (an invalid output file, say).
int gPrintText(QPrinter& printer, const TPrintSource& source);

// The program's printer, made on first use.
QPrinter& gGetPrinter();
// Makes the printer write a PDF file instead (an empty path: the printer again).
void gSetPdfOutput(QPrinter& printer, const char* path);

enum class TePrintDialog { Setup, Print, Preview };
// Stands in for a print dialog: may change the printer and returns true for OK. For the preview,
// `render` draws the pages onto the printer the way the preview window would.
using TPrintDialogHook =
    std::function<bool(TePrintDialog kind, QPrinter& printer, const std::function<void(QPrinter&)>& render)>;
// Sets the hook (empty: the real dialogs); returns the previous one.
TPrintDialogHook gSetPrintDialogHook(TPrintDialogHook hook);

// Runs `print` with the program's printer switched to the system's printer of that name (a
// print-to command line), then switches back. False, without running it, when the system has no
// printer of that name.
bool gWithPrinter(const char* name, const std::function<void()>& print);

// The commands, for views that are not editor views: the setup dialog; the print dialog, then
// the pages; the pages on the current printer at once; the preview window. False when the user
// cancelled or nothing could be printed.
bool gPrintSetup();
bool gPrintWithDialog(const TPrintSource& source);
bool gPrintDirect(const TPrintSource& source);
bool gPrintPreview(const TPrintSource& source);

} // namespace qedit
