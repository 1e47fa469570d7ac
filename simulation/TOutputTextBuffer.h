// The output pane's text buffer: the simulator's log, appended a text at a time. Each piece of
// a text between line breaks becomes its own line; a text that follows an unfinished last line
// first continues that line. Empty pieces (runs of line breaks) add no lines.
//
// Thread rule: the GUI thread only, like the editor buffer it extends.
#pragma once

#include "platform/qedit/TextBuffer.h"

#include <string>

namespace simulation {

class TOutputTextBuffer : public qedit::TEditTextBuffer {
public:
    TOutputTextBuffer();
    ~TOutputTextBuffer() override;

    // Always 0, as callers expect of the editor's appends.
    int AppendText(const CString& text);
    // Replaces the text with a whole log (ANSI code page); later appends continue it.
    void LoadLog(const CString& log);

    bool LastTextEndedWithBreak() const { return mbEndedWithBreak; }

    // Writes the log (lines ended by CR LF) to a new file beside the target and renames it over
    // the target only once complete: a failed save leaves the file that was there whole. The
    // target is never deleted first. False with errno's text in `error`.
    bool SaveLog(const CString& path, std::string* error = nullptr);

private:
    void AddLine(const char* text, int length);

    bool mbEndedWithBreak = true;
};

} // namespace simulation
