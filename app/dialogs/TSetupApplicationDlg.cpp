/*
 * Runs the application setup property sheet with five pages: editor, style, language, server and
 * external programs. Two pages act at once. The language page writes and switches the interface
 * language as soon as the selection changes. The server page starts and stops the server through
 * TServerControl, waiting in nested Qt event loops. The programs page and the server's logging
 * fields are stored only when the sheet's OK succeeds; it first checks the optical simulator
 * library, then saves each page inside a TSettingsSave scope. The page that was active at OK is
 * kept in a file-level variable, so the next sheet opens there.
 */
#include "app/dialogs/TSetupApplicationDlg.h"

#include "app/ElfSymbols.h"
#include "app/ServerControl.h"
#include "app/Settings.h"
#include "app/dialogs/BrowseForFolder.h"
#include "app/dialogs/DialogTexts.h"
#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/CodePage.h"

#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr UINT IDC_LANGUAGE = 1296;
// Server page.
constexpr UINT IDC_LOGGING = 1236;
constexpr UINT IDC_LOG_FILE = 1237;
constexpr UINT IDC_PORT = 1242;
constexpr UINT IDC_START = 1243;
constexpr UINT IDC_PAUSE = 1244;
constexpr UINT IDC_STOP = 1245;
constexpr UINT IDC_BROWSE_LOG = 1246;
constexpr UINT IDC_STATUS = 1247;
// External programs page.
constexpr UINT IDC_BROWSE_DIFF = 1041;
constexpr UINT IDC_BROWSE_DIGITAL = 1042;
constexpr UINT IDC_BROWSE_OPTICAL = 1043;
constexpr UINT IDC_DIFF = 1255;
constexpr UINT IDC_DIGITAL = 1256;
constexpr UINT IDC_OPTICAL_DLL = 1302;
constexpr UINT IDC_OPTICAL_ARGS = 1308;

// Start and Stop wait this often, this long each time, for the server to reach its new state.
constexpr int kServerWaits = 15;
// So a wait gives up after about 15 × 250 ms = 3.75 s.
constexpr int kServerWaitMs = 250;

// The active page index at the last OK, shared by every sheet in the process; it starts at the
// first page.
int gnRememberedPage = 0;

// A function-local static, so the handler exists before first use; SetLanguageChangedHandler sets
// it and OnSelectionChanged calls it after a successful switch.
std::function<void()>& LanguageChangedHandler() {
    static std::function<void()> handler;
    return handler;
}

// Constructing any of the three pages registers all three layouts, and only the first time.
void RegisterTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    mfc::TDialogTemplate language("Language", 250, 150);
    language.Static(IDC_STATIC, "Language", 7, 9, 60, 8).Combo(IDC_LANGUAGE, 70, 7, 173, 14);
    mfc::gSetDialogTemplate(TSetupLanguagePage::IDD, language);

    mfc::TDialogTemplate server("Varkon Server", 250, 150);
    server.Group(IDC_STATIC, "Network protocol settings", 7, 7, 236, 28)
        .Static(IDC_STATIC, "Port #:", 14, 19, 30, 8)
        .Edit(IDC_PORT, 46, 17, 50, 12)
        .Group(IDC_STATIC, "Logging", 7, 39, 236, 44)
        .Check(IDC_LOGGING, "Enable logging", 14, 50, 100, 10)
        .Static(IDC_STATIC, "Log file:", 14, 66, 30, 8)
        .Edit(IDC_LOG_FILE, 46, 64, 170, 12)
        .Button(IDC_BROWSE_LOG, "...", 220, 64, 18, 12)
        .Group(IDC_STATIC, "Status", 7, 87, 236, 28)
        .Edit(IDC_STATUS, 14, 98, 222, 12, ES_AUTOHSCROLL | ES_READONLY)
        .Button(IDC_START, "Start", 7, 124, 50, 14)
        .Button(IDC_PAUSE, "Pause", 61, 124, 50, 14, WS_DISABLED)
        .Button(IDC_STOP, "Stop", 115, 124, 50, 14);
    mfc::gSetDialogTemplate(THttpServerSetup::IDD, server);

    mfc::TDialogTemplate programs("External Programs", 250, 150);
    programs.Static(IDC_STATIC, "Diff program:", 7, 9, 120, 8)
        .Edit(IDC_DIFF, 7, 19, 214, 12)
        .Button(IDC_BROWSE_DIFF, "...", 225, 19, 18, 12)
        .Static(IDC_STATIC, "Digital simulator path:", 7, 37, 120, 8)
        .Edit(IDC_DIGITAL, 7, 47, 214, 12)
        .Button(IDC_BROWSE_DIGITAL, "...", 225, 47, 18, 12)
        .Group(IDC_STATIC, "Electro-optical co-simulations", 7, 65, 236, 78)
        .Static(IDC_STATIC, "Optical simulator DLL:", 14, 77, 120, 8)
        .Edit(IDC_OPTICAL_DLL, 14, 87, 200, 12)
        .Button(IDC_BROWSE_OPTICAL, "...", 218, 87, 18, 12)
        .Static(IDC_STATIC, "Optical simulator command-line arguments:", 14, 105, 200, 8)
        .Edit(IDC_OPTICAL_ARGS, 14, 115, 222, 12);
    mfc::gSetDialogTemplate(TExternalProgramsPage::IDD, programs);
}

CStringU FromAnsi(const CString& text) { return CStringU().FromAnsi(text); }

// A path as the dialogs show it: the Windows form, then the host's (as chosen when the name
// conversion knows no host form, as for a file that is not there yet).
CString DisplayPath(const CString& path) {
    const CString shown = gToUnixPath(gToDosPath(path.GetString()));
    return shown.IsEmpty() ? path : shown;
}

// Asks for an existing file with the (translated) filter; the chosen path, empty when cancelled.
CString AskForFile(CWnd* pParent, const char* lpszFilter) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ENABLESIZING, gTranslated(lpszFilter),
                       pParent);
    return dialog.DoModal() == IDOK ? dialog.GetPathName() : CString();
}

bool IsWindowsLanguage(const CString& language) {
    // An empty stored language and "Windows" in any case both mean following the system language.
    return language.IsEmpty() || strcasecmp(language.GetString(), "Windows") == 0;
}

// Lets the GUI thread serve its messages (sent ones included) until `done` or the budget ends.
bool WaitFor(const std::function<bool()>& done) {
    // done() is checked before each wait, so it runs kServerWaits + 1 times and false comes only
    // after the last check fails. Each wait is a nested event loop quit by a single-shot timer, so
    // the dialog keeps handling messages, user input included, while it waits.
    for (int i = 0;; ++i) {
        if (done()) return true;
        if (i == kServerWaits) return false;
        QEventLoop loop;
        QTimer::singleShot(kServerWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Compares names without regard to case, so the map keeps one entry per name however it is spelled
// and lists the names in case-insensitive order.
struct TNoCaseLess {
    bool operator()(const CString& a, const CString& b) const {
        return strcasecmp(a.GetString(), b.GetString()) < 0;
    }
};

CString ReadSetting(const char* entry) {
    return AfxGetApp()->GetProfileString(settings::kSettings, entry, "");
}

} // namespace

// ---- language page

BEGIN_MESSAGE_MAP(TSetupLanguagePage, CPropertyPage)
ON_CBN_SELCHANGE(IDC_LANGUAGE, &TSetupLanguagePage::OnSelectionChanged)
END_MESSAGE_MAP()

TSetupLanguagePage::TSetupLanguagePage() : CPropertyPage((RegisterTemplates(), IDD)) {}

void TSetupLanguagePage::SetLanguageChangedHandler(std::function<void()> handler) {
    LanguageChangedHandler() = std::move(handler);
}

BOOL TSetupLanguagePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // The language at open time is what a refused choice falls back to, and choosing it again
    // skips the code-page check.
    msStartLanguage = qlang::gGetLanguage();
    FillLanguages(msStartLanguage);
    return TRUE;
}

void TSetupLanguagePage::FillLanguages(const CString& selected) {
    std::map<CString, CString, TNoCaseLess> languages;
    qlang::gEnumerateLanguages(qlang::gGetLanguageFolder().GetString(), languages);
    // English is listed even when no folder supplies it, with an empty value.
    languages[CString("English")] = CString();
    const CString windows = TLanguage::GetWindowsLanguage();
    // Example: a Windows language "German" that is not in the map gives "Windows (currently German
    // - not supported)". OnSelectionChanged compares against this exact text to recognise the
    // Windows choice.
    msWindowsEntry = gFormat("Windows (currently %s%s)", windows,
                             languages.count(windows) ? "" : " - not supported");
    // The Windows entry comes first, then the map's names; OnSelectionChanged maps the combo index
    // straight into mEntries.
    mEntries.clear();
    mEntries.push_back(msWindowsEntry);
    for (const auto& entry : languages)
        mEntries.push_back(entry.first);

    const CString wanted = IsWindowsLanguage(selected) ? msWindowsEntry : selected;
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_LANGUAGE));
    // Without the control, only mEntries and the Windows entry are refreshed.
    if (combo == nullptr) return;
    combo->ResetContent();
    // A wanted name that matches no entry leaves select at -1, so nothing is shown as selected.
    int select = -1;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        combo->AddString(mEntries[i]);
        if (select < 0 && strcasecmp(mEntries[i].GetString(), wanted.GetString()) == 0)
            select = static_cast<int>(i);
    }
    combo->SetCurSel(select);
}

void TSetupLanguagePage::OnSelectionChanged() {
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_LANGUAGE));
    const int selection = combo ? combo->GetCurSel() : -1;
    // No selection, or an index past mEntries, changes nothing.
    if (selection < 0 || selection >= static_cast<int>(mEntries.size())) return;
    CString chosen = mEntries[static_cast<std::size_t>(selection)];
    // Stored as plain "Windows", which IsWindowsLanguage recognises on the next open.
    if (chosen == msWindowsEntry) chosen = "Windows";

    static const struct {
        const char* language;
        UINT codePage;
    } kNeedsCodePage[] = {{"Japanese", 932}, {"traditional Chinese", 950}, {"Simplified Chinese", 936}};
    // UTF-8 shows every language; another code page must be the language's own.
    const UINT acp = GetACP();
    // One of these three languages is refused only when it differs from the starting language and
    // the process code page is neither UTF-8 (65001) nor the language's own. Example: Japanese
    // goes through at 932 or 65001 and is refused under any other code page.
    for (const auto& need : kNeedsCodePage) {
        if (strcasecmp(chosen.GetString(), need.language) != 0 ||
            strcasecmp(chosen.GetString(), msStartLanguage.GetString()) == 0 || acp == 65001 ||
            acp == need.codePage)
            continue;
        mfc::gMessageBox(this,
                         gFormat(gTranslated("You must change your locale in the Windows Control Panel "
                                           "in order to display characters in %s.")
                                     .GetString(),
                                 chosen),
                         nullptr, MB_OK | MB_ICONERROR);
        // Rebuilds the combo to show the starting language again; nothing is written.
        FillLanguages(msStartLanguage);
        return;
    }
    // Written at once, so it stays even if the sheet is then cancelled.
    AfxGetApp()->WriteProfileString(settings::kSimulationOptions, settings::kUserInterfaceLanguage,
                                    chosen);
    // The handler runs only when gSetLanguage reports success and a handler was set.
    if (qlang::gSetLanguage(chosen) && LanguageChangedHandler()) LanguageChangedHandler()();
}

// ---- server page

BEGIN_MESSAGE_MAP(THttpServerSetup, CPropertyPage)
ON_BN_CLICKED(IDC_START, &THttpServerSetup::OnStart)
ON_BN_CLICKED(IDC_STOP, &THttpServerSetup::OnStop)
ON_BN_CLICKED(IDC_LOGGING, &THttpServerSetup::OnEnableLogging)
ON_BN_CLICKED(IDC_BROWSE_LOG, &THttpServerSetup::OnBrowseLogFile)
END_MESSAGE_MAP()

THttpServerSetup::THttpServerSetup() : CPropertyPage((RegisterTemplates(), IDD)) {
    app::TServerControl* control = app::gGetServerControl();
    // Without a server control, the port shows 0.
    mnPort = control ? control->GetServerPort() : 0;
    mnLogging = static_cast<int>(
        AfxGetApp()->GetProfileInt(settings::kSettings, settings::kVknServerEnableLogging, 0));
    msLogFile = ReadSetting(settings::kVknServerLogFilename);
}

void THttpServerSetup::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_PORT, mnPort);
    // A port above 65535 is reported and fails the exchange, so UpdateData(TRUE) returns false.
    DDV_MinMaxUInt(pDX, mnPort, 0, 65535);
    DDX_Check(pDX, IDC_LOGGING, mnLogging);
    DDX_Text(pDX, IDC_LOG_FILE, msLogFile);
    // The status text is exchanged too, so ShowState's UpdateData(FALSE) shows it; that call also
    // writes every other member back to its control.
    DDX_Text(pDX, IDC_STATUS, msStatus);
}

BOOL THttpServerSetup::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    GetDlgItem(IDC_LOG_FILE)->EnableWindow(mnLogging != 0);
    GetDlgItem(IDC_BROWSE_LOG)->EnableWindow(mnLogging != 0);
    app::TServerControl* control = app::gGetServerControl();
    // No server control counts as not running.
    ShowState(control && control->IsListenThreadRunning() ? app::ServerRunning : app::ServerNotRunning);
    return TRUE;
}

void THttpServerSetup::ShowState(int nState) {
    const bool running = nState == app::ServerRunning;
    msStatus = gTranslated(running ? "Server running." : "Server stopped.");
    GetDlgItem(IDC_START)->EnableWindow(!running);
    GetDlgItem(IDC_PORT)->EnableWindow(!running);
    GetDlgItem(IDC_STOP)->EnableWindow(running);
    UpdateData(FALSE);
}

void THttpServerSetup::OnStart() {
    // A port that is not valid has been reported; the port held before is used.
    const UINT before = mnPort;
    if (!UpdateData(TRUE)) mnPort = before;
    app::TServerControl* control = app::gGetServerControl();
    if (control == nullptr) {
        ShowState(app::ServerNotRunning);
        return;
    }
    // StartServer's return value is the state shown. If the server is listening within the wait,
    // the port it reports replaces the one typed.
    ShowState(control->StartServer(mnPort));
    if (WaitFor([control] { return control->IsServerListening(); }))
        mnPort = control->GetServerPort();
    // Shows the port that is now held: the server's if it came up listening, otherwise the typed
    // one.
    UpdateData(FALSE);
}

void THttpServerSetup::OnStop() {
    app::TServerControl* control = app::gGetServerControl();
    // Nothing to stop, so the page simply shows stopped.
    if (control == nullptr || !control->IsListenThreadRunning()) {
        ShowState(app::ServerNotRunning);
        return;
    }
    // A refused stop keeps the page showing running.
    if (!control->StopServer()) {
        ShowState(app::ServerRunning);
        return;
    }
    // The listen thread may be inside a call to this window: it is served while we wait.
    WaitFor([control] { return !control->IsListenThreadRunning(); });
    // After the wait the page shows the thread's real state, so a thread still running after about
    // 3.75 s keeps Stop enabled.
    ShowState(control->IsListenThreadRunning() ? app::ServerRunning : app::ServerNotRunning);
}

void THttpServerSetup::OnEnableLogging() {
    UpdateData(TRUE);
    // The log file field and its browse button follow the check box.
    GetDlgItem(IDC_LOG_FILE)->EnableWindow(mnLogging != 0);
    GetDlgItem(IDC_BROWSE_LOG)->EnableWindow(mnLogging != 0);
}

void THttpServerSetup::OnBrowseLogFile() {
    UpdateData(TRUE);
    // A cancelled file dialog keeps the previous log file.
    const CString chosen = AskForFile(this, "Log Files (*.log)|*.log||");
    if (chosen.IsEmpty()) return;
    msLogFile = DisplayPath(chosen);
    UpdateData(FALSE);
}

void THttpServerSetup::SaveSettings() {
    // Only a named file that does not exist yet is created; an existing one is left untouched. On
    // failure the message gives the errno cause and the stored log name becomes empty, while
    // logging stays as ticked.
    if (!msLogFile.IsEmpty() && !gFileExists(FromAnsi(msLogFile))) {
        // Made for this user alone, and never through a link someone else placed there.
        const CString host = gToUnixPath(FromAnsi(msLogFile));
        // O_EXCL makes the open fail if the file appeared after the existence check, and that case
        // is reported like any other failure.
        const int fd = open(host.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The file is only created here, never written.
            close(fd);
        } else {
            const int error = errno;
            const CString format = gTranslated("Varkon server log file") + "\n\"%s\"\n" +
                                   gTranslated("could not be created.") + "\n%s";
            mfc::gMessageBox(this,
                             gFormat(format.GetString(), msLogFile,
                                     gFileExceptionText(CFile::CauseFromErrno(error))),
                             nullptr, MB_OK | MB_ICONERROR);
            msLogFile.Empty();
        }
    }
    CWinApp* app = AfxGetApp();
    // Written even when the log name was just cleared above.
    app->WriteProfileInt(settings::kSettings, settings::kVknServerEnableLogging, mnLogging);
    app->WriteProfileString(settings::kSettings, settings::kVknServerLogFilename, msLogFile);
}

// ---- external programs page

BEGIN_MESSAGE_MAP(TExternalProgramsPage, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE_DIFF, &TExternalProgramsPage::OnBrowseDiff)
ON_BN_CLICKED(IDC_BROWSE_DIGITAL, &TExternalProgramsPage::OnBrowseDigitalSimulator)
ON_BN_CLICKED(IDC_BROWSE_OPTICAL, &TExternalProgramsPage::OnBrowseOpticalSimulator)
END_MESSAGE_MAP()

TExternalProgramsPage::TExternalProgramsPage() : CPropertyPage((RegisterTemplates(), IDD)) {
    // Read at construction; nothing is written back until the sheet's OK.
    msDiffProgram = ReadSetting(settings::kDiff);
    msDigitalSimPath = ReadSetting(settings::kDigitalSimPath);
    msOpticalSimDll = ReadSetting(settings::kOpticalSimDll);
    msOpticalSimArgs = ReadSetting(settings::kOpticalSimArgs);
}

BOOL TExternalProgramsPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    return TRUE;
}

void TExternalProgramsPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_DIFF, mDiffEdit);
    DDX_Control(pDX, IDC_OPTICAL_DLL, mOpticalEdit);
    DDX_Text(pDX, IDC_DIFF, msDiffProgram);
    DDX_Text(pDX, IDC_DIGITAL, msDigitalSimPath);
    DDX_Text(pDX, IDC_OPTICAL_DLL, msOpticalSimDll);
    DDX_Text(pDX, IDC_OPTICAL_ARGS, msOpticalSimArgs);
}

void TExternalProgramsPage::OnBrowseDiff() {
    UpdateData(TRUE);
    const CString chosen = AskForFile(this, "Programs (*.exe)|*.exe||");
    if (chosen.IsEmpty()) return;
    msDiffProgram = DisplayPath(chosen);
    UpdateData(FALSE);
}

void TExternalProgramsPage::OnBrowseDigitalSimulator() {
    // BrowseForFolder writes into the IDC_DIGITAL control, so the member is pulled after it. The
    // check runs even when the browse was cancelled and then tests the folder already in the
    // field; a warned folder is still stored on OK.
    BrowseForFolder(this, IDC_DIGITAL, false, gTranslated("Digital Simulator Directory"));
    UpdateData(TRUE);
    if (!gFileExists(gMakeAbsolutePath(FromAnsi(msDigitalSimPath), CStringU("dgsim.exe"))))
        mfc::gMessageBox(this,
                         gTranslated("Invalid directory.\nDigital Simulator Path\nshould be an "
                                   "executable directory\ncontaining dgsim.exe.\n"),
                         nullptr, MB_OK | MB_ICONWARNING);
}

void TExternalProgramsPage::OnBrowseOpticalSimulator() {
    UpdateData(TRUE);
    const CString chosen = AskForFile(this, "Optical simulator DLL (*.dll)|*.dll||");
    // An invalid library has already been reported by ValidateOpticalSimDll and is not taken.
    if (chosen.IsEmpty() || !ValidateOpticalSimDll(chosen)) return;
    msOpticalSimDll = DisplayPath(chosen);
    UpdateData(FALSE);
}

// Example: "libopt.so" with LD_LIBRARY_PATH "lib:/opt/x" tries the executable's folder, then
// /opt/x ("lib" is skipped as not absolute), then the two system folders, and returns the first
// candidate that exists. An absolute name is returned in host form without checking that it
// exists.
CString TExternalProgramsPage::FindLibrary(const CString& path) {
    const CStringU name = FromAnsi(path);
    if (gIsAbsolutePath(name)) return gToUnixPath(name);
    // Only a bare name is searched for, and never in the current folder.
    if (path.Find('/') >= 0 || path.Find('\\') >= 0) return CString();
    std::vector<std::string> folders{gToUnixPath(gGetExecutableDirectory()).GetString()};
    if (const char* libraryPath = std::getenv("LD_LIBRARY_PATH")) {
        std::stringstream list(libraryPath);
        std::string folder;
        while (std::getline(list, folder, ':'))
            if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    }
    folders.insert(folders.end(), {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu"});
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + path.GetString();
        // F_OK tests only that the file exists; whether it is a suitable library is left to the
        // ELF check.
        if (access(candidate.c_str(), F_OK) == 0) return CString(candidate.c_str());
    }
    return CString();
}

// An empty path passes, meaning no optical simulator. Otherwise the library must be found and its
// ELF symbols must define GetModelSystem, or a message is shown and false returned.
bool TExternalProgramsPage::ValidateOpticalSimDll(const CString& path) {
    if (path.IsEmpty()) return true;
    const CString library = FindLibrary(path);
    if (!library.IsEmpty() && app::gElfDefinesFunction(library.GetString(), "GetModelSystem"))
        return true;
    // Relative names are shown as typed, absolute ones in display form.
    mfc::gMessageBox(this,
                     gFormat(gTranslated("\"%s\"\nis not a valid optical simulator DLL for Varkon.").GetString(),
                             gIsAbsolutePath(FromAnsi(path)) ? DisplayPath(path) : path),
                     nullptr, MB_OK | MB_ICONERROR);
    return false;
}

// ---- the sheet

TSetupApplicationDlg::TSetupApplicationDlg(LPCSTR pszCaption, qedit::TTextDocumentMgr& documents,
                                           CWnd* pParentWnd)
    : CPropertySheet(pszCaption, pParentWnd), mStylePage(documents) {}

// Static: reads the file-level index that OnOK sets.
int TSetupApplicationDlg::GetRememberedPage() { return gnRememberedPage; }

INT_PTR TSetupApplicationDlg::DoModal() {
    // No Apply and no Help button: pages are stored only through OK, apart from the language page
    // and the server buttons, which act at once.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    m_psh.dwFlags &= ~PSH_HASHELP;
    // Pages are added only on the first DoModal, so a second call does not add them twice.
    if (GetPageCount() == 0) {
        AddPage(&mEditorPage);
        AddPage(&mStylePage);
        AddPage(&mLanguagePage);
        AddPage(&mServerPage);
        AddPage(&mProgramsPage);
    }
    return CPropertySheet::DoModal();
}

BOOL TSetupApplicationDlg::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    // Activating each page once creates every page's window and runs its OnInitDialog before the
    // sheet is shown.
    for (int i = 0; i < GetPageCount(); ++i)
        SetActivePage(i);
    // A remembered index at or past the page count falls back to the first page.
    SetActivePage(gnRememberedPage < GetPageCount() ? gnRememberedPage : 0);
    return TRUE;
}

void TSetupApplicationDlg::OnOK() {
    // Remembered even when the checks below refuse the OK.
    gnRememberedPage = GetActiveIndex();
    CPropertyPage* active = GetActivePage();
    // Only the active page is read from its controls here; the other pages were read when they
    // were left, since property pages exchange data on deactivation.
    if (active != nullptr && !active->UpdateData(TRUE)) return;
    // An invalid library has already been reported; the sheet stays open on the programs page and
    // nothing is saved.
    if (!mProgramsPage.ValidateOpticalSimDll(mProgramsPage.msOpticalSimDll)) {
        SetActivePage(&mProgramsPage);
        return;
    }
    // All the writes below happen while `save` is alive, and its Report is given this window
    // before the sheet closes.
    const settings::TSettingsSave save;
    mEditorPage.SaveSettings();
    mStylePage.ApplyChanges();
    // This may create the server log file and clear its name on failure, before the name is
    // stored.
    mServerPage.SaveSettings();
    CWinApp* app = AfxGetApp();
    // The programs page has no save method of its own; its four values are written here.
    app->WriteProfileString(settings::kSettings, settings::kDiff, mProgramsPage.msDiffProgram);
    app->WriteProfileString(settings::kSettings, settings::kDigitalSimPath, mProgramsPage.msDigitalSimPath);
    app->WriteProfileString(settings::kSettings, settings::kOpticalSimDll, mProgramsPage.msOpticalSimDll);
    app->WriteProfileString(settings::kSettings, settings::kOpticalSimArgs, mProgramsPage.msOpticalSimArgs);
    save.Report(this);
    EndDialog(IDOK);
}
