// Shared set-up of the framework tests: one Qt application for the whole test program (offscreen
// when no display is configured), message boxes and file dialogs answered by the test, and the
// application object that the framework expects.
#pragma once

#include "platform/mfc/FileDialog.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/WinApp.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace test {

// A window, dialog or box asked for off the GUI thread fails the test that asked, wherever the
// call comes from: the program would crash or hang there.
inline void gFailWindowsOffTheGuiThread() {
    mfc::gSetWrongThreadHandler([](const std::string& fault) { ADD_FAILURE() << fault; });
}

inline QApplication* gEnsureQtApplication() {
    gFailWindowsOffTheGuiThread();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        mfc::gInstallMessagePump(); // other tests may have taken the layer's hooks
        return app;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform reports what it cannot do; that is not the tests' business.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (text.contains("propagateSizeHints") || text.contains("XDG_RUNTIME_DIR")) return;
        fprintf(stderr, "%s\n", qPrintable(text));
        if (type == QtFatalMsg) abort();
    });
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    mfc::gInstallMessagePump();
    return app;
}

// Deletes the windows that were let go (their deletion waits for an event loop otherwise).
inline void gFlushDeletes() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Answers message boxes with queued answers (the box's default when none is queued) and
// records their texts; restores the previous hook when it goes.
class TMessageBoxRecorder {
public:
    TMessageBoxRecorder() {
        mPrevious = mfc::gSetMessageBoxHook([this](const CString& text, const CString&, UINT type) {
            // The framework posts a box asked for elsewhere; one that reaches here off the GUI
            // thread is the framework's own fault.
            if (!mfc::gIsGuiThread()) ADD_FAILURE() << "message box off the GUI thread: " << text.GetString();
            mTexts.push_back(text.GetString());
            mTypes.push_back(type);
            if (mAnswers.empty()) return mfc::gDefaultMessageBoxResult(type);
            const int answer = mAnswers.front();
            mAnswers.pop_front();
            return answer;
        });
    }
    ~TMessageBoxRecorder() { mfc::gSetMessageBoxHook(std::move(mPrevious)); }
    void Answer(int id) { mAnswers.push_back(id); }

    std::vector<std::string> mTexts;
    std::vector<UINT> mTypes;

private:
    std::deque<int> mAnswers;
    mfc::TMessageBoxHook mPrevious;
};

// Answers file dialogs with a queued path (IDCANCEL when none is queued) and records the
// dialogs' filters and default extensions.
class TFileDialogRecorder {
public:
    TFileDialogRecorder() {
        mPrevious = mfc::gSetFileDialogHook(
            [this](CFileDialog& dialog, std::vector<CString>& paths) -> INT_PTR {
                mFilters.push_back(dialog.GetFilterPairs());
                mDefaultExtensions.push_back(dialog.m_ofn.lpstrDefExt);
                if (mAnswers.empty()) return IDCANCEL;
                paths.push_back(CString(mAnswers.front().c_str()));
                mAnswers.pop_front();
                return IDOK;
            });
    }
    ~TFileDialogRecorder() { mfc::gSetFileDialogHook(std::move(mPrevious)); }
    void Answer(const std::string& path) { mAnswers.push_back(path); }

    std::vector<std::vector<std::pair<CString, CString>>> mFilters;
    std::vector<std::string> mDefaultExtensions;

private:
    std::deque<std::string> mAnswers;
    mfc::TFileDialogHook mPrevious;
};

} // namespace test
