// The workbench started in a benchmark's process as the program starts it (offscreen, the
// source tree's toolbar images and translations, the build's simulator library), and closed as
// the program closes it. A message box that comes up is counted: a measure that saw one failed.
#pragma once

#include "app/MainFrame.h"
#include "app/Splash.h"
#include "app/VarkonApp.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/qctrl/ToolBarPng.h"
#include "platform/qctrl/Translator.h"
#include "simulation/TEngine.h"

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace bench {

inline std::atomic<int> gnMessageBoxes{0};

// Before the Qt application: the command server takes a free port; scripts/bench gives the
// program its own bus, profile and folders. After it: where the shell finds its parts.
inline void gPrepareShellEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::setenv("VARKON_SERVER_PORT", "0", 1);
}
inline void gPointShellAtTheBuild() {
    simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
    qctrl::gSetPngResourceFolder(VARKON_SOURCE_DIR "/resources/png");
    qlang::gSetLanguageFolder(VARKON_SOURCE_DIR "/resources/lang");
    mfc::gSetMessageBoxHook([](const CString& text, const CString&, UINT type) {
        std::fprintf(stderr, "message box: %s\n", text.GetString());
        ++gnMessageBoxes;
        return mfc::gDefaultMessageBoxResult(type);
    });
}

inline void gFlushDeletes() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class TStartedShell {
public:
    // InitInstance and the message filter, as the program's start; false when it failed.
    bool Start() {
        mpApp = std::make_unique<TVarkonApp>();
        mpApp->m_nCmdShow = SW_SHOW;
        if (!mpApp->InitInstance()) return false;
        mfc::gInstallMessageFilter(mpApp.get());
        return mpApp->GetMainFrame() != nullptr;
    }
    // The window's close sequence, then the application's exit.
    void Close() {
        if (!mpApp) return;
        if (CSplashWnd::spInstance) CSplashWnd::spInstance->Hide();
        if (TMainFrame* frame = mpApp->GetMainFrame()) {
            frame->SendMessage(WM_CLOSE, 0, 0);
            gFlushDeletes();
        }
        if (mpApp->m_pMainWnd != nullptr) {
            mpApp->m_pMainWnd->DestroyWindow();
            gFlushDeletes();
        }
        mfc::gRemoveMessageFilter(mpApp.get());
        mpApp->ExitInstance();
        mpApp.reset();
        gFlushDeletes();
    }
    ~TStartedShell() { Close(); }
    TVarkonApp& App() { return *mpApp; }

private:
    std::unique_ptr<TVarkonApp> mpApp;
};

} // namespace bench
