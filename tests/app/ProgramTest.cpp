// The real program, started as a user starts it (in the test program's private home, registry,
// bus and temporary folders): registration ends without a window and succeeds, and a second
// start, later or at the same moment, hands its file to the running one and ends with success.
#include "control/handover/DropTarget.h"
#include "platform/win/Com.h"
#include "platform/win/Registry.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/Patience.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Guards against a hang; the tests wait for the programs' own ends.
constexpr int kStartGuardMs = static_cast<int>(testsupport::kPatienceMs);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        const char* tmp = std::getenv("TMPDIR");
        mFolder = fs::path(tmp ? tmp : "/tmp") / ("program " + std::to_string(::getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override {
        for (std::unique_ptr<QProcess>* process : {&mpRunning, &mpOther}) {
            if (!*process) continue;
            (*process)->kill();
            (*process)->waitForFinished(kStartGuardMs);
            process->reset();
        }
        fs::remove_all(mFolder);
    }
    std::unique_ptr<QProcess> Program(const QStringList& arguments,
                                      const std::string& busFolder = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("VARKON_SERVER_PORT", "0");
        if (!busFolder.empty())
            environment.insert("VARKON_BUS_DIR", QString::fromStdString(busFolder));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QString::fromStdString(mFolder.string()));
        process->setProgram(VARKON_BIN_DIR "/varkon");
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        return process;
    }
    // Runs the program to its end; its exit code, or -1000 when it did not end normally.
    int Run(const QStringList& arguments, const std::string& busFolder = {}) {
        auto process = Program(arguments, busFolder);
        process->start();
        if (!process->waitForFinished(kStartGuardMs)) return -1000;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1000;
    }
    std::string RecentFile1() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Varkon\\Recent File List", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return {};
        char value[4096] = {};
        DWORD size = sizeof value - 1;
        DWORD type = 0;
        const bool read =
            RegQueryValueExA(key, "File1", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return read ? std::string(value) : std::string();
    }

    fs::path mFolder;
    std::unique_ptr<QProcess> mpRunning;
    std::unique_ptr<QProcess> mpOther;
};

TEST_F(ProgramTest, RegistrationEndsWithSuccessAndWithoutAWindow) {
    EXPECT_EQ(Run({"-REGISTER"}), 0);
    EXPECT_EQ(Run({"/r"}), 0);
    EXPECT_EQ(Run({"/Automation"}), 0);
}

// Also where the bus folder's path leaves no room in a socket's address (107 bytes) for the class
// object's name.
TEST_F(ProgramTest, ASecondStartHandsItsFileToTheRunningInstance) {
    const fs::path longBus = mFolder / std::string(100, 'b');
    fs::create_directories(longBus);
    fs::permissions(longBus, fs::perms::owner_all);
    const struct {
        const char* what;
        std::string busFolder; // empty: the test program's own
        const char* netlist;
    } cases[] = {{"the usual bus folder", "", "handed.sp"},
                 {"a bus folder of 100 characters", longBus, "long.sp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path netlist = mFolder / c.netlist;
        std::ofstream(netlist) << "* handed over\nR1 1 0 1k\n.end\n";
        const std::string endpoint =
            c.busFolder.empty()
                ? win::gClassEndpointPath(control::kDropTargetClassId)
                : c.busFolder + "/c" + win::gGuidText(control::kDropTargetClassId) + ".sock";
        mpRunning = Program({}, c.busFolder);
        mpRunning->setProcessChannelMode(QProcess::ForwardedOutputChannel); // what it says, below
        mpRunning->start();
        ASSERT_TRUE(mpRunning->waitForStarted(kStartGuardMs));
        // Ready once its drop target's class object is on the bus; a bus refused is said at once.
        QString said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                said += QString::fromLocal8Bit(mpRunning->readAllStandardError());
                return mpRunning->state() != QProcess::Running || said.contains("refused") ||
                       fs::exists(endpoint);
            },
            kStartGuardMs));
        ASSERT_TRUE(fs::exists(endpoint)) << said.toStdString();
        EXPECT_EQ(Run({QString::fromStdString(netlist.string())}, c.busFolder), 0);
        EXPECT_EQ(mpRunning->state(), QProcess::Running);
        EXPECT_EQ(fs::path(RecentFile1()), netlist);
        mpRunning->kill();
        mpRunning->waitForFinished(kStartGuardMs);
    }
}

// Two starts at once, as when two files are opened together: whichever takes the lock runs, and
// the other waits until it has published its class object, hands its file over and ends with
// success, even though the first has not finished starting when the second asks.
TEST_F(ProgramTest, TwoStartsAtOnceLeaveOneInstanceWithTheFile) {
    const fs::path netlist = mFolder / "together.sp";
    std::ofstream(netlist) << "* opened together\nR1 1 0 1k\n.end\n";
    mpRunning = Program({});
    mpOther = Program({QString::fromStdString(netlist.string())});
    mpRunning->start();
    mpOther->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mpRunning->state() == QProcess::NotRunning || mpOther->state() == QProcess::NotRunning; },
        kStartGuardMs));
    if (mpRunning->state() == QProcess::NotRunning) std::swap(mpRunning, mpOther);
    EXPECT_EQ(mpOther->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mpOther->exitCode(), 0);
    EXPECT_EQ(mpRunning->state(), QProcess::Running) << "the one that took the lock runs on";
    // The file is open in the running one: its recent-file list names it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::path(RecentFile1()) == netlist; }, kStartGuardMs))
        << RecentFile1();
}

} // namespace
