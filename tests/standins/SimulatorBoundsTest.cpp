// The simulator's bounds, in the command-line simulator and in the library as the in-process
// engine runs it: a netlist that expands without end fails at once with its reason, a stop is
// honoured while a netlist is expanded, a deck line that no frame can carry fails the run, a line
// ngspice prints that no frame can carry comes whole, and ngspice's process refuses a frame
// longer than the protocol allows as soon as it is announced.
#include "StandinTestSupport.h"

#include "standins/simulator/core/HostProtocol.h"
#include "tests/support/IncludeTree.h"

#include <sys/socket.h>

namespace {

using namespace standintest;
namespace host = standin::host;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The failure messages the server received for the job.
std::vector<std::string> Messages(TRecordingServer& server, std::uint64_t job) {
    std::vector<std::string> messages;
    for (const TEvent& e : server.Events())
        if (e.msKind == "message" && e.mnJob == job) messages.push_back(e.msText);
    return messages;
}

// The job's stages in the order reported, without repeats.
std::vector<std::string> Stages(const std::vector<TEvent>& events, std::uint64_t job) {
    std::vector<std::string> stages;
    for (const TEvent& e : events) {
        if (!e.mpReport || !e.mpReport->has("Stage") || !e.mpReport->has("JobId") ||
            e.mpReport->getValue<Poco::UInt64>("JobId") != job)
            continue;
        const std::string stage = e.mpReport->getValue<std::string>("Stage");
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    return stages;
}

std::vector<std::string> Stages(TRecordingServer& server, std::uint64_t job) {
    return Stages(server.Events(), job);
}

std::string Command(TRecordingServer& server, std::uint64_t job, const std::string& netlist) {
    return "varkon -uri " + server.Uri() + " -job_id " + std::to_string(job) + " \"" + netlist +
           "\"";
}

class SimulatorBoundsTest : public StandinTest {
protected:
    // After its clean-up the library runs the next netlist.
    void ExpectTheNextRunWorks(TLibrary& library, TRecordingServer& server, std::uint64_t job) {
        library.Cleanup();
        const std::string next = Example("rc_transient.sp", "rc_transient.sp");
        EXPECT_EQ(library.Run(Command(server, job, next)), 0);
        EXPECT_TRUE(server.WaitForSignal(job));
        library.Cleanup();
    }
};

// Thirty levels, each including the next twice: no circle, well under the depth limit, and
// 2^30 files expanded. Both forms fail the run at the bound with the reason, and the library runs
// the next netlist.
TEST_F(SimulatorBoundsTest, AnIncludeTreeThatDoublesFailsAtItsBoundInBothForms) {
    TRecordingServer server;
    const std::string tree = testsupport::gWriteDoublingTree(mFolder.Path(), 30);
    const std::string reason = "The netlist includes too many files: more than 100000";
    EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", "1", tree}), 1);
    ASSERT_TRUE(server.WaitForSignal(1));
    ASSERT_EQ(Messages(server, 1).size(), 1u);
    EXPECT_TRUE(Contains(Messages(server, 1)[0], reason)) << Messages(server, 1)[0];
    EXPECT_TRUE(Contains(ReadFile(mFolder / "tree.log"), "Error: " + reason));

    TLibrary library;
    ASSERT_TRUE(library.IsLoaded()) << dlerror();
    EXPECT_EQ(library.Run(Command(server, 2, tree)), 1);
    ASSERT_TRUE(server.WaitForSignal(2));
    ASSERT_EQ(Messages(server, 2).size(), 1u);
    EXPECT_TRUE(Contains(Messages(server, 2)[0], reason)) << Messages(server, 2)[0];
    ExpectTheNextRunWorks(library, server, 3);
}

// The run is paused from its first status question on: it holds in the middle of the expansion,
// before it has read the netlist, and the stop answer then ends it there, in either form; the
// library runs the next netlist.
TEST_F(SimulatorBoundsTest, AStopIsHonouredWhileTheNetlistIsExpanded) {
    TRecordingServer server;
    std::atomic<int> answer{2};
    server.SetStatus([&answer](std::uint64_t job) { return job == 13 ? 1 : answer.load(); });
    const std::string tree = testsupport::gWriteDoublingTree(mFolder.Path(), 30);
    const auto stopWhilePaused = [&](std::uint64_t job, const std::function<int()>& code) {
        answer = 2;
        ASSERT_TRUE(server.WaitFor([&](const std::vector<TEvent>& events, std::size_t) {
            const std::vector<std::string> stages = Stages(events, job);
            return std::find(stages.begin(), stages.end(), "Paused") != stages.end();
        }));
        EXPECT_EQ(Stages(server, job), (std::vector<std::string>{"Reading netlist", "Paused"}));
        answer = 3;
        EXPECT_EQ(code(), 3);
        EXPECT_TRUE(server.WaitForSignal(job));
        EXPECT_EQ(Stages(server, job),
                  (std::vector<std::string>{"Reading netlist", "Paused", "Simulation stopped"}));
        EXPECT_TRUE(Messages(server, job).empty());
    };

    TSimulatorProcess process({"-uri", server.Uri(), "-job_id", "11", tree}, mFolder / "out.txt");
    ASSERT_TRUE(process.Started());
    stopWhilePaused(11, [&] { return process.ExitCode(); });

    TLibrary library;
    ASSERT_TRUE(library.IsLoaded()) << dlerror();
    auto run =
        std::async(std::launch::async, [&] { return library.Run(Command(server, 12, tree)); });
    stopWhilePaused(12, [&] { return run.get(); });
    ExpectTheNextRunWorks(library, server, 13);
}

// A deck handed over as lines (a steering line changes it) with a line longer than a frame fails
// with the line's place, instead of handing ngspice the line cut.
TEST_F(SimulatorBoundsTest, ADeckLineLongerThanAFrameFailsTheRunWithItsPlace) {
    TRecordingServer server;
    const std::string longLine = "* " + std::string(host::kMaxPayload, 'x');
    const std::string changed = mFolder / "changed.sp";
    WriteFile(changed,
              "Long line\n*#standin viewer=0\n" + longLine + "\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n");
    EXPECT_EQ(Run({"-uri", server.Uri(), "-job_id", "21", changed}), 1);
    ASSERT_TRUE(server.WaitForSignal(21));
    EXPECT_EQ(Messages(server, 21),
              std::vector<std::string>{"Line 3 of \"" + changed + "\" is " +
                                       std::to_string(longLine.size()) +
                                       " bytes long: ngspice is handed lines of at most 16 MiB"});
}

// A line ngspice prints that no frame can carry reaches the log whole, in pieces the simulator
// joins, and the run goes on after it. The deck doubles a variable, then echoes it twice in one
// word, to a line longer than two frames: ngspice reads a long line of the deck itself in time
// that grows with its square under the address sanitizer. ngspice still copies the line some
// dozen times on its way (a few seconds alone, ten times that on a busy machine), so the run may
// take longer than most before it counts as hanging.
TEST_F(SimulatorBoundsTest, ALineNgspicePrintsLongerThanAFrameReachesTheLogWhole) {
    std::string deck = "Long echo\nV1 a 0 1\nR1 a 0 1k\n.control\nset s = abcdefghijklmnop\n";
    std::string word = "abcdefghijklmnop";
    while (2 * word.size() <= 2 * host::kMaxPayload) {
        deck += "set s = $s\"$s\"\n";
        word += '"' + word + '"';
    }
    word += '"' + word + '"';
    ASSERT_GT(word.size(), 2 * host::kMaxPayload);
    const std::string netlist = mFolder / "echo.sp";
    WriteFile(netlist, deck + "echo $s\"$s\"\necho after-the-long-line\n.endc\n.end\n");
    EXPECT_EQ(Run({netlist}, 240s), 0);
    const std::string log = ReadFile(mFolder / "echo.log");
    EXPECT_TRUE(Contains(log, "\n" + word + "\nafter-the-long-line\n"))
        << log.size() << " bytes: " << log.substr(0, 300);
    EXPECT_TRUE(Contains(log, "\nSimulation completed"));
}

// ngspice's process, given a header that announces more than a frame may hold, ends at once with
// the reason, without waiting for the bytes announced.
TEST_F(SimulatorBoundsTest, NgspicesProcessRefusesAnOverlongFrameAsSoonAsItIsAnnounced) {
    int sockets[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const std::string output = mFolder / "host.txt";
    const pid_t pid = StartHostProcess(output, sockets[1]);
    close(sockets[1]);
    ASSERT_NE(pid, 0);
    // The header and a little of what it announces; the socket stays open.
    std::string frame = {host::kDeckLine, '\x01', '\x00', '\x00', '\x01'};
    frame += "more to come";
    EXPECT_EQ(send(sockets[0], frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        ADD_FAILURE() << "ngspice's process still waits for the frame";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(sockets[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(ReadFile(output), "vkn_ngspice: the simulator sent a frame longer than 16 MiB\n");
}

// Frames up to the limit go out and come in whole; a longer one is never made, and one announced
// is refused with its header, whatever follows it.
TEST(HostProtocolTest, AFrameIsRefusedPastTheLimitOnBothSides) {
    using host::kMaxPayload;
    std::string stream;
    EXPECT_TRUE(host::gAppendFrame(stream, host::kDeckLine, std::string(kMaxPayload, 'a')));
    EXPECT_FALSE(host::gAppendFrame(stream, host::kDeckLine, std::string(kMaxPayload + 1, 'b')));
    EXPECT_EQ(stream.size(), kMaxPayload + host::kFrameHeader) << "nothing of the long one";
    std::vector<std::size_t> taken;
    const auto take = [&taken](char, std::string_view payload) { taken.push_back(payload.size()); };
    std::string half = stream.substr(0, stream.size() / 2);
    EXPECT_TRUE(host::gTakeFrames(half, take));
    EXPECT_TRUE(taken.empty()) << "a frame within the limit is waited for";
    EXPECT_TRUE(host::gTakeFrames(stream, take));
    EXPECT_EQ(taken, std::vector<std::size_t>{kMaxPayload});

    // A good frame, then a header announcing one byte too many and a little of it.
    std::string broken;
    ASSERT_TRUE(host::gAppendFrame(broken, host::kStdout, "fine"));
    const std::uint32_t tooLong = kMaxPayload + 1;
    broken += host::kStdout;
    for (int i = 0; i < 4; ++i)
        broken += static_cast<char>((tooLong >> (8 * i)) & 0xFF);
    broken += "partial";
    taken.clear();
    EXPECT_FALSE(host::gTakeFrames(broken, take));
    EXPECT_EQ(taken, std::vector<std::size_t>{4});
    EXPECT_TRUE(broken.empty()) << "nothing of the broken stream is kept";
}

} // namespace
