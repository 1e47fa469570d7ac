// The whole shell in the test process: the application object started as the program starts it
// (in the test program's private home, registry, bus and temporary folders), with the stand-in
// simulator, the toolbar images and the translation tables of the source tree. Message boxes are
// answered by the test. Closing runs the window's close sequence and the application's exit.
#pragma once

#include "app/MainFrame.h"
#include "app/Splash.h"
#include "app/VarkonApp.h"
#include "foundation/RegistryAccess.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Messages.h"
#include "simulation/StoredJobList.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/qctrl/Translator.h"
#include "simulation/TEngine.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/platform/PeerProcess.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace testshell {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Answers the next modal dialog of type T once it shows: waits for it by re-queueing itself on
// the event loop, never by time. The answer is armed while the object lives.
template <class T>
class TModalAnswer {
public:
    explicit TModalAnswer(std::function<void(T&)> answer) : mpArmed(std::make_shared<bool>(true)) {
        Poll(mpArmed, std::move(answer));
    }
    ~TModalAnswer() { *mpArmed = false; }
    TModalAnswer(const TModalAnswer&) = delete;
    TModalAnswer& operator=(const TModalAnswer&) = delete;

private:
    static void Poll(std::shared_ptr<bool> armed, std::function<void(T&)> answer) {
        QTimer::singleShot(0, [armed, answer]() {
            if (!*armed) return;
            auto* dialog = dynamic_cast<T*>(CWnd::FromWidget(QApplication::activeModalWidget()));
            if (!dialog) {
                Poll(armed, answer);
                return;
            }
            *armed = false;
            answer(*dialog);
        });
    }
    std::shared_ptr<bool> mpArmed;
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        ::setenv("VARKON_SERVER_PORT", "0", 1);
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        qctrl::gSetPngResourceFolder(VARKON_EXAMPLES_DIR "/../resources/png");
        qlang::gSetLanguageFolder(VARKON_EXAMPLES_DIR "/../resources/lang");
        mStartFolder = fs::current_path();
        const char* tmp = std::getenv("TMPDIR");
        mFolder = fs::path(tmp ? tmp : "/tmp") / ("shell " + std::to_string(::getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        // The sibling programs the shell starts (the waveform viewer) log here and end with the test.
        mPeerLog = mFolder / "peers.log";
        ::setenv("VARKON_PEER_LOG", mPeerLog.c_str(), 1);
        mpBoxes = std::make_unique<test::TMessageBoxRecorder>();
        // Each test starts as a first start: no settings, no stored job list.
        gRegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Quorin EDA");
        if (const auto list = win::gHostPath(simulation::GetSimListFilePath().ToStdWString())) fs::remove(*list);
    }

    void TearDown() override {
        Close(true);
        mpBoxes.reset();
        testsupport::KillLoggedPeers(mPeerLog.string());
        ::unsetenv("VARKON_PEER_LOG");
        // What the shell leaves in the process goes with the test: the exit's cancelled sends and
        // a current folder that a dialog moved into the test's folder.
        win::gResumeSentMessages();
        std::error_code ec;
        fs::current_path(mStartFolder, ec);
        fs::remove_all(mFolder);
    }

    // Starts the application; false when its start-up failed. The splash is closed unless the
    // test keeps it.
    bool Start(bool keepSplash = false) {
        mpApp = std::make_unique<TVarkonApp>();
        mpApp->m_nCmdShow = SW_SHOW;
        if (!mpApp->InitInstance()) return false;
        if (CSplashWnd::spInstance && !keepSplash) CSplashWnd::spInstance->Hide();
        mfc::gInstallMessageFilter(mpApp.get());
        return Frame() != nullptr;
    }

    // The close sequence of the window, then the application's exit; `answerYes` answers the
    // question about unfinished simulations.
    void Close(bool answerYes) {
        if (!mpApp) return;
        if (TMainFrame* frame = Frame()) {
            if (answerYes) mpBoxes->Answer(IDYES);
            frame->SendMessage(WM_CLOSE, 0, 0);
            test::gFlushDeletes();
        }
        if (mpApp->m_pMainWnd != nullptr) {
            mpApp->m_pMainWnd->DestroyWindow();
            test::gFlushDeletes();
        }
        mfc::gRemoveMessageFilter(mpApp.get());
        mpApp->ExitInstance();
        mpApp.reset();
        test::gFlushDeletes();
    }

    // curl against the shell's command server; the test's event loop runs while curl waits, as
    // the window serves the server's messages there.
    std::string Curl(const QStringList& arguments) {
        QProcess curl;
        curl.start("/usr/bin/curl", QStringList{"-s"} + arguments);
        EXPECT_TRUE(WaitFor([&] { return curl.state() == QProcess::NotRunning; }));
        return curl.readAllStandardOutput().toStdString();
    }

    TMainFrame* Frame() const { return mpApp ? mpApp->GetMainFrame() : nullptr; }

    fs::path CopyExample(const std::string& name, const std::string& as = "") {
        const fs::path target = mFolder / (as.empty() ? name : as);
        fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / name, target, fs::copy_options::overwrite_existing);
        return target;
    }

    // Waits (event-driven, bounded only as a guard against a hang) until the predicate holds.
    template <class TPred>
    static bool WaitFor(TPred&& predicate, int guardMs = 60000) {
        return QTest::qWaitFor(std::forward<TPred>(predicate), guardMs);
    }

    fs::path mFolder;
    fs::path mStartFolder;
    fs::path mPeerLog;
    std::unique_ptr<TVarkonApp> mpApp;
    std::unique_ptr<test::TMessageBoxRecorder> mpBoxes;
};

} // namespace testshell
