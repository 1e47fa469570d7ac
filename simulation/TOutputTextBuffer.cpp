#include "TOutputTextBuffer.h"

#include "platform/win/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace simulation {

TOutputTextBuffer::TOutputTextBuffer() = default;

TOutputTextBuffer::~TOutputTextBuffer() {
    if (IsInitialized()) FreeAll();
}

void TOutputTextBuffer::AddLine(const char* text, int length) {
    // The one empty last line left by a new buffer or by a log that ended with a break is
    // where the next line goes; appends never make empty lines of their own.
    const int last = GetLineCount() - 1;
    if (last >= 0 && GetLineLength(last) == 0)
        AppendLine(last, text, length);
    else
        InsertLine(text, length, -1);
}

int TOutputTextBuffer::AppendText(const CString& text) {
    const int n = text.GetLength();
    if (n == 0) return 0;
    if (!IsInitialized()) InitNew();
    const char* p = text.GetString();
    bool continueLast = !mbEndedWithBreak;
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && p[i] != '\r' && p[i] != '\n') continue;
        if (i > start) {
            if (continueLast)
                AppendLine(GetLineCount() - 1, p + start, i - start);
            else
                AddLine(p + start, i - start);
        }
        // Only the first piece may continue the unfinished line, even when it was empty.
        continueLast = false;
        start = i + 1;
    }
    mbEndedWithBreak = p[n - 1] == '\r' || p[n - 1] == '\n';
    return 0;
}

void TOutputTextBuffer::LoadLog(const CString& log) {
    LoadFromBuffer(log.GetString(), log.GetLength());
    mbEndedWithBreak = log.IsEmpty() || log[log.GetLength() - 1] == '\r' || log[log.GetLength() - 1] == '\n';
}

bool TOutputTextBuffer::SaveLog(const CString& path, std::string* error) {
    std::vector<std::string> lines;
    for (int i = 0; i < GetLineCount(); ++i) lines.emplace_back(GetLineUtf8(i));
    // Every line ends with its break; an empty last line is where the next would go.
    if (lines.empty() || !lines.back().empty()) lines.emplace_back();
    win::TReplacementFile file(path.GetString());
    if (!file.IsOpen() || !file.Commit(Encode(lines, GetEncoding(), qedit::CRLF_STYLE_DOS))) {
        if (error) *error = std::strerror(file.IsOpen() ? errno : file.GetError());
        return false;
    }
    SetModified(false);
    return true;
}

} // namespace simulation
