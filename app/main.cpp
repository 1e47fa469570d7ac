// The workbench program. Its window is not built yet: for now it reports what it is and which
// code page its narrow texts use, so that the build and start-up path can be exercised.
#include "foundation/CStringU.h"

#include <cstdio>

int main(int argc, char** argv) {
    const CStringU name(u"Varkon workbench");
    std::printf("%s %s\n", name.ToStdString().c_str(), VARKON_VERSION);
    std::printf("ANSI code page: %u\n", GetACP());
    std::printf("The workbench window is not built yet; see README.md.\n");
    return 0;
}
