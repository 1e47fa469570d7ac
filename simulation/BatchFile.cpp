/*
 * Reads and writes the batch queue file, whose lines hold up to three comma-separated fields, and
 * converts between the ANSI paths the queue keeps and the CStringU paths the path helpers take.
 * Reading resolves each field against the batch file's folder or the results root. It checks with
 * stat that the input and header exist and asks the user about each one that is missing. Writing
 * first refuses any entry whose input or header holds a comma, then builds the whole text in
 * memory with relative paths and commits it through a replacement file in one step. Each failure
 * is shown in a message box before false is returned.
 */
#include "simulation/BatchFile.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/TTextFile.h"

#include "platform/mfc/File.h"
#include "platform/mfc/FileException.h"
#include "platform/mfc/MessageBox.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ReplacementFile.h"

#include <cerrno>
#include <sys/stat.h>

namespace simulation {
namespace {

// Goes through UTF-16 to the host path; callers treat an empty optional or an empty string as "no
// such file".
std::optional<std::string> HostPath(const CStringU& path) {
    const CStringW wide = path.ToUtf16();
    return win::gHostPath(std::u16string(wide.GetString(), static_cast<std::size_t>(wide.GetLength())));
}

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

// An existing entry that is neither a folder nor a device (nor a pipe or socket).
bool IsPlainFile(const CStringU& path) {
    if (path.IsEmpty()) return false;
    const std::optional<std::string> host = HostPath(path);
    struct stat status {};
    // A failing stat, for a missing or unreachable path, also counts as "not a plain file".
    return host && !host->empty() && ::stat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void ShowOpenError(const char* translatable, const CStringU& path, const CStringU& cause) {
    // The translated text is followed by the quoted path and, on its own line, the cause, e.g.
    // Cannot open input text file "q.bat" followed by the error text.
    const CStringU format = FromAnsi(qlang::gTranslate(translatable)) + CStringU(" \"%s\"\n%s");
    AfxMessageBox(gFormatA(format, path, cause), MB_OK | MB_ICONERROR);
}

// The first two commas split; the output keeps any further comma.
void SplitFields(const CStringU& line, CStringU& input, CStringU& header, CStringU& output) {
    const std::string text = line.ToUtf8().GetString();
    const std::size_t first = text.find(',');
    // For "a.cir, h.inc, out,x": first is 5 and second is 12, so the fields are "a.cir", "h.inc"
    // and "out,x". With one comma, the header runs to the end of the line.
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find(',', first + 1);
    auto field = [](const std::string& part) { return CStringU().FromUtf8(part.c_str(), part.size()).Trim(); };
    input = field(text.substr(0, first));
    header = first == std::string::npos ? CStringU() : field(text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    output = second == std::string::npos ? CStringU() : field(text.substr(second + 1));
}

bool AskToContinue(const char* translatable, std::uint64_t lineNumber, const CStringU& path) {
    const CStringU format = FromAnsi(qlang::gTranslate(translatable));
    // The number counts every physical line, skipped ones included, so the message points at the
    // real line of the file.
    const CString text = gFormatA(format, static_cast<int>(lineNumber), path);
    return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool HoldsComma(const CString& text) { return text.Find(',') >= 0; }

} // namespace

bool gIsExistingFile(const CString& ansiPath) { return IsPlainFile(FromAnsi(ansiPath)); }

CString gEffectiveOutputFolder(const TBatchEntry& entry, const CString& outputRoot) {
    const CStringU output = FromAnsi(entry.output);
    // Returns the stored ANSI text unchanged, so an absolute or empty output is not normalised.
    if (output.IsEmpty() || gIsAbsolutePath(output)) return entry.output;
    const CStringU base = outputRoot.IsEmpty() ? gGetPathDirectory(FromAnsi(entry.input)) : FromAnsi(outputRoot);
    return gMakeAbsolutePath(base, output).ToAnsi();
}

bool gReadBatchFile(const CString& path, const CString& outputRoot, std::vector<TBatchEntry>& entries) {
    const CStringU filePath = FromAnsi(path);
    TTextFile file;
    CFileException error;
    // shareDenyWrite keeps other writers out while the lines are read.
    if (!file.Open(filePath, CFile::modeRead | CFile::shareDenyWrite | CFile::typeText, &error)) {
        ShowOpenError("__$$Translatable$$_Cannot open input text file", filePath, gFileExceptionText(error.m_cause));
        return false;
    }
    const CStringU base = gGetPathDirectory(filePath);
    const CStringU root = FromAnsi(outputRoot);

    CStringU line;
    std::uint64_t lineNumber = 0;
    while (file.ReadLine(line)) {
        ++lineNumber;
        line.Trim();
        // The line is trimmed first, so indented comment lines are skipped too.
        if (line.IsEmpty() || line[0] == '#' || line[0] == '*') continue;
        CStringU input, header, output;
        SplitFields(line, input, header, output);

        if (output.IsEmpty()) {
            // An empty output gets a folder only under a results root: e.g. input "sub\a.cir" with
            // root "D:\out" gives "D:\out\sub\a". Otherwise it stays empty, meaning the default.
            if (!input.IsEmpty() && !gIsAbsolutePath(input) && !root.IsEmpty())
                output = gMakeAbsolutePath(root, gRemovePathExtension(input));
        } else {
            output = gMakeAbsolutePath(root.IsEmpty() ? base : root, output);
        }
        // The input is resolved only after the output step, because that step needs to know
        // whether the input was written as a relative path.
        if (!input.IsEmpty()) input = gMakeAbsolutePath(base, input);
        if (!header.IsEmpty()) header = gMakeAbsolutePath(base, header);

        bool failed = false;
        // An empty input, as in ",h.inc", also fails here and is asked about with an empty name.
        if (!IsPlainFile(input)) {
            if (!AskToContinue("__$$Translatable$$_Error at line %d.\nInput file \"%s\" does not exist.\nContinue reading batch file?",
                               lineNumber, input))
                return false;
            // The line is not dropped yet, so a missing header on the same line is still asked
            // about.
            failed = true;
        }
        if (!header.IsEmpty() && !IsPlainFile(header)) {
            if (!AskToContinue("__$$Translatable$$_Error at line %d.\nHeader file \"%s\" does not exist.\nContinue reading batch file?",
                               lineNumber, header))
                return false;
            continue;
        }
        if (failed) continue;
        // Entries taken before a later "No" stay in the vector, even though the function then
        // returns false.
        entries.push_back({input.ToAnsi(), header.ToAnsi(), output.ToAnsi()});
    }
    // A line beyond the text file's limit ends the reading with its error.
    if (!file.GetErrorText().IsEmpty()) {
        ShowOpenError("__$$Translatable$$_Cannot open input text file", filePath, file.GetErrorText());
        return false;
    }
    return true;
}

bool gWriteBatchFile(const CString& path, const std::vector<TBatchEntry>& entries, const CString& outputRoot) {
    const CStringU filePath = FromAnsi(path);
    // All entries are checked before any text is built, so a refusal writes nothing. The message
    // numbers entries from 1.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TBatchEntry& entry = entries[i];
        if (HoldsComma(entry.input) || HoldsComma(entry.header)) {
            // When both fields hold a comma, only the input is named.
            const CString& culprit = HoldsComma(entry.input) ? entry.input : entry.header;
            const CStringU format = FromAnsi(qlang::gTranslate(
                "__$$Translatable$$_Cannot save entry %d of the batch queue:\n\"%s\"\nholds a comma, which separates the fields of a batch file."));
            AfxMessageBox(gFormatA(format, static_cast<int>(i + 1), FromAnsi(culprit)), MB_OK | MB_ICONERROR);
            return false;
        }
    }

    const CStringU base = gGetPathDirectory(filePath);
    const CStringU root = FromAnsi(outputRoot);
    std::string bytes;
    for (const TBatchEntry& entry : entries) {
        bytes += gMakeRelativePath(base, FromAnsi(entry.input)).ToAnsi().GetString();
        if (!entry.header.IsEmpty()) {
            bytes += ',';
            bytes += gMakeRelativePath(base, FromAnsi(entry.header)).ToAnsi().GetString();
        }
        if (!entry.output.IsEmpty()) {
            // ",," keeps the output in the third field when there is no header, e.g. "a.cir,,res".
            bytes += entry.header.IsEmpty() ? ",," : ",";
            const CStringU output = FromAnsi(gEffectiveOutputFolder(entry, outputRoot));
            // Made relative to the same folder the reader resolves against: the root when one is
            // set, else the batch file's folder.
            bytes += gMakeRelativePath(root.IsEmpty() ? base : root, output).ToAnsi().GetString();
        }
        bytes += "\r\n"; // text mode under Wine writes CR LF
    }

    const std::optional<std::string> host = HostPath(filePath);
    // Stays badPath when the path has no host form.
    int cause = CFileException::badPath;
    if (host && !host->empty()) {
        win::TReplacementFile file(*host);
        if (file.IsOpen()) {
            if (file.Commit(bytes)) return true;
            // errno is read straight after the failed Commit, before anything else can change it.
            cause = CFile::CauseFromErrno(errno);
        } else {
            cause = CFile::CauseFromErrno(file.GetError());
        }
    }
    ShowOpenError("__$$Translatable$$_Cannot open output text file", filePath, gFileExceptionText(cause));
    return false;
}

} // namespace simulation
