#include "platform/mfc/GuiThread.h"

#include "platform/win/Messages.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

mfc::TWrongThreadHandler& Handler() {
    static mfc::TWrongThreadHandler handler;
    return handler;
}

} // namespace

bool mfc::gIsGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

mfc::TWrongThreadHandler mfc::gSetWrongThreadHandler(TWrongThreadHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    TWrongThreadHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

namespace {

void Report(const char* what, const char* fault) {
    mfc::TWrongThreadHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = Handler();
    }
    const std::string text = std::string(what) + " asked for " + fault + ": not done";
    if (handler)
        handler(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

bool mfc::gCheckGuiThread(const char* what) {
    if (gIsGuiThread()) return true;
    Report(what, "off the GUI thread");
    return false;
}

bool mfc::gCheckModalLoop(const char* what) {
    if (!gCheckGuiThread(what)) return false;
    if (!InSendMessage()) return true;
    Report(what, "while another thread waits on the GUI thread");
    return false;
}

void mfc::gEndEventLoops(int nExitCode) {
    if (!gCheckGuiThread("the end of the event loops")) return;
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(nExitCode);
}

namespace {

// Qt hands a posted task over under locks of its own that ThreadSanitizer cannot see, so the
// task's making and its running would look unordered to it. A task is posted under this lock and
// the GUI thread takes the lock before it touches the task: an order the checker sees too.
std::mutex& PostLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

bool mfc::gRunOnGuiThread(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    std::lock_guard<std::mutex> guard(PostLock());
    return QMetaObject::invokeMethod(
        app,
        [task = std::move(task)]() {
            { std::lock_guard<std::mutex> posted(PostLock()); }
            task();
        },
        Qt::QueuedConnection);
}
