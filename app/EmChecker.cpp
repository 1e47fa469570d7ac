/*
 * Turns the electromigration checker dialog into a queued simulator run. gRunEmCheckerCommand
 * shows the dialog and, on OK, hands it to the main window's RunEmChecker. gRunEmChecker saves the
 * dialog's settings, derives the input and log paths beside the data file, writes the input
 * through a replacement file, then queues the run on the manager bar with waveform and keep-all
 * options read from the application profile. Each failure returns null, and only a write failure
 * shows a message.
 */
#include "app/EmChecker.h"

#include "app/Settings.h"
#include "app/dialogs/DialogTexts.h"
#include "app/dialogs/TEMcheckerDialog.h"
#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/ReplacementFile.h"
#include "simulation/ShellServices.h"
#include "simulation/TSimManagerBar.h"

#include <cerrno>
#include <string>

namespace {

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

// The data file's folder and title with a suffix: D/N/N_EM.sp, D/N/N_EM.log.
CString BesideData(const CString& dataPath, const char* suffix) {
    const CStringU data = FromAnsi(dataPath);
    return gMakeAbsolutePath(gGetPathDirectory(data), gGetPathFileTitle(data) + CStringU(suffix)).ToAnsi();
}

int ProfileInt(const char* section, const char* entry, int nDefault) {
    CWinApp* app = AfxGetApp();
    // Without an application object the default comes back, so callers need no CWinApp.
    return app ? static_cast<int>(app->GetProfileInt(section, entry, nDefault)) : nDefault;
}

// Written whole or not at all, so a failed write leaves an earlier check's input as it was.
bool WriteInput(const CString& path, const CString& command, int& error) {
    const std::string text = std::string("* Varkon electro-migration checker input file\r\n") + command.GetString() + "\r\n";
    win::TReplacementFile file(gToUnixPath(FromAnsi(path)).GetString());
    // An open failure reports the file object's own error code; a failed commit reports errno,
    // which the caller turns into a file-exception message.
    if (!file.IsOpen()) {
        error = file.GetError();
        return false;
    }
    if (file.Commit(text)) return true;
    error = errno;
    return false;
}

} // namespace

TSimStruct* gRunEmChecker(TEMcheckerDialog& dialog, simulation::TMainWindowServices& main) {
    // Settings are saved before anything can fail, so they persist even when no run is queued.
    dialog.SaveSettings();
    const CString command = dialog.BuildEmCheckCommand();
    const CString data = dialog.GetEmDataPath();
    const CString input = BesideData(data, "_EM.sp");
    const CString output = BesideData(data, "_EM.log");
    TSimManagerBar* bar = main.GetManagerBar();
    // The bar is checked before writing, so without one no input file is written either.
    if (bar == nullptr) return nullptr;
    int error = 0;
    if (!WriteInput(input, command, error)) {
        // The message names the input path and the translated text of the error taken from the
        // write.
        mfc::gMessageBox(nullptr,
                         gFormat((gTranslated("Cannot open output text file") + " \"%s\"\n%s").GetString(), input,
                                 gFileExceptionText(CFile::CauseFromErrno(error))),
                         nullptr, MB_OK | MB_ICONERROR);
        return nullptr;
    }
    // The database folder is the database path minus its extension.
    const CString databaseFolder = gRemovePathExtension(FromAnsi(dialog.GetDatabasePath())).ToAnsi();
    // Both profile options fall back to 0 when the profile has no entry or there is no
    // application.
    const auto waveformOption =
        static_cast<std::uint32_t>(ProfileInt(settings::kSimulationOptions, settings::kWaveformOption, 0));
    const bool keepAll = ProfileInt(settings::kSimulationOptions, settings::kAutoCreateFolders, 0) != 0;
    return bar->AddSimulation(input, 0, 1, waveformOption, CString(), keepAll, false, databaseFolder, output,
                              CString(), "-em_checker ");
}

bool gRunEmCheckerCommand(CWnd* pParent, simulation::TMainWindowServices& main, const CString& database) {
    TEMcheckerDialog dialog(database, pParent);
    // Cancel returns false without calling into the main window.
    if (dialog.DoModal() != IDOK) return false;
    main.RunEmChecker(dialog);
    return true;
}
