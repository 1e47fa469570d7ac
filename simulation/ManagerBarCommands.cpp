/*
 * Helpers behind the manager bar's commands on selected jobs. They turn a job's ANSI paths into
 * host paths and result file paths, map command ids to result extensions and compare kinds, decide
 * whether a command is enabled, and build the compare tool's argument list. They also delete or
 * rename a job's result files and output folder. Most paths derive from gGetResultBasePath, built
 * from the job's msDatabase and msNetlist. Enabling checks files only through the caller's
 * fileExists callback, while deleting and renaming act on the host file system directly and report
 * failures as translated messages.
 */
#include "simulation/ManagerBarCommands.h"

#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/qctrl/Translator.h"
#include "platform/qsimdb/DistributedSimulationJobs.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ReplacementFile.h"
#include "simulation/JobQueue.h"
#include "simulation/TSimStruct.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace simulation {

namespace {

namespace fs = std::filesystem;

CStringU U(const CString& ansi) {
    return CStringU().FromAnsi(ansi);
}

CStringU Translated(const char* text) {
    return U(qlang::gTranslate(text));
}

// True only for a name that stays a single entry inside the folder's parent: empty, ".", ".." and
// any name holding a slash, backslash, colon or NUL are refused.
bool IsBareFolderName(const CString& name) {
    if (name.IsEmpty() || name == "." || name == "..") return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char c = name[i];
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return true;
}

// A FIFO put in the job's folder under the database's name is refused, not waited on.
bool ReadBytes(const std::string& path, std::string& bytes) {
    // On a failed read `bytes` is left as it was and the answer is false.
    std::optional<std::string> read = win::gReadRegularFile(path, SIZE_MAX);
    if (!read) return false;
    bytes = std::move(*read);
    return true;
}

// False when the replacement file does not open or its commit fails.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    win::TReplacementFile file(path);
    return file.IsOpen() && file.Commit(bytes);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes just past the inserted text, so a replacement containing `from` is not
    // matched again; e.g. "a" to "aa" in "a" gives "aa" (next search starts at 2 and finds
    // nothing).
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Empty for an empty path; a Unix-style path passes through as UTF-8, otherwise the strict
// conversion is tried first and the lenient one is used only when that gives nothing.
std::string gHostPath(const CString& ansiPath) {
    const CStringU path = U(ansiPath);
    if (path.IsEmpty()) return {};
    if (gIsUnixStylePath(path)) return path.ToUtf8().GetString();
    const CString host = gToUnixPath(path);
    if (!host.IsEmpty()) return host.GetString();
    return gGetUnixPathLenient(path).ToUtf8().GetString();
}

// The base is the netlist's file name without its extension, placed in the job's database folder;
// e.g. netlist amp.cir gives the base amp in that folder, to which result extensions are appended.
CString gGetResultBasePath(const TSimStruct& job) {
    return gMakeAbsolutePath(U(job.msDatabase), gRemovePathExtension(gGetPathFileName(U(job.msNetlist)))).ToAnsi();
}

CString gGetResultDatabasePath(const TSimStruct& job) {
    // The database library names the file from any output path in the result folder.
    const CStringU output = U(gGetResultBasePath(job) + ".bogus");
    qsimdb::TDistributedSimulationJobs jobs(
        qsimdb::TDebugUtilitySettings::Instance().GetSetting("UseBoostSerialization", false) ? 1 : 2);
    jobs.SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(output);
    return jobs.GetSimulationFilePath().ToAnsi();
}

// A null job gives an empty path; an empty extension or "." gives the bare base, and a missing dot
// is added, so "log" and ".log" both give base.log.
CString GetResultFilePath(const TSimStruct* job, const CString& extension) {
    if (job == nullptr) return CString();
    CString path = gGetResultBasePath(*job);
    if (extension.IsEmpty() || extension == ".") return path;
    if (extension[0] != '.') path += ".";
    return path + extension;
}

// The open commands map to a result extension without its dot; any other command gives an empty
// string, which gIsCommandEnabled uses to recognise the open commands.
const char* gResultExtensionOf(UINT commandId) {
    switch (commandId) {
    case command::kOpenOperatingPoint:
        return "op";
    case command::kOpenLog:
    case command::kOpenLogButton:
        return "log";
    case command::kOpenAssert:
        return "assert";
    case command::kOpenMeasure:
        return "measure";
    case command::kOpenMonteCarlo:
        return "monte";
    case command::kOpenCsv:
        return "csv";
    default:
        return "";
    }
}

// The compare commands map to indexes 0 to 6 of the extension table in gCompareArguments, 0
// meaning the input netlist; -1 marks any other command.
int gCompareKindOf(UINT commandId) {
    switch (commandId) {
    case command::kCompareNetlists:
        return 0;
    case command::kCompareLogs:
        return 1;
    case command::kCompareAsserts:
        return 2;
    case command::kCompareOperatingPoints:
        return 3;
    case command::kCompareMeasures:
        return 4;
    case command::kCompareMonteCarlo:
        return 5;
    case command::kCompareCsv:
        return 6;
    default:
        return -1;
    }
}

// Compare commands need two or three selected jobs; file-based commands need exactly one job and a
// file that fileExists confirms, and with no fileExists callback every such check is false.
bool gIsCommandEnabled(UINT commandId, const TCommandState& state) {
    const std::size_t count = state.selected.size();
    const TSimStruct* one = count == 1 ? state.selected.front() : nullptr;
    const auto exists = [&](const CString& path) { return !path.IsEmpty() && state.fileExists && state.fileExists(path); };
    if (gCompareKindOf(commandId) >= 0) return count == 2 || count == 3;
    if (*gResultExtensionOf(commandId) != '\0') return one && exists(GetResultFilePath(one, gResultExtensionOf(commandId)));
    switch (commandId) {
    case command::kViewWaveforms:
        // Waveforms need a viewer request on the job as well as its database file.
        return one && one->mnViewerRequested != 0 && exists(gGetResultDatabasePath(*one));
    case command::kRemove:
    case command::kDeleteResults:
        return count >= 1;
    case command::kEmptyList:
    case command::kDockingView:
        return true;
    case command::kOpenNetlist:
        return one && exists(TJobQueue::InputDisplayText(one));
    case command::kEmChecker:
        return one && exists(GetResultFilePath(one, "db"));
    case command::kOpenInputFolder:
    case command::kOpenOutputFolder:
    case command::kRenameOutputFolder:
        return count == 1;
    case command::kRunAgain:
    case command::kStartQueued:
        // Run again and start queued are offered only for a single job that is not queued.
        return one && !one->IsQueued();
    default:
        return false;
    }
}

// Each path is quoted and followed by a space, then trailing spaces are trimmed; e.g. kind 1 with
// bases A and B gives "A.log" "B.log". A kind outside 0 to 6 gives an empty string.
CString gCompareArguments(int kind, const std::vector<const TSimStruct*>& jobs) {
    static const char* const extensions[] = {"", ".log", ".assert", ".op", ".measure", ".monte", ".csv"};
    if (kind < 0 || kind > 6) return CString();
    CString arguments;
    for (const TSimStruct* job : jobs) {
        const CString path = kind == 0 ? TJobQueue::InputDisplayText(job) : gGetResultBasePath(*job) + extensions[kind];
        arguments += "\"" + path + "\" ";
    }
    while (!arguments.IsEmpty() && arguments[arguments.GetLength() - 1] == ' ')
        arguments = arguments.Left(arguments.GetLength() - 1);
    return arguments;
}

// Refuses an empty path, a path that cannot be made absolute, a root, the home folder (compared
// after resolving links) and a path with nothing at it; otherwise removes it with everything under
// it, putting the reason for a refusal or failure in `error` when given.
bool gRemoveFolderTree(const std::string& hostPath, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (hostPath.empty()) return fail("empty path");
    std::error_code ec;
    const fs::path path = fs::absolute(fs::path(hostPath), ec).lexically_normal();
    if (ec || path == path.root_path() || path.relative_path().empty()) return fail("a root is never removed");
    if (const char* home = std::getenv("HOME"); home && *home) {
        const fs::path homePath = fs::weakly_canonical(fs::path(home), ec);
        if (!ec && fs::weakly_canonical(path, ec) == homePath) return fail("the home folder is never removed");
    }
    // symlink_status looks at the entry itself, so a dangling link still counts as present and
    // gets removed.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return fail("no such folder");
    // A link is removed itself; remove_all never follows one.
    if (fs::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec) return fail(ec.message());
    return true;
}

// The database file is unlinked only when it exists and is not a folder, then the output folder
// tree is removed; both steps are attempted, each failure adds a translated message, and the
// answer is false when either failed.
bool gDeleteJobResultFiles(const TSimStruct& job, std::vector<CStringU>& messages) {
    bool ok = true;
    const CString database = gGetResultDatabasePath(job);
    const std::string databaseHost = gHostPath(database);
    struct stat status {};
    if (!databaseHost.empty() && stat(databaseHost.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
        unlink(databaseHost.c_str()) != 0) {
        messages.push_back(Translated("__$$Translatable$$_Can't remove file: ") + U(database));
        ok = false;
    }
    if (!gRemoveFolderTree(gHostPath(job.msDatabase))) {
        messages.push_back(Translated("__$$Translatable$$_Can't execute: ") + U(job.msDatabase));
        ok = false;
    }
    return ok;
}

// Answers an empty string on success, when the name is unchanged, or when replacing an existing
// folder is declined; otherwise the message for the failure. The new folder keeps the old parent,
// with only its last name swapped.
CStringU gRenameOutputFolder(TSimStruct& job, const CString& newName, const std::function<bool()>& askReplace) {
    const CString oldFolder = job.msDatabase;
    const CString oldName = gGetPathFileName(U(oldFolder)).ToAnsi();
    if (!IsBareFolderName(newName)) return Translated("__$$Translatable$$_Not a folder name: ") + U(newName);
    if (newName == oldName) return CStringU();
    const CString database = gGetResultDatabasePath(job);
    const std::string databaseHost = gHostPath(database);
    struct stat status {};
    const bool hasDatabase = stat(databaseHost.c_str(), &status) == 0;
    // A database that is a folder or not writable stops the rename before anything moves, since it
    // has to be rewritten afterwards.
    if (hasDatabase && (S_ISDIR(status.st_mode) || access(databaseHost.c_str(), W_OK) != 0))
        return CStringU("Cannot modify file ") + U(database);

    const CString newFolder = oldFolder.Left(oldFolder.GetLength() - oldName.GetLength()) + newName;
    const std::string oldHost = gHostPath(oldFolder);
    const std::string newHost = gHostPath(newFolder);
    std::error_code ec;
    // An existing folder under the new name is removed only after askReplace agrees; without a
    // callback the rename is abandoned with no message.
    if (fs::is_directory(fs::symlink_status(newHost, ec))) {
        if (!askReplace || !askReplace()) return CStringU();
        if (!gRemoveFolderTree(newHost)) return Translated("__$$Translatable$$_Cannot delete directory ") + U(newFolder);
    }
    fs::rename(oldHost, newHost, ec);
    if (ec) return Translated("__$$Translatable$$_Cannot rename folder ") + U(oldFolder);
    const CString oldOutput = job.msOutputFile;
    job.msDatabase = newFolder;
    // The output file keeps its file name and moves into the renamed folder.
    job.msOutputFile = gMakeAbsolutePath(U(newFolder), gGetPathFileName(U(oldOutput))).ToAnsi();
    if (!hasDatabase) return CStringU();

    // The database names its data folders; it is rewritten whole and then renamed after the folder.
    CStringU failure;
    std::string original;
    bool rewritten = false;
    const CString newDatabase =
        gMakeAbsolutePath(gGetPathDirectory(U(database)), U(newName + ".qsim")).ToAnsi();
    const std::string newDatabaseHost = gHostPath(newDatabase);
    if (!ReadBytes(databaseHost, original)) {
        failure = CStringU("Cannot modify file ") + U(database);
    } else {
        const std::string tag = "QSDB: ";
        // Only entries of the form "QSDB: <old name>\" are rewritten; when nothing matches, the
        // bytes are not written back and `rewritten` stays false.
        const std::string changed = ReplaceAll(original, tag + oldName.GetString() + "\\", tag + newName.GetString() + "\\");
        if (changed != original && !(rewritten = WriteBytes(databaseHost, changed)))
            failure = CStringU("Cannot modify file ") + U(database);
    }
    if (failure.IsEmpty()) {
        struct stat existing {};
        // A regular file already under the new database name is unlinked first so the rename can
        // take its place.
        if (stat(newDatabaseHost.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) unlink(newDatabaseHost.c_str());
        fs::rename(databaseHost, newDatabaseHost, ec);
        if (!ec) return CStringU();
        failure = Translated("__$$Translatable$$_Cannot rename file ") + U(database);
    }

    // Undo: the database's own bytes, the folder, the job's paths.
    CStringU undoFailure;
    // The undo runs in reverse: the original bytes are written back only if they were changed,
    // then the folder moves back. The job's paths are restored even when an undo step fails, and
    // any undo failure is appended to the message.
    if (rewritten && !WriteBytes(databaseHost, original)) undoFailure = CStringU("Cannot modify file ") + U(database);
    fs::rename(newHost, oldHost, ec);
    if (ec) {
        if (!undoFailure.IsEmpty()) undoFailure += "; ";
        undoFailure += Translated("__$$Translatable$$_Cannot rename folder ") + U(newFolder);
    }
    job.msDatabase = oldFolder;
    job.msOutputFile = oldOutput;
    if (!undoFailure.IsEmpty()) failure += CStringU("; ") + Translated("__$$Translatable$$_undo failed: ") + undoFailure;
    return failure;
}

} // namespace simulation
