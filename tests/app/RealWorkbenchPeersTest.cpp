// The real program as its sibling programs meet it: the announcement a peer asks for again, the
// command server's port as its activity log names it, the version its window and pages name, the
// waveform viewer its registration names, and varkonopen starting it from a program folder whose
// name holds a blank.
#include "tests/support/RealWorkbench.h"

#include "foundation/RegistryAccess.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::TPeerProcess;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A peer's "pid" request repeats the start-up announcement to the schematic editor.
TEST(RealWorkbenchPeersTest, APidRequestRepeatsTheAnnouncementToTheSchematicEditor) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const std::string announced = workbench.AnnouncementLine();
    ASSERT_EQ(Count(workbench.ListenerLog(), announced), 1u) << workbench.ListenerLog();

    EXPECT_EQ(workbench.Get("?pid").status, 202);
    EXPECT_TRUE(WaitUntil([&] { return Count(workbench.ListenerLog(), announced) == 2; }))
        << workbench.ListenerLog();
    EXPECT_EQ(workbench.Get("?pid").status, 202);
    EXPECT_TRUE(WaitUntil([&] { return Count(workbench.ListenerLog(), announced) == 3; }))
        << workbench.ListenerLog();
}

// With the command server's port left to the system (VARKON_SERVER_PORT=0), a person finds the
// port it took in the job manager's activity log, beside the job-data server's: the port the
// peers are told, which answers.
TEST(RealWorkbenchPeersTest, TheActivityLogNamesThePortTheCommandServerTook) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const unsigned port = workbench.Port();
    ASSERT_NE(port, 0u);
    const std::string log =
        testsupport::ReadWholeFile((workbench.DataHome() / "Quorin_EDA/Logs/JobMgr.log").string());
    const std::string line = " INFO Command server listening on 127.0.0.1:" + std::to_string(port);
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_TRUE(log[at + line.size()] == '\n' || log[at + line.size()] == ' ') << log;
    EXPECT_NE(log.find(" INFO Job-data server listening on 127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(workbench.Get("?help").status, 200);
}

// The window title the siblings look for and the version row of the server's pages name the one
// version of the program.
TEST(RealWorkbenchPeersTest, TheWindowTitleAndTheServerPagesNameOneVersion) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    std::u16string title;
    for (const win::TBusWindow& window : workbench.Windows())
        if (window.className == u"TMainFrame") title = window.title;
    EXPECT_TRUE(title == u"Varkon 2019.2" || title.starts_with(u"Varkon 2019.2 - "))
        << CStringU(title).ToAnsi().GetString();
    const std::string row = "<tr><td>version</td><td>Varkon Linux 2019.2</td></tr>";
    const testsupport::THttpAnswer status = workbench.Get("?status&id=0");
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find(row), std::string::npos) << status.body;
    const testsupport::THttpAnswer prepare = workbench.Post("?prepare");
    EXPECT_EQ(prepare.status, 200);
    EXPECT_NE(prepare.body.find(row), std::string::npos) << prepare.body;
}

// The viewer's path the registration leaves for the schematic editor names a program that starts
// as the waveform viewer.
TEST(RealWorkbenchPeersTest, TheRegisteredViewerPathNamesTheViewer) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start({"-REGISTER"}, false));
    ASSERT_EQ(workbench.Wait(), 0) << workbench.Output();

    win::gSetRegistryFolder(workbench.RegistryFolder().string());
    CString path;
    const bool bRegistered =
        gRegGetString(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Plexar\\2019.02\\ondrel64\\", "Path", &path);
    win::gSetRegistryFolder("");
    ASSERT_TRUE(bRegistered);
    const std::optional<std::string> host = win::gHostPath(CStringU().FromAnsi(path).ToStdWString());
    ASSERT_TRUE(host) << path.GetString();
    ASSERT_TRUE(fs::is_regular_file(*host)) << *host;

    const std::string log = (workbench.Folder() / "viewer.log").string();
    TPeerProcess viewer(*host, {"--no-window", "--lifetime", "0"}, log);
    EXPECT_EQ(viewer.Wait(), 0);
    EXPECT_NE(viewer.Log().find("start viewer pid="), std::string::npos) << viewer.Log();
}

// Ends a process that is no child of the test (started by varkonopen) at the end of the scope.
struct TKillAtEnd {
    pid_t pid = 0;
    ~TKillAtEnd() {
        if (pid > 0) kill(pid, SIGKILL);
    }
};

// The program installed in "my apps" registers itself; with no instance running, varkonopen starts
// that program, and never "my" planted beside the folder, which a cut at the blank would name.
TEST(RealWorkbenchPeersTest, VarkonopenStartsTheRegisteredProgramFromAFolderWithABlank) {
    TRealWorkbench workbench;
    const fs::path installed = fs::temp_directory_path() / ("installed-" + std::to_string(getpid()));
    const fs::path apps = installed / "my apps";
    if (installed.string().find(' ') != std::string::npos)
        GTEST_SKIP() << "the temporary folder's path holds a blank of its own: " << installed;
    fs::remove_all(installed);
    fs::create_directories(apps);
    struct TRemove {
        fs::path folder;
        ~TRemove() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } removeInstalled{installed};
    // The program itself is a file of its own (it takes its folder from it); the rest beside it
    // may be links.
    for (const fs::directory_entry& entry : fs::directory_iterator(VARKON_BIN_DIR)) {
        const fs::path target = apps / entry.path().filename();
        if (entry.path().filename() != "varkon") {
            fs::create_symlink(entry.path(), target);
            continue;
        }
        std::error_code ec;
        fs::create_hard_link(entry.path(), target, ec);
        if (ec) fs::copy_file(entry.path(), target);
    }
    // A program that logs its start, planted where the cut would lead.
    fs::copy_file(fs::path(VARKON_BIN_DIR) / "plexar64.exe", installed / "my");

    workbench.SetProgram(apps / "varkon");
    ASSERT_TRUE(workbench.Start({"-REGISTER"}, false));
    ASSERT_EQ(workbench.Wait(), 0) << workbench.Output();

    const fs::path netlist = workbench.Work() / "x.sp";
    std::ofstream(netlist) << "* x\n.end\n";
    TPeerProcess open((apps / "varkonopen").string(), {netlist.string()}, workbench.PeerLogPath(),
                      workbench.Environment());
    EXPECT_EQ(open.Wait(), 0);
    TKillAtEnd started;
    WaitUntil([&] {
        for (const win::TBusWindow& window : win::gBusWindows())
            if (window.className == u"TMainFrame") started.pid = static_cast<pid_t>(window.processId);
        return started.pid != 0 || workbench.PeerLog().find("start ") != std::string::npos;
    });
    EXPECT_EQ(workbench.PeerLog().find("start "), std::string::npos) << workbench.PeerLog();
    ASSERT_NE(started.pid, 0) << workbench.PeerLog();
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(started.pid) + "/exe", ec), apps / "varkon");
}

} // namespace
