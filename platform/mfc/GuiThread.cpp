#include "platform/mfc/GuiThread.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <mutex>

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

bool mfc::gCheckGuiThread(const char* what) {
    if (gIsGuiThread()) return true;
    TWrongThreadHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = Handler();
    }
    if (handler)
        handler(what);
    else
        std::fprintf(stderr, "%s asked for off the GUI thread: not done\n", what);
    return false;
}

bool mfc::gRunOnGuiThread(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    return QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}
