// The real program on a real X display, driven as a person drives it: keys pressed and buttons
// clicked through the X server (xdotool over XTEST), and what the screen then shows read back
// with the X tools (window titles, places, sizes and pixels), the command server and the files.
// Each case has an X server, folders and a command server port of its own.
//
// Every wait ends on what the screen or the program shows; the patience is only a guard. Where
// a case asserts that something did not appear, the program first shows that it has taken every
// key and click sent before: it answers a ping that the X server hands it after them, and then a
// request that its GUI thread serves, by which time a window it was about to show is on the screen.
#include "tests/support/RealWorkbench.h"
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;
using testsupport::TXDisplay;
using testsupport::WaitUntil;

constexpr char kMainTitle[] = "^Varkon ";

// A circuit the simulator runs in a moment: its bias point only.
constexpr char kDivider[] = "Divider\n"
                            "V1 in 0 DC 1\n"
                            "R1 in out 1k\n"
                            "R2 out 0 1k\n"
                            ".op\n"
                            ".end\n";

// The two boxes of the Simulation toolbar, found in the picture of the main window: the only
// controls of the toolbars with a frame, whose top edges are the first two long lines of another
// colour than the bar's own on one row. Each is a point to click on.
struct TToolbarBoxes {
    int engineX = 0;
    int concurrencyX = 0;
    int y = 0;
};
std::optional<TToolbarBoxes> FindToolbarBoxes(const testsupport::TXImage& image) {
    for (int y = 0; y < std::min(image.height, 120); ++y) {
        const std::uint32_t bar = image.At(image.width - 3, y);
        std::vector<std::pair<int, int>> lines;
        for (int x = 0; x < image.width;) {
            const std::uint32_t colour = image.At(x, y);
            int end = x;
            while (end < image.width && image.At(end, y) == colour) ++end;
            if (colour != bar && end - x >= 30 && end - x <= 400) lines.emplace_back(x, end);
            x = end;
        }
        if (lines.size() >= 2) return TToolbarBoxes{(lines[0].first + lines[0].second) / 2,
                                                    (lines[1].first + lines[1].second) / 2, y + 8};
    }
    return std::nullopt;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDisplay.Ready()) << mDisplay.Error();
        mWorkbench.SetEnvironment("QT_QPA_PLATFORM", "xcb");
        mWorkbench.SetEnvironment("DISPLAY", mDisplay.Name());
        // The look the pictures are read in, whatever the desktop would choose.
        mWorkbench.SetEnvironment("QT_STYLE_OVERRIDE", "Fusion");
    }

    fs::path WriteNetlist(const std::string& name, const std::string& text) const {
        const fs::path path = mWorkbench.Work() / name;
        std::ofstream(path) << text;
        return path;
    }

    // Starts the program without its splash screen, which takes the first key pressed while it
    // shows (and may come after the main window), and waits for the main window. The window is
    // moved to the screen's corner so that all of it can be pictured.
    bool Start(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> withFlag{"-n"};
        withFlag.insert(withFlag.end(), arguments.begin(), arguments.end());
        if (!mWorkbench.Start(withFlag)) return false;
        if (!WaitUntil([&] { return FindMainWindow() != 0 && OtherWindows().empty(); }, testsupport::kPatience))
            return false;
        return mDisplay.Move(MainWindow(), 0, 0);
    }
    // The main window, once the program shows it: looked for again until it is found, so that no
    // key, ping or question goes to window 0 while the search comes back empty; 0 only when none
    // showed within the patience.
    unsigned long MainWindow() const {
        unsigned long window = 0;
        WaitUntil([&] { return (window = FindMainWindow()) != 0; }, testsupport::kPatience);
        return window;
    }
    // The main window as one search finds it; 0 when it does not show (yet).
    unsigned long FindMainWindow() const {
        const std::vector<unsigned long> windows = mDisplay.VisibleWindows(mWorkbench.Pid(), kMainTitle);
        return windows.empty() ? 0 : windows.front();
    }
    // The program's visible windows other than the main window (dialogs, boxes, popup lists). A
    // listing without the main window is one the search cut short, not one without the others:
    // asked again until it holds the main window.
    std::vector<unsigned long> OtherWindows() const {
        const unsigned long main = MainWindow();
        std::vector<unsigned long> windows;
        WaitUntil(
            [&] {
                windows = mDisplay.VisibleWindows(mWorkbench.Pid(), ".*");
                return std::find(windows.begin(), windows.end(), main) != windows.end();
            },
            testsupport::kPatience);
        std::erase(windows, main);
        return windows;
    }
    // Waits for exactly one other window and answers it; 0 when none or several came.
    unsigned long WaitForOneOtherWindow() const {
        std::vector<unsigned long> windows;
        WaitUntil([&] { return !(windows = OtherWindows()).empty(); }, testsupport::kPatience);
        return windows.size() == 1 ? windows.front() : 0;
    }
    // Waits until the window is no longer shown; false when it still is at the patience's end.
    bool WaitUntilClosed(unsigned long window) const {
        return WaitUntil([&] {
            const std::vector<unsigned long> shown = OtherWindows();
            return std::find(shown.begin(), shown.end(), window) == shown.end();
        });
    }
    // The titles of the other windows, for a failure's message.
    std::string OtherTitles() const {
        std::string titles;
        for (const unsigned long window : OtherWindows())
            titles += "\"" + mDisplay.Title(window) + "\" ";
        return titles;
    }
    // Waits until the program has handled the input sent so far and shown what it asked for. The
    // ping alone is not enough: the program answers it as it reads it, and hands the keys read
    // with it to its windows just after; a request the GUI thread serves comes after that.
    void RoundTrip() {
        EXPECT_TRUE(mDisplay.Ping(MainWindow())) << "the program answers no ping";
        EXPECT_EQ(mWorkbench.Get("?status&id=0").status, 200);
    }
    // The toolbars' boxes once the main window shows them painted (a window is mapped before it is
    // painted): pictured again until they are found, with the picture they were found in.
    std::optional<TToolbarBoxes> ToolbarBoxes(testsupport::TXImage* picture = nullptr) const {
        std::optional<TToolbarBoxes> boxes;
        WaitUntil(
            [&] {
                testsupport::TXImage image = mDisplay.Capture(MainWindow());
                boxes = FindToolbarBoxes(image);
                if (boxes && picture) *picture = std::move(image);
                return boxes.has_value();
            },
            testsupport::kPatience);
        return boxes;
    }
    // Presses keys in the main window, as a person does after clicking into it.
    bool PressInMain(const std::string& keys) const {
        return mDisplay.Focus(MainWindow()) && mDisplay.Keys(keys);
    }

    // The first row of the job list, a point to click on: the top of the list's white area, right
    // of the state's text; none when no list is seen.
    std::optional<std::pair<int, int>> FirstJobRow() const {
        const testsupport::TXImage image = mDisplay.Capture(MainWindow());
        const int x = 60;
        int y = image.height - 1;
        while (y > image.height / 2 && image.At(x, y) != 0xFFFFFF)
            --y;
        if (y <= image.height / 2) return std::nullopt;
        while (y > 0 && image.At(x, y - 1) == 0xFFFFFF)
            --y;
        return std::pair{x, y + 8};
    }

    // The job list's text in the status page, e.g. "<td>finished</td>".
    std::string Jobs() { return mWorkbench.Get("?status&id=0").body; }
    // The simulator processes the program runs now (the command-line simulator is its child).
    int RunningSimulators() const { return static_cast<int>(Simulators().size()); }
    std::vector<pid_t> Simulators() const {
        std::vector<pid_t> simulators;
        DIR* proc = opendir("/proc");
        if (proc == nullptr || mWorkbench.Pid() <= 0) {
            if (proc != nullptr) closedir(proc);
            return simulators;
        }
        for (dirent* entry = readdir(proc); entry != nullptr; entry = readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            const std::string stat = testsupport::ReadWholeFile(std::string("/proc/") + entry->d_name + "/stat");
            const std::size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            if (stat.substr(open + 1, close - open - 1) != "vkncmd64.exe") continue;
            // After the name: the state, then the parent's id.
            const pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
            if (parent == mWorkbench.Pid() && stat[close + 2] != 'Z')
                simulators.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        }
        closedir(proc);
        return simulators;
    }

    // Whether the process has ended (its parent may not have reaped it yet).
    static bool Gone(pid_t pid) {
        const std::string stat =
            testsupport::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
    }

    // Runs left by a failed case end with it, not minutes later in removed folders.
    void TearDown() override {
        for (const pid_t pid : Simulators())
            kill(pid, SIGKILL);
    }

    TXDisplay mDisplay;
    TRealWorkbench mWorkbench{"desktop"};
};

// The buttons of the toolbar row at y left of x `end`, left to right, each a point to click on:
// runs of columns in which the row differs from the bar's own colour, at least 10 wide (the
// grip and the separators are narrower), a gap of fewer than 4 columns not ending a run.
std::vector<int> FindToolbarButtons(const testsupport::TXImage& image, int y, int end) {
    const auto differs = [](std::uint32_t a, std::uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                         static_cast<int>((b >> shift) & 0xFF)) > 24)
                return true;
        return false;
    };
    std::vector<int> buttons;
    int first = -1, last = -1;
    const auto close = [&] {
        if (first >= 0 && last - first + 1 >= 10) buttons.push_back((first + last) / 2);
        first = last = -1;
    };
    for (int x = 0; x < std::min(end, image.width); ++x) {
        bool ink = false;
        for (int row = std::max(0, y - 7); row <= std::min(image.height - 1, y + 7) && !ink; ++row)
            ink = differs(image.At(x, row), image.At(image.width - 3, row));
        if (!ink) continue;
        if (first >= 0 && x - last > 4) close();
        if (first < 0) first = x;
        last = x;
    }
    close();
    return buttons;
}

// Ctrl+O, a path typed into the file dialog, Enter: the netlist opens in an editor; F5 runs it
// and the run finishes.
TEST_F(DesktopTest, ANetlistOpenedWithCtrlOAndRunWithF5Finishes) {
    const fs::path netlist = WriteNetlist("divider.sp", kDivider);
    ASSERT_TRUE(Start()) << mWorkbench.Output();

    ASSERT_TRUE(PressInMain("ctrl+o"));
    const unsigned long dialog = WaitForOneOtherWindow();
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(mDisplay.Title(dialog), "Open");
    ASSERT_TRUE(mDisplay.Focus(dialog));
    ASSERT_TRUE(mDisplay.Type(netlist.string()));
    ASSERT_TRUE(mDisplay.Keys("Return"));
    EXPECT_TRUE(WaitUntil([&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }))
        << mDisplay.Title(MainWindow());

    ASSERT_TRUE(PressInMain("F5"));
    EXPECT_TRUE(WaitUntil([&] { return Jobs().find("<td>finished</td>") != std::string::npos; },
                          testsupport::kPatience))
        << Jobs();
    RoundTrip();
    EXPECT_TRUE(OtherWindows().empty()) << "a box came: " << OtherTitles();
}

// The workbench's output read through a pipe, as `varkon netlist | tee run.log` reads it: F5 runs
// the netlist and its waveforms go to the viewer, which the workbench starts for them. File > Exit
// ends the workbench, and the pipe closes with it while the viewer runs on.
TEST_F(DesktopTest, TheOutputPipeClosesAtFileExitWhileTheStartedViewerRunsOn) {
    mWorkbench.SetOutputThroughPipe();
    // The bias point's waveforms are asked for as a transient's are.
    const fs::path netlist = WriteNetlist(
        "divider.sp",
        "Divider\n*#standin viewer=1\nV1 in 0 DC 1\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n");
    ASSERT_TRUE(Start({netlist.string()})) << mWorkbench.Output();
    ASSERT_TRUE(WaitUntil(
        [&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }));
    ASSERT_TRUE(PressInMain("F5"));
    // The viewer logs its start, then each probe request as it reads it ("probe N missing" for
    // one it found no file of).
    constexpr char kStarted[] = "start viewer pid=";
    std::string log;
    ASSERT_TRUE(WaitUntil([&] {
        log = mWorkbench.PeerLog();
        const std::size_t start = log.find(kStarted);
        return start != std::string::npos && log.find("\nprobe ", start) != std::string::npos;
    })) << log
        << Jobs();
    EXPECT_EQ(log.find(" missing\n"), std::string::npos) << log;
    const pid_t viewer =
        static_cast<pid_t>(std::atol(log.c_str() + log.find(kStarted) + std::strlen(kStarted)));
    ASSERT_GT(viewer, 0);

    ASSERT_TRUE(PressInMain("alt+f"));
    ASSERT_NE(WaitForOneOtherWindow(), 0u) << "no File menu: " << OtherTitles();
    ASSERT_TRUE(mDisplay.Keys("x"));
    EXPECT_EQ(mWorkbench.Wait(), 0) << mWorkbench.Output();
    EXPECT_TRUE(mWorkbench.WaitForOutputEnd()) << "the pipe is still held open by:\n"
                                               << mWorkbench.OutputPipeHolders();
    EXPECT_FALSE(Gone(viewer)) << "the viewer ended, and the pipe's end tells nothing";
}

// Each accelerator that opens a dialog opens it once: closed with Escape, no second one follows.
TEST_F(DesktopTest, EachAcceleratorOpensItsDialogOnce) {
    const fs::path netlist = WriteNetlist("divider.sp", kDivider);
    ASSERT_TRUE(Start({netlist.string()})) << mWorkbench.Output();
    ASSERT_TRUE(WaitUntil([&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }));

    const struct {
        const char* keys;
        const char* title;
    } accelerators[] = {
        {"ctrl+n", "New File"}, {"ctrl+o", "Open"},       {"ctrl+p", "Print"},
        {"ctrl+f", "Find"},     {"ctrl+h", "Replace"},    {"ctrl+g", "Go To Line"},
        {"ctrl+m", "Insert SPICE Command"},
    };
    for (const auto& a : accelerators) {
        SCOPED_TRACE(a.keys);
        ASSERT_TRUE(PressInMain(a.keys));
        const unsigned long dialog = WaitForOneOtherWindow();
        ASSERT_NE(dialog, 0u) << "not one dialog: " << OtherTitles();
        EXPECT_EQ(mDisplay.Title(dialog), a.title);
        ASSERT_TRUE(mDisplay.Focus(dialog));
        ASSERT_TRUE(mDisplay.Keys("Escape"));
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<unsigned long> shown = OtherWindows();
            return std::find(shown.begin(), shown.end(), dialog) == shown.end();
        }));
        RoundTrip();
        const std::vector<unsigned long> after = OtherWindows();
        EXPECT_TRUE(after.empty()) << "another \"" << mDisplay.Title(after.empty() ? 0 : after.front())
                                   << "\" came after the first was closed";
        // Closed, so that the next key reaches the main window.
        for (const unsigned long window : after)
            if (mDisplay.Focus(window)) mDisplay.Keys("Escape");
        ASSERT_TRUE(WaitUntil([&] { return OtherWindows().empty(); }));
    }
}

// The Print button of the Standard toolbar (its fourth) has nothing to print until an editor
// opens; with a netlist opened in one (Ctrl+O), it opens the print dialog, as File > Print and
// Ctrl+P do.
TEST_F(DesktopTest, ThePrintButtonOfTheToolbarPrintsANetlistOpenedLater) {
    const fs::path netlist = WriteNetlist("divider.sp", kDivider);
    ASSERT_TRUE(Start()) << mWorkbench.Output();
    RoundTrip();
    testsupport::TXImage image;
    const std::optional<TToolbarBoxes> boxes = ToolbarBoxes(&image);
    ASSERT_TRUE(boxes) << "no boxes in the toolbars";
    const std::vector<int> buttons = FindToolbarButtons(image, boxes->y, boxes->engineX);
    ASSERT_GE(buttons.size(), 4u);

    ASSERT_TRUE(PressInMain("ctrl+o"));
    const unsigned long open = WaitForOneOtherWindow();
    ASSERT_NE(open, 0u) << "not one dialog: " << OtherTitles();
    ASSERT_TRUE(mDisplay.Focus(open));
    ASSERT_TRUE(mDisplay.Type(netlist.string()));
    ASSERT_TRUE(mDisplay.Keys("Return"));
    ASSERT_TRUE(WaitUntil(
        [&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }));
    RoundTrip();

    ASSERT_TRUE(mDisplay.Click(buttons[3], boxes->y));
    const unsigned long dialog = WaitForOneOtherWindow();
    ASSERT_NE(dialog, 0u) << "not one dialog: " << OtherTitles();
    EXPECT_EQ(mDisplay.Title(dialog), "Print");
    ASSERT_TRUE(mDisplay.Focus(dialog));
    ASSERT_TRUE(mDisplay.Keys("Escape"));
    EXPECT_TRUE(WaitUntil([&] { return OtherWindows().empty(); }));
}

// After a bias-point run, the job's context menu offers under Open Results only the results that
// exist: the netlist, the operating point and the log, not the assert, measure, Monte Carlo and
// CSV results the run did not write. Up from the first of them wraps to the last one enabled,
// the log, and Enter opens it in an editor.
TEST_F(DesktopTest, OpenResultsOffersOnlyTheResultsThatExist) {
    const fs::path netlist = WriteNetlist("divider.sp", kDivider);
    ASSERT_TRUE(Start({netlist.string()})) << mWorkbench.Output();
    ASSERT_TRUE(WaitUntil(
        [&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }));
    ASSERT_TRUE(PressInMain("F5"));
    ASSERT_TRUE(WaitUntil([&] { return Jobs().find("<td>finished</td>") != std::string::npos; },
                          testsupport::kPatience))
        << Jobs();
    ASSERT_TRUE(fs::exists(mWorkbench.Work() / "divider" / "divider.log"));
    ASSERT_FALSE(fs::exists(mWorkbench.Work() / "divider" / "divider.csv"));
    RoundTrip();

    const std::optional<std::pair<int, int>> row = FirstJobRow();
    ASSERT_TRUE(row) << "no job list";
    ASSERT_TRUE(mDisplay.Click(row->first, row->second, 3));
    ASSERT_NE(WaitForOneOtherWindow(), 0u) << "no context menu: " << OtherTitles();
    // From the bottom, every entry up to Open Results is enabled for a finished job: Docking view,
    // Hide, Delete Results, the three folder entries, Compare Results, Open Results.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(mDisplay.Keys("Up"));
    ASSERT_TRUE(mDisplay.Keys("Right"));
    ASSERT_TRUE(mDisplay.Keys("Up"));
    ASSERT_TRUE(mDisplay.Keys("Return"));
    EXPECT_TRUE(WaitUntil([&] {
        return mDisplay.Title(MainWindow()).find("divider.log") != std::string::npos;
    })) << mDisplay.Title(MainWindow());
}

// Escape closes an open menu, of the menu bar and the job list's context menu alike, and does
// nothing else: no window comes, and the frame's Escape command, which clears an editor's
// selection, does not run while a menu has the keyboard, so Ctrl+C then copies all the netlist.
TEST_F(DesktopTest, EscapeClosesAnOpenMenuAndRunsNothingElse) {
    const fs::path netlist = WriteNetlist("divider.sp", kDivider);
    ASSERT_TRUE(Start()) << mWorkbench.Output();
    // A job in the list; then the netlist in an editor in front of the job's status view.
    const std::string id = mWorkbench.Submit("netlist=" + netlist.string() + "\n");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(mWorkbench.WaitForJobEnd(id), "finished") << Jobs();
    ASSERT_EQ(mWorkbench.Post("?show", "file=" + netlist.string() + "\n").status, 202);
    ASSERT_TRUE(WaitUntil(
        [&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }));
    RoundTrip();
    const std::optional<std::pair<int, int>> row = FirstJobRow();
    ASSERT_TRUE(row) << "no job list";
    const std::optional<testsupport::TXGeometry> main = mDisplay.Geometry(MainWindow());
    ASSERT_TRUE(main);
    ASSERT_TRUE(PressInMain("ctrl+a"));

    const struct {
        const char* menu;
        std::function<bool()> open;
    } menus[] = {
        {"the Edit menu of the menu bar", [&] { return PressInMain("alt+e"); }},
        {"the job list's context menu", [&] { return mDisplay.Click(row->first, row->second, 3); }},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        ASSERT_TRUE(m.open());
        const unsigned long menu = WaitForOneOtherWindow();
        ASSERT_NE(menu, 0u) << "not one menu: " << OtherTitles();
        ASSERT_TRUE(mDisplay.Keys("Escape"));
        const bool closed = WaitUntilClosed(menu);
        EXPECT_TRUE(closed) << "the menu is still open";
        // Left open, it is closed by a click beside it, on the status bar, for the next case.
        if (!closed) {
            ASSERT_TRUE(mDisplay.Click(main->x + 5, main->y + main->height - 5));
            ASSERT_TRUE(WaitUntilClosed(menu));
        }
        RoundTrip();
        EXPECT_TRUE(OtherWindows().empty()) << "a window came: " << OtherTitles();
    }

    ASSERT_TRUE(PressInMain("ctrl+c"));
    RoundTrip();
    std::string copied = mDisplay.ClipboardText();
    std::erase(copied, '\r');
    EXPECT_EQ(copied, kDivider) << "the selection did not stay";
}

// Notices asked for together, here by a peer's show requests naming files that are not there,
// come one at a time as the person answers them: each is the only window besides the main
// window until Enter closes it, and then the next one comes.
TEST_F(DesktopTest, NoticesAskedForTogetherComeOneAtATime) {
    ASSERT_TRUE(Start()) << mWorkbench.Output();
    constexpr int kNotices = 20;
    for (int i = 0; i < kNotices; ++i) {
        const fs::path missing = mWorkbench.Work() / ("missing" + std::to_string(i) + ".sp");
        ASSERT_EQ(mWorkbench.Post("?show", "file=" + missing.string() + "\n").status, 202);
    }
    for (int i = 0; i < kNotices; ++i) {
        SCOPED_TRACE(i);
        const unsigned long box = WaitForOneOtherWindow();
        ASSERT_NE(box, 0u) << "not one box: " << OtherTitles();
        RoundTrip();
        ASSERT_EQ(OtherWindows(), std::vector<unsigned long>{box})
            << "more at once: " << OtherTitles();
        ASSERT_TRUE(mDisplay.Focus(box));
        ASSERT_TRUE(mDisplay.Keys("Return"));
        ASSERT_TRUE(WaitUntilClosed(box));
    }
    RoundTrip();
    EXPECT_TRUE(OtherWindows().empty()) << "a notice too many: " << OtherTitles();
}

// The engine box chooses the command-line simulator; then the concurrency box, greyed before,
// opens and chooses min(4, hardware threads) runs at once, and that many simulator processes
// run together while the next job waits.
TEST_F(DesktopTest, TheToolbarBoxesChooseTheCommandLineSimulatorAndParallelRuns) {
    ASSERT_TRUE(Start()) << mWorkbench.Output();
    const int runs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const std::optional<TToolbarBoxes> boxes = ToolbarBoxes();
    ASSERT_TRUE(boxes) << "no boxes in the toolbars";

    // Sequential runs: the concurrency box is greyed and opens no list.
    ASSERT_TRUE(mDisplay.Click(boxes->concurrencyX, boxes->y));
    RoundTrip();
    EXPECT_TRUE(OtherWindows().empty()) << "the greyed box opened";

    // The engine box opens its list; one down from "Sequential" is "Concurrent".
    ASSERT_TRUE(mDisplay.Click(boxes->engineX, boxes->y));
    const unsigned long engineList = WaitForOneOtherWindow();
    ASSERT_NE(engineList, 0u) << "the engine box opens no list";
    ASSERT_TRUE(mDisplay.Keys("Down"));
    ASSERT_TRUE(mDisplay.Keys("Return"));
    ASSERT_TRUE(WaitUntil([&] { return OtherWindows().empty(); }));

    ASSERT_TRUE(mDisplay.Click(boxes->concurrencyX, boxes->y));
    const unsigned long concurrencyList = WaitForOneOtherWindow();
    ASSERT_NE(concurrencyList, 0u) << "the concurrency box still opens no list";
    for (int i = 1; i < runs; ++i)
        ASSERT_TRUE(mDisplay.Keys("Down"));
    ASSERT_TRUE(mDisplay.Keys("Return"));
    ASSERT_TRUE(WaitUntil([&] { return OtherWindows().empty(); }));

    // Runs that last until they are stopped.
    std::vector<std::string> ids;
    for (int i = 0; i <= runs; ++i) {
        const fs::path netlist = WriteNetlist("slow" + std::to_string(i) + ".sp",
                                              "Slow\n*#standin delay=600000\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
        ids.push_back(mWorkbench.Submit("netlist=" + netlist.string() + "\n"));
        ASSERT_FALSE(ids.back().empty());
    }
    EXPECT_TRUE(WaitUntil([&] { return RunningSimulators() == runs; }, testsupport::kPatience))
        << RunningSimulators() << " simulators, not " << runs;
    EXPECT_EQ(mWorkbench.JobStatus(ids.back()).first, "queued") << "the limit holds";
    EXPECT_EQ(RunningSimulators(), runs);

    for (const std::string& id : ids)
        mWorkbench.Get("?stop&id=" + id);
    EXPECT_TRUE(WaitUntil([&] { return RunningSimulators() == 0; }, testsupport::kPatience));
}

// Enlarged, the main window's job list fills its bar but for the bar's margins.
TEST_F(DesktopTest, TheJobListFillsItsBarWhenTheWindowIsEnlarged) {
    ASSERT_TRUE(Start()) << mWorkbench.Output();
    const unsigned long main = MainWindow();
    const int width = 1200;
    ASSERT_TRUE(mDisplay.Resize(main, width, 900));
    ASSERT_TRUE(WaitUntil([&] {
        const auto geometry = mDisplay.Geometry(main);
        return geometry && geometry->width == width;
    }));
    // The list's empty rows are the window colour; the bar around it is not.
    auto listRight = [&]() {
        const testsupport::TXImage image = mDisplay.Capture(main);
        const int x = 20;
        for (int y = image.height - 1; y > image.height / 2; --y) {
            if (image.At(x, y) != 0xFFFFFF) continue;
            int right = x;
            while (right + 1 < image.width && image.At(right + 1, y) == 0xFFFFFF) ++right;
            return right;
        }
        return -1;
    };
    int right = -1;
    EXPECT_TRUE(WaitUntil([&] { return (right = listRight()) >= width - 20; }, testsupport::kPatience))
        << "the list ends at " << right << " in a window " << width << " wide";
}

// A simulator error in an in-process run ends the job as failed and the workbench goes on. The
// in-process engine shows the error in a box when the report reaches it while the run is still
// under way, and otherwise ends the job through the failure report, which its log records; which
// of the two comes depends on the machine's load, and the log tells which came. A box that is due
// comes, alone, and Enter closes it; without one due, none comes.
TEST_F(DesktopTest, ASimulatorErrorFailsTheJobAndItsBoxClosesWithEnter) {
    constexpr char kError[] = "the circuit has no ground";
    const fs::path netlist = WriteNetlist("broken.sp", std::string("Broken\n*#standin fail=") +
                                                           kError + "\nR1 a b 1k\n.op\n.end\n");
    ASSERT_TRUE(Start({netlist.string()})) << mWorkbench.Output();
    ASSERT_TRUE(WaitUntil([&] { return mDisplay.Title(MainWindow()).find("broken.sp") != std::string::npos; }));

    ASSERT_TRUE(PressInMain("F5"));
    ASSERT_TRUE(WaitUntil([&] { return Jobs().find("<td>failed</td>") != std::string::npos; },
                          testsupport::kPatience))
        << Jobs();
    // The simulator reports its error before it signals its end: the record of the report, when
    // there is one, is written before the job is shown failed.
    const std::string log =
        testsupport::ReadWholeFile(mWorkbench.DataHome() / "Quorin_EDA" / "Logs" / "EngineDll.log");
    const bool reported = log.find(std::string("failed : ") + kError) != std::string::npos;
    RecordProperty("box", reported ? "not due" : "due");
    if (!reported) {
        const unsigned long box = WaitForOneOtherWindow();
        ASSERT_NE(box, 0u) << "the error's box is due: " << OtherTitles() << "\n" << log;
        EXPECT_EQ(mWorkbench.VisibleBoxes().size(), 1u) << "a message box: " << OtherTitles();
        ASSERT_TRUE(mDisplay.Focus(box));
        ASSERT_TRUE(mDisplay.Keys("Return"));
        EXPECT_TRUE(WaitUntil([&] { return OtherWindows().empty() && mWorkbench.VisibleBoxes().empty(); }));
    }
    RoundTrip();
    EXPECT_TRUE(OtherWindows().empty())
        << (reported ? "no box is due: " : "after the box: ") << OtherTitles();
    EXPECT_FALSE(mWorkbench.Ended()) << mWorkbench.Output();
    EXPECT_EQ(mWorkbench.Get("?status&id=0").status, 200) << "the workbench answers";
}

// A termination signal (a logout, `kill`) ends the program alike whatever loop runs when it
// comes: the main window's, a modal dialog's, a box's, or the wait for the runs after the user
// chose to close with one under way. Each time the run of a simulator that has stopped answering
// ends, the list is saved with its job, and the program ends with 0.
TEST_F(DesktopTest, ATerminationSignalEndsTheProgramAlikeFromEveryLoop) {
    const fs::path netlist = WriteNetlist("divider.sp", kDivider);
    const fs::path hanging =
        WriteNetlist("hanging.sp", "Hanging\n*#standin hang=1\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    mWorkbench.SetProfileInt("SimulationOptions", "EngineType", 1);
    // Runs once it stops answering: its analysis is done, and it waits for nothing but its end.
    const auto run = [&] {
        const std::string id = mWorkbench.Submit("netlist=" + hanging.string() + "\n");
        return !id.empty() &&
               WaitUntil(
                   [&] {
                       return RunningSimulators() == 1 &&
                              mWorkbench.JobStatus(id) == std::pair<std::string, std::string>(
                                                              "running", "Simulation completed");
                   },
                   testsupport::kPatience);
    };
    const auto oneWindowTitled = [&](const std::string& title) {
        const unsigned long window = WaitForOneOtherWindow();
        return window != 0 && mDisplay.Title(window) == title;
    };
    const struct {
        const char* loop;
        std::function<bool()> enter;
    } loops[] = {
        {"the main window's", [&] { return run(); }},
        // The job starts while the dialog waits: once started, its status view would take the
        // keys from the editor.
        {"a modal dialog's",
         [&] { return PressInMain("ctrl+g") && oneWindowTitled("Go To Line") && run(); }},
        {"a box's",
         [&] {
             return mWorkbench
                            .Post("?show",
                                  "file=" + (mWorkbench.Work() / "missing.sp").string() + "\n")
                            .status == 202 &&
                    WaitForOneOtherWindow() != 0 && mWorkbench.VisibleBoxes().size() == 1 && run();
         }},
        {"the wait for the runs",
         [&] {
             if (!run() || !PressInMain("alt+f") || !mDisplay.Keys("x")) return false;
             // Closing with a run under way asks first; yes, and the wait for the run begins.
             const unsigned long question = WaitForOneOtherWindow();
             return question != 0 && mDisplay.Focus(question) && mDisplay.Keys("Return") &&
                    WaitUntil([&] {
                        const std::vector<unsigned long> windows = OtherWindows();
                        return windows.size() == 1 &&
                               mDisplay.Title(windows.front()) == "Simulation Manager";
                    });
         }},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.loop);
        fs::remove(mWorkbench.JobList());
        ASSERT_TRUE(Start({netlist.string()})) << mWorkbench.Output();
        ASSERT_TRUE(WaitUntil(
            [&] { return mDisplay.Title(MainWindow()).find("divider.sp") != std::string::npos; }));
        ASSERT_TRUE(loop.enter()) << OtherTitles() << "\n" << Jobs();
        const std::vector<pid_t> simulators = Simulators();

        mWorkbench.Signal(SIGTERM);
        EXPECT_EQ(mWorkbench.Wait(), 0) << mWorkbench.Output();
        for (const pid_t simulator : simulators) {
            EXPECT_TRUE(WaitUntil([&] { return Gone(simulator); }))
                << "simulator " << simulator << " is left";
            if (!Gone(simulator)) kill(simulator, SIGKILL);
        }
        EXPECT_EQ(testsupport::StoredJobCount(mWorkbench.JobList()), 1u);
    }
}

// Help from the keyboard: F1 and Help > Examples Guide hand the documents beside the program to the
// desktop's opener, which gets each by its host path, and no box comes.
TEST_F(DesktopTest, HelpHandsItsDocumentsToTheDesktopsOpener) {
    const fs::path bin = mWorkbench.Work() / "bin";
    const fs::path opened = mWorkbench.Work() / "opened.txt";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    mWorkbench.SetEnvironment("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    ASSERT_TRUE(Start()) << mWorkbench.Output();
    const std::string docs = fs::canonical(VARKON_BIN_DIR).string() + "/docs/";
    auto openedLines = [&] {
        std::vector<std::string> lines;
        std::ifstream in(opened);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    // Each wait ends with the opener's record or with the box that says why it was not asked.
    ASSERT_TRUE(PressInMain("F1"));
    WaitUntil([&] { return openedLines().size() == 1 || !OtherWindows().empty(); });
    EXPECT_EQ(openedLines(), std::vector<std::string>{docs + "varkon_useref.pdf"}) << OtherTitles();
    ASSERT_TRUE(OtherWindows().empty()) << OtherTitles();

    // The Help menu by its key; up from its first item past About and the two web pages.
    ASSERT_TRUE(PressInMain("alt+h"));
    ASSERT_NE(WaitForOneOtherWindow(), 0u) << "no Help menu: " << OtherTitles();
    for (const char* key : {"Up", "Up", "Up", "Up", "Return"})
        ASSERT_TRUE(mDisplay.Keys(key));
    WaitUntil([&] { return openedLines().size() == 2 || mWorkbench.VisibleBoxes().size() == 1; });
    EXPECT_EQ(openedLines(), (std::vector<std::string>{docs + "varkon_useref.pdf",
                                                       docs + "quorin_examples_guide.pdf"}))
        << OtherTitles();
    RoundTrip();
    EXPECT_TRUE(mWorkbench.VisibleBoxes().empty()) << OtherTitles();
}

} // namespace
