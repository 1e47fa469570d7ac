/*
 * Starts simulation jobs for the main window and guards saves of files that queued or running jobs
 * read. RunActiveDocument picks a netlist from the active editor or status page, wrapping a
 * Verilog source in an empty temporary netlist, then StartSimulationOrThrow does the work: saving
 * modified documents through SaveModifiedDocumentsForRun, making the output folder, copying the
 * netlist there read-only, moving any "-o" option into the log path, writing header.sp, and
 * handing a TSimulationsData to the host. A document a job is using is never overwritten in place;
 * SaveUsedFile and InterceptSave save it under a time-stamped new name instead. File exceptions
 * thrown along the way end as an error box and a false result.
 */
#include "app/NetlistRun.h"

#include "app/SaveUsedFileDlg.h"
#include "app/Settings.h"
#include "app/dialogs/DialogTexts.h"
#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/qctrl/Controls.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimStruct.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace app {

namespace {

// Serves both as the title of the temporary netlist and folder of a Verilog compile, and as the
// title RunActiveDocument looks for to recognise a compile job being run again.
constexpr char kCompileName[] = "CompileVerilogAMS";

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

// A search folder as the header names it. ngspice's command reader gathers a word in a buffer of
// 64 bytes, doubled as it fills, and copies a word that fills it exactly with one byte more than
// the buffer holds (a read past a heap block); a trailing slash names the same folder.
std::string SearchFolder(std::string_view folder) {
    std::string text(folder);
    // The test is true only for a power of two of 64 or more. Example: a 64- or 128-character
    // folder gets the slash; a 65-character one does not.
    if (text.size() >= 64 && (text.size() & (text.size() - 1)) == 0) text += '/';
    return text;
}

// Without an application object the fallback is returned, the same as an entry never written.
int ProfileInt(const char* entry, int fallback) {
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(settings::kSimulationOptions, entry, fallback)) : fallback;
}

CString ProfileText(const char* entry) {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(settings::kSimulationOptions, entry, "") : CString();
}

// Compared without regard to case, so "amp.VA" counts as a Verilog source.
bool IsVerilogSource(const CStringU& path) {
    const CStringU extension = gGetPathExtension(path);
    for (const char* e : {"v", "va", "vams", "verilog"})
        if (extension.CompareNoCase(CStringU(e)) == 0) return true;
    return false;
}

// A file the run writes is made anew: whatever is in its place, a link included, is removed
// first and never followed.
int CreateFresh(const CString& hostPath) {
    ::unlink(hostPath.GetString());
    // O_EXCL makes the open fail if anything reappeared at the name after the unlink; the caller
    // then sees -1.
    return ::open(hostPath.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Writes the text with every line feed as CR LF (a CR LF already there stays one); throws the
// framework's file exception when the file cannot be made or written.
void WriteTextFile(const CStringU& path, std::string_view text) {
    const CString host = gToUnixPath(path);
    const int fd = CreateFresh(host);
    if (fd < 0) CFile::ThrowErrno(errno, path.ToAnsi());
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) bytes += '\r';
        bytes += text[i];
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is reported as a full disk. Any failure removes the partial file,
        // so a half-written file is never left behind.
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(host.GetString());
            CFile::ThrowErrno(error, path.ToAnsi());
        }
        done += static_cast<std::size_t>(n);
    }
    // A close can report a delayed write error, so it is checked and handled like a failed write.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(host.GetString());
        CFile::ThrowErrno(error, path.ToAnsi());
    }
}

// Device and inode are compared, so two spellings of one path, or a link and its target, count as
// the same file; false when either cannot be stat'ed.
bool SameFile(const CString& a, const CString& b) {
    struct stat sa, sb;
    return ::stat(a.GetString(), &sa) == 0 && ::stat(b.GetString(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The read-only copy of the netlist in the output folder. Failures are not reported: the job
// reads the netlist itself, the copy is only a record of what ran.
void CopyReadOnly(const CStringU& netlist, const CStringU& copy) {
    const CString from = gToUnixPath(netlist);
    const CString to = gToUnixPath(copy);
    // An output folder that is the netlist's own folder would lose the netlist.
    if (SameFile(from, to)) return;
    struct stat status {};
    win::TOpenFileChecks checks;
    checks.pStatus = &status;
    // The status filled here gives the byte count the copy loop runs to.
    const int in = win::gOpenRegularFile(from.GetString(), O_RDONLY, 0, checks);
    if (in < 0) return;
    const int out = CreateFresh(to);
    if (out < 0) {
        ::close(in);
        return;
    }
    bool ok = true;
    // sendfile may copy fewer bytes than asked, so the loop continues until the counted size is
    // done or a call copies nothing or fails.
    off_t left = status.st_size;
    while (ok && left > 0) {
        const ssize_t n = ::sendfile(out, in, nullptr, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        left -= n > 0 ? n : 0;
    }
    ::fchmod(out, 0444);
    ::close(in);
    // A copy that stopped short, or whose close failed, is removed rather than left as an
    // incomplete record.
    if (::close(out) != 0 || !ok) ::unlink(to.GetString());
}

// Where the "-o " option starts: the first one that begins a word outside double quotes, so
// that a quoted path holding "-o " (a header file of a batch entry) stays whole.
std::size_t FindOutputOption(const std::string& arguments) {
    bool quoted = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Each double quote toggles the state. Example: in `-h "x -o y" -o out` the first "-o "
        // lies inside quotes, so the second is found.
        if (arguments[i] == '"') quoted = !quoted;
        if (!quoted && arguments.compare(i, 3, "-o ") == 0 && (i == 0 || arguments[i - 1] == ' ' || arguments[i - 1] == '\t'))
            return i;
    }
    return std::string::npos;
}

// Step 6 of the run: takes the "-o" option out of the arguments and answers its name (quotes
// removed), or empty when there is none.
CString TakeOutputOption(std::string& arguments) {
    const std::size_t option = FindOutputOption(arguments);
    if (option == std::string::npos) return CString();
    // Trace: "-a -o run1 -b" becomes "-a run1 -b"; the name spans "run1", which is then erased,
    // leaving "-a  -b" and answering "run1".
    arguments.erase(option, 3);
    std::size_t start = option;
    while (start < arguments.size() && arguments[start] == ' ')
        ++start;
    std::size_t end = arguments.find(' ', start);
    if (end == std::string::npos) end = arguments.size();
    std::string name = arguments.substr(start, end - start);
    // An opening quote without its closing one in the first word means the name has blanks.
    // Example: `-o "my out" x` first gives `"my`, then extends to `"my out"`, answering my out.
    if (!name.empty() && name[0] == '"' && name.find('"', 1) == std::string::npos) {
        // A quoted name with blanks runs on to its closing quote.
        const std::size_t close = arguments.find('"', end);
        end = close == std::string::npos ? arguments.size() : close + 1;
        name = arguments.substr(start, end - start);
    }
    arguments.erase(start, end - start);
    if (!name.empty() && name[0] == '"') std::erase(name, '"');
    return CString(name.c_str());
}

// The user's temporary folder as the host names it: a run's paths are host paths.
CStringU HostTempDirectory() {
    return gGetUnixPath(gGetTempDirectory());
}

std::u16string EscapeInQuotes(const CStringU& value) {
    return win::TCommandLine::EscapeInsideQuotes(value.ToStdWString());
}

void ShowFileException(const CFileException& error) {
    mfc::gMessageBox(nullptr,
                     gFormat("%s\n%s", error.m_strFileName, gFileExceptionText(error.m_cause)), nullptr,
                     MB_OK | MB_ICONERROR);
}

} // namespace

// Fields StartSimulationOrThrow leaves unset (probe target, chart book, browser mode) reach the
// bar as their TSimulationsData defaults.
TSimStruct* gQueueOnManagerBar(TSimManagerBar& bar, const TSimulationsData& run) {
    return bar.AddSimulation(run.msNetlist, run.mnProbeTarget, run.mnKind, run.mnWaveformMode, run.msChartBook,
                             run.mbKeepAllResults, run.mbParameterBrowserMode, run.msDatabase, run.msOutputFile,
                             run.msHeaderFile, run.msUserArguments);
}

CStringU gHeaderFileArguments(const CStringU& headerFile) {
    if (headerFile.IsEmpty()) return CStringU();
    // The leading space lets the result be appended directly to an argument string; the path is
    // quoted so blanks in it survive.
    return CStringU(u" -header_file ") + CStringU(win::TCommandLine::QuoteArgument(headerFile.ToStdWString()));
}

TNetlistRun::TNetlistRun(TNetlistRunHost& host) : mrHost(host) {}

bool TNetlistRun::RunActiveDocument(const CStringU& extraArguments, std::uint32_t kind) {
    try {
        CStringU netlist;
        CStringU folderName;
        CStringU arguments = extraArguments;
        // An active editor wins over a status page. An untitled document is saved first; if it
        // stays untitled the netlist is empty and the run returns false.
        if (qedit::TEditDocument* document = mrHost.GetActiveEditDocument()) {
            if (document->GetPathName().IsEmpty()) document->DoFileSave();
            netlist = FromAnsi(document->GetPathName());
        } else if (TOutputPage* page = mrHost.GetActiveStatusPage()) {
            // The status lock is held while the page's job fields are read.
            std::lock_guard<win::TCriticalSection> guard(gStatusLock());
            if (const TSimStruct* job = page->mpJob) {
                netlist = FromAnsi(job->msNetlist);
                // A compilation runs again into its own database with its own arguments.
                if (gGetPathFileTitle(netlist).CompareNoCase(CStringU(kCompileName)) == 0) {
                    folderName = FromAnsi(job->msDatabase);
                    arguments += FromAnsi(job->msUserArguments);
                }
            }
        }
        if (netlist.IsEmpty()) return false;
        // A Verilog source is not run directly: it is passed with -v and an empty
        // CompileVerilogAMS.sp in the temporary folder becomes the netlist, with a folder of the
        // same name as database. When a compile job is rerun, its own database is reused and no
        // new file is written.
        if (IsVerilogSource(netlist)) {
            if (folderName.IsEmpty()) {
                arguments += CStringU(u" -v \"") + CStringU(EscapeInQuotes(netlist)) + CStringU(u"\"");
                const CStringU temp = HostTempDirectory();
                netlist = gMakeAbsolutePath(temp, CStringU(kCompileName) + CStringU(".sp"));
                WriteTextFile(netlist, {});
                folderName = gMakeAbsolutePath(temp, CStringU(kCompileName));
                gCreateDirectoryTree(folderName);
            }
            kind = RunKindVerilogCompile;
        } else if (kind == RunKindDerive) {
            kind = RunKindSimulation;
        }
        return StartSimulationOrThrow(netlist, folderName, arguments, kind);
    } catch (const CFileException& error) {
        ShowFileException(error);
        return false;
    }
}

bool TNetlistRun::StartSimulation(const CStringU& netlist, const CStringU& folderName,
                                  const CStringU& extraArguments, std::uint32_t kind) {
    try {
        return StartSimulationOrThrow(netlist, folderName, extraArguments, kind);
    } catch (const CFileException& error) {
        ShowFileException(error);
        return false;
    }
}

bool TNetlistRun::StartSimulationOrThrow(CStringU netlist, const CStringU& folderName,
                                         const CStringU& extraArguments, std::uint32_t kind) {
    TSaveForRunResult saved;
    // Status 2 means the user declined a new name for a file a job is using; the run is dropped
    // without an error. A save-as of the netlist itself makes the job run the newly named file.
    if (!SaveModifiedDocumentsForRun(netlist, &saved) || saved.mnStatus == 2) return false;
    if (!saved.msNewNetlist.IsEmpty()) netlist = FromAnsi(saved.msNewNetlist);

    const bool autoCreate = ProfileInt(settings::kAutoCreateFolders, 0) != 0;
    CStringU folder;
    // Packaging goes into a temporary folder named after the netlist's title; every other run goes
    // into the output-folder setting, or the netlist's folder when that is empty.
    if (kind == RunKindPackaging) {
        folder = gMakeAbsolutePath(HostTempDirectory(), gGetPathFileTitle(netlist));
    } else {
        CStringU base = FromAnsi(ProfileText(settings::kOutputFolder));
        if (base.IsEmpty()) base = gGetPathDirectory(netlist);
        CStringU name = folderName.IsEmpty() ? gGetPathFileTitle(netlist) : folderName;
        // With auto-created folders each run gets its own folder: the name gains an underscore,
        // the date as year, month, day, another underscore and the time as hours, minutes,
        // seconds. The same setting asks the job to keep all results.
        if (autoCreate) {
            const std::time_t now = Now();
            std::tm local{};
            localtime_r(&now, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
            name += CStringU(stamp);
        }
        folder = gMakeAbsolutePath(base, name);
    }
    CStringU reason;
    if (!gCreateDirectoryTree(folder, &reason)) {
        mfc::gMessageBox(nullptr,
                         gFormat((gTranslated("Unable to create output folder") + "\n\"%s\".\n%s").GetString(),
                                 folder, reason),
                         nullptr, MB_OK | MB_ICONERROR);
        return false;
    }

    const CStringU copy = gMakeAbsolutePath(folder, gGetPathFileName(netlist));
    // The copy's path is also the default base for the log name below.
    CopyReadOnly(netlist, copy);

    std::string arguments = std::string(settings::GetCommandLineArgs().View());
    arguments += extraArguments.ToAnsi().View();

    const CString outputName = TakeOutputOption(arguments);
    // Example: folder/amp.sp gives folder/amp.log; with "-o run1" among the arguments it gives
    // folder/run1.log.
    CStringU output = outputName.IsEmpty() ? copy : gMakeAbsolutePath(folder, FromAnsi(outputName));
    output = gChangePathExtension(output, CStringU("log"));

    // The default of 1 skips the question; only an existing non-folder file prompts, and any
    // answer but Yes drops the run.
    if (ProfileInt(settings::kOverwriteWithoutPrompting, 1) == 0) {
        struct stat status;
        if (::stat(gToUnixPath(output).GetString(), &status) == 0 && !S_ISDIR(status.st_mode)) {
            const CString question = gFormat(
                gTranslated("Output file \"%s\" already exists. Do you wish to overwrite it?").GetString(), output);
            if (mfc::gMessageBox(nullptr, question, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
        }
    }

    const CString includePath = settings::GetIncludePath();
    const CString includePathVerilogA = settings::GetIncludePathVerilogA();
    const CString addlSpice = settings::GetAddlSpice();
    const CString verilogSettings = settings::GetVerilogSettings();
    const bool digitalGui = ProfileInt(settings::kDigitalGui, 0) != 0;
    CStringU header;
    // header.sp is written only when one of these settings is in use; otherwise the header file
    // stays empty and no -header_file path reaches the job.
    if (!includePath.IsEmpty() || !includePathVerilogA.IsEmpty() || !addlSpice.IsEmpty() ||
        !verilogSettings.IsEmpty() || digitalGui) {
        header = gMakeAbsolutePath(folder, CStringU("header.sp"));
        std::string text;
        if (!includePath.IsEmpty()) text += ".options search=\"" + SearchFolder(includePath.View()) + "\"\n";
        if (!includePathVerilogA.IsEmpty())
            text += ".options vasearch=\"" + SearchFolder(includePathVerilogA.View()) + "\"\n";
        // The Verilog settings go into the arguments, not the header: each non-empty line becomes
        // one word between --ams and --ams_end. Example: "a\r\nb" adds " a b", since the empty
        // piece between CR and LF is skipped.
        if (digitalGui || !verilogSettings.IsEmpty()) {
            arguments += " --ams";
            if (digitalGui) arguments += " -digital_gui";
            std::string_view rest = verilogSettings.View();
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
                if (end > 0) (arguments += ' ') += rest.substr(0, end);
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
            arguments += " --ams_end";
        }
        if (!addlSpice.IsEmpty()) text += std::string(addlSpice.View()) + "\n";
        WriteTextFile(header, text);
    }

    TSimulationsData run;
    run.msNetlist = netlist.ToAnsi();
    run.mnKind = kind;
    run.mnWaveformMode = static_cast<std::uint32_t>(ProfileInt(settings::kWaveformOption, 0));
    run.mbKeepAllResults = autoCreate;
    run.msDatabase = folder.ToAnsi();
    run.msOutputFile = output.ToAnsi();
    run.msHeaderFile = header.ToAnsi();
    run.msUserArguments = CString(arguments.c_str());
    mrHost.AddSimulation(run);
    return true;
}

// The result is reset on entry, so a caller sees status 0 and no new netlist unless a used file
// was saved under a new name. Save option 1 asks with a check list, option 0 saves silently, any
// other saves nothing.
bool TNetlistRun::SaveModifiedDocumentsForRun(const CStringU& netlist, TSaveForRunResult* result) {
    TSaveForRunResult local;
    TSaveForRunResult& out = result ? *result : local;
    out = TSaveForRunResult();
    const CString netlistAnsi = netlist.ToAnsi();
    const int option = qedit::GetRegistrySaveOptions();
    if (option == 1) {
        TCheckListDialog dialog(1, gTranslated("Text Files Modified"),
                                gTranslated("Changes to unchecked document will not be used in Simulation Engine."),
                                qedit::UpdateDocumentView);
        const CString statusTitle = gTranslated("Simulation Status");
        for (CDocument* document : mrHost.GetOpenDocuments()) {
            // Documents without a view, unmodified ones and the simulation status document are
            // left out of the list.
            if (dynamic_cast<qedit::TEditDocument*>(document) == nullptr || document->GetFirstViewPosition() == nullptr ||
                !document->IsModified() || document->GetTitle() == statusTitle)
                continue;
            const CString& path = document->GetPathName();
            // Untitled documents are listed by title; the netlist's own entry starts checked.
            dialog.AddString(path.IsEmpty() ? document->GetTitle() : path, path == netlistAnsi ? 1 : 0);
        }
        // Nothing modified means nothing to ask, so the run goes ahead without the dialog.
        if (dialog.GetCount() == 0) return true;
        if (dialog.DoModal() != IDOK) return false;
        for (int i = 0; i < dialog.GetCount(); ++i) {
            CString text;
            DWORD flags = 0;
            dialog.GetString(i, text, flags);
            // Only checked entries are saved; the text is mapped back to its document by path, or
            // by title for an untitled one.
            CDocument* document = (flags & 1) ? FindOpenDocument(text) : nullptr;
            if (document == nullptr) continue;
            const CString path = document->GetPathName();
            if (path.IsEmpty()) {
                document->DoFileSave();
            } else if (mrHost.IsFileUsedBySimulation(path)) {
                if (!SaveUsedFile(*document, netlist, out)) return false;
            } else if (!document->OnSaveDocument(path)) {
                mfc::gMessageBox(nullptr, gFormat("File: %s cannot be saved.", path), nullptr, MB_OK | MB_ICONERROR);
                return false;
            }
        }
        return true;
    }
    if (option == 0) {
        for (CDocument* document : mrHost.GetOpenDocuments()) {
            if (dynamic_cast<qedit::TEditDocument*>(document) == nullptr || !document->IsModified()) continue;
            const CString path = document->GetPathName();
            // An untitled document has no file the run could read; saving it to its title in
            // whatever folder is current would only scatter files.
            if (path.IsEmpty()) continue;
            if (mrHost.IsFileUsedBySimulation(path)) {
                if (!SaveUsedFile(*document, netlist, out)) return false;
            } else if (!document->OnSaveDocument(path)) {
                mfc::gMessageBox(nullptr, gFormat(gTranslated("File: %s cannot be saved.").GetString(), path), nullptr,
                                 MB_OK | MB_ICONERROR);
                return false;
            }
        }
    }
    return true;
}

// Declining the new name sets status 2 and still answers true, so the check list keeps going but
// StartSimulationOrThrow drops the run afterwards.
bool TNetlistRun::SaveUsedFile(CDocument& document, const CStringU& netlist, TSaveForRunResult& result) {
    const CString path = document.GetPathName();
    TSaveUsedFileAsDlg dialog(FromAnsi(path), nullptr);
    dialog.msFileName = MakeTimeStampedName(FromAnsi(path), Now()).ToAnsi();
    if (AskUsedFileName(dialog) != IDOK) {
        result.mnStatus = 2;
        return true;
    }
    result.mnStatus = 1;
    const CString newPath = dialog.GetChosenPath();
    // The save reports its own failure; the file in use stays as it was.
    if (!document.DoSave(newPath, TRUE)) return false;
    // Only when the saved file is the netlist, compared without regard to case, does the run
    // switch to the new name.
    if (FromAnsi(path).CompareNoCase(netlist) == 0) result.msNewNetlist = newPath;
    return true;
}

// Answers true even when the user cancels, so the caller must not then save the document under its
// old name.
bool TNetlistRun::InterceptSave(CDocument& document) {
    if (dynamic_cast<qedit::TEditDocument*>(&document) == nullptr) return false;
    const CString path = document.GetPathName();
    if (path.IsEmpty() || !mrHost.IsFileUsedBySimulation(path)) return false;
    TSaveUsedFileAsDlg dialog(FromAnsi(path), nullptr);
    dialog.msFileName = MakeTimeStampedName(FromAnsi(path), Now()).ToAnsi();
    // The document is saved once, under its new name; a failed save has shown its one error.
    if (AskUsedFileName(dialog) == IDOK) document.DoSave(dialog.GetChosenPath(), TRUE);
    return true;
}

INT_PTR TNetlistRun::AskUsedFileName(TSaveUsedFileAsDlg& dialog) {
    // A set mUsedFileDialog answers in place of the modal dialog.
    return mUsedFileDialog ? mUsedFileDialog(dialog) : dialog.DoModal();
}

// Uses the same rule as the check list: a title for an untitled document, the path otherwise; the
// first match wins.
CDocument* TNetlistRun::FindOpenDocument(const CString& pathOrTitle) {
    for (CDocument* document : mrHost.GetOpenDocuments()) {
        const CString& path = document->GetPathName();
        if (path.IsEmpty() ? document->GetTitle() == pathOrTitle : path == pathOrTitle) return document;
    }
    return nullptr;
}

} // namespace app
