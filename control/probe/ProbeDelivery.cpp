// Delivery of a probe request: the request file, then the probe message to a known, found,
// chosen or started window of the target, else to every top-level window.
#include "control/probe/Probe.h"
#include "control/probe/ProbeDesktop.h"
#include "control/probe/ProbePaths.h"
#include "control/server/RegisteredMessages.h"
#include "foundation/VersionTexts.h"

#include "platform/mfc/MessageBox.h"
#include "platform/win/Messages.h"

#include <cstdio>

namespace {

// One row per TeProbeTarget: the window-title prefix, the executable name without ".exe" or
// "d.exe", and whether LaunchTarget may start it.
struct TTargetProgram {
    const char* title; // null: never found or started
    const char* stem;
    bool bStarted;
};

// Indexed by the numeric TeProbeTarget value, so the row order must follow the enum; a row with a
// null title makes Program return null, and that target gets an empty title and is never searched
// for or started.
const TTargetProgram kPrograms[] = {
    {nullptr, nullptr, false},                          // unknown
    {"Gravlin", "gravlin64", true},                     // layout
    {"Plexar", "plexar64", true},                       // schematic
    {"Quorin Ondrel Viewer", "OndrelViewer64", true},   // waveform
    {nullptr, nullptr, false},                          // notify
    {"Quorin Marsten", "marsten64", false},             // design flow
    {"Varkon", "varkon64", true},                       // this system
};

// Send tries at most five times, and only while no more than 500 ms have passed since its first
// attempt, pausing 100 ms between tries.
constexpr int kAttempts = 5;
constexpr ULONGLONG kRetryWindowMs = 500;
constexpr DWORD kRetryPauseMs = 100;
// How long StartProgram may wait for a started target to own a window or end.
constexpr DWORD kInputIdleMs = 30000;
// After a start, the new window is searched for up to 30 times, 1 s apart: about 30 s in all.
constexpr int kCollections = 30;
constexpr DWORD kCollectionPauseMs = 1000;

// Null means the real desktop; SetDesktop stores the pointer without taking ownership.
TProbeDesktop* sDesktop = nullptr;

// The real desktop is built on first use and lives until exit.
TProbeDesktop& Desktop() {
    static TSystemProbeDesktop systemDesktop;
    return sDesktop ? *sDesktop : systemDesktop;
}

// For example, ProbeTargetNotify (4) has a null title and returns null, as does any value from 7
// up.
const TTargetProgram* Program(TeProbeTarget target) {
    if (target >= std::size(kPrograms) || !kPrograms[target].title) return nullptr;
    return &kPrograms[target];
}

// Only these three kinds get more than one attempt in Send.
bool IsRetried(TeProbeType kind) {
    return kind == cnProbeRunTcl || kind == cnProbeRunSimulation || kind == cnProbeSimulationStatus;
}

// For these kinds the user confirms before a new instance is started.
bool AsksBeforeStart(TeProbeType kind) {
    return kind == ProbeDeviceForeground || kind == ProbeNetForeground ||
           kind == ProbePortForeground || kind == ProbePromptLaunchTargetApp;
}

// An all-blank text gives an empty result; "  A 1.0 \r\n" gives "A 1.0".
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Matches the whole title, or any prefix ending before a '-' past the first character. "A 1.0 -
// x.sch" matches "A 1.0" through the prefix "A 1.0 "; "A 1.0-x" matches too, since any '-' counts,
// not only " - ".
bool TitleMatches(const std::string& title, const std::string& searched) {
    if (Trimmed(title) == searched) return true;
    for (std::size_t p = title.find('-', 1); p != std::string::npos; p = title.find('-', p + 1))
        if (Trimmed(title.substr(0, p)) == searched) return true;
    return false;
}

// Copies by length, so the whole CString text is kept.
std::string Text(const CString& text) {
    return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

} // namespace

void TProbe::SetDesktop(TProbeDesktop* desktop) {
    sDesktop = desktop;
}

// wParam carries the request number and lParam the sender's handle. The request file is written
// first, so a receiver can load it by number.
bool TProbe::Send(HWND sender, const CStringU* /*context*/, HWND* knownTarget) {
    const std::uint64_t number = WriteRequestFile();
    if (number == 0) return false;
    TProbeDesktop& desktop = Desktop();
    const auto wParam = static_cast<WPARAM>(number);
    const auto lParam = reinterpret_cast<LPARAM>(sender);
    const UINT message = control::gnProbeMessage;
    // A failed post to the known window leaves *knownTarget unchanged and falls through to the
    // search.
    if (knownTarget && *knownTarget && desktop.Post(*knownTarget, message, wParam, lParam)) return true;

    const ULONGLONG start = desktop.GetTicks();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const HWND target = ChooseTarget();
        if (target) {
            // For the launch kinds, a found or started window ends the loop, and the message then
            // goes out by broadcast below.
            if (meKind == ProbeLaunchTargetApp || meKind == ProbePromptLaunchTargetApp) break;
            // A failed post also falls through to the broadcast.
            if (!desktop.Post(target, message, wParam, lParam)) break;
            if (knownTarget) *knownTarget = target;
            return true;
        }
        // Kinds that are not retried get a single attempt; retried ones stop once the retry window
        // has passed.
        if (!IsRetried(meKind) || desktop.GetTicks() - start > kRetryWindowMs) break;
        desktop.Sleep(kRetryPauseMs);
    }
    // Every top-level window gets the message; gReceiveProbe ignores requests whose target is not
    // its own.
    return desktop.Post(HWND_BROADCAST, message, wParam, lParam) != FALSE;
}

// Example: target 6 gives its title, a blank and gGetVersionNumberText(), as in "<title> 2019.2".
CString gProbeTargetTitle(TeProbeTarget target) {
    const TTargetProgram* program = Program(target);
    // The program family shares the product's version.
    return program ? CString(program->title) + " " + gGetVersionNumberText() : CString();
}

// No window: start one if new processes are allowed. One window: take it. Several: the user
// chooses, and Cancel gives null.
HWND TProbe::ChooseTarget() {
    const CString title = gProbeTargetTitle(meTarget);
    if (title.IsEmpty()) return nullptr;
    const std::set<HWND> candidates = FindTargetWindows(title);
    if (candidates.empty()) return mbAllowNewProcess ? LaunchTarget(title) : nullptr;
    if (candidates.size() == 1) return *candidates.begin();
    return Desktop().ChooseWindow(candidates);
}

// Keeps the usable windows whose non-empty title matches. A class name beginning with "tooltips"
// (case-sensitive) is excluded.
std::set<HWND> TProbe::FindTargetWindows(const CString& title) {
    TProbeDesktop& desktop = Desktop();
    const std::string searched = Text(title);
    std::set<HWND> found;
    for (HWND hWnd : desktop.ListWindows()) {
        if (!desktop.IsUsable(hWnd)) continue;
        const std::string text = Text(desktop.GetTitle(hWnd));
        if (text.empty() || !TitleMatches(text, searched)) continue;
        if (Text(desktop.GetClassName(hWnd)).rfind("tooltips", 0) == 0) continue;
        found.insert(hWnd);
    }
    return found;
}

// Looks for "<stem>.exe", then "<stem>d.exe", in the program folder. It returns null without
// starting anything when neither exists, the row's bStarted is false, or the user cancels the
// question.
HWND TProbe::LaunchTarget(const CString& title) {
    const TTargetProgram* program = Program(meTarget);
    if (!program) return nullptr;
    TProbeDesktop& desktop = Desktop();
    const CStringU folder = desktop.GetProgramFolder();
    CStringU path = gJoinProbePath(folder, CStringU((std::string(program->stem) + ".exe").c_str()));
    if (!desktop.FileExists(path)) {
        path = gJoinProbePath(folder, CStringU((std::string(program->stem) + "d.exe").c_str()));
        if (!desktop.FileExists(path)) return nullptr;
    }
    if (!program->bStarted) return nullptr;
    if (AsksBeforeStart(meKind)) {
        char question[256];
        std::snprintf(question, sizeof question, "Launch a new instance of %s?", program->title);
        if (desktop.AskOkCancel(CStringU(question)) != IDOK) return nullptr;
    }
    const CString application = path.ToAnsi();
    // The path is quoted so a folder with blanks stays one argument.
    const CString commandLine = CString("\"") + application + "\" -n -norestore";
    CStringU error;
    if (!desktop.StartProgram(application, commandLine, kInputIdleMs, error)) {
        desktop.ShowError(error);
        return nullptr;
    }
    // Sleeps after each search, even a successful one. With several new windows, the set's first
    // (lowest handle value) is returned.
    for (int collection = 0; collection < kCollections; ++collection) {
        const std::set<HWND> candidates = FindTargetWindows(title);
        desktop.Sleep(kCollectionPauseMs);
        if (!candidates.empty()) return *candidates.begin();
    }
    return nullptr;
}
