// What the manager bar's commands do with a job's results, without the bar: the result paths,
// the enabling rules as a pure function, the diff program's arguments, deleting a job's results
// and renaming its output folder with its result database.
//
// Folders are removed with std::filesystem::remove_all, never by a command interpreter; links
// are removed, not followed; an empty path, a root and the home folder are refused.
//
// Thread rule: GUI thread (the functions touch jobs and the file system only).
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class TSimStruct;

namespace simulation {

// The commands of the bar's buttons and context menu.
namespace command {
constexpr UINT kViewWaveforms = 32805;
constexpr UINT kRemove = 1037;
constexpr UINT kEmptyList = 1038;
constexpr UINT kDeleteResults = 1256;
constexpr UINT kOpenNetlist = 32811;
constexpr UINT kOpenOperatingPoint = 32852;
constexpr UINT kOpenLog = 32854;
constexpr UINT kOpenLogButton = 32810;
constexpr UINT kOpenAssert = 32853;
constexpr UINT kOpenMeasure = 32863;
constexpr UINT kOpenMonteCarlo = 32857;
constexpr UINT kOpenCsv = 32862;
constexpr UINT kEmChecker = 32868;
constexpr UINT kCompareNetlists = 32844;
constexpr UINT kCompareOperatingPoints = 32860;
constexpr UINT kCompareLogs = 32843;
constexpr UINT kCompareAsserts = 32859;
constexpr UINT kCompareMeasures = 32864;
constexpr UINT kCompareMonteCarlo = 32858;
constexpr UINT kCompareCsv = 32865;
constexpr UINT kOpenInputFolder = 32856;
constexpr UINT kOpenOutputFolder = 32855;
constexpr UINT kRenameOutputFolder = 32866;
constexpr UINT kRunAgain = 1035;
constexpr UINT kStartQueued = 32812;
constexpr UINT kDockingView = 108;
} // namespace command

// The database folder joined with the netlist's file title (ANSI).
CString gGetResultBasePath(const TSimStruct& job);
// The job's result database: its database folder's path with ".qsim", beside that folder, also
// for a folder name holding a dot.
CString gGetResultDatabasePath(const TSimStruct& job);
// The base path and the extension with one leading dot ("" and "." add nothing); empty for none.
CString GetResultFilePath(const TSimStruct* job, const CString& extension);
// The result file extension that an open command shows; empty for other commands.
const char* gResultExtensionOf(UINT commandId);
// The compare kind (0 to 6) of a compare command; -1 for other commands.
int gCompareKindOf(UINT commandId);

// What the enabling rules look at: the jobs of the selected rows and whether a file exists (not
// a folder).
struct TCommandState {
    std::vector<const TSimStruct*> selected;
    std::function<bool(const CString& path)> fileExists;
};
bool gIsCommandEnabled(UINT commandId, const TCommandState& state);

// The diff program's parameters: each file in double quotes, blank-separated, in row order.
// Kind 0 compares the netlists (their input display texts), 1 to 6 the .log, .assert, .op,
// .measure, .monte and .csv results.
CString gCompareArguments(int kind, const std::vector<const TSimStruct*>& jobs);

// Removes a folder and everything in it; false with `error` for a refused path or a failure
// (a missing folder is a failure, as for the removal command).
bool gRemoveFolderTree(const std::string& hostPath, std::string* error = nullptr);

// The host form of a path the user gave or the job keeps.
std::string gHostPath(const CString& ansiPath);

// Deletes the result database and the database folder of a job without a run; each failure
// adds its message ("Can't remove file: ", "Can't execute: " and the path). True when both went.
bool gDeleteJobResultFiles(const TSimStruct& job, std::vector<CStringU>& messages);

// Renames the job's output folder to `newName` (a bare folder name) and its result database
// with it; the job then refers to them. Empty on success and when nothing was to be done (the
// same name, or the replace question answered No); else the reason. A step that fails after the
// folder moved undoes the rename whole.
CStringU gRenameOutputFolder(TSimStruct& job, const CString& newName, const std::function<bool()>& askReplace);

} // namespace simulation
