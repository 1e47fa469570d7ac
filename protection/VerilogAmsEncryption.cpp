/*
 * Encrypts a Verilog-AMS source by running the external vams.exe tool with "auto_encrypt" and
 * reports the result in message boxes. The installation folder comes from VORIDAN_HOME, or, when
 * that variable is unset, from the program folder (which a mutex-guarded override can replace),
 * and the variable is then set for child processes. Before the run the expected output is deleted;
 * afterwards the tool's log is scanned for "Error:" lines, the output file is checked, and the
 * .hdl line that uses it is shown.
 */
#include "protection/VerilogAmsEncryption.h"

#include "foundation/PathFunctions.h"
#include "foundation/TTextFile.h"
#include "platform/mfc/MessageBox.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ProcessHandles.h"
#include "simulation/ExternalProgram.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr const char* kHomeVariable = "VORIDAN_HOME";

std::mutex gFolderLock;

// A function-local static, read and written only while gFolderLock is held.
CStringU& ProgramFolderOverride() {
    static CStringU folder;
    return folder;
}

CStringU ProgramFolder() {
    std::lock_guard<std::mutex> lock(gFolderLock);
    return ProgramFolderOverride().IsEmpty() ? gGetModuleDirectory() : ProgramFolderOverride();
}

CStringU Translate(const char* literal) { return CStringU().FromAnsi(qlang::gTranslate(literal)); }

void ShowBox(const CStringU& text, UINT icon) { AfxMessageBox(text.ToAnsi().GetString(), icon); }

std::optional<std::string> HostPath(const CStringU& path) {
    std::optional<std::string> host = win::gHostPath(path.ToStdWString());
    // An empty host name is treated like no host name.
    if (host && host->empty()) host.reset();
    return host;
}

// An older output goes first, so that only this run's output can count; folders and devices of
// that name are left alone.
void DeleteOldOutput(const CStringU& output) {
    const std::optional<std::string> host = HostPath(output);
    struct stat info {};
    // lstat examines a link itself rather than its target; a missing path returns without deleting
    // anything, and a symbolic link of that name is not among the kinds kept, so it is removed.
    if (!host || ::lstat(host->c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
        S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        return;
    DeleteFileW(output.ToStdWString().c_str());
}

bool IsRegularFile(const CStringU& path) {
    const std::optional<std::string> host = HostPath(path);
    struct stat info {};
    // stat follows links, so a link to a regular file also counts.
    return host && ::stat(host->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The tool's lines, each with "\n"; `failed` when one begins with "Error:" in any case. The log
// is removed once read.
CStringU ReadToolOutput(const CString& log, bool& failed) {
    failed = false;
    CStringU text;
    if (log.IsEmpty()) return text;
    const CStringU path = CStringU().FromAnsi(log);
    {
        // The braces end the file object before the log is deleted.
        TTextFile file(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeText);
        CStringU line;
        while (file.IsOpen() && file.ReadLine(line)) {
            // Only the first six characters are compared, ignoring case: "error: x" sets `failed`,
            // but " Error:" with a leading space does not.
            if (::strncasecmp(line.ToAnsi().GetString(), "Error:", 6) == 0) failed = true;
            text += line;
            text += '\n';
        }
    }
    DeleteFileW(path.ToStdWString().c_str());
    return text;
}

} // namespace

void gSetVerilogAmsProgramFolder(const CStringU& folder) {
    std::lock_guard<std::mutex> lock(gFolderLock);
    ProgramFolderOverride() = folder;
}

// `home` is always <program folder>/voridanda with forward slashes, even when the variable is set;
// the result only tells whether a usable folder was found.
bool GetVerilogAmsHome(CStringU& home) {
    const char* raw = std::getenv(kHomeVariable);
    const CStringU value = CStringU().FromAnsi(raw ? raw : "");
    home = gMakeAbsolutePath(ProgramFolder(), CStringU("voridanda"));
    home.Replace(u'\\', u'/');

    if (value.IsEmpty()) {
        // One environment serves this process and the programs it starts.
        ::setenv(kHomeVariable, home.ToAnsi().GetString(), 1);
        if (gDirectoryExists(home)) return true;
        ShowBox(Translate("__$$Translatable$$_Verilog-AMS installation directory does not exist.") +
                    "\n  (" + home + ")\n" +
                    Translate("__$$Translatable$$_Environment Variable VORIDAN_HOME must be "
                              "set,\nor the installation must be repaired."),
                MB_ICONERROR);
        return false;
    }
    // A value equal to the default home, ignoring case, is accepted without checking that the
    // directory exists.
    if (value.CompareNoCase(home) == 0 || gDirectoryExists(value)) return true;
    ShowBox(Translate("__$$Translatable$$_Environment Variable VORIDAN_HOME is set to a "
                      "non-existent directory") +
                " (" + value + ").",
            MB_ICONERROR);
    return false;
}

void AutoEncryptVerilog(CString sourcePath) {
    CStringU home;
    if (!GetVerilogAmsHome(home)) return;

    const CStringU source = CStringU().FromAnsi(sourcePath);
    // The path is data: quoted by the command-line rules, it comes back as one argument.
    const CStringU arguments =
        CStringU("auto_encrypt ") + CStringU(win::TCommandLine::QuoteArgument(source.ToStdWString()));
    const CStringU program = gMakeAbsolutePath(home, CStringU("lib.win64/vams.exe"));
    // The output is the source's path with "p" appended to its extension, so for example a .va
    // source gives .vap.
    const CStringU output = gChangePathExtension(source, gGetPathExtension(source) + "p");
    DeleteOldOutput(output);

    CString log;
    // A zero result means the tool did not start; any log that was made is removed before the
    // error is shown.
    if (RunExternalProgram(program, arguments, SW_HIDE, TRUE, &log) == 0) {
        if (!log.IsEmpty()) DeleteFileA(log.GetString());
        ShowBox(Translate("__$$Translatable$$_The Verilog-AMS tool could not be started:") + "\n" +
                    program,
                MB_ICONERROR);
        return;
    }
    bool failed = false;
    const CStringU printed = ReadToolOutput(log, failed);
    // The tool's own lines are the whole message when it reports an error.
    if (failed) {
        ShowBox(printed, MB_ICONERROR);
        return;
    }
    // The tool may finish without an error line and still write nothing, so the output is checked
    // separately.
    if (!IsRegularFile(output)) {
        ShowBox(Translate("__$$Translatable$$_The Verilog-AMS tool wrote no encrypted file:") +
                    "\n" + output + "\n" + printed,
                MB_ICONERROR);
        return;
    }
    // The .hdl line gives only the output's file name, not its folder.
    ShowBox(printed + "\n" +
                Translate("__$$Translatable$$_The Varkon command to use the encrypted Verilog-A/MS "
                          "code is:") +
                "\n.hdl " + gGetPathFileName(output) + "\n",
            MB_ICONINFORMATION);
}
