#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace app {

namespace {

struct TTaken {
    int signal;
    struct sigaction previous;
    bool installed;
};
TTaken gSignals[] = {{SIGTERM, {}, false}, {SIGHUP, {}, false}, {SIGINT, {}, false}};

// Written by the handler, read by the GUI thread. Made once and kept: a handler still running on
// another thread must never write into a descriptor that was closed and reused.
int gPipe[2] = {-1, -1};
QPointer<QSocketNotifier> gpNotifier;
std::function<void(int)> gAction;
bool gbTaken = false;

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to act on.
    (void)!::write(gPipe[1], &number, 1);
    errno = saved;
}

void TakePending() {
    unsigned char numbers[64];
    int first = 0;
    for (;;) {
        const ssize_t n = ::read(gPipe[0], numbers, sizeof numbers);
        if (n > 0) {
            if (first == 0) first = numbers[0];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // A logout sends SIGTERM and SIGHUP together: the action runs once.
    if (first == 0 || gbTaken || !gAction) return;
    gbTaken = true;
    const std::function<void(int)> action = gAction;
    action(first);
}

} // namespace

bool gInstallTerminationSignals(std::function<void(int signal)> onSignal) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return false;
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    if (gpNotifier.isNull()) {
        gpNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, application);
        QObject::connect(gpNotifier, &QSocketNotifier::activated, gpNotifier,
                         [] { TakePending(); });
    }
    gAction = std::move(onSignal);
    gbTaken = false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (TTaken& taken : gSignals) {
        if (taken.installed) continue;
        struct sigaction previous {};
        if (::sigaction(taken.signal, nullptr, &previous) != 0) continue;
        // A signal the starter chose to ignore (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        if (::sigaction(taken.signal, &action, &taken.previous) != 0) {
            gRemoveTerminationSignals();
            return false;
        }
        taken.installed = true;
    }
    return true;
}

void gRemoveTerminationSignals() {
    for (TTaken& taken : gSignals) {
        if (taken.installed) ::sigaction(taken.signal, &taken.previous, nullptr);
        taken.installed = false;
    }
    gAction = nullptr;
    gbTaken = false;
}

} // namespace app
