#include "standins/simulator/core/Ngspice.h"

#include <ngspice/sharedspice.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace standin {

namespace {

using TInit = int (*)(SendChar*, SendStat*, ControlledExit*, SendData*, SendInitData*,
                      BGThreadRunning*, void*);
using TCirc = int (*)(char**);
using TCommand = int (*)(char*);
using TRunning = NG_BOOL (*)();
using TCurPlot = char* (*)();

const char* const kLibraryNames[] = {"libngspice.so.0", "libngspice.so"};

// Names of the scale vectors of the analyses; every other vector without "#" is a node.
bool IsScale(const char* name) {
    static const char* const scales[] = {"time",    "frequency",  "v-sweep",
                                         "i-sweep", "temp-sweep", "res-sweep"};
    for (const char* s : scales)
        if (std::strcmp(name, s) == 0) return true;
    return false;
}

} // namespace

// ngspice's C callbacks: each takes the adapter from its user argument and forwards.
struct TNgspiceTrampolines {
    static int SendCharText(char* text, int, void* user) {
        if (text) static_cast<TNgspice*>(user)->OnOutput(text);
        return 0;
    }
    static int SendStatText(char* text, int, void* user) {
        if (text) static_cast<TNgspice*>(user)->OnStatus(text);
        return 0;
    }
    static int Exit(int, NG_BOOL, NG_BOOL, int, void* user) {
        static_cast<TNgspice*>(user)->OnExit();
        return 0;
    }
    static int InitData(pvecinfoall info, int, void* user) {
        if (!info) return 0;
        int nodes = 0;
        for (int i = 0; i < info->veccount; ++i) {
            const char* name = info->vecs[i] ? info->vecs[i]->vecname : nullptr;
            if (name && !std::strchr(name, '#') && !IsScale(name)) ++nodes;
        }
        static_cast<TNgspice*>(user)->OnNodeCount(nodes);
        return 0;
    }
    static int BackgroundRunning(NG_BOOL notRunning, int, void* user) {
        static_cast<TNgspice*>(user)->OnBackgroundRunning(!notRunning);
        return 0;
    }
};

TNgspice::~TNgspice() {
    Unload();
}

std::string TNgspice::gGetVersion() {
    return NGSPICE_PACKAGE_VERSION;
}

bool TNgspice::Load(std::string& error) {
    if (mpLibrary) return true;
    for (const char* name : kLibraryNames) {
        mpLibrary = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (mpLibrary) break;
    }
    if (!mpLibrary) {
        const char* reason = dlerror();
        error = std::string("cannot load ngspice: ") + (reason ? reason : "not found");
        return false;
    }
    mpInit = dlsym(mpLibrary, "ngSpice_Init");
    mpCircuit = dlsym(mpLibrary, "ngSpice_Circ");
    mpCommand = dlsym(mpLibrary, "ngSpice_Command");
    mpRunning = dlsym(mpLibrary, "ngSpice_running");
    mpCurrentPlot = dlsym(mpLibrary, "ngSpice_CurPlot");
    if (!mpInit || !mpCircuit || !mpCommand || !mpRunning || !mpCurrentPlot) {
        error = "the ngspice library lacks its entry points";
        dlclose(mpLibrary);
        mpLibrary = nullptr;
        return false;
    }
    mbDead = false;
    mbBackground = false;
    reinterpret_cast<TInit>(mpInit)(&TNgspiceTrampolines::SendCharText,
                                    &TNgspiceTrampolines::SendStatText, &TNgspiceTrampolines::Exit,
                                    nullptr, &TNgspiceTrampolines::InitData,
                                    &TNgspiceTrampolines::BackgroundRunning, this);
    return true;
}

void TNgspice::Unload() {
    if (!mpLibrary) return;
    if (!mbDead && IsRunning()) Command("bg_halt");
    // The background thread reports its end just before it returns; give it that moment before
    // its code goes away.
    for (int i = 0; i < 200 && mbBackground; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dlclose(mpLibrary);
    mpLibrary = nullptr;
    mpInit = mpCircuit = mpCommand = mpRunning = mpCurrentPlot = nullptr;
}

bool TNgspice::Command(const char* command) {
    if (!mpLibrary || mbDead) return false;
    std::string text = command;
    return reinterpret_cast<TCommand>(mpCommand)(text.data()) == 0 && !mbDead;
}

bool TNgspice::LoadCircuit(const std::vector<std::string>& lines) {
    if (!mpLibrary || mbDead) return false;
    std::vector<std::string> copy = lines;
    std::vector<char*> pointers;
    pointers.reserve(copy.size() + 1);
    for (std::string& line : copy)
        pointers.push_back(line.data());
    pointers.push_back(nullptr);
    return reinterpret_cast<TCirc>(mpCircuit)(pointers.data()) == 0 && !mbDead;
}

bool TNgspice::Start() {
    mbBackground = true;
    if (Command("bg_run")) return true;
    mbBackground = false;
    return false;
}

void TNgspice::Halt() {
    if (IsRunning()) Command("bg_halt");
}

void TNgspice::Resume() {
    mbBackground = true;
    if (!Command("bg_resume")) mbBackground = false;
}

bool TNgspice::IsRunning() const {
    if (!mpLibrary || mbDead) return false;
    return reinterpret_cast<TRunning>(mpRunning)();
}

std::string TNgspice::GetCurrentPlot() const {
    if (!mpLibrary || mbDead) return std::string();
    const char* plot = reinterpret_cast<TCurPlot>(mpCurrentPlot)();
    return plot ? plot : "";
}

TNgspice::TEvents TNgspice::TakeEvents() {
    std::lock_guard<std::mutex> guard(mLock);
    TEvents events = std::move(mEvents);
    mEvents = TEvents();
    mEvents.mnNodeCount = -1;
    mEvents.mbExited = events.mbExited;
    return events;
}

void TNgspice::OnOutput(const char* text) {
    std::string line = text;
    bool error = false;
    if (line.compare(0, 7, "stdout ") == 0) {
        line.erase(0, 7);
    } else if (line.compare(0, 7, "stderr ") == 0) {
        line.erase(0, 7);
        error = line.compare(0, 5, "Error") == 0 || line.compare(0, 5, "error") == 0 ||
                line.find("could not find a valid modelname") != std::string::npos ||
                line.find("Simulation interrupted due to error") != std::string::npos;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::lock_guard<std::mutex> guard(mLock);
    if (error) mEvents.mErrors.push_back(line);
    mEvents.mOutput.push_back(std::move(line));
}

void TNgspice::OnStatus(const char* text) {
    std::lock_guard<std::mutex> guard(mLock);
    mEvents.mStatus.emplace_back(text);
}

void TNgspice::OnNodeCount(int count) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mEvents.mnNodeCount < 0) mEvents.mnNodeCount = count;
}

void TNgspice::OnExit() {
    mbDead = true;
    std::lock_guard<std::mutex> guard(mLock);
    mEvents.mbExited = true;
}

void TNgspice::OnBackgroundRunning(bool running) {
    mbBackground = running;
}

} // namespace standin
