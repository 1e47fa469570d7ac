/*
 * Sends a second start's command line to the running workbench over the bus, and installs the
 * running side's handler. Each sending path first runs PrepareRecord, which makes relative
 * arguments absolute and checks the record against the bus limits. It then calls win::gHandOver
 * and maps the result through Answered: negative means no answer, zero means taken, anything else
 * means declined. The serving side wraps the application's callback in the bus handler that
 * returns these codes.
 */
#include "app/SingleInstance.h"

#include "control/handover/DropTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Bus.h"
#include "platform/win/Com.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace app {

namespace {

// Longer than the running instance keeps a hand-over connection (10 s), so that a hung instance
// ends the wait by closing it rather than by this limit.
constexpr int kAnswerMs = 15000;
// How often a second start looks for the class object of an instance that is still starting.
constexpr std::chrono::milliseconds kPublishPollInterval{10};

// Empty when getcwd fails, for instance when the folder's name does not fit in PATH_MAX bytes.
std::string CurrentFolder() {
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}

bool NeedsFolder(const std::string& argument) {
    return !argument.empty() && argument[0] != '/' && !mfc::gIsCommandLineFlag(argument.c_str());
}

// The reason the record cannot travel, empty when it fits.
std::string SizeError(const std::vector<std::string>& arguments) {
    // The count is checked before the size. Each argument counts one byte more than its length, so
    // {"vkn", "a.sp"} takes 4 + 5 = 9 bytes.
    if (arguments.size() > win::kMaxHandOverEntries)
        return "the command line has " + std::to_string(arguments.size()) + " arguments; at most " +
               std::to_string(win::kMaxHandOverEntries) + " can be handed to the running workbench";
    std::size_t size = 0;
    for (const std::string& argument : arguments)
        size += argument.size() + 1;
    if (size > win::kBusMaxPayload)
        return "the command line takes " + std::to_string(size) + " bytes; at most " +
               std::to_string(win::kBusMaxPayload) + " can be handed to the running workbench";
    return {};
}

bool Fail(std::string* psError, std::string text) {
    if (psError) *psError = std::move(text);
    return false;
}

// The record as it travels, or the reason it cannot.
bool PrepareRecord(const std::vector<std::string>& argv, const std::string& startFolder,
                   std::vector<std::string>& rArguments, std::string* psError) {
    // The error is cleared first, so a true result leaves it empty.
    if (psError) psError->clear();
    if (argv.empty()) return Fail(psError, "there is no command line to hand over");
    // Names are made absolute before the size check, since this lengthens them.
    if (!gAbsoluteArguments(argv, startFolder, rArguments))
        return Fail(psError, "the start folder is unknown, so relative file names cannot be handed over");
    if (std::string error = SizeError(rArguments); !error.empty()) return Fail(psError, std::move(error));
    return true;
}

// Zero is the only acceptance, matching the 0 the serving handler returns after its callback;
// every negative value reads as no answer.
bool Answered(long long answer, std::string* psError) {
    if (answer < 0) return Fail(psError, "no running workbench answered");
    if (answer != 0) return Fail(psError, "the running workbench declined the command line");
    return true;
}

} // namespace

bool gAbsoluteArguments(const std::vector<std::string>& argv, const std::string& startFolder,
                        std::vector<std::string>& rArguments) {
    rArguments = argv;
    std::string folder = startFolder;
    // Index 0, the program path, is never rewritten. The current folder is fetched only at the
    // first relative argument and kept for the rest. With start folder /w, "sub/../a.sp" becomes
    // /w/a.sp.
    for (std::size_t i = 1; i < rArguments.size(); ++i) {
        if (!NeedsFolder(rArguments[i])) continue;
        if (folder.empty()) folder = CurrentFolder();
        // On false, earlier arguments may already be rewritten in rArguments.
        if (folder.empty()) return false;
        rArguments[i] = (std::filesystem::path(folder) / rArguments[i]).lexically_normal().string();
    }
    return true;
}

bool gHandOverCommandLine(const std::string& endpointPath, const std::vector<std::string>& argv,
                          const std::string& startFolder, std::string* psError) {
    std::vector<std::string> arguments;
    // The record is checked before the endpoint, so a command line that is too large is reported
    // even when the bus is off.
    if (!PrepareRecord(argv, startFolder, arguments, psError)) return false;
    if (endpointPath.empty()) return Fail(psError, "the message bus is off");
    return Answered(win::gHandOver(endpointPath, win::kBusKindCommandLine, arguments, kAnswerMs), psError);
}

bool gHandOverToRunningInstance(const std::vector<std::string>& argv, const std::string& startFolder,
                                std::string* psError) {
    return gHandOverCommandLine(win::gClassEndpointPath(control::kDropTargetClassId), argv, startFolder, psError);
}

bool gHandOverToStartingInstance(const std::vector<std::string>& argv, const std::string& startFolder,
                                 const std::function<bool()>& lockHeld, int timeoutMs, std::string* psError) {
    std::vector<std::string> arguments;
    if (!PrepareRecord(argv, startFolder, arguments, psError)) return false;
    const std::string endpoint = win::gClassEndpointPath(control::kDropTargetClassId);
    if (endpoint.empty()) return Fail(psError, "the message bus is off");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each try may block up to kAnswerMs, and the deadline is checked only after a not-connected
    // result, so the whole wait can pass timeoutMs. A timeoutMs of zero or less still makes one
    // try.
    for (;;) {
        const long long answer = win::gHandOver(endpoint, win::kBusKindCommandLine, arguments, kAnswerMs);
        if (answer != win::kHandOverNotConnected) return Answered(answer, psError);
        // Nothing published yet: the holder is still starting, or has ended.
        if (!lockHeld() || std::chrono::steady_clock::now() >= deadline)
            return Fail(psError, "no running workbench answered");
        // The 10 ms pause keeps the poll from spinning while the other instance is still
        // publishing its class object.
        std::this_thread::sleep_for(kPublishPollInterval);
    }
}

void gServeInstanceHandOver(TInstanceCommandLine callback) {
    // A null callback is treated as a stop, so no handler is installed around an empty function.
    if (!callback) {
        gStopInstanceHandOver();
        return;
    }
    // The callback is moved into the handler, which returns 1 to decline an empty vector and 0
    // once the callback has returned.
    win::gSetCommandLineHandler([callback = std::move(callback)](const std::vector<std::string>& argv) {
        if (argv.empty()) return 1;
        callback(argv);
        return 0;
    });
}

void gStopInstanceHandOver() {
    win::gSetCommandLineHandler(nullptr);
}

} // namespace app
