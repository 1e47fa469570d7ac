// One cross-probe request between the system and its sibling programs: the record, its request
// file "~tprobe<N>.tmp" in the user's temporary folder (a Unix path here) and the text written to
// and read from it. Delivery (Send and the finding, choosing and starting of a target) runs on the
// GUI thread; nothing of it is shared between threads.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <map>
#include <set>

enum TeProbeTarget : std::uint32_t {
    ProbeTargetUnknown = 0,
    ProbeTargetLayout = 1,
    ProbeTargetSchematic = 2,
    ProbeTargetWaveform = 3,
    ProbeTargetNotify = 4,
    ProbeTargetMarsten = 5,
    ProbeTargetVarkon = 6,
};

enum TeProbeType : std::uint32_t {
    ProbeUnknown = 0,
    ProbeDevice = 1,
    ProbeNet = 2,
    ProbeView = 3,
    ProbeWaveform = 4,
    ProbeBalloonTip = 5,
    ProbeAppVersionRun = 6,
    ProbeLogEvent = 7,
    ProbeSDL = 8,
    ProbeDeviceForeground = 9,
    ProbeNetForeground = 10,
    ProbePort = 11,
    ProbePortForeground = 12,
    cnProbeRunTcl = 13,
    cnProbeRunSimulation = 14,
    cnProbeSimulationStatus = 15,
    cnProbeOpenAggregation = 16,
    cnProbeWaveformDir = 17,
    ProbeLaunchTargetApp = 18,
    ProbePromptLaunchTargetApp = 19,
};

enum TeProbeLinkType : std::uint32_t {
    FileLink = 0,
    ViewAndHighlightDeviceLink = 1,
    ViewAndHighlightNetLink = 2,
    OndrelTraceLink = 3,
    TclLink = 4,
};

struct TProbeLinkItem {
    TeProbeLinkType meKind = FileLink;
    CStringU msText1;
    CStringU msText2;
};

class TProbeDesktop;

class TProbe {
public:
    static constexpr std::uint64_t kNoRequest = ~std::uint64_t{0};
    // Request files younger than this many seconds keep their number.
    static constexpr std::int64_t kRequestLifetime = 300;

    TProbe() = default;
    // Reads and parses request N; IsLoaded tells whether that worked. The file stays.
    explicit TProbe(std::uint64_t number);
    virtual ~TProbe();
    TProbe(const TProbe&) = delete;
    TProbe& operator=(const TProbe&) = delete;

    bool IsLoaded() const { return mbLoaded; }
    CStringU GetName() const { return msName; }
    CStringU GetContext() const { return msContext; }
    CStringU GetArgument() const { return msArgument; }
    TeProbeTarget GetTarget() const { return meTarget; }
    TeProbeType GetKind() const { return meKind; }
    bool IsCaseSensitive() const { return mbCaseSensitive; }
    bool AllowsNewProcess() const { return mbAllowNewProcess; }
    std::uint64_t GetRequestNumber() const { return mnRequest; }
    const std::map<char16_t, TProbeLinkItem>& GetLinkItems() const { return mLinkItems; }

    void SetName(const CStringU& name) { msName = name; }
    void SetContext(const CStringU& context) { msContext = context; }
    void SetArgument(const CStringU& argument) { msArgument = argument; }
    void SetTarget(TeProbeTarget target) { meTarget = target; }
    void SetKind(TeProbeType kind) { meKind = kind; }
    void SetCaseSensitive(bool bCase) { mbCaseSensitive = bCase; }
    void DisallowNewProcess() { mbAllowNewProcess = false; }

    // Inserts or replaces the item of the key. false, nothing kept, for the key 0, CR, LF or a key
    // above 127: those cannot travel as the one byte of a line.
    bool AddLinkItem(char16_t key, TeProbeLinkType kind, const CStringU& text1, const CStringU& text2);
    // Puts the text in a new file "TProbe..." of the temporary folder and makes its path the
    // argument; an empty text changes nothing; the argument becomes empty when no file can be made.
    void SetArgumentText(const CStringU& text);

    static CStringU GetRequestFilePath(std::uint64_t number);
    CStringU Write() const;
    void Parse(const CStringU& text);

    // Writes a new request file exclusively (O_EXCL, O_NOFOLLOW, 0600) under the first free number
    // and returns it; 0 when no file could be written or a field holds CR or LF (then nothing is
    // written). A file older than the lifetime (or dated exactly at 1970) is removed and its number
    // reused; a younger one, one dated in the future or before 1970, or anything but a regular
    // file keeps its number and the next is tried.
    std::uint64_t WriteRequestFile() const;

    // Delivery: the request file, then the registered probe message to the known window, a found,
    // chosen or started one, else to every top-level window. true when a post succeeded. The
    // window it went to is stored through knownTarget only after a successful post to it.
    bool Send(HWND sender, const CStringU* context, HWND* knownTarget);
    HWND ChooseTarget();
    std::set<HWND> FindTargetWindows(const CString& title);
    HWND LaunchTarget(const CString& title);

    // What delivery reaches outside the record; the real desktop unless a test sets its own (null
    // restores the real one).
    static void SetDesktop(TProbeDesktop* desktop);

private:
    bool HasLineBreakField() const;

    bool mbLoaded = false;
    CStringU msName;
    CStringU msContext;
    TeProbeTarget meTarget = ProbeTargetUnknown;
    TeProbeType meKind = ProbeUnknown;
    bool mbCaseSensitive = true;
    std::uint64_t mnRequest = kNoRequest;
    CStringU msArgument;
    std::map<char16_t, TProbeLinkItem> mLinkItems;
    bool mbAllowNewProcess = true;
};

// The title a target program's windows carry (before " - "): its name, a blank and the version of
// the program family, "2019.2"; empty for a target that is never looked for. This system's own
// main window carries the title of ProbeTargetVarkon, so that the siblings find it.
CString gProbeTargetTitle(TeProbeTarget target);

// The keywords of the request file; empty for a value outside its table.
const char* gProbeTargetKeyword(std::uint32_t target);
const char* gProbeTypeKeyword(std::uint32_t kind);
const char* gProbeLinkKeyword(std::uint32_t kind);
