// The workbench program: the application object and the framework's entry.
#include "app/VarkonApp.h"
#include "foundation/VersionTexts.h"

#include <QCoreApplication>

#include <csignal>

namespace {
TVarkonApp theApp;
}

int main(int argc, char** argv) {
    // Under a file-size limit (ulimit -f) a write past it fails with EFBIG instead of ending the
    // program, so the job list, settings and logs take the paths of a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName("Varkon");
    QCoreApplication::setApplicationVersion(gGetVersionNumberText().GetString());
    return app::gVarkonMain(argc, argv);
}
