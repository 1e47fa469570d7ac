#include "simulation/EnginePrefetch.h"

#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"
#include "simulation/TEngine.h"

#include <dlfcn.h>

#include <thread>

namespace {

struct TPrefetch {
    // A process that ends without the engine's load still waits for the loader.
    ~TPrefetch() {
        if (loader.joinable()) loader.join();
    }
    std::thread loader;
    void* module = nullptr; // written by the loader, read after it is joined
};

TPrefetch& Prefetch() {
    static TPrefetch prefetch;
    return prefetch;
}

} // namespace

namespace simulation {

std::string gEngineLibraryPath() {
    const CStringU path = gMakeAbsolutePath(gGetSimulatorFolder(), CStringU("vkn64.dll"));
    // The folder may be given in its Windows form ("Z:\\..."), as the program's own folder is:
    // the loader needs the host's name.
    const auto host = win::gHostPath(path.ToStdWString());
    return host ? *host : std::string(path.GetText());
}

void gStartEnginePrefetch() {
    TPrefetch& prefetch = Prefetch();
    if (prefetch.loader.joinable() || prefetch.module != nullptr) return;
    prefetch.loader = std::thread([&prefetch, path = gEngineLibraryPath()] {
        // A library that does not load is reported by the engine's own load, as before.
        prefetch.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    });
}

void gWaitEnginePrefetch() {
    TPrefetch& prefetch = Prefetch();
    if (prefetch.loader.joinable()) prefetch.loader.join();
}

void gEndEnginePrefetch() {
    gWaitEnginePrefetch();
    TPrefetch& prefetch = Prefetch();
    if (prefetch.module != nullptr) dlclose(prefetch.module);
    prefetch.module = nullptr;
}

} // namespace simulation
