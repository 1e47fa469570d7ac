// Which installations of ngspice a protected run accepts: ngspice's library wherever the loader
// finds it, its folder counting as the system's, with the code models of the folder its init
// script loads them from, else of the folder "ngspice" beside it. ngspice's process is started
// directly, with the loader's variable that finds a copy of the library, as the simulator (which
// passes no such variable) cannot start it.
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/core/HostProtocol.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

using namespace protectedtest;
using namespace standintest;

constexpr char kSystemLibrary[] = "/usr/lib/x86_64-linux-gnu/libngspice.so.0";
constexpr char kSystemCodeModels[] = "/usr/lib/x86_64-linux-gnu/ngspice/";
// The data folder the system's library was built with, where its init script is.
constexpr std::string_view kDataFolder = "/usr/share/ngspice";

// What ngspice's process said in a protected run of `netlist`, started in its folder with the
// loader's search path `libraries`: its printed lines and its failure.
struct THostRun {
    std::string msPrinted;
    std::string msFailure;
};

THostRun RunHost(const std::string& netlist, const std::string& libraries) {
    THostRun run;
    int sockets[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    if (sockets[0] < 0) return run;
    using namespace standin::host;
    std::string input;
    EXPECT_TRUE(gAppendFrame(input, kSetting, std::string(kNetlistFile) + "=" + netlist));
    EXPECT_TRUE(gAppendFrame(input, kSetting, std::string(kProtectedNetlist) + "=" + netlist));
    EXPECT_TRUE(gAppendFrame(input, kEndOfInput, ""));
    EXPECT_EQ(write(sockets[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::vector<std::string> variables = {"LD_LIBRARY_PATH=" + libraries};
    for (char** variable = environ; *variable; ++variable)
        if (std::string_view(*variable).substr(0, 16) != "LD_LIBRARY_PATH=")
            variables.emplace_back(*variable);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    const std::string folder = std::filesystem::path(netlist).parent_path();
    const std::string output = folder + "/host_output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string program = BinDir() + "/vkn_ngspice";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(sockets[1]);
    EXPECT_EQ(spawned, 0);
    std::string received;
    char buffer[4096];
    // What it says up to its end; a process that says nothing for a minute is ended.
    for (bool ended = spawned != 0; !ended;) {
        pollfd ready{sockets[0], POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(sockets[0], buffer, sizeof buffer);
        ended = n <= 0;
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
    close(sockets[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(gTakeFrames(received, [&](char type, std::string_view payload) {
        if (type == kFailure) run.msFailure = payload;
        if (type == kStdout || type == kStderr) run.msPrinted += std::string(payload) + "\n";
    }));
    run.msPrinted += ReadFile(output);
    return run;
}

// A copy of the system's library whose data folder is `data` (no longer than the system's).
std::string LibraryWithDataFolder(const std::string& data) {
    std::string library = ReadFile(kSystemLibrary);
    const std::string from = std::string(kDataFolder) + '\0';
    std::string to = data;
    to.resize(from.size(), '\0');
    std::size_t found = 0;
    for (std::size_t at = 0; (at = library.find(from, at)) != std::string::npos; at += to.size()) {
        library.replace(at, from.size(), to);
        ++found;
    }
    EXPECT_GT(found, 0u) << "the library names its data folder";
    return library;
}

// An ngspice installed in a folder of its own, found by the loader's search path: its folder is a
// system folder, so the process opens the blocks; its code models are those of the folder its init
// script loads them from (the system's, for the system's library), or, where the library has no
// init script, those of the folder "ngspice" beside it. A code model from another folder is not
// loaded.
TEST_F(StandinTest, AProtectedRunAcceptsNgspiceInstalledInAFolderOfItsOwn) {
    ASSERT_TRUE(std::filesystem::exists(std::string(kDataFolder) + "/scripts/spinit"));
    // A code model the deck uses, the user's block beside it.
    const std::string deck = "own installation\nV1 in 0 1\nA1 in out amp\n"
                             ".model amp gain(gain=2.5)\nR1 out 0 1k\n.PROTECT\nRzq in 0 4321.57\n"
                             ".UNPROTECT\n.control\nop\nprint v(out)\n.endc\n.end\n";
    // ngspice's command reader reads one byte past a word of exactly 64, 128, 256, ... bytes,
    // which the address sanitizer reports: the paths it reads keep off those lengths.
    const auto unevenly = [](const std::string& folder, const std::string& name) {
        const std::string path = folder + name;
        return (path.size() & (path.size() - 1)) == 0 ? folder + "./" + name : path;
    };
    const struct {
        const char* name;
        const char* folder;
        std::string data; // the library's data folder
        bool beside;      // the code models beside it are accepted, not the system's
    } cases[] = {
        {"its init script loads the system's code models", "system", std::string(kDataFolder),
         false},
        {"without an init script, the code models beside it", "beside", "/nonexistent/zq", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = mFolder / c.folder;
        const std::filesystem::path lib = root / "lib";
        std::filesystem::create_directories(lib / "ngspice");
        WriteFile(lib / "libngspice.so.0", LibraryWithDataFolder(c.data));
        std::filesystem::copy_file(std::string(kSystemCodeModels) + "analog.cm",
                                   lib / "ngspice" / "analog.cm");
        const std::string installed = unevenly(lib / "ngspice/", "analog.cm");
        const std::string system = std::string(kSystemCodeModels) + "analog.cm";
        const std::string accepted = c.beside ? installed : system;
        const std::string refused = c.beside ? system : installed;
        WriteFile(root / ".spiceinit", "codemodel " + installed + "\ncodemodel " + system + "\n");
        WriteFile(root / "own.sp", EncryptedCopy(deck));
        const THostRun run = RunHost(root / "own.sp", lib);
        EXPECT_EQ(run.msFailure, "") << run.msPrinted;
        EXPECT_TRUE(Contains(run.msPrinted, "v(out) = 2.500000e+00")) << run.msPrinted;
        EXPECT_TRUE(Contains(run.msPrinted, "Error: \"" + refused + "\" is not loaded"))
            << run.msPrinted;
        EXPECT_FALSE(Contains(run.msPrinted, "Error: \"" + accepted + "\" is not loaded"))
            << run.msPrinted;
        EXPECT_FALSE(Contains(run.msPrinted, "4321.57")) << run.msPrinted;
    }
}

} // namespace
