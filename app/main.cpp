// The workbench program: the application object and the framework's entry.
#include "app/VarkonApp.h"
#include "foundation/VersionTexts.h"

#include <QCoreApplication>

namespace {
TVarkonApp theApp;
}

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("Varkon");
    QCoreApplication::setApplicationVersion(gGetVersionNumberText().GetString());
    return app::gVarkonMain(argc, argv);
}
