#include "simulation/EnginePrefetch.h"

#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"
#include "simulation/TEngine.h"

#include <dlfcn.h>

#include <future>
#include <memory>
#include <thread>

namespace {

struct TPrefetch {
    // A process that ends without the engine's load still waits for the loader.
    ~TPrefetch() {
        if (loader.joinable()) loader.join();
    }
    std::thread loader;                // when the load has a thread of its own
    std::future<void*> loading;        // the load started and not yet waited for
    void* module = nullptr;            // its handle, once waited for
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

std::function<void()> gEnginePrefetchJob() {
    TPrefetch& prefetch = Prefetch();
    if (prefetch.loading.valid() || prefetch.module != nullptr) return {};
    auto loaded = std::make_shared<std::promise<void*>>();
    prefetch.loading = loaded->get_future();
    return [loaded, path = gEngineLibraryPath()] {
        // A library that does not load is reported by the engine's own load, as before.
        loaded->set_value(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    };
}

void gStartEnginePrefetch() {
    if (std::function<void()> job = gEnginePrefetchJob()) Prefetch().loader = std::thread(std::move(job));
}

void gWaitEnginePrefetch() {
    TPrefetch& prefetch = Prefetch();
    if (prefetch.loader.joinable()) prefetch.loader.join();
    if (!prefetch.loading.valid()) return;
    try {
        prefetch.module = prefetch.loading.get(); // leaves the future empty, thrown or not
    } catch (const std::future_error&) {
        // The job went unrun: nothing was loaded.
    }
}

void gEndEnginePrefetch() {
    gWaitEnginePrefetch();
    TPrefetch& prefetch = Prefetch();
    if (prefetch.module != nullptr) dlclose(prefetch.module);
    prefetch.module = nullptr;
}

} // namespace simulation
