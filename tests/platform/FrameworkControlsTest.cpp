// The controls library: crash records for fatal signals and unhandled exceptions, window
// placements kept under a name, the check-list dialog handing its entries to its callback.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Frame.h"
#include "platform/qctrl/Controls.h"
#include "platform/qctrl/CrashReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The crash records of the folder, with their contents.
std::vector<std::pair<std::string, std::string>> Records(const QString& folder) {
    // Collects the name and full contents of every file matching *.crash.txt directly in the
    // folder.
    std::vector<std::pair<std::string, std::string>> records;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QStringList() << "*.crash.txt", QDir::Files)) {
        QFile file(info.absoluteFilePath());
        file.open(QIODevice::ReadOnly);
        records.emplace_back(info.fileName().toStdString(), file.readAll().toStdString());
    }
    return records;
}

// A folder beside the test program, the same in the parent and in the child process that runs
// the dying code, emptied before each test.
class FrameworkCrashTest : public ::testing::Test {
protected:
    // The threadsafe death-test style runs the dying block in a freshly executed copy of the
    // binary. The folder is therefore derived from the executable's path, so the parent and the
    // child compute the same one. The test name keeps each test's records apart, and the folder is
    // emptied so that only records from this run are counted.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // On Linux this symlink resolves to the absolute path of the running binary.
        const QString exe = QFileInfo("/proc/self/exe").symLinkTarget();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mFolder =
            QFileInfo(exe).absolutePath() + "/crash_test/" + info->name() + "/data/Quorin_EDA";
        QDir(mFolder).removeRecursively();
    }
    QString mFolder;
};

TEST_F(FrameworkCrashTest, FatalSignalWritesARecordAndEndsWithItsCode) {
    const std::string folder = mFolder.toStdString();
    // The handlers are installed inside the child only, so the parent keeps its own behaviour. The
    // exit code 128 plus the signal number is what the test expects from the handler.
    EXPECT_EXIT(
        {
            qctrl::gSetCrashReportFolder(folder.c_str());
            qctrl::gInstallCrashHandlers("Varkon");
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "");
    const auto records = Records(mFolder);
    ASSERT_EQ(records.size(), 1u);
    // rfind with a start position of 0 is a starts-with test.
    EXPECT_EQ(records[0].first.rfind("Varkon_", 0), 0u);
    EXPECT_NE(records[0].second.find("SIGSEGV"), std::string::npos);
    EXPECT_NE(records[0].second.find("Crash record of Varkon"), std::string::npos);
}

TEST_F(FrameworkCrashTest, ExceptionOnAnotherThreadEndsTheProcessWithMinusOne) {
    const std::string folder = mFolder.toStdString();
    EXPECT_EXIT(
        {
            qctrl::gSetCrashReportFolder(folder.c_str());
            qctrl::gInstallCrashHandlers("Varkon");
            std::thread worker([]() { throw std::runtime_error("disk went away"); });
            worker.join();
        },
        ::testing::ExitedWithCode(255), "");
    const auto records = Records(mFolder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].second.find("disk went away"), std::string::npos);
}

// The program's entry as the system writes it: an application whose event handler throws.
int ThrowingWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    // Constructed before the entry runs. InitInstance only schedules the throwing lambda, so the
    // exception is raised from inside the running event loop.
    struct TApp : CWinApp {
        BOOL InitInstance() override {
            QTimer::singleShot(0, []() { throw std::logic_error("handler failed"); });
            return TRUE;
        }
    } app;
    // The test below expects this entry to record the handler's exception and end the process with
    // 255.
    return gCrashReportAfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}

void RunThrowingProgram(const std::string& folder) {
    qctrl::gSetCrashReportFolder(folder.c_str());
    static char name[] = "crash";
    // Static char arrays give argv writable storage that outlives the call.
    static char* argv[] = {name, nullptr};
    mfc::gWinMain(1, argv, &ThrowingWinMain);
    // If control ever gets here, the exit code is 0 and EXPECT_EXIT's expected 255 fails.
    std::exit(0); // not reached when the crash is handled
}

TEST_F(FrameworkCrashTest, ExceptionInAnEventHandlerIsRecorded) {
    const std::string folder = mFolder.toStdString();
    EXPECT_EXIT(RunThrowingProgram(folder), ::testing::ExitedWithCode(255), "");
    const auto records = Records(mFolder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].second.find("handler failed"), std::string::npos);
}

// Runs in this process, with no death test. The record's file name starts with the given name plus
// an underscore, and the callback receives the record's path.
TEST_F(FrameworkCrashTest, RecordingAnExceptionReturnsTheHandlerVerdict) {
    qctrl::gSetCrashReportFolder(mFolder.toStdString().c_str());
    EXCEPTION_POINTERS pointers;
    pointers.exception = std::make_exception_ptr(std::runtime_error("listen failed"));
    // Static so that the captureless lambda can still write to it.
    static std::string reported;
    EXPECT_EQ(gRecordExceptionInfo(&pointers, "Varkon.ListenThread", "first", "",
                                   [](const char* path) { reported = path; }),
              EXCEPTION_EXECUTE_HANDLER);
    const auto records = Records(mFolder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first.rfind("Varkon.ListenThread_", 0), 0u);
    EXPECT_NE(records[0].second.find("listen failed"), std::string::npos);
    EXPECT_NE(reported.find(records[0].first), std::string::npos);
    EXPECT_EQ(std::string(qctrl::gGetLastCrashRecord()), reported);
}

TEST(FrameworkPlacementTest, PlacementRoundTripUnderItsName) {
    test::gEnsureQtApplication();
    CWinApp app("PlacementTest");
    WINDOWPLACEMENT wp{};
    // Nothing is stored under this name yet, so the read returns 0.
    EXPECT_EQ(gReadWindowPlacement(&wp, "Main Window"), 0); // nothing stored yet
    wp.length = sizeof wp;
    wp.showCmd = SW_SHOWMAXIMIZED;
    wp.ptMinPosition = POINT{-1, -1};
    wp.ptMaxPosition = POINT{-8, -8};
    wp.rcNormalPosition = RECT{10, 20, 810, 620};
    ASSERT_NE(gWriteWindowPlacement(&wp, "Main Window"), 0);
    WINDOWPLACEMENT back{};
    ASSERT_NE(gReadWindowPlacement(&back, "Main Window"), 0);
    EXPECT_EQ(back.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(back.rcNormalPosition.right, 810);
    EXPECT_EQ(back.ptMaxPosition.x, -8);
    EXPECT_EQ(gReadWindowPlacement(&back, "Simulation Status"), 0);
    // A value with only three fields, written into the section the placement is read from, is
    // refused rather than half read.
    app.WriteProfileString("WindowPlacements", "Broken", "1,2,3");
    EXPECT_EQ(gReadWindowPlacement(&back, "Broken"), 0);

    // A frame placed from a stored placement shows at its rectangle.
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(0));
    // A normal show command, so the frame uses rcNormalPosition instead of being maximized.
    wp.showCmd = SW_SHOWNORMAL;
    frame->SetWindowPlacement(&wp);
    WINDOWPLACEMENT now{};
    frame->GetWindowPlacement(&now);
    EXPECT_EQ(now.rcNormalPosition.left, 10);
    EXPECT_EQ(now.rcNormalPosition.bottom, 620);
    frame->DestroyWindow();
}

std::vector<std::pair<std::string, DWORD>> gCallbackEntries;
// Stores each callback as "type:text" with its flags, in the order of the calls.
void RecordEntry(int type, const char* text, DWORD flags) {
    gCallbackEntries.emplace_back(std::to_string(type) + ":" + text, flags);
}

TEST(FrameworkCheckListTest, ConfirmedListHandsEveryEntryToTheCallback) {
    test::gEnsureQtApplication();
    gCallbackEntries.clear();
    // The hook stands in for the user's modal session; the previous hook is kept and restored at
    // the end.
    auto previous = qctrl::gSetCheckListHook([](TCheckListDialog& dialog) -> INT_PTR {
        // Clears the flags of entry 1, so bit 1 (the tick) is off and the callback receives 0 for
        // it.
        dialog.SetFlags(1, 0); // the user unticks the second entry
        return IDOK;
    });
    TCheckListDialog list(0, "Text Files Modified", "note", &RecordEntry);
    list.AddString("/w/a.sp", 1);
    list.AddString("/w/b.sp", 1);
    // 0 | 2 equals 2: the tick bit is clear and bit 2 is set, and the callback passes the value
    // through unchanged.
    list.AddString("/w/c.sp", 0 | 2);
    EXPECT_EQ(list.DoModal(), IDOK);
    CString text;
    DWORD flags = 0;
    ASSERT_TRUE(list.GetString(1, text, flags));
    EXPECT_EQ(flags & 1, 0u);
    ASSERT_EQ(gCallbackEntries.size(), 3u);
    EXPECT_EQ(gCallbackEntries[0], (std::pair<std::string, DWORD>{"0:/w/a.sp", 1}));
    EXPECT_EQ(gCallbackEntries[2].second, 2u);

    // Cancelled: nothing reaches the callback.
    qctrl::gSetCheckListHook([](TCheckListDialog&) -> INT_PTR { return IDCANCEL; });
    gCallbackEntries.clear();
    // With IDCANCEL from the hook, no entry reaches the callback.
    EXPECT_EQ(list.DoModal(), IDCANCEL);
    EXPECT_TRUE(gCallbackEntries.empty());
    qctrl::gSetCheckListHook(std::move(previous));
}

} // namespace
