// Delivery of probe requests: which window gets the message for each kind and situation (over a
// recording desktop), the choice dialog, and a real start of the stand-in waveform viewer.
#include "control/probe/ChooseTargetDlg.h"
#include "control/probe/Probe.h"
#include "control/probe/ProbeDesktop.h"
#include "control/probe/ProbeServices.h"
#include "control/server/RegisteredMessages.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/platform/PeerProcess.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Turns an integer into a fake window handle; the fake desktop only compares handles and never
// dereferences them, so any distinct values will do.
HWND H(UINT_PTR value) {
    return reinterpret_cast<HWND>(value);
}

// One window as the fake desktop reports it; a window with bUsable false makes IsUsable answer
// false while it still appears in every listing.
struct TFakeWindow {
    HWND hWnd;
    std::string title;
    std::string className = "QuorinFrame";
    bool bUsable = true;
};

// One recorded Post call with all its arguments, kept in call order so a case can check both the
// target sequence and the payload.
struct TPost {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Answers every desktop query the probe makes from public fields that each case sets beforehand,
// and records every call for later checks. StartProgram appends appearOnStart to windows, so a
// listing made after a start finds the started program's window.
class TFakeDesktop final : public TProbeDesktop {
public:
    std::vector<TFakeWindow> windows;
    std::vector<TFakeWindow> appearOnStart; // what a started program shows
    // Handles whose Post returns FALSE; the post is still recorded, so a failed attempt shows up
    // in posts.
    std::set<HWND> failingPosts;
    std::set<std::string> files;
    // Fake clock: Sleep advances it by the requested milliseconds, so the probe's timed waits end
    // at once and their lengths can be checked in sleeps.
    ULONGLONG now = 1000;
    std::vector<DWORD> sleeps;
    // Counts ListWindows calls, which shows how many times the probe looked for a target.
    int listings = 0;
    int askAnswer = IDOK;
    std::vector<std::string> questions;
    std::vector<std::string> errors;
    bool bStartFails = false;
    std::vector<std::pair<std::string, std::string>> starts;
    // Returned by ChooseWindow; left as nullptr it acts as a Cancel in the choice dialog.
    HWND chooseAnswer = nullptr;
    std::vector<std::set<HWND>> choices;
    std::vector<TPost> posts;

    std::vector<HWND> ListWindows() override {
        ++listings;
        std::vector<HWND> list;
        for (const auto& w : windows)
            list.push_back(w.hWnd);
        return list;
    }
    // Linear search that returns the first window with the handle; an unknown handle gives
    // nullptr, so IsUsable answers false and the title and class come back empty.
    const TFakeWindow* Find(HWND hWnd) const {
        for (const auto& w : windows)
            if (w.hWnd == hWnd) return &w;
        return nullptr;
    }
    bool IsUsable(HWND hWnd) override { return Find(hWnd) && Find(hWnd)->bUsable; }
    CString GetTitle(HWND hWnd) override { return Find(hWnd) ? CString(Find(hWnd)->title.c_str()) : CString(); }
    CString GetClassName(HWND hWnd) override {
        return Find(hWnd) ? CString(Find(hWnd)->className.c_str()) : CString();
    }
    // Records the post before deciding the result, so a failing post is still visible in posts.
    BOOL Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        posts.push_back({hWnd, message, wParam, lParam});
        return failingPosts.count(hWnd) ? FALSE : TRUE;
    }
    ULONGLONG GetTicks() override { return now; }
    void Sleep(DWORD ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    CStringU GetProgramFolder() override { return CStringU("/opt/quorin/bin"); }
    // A path counts as existing only if a case put that exact string into files, e.g.
    // "/opt/quorin/bin/marsten64.exe".
    bool FileExists(const CStringU& path) override { return files.count(path.ToStdString()) != 0; }
    int AskOkCancel(const CStringU& text) override {
        questions.push_back(text.ToStdString());
        return askAnswer;
    }
    void ShowError(const CStringU& text) override { errors.push_back(text.ToStdString()); }
    // Every start must use a 30000 ms timeout; on bStartFails the error text is set and no window
    // appears, otherwise appearOnStart joins the listed windows.
    bool StartProgram(const CString& application, const CString& commandLine, DWORD timeoutMs,
                      CStringU& error) override {
        EXPECT_EQ(timeoutMs, 30000u);
        starts.emplace_back(application.GetString(), commandLine.GetString());
        if (bStartFails) {
            error = CStringU("CreateProcess failed: \nThe system cannot find the file specified.");
            return false;
        }
        windows.insert(windows.end(), appearOnStart.begin(), appearOnStart.end());
        return true;
    }
    // Records each candidate set offered, then answers with chooseAnswer.
    HWND ChooseWindow(const std::set<HWND>& candidates) override {
        choices.push_back(candidates);
        return chooseAnswer;
    }
};

constexpr char kViewerTitle[] = "Quorin Ondrel Viewer 2019.2";
// The program path, inside the fake program folder, that the waveform target is started from when
// it exists.
constexpr char kViewerProgram[] = "/opt/quorin/bin/OndrelViewer64.exe";

// Installs mDesktop as the probe's desktop for each test and removes it afterwards; TearDown also
// deletes request files 1 to 8 so a failing case leaves none behind.
class ProbeDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override { TProbe::SetDesktop(&mDesktop); }
    void TearDown() override {
        TProbe::SetDesktop(nullptr);
        for (std::uint64_t n = 1; n <= 8; ++n) {
            std::error_code ec;
            fs::remove(TProbe::GetRequestFilePath(n).ToStdString(), ec);
        }
    }
    TFakeDesktop mDesktop;
};

TEST_F(ProbeDeliveryTest, EachKindAndSituationReachesItsWindow) {
    const HWND sender = H(0x40000100);
    const HWND known = H(0x40000200);
    const HWND viewer = H(0x40000300);
    const HWND other = H(0x40000400);
    // knownBefore is passed in as the known target and knownAfter is what Send must leave there;
    // postedTo lists the handle of each Post in call order.
    struct TCase {
        const char* what;
        TeProbeTarget target;
        TeProbeType kind;
        bool bAllowNew;
        std::function<void(TFakeDesktop&)> prepare;
        HWND knownBefore;
        std::vector<HWND> postedTo; // in order
        bool bResult;
        HWND knownAfter;
    };
    // E.g. "a dead known window": the post to known fails, the probe lists windows, finds viewer
    // by its title, posts there and stores viewer as known, so posts holds known then viewer. When
    // a found window refuses the post, the probe falls back to a broadcast and leaves the known
    // target empty.
    const TCase cases[] = {
        {"a living known window", ProbeTargetWaveform, ProbeUnknown, true, [](TFakeDesktop&) {}, known, {known},
         true, known},
        {"a dead known window, then the one found", ProbeTargetWaveform, ProbeUnknown, true,
         [&](TFakeDesktop& d) {
             d.failingPosts.insert(known);
             d.windows.push_back({viewer, std::string(kViewerTitle) + " - amp.sp"});
         },
         known, {known, viewer}, true, viewer},
        {"one window found", ProbeTargetWaveform, ProbeUnknown, true,
         [&](TFakeDesktop& d) { d.windows.push_back({viewer, std::string(kViewerTitle) + " - amp.sp"}); }, nullptr,
         {viewer}, true, viewer},
        {"a found window that takes no post is not reported", ProbeTargetWaveform, ProbeUnknown, true,
         [&](TFakeDesktop& d) {
             d.windows.push_back({viewer, kViewerTitle});
             d.failingPosts.insert(viewer);
         },
         nullptr, {viewer, HWND_BROADCAST}, true, nullptr},
        {"two windows, Cancel", ProbeTargetWaveform, ProbeNet, true,
         [&](TFakeDesktop& d) {
             d.windows.push_back({viewer, kViewerTitle});
             d.windows.push_back({other, std::string(kViewerTitle) + " - b.sp"});
         },
         nullptr, {HWND_BROADCAST}, true, nullptr},
        {"two windows, one chosen", ProbeTargetWaveform, ProbeNet, true,
         [&](TFakeDesktop& d) {
             d.windows.push_back({viewer, kViewerTitle});
             d.windows.push_back({other, std::string(kViewerTitle) + " - b.sp"});
             d.chooseAnswer = other;
         },
         nullptr, {other}, true, other},
        {"none, the program missing", ProbeTargetWaveform, ProbeUnknown, true, [](TFakeDesktop&) {}, nullptr,
         {HWND_BROADCAST}, true, nullptr},
        {"none, the design-flow tool is never started", ProbeTargetMarsten, ProbeUnknown, true,
         [](TFakeDesktop& d) { d.files.insert("/opt/quorin/bin/marsten64.exe"); }, nullptr, {HWND_BROADCAST}, true,
         nullptr},
        {"launch kinds broadcast even with a window", ProbeTargetWaveform, ProbeLaunchTargetApp, true,
         [&](TFakeDesktop& d) { d.windows.push_back({viewer, kViewerTitle}); }, nullptr, {HWND_BROADCAST}, true,
         nullptr},
        {"a failed broadcast", ProbeTargetNotify, ProbeUnknown, true,
         [](TFakeDesktop& d) { d.failingPosts.insert(HWND_BROADCAST); }, nullptr, {HWND_BROADCAST}, false, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a fresh desktop keeps the address given to SetDesktop in SetUp, so the probe
        // sees each case's state.
        mDesktop = TFakeDesktop();
        c.prepare(mDesktop);
        TProbe probe;
        probe.SetTarget(c.target);
        probe.SetKind(c.kind);
        if (!c.bAllowNew) probe.DisallowNewProcess();
        HWND knownTarget = c.knownBefore;
        // The sender handle is the value the posts must carry as lParam.
        EXPECT_EQ(probe.Send(sender, nullptr, &knownTarget), c.bResult);
        EXPECT_EQ(knownTarget, c.knownAfter);
        ASSERT_EQ(mDesktop.posts.size(), c.postedTo.size());
        for (std::size_t i = 0; i < c.postedTo.size(); ++i) {
            EXPECT_EQ(mDesktop.posts[i].hWnd, c.postedTo[i]) << i;
            // Every post carries the registered probe message, request number 1 as wParam and the
            // sender as lParam.
            EXPECT_EQ(mDesktop.posts[i].message, control::gnProbeMessage);
            EXPECT_EQ(mDesktop.posts[i].wParam, 1u) << "the request number";
            EXPECT_EQ(mDesktop.posts[i].lParam, reinterpret_cast<LPARAM>(sender));
        }
        // No case here starts a program: either the program file is absent, the target is not one
        // that gets started, or the kind broadcasts.
        EXPECT_TRUE(mDesktop.starts.empty());
        // Each case expects request number 1, so the file for that number is removed before the
        // next case.
        fs::remove(TProbe::GetRequestFilePath(1).ToStdString());
    }
}

// A window matches when its title, trimmed of spaces, starts with the given title followed by
// nothing or a dash. The match is case-sensitive, and tooltip, unusable and untitled windows never
// match.
TEST_F(ProbeDeliveryTest, WindowsAreFoundByTitleBeforeADashAndNotAsToolTips) {
    struct TCase {
        std::string title;
        std::string className;
        bool bUsable;
        bool bFound;
    };
    const TCase cases[] = {
        {kViewerTitle, "Frame", true, true},
        {std::string("  ") + kViewerTitle + "   ", "Frame", true, true},
        {std::string(kViewerTitle) + " - a.sp - more", "Frame", true, true},
        {std::string(kViewerTitle) + "-x", "Frame", true, true},
        {std::string("Other - ") + kViewerTitle, "Frame", true, false},
        {std::string("My ") + kViewerTitle, "Frame", true, false},
        {"quorin ondrel viewer 2019.2", "Frame", true, false},
        {kViewerTitle, "tooltips_class32", true, false},
        {kViewerTitle, "Frame", false, false},
        {"", "Frame", true, false},
    };
    UINT_PTR next = 0x40001000;
    std::set<HWND> expected;
    for (const TCase& c : cases) {
        // Handles step by 4 and the increment comes first, so the first window is 0x40001004 and
        // each handle is distinct.
        const HWND hWnd = H(next += 4);
        mDesktop.windows.push_back({hWnd, c.title, c.className, c.bUsable});
        if (c.bFound) expected.insert(hWnd);
    }
    TProbe probe;
    EXPECT_EQ(probe.FindTargetWindows(CString(kViewerTitle)), expected);
}

TEST_F(ProbeDeliveryTest, AMissingTargetIsStartedAskedForOrLeftAlone) {
    const HWND started = H(0x40000500);
    struct TCase {
        const char* what;
        TeProbeType kind;
        std::set<std::string> files;
        int answer;
        bool bStartFails;
        // Empty expectedProgram means the probe must not start anything.
        std::string expectedProgram; // empty: nothing started
        bool bAsked;
        HWND posted;
    };
    // The second case has only the "64d" file, so that program is started instead. The
    // ProbeNetForeground kind asks before starting, and Cancel leaves only a broadcast. A failed
    // start shows an error and also ends in a broadcast.
    const TCase cases[] = {
        {"started", ProbeUnknown, {kViewerProgram}, IDOK, false, kViewerProgram, false, started},
        {"the d program when the plain one is missing", ProbeUnknown, {"/opt/quorin/bin/OndrelViewer64d.exe"}, IDOK,
         false, "/opt/quorin/bin/OndrelViewer64d.exe", false, started},
        {"asked first, OK", ProbeNetForeground, {kViewerProgram}, IDOK, false, kViewerProgram, true, started},
        {"asked first, Cancel", ProbeNetForeground, {kViewerProgram}, IDCANCEL, false, "", true, HWND_BROADCAST},
        {"a failed start", ProbeUnknown, {kViewerProgram}, IDOK, true, kViewerProgram, false, HWND_BROADCAST},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        mDesktop = TFakeDesktop();
        mDesktop.files = c.files;
        mDesktop.askAnswer = c.answer;
        mDesktop.bStartFails = c.bStartFails;
        // The window the fake start makes appear, so the probe's next listing finds it and posts
        // to it.
        mDesktop.appearOnStart = {{started, std::string(kViewerTitle) + " - untitled"}};
        TProbe probe;
        probe.SetTarget(ProbeTargetWaveform);
        probe.SetKind(c.kind);
        HWND known = nullptr;
        EXPECT_TRUE(probe.Send(nullptr, nullptr, &known));
        ASSERT_EQ(mDesktop.posts.size(), 1u);
        EXPECT_EQ(mDesktop.posts[0].hWnd, c.posted);
        // The known target is set to the started window only when the request was posted to it.
        EXPECT_EQ(known, c.posted == HWND_BROADCAST ? nullptr : started);
        if (c.expectedProgram.empty()) {
            EXPECT_TRUE(mDesktop.starts.empty());
        } else {
            ASSERT_EQ(mDesktop.starts.size(), 1u);
            EXPECT_EQ(mDesktop.starts[0].first, c.expectedProgram);
            // The command line quotes the program path and adds the -n and -norestore switches.
            EXPECT_EQ(mDesktop.starts[0].second, "\"" + c.expectedProgram + "\" -n -norestore");
        }
        EXPECT_EQ(mDesktop.questions,
                  c.bAsked ? std::vector<std::string>{"Launch a new instance of Quorin Ondrel Viewer?"}
                           : std::vector<std::string>{});
        EXPECT_EQ(mDesktop.errors.size(), c.bStartFails ? 1u : 0u);
        if (c.bStartFails) {
            // rfind with position 0 tests only for the prefix, so the rest of the error text may
            // vary.
            EXPECT_EQ(mDesktop.errors[0].rfind("CreateProcess failed: ", 0), 0u);
        }
        if (!c.bStartFails && !c.expectedProgram.empty()) {
            // A started program costs exactly one 1000 ms pause on the fake clock.
            EXPECT_EQ(mDesktop.sleeps, std::vector<DWORD>{1000}) << "a pause after the collection that found it";
        }
        fs::remove(TProbe::GetRequestFilePath(1).ToStdString());
    }
}

// With no window present, the three run and status kinds look five times with five 100 ms pauses,
// 500 ms on the fake clock, before broadcasting. ProbeWaveform looks once without pausing.
TEST_F(ProbeDeliveryTest, RetriedKindsLookAgainForHalfASecond) {
    struct TCase {
        TeProbeType kind;
        int listings;
        std::vector<DWORD> sleeps;
    };
    const TCase cases[] = {
        {cnProbeRunSimulation, 5, {100, 100, 100, 100, 100}},
        {cnProbeRunTcl, 5, {100, 100, 100, 100, 100}},
        {cnProbeSimulationStatus, 5, {100, 100, 100, 100, 100}},
        {ProbeWaveform, 1, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.kind);
        mDesktop = TFakeDesktop();
        TProbe probe;
        probe.SetTarget(ProbeTargetVarkon);
        probe.SetKind(c.kind);
        // Prevents a start, so an empty listing leads straight to the broadcast.
        probe.DisallowNewProcess();
        EXPECT_TRUE(probe.Send(nullptr, nullptr, nullptr));
        EXPECT_EQ(mDesktop.listings, c.listings);
        EXPECT_EQ(mDesktop.sleeps, c.sleeps);
        ASSERT_EQ(mDesktop.posts.size(), 1u);
        EXPECT_EQ(mDesktop.posts[0].hWnd, HWND_BROADCAST);
        fs::remove(TProbe::GetRequestFilePath(1).ToStdString());
    }
    // A notification target is not even looked for.
    mDesktop = TFakeDesktop();
    TProbe notify;
    notify.SetTarget(ProbeTargetNotify);
    notify.SetKind(cnProbeRunSimulation);
    EXPECT_TRUE(notify.Send(nullptr, nullptr, nullptr));
    // A notification target is never listed, so no retry loop runs for it either.
    EXPECT_EQ(mDesktop.listings, 0);
}

// The simulation manager's viewer launch goes through the same delivery.
TEST_F(ProbeDeliveryTest, TheManagersProbeRequestIsDeliveredAsAnyOther) {
    const HWND viewer = H(0x40000300);
    mDesktop.windows.push_back({viewer, std::string(kViewerTitle) + " - amp.sp"});
    // The services object builds the request through the same probe, so its window lookup uses
    // mDesktop.
    control::TProbeServicesImpl services;
    std::unique_ptr<simulation::TProbeRequest> request = services.CreateProbe();
    request->SetTarget(ProbeTargetWaveform);
    request->SetArgumentText(CStringU("-d chart"));
    HWND known = nullptr;
    EXPECT_TRUE(request->Send(H(0x40000100), true, &known));
    EXPECT_EQ(known, viewer);
    TProbe sent(1);
    ASSERT_TRUE(sent.IsLoaded());
    EXPECT_EQ(sent.GetTarget(), ProbeTargetWaveform);
    const std::string argument = sent.GetArgument().ToStdString();
    EXPECT_EQ(testsupport::ReadWholeFile(argument), "-d chart");
    fs::remove(argument);
}

// The dialog lists the windows' titles sorted; OK gives the selected one, Cancel none.
TEST(ChooseTargetDlgTest, ListsTitlesSortedAndGivesTheChosenWindow) {
    // A Qt application must exist before the dialog's widgets can be created.
    test::gEnsureQtApplication();
    // A minimal window target, so the dialog works with real registered handles whose class and
    // title come from the records set below.
    class TWindow final : public win::TWindowTarget {
        LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    } a, b, c;
    const HWND first = win::gRegisterWindow(&a, true);
    const HWND second = win::gRegisterWindow(&b, true);
    const HWND untitled = win::gRegisterWindow(&c, true);
    win::gSetWindowRecord(first, u"Frame", u"Zeta 2019.2 - z.sp", true, true);
    win::gSetWindowRecord(second, u"Frame", u"Alpha 2019.2 - a.sp", true, true);
    // The untitled window is offered to the dialog but must not be listed.
    win::gSetWindowRecord(untitled, u"Frame", u"", true, true);
    for (const bool bOk : {true, false}) {
        SCOPED_TRACE(bOk);
        CChooseTargetDlg dialog({first, second, untitled});
        std::vector<std::string> listed;
        // A zero-delay timer fires inside DoModal's loop and reads the list. Index 1 of the sorted
        // list is "Zeta 2019.2 - z.sp", which belongs to first, so OK must give first.
        QTimer::singleShot(0, [&] {
            auto* list = static_cast<CListBox*>(dialog.GetDlgItem(CChooseTargetDlg::kListId));
            for (int i = 0; i < list->GetCount(); ++i) {
                CString text;
                list->GetText(i, text);
                listed.push_back(text.GetString());
            }
            list->SetCurSel(1);
            QTest::mouseClick(dialog.GetDlgItem(bOk ? IDOK : IDCANCEL)->GetWidget(), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.DoModal(), bOk ? IDOK : IDCANCEL);
        EXPECT_EQ(listed, (std::vector<std::string>{"Alpha 2019.2 - a.sp", "Zeta 2019.2 - z.sp"}));
        EXPECT_EQ(dialog.GetChosen(), bOk ? first : nullptr);
    }
    // The handles are unregistered and pending deletions flushed so no window outlives the test.
    for (HWND hWnd : {first, second, untitled})
        win::gUnregisterWindow(hWnd);
    test::gFlushDeletes();
}

// No viewer runs: the stand-in is started from the program folder, found by its title, and
// reads the request; the known target then names its window.
TEST(ProbeDeliveryRealTest, AMissingViewerIsStartedFoundAndGetsTheRequest) {
    const std::string log = std::string(std::getenv("TMPDIR")) + "/viewer.log";
    setenv("VARKON_PEER_LOG", log.c_str(), 1);
    TSystemProbeDesktop desktop{CStringU(VARKON_BIN_DIR)};
    TProbe::SetDesktop(&desktop);
    TProbe probe;
    probe.SetTarget(ProbeTargetWaveform);
    probe.SetArgument(CStringU("/data/amp.csv"));
    // This program's input is a pipe meanwhile: a viewer that shared it would hold it open, and
    // with it whatever reads this program's output, for as long as it runs.
    int ends[2];
    // The original input is kept on a close-on-exec descriptor of at least 3 while the pipe's read
    // end takes descriptor 0 for the send.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int input = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(input, 0);
    ASSERT_EQ(dup2(ends[0], 0), 0);
    HWND known = nullptr;
    const bool bSent = probe.Send(nullptr, nullptr, &known);
    // Restores the original input; the pipe ends and the saved copy are closed next.
    dup2(input, 0);
    for (const int fd : {input, ends[0], ends[1]})
        close(fd);
    TProbe::SetDesktop(nullptr);
    const std::string started = testsupport::ReadWholeFile(log);
    const std::size_t at = started.find("pid=");
    // The pid is read after the four characters of "pid="; with no such entry it stays 0 and the
    // assertion below stops the test.
    const pid_t pid = at == std::string::npos ? 0 : std::atoi(started.c_str() + at + 4);
    EXPECT_TRUE(bSent);
    ASSERT_GT(pid, 0);
    // The started viewer's input, output and error must all point at /dev/null, as seen through
    // its /proc descriptor links, so it holds neither the pipe nor this program's output.
    for (const int stream : {0, 1, 2}) {
        std::error_code error;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(stream),
                                   error),
                  "/dev/null")
            << stream;
    }
    EXPECT_NE(started.find("start viewer"), std::string::npos) << started;
    EXPECT_NE(started.find("args=-n|-norestore\n"), std::string::npos) << started;
    // Polls until the viewer has logged request 1 with its flags, target, kind and argument.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return testsupport::ReadWholeFile(log).find("probe 1 <empty name>|<empty context>|<case>|<allownewprocess>|"
                                                    "targetwaveform|probeunknown|/data/amp.csv|") != std::string::npos;
    })) << testsupport::ReadWholeFile(log);
    char title[128] = {};
    // The known target must be the started viewer's real window, whose title can be read back.
    GetWindowTextA(known, title, sizeof title);
    EXPECT_STREQ(title, "Quorin Ondrel Viewer 2019.2 - untitled");
    EXPECT_TRUE(testsupport::WaitUntil([] { return !fs::exists(TProbe::GetRequestFilePath(1).ToStdString()); }))
        << "the viewer deletes the file it read";
    // The viewer was started by this process, so it is killed and reaped here to leave no child
    // running.
    if (pid > 0) {
        kill(pid, SIGKILL);
        // Started from this process by the probe; reaped here.
        waitpid(pid, nullptr, 0);
    }
}

} // namespace
