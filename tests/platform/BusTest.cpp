// The per-user bus between processes: the shared name table, posts, broadcasts and the window
// queries against the stand-in sibling program, dead endpoints, refused folders, malformed
// records and peers of another account.
#include "platform/mfc/Frame.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/platform/PeerProcess.h"
#include "tests/support/Patience.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TPeerProcess;
using testsupport::WaitUntil;

// SetUp registers this name, and peers get it on their command lines, so both sides map it to the
// same registered number.
constexpr char kTestMessage[] = "VarkonBusTestMessage";

struct TReceived {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Receives the messages for the handle SetUp registers, records each one and answers 0 to all.
class TRecordingWindow final : public win::TWindowTarget {
public:
    std::vector<TReceived> received;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        received.push_back({message, wParam, lParam});
        return 0;
    }
    // True once a recorded message matches both number and wParam; lParam is checked separately
    // where a test needs it.
    bool Has(UINT message, WPARAM wParam) const {
        for (const TReceived& r : received)
            if (r.message == message && r.wParam == wParam) return true;
        return false;
    }
};

// Pumps the calling thread's queue until the predicate holds (false after the safety limit).
bool PumpUntil(const std::function<bool()>& predicate) {
    return WaitUntil([&] {
        MSG msg;
        // Bus messages reach mWindow only through this thread's queue, so they are delivered only
        // while it is pumped.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        return predicate();
    });
}

// Formats a handle as 0x followed by lower-case hex, the form handed to peers with --post.
std::string Hex(HWND hWnd) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hWnd)));
    return text;
}

class BusTest : public ::testing::Test {
protected:
    // Every test starts the bus and registers mWindow. Its record gets a class name and the title
    // "Bus Test Window", which later tests look for among listed windows.
    void SetUp() override {
        ASSERT_TRUE(win::gStartBus());
        mFolder = *win::gBusFolder();
        mnMessage = RegisterWindowMessageA(kTestMessage);
        ASSERT_NE(mnMessage, 0u);
        mhWnd = win::gRegisterWindow(&mWindow, true);
        ASSERT_NE(mhWnd, nullptr);
        win::gSetWindowRecord(mhWnd, u"VarkonTestFrame", u"Bus Test Window", true, true);
    }
    void TearDown() override {
        // Teardown runs in reverse order of SetUp: the window goes before the bus stops.
        win::gUnregisterWindow(mhWnd);
        win::gStopBus();
    }
    std::string LogPath(const std::string& name) const {
        // Peer logs are written under TMPDIR so that failing expectations can print them.
        return std::string(std::getenv("TMPDIR")) + "/" + name + ".log";
    }

    std::string mFolder;
    UINT mnMessage = 0;
    TRecordingWindow mWindow;
    HWND mhWnd = nullptr;
};

// Two peers register the same three names, the second in reverse order and a different case, and
// each logs the number it got. Every logged number must equal the one this process gets, so one
// name maps to one number whatever the case and whoever registers first.
TEST_F(BusTest, NamesGetTheSameNumbersInEveryProcessWhateverTheOrder) {
    // The same names in the other order and spelling: case does not count.
    struct TName {
        const char* first;
        const char* second;
    };
    const TName names[] = {{"Zeta.One", "zeta.one"}, {"Alpha.Two", "ALPHA.TWO"}, {"Mid.Three", "mid.three"}};
    std::vector<std::string> firstArgs{"--no-window", "--lifetime", "0"};
    std::vector<std::string> secondArgs = firstArgs;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        firstArgs.insert(firstArgs.end(), {"--register", names[i].first});
        // The second peer takes the names from the last one back.
        secondArgs.insert(secondArgs.end(), {"--register", names[std::size(names) - 1 - i].second});
    }
    TPeerProcess first("plexar64.exe", firstArgs, LogPath("first"));
    EXPECT_EQ(first.Wait(), 0);
    TPeerProcess second("gravlin64.exe", secondArgs, LogPath("second"));
    EXPECT_EQ(second.Wait(), 0);
    for (const TName& name : names) {
        SCOPED_TRACE(name.first);
        char number[16];
        // The expected log line is "number", the name, then the number in hex and a newline, using
        // the number this process registered for the other spelling.
        std::snprintf(number, sizeof number, " 0x%X\n", RegisterWindowMessageA(name.second));
        EXPECT_NE(first.Log().find(std::string("number ") + name.first + number), std::string::npos)
            << first.Log();
        EXPECT_NE(second.Log().find(std::string("number ") + name.second + number), std::string::npos)
            << second.Log();
    }
}

// A peer broadcasts to every window and posts to mhWnd. This side then checks that both arrived,
// queries the peer's window through the bus and posts back to it.
TEST_F(BusTest, PostsBroadcastsAndWindowQueriesReachAnotherProcess) {
    TPeerProcess viewer("OndrelViewer64.exe",
                        {"-n", "--file", "amp.sp", "--broadcast", kTestMessage, "7", "9", "--post",
                         Hex(mhWnd), kTestMessage, "1", "2"},
                        LogPath("viewer"));
    ASSERT_TRUE(viewer.WaitForLog("posted 0x")) << viewer.Log();
    const HWND peer = reinterpret_cast<HWND>(viewer.Handle());
    ASSERT_NE(peer, nullptr);
    EXPECT_NE(peer, mhWnd);
    // Handles that travel on the bus lie at or above 0x40000000.
    EXPECT_GE(reinterpret_cast<UINT_PTR>(peer), 0x40000000u);

    // Both the broadcast (wParam 7) and the direct post (wParam 1) must reach the window.
    ASSERT_TRUE(PumpUntil([&] { return mWindow.Has(mnMessage, 7) && mWindow.Has(mnMessage, 1); }));
    for (const TReceived& r : mWindow.received)
        if (r.wParam == 1) {
            EXPECT_EQ(r.lParam, 2);
        }

    char text[256];
    // The return value is the title's length without the terminator.
    EXPECT_EQ(GetWindowTextA(peer, text, sizeof text), 36);
    EXPECT_STREQ(text, "Quorin Ondrel Viewer 2019.2 - amp.sp");
    // With a 7-byte buffer, six characters fit beside the terminator, and the return counts the
    // characters copied.
    EXPECT_EQ(GetWindowTextA(peer, text, 7), 6) << "cut to fit";
    EXPECT_STREQ(text, "Quorin");
    GetClassNameA(peer, text, sizeof text);
    EXPECT_STREQ(text, "QuorinPeerFrame");
    EXPECT_TRUE(IsWindow(peer));
    EXPECT_TRUE(IsWindowVisible(peer));
    EXPECT_TRUE(IsWindowEnabled(peer));
    std::vector<HWND> listed;
    EnumWindows([](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&listed));
    // Enumeration lists each top-level window once, this process's and the peer's alike.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), peer), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), mhWnd), 1);

    // This side posts; a send across processes arrives as a post and answers 0 at once.
    EXPECT_TRUE(PostMessage(peer, mnMessage, 5, 6));
    EXPECT_EQ(SendMessage(peer, mnMessage, 8, 0), 0);
    // This peer logs the message by its name, which it has from its own command line; in the FIFO
    // test a peer without the name logs the number.
    EXPECT_TRUE(viewer.WaitForLog("message VarkonBusTestMessage 5 6\n")) << viewer.Log();
    EXPECT_TRUE(viewer.WaitForLog("message VarkonBusTestMessage 8 0\n")) << viewer.Log();
    // Only registered numbers cross.
    EXPECT_FALSE(PostMessage(peer, WM_APP + 1, 3, 0));
    // 0xC000 + 0x3FF0 lies in the registered range but has no name registered, so it is refused
    // too.
    EXPECT_FALSE(PostMessage(peer, 0xC000 + 0x3FF0, 3, 0)) << "a number without a name";
}

// A killed peer cannot remove its socket and record. The next post to it fails and deletes both,
// after which the handle is no window and a broadcast still succeeds.
TEST_F(BusTest, AKilledPeerIsSkippedAndItsEndpointRemoved) {
    TPeerProcess layout("gravlin64.exe", {}, LogPath("layout"));
    ASSERT_TRUE(layout.WaitForLog("ready")) << layout.Log();
    const HWND peer = reinterpret_cast<HWND>(layout.Handle());
    const std::string socketPath = win::gBusSocketPath(peer);
    // The record sits beside the socket under the same stem: the socket path's last five
    // characters are replaced by ".rec".
    const std::string recordPath = socketPath.substr(0, socketPath.size() - 5) + ".rec";
    ASSERT_TRUE(fs::exists(recordPath));
    layout.Kill();
    ASSERT_TRUE(fs::exists(socketPath)) << "a killed process leaves its endpoint behind";

    EXPECT_FALSE(PostMessage(peer, mnMessage, 1, 0));
    EXPECT_FALSE(fs::exists(recordPath));
    EXPECT_FALSE(fs::exists(socketPath));
    EXPECT_FALSE(IsWindow(peer));
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, mnMessage, 4, 0)) << "a broadcast passes over it";
    char text[16];
    // Once the endpoint is gone, the title query copies nothing.
    EXPECT_EQ(GetWindowTextA(peer, text, sizeof text), 0);
}

// A peer pointed at a folder refuses to start the bus unless that folder is a real directory, not
// a symlink or a file, and is owned by the current user. On refusal it exits with code 2 and logs
// "bus refused".
TEST_F(BusTest, RefusedFoldersLeaveTheProgramAlone) {
    const fs::path base = fs::path(std::getenv("TMPDIR")) / "folders";
    fs::create_directories(base / "good");
    fs::permissions(base / "good", fs::perms::owner_all);
    fs::create_directory_symlink(base / "good", base / "link");
    std::ofstream(base / "file") << "not a folder";
    fs::create_directories(base / "foreign");
    // Only root can give the folder another owner; otherwise the loop skips that case.
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(chown((base / "foreign").c_str(), 65534, 65534), 0);
    }

    struct TCase {
        const char* name;
        bool bRefused;
    };
    const TCase cases[] = {{"good", false}, {"link", true}, {"file", true}, {"foreign", true}};
    for (const TCase& c : cases) {
        if (std::string(c.name) == "foreign" && !bRoot) continue; // needs another owner
        SCOPED_TRACE(c.name);
        TPeerProcess peer("marsten64.exe", {"--lifetime", "0"}, LogPath(std::string("folder-") + c.name),
                          {"VARKON_BUS_DIR=" + (base / c.name).string()});
        EXPECT_EQ(peer.Wait(), c.bRefused ? 2 : 0);
        EXPECT_EQ(peer.Log().find("bus refused") != std::string::npos, c.bRefused) << peer.Log();
    }
    // A refused peer must create nothing in the foreign folder. Without root that folder was never
    // handed to a peer, so it is empty anyway.
    EXPECT_TRUE(fs::is_empty(base / "foreign")) << "nothing is made in a refused folder";
}

// A folder whose path leaves no room in a socket's address (107 bytes) for its endpoints' names
// still carries messages between two programs.
TEST_F(BusTest, AFolderOfAnyLengthCarriesMessages) {
    const fs::path folder = fs::path(std::getenv("TMPDIR")) / std::string(200, 'b');
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const std::vector<std::string> bus{"VARKON_BUS_DIR=" + folder.string()};
    TPeerProcess listener("plexar64.exe", {"--register", kTestMessage, "--lifetime", "60"},
                          LogPath("long-listener"), bus);
    // The listener either gets ready or refuses the folder; the handle check below tells which and
    // prints the log.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string log = listener.Log();
        return log.find("ready") != std::string::npos ||
               log.find("bus refused") != std::string::npos;
    }));
    const HWND hWnd = reinterpret_cast<HWND>(listener.Handle());
    ASSERT_NE(hWnd, nullptr) << listener.Log();
    // The sender uses the same long folder, posts to the listener's handle and must log " ok".
    TPeerProcess sender(
        "marsten64.exe",
        {"--no-window", "--post", Hex(hWnd), kTestMessage, "7", "8", "--lifetime", "0"},
        LogPath("long-sender"), bus);
    EXPECT_EQ(sender.Wait(), 0);
    EXPECT_NE(sender.Log().find(" ok"), std::string::npos) << sender.Log();
    EXPECT_TRUE(listener.WaitForLog(std::string("message ") + kTestMessage + " 7 8"))
        << listener.Log();
}

// One record straight to the socket; true when the receiver closed the connection afterwards.
bool ClosedAfter(const std::string& socketPath, const std::string& packet) {
    const int fd = win::gBusConnect(socketPath, false);
    if (fd < 0) return false;
    // MSG_NOSIGNAL keeps a receiver that has already closed from raising SIGPIPE in the test
    // process.
    if (!packet.empty()) send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    // The receive waits at most 30 seconds, so a receiver that keeps the connection open fails the
    // case instead of hanging the test.
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    const ssize_t n = recv(fd, &byte, 1, 0);
    close(fd);
    // recv returns 0 only when the other side closes in order; a timeout or error gives -1 and a
    // delivered byte gives 1, and neither counts.
    return n == 0;
}

// Builds a raw record whose size field holds the name length plus sizeDelta, so a nonzero delta
// makes the field disagree with the bytes actually sent. The header goes out as its in-memory
// bytes, followed by the name.
std::string Packet(std::uint32_t magic, std::uint32_t kind, std::uint32_t number, const std::string& name,
                   std::uint64_t wParam, long sizeDelta = 0) {
    win::TBusRecordHeader header{magic, kind, number,
                                 static_cast<std::uint32_t>(static_cast<long>(name.size()) + sizeDelta),
                                 wParam, 0, 0};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + name;
}

// Each malformed record must make the receiver close the connection without delivering anything. A
// final well-formed record must then be the only message the window recorded.
TEST_F(BusTest, MalformedRecordsAreDroppedAndTheReceiverGoesOn) {
    const std::string socketPath = win::gBusSocketPath(mhWnd);
    const UINT other = RegisterWindowMessageA("VarkonBusOtherMessage");
    const std::string header(sizeof(win::TBusRecordHeader), '\0');
    struct TCase {
        const char* what;
        std::string packet;
    };
    const TCase cases[] = {
        {"short", Packet(win::kBusMagic, win::kBusKindMessage, mnMessage, kTestMessage, 11).substr(0, 20)},
        {"over 64 KiB", Packet(win::kBusMagic, win::kBusKindMessage, mnMessage,
                               std::string(win::kBusMaxPayload + 1, 'x'), 12)},
        {"unknown kind", Packet(win::kBusMagic, 77, mnMessage, kTestMessage, 13)},
        {"wrong magic", Packet(0x12345678, win::kBusKindMessage, mnMessage, kTestMessage, 14)},
        {"size field", Packet(win::kBusMagic, win::kBusKindMessage, mnMessage, kTestMessage, 15, 3)},
        {"name of another number", Packet(win::kBusMagic, win::kBusKindMessage, other, kTestMessage, 16)},
        {"number outside the range", Packet(win::kBusMagic, win::kBusKindMessage, WM_APP + 5, kTestMessage, 17)},
        {"no name", Packet(win::kBusMagic, win::kBusKindMessage, mnMessage, "", 18)},
        {"silence", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(ClosedAfter(socketPath, c.packet));
    }
    const std::string good = Packet(win::kBusMagic, win::kBusKindMessage, mnMessage, kTestMessage, 99);
    // The good record goes over a fresh connection that is closed right after sending.
    const int fd = win::gBusConnect(socketPath, false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
    close(fd);
    ASSERT_TRUE(PumpUntil([&] { return mWindow.Has(mnMessage, 99); }));
    ASSERT_EQ(mWindow.received.size(), 1u) << "none of the malformed records was delivered";
}

// Only root can run a sender under another account. The folder and socket are opened to everyone,
// so only the check of the peer's credentials can keep the message out.
TEST_F(BusTest, AnotherAccountDeliversNothingEvenThroughOpenedPermissions) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sender under another account";
    const std::string socketPath = win::gBusSocketPath(mhWnd);
    // Opened after the bus started: only the peer's credentials stand in the way now.
    chmod(mFolder.c_str(), 0711);
    chmod(socketPath.c_str(), 0666);
    // reach.Path() is what the foreign sender is given instead of the socket path.
    const testsupport::TInheritedFolder reach(socketPath);
    ASSERT_TRUE(reach.Open());
    const std::string number = std::to_string(mnMessage);
    TPeerProcess foreign("plexar64.exe", {"--raw", reach.Path(), number, kTestMessage, "11", "0"},
                         LogPath("foreign"), {},
                         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(foreign.Wait(), 0) << "it reached the socket";
    TPeerProcess own("plexar64.exe", {"--raw", socketPath, number, kTestMessage, "22", "0"},
                     LogPath("own"));
    EXPECT_EQ(own.Wait(), 0);
    // The own message (22) was sent after the foreign one (11), so once 22 has arrived, 11 has had
    // its chance to arrive as well.
    ASSERT_TRUE(PumpUntil([&] { return mWindow.Has(mnMessage, 22); }));
    EXPECT_FALSE(mWindow.Has(mnMessage, 11));
}

// A framework window's record follows its title, visibility and enabled state, as other
// processes read it, and is written only when one of them changes.
TEST_F(BusTest, AFrameworkWindowsRecordFollowsWhatItShows) {
    test::gEnsureQtApplication();
    CWnd frame;
    ASSERT_TRUE(frame.Create(nullptr, "Varkon 2019.2", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
    const HWND hWnd = frame.GetSafeHwnd();
    ASSERT_GE(reinterpret_cast<UINT_PTR>(hWnd), 0x40000000u) << "a handle of the bus";
    const std::string socketPath = win::gBusSocketPath(hWnd);
    const std::string recordPath = socketPath.substr(0, socketPath.size() - 5) + ".rec";
    auto record = [&] { return testsupport::ReadWholeFile(recordPath); };
    // The record holds text lines, each a key, a space and a value.
    EXPECT_NE(record().find("title Varkon 2019.2\n"), std::string::npos) << record();
    EXPECT_NE(record().find("visible 0\n"), std::string::npos) << record();
    EXPECT_NE(record().find("class CWnd\n"), std::string::npos) << record();
    // Every change is in the record by the time the call returns, since the checks follow at once.
    frame.ShowWindow(SW_SHOW);
    EXPECT_NE(record().find("visible 1\n"), std::string::npos) << record();
    frame.SetWindowText("Varkon 2019.2 - amp.sp");
    EXPECT_NE(record().find("title Varkon 2019.2 - amp.sp\n"), std::string::npos) << record();
    frame.EnableWindow(FALSE);
    EXPECT_NE(record().find("enabled 0\n"), std::string::npos) << record();
    // The record is rewritten in place: a mark put into the file stays while events change
    // nothing, and a change writes over it.
    auto inode = [&] {
        struct stat st {};
        return ::stat(recordPath.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t claimed = inode();
    ASSERT_NE(claimed, ino_t(0));
    std::string marked = record();
    const std::size_t title = marked.find("amp.sp");
    ASSERT_NE(title, std::string::npos);
    marked.replace(title, 6, "AMP.sp");
    // Written over the file without truncating; the marked text is the same size, so the file
    // keeps its length and inode.
    std::fstream(recordPath, std::ios::in | std::ios::out | std::ios::binary) << marked;
    frame.SetWindowText("Varkon 2019.2 - amp.sp");
    frame.ShowWindow(SW_SHOW);
    // A direct record update with the current class, title and visible and enabled states also
    // counts as no change.
    win::gSetWindowRecord(hWnd, u"CWnd", u"Varkon 2019.2 - amp.sp", true, false);
    EXPECT_NE(record().find("AMP.sp"), std::string::npos) << "nothing changed, nothing written";
    frame.SetWindowText("Varkon 2019.2 - amp2.sp");
    EXPECT_NE(record().find("title Varkon 2019.2 - amp2.sp\n"), std::string::npos) << record();
    // A shorter record leaves nothing of the longer one behind its sum.
    frame.SetWindowText("V");
    const std::string shorter = record();
    const std::size_t sum = shorter.find("\nsum ");
    ASSERT_NE(sum, std::string::npos) << shorter;
    // The file ends right after the sum line: "sum ", 16 characters and a newline. So the rewrite
    // cut off the rest of the longer record.
    EXPECT_EQ(shorter.size(), sum + std::strlen("\nsum ") + 16 + 1) << shorter;
    EXPECT_NE(shorter.find("title V\n"), std::string::npos) << shorter;
    EXPECT_EQ(inode(), claimed) << "the file of the claim throughout";
    frame.DestroyWindow();
    EXPECT_FALSE(std::filesystem::exists(recordPath)) << "the endpoint goes with the window";
    test::gFlushDeletes();
}

// Another process's record is read whole or not at all: a write met half done fails its sum; the
// tail a longer record left behind the sum is not read; a record without a sum, as whole-file
// writers left them, is read as before.
TEST_F(BusTest, ARecordIsReadWholeOrNotAtAll) {
    TPeerProcess viewer("OndrelViewer64.exe", {"-n", "--file", "amp.sp"}, LogPath("viewer"));
    ASSERT_TRUE(viewer.WaitForLog("ready")) << viewer.Log();
    const HWND peer = reinterpret_cast<HWND>(viewer.Handle());
    const std::string socketPath = win::gBusSocketPath(peer);
    const std::string recordPath = socketPath.substr(0, socketPath.size() - 5) + ".rec";
    const std::string written = testsupport::ReadWholeFile(recordPath);
    const std::size_t sum = written.find("\nsum ");
    ASSERT_NE(sum, std::string::npos) << written;
    // body runs up to and including the newline before the sum line, which gives the record
    // without its sum.
    const std::string body = written.substr(0, sum + 1);
    std::string halfDone = written;
    // Changing one character of the title while keeping the sum imitates a write caught half done.
    halfDone.replace(halfDone.find("amp.sp"), 6, "amX.sp");
    std::string withoutSum = body;
    withoutSum.replace(withoutSum.find("amp.sp"), 6, "old.sp");

    struct TCase {
        const char* name;
        std::string text;
        const char* title; // null: no window is seen
    };
    const TCase cases[] = {
        {"as written", written, "Quorin Ondrel Viewer 2019.2 - amp.sp"},
        {"a longer record's tail", written + "title Quorin Ondrel Viewer 2019.2 - longer.sp\n", "Quorin Ondrel Viewer 2019.2 - amp.sp"},
        {"a write half done", halfDone, nullptr},
        {"the sum cut short", written.substr(0, written.size() - 5), nullptr},
        {"no sum", withoutSum, "Quorin Ondrel Viewer 2019.2 - old.sp"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(recordPath, std::ios::binary | std::ios::trunc) << c.text;
        char text[256] = "";
        // A record that fails its sum hides the window: IsWindow is false and no title is read.
        EXPECT_EQ(IsWindow(peer) != FALSE, c.title != nullptr);
        EXPECT_EQ(GetWindowTextA(peer, text, sizeof text) > 0, c.title != nullptr);
        if (c.title) {
            EXPECT_STREQ(text, c.title);
        }
        EXPECT_TRUE(fs::exists(recordPath)) << "an unreadable record of a living process stays";
    }
    // The peer's record is put back as the peer wrote it.
    std::ofstream(recordPath, std::ios::binary | std::ios::trunc) << written;
}

// Anything of this account may put a FIFO in the folder under a record's name. Listing windows,
// broadcasting and finding a window skip it at once and see the peers beside it; before, the open
// waited for a writer, and the GUI thread with it.
TEST_F(BusTest, AFifoUnderARecordsNameHoldsNothingUp) {
    TPeerProcess viewer("OndrelViewer64.exe", {"-n", "--file", "amp.sp"}, LogPath("viewer"));
    ASSERT_TRUE(viewer.WaitForLog("ready")) << viewer.Log();
    // The FIFO takes a name of the same form as a record's, so listing windows tries to open it.
    const std::string fifo = mFolder + "/w40000000.rec";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The broadcast and the listing run on another thread, so a hang shows up as a timeout here
    // instead of blocking the test.
    auto seen = std::async(std::launch::async, [&] {
        PostMessage(HWND_BROADCAST, mnMessage, 5, 6);
        std::vector<std::u16string> titles;
        for (const win::TBusWindow& w : win::gBusWindows())
            titles.push_back(w.title);
        return titles;
    });
    const bool bDone = seen.wait_for(testsupport::kPatience) == std::future_status::ready;
    if (!bDone) {
        // A writer lets the stuck open go on, so that the test can end.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        seen.wait();
        if (writer >= 0) close(writer);
    }
    ASSERT_TRUE(bDone) << "the FIFO held the listing";
    const auto titles = seen.get();
    EXPECT_NE(std::find(titles.begin(), titles.end(), u"Quorin Ondrel Viewer 2019.2 - amp.sp"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), u"Bus Test Window"), titles.end());
    // The viewer never registered the name: it logs the number.
    EXPECT_TRUE(viewer.WaitForLog("message " + std::to_string(mnMessage) + " 5 6\n")) << viewer.Log();
    unlink(fifo.c_str());
}

// A frame made as a child of another window (the status view's output pane) is no top-level
// window: other processes list only its parent, whose title it may share.
TEST_F(BusTest, AChildFrameIsNotListedAsATopLevelWindow) {
    test::gEnsureQtApplication();
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, "Varkon 2019.2", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
    parent.ShowWindow(SW_SHOW);
    // A frame belongs to its window: destroying the window deletes it.
    auto* child = new CFrameWnd;
    ASSERT_TRUE(child->CreateEx(0, nullptr, "Varkon 2019.2", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &parent, 0));
    // The child's widget is no window of its own, so among bus windows with this title only the
    // parent appears.
    EXPECT_FALSE(child->GetWidget()->isWindow());
    std::vector<HWND> listed;
    for (const win::TBusWindow& w : win::gBusWindows())
        if (w.title == u"Varkon 2019.2") listed.push_back(w.hWnd);
    EXPECT_EQ(listed, std::vector<HWND>{parent.GetSafeHwnd()});
    child->DestroyWindow();
    parent.DestroyWindow();
    test::gFlushDeletes();
}

} // namespace
