/*
 * Reads the simulation and application options from the application's profile and reports failed
 * profile writes. Each getter reads one string entry and yields empty when it is missing or no
 * application object exists. TSettingsSave records the failure count when constructed and Report
 * compares against it, so it must be created before the writes and reports only failures between
 * the two.
 */
#include "app/Settings.h"

#include "app/dialogs/DialogTexts.h"
#include "foundation/ErrorText.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"

namespace settings {

namespace {

CString ReadText(CWinApp* app, const char* section, const char* entry) {
    // Without an application object the result is empty rather than a profile read.
    return app ? app->GetProfileString(section, entry, "") : CString();
}

} // namespace

CString GetCommandLineArgs() { return ReadText(AfxGetApp(), kSimulationOptions, kCommandLineArgs); }
CString GetIncludePath() { return ReadText(AfxGetApp(), kSimulationOptions, kIncludePath); }
CString GetAddlSpice() { return ReadText(AfxGetApp(), kSimulationOptions, kAddlSpice); }
CString GetIncludePathVerilogA() {
    return ReadText(AfxGetApp(), kSimulationOptions, kIncludePathVerilogA);
}
CString GetVerilogSettings() { return ReadText(AfxGetApp(), kSimulationOptions, kVerilogSettings); }
CString GetRemoteWorkingDirectory() {
    return ReadText(AfxGetApp(), kSimulationOptions, kRemoteWorkingDirectory);
}
CString GetServerLogFilename() { return ReadText(AfxGetApp(), kSettings, kVknServerLogFilename); }
CString GetDiffProgram() { return ReadText(AfxGetApp(), kSettings, kDiff); }
// These two take the application explicitly instead of looking it up.
CString GetOpticalSimDll(CWinApp& app) { return ReadText(&app, kSettings, kOpticalSimDll); }
CString GetOpticalSimArgs(CWinApp& app) { return ReadText(&app, kSettings, kOpticalSimArgs); }

TSettingsSave::TSettingsSave() {
    if (const CWinApp* app = AfxGetApp()) mnFailuresBefore = app->GetProfileWriteFailures();
}

bool TSettingsSave::Report(CWnd* pParent) const {
    const CWinApp* app = AfxGetApp();
    // Success when there is no application or the failure count has not moved since construction.
    if (app == nullptr || app->GetProfileWriteFailures() == mnFailuresBefore) return true;
    CString text = gTranslated("The settings could not be saved.");
    // The reason is trimmed of trailing blanks and appended on its own line only when the error
    // has text.
    const CString reason = gErrorText(app->GetLastProfileWriteError()).TrimRight().ToAnsi();
    if (!reason.IsEmpty()) text += "\n" + reason;
    mfc::gMessageBox(pParent, text, nullptr, MB_OK | MB_ICONERROR);
    return false;
}

} // namespace settings
