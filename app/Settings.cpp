#include "app/Settings.h"

#include "platform/mfc/WinApp.h"

namespace settings {

namespace {

CString ReadText(CWinApp* app, const char* section, const char* entry) {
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
CString GetOpticalSimDll(CWinApp& app) { return ReadText(&app, kSettings, kOpticalSimDll); }
CString GetOpticalSimArgs(CWinApp& app) { return ReadText(&app, kSettings, kOpticalSimArgs); }

} // namespace settings
