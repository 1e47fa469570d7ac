/*
 * Checks, before remote simulation, that the remote settings can work: the program must not run
 * under Wine, a remote computer must be named and must resolve, and unless it names this machine,
 * the simulator's version report must match when run remotely through the remote executor and when
 * run locally. Each failure goes to the application's error box and answers false, while a
 * different release only warns. Host lookup goes through a replaceable function pointer, so tests
 * can swap it without using the network.
 */
#include "simulation/RemoteCheck.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/qcore/Wine.h"
#include "simulation/ProcessRunner.h"
#include "simulation/ShellServices.h"
#include "simulation/TEngine.h"
#include "simulation/TEngineRemote.h"
#include "simulation/TJobMgr.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

namespace {

// The limit for each version command, remote and local alike.
constexpr DWORD kVersionTimeout = 10000;

// Only success matters; the result list is freed at once.
bool SystemHostLookup(const char* hostName) {
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int code = getaddrinfo(hostName, nullptr, &hints, &result);
    if (result) freeaddrinfo(result);
    return code == 0;
}

// Loaded and stored atomically, so a test may swap it while another thread resolves; storing null
// restores the system lookup.
std::atomic<THostLookup> sHostLookup{&SystemHostLookup};

// May be null, in which case ShowBox shows nothing and VerifyRemoteConfiguration answers false.
simulation::TAppServices* App() {
    return simulation::gGetAppServices();
}

void ShowBox(const CStringU& text) {
    if (App()) App()->ShowErrorMessage(text);
}

// Strips blanks and tabs at both ends only, and decodes as UTF-8: "  abc\t" gives "abc", and
// all-blank text gives an empty string.
CStringU Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return CStringU();
    const std::size_t last = text.find_last_not_of(" \t");
    return CStringU().FromUtf8(text.substr(first, last - first + 1).c_str());
}

} // namespace

// Gives "prefix (code) : reason", with the trim removing leading blanks of the prefix and trailing
// blanks of the reason.
CStringU FormatSocketError(const CStringU& prefix, int code) {
    const std::string text =
        gFormatU(CStringU("%s (%d) : %s"), prefix, code, CStringU(gai_strerror(code))).GetText();
    return Trimmed(text);
}

// True when the current lookup function accepts the name.
bool ResolveHost(const CStringU& hostName, CStringU& error) {
    (void)error; // a failed lookup leaves it as it is
    return sHostLookup.load()(hostName.GetText());
}

void gSetHostLookupForTesting(THostLookup lookup) {
    sHostLookup.store(lookup ? lookup : &SystemHostLookup);
}

// Splits on CR and LF, skipping empty pieces so CRLF adds no blank lines, and keeps the last line
// that starts with key in any case, key included: "Version 2\r\nProduct Release 7\r\n" with
// "Version" gives "Version 2", and no match gives empty.
CStringU FindOutputValue(const CStringU& output, const CStringU& key) {
    const std::string text = output.GetText();
    CStringU found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            const CStringU line = CStringU().FromUtf8(text.substr(start, end - start).c_str());
            if (line.StartsWithNoCase(key)) found = line;
        }
        start = end + 1;
    }
    return Trimmed(found.GetText());
}

bool VerifyRemoteConfiguration() {
    if (!App()) return false;
    const CStringU user =
        CStringU().FromAnsi(App()->GetProfileString("SimulationOptions", "RemoteUsername", ""));
    const CStringU computer =
        CStringU().FromAnsi(App()->GetProfileString("SimulationOptions", "RemoteComputer", ""));
    if (qcore::gIsWine()) {
        ShowBox(CStringU("Remote simulations are only possible\non Windows computers."));
        return false;
    }
    if (computer.IsEmpty()) {
        ShowBox(CStringU("The remote computer name has not been set.\nYou must first fill "
                         "in:\nSimulation Settings > "
                         "Remote Simulations > Computer."));
        return false;
    }
    CStringU error;
    if (!ResolveHost(computer, error)) {
        ShowBox(gFormatU(
            CStringU("Cannot connect to the remote computer.\nCheck that the remote computer name "
                     "(%s) is "
                     "correct,\nand accessible on the network.\nSee: Simulation Settings > Remote "
                     "Simulations > Computer\n\n%s"),
            computer, error));
        return false;
    }
    TJobMgr* manager = App()->GetJobManager();
    // This machine's own name or "localhost", in any case, needs no version check; the manager may
    // be null, leaving only "localhost".
    if ((manager && computer.CompareNoCase(manager->GetLocalHostName()) == 0) ||
        computer.CompareNoCase(CStringU("localhost")) == 0)
        return true;

    // The same version command runs twice: behind the quoted remote executor and its options, then
    // alone.
    CStringU localCommand = QuotePathIfNeeded(
        gMakeAbsolutePath(simulation::gGetSimulatorFolder(), CStringU("vkncmd64.exe")));
    localCommand += " -version";
    CStringU logFile;
    CStringU remoteCommand = QuotePathIfNeeded(GetRemoteExecutor());
    remoteCommand += " ";
    remoteCommand += gBuildRemoteToolOptions(computer, user, false, logFile);
    remoteCommand += " ";
    remoteCommand += localCommand;

    CStringU remoteOutput;
    DWORD exitCode = 0;
    const bool remoteRan =
        RunProcess(remoteCommand, remoteOutput, error, exitCode, kVersionTimeout);
    // Called with the log file and the output whatever the outcome, before the failure message
    // uses the output.
    gTakeRemoteToolLog(logFile, remoteOutput);
    if (!remoteRan || exitCode != 0) {
        ShowBox(gFormatU(CStringU("Could not verify the remote simulation "
                                  "configuration.\n\n%s\n\n%s\nCommand failed:\n%s"),
                         error, remoteOutput, remoteCommand));
        return false;
    }
    const CStringU remoteVersion = FindOutputValue(remoteOutput, CStringU("Version"));
    const CStringU remoteRelease = FindOutputValue(remoteOutput, CStringU("Product Release"));

    CStringU localOutput;
    // Cleared so that a local failure message shows only the local reason.
    error = CStringU();
    if (!RunProcess(localCommand, localOutput, error, exitCode, kVersionTimeout)) {
        ShowBox(
            gFormatU(CStringU("Could not verify the local simulation configuration.\n\n%s\n\n%s"),
                     error, localOutput));
        return false;
    }
    const CStringU localVersion = FindOutputValue(localOutput, CStringU("Version"));
    const CStringU localRelease = FindOutputValue(localOutput, CStringU("Product Release"));
    // Versions are compared as exact text, key included, while a release difference below only
    // warns and still answers true.
    if (std::string(remoteVersion.GetText()) != localVersion.GetText()) {
        ShowBox(gFormatU(
            CStringU(
                "The Quorin Tools version on host %s\nis different from the local.\n\nRemote "
                "%s\nLocal "
                "%s\n\nYou must ensure that the same version of\nQuorin Tools is installed on both "
                "computers."),
            computer, remoteVersion, localVersion));
        return false;
    }
    if (std::string(remoteRelease.GetText()) != localRelease.GetText()) {
        ShowBox(gFormatU(
            CStringU("Warning!\n\nThe Quorin Tools release on host %s\nis different from the "
                     "local.\n\nRemote "
                     "%s\nLocal %s\n\nYou should ensure that the same release of\nQuorin Tools is "
                     "installed on both computers."),
            computer, remoteRelease, localRelease));
    }
    return true;
}
