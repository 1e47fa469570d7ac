// The editor's files through the system's text file (TTextFile). Reading finds the file's
// byte-order mark, UTF-16 byte order, UTF-8 or ANSI code page and its line-end style, and the
// buffer keeps them for writing. A file without mark that is neither UTF-8 nor valid in the ANSI
// code page is read as Latin-1, one character per byte, so that it saves back byte for byte.
// Saving writes a new file beside the target (same owner and mode) and renames it over the
// target, so a failed save leaves the old file as it was.
//
// Thread rule: a buffer is loaded and saved by the thread that owns it (the GUI thread).
#pragma once

#include <string>

namespace qedit {
class TEditTextBuffer;
}

namespace app {

// Puts gLoadTextFile and gSaveTextFile behind every editor document; called once at start-up.
void gInstallTextFileIO();

// Reads the file named by the ANSI path into the buffer; false with the reason in `error` and
// the buffer unchanged.
bool gLoadTextFile(qedit::TEditTextBuffer& buffer, const char* path, std::string& error);

// Writes the buffer in its encoding and line-end style and marks it unmodified; false with the
// reason in `error`, the old file untouched and no new file left behind.
bool gSaveTextFile(qedit::TEditTextBuffer& buffer, const char* path, std::string& error);

} // namespace app
