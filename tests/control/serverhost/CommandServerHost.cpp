// A command server with a fake main window, for clients that run as programs of their own: it
// starts on the port start-up would take (VARKON_SERVER_PORT), prints "port N" once it listens,
// prints "message 0xNNNN W" for each job message as the main window gets it, and ends when its
// standard input closes.
#include "control/server/ServerControl.h"
#include "tests/control/CommandServerSupport.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Prints each message as it comes, and acts like the shell for a peer: a stored request becomes
// a queued job, and starting it finishes it at once.
class TPeerMainWindow : public testsupport::TFakeMainWindow {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        std::printf("message 0x%x %llu\n", message, static_cast<unsigned long long>(wParam));
        std::fflush(stdout);
        if (message == WM_APP + 6 && lParam && !mJobs.count(wParam)) {
            TJobStatusRecord& job = mJobs[wParam];
            job.mnId = wParam;
            job.mnState = 1;
            const std::string body = reinterpret_cast<const char*>(lParam);
            job.msInput = body.substr(0, body.find('\n')).c_str();
        }
        if (message == WM_APP + 2) {
            const auto it = mJobs.find(wParam);
            if (it != mJobs.end() && it->second.mnState == 1) it->second.mnState = 7;
        }
        return TFakeMainWindow::WindowProc(message, wParam, lParam);
    }
};

} // namespace

int main() {
    CWinApp app("VarkonServerHost");
    TPeerMainWindow main;
    app.m_pMainWnd = main.Window();
    TServerControl control;
    if (control.StartServer(gGetServerStartPort()) != 1) return 2;
    while (!control.IsServerListening()) {
        if (control.GetServerState() != 1) return 3;
        usleep(1000);
    }
    std::printf("port %u\n", control.GetServerPort());
    std::fflush(stdout);
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    control.StopAndWait(testsupport::kPatienceMs);
    app.m_pMainWnd = nullptr;
    return 0;
}
